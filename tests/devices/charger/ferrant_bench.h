// The charger's poll cycle without a wire: the test takes each queued request
// as the port thread would, builds its frame, lets a simulated device answer
// it (or lets it time out) and hands the transaction to the slot handler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/charger/ferrant.h"
#include "devsim/nowire.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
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
        const auto ex = devsim::NoWireRequest(
            ring, [this](const devsim::Frame& f) { return answer ? device->Answer(f) : std::nullopt; },
            [this](TDeviceRegisterMap& m) {
                if (m.transactionKind == kTransWrite && handler) handler->AfterTransmit(m);
            });
        if (!ex.map || ex.request.empty()) return false;
        sent.push_back(Hex(ex.request));
        if (handler) {
            if (ex.map->transactionKind == kTransRead) handler->ReadDone(*ex.map, ex.accepted);
            if (ex.map->transactionKind == kTransWrite) handler->WriteDone(*ex.map, ex.accepted);
        }
        devsim::NoWireAdvance(poll, ex);
        return true;
    }

    int Run(int n) {
        int done = 0;
        while (done < n && Step()) ++done;
        return done;
    }
};

}  // namespace kelvora::test
