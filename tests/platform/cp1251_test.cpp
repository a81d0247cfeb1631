// Windows-1251 conversion through iconv.
#include <string>

#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace kelvora {
namespace {

TEST(Cp1251, RussianTextRoundTripsByteExact) {
    const QString text = QStringLiteral(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. №1 «кавычки» — тире € ЁЙЯ ёйя\r\n");
    // Starts at -1, so the 0 expected below proves that the call sets the count even when nothing
    // is bad.
    int bad = -1;
    const QByteArray bytes = EncodeCp1251(text, &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(bytes.size(), text.size());   // one byte per character
    // Fixed bytes catch an error that encoding and decoding share, which a round trip would hide.
    EXPECT_EQ(EncodeCp1251(QStringLiteral("СЁё№€«—")), QByteArray("\xD1\xA8\xB8\xB9\x88\xAB\x97"));
    EXPECT_EQ(DecodeCp1251(bytes, &bad), text);
    EXPECT_EQ(bad, 0);
}

TEST(Cp1251, EveryAssignedByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        // 0x98 has no character in Windows-1251 and could not round-trip, which leaves 255 of the
        // 256 bytes, the zero byte included.
        if (b != 0x98) all.append(char(b));
    }
    int bad = -1;
    const QString text = DecodeCp1251(all, &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(text.size(), 255);
    EXPECT_EQ(EncodeCp1251(text, &bad), all);
    EXPECT_EQ(bad, 0);
}

TEST(Cp1251, UnmappableCharactersBecomeQuestionMarksAndAreCounted) {
    int bad = 0;
    // An emoji (a surrogate pair) and a Chinese letter: one '?' each.
    EXPECT_EQ(EncodeCp1251(QStringLiteral("A😀Б中"), &bad), QByteArray("A?\xC1?"));
    // The emoji takes two QChars but counts once, so five UTF-16 units give four bytes and a count
    // of 2.
    EXPECT_EQ(bad, 2);
    // The byte Windows-1251 leaves unassigned.
    EXPECT_EQ(DecodeCp1251(QByteArray("a\x98" "b"), &bad), QStringLiteral("a?b"));
    // The count falls from 2 to 1: each call sets it afresh and does not add to it.
    EXPECT_EQ(bad, 1);
}

TEST(Cp1251, StrictEncodingNamesTheCharacter) {
    QByteArray out = "untouched";
    QString error;
    EXPECT_FALSE(EncodeCp1251Strict(QStringLiteral("Ток 😀"), out, &error));
    // Unlike the counting form, a failed strict call leaves the output alone.
    EXPECT_EQ(out, "untouched");
    // Positions count from 1: "Ток " fills four, so the emoji is the fifth. The surrogate pair is
    // reported as one code point.
    EXPECT_EQ(error, QStringLiteral("Символ «😀» (U+1F600) в позиции 5 нельзя записать в кодировке Windows-1251"));
    EXPECT_TRUE(EncodeCp1251Strict(QStringLiteral("Ток"), out, &error));
    EXPECT_EQ(out, QByteArray("\xD2\xEE\xEA"));
}

TEST(Cp1251, Utf8FormsTreatMalformedInputAsUnmappable) {
    int bad = 0;
    EXPECT_EQ(Utf8ToCp1251("\xD0\x96" "x", &bad), std::string("\xC6x"));   // Ж
    EXPECT_EQ(bad, 0);
    // A stray continuation byte, a truncated sequence at the end.
    EXPECT_EQ(Utf8ToCp1251("a\x80" "b\xD0", &bad), std::string("a?b?"));
    // 0x80 and the cut-off 0xD0 give one '?' each, and the letters around them survive.
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(Cp1251ToUtf8("\xC6", &bad), std::string("\xD0\x96"));
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace kelvora
