// Fuzzing of the numeric entry of the settings editors: the text typed into
// a numeric edit (ParseNumberText) and its key filter (FilterNumberKey).
//
// Input layout:
//   bytes 0-3   minimum, bytes 4-7 maximum, bytes 8-11 step, byte 12 the
//               register's decimals, byte 13 the locale (C, Russian, German,
//               English, Swiss German) and whether the text is UTF-16
//   the rest    the text (UTF-8, or UTF-16 little-endian)
//
// Checks what the entry promises: a value taken lies within the range, and a
// refused or empty text leaves the old value as it was.
#include <cstddef>
#include <cstdint>

#include <QLocale>
#include <QString>

#include "fuzzinput.h"
#include "common/numberentry.h"

using namespace kelvora;
using namespace kelvora::fuzz;

namespace {

const QLocale& PickLocale(uint8_t b) {
    static const QLocale kLocales[] = {
        QLocale::c(),
        QLocale(QLocale::Russian, QLocale::Russia),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Switzerland),
    };
    return kLocales[b % 5];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInput in{data, size};
    TEditValueLimits limits;
    limits.minimum = int32_t(in.U32());
    limits.maximum = int32_t(in.U32());
    limits.step = int32_t(in.U32());
    limits.decimals = in.Byte();
    const uint8_t how = in.Byte();
    const QLocale& locale = PickLocale(how & 0x7F);
    QString text;
    if (how & 0x80)
        text = QString(reinterpret_cast<const QChar*>(in.p), qsizetype(in.n / 2));
    else
        text = QString::fromUtf8(reinterpret_cast<const char*>(in.p), qsizetype(in.n));

    constexpr int32_t kOld = 0x13572468;
    limits.value = kOld;
    const TNumberParse result = ParseNumberText(text, limits, locale);
    if (result == TNumberParse::Ok) {
        if (limits.minimum <= limits.maximum) Check(limits.value >= limits.minimum && limits.value <= limits.maximum);
    } else {
        Check(limits.value == kOld);
    }

    // Every character of the text through the key filter: a key passes
    // unchanged or is dropped.
    for (const QChar c : text) {
        const QChar out = FilterNumberKey(c, limits.decimals, locale);
        Check(out == c || out == QChar(0));
    }
    return 0;
}
