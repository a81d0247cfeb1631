// The chart page offscreen, set up as the charger's statistics page: points
// arrive and are drawn thinned to the pixel columns, never while hidden;
// zoom, undo zoom and scroll with the mouse; the cursor read-out; the status
// bar's panel widths, right click and colour items.
#include <chrono>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <gtest/gtest.h>

#include "testutil.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// Times on the charts are milliseconds since the epoch, held as doubles.
constexpr double kMinute = 60000.0;

// Local time, so the cursor's time panel reads 10:02 at two and a half minutes after it.
double T0() { return double(QDateTime(QDate(2026, 3, 5), QTime(10, 0)).toMSecsSinceEpoch()); }

TChartPageDef ChargerLikeDef() {
    TChartPageDef def;
    def.statusBarName = "sbChartTest";
    def.menuName = "pmenuChartTest";
    def.colourSeriesName = "pmenuChartTestColorSeries";
    def.colourTextName = "pmenuChartTestColorText";
    // The number that closes each chart is the top of its value axis before any point goes beyond
    // it: chart 2 still reads 40.0 in the rescaling test.
    def.charts = {
        {"chartCurrentCharge", QStringLiteral("Ток АБ"), {QStringLiteral("Ток заряда АБ")}, 10.0},
        {"chartVoltageBatt", QStringLiteral("Напряжение АБ"), {QStringLiteral("Напряжение АБ")}, 15.0},
        {"chartTemp",
         QStringLiteral("Температура"),
         {QStringLiteral("Температура АБ"), QStringLiteral("Температура прибора 1"), QStringLiteral("Температура прибора 2")},
         40.0},
    };
    // Each entry is a kind, a chart and a series. The tests address panels by their place here: 0
    // is the time, 1 and 2 are the single series of charts 0 and 1, and 3 to 5 are the three
    // series of chart 2.
    def.panels = {{kChartPanelTime, 0, 0}, {kChartPanelSeries, 0, 0}, {kChartPanelSeries, 1, 0},
                  {kChartPanelSeries, 2, 0}, {kChartPanelSeries, 2, 1}, {kChartPanelSeries, 2, 2}};
    return def;
}

class ChartPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.SetupCharts(T0());
        page.SetRefreshInterval(0);
        // With margins of 4 px on both sides the chart views are 892 px wide, which makes their
        // time window 892 * 10 / 1000 = 8.92 minutes. The layout test relies on this width.
        page.resize(900, 700);
        page.show();
        Settle();
    }
    // Runs the event loop for the full 30 ms, so that pending layout and paint events are handled
    // before a test reads geometry or plot areas.
    void Settle() { test::SpinFor(30ms); }

    QChartView* View(int chart) const { return page.ChartView(chart); }
    QRectF Plot(int chart) const { return View(chart)->chart()->plotArea(); }
    // The viewport position of chart coordinates.
    QPoint ToViewport(int chart, QPointF chartPos) const {
        // Goes from the chart's own coordinates to the scene and then to the view. The result is
        // in whole pixels, so a time sent through it comes back up to about a pixel off; the
        // tests' tolerances allow for that.
        return View(chart)->mapFromScene(View(chart)->chart()->mapToScene(chartPos));
    }
    // The viewport position of time t, at the height fraction f of the plot.
    QPoint At(int chart, double t, double f = 0.5) const {
        double x0, x1;
        // The window is read afresh on each call, so a position is valid until the chart is zoomed
        // or scrolled. The fraction f runs downwards: 0.1 is near the top of the plot and 0.9 near
        // the bottom.
        page.Chart(chart).VisibleX(x0, x1);
        const QRectF plot = Plot(chart);
        return ToViewport(chart, QPointF(plot.left() + (t - x0) / (x1 - x0) * plot.width(),
                                         plot.top() + f * plot.height()));
    }
    // A graphics view takes its mouse input through its viewport, so the event goes there and not
    // to the view. `button` is the one that caused the event and `buttons` those held down after
    // it, hence NoButton as the cause of a move. sendEvent delivers before it returns, so the
    // event can live on the stack.
    void Mouse(int chart, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* viewport = View(chart)->viewport();
        QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void Drag(int chart, QPoint from, QPoint to, Qt::MouseButton button, int steps = 1) {
        Mouse(chart, QEvent::MouseButtonPress, from, button, button);
        for (int i = 1; i <= steps; ++i) {
            // The moves are evenly spaced and the last lands exactly on `to`: 200 px in 2 steps
            // moves to 100 and then to 200.
            Mouse(chart, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, button);
        }
        Mouse(chart, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        Settle();
    }
    void RightClickPanel(int x) {
        TChartStatusBar* bar = page.StatusBar();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, 5), bar->mapToGlobal(QPoint(x, 5)));
        QApplication::sendEvent(bar, &event);
        // The menu is closed at once; the tests trigger its actions directly, and the panel chosen
        // by the click stays selected.
        page.PanelMenu()->hide();
    }
    bool Following(int chart) const { return page.Chart(chart).scale.flags & kChartFollow; }
    double WindowLow(int chart) const {
        double x0, x1;
        page.Chart(chart).VisibleX(x0, x1);
        return x0;
    }
    double WindowHigh(int chart) const {
        double x0, x1;
        page.Chart(chart).VisibleX(x0, x1);
        return x1;
    }
    // Time per pixel of the chart's plot.
    double PixelTime(int chart) const { return (WindowHigh(chart) - WindowLow(chart)) / Plot(chart).width(); }

    // Built anew for each test with the fixture, so no points, zoom or colours carry over.
    TChartPage page{ChargerLikeDef()};
};

