// The charger on the simulated line: the port thread, the poll cycle and the
// charger's slot handler against the simulated charger on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// What each finished transaction of the charger left in the data record.
struct TOutcome {
    uint8_t kind;
    bool answered;
    bool unavailable;
    uint8_t linkChanged;
};

// Passes every transaction on to the charger's slot and notes the outcome.
struct TWatchedSlot : TSlotHandler {
    TWatchedSlot(TFerrantSlot& slot, TFerrantData& data) : slot(slot), data(data) {}
    void ReadDone(TDeviceRegisterMap& m, bool answered) override {
        slot.ReadDone(m, answered);
        Note(kTransRead, answered);
    }
    void WriteDone(TDeviceRegisterMap& m, bool answered) override {
        slot.WriteDone(m, answered);
        Note(kTransWrite, answered);
    }
    void AfterTransmit(TDeviceRegisterMap& m) override { slot.AfterTransmit(m); }
    void PortOpened() override { slot.PortOpened(); }
    void PortClosed() override { slot.PortClosed(); }
    void Note(uint8_t kind, bool answered) {
        outcomes.push_back({kind, answered, (data.flags & kDataUnavailable) != 0,
                            data.panelState ? data.panelState->linkChanged : uint8_t(0)});
    }
    size_t Answered() const {
        size_t n = 0;
        for (const auto& o : outcomes) n += o.answered;
        return n;
    }

    TFerrantSlot& slot;
    TFerrantData& data;
    std::vector<TOutcome> outcomes;
};

class FerrantLine : public test::SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        device = AddDevice("charger", 64);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kFerrantProfile, link->deviceTable.maps[kSlotCharger], 64));
            UnitSetEnabled(kFerrantProfile, link->deviceTable.maps[kSlotCharger].get(), true);
        }
        FerrantBindData(data, &panelState);
        FerrantSetUnavailable(data);
        slot = std::make_unique<TFerrantSlot>(link->deviceTable.maps[kSlotCharger], data, tracker, services);
        watched = std::make_unique<TWatchedSlot>(*slot, data);
        link->dispatcher.handlers[kSlotCharger] = watched.get();
        link->poll.onStart = [this] { FerrantErrorTrackerReset(tracker); };
    }

    std::shared_ptr<devsim::SimDevice> device;
    TFerrantData data;
    TChrgNetPanelState panelState;
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    std::unique_ptr<TFerrantSlot> slot;
    std::unique_ptr<TWatchedSlot> watched;
};

// The read requests of one pass: every block, 8 registers per request.
std::vector<std::string> OnePass() {
    const std::pair<uint16_t, uint16_t> blocks[] = {{0x0000, 16}, {0x0600, 64}, {0x2800, 256},
                                                    {0x2900, 32}, {0x2000, 3},  {0x3000, 32}};
    std::vector<std::string> frames;
    for (auto [first, count] : blocks)
        for (unsigned k = 0; k < count; k += 8) {
            const unsigned reg = first + k;
            const unsigned n = std::min(8u, count - k);
            frames.push_back(test::Hex(test::WithCrc(
                test::Bytes({64, 0x03, int(reg >> 8), int(reg & 0xFF), 0, int(n)}))));
        }
    return frames;
}

