// The cell-monitor panel's statistics page: six charts of the device's
// history with their names, titles, legends and default ranges, the fifteen
// status panels, scale, zoom, scroll and the cursor read-out with the mouse,
// the colour menu, and the log that goes on while the panel is closed.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>

#include "common/csvlog.h"
#include "devicebench.h"
#include "devices/cellmonitor/bmsslot.h"
#include "kmufixture.h"
#include "testutil.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
// One minute in milliseconds, the unit of the charts' time axis.
constexpr double kMinute = 60000.0;

// Writes a 32-bit value as a register pair, low word first. The argument is the index of the high
// word and must be at least 1: Set32(d, 9, 52000) puts 0xCB20 into word 8 and 0 into word 9.
// Negative values are passed as their two's complement, so -5000 becomes 0xEC78 and 0xFFFF.
void Set32(TBmsData& d, uint16_t word, uint32_t value) {
    d.measureRead[word - 1u] = uint16_t(value & 0xFFFF);
    d.measureRead[word] = uint16_t(value >> 16);
}

// Runs the panel's charts on a clock set by hand. Measure moves the clock and feeds one
// measurement to the history, the panel and the log; At turns a chart time into a pixel, and Drag
// and MouseAt send mouse events there. The pixel helpers rely on the current window and plot area,
// so tests that use the mouse call ShowPage first.
class KmuCharts : public test::KmuPanel {
protected:
    // The base SetUp must run first, since the form used below comes from it. The clock function
    // reads t0 and offsetMs at each call, so changing offsetMs is enough to move the time.
    void SetUp() override {
        KmuPanel::SetUp();
        t0 = QDateTime(QDate(2024, 5, 17), QTime(10, 0, 0));
        form->Recorder().now = [this] { return t0.addMSecs(qint64(offsetMs)); };
    }
    TChartPage& Page() { return *form->chartPage; }
    const TChartState& Chart(int c) { return Page().Chart(c); }
    // One measurement at offsetMs, as the slot handler takes it into the
    // device's history and log and hands it to the panel.
    void Measure(double atMs) {
        // The clock moves before the three calls, so whatever time they ask of the recorder's
        // clock is that of this measurement.
        offsetMs = atMs;
        form->Recorder().AddChartPoints();
        form->AddChartPoints();
        form->Recorder().LogMeasurement();
    }
    // Offset from t0 to a chart time, in milliseconds since the epoch. A double holds whole
    // milliseconds of this size exactly, so the tests can compare window edges for equality.
    double T(double ms) const { return double(t0.toMSecsSinceEpoch()) + ms; }
    // The event loop has to run after the page is opened, so that the layout gives the plots their
    // real size; before that, plotArea() is no basis for mouse positions.
    void ShowPage() {
        form->resize(760, 760);
        form->show();
        Find<QToolButton>("tbtnDeviceStat")->click();
        test::SpinFor(50ms);
        Page().RefreshNow();
    }

