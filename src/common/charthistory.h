// The data side of the statistics charts of the device panels: the scale
// record of a chart (TChartScale), the record of each series
// (TChartSeriesSlot), the operations that fill them, the points of every
// series in a bounded ring, and the time window and value range of a chart
// with the follow, zoom, scroll and rescale rules. No widgets: the chart page
// (ui/chartpage.h) draws what this holds.
//
// Times are milliseconds since 1970-01-01 00:00 UTC (as QDateTime and the
// date-time axis take them), shown in local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kelvora {

// --- Records ----------------------------------------------------------------

// One per chart.
struct TChartScale {
    uint16_t flags = 0;               // kChartFollow
    uint16_t seriesCount = 0;         // series indexes at or above it are refused
    uint16_t highestSeriesCount = 0;  // the largest series count the chart ever had
    uint16_t xScale = 0;              // 0: the time axis sizes itself; else the window spans width * 10 / xScale minutes
    uint16_t yScale = 0;              // 0: the value axis sizes its maximum itself; else the range * 1000 / yScale
    double observedMax = 0.0;         // largest value seen above the default maximum
    double observedMin = 0.0;         // smallest value seen below 0.0
};
// The time window moves with the newest point.
constexpr uint16_t kChartFollow = 0x0001;

// One per series.
struct TChartSeriesSlot {
    uint32_t seriesColour = 0;   // line colour and background of its status panel (0xAARRGGBB)
    uint32_t textColour = 0;     // colour of the value text in its status panel
    uint16_t flags = 0;          // kChartSeriesAccept
    int16_t word1 = 0;
    int16_t word2 = 0;
    uint16_t index = 0;          // the series index within its chart
};
// Points are taken only while both bits are set.
constexpr uint16_t kChartSeriesAccept = 0xC000;

// Sets flags, series count and both scales; the highest series count and the
// observed extremes stay.
void ChartScaleInit(TChartScale& scale, uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale);
// Fills slot index (colours black, the flags, the words, the index) and
// returns 0; refused, returning index, when index is not below the series
// count (or beyond the slot array).
uint16_t ChartSeriesInit(const TChartScale& scale, std::span<TChartSeriesSlot> seriesSlots, uint16_t flags, int16_t word1,
                         int16_t word2, uint16_t index);
// A NaN or infinite value becomes -1.0; true when it was replaced.
bool SanitizeValue(double* value);
void ChartAutoScrollOn(TChartScale& scale);
void ChartAutoScrollOff(TChartScale& scale);

// --- Points -----------------------------------------------------------------

struct TChartPoint {
    double x = 0.0;   // time, ms since the epoch
    double y = 0.0;
};

// Points of one series in time order, at most capacity of them: when the ring
// is full the oldest point gives way. Storage grows with the points up to the
// capacity. A point older than the newest one is put at the newest time, so
// the times never decrease (a wall clock set back does not break the order).
class TChartPointRing {
public:
    explicit TChartPointRing(size_t capacity);

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    size_t Capacity() const { return capacity_; }
    // Point i counted from the oldest; i below Size().
    const TChartPoint& At(size_t i) const {
        size_t k = head_ + i;
        if (k >= capacity_) k -= capacity_;
        return points_[k];
    }
    const TChartPoint& Front() const { return At(0); }
    const TChartPoint& Back() const { return At(size_ - 1); }
    // Appends (x, y); a point with a time that is not finite is dropped
    // (false).
    bool Append(double x, double y);
    void Clear();

    // The first index whose time is at or after x (Size() when none).
    size_t LowerBound(double x) const;
    // The value at time t from the two neighbouring points: the first point
    // at or after t and the one before it, joined by a straight line; with
    // two points of equal time the earlier one's value. False when t lies
    // outside [oldest time, newest time].
    bool ValueAt(double t, double& value) const;
    // The points that draw the window [x0, x1] on columns pixel columns:
    // the point before the window and the one after it (so the line reaches
    // both edges), and inside it every point when they are few, else the
    // lowest and the highest point of each column in their time order; a
    // column whose values differ by less than rowHeight (one pixel row of
    // the value axis) draws as its lowest point alone. out is replaced.
    void Decimate(double x0, double x1, int columns, std::vector<TChartPoint>& out, double rowHeight = 0.0) const;
    // The lowest and highest value of the points in [x0, x1]; false when none.
    bool ValueRange(double x0, double x1, double& low, double& high) const;

private:
    // The lowest and highest value of a block of kBlock points of the
    // storage (offsets within the block), so a wide window is thinned
    // without visiting every point.
    static constexpr size_t kBlock = 32;
    struct TBlock {
        double low = 0.0;
        double high = 0.0;
        uint16_t lowAt = 0;
        uint16_t highAt = 0;
    };
    size_t capacity_;
    size_t head_ = 0;   // index of the oldest point in points_
    size_t size_ = 0;
    std::vector<TChartPoint> points_;
    std::vector<TBlock> blocks_;
};

// Points per series by default: a day of replies at four a second.
constexpr size_t kChartDefaultCapacity = 24u * 3600u * 4u;

// --- One chart --------------------------------------------------------------

