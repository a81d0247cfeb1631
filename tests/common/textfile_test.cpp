// The file routines: cursor writes, the line reader, open and create codes,
// crash safety of rewrites, separators and the hex dump line.
#include <functional>
#include <ostream>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "common/logfileio.h"
#include "common/settingsfileio.h"
#include "common/textfile.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;
using test::Entries;
using test::HookGuard;

// The three ways a file is written: the shared settings file opened over an
// existing file, a log appended in place, a log created anew.
struct WriterCase {
    // Doubles as the test's name suffix and, for "SettingsOpen", as the switch that sends the test
    // body to the settings routines.
    const char* name;
    // Takes the path, the log file to open and the result code; the settings variant leaves the
    // TTextFile untouched.
    std::function<bool(const QString&, TTextFile&, int&)> open;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// Drops the file argument because the settings routines work on one shared file of their own; this
// gives them the same signature as the log variants.
bool OpenShared(const QString& path, TTextFile&, int& code) { return SettingsFileOpen(path, code); }

class PieceWrites : public ::testing::TestWithParam<WriterCase> {};

TEST_P(PieceWrites, TwoPiecesFollowEachOtherAndTheCutEndsTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    // The old content is longer than the four bytes written, so a missing cut would show: an
    // in-place write would leave "ABCD" followed by 96 dots.
    WriteRaw(path, QByteArray(100, '.'));
    // Compared as std::string, since comparing two const char* would compare addresses.
    const bool shared = std::string(GetParam().name) == "SettingsOpen";
    TTextFile own;
    int code = -1;
    ASSERT_TRUE(GetParam().open(path, own, code));
    EXPECT_EQ(code, 0);

    TFileCursor cursor;
    // Each piece is 2 bytes long; with cut set, the file ends right behind the piece just written.
    auto write = [&](const char* bytes, bool cut) {
        return shared ? SettingsFileWrite(bytes, cursor, 2, cut) : LogFileWrite(own, bytes, cursor, 2, cut);
    };
    ASSERT_TRUE(write("AB", false));
    EXPECT_EQ(cursor.writeEnd, 2u);
    // A write reports its end in writeEnd but does not move writeStart. The caller carries it
    // over: the first piece ends at 2, the second starts there and ends at 4.
    cursor.writeStart = cursor.writeEnd;
    ASSERT_TRUE(write("CD", true));
    EXPECT_EQ(cursor.writeEnd, 4u);
    EXPECT_EQ(shared ? SettingsFileSize() : LogFileSize(own), 4u);
    EXPECT_TRUE(shared ? SettingsFileClose() : LogFileClose(own));
    EXPECT_EQ(ReadAll(path), "ABCD");
    // The listing also shows that no temporary file stays beside the written one after closing.
    EXPECT_EQ(Entries(dir.path()), QStringList{"f.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Families, PieceWrites,
    ::testing::Values(WriterCase{"SettingsOpen", OpenShared},
                      WriterCase{"LogOpenInPlace", [](const QString& p, TTextFile& f,
                                                      int& c) { return LogFileOpen(p, f, c); }},
                      WriterCase{"LogCreate", [](const QString& p, TTextFile& f,
                                                 int& c) { return LogFileCreate(p, f, c); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReader, EmptyLinesBelongToTheLineBeforeThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ini");
    WriteRaw(path, QByteArray("A=1\r\n\r\nB=2"));
    TTextFile file;
    int code = -1;
    ASSERT_TRUE(file.Open(path, TFileOpenMode::OpenExisting, code));
    // 3 + 2 bytes for "A=1" and its line end, 2 for the empty line and 3 for "B=2", which has no
    // line end.
    EXPECT_EQ(file.Size(), 10u);

    TFileCursor cursor;
    TFileLine line;
    ASSERT_TRUE(file.ReadLine(line, cursor));
    // The empty line's CR LF counts into the first line: 3 + 2 + 2 = 7. A caller that copies lines
    // by their length thus keeps the blank lines.
    EXPECT_EQ(line.length, 7u);
    EXPECT_EQ(line.bytes, QByteArray("A=1\r\n\r\n"));
    EXPECT_EQ(line.keyPos, 1);
    EXPECT_EQ(line.commentPos, -1);
    EXPECT_EQ(cursor.nextReadOffset, 7u);

    // ReadLine reads at readStart and leaves the start of the following line in nextReadOffset;
    // without this step the same line would be read again.
    cursor.readStart = cursor.nextReadOffset;
    ASSERT_TRUE(file.ReadLine(line, cursor));
    EXPECT_EQ(line.length, 3u);
    EXPECT_EQ(line.bytes, QByteArray("B=2"));
    // The byte behind the text is a NUL even for a last line without a line end, so the bytes can
    // be read as a C string.
    EXPECT_EQ(*(line.bytes.constData() + line.bytes.size()), '\0');
    EXPECT_EQ(line.keyPos, 1);
    EXPECT_EQ(cursor.nextReadOffset, 10u);

    cursor.readStart = cursor.nextReadOffset;
    // At the end of the file the call still succeeds. A length of 0 marks the end, so a reading
    // loop has to stop on the length and not on the result.
    ASSERT_TRUE(file.ReadLine(line, cursor));
    EXPECT_EQ(line.length, 0u);
    EXPECT_EQ(cursor.nextReadOffset, 10u);
}

TEST(LineReader, LinesOfAnyLengthKeepTheirStartAndSkipTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ini");
    const QByteArray longComment(20000, 'c');
    // Longer than the kept part by itself, which puts the "=" that follows out of the reader's
    // sight.
    const QByteArray longJunk(kFileLineKeep + 500, 'z');
    WriteRaw(path, "Address = 17 //" + longComment + "\r\n" + longJunk + "=5\r\nKey=7\r\n");
    TTextFile file;
    int code = -1;
    ASSERT_TRUE(file.Open(path, TFileOpenMode::OpenExisting, code));
    TFileCursor cursor;
    TFileLine line;

    ASSERT_TRUE(file.ReadLine(line, cursor));
    // length counts the whole line in the file, 15 + 20000 + 2 = 20017 bytes, while bytes holds no
    // more than the first kFileLineKeep of them.
    EXPECT_EQ(line.length, uint32_t(15 + longComment.size() + 2));
    EXPECT_EQ(line.bytes.size(), kFileLineKeep);
    EXPECT_EQ(LineKey(line), "Address");
    EXPECT_EQ(LineValue(line), "17");

    // The separator lies beyond the kept part: the line has no key.
    cursor.readStart = cursor.nextReadOffset;
    ASSERT_TRUE(file.ReadLine(line, cursor));
    EXPECT_EQ(line.length, uint32_t(longJunk.size() + 4));
    EXPECT_EQ(line.keyPos, -1);

    cursor.readStart = cursor.nextReadOffset;
    ASSERT_TRUE(file.ReadLine(line, cursor));
    EXPECT_EQ(LineKey(line), "Key");
    EXPECT_EQ(LineValue(line), "7");
    // The offsets count the skipped bytes too, so the line after two overlong ones is found at its
    // true start.
    EXPECT_EQ(cursor.nextReadOffset, file.Size());
}

// Positions are zero-based byte offsets into the line, -1 where there is no such mark; key and
// value are expected without the blanks around them.
struct LineCase {
    const char* name;
    const char* text;
    int keyPos;
    int commentPos;
    const char* key;
    const char* value;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineParts : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineParts, KeyValueAndComment) {
    const LineCase& c = GetParam();
    QTemporaryDir dir;
    WriteRaw(dir.filePath("f"), c.text);
    TTextFile file;
    int code = -1;
    ASSERT_TRUE(file.Open(dir.filePath("f"), TFileOpenMode::OpenExisting, code));
    TFileCursor cursor;
    TFileLine line;
    ASSERT_TRUE(file.ReadLine(line, cursor));
    EXPECT_EQ(line.keyPos, c.keyPos);
    EXPECT_EQ(line.commentPos, c.commentPos);
    EXPECT_EQ(LineKey(line), QByteArray(c.key));
    EXPECT_EQ(LineValue(line), QByteArray(c.value));
}

// The last separator splits the line, so "a=b=c" has its key position at 3 and the key "a=b". A
// comment mark ends the value when it stands behind the separator; before it, as in "x//a=b", it
// stays part of the key.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineParts,
    ::testing::Values(
        LineCase{"BlanksAndComment", "  Address  =  17  // the address\r\n", 11, 18, "Address", "17"},
        LineCase{"DeviceLine", "FERRANT  =YES //    NO YES\r\n", 9, 14, "FERRANT", "YES"},
        LineCase{"AltSeparator", "Key\\ 5\r\n", 3, -1, "Key", "5"},
        LineCase{"LastSeparatorWins", "a=b=c\r\n", 3, -1, "a=b", "c"},
        LineCase{"SemicolonComment", "k=v;rest\r\n", 1, 3, "k", "v"},
        LineCase{"CommentBeforeSeparator", "x//a=b\r\n", 4, 1, "x//a", "b"},
        LineCase{"NoSeparator", "SupportDevices\r\n", -1, -1, "", ""},
        LineCase{"SeparatorFirst", "=5\r\n", 0, -1, "", "5"},
        LineCase{"EmptyValue", "Key=   // nothing\r\n", 3, 7, "Key", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntCase {
    const char* name;
    const char* text;
    int32_t expected;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class IntParsing : public ::testing::TestWithParam<IntCase> {};

// The default -77 is no case's parsed value, so a fallback cannot be mistaken for a parsed number.
TEST_P(IntParsing, DefaultWhenNotASigned32BitNumber) {
    EXPECT_EQ(ParseIntDef(GetParam().text, -77), GetParam().expected);
}

// Decimal texts must fit a signed 32-bit number, so 4294967295 gives the default. Hexadecimal
// texts are taken as a 32-bit pattern: $FFFFFFFF gives -1, and the default comes back once the
// value needs more than 32 bits, as with $1FFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Numbers, IntParsing,
    ::testing::Values(IntCase{"Plain", "115200", 115200}, IntCase{"LeadingBlanks", "  42", 42},
                      IntCase{"Signs", "-5", -5}, IntCase{"Plus", "+5", 5},
                      IntCase{"Max", "2147483647", INT32_MAX}, IntCase{"Min", "-2147483648", INT32_MIN},
                      IntCase{"AboveMax", "2147483648", -77}, IntCase{"MaskOfAllBits", "4294967295", -77},
                      IntCase{"Huge", "99999999999999999999", -77}, IntCase{"Empty", "", -77},
                      IntCase{"SignOnly", "-", -77}, IntCase{"TrailingText", "12ab", -77},
                      IntCase{"Fraction", "1.5", -77}, IntCase{"DollarHex", "$FF", 255},
                      IntCase{"CHex", "0x1A", 26}, IntCase{"HexAllBits", "$FFFFFFFF", -1},
                      IntCase{"HexTooLong", "$1FFFFFFFF", -77}, IntCase{"HexEmpty", "0x", -77},
                      IntCase{"HexBadDigit", "$G1", -77}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenAndCreate, CodesOfTheFailures) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("e.ini");
    WriteRaw(existing, "keep");
    int code = -1;

    // CreateNew refuses a file that is already there and leaves its content alone.
    EXPECT_FALSE(SettingsFileCreateNew(existing, code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadAll(existing), "keep");

    EXPECT_FALSE(SettingsFileOpen(dir.filePath("missing.ini"), code));
    EXPECT_EQ(code, 1);

    // The code was 1 before this call and is 0 after it although the call fails. Callers must go
    // by the returned bool; the reason is in the error text.
    EXPECT_FALSE(SettingsFileCreate(dir.filePath("no/such/folder.ini"), code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(SettingsFileError().isEmpty());

    TTextFile log;
    EXPECT_FALSE(LogFileCreate(dir.path(), log, code));   // a folder
    // A log that failed to open reports size 0.
    EXPECT_EQ(LogFileSize(log), 0u);

    // A new file that nobody writes to still exists after closing.
    ASSERT_TRUE(SettingsFileCreateNew(dir.filePath("new.ini"), code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(SettingsFileClose());
    EXPECT_EQ(ReadAll(dir.filePath("new.ini")), QByteArray());
}

TEST(OpenAndCreate, OneSharedSettingsFileAtATime) {
    QTemporaryDir dir;
    WriteRaw(dir.filePath("a.ini"), "a");
    int code = -1;
    ASSERT_TRUE(SettingsFileOpen(dir.filePath("a.ini"), code));
    EXPECT_FALSE(SettingsFileCreate(dir.filePath("b.ini"), code));
    EXPECT_NE(code, 0);
    // The refused create leaves the file already open as it was: still "a", 1 byte.
    EXPECT_EQ(SettingsFileSize(), 1u);
    EXPECT_TRUE(SettingsFileClose());
    EXPECT_EQ(SettingsFileSize(), 0u);
    ASSERT_TRUE(SettingsFileCreate(dir.filePath("b.ini"), code));
    EXPECT_TRUE(SettingsFileClose());
}

TEST(CrashSafety, AFailedCommitKeepsTheOldFileAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.ini");
    const QByteArray old(3000, 'o');
    WriteRaw(path, old);
    int code = -1;
    ASSERT_TRUE(SettingsFileCreate(path, code));
    TFileCursor cursor;
    // This write succeeds; the new content reaches the path when the file is closed, so a disk
    // failure can first show in the result of SettingsFileClose.
    ASSERT_TRUE(SettingsFileWrite(QByteArrayView("new content"), cursor, true));
    {
        // The hook selects the write step to fail, for as long as the guard is in scope.
        HookGuard guard([](TFileStep s) { return s == TFileStep::Write; });
        EXPECT_FALSE(SettingsFileClose());
    }
    EXPECT_EQ(ReadAll(path), old);
    // The failed commit leaves no temporary file behind either.
    EXPECT_EQ(Entries(dir.path()), QStringList{"dev.ini"});
    // The shared file is free again.
    ASSERT_TRUE(SettingsFileOpen(path, code));
    EXPECT_TRUE(SettingsFileClose());
}

TEST(CrashSafety, AnAbandonedRewriteLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("FERRANT.csv");
    WriteRaw(path, "old header\r\n");
    {
        // Destroyed at the end of the scope without LogFileClose, which must discard the rewrite
        // and not commit it.
        TTextFile log;
        int code = -1;
        ASSERT_TRUE(LogFileCreate(path, log, code));
        TFileCursor cursor;
        ASSERT_TRUE(LogFileWrite(log, QByteArrayView("half of the n"), cursor, false));
        // Until the close, a reader of the path sees the old content, not the half-written one.
        EXPECT_EQ(ReadAll(path), "old header\r\n");
        // The program ends here without closing the log.
    }
    EXPECT_EQ(ReadAll(path), "old header\r\n");
    EXPECT_EQ(Entries(dir.path()), QStringList{"FERRANT.csv"});
}

TEST(CrashSafety, AFailedInPlaceWriteIsReportedAndTheCursorStays) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    TTextFile log;
    int code = -1;
    // Opening a log creates a missing file, whereas SettingsFileOpen fails on one.
    ASSERT_TRUE(LogFileOpen(path, log, code));
    TFileCursor cursor;
    ASSERT_TRUE(LogFileWrite(log, QByteArrayView("head\r\n"), cursor, false));
    cursor.writeStart = cursor.writeEnd;
    {
        HookGuard guard([](TFileStep s) { return s == TFileStep::Write; });
        EXPECT_FALSE(LogFileWrite(log, QByteArrayView("line\r\n"), cursor, false));
    }
    // Still the end of "head\r\n", 6 bytes, so the cursor does not count the line that was not
    // written.
    EXPECT_EQ(cursor.writeEnd, 6u);
    // The hook is gone by now, yet the close reports failure: the file remembers that an earlier
    // write failed.
    EXPECT_FALSE(LogFileClose(log));
    EXPECT_EQ(ReadAll(path), "head\r\n");
}

TEST(Folders, EnsureDirectory) {
    QTemporaryDir dir;
    EXPECT_TRUE(EnsureDirectory(dir.path()));
    EXPECT_TRUE(EnsureDirectory(dir.filePath("Logs")));
    // Repeated on purpose: a folder that already exists counts as success.
    EXPECT_TRUE(EnsureDirectory(dir.filePath("Logs")));
    EXPECT_TRUE(QFileInfo(dir.filePath("Logs")).isDir());
    WriteRaw(dir.filePath("file"), "x");
    // A plain file of that name cannot serve as the folder, so the call fails.
    EXPECT_FALSE(EnsureDirectory(dir.filePath("file")));
    EXPECT_FALSE(EnsureDirectory(QString()));
}

TEST(FileServices, SeparatorsCursorAndHexDump) {
    EXPECT_EQ(CrLf, "\r\n");
    EXPECT_EQ(KeySeparator, "=");
    EXPECT_EQ(CommentMark, "//");
    EXPECT_EQ(AltKeySeparator, "\\");
    EXPECT_EQ(FieldSeparator, ";");

    // Four nonzero values, so a field left uncleared would make the sum below differ from 0.
    TFileCursor cursor{1, 2, 3, 4};
    ClearFileCursor(cursor);
    EXPECT_EQ(cursor.readStart + cursor.nextReadOffset + cursor.writeStart + cursor.writeEnd, 0u);

    const uint8_t bytes[] = {0x00, 0xFF, 0x5a};
    // The count limits the dump: with 2, the third byte is left out. The offset is padded to eight
    // digits, and each byte is followed by a blank, the last one too.
    EXPECT_EQ(FormatHexDumpLine(0x1A0, 2, bytes), QStringLiteral("000001A0  00 FF "));
    EXPECT_EQ(FormatHexDumpLine(0xDEADBEEF, 3, bytes), QStringLiteral("DEADBEEF  00 FF 5A "));
    EXPECT_EQ(FormatHexDumpLine(0, 0, bytes), QStringLiteral("00000000  "));
}

}  // namespace
}  // namespace kelvora
