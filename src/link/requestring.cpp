/*
 * A circular queue of map pointers: a push fills the write slot, a peek marks the read slot taken
 * and publishes its map as currentDevice, and a pop frees that slot.
 */
#include "link/requestring.h"

namespace kelvora {

bool RequestQueueReset(TRequestRing& ring) {
    for (uint16_t i = 0; i < kRequestRingSize; ++i) {
        ring.entries[i] = nullptr;
        ring.states[i] = 0;
    }
    ring.capacity = kRequestRingSize;
    ring.writeIndex = ring.readIndex = 0;
    ring.pushes = 0;
    ring.currentDevice = nullptr;
    return true;
}

int RequestQueuePush(TRequestRing& ring, TDeviceRegisterMap* map) {
    ring.entries[ring.writeIndex] = map;
    ring.states[ring.writeIndex] = kRingQueued;
    ++ring.pushes;
    ring.writeIndex = uint16_t((ring.writeIndex + 1) % kRequestRingSize);
    return 1;
}

bool RequestQueuePeek(TRequestRing& ring) {
    uint16_t& state = ring.states[ring.readIndex];
    const uint16_t s = state & (kRingQueued | kRingTaken);
    // A taken slot passes again, so a peek can be repeated before the pop; a free slot (0) fails.
    if (s != kRingQueued && s != kRingTaken) return false;
    if (!ring.entries[ring.readIndex]) return false;
    state = uint16_t((state & ~kRingQueued) | kRingTaken);
    ring.currentDevice = ring.entries[ring.readIndex];
    return true;
}

int RequestQueuePop(TRequestRing& ring) {
    // currentDevice is left set, so the map stays known after its slot is freed.
    ring.states[ring.readIndex] = 0;
    ring.readIndex = uint16_t((ring.readIndex + 1) % kRequestRingSize);
    return 1;
}

}  // namespace kelvora
