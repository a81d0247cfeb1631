// Chart timing with a day of charger data: five series (charge current,
// battery voltage, three temperatures) at three replies a second, about
// 1.3 million points.
//
//   append     cost of one point (AddChartPoint with follow and rescale),
//              amortised over the day; goal < 2 us
//   window     thinning the visible window of all five series to the pixel
//              columns of an 800-pixel chart, for the ten-minute window and
//              for the whole day; goal < 30 ms
//   draw       (built with the widgets: KELVORA_CHART_BENCH_UI) the chart
//              page redrawing the window and painting it offscreen
//   memory     resident set size after the day; goal < 300 MB
//
//   chart_timing [points per series]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "benchstats.h"
#include "common/charthistory.h"

#ifdef KELVORA_CHART_BENCH_UI
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>

#include "ui/chartpage.h"
#endif

using namespace kelvora;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ResidentKb;

// Three replies a second, so a day is 24 * 3600 * 3 = 259200 replies, and five series make 1296000
// points.
constexpr double kReplyPeriodMs = 1000.0 / 3.0;
// The x value of reply 0 in milliseconds; at this size a double still resolves about 0.0002 ms, so
// the fractional reply period is not lost.
constexpr double kT0 = 1.8e12;
constexpr int kColumns = 800;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The five measurements of reply n: slow sines with a little ripple.
void Measurements(long n, double out[5]) {
    // Seconds since reply 0: n = 3 gives s = 1. The values depend on n alone, so every run and
    // both fill loops see the same data.
    const double s = n * kReplyPeriodMs / 1000.0;
    out[0] = 8.0 + 4.0 * std::sin(s / 3000.0) + 0.05 * std::sin(s * 1.7);
    out[1] = 13.2 + 1.1 * std::sin(s / 5000.0) + 0.002 * (n % 5);
    out[2] = 25.0 + 5.0 * std::sin(s / 7200.0);
    out[3] = 35.0 + 8.0 * std::sin(s / 4100.0);
    out[4] = 33.0 + 7.0 * std::sin(s / 3900.0 + 1.0);
}

// The charger's charts: current, voltage, three temperatures.
struct Charts {
    TChartState chart[3];
    explicit Charts(size_t capacity) : chart{TChartState(capacity), TChartState(capacity), TChartState(capacity)} {
        // Series per chart, 1 + 1 + 3 = 5; the chartOf and seriesOf tables in Add must stay within
        // these counts.
        const uint16_t counts[3] = {1, 1, 3};
        const double maxima[3] = {10.0, 15.0, 40.0};
        for (int c = 0; c < 3; ++c) {
            chart[c].InitScales(kChartFollow, counts[c], 1000, 1000);
            for (uint16_t k = 0; k < counts[c]; ++k) chart[c].InitSeriesSlot(kChartSeriesAccept, 0, 0, k);
            chart[c].CreateSeries(0, counts[c]);
            chart[c].SetChartTimeWindow(10 * 60000.0, kT0);
            chart[c].SetChartValueRange(maxima[c]);
        }
    }
    void Add(long n) {
        double v[5];
        Measurements(n, v);
        const double t = kT0 + n * kReplyPeriodMs;
        // Value i goes to series seriesOf[i] of chart chartOf[i]: the last temperature, i = 4,
        // lands in chart 2, series 2. All five share one x.
        const int chartOf[5] = {0, 1, 2, 2, 2};
        const uint16_t seriesOf[5] = {0, 0, 0, 1, 2};
        for (int i = 0; i < 5; ++i) {
            // The rescale runs only when AddChartPoint asks for it, and its cost falls inside the
            // append time.
            if (chart[chartOf[i]].AddChartPoint(seriesOf[i], t, v[i])) chart[chartOf[i]].ApplyScaleY();
        }
    }
};

