/*
 * Keeps the points of chart series in bounded rings and works out the time window and value range
 * to show. A point enters through TChartHistory::AddPoint; AddChartPoint checks its slot, appends
 * it to the ring and scrolls the window while following, and a new extreme leads to ApplyScaleY.
 * Drawing reads back through VisibleX, VisibleY and Decimate, which uses the block summaries that
 * Append maintains. Scaling, zooming and scrolling all rewrite the same two axes, so the latest
 * call decides the view. Nothing here locks, so use from several threads must be serialized by the
 * caller.
 */
#include "common/charthistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvora {

namespace {

constexpr double kMsPerMinute = 60000.0;
// The smallest span an axis is drawn with when its data give none (one
// point, or all points at one value).
constexpr double kMinTimeSpan = 1000.0;
constexpr double kMinValueSpan = 1.0;

}  // namespace

// --- Records ----------------------------------------------------------------

void ChartScaleInit(TChartScale& scale, uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale) {
    scale.flags = flags;
    scale.seriesCount = seriesCount;
    scale.xScale = xScale;
    scale.yScale = yScale;
}

uint16_t ChartSeriesInit(const TChartScale& scale, std::span<TChartSeriesSlot> seriesSlots, uint16_t flags, int16_t word1,
                         int16_t word2, uint16_t index) {
    // Both limits are needed, as the count and the slot array can differ: RemoveSeries sets the
    // count to 0 and leaves the slots.
    if (index >= scale.seriesCount || index >= seriesSlots.size()) return index;
    TChartSeriesSlot& slot = seriesSlots[index];
    slot.seriesColour = 0;
    slot.textColour = 0;
    slot.flags = flags;
    slot.word1 = word1;
    slot.word2 = word2;
    slot.index = index;
    return 0;
}

bool SanitizeValue(double* value) {
    if (value == nullptr || std::isfinite(*value)) return false;
    *value = -1.0;
    return true;
}

void ChartAutoScrollOn(TChartScale& scale) { scale.flags |= kChartFollow; }
// The complement is computed as int; the cast brings it back to 0xFFFE, which clears the follow
// bit and keeps the others.
void ChartAutoScrollOff(TChartScale& scale) { scale.flags &= uint16_t(~kChartFollow); }

// --- TChartPointRing ----------------------------------------------------------

