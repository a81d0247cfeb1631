// All six device slots polled together on one simulated line, with the real
// device units and slot handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantslot.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170slot.h"
#include "devices/ups/trn.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/linkclient.h"
#include "devices/remotepanel/rcontrol.h"
#include "shell/devicetable.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

struct TAllSlots {
    TFerrantData charger;
    TChrgNetPanelState chargerPanel;
    TFerrantErrorTracker tracker;
    TVk5170Data inverter;
    TDcacBoxPanelState inverterPanel;
    TBmsData bms;
    TKmuPanelState bmsPanel;
    TBmsv4Data bmsv4;
    TKmuV4PanelState bmsv4Panel;
    TRcontrolData rcontrol;
    TTrnData ups;
    TUpsPanelState upsPanel;
};

TEST(AllSlots, SixDevicesOnOneLineAndOneThatStopsAnswering) {
    devsim::PtyLine line;
    // Every device of the table at its default address.
    for (const TDeviceRow& row : DeviceRows()) {
        const devsim::SimulatedDevice* simulated = devsim::SimulatedDeviceOf(row.profile);
        ASSERT_TRUE(simulated) << row.profile.identifier;
        auto dev = simulated->make(uint8_t(row.profile.defaultAddress));
        dev->SetTurnaround(300us);
        line.AddDevice(dev);
    }
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    auto link = std::make_unique<TLink>(kSlotCount);
    link->portSettings = {1, 115200, 8, 0, 0, 1000, 40000};
    auto rec = std::make_unique<TAllSlots>();
    TDispatchServices services;
    auto& maps = link->deviceTable.maps;
    {
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(FerrantCreate(maps[kSlotCharger], 64));
        ASSERT_TRUE(Vk5170Create(maps[kSlotInverter], 3));
        ASSERT_TRUE(BmsCreate(maps[kSlotCellMonitor], 238));
        ASSERT_TRUE(Bmsv4Create(maps[kSlotCellMonitorV4], 8));
        ASSERT_TRUE(RcontrolCreate(maps[kSlotRemotePanel], 16));
        ASSERT_TRUE(TrnCreate(maps[kSlotUps], 32));
        for (auto& m : maps) RegisterMapSetEnabled(m.get(), true);
        FerrantBindData(rec->charger, &rec->chargerPanel);
        Vk5170BindData(rec->inverter, &rec->inverterPanel);
        BmsBindData(rec->bms, &rec->bmsPanel);
        Bmsv4BindData(rec->bmsv4, &rec->bmsv4Panel);
        RcontrolBindData(rec->rcontrol);
        TrnBindData(rec->ups, &rec->upsPanel);
    }
    TFerrantSlot charger(maps[kSlotCharger], rec->charger, rec->tracker, services);
    TVk5170Slot inverter(maps[kSlotInverter], rec->inverter, services);
    TBmsSlot bms(maps[kSlotCellMonitor], rec->bms, services);
    TBmsv4Slot bmsv4(rec->bmsv4);
    TRcontrolSlot rcontrol(maps[kSlotRemotePanel], rec->rcontrol, services);
    TTrnSlot ups(maps[kSlotUps], rec->ups, services);
    TSlotHandler* handlers[] = {&charger, &inverter, &bms, &bmsv4, &rcontrol, &ups};
    for (int s = 0; s < kSlotCount; ++s) link->dispatcher.handlers[s] = handlers[s];

    auto requestsTo = [&] {
        std::map<int, int> n;
        for (const auto& r : line.Requests()) ++n[r.bytes[0]];
        return n;
    };
    auto linked = [&](int slot) {
        std::lock_guard lock(RegisterMapLock());
        return !(maps[slot]->exchange.flags & kExchNoLink);
    };

    ASSERT_TRUE(link->portThread.Start(link->portSettings));
    // Every device with registers answers; the remote panel has nothing to do
    // outside a firmware transfer and is passed over.
    ASSERT_TRUE(test::WaitUntil([&] {
        auto n = requestsTo();
        return n[64] > 0 && n[3] > 0 && n[238] > 0 && n[8] > 0 && n[32] > 0 && linked(kSlotCharger) &&
               linked(kSlotInverter) && linked(kSlotCellMonitor) && linked(kSlotCellMonitorV4) &&
               linked(kSlotUps);
    }, 60s));
    EXPECT_EQ(requestsTo()[16], 0);
    EXPECT_FALSE(rec->charger.flags & kDataUnavailable);

    // The inverter stops answering: no link after five time-outs, the others go on.
    line.SetFault(3, devsim::Fault::NoReply());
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
    ASSERT_TRUE(link->portThread.StopAndWait());
    EXPECT_TRUE(rec->inverter.flags & kDataUnavailable);
    ::unsetenv("KELVORA_PORTS");
}

}  // namespace
}  // namespace kelvora