TEST_F(ChartPageTest, ChartsAreNamedAndLaidOutOverTheStatusBar) {
    ASSERT_EQ(page.ChartCount(), 3);
    EXPECT_EQ(page.findChild<QChartView*>("chartTemp"), View(2));
    EXPECT_EQ(page.findChild<TChartStatusBar*>("sbChartTest"), page.StatusBar());
    const int barTop = page.StatusBar()->geometry().top();
    // Integer division can leave a pixel or two over. The last chart takes them, so the test
    // checks its bottom edge instead of its height.
    const int h = (barTop - 4) / 3;
    EXPECT_EQ(View(0)->geometry(), QRect(4, 4, 892, h));
    EXPECT_EQ(View(1)->geometry(), QRect(4, 4 + h, 892, h));
    // QRect::bottom() is top + height - 1, hence the 1 added.
    EXPECT_EQ(View(2)->geometry().bottom() + 1, barTop - 4);
    // Legend titles and series created as the charger's.
    const auto series = View(2)->chart()->series();
    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(series.size(), 3);
    EXPECT_EQ(series[1]->name(), QStringLiteral("Температура прибора 1"));
    EXPECT_EQ(page.Chart(2).scale.seriesCount, 3);
    EXPECT_EQ(page.Chart(2).scale.yScale, 1000);
    // A resize turns the window into width * 10 / 1000 minutes.
    EXPECT_NEAR(WindowHigh(0) - WindowLow(0), View(0)->width() * 10 / 1000.0 * kMinute, 1.0);
}

