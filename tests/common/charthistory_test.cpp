// Chart data: the scale and series records, the point ring (bound, binary
// search, read-out between points, thinning to pixel columns) and the time
// window and value range rules of a chart.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/charthistory.h"

namespace kelvora {
namespace {

constexpr double kMinute = 60000.0;
constexpr double kT0 = 1.8e12;   // some time in 2027, ms since the epoch

// --- Records ------------------------------------------------------------------

TEST(ChartRecordsTest, ScaleInitKeepsTheHighestCountAndTheExtremes) {
    TChartScale scale;
    scale.highestSeriesCount = 5;
    scale.observedMax = 12.0;
    scale.observedMin = -3.0;
    ChartScaleInit(scale, kChartFollow, 3, 1000, 500);
    EXPECT_EQ(scale.flags, kChartFollow);
    EXPECT_EQ(scale.seriesCount, 3);
    EXPECT_EQ(scale.xScale, 1000);
    EXPECT_EQ(scale.yScale, 500);
    EXPECT_EQ(scale.highestSeriesCount, 5);
    EXPECT_EQ(scale.observedMax, 12.0);
    EXPECT_EQ(scale.observedMin, -3.0);

    ChartAutoScrollOff(scale);
    EXPECT_EQ(scale.flags & kChartFollow, 0);
    ChartAutoScrollOn(scale);
    EXPECT_EQ(scale.flags & kChartFollow, kChartFollow);
}

TEST(ChartRecordsTest, SeriesInitFillsASlotBelowTheCountAndRefusesTheRest) {
    TChartScale scale;
    ChartScaleInit(scale, 0, 2, 0, 0);
    std::vector<TChartSeriesSlot> seriesSlots(3, TChartSeriesSlot{0x123456, 0x654321, 7, 8, 9, 10});
    EXPECT_EQ(ChartSeriesInit(scale, seriesSlots, kChartSeriesAccept, -1, 2, 1), 0);
    EXPECT_EQ(seriesSlots[1].seriesColour, 0u);
    EXPECT_EQ(seriesSlots[1].textColour, 0u);
    EXPECT_EQ(seriesSlots[1].flags, kChartSeriesAccept);
    EXPECT_EQ(seriesSlots[1].word1, -1);
    EXPECT_EQ(seriesSlots[1].word2, 2);
    EXPECT_EQ(seriesSlots[1].index, 1);
    // An index equal to the series count: refused, the slot untouched.
    EXPECT_EQ(ChartSeriesInit(scale, seriesSlots, kChartSeriesAccept, 0, 0, 2), 2);
    EXPECT_EQ(seriesSlots[2].seriesColour, 0x123456u);
    EXPECT_EQ(seriesSlots[2].index, 10);
    // Below the count but beyond the slot array: refused too.
    ChartScaleInit(scale, 0, 9, 0, 0);
    EXPECT_EQ(ChartSeriesInit(scale, seriesSlots, kChartSeriesAccept, 0, 0, 5), 5);
}

TEST(ChartRecordsTest, SanitizeReplacesOnlyNonFiniteValues) {
    struct Case {
        double in;
        double out;
        bool replaced;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), -1.0, true},
        {std::numeric_limits<double>::infinity(), -1.0, true},
        {-std::numeric_limits<double>::infinity(), -1.0, true},
        {12.5, 12.5, false},
        {-0.0, -0.0, false},
    };
    for (const Case& c : cases) {
        double v = c.in;
        EXPECT_EQ(SanitizeValue(&v), c.replaced) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
    EXPECT_FALSE(SanitizeValue(nullptr));
}

// --- Ring -----------------------------------------------------------------------

TEST(ChartPointRingTest, KeepsTheNewestPointsUpToItsCapacity) {
    TChartPointRing ring(100);
    for (int i = 0; i < 250; ++i) ring.Append(kT0 + i * 1000.0, i);
    ASSERT_EQ(ring.Size(), 100u);
    EXPECT_EQ(ring.Front().y, 150.0);
    EXPECT_EQ(ring.Back().y, 249.0);
    for (size_t i = 1; i < ring.Size(); ++i) ASSERT_LT(ring.At(i - 1).x, ring.At(i).x) << i;
}

TEST(ChartPointRingTest, TimeNeverGoesBackAndNonFiniteTimesAreDropped) {
    TChartPointRing ring(10);
    ring.Append(kT0 + 5000, 1);
    ring.Append(kT0 + 1000, 2);   // the clock was set back
    EXPECT_FALSE(ring.Append(std::numeric_limits<double>::quiet_NaN(), 3));
    EXPECT_FALSE(ring.Append(std::numeric_limits<double>::infinity(), 3));
    ASSERT_EQ(ring.Size(), 2u);
    EXPECT_EQ(ring.Back().x, kT0 + 5000);
    EXPECT_EQ(ring.Back().y, 2.0);
}

TEST(ChartPointRingTest, LowerBoundAgreesWithALinearSearchAcrossTheWrap) {
    std::mt19937 random(7);
    TChartPointRing ring(500);
    double t = kT0;
    for (int i = 0; i < 1234; ++i) {
        t += double(random() % 3) * 100.0;   // repeated times too
        ring.Append(t, i);
    }
    for (int q = 0; q < 2000; ++q) {
        const double x = ring.Front().x - 500.0 + double(random() % 60000);
        size_t expected = 0;
        while (expected < ring.Size() && ring.At(expected).x < x) ++expected;
        ASSERT_EQ(ring.LowerBound(x), expected) << x;
    }
}

TEST(ChartPointRingTest, ValueAtJoinsTheNeighboursAndSaysNoneOutside) {
    TChartPointRing ring(10);
    ring.Append(kT0, 10.0);
    ring.Append(kT0 + 1000, 20.0);
    ring.Append(kT0 + 1000, 30.0);   // two points at one time
    ring.Append(kT0 + 3000, 50.0);
    struct Case {
        double t;
        bool inside;
        double value;
    };
    const Case cases[] = {
        {kT0 - 1, false, 0},         // before the first point
        {kT0, true, 10.0},           // the first point
        {kT0 + 250, true, 12.5},
        {kT0 + 1000, true, 20.0},    // the first point at that time
        {kT0 + 2000, true, 40.0},    // between (kT0+1000, 30) and (kT0+3000, 50)
        {kT0 + 3000, true, 50.0},    // the last point
        {kT0 + 3001, false, 0},      // after the last point
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        ASSERT_EQ(ring.ValueAt(c.t, v), c.inside) << c.t - kT0;
        if (c.inside) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.t - kT0;
        }
    }
    TChartPointRing empty(10);
    double v = 0;
    EXPECT_FALSE(empty.ValueAt(kT0, v));
}

