// Every device slot polled together on one simulated line, with the real
// device units and slot handlers, built from the device rows alone: the
// program's six, and the program's six with the test-only meter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "devicerows/devicerows.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/linkclient.h"
#include "testdevice/meter.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// The line and the link of a table of rows: each row's simulated twin at its
// default address, each row's bundle on its slot's map (created at the
// default address, enabled, bound), its slot handler in the dispatcher.
struct TRowsOnLine {
    explicit TRowsOnLine(std::span<const TDeviceRow> rows)
        : rows(rows), link(std::make_unique<TLink>(uint16_t(rows.size()))) {}
    ~TRowsOnLine() {
        if (link->portThread.Alive()) link->portThread.StopAndWait();
        ::unsetenv("KELVORA_PORTS");
    }

    void Build() {
        for (const TDeviceRow& row : rows) {
            auto dev = devsim::MakeDevice(row.twin, uint8_t(row.profile.defaultAddress));
            ASSERT_TRUE(dev) << row.profile.identifier;
            dev->SetTurnaround(300us);
            line.AddDevice(dev);
        }
        line.Start();
        ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);
        link->portSettings = {1, 115200, 8, 0, 0, 1000, 40000};
        auto& maps = link->deviceTable.maps;
        for (const TDeviceRow& row : rows) devices.push_back(row.makeBundle(maps[row.profile.slot], services));
        {
            std::lock_guard lock(RegisterMapLock());
            for (auto& device : devices) {
                const uint16_t slot = device->profile.slot;
                ASSERT_TRUE(device->Create(maps[slot], uint8_t(device->profile.defaultAddress)))
                    << device->profile.identifier;
                RegisterMapSetEnabled(maps[slot].get(), true);
            }
        }
        for (auto& device : devices) {
            device->BindData();
            link->dispatcher.handlers[device->profile.slot] = &device->Handler();
        }
    }

    std::map<int, int> RequestsTo() const {
        std::map<int, int> n;
        for (const auto& r : line.Requests()) ++n[r.bytes[0]];
        return n;
    }
    bool Linked(int slot) const {
        std::lock_guard lock(RegisterMapLock());
        return !(link->deviceTable.maps[size_t(slot)]->exchange.flags & kExchNoLink);
    }
    // Every row with registers was asked and answers; a row without any
    // (the remote panel outside a firmware transfer) is passed over.
    bool AllAnswering() const {
        auto n = RequestsTo();
        for (const TDeviceRow& row : rows)
            if (!row.profile.blocks.empty() && (n[row.profile.defaultAddress] == 0 || !Linked(row.profile.slot)))
                return false;
        return true;
    }

    std::span<const TDeviceRow> rows;
    devsim::PtyLine line;
    TDispatchServices services;
    std::unique_ptr<TLink> link;
    std::vector<std::unique_ptr<TDeviceBundle>> devices;
};

TEST(AllSlots, TheProgramsDevicesOnOneLineAndOneThatStopsAnswering) {
    TRowsOnLine bus(DeviceRows());
    ASSERT_NO_FATAL_FAILURE(bus.Build());
    ASSERT_EQ(bus.devices.size(), size_t(kSlotCount));
    auto requestsTo = [&] { return bus.RequestsTo(); };
    auto linked = [&](int slot) { return bus.Linked(slot); };
    const TDeviceBundle& charger = *bus.devices[kSlotCharger];
    const TDeviceBundle& inverter = *bus.devices[kSlotInverter];

    ASSERT_TRUE(bus.link->portThread.Start(bus.link->portSettings));
    // Every device with registers answers; the remote panel has nothing to do
    // outside a firmware transfer and is passed over.
    ASSERT_TRUE(test::WaitUntil([&] {
        auto n = requestsTo();
        return n[64] > 0 && n[3] > 0 && n[238] > 0 && n[8] > 0 && n[32] > 0 && linked(kSlotCharger) &&
               linked(kSlotInverter) && linked(kSlotCellMonitor) && linked(kSlotCellMonitorV4) &&
               linked(kSlotUps);
    }, 60s));
    EXPECT_TRUE(bus.AllAnswering());
    EXPECT_EQ(requestsTo()[16], 0);
    EXPECT_FALSE(charger.DataFlags() & kDataUnavailable);

    // The inverter stops answering: no link after five time-outs, the others go on.
    bus.line.SetFault(3, devsim::Fault::NoReply());
    ASSERT_TRUE(test::WaitUntil([&] { return !linked(kSlotInverter); }, 60s));
    auto before = requestsTo();
    ASSERT_TRUE(test::WaitUntil([&] {
        auto now = requestsTo();
        return now[64] > before[64] + 2 && now[32] > before[32] + 2 && now[238] > before[238] + 2 &&
               now[3] > before[3];
    }, 60s));
    EXPECT_TRUE(linked(kSlotCharger));
    EXPECT_TRUE(linked(kSlotUps));
    EXPECT_TRUE(linked(kSlotCellMonitor));
    ASSERT_TRUE(bus.link->portThread.StopAndWait());
    EXPECT_TRUE(inverter.DataFlags() & kDataUnavailable);
}

// A seventh device from its row and its folder alone: the slot list, the
// dispatcher and the simulated line take it beside the six, it is polled at
// its address, its values reach its data record, and its exchanged block is
// sent through its bundle as every device's is.
TEST(AllSlots, TheTestMeterIsASeventhDeviceFromItsRowAlone) {
    TRowsOnLine bus(test::kRowsWithMeter);
    ASSERT_NO_FATAL_FAILURE(bus.Build());
    const size_t slot = test::kMeterProfile.slot;   // after the program's last
    ASSERT_EQ(bus.devices.size(), kSlotCount + 1u);
    ASSERT_EQ(bus.link->deviceTable.maps.size(), kSlotCount + 1u);
    ASSERT_EQ(bus.link->dispatcher.handlers.size(), kSlotCount + 1u);
    auto& meter = static_cast<test::TMeterBundle&>(*bus.devices[slot]);
    EXPECT_EQ(meter.profile.identifier, std::string_view("METER"));

    ASSERT_TRUE(bus.link->portThread.Start(bus.link->portSettings));
    ASSERT_TRUE(test::WaitUntil([&] { return bus.AllAnswering(); }, 60s));
    EXPECT_GT(bus.RequestsTo()[77], 0);
    EXPECT_EQ(bus.RequestsTo()[16], 0);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return meter.Arrived(test::kMeterMeasures) && meter.Arrived(test::kMeterSettings); }, 60s));
    EXPECT_EQ(meter.data.measures, (std::array<uint16_t, 4>{230, 50, 1234, 7}));
    EXPECT_EQ(meter.data.settings, (std::array<uint16_t, 3>{77, 4, 1}));
    EXPECT_FALSE(meter.DataFlags() & kDataUnavailable);

    // Send of the exchanged block: the edited values go to the device.
    meter.data.settingsEdit = {77, 6, 2};
    ASSERT_EQ(bus.rows[slot].profile.exchange.size(), 1u);
    EXPECT_TRUE(meter.QueueWrite(bus.rows[slot].profile.exchange[0].block));
    auto writeToMeter = [&] {
        std::vector<uint8_t> frame;
        for (const auto& r : bus.line.Requests())
            if (r.bytes.size() == 15 && r.bytes[0] == 77 && r.bytes[1] == 0x10) frame = r.bytes;
        return frame;
    };
    ASSERT_TRUE(test::WaitUntil([&] { return !writeToMeter().empty(); }, 60s));
    ASSERT_TRUE(bus.link->portThread.StopAndWait());
    // Address 77, function 0x10, from 0x0200 three registers in six bytes:
    // 77, 6, 2 (and the CRC).
    const std::vector<uint8_t> frame = writeToMeter();
    EXPECT_EQ(test::Hex(std::vector<uint8_t>(frame.begin(), frame.end() - 2)),
              "4D 10 02 00 00 03 06 00 4D 00 06 00 02");
}

}  // namespace
}  // namespace kelvora
