/*
 * Turns bus frames into coloured text lines and hands them to the monitor's sink. MonitorPortFrame
 * is the way in: it bounds the length, applies the rule for the frame's kind and calls ShowTxFrame
 * or ShowRxFrame, which build the text through MonitorLineText and append it. TMonitorLines is a
 * sink that holds a bounded queue and counts what it drops. Nothing here takes a lock, so the
 * calls have to stay on one thread.
 */
#include "link/busmonitor.h"

#include <algorithm>
#include <chrono>

#include <QDateTime>
#include <QLocale>

namespace kelvora {

namespace {

// The separator the user's locale puts between hours and minutes: the first
// character after the hour field of its short time format.
QChar TimeSeparator() {
    // For "HH:mm" the scan starts at 0, skips both H and returns ':'; "H.mm" gives '.'. A space,
    // letter, digit or quote after the hour ends the scan, and the colon below is used.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype h = format.indexOf(QLatin1Char('H'));
    if (h < 0) h = format.indexOf(QLatin1Char('h'));
    if (h >= 0) {
        for (qsizetype i = h; i < format.size(); ++i) {
            const QChar c = format[i];
            if (c == QLatin1Char('H') || c == QLatin1Char('h')) continue;
            if (c.isLetterOrNumber() || c.isSpace() || c == QLatin1Char('\'')) break;
            return c;
        }
    }
    return QLatin1Char(':');
}

QString TwoDigits(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

}  // namespace

void ClearMonitorFilter(TMonitorFilter& filter) { filter = TMonitorFilter{}; }

bool MonitorFilterMatches(const TMonitorFilter& f, const uint8_t* frame, size_t length) {
    const uint8_t address = (frame && length > 0) ? frame[0] : 0;
    const uint8_t function = (frame && length > 1) ? frame[1] : 0;
    // Both sides are masked, so filter bits outside the mask have no effect. With mask 0xF0 and
    // filter 0x10, address 0x1F passes (0x10 on both sides) and 0x2F does not.
    return (f.addressMask & f.addressFilter) == (f.addressMask & address) &&
           (f.functionMask & f.functionFilter) == (f.functionMask & function);
}

bool MonitorReceivePasses(const TMonitorFilter& filter, const uint8_t* frame, size_t length) {
    return (filter.flags & kMonitorShown) && MonitorFilterMatches(filter, frame, length);
}

QString MonitorTimeText(TWallTime when) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QTime t = QDateTime::fromMSecsSinceEpoch(ms).time();
    QString s;
    // Two digits each for hours, minutes and seconds, three for milliseconds and three separators
    // make 12.
    s.reserve(12);
    s += TwoDigits(t.hour());
    s += TimeSeparator();
    s += TwoDigits(t.minute());
    s += QLatin1Char('.');
    s += TwoDigits(t.second());
    s += QLatin1Char('.');
    s += QString::number(t.msec()).rightJustified(3, QLatin1Char('0'));
    return s;
}

QString MonitorLineText(bool transmit, TWallTime when, const uint8_t* bytes, size_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    QString line;
    // 17 is the prefix (3), the time (12) and two spaces; a byte adds 3, so an 8-byte frame
    // reserves 41.
    line.reserve(qsizetype(17 + 3 * length));
    line += transmit ? QStringLiteral("tx ") : QStringLiteral("rx ");
    line += MonitorTimeText(when);
    line += QStringLiteral("  ");
    // Null bytes give a line that ends after the time, whatever the length says.
    for (size_t i = 0; bytes && i < length; ++i) {
        line += QLatin1Char(kHex[bytes[i] >> 4]);
        line += QLatin1Char(kHex[bytes[i] & 0x0F]);
        line += QLatin1Char(' ');
    }
    return line;
}

QChar MonitorHexKey(QChar key) {
    const char16_t c = key.unicode();
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'\b') return key;
    // The arithmetic is done in int, hence the cast back: 'c' is 2 past 'a' and becomes 'C'.
    if (c >= u'a' && c <= u'f') return QChar(char16_t(c - u'a' + u'A'));
    return QChar();
}

void TMonitorLines::AppendLine(TMonitorLine line) {
    // Room is made before the push, so the count stays within the limit: with limit 3 and 3 lines
    // held, one is dropped and the push brings it back to 3. The constructor raises a limit of 0
    // to 1, so the new line always fits.
    if (lines_.size() >= limit_) DropOldest(lines_.size() - limit_ + 1);
    lines_.push_back(std::move(line));
}

void TMonitorLines::DropOldest(size_t n) {
    // Clamped first, so that the erase stays inside the deque and dropped_ grows by the lines
    // really removed.
    n = std::min(n, lines_.size());
    lines_.erase(lines_.begin(), lines_.begin() + ptrdiff_t(n));
    dropped_ += n;
}

void TMonitorLines::Clear() {
    lines_.clear();
    dropped_ = 0;
}

void ShowRxFrame(TMonitorPort& monitor, bool unsolicited, bool stale, const uint8_t* bytes, size_t length,
                 TWallTime end) {
    if (!monitor.sink) return;
    uint32_t color = monitor.receiverColor;
    // Stale is tested last and so wins over unsolicited if a caller sets both.
    if (unsolicited) color = kColorRed;
    if (stale) color = kColorFuchsia;
    monitor.sink->AppendLine(TMonitorLine{MonitorLineText(false, end, bytes, length), color});
}

void ShowTxFrame(TMonitorPort& monitor, const uint8_t* bytes, size_t length, TWallTime emptied) {
    if (!monitor.sink) return;
    monitor.sink->AppendLine(TMonitorLine{MonitorLineText(true, emptied, bytes, length), monitor.transferColor});
}

void MonitorPortFrame(TMonitorPort& monitor, TFrameKind kind, const TFrameEvent& frame) {
    if (!frame.frame) return;
    // The length is bounded by the buffer, whatever the record says.
    const size_t length = std::min<size_t>(frame.frame->length, sizeof frame.frame->data);
    const uint8_t* bytes = frame.frame->data;
    switch (kind) {
    case TFrameKind::Sent:
        if (monitor.transmit.flags & kMonitorShown) ShowTxFrame(monitor, bytes, length, frame.when);
        break;
    case TFrameKind::Received:
        if (MonitorReceivePasses(monitor.receive, bytes, length))
            ShowRxFrame(monitor, false, false, bytes, length, frame.when);
        break;
    case TFrameKind::Unsolicited:
        if (MonitorReceivePasses(monitor.receive, bytes, length))
            ShowRxFrame(monitor, true, false, bytes, length, frame.when);
        break;
    case TFrameKind::Stale:
        // The receive record is not consulted, so a stale frame is listed even while its shown bit
        // is clear.
        ShowRxFrame(monitor, false, true, bytes, length, frame.when);
        break;
    }
}

}  // namespace kelvora
