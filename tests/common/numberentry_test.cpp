// Numeric entry: text to raw register value, and the key filter.
#include <climits>
#include <cstdint>

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "common/numberentry.h"

namespace kelvora {
namespace {

constexpr int32_t kOld = 777;  // the value before the entry

struct TParseCase {
    const char* name;
    const char16_t* text;
    uint8_t decimals;
    int32_t minimum, maximum, step;
    TNumberParse result;
    int32_t value;  // kOld when refused
    const char* locale = "ru_RU";
};

std::ostream& operator<<(std::ostream& os, const TParseCase& c) { return os << c.name; }

class ParseNumberTextTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseNumberTextTest, GivesTheValueOrKeepsTheOldOne) {
    const TParseCase& c = GetParam();
    TEditValueLimits limits{kOld, c.minimum, c.maximum, c.step, c.decimals};
    const TNumberParse r = ParseNumberText(QString::fromUtf16(c.text), limits, QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(limits.value, c.value);
    // The limits themselves are never touched.
    EXPECT_EQ(limits.minimum, c.minimum);
    EXPECT_EQ(limits.maximum, c.maximum);
    EXPECT_EQ(limits.step, c.step);
    EXPECT_EQ(limits.decimals, c.decimals);
}

using P = TNumberParse;
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTextTest,
    ::testing::Values(
        // Scaling by the decimals and the separators.
        TParseCase{"CommaScaled", u"12,56", 2, 0, 10000, 1, P::Ok, 1256},
        TParseCase{"PointScaled", u"12.56", 2, 0, 10000, 1, P::Ok, 1256},
        TParseCase{"FewerDigitsThanDecimals", u"12,5", 3, 0, 100000, 1, P::Ok, 12500},
        TParseCase{"SeparatorLast", u"42,", 1, 0, 1000, 1, P::Ok, 420},
        TParseCase{"SeparatorFirst", u",5", 1, 0, 1000, 1, P::Ok, 5},
        TParseCase{"NoDecimalsCutsFraction", u"1,9", 0, 0, 10, 1, P::Ok, 1},
        // Exact decimal digits: 0.29 is no 0.28999... here.
        TParseCase{"NoBinaryRounding", u"0,29", 2, 0, 100, 1, P::Ok, 29},
        TParseCase{"NoBinaryRoundingNegative", u"-4,35", 2, -1000, 1000, 1, P::Ok, -435},
        // Cut towards zero, then to a multiple of the step (towards zero).
        TParseCase{"CutTowardsZero", u"1,009", 2, 0, 1000, 1, P::Ok, 100},
        TParseCase{"NegativeCutTowardsZero", u"-1,009", 2, -1000, 1000, 1, P::Ok, -100},
        TParseCase{"StageCurrentComma", u"12,5", 2, 0, 10000, 100, P::Ok, 1200},
        TParseCase{"StageCurrentPoint", u"12.56", 2, 0, 10000, 100, P::Ok, 1200},
        TParseCase{"NegativeStep", u"-12,56", 1, -1000, 1000, 10, P::Ok, -120},
        TParseCase{"SmallNegativeIsZero", u"-0,99", 0, -10, 10, 1, P::Ok, 0},
        TParseCase{"StepZeroNoRounding", u"37", 0, 0, 100, 0, P::Ok, 37},
        TParseCase{"StepBelowZeroActsAsItsSize", u"37", 0, 0, 100, -10, P::Ok, 30},
        // Clamped into the range, after the step.
        TParseCase{"AboveMaximum", u"700", 0, 0, 250, 10, P::Ok, 250},
        TParseCase{"BelowMinimumAfterStep", u"5", 0, 10, 100, 10, P::Ok, 10},
        TParseCase{"NegativeBelowMinimum", u"-50", 1, -100, 100, 10, P::Ok, -100},
        TParseCase{"Signs", u"+42", 0, -100, 100, 1, P::Ok, 42},
        TParseCase{"Blanks", u"  42 ", 0, -100, 100, 1, P::Ok, 42},
        // Nothing overflows.
        TParseCase{"HugeToMaximum", u"99999999999999999999999999", 0, -100, 100000, 1, P::Ok, 100000},
        TParseCase{"HugeNegativeToMinimum", u"-99999999999999999999999999,99", 2, kMin, kMax, 1, P::Ok, kMin},
        TParseCase{"JustAboveInt32", u"2147483648", 0, kMin, kMax, 1, P::Ok, kMax},
        TParseCase{"Int32Limit", u"-2147483648", 0, kMin, kMax, 1, P::Ok, kMin},
        TParseCase{"HugeDecimals", u"1", 255, kMin, kMax, 1, P::Ok, kMax},
        TParseCase{"HugeDecimalsZero", u"0,000", 255, -5, 5, 1, P::Ok, 0},
        TParseCase{"StepOfInt32Min", u"5", 0, kMin, kMax, kMin, P::Ok, 0},
        // Empty and malformed texts are refused; the old value stays.
        TParseCase{"Empty", u"", 2, 0, 100, 1, P::Empty, kOld},
        TParseCase{"OnlyBlanks", u"   ", 2, 0, 100, 1, P::Empty, kOld},
        TParseCase{"Letters", u"abc", 2, 0, 100, 1, P::Malformed, kOld},
        TParseCase{"TrailingLetter", u"12a", 2, 0, 100, 1, P::Malformed, kOld},
        TParseCase{"Exponent", u"1e3", 0, 0, 10000, 1, P::Malformed, kOld},
        TParseCase{"TwoSeparators", u"1,2,3", 2, 0, 100000, 1, P::Malformed, kOld},
        TParseCase{"GroupAndDecimal", u"1.000,5", 2, 0, 1000000, 1, P::Malformed, kOld},
        TParseCase{"InnerBlank", u"1 000", 0, 0, 100000, 1, P::Malformed, kOld},
        TParseCase{"TwoSigns", u"+-1", 0, -10, 10, 1, P::Malformed, kOld},
        TParseCase{"SignOnly", u"-", 0, -10, 10, 1, P::Malformed, kOld},
        TParseCase{"SeparatorOnly", u",", 1, -10, 10, 1, P::Malformed, kOld},
        TParseCase{"SignAfterDigits", u"5-", 0, -10, 10, 1, P::Malformed, kOld},
        // Other locales: "," and "." still work, and the locale's own separator.
        TParseCase{"EnglishPoint", u"12.5", 1, 0, 1000, 1, P::Ok, 125, "en_US"},
        TParseCase{"EnglishComma", u"12,5", 1, 0, 1000, 1, P::Ok, 125, "en_US"},
        TParseCase{"EnglishGroupRefused", u"1,234.5", 1, 0, 100000, 1, P::Malformed, kOld, "en_US"},
        TParseCase{"ArabicSeparator", u"12\u066B5", 1, 0, 1000, 1, P::Ok, 125, "ar_EG"}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return std::string(info.param.name); });

TEST(ParseNumberText, ArabicLocaleHasItsOwnSeparator) {
    // The case above is only meaningful when the locale has that separator.
    EXPECT_EQ(QLocale(QStringLiteral("ar_EG")).decimalPoint(), QString(QChar(0x066B)));
}

TEST(ParseNumberText, UsesTheDefaultLocale) {
    // Tests run with the Russian locale as the default: "," is its separator.
    TEditValueLimits limits{0, 0, 1000, 1, 1};
    EXPECT_EQ(ParseNumberText(QStringLiteral("3,7"), limits), TNumberParse::Ok);
    EXPECT_EQ(limits.value, 37);
}

TEST(FilterNumberKey, PassesOnlyTheKeysOfANumber) {
    struct TKeyCase {
        char16_t key;
        bool passWithoutDecimals;
        bool passWithDecimals;
    };
    const TKeyCase cases[] = {
        {u'0', true, true}, {u'5', true, true},   {u'9', true, true},  {u'+', true, true},
        {u'-', true, true}, {8, true, true},      {13, true, true},    {u',', false, true},
        {u'.', false, true}, {u'a', false, false}, {u'e', false, false}, {u' ', false, false},
        {u'/', false, false}, {u':', false, false}, {27, false, false},  {9, false, false},
        {0x0661, false, false},  // Arabic-Indic digit one
    };
    for (const TKeyCase& c : cases) {
        const QChar key(c.key);
        EXPECT_EQ(FilterNumberKey(key, 0), c.passWithoutDecimals ? key : QChar(0)) << int(c.key);
        EXPECT_EQ(FilterNumberKey(key, 2), c.passWithDecimals ? key : QChar(0)) << int(c.key);
    }
    // The locale's own separator passes with decimals.
    const QLocale arabic(QStringLiteral("ar_EG"));
    EXPECT_EQ(FilterNumberKey(QChar(0x066B), 1, arabic), QChar(0x066B));
    EXPECT_EQ(FilterNumberKey(QChar(0x066B), 0, arabic), QChar(0));
}

// Entry is exact decimal: the text's digits are taken as they are written,
// never through a binary fraction (1.15 is 1.149999... as a double, and
// 1.005 is 1.00499...: scaled and cut they would give 114 and 1004).
TEST(ParseNumberText, TakesTheDigitsAsWrittenNotThroughABinaryFraction) {
    const QLocale c(QLocale::C);
    struct TCase { const char* text; uint8_t decimals; int32_t stored; };
    const TCase cases[] = {
        {"1.15", 2, 115},
        {"1.005", 3, 1005},
        {"1,15", 2, 115},
        {"-1.15", 2, -115},
        {"2.675", 3, 2675},
        {"0.29", 2, 29},
        {"4.35", 2, 435},
    };
    for (const TCase& k : cases) {
        TEditValueLimits limits;
        limits.value = 7;
        limits.minimum = -100000;
        limits.maximum = 100000;
        limits.step = 1;
        limits.decimals = k.decimals;
        ASSERT_EQ(ParseNumberText(QString::fromLatin1(k.text), limits, c), TNumberParse::Ok) << k.text;
        EXPECT_EQ(limits.value, k.stored) << k.text;
    }
}

}  // namespace
}  // namespace kelvora
