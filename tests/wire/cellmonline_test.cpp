// Both cell monitors on the simulated line: the real port thread, poll cycle
// and dispatcher with the slot handlers, against the devsim profiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/cellmonitor/cellmonframes.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// The state of the device after each dispatched transaction.
struct TSeen {
    // A snapshot joins three sources, so that they can be checked against one another: the count
    // and noLink come from the register map, unavailable from the data record and linkChanged from
    // the panel state.
    uint8_t noReplyCount;
    bool noLink;
    bool unavailable;
    uint8_t linkChanged;
};

class CellMonitorLine : public test::SimLineTest {
protected:
    // From the time-outs after the device went silent: four keep the link,
    // the fifth takes it away (reported once), later ones change nothing.
    static void ExpectNoLinkAtTheFifthTimeout(const std::vector<TSeen>& seen) {
        // Walks back to the last entry with a count of 0 and stops just behind it, at the first
        // time-out of the final run. Counts of 0, 0, 1, 2, 3 give k = 2.
        size_t k = seen.size();
        while (k > 0 && seen[k - 1].noReplyCount != 0) --k;
        // Six entries are needed: four that keep the link, the one that loses it and one more to
        // show that the change is not reported again.
        ASSERT_GE(seen.size(), k + 6);
        for (size_t n = 0; n < 4; ++n) {
            EXPECT_EQ(seen[k + n].noReplyCount, n + 1);
            EXPECT_FALSE(seen[k + n].noLink) << n;
            EXPECT_FALSE(seen[k + n].unavailable) << n;
            EXPECT_EQ(seen[k + n].linkChanged, 0) << n;
        }
        EXPECT_TRUE(seen[k + 4].noLink);
        EXPECT_TRUE(seen[k + 4].unavailable);
        // linkChanged marks the transition itself; it is back to 0 in the next entry although the
        // device stays unavailable.
        EXPECT_EQ(seen[k + 4].linkChanged, 1);
        EXPECT_TRUE(seen[k + 5].unavailable);
        EXPECT_EQ(seen[k + 5].linkChanged, 0);
    }

};

// ---- earlier model ----

struct TRecordingKmuView : TKmuView {
    // Both pointers are dereferenced in ShowLinkState, as is the record's panelState. They have to
    // be set, and the data bound to its panel, before the port delivers a first transaction.
    const TDeviceRegisterMap* map = nullptr;
    const TBmsData* data = nullptr;
    std::vector<TSeen> seen;
    std::vector<uint8_t> confirmations;
    void ShowLinkState() override {
        seen.push_back({map->noReplyCount, (map->exchange.flags & kExchNoLink) != 0,
                        (data->flags & kDataUnavailable) != 0, data->panelState->linkChanged});
    }
    void ShowCommandConfirmation(uint8_t code) override { confirmations.push_back(code); }
};

class BmsLine : public CellMonitorLine {
protected:
    void SetUp() override {
        CellMonitorLine::SetUp();
        device = devsim::MakeCellMonitorDevice(238);
        line->AddDevice(device);
        // A reference to the table's own entry, which is empty until UnitCreate fills it; view.map
        // can therefore be taken only afterwards.
        TRegisterMapRef& slotMap = link->deviceTable.maps[kSlotCellMonitor];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kBmsProfile, slotMap, 238));
            UnitSetEnabled(kBmsProfile, slotMap.get(), true);
        }
        // Binding connects the record with the panel state that the recording view reads. Marking
        // it unavailable then gives the first reply a link change to report.
        BmsBindData(data, &panel);
        BmsSetUnavailable(data);
        handler = std::make_unique<TBmsSlot>(slotMap, data, services);
        view.map = slotMap.get();
        view.data = &data;
        handler->view = &view;
        link->dispatcher.handlers[kSlotCellMonitor] = handler.get();
    }

    void TearDown() override {
        CellMonitorLine::TearDown();   // the port thread ends before the handler goes
        handler.reset();
    }

    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotCellMonitor]; }

    std::shared_ptr<devsim::SimDevice> device;
    TBmsData data;
    TKmuPanelState panel;
    TDispatchServices services;
    TRecordingKmuView view;
    std::unique_ptr<TBmsSlot> handler;
};

