// The simulated boot loader on its own: what it answers, how its flash
// behaves, and that the device's application still answers while it is
// closed.
#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/remotepanel/rcontrolprofile.h"
#include "devices/ups/trnprofile.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "devsim/rowtwins.h"
#include "testdevice/meter.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using test::Bytes;

// Exercises the simulated boot loader with frames that carry no CRC, comparing the replies byte
// for byte. The open frame 0x30 0x01 is the switch: before it the application's registers and hook
// answer, after it the application is gone and the erase, descriptor and programming steps work.
// State carries over from one request to the next, so the frames follow the order open, erase,
// start, program, close. The loader object shows the flash behind the protocol and lets a test
// plant faults in single steps.
TEST(SimBootLoader, AnswersTheStepsAndProgramsFlashAsFlash) {
    BootLoaderConfig config;
    config.eraseBusyAnswers = 1;
    config.flashBytes = 1024;
    config.oldFirmwareBytes = 16;
    auto device = std::make_shared<SimDevice>(9);
    device->AddBlock(0, 4, true);
    device->SetRegister(0, 0x1234);
    auto loader = AttachBootLoader(*device, config);
    EXPECT_EQ(BootLoaderOf(*device), loader);

    // Closed: only the open frame is the boot loader's.
    EXPECT_EQ(device->Answer(Bytes({9, 0x03, 0, 0, 0, 1})), Bytes({9, 0x03, 2, 0x12, 0x34}));
    // A refusal has the top bit of the function set, so 0x20 comes back as 0xA0; code 1 says that
    // the function does not exist while the loader is closed.
    EXPECT_EQ(device->Answer(Bytes({9, 0x20, 0x00})), Bytes({9, 0xA0, 0x01}));
    const struct {
        Frame request;
        Frame reply;
    } rows[] = {
        {Bytes({9, 0x30, 0x01}), Bytes({9, 0x30, 0x01, 0x01})},
        {Bytes({9, 0x40, 0x01, 0, 0, 0, 2}), Bytes({9, 0x40, 0x01, 0x01, 0x01, 0x02, 0x00, 0x01})},
        {Bytes({9, 0x03, 0, 6, 0, 2}), Bytes({9, 0x03, 4, 0x01, 0x00, 0x03, 0x04, 0x13})},
        {Bytes({9, 0x03, 0, 20, 0, 2}), Bytes({9, 0x83, 0x02})},
        {Bytes({9, 0x10, 0, 0, 0, 1, 2, 0, 1}), Bytes({9, 0x90, 0x01})},   // no application now
        {Bytes({9, 0x20, 0x00}), Bytes({9, 0xA0, 0x06})},                   // busy once
        {Bytes({9, 0x20, 0x00}), Bytes({9, 0x20, 0x00, 0x01})},
        {Bytes({9, 0x21, 0, 0, 1, 0, 0, 0, 3}), Bytes({9, 0x21, 0x00, 0x01})},
        {Bytes({9, 0x21, 0, 1, 1, 0, 0, 0, 0, 0, 4, 0xAA, 0xBB, 0xCC, 0xFF}), Bytes({9, 0x21, 0x00, 0x01})},
        {Bytes({9, 0x21, 0, 1, 1, 0, 0, 4, 0, 0, 2, 1, 2}), Bytes({9, 0x21, 0x00, 0x07})},   // beyond the flash
        {Bytes({9, 0x21, 0, 1, 0, 0, 0, 0, 8, 0, 2, 1, 2}), Bytes({9, 0x21, 0x00, 0x06})},   // other kind
        {Bytes({9, 0x21, 0, 1, 1, 0, 0, 0, 8, 0, 4, 1, 2}), Bytes({9, 0xA1, 0x03})},         // short
        {Bytes({9, 0x31, 0x01}), Bytes({9, 0x31, 0x01, 0x01})},
    };
    // The rows build on each other and must stay in order. A data frame holds the kind, four bytes
    // of offset, two of length and the data: offset 0x0400 is 1024, the first byte past this
    // flash. A missing reply turns into an empty frame and so fails as a plain mismatch.
    for (const auto& r : rows)
        EXPECT_EQ(test::Hex(device->Answer(r.request).value_or(Frame{})), test::Hex(r.reply)) << test::Hex(r.request);
    EXPECT_FALSE(loader->IsOpen());
    // The fourth 0xFF was programmed, the fifth is merely erased; the refused data frames left
    // nothing behind.
    EXPECT_EQ(loader->FlashRange(0, 5), Bytes({0xAA, 0xBB, 0xCC, 0xFF, 0xFF}));
    EXPECT_EQ(loader->Blocks(), (std::vector<BootBlock>{{0, 4}}));
    // The size is the 3 announced by the start frame, although the data frame wrote 4 bytes.
    EXPECT_EQ(loader->ProgramSize(), 3u);
    EXPECT_EQ(loader->EraseCount(), 1);

    // Programming without an erase only clears bits.
    device->Answer(Bytes({9, 0x30, 0x01}));
    // This start announces kind 0, so data of kind 0 is taken now.
    device->Answer(Bytes({9, 0x21, 0, 0, 0, 0, 0, 0, 2}));
    device->Answer(Bytes({9, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0x0F, 0xF0}));
    // Old and new bits are ANDed: 0xAA & 0x0F = 0x0A and 0xBB & 0xF0 = 0xB0.
    EXPECT_EQ(loader->FlashRange(0, 2), Bytes({0x0A, 0xB0}));
}