// One axis: its range and which ends size themselves from the data.
struct TChartAxis {
    double minimum = 0.0;
    double maximum = 0.0;
    bool autoMinimum = false;
    bool autoMaximum = false;
};

// The data of one chart: its scale record, series slots and points, the time
// axis (bottom) and value axis (left) and its default value maximum (the
// default minimum is 0.0).
class TChartState {
public:
    explicit TChartState(size_t capacity = kChartDefaultCapacity) : capacity_(capacity) {}

    TChartScale scale;
    std::vector<TChartSeriesSlot> seriesSlots;
    std::vector<TChartPointRing> series;
    TChartAxis bottom;
    TChartAxis left;
    double defaultMaximum = 0.0;

    // ChartScaleInit on the chart's scale; the slot array grows to the series count.
    void InitScales(uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale);
    // ChartSeriesInit on the chart's slots.
    uint16_t InitSeriesSlot(uint16_t flags, int16_t word1, int16_t word2, uint16_t index);
    // Creates series first .. end - 1 (empty); the series count becomes end,
    // the highest series count the larger of it and end.
    void CreateSeries(uint16_t first, uint16_t end);
    bool HasSeries() const { return !series.empty(); }

    // Time window [start, start + span] (ms); the maximum sizes itself only
    // with X scale 0.
    void SetChartTimeWindow(double span, double start);
    // Value range [0, maximum], maximum being the default maximum; the
    // maximum sizes itself only with Y scale 0.
    void SetChartValueRange(double maximum);

    // Adds (t, y) to series: refused (false) for a series index at or above
    // the series count or a slot without kChartSeriesAccept. NaN or infinity
    // is added as -1.0. While following, the window scrolls to the point.
    // True when y is a new extreme (above the default maximum and the
    // observed maximum, or below 0.0 and the observed minimum): the caller
    // then calls ApplyScaleY before the next point.
    bool AddChartPoint(uint16_t seriesIndex, double t, double y);

    // The value range from the default maximum and the observed extremes.
    void ApplyScaleY();
    // The time window for a chart width pixels wide: width * 10 / X scale
    // minutes, ending at the newest point when the data reach beyond the
    // window's left edge + span; follow on. With X scale 0 the axis sizes
    // itself and follow is off.
    void ApplyScaleX(int width);
    // The same steps for a window of spanMs milliseconds (a chart that
    // sizes its window by another rule): the window ends at the newest
    // point when the data reach beyond the left edge + span, else it keeps
    // its left edge; follow on.
    void ApplyTimeSpan(double spanMs);
    // Removes every series with its points; the series count becomes 0 (the
    // highest series count and the slots stay). Points for any series are
    // refused from then on.
    void RemoveSeries();

    // User actions.
    void Zoom(double x0, double x1, double y0, double y1);   // follow off
    void UndoZoom(int width);                                // ApplyScaleX, ApplyScaleY
    void Resize(int width);                                  // ApplyScaleX, ApplyScaleY
    // Before each step of a user scroll: with X scale not 0, follow on when
    // the window's right edge is at or beyond the newest point, else off.
    void AllowScroll();
    // Moves both axes by (dx, dy); their automatic modes go off.
    void Scroll(double dx, double dy);

    // Oldest and newest time over the chart's series; MaxXValue 0.0 when
    // there are no points.
    double MaxXValue() const;
    double MinXValue() const;
    bool HasPoints() const;

    // The ranges as drawn: an automatic end takes its value from the data
    // (the time axis from all points, the value axis from the points in the
    // time window).
    void VisibleX(double& x0, double& x1) const;
    void VisibleY(double& y0, double& y1) const;

private:
    size_t capacity_;
};

// --- A device's measurement history ------------------------------------------

// One chart of a history: its series count and default value maximum.
struct TChartHistoryDef {
    uint16_t seriesCount = 1;
    double defaultMaximum = 10.0;
};

// The measurement history of a device: the chart data of each of its charts.
// The device fills it with every measurement reply, whether or not a panel
// shows it; a chart page may show it (ui/chartpage.h) for as long as the
// history lives.
class TChartHistory {
public:
    // Every chart as a chart page sets up its own: the scales, one accepting
    // slot per series, empty series, the time window (span ms from startMs)
    // and the value range with the chart's default maximum.
    TChartHistory(std::span<const TChartHistoryDef> charts, double startMs, double spanMs = 10 * 60000.0,
                  uint16_t flags = kChartFollow, uint16_t xScale = 1000, uint16_t yScale = 1000,
                  size_t capacity = kChartDefaultCapacity);
    TChartHistory(const TChartHistory&) = delete;
    TChartHistory& operator=(const TChartHistory&) = delete;

    size_t ChartCount() const { return charts_.size(); }
    TChartState& Chart(size_t chart) { return charts_[chart]; }
    const TChartState& Chart(size_t chart) const { return charts_[chart]; }

    // AddChartPoint and, when the point is a new extreme, ApplyScaleY. A
    // chart outside the history adds nothing.
    void AddPoint(size_t chart, uint16_t series, double t, double y);

private:
    std::deque<TChartState> charts_;   // their addresses stay
};

}  // namespace kelvora
