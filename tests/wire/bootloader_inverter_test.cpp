// Firmware loading into the simulated inverter over the real port thread:
// its normal polling is suspended from the open to the close, only
// boot-loader frames go to it meanwhile, and its reads resume afterwards.
#include "bootloader_wire.h"

namespace kelvora::test {
namespace {

struct TInverterCase {
    const char* name;
    uint16_t format;
    bool automatic;
    size_t bytes;
};

class InverterLoad : public BootLoaderLine, public ::testing::WithParamInterface<TInverterCase> {};

TEST_P(InverterLoad, OnlyBootLoaderFramesBetweenOpenAndClose) {
    const TInverterCase& c = GetParam();
    const std::vector<uint8_t> image = PatternImage(c.bytes, 0x33);
    const uint8_t kind = c.format == kFirmwareBinEnc ? 1 : 0;
    {
        // The remote panel stays out of it.
        std::lock_guard lock(RegisterMapLock());
        RcontrolSetEnabled(link->deviceTable.maps[kSlotRemotePanel].get(), false);
    }
    Open();
    // The inverter answers its reads before the load.
    ASSERT_TRUE(WaitUntil([&] { return !(inverterData.flags & kDataUnavailable); }, 5s));
    ASSERT_TRUE(LoadImage(kInverterItem, image, c.format));
    if (c.automatic) {
        ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
        ASSERT_TRUE(WaitIdle());
    } else {
        for (TBootButton b : {TBootButton::Open, TBootButton::Descriptor, TBootButton::CpuInfo, TBootButton::Erase,
                              TBootButton::Program, TBootButton::Close}) {
            ASSERT_TRUE(control->Press(b));
            ASSERT_TRUE(WaitIdle());
        }
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(view.red);
    EXPECT_TRUE(view.blocksDone);
    EXPECT_EQ(view.calls.back(), "closed");
    EXPECT_EQ(inverterLoader->FlashRange(0, uint32_t(image.size())), image);
    EXPECT_EQ(inverterLoader->EncryptionKind(), kind);
    EXPECT_FALSE(inverterLoader->IsOpen());

    // From the open frame to the close frame nothing but the boot-loader
    // frames of the load.
    const auto sent = RequestsTo(kInverterAddress);
    const auto open = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.bytes[1] == 0x30; });
    ASSERT_NE(open, sent.end());
    const auto close = std::find_if(open, sent.end(), [](const auto& r) { return r.bytes[1] == 0x31; });
    ASSERT_NE(close, sent.end());
    const std::vector<devsim::FrameRecord> load(open, close + 1);
    EXPECT_EQ(HexFrames(load), HexFrames(ExpectedLoadFrames(kInverterAddress, image, kind, 3, true)));
    ASSERT_EQ(view.cpuInfos.size(), 1u);
    EXPECT_EQ(view.cpuInfos[0].DeviceID, 0x0413);

    // Normal polling of the inverter resumes.
    EXPECT_TRUE(PollingGoesOnAfter(close->end));
}

INSTANTIATE_TEST_SUITE_P(Loads, InverterLoad,
                         ::testing::Values(TInverterCase{"AutomaticPlain", kFirmwareBin, true, 3001},
                                           TInverterCase{"ManualEnciphered", kFirmwareBinEnc, false, 900}),
                         [](const ::testing::TestParamInfo<TInverterCase>& i) { return std::string(i.param.name); });

TEST_F(BootLoaderLine, InverterOpenNeverAnsweredResumesItsPolling) {
    {
        std::lock_guard lock(RegisterMapLock());
        RcontrolSetEnabled(link->deviceTable.maps[kSlotRemotePanel].get(), false);
    }
    inverterLoader->SetFault(devsim::BootStep::Open, devsim::StepFault::NoReply());
    Open();
    ASSERT_TRUE(LoadImage(kInverterItem, PatternImage(256), kFirmwareBin));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitIdle(20s));
    EXPECT_TRUE(view.red);
    const auto sent = RequestsTo(kInverterAddress);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.bytes[1] == 0x30; }), 17);
    EXPECT_TRUE(PollingGoesOnAfter(sent.back().end));
}

}  // namespace
}  // namespace kelvora::test