    QChartView* View(int chart) { return Page().ChartView(chart); }
    QRectF Plot(int chart) { return View(chart)->chart()->plotArea(); }
    void VisibleX(int chart, double& x0, double& x1) { Chart(chart).VisibleX(x0, x1); }
    // Maps t linearly from the visible window onto the plot's width; f runs from 0 at the plot's
    // top to 1 at its bottom. The point then goes from chart to scene to view coordinates. It ends
    // as a whole pixel, so a time read back from it can differ by a part of PixelTime.
    QPoint At(int chart, double t, double f = 0.5) {
        double x0, x1;
        VisibleX(chart, x0, x1);
        const QRectF plot = Plot(chart);
        const QPointF p(plot.left() + (t - x0) / (x1 - x0) * plot.width(), plot.top() + f * plot.height());
        return View(chart)->mapFromScene(View(chart)->chart()->mapToScene(p));
    }
    void MouseAt(int chart, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // QChartView is a scroll area, which takes its mouse events through the viewport, so the
        // events are sent there and not to the view.
        QWidget* viewport = View(chart)->viewport();
        QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    // Presses at the first point, moves in equal steps of which the last lands exactly on the end
    // point, then releases. The moves name no changed button but keep the dragging one as held, as
    // Qt reports a real drag. The short spin afterwards lets pending events and timers run.
    void Drag(int chart, QPoint from, QPoint to, Qt::MouseButton button, int steps = 1) {
        MouseAt(chart, QEvent::MouseButtonPress, from, button, button);
        for (int i = 1; i <= steps; ++i)
            MouseAt(chart, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, button);
        MouseAt(chart, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        test::SpinFor(30ms);
    }
    bool Following(int chart) { return Chart(chart).scale.flags & kChartFollow; }
    double High(int chart) {
        double x0, x1;
        VisibleX(chart, x0, x1);
        return x1;
    }
    double Low(int chart) {
        double x0, x1;
        VisibleX(chart, x0, x1);
        return x0;
    }
    // Milliseconds covered by one pixel of the plot, used as the tolerance for mouse results: ten
    // minutes over 600 px would be 1000 ms.
    double PixelTime(int chart) { return (High(chart) - Low(chart)) / Plot(chart).width(); }

    // A fixed date and time, so file names and log lines do not depend on when the test runs.
    QDateTime t0;
    double offsetMs = 0;
};

TEST_F(KmuCharts, SixChartsWithTheirTitlesLegendsRangesAndFifteenPanels) {
    struct Case {
        const char* name;
        const char* title;
        double top;
        QStringList legend;
    };
    // In the order of the chart numbers. The legends add up to 1 + 2 + 3 + 4 + 2 + 2 = 14 series,
    // which with the time panel gives the fifteen status panels checked below.
    const Case cases[] = {
        {"chartVoltageBatt", "Напряжение АБ", 42.0, {"Напряжение АБ"}},
        {"chartCurrentBatt", "Ток АБ", 10.0, {"Ток АБ", "Средний ток АБ"}},
        {"chartCellVoltage", "Напряжение ячеек", 4.2,
         {"Среднее напряжение", "Максимальное напряжение", "Минимальное напряжение"}},
        {"chartCellTemp", "Температура", 40.0,
         {"Средняя температура", "Максимальная температура", "Минимальная температура", "Температура среды"}},
        {"chartStateCharge", "Степень заряда", 100.0, {"От полной ёмкости", "От номинальной ёмкости"}},
        {"chartChargeCapacity", "Заряд", 100.0, {"Текущий заряд АБ", "Максимальный заряд АБ"}},
    };
    // Stops here on a wrong count, since the loop goes through charts 0 to 5 by number.
    ASSERT_EQ(Page().ChartCount(), 6);
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        auto* view = Find<QChartView>(cases[c].name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view, View(c));
        EXPECT_EQ(view->chart()->title(), QString::fromUtf8(cases[c].title));
        QStringList names;
        for (QAbstractSeries* s : view->chart()->series()) names << s->name();
        EXPECT_EQ(names, cases[c].legend);
        // Follow on, scales 1000, ten minutes from the start, 0 to the top.
        EXPECT_TRUE(Following(c));
        EXPECT_EQ(Chart(c).scale.xScale, 1000);
        EXPECT_EQ(Chart(c).scale.yScale, 1000);
        EXPECT_EQ(Chart(c).scale.seriesCount, cases[c].legend.size());
        for (const TChartSeriesSlot& s : Chart(c).seriesSlots) EXPECT_EQ(s.flags, 0xC000);
        EXPECT_DOUBLE_EQ(Chart(c).bottom.maximum - Chart(c).bottom.minimum, 10 * kMinute);
        EXPECT_DOUBLE_EQ(Chart(c).left.minimum, 0.0);
        EXPECT_DOUBLE_EQ(Chart(c).left.maximum, cases[c].top);
        // The charge chart lists its legend from the last series.
        EXPECT_EQ(view->chart()->legend()->reverseMarkers(), c == 5);
    }
    EXPECT_NE(Find<TChartStatusBar>("sbChartStat"), nullptr);
    EXPECT_EQ(Page().StatusBar()->PanelCount(), 15);
    auto* menu = Find<QMenu>("pmenuChartKmu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Find<QAction>("pmenuChartColorSeriesKmu")->text(), QStringLiteral("Цвет серии"));
    EXPECT_EQ(Find<QAction>("pmenuChartColorTextKmu")->text(), QStringLiteral("Цвет текста"));
    EXPECT_NE(Find<QToolButton>("imgStatButton"), nullptr);
}

// The time panel keeps its width and the fourteen series panels divide the rest equally, rounded
// down: 700 / 14 = 50, 560 / 14 = 40, and 225 / 14 gives 16 with one pixel left over. The bar
// widths are built on the time panel's because that one depends on the font.
TEST_F(KmuCharts, StatusPanelsShareTheBarWidth) {
    ShowPage();
    TChartStatusBar* bar = Page().StatusBar();
    // The time panel: 75 px, or what "00:00.00.000" needs at this font.
    const int time = std::max(75, QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("00:00.00.000")) + 6);
    for (auto [width, panel] : {std::pair{time + 700, 50}, std::pair{time + 560, 40}, std::pair{time + 225, 16}}) {
        bar->resize(width, bar->height());
        EXPECT_EQ(bar->PanelWidth(0), time);
        for (int p = 1; p < 15; ++p) EXPECT_EQ(bar->PanelWidth(p), panel) << width;
    }
}

TEST_F(KmuCharts, MeasurementsGoToTheirSeriesAndWidenTheValueAxes) {
    data.measureRead[kBmsMeasureDesignCellNumber] = 8;
    // Raw values are in thousandths here, so 52000 in words 8 and 9 is 52.0 in the first chart.
    Set32(data, 9, 52000);
    Set32(data, 11, uint32_t(-5000));   // -5 A
    data.measureRead[17] = 4100;        // highest cell 4,1 V
    // In tenths: 215 becomes 21.5 in the fourth series of the temperature chart.
    data.measureRead[22] = 215;
    Measure(0);
    EXPECT_DOUBLE_EQ(Chart(0).series[0].Back().y, 52.0);
    EXPECT_DOUBLE_EQ(Chart(1).series[0].Back().y, -5.0);
    EXPECT_DOUBLE_EQ(Chart(3).series[3].Back().y, 21.5);
    // A value outside the axis moves the limit to 1.1 times that value: -5 gives -5.5. The 4.1 of
    // the next line is still below the default top of 4.2 and changes nothing; 4.3 later gives
    // 4.73.
    EXPECT_NEAR(Chart(1).left.minimum, -5.5, 1e-9);
    EXPECT_DOUBLE_EQ(Chart(2).left.maximum, 4.2);
    data.measureRead[17] = 4300;
    Measure(1000);
    EXPECT_NEAR(Chart(2).left.maximum, 4.73, 1e-9);
    // Each measurement adds a point to every series, including those whose registers did not
    // change, so two measurements leave two points everywhere.
    for (int c = 0; c < 6; ++c)
        for (const TChartPointRing& s : Chart(c).series) EXPECT_EQ(s.Size(), 2u) << c;
}

// While following, the window stays for its first ten minutes and then
// ends at every new point; a zoom stops that, a left drag to the left
// undoes the zoom, and a right drag scrolls.
TEST_F(KmuCharts, ZoomUndoAndScrollWithTheMouse) {
    const double start = Chart(0).bottom.minimum;
    // The offset that makes T(base) the left edge of the opening window. A measurement at base + x
    // therefore lies x milliseconds into the window, wherever that window starts.
    const double base = start - T(0);
    // The last of these points is at 299 s, well inside ten minutes, so the window has no reason
    // to move yet.
    for (int i = 0; i < 300; ++i) Measure(base + i * 1000.0);
    EXPECT_DOUBLE_EQ(Low(0), start) << "the first ten minutes";
    for (int i = 300; i < 900; ++i) Measure(base + i * 1000.0);
    EXPECT_DOUBLE_EQ(High(0), start + 899 * 1000.0);
    ShowPage();

    // Both ends lie inside the visible window, which by now runs from 299 s to 899 s, so At gives
    // points within the plot.
    const double from = start + 700 * 1000.0, to = start + 800 * 1000.0;
    Drag(0, At(0, from, 0.1), At(0, to, 0.9), Qt::LeftButton);
    const double pixel = PixelTime(0);
    EXPECT_FALSE(Following(0));
    // The drag's ends are whole pixels.
    EXPECT_NEAR(Low(0), from, 2 * pixel);
    EXPECT_NEAR(High(0), to, 2 * pixel);
    EXPECT_TRUE(Following(1)) << "the other charts keep their windows";
    const double zoomedHigh = High(0);
    Measure(base + 900 * 1000.0);
    EXPECT_DOUBLE_EQ(High(0), zoomedHigh) << "a zoomed window stays";

    // Undo: the window is sized by the chart's width (10 minutes per 1000
    // pixels) and keeps its left edge while the newest point fits in it.
    const double zoomedLow = Low(0);
    // The same stretch dragged from right to left, which undoes the zoom instead of zooming again.
    Drag(0, At(0, to, 0.5), At(0, from, 0.5), Qt::LeftButton);
    EXPECT_TRUE(Following(0));
    // Taken from the width of the whole view, not of the plot: 760 px would give 7.6 minutes. The
    // newest point is about 200 s after the left edge, so it fits as long as the view is at least
    // 334 px wide.
    const double span = View(0)->width() * 10.0 / 1000.0 * kMinute;
    EXPECT_NEAR(High(0) - Low(0), span, 1.0);
    EXPECT_NEAR(Low(0), zoomedLow, 1.0);
    // A point beyond the window: the window ends at it.
    Measure(base + 1300 * 1000.0);
    // This point is about 600 s after the left edge, more than a view narrower than 1000 px spans,
    // so the window has to move.
    EXPECT_DOUBLE_EQ(High(0), start + 1300 * 1000.0);
    Page().RefreshNow();

    const double high = High(0);
    const QPoint a = At(0, high - 60000.0);
    // Dragging to the right brings earlier times into view, so the right edge goes back by the
    // time of 150 px. Scrolling keeps the span, so PixelTime can be read after the drag. The
    // newest point leaves the window, and following ends with it.
    Drag(0, a, a + QPoint(150, 0), Qt::RightButton, 2);
    EXPECT_NEAR(High(0), high - 150 * PixelTime(0), 2 * PixelTime(0));
    EXPECT_FALSE(Following(0));
    // The 400 px forward outweigh the 150 px back, which brings the newest point into the window
    // again.
    Drag(0, a, a - QPoint(400, 0), Qt::RightButton, 1);
    Drag(0, a, a - QPoint(10, 0), Qt::RightButton, 1);
    EXPECT_TRUE(Following(0)) << "the newest point is in view again";
}

// The cursor is moved over one chart, yet the panels show the series of all six at that time.
// Between two points the value is interpolated.
TEST_F(KmuCharts, TheCursorReadsAllFourteenSeriesAtItsTime) {
    const double base = Chart(0).bottom.minimum - T(0);
    for (int i = 1; i <= 5; ++i) {
        Set32(data, 9, uint32_t(i * 10000));   // 10 .. 50 V
        data.measureRead[23] = uint16_t(i * 10);
        Measure(base + i * kMinute);
    }
    ShowPage();
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d\\.\\d\\d\\d$"));
    // Halfway between the points at 2 and 3 minutes: 20 and 30 V give 25,0, and the charge of 20
    // and 30 gives the same.
    MouseAt(2, QEvent::MouseMove, At(2, T(base + 2.5 * kMinute)), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(time.match(Page().PanelText(0)).hasMatch()) << Page().PanelText(0).toStdString();
    EXPECT_EQ(Page().PanelText(1), QStringLiteral("25,0"));    // pack voltage between 20 and 30 V
    EXPECT_EQ(Page().PanelText(11), QStringLiteral("25,0"));   // relative state of charge
    EXPECT_EQ(Page().PanelText(2), QStringLiteral("0,0"));     // current 0
    // Before the first point and after the last: "Нет" in every panel.
    for (double at : {0.5, 5.5}) {
        MouseAt(0, QEvent::MouseMove, At(0, T(base + at * kMinute)), Qt::NoButton, Qt::NoButton);
        for (int p = 1; p <= 14; ++p) EXPECT_EQ(Page().PanelText(p), QStringLiteral("Нет")) << at << " " << p;
    }
}

TEST_F(KmuCharts, TheColourItemsServeOnlyTheSeriesPanels) {
    ShowPage();
    TChartStatusBar* bar = Page().StatusBar();
    auto* series = Find<QAction>("pmenuChartColorSeriesKmu");
    auto* text = Find<QAction>("pmenuChartColorTextKmu");
    // Opens the menu as a right click at x would, then closes it. The panel chosen by the click
    // stays selected, so the menu's actions can be checked and triggered afterwards.
    auto popup = [&](int x) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, 5), bar->mapToGlobal(QPoint(x, 5)));
        QApplication::sendEvent(bar, &event);
        Page().PanelMenu()->hide();
    };
    popup(10);
    EXPECT_EQ(Page().SelectedPanel(), 0);
    EXPECT_FALSE(series->isEnabled());
    EXPECT_FALSE(text->isEnabled());
    // Three series panels after the time panel are passed, plus 2 px to land inside the next.
    // Panel 1 belongs to chart 0 and panels 2 and 3 to chart 1, so panel 4 is the first series of
    // chart 2.
    popup(bar->PanelWidth(0) + bar->PanelWidth(1) * 3 + 2);   // panel 4: chart 2, series 0
    EXPECT_EQ(Page().SelectedPanel(), 4);
    EXPECT_TRUE(series->isEnabled());
    EXPECT_TRUE(text->isEnabled());
    // Takes the place of the colour dialog: it hands over a fixed colour and returns true for
    // accepted, so the trigger below does not wait for a user.
    Page().SetColourPicker([](const QColor&, QColor& chosen) {
        chosen = QColor(0x12, 0x34, 0x56);
        return true;
    });
    series->trigger();
    EXPECT_EQ(Chart(2).seriesSlots[0].seriesColour, QColor(0x12, 0x34, 0x56).rgba());
}

