// Firmware loading into the simulated cell monitor (earlier model) over the
// real port thread: the automatic chain suspends its polling, programs the
// image and closes, and its reads resume.
#include "bootloader_wire.h"

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/kmupanelstate.h"

namespace kelvora::test {
namespace {

// Index into control->devices; SetUp fills this entry and the test passes the same number to
// LoadImage, so both must agree.
constexpr int kCellMonitorItem = 2;

class CellMonitorLoad : public BootLoaderLine {
public:
    void SetUp() override {
        BootLoaderLine::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        cellMonitor = devsim::MakeCellMonitorDevice(238);
        cellMonitor->SetTurnaround(300us);
        cellLoader = devsim::AttachBootLoader(*cellMonitor);
        line->AddDevice(cellMonitor);
        TRegisterMapRef& map = link->deviceTable.maps[kSlotCellMonitor];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kBmsProfile, map, 238));
            UnitSetEnabled(kBmsProfile, map.get(), true);
            RcontrolSetEnabled(link->deviceTable.maps[kSlotRemotePanel].get(), false);
            Vk5170SetEnabled(link->deviceTable.maps[kSlotInverter].get(), false);
        }
        BmsBindData(cellData, &cellPanel);
        BmsSetUnavailable(cellData);
        cellSlot = std::make_unique<TBmsSlot>(map, cellData, services);
        // The dispatcher gets a plain pointer while cellSlot keeps ownership, so the slot must
        // outlive any dispatching to it.
        link->dispatcher.handlers[kSlotCellMonitor] = cellSlot.get();
        control->devices[kCellMonitorItem] = {&cellData.flags, BmsSuspendPolling, BmsResumePolling};
        BootLoaderAttachSlot(*cellSlot, cellData, &view);
    }

    // Reads of the cell monitor's blocks (not boot-loader frames) after t.
    size_t ReadsAfter(devsim::Clock::time_point t) const {
        size_t n = 0;
        for (const devsim::FrameRecord& r : RequestsTo(238))
            if (r.start > t && r.bytes.size() == 8 && r.bytes[1] == 0x03 && r.bytes[5] != 0x0B) ++n;
        // In an 8-byte function 0x03 request bytes[5] is the low byte of the register count, so a
        // read of 11 registers (0x0B) is left out. A read that starts exactly at t is not counted
        // either.
        return n;
    }

    std::shared_ptr<devsim::SimDevice> cellMonitor;
    std::shared_ptr<devsim::SimBootLoader> cellLoader;
    TBmsData cellData;
    TKmuPanelState cellPanel;
    std::unique_ptr<TBmsSlot> cellSlot;
};

TEST_F(CellMonitorLoad, AutomaticLoadProgramsTheImageAndPollingResumes) {
    const std::vector<uint8_t> image = PatternImage(1111, 0x44);
    Open();
    // Waiting for the first good data shows that polling runs before the load, so there is
    // something to suspend and resume.
    ASSERT_TRUE(WaitUntil([&] { return !(cellData.flags & kDataUnavailable); }, 5s));
    ASSERT_TRUE(LoadImage(kCellMonitorItem, image, kFirmwareBinEnc));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(view.red);
    EXPECT_TRUE(view.blocksDone);
    EXPECT_EQ(view.calls.back(), "closed");
    EXPECT_EQ(cellLoader->FlashRange(0, uint32_t(image.size())), image);

    const auto sent = RequestsTo(238);
    const auto open = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.bytes[1] == 0x30; });
    ASSERT_NE(open, sent.end());
    // The search starts at the open frame, so a close can only be found after it. The range below
    // ends at close + 1 to take in the close frame itself; a poll of address 238 between the two
    // would add a frame and break the equality.
    const auto close = std::find_if(open, sent.end(), [](const auto& r) { return r.bytes[1] == 0x31; });
    ASSERT_NE(close, sent.end());
    EXPECT_EQ(HexFrames(std::vector<devsim::FrameRecord>(open, close + 1)),
              HexFrames(ExpectedLoadFrames(238, image, 1, 3, true)));
    ASSERT_EQ(view.descriptors.size(), 1u);
    EXPECT_EQ(view.descriptors[0].Version, 0x0102);
    // Two reads are needed, both started after the close frame ended.
    EXPECT_TRUE(WaitUntil([&] { return ReadsAfter(close->end) >= 2; }, 5s));
}

}  // namespace
}  // namespace kelvora::test
