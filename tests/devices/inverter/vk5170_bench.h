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
#include "devsim/nowire.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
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
        const auto ex = devsim::NoWireRequest(
            ring,
            [&](const devsim::Frame& f) -> std::optional<devsim::Frame> {
                if (!deliver || !device || device->Address() != f[0]) return std::nullopt;
                return device->Answer(f);
            },
            [this](TDeviceRegisterMap&) { AfterTransmit(dispatcher); });
        if (!ex.map) return false;
        if (!ex.request.empty()) sent.push_back(Hex(ex.request));
        DispatchReply(dispatcher, ex.accepted);
        devsim::NoWireAdvance(poll, ex);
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
