#include "common/textformat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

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

}  // namespace

// Written into one buffer and made a string at once: the charger and the
// UPS show a span on every measurement reply. Each part is at least two
// digits wide.
QString FormatDurationDHM(double days) {
    const TSpanParts p = SplitSpan(days);
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%s%02lld.%02d:%02d", p.negative ? "-" : "",
                                     static_cast<long long>(p.days), p.hours, p.minutes);
    return QString::fromLatin1(text, length);
}

QString FormatDurationMS(double days) {
    const TSpanParts p = SplitSpan(days);
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%s%02d.%02d", p.negative ? "-" : "", p.minutes, p.seconds);
    return QString::fromLatin1(text, length);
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
