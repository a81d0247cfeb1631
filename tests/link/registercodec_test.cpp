// Register codec: word orders, image layout, edges of the arrays, value texts.
#include "link/registercodec.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// The mark for slots a call must leave alone. A slot that still reads 0xA5A5 afterwards counts as
// untouched, so no test word or expected value may equal it.
constexpr uint16_t kFill = 0xA5A5;

// Only the code, type and decimals vary between the tests. The position in the block is not taken
// from the row: each codec call gets it as its own index argument.
TRegisterDescriptor Row(uint16_t code, uint16_t type, uint16_t decimals = 0) {
    return TRegisterDescriptor{0x0100, 0, code, type, decimals};
}

// The 32-bit value that an image holds at slots i-1 and i.
uint32_t ImageValue32(const std::vector<uint16_t>& image, size_t i) {
    // i is the slot of the pair's second half and must be at least 1, as i - 1 would wrap round at
    // 0. The copy goes through memcpy because a uint16_t array need not be aligned for a 32-bit
    // read.
    uint32_t v;
    std::memcpy(&v, image.data() + (i - 1), sizeof v);
    return v;
}

// Switches the default locale for one test and puts the old one back.
class ScopedLocale {
public:
    // m_saved is initialised before this body runs, so it still holds the earlier default when the
    // new one is set.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }
    // A copy would put the old locale back a second time, possibly after another test had set its
    // own.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    // A default-constructed QLocale takes the current default locale, which is how the old setting
    // is captured without an explicit call.
    QLocale m_saved;
};

// ---------------------------------------------------------------------------
// Transfer codes: registers 0x0003 = 0x1234 and 0x0004 = 0x5678, converted at
// the second one (index 1 of a three-register block).

enum class TWidth { None, W16, W32 };

// width says which slots the conversion may write: none, slot 1 alone, or slots 0 and 1. expected
// is read by the decoding test only and means nothing for TWidth::None.
struct TransferCase {
    uint16_t code;
    TWidth width;
    uint32_t expected;   // image slot (16) or image value at slots 0..1 (32)
};

class RegisterCodecTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(RegisterCodecTransfer, DecodesIntoTheImageAndNothingElse) {
    const TransferCase& c = GetParam();
    const std::vector<uint16_t> words = {0x1234, 0x5678, 0x9ABC};
    std::vector<uint16_t> image(3, kFill);

    // The row type stays kTypeU16 even for the 32-bit codes, which still fill two slots: the width
    // of a transfer comes from the code, not from the type. The result is true also for codes that
    // convert nothing.
    EXPECT_TRUE(DecodeRegister(words.data(), words.size(), 1, Row(c.code, kTypeU16), image.data()));

    switch (c.width) {
    case TWidth::None:
        EXPECT_EQ(image, std::vector<uint16_t>(3, kFill));
        break;
    case TWidth::W16:
        EXPECT_EQ(image[0], kFill);
        EXPECT_EQ(image[1], c.expected);
        EXPECT_EQ(image[2], kFill);
        break;
    case TWidth::W32:
        // The value spans slots 0 and 1, so only slot 2 is left to show a write beyond the pair.
        EXPECT_EQ(ImageValue32(image, 1), c.expected);
        EXPECT_EQ(image[2], kFill);
        break;
    }
}

// Takes the image that decoding produced and expects the words as first received, whatever order
// the code uses. With code 5, 0x5678 becomes 0x7856 in the image and 0x5678 again on the way out;
// register 0 keeps the fill because a 16-bit code touches its own register only.
TEST_P(RegisterCodecTransfer, EncodeIsTheInverseOfDecode) {
    const TransferCase& c = GetParam();
    const std::vector<uint16_t> words = {0x1234, 0x5678, 0x9ABC};
    std::vector<uint16_t> image(3, kFill);
    DecodeRegister(words.data(), words.size(), 1, Row(c.code, kTypeU16), image.data());

    std::vector<uint16_t> out(3, kFill);
    EncodeRegister(out.data(), out.size(), 1, Row(c.code, kTypeU16), image.data());

    switch (c.width) {
    case TWidth::None:
        EXPECT_EQ(out, std::vector<uint16_t>(3, kFill));
        break;
    case TWidth::W16:
        EXPECT_EQ(out, (std::vector<uint16_t>{kFill, 0x5678, kFill}));
        break;
    case TWidth::W32:
        // The same pair is expected for all twelve 32-bit codes, since encoding must undo both the
        // word order and the byte order that decoding applied.
        EXPECT_EQ(out, (std::vector<uint16_t>{0x1234, 0x5678, kFill}));
        break;
    }
}

