/*
 * Supplies the charger's charts and CSV log with values from its measurement image. One table,
 * built on first use, fixes the channel order; ValueOf must follow the same order. Values are read
 * from the referenced record at each call, so it must outlive the recorder.
 */
#include "devices/charger/ferrantrecorder.h"

#include "devices/charger/ferrantprofile.h"

namespace kelvora {

namespace {

namespace r = ferrant;

// Charge current (10 A), battery voltage (15 V), three temperatures (40 °C).
constexpr std::array<TChartHistoryDef, 3> kCharts{{{1, 10.0}, {1, 15.0}, {3, 40.0}}};
// The five measurements in channel order: current to chart 0, voltage to
// chart 1, the temperatures to chart 2.
constexpr std::array<TRecorderChartFeed, 5> kFeeds{{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}};

const TRecorderTable& Table() {
    static const TRecorderTable table = [] {
        TRecorderTable t;
        t.identifier = QString::fromLatin1(kFerrantProfile.identifier);
        const auto& keys = FerrantLogColumns();
        t.timeKey = keys[0];
        // Column 0 is the time, so column k gets mask bit k - 1: column 1 gives 0x01, column 5
        // gives 0x10.
        for (size_t k = 1; k < keys.size(); ++k) t.channels.push_back({keys[k], 1u << (k - 1)});
        t.charts = kCharts;
        t.feeds = kFeeds;
        return t;
    }();
    return table;
}

}  // namespace

TFerrantRecorder::TFerrantRecorder(const TFerrantData& data) : TDeviceRecorder(Table()), data_(data) {}

// Called here because virtual calls made from the base destructor no longer reach this class's
// overrides.
TFerrantRecorder::~TFerrantRecorder() { Finish(); }

TRecorderValue TFerrantRecorder::ValueOf(const TFerrantData& data, size_t channel) {
    const auto& m = data.readMeasure;
    switch (channel) {
    case 0: return {FerrantSignedPairValue(m, r::kChargeCurrent), 2};
    case 1: return {FerrantSignedPairValue(m, r::kBatteryVoltage), 3};
    // The cast keeps the sign: 0xFFF6 is -10, or -1.0 with one decimal.
    case 2: return {int16_t(m[r::kBatteryTemp]), 1};
    case 3: return {int16_t(m[r::kDeviceTemp1]), 1};
    default: return {int16_t(m[r::kDeviceTemp2]), 1};
    }
}

TRecorderValue TFerrantRecorder::Value(size_t channel, uint16_t /*element*/) const { return ValueOf(data_, channel); }

TRecorderLogState TFerrantRecorder::LogState() const {
    TChrgNetPanelState* state = data_.panelState;
    if (!state) return {};
    return {state->logging.active.mask, state->logging.active.limit, &state->logLines, &state->newLogLines, &state->flags,
            kChrgNetLogRunning};
}

}  // namespace kelvora