// Thinning: every pixel column keeps its lowest and highest point, in time
// order, plus the neighbours just outside the window. Rings that did not
// wrap, that wrapped, and whose capacity is no multiple of the summary
// blocks; columns of a few points and of many blocks.
class ChartDecimation : public ::testing::TestWithParam<size_t> {};

TEST_P(ChartDecimation, KeepsTheLowestAndHighestPointOfEveryColumn) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-50.0, 50.0);
    TChartPointRing ring(GetParam());
    for (int i = 0; i < 150000; ++i) ring.Append(kT0 + i * 333.0, std::sin(i / 900.0) * 100.0 + noise(random));

    struct Window {
        double x0, x1;
        int columns;
    };
    const Window windows[] = {
        {kT0 + 1e6, kT0 + 40e6, 800},   // inside the data
        {kT0 - 5e6, kT0 + 60e6, 640},   // starts before the data
        {kT0 + 3e7, kT0 + 9e7, 1},      // one column, reaches past the end
        {kT0, kT0 + 5e7, 7},             // columns of many summary blocks
        {kT0 + 2e7, kT0 + 2.5e7, 5000},  // columns of a few points
    };
    for (const Window& w : windows) {
        std::vector<TChartPoint> out;
        ring.Decimate(w.x0, w.x1, w.columns, out);
        ASSERT_LE(out.size(), size_t(w.columns) * 2 + 2);
        for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i - 1].x, out[i].x);

        const double perColumn = w.columns / (w.x1 - w.x0);
        std::vector<double> low(size_t(w.columns), INFINITY), high(size_t(w.columns), -INFINITY);
        for (size_t i = 0; i < ring.Size(); ++i) {
            const TChartPoint& p = ring.At(i);
            if (p.x < w.x0 || p.x > w.x1) continue;
            const size_t c = std::min(size_t((p.x - w.x0) * perColumn), size_t(w.columns - 1));
            low[c] = std::min(low[c], p.y);
            high[c] = std::max(high[c], p.y);
        }
        std::vector<double> gotLow(size_t(w.columns), INFINITY), gotHigh(size_t(w.columns), -INFINITY);
        for (const TChartPoint& p : out) {
            if (p.x < w.x0 || p.x > w.x1) continue;
            const size_t c = std::min(size_t((p.x - w.x0) * perColumn), size_t(w.columns - 1));
            gotLow[c] = std::min(gotLow[c], p.y);
            gotHigh[c] = std::max(gotHigh[c], p.y);
        }
        EXPECT_EQ(gotLow, low);
        EXPECT_EQ(gotHigh, high);
        // The neighbours outside the window, where there are any.
        const size_t first = ring.LowerBound(w.x0);
        if (first > 0) {
            EXPECT_EQ(out.front().x, ring.At(first - 1).x);
        }
        if (ring.Back().x > w.x1) {
            EXPECT_GT(out.back().x, w.x1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, ChartDecimation, ::testing::Values(200000, 100000, 65536 + 77),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Capacity" + std::to_string(info.param);
                         });