TEST_F(ChartPageTest, PointsAreDrawnThinnedToThePixelColumns) {
    const double step = 10.0;   // 100 points a second, 30000 in the window
    const int count = 30000;
    // The sine and the seven-step sawtooth keep neighbouring values different, so a pixel column
    // holds a real spread. The 30000 points cover 300 s of the 535 s window, and each column spans
    // at least 60 of them.
    for (int i = 0; i < count; ++i) page.AddPoint(0, 0, T0() + i * step, 5 + 4 * std::sin(i * 0.01) + (i % 7) * 0.1);
    page.AddPoint(1, 0, T0() + 1000, 12.0);
    page.RefreshNow();
    const int columns = int(Plot(0).width());
    // The data covers a little over half of the columns, so more points than columns means that
    // the filled ones keep more than one point each. The upper bound allows two per column and two
    // more.
    EXPECT_GT(page.DrawnPointCount(0, 0), columns);
    EXPECT_LE(page.DrawnPointCount(0, 0), 2 * columns + 2);
    auto* line = qobject_cast<QLineSeries*>(View(0)->chart()->series()[0]);
    EXPECT_EQ(line->count(), page.DrawnPointCount(0, 0));
    EXPECT_EQ(page.DrawnPointCount(1, 0), 1);
    // Points outside the chart's series are not drawn anywhere.
    EXPECT_FALSE(page.AddChartPoint(1, 1, T0() + 2000, 1.0));
    // Chart index beyond the page: chart 0.
    EXPECT_FALSE(page.AddChartPoint(7, 0, T0() + count * step, 1.0));
    // The one extra point is that sent to chart 7: it is stored in chart 0 although the call
    // returned false.
    EXPECT_EQ(page.Chart(0).series[0].Size(), size_t(count) + 1);
}

TEST_F(ChartPageTest, AHiddenPageDoesNotRedrawAndCatchesUpWhenShown) {
    page.AddPoint(0, 0, T0() + kMinute, 3.0);
    page.RefreshNow();
    page.hide();
    const int redraws = page.Redraws();
    // Adds 48 points, which with the one drawn before hiding makes the 49 expected at the end.
    for (int i = 2; i < 50; ++i) page.AddPoint(0, 0, T0() + i * 1000.0 + kMinute, 3.0);
    Settle();
    // Even an explicit refresh must not draw while the page is hidden.
    page.RefreshNow();
    EXPECT_EQ(page.Redraws(), redraws);
    EXPECT_EQ(page.DrawnPointCount(0, 0), 1);
    page.show();
    Settle();
    EXPECT_GT(page.Redraws(), redraws);
    EXPECT_EQ(page.DrawnPointCount(0, 0), 49);
}

TEST_F(ChartPageTest, NewExtremesRescaleTheValueAxis) {
    page.AddPoint(0, 0, T0() + 1000, 12.0);
    // Lies above the starting top of 10 but inside the range already widened by the point of 12,
    // so it changes nothing.
    page.AddPoint(0, 0, T0() + 2000, 11.0);
    page.AddPoint(2, 0, T0() + 1000, -10.0);
    double y0, y1;
    page.Chart(0).VisibleY(y0, y1);
    EXPECT_DOUBLE_EQ(y0, 0.0);
    // A new extreme moves its end of the axis a tenth beyond it: 12 gives 13.2, and -10 gives -11
    // below. The opposite end stays.
    EXPECT_DOUBLE_EQ(y1, 13.2);
    page.Chart(2).VisibleY(y0, y1);
    EXPECT_DOUBLE_EQ(y0, -11.0);
    EXPECT_DOUBLE_EQ(y1, 40.0);
}

TEST_F(ChartPageTest, ZoomStopsFollowingAndALeftDragUndoesIt) {
    for (int i = 0; i < 300; ++i) page.AddPoint(0, 0, T0() + i * 1000.0, 5.0);
    page.RefreshNow();
    const double span = WindowHigh(0) - WindowLow(0);
    // Taken before the zoom, since the corners of the drag are rounded to pixels of this wider
    // window.
    const double pixel = PixelTime(0);
    const double from = T0() + 60000, to = T0() + 120000;
    // Dragging from left to right zooms to the times under the two corners; the drag from right to
    // left further down undoes it.
    Drag(0, At(0, from, 0.1), At(0, to, 0.9), Qt::LeftButton);
    EXPECT_FALSE(Following(0));
    EXPECT_NEAR(WindowLow(0), from, pixel);
    EXPECT_NEAR(WindowHigh(0), to, pixel);
    // The other charts keep their windows.
    EXPECT_TRUE(Following(1));
    // New points do not move a zoomed window.
    page.AddPoint(0, 0, T0() + 20 * kMinute, 5.0);
    EXPECT_NEAR(WindowHigh(0), to, pixel);

    Drag(0, At(0, to, 0.5), At(0, from, 0.5), Qt::LeftButton);
    EXPECT_TRUE(Following(0));
    // The old width comes back but not the old place: the window now ends at the point that
    // arrived during the zoom.
    EXPECT_NEAR(WindowHigh(0) - WindowLow(0), span, 1.0);
    EXPECT_DOUBLE_EQ(WindowHigh(0), T0() + 20 * kMinute);
}

