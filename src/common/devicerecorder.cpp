/*
 * Turns a device's measurements into chart points and CSV log lines. For a log line the panel
 * state's mask is cut down to the table's channels, the values are fetched through the device's
 * overrides and written as text, and the line goes to the log file object. The counters and the
 * running bit then flow back into the panel state, both after each line and whenever the log gives
 * notice. Since header, lines and counters all depend on overrides, the device has to end the log
 * before its own part is destroyed.
 */
#include "common/devicerecorder.h"

#include <cstdint>

#include <QStringList>

#include "common/datetimeformat.h"
#include "common/textfile.h"
#include "link/registercodec.h"
#include "platform/cp1251.h"

namespace kelvora {

namespace {

const QString kLineTimePattern = QStringLiteral("yyyy_mm_dd_hh:nn.ss.zz");

// Per-element columns are left out because their number is not known when the recorder is
// constructed.
QStringList SingleColumns(const TRecorderTable& table) {
    QStringList columns{table.timeKey};
    for (const TRecorderChannel& channel : table.channels)
        if (!channel.perElement) columns << channel.key;
    return columns;
}

}  // namespace

double TRecorderValue::Scaled() const {
    // As the register codec scales a signed or an unsigned register.
    if (raw >= INT32_MIN && raw <= INT32_MAX) return SignedScaledValue(int32_t(raw), decimals);
    // Raw values above the signed range, such as 3000000000, are still valid unsigned registers.
    if (raw > INT32_MAX && raw <= int64_t(UINT32_MAX)) return UnsignedScaledValue(uint32_t(raw), decimals);
    return double(raw);
}

// Exact integer arithmetic for up to three decimals (the rounding of the
// quotient to three decimals gives the same digits); more decimals are
// rounded.
void AppendRecorderValue(QByteArray& out, TRecorderValue value, char separator) {
    if (value.decimals > 3) {
        out += FormatFixed(value.Scaled(), 3, QLatin1Char(separator)).toLatin1();
        return;
    }
    int64_t v = value.raw;
    // Brings the value to thousandths: raw 1234 with one decimal becomes 123400, which splits into
    // 123 and 400 and gives "123.400".
    for (unsigned k = value.decimals; k < 3; ++k) v *= 10;
    if (v < 0) out += '-';
    // Negating in unsigned arithmetic also holds for the least int64_t, whose magnitude has no
    // signed counterpart.
    const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char digits[24];
    int n = 0;
    uint64_t whole = magnitude / 1000;
    // Runs at least once, so a value below one still gets its "0". The digits come out lowest
    // first and are appended in reverse.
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

// The header builder and the state notice are handed over as callbacks, not called here: the
// device's overrides of Elements and LogState cannot be reached while the base is under
// construction.
TDeviceRecorder::TDeviceRecorder(const TRecorderTable& table, size_t capacity)
    : table_(table), log_(table.identifier, SingleColumns(table)),
      history_(table.charts, double(QDateTime::currentDateTime().toMSecsSinceEpoch()), 10 * 60000.0, kChartFollow,
               1000, 1000, capacity) {
    for (const TRecorderChannel& channel : table_.channels) channelMask_ |= channel.bit;
    // Columns that follow the element count: the header is built when it is
    // written.
    if (HasPerElement()) log_.SetHeaderBuilder([this] { return BuildLogHeader(); });
    // The log's writer reports on the main thread: the counters and the
    // running bit follow its results.
    log_.SetStateNotice([this] { SyncLogState(); });
}

// The device's part is already gone here, so a late notice would end in the pure virtual LogState.
TDeviceRecorder::~TDeviceRecorder() { log_.SetStateNotice(nullptr); }

// The overrides must still be in force, as the header and the log state are read through them. The
// last step swaps the builder that calls back into this object for one that holds a finished copy
// of the header.
void TDeviceRecorder::Finish() {
    // Written while the header can still be built from the record: the
    // device goes (the program quits), its last lines are in the file first.
    StopLogging();
    log_.WaitForWriter();
    log_.SetStateNotice(nullptr);
    // A file that could not be written gets one more try as the log ends,
    // with the header of this moment.
    if (HasPerElement()) log_.SetHeaderBuilder([header = BuildLogHeader()] { return header; });
}

bool TDeviceRecorder::HasPerElement() const {
    for (const TRecorderChannel& channel : table_.channels)
        if (channel.perElement) return true;
    return false;
}

// Single columns come first in table order, then the per-element ones: keys "A" and "B" with two
// elements give A0, B0, A1, B1. BuildLogLine must keep the same order.
QByteArray TDeviceRecorder::BuildLogHeader() const {
    QByteArray text = EncodeCp1251(table_.timeKey);
    text += FieldSeparator;
    std::vector<QByteArray> perElement;
    for (const TRecorderChannel& channel : table_.channels) {
        if (channel.perElement) {
            perElement.push_back(EncodeCp1251(channel.key));
            continue;
        }
        text += EncodeCp1251(channel.key);
        text += FieldSeparator;
    }
    const uint16_t elements = perElement.empty() ? 0 : Elements();
    for (uint16_t i = 0; i < elements; ++i) {
        const QByteArray number = QByteArray::number(i);
        for (const QByteArray& key : perElement) {
            text += key;
            text += number;
            text += FieldSeparator;
        }
    }
    text += CrLf;
    return text;
}

QByteArray TDeviceRecorder::BuildLogLine(const QDateTime& time, uint32_t mask) const {
    const QChar decimal = LocaleDecimalSeparator();
    const bool asciiDecimal = decimal.unicode() < 0x80;
    const char separator = asciiDecimal ? char(decimal.unicode()) : '.';

    QByteArray body;
    std::vector<size_t> perElement;
    for (size_t c = 0; c < table_.channels.size(); ++c) {
        const TRecorderChannel& channel = table_.channels[c];
        if (channel.perElement) {
            perElement.push_back(c);
            continue;
        }
        // A column that is switched off still gets its separator, so the later fields stay under
        // their headings.
        if (mask & channel.bit) AppendRecorderValue(body, Value(c, 0), separator);
        body += FieldSeparator;
    }
    const uint16_t elements = perElement.empty() ? 0 : Elements();
    body.reserve(body.size() + qsizetype(elements) * qsizetype(perElement.size()) * 8 + 2);
    for (uint16_t i = 0; i < elements; ++i) {
        for (size_t c : perElement) {
            if (mask & table_.channels[c].bit) AppendRecorderValue(body, Value(c, i), separator);
            body += FieldSeparator;
        }
    }
    body += CrLf;
    // A decimal separator outside ASCII does not fit the single char above, so the values were
    // written with '.' and are changed here. This has to come before the time stamp is joined on,
    // whose own dots must stay.
    if (!asciiDecimal) body = EncodeCp1251(QString::fromLatin1(body).replace(QLatin1Char('.'), decimal));

    QString stamp = FormatDateTimePattern(time, kLineTimePattern, LocaleTimeSeparator());
    stamp += QLatin1StringView(FieldSeparator);
    const QByteArray stampBytes = EncodeCp1251(stamp);
    QByteArray line;
    line.reserve(stampBytes.size() + body.size());
    line += stampBytes;
    line += body;
    return line;
}

void TDeviceRecorder::AddChartPoints() {
    const double t = double(Now().toMSecsSinceEpoch());
    // feeds is only a view, so the device's array must outlive the recorder. Entry k of it belongs
    // to ChartValue(k).
    for (size_t k = 0; k < table_.feeds.size(); ++k)
        history_.AddPoint(table_.feeds[k].chart, table_.feeds[k].series, t, ChartValue(k));
}

// Without lines nothing is updated, while newLines and flags may each be null. Only the running
// bit changes in flags; the other bits belong to the panel state and are kept.
void TDeviceRecorder::SyncLogState() {
    const TRecorderLogState state = LogState();
    if (!state.lines) return;
    *state.lines = log_.Lines();
    if (state.newLines) *state.newLines = log_.NewLines();
    if (!state.flags) return;
    if (log_.Running())
        *state.flags = uint16_t(*state.flags | state.runningBit);
    else
        *state.flags = uint16_t(*state.flags & ~state.runningBit);
}

void TDeviceRecorder::LogMeasurement() {
    const TRecorderLogState state = LogState();
    if (!state.lines) return;
    // Drops bits that no channel owns; a mask of only such bits would otherwise log a line of
    // empty fields.
    const uint32_t mask = state.mask & channelMask_;
    if (mask == 0) return;
    // Taken once, so the log and the stamp inside the line get the same time.
    const QDateTime time = Now();
    log_.LogLine(time, BuildLogLine(time, mask), state.limit);
    SyncLogState();
}

void TDeviceRecorder::StopLogging() {
    if (log_.Running()) log_.StopLogging(LogState().limit);
    // Also done when no run was active, so the panel state's running bit matches the log in either
    // case.
    SyncLogState();
}

}  // namespace kelvora
