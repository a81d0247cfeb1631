#include "common/textformat.h"

#include <cmath>
#include <cstdint>

namespace kelvora {

namespace {

struct TSpanParts {
    bool negative = false;
    int64_t days = 0;
    int hours = 0, minutes = 0, seconds = 0;
};

// Splits a span of days into its parts, rounded to the millisecond as the
// calendar decoding does (1/1440 of a day is not exact in binary: 61 minutes
// must not come out as 1 hour and 0.99999 minutes). A span that is not a
// number or is too large to count in milliseconds is shown as the largest
// countable one.
TSpanParts SplitSpan(double days) {
    constexpr double kMsPerDay = 86400000.0;
    constexpr double kMaxDays = 1e12;   // far below the limit of int64 milliseconds
    TSpanParts p;
    if (std::isnan(days)) days = 0;
    p.negative = days < 0;
    double magnitude = std::fabs(days);
    if (magnitude > kMaxDays) magnitude = kMaxDays;
    const int64_t ms = std::llround(magnitude * kMsPerDay);
    const int64_t totalSeconds = ms / 1000;
    p.days = totalSeconds / 86400;
    p.hours = int(totalSeconds / 3600 % 24);
    p.minutes = int(totalSeconds / 60 % 60);
    p.seconds = int(totalSeconds % 60);
    if (ms == 0) p.negative = false;
    return p;
}

QString TwoDigits(int64_t v) {
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QString FormatDurationDHM(double days) {
    const TSpanParts p = SplitSpan(days);
    return (p.negative ? QStringLiteral("-") : QString()) + TwoDigits(p.days) + QLatin1Char('.') +
           TwoDigits(p.hours) + QLatin1Char(':') + TwoDigits(p.minutes);
}

QString FormatDurationMS(double days) {
    const TSpanParts p = SplitSpan(days);
    return (p.negative ? QStringLiteral("-") : QString()) + TwoDigits(p.minutes) + QLatin1Char('.') +
           TwoDigits(p.seconds);
}

QString ByteToHexText(uint16_t value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QPoint KeepInsideArea(QPoint corner, QSize size, const QRect& area) {
    // Edges as the monitor reports them: right and bottom are exclusive.
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    if (corner.x() + size.width() > right) corner.setX(right - size.width());
    if (corner.y() + size.height() > bottom) corner.setY(bottom - size.height());
    return corner;
}

}  // namespace kelvora