TEST_F(FerrantLine, OnePassReadsEveryBlockAndTheRecordHoldsTheDevicesValues) {
    Open();
    const std::vector<std::string> pass = OnePass();
    ASSERT_EQ(pass.size(), 51u);
    ASSERT_TRUE(WaitUntil([&] { return watched->outcomes.size() >= pass.size(); }, 10s));
    const bool answering = !(data.flags & kDataUnavailable);
    link->portThread.StopAndWait();
    // Closing the port ends the link: the record shows the device without it.
    EXPECT_TRUE(data.flags & kDataUnavailable);

    const auto requests = line->Requests();
    ASSERT_GE(requests.size(), pass.size());
    for (size_t k = 0; k < pass.size(); ++k) EXPECT_EQ(test::Hex(requests[k].bytes), pass[k]) << k;
    for (size_t k = 0; k < pass.size(); ++k) EXPECT_TRUE(watched->outcomes[k].answered) << k;
    EXPECT_TRUE(answering);
    EXPECT_EQ(watched->outcomes[0].linkChanged, 1) << "the first reply brings the link up";

    // Values that stand still on the device arrive word for word (a 32-bit
    // pair, low word first, is the same words in the image on this host).
    auto same = [&](const uint16_t* image, uint16_t first, uint16_t from, uint16_t to) {
        const auto words = device->Registers(uint16_t(first + from), uint16_t(to - from));
        return std::vector<uint16_t>(image + from, image + to) == words;
    };
    EXPECT_TRUE(same(data.readIdentity.data(), 0x0000, 0, 8)) << "all but the clock and the command";
    EXPECT_TRUE(same(data.readSettings.data(), 0x2800, 0, 256));
    EXPECT_TRUE(same(data.readLink.data(), 0x2000, 0, 3));
    EXPECT_TRUE(same(data.readParams.data(), 0x3000, 0, 32));
    EXPECT_TRUE(same(data.readMeasure.data(), 0x0600, 0x02, 0x07)) << "versions";
    uint32_t serial = 0;
    std::memcpy(&serial, &data.readIdentity[ferrant::kSerialNumber - 1], sizeof serial);
    EXPECT_EQ(serial, 21040077u);
    EXPECT_EQ(data.readIdentity[ferrant::kDeviceType], 2);
    // The live state of a charging device.
    EXPECT_EQ(data.readMeasure[ferrant::kStatusWord] & 0x00E0, 0x00E0);
    EXPECT_EQ(data.readMeasure[ferrant::kChargeStatus], 1);
    EXPECT_EQ(data.readMeasure[ferrant::kBatteryTypeFound], data.readSettings[ferrant::kTypeBatt]);
    int32_t voltage = 0;
    std::memcpy(&voltage, &data.readMeasure[ferrant::kBatteryVoltage - 1], sizeof voltage);
    EXPECT_GT(voltage, 20000);
    EXPECT_LT(voltage, 32000);
    EXPECT_EQ(FerrantStageName(data.readMeasure[ferrant::kBatteryTypeFound],
                               data.readMeasure[ferrant::kChargeStage]).toStdString(),
              "Постоянный ток");
}

TEST_F(FerrantLine, ACommandIsEchoedAndConfirmedByTheDevice) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return watched->Answered() >= 1; }, 3s));
    {
        std::lock_guard lock(RegisterMapLock());
        FerrantQueueCommand(*link->deviceTable.maps[kSlotCharger], data, kFerrantCmdChargeOff, 0);
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return data.readMeasure[ferrant::kCommandEcho] == kFerrantCmdChargeOff; }, 10s));
    EXPECT_EQ(data.readMeasure[ferrant::kCommandStatus], kFerrantCmdDone);
    ASSERT_TRUE(WaitUntil([&] { return data.readMeasure[ferrant::kChargeStatus] == 0; }, 10s));
}

TEST_F(FerrantLine, ADeviceThatStopsAnsweringHasNoLinkAfterFiveTimeOuts) {
    link->portSettings.timeWait = 30000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return watched->Answered() >= 3; }, 3s));
    line->SetFault(64, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) != 0; }, 5s));
    link->portThread.StopAndWait();

    const auto& o = watched->outcomes;
    size_t last = 0;   // the last answered transaction
    for (size_t k = 0; k < o.size(); ++k)
        if (o[k].answered) last = k;
    ASSERT_GE(o.size(), last + 6);
    for (size_t k = last + 1; k < last + 5; ++k) {
        EXPECT_FALSE(o[k].unavailable) << "time-out " << k - last;
        EXPECT_EQ(o[k].linkChanged, 0);
    }
    EXPECT_TRUE(o[last + 5].unavailable) << "the fifth time-out";
    EXPECT_EQ(o[last + 5].linkChanged, 1);
    for (size_t k = last + 6; k < o.size(); ++k) {
        EXPECT_TRUE(o[k].unavailable);
        EXPECT_EQ(o[k].linkChanged, 0);
    }
}