TEST(SimBootLoader, FaultsTakeTheirAnswers) {
    auto device = std::make_shared<SimDevice>(9);
    auto loader = AttachBootLoader(*device);
    // A swallowed open frame must not open the loader either; the third one finds the fault used
    // up.
    loader->SetFault(BootStep::Open, StepFault::NoReply().Times(2));
    EXPECT_EQ(device->Answer(Bytes({9, 0x30, 0x01})), std::nullopt);
    EXPECT_EQ(device->Answer(Bytes({9, 0x30, 0x01})), std::nullopt);
    EXPECT_FALSE(loader->IsOpen());
    EXPECT_EQ(device->Answer(Bytes({9, 0x30, 0x01})), Bytes({9, 0x30, 0x01, 0x01}));
    // After(1) lets one good descriptor through, 4 bytes of head and 2 of data; the next reply
    // ends at its status byte.
    loader->SetFault(BootStep::Descriptor, StepFault::Status(0xFF).After(1));
    EXPECT_EQ(device->Answer(Bytes({9, 0x40, 0x01, 0, 0, 0, 1}))->size(), 6u);
    EXPECT_EQ(device->Answer(Bytes({9, 0x40, 0x01, 0, 0, 0, 1})), Bytes({9, 0x40, 0x01, 0xFF}));
    loader->SetFault(BootStep::Erase, StepFault::Exception(4));
    EXPECT_EQ(device->Answer(Bytes({9, 0x20, 0x00})), Bytes({9, 0xA0, 0x04}));
    loader->ClearFaults();
    loader->SetEraseBusy(0);
    EXPECT_EQ(device->Answer(Bytes({9, 0x20, 0x00})), Bytes({9, 0x20, 0x00, 0x01}));
}

TEST(SimBootLoader, TheApplicationHookStillAnswersWhileClosed) {
    auto device = std::make_shared<SimDevice>(9);
    // The returned loader is dropped here, yet the open frame below still works: the device itself
    // keeps it.
    AttachBootLoader(*device, {}, [](SimDevice&, const Frame& request) -> std::optional<Frame> {
        if (request[1] == 0x44) return Frame{request[0], 0x44, 0x77};
        return std::nullopt;
    });
    EXPECT_EQ(device->Answer(Bytes({9, 0x44})), Bytes({9, 0x44, 0x77}));
    device->Answer(Bytes({9, 0x30, 0x01}));
    EXPECT_EQ(device->Answer(Bytes({9, 0x44})), Bytes({9, 0xC4, 0x01}));
    // The remote panel's profile has one.
    auto panel = MakeDevice("rcontrol", 16);
    ASSERT_TRUE(BootLoaderOf(*panel));
}

// Every simulated device whose profile has a boot loader answers its open
// frame; the others leave the frame to their application (the test-only
// meter's row among them).
TEST(SimBootLoader, EveryDeviceWithABootLoaderHasOne) {
    ASSERT_EQ(SimulatedDevices().size(), size_t(kSlotCount));
    ASSERT_EQ(SimulatedDevices(test::kRowsWithMeter).size(), kSlotCount + 1u);
    for (const SimulatedDevice& c : SimulatedDevices(test::kRowsWithMeter)) {
        SCOPED_TRACE(c.kind);
        auto device = MakeDevice(c.kind, 9);
        ASSERT_TRUE(device);
        // The profile's flag and the attached loader must agree in both directions.
        EXPECT_EQ(BootLoaderOf(*device) != nullptr, c.profile.bootLoader);
        const std::optional<Frame> reply = device->Answer(Bytes({9, 0x30, 0x01}));
        if (c.profile.bootLoader) {
            EXPECT_EQ(reply, Bytes({9, 0x30, 0x01, 0x01}));
        } else {
            // Silence and an exception both pass here; just the loader's own acknowledgement is
            // ruled out.
            EXPECT_NE(reply, Bytes({9, 0x30, 0x01, 0x01}));
        }
    }
}

}  // namespace
}  // namespace kelvora::devsim
