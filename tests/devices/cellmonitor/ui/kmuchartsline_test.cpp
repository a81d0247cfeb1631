// The cell monitor's charts and CSV log on the simulated line: every read of
// the measurement block gives each of the fourteen series a point and the
// log a line, the panel shows the device's history, and the port's close
// writes the last lines. Also the picture of the statistics page.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QTemporaryDir>
#include <QToolButton>

#include "common/csvlog.h"
#include "kmulinefixture.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::KmuLine;
using test::ReadAll;
using test::WaitUntil;

class KmuChartsLine : public KmuLine {
protected:
    void SetUp() override {
        KmuLine::SetUp();
        ASSERT_TRUE(dir.isValid());
        slot->Recorder().Log().SetFolder(dir.filePath("Logs"));
    }
    // Points of every series of the device's history.
    std::vector<size_t> SeriesSizes() {
        std::vector<size_t> sizes;
        TChartHistory& h = slot->Recorder().History();
        for (size_t c = 0; c < h.ChartCount(); ++c)
            for (const TChartPointRing& s : h.Chart(c).series) sizes.push_back(s.Size());
        return sizes;
    }
    QTemporaryDir dir;
};

TEST_F(KmuChartsLine, EveryMeasurementReadGivesFourteenPointsAndALine) {
    device->SetRegister(uint16_t(kBmsBlocks[kBmsConfig].firstRegister + 0x28), 8);
    panelState.logging.active.mask = 0x1FFF;
    panelState.logging.active.limit = 0;
    form->show();
    form->findChild<QToolButton*>("tbtnDeviceStat")->click();
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return slot->measureReads >= 6 && panelState.cellCountLast == 8; }, 20s));
    StopPort();
    slot->Recorder().Log().WaitForWriter();
    // The first measurement reply of the session comes before the cell
    // blocks (they follow it in the round): it is shown, not recorded.
    const int reads = slot->measureReads - 1;

    // Fourteen series, each with a point per recorded read.
    const std::vector<size_t> sizes = SeriesSizes();
    ASSERT_EQ(sizes.size(), 14u);
    for (size_t k = 0; k < sizes.size(); ++k) EXPECT_EQ(sizes[k], size_t(reads)) << "series " << k;
    // The page draws the device's history: the pack voltage of the last
    // reply is the one the measurement page shows.
    const TChartPage& page = *form->chartPage;
    ASSERT_EQ(&page.Chart(0), &slot->Recorder().History().Chart(0));
    const double shown = QLocale().toDouble(form->findChild<QLineEdit*>("eMeasPackVoltage")->text());
    EXPECT_NEAR(page.Chart(0).series[0].Back().y, shown, 1e-9);

    // The port's close wrote every line after the header of 8 cells.
    const QString file = slot->Recorder().Log().FileName();
    ASSERT_TRUE(file.startsWith(dir.filePath("Logs/BMS_"))) << file.toStdString();
    const QByteArray bytes = ReadAll(file);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), reads + 2) << bytes.left(400).constData();   // header, lines, "" after the last CRLF
    EXPECT_TRUE(lines[0].startsWith("DateTime;PackVoltage;"));
    EXPECT_TRUE(lines[0].endsWith("CellVoltage7;CellTemp7;CellStatus7;\r"));
    // A reply before the cell count arrived has no cells yet.
    for (int n = 1; n <= reads; ++n) EXPECT_TRUE(lines[n].count(';') == 1 + 10 + 24 || lines[n].count(';') == 11) << n;
    EXPECT_EQ(lines[reads].count(';'), 1 + 10 + 24);
    EXPECT_FALSE(slot->Recorder().Log().Running());
    EXPECT_EQ(panelState.logLineCount, 0u);
}

// Hiding or closing the panel changes nothing in the device's log and
// history; they go on with the port and end when it closes.
TEST_F(KmuChartsLine, ClosingThePanelNeverStopsTheLog) {
    panelState.logging.active.mask = 0x0001;
    panelState.logging.active.limit = 0;
    form->show();
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return slot->measureReads >= 2; }, 20s));
    form->close();
    EXPECT_TRUE(form->isHidden());
    const int before = slot->measureReads;
    ASSERT_TRUE(WaitUntil([&] { return slot->measureReads >= before + 3; }, 20s));
    EXPECT_TRUE(slot->Recorder().Log().Running());
    StopPort();
    slot->Recorder().Log().WaitForWriter();
    const int reads = slot->measureReads - 1;   // the first came before the cell blocks
    EXPECT_EQ(SeriesSizes()[0], size_t(reads));
    EXPECT_EQ(ReadAll(slot->Recorder().Log().FileName()).count("\r\n"), reads + 1);
}

// The statistics page with a pack of 200 cells: into the folder named by
// KELVORA_SHOT_DIR (docs/cellmonitor-charts.png), else a scratch folder.
TEST_F(KmuChartsLine, StatisticsPageRendersWithTheSimulatedCellMonitor) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    device->SetRegister(uint16_t(kBmsBlocks[kBmsConfig].firstRegister + 0x28), 200);
    form->resize(760, 760);
    form->show();
    form->findChild<QToolButton*>("tbtnDeviceStat")->click();
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return slot->measureReads >= 40; }, 60s));
    form->chartPage->RefreshNow();
    test::SpinFor(300ms);
    EXPECT_GT(form->chartPage->DrawnPointCount(0, 0), 1);
    // The pointer over the first points: the read-out of every series.
    QChartView* view = form->chartPage->ChartView(0);
    const QRectF plot = view->chart()->plotArea();
    const QPoint at = view->mapFromScene(view->chart()->mapToScene(QPointF(plot.left() + 3, plot.center().y())));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_FALSE(form->chartPage->PanelText(0).isEmpty());
    test::SpinFor(100ms);
    const QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("cellmonitor-charts.png"))));
}

}  // namespace
}  // namespace kelvora
