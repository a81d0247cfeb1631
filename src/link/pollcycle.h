// The poll cycle: which request goes out next.
//
// It walks the enabled devices of the device table round-robin. For the
// current device it reads every block that is due, request by request, then
// writes every block with registers marked to write, chunk by chunk, then runs
// the device's pending boot-loader steps, and then moves to the next enabled
// device; after a time-out it goes straight to the next device. A block read
// once on demand over many requests (an alarm journal) does not hold the
// line: each visit reads a share of it, for three quarters of the time the
// rest of the round took (the other devices' turns and the device's own
// reads before it), then the device's remaining reads, writes and steps
// follow and the line goes on; the next visit goes on with the block's next
// request. So every device, the journal's own included, keeps its cyclic
// reads at less than twice its usual period. A write marked meanwhile goes
// out after the block's next request. A device with nothing to do is passed over; the cycle
// goes idle only when a whole round of the enabled devices finds no work. It
// runs on the main thread: from the port thread's reply and time-out calls,
// and from PollStart/PollWake.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "link/registermap.h"
#include "link/requestring.h"

namespace kelvora {

struct TPollCycle {
    using TClock = std::chrono::steady_clock;
    TDeviceTable* table = nullptr;
    TRequestRing* ring = nullptr;
    // Called by PollStart before the first request (the charger's error
    // trackers start afresh).
    std::function<void()> onStart;
    // The clock that shares the line out during a read-once pass; the
    // monotonic clock when unset (tests give their own).
    std::function<TClock::time_point()> now;

    // When the cycle started, and when each slot's device last handed the
    // line on since (the epoch: not yet).
    TClock::time_point started{};
    std::vector<TClock::time_point> handedOn;
    // Per slot: the round before the last share of a read-once pass (0 none).
    std::vector<TClock::duration> lastRound;
    // The share of a read-once pass that the current device reads in this
    // visit: its block, when it began, how long it may take and how many of
    // the block's requests it has read.
    struct TOnceShare {
        bool open = false;
        uint16_t block = 0;
        TClock::time_point start{};
        TClock::duration budget{};
        uint32_t requests = 0;
    } share;
};

// Scheduler steps over one device (they write the map's transaction fields
// and the exchange's request fields).
bool FindFirstEnabledDevice(TDeviceTable& table);
bool FindNextEnabledDevice(TDeviceTable& table);
bool FirstReadBlock(TDeviceRegisterMap& map);
bool NextReadBlock(TDeviceRegisterMap& map);
bool FirstReadChunk(TDeviceRegisterMap& map);
bool NextReadChunk(TDeviceRegisterMap& map);
bool FirstWriteBlock(TDeviceRegisterMap& map);
bool NextWriteBlock(TDeviceRegisterMap& map);
bool FirstWriteChunk(TDeviceRegisterMap& map);
bool NextWriteChunk(TDeviceRegisterMap& map);
bool NextSpecialStep(TDeviceRegisterMap& map);
bool FirstSpecialChunk(TDeviceRegisterMap& map);
bool NextSpecialChunk(TDeviceRegisterMap& map);

// True when the map has anything to read, write or run now.
bool DeviceHasWork(const TDeviceRegisterMap& map);

// The caller holds RegisterMapLock() unless it runs inside the port
// thread's reply, time-out or port-opened call (the port thread then holds
// nothing and touches no map until the call has returned).
void PollStart(TPollCycle& poll);
void PollNextAfterReply(TPollCycle& poll);
void PollNextAfterTimeout(TPollCycle& poll);
// Restarts an idle cycle (work was marked while the port is open). Nothing
// happens while the cycle runs: it picks the work up on its pass.
void PollWake(TPollCycle& poll);
bool PollActive(const TPollCycle& poll);

}  // namespace kelvora
