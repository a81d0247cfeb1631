// Date, time and number patterns of the logs and read-outs, with the
// Russian regional settings of the test main (",", ":").
#include <cmath>
#include <limits>

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include "common/datetimeformat.h"

namespace kelvora {
namespace {

// Checks date-and-time pattern formatting and fixed-decimal number formatting against literal
// strings. Table rows pass an input and its exact text to a parameterized test, and the row's name
// becomes part of the test's name. The expected strings contain "," and ":", so they depend on the
// process-wide default QLocale. The separator test replaces that default for a moment and must put
// it back for the tests that run after it.
struct PatternCase {
    const char* name;
    QDateTime time;
    const char16_t* pattern;
    const char* expected;
};

QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)); }

class DateTimePatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DateTimePatterns, FormatsAsTheSystemDoes) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(FormatDateTimePattern(c.time, c.pattern).toStdString(), c.expected);
}

// A repeated letter sets the least width and does not cut: "zz" gives 05 for 5 ms but 987 for 987
// ms. Quoted text is copied without its quotes, so 'mm' stays mm while the unquoted hh becomes 03.
// Row names must be unique and made of letters, digits or underscores, as gtest builds test names
// from them.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DateTimePatterns,
    ::testing::Values(
        // The log line's time: "nn" minutes, "mm" month, "zz" two digits at least.
        PatternCase{"LogLineShortMilliseconds", At(2026, 3, 5, 7, 8, 9, 5), u"yyyy_mm_dd_hh:nn.ss.zz",
                    "2026_03_05_07:08.09.05"},
        PatternCase{"LogLineLongMilliseconds", At(2026, 12, 31, 23, 59, 58, 987), u"yyyy_mm_dd_hh:nn.ss.zz",
                    "2026_12_31_23:59.58.987"},
        PatternCase{"FileNameHasNoSeparators", At(2026, 1, 2, 3, 4, 5, 600), u"yyyy_mm_dd_hh_nn_ss",
                    "2026_01_02_03_04_05"},
        PatternCase{"CursorTimeThreeDigits", At(2026, 1, 2, 13, 4, 5, 7), u"hh:nn.ss.zzz", "13:04.05.007"},
        PatternCase{"SingleLettersHaveNoPadding", At(2026, 1, 2, 3, 4, 5, 7), u"d.m.yy h n s z", "2.1.26 3 4 5 7"},
        PatternCase{"QuotedTextIsCopied", At(2026, 1, 2, 3, 4, 5, 0), u"'mm'\"hh\"-hh", "mmhh-03"}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(DateTimePatternTest, TimeSeparatorComesFromTheRegionalSettings) {
    const QDateTime t = At(2026, 3, 5, 7, 8, 9, 45);
    // The ":" in a pattern stands for the separator, so an explicit "." replaces it even under the
    // Russian default.
    EXPECT_EQ(FormatDateTimePattern(t, u"hh:nn", QLatin1Char('.')), QStringLiteral("07.08"));
    // A default-constructed QLocale takes the current default, so this copy has to be made before
    // setDefault().
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));   // "H.mm"
    EXPECT_EQ(LocaleTimeSeparator(), QLatin1Char('.'));
    EXPECT_EQ(FormatDateTimePattern(t, u"hh:nn"), QStringLiteral("07.08"));
    QLocale::setDefault(saved);
    EXPECT_EQ(LocaleTimeSeparator(), QLatin1Char(':'));
}

struct FixedCase {
    const char* name;
    double value;
    int decimals;
    const char* expected;
};

class FixedNumbers : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedNumbers, UseTheRegionalDecimalSeparator) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(FormatFixed(c.value, c.decimals).toStdString(), c.expected);
}

// 0.25 is exact in binary, so it is a true tie at one decimal; rounding half to even would give
// 0,2 instead of 0,3. -0.04 rounds to zero and drops its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FixedNumbers,
    ::testing::Values(FixedCase{"ThreeDecimals", 12.5, 3, "12,500"},
                      FixedCase{"RegisterScaled", 1234 / 1000.0, 3, "1,234"},
                      FixedCase{"NegativeScaled", -125 / 100.0, 3, "-1,250"},
                      FixedCase{"HalfRoundsAwayFromZero", 0.25, 1, "0,3"},
                      FixedCase{"NegativeHalfRoundsAwayFromZero", -0.25, 1, "-0,3"},
                      FixedCase{"RoundsToZeroWithoutSign", -0.04, 1, "0,0"},
                      FixedCase{"NoDecimals", 41.6, 0, "42"},
                      FixedCase{"LargeValue", 2147483647.0, 3, "2147483647,000"},
                      FixedCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1, "NAN"},
                      FixedCase{"Infinity", -std::numeric_limits<double>::infinity(), 1, "-INF"}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora
