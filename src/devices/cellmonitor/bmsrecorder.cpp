#include "devices/cellmonitor/bmsrecorder.h"

#include <algorithm>

#include <QString>
#include <QStringList>

#include "common/datetimeformat.h"
#include "common/textfile.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmstexts.h"
#include "link/registercodec.h"
#include "platform/cp1251.h"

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

// The single values of the log, mask bits 0 to 9.
constexpr std::array<uint16_t, 10> kLogWords{kPackVoltage,    kPackCurrent,   kCellVoltageAverage, kCellVoltageMax,
                                             kCellVoltageMin, kCellTempAverage, kCellTempMax,      kCellTempMin,
                                             kTempAmbient,    kRemainingPackCapacity};

const QString kLineTimePattern = QStringLiteral("yyyy_mm_dd_hh:nn.ss.zz");

// Value types of the descriptor rows.
constexpr uint16_t kTypeS16 = 2, kTypeS32 = 4;

// A register of an image as its integer: signed or unsigned by its row.
int64_t RawValue(const uint16_t* image, size_t count, size_t i, const TRegisterDescriptor& row) {
    uint64_t value = 0;
    if (!GetRegisterValue(image, count, i, row, value)) return 0;
    if (row.valueType == kTypeS16) return int16_t(uint16_t(value));
    if (row.valueType == kTypeS32) return int32_t(uint32_t(value));
    return int64_t(uint32_t(value));
}

int64_t MeasureRaw(const TBmsData& data, uint16_t word) {
    return RawValue(data.measureRead.data(), data.measureRead.size(), word, BmsRegisterDescriptors[kBmsMeasure][word]);
}

unsigned MeasureDecimals(uint16_t word) { return BmsRegisterDescriptors[kBmsMeasure][word].decimals; }

double Scaled(int64_t raw, unsigned decimals) {
    return raw < 0 || raw <= INT32_MAX ? SignedScaledValue(int32_t(raw), decimals)
                                       : UnsignedScaledValue(uint32_t(raw), decimals);
}

// raw / 10^decimals as "0.000" with '.' (the caller puts the regional
// separator in its place when it is not '.'): exact integer arithmetic for up
// to three decimals, as a rounding of the quotient to three decimals gives.
void AppendValue(QByteArray& out, int64_t raw, unsigned decimals, char separator) {
    if (decimals > 3) {
        out += FormatFixed(Scaled(raw, decimals), 3, QLatin1Char(separator)).toLatin1();
        return;
    }
    int64_t v = raw;
    for (unsigned k = decimals; k < 3; ++k) v *= 10;
    if (v < 0) out += '-';
    const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char digits[24];
    int n = 0;
    uint64_t whole = magnitude / 1000;
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0) out += digits[--n];
    const auto frac = unsigned(magnitude % 1000);
    out += separator;
    out += char('0' + frac / 100);
    out += char('0' + frac / 10 % 10);
    out += char('0' + frac % 10);
}

}  // namespace

TBmsRecorder::TBmsRecorder(const TBmsData& data, size_t capacity)
    : data_(data), log_(QString::fromLatin1(kBmsProfile.identifier), BmsLogColumns()),
      history_(kKmuCharts, double(QDateTime::currentDateTime().toMSecsSinceEpoch()), 10 * 60000.0, kChartFollow, 1000,
               1000, capacity) {
    log_.SetHeaderBuilder([this] { return BuildLogHeader(); });
}

TBmsRecorder::~TBmsRecorder() {
    // Written while the header can still be built from the record.
    StopLogging();
    // A file that could not be written now gets one more try as the log
    // ends, with the header of this moment.
    log_.SetHeaderBuilder([header = BuildLogHeader()] { return header; });
}

std::array<double, kKmuChartSeries> TBmsRecorder::ChartValues(const TBmsData& data) {
    std::array<double, kKmuChartSeries> values{};
    for (size_t k = 0; k < kChartWords.size(); ++k)
        values[k] = Scaled(MeasureRaw(data, kChartWords[k]), MeasureDecimals(kChartWords[k]));
    return values;
}

std::pair<int, int> TBmsRecorder::ChartSeriesOf(int k) {
    if (k < 0 || k >= kKmuChartSeries) return {0, 0};
    const int chart = kChartOf[size_t(k)];
    int series = 0;
    for (int j = k - 1; j >= 0 && kChartOf[size_t(j)] == chart; --j) ++series;
    return {chart, series};
}