// The log belongs to the device: closing the panel, even freeing it, neither
// stops it nor drops a line; the port's close writes them all.
TEST_F(KmuCharts, ClosingThePanelNeverStopsTheDevicesLog) {
    QTemporaryDir dir;
    TDispatchServices services;
    // This slot has a recorder of its own, and the panel below is built on that one, not on the
    // recorder of the fixture's form.
    TBmsSlot slot(map, data, services);
    TBmsRecorder& recorder = slot.Recorder();
    // Logs go to the temporary folder, which is removed with dir at the end of the test.
    recorder.Log().SetFolder(dir.filePath("Logs"));
    int n = 0;
    recorder.now = [&] { return t0.addSecs(n); };
    test::ReadWhole(*map, slot, {kBmsMeasure, kBmsCellVoltage, kBmsCellTemp, kBmsCellStatus});
    auto panel = std::make_unique<TFormKmu>(*bundle, recorder, &test::TestPicture);
    slot.view = panel.get();
    state.logging.active.mask = 0x0001;
    state.logging.active.limit = 0;
    map->transactionKind = kTransRead;
    auto read = [&] {
        // The clock advances before the reply is handled, so the three replies are stamped 1, 2
        // and 3 seconds after t0. They arrive with the panel open, closed and freed, in that
        // order.
        ++n;
        map->currentBlock = kBmsMeasure;
        slot.ReadDone(*map, true);   // a measurement reply that arrived
    };
    panel->show();
    read();
    panel->close();
    read();
    EXPECT_TRUE(recorder.Log().Running());
    // The slot holds a plain pointer to the panel, so it is cleared before the panel is freed;
    // otherwise the next reply would reach a deleted object.
    slot.view = nullptr;
    panel.reset();
    read();
    EXPECT_EQ(recorder.Log().Lines(), 3u);
    EXPECT_EQ(recorder.History().Chart(0).series[0].Size(), 3u);
    // Closing the port hands over the lines still held. The file is read only after WaitForWriter
    // returns, because before that it may not be complete.
    slot.PortClosed();
    recorder.Log().WaitForWriter();
    const QByteArray file = test::ReadAll(recorder.Log().FileName());
    // Four line ends for three measurements, as the file has one line besides theirs. The last
    // line bears the time 10:00.03, that of the reply read after the panel was freed.
    EXPECT_EQ(file.count("\r\n"), 4) << file.constData();
    EXPECT_TRUE(file.endsWith("2024_05_17_10:00.03.00;0,000;;;;;;;;;;\r\n")) << file.right(60).constData();
}

}  // namespace
}  // namespace kelvora