// A column whose values lie within one pixel row draws as one point: the
// picture stays the same with half the points.
TEST(ChartPointRingTest, AColumnWithinOnePixelRowDrawsAsOnePoint) {
    TChartPointRing ring(10000);
    for (int i = 0; i < 8000; ++i) ring.Append(kT0 + i * 100.0, (i % 10) * 0.01 + (i >= 4040 ? 5.0 : 0.0));
    std::vector<TChartPoint> out;
    const double x0 = kT0, x1 = kT0 + 7999 * 100.0;
    ring.Decimate(x0, x1, 100, out, 0.5);
    // 100 columns of 80 points; the column holding the step at point 4040
    // spans more than a row and keeps its highest point too.
    ASSERT_EQ(out.size(), 101u);
    const auto lowest = std::count_if(out.begin(), out.end(), [](const TChartPoint& p) { return std::fmod(p.y, 5.0) == 0.0; });
    EXPECT_EQ(lowest, 100);
    ring.Decimate(x0, x1, 100, out, 0.0);
    EXPECT_EQ(out.size(), 200u);
}

TEST(ChartPointRingTest, FewPointsAreDrawnAsTheyAre) {
    TChartPointRing ring(100);
    for (int i = 0; i < 20; ++i) ring.Append(kT0 + i * 1000.0, i);
    std::vector<TChartPoint> out;
    ring.Decimate(kT0 + 4500, kT0 + 9500, 800, out);
    // Points 4 (before the window) .. 10 (after it).
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out.front().y, 4.0);
    EXPECT_EQ(out.back().y, 10.0);
}

// --- One chart ----------------------------------------------------------------------

// A chart as the panels set it up: follow on, both scales 1000, a window of
// ten minutes from kT0, the value range [0, maximum].
TChartState MakeChart(double maximum, uint16_t series = 1, size_t capacity = kChartDefaultCapacity) {
    TChartState chart(capacity);
    chart.InitScales(kChartFollow, series, 1000, 1000);
    for (uint16_t k = 0; k < series; ++k) chart.InitSeriesSlot(kChartSeriesAccept, 0, 0, k);
    chart.CreateSeries(0, series);
    chart.SetChartTimeWindow(10 * kMinute, kT0);
    chart.SetChartValueRange(maximum);
    return chart;
}

struct Range {
    double low, high;
};
Range ValueRange(const TChartState& c) {
    double y0, y1;
    c.VisibleY(y0, y1);
    return {y0, y1};
}
Range TimeWindow(const TChartState& c) {
    double x0, x1;
    c.VisibleX(x0, x1);
    return {x0, x1};
}