// High word first in the table's worked example: 8 -> 0x1234:0x5678,
// 9 -> 0x5678:0x1234, 10 -> 0x3412:0x7856, 11 -> 0x7856:0x3412.
std::vector<TransferCase> TransferCases() {
    // Codes 4 and 6 take the word as it is, 5 and 7 swap its bytes. Codes 0 to 3 and those from 20
    // up convert nothing, and 0xFFFF stands for the far end of the range.
    std::vector<TransferCase> cases = {
        {0, TWidth::None, 0}, {1, TWidth::None, 0}, {2, TWidth::None, 0}, {3, TWidth::None, 0},
        {4, TWidth::W16, 0x5678}, {5, TWidth::W16, 0x7856},
        {6, TWidth::W16, 0x5678}, {7, TWidth::W16, 0x7856},
        {20, TWidth::None, 0}, {21, TWidth::None, 0}, {0xFFFF, TWidth::None, 0},
    };
    // Runs through groups 8, 12 and 16, that is codes 8 to 19. The place within the group selects
    // the order: code 14 is 12 + 2, so it swaps the bytes in each word but keeps the high word
    // first, giving 0x34127856.
    for (uint16_t group = 8; group <= 16; group += 4) {
        cases.push_back({uint16_t(group + 0), TWidth::W32, 0x12345678u});
        cases.push_back({uint16_t(group + 1), TWidth::W32, 0x56781234u});
        cases.push_back({uint16_t(group + 2), TWidth::W32, 0x34127856u});
        cases.push_back({uint16_t(group + 3), TWidth::W32, 0x78563412u});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, RegisterCodecTransfer, ::testing::ValuesIn(TransferCases()),
                         [](const ::testing::TestParamInfo<TransferCase>& info) {
                             // GoogleTest needs a distinct name for each case, so a code may
                             // appear only once in the table.
                             return "code" + std::to_string(info.param.code);
                         });

// ---------------------------------------------------------------------------
// Array edges: a pair or a 64-bit value that would reach outside the block
// converts nothing. The vectors are exactly as long as the block, so the
// address sanitizer sees any stray access.

TEST(RegisterCodecEdges, PairAtTheFirstRegisterDoesNothing) {
    // A pair is converted at its second register and takes in the one before it. At index 0 there
    // is none, so both directions must leave their target alone.
    for (uint16_t code : {8, 9, 10, 11, 13, 19}) {
        SCOPED_TRACE(code);
        const std::vector<uint16_t> words = {0x1111, 0x2222};
        std::vector<uint16_t> image(2, kFill);
        // True although nothing was converted: a caller can't learn from the result whether the
        // image changed.
        EXPECT_TRUE(DecodeRegister(words.data(), words.size(), 0, Row(code, kTypeU32), image.data()));
        EXPECT_EQ(image, std::vector<uint16_t>(2, kFill));

        std::vector<uint16_t> out(2, kFill);
        EncodeRegister(out.data(), out.size(), 0, Row(code, kTypeU32), words.data());
        EXPECT_EQ(out, std::vector<uint16_t>(2, kFill));
    }
}

TEST(RegisterCodecEdges, IndexBeyondTheBlockDoesNothing) {
    // Index 2 is one past a block of two. For code 9 the first half, at index 1, still lies inside
    // the block, yet the pair must not be converted in part.
    for (uint16_t code : {4, 5, 9}) {
        SCOPED_TRACE(code);
        const std::vector<uint16_t> words = {0x1111, 0x2222};
        std::vector<uint16_t> image(2, kFill);
        EXPECT_TRUE(DecodeRegister(words.data(), words.size(), 2, Row(code, kTypeU16), image.data()));
        EXPECT_EQ(image, std::vector<uint16_t>(2, kFill));
        std::vector<uint16_t> out(2, kFill);
        EncodeRegister(out.data(), out.size(), 2, Row(code, kTypeU16), words.data());
        EXPECT_EQ(out, std::vector<uint16_t>(2, kFill));
    }
}

// The counterpart of the refusals above: index 3 of four is still valid, so a bound that is one
// too strict fails here. Code 9 takes 0xBEEF as the low word and 0xCAFE as the high one, and slots
// 0 and 1 stay as they were.
TEST(RegisterCodecEdges, PairAtTheLastRegisterConverts) {
    const std::vector<uint16_t> words = {0x0001, 0x0002, 0xBEEF, 0xCAFE};
    std::vector<uint16_t> image(4, kFill);
    DecodeRegister(words.data(), words.size(), 3, Row(9, kTypeU32), image.data());
    EXPECT_EQ(ImageValue32(image, 3), 0xCAFEBEEFu);
    EXPECT_EQ(image[0], kFill);
    EXPECT_EQ(image[1], kFill);
}

TEST(RegisterCodecEdges, ValuesOutsideTheBlockAreRefused) {
    struct Case {
        uint16_t type;
        size_t count;
        size_t i;
    };
    // The slots needed around index i are i alone for 16 bits, i-1 to i for 32 bits and i-2 to i+1
    // for 64 bits. In a block of four a 64-bit value therefore fits only at i = 2: at 1 it would
    // begin before slot 0, at 3 it would end at slot 4.
    const Case refused[] = {
        {kTypeU16, 2, 2}, {kTypeS16, 1, 5},
        {kTypeU32, 2, 0}, {kTypeS32, 2, 2}, {kType32, 1, 0},
        {kType64, 4, 1}, {kType64, 4, 3}, {kType64, 3, 2}, {kType64, 4, 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count << " i " << c.i);
        std::vector<uint16_t> image(c.count, kFill);
        // Preset so that a refused read can be seen to leave the caller's variable as it was, not
        // set to zero.
        uint64_t value = 77;
        EXPECT_FALSE(GetRegisterValue(image.data(), image.size(), c.i, Row(4, c.type), value));
        EXPECT_EQ(value, 77u);
        // All ones differ from the fill in every slot, so even a partly stored value would show in
        // the image.
        EXPECT_FALSE(SetRegisterValue(~uint64_t(0), Row(4, c.type), image.data(), image.size(), c.i));
        EXPECT_EQ(image, std::vector<uint16_t>(c.count, kFill));
        EXPECT_EQ(RegisterValueText(image.data(), image.size(), c.i, Row(4, c.type)), QString());
    }
}

// ---------------------------------------------------------------------------
// Typed values.

TEST(RegisterCodecValue, PairsOfTheDeviceTablesReadLowWordFirst) {
    // (9, 3) and (13, 4): low word in the lower-numbered register.
    const std::vector<uint16_t> words = {0x5678, 0x1234};
    std::vector<uint16_t> image(2, 0);
    // Code 3 converts nothing. The first register's row only holds the place, and the row at index
    // 1 brings in both words.
    DecodeRegister(words.data(), 2, 0, Row(3, kTypePairFirst), image.data());
    DecodeRegister(words.data(), 2, 1, Row(9, kTypeU32), image.data());
    uint64_t value = 0;
    ASSERT_TRUE(GetRegisterValue(image.data(), 2, 1, Row(9, kTypeU32), value));
    EXPECT_EQ(value, 0x12345678u);

    const std::vector<uint16_t> negative = {0xFFFE, 0xFFFF};   // -2
    DecodeRegister(negative.data(), 2, 1, Row(13, kTypeS32), image.data());
    ASSERT_TRUE(GetRegisterValue(image.data(), 2, 1, Row(13, kTypeS32), value));
    // The upper 32 bits are zero even for a negative kTypeS32, so a caller has to go through
    // int32_t to get -2. RegisterValueText does take the sign into account, as the next check
    // shows.
    EXPECT_EQ(value, 0xFFFFFFFEu);   // the caller sign-extends
    EXPECT_EQ(RegisterValueText(image.data(), 2, 1, Row(13, kTypeS32, 1)), QString("-0,2"));
}

TEST(RegisterCodecValue, FirstHalfOfAPairHasNoValue) {
    std::vector<uint16_t> image = {0x1234, 0x5678};
    uint64_t value = 5;
    EXPECT_FALSE(GetRegisterValue(image.data(), 2, 1, Row(3, kTypePairFirst), value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(SetRegisterValue(9, Row(3, kTypePairFirst), image.data(), 2, 1));
    EXPECT_EQ(image, (std::vector<uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(RegisterValueText(image.data(), 2, 1, Row(3, kTypePairFirst)), QString());
    // Refused because of the type: code 4 is an ordinary 16-bit transfer, but type 7 has no value
    // to read.
    EXPECT_FALSE(GetRegisterValue(image.data(), 2, 1, Row(4, 7), value));
}

TEST(RegisterCodecValue, SetStoresTheWidthOfTheTypeOnly) {
    struct Case {
        uint16_t type;
        size_t i;
        uint64_t stored;
        uint64_t readBack;
        std::vector<bool> touched;   // slots 0..5
    };
    // Each 16-bit part is non-zero, so any slot that was written can be told from the zeros the
    // image starts with. The low 16 bits are 0x7788 and the low 32 bits 0x55667788, which is what
    // the narrower types read back.
    const uint64_t big = 0x1122334455667788ull;
    const Case cases[] = {
        {kTypeU16, 3, big, 0x7788, {false, false, false, true, false, false}},
        {kTypeS16, 3, 0xFFFFFFFFull, 0xFFFF, {false, false, false, true, false, false}},
        {kTypeU32, 3, big, 0x55667788, {false, false, true, true, false, false}},
        {kTypeS32, 3, big, 0x55667788, {false, false, true, true, false, false}},
        {kType32, 3, big, 0x55667788, {false, false, true, true, false, false}},
        {kType64, 3, big, big, {false, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint16_t> image(6, 0);
        ASSERT_TRUE(SetRegisterValue(c.stored, Row(4, c.type), image.data(), image.size(), c.i));
        uint64_t value = 0;
        ASSERT_TRUE(GetRegisterValue(image.data(), image.size(), c.i, Row(4, c.type), value));
        EXPECT_EQ(value, c.readBack);
        // Checks the neighbours as well as the value: at index 3 a 64-bit value covers slots 1 to
        // 4, and slots 0 and 5 must stay zero.
        for (size_t k = 0; k < image.size(); ++k)
            EXPECT_EQ(image[k] != 0, c.touched[k]) << "slot " << k;
    }
}

TEST(RegisterCodecValue, SixtyFourBitValueBeginsTwoSlotsBefore) {
    std::vector<uint16_t> image(4, 0);
    const uint64_t v = 0x0102030405060708ull;
    ASSERT_TRUE(SetRegisterValue(v, Row(4, kType64), image.data(), 4, 2));
    uint64_t raw = 0;
    std::memcpy(&raw, image.data(), sizeof raw);
    EXPECT_EQ(raw, v);
    // The same bytes seen as two 32-bit values at the slots before 1 and 3.
    uint64_t low = 0, high = 0;
    // Index 1 covers slots 0 and 1, index 3 covers slots 2 and 3. Joining the halves in slot order
    // and copying them back as bytes gives the same result whatever the host's byte order.
    ASSERT_TRUE(GetRegisterValue(image.data(), 4, 1, Row(4, kTypeU32), low));
    ASSERT_TRUE(GetRegisterValue(image.data(), 4, 3, Row(4, kTypeU32), high));
    uint32_t parts[2] = {uint32_t(low), uint32_t(high)};
    std::memcpy(&raw, parts, sizeof raw);
    EXPECT_EQ(raw, v);
}

// ---------------------------------------------------------------------------
// Display texts (the test main pins the Russian locale: decimal comma).

struct TextCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    uint16_t type;
    uint16_t decimals;
    uint32_t raw;   // the slot (16-bit types) or the pair's value (32-bit)
    const char* expected;
};

class RegisterCodecText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RegisterCodecText, ShowsTheValueByTypeAndDecimals) {
    const TextCase& c = GetParam();
    std::vector<uint16_t> image(3, kFill);
    // Both branches place the value so that it is read at index 2: a 16-bit value in that slot
    // alone, anything else across slots 1 and 2. Slot 0 keeps the fill, which must not find its
    // way into the text.
    if (c.type == kTypeU16 || c.type == kTypeS16)
        image[2] = uint16_t(c.raw);
    else
        std::memcpy(image.data() + 1, &c.raw, sizeof c.raw);
    EXPECT_EQ(RegisterValueText(image.data(), image.size(), 2, Row(4, c.type, c.decimals)),
              QString::fromUtf8(c.expected));
}

// The raw value is read by type before the decimal separator is placed: 0xFFFB is 65531 unsigned
// but -5 as kTypeS16, shown as -0,5 with one decimal. Decimals above 8 count as 8. A kType32 value
// can be read and stored, yet it has no text.
const TextCase kTextCases[] = {
    {"u32_high_bit_no_minus", kTypeU32, 0, 0x80000000u, "2147483648"},
    {"u32_max", kTypeU32, 0, 0xFFFFFFFFu, "4294967295"},
    {"u32_max_2dec_no_group_separator", kTypeU32, 2, 0xFFFFFFFFu, "42949672,95"},
    {"s32_minus_one", kTypeS32, 0, 0xFFFFFFFFu, "-1"},
    {"s32_min_8dec", kTypeS32, 8, 0x80000000u, "-21,47483648"},
    {"s32_max_3dec", kTypeS32, 3, 0x7FFFFFFFu, "2147483,647"},
    {"u16_1234_2dec", kTypeU16, 2, 1234, "12,34"},
    {"u16_ffff", kTypeU16, 0, 0xFFFF, "65535"},
    {"u16_ffff_1dec", kTypeU16, 1, 0xFFFF, "6553,5"},
    {"s16_minus5_1dec", kTypeS16, 1, 0xFFFB, "-0,5"},
    {"s16_minus10_1dec", kTypeS16, 1, 0xFFF6, "-1,0"},
    {"s16_min", kTypeS16, 0, 0x8000, "-32768"},
    {"s16_zero_4dec", kTypeS16, 4, 0, "0,0000"},
    {"u16_7_decimals_clamped_to_8", kTypeU16, 12, 7, "0,00000007"},
    {"first_half_empty", kTypePairFirst, 0, 1, ""},
    {"type5_empty", kType32, 0, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegisterCodecText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

struct ScaledCase {
    const char* name;
    bool isSigned;
    // Wide enough for both the unsigned maximum and the negative minimum; the test narrows it to
    // the 32-bit type that isSigned selects.
    int64_t value;
    unsigned decimals;
    const char* expected;
};

class RegisterCodecScaledText : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(RegisterCodecScaledText, FormatsExactly) {
    const ScaledCase& c = GetParam();
    const QString text = c.isSigned ? SignedScaledText(int32_t(c.value), c.decimals)
                                    : UnsignedScaledText(uint32_t(c.value), c.decimals);
    EXPECT_EQ(text, QString::fromUtf8(c.expected));
}

// The edges are the sign and the padding. -1 with three decimals needs zeros put in and keeps its
// minus before a zero whole part, while 0 gets no minus. The int32_t minimum has no positive
// counterpart in 32 bits, so its digits can't be had by negating it in that type.
const ScaledCase kScaledCases[] = {
    {"u7_3dec", false, 7, 3, "0,007"},
    {"s_minus7_0dec", true, -7, 0, "-7"},
    {"u0_0dec", false, 0, 0, "0"},
    {"u0_2dec", false, 0, 2, "0,00"},
    {"u23015_2dec", false, 23015, 2, "230,15"},
    {"u100_2dec", false, 100, 2, "1,00"},
    {"u1000000_1dec", false, 1000000, 1, "100000,0"},
    {"u_max_8dec", false, 4294967295, 8, "42,94967295"},
    {"u_max_9dec_clamped", false, 4294967295, 9, "42,94967295"},
    {"u_1_huge_decimals_clamped", false, 1, 1000000, "0,00000001"},
    {"s_min_0dec", true, std::numeric_limits<int32_t>::min(), 0, "-2147483648"},
    {"s_min_4dec", true, std::numeric_limits<int32_t>::min(), 4, "-214748,3648"},
    {"s_minus1_3dec", true, -1, 3, "-0,001"},
    {"s_minus1000_3dec", true, -1000, 3, "-1,000"},
    {"s_0_3dec_no_minus", true, 0, 3, "0,000"},
    {"s_12345678_8dec", true, 12345678, 8, "0,12345678"},
    // Ten significant digits: every one of them is kept.
    {"u_4294967291_8dec", false, 4294967291, 8, "42,94967291"},
    {"u_1005_3dec", false, 1005, 3, "1,005"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegisterCodecScaledText, ::testing::ValuesIn(kScaledCases),
                         [](const ::testing::TestParamInfo<ScaledCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RegisterCodecLocale, DecimalSeparatorFollowsTheDefaultLocale) {
    {
        // The inner block matters: its end runs the destructor, and the check after it relies on
        // the decimal comma being back.
        ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(UnsignedScaledText(123456789, 2), QString("1234567.89"));
        EXPECT_EQ(SignedScaledText(-5, 1), QString("-0.5"));
        const std::vector<uint16_t> image = {1234};
        EXPECT_EQ(RegisterValueText(image.data(), 1, 0, Row(4, kTypeU16, 2)), QString("12.34"));
    }
    EXPECT_EQ(UnsignedScaledText(123456789, 2), QString("1234567,89"));
}

TEST(RegisterCodecScaledValue, DividesByThePowerOfTen) {
    // Exact comparison is right here: a double holds every 32-bit integer exactly and no decimals
    // are applied. The fractional results below are compared with a tolerance of a few units in
    // the last place.
    EXPECT_EQ(UnsignedScaledValue(4294967295u, 0), 4294967295.0);
    EXPECT_EQ(SignedScaledValue(std::numeric_limits<int32_t>::min(), 0), -2147483648.0);
    EXPECT_DOUBLE_EQ(UnsignedScaledValue(1234, 2), 12.34);
    EXPECT_DOUBLE_EQ(UnsignedScaledValue(7, 3), 0.007);
    EXPECT_DOUBLE_EQ(SignedScaledValue(-5, 1), -0.5);
    EXPECT_DOUBLE_EQ(SignedScaledValue(-2147483647, 8), -21.47483647);
    EXPECT_DOUBLE_EQ(UnsignedScaledValue(1, 8), 1e-8);
    EXPECT_DOUBLE_EQ(UnsignedScaledValue(1, 20), 1e-8);   // decimals beyond 8 count as 8
    EXPECT_DOUBLE_EQ(SignedScaledValue(-1, 20), -1e-8);
}

TEST(RegisterCodecPatterns, NinePatternsWithTheirDecimals) {
    // Indices 0 to 8 match the limit of 8 decimals used for the texts. The patterns are written
    // with a point whatever the locale, and the one for 0 has no point at all.
    for (unsigned d = 0; d < 9; ++d) {
        const std::string pattern = DecimalFormatPatterns[d];
        EXPECT_EQ(pattern, d == 0 ? std::string("0") : "0." + std::string(d, '0')) << d;
    }
}

// ---------------------------------------------------------------------------
// Bitmaps, block flags, copies.

TEST(RegisterCodecHelpers, BitmapOrAndClear) {
    std::vector<uint8_t> target = {0x01, 0xF0, 0x00, 0x80};
    const std::vector<uint8_t> source = {0x02, 0x0F, 0x00, 0xFF};
    // The length counts bytes, not bits or registers. Byte 3 of the source is 0xFF, so going one
    // byte too far would turn the target's 0x80 into 0xFF.
    EXPECT_TRUE(BitmapOr(target.data(), source.data(), 3));
    EXPECT_EQ(target, (std::vector<uint8_t>{0x03, 0xFF, 0x00, 0x80}));   // byte 3 left alone
    EXPECT_TRUE(BitmapClear(target.data(), 2));
    EXPECT_EQ(target, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80}));
    // A length of zero is valid: it succeeds and changes nothing.
    EXPECT_TRUE(BitmapOr(target.data(), source.data(), 0));
    EXPECT_TRUE(BitmapClear(target.data(), 0));
    EXPECT_EQ(target, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80}));
}

TEST(RegisterCodecHelpers, BlockFlagsAddTheirBitOnly) {
    TRegisterBlock block;
    block.flags = kBlockCyclic;
    EXPECT_TRUE(SetBlockWritePending(block));
    EXPECT_EQ(block.flags, kBlockCyclic | kBlockWritePending);
    EXPECT_TRUE(SetBlockReadOnce(block));
    EXPECT_EQ(block.flags, kBlockCyclic | kBlockWritePending | kBlockReadOnce);
    // Setting a flag that is already set must leave it set, so that a repeated request does not
    // cancel the first one.
    EXPECT_TRUE(SetBlockReadOnce(block));
    EXPECT_EQ(block.flags, kBlockCyclic | kBlockWritePending | kBlockReadOnce);
}

TEST(RegisterCodecHelpers, CopyRegistersCopiesCountSlots) {
    const std::vector<uint16_t> source = {1, 2, 3, 4};
    std::vector<uint16_t> target(4, kFill);
    // The source comes first and the target second, the reverse of memcpy, and the count is in
    // 16-bit slots. Slot 3 keeps the fill, which shows that the copy ends after three.
    EXPECT_TRUE(CopyRegisters(source.data(), target.data(), 3));
    EXPECT_EQ(target, (std::vector<uint16_t>{1, 2, 3, kFill}));
    EXPECT_TRUE(CopyRegisters(source.data(), target.data(), 0));
    EXPECT_EQ(target, (std::vector<uint16_t>{1, 2, 3, kFill}));
}

}  // namespace
}  // namespace kelvora