// Thins every series of the charts to kColumns columns over [x0, x1].
double ThinWindow(const Charts& charts, double x0, double x1, size_t& points) {
    // One buffer serves all the rings, so its storage can be reused instead of being allocated for
    // each series.
    std::vector<TChartPoint> out;
    // Starts from zero on each call, so after repeated passes the caller holds the count of one
    // pass, not the sum.
    points = 0;
    const auto start = Clock::now();
    for (const TChartState& c : charts.chart) {
        for (const TChartPointRing& ring : c.series) {
            ring.Decimate(x0, x1, kColumns, out);
            points += out.size();
        }
    }
    return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const long perSeries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 24L * 3600L * 3L;
    // Read before the charts exist, as the baseline for the later memory figures.
    const long rssStart = ResidentKb();

    Charts charts(kChartDefaultCapacity);
    const auto appendStart = Clock::now();
    // The clock also covers computing the sines in Measurements, so the figure per point is
    // slightly above the pure append cost.
    for (long n = 0; n < perSeries; ++n) charts.Add(n);
    const double appendMs = Ms(Clock::now() - appendStart);
    const long total = perSeries * 5;
    const long rssDay = ResidentKb();

    std::printf("chart_timing: %ld points (%ld per series, 5 series, %.1f hours at 3 replies/s)\n", total, perSeries,
                perSeries * kReplyPeriodMs / 3.6e6);
    // Milliseconds times 1000 over the points of all series: 1296 ms for 1296000 points would
    // print 1 us.
    std::printf("  append            %8.3f us per point amortised   (goal < 2 us)   total %.0f ms\n",
                appendMs * 1000.0 / double(total), appendMs);

    double x0, x1;
    // Chart 0 stands for all three, since they get the same window length and the same x values.
    charts.chart[0].VisibleX(x0, x1);
    size_t points = 0;
    double best = 1e9;
    // The fastest of five passes is kept, which leaves out delays from other activity on the
    // machine.
    for (int i = 0; i < 5; ++i) best = std::min(best, ThinWindow(charts, x0, x1, points));
    std::printf("  window 10 min     %8.3f ms for 5 series -> %zu points (goal < 30 ms)\n", best, points);
    best = 1e9;
    const double d0 = charts.chart[0].MinXValue(), d1 = charts.chart[0].MaxXValue();
    for (int i = 0; i < 5; ++i) best = std::min(best, ThinWindow(charts, d0, d1, points));
    std::printf("  window whole day  %8.3f ms for 5 series -> %zu points (goal < 30 ms)\n", best, points);

    // The cursor read-out: a binary search per series.
    const auto readStart = Clock::now();
    // Printed as the checksum, so the read results are used and the loop cannot be optimised away.
    double sum = 0.0;
    constexpr int kReads = 100000;
    for (int i = 0; i < kReads; ++i) {
        double v = 0.0;
        // Steps evenly from d0 up to just short of d1; i = 50000 reads the middle of the day.
        const double t = d0 + (d1 - d0) * (i / double(kReads));
        for (const TChartState& c : charts.chart) {
            for (const TChartPointRing& ring : c.series) {
                if (ring.ValueAt(t, v)) sum += v;
            }
        }
    }
    std::printf("  cursor read-out   %8.3f us for 5 series (checksum %.0f)\n",
                Ms(Clock::now() - readStart) * 1000.0 / kReads, sum);

#ifdef KELVORA_CHART_BENCH_UI
    {
        // Must be set before the QApplication is constructed, because that is when Qt chooses its
        // platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication takes the count by reference and keeps using it and the array, so both are
        // declared before it and outlive it.
        int qargc = 1;
        char name[] = "chart_timing";
        char* qargv[] = {name, nullptr};
        QApplication app(qargc, qargv);
        TChartPageDef def;
        // Same order and maxima as in Charts; the chart numbers in chartOf index this list.
        def.charts = {{"chartCurrentCharge", "Ток АБ", {"Ток заряда АБ"}, 10.0},
                      {"chartVoltageBatt", "Напряжение АБ", {"Напряжение АБ"}, 15.0},
                      {"chartTemp", "Температура", {"Температура АБ", "Температура прибора 1", "Температура прибора 2"}, 40.0}};
        def.panels = {{kChartPanelTime, 0, 0}, {kChartPanelSeries, 0, 0}, {kChartPanelSeries, 1, 0},
                      {kChartPanelSeries, 2, 0}, {kChartPanelSeries, 2, 1}, {kChartPanelSeries, 2, 2}};
        TChartPage page(def);
        page.SetupCharts(kT0);
        page.resize(1040, 760);
        page.show();
        // Handles the events of showing and resizing now, so they do not count in the fill time.
        QApplication::processEvents();
        const int chartOf[5] = {0, 1, 2, 2, 2};
        const uint16_t seriesOf[5] = {0, 0, 0, 1, 2};
        const auto fillStart = Clock::now();
        for (long n = 0; n < perSeries; ++n) {
            double v[5];
            Measurements(n, v);
            for (int i = 0; i < 5; ++i) page.AddPoint(chartOf[i], seriesOf[i], kT0 + n * kReplyPeriodMs, v[i]);
        }
        const double fillMs = Ms(Clock::now() - fillStart);
        std::printf("  page append       %8.3f us per point amortised\n", fillMs * 1000.0 / double(total));
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        // One timed frame: refresh, pending events, then a paint into the image. The painter is
        // local, so it releases the image before the next frame opens another on it.
        auto frame = [&] {
            const auto s = Clock::now();
            page.RefreshNow();
            QApplication::processEvents();
            QPainter painter(&image);
            page.render(&painter);
            return Ms(Clock::now() - s);
        };
        // An untimed first frame, its result dropped, so first-use costs stay out of the best
        // time.
        frame();
        // One more point per chart, a reply period after the last one, so x keeps rising.
        for (int c = 0; c < 3; ++c) page.AddPoint(c, 0, kT0 + perSeries * kReplyPeriodMs, 1.0);
        double drawBest = 1e9;
        for (int i = 0; i < 10; ++i) {
            // Scaling comes before the frame's clock starts, so only the redraw and paint are
            // measured.
            for (int c = 0; c < 3; ++c) page.ApplyScaleX(c);
            drawBest = std::min(drawBest, frame());
        }
        std::printf("  draw 10 min       %8.3f ms: redraw of 3 charts and an offscreen paint (goal < 30 ms)\n", drawBest);
        for (int c = 0; c < 3; ++c) {
            // Keeps each chart's series count but passes 0 where Charts passes 1000; the frames
            // that follow are reported as the whole day.
            page.InitScales(c, kChartFollow, page.Chart(c).scale.seriesCount, 0, 1000);
            page.ApplyScaleX(c);
        }
        // Without this reset a faster ten-minute frame would be reported as the whole-day result.
        drawBest = 1e9;
        for (int i = 0; i < 10; ++i) {
            for (int c = 0; c < 3; ++c) page.ApplyScaleX(c);
            drawBest = std::min(drawBest, frame());
        }
        std::printf("  draw whole day    %8.3f ms: redraw of 3 charts and an offscreen paint (goal < 30 ms)\n", drawBest);
    }
#else
    std::printf("  draw              (the page's drawing is measured when built with the widgets)\n");
#endif

    // The page and its application are already destroyed here, while charts still holds its
    // points.
    const long rssEnd = ResidentKb();
    // KiB over 1024 gives MB; where ResidentKb returns -1 the column shows -0.0.
    std::printf("  memory            %8.1f MB resident after the day (%.1f MB at start, %.1f MB after the day's "
                "points; goal < 300 MB)\n",
                rssEnd / 1024.0, rssStart / 1024.0, rssDay / 1024.0);
    return 0;
}
