#include "devices/inverter/vk5170recorder.h"

#include <QStringList>

#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170texts.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

QStringList LogColumns() {
    QStringList columns;
    for (const char* key : Vk5170LogColumns) columns << QString::fromLatin1(key);
    return columns;
}

}  // namespace

// Ten minutes from now, follow on, both scales 1000.
TVk5170Recorder::TVk5170Recorder()
    : log_(QString::fromLatin1(kVk5170Profile.identifier), LogColumns()),
      history_(kVk5170Charts, double(QDateTime::currentDateTime().toMSecsSinceEpoch())) {}

double TVk5170Recorder::MeasureValue(const TVk5170Data& data, uint16_t word) {
    const auto& rows = Vk5170RegisterDescriptors[kVk5170Measure];
    if (word >= data.measure.size() || word >= rows.size()) return 0.0;
    const TRegisterDescriptor& row = rows[word];
    const uint16_t raw = data.measure[word];
    return row.valueType == kTypeS16 ? SignedScaledValue(int16_t(raw), row.decimals)
                                     : UnsignedScaledValue(raw, row.decimals);
}

std::array<double, kVk5170LogChannelCount> TVk5170Recorder::LogValues(const TVk5170Data& data) {
    std::array<double, kVk5170LogChannelCount> values{};
    for (uint16_t k = 0; k < kVk5170LogChannelCount; ++k) values[k] = MeasureValue(data, k);
    return values;
}

void TVk5170Recorder::AddChartPoints(const TVk5170Data& data) {
    const double t = double(Now().toMSecsSinceEpoch());
    for (const TVk5170ChartFeed& feed : kVk5170ChartFeeds)
        history_.AddPoint(feed.chart, feed.series, t, MeasureValue(data, feed.word));
}

void TVk5170Recorder::SyncLogState(const TVk5170Data& data) {
    TDcacBoxPanelState* state = data.panel;
    if (!state) return;
    state->logLines = log_.Lines();
    state->logNewLines = log_.NewLines();
    if (log_.Running())
        state->flags |= kDcacLogRunning;
    else
        state->flags &= uint16_t(~kDcacLogRunning);
}

void TVk5170Recorder::LogMeasurement(const TVk5170Data& data) {
    const TDcacBoxPanelState* state = data.panel;
    if (!state) return;
    const uint32_t mask = state->logging.active.mask & kVk5170LogChannels;
    if (mask == 0) return;
    log_.LogMeasurement(Now(), mask, state->logging.active.limit, LogValues(data));
    SyncLogState(data);
}

void TVk5170Recorder::StopLogging(const TVk5170Data& data) {
    if (log_.Running()) log_.StopLogging(data.panel ? data.panel->logging.active.limit : 0);
    SyncLogState(data);
}

}  // namespace kelvora
