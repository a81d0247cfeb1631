// The UPS on the simulated line: the real port thread, poll cycle and
// dispatcher with the UPS's slot handler, against the devsim UPS.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "devices/ups/trnprofile.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "link/registercodec.h"
#include "devicebench.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using devsim::Fault;
using test::WaitUntil;

// The handler's view of the panel: what ShowLinkState and the confirmation
// saw (the dispatcher runs on the main thread, the test's thread).
struct TRecordingView : TUpsView {
    // One snapshot per ShowLinkState call: the time-out count, the unavailable flag and
    // linkChanged as they stood at that moment. Inside the view this name hides the link class.
    struct TLink {
        int timeouts;
        bool unavailable;
        uint8_t linkChanged;
    };
    const TTrnData* data = nullptr;
    // Points at the counter inside TCountingSlot, so each snapshot can be placed against the
    // time-outs seen so far. ShowLinkState dereferences this and data without a check, so both
    // must be set before the port opens.
    const int* timeouts = nullptr;
    std::vector<TLink> links;
    int confirmations = 0;
    void ShowLinkState() override {
        links.push_back({*timeouts, (data->flags & kDataUnavailable) != 0, data->panelState->linkChanged});
    }
    void ShowCommandConfirmation() override { ++confirmations; }
};

// Counts the time-outs on the way to the UPS's handler.
struct TCountingSlot : TSlotHandler {
    // Holds the handler by reference only: the wrapped slot must outlive this object, which the
    // fixture ensures by declaring slot before counting.
    explicit TCountingSlot(TTrnSlot& inner) : inner(inner) {}
    void ReadDone(TDeviceRegisterMap& m, bool answered) override {
        // Counted before forwarding, so a snapshot taken during the forwarded call already
        // includes this time-out; counted afterwards, the fifth would be recorded as 4.
        if (!answered) ++timeouts;
        inner.ReadDone(m, answered);
    }
    void WriteDone(TDeviceRegisterMap& m, bool answered) override {
        if (!answered) ++timeouts;
        inner.WriteDone(m, answered);
    }
    void AfterTransmit(TDeviceRegisterMap& m) override { inner.AfterTransmit(m); }
    void PortOpened() override { inner.PortOpened(); }
    void PortClosed() override { inner.PortClosed(); }
    TTrnSlot& inner;
    int timeouts = 0;
};

class TrnLine : public test::SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        // A long wait, so that a late reply does not pass for a time-out; the first test expects
        // none at all.
        link->portSettings.timeWait = 400000;
        device = AddDevice("ups", 32);
        ASSERT_TRUE(device);
        {
            // The register map is created and enabled under its lock, which is released at the end
            // of this block, before the slot is built on the map.
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kTrnProfile, link->deviceTable.maps[kSlotUps], 32));
            TrnSetEnabled(link->deviceTable.maps[kSlotUps].get(), true);
        }
        TrnBindData(data, &state);
        // The record starts as unavailable, so the tests can take the clearing of kDataUnavailable
        // as the sign that the device has answered.
        TrnSetUnavailable(data);
        slot = std::make_unique<TTrnSlot>(link->deviceTable.maps[kSlotUps], data, services);
        counting = std::make_unique<TCountingSlot>(*slot);
        view.data = &data;
        view.timeouts = &counting->timeouts;
        slot->SetView(&view);
        // The dispatcher gets the counting wrapper, not the slot itself; otherwise replies would
        // arrive but no time-out would be counted.
        link->dispatcher.handlers[kSlotUps] = counting.get();
    }

    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotUps]; }

    std::shared_ptr<devsim::SimDevice> device;
    TTrnData data;
    TUpsPanelState state;
    TDispatchServices services;
    std::unique_ptr<TTrnSlot> slot;
    std::unique_ptr<TCountingSlot> counting;
    TRecordingView view;
};

