// The charger panel's charts over the charger's history, and the charger's
// CSV log (TFerrantRecorder, fed here as the slot handler feeds it).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "chrgnetfixture.h"
#include "common/csvlog.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

namespace r = ferrant;

// Drives the charger panel with made-up measurements and checks three results: chart ranges and
// points, status bar panel widths, and CSV files in a temporary folder. Each Measure call fills
// the register buffer, runs the recorder and the form as one poll would, then advances a fake
// clock by a second. The recorder reads that clock, so point times and file names are predictable.
// A log starts with the first measurement under a nonzero mask and runs until StopLogging; tests
// wait for the writer before they read a file.
class ChrgNetStat : public test::ChrgNetPanel {
protected:
    void SetUp() override {
        // The base set-up comes first because the following lines use its form. A failed ASSERT
        // here makes GoogleTest skip the test body.
        ChrgNetPanel::SetUp();
        ASSERT_TRUE(dir.isValid());
        form->Log().SetFolder(dir.path());
        // The lambda reads the member on each call, so advancing time in Measure moves the
        // recorder's clock too.
        form->Recorder().now = [this] { return time; };
        MakeAvailable();
    }
    // Raw units follow from the expected results: current in 0.01 A, voltage in mV, temperatures
    // in 0.1 °C. So 1950, 26412 and -105 come out as 19,500, 26,412 and -10,500.
    void Measure(int32_t current, int32_t voltage, int16_t battTemp, int16_t temp1, int16_t temp2) {
        // The 32-bit values are copied bytewise, starting one element before their index constant;
        // the temperatures take one element each.
        std::memcpy(&data.readMeasure[r::kChargeCurrent - 1], &current, 4);
        std::memcpy(&data.readMeasure[r::kBatteryVoltage - 1], &voltage, 4);
        data.readMeasure[r::kBatteryTemp] = uint16_t(battTemp);
        data.readMeasure[r::kDeviceTemp1] = uint16_t(temp1);
        data.readMeasure[r::kDeviceTemp2] = uint16_t(temp2);
        form->Recorder().AddChartPoints();
        form->AddChartPoints();
        form->Recorder().LogMeasurement();
        // Advanced last, so all three calls above see the same instant and time already holds the
        // next sample's moment.
        time = time.addSecs(1);
    }
    QStringList Files() const { return QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files); }
    // An unreadable file gives an empty array, so the comparison fails instead of the test
    // stopping.
    QByteArray Content(const QString& name) const {
        QFile f(QDir(dir.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QDateTime time{QDate(2024, 3, 15), QTime(9, 5, 7, 45)};
};

TEST_F(ChrgNetStat, ChartsTakeEveryMeasurementAndWidenTheirRanges) {
    const TChartPage& page = *form->ChartPage();
    ASSERT_EQ(page.ChartCount(), 3);
    EXPECT_EQ(page.Chart(0).left.maximum, 10.0);
    EXPECT_EQ(page.Chart(1).left.maximum, 15.0);
    EXPECT_EQ(page.Chart(2).left.maximum, 40.0);
    Measure(1200, 26412, 250, 350, 330);
    // A range grows to 1.1 times a value beyond it: 12 A gives 13.2.
    EXPECT_NEAR(page.Chart(0).left.maximum, 13.2, 1e-9);
    EXPECT_EQ(page.Chart(0).left.minimum, 0.0);
    EXPECT_NEAR(page.Chart(1).left.maximum, 26.412 * 1.1, 1e-9);
    Measure(1100, 26000, -100, -50, -32);
    EXPECT_NEAR(page.Chart(0).left.maximum, 13.2, 1e-9) << "11 A changes nothing";
    // The lower bound widens likewise: -100 is -10 °C, times 1.1 is -11.
    EXPECT_NEAR(page.Chart(2).left.minimum, -11.0, 1e-9);
    EXPECT_EQ(page.Chart(2).left.maximum, 40.0);
    ASSERT_EQ(page.Chart(2).series.size(), 3u);
    EXPECT_EQ(page.Chart(2).series[1].Back().y, -5.0);
    EXPECT_EQ(page.Chart(2).series[2].Back().y, -3.2);
    EXPECT_EQ(page.Chart(0).series[0].Size(), 2u);
    // Measure has already moved the clock on, hence the step back of one second.
    EXPECT_EQ(page.Chart(0).series[0].Back().x, double(time.addSecs(-1).toMSecsSinceEpoch()));
    EXPECT_TRUE(Files().isEmpty()) << "mask 0: no log, the charts still take the points";
}

TEST_F(ChrgNetStat, StatusPanelsShareTheBarWidth) {
    form->show();
    form->tbtnDeviceStatClick();
    auto* bar = form->ChartPage()->StatusBar();
    ASSERT_EQ(bar->PanelCount(), 6);
    // The time panel: 75 px, or what "00:00.00.000" needs at this font.
    const int time = std::max(75, bar->fontMetrics().horizontalAdvance(QStringLiteral("00:00.00.000")) + 6);
    // The five other panels split what the time panel leaves: 250 / 5 = 50, 200 / 5 = 40.
    for (auto [width, panel] : {std::pair{time + 250, 50}, std::pair{time + 200, 40}}) {
        bar->resize(width, bar->height());
        EXPECT_EQ(bar->PanelWidth(0), time);
        for (int p = 1; p < 6; ++p) EXPECT_EQ(bar->PanelWidth(p), panel) << width;
    }
}

TEST_F(ChrgNetStat, LogLinesCarryTheChannelsOfTheActiveMask) {
    // Bit 1 selects the voltage. Unselected channels keep their column but stay empty, so the
    // header is the same for every mask.
    state.logging.active.mask = 0x02;
    state.logging.active.limit = 0;
    Measure(1950, 26412, 250, 350, 330);
    EXPECT_TRUE(state.flags & kChrgNetLogRunning);
    EXPECT_EQ(state.logLines, 1u);
    Measure(-5, -1, -1, 0, 0);
    form->Recorder().StopLogging();
    form->Recorder().Log().WaitForWriter();
    EXPECT_FALSE(state.flags & kChrgNetLogRunning);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], "FERRANT_2024_03_15_09_05_07.csv");
    EXPECT_EQ(Content(files[0]),
              "DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r\n"
              "2024_03_15_09:05.07.45;;26,412;;;;\r\n"
              "2024_03_15_09:05.08.45;;-0,001;;;;\r\n");

    // All five channels, in a new run with a new file.
    state.logging.active.mask = 0x1F;
    // Two earlier measurements moved the clock from 09:05:07 to 09:05:09, which names the new
    // file.
    Measure(1950, 26412, -105, 350, 330);
    form->Recorder().StopLogging();
    form->Recorder().Log().WaitForWriter();
    ASSERT_EQ(Files().size(), 2);
    EXPECT_EQ(Content(QStringLiteral("FERRANT_2024_03_15_09_05_09.csv")),
              "DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r\n"
              "2024_03_15_09:05.09.45;19,500;26,412;-10,500;35,000;33,000;\r\n");
}

TEST_F(ChrgNetStat, ClosingThePanelKeepsTheLogGoing) {
    state.logging.active.mask = 0x01;
    form->show();
    Measure(100, 0, 0, 0, 0);
    form->close();
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->Log().Running());
    Measure(200, 0, 0, 0, 0);
    EXPECT_EQ(form->Log().Lines(), 2u);
    form->Recorder().StopLogging();
    form->Recorder().Log().WaitForWriter();
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    // One header and two measurements, the second taken after the panel was closed.
    EXPECT_EQ(Content(files[0]).count("\r\n"), 3);
    // Stopping again writes nothing new.
    form->Recorder().StopLogging();
    form->Recorder().Log().WaitForWriter();
    EXPECT_EQ(Files().size(), 1);
}

}  // namespace
}  // namespace kelvora
