// The poll cycle, the frame layer and the dispatcher of one device slot,
// driven without a wire: each queued request is built into its frame as the
// port thread does, answered by a simulated device (or left unanswered) and
// dispatched to the slot's handler.
#pragma once

#include <string>
#include <vector>

#include "devsim/nowire.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/registermap.h"
#include "link/requestring.h"
#include "testutil.h"

namespace kelvora::test {

struct TNoWireBus {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TDispatcher dispatcher;
    devsim::SimDevice* device = nullptr;   // answers every request; none: time-outs
    std::vector<std::string> sent;         // request frames, hex with CRC

    TNoWireBus() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        dispatcher.table = &table;
    }

    // Runs n transactions (fewer when the cycle goes idle). False when the
    // cycle had nothing to send.
    bool Run(size_t n) {
        if (!PollActive(poll)) PollStart(poll);
        for (size_t k = 0; k < n; ++k) {
            const auto ex = devsim::NoWireRequest(
                ring,
                [this](const devsim::Frame& f) { return device ? device->Answer(f) : std::nullopt; },
                [this](TDeviceRegisterMap&) { AfterTransmit(dispatcher); });
            if (!ex.map) return k > 0;
            if (ex.request.empty()) return false;
            sent.push_back(Hex(ex.request));
            DispatchReply(dispatcher, ex.accepted);
            devsim::NoWireAdvance(poll, ex);
        }
        return true;
    }
};

}  // namespace kelvora::test
