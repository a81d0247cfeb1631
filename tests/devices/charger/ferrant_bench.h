// The charger's poll cycle without a wire: the test takes each queued request
// as the port thread would, builds its frame, lets a simulated device answer
// it (or lets it time out) and hands the transaction to the slot handler.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/charger/ferrant.h"
#include "devsim/crc.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "link/rs485_bus.h"
#include "testutil.h"

namespace kelvora::test {

struct TFerrantBench {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device;
    TSlotHandler* handler = nullptr;
    std::vector<std::string> sent;   // request frames, hex with CRC
    bool answer = true;              // false: every request times out

    explicit TFerrantBench(uint8_t address = kFerrantDefaultAddress) {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        FerrantCreate(table.maps[kSlotCharger], address);
        FerrantSetEnabled(table.maps[kSlotCharger].get(), true);
        device = std::make_shared<devsim::SimDevice>(address);
        device->AddBlocks(kFerrantBlocks, std::size(kFerrantBlocks));
    }

    TDeviceRegisterMap& Map() { return *table.maps[kSlotCharger]; }

    // One transaction; false when nothing was queued.
    bool Step() {
        if (!RequestQueuePeek(ring)) return false;
        RequestQueuePop(ring);
        TDeviceRegisterMap& m = *ring.currentDevice;
        TFrameBuffer tx;
        if (!BuildRequest(m, tx)) return false;
        sent.push_back(Hex(std::vector<uint8_t>(tx.data, tx.data + tx.length)));
        if (m.transactionKind == kTransWrite && handler) handler->AfterTransmit(m);

        std::optional<devsim::Frame> reply;
        if (answer) reply = device->Answer(devsim::Frame(tx.data, tx.data + tx.length - 2));
        bool accepted = false;
        if (reply) {
            devsim::AppendCrc(*reply);
            TFrameBuffer rx;
            AppendFrameBytes(rx, reply->data(), reply->size());
            CountNoReply(0, m);
            accepted = ParseReply(m, rx);
        } else {
            CountNoReply(1, m);
        }
        if (!accepted && m.transactionKind == kTransWrite) RestoreUnacknowledgedWrite(m.blocks[m.currentBlock]);
        if (handler) {
            if (m.transactionKind == kTransRead) handler->ReadDone(m, accepted);
            if (m.transactionKind == kTransWrite) handler->WriteDone(m, accepted);
        }
        if (reply)
            PollNextAfterReply(poll);
        else
            PollNextAfterTimeout(poll);
        return true;
    }

    int Run(int n) {
        int done = 0;
        while (done < n && Step()) ++done;
        return done;
    }
};

}  // namespace kelvora::test
