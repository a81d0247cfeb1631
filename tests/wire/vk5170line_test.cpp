// The inverter on the simulated line: the real port thread and poll cycle,
// the devsim inverter on a pseudo-terminal, and the inverter's slot handler.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "link/registercodec.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using devsim::Fault;
using test::WaitUntil;

// What the link picture would show after each transaction.
struct TLinkRecorder : TDcacBoxView {
    // One entry per ShowLinkState call, pairing the exchange's no-link flag with the record's
    // unavailable flag, so the tests can check that both turn at the same transaction.
    struct TSeen {
        bool noLink;
        bool unavailable;
    };
    TVk5170Data* data = nullptr;
    // Points at the table's entry rather than at the map, so each call goes through whatever the
    // entry holds then.
    TRegisterMapRef* map = nullptr;
    std::vector<TSeen> seen;
    std::function<void()> onShow;
    void ShowLinkState() override {
        seen.push_back({((*map)->exchange.flags & kExchNoLink) != 0, Vk5170Unavailable(*data)});
        // Runs after the entry is stored, so a hook can read seen.back() and use seen.size() as
        // the index of the next entry.
        if (onShow) onShow();
    }
};

// Fixture that registers the inverter's slot directly with the dispatcher. Nothing counts
// time-outs here; the tests work by position in recorder.seen instead.
class Vk5170Line : public test::SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeWait = 60000;
        device = AddDevice("inverter", 3);
        TRegisterMapRef& map = link->deviceTable.maps[kSlotInverter];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kVk5170Profile, map, 3));
            Vk5170SetEnabled(map.get(), true);
        }
        Vk5170BindData(data, &panelState);
        // The record starts without a device, so only a reply can make it available; the last test
        // relies on this.
        Vk5170SetUnavailable(data);
        slot = std::make_unique<TVk5170Slot>(map, data, services);
        recorder.data = &data;
        recorder.map = &map;
        slot->panel = &recorder;
        link->dispatcher.handlers[kSlotInverter] = slot.get();
    }

    std::shared_ptr<devsim::SimDevice> device;
    TVk5170Data data;
    TDcacBoxPanelState panelState;
    TDispatchServices services;
    // Declared before slot and therefore destroyed after it, because the slot keeps a pointer to
    // the recorder.
    TLinkRecorder recorder;
    std::unique_ptr<TVk5170Slot> slot;
};

TEST_F(Vk5170Line, OnePassReadsEveryBlockAndFillsTheRecord) {
    Open();
    // Eight entries stand for the eight reads of one pass, matching the eight frames listed below.
    ASSERT_TRUE(WaitUntil([&] { return recorder.seen.size() >= 8; }, 5s));
    const bool answering = !Vk5170Unavailable(data);
    ASSERT_TRUE(link->portThread.StopAndWait());
    // Closing the port ends the link: the record shows the device without it.
    EXPECT_TRUE(Vk5170Unavailable(data));
    const auto requests = line->Requests();
    ASSERT_GE(requests.size(), 8u);
    // Each row is a Modbus read without its checksum: address, function, first register, register
    // count. The second row asks device 3 for 0x1A, that is 26, registers from 0x0700; WithCrc
    // adds the checksum.
    const std::vector<std::vector<int>> expected = {
        {0x03, 0x03, 0x00, 0x00, 0x00, 0x0D}, {0x03, 0x03, 0x07, 0x00, 0x00, 0x1A},
        {0x03, 0x03, 0x36, 0x00, 0x00, 0x40}, {0x03, 0x03, 0x37, 0x00, 0x00, 0x40},
        {0x03, 0x03, 0x38, 0x00, 0x00, 0x40}, {0x03, 0x03, 0x20, 0x00, 0x00, 0x03},
        {0x03, 0x03, 0x07, 0x80, 0x00, 0x12}, {0x03, 0x03, 0x36, 0x80, 0x00, 0x20},
    };
    for (size_t k = 0; k < expected.size(); ++k) {
        std::vector<uint8_t> bytes(expected[k].begin(), expected[k].end());
        EXPECT_EQ(test::Hex(requests[k].bytes), test::Hex(test::WithCrc(bytes))) << k;
    }

    EXPECT_TRUE(answering);
    EXPECT_EQ(data.info[0], 3);
    EXPECT_EQ(data.info[kVk5170RegSoftwareVersion], 2015);
    uint64_t serial = 0;
    ASSERT_TRUE(GetRegisterValue(data.info.data(), data.info.size(), 6, Vk5170RegisterDescriptors[0][6], serial));
    EXPECT_EQ(serial, 5170042u);
    EXPECT_EQ(data.info[kVk5170RegStatus], kVk5170StatusOn);
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        EXPECT_EQ(data.config[i], Vk5170DefaultSettings[i]) << i;
        EXPECT_EQ(data.configMin[i], device->Register(uint16_t(0x3700 + i))) << i;
        EXPECT_EQ(data.configMax[i], device->Register(uint16_t(0x3800 + i))) << i;
        // The hidden block has 32 registers, fewer than the settings, so the index wraps: i = 33
        // compares hidden[1] with register 0x3681.
        EXPECT_EQ(data.hidden[i % 32], device->Register(uint16_t(0x3680 + i % 32))) << i;
    }
    EXPECT_EQ(data.link, (std::array<uint16_t, 3>{3, 4, 0}));
    EXPECT_EQ(data.measure[kVk5170ChargingCurrent], 2000);
    EXPECT_EQ(data.measure[kVk5170ChargingVoltage], 2800);
    EXPECT_EQ(data.measure[kVk5170OperatingState], 1);
    // Measured values are checked within a tolerance, here 22700 to 23300, while the settings
    // above must match exactly.
    EXPECT_NEAR(data.measure[kVk5170InputAcVoltage], 23000, 300);
    EXPECT_NEAR(data.measure[kVk5170BatteryVoltage], 2660, 20);
    // The register holds a signed value: without the cast, -10 would read as 65526.
    EXPECT_NEAR(int16_t(data.inner[16]), 400, 30);
    // The link came up with the first reply.
    EXPECT_FALSE(recorder.seen.front().noLink);
    EXPECT_FALSE(recorder.seen.front().unavailable);
}

