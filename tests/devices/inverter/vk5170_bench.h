// The inverter's slot driven without a wire: the poll cycle queues requests,
// the bench takes each one as the port thread would (builds its frame, lets a
// simulated device answer the frame, stores the reply) and hands the result
// to the dispatcher and the poll cycle in the order of the port thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170slot.h"
#include "devsim/crc.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "link/rs485_bus.h"
#include "testutil.h"

namespace kelvora::test {

struct TInverterBench {
    explicit TInverterBench(uint8_t address = 3) {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        dispatcher.table = &table;
        Vk5170Create(table.maps[kSlotInverter], address);
        Vk5170SetEnabled(table.maps[kSlotInverter].get(), true);
        Vk5170BindData(data, &panel);
        Vk5170SetUnavailable(data);
        slot = std::make_unique<TVk5170Slot>(table.maps[kSlotInverter], data, services);
        dispatcher.handlers[kSlotInverter] = slot.get();
    }

    TDeviceRegisterMap& Map() { return *table.maps[kSlotInverter]; }

    // One transaction. False when nothing was queued. The device answers
    // unless `deliver` is false or it is not at the frame's address.
    bool Step(bool deliver = true) {
        if (!RequestQueuePeek(ring)) return false;
        RequestQueuePop(ring);
        TDeviceRegisterMap& m = *ring.currentDevice;
        TFrameBuffer tx;
        const bool built = BuildRequest(m, tx);
        std::optional<devsim::Frame> reply;
        if (built) {
            const std::vector<uint8_t> bytes(tx.data, tx.data + tx.length);
            sent.push_back(Hex(bytes));
            AfterTransmit(dispatcher);
            if (deliver && device && device->Address() == tx.data[0])
                reply = device->Answer(devsim::Frame(bytes.begin(), bytes.end() - 2));
        }
        if (reply && !reply->empty()) {
            devsim::AppendCrc(*reply);
            TFrameBuffer rx;
            std::copy(reply->begin(), reply->end(), rx.data);
            rx.length = uint16_t(reply->size());
            CountNoReply(0, m);
            const bool accepted = ParseReply(m, rx);
            if (!accepted && m.transactionKind == kTransWrite) RestoreUnacknowledgedWrite(m.blocks[m.currentBlock]);
            DispatchReply(dispatcher, accepted);
            PollNextAfterReply(poll);
        } else {
            CountNoReply(1, m);
            if (m.transactionKind == kTransWrite && m.currentBlock < m.blocks.size())
                RestoreUnacknowledgedWrite(m.blocks[m.currentBlock]);
            DispatchReply(dispatcher, false);
            PollNextAfterTimeout(poll);
        }
        return true;
    }

    // Runs transactions until n frames were sent (or nothing is queued).
    void Run(size_t n, bool deliver = true) {
        const size_t until = sent.size() + n;
        while (sent.size() < until && Step(deliver)) {}
    }

    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TDispatcher dispatcher;
    TVk5170Data data;
    TDcacBoxPanelState panel;
    TDispatchServices services;
    std::unique_ptr<TVk5170Slot> slot;
    std::shared_ptr<devsim::SimDevice> device;
    std::vector<std::string> sent;   // request frames in hex, CRC included
};

// A request frame in hex with its CRC.
inline std::string Frame(std::initializer_list<int> bytes) { return Hex(WithCrc(Bytes(bytes))); }

}  // namespace kelvora::test
