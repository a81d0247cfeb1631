// The inverter's charts and CSV log on the simulated line: every
// measurement reply gives one point per series and one log line, also while
// the panel is closed, and the port closing writes the last lines; the
// picture of the statistics page for the documentation.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "dcacboxlinefixture.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using test::DcacBoxLine;
using test::WaitUntil;
using namespace std::chrono_literals;

TEST_F(DcacBoxLine, MeasurementsReachTheChartsAndTheLogWhoseLastLinesAreWrittenWhenThePortCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form->Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x1FFFFFF;
    panelState.logging.active.limit = 0;
    form->show();
    form->close();   // a closed panel logs all the same
    Open();
    const TChartPage& charts = *form->ChartPage();
    ASSERT_TRUE(WaitUntil([&] { return charts.Chart(0).series[0].Size() >= 12; }, 15s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    form->Log().WaitForWriter();
    EXPECT_FALSE(form->Log().Running()) << "the port closed: the run ended";
    EXPECT_FALSE(panelState.flags & kDcacLogRunning);

    // Every measurement reply gave one point per series and one log line.
    const size_t points = charts.Chart(0).series[0].Size();
    for (int c = 0; c < 5; ++c)
        for (const auto& series : charts.Chart(c).series) EXPECT_EQ(series.Size(), points) << c;
    const double voltage = charts.Chart(0).series[0].Back().y;
    EXPECT_DOUBLE_EQ(voltage, data.measure[kVk5170InputAcVoltage] / 100.0);
    EXPECT_GT(voltage, 200.0);
    EXPECT_LT(voltage, 260.0);

    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("VK_5170_*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(size_t(lines.size()), points + 2) << "header, the lines, nothing after the last CRLF";
    EXPECT_TRUE(lines[0].startsWith("DateTime;Input_AC_Voltage;Input_AC_Current;"));
    EXPECT_TRUE(lines[0].endsWith("Charging_Voltage;Inverter_State;\r"));
    EXPECT_TRUE(lines.back().isEmpty());
    for (size_t k = 1; k <= points; ++k) {
        const QList<QByteArray> fields = lines[qsizetype(k)].split(';');
        ASSERT_EQ(fields.size(), 27) << k;
        for (int f = 1; f <= 25; ++f) EXPECT_FALSE(fields[f].isEmpty()) << k << " " << f;
        EXPECT_EQ(fields[26], "\r");
    }
    const QByteArray last = lines[qsizetype(points)].split(';')[1];
    EXPECT_EQ(last, QByteArray::number(voltage, 'f', 3).replace('.', ','));
}

// The statistics page with the simulated inverter: into the folder named by
// KELVORA_SHOT_DIR (docs/inverter-charts.png), else into a scratch folder.
TEST_F(DcacBoxLine, TheStatisticsPageRendersWithTheSimulatedInverter) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    panelState.logging.active.mask = 0;
    // The picture shows some minutes of charts: its clock runs four seconds
    // a reading.
    const QDateTime start = QDateTime::currentDateTime();
    if (forDocs)
        slot->Recorder().now = [start, readings = std::make_shared<int>(0)] { return start.addSecs(4 * (*readings)++); };
    const size_t points = forDocs ? 120 : 30;
    form->resize(900, 900);
    form->show();
    Open();
    const TChartPage& charts = *form->ChartPage();
    ASSERT_TRUE(WaitUntil([&] { return charts.Chart(0).series[0].Size() >= points; }, 30s));
    form->findChild<QToolButton*>(QStringLiteral("tbtnDeviceStat"))->click();
    test::SpinFor(300ms);
    form->ChartPage()->RefreshNow();
    test::SpinFor(100ms);
    EXPECT_GT(form->ChartPage()->DrawnPointCount(0, 0), 1);
    const QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), form->size());
    EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("inverter-charts.png"))));
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvora
