// The cell-monitor panel across the boundaries of a run on the simulated
// line: the port closed and opened again, and the cell monitor silent for a
// while and answering again. An unedited RS-485 block waits for this run's
// values; the log and the charts go on only once the measurement and the
// cell blocks of this run arrived whole.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <thread>

#include "devsim/simdevice.h"
#include "kmulinefixture.h"
#include "ui/devicepanel.h"

namespace kelvora {
namespace {

using test::KmuLine;
using test::WaitUntil;
using namespace std::chrono_literals;

class KmuRun : public KmuLine {
protected:
    void SetUp() override {
        KmuLine::SetUp();
        link->portSettings.timeWait = 400000;
        // Reads of the RS-485 block get exception 02 while refused: the block
        // never arrives in the run.
        test::RefuseReadsWhile(*device, [this](uint16_t first) { return refuseLinkReads.load() && first == 0x6800; });
    }
    void Click(const char* name) { form->findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    bool Whole(uint16_t block) { return BlockArrived(Map(), block); }
    // Write frames (function 0x10) from request `from` on, the command block left out.
    std::vector<std::string> SettingsWritesFrom(size_t from) const {
        std::vector<std::string> w;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k) {
            const auto& b = requests[k].bytes;
            if (b.size() > 6 && b[1] == 0x10 && !(b[2] == 0x00 && b[3] == 0x2D)) w.push_back(test::Hex(b));
        }
        return w;
    }
    static std::string Head(const std::string& frame) { return frame.substr(0, 17); }

    std::atomic<bool> refuseLinkReads{false};
};

// The first run: the cell monitor reports line settings 2, 0x0001; the panel
// receives them. The second run: it reports 4, 0x0000 but its RS-485 block
// is refused for a while. Send then writes mode, settings and protections,
// says the line settings were not read and writes none of the first run's;
// once the block arrived, Send writes this run's values.
TEST_F(KmuRun, AfterAReopenNothingOfTheEarlierRunIsSent) {
    ASSERT_TRUE(device->SetRegisters(0x6800, {238, 2, 0x0001}));
    OpenAndWaitForAPass();
    AnswerPassword("1234");
    form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->click();
    ASSERT_TRUE(WaitUntil([&] { return BmsProtectedMode(data) && form->SettingsBlocksReceived(); }, 10s));
    asked.clear();
    Click("tbtnDeviceSettings");
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_EQ(data.linkEdit, (std::array<uint16_t, 3>{238, 2, 0x0001}));

    ASSERT_TRUE(device->SetRegisters(0x6800, {238, 4, 0x0000}));
    refuseLinkReads = true;
    Reopen();
    ASSERT_TRUE(WaitUntil([&] {
        return !(data.flags & kDataUnavailable) && BmsProtectedMode(data) && Whole(kBmsMode) && Whole(kBmsConfig) &&
               Whole(kBmsProtect);
    }, 10s));
    EXPECT_FALSE(Whole(kBmsLink));
    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{kSettingsLinkNotRead.toStdString()});
    asked.clear();
    ASSERT_TRUE(WaitUntil([&] { return SettingsWritesFrom(before).size() >= 3; }, 20s));
    std::this_thread::sleep_for(300ms);
    const auto first = SettingsWritesFrom(before);
    ASSERT_EQ(first.size(), 3u) << "no line settings of the first run";
    EXPECT_EQ(Head(first[0]), "EE 10 68 03 00 03");
    EXPECT_EQ(Head(first[1]), "EE 10 6C 00 00 2E");
    EXPECT_EQ(Head(first[2]), "EE 10 70 00 00 32");

    // The RS-485 block arrives: Send writes this run's values, register by register.
    refuseLinkReads = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kBmsLink); }, 10s));
    const size_t second = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return SettingsWritesFrom(second).size() >= 6; }, 20s));
    std::this_thread::sleep_for(300ms);
    const auto writes = SettingsWritesFrom(second);
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[3], test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x00, 0x00, 0x01, 0x02, 0x00, 0xEE}))));
    EXPECT_EQ(writes[4], test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x01, 0x00, 0x01, 0x02, 0x00, 0x04}))));
    EXPECT_EQ(writes[5], test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00}))));
    EXPECT_TRUE(asked.empty());
}

// The cell monitor is silent long enough to be declared unavailable and
// answers again with a new pack: two cells of 3,351 and 3,349 V (pack
// 6,700 V), then of 3,302 and 3,298 V (pack 6,600 V). The values are held
// still. The measurement block comes back before the cell blocks: no line
// and no point carries a value from before the outage.
TEST_F(KmuRun, AfterALostLinkNoLineCarriesValuesFromBeforeTheOutage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    slot->Recorder().Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x0401;   // pack voltage, cell voltages
    panelState.logging.active.limit = 0;
    device->SetReadHook([](devsim::SimDevice&, uint16_t, uint16_t) {});
    auto pack = [&](uint16_t a, uint16_t b) {
        const uint32_t sum = uint32_t(a) + b;
        ASSERT_TRUE(device->SetRegister(0x6C28, 2));
        ASSERT_TRUE(device->SetRegister(0x0002, 2));
        ASSERT_TRUE(device->SetRegisters(0x0008, {uint16_t(sum & 0xFFFF), uint16_t(sum >> 16)}));
        ASSERT_TRUE(device->SetRegisters(0x0032, {a, b}));
    };
    pack(3351, 3349);
    OpenAndWaitForAPass();
    const auto points = [&] { return slot->Recorder().History().Chart(0).series[0].Size(); };
    ASSERT_TRUE(WaitUntil([&] { return points() >= 3; }, 15s));
    line->SetFault(238, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) != 0; }, 10s));
    const size_t silent = points();
    pack(3302, 3298);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(points(), silent) << "nothing recorded while the cell monitor is silent";
    line->ClearFault(238);
    ASSERT_TRUE(WaitUntil([&] { return points() >= silent + 3; }, 15s));
    StopPort();
    slot->Recorder().Log().WaitForWriter();
    const size_t total = points();
    for (size_t k = 0; k < total; ++k)
        EXPECT_DOUBLE_EQ(slot->Recorder().History().Chart(0).series[0].At(k).y, k < silent ? 6.7 : 6.6) << "point " << k;

    const QByteArray bytes = test::ReadAll(slot->Recorder().Log().FileName());
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(size_t(lines.size()), total + 2) << bytes.left(400).constData();
    EXPECT_EQ(lines[0].toStdString(),
              "DateTime;PackVoltage;PackCurrent;CellVoltageAverage;CellVoltageMax;CellVoltageMin;CellTempAverage;"
              "CellTempMax;CellTempMin;TempAmbient;RemainingPackCapacity;CellVoltage0;CellTemp0;CellStatus0;"
              "CellVoltage1;CellTemp1;CellStatus1;\r");
    // The channels not logged stay empty.
    for (size_t k = 1; k <= total; ++k) {
        const QByteArray& l = lines[qsizetype(k)];
        EXPECT_EQ(l.mid(l.indexOf(';')).toStdString(),
                  k <= silent ? ";6,700;;;;;;;;;;3,351;;;3,349;;;\r" : ";6,600;;;;;;;;;;3,302;;;3,298;;;\r") << "line " << k;
    }
}

}  // namespace
}  // namespace kelvora
