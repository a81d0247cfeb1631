// Numeric entry of the settings editors.
//
// Every numeric settings edit of the panels takes its value the same way:
// only a few keys are let through while typing (FilterNumberKey), and on
// Enter the text becomes a raw register value (ParseNumberText): scaled by
// 10^decimals of the register, cut towards zero, cut to a multiple of the
// up-down's increment and clamped into the up-down's range. The limits come
// from the field's up-down and register descriptor (TEditValueLimits).
#pragma once

#include <cstdint>

#include <QChar>
#include <QLocale>
#include <QString>

namespace kelvora {

struct TEditValueLimits {
    int32_t value = 0;     // the value entered (raw register units)
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;      // the up-down's increment; 0 or less: no rounding to a step
    uint8_t decimals = 0;  // decimals of the register
};

// Texts of the refusal of an empty entry.
inline constexpr char16_t kNoDataText[] = u"Нет данных";
inline constexpr char16_t kMessageCaption[] = u"Сообщение";

enum class TNumberParse : uint8_t {
    Ok,         // limits.value holds the new value
    Empty,      // nothing typed: the caller shows "Нет данных" (caption "Сообщение")
    Malformed,  // not a number: refused, limits.value keeps the old value
};

// Text to value. The decimal separator is the last "," or "." of the text
// or the locale's own; digits after the register's decimals are cut off
// (towards zero). Blanks around the number are ignored; anything else that
// is not sign, digits and one separator refuses the text. Values of any
// size saturate and end at the range's limit; nothing overflows. On Ok the
// result is in limits.value; otherwise limits.value is unchanged.
TNumberParse ParseNumberText(const QString& text, TEditValueLimits& limits,
                             const QLocale& locale = QLocale());

// Key filter of a numeric edit: Backspace (8), Enter (13), "+", "-" and the
// digits pass; "," and "." (and the locale's decimal separator) pass only
// when the register has decimals. Returns the key, or QChar(0) for a key
// that is dropped.
QChar FilterNumberKey(QChar key, uint8_t decimals, const QLocale& locale = QLocale());

}  // namespace kelvora