void TBmsRecorder::AddChartPoints() {
    const double t = double(Now().toMSecsSinceEpoch());
    const std::array<double, kKmuChartSeries> values = ChartValues(data_);
    for (int k = 0; k < kKmuChartSeries; ++k) {
        const auto [chart, series] = ChartSeriesOf(k);
        history_.AddPoint(size_t(chart), uint16_t(series), t, values[size_t(k)]);
    }
}

QByteArray TBmsRecorder::BuildLogHeader() const {
    const QStringList& columns = BmsLogColumns();
    QByteArray text;
    const uint16_t cells = BmsCellCount(data_);
    text.reserve(200 + cells * 40);
    for (int k = 0; k <= 10 && k < columns.size(); ++k) {
        text += columns[k].toLatin1();
        text += FieldSeparator;
    }
    const QByteArray perCell[3] = {columns.value(11).toLatin1(), columns.value(12).toLatin1(),
                                   columns.value(13).toLatin1()};
    for (uint16_t i = 0; i < cells; ++i) {
        const QByteArray number = QByteArray::number(i);
        for (const QByteArray& key : perCell) {
            text += key;
            text += number;
            text += FieldSeparator;
        }
    }
    text += CrLf;
    return text;
}

QByteArray TBmsRecorder::BuildLogLine(const QDateTime& time, uint32_t mask) const {
    const QChar decimal = LocaleDecimalSeparator();
    const bool asciiDecimal = decimal.unicode() < 0x80;
    const char separator = asciiDecimal ? char(decimal.unicode()) : '.';
    const uint16_t cells = BmsCellCount(data_);

    QByteArray body;
    body.reserve(120 + cells * 22);
    for (size_t k = 0; k < kLogWords.size(); ++k) {
        if ((mask >> k) & 1u)
            AppendValue(body, MeasureRaw(data_, kLogWords[k]), MeasureDecimals(kLogWords[k]), separator);
        body += FieldSeparator;
    }
    const TRegisterDescriptor& voltageRow = BmsRegisterDescriptors[kBmsCellVoltage][0];
    const TRegisterDescriptor& tempRow = BmsRegisterDescriptors[kBmsCellTemp][0];
    const TRegisterDescriptor& statusRow = BmsRegisterDescriptors[kBmsCellStatus][0];
    const bool voltage = mask & kKmuLogCellVoltage, temp = mask & kKmuLogCellTemp, status = mask & kKmuLogCellStatus;
    for (uint16_t i = 0; i < cells; ++i) {
        if (voltage) AppendValue(body, data_.cellVoltageRead[i], voltageRow.decimals, separator);
        body += FieldSeparator;
        if (temp) AppendValue(body, int16_t(data_.cellTempRead[i]), tempRow.decimals, separator);
        body += FieldSeparator;
        if (status) AppendValue(body, data_.cellStatusRead[i], statusRow.decimals, separator);
        body += FieldSeparator;
    }
    body += CrLf;
    if (!asciiDecimal) body = EncodeCp1251(QString::fromLatin1(body).replace(QLatin1Char('.'), decimal));

    QString stamp = FormatDateTimePattern(time, kLineTimePattern, LocaleTimeSeparator());
    stamp += QLatin1StringView(FieldSeparator);
    QByteArray line = EncodeCp1251(stamp);
    line += body;
    return line;
}

void TBmsRecorder::SyncLogState() {
    TKmuPanelState* state = data_.panelState;
    if (!state) return;
    state->logLineCount = log_.Lines();
    state->logNewLineCount = log_.NewLines();
    if (log_.Running())
        state->logFlags |= kKmuLogRunStarted;
    else
        state->logFlags &= uint16_t(~kKmuLogRunStarted);
}

void TBmsRecorder::LogMeasurement() {
    const TKmuPanelState* state = data_.panelState;
    if (!state) return;
    const uint32_t mask = state->logMask & kKmuLogColumnMask;
    if (mask == 0) return;
    const QDateTime time = Now();
    log_.LogLine(time, BuildLogLine(time, mask), state->logLimit);
    SyncLogState();
}

void TBmsRecorder::StopLogging() {
    if (log_.Running()) {
        const TKmuPanelState* state = data_.panelState;
        log_.StopLogging(state ? state->logLimit : 0);
    }
    SyncLogState();
}

}  // namespace kelvora
