// The poll cycle, the frame layer and the dispatcher of one device slot,
// driven without a wire: each queued request is built into its frame as the
// port thread does, answered by a simulated device (or left unanswered) and
// dispatched to the slot's handler.
#pragma once

#include <string>
#include <vector>

#include "devsim/crc.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/regmap.h"
#include "link/requestring.h"
#include "link/rs485_bus.h"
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
            if (!RequestQueuePeek(ring)) return k > 0;
            RequestQueuePop(ring);
            TDeviceRegisterMap& map = *ring.currentDevice;
            TFrameBuffer frame;
            if (!BuildRequest(map, frame)) return false;
            const devsim::Frame request(frame.data, frame.data + frame.length);
            sent.push_back(Hex(request));
            if (map.transactionKind == kTransWrite) AfterTransmit(dispatcher);
            std::optional<devsim::Frame> reply;
            if (device) reply = device->Answer(devsim::Frame(request.begin(), request.end() - 2));
            if (reply) {
                const devsim::Frame bytes = devsim::WithCrc(*reply);
                TFrameBuffer in;
                AppendFrameBytes(in, bytes.data(), bytes.size());
                CountNoReply(0, map);
                const bool accepted = ParseReply(map, in);
                if (!accepted && map.transactionKind == kTransWrite) RestoreUnacknowledgedWrite(map.blocks[map.currentBlock]);
                DispatchReply(dispatcher, accepted);
                PollNextAfterReply(poll);
            } else {
                CountNoReply(1, map);
                map.exchange.flags &= uint8_t(~kExchInFlight);
                if (map.transactionKind == kTransWrite && map.currentBlock < map.blocks.size())
                    RestoreUnacknowledgedWrite(map.blocks[map.currentBlock]);
                DispatchReply(dispatcher, false);
                PollNextAfterTimeout(poll);
            }
        }
        return true;
    }
};

}  // namespace kelvora::test
