/*
 * Turns dates, times and numbers into text by short patterns. The pattern formatter walks the
 * pattern once from left to right: quoted text is copied, a colon becomes the time separator, and
 * a run of one letter picks the field by the letter and its width by the run's length. The
 * overloads without a separator read it from the current locale at each call and pass on to the
 * ones that do the work. Nothing is kept between calls.
 */
#include "common/datetimeformat.h"

#include <cmath>
#include <cstdint>

#include <QLocale>

namespace kelvora {

namespace {

// Pads with zeros on the left up to minDigits and never cuts: 7 with two digits gives "07", 123
// with two gives "123".
void AppendNumber(QString& out, long long value, int minDigits) {
    const QString digits = QString::number(value);
    for (qsizetype i = digits.size(); i < minDigits; ++i) out += QLatin1Char('0');
    out += digits;
}

// Length of the run of c starting at pattern[i] (case-insensitive letters).
qsizetype RunLength(QStringView pattern, qsizetype i) {
    // i must lie inside the pattern. "yyyyMMdd" splits into runs of 4, 2 and 2.
    const QChar c = pattern[i].toLower();
    qsizetype n = 1;
    while (i + n < pattern.size() && pattern[i + n].toLower() == c) ++n;
    return n;
}

}  // namespace

QChar LocaleTimeSeparator() {
    // Qt names no time separator of its own: take the character that follows
    // the hours in the locale's short time format ("HH:mm" -> ':').
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    bool afterHour = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            afterHour = true;
        } else if (afterHour) {
            // Only the character right after the hours counts: "H.mm" gives '.', while a letter,
            // digit, blank or quote there ends the search and leaves the ':' below.
            if (c.isLetterOrNumber() || c.isSpace() || c == QLatin1Char('\'')) break;
            return c;
        }
    }
    return QLatin1Char(':');
}

QChar LocaleDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

QString FormatDateTimePattern(const QDateTime& time, QStringView pattern) {
    return FormatDateTimePattern(time, pattern, LocaleTimeSeparator());
}

QString FormatDateTimePattern(const QDateTime& time, QStringView pattern, QChar timeSeparator) {
    const QDate date = time.date();
    const QTime clock = time.time();
    QString out;
    out.reserve(pattern.size() + 4);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            // Without a closing quote the text runs to the pattern's end and the loop stops; two
            // quotes side by side add nothing.
            const qsizetype end = close < 0 ? pattern.size() : close;
            out += pattern.sliced(i + 1, end - i - 1);
            i = close < 0 ? end : end + 1;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += timeSeparator;
            ++i;
            continue;
        }
        const qsizetype run = RunLength(pattern, i);
        switch (c.toLower().unicode()) {
        case 'y':
            if (run >= 3) AppendNumber(out, date.year(), 4);
            else AppendNumber(out, date.year() % 100, 2);
            break;
        case 'm':
            AppendNumber(out, date.month(), run >= 2 ? 2 : 1);
            break;
        case 'd':
            AppendNumber(out, date.day(), run >= 2 ? 2 : 1);
            break;
        case 'h':
            AppendNumber(out, clock.hour(), run >= 2 ? 2 : 1);
            break;
        case 'n':
            AppendNumber(out, clock.minute(), run >= 2 ? 2 : 1);
            break;
        case 's':
            AppendNumber(out, clock.second(), run >= 2 ? 2 : 1);
            break;
        case 'z':
            AppendNumber(out, clock.msec(), run >= 3 ? 3 : int(run));
            break;
        default:
            out += pattern.sliced(i, run);
            break;
        }
        i += run;
    }
    return out;
}

QString FormatMsecsPattern(double msecsSinceEpoch, QStringView pattern) {
    if (!std::isfinite(msecsSinceEpoch)) return QString();
    // Rounds down rather than towards zero, so -0.5 becomes -1 and times before 1970 fall into the
    // millisecond they belong to.
    return FormatDateTimePattern(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(msecsSinceEpoch))), pattern);
}

QString FormatFixed(double value, int decimals) { return FormatFixed(value, decimals, LocaleDecimalSeparator()); }

QString FormatFixed(double value, int decimals, QChar decimalSeparator) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    decimals = decimals < 0 ? 0 : (decimals > 9 ? 9 : decimals);
    long long scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    const double scaled = value * double(scale);
    QString out;
    // llround needs a result that fits long long (up to about 9.22e18), so larger values leave
    // here first.
    if (std::fabs(scaled) >= 9.0e18) {
        // Beyond the integers: the plain digits of the value.
        out = QString::number(value, 'f', decimals);
        out.replace(QLatin1Char('.'), decimalSeparator);
        return out;
    }
    const long long rounded = std::llround(scaled);   // half away from zero
    const unsigned long long magnitude =
        rounded < 0 ? 0ull - static_cast<unsigned long long>(rounded) : static_cast<unsigned long long>(rounded);
    // The sign comes from the rounded integer: -0.004 with two decimals rounds to 0 and gives
    // "0.00".
    if (rounded < 0) out += QLatin1Char('-');
    out += QString::number(magnitude / static_cast<unsigned long long>(scale));
    if (decimals > 0) {
        out += decimalSeparator;
        // The remainder has lost its leading zeros: 1.05 with two decimals is 105, which splits
        // into 1 and 5, and the 5 is padded to "05".
        out += QString::number(magnitude % static_cast<unsigned long long>(scale))
                   .rightJustified(decimals, QLatin1Char('0'));
    }
    return out;
}

}  // namespace kelvora
