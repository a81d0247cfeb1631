// Firmware loading into the simulated remote panel over the real port
// thread: manual and automatic loads of a plain and an enciphered image, and
// every way a load can fail. An inverter polled on the same line shows that
// normal polling goes on afterwards.
#include <algorithm>

#include "bootloader_wire.h"

namespace kelvora::test {
namespace {

using devsim::BootStep;
using devsim::StepFault;

struct TLoadCase {
    const char* name;
    uint16_t format;
    bool automatic;
    size_t bytes;
};

class PanelLoad : public BootLoaderLine, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(PanelLoad, FlashHoldsTheImageAndPollingGoesOn) {
    const TLoadCase& c = GetParam();
    const std::vector<uint8_t> image = PatternImage(c.bytes, uint8_t(c.bytes));
    const uint8_t kind = c.format == kFirmwareBinEnc ? 1 : 0;
    Open();
    ASSERT_TRUE(LoadImage(kPanelItem, image, c.format));
    // The copy in the program folder is the file.
    QFile copy(folder.filePath(QStringLiteral("FlashFileTempo.bin")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));

    if (c.automatic) {
        ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
        ASSERT_TRUE(WaitIdle());
    } else {
        for (TBootButton b : {TBootButton::Open, TBootButton::Descriptor, TBootButton::CpuInfo, TBootButton::Erase,
                              TBootButton::Program}) {
            ASSERT_TRUE(control->Press(b));
            ASSERT_TRUE(WaitIdle());
        }
        // A manual run leaves the boot loader open with the gauge full.
        EXPECT_TRUE(panelLoader->IsOpen());
        EXPECT_TRUE(view.Full());
        EXPECT_TRUE(view.opened);
        ASSERT_TRUE(control->Press(TBootButton::Close));
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(panelLoader->IsOpen());
    EXPECT_FALSE(view.red);
    EXPECT_TRUE(view.blocksDone);
    EXPECT_EQ(view.calls.back(), "closed");
    ASSERT_EQ(view.descriptors.size(), 1u);
    EXPECT_EQ(view.descriptors[0].SkillEnc, 1);
    ASSERT_EQ(view.cpuInfos.size(), 1u);
    EXPECT_EQ(view.cpuInfos[0].IDreg2, 0x12345678u);
    EXPECT_EQ(view.cpuInfos[0].DeviceID, 5);

    // Exactly the image's bytes from address 0; the padding byte of an odd
    // image is erased flash.
    EXPECT_EQ(panelLoader->FlashRange(0, uint32_t(image.size())), image);
    EXPECT_EQ(panelLoader->FlashRange(uint32_t(image.size()), 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(panelLoader->EncryptionKind(), kind);
    const auto sent = RequestsTo(kPanelAddress);
    EXPECT_EQ(HexFrames(sent), HexFrames(ExpectedLoadFrames(kPanelAddress, image, kind, 3, true)));

    EXPECT_TRUE(PollingGoesOnAfter(sent.back().end));
    EXPECT_FALSE(panelData.flags & kDataUnavailable);
}

INSTANTIATE_TEST_SUITE_P(Loads, PanelLoad,
                         ::testing::Values(TLoadCase{"ManualPlain", kFirmwareBin, false, 1000},
                                           TLoadCase{"ManualEnciphered", kFirmwareBinEnc, false, 777},
                                           TLoadCase{"AutomaticPlain", kFirmwareBin, true, 1501},
                                           TLoadCase{"AutomaticEnciphered", kFirmwareBinEnc, true, 640}),
                         [](const ::testing::TestParamInfo<TLoadCase>& i) { return std::string(i.param.name); });

// Failures of the automatic chain: the chain ends with a red gauge or the
// loader's message, the boot loader's work is over and polling goes on.
struct TFailureCase {
    const char* name;
    void (*setup)(BootLoaderLine& fixture, devsim::SimBootLoader& loader, TLink& link);
    const char* function;   // the frames of this function code ...
    size_t count;           // ... that went out
    bool closed;            // the chain still closed the boot loader (the close timed out)
    bool loaderError;
};

class PanelFailure : public BootLoaderLine, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(PanelFailure, EndsAsTheProtocolSaysAndPollingGoesOn) {
    const TFailureCase& c = GetParam();
    c.setup(*this, *panelLoader, *link);
    const std::vector<uint8_t> image = PatternImage(700);
    Open();
    ASSERT_TRUE(LoadImage(kPanelItem, image, kFirmwareBin));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitIdle(20s));

    const auto sent = RequestsTo(kPanelAddress);
    const uint8_t function = uint8_t(std::stoi(c.function, nullptr, 16));
    const size_t n = size_t(std::count_if(sent.begin(), sent.end(),
                                          [&](const devsim::FrameRecord& r) { return r.bytes[1] == function; }));
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(view.loaderErrors, c.loaderError ? 1 : 0);
    if (c.closed) {
        EXPECT_EQ(view.calls.back(), "closed");
        EXPECT_FALSE(view.red);
    } else {
        // Red, and nothing shown as loaded.
        EXPECT_TRUE(view.red);
        EXPECT_FALSE(view.blocksDone);
        EXPECT_FALSE(view.HasCall("closed"));
    }
    {
        std::lock_guard lock(RegisterMapLock());
        EXPECT_EQ(link->deviceTable.maps[kSlotRemotePanel]->bootLoader->pendingSteps, 0);
    }
    EXPECT_TRUE(PollingGoesOnAfter(sent.empty() ? devsim::Clock::now() : sent.back().end));
    // A new chain may begin.
    EXPECT_TRUE(control->Press(TBootButton::Close));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PanelFailure,
    ::testing::Values(
        TFailureCase{"OpenNeverAnswered",
                     [](BootLoaderLine&, devsim::SimBootLoader& l, TLink&) {
                         l.SetFault(BootStep::Open, StepFault::NoReply());
                     },
                     "30", 17, false, false},
        TFailureCase{"LoaderVersionRefused",
                     [](BootLoaderLine&, devsim::SimBootLoader& l, TLink&) {
                         l.SetFault(BootStep::Descriptor, StepFault::Status(255));
                     },
                     "40", 1, false, true},
        TFailureCase{"EraseRefused",
                     [](BootLoaderLine&, devsim::SimBootLoader& l, TLink&) {
                         l.SetFault(BootStep::Erase, StepFault::Exception(4));
                     },
                     "20", 17, false, false},
        TFailureCase{"BlockTimesOut",
                     [](BootLoaderLine&, devsim::SimBootLoader& l, TLink&) {
                         l.SetFault(BootStep::Block, StepFault::NoReply().After(2));
                     },
                     "21", 1 + 2 + 5, false, false},
        TFailureCase{"CloseTimesOut",
                     [](BootLoaderLine&, devsim::SimBootLoader& l, TLink&) {
                         l.SetFault(BootStep::Close, StepFault::NoReply());
                     },
                     "31", 1, true, false},
        TFailureCase{"DeviceWithoutLink",
                     [](BootLoaderLine& f, devsim::SimBootLoader&, TLink&) { f.line->RemoveDevice(f.panel); },
                     "30", 17, false, false}),
    [](const ::testing::TestParamInfo<TFailureCase>& i) { return std::string(i.param.name); });

TEST_F(BootLoaderLine, ABlockThatTimesOutOnceIsSentAgain) {
    panelLoader->SetFault(BootStep::Block, StepFault::NoReply().After(1).Times(1));
    const std::vector<uint8_t> image = PatternImage(500);
    Open();
    ASSERT_TRUE(LoadImage(kPanelItem, image, kFirmwareBin));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(view.red);
    EXPECT_EQ(panelLoader->FlashRange(0, uint32_t(image.size())), image);
    // Block 1 twice.
    std::vector<std::vector<uint8_t>> expected = ExpectedLoadFrames(kPanelAddress, image, 0, 3, true);
    expected.insert(expected.begin() + 8, expected[8]);
    EXPECT_EQ(HexFrames(RequestsTo(kPanelAddress)), HexFrames(expected));
}

TEST_F(BootLoaderLine, StepsAndImagesWaitWhileATransferIsUnderWay) {
    const std::vector<uint8_t> image = PatternImage(1300);
    Open();
    ASSERT_TRUE(LoadImage(kPanelItem, image, kFirmwareBin));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitUntil([&] { return view.maximum == 11 && view.position >= 2; }, 10s));
    // Mid-transfer: no other step, no new image.
    EXPECT_FALSE(control->Press(TBootButton::Erase));
    EXPECT_FALSE(LoadImage(kPanelItem, PatternImage(64, 1), kFirmwareBin));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], bootmsg::Busy);
    EXPECT_EQ(messages[1], bootmsg::Busy);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(panelLoader->FlashRange(0, uint32_t(image.size())), image);
    EXPECT_FALSE(view.red);
}

TEST_F(BootLoaderLine, ClosingThePortEndsTheTransferAndPollingResumes) {
    const std::vector<uint8_t> image = PatternImage(2000);
    Open();
    ASSERT_TRUE(LoadImage(kInverterItem, image, kFirmwareBin));
    ASSERT_TRUE(control->Press(TBootButton::AutoProgram));
    ASSERT_TRUE(WaitUntil([&] { return view.maximum == 16 && view.position >= 3; }, 10s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(view.red);
    // The loader's log says which step the close cut: a block.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "port-closed 7"), 1);
    // The port opens again: the inverter is polled, nothing of the old
    // chain goes out. (The last request written before the close can still
    // be on its way to the simulated device: the line settles before its log
    // is cleared.)
    SpinFor(100ms);
    line->ClearLog();
    const auto reopened = devsim::Clock::now();
    Open();
    EXPECT_TRUE(PollingGoesOnAfter(reopened));
    for (const auto& r : RequestsTo(kInverterAddress)) EXPECT_NE(r.bytes[1], 0x21);
}

// A step pressed while the port is closed is refused with a message and
// never goes out at the next open.
TEST_F(BootLoaderLine, AStepWhileThePortIsClosedIsRefusedAndNeverSentLater) {
    control->Select(kPanelItem);
    EXPECT_FALSE(control->Press(TBootButton::Descriptor));
    EXPECT_FALSE(control->Press(TBootButton::Open));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Порт закрыт: откройте порт в главном окне");
    EXPECT_EQ(messages[1], "Порт закрыт: откройте порт в главном окне");
    EXPECT_TRUE(Idle());
    Open();
    ASSERT_TRUE(PollingGoesOnAfter(devsim::Clock::now()));
    SpinFor(200ms);
    for (const auto& r : RequestsTo(kPanelAddress)) {
        EXPECT_NE(r.bytes[1], 0x40) << Hex(r.bytes);
        EXPECT_NE(r.bytes[1], 0x30) << Hex(r.bytes);
    }
    EXPECT_EQ(view.position, 0u);
    // With the port open the same step goes out and is answered.
    EXPECT_TRUE(control->Press(TBootButton::Open));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(view.opened);
    EXPECT_TRUE(panelLoader->IsOpen());
}

TEST_F(BootLoaderLine, DisabledSlotAndChargerGetNoSteps) {
    {
        std::lock_guard lock(RegisterMapLock());
        RcontrolSetEnabled(link->deviceTable.maps[kSlotRemotePanel].get(), false);
    }
    Open();
    control->Select(kPanelItem);
    EXPECT_FALSE(control->Press(TBootButton::Open));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bootmsg::NotPolled);
    control->Select(0);   // the charger: no boot loader, it says so and sends nothing
    EXPECT_FALSE(control->Press(TBootButton::Open));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Устройство не поддерживает\r\nработу с внешним загрузчиком");
    SpinFor(200ms);
    EXPECT_TRUE(RequestsTo(kPanelAddress).empty());
    EXPECT_EQ(view.position, 0u);
}

// A polled device whose boot loader never answers: after the open's last try
// (16 retries, one reply wait each) the view is told, once, and normal
// polling of the device goes on.
TEST_F(BootLoaderLine, ABootLoaderThatNeverAnswersIsToldWithinItsTries) {
    inverterLoader->SetFault(devsim::BootStep::Open, devsim::StepFault::NoReply());
    Open();
    control->Select(kInverterItem);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(control->Press(TBootButton::Open));
    // 17 frames of at most a reply wait (100 ms here) each, and the polls of
    // the panel between them: well within 10 s.
    ASSERT_TRUE(WaitUntil([&] { return view.HasCall("no-answer 0"); }, 10s));
    const auto told = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(told, 10s);
    size_t opens = 0;
    for (const auto& r : RequestsTo(kInverterAddress)) opens += r.bytes[1] == 0x30;
    EXPECT_EQ(opens, 17u);
    EXPECT_TRUE(view.red);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(PollingGoesOnAfter(devsim::Clock::now()));
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "no-answer 0"), 1);
}

}  // namespace
}  // namespace kelvora::test
