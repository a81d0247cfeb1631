// The cell monitor polled without a wire: the poll cycle hands each request
// straight to the simulated cell monitor (a 200-cell pack) and its reply to
// the slot handler, so that a benchmark times only the main thread's work.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "shell/devicetable.h"

namespace kelvora::bench {

struct TKmuNoWireLine {
    // The device's cell count register.
    static constexpr uint16_t kCellNumberRegister = 0x6C00 + 0x28;

    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device = devsim::MakeCellMonitorDevice(238);

    TKmuNoWireLine() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        UnitCreate(kBmsProfile, table.maps[kSlotCellMonitor], 238);
        UnitSetEnabled(kBmsProfile, table.maps[kSlotCellMonitor].get(), true);
        device->SetRegister(kCellNumberRegister, 200);
        PollStart(poll);
    }

    // One transaction handed to the slot handler and followed by the paint:
    // its block and the time in microseconds (-1 for no reply). paintUs, when
    // given, takes the paint's share of that time.
    template <class Paint>
    std::pair<int, double> Step(TSlotHandler& handler, Paint paint, double* paintUs = nullptr) {
        using Clock = std::chrono::steady_clock;
        using Micros = std::chrono::duration<double, std::micro>;
        if (!RequestQueuePeek(ring)) PollStart(poll);
        const auto ex = devsim::NoWireRequest(
            ring, [this](const devsim::Frame& f) { return device->Answer(f); },
            [&handler](TDeviceRegisterMap& m) {
                if (m.transactionKind == kTransWrite) handler.AfterTransmit(m);
            });
        if (!ex.map || ex.request.empty()) return {-1, -1};
        TDeviceRegisterMap& m = *ex.map;
        const int block = m.transactionKind == kTransRead && ex.accepted ? m.currentBlock : -1;
        // The dispatch's arrival record, as the link keeps it before the
        // slot handler decodes the reply.
        KeepArrivals(m, ex.accepted);
        const auto start = Clock::now();
        if (m.transactionKind == kTransRead) handler.ReadDone(m, ex.accepted);
        if (m.transactionKind == kTransWrite) handler.WriteDone(m, ex.accepted);
        const auto handled = paintUs ? Clock::now() : start;
        paint();
        const double us = Micros(Clock::now() - start).count();
        if (paintUs) *paintUs = Micros(Clock::now() - handled).count();
        devsim::NoWireAdvance(poll, ex);
        return {block, us};
    }
};

}  // namespace kelvora::bench