// Values and the value range after each, as the panel rescales.
struct ScaleStep {
    double value;
    bool extreme;
    double low, high;
};
struct ScaleCase {
    const char* name;
    double maximum;
    std::vector<ScaleStep> steps;
};
class ChartValueScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ChartValueScale, NewExtremesWidenTheRangeByATenth) {
    TChartState chart = MakeChart(GetParam().maximum);
    double t = kT0;
    for (const ScaleStep& s : GetParam().steps) {
        const bool extreme = chart.AddChartPoint(0, t += 1000, s.value);
        ASSERT_EQ(extreme, s.extreme) << s.value;
        if (extreme) chart.ApplyScaleY();
        EXPECT_DOUBLE_EQ(ValueRange(chart).low, s.low) << s.value;
        EXPECT_DOUBLE_EQ(ValueRange(chart).high, s.high) << s.value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, ChartValueScale,
    ::testing::Values(
        ScaleCase{"AboveTheDefaultMaximum", 250, {{260, true, 0, 286}, {255, false, 0, 286}, {300, true, 0, 330}}},
        ScaleCase{"BelowZero", 10, {{-5, true, -5.5, 10}, {-3, false, -5.5, 10}, {9, false, -5.5, 10}}},
        ScaleCase{"ChargeCurrent", 10, {{12.0, true, 0, 13.2}, {11, false, 0, 13.2}}},
        ScaleCase{"NotANumberIsMinusOne", 10, {{std::numeric_limits<double>::quiet_NaN(), true, -1.1, 10}}}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(ChartStateTest, PointsOfRefusedSeriesAreDropped) {
    TChartState chart = MakeChart(10, 2);
    chart.seriesSlots[1].flags = 0x8000;   // only one of the two bits
    EXPECT_FALSE(chart.AddChartPoint(1, kT0 + 1000, 50));
    EXPECT_FALSE(chart.AddChartPoint(2, kT0 + 1000, 50));   // at the series count
    EXPECT_TRUE(chart.series[1].Empty());
    EXPECT_EQ(chart.scale.observedMax, 0.0);
    // A series count raised above the created series is refused, not a crash.
    chart.InitScales(kChartFollow, 5, 1000, 1000);
    EXPECT_FALSE(chart.AddChartPoint(4, kT0 + 1000, 1));
    EXPECT_TRUE(chart.AddChartPoint(0, kT0 + 1000, 50));
}

TEST(ChartStateTest, CreatingSeriesRaisesTheHighestCountOnly) {
    TChartState chart = MakeChart(10, 3);
    EXPECT_EQ(chart.scale.highestSeriesCount, 3);
    chart.CreateSeries(0, 2);
    EXPECT_EQ(chart.scale.seriesCount, 2);
    EXPECT_EQ(chart.scale.highestSeriesCount, 3);
}

TEST(ChartStateTest, FollowingMovesTheWindowOnlyForAPointPastItsRightEdge) {
    TChartState chart = MakeChart(10);
    for (int i = 1; i <= 5; ++i) chart.AddChartPoint(0, kT0 + i * kMinute, 1);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 10 * kMinute);

    chart.AddChartPoint(0, kT0 + 13 * kMinute, 1);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0 + 3 * kMinute);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 13 * kMinute);
}

TEST(ChartStateTest, FollowingBringsAWindowScrolledPastTheNewestPointBack) {
    TChartState chart = MakeChart(10);
    for (int i = 1; i <= 30; ++i) chart.AddChartPoint(0, kT0 + i * kMinute, 1);
    // The user scrolls beyond the newest point: data lie left of the window.
    chart.AllowScroll();
    chart.Scroll(20 * kMinute, 0);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 50 * kMinute);
    EXPECT_TRUE(chart.scale.flags & kChartFollow);
    chart.AddChartPoint(0, kT0 + 31 * kMinute, 1);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0 + 21 * kMinute);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 31 * kMinute);
}