// The charger's CSV log and history belong to the charger: with no panel
// ever made they take every measurement reply, and the port's closing
// writes the last lines and ends the run.
TEST_F(FerrantLine, TheLogAndTheHistoryRunWithNoPanelAndEndWhenThePortCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFerrantRecorder& recorder = slot->Recorder();
    recorder.Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x1F;
    panelState.logging.active.limit = 0;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return recorder.History().Chart(0).series[0].Size() >= 12; }, 15s));
    EXPECT_TRUE(recorder.Log().Running());
    EXPECT_TRUE(panelState.flags & kChrgNetLogRunning);
    EXPECT_EQ(recorder.Log().Lines(), recorder.History().Chart(0).series[0].Size()) << "a line for every point";
    EXPECT_EQ(panelState.logLines, recorder.Log().Lines());
    ASSERT_TRUE(link->portThread.StopAndWait());
    recorder.Log().WaitForWriter();
    EXPECT_FALSE(recorder.Log().Running()) << "the port closed: the run ended";
    EXPECT_FALSE(panelState.flags & kChrgNetLogRunning);

    // One point per series and one log line for every measurement reply.
    const size_t points = recorder.History().Chart(0).series[0].Size();
    EXPECT_EQ(recorder.History().Chart(1).series[0].Size(), points);
    for (const auto& series : recorder.History().Chart(2).series) EXPECT_EQ(series.Size(), points);
    EXPECT_EQ(panelState.newLogLines, 0u) << "all written";
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("FERRANT_")));
    QFile file(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.startsWith("DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r\n"));
    EXPECT_EQ(size_t(content.count("\r\n")), points + 1) << "the header and every line";
}

// Frames of the charger with a good CRC that do not answer their read: the
// proxy's 250 bytes of noise, two registers where eight or three were asked,
// another function. Each is handled as a frame with a bad CRC: none becomes
// a value, a chart point or a log line; once the replies answer again, the
// values come.
struct TNotAnAnswerCase {
    const char* name;
    devsim::Fault fault;
};

void PrintTo(const TNotAnAnswerCase& c, std::ostream* os) { *os << c.name; }

class FerrantLineNotAnAnswer : public FerrantLine, public ::testing::WithParamInterface<TNotAnAnswerCase> {};

TEST_P(FerrantLineNotAnAnswer, PutsNoValueNoPointAndNoLogLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFerrantRecorder& recorder = slot->Recorder();
    recorder.Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x1F;
    panelState.logging.active.limit = 0;
    line->SetFault(64, GetParam().fault);
    Open();
    // More than one pass of every block (51 reads).
    ASSERT_TRUE(WaitUntil([&] { return watched->outcomes.size() >= 60; }, 15s));
    EXPECT_EQ(watched->Answered(), 0u);
    EXPECT_EQ(recorder.History().Chart(0).series[0].Size(), 0u);
    EXPECT_EQ(recorder.Log().Lines(), 0u);
    EXPECT_EQ(data.readMeasure, decltype(data.readMeasure){}) << "no value of the frames";
    EXPECT_EQ(data.readSettings, decltype(data.readSettings){});

    line->ClearFault(64);
    ASSERT_TRUE(WaitUntil([&] { return recorder.History().Chart(0).series[0].Size() >= 1; }, 15s));
    ASSERT_TRUE(link->portThread.StopAndWait());
}

INSTANTIATE_TEST_SUITE_P(Faults, FerrantLineNotAnAnswer,
                         ::testing::Values(TNotAnAnswerCase{"noise_of_250_bytes", devsim::Fault::Reshape(250)},
                                           TNotAnAnswerCase{"two_registers", devsim::Fault::Reshape(7, {{2, 0x04}})},
                                           TNotAnAnswerCase{"function_0x04", devsim::Fault::Patch(1, 0x04)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora
