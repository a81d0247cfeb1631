// Date, time and number patterns of the files and read-outs the program
// writes: CSV log names and lines, the chart cursor read-out, log values.
//
// Date and time patterns:
//   yyyy  year, four digits            yy  year, two digits
//   mm    month, two digits            m   month
//   dd    day, two digits              d   day
//   hh    hour of the 24-hour clock    h   hour without a leading zero
//   nn    minute, two digits           n   minute
//   ss    second, two digits           s   second
//   zzz   milliseconds, three digits   zz  milliseconds, at least two digits
//   z     milliseconds without leading zeros
//   :     the time separator of the user's regional settings
// Any other character (also "_", ".", "-" and blanks) stands for itself;
// text between double or single quotes is copied as it is.
//
// Number patterns "0", "0.0", "0.00" ...: the value rounded half away from
// zero to that many decimals, the decimal separator of the user's regional
// settings, no group separators.
#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace kelvora {

// The separators of the user's regional settings (QLocale()).
QChar LocaleTimeSeparator();
QChar LocaleDecimalSeparator();

// Formats time by pattern (see above).
QString FormatDateTimePattern(const QDateTime& time, QStringView pattern);
QString FormatDateTimePattern(const QDateTime& time, QStringView pattern, QChar timeSeparator);
// The same for milliseconds since 1970-01-01 00:00 UTC, shown in local time.
QString FormatMsecsPattern(double msecsSinceEpoch, QStringView pattern);

// value with exactly decimals digits after the separator (0 to 9). A value
// that rounds to zero has no minus sign; NaN and infinities give "NAN",
// "INF" and "-INF".
QString FormatFixed(double value, int decimals);
QString FormatFixed(double value, int decimals, QChar decimalSeparator);

}  // namespace kelvora
