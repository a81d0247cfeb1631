/*
 * Supplies the shared recorder with the inverter's measurements: a table built once describes the
 * log columns and charts, and the overrides read the live data record on each call. Log and chart
 * values both pass through WordValue, so their sign and decimals agree. Logging options, counters
 * and the running flag stay in the panel state.
 */
#include "devices/inverter/vk5170recorder.h"

#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170texts.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

constexpr std::array<TRecorderChartFeed, kVk5170ChartFeeds.size()> kFeeds = [] {
    std::array<TRecorderChartFeed, kVk5170ChartFeeds.size()> feeds{};
    for (size_t k = 0; k < feeds.size(); ++k) feeds[k] = {kVk5170ChartFeeds[k].chart, kVk5170ChartFeeds[k].series};
    return feeds;
}();

const TRecorderTable& Table() {
    static const TRecorderTable table = [] {
        TRecorderTable t;
        t.identifier = QString::fromLatin1(kVk5170Profile.identifier);
        t.timeKey = QString::fromLatin1(Vk5170LogColumns[0]);
        // Column 0 is the time key, so channel k takes column k + 1 and mask bit k: channel 24 has
        // column 25 and bit 0x1000000.
        for (int k = 0; k < kVk5170LogChannelCount; ++k)
            t.channels.push_back({QString::fromLatin1(Vk5170LogColumns[k + 1]), 1u << k});
        t.charts = kVk5170Charts;
        t.feeds = kFeeds;
        return t;
    }();
    return table;
}

}  // namespace

TVk5170Recorder::TVk5170Recorder(const TVk5170Data& data) : TDeviceRecorder(Table()), data_(data) {}

// Finish runs here because the base destructor could no longer reach this class's overrides.
TVk5170Recorder::~TVk5170Recorder() { Finish(); }

TRecorderValue TVk5170Recorder::WordValue(const TVk5170Data& data, uint16_t word) {
    const auto& rows = Vk5170RegisterDescriptors[kVk5170Measure];
    if (word >= data.measure.size() || word >= rows.size()) return {};
    const TRegisterDescriptor& row = rows[word];
    const uint16_t raw = data.measure[word];
    // In a signed row raw 0xFFF6 becomes -10; with one decimal MeasureValue gives -1.0.
    return {row.valueType == kTypeS16 ? int64_t(int16_t(raw)) : int64_t(raw), row.decimals};
}

double TVk5170Recorder::MeasureValue(const TVk5170Data& data, uint16_t word) { return WordValue(data, word).Scaled(); }

TRecorderValue TVk5170Recorder::Value(size_t channel, uint16_t /*element*/) const {
    return WordValue(data_, uint16_t(channel));
}

double TVk5170Recorder::ChartValue(size_t feed) const { return MeasureValue(data_, kVk5170ChartFeeds[feed].word); }

TRecorderLogState TVk5170Recorder::LogState() const {
    TDcacBoxPanelState* state = data_.panel;
    if (!state) return {};
    return {state->logging.active.mask, state->logging.active.limit, &state->logLines, &state->logNewLines, &state->flags, kDcacLogRunning};
}

}  // namespace kelvora