TEST_F(BmsLine, OnePassSendsTheseFramesAndTheRecordHoldsTheDevicesValues) {
    Open();
    // Waits for one request more than a pass has, so that the log also holds the first frame of
    // the next pass, compared below.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() > test::kBmsOnePass.size(); }, 5s));
    // Read while the port is still open, because closing it marks the record unavailable.
    const bool answering = !(data.flags & kDataUnavailable);
    link->portThread.StopAndWait();
    // Closing the port ends the link: the record shows the device without it.
    EXPECT_TRUE(data.flags & kDataUnavailable);
    const auto sent = RequestsHex();
    for (size_t k = 0; k < test::kBmsOnePass.size(); ++k) EXPECT_EQ(sent[k], test::kBmsOnePass[k]) << k;
    EXPECT_EQ(sent[test::kBmsOnePass.size()], test::kBmsOnePass[0]);

    EXPECT_TRUE(answering);
    EXPECT_EQ(BmsCellCount(data), 16);
    uint32_t capacity, firmware;
    // Copies two neighbouring 16-bit registers, low word first on a little-endian host: 380000 is
    // 0x0005CC60, held as 0xCC60 and 0x0005. The offset 6 below counts registers, not bytes.
    std::memcpy(&capacity, data.measureRead.data(), sizeof capacity);
    std::memcpy(&firmware, data.measureRead.data() + 6, sizeof firmware);
    EXPECT_EQ(capacity, 380000u);
    EXPECT_EQ(firmware, 20105u);
    // Runs over the full capacity of the record, so that the entries behind the 16 fitted cells
    // are seen to stay 0.
    for (uint16_t i = 0; i < kBmsCellCapacity; ++i) {
        if (i < 16) {
            EXPECT_GE(data.cellVoltageRead[i], 3300) << i;
            EXPECT_LE(data.cellVoltageRead[i], 3400) << i;
        } else {
            EXPECT_EQ(data.cellVoltageRead[i], 0) << i;
        }
    }
    EXPECT_EQ(data.modeRead[0], 0x0001);
    EXPECT_EQ(data.configRead[0], 3340);
    EXPECT_EQ(data.configRead[40], 16);
    // The raw register of a signed value: 0xFFD8 is -40.
    EXPECT_EQ(data.protectRead[15], 0xFFD8);
    EXPECT_EQ(data.linkRead, (std::array<uint16_t, 3>{238, 4, 0}));
    ASSERT_FALSE(view.seen.empty());
    EXPECT_EQ(view.seen[0].linkChanged, 1);   // the first reply after the port opened
}

TEST_F(BmsLine, CommandEntersTheProtectedMode) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !view.seen.empty() && !view.seen.back().unavailable; }, 5s));
    // Makes sure the mode is not already set, otherwise the wait after the command would prove
    // nothing.
    EXPECT_FALSE(BmsProtectedMode(data));
    {
        // The command goes into the register map that the port thread is using at this moment,
        // hence the lock.
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(QueueKmuCommand(Map(), data, kKmuCmdEnterProtected, 0x34333231));
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return BmsProtectedMode(data); }, 5s));
    EXPECT_EQ(view.confirmations, std::vector<uint8_t>{0});
    const auto sent = RequestsHex();
    // Address 238 (EE), function 0x10, three registers from 0x002D, six data bytes. The 32-bit
    // argument 0x34333231 follows the first register with its low word first, as 32 31 34 33. The
    // count of 1 shows that the write was not repeated.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "EE 10 00 2D 00 03 06 00 04 32 31 34 33 E4 1C"), 1);
}

TEST_F(BmsLine, DeviceThatStopsAnsweringHasNoLinkAfterFiveTimeouts) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !view.seen.empty(); }, 5s));
    // Silenced only after a first reply, so that the time-outs follow an entry with a count of 0.
    line->SetFault(238, devsim::Fault::NoReply());
    // The link loss itself has linkChanged 1, so this waits for the entry after it, the sixth
    // time-out that the check below needs.
    ASSERT_TRUE(WaitUntil([&] { return view.seen.size() >= 2 && view.seen.back().noLink &&
                                       view.seen.back().linkChanged == 0; }, 5s));
    link->portThread.StopAndWait();
    ExpectNoLinkAtTheFifthTimeout(view.seen);
}

// ---- version 4 ----

struct TRecordingKmuV4View : TKmuV4View {
    // To be set before the first read ends, as Record dereferences both.
    const TDeviceRegisterMap* map = nullptr;
    const TBmsv4Data* data = nullptr;
    std::vector<TSeen> seen;
    // Every read ends in exactly one of these.
    void Record() {
        seen.push_back({map->noReplyCount, (map->exchange.flags & kExchNoLink) != 0,
                        (data->flags & kDataUnavailable) != 0, data->panelState->linkChanged});
    }
    void ShowTable(uint16_t, bool, const TDeviceRegisterMap&) override { Record(); }
};

