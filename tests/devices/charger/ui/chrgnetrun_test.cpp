// The charger panel across the boundaries of a run on the simulated line:
// the port closed and opened again, and the charger silent for a while and
// answering again. An unedited RS-485 block waits for this run's values;
// calibration starts only from this run's 0x2900 image; the log and the
// charts go on only once the measurements of this run arrived whole.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <map>
#include <thread>

#include "chrgnetlinefixture.h"
#include "devsim/simdevice.h"
#include "ui/chartpage.h"
#include "ui/devicepanel.h"

namespace kelvora {
namespace {

using test::ChrgNetLine;
using test::WaitUntil;
using namespace std::chrono_literals;

const char* const kCalibrationNotReceived =
    "Коэффициенты калибровки ещё не прочитаны из устройства.\r\nДождитесь связи с устройством и повторите.";

class ChrgNetRun : public ChrgNetLine {
protected:
    void SetUp() override {
        ChrgNetLine::SetUp();
        link->portSettings.timeWait = 400000;
        // Reads of a refused block get exception 02: the block never
        // arrives while refused.
        test::RefuseReadsWhile(*device, [this](uint16_t first) {
            return (refuseLink.load() && (first >> 8) == 0x20) || (refuseControl.load() && (first >> 8) == 0x29);
        });
    }
    void Click(const char* name) { form->findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    void Press(const char* name) { form->findChild<QPushButton*>(QString::fromLatin1(name))->click(); }
    bool Whole(uint16_t block) { return BlockArrived(Map(), block); }
    // The values that write frames from request `from` on carried, by register.
    std::map<uint16_t, uint16_t> Written(size_t from) const {
        std::map<uint16_t, uint16_t> w;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k) {
            const auto& b = requests[k].bytes;
            if (b.size() < 9 || b[1] != 0x10) continue;
            const uint16_t first = uint16_t(b[2] << 8 | b[3]);
            const uint16_t count = uint16_t(b[4] << 8 | b[5]);
            for (uint16_t i = 0; i < count && size_t(8 + 2 * i) < b.size(); ++i)
                w[uint16_t(first + i)] = uint16_t(b[7 + 2 * i] << 8 | b[8 + 2 * i]);
        }
        return w;
    }
    static std::map<uint16_t, uint16_t> Within(const std::map<uint16_t, uint16_t>& all, uint16_t first, uint16_t last) {
        std::map<uint16_t, uint16_t> r;
        for (auto [reg, v] : all)
            if (reg >= first && reg <= last) r[reg] = v;
        return r;
    }