TEST_F(Vk5170Line, DeviceThatStopsAnsweringLosesItsLinkAtTheFifthTimeout) {
    link->portSettings.timeWait = 30000;
    link->portSettings.timeRest = 1000;
    // Once the device has answered, its replies are lost from then on.
    size_t answeredAt = 0;
    // The first entry that shows the device available switches its replies off. answeredAt is then
    // the index of the next entry, and since it is at least 1, zero can mean not answered yet.
    recorder.onShow = [&] {
        if (answeredAt == 0 && !recorder.seen.back().unavailable) {
            answeredAt = recorder.seen.size();
            line->SetFault(3, Fault::NoReply());
        }
    };
    Open();
    // Six further entries make the indexes up to answeredAt + 5 valid for the checks below.
    ASSERT_TRUE(WaitUntil([&] { return answeredAt != 0 && recorder.seen.size() >= answeredAt + 6; }, 5s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    // With answeredAt = 1, entries 1 to 4 are the first four time-outs and keep the link, entry 5
    // is the fifth and loses it, and entry 6 must not bring it back.
    for (size_t k = answeredAt; k < answeredAt + 4; ++k) {
        EXPECT_FALSE(recorder.seen[k].noLink) << k;
        EXPECT_FALSE(recorder.seen[k].unavailable) << k;
    }
    EXPECT_TRUE(recorder.seen[answeredAt + 4].noLink);
    EXPECT_TRUE(recorder.seen[answeredAt + 4].unavailable);
    EXPECT_TRUE(recorder.seen[answeredAt + 5].unavailable);
    EXPECT_TRUE(Vk5170Unavailable(data));
}

TEST_F(Vk5170Line, TimeoutsAloneNeverBringTheLinkUp) {
    link->portSettings.timeWait = 20000;
    link->portSettings.timeRest = 1000;
    line->SetFault(3, Fault::NoReply());
    Open();
    // Three time-outs are fewer than the five that take a link, so the missing link seen here is
    // the starting state, not a loss.
    ASSERT_TRUE(WaitUntil([&] { return recorder.seen.size() >= 3; }, 5s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    for (const auto& s : recorder.seen) {
        EXPECT_TRUE(s.noLink);
        EXPECT_TRUE(s.unavailable);
    }
    // The device was never available, so there was no change for the panel to show.
    EXPECT_EQ(panelState.linkChanged, 0);
}

}  // namespace
}  // namespace kelvora