TEST_F(ChartPageTest, ARightDragScrollsAndFollowsOnlyWhileTheNewestPointIsInView) {
    // 900 points span 899 s, more than the 535 s window, so there is older data to scroll back to.
    for (int i = 0; i < 900; ++i) page.AddPoint(0, 0, T0() + i * 1000.0, 5.0);
    page.RefreshNow();
    const double high = WindowHigh(0);
    ASSERT_DOUBLE_EQ(high, T0() + 899 * 1000.0);
    // A fixed viewport position. The later drags reuse it after the window has moved, as a scroll
    // depends on the distance dragged and not on the time under the pointer.
    const QPoint a = At(0, T0() + 600000);
    Drag(0, a, a + QPoint(200, 0), Qt::RightButton, 2);
    EXPECT_NEAR(WindowHigh(0), high - 200 * PixelTime(0), 2 * PixelTime(0));
    EXPECT_FALSE(Following(0));
    // Back to the newest point: following again.
    Drag(0, a, a - QPoint(300, 0), Qt::RightButton, 1);
    Drag(0, a, a - QPoint(10, 0), Qt::RightButton, 1);
    EXPECT_TRUE(Following(0));
}

// A pixel is about a second here: the values rise slowly enough to read the
// same at the neighbouring pixels.
TEST_F(ChartPageTest, TheCursorShowsTimeAndTheValuesOfEverySeries) {
    for (int i = 1; i <= 5; ++i) {
        page.AddPoint(0, 0, T0() + i * kMinute, i);            // 1 .. 5
        page.AddPoint(2, 1, T0() + (i + 2) * kMinute, 2 * i);   // 2 .. 10 from minute 3
    }
    page.RefreshNow();
    // The pointer lands on a whole pixel, so seconds and milliseconds are left open. Half past the
    // minute is far enough from both ends for the rounding not to change 10:02.
    const QRegularExpression time(QStringLiteral("^10:02\\.\\d\\d\\.\\d\\d\\d$"));

    Mouse(0, QEvent::MouseMove, At(0, T0() + 2.5 * kMinute), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(time.match(page.PanelText(0)).hasMatch()) << page.PanelText(0).toStdString();
    EXPECT_EQ(page.PanelText(1), QStringLiteral("2,5"));
    EXPECT_EQ(page.PanelText(2), QStringLiteral("Нет"));   // no points at all
    EXPECT_EQ(page.PanelText(4), QStringLiteral("Нет"));   // before its first point
    // The pointer over another chart reads all charts at its time.
    Mouse(2, QEvent::MouseMove, At(2, T0() + 4.5 * kMinute), Qt::NoButton, Qt::NoButton);
    // Values are interpolated between points. At minute 4.5 chart 0 lies between 4 and 5; series 1
    // of chart 2 has 4 at minute 4 and 6 at minute 5, which gives 5,0.
    EXPECT_EQ(page.PanelText(1), QStringLiteral("4,5"));
    EXPECT_EQ(page.PanelText(4), QStringLiteral("5,0"));
    // Right of all data.
    Mouse(0, QEvent::MouseMove, At(0, T0() + 9 * kMinute), Qt::NoButton, Qt::NoButton);
    // Chart 0 ends at minute 5 and the other series at minute 7; the last value is not carried on
    // to minute 9.
    EXPECT_EQ(page.PanelText(1), QStringLiteral("Нет"));
    EXPECT_EQ(page.PanelText(4), QStringLiteral("Нет"));
}

TEST_F(ChartPageTest, StatusPanelWidthsFollowTheBarsWidth) {
    // The time panel: 75 px, or what "00:00.00.000" needs at this font.
    const TChartStatusBar* bar = page.StatusBar();
    const int time = std::max(75, QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("00:00.00.000")) + 6);
    // The five value panels share what the time panel leaves, at most 50 px each and never below
    // zero: 250 / 5 = 50, 200 / 5 = 40, a wide bar stays at 50, and a bar narrower than the time
    // panel gives 0.
    const std::pair<int, int> cases[] = {{time + 250, 50}, {time + 200, 40}, {1200, 50}, {50, 0}};
    for (const auto& [width, value] : cases) {
        page.resize(width, 700);
        Settle();
        EXPECT_EQ(page.StatusBar()->PanelWidth(0), time) << width;
        for (int p = 1; p <= 5; ++p) EXPECT_EQ(page.StatusBar()->PanelWidth(p), value) << width;
    }
}