class Bmsv4Line : public CellMonitorLine {
protected:
    void SetUp() override {
        CellMonitorLine::SetUp();
        device = devsim::MakeCellMonitorV4Device(8);
        line->AddDevice(device);
        TRegisterMapRef& slotMap = link->deviceTable.maps[kSlotCellMonitorV4];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kBmsv4Profile, slotMap, 8));
            UnitSetEnabled(kBmsv4Profile, slotMap.get(), true);
        }
        Bmsv4BindData(data, &panel);
        Bmsv4SetUnavailable(data);
        // This handler is built from the data record alone; the map pointer is needed only by the
        // recording view.
        handler = std::make_unique<TBmsv4Slot>(data);
        view.map = slotMap.get();
        view.data = &data;
        handler->view = &view;
        link->dispatcher.handlers[kSlotCellMonitorV4] = handler.get();
    }

    void TearDown() override {
        // As with the earlier model, the base class ends the port thread first, because the
        // dispatcher still holds a plain pointer to the handler.
        CellMonitorLine::TearDown();
        handler.reset();
    }

    std::shared_ptr<devsim::SimDevice> device;
    TBmsv4Data data;
    TKmuV4PanelState panel;
    TRecordingKmuV4View view;
    std::unique_ptr<TBmsv4Slot> handler;
};

TEST_F(Bmsv4Line, OnePassSendsTheseFramesAndTheRecordHoldsTheDevicesValues) {
    Open();
    // Again one request beyond the pass, so that the return to its first frame can be checked.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() > test::kBmsv4OnePass.size(); }, 5s));
    const bool answering = !(data.flags & kDataUnavailable);
    link->portThread.StopAndWait();
    // Closing the port ends the link: the record shows the device without it.
    EXPECT_TRUE(data.flags & kDataUnavailable);
    const auto sent = RequestsHex();
    for (size_t k = 0; k < test::kBmsv4OnePass.size(); ++k) EXPECT_EQ(sent[k], test::kBmsv4OnePass[k]) << k;
    EXPECT_EQ(sent[test::kBmsv4OnePass.size()], test::kBmsv4OnePass[0]);

    EXPECT_TRUE(answering);
    EXPECT_EQ(data.infoRead[2], 4);   // software version
    uint32_t serial;
    // The serial number lies in registers 5 and 6, low word first: 240031 is 0x0003A99F, held as
    // 0xA99F and 0x0003.
    std::memcpy(&serial, data.infoRead.data() + 5, sizeof serial);
    EXPECT_EQ(serial, 240031u);
    EXPECT_EQ(Bmsv4CellCount(data), 24);
    EXPECT_GE(data.cellVoltageRead[23], 3280);
    // Index 23 is the last of the 24 cells; index 24 is the first unused entry.
    EXPECT_EQ(data.cellVoltageRead[24], 0);
    EXPECT_EQ(data.configRead[0], 24);
    EXPECT_EQ(data.configRead[0x50], 3700);      // CovTrh
    EXPECT_EQ(data.configMaxRead[0x50], 11100);
    // A negative limit compared as its raw 16 bits: -50 is 65486.
    EXPECT_EQ(data.configMinRead[0x5F], uint16_t(-50));
    EXPECT_EQ(data.linkRead, (std::array<uint16_t, 3>{8, 4, 0}));
    // The journal is never requested.
    EXPECT_EQ(data.journalRead[0], 0);
    // rfind with position 0 tests for a prefix. It matches reads of address 8 whose start register
    // lies between 0xC000 and 0xCFFF.
    for (const auto& s : sent) EXPECT_EQ(s.rfind("08 03 C", 0), std::string::npos) << s;
}

TEST_F(Bmsv4Line, DeviceThatStopsAnsweringHasNoLinkAfterFiveTimeouts) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !view.seen.empty(); }, 5s));
    line->SetFault(8, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return view.seen.size() >= 2 && view.seen.back().noLink &&
                                       view.seen.back().linkChanged == 0; }, 5s));
    link->portThread.StopAndWait();
    ExpectNoLinkAtTheFifthTimeout(view.seen);
}

}  // namespace
}  // namespace kelvora