TEST_F(TrnLine, OnePassSendsTheExpectedFramesAndFillsTheRecord) {
    Open();
    // The 69th request is awaited as well as the 68th reply, because the next request goes out
    // only when the exchange before it has ended.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 69 && line->ReplyCount() >= 68; }, 20s));
    // Copied before the port stops, since closing sets the flag again and would hide that the link
    // was up.
    const auto flagsBeforeClose = data.flags & kDataUnavailable;
    ASSERT_TRUE(link->portThread.StopAndWait());
    // Closing the port ends the link: the record shows the device without it.
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);

    ASSERT_EQ(counting->timeouts, 0);
    const std::vector<std::string> expected = test::UpsPollPassFrames(32);
    const auto requests = line->Requests();
    // Polling goes on until the stop, so there may be more requests than one pass holds; only the
    // first pass is compared, frame by frame.
    ASSERT_GE(requests.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(test::Hex(requests[k].bytes), expected[k]) << k;

    EXPECT_EQ(flagsBeforeClose, 0);
    EXPECT_EQ(data.sdiRead[kSdiDeviceType], 5);
    EXPECT_EQ(data.sdiRead[kSdiSoftwareVersion], device->Register(0x0002));
    uint64_t serial = 0;
    ASSERT_TRUE(GetRegisterValue(data.sdiRead.data(), kTrnSdiCount, 6, TrnSdiDescriptors[6], serial));
    // The 32-bit serial number has its low word in the lower register: 0x5678 at 0x0005 and 0x1234
    // at 0x0006 would give 0x12345678.
    EXPECT_EQ(serial, uint64_t(device->Register(0x0005)) | (uint64_t(device->Register(0x0006)) << 16));
    EXPECT_EQ(data.sdmRead[0], device->Register(0x0A00));
    EXPECT_EQ(data.sdmRead[kSdmOperatingState], 1);
    // Asks the device for exactly as many registers as the image holds, so the comparison cannot
    // run past the end of either.
    auto same = [&](const auto& image, uint16_t first) {
        const std::vector<uint16_t> regs = device->Registers(first, uint16_t(image.size()));
        return std::equal(image.begin(), image.end(), regs.begin());
    };
    EXPECT_TRUE(same(data.sdsRead, 0x3800));
    EXPECT_TRUE(same(data.sdsMinRead, 0x3900));
    EXPECT_TRUE(same(data.sdsMaxRead, 0x3A00));
    EXPECT_TRUE(same(data.sdsRsRead, 0x2000));
    EXPECT_EQ(data.sdsRsRead[0], 32);
    uint64_t voltages = 0;
    ASSERT_TRUE(GetRegisterValue(data.sdpRead.data(), kTrnSdpCount, 1, TrnSdpDescriptors[1], voltages));
    EXPECT_EQ(voltages, uint64_t(device->Register(0x3B00)) | (uint64_t(device->Register(0x3B01)) << 16));
    // The journal is not polled unasked.
    for (const auto& r : requests) EXPECT_NE(r.bytes[2], 0xC0);
}

TEST_F(TrnLine, CommandIsEchoedConfirmedOnceAndReset) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) == 0; }, 5s));
    {
        // The map is shared with the port thread, so the command is queued under the lock. The
        // block ends before the wait below, leaving the map free while the exchange runs.
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(TrnQueueCommand(Map(), data, kUpsCmdNewChargeCycle, 0));
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return view.confirmations == 1; }, 10s));
    EXPECT_EQ(data.sdmRead[kSdmCommandAnswer], kUpsCmdNewChargeCycle);
    EXPECT_EQ(data.sdmRead[kSdmCommandReport], 1);
    // The confirmation wrote 0 back to the command register, and the device
    // answered that with answer 0: a later command is confirmed again.
    ASSERT_TRUE(WaitUntil([&] { return data.sdmRead[kSdmCommandAnswer] == 0; }, 10s));
    EXPECT_EQ(device->Register(0x000A), 0);
    // Still one: the write of 0 and its answer must not count as a second confirmation.
    EXPECT_EQ(view.confirmations, 1);
    {
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(TrnQueueCommand(Map(), data, kUpsCmdPasswordIn, 0x34333231));
    }
    // Both conditions are awaited together, so the test does not depend on whether the
    // confirmation or the protected mode shows first.
    ASSERT_TRUE(WaitUntil([&] { return view.confirmations == 2 && ProtectedModeOn(data); }, 10s));
}

TEST_F(TrnLine, ADeviceThatStopsAnsweringHasNoLinkAfterFiveTimeouts) {
    // Shorter than in SetUp and set before the port opens, so that seven time-outs fit into the
    // ten seconds allowed below.
    link->portSettings.timeWait = 60000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) == 0; }, 5s));
    // From here on (the dispatcher runs on this thread, between the waits).
    view.links.clear();
    counting->timeouts = 0;
    line->SetFault(32, Fault::NoReply());
    // Two time-outs more than the five that take the link, so that a second change of the icon
    // would be caught.
    ASSERT_TRUE(WaitUntil([&] { return counting->timeouts >= 7; }, 10s));
    ASSERT_TRUE(link->portThread.StopAndWait());

    // Closing the port sets this flag too, so the moment the link was lost is proved by the
    // snapshots below.
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_TRUE(Map().exchange.flags & kExchNoLink);
    // The link icon changes once: at the fifth time-out, not before.
    int flips = 0;
    for (const auto& l : view.links) {
        // Later snapshots are unavailable as well; linkChanged picks out the one where the state
        // turned. Those with counts 0 to 4 must still show the device available.
        if (l.linkChanged && l.unavailable) {
            ++flips;
            EXPECT_EQ(l.timeouts, 5);
        }
        if (l.timeouts < 5) {
            EXPECT_FALSE(l.unavailable);
        }
    }
    EXPECT_EQ(flips, 1);
}

}  // namespace
}  // namespace kelvora
