// The request ring: register maps waiting for the port thread to send their
// request. The poll cycle queues one request at a time; the port thread takes
// it (Peek, then Pop) under RegisterMapLock().
#pragma once

#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

constexpr uint16_t kRequestRingSize = 64;
constexpr uint16_t kRingQueued = 0x01;
constexpr uint16_t kRingTaken = 0x02;

struct TRequestRing {
    TDeviceRegisterMap* entries[kRequestRingSize] = {};
    uint16_t states[kRequestRingSize] = {};
    uint16_t capacity = kRequestRingSize;
    uint16_t writeIndex = 0;
    uint16_t readIndex = 0;
    uint32_t pushes = 0;
    // The map whose request the port thread has taken: being built, in
    // flight or just answered.
    TDeviceRegisterMap* currentDevice = nullptr;
};

bool RequestQueueReset(TRequestRing& ring);
int RequestQueuePush(TRequestRing& ring, TDeviceRegisterMap* map);
bool RequestQueuePeek(TRequestRing& ring);
int RequestQueuePop(TRequestRing& ring);

}  // namespace kelvora