TChartPointRing::TChartPointRing(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

// The value y is not checked here; AddChartPoint replaces one that is not finite before it gets
// this far.
bool TChartPointRing::Append(double x, double y) {
    if (!std::isfinite(x)) return false;
    // LowerBound's binary search depends on times that never decrease. After a point at 5000, one
    // at 4000 is stored at 5000.
    if (size_ > 0 && x < Back().x) x = Back().x;
    size_t k;
    if (size_ < capacity_) {
        // Still growing: the ring has not wrapped, so head_ is 0.
        if (points_.size() == points_.capacity() && points_.size() < capacity_) {
            // Reserving by hand keeps the request within the ring's capacity: 1024, 2048 and so on
            // by doubling, with the last step cut to capacity_.
            points_.reserve(std::min(capacity_, std::max<size_t>(1024, points_.size() * 2)));
        }
        k = points_.size();
        points_.push_back({x, y});
        ++size_;
    } else {
        // The ring is full, so the oldest point's cell takes the new one and head_ moves on to the
        // next oldest.
        k = head_;
        points_[k] = {x, y};
        if (++head_ == capacity_) head_ = 0;
    }
    const size_t b = k / kBlock;
    const auto at = uint16_t(k % kBlock);
    if (b >= blocks_.size()) blocks_.resize(b + 1);
    TBlock& block = blocks_[b];
    if (at == 0) {
        // The first cell of a block starts its summary afresh. After a wrap the later cells still
        // hold the oldest points, which the summary no longer covers until they are overwritten.
        block = TBlock{y, y, 0, 0};
    } else if (y < block.low) {
        block.low = y;
        block.lowAt = at;
    } else if (y > block.high) {
        block.high = y;
        block.highAt = at;
    }
    return true;
}

void TChartPointRing::Clear() {
    points_.clear();
    points_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    // Append fills from storage index 0 again, so a head_ left over from a wrapped ring would make
    // At read the wrong cells.
    head_ = 0;
    size_ = 0;
}

// Points before lo are older than x, and those from hi on are at or after it. For times 10, 20,
// 20, 30, searching 20 gives 1 and searching 25 gives 3.
size_t TChartPointRing::LowerBound(double x) const {
    size_t lo = 0;
    size_t hi = size_;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (At(mid).x < x) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool TChartPointRing::ValueAt(double t, double& value) const {
    // Once t is known to lie within the stored times, LowerBound returns an index below size_, so
    // At(i) is valid.
    if (size_ == 0 || std::isnan(t) || t < Front().x || t > Back().x) return false;
    const size_t i = LowerBound(t);
    const size_t j = i == 0 ? 0 : i - 1;
    const TChartPoint& a = At(j);
    const TChartPoint& b = At(i);
    // Equal only when i is 0 and both are the same point; otherwise a lies before t and b at or
    // after it, so the division has a width above zero.
    if (b.x == a.x) {
        value = a.y;
    } else {
        // Between (1000, 2) and (2000, 6), t = 1250 gives 2 + 4 * 0.25 = 3.
        value = a.y + (b.y - a.y) * ((t - a.x) / (b.x - a.x));
    }
    return true;
}

void TChartPointRing::Decimate(double x0, double x1, int columns, std::vector<TChartPoint>& out,
                               double rowHeight) const {
    out.clear();
    if (size_ == 0 || std::isnan(x0) || std::isnan(x1)) return;
    if (x1 < x0) std::swap(x0, x1);
    columns = std::max(columns, 1);
    const size_t first = LowerBound(x0);
    // One past the last point at or before x1.
    size_t end = LowerBound(x1);
    while (end < size_ && At(end).x == x1) ++end;

    if (first > 0) out.push_back(At(first - 1));
    const size_t inside = end - first;
    // Thinning gives at most two points per column, so a window with no more than that is passed
    // on whole: up to 1600 points for 800 columns.
    if (inside <= size_t(columns) * 2) {
        for (size_t i = first; i < end; ++i) out.push_back(At(i));
    } else {
        const double width = x1 - x0;
        // A window of zero width puts all its points in column 0 instead of dividing by zero.
        const double perColumn = width > 0.0 ? double(columns) / width : 0.0;
        const int lastColumn = columns - 1;
        auto columnOf = [&](double x) {
            // With 100 columns over 0..1000, x = 255 falls in column 25, while x = 1000 computes
            // to 100 and is held at 99.
            const int c = int((x - x0) * perColumn);
            return c < 0 ? 0 : (c > lastColumn ? lastColumn : c);
        };
        // Each column from its first point up to the first point of the
        // next column: whole blocks by their summaries, the rest point by
        // point.
        size_t index = first;
        while (index < end) {
            const TChartPoint& start = At(index);
            const int column = columnOf(start.x);
            double lowY = start.y, highY = start.y;
            size_t lowAt = index, highAt = index;
            // Starting one past index makes each round of the outer loop advance, even when the
            // very next point belongs to another column.
            size_t i = index + 1;
            while (i < end) {
                size_t k = head_ + i;
                if (k >= capacity_) k -= capacity_;
                if (k % kBlock == 0) {
                    // A whole block inside the column: its summary stands
                    // for its points. A block still being filled, or the
                    // one being overwritten (its first part the newest
                    // points, its rest the oldest), reaches past the
                    // newest point, so it never passes the length check.
                    const size_t length = std::min(kBlock, capacity_ - k);
                    // Times never decrease, so if the block's last point is in the column, the
                    // whole block is. The length test must come first, since points_ may end
                    // inside the block while the ring grows. The last block can be short: a
                    // capacity of 100 gives blocks of 32, 32, 32 and 4.
                    if (i + length <= end && columnOf(points_[k + length - 1].x) == column) {
                        const TBlock& block = blocks_[k / kBlock];
                        if (block.low < lowY) {
                            lowY = block.low;
                            // The summary holds offsets within the block; adding i turns them into
                            // indexes counted from the oldest point, as At expects.
                            lowAt = i + block.lowAt;
                        }
                        if (block.high > highY) {
                            highY = block.high;
                            highAt = i + block.highAt;
                        }
                        i += length;
                        continue;
                    }
                }
                // Point by point up to the next block or the next column.
                const size_t run = std::min({end - i, capacity_ - k, kBlock - k % kBlock});
                const TChartPoint* p = points_.data() + k;
                size_t n = 0;
                for (; n < run && columnOf(p[n].x) == column; ++n) {
                    const double y = p[n].y;
                    const bool lower = y < lowY;
                    const bool higher = y > highY;
                    lowY = lower ? y : lowY;
                    lowAt = lower ? i + n : lowAt;
                    highY = higher ? y : highY;
                    highAt = higher ? i + n : highAt;
                }
                i += n;
                if (n < run) break;   // the next column begins
            }
            // With the default rowHeight of 0.0 the second test never holds, so both extremes are
            // kept. With 0.5, a column spanning 3.1 to 3.4 gives just its lowest point.
            if (lowAt == highAt || highY - lowY < rowHeight) {
                out.push_back(At(lowAt));
            } else if (lowAt < highAt) {
                out.push_back(At(lowAt));
                out.push_back(At(highAt));
            } else {
                out.push_back(At(highAt));
                out.push_back(At(lowAt));
            }
            index = i;
        }
    }
    if (end < size_) out.push_back(At(end));
}

// Visits every point in the window, without the block summaries. low and high are left untouched
// when it returns false.
bool TChartPointRing::ValueRange(double x0, double x1, double& low, double& high) const {
    if (size_ == 0) return false;
    if (x1 < x0) std::swap(x0, x1);
    bool any = false;
    for (size_t i = LowerBound(x0); i < size_ && At(i).x <= x1; ++i) {
        const double y = At(i).y;
        if (!any) {
            low = high = y;
            any = true;
        } else {
            low = std::min(low, y);
            high = std::max(high, y);
        }
    }
    return any;
}

// --- TChartState -------------------------------------------------------------

void TChartState::InitScales(uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale) {
    ChartScaleInit(scale, flags, seriesCount, xScale, yScale);
    // The slot array only grows, so slots already filled keep their colours and flags.
    if (seriesSlots.size() < seriesCount) seriesSlots.resize(seriesCount);
}

uint16_t TChartState::InitSeriesSlot(uint16_t flags, int16_t word1, int16_t word2, uint16_t index) {
    return ChartSeriesInit(scale, seriesSlots, flags, word1, word2, index);
}

// Only missing series are appended; existing ones keep their points. first matters only when it
// exceeds end: (3, 1) gives a count of 3.
void TChartState::CreateSeries(uint16_t first, uint16_t end) {
    if (end < first) end = first;
    if (series.size() < end) {
        series.reserve(end);
        while (series.size() < end) series.emplace_back(capacity_);
    }
    if (seriesSlots.size() < end) seriesSlots.resize(end);
    scale.seriesCount = end;
    scale.highestSeriesCount = std::max(scale.highestSeriesCount, end);
}

// Reads xScale, so InitScales has to come first. An automatic maximum still shows start + span
// until the chart has points.
void TChartState::SetChartTimeWindow(double span, double start) {
    bottom.autoMinimum = false;
    bottom.autoMaximum = scale.xScale == 0;
    bottom.maximum = start + span;
    bottom.minimum = start;
}

void TChartState::SetChartValueRange(double maximum) {
    left.autoMinimum = false;
    left.autoMaximum = scale.yScale == 0;
    left.maximum = maximum;
    left.minimum = 0.0;
    defaultMaximum = maximum;
}

bool TChartState::AddChartPoint(uint16_t seriesIndex, double t, double y) {
    if (seriesIndex >= scale.seriesCount || seriesIndex >= series.size() || seriesIndex >= seriesSlots.size()) return false;
    if ((seriesSlots[seriesIndex].flags & kChartSeriesAccept) != kChartSeriesAccept) return false;
    // Done before the extremes are checked, so a NaN counts as -1.0 and can become the observed
    // minimum.
    SanitizeValue(&y);
    double axisMin = 0.0;
    double axisMax = 0.0;
    // Read before the point is appended: an automatic right edge would otherwise already include
    // it and the offset would never be positive.
    VisibleX(axisMin, axisMax);
    TChartPointRing& ring = series[seriesIndex];
    if (!ring.Append(t, y)) return false;

    if (scale.flags & kChartFollow) {
        // The axis scroll with its limit check: forward only when data lie
        // beyond the right edge, back only when data lie before the left
        // edge; the window keeps its width.
        const double offset = ring.Back().x - axisMax;
        // With the window at 0..600000, a point at 605000 gives an offset of 5000 and moves the
        // window to 5000..605000.
        const bool apply = (offset > 0.0 && MaxXValue() > axisMax) || (offset < 0.0 && MinXValue() < axisMin);
        if (apply) {
            bottom.autoMinimum = bottom.autoMaximum = false;
            bottom.minimum = axisMin + offset;
            bottom.maximum = axisMax + offset;
        }
    }

    bool extreme = false;
    // With a default maximum of 10, a value of 12 is a new extreme and a later 11 is not.
    if (y > defaultMaximum && y > scale.observedMax) {
        scale.observedMax = y;
        extreme = true;
    }
    if (y < 0.0 && y < scale.observedMin) {
        scale.observedMin = y;
        extreme = true;
    }
    return extreme;
}

void TChartState::ApplyScaleY() {
    // Observed extremes get 10 % headroom: default 10 and observed 12 give 13.2, which a yScale of
    // 500 then doubles to 26.4.
    const double ymax = std::max(defaultMaximum, scale.observedMax * 1.1);
    const double ymin = std::min(0.0, scale.observedMin * 1.1);
    if (scale.yScale != 0) {
        left.autoMinimum = false;
        left.autoMaximum = false;
        left.maximum = ymax * 1000.0 / scale.yScale;
        left.minimum = ymin * 1000.0 / scale.yScale;
    } else {
        left.autoMinimum = false;
        left.autoMaximum = true;
    }
}

void TChartState::ApplyScaleX(int width) {
    if (scale.xScale == 0) {
        bottom.autoMinimum = true;
        bottom.autoMaximum = true;
        bottom.minimum = 0.0;
        ChartAutoScrollOff(scale);
        return;
    }
    if (width <= 0) return;   // not laid out yet: the window stays
    // A width of 800 pixels with xScale 1000 gives 8 minutes, or 480000 ms.
    ApplyTimeSpan(double(width) * 10.0 / scale.xScale * kMsPerMinute);
}

void TChartState::ApplyTimeSpan(double span) {
    // Written as a negation so that NaN is turned away along with zero and negative spans.
    if (!(span > 0.0) || !std::isfinite(span)) return;
    const double maxX = MaxXValue();
    double axisMin = 0.0;
    double axisMax = 0.0;
    VisibleX(axisMin, axisMax);
    // With the left edge at 0 and a span of 600000, a newest point at 200000 leaves the window at
    // 0..600000, and one at 900000 gives 300000..900000.
    const double newMax = std::max(axisMin + span, maxX);
    bottom.autoMinimum = bottom.autoMaximum = false;
    bottom.maximum = newMax;
    bottom.minimum = newMax - span;
    ChartAutoScrollOn(scale);
}

// With no series left, UndoZoom, Resize and AllowScroll do nothing either.
void TChartState::RemoveSeries() {
    series.clear();
    scale.seriesCount = 0;
}

void TChartState::Zoom(double x0, double x1, double y0, double y1) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    bottom = TChartAxis{x0, x1, false, false};
    left = TChartAxis{y0, y1, false, false};
    // Follow has to go off, or the next point beyond the right edge would move the zoomed window
    // away.
    ChartAutoScrollOff(scale);
}

// Does not restore the ranges held before the zoom; it computes them anew from the scales and the
// current data.
void TChartState::UndoZoom(int width) {
    if (!HasSeries()) return;
    ApplyScaleX(width);
    ApplyScaleY();
}

// Takes the same steps as UndoZoom, so a zoomed or scrolled view is given up here.
void TChartState::Resize(int width) {
    if (!HasSeries()) return;
    ApplyScaleX(width);
    ApplyScaleY();
}

void TChartState::AllowScroll() {
    if (!HasSeries() || scale.xScale == 0) return;
    double axisMin = 0.0;
    double axisMax = 0.0;
    VisibleX(axisMin, axisMax);
    // Judges the window as it stands before the step; Scroll itself leaves the follow flag alone.
    if (axisMax >= MaxXValue()) ChartAutoScrollOn(scale);
    else ChartAutoScrollOff(scale);
}

void TChartState::Scroll(double dx, double dy) {
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
    // Both ranges are read before either axis changes, because VisibleY depends on the time
    // window. Automatic ends are thereby fixed at their drawn values and then shifted.
    VisibleX(x0, x1);
    VisibleY(y0, y1);
    bottom = TChartAxis{x0 + dx, x1 + dx, false, false};
    left = TChartAxis{y0 + dy, y1 + dy, false, false};
}

// Each ring is in time order, so its last point is enough. The start value of 0.0 is also the
// lowest result.
double TChartState::MaxXValue() const {
    double m = 0.0;
    for (const TChartPointRing& ring : series) {
        if (!ring.Empty()) m = std::max(m, ring.Back().x);
    }
    return m;
}

double TChartState::MinXValue() const {
    double m = std::numeric_limits<double>::infinity();
    for (const TChartPointRing& ring : series) {
        if (!ring.Empty()) m = std::min(m, ring.Front().x);
    }
    return std::isinf(m) ? 0.0 : m;
}

bool TChartState::HasPoints() const {
    return std::any_of(series.begin(), series.end(), [](const TChartPointRing& r) { return !r.Empty(); });
}

void TChartState::VisibleX(double& x0, double& x1) const {
    x0 = bottom.minimum;
    x1 = bottom.maximum;
    // Without points the automatic ends keep the stored limits.
    if ((bottom.autoMinimum || bottom.autoMaximum) && HasPoints()) {
        if (bottom.autoMinimum) x0 = MinXValue();
        if (bottom.autoMaximum) x1 = MaxXValue();
    }
    // A single point at 5000 with both ends automatic is shown as 5000..6000.
    if (!(x1 > x0)) x1 = x0 + kMinTimeSpan;
}

void TChartState::VisibleY(double& y0, double& y1) const {
    y0 = left.minimum;
    y1 = left.maximum;
    if (left.autoMinimum || left.autoMaximum) {
        double x0 = 0.0, x1 = 0.0;
        VisibleX(x0, x1);
        bool any = false;
        double low = 0.0, high = 0.0;
        for (const TChartPointRing& ring : series) {
            double l = 0.0, h = 0.0;
            // A series with no point in the window is left out; if that goes for all of them, the
            // stored limits stand.
            if (!ring.ValueRange(x0, x1, l, h)) continue;
            low = any ? std::min(low, l) : l;
            high = any ? std::max(high, h) : h;
            any = true;
        }
        if (any) {
            if (left.autoMinimum) y0 = low;
            if (left.autoMaximum) y1 = high;
        }
    }
    if (!(y1 > y0)) y1 = y0 + kMinValueSpan;
}

// --- TChartHistory --------------------------------------------------------------

TChartHistory::TChartHistory(std::span<const TChartHistoryDef> charts, double startMs, double spanMs,
                             uint16_t flags, uint16_t xScale, uint16_t yScale, size_t capacity) {
    for (const TChartHistoryDef& def : charts) {
        TChartState& chart = charts_.emplace_back(capacity);
        const uint16_t count = std::max<uint16_t>(def.seriesCount, 1);
        // Must precede the other calls: InitSeriesSlot refuses indexes at or above the series
        // count, and the two range setters read the scales.
        chart.InitScales(flags, count, xScale, yScale);
        for (uint16_t k = 0; k < count; ++k) chart.InitSeriesSlot(kChartSeriesAccept, 0, 0, k);
        chart.CreateSeries(0, count);
        chart.SetChartTimeWindow(spanMs, startMs);
        chart.SetChartValueRange(def.defaultMaximum);
    }
}

void TChartHistory::AddPoint(size_t chart, uint16_t series, double t, double y) {
    if (chart >= charts_.size()) return;
    // Rescaling straight away means a new extreme also replaces a value range set by Zoom or
    // Scroll.
    if (charts_[chart].AddChartPoint(series, t, y)) charts_[chart].ApplyScaleY();
}

}  // namespace kelvora
