#include "common/numberentry.h"

#include <algorithm>

namespace kelvora {

namespace {

// Magnitudes saturate here: far beyond every 32-bit limit, far below int64.
constexpr int64_t kMagnitudeCap = int64_t(1) << 50;

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

void PushDigit(int64_t& magnitude, int digit) {
    magnitude = std::min(kMagnitudeCap, magnitude * 10 + digit);
}

}  // namespace

TNumberParse ParseNumberText(const QString& text, TEditValueLimits& limits, const QLocale& locale) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return TNumberParse::Empty;

    // The decimal separator: the last "," or ".", else the locale's own.
    qsizetype sepPos = -1;
    qsizetype sepLen = 0;
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        if (t[i] == u',' || t[i] == u'.') {
            sepPos = i;
            sepLen = 1;
            break;
        }
    }
    if (sepPos < 0) {
        const QString dp = locale.decimalPoint();
        if (!dp.isEmpty()) {
            sepPos = t.lastIndexOf(dp);
            if (sepPos >= 0) sepLen = dp.size();
        }
    }
    const qsizetype intEnd = sepPos >= 0 ? sepPos : t.size();

    qsizetype pos = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        pos = 1;
    }
    int64_t magnitude = 0;
    int digits = 0;
    for (; pos < intEnd; ++pos) {
        if (!IsAsciiDigit(t[pos])) return TNumberParse::Malformed;
        PushDigit(magnitude, t[pos].unicode() - u'0');
        ++digits;
    }
    const qsizetype fracBegin = sepPos >= 0 ? sepPos + sepLen : t.size();
    for (qsizetype i = fracBegin; i < t.size(); ++i) {
        if (!IsAsciiDigit(t[i])) return TNumberParse::Malformed;
        ++digits;
    }
    if (digits == 0) return TNumberParse::Malformed;

    // Scale by 10^decimals: the fraction digits beyond the decimals are cut
    // off, which is a cut towards zero since the sign comes last.
    for (int k = 0; k < limits.decimals && magnitude < kMagnitudeCap; ++k) {
        const qsizetype i = fracBegin + k;
        PushDigit(magnitude, i < t.size() ? t[i].unicode() - u'0' : 0);
    }
    int64_t value = negative ? -magnitude : magnitude;

    // A multiple of the step, towards zero. An increment of 0 (an up-down
    // without a range) leaves the value as it is.
    const int64_t step = limits.step < 0 ? -int64_t(limits.step) : int64_t(limits.step);
    if (step > 1) value = value / step * step;

    if (value < limits.minimum) value = limits.minimum;
    if (value > limits.maximum) value = limits.maximum;
    limits.value = int32_t(value);
    return TNumberParse::Ok;
}

QChar FilterNumberKey(QChar key, uint8_t decimals, const QLocale& locale) {
    const char16_t c = key.unicode();
    if (c == 8 || c == 13 || c == u'+' || c == u'-' || IsAsciiDigit(key)) return key;
    if (decimals > 0 && (c == u',' || c == u'.' || locale.decimalPoint() == QString(key))) return key;
    return QChar(0);
}

}  // namespace kelvora