TEST_F(ChartPageTest, RightClickChoosesThePanelAndColoursChangeOnlyWhenConfirmed) {
    QAction* series = page.findChild<QAction*>("pmenuChartTestColorSeries");
    QAction* text = page.findChild<QAction*>("pmenuChartTestColorText");
    ASSERT_NE(series, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(series->text(), QStringLiteral("Цвет серии"));
    EXPECT_EQ(text->text(), QStringLiteral("Цвет текста"));

    RightClickPanel(10);   // the time panel
    // The time panel belongs to no series, so both colour items are disabled.
    EXPECT_EQ(page.SelectedPanel(), 0);
    EXPECT_FALSE(series->isEnabled());
    EXPECT_FALSE(text->isEnabled());

    // Panels 1 to 3 take 150 px after the time panel, so this is 10 px into the next one.
    RightClickPanel(page.StatusBar()->PanelWidth(0) + 50 * 3 + 10);   // panel 4: chart 2, series 1
    EXPECT_EQ(page.SelectedPanel(), 4);
    EXPECT_TRUE(series->isEnabled());
    RightClickPanel(page.StatusBar()->PanelWidth(0) + 50 * 5 + 100);   // beyond the last panel: the selection stays
    EXPECT_EQ(page.SelectedPanel(), 4);

    QColor offered;
    bool confirm = false;
    // The picker fills in `chosen` even when it returns false, so a cancelled choice must be
    // dropped on the return value alone. `confirm` is captured by reference and can be switched
    // between triggers.
    page.SetColourPicker([&](const QColor& initial, QColor& chosen) {
        offered = initial;
        chosen = QColor(0x12, 0x34, 0x56);
        return confirm;
    });
    auto* line = qobject_cast<QLineSeries*>(View(2)->chart()->series()[1]);
    const QColor before = line->color();
    series->trigger();   // cancelled
    EXPECT_EQ(offered, before);
    EXPECT_EQ(line->color(), before);
    EXPECT_EQ(page.Chart(2).seriesSlots[1].seriesColour, before.rgba());

    confirm = true;
    series->trigger();
    EXPECT_EQ(line->color(), QColor(0x12, 0x34, 0x56));
    // QColor built from a packed value ignores its alpha, so this compares red, green and blue.
    EXPECT_EQ(QColor(page.Chart(2).seriesSlots[1].seriesColour), QColor(0x12, 0x34, 0x56));
    // Recolouring must leave the pen's width as it was.
    EXPECT_EQ(line->pen().width(), 2);

    // `confirm` is still true, so this choice is accepted too; it goes to the slot's text colour.
    text->trigger();
    EXPECT_EQ(QColor(page.Chart(2).seriesSlots[1].textColour), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(line->color(), QColor(0x12, 0x34, 0x56));
    // The series colours start as the chart gave them.
    auto* first = qobject_cast<QLineSeries*>(View(2)->chart()->series()[0]);
    EXPECT_EQ(page.Chart(2).seriesSlots[0].seriesColour, first->color().rgba());
}

}  // namespace
}  // namespace kelvora