TEST(ChartStateTest, ZoomStopsFollowingUntilUndoZoom) {
    TChartState chart = MakeChart(10);
    for (int i = 1; i <= 8; ++i) chart.AddChartPoint(0, kT0 + i * kMinute, 1);
    chart.Zoom(kT0 + 2 * kMinute, kT0 + 4 * kMinute, 0.5, 2);
    EXPECT_FALSE(chart.scale.flags & kChartFollow);
    chart.AddChartPoint(0, kT0 + 20 * kMinute, 1);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0 + 2 * kMinute);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 4 * kMinute);
    EXPECT_DOUBLE_EQ(ValueRange(chart).high, 2.0);

    // 600 pixels with X scale 1000: six minutes, ending at the newest point.
    chart.UndoZoom(600);
    EXPECT_TRUE(chart.scale.flags & kChartFollow);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 20 * kMinute);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0 + 14 * kMinute);
    EXPECT_DOUBLE_EQ(ValueRange(chart).low, 0.0);
    EXPECT_DOUBLE_EQ(ValueRange(chart).high, 10.0);
}

TEST(ChartStateTest, UndoZoomKeepsTheLeftEdgeWhenTheDataEndInsideTheWindow) {
    TChartState chart = MakeChart(10);
    chart.AddChartPoint(0, kT0 + kMinute, 1);
    chart.Zoom(kT0, kT0 + 2 * kMinute, 0, 5);
    chart.UndoZoom(1000);   // ten minutes from the zoomed left edge
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 10 * kMinute);
}

TEST(ChartStateTest, AUserScrollFollowsOnlyWhileTheNewestPointIsInView) {
    TChartState chart = MakeChart(10);
    for (int i = 1; i <= 30; ++i) chart.AddChartPoint(0, kT0 + i * kMinute, 1);
    chart.AllowScroll();   // the window ends at the newest point
    EXPECT_TRUE(chart.scale.flags & kChartFollow);
    chart.Scroll(-15 * kMinute, 0);
    chart.AllowScroll();   // the next step starts left of the newest point
    EXPECT_FALSE(chart.scale.flags & kChartFollow);
    chart.AddChartPoint(0, kT0 + 31 * kMinute, 1);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 15 * kMinute);
    // With X scale 0 a scroll leaves follow as it is.
    chart.scale.xScale = 0;
    chart.AllowScroll();
    EXPECT_FALSE(chart.scale.flags & kChartFollow);
}

TEST(ChartStateTest, XScaleZeroLetsTheTimeAxisSizeItself) {
    TChartState chart = MakeChart(10);
    chart.scale.xScale = 0;
    chart.AddChartPoint(0, kT0 + 2 * kMinute, 1);
    chart.AddChartPoint(0, kT0 + 30 * kMinute, 3);
    chart.ApplyScaleX(800);
    EXPECT_FALSE(chart.scale.flags & kChartFollow);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0 + 2 * kMinute);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 30 * kMinute);
}

TEST(ChartStateTest, YScaleZeroSizesTheMaximumFromThePointsInTheWindow) {
    TChartState chart = MakeChart(10);
    chart.scale.yScale = 0;
    chart.AddChartPoint(0, kT0 + kMinute, 3);
    chart.AddChartPoint(0, kT0 + 2 * kMinute, 7);
    chart.ApplyScaleY();
    EXPECT_DOUBLE_EQ(ValueRange(chart).low, 0.0);
    EXPECT_DOUBLE_EQ(ValueRange(chart).high, 7.0);
}

TEST(ChartStateTest, ResizeBeforeLayoutLeavesTheWindow) {
    TChartState chart = MakeChart(10);
    chart.Resize(0);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).low, kT0);
    EXPECT_DOUBLE_EQ(TimeWindow(chart).high, kT0 + 10 * kMinute);
}

TEST(ChartStateTest, EachSeriesIsBoundedByTheChartsCapacity) {
    TChartState chart = MakeChart(10, 2, 1000);
    for (int i = 0; i < 5000; ++i) {
        chart.AddChartPoint(0, kT0 + i * 100.0, i);
        chart.AddChartPoint(1, kT0 + i * 100.0, -i);
    }
    EXPECT_EQ(chart.series[0].Size(), 1000u);
    EXPECT_EQ(chart.series[1].Size(), 1000u);
    EXPECT_DOUBLE_EQ(chart.MinXValue(), kT0 + 4000 * 100.0);
    EXPECT_DOUBLE_EQ(chart.MaxXValue(), kT0 + 4999 * 100.0);
}

}  // namespace
}  // namespace kelvora