    std::atomic<bool> refuseLink{false};
    std::atomic<bool> refuseControl{false};
};

// The first run: line settings 2, 0x0001 received. The second run: the
// charger reports 4, 0x0000, but its RS-485 block and its 0x2900 block are
// refused for a while. Send writes the profile and not the line settings;
// "Разрешить калибровку" is refused (no all-zero or earlier image goes out).
TEST_F(ChrgNetRun, AfterAReopenNothingOfTheEarlierRunIsSent) {
    const uint8_t a = uint8_t(kProfile.defaultAddress);
    ASSERT_TRUE(device->SetRegisters(0x2000, {a, 2, 0x0001}));
    ASSERT_TRUE(device->SetRegisters(0x290A, {10400, 9700, 10150, 9850}));
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return Whole(kFerrantSettings) && Whole(kFerrantLink) && Whole(kFerrantControl); }, 10s));
    Click("tbtnDeviceSettings");
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_EQ(data.editLink, (std::array<uint16_t, 3>{a, 2, 0x0001}));

    ASSERT_TRUE(device->SetRegisters(0x2000, {a, 4, 0x0000}));
    ASSERT_TRUE(device->SetRegisters(0x290A, {10300, 9600, 10250, 9750}));
    refuseLink = true;
    refuseControl = true;
    Reopen();
    ASSERT_TRUE(WaitUntil([&] { return !(data.flags & kDataUnavailable) && Whole(kFerrantSettings); }, 10s));
    EXPECT_FALSE(Whole(kFerrantLink));
    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{kSettingsLinkNotRead.toStdString()});
    asked.clear();
    ASSERT_TRUE(WaitUntil([&] { return Within(Written(before), 0x2800, 0x28FF).size() == 256; }, 30s));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Within(Written(before), 0x2000, 0x2002).empty()) << "no line settings of the first run";

    // The RS-485 block arrives: Send writes this run's values.
    refuseLink = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kFerrantLink); }, 10s));
    const size_t second = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return Within(Written(second), 0x2000, 0x2002).size() == 3; }, 30s));
    EXPECT_EQ(Within(Written(second), 0x2000, 0x2002),
              (std::map<uint16_t, uint16_t>{{0x2000, a}, {0x2001, 4}, {0x2002, 0x0000}}));

    // Calibration before 0x2900 arrived in this run: refused, nothing sent.
    EXPECT_FALSE(Whole(kFerrantControl));
    const size_t third = line->Requests().size();
    Press("btnSettings2CalibrEnable");
    EXPECT_EQ(asked, std::vector<std::string>{kCalibrationNotReceived});
    asked.clear();
    form->btnSettings2CalibrDisableClick();   // its button is enabled only in calibration mode
    EXPECT_EQ(asked, std::vector<std::string>{kCalibrationNotReceived});
    asked.clear();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Within(Written(third), 0x2900, 0x291F).empty());

    // 0x2900 arrives: "Разрешить калибровку" sends the request with this
    // run's coefficients, no question asked.
    refuseControl = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kFerrantControl); }, 10s));
    const size_t fourth = line->Requests().size();
    Press("btnSettings2CalibrEnable");
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return Within(Written(fourth), 0x2908, 0x290F).size() == 8; }, 10s));
    const auto sent = Within(Written(fourth), 0x2908, 0x290D);
    EXPECT_EQ(sent.at(0x2908), 0x8000);
    EXPECT_EQ(sent.at(0x290A), 10300);
    EXPECT_EQ(sent.at(0x290B), 9600);
    EXPECT_EQ(sent.at(0x290C), 10250);
    EXPECT_EQ(sent.at(0x290D), 9750);
}

// The charger is silent long enough to be declared unavailable and answers
// again with a new battery voltage. The measurement block comes in eight
// requests: no point and no line carries a value from before the outage.
TEST_F(ChrgNetRun, AfterALostLinkNoLineCarriesValuesFromBeforeTheOutage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form->Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x1F;
    panelState.logging.active.limit = 0;
    // The measurements are held still (no live values): 27.000 V, then 25.500 V.
    device->SetReadHook([](devsim::SimDevice&, uint16_t, uint16_t) {});
    ASSERT_TRUE(device->SetRegisters(0x0600 + ferrant::kBatteryVoltage - 1, {27000, 0}));
    Open();
    const TChartPage& charts = *form->ChartPage();
    const auto points = [&] { return charts.Chart(1).series[0].Size(); };
    ASSERT_TRUE(WaitUntil([&] { return points() >= 3; }, 15s));
    line->SetFault(uint8_t(kProfile.defaultAddress), devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) != 0; }, 10s));
    const size_t silent = points();
    ASSERT_TRUE(device->SetRegisters(0x0600 + ferrant::kBatteryVoltage - 1, {25500, 0}));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(points(), silent) << "nothing recorded while the charger is silent";
    line->ClearFault(uint8_t(kProfile.defaultAddress));
    ASSERT_TRUE(WaitUntil([&] { return points() >= silent + 3; }, 15s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    form->Log().WaitForWriter();
    const size_t total = points();
    for (size_t k = 0; k < total; ++k)
        EXPECT_DOUBLE_EQ(charts.Chart(1).series[0].At(k).y, k < silent ? 27.0 : 25.5) << "point " << k;

    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("FERRANT_*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(size_t(lines.size()), total + 2);
    EXPECT_EQ(lines[0], "DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r");
    for (size_t k = 1; k <= total; ++k)
        EXPECT_EQ(lines[qsizetype(k)].split(';')[2], k <= silent ? "27,000" : "25,500") << "line " << k;
}

}  // namespace
}  // namespace kelvora
