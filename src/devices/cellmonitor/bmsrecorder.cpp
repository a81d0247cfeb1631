/*
 * Feeds the cell monitor's decoded values to the shared recorder for its charts and CSV log.
 * Constant tables tie measurement words to charts and log columns; the overrides look a value up
 * by feed or channel number and return it by the decimals of its descriptor row. No value is
 * cached, so a reply must be decoded into the record before a point or line is taken from it. Log
 * mask, size limit and line counters stay in the panel state.
 */
#include "devices/cellmonitor/bmsrecorder.h"

#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmstexts.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

// Words of the measurement image.
constexpr uint16_t kPackVoltage = 9, kPackCurrent = 11, kPackCurrentAverage = 15;
constexpr uint16_t kCellVoltageAverage = 16, kCellVoltageMax = 17, kCellVoltageMin = 18;
constexpr uint16_t kCellTempAverage = 19, kCellTempMax = 20, kCellTempMin = 21, kTempAmbient = 22;
constexpr uint16_t kRelativeStateCharge = 23, kAbsoluteStateCharge = 24;
constexpr uint16_t kRemainingPackCapacity = 27, kFullChargeCapacity = 29;

// The fourteen charted values, in chart order.
constexpr std::array<uint16_t, kKmuChartSeries> kChartWords{
    kPackVoltage,     kPackCurrent,     kPackCurrentAverage, kCellVoltageAverage, kCellVoltageMax,
    kCellVoltageMin,  kCellTempAverage, kCellTempMax,        kCellTempMin,        kTempAmbient,
    kRelativeStateCharge, kAbsoluteStateCharge, kRemainingPackCapacity, kFullChargeCapacity};
// Chart of each of them.
constexpr std::array<uint8_t, kKmuChartSeries> kChartOf{0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5};

// The single values of the log, mask bits 0 to 9; the per-cell ones follow.
constexpr std::array<uint16_t, 10> kLogWords{kPackVoltage,    kPackCurrent,   kCellVoltageAverage, kCellVoltageMax,
                                             kCellVoltageMin, kCellTempAverage, kCellTempMax,      kCellTempMin,
                                             kTempAmbient,    kRemainingPackCapacity};

// A measurement word as its integer, signed or unsigned by its row.
TRecorderValue MeasureValue(const TBmsData& data, uint16_t word) {
    const TRegisterDescriptor& row = BmsRegisterDescriptors[kBmsMeasure][word];
    uint64_t value = 0;
    // A word that cannot be fetched counts as 0 but keeps its row's decimals.
    if (!GetRegisterValue(data.measureRead.data(), data.measureRead.size(), word, row, value)) return {0, row.decimals};
    // The cast to the register's own width restores the sign: the word 0xFFFF becomes -1 here, not
    // 65535.
    if (row.valueType == kTypeS16) return {int16_t(uint16_t(value)), row.decimals};
    if (row.valueType == kTypeS32) return {int32_t(uint32_t(value)), row.decimals};
    return {int64_t(uint32_t(value)), row.decimals};
}

constexpr std::array<TRecorderChartFeed, kKmuChartSeries> kFeeds = [] {
    std::array<TRecorderChartFeed, kKmuChartSeries> feeds{};
    for (int k = 0; k < kKmuChartSeries; ++k) {
        uint16_t series = 0;
        // Counts the values just before k on the same chart: value 8 is on chart 3, as are 7 and
        // 6, so it becomes series 2. This works only while the values of one chart stand side by
        // side in kChartOf.
        for (int j = k - 1; j >= 0 && kChartOf[size_t(j)] == kChartOf[size_t(k)]; --j) ++series;
        feeds[size_t(k)] = {kChartOf[size_t(k)], series};
    }
    return feeds;
}();

const TRecorderTable& Table() {
    static const TRecorderTable table = [] {
        TRecorderTable t;
        t.identifier = QString::fromLatin1(kBmsProfile.identifier);
        const QStringList& keys = BmsLogColumns();
        t.timeKey = keys.value(0);
        // Key 0 is the time column, so channel k takes key k + 1 and mask bit k; from k = 10 on a
        // channel is per cell. Value() relies on the same numbering.
        for (int k = 0; k < kKmuLogColumnCount; ++k)
            t.channels.push_back({keys.value(k + 1), 1u << k, k >= int(kLogWords.size())});
        t.charts = kKmuCharts;
        t.feeds = kFeeds;
        return t;
    }();
    return table;
}

}  // namespace

TBmsRecorder::TBmsRecorder(const TBmsData& data, size_t capacity) : TDeviceRecorder(Table(), capacity), data_(data) {}

// Finish() has to run here: once this destructor is done, the base can no longer reach the
// overrides that supply the values.
TBmsRecorder::~TBmsRecorder() { Finish(); }

std::array<double, kKmuChartSeries> TBmsRecorder::ChartValues(const TBmsData& data) {
    std::array<double, kKmuChartSeries> values{};
    for (size_t k = 0; k < kChartWords.size(); ++k) values[k] = MeasureValue(data, kChartWords[k]).Scaled();
    return values;
}

std::pair<int, int> TBmsRecorder::ChartSeriesOf(int k) {
    if (k < 0 || k >= kKmuChartSeries) return {0, 0};
    return {kFeeds[size_t(k)].chart, kFeeds[size_t(k)].series};
}

double TBmsRecorder::ChartValue(size_t feed) const { return MeasureValue(data_, kChartWords[feed]).Scaled(); }

uint16_t TBmsRecorder::Elements() const { return BmsCellCount(data_); }

// The cell is not checked here: it must stay below Elements(), at most 200, the size of the cell
// arrays. Channels 10, 11 and 12 become cases 0, 1 and 2.
TRecorderValue TBmsRecorder::Value(size_t channel, uint16_t cell) const {
    if (channel < kLogWords.size()) return MeasureValue(data_, kLogWords[channel]);
    switch (channel - kLogWords.size()) {
    case 0: return {data_.cellVoltageRead[cell], BmsRegisterDescriptors[kBmsCellVoltage][0].decimals};
    case 1: return {int16_t(data_.cellTempRead[cell]), BmsRegisterDescriptors[kBmsCellTemp][0].decimals};
    default: return {data_.cellStatusRead[cell], BmsRegisterDescriptors[kBmsCellStatus][0].decimals};
    }
}

TRecorderLogState TBmsRecorder::LogState() const {
    TKmuPanelState* state = data_.panelState;
    // Without a bound panel state there is no mask and no counter to point to.
    if (!state) return {};
    return {state->logging.active.mask, state->logging.active.limit, &state->logLineCount, &state->logNewLineCount, &state->logFlags,
            kKmuLogRunStarted};
}

}  // namespace kelvora
