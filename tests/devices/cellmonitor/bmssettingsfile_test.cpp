// The cell monitor's settings file: the bytes written (title, the mode,
// settings and protection lines with an empty line between the blocks,
// Windows-1251, CRLF), save then open, and the reader's rules for keys,
// values and bad lines.
#include <array>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmssettingsfile.h"
#include "platform/cp1251.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;

// Collects the messages that Save and Load show, in order, so a test can check their number and
// text. Sink captures this, so the struct must stay where it is and outlive the callback. The
// callback's second string is dropped.
struct TMessages {
    std::vector<QString> shown;
    TFileMessage Sink() {
        return [this](const QString& text, const QString&) { shown.push_back(text); };
    }
};

// Mode, settings and protection images with a few telling values.
TBmsSettingsFileImage SampleImage() {
    // Words 1 and 2 are one 32-bit value with the low half first: 0x000F * 65536 + 0xFFFF =
    // 1048575.
    std::array<uint16_t, 3> mode{0x0045, 0xFFFF, 0x000F};   // SafetyStatusSave 1048575
    std::array<uint16_t, 46> config{};
    std::array<uint16_t, 50> protect{};
    config[0] = 3340;                                  // CfVoltage
    // The pair 0xFFFF:0xFA24 read as a signed 32-bit value is -1500, as 0x10000 - 0xFA24 = 1500.
    // Without the 0xFFFF in the next word it would read as 64036.
    config[4] = 0xFA24;                                // CfCurrent -1500 over 0x6C04-0x6C05
    config[5] = 0xFFFF;
    config[40] = 16;                                   // DesignCellNumber
    // As a signed 16-bit value, 0xFFCE is 65486 - 65536 = -50.
    protect[12] = 0xFFCE;                              // CotTrh -50
    protect[30] = 0xFFFF;                              // OccTrh, all 32 bits set
    protect[31] = 0xFFFF;
    protect[34] = 0xFFFF;                              // OccTime, s16: -1
    protect[35] = 77;                                  // the protections' Reserve (0x7023)
    protect[49] = 100;                                 // DinTime
    // The joined image holds 3 mode words from index 0, 46 settings words from index 3 and 50
    // protection words from index 49. The reader cases below index it with these same offsets.
    return BmsJoinSettings(mode, config, protect);
}

// Builds the expected bytes of one register line: the key padded to 48 columns, "=" in column 48,
// the value right-aligned in columns 49 to 58, the comment mark in columns 59 to 66, then the
// description in Windows-1251. A key must fit in 48 characters, and a value longer than ten would
// push the rest to the right, as rightJustified does not cut here.
QByteArray Line(const char* key, const char* value, const QString& description) {
    QByteArray line(key);
    line.append(48 - line.size(), ' ');
    line += "=";
    line += QByteArray(value).rightJustified(10, ' ');
    line += "      //";
    line += EncodeCp1251(description);
    return line;
}

TEST(BmsSettingsFileTest, SavedFileIsByteExactInWindows1251WithCrLf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kmu.ini");
    const TBmsSettingsFileImage image = SampleImage();
    TMessages messages;
    ASSERT_EQ(BmsSettingsFile().Save(path, image.data(), image.size(), nullptr, messages.Sink()),
              TSettingsSave::Saved);
    EXPECT_TRUE(messages.shown.empty());
    const QByteArray file = ReadAll(path);
    ASSERT_TRUE(file.endsWith("\r\n"));
    EXPECT_FALSE(file.endsWith("\r\n\r\n"));
    // Every line ends with CR LF: no LF without its CR.
    QList<QByteArray> lines = file.split('\n');
    // The file ends with LF, so split leaves one empty piece after it. That piece is not a line
    // and is removed before the lines are counted.
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    QList<QByteArray> text;
    for (const QByteArray& l : lines) {
        // An empty line between blocks arrives here as a lone CR, so it passes this check too and
        // becomes an empty entry in text.
        ASSERT_TRUE(l.endsWith('\r'));
        text << l.left(l.size() - 1);
    }
    // Title, 2 mode lines, empty, 37 settings lines, empty, 46 protection lines.
    ASSERT_EQ(text.size(), 1 + 2 + 1 + 37 + 1 + 46);
    // The title is compared with literal bytes, so this check does not depend on EncodeCp1251,
    // which the expected descriptions below go through.
    EXPECT_EQ(text[0], QByteArray("\xCD\xC0\xD1\xD2\xD0\xCE\xC9\xCA\xC8 \xCF\xD0\xC8\xC1\xCE\xD0\xC0 \xCA\xCC\xD3 \xC0\xC1"));
    EXPECT_EQ(text[1], Line("BatteryMode", "69", QStringLiteral("Режим КМУ")));
    EXPECT_EQ(text[2], Line("SafetyStatusSave", "1048575", QStringLiteral("Журнал аварий, аварийные ситуации")));
    EXPECT_EQ(text[3], QByteArray());
    EXPECT_EQ(text[4], Line("CfVoltage", "3340", QStringLiteral("Напряжение элемента в буферном режиме, 1мВ")));
    EXPECT_EQ(text[41], QByteArray());
    // The first 67 bytes are 48 for the key, 1 for "=", 10 for the value and 8 for the comment
    // mark. The description of this line is left out of the comparison.
    EXPECT_EQ(text[87].left(67), Line("DinTime", "100", QString()));

    // Keys in register order, the low halves of 32-bit pairs left out.
    const std::vector<std::string> settingsKeys{
        "CfVoltage", "CfVoltageTolerance", "OvcfTime", "Reserve", "CfCurrent", "CurrentTolerance", "OccfTime",
        "CfTime", "CurrentDelta", "PrechVoltageTrh", "PrechVoltageRecovery", "PrechCurrent", "ChargeVoltage",
        "Reserve_1", "ChargeCurrent", "ChargeDisableCurrent", "BalanceDiffTrh", "BalanceDiffRecovery",
        "BalanceDiffTime", "BalanceVoltageTrh", "BalanceVoltageRecovery", "Reserve_2", "BalanceCurrent",
        "ChargeCompletionTime", "DischargeCompletionTime", "TransitionIdleCurrent", "TransitionIdleTime",
        "TransitionDischargeCurrent", "TransitionChargeCurrent", "DesignCapacity1Ah", "DesignCapacity1Wh",
        "DesignCellNumber", "RemainingCapacityAlarmPercent", "MaxChargeCapacityAlarmPercent", "LeakageCurrent",
        "BalanceResistor", "CellPeriodicity"};
    // "Reserve" stands in both blocks, while the other reserved settings registers have suffixed
    // keys. On loading, only the order of the two "Reserve" lines tells them apart, so the
    // settings block has to come first in the file.
    const std::vector<std::string> protectKeys{
        "CovTrh",      "CovRecovery", "CovTime",   "CuvTrh",   "CuvRecovery",   "CuvTime",   "CovaTrh",
        "CovaRecovery", "CovaTime",   "CuvaTrh",   "CuvaRecovery", "CuvaTime",   "CotTrh",    "CotRecovery",
        "CotTime",     "CutTrh",      "CutRecovery", "CutTime", "CotaTrh",       "CotaRecovery", "CotaTime",
        "OtaaTrh",     "OtaaRecovery", "OtaaTime",  "AotTrh",   "AotRecovery",   "AotTime",   "OtambTrh",
        "OtambRecovery", "OtambTime", "OccTrh",    "OccRecovery", "OccTime",     "Reserve",   "OcdTrh",
        "OcdRecovery", "OcdTime",     "UtcTrh",    "UtcRecovery", "UtcTime",     "UtdTrh",    "UtdRecovery",
        "UtdTime",     "DwdgTime",    "OtdsTime",  "DinTime"};
    auto keyOf = [](const QByteArray& l) { return l.left(48).trimmed().toStdString(); };
    // Settings lines start at index 4, after the title, two mode lines and an empty line.
    // Protection lines start at 42, after the empty line at 41.
    for (size_t k = 0; k < settingsKeys.size(); ++k) EXPECT_EQ(keyOf(text[qsizetype(4 + k)]), settingsKeys[k]) << k;
    for (size_t k = 0; k < protectKeys.size(); ++k) EXPECT_EQ(keyOf(text[qsizetype(42 + k)]), protectKeys[k]) << k;
    // Every register line: key field, "=", ten value columns, "      //".
    for (qsizetype i = 1; i < text.size(); ++i) {
        // Indices 3 and 41 are the empty lines between the blocks and have no columns to check.
        if (i == 3 || i == 41) continue;
        EXPECT_EQ(text[i].mid(48, 1), "=") << i;
        EXPECT_EQ(text[i].mid(59, 8), "      //") << i;
    }
    // Raw values: signed 32-bit pairs and s16 signed, a u32 with all bits set as -1.
    auto valueOf = [](const QByteArray& l) { return l.mid(49, 10).trimmed().toStdString(); };
    EXPECT_EQ(valueOf(text[4 + 4]), "-1500");     // CfCurrent
    // The row is not the word index, because each pair before it saves one line. DesignCellNumber
    // is settings word 40 with 9 pairs before it, hence row 31.
    EXPECT_EQ(valueOf(text[4 + 31]), "16");       // DesignCellNumber
    EXPECT_EQ(valueOf(text[42 + 12]), "-50");     // CotTrh
    EXPECT_EQ(valueOf(text[42 + 30]), "-1");      // OccTrh
    // OccTime is protection word 34. The two pairs before it, OccTrh and OccRecovery, bring it to
    // row 32.
    EXPECT_EQ(valueOf(text[42 + 32]), "-1");      // OccTime (s16)
    EXPECT_EQ(valueOf(text[42 + 33]), "77");      // Reserve of the protections
}

TEST(BmsSettingsFileTest, SaveThenOpenGivesTheSameImages) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kmu.ini");
    TBmsSettingsFileImage image{};
    // The multiplier is odd, so its products cut to 16 bits differ for every word of the image and
    // none is zero: 0x9E37, 0x3C6E and so on. A word that is swapped, or skipped and left at zero
    // in back, therefore shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(0x9E37u * (i + 1));
    TMessages messages;
    ASSERT_EQ(BmsSettingsFile().Save(path, image.data(), image.size(), nullptr, messages.Sink()),
              TSettingsSave::Saved);
    TBmsSettingsFileImage back{};
    ASSERT_EQ(BmsSettingsFile().Load(path, back.data(), back.size(), messages.Sink()), TSettingsLoad::Loaded);
    // Both reserved registers too: the first "Reserve" line is the settings
    // block's, the second the protections'.
    EXPECT_EQ(back, image);
    // A file of our own lacks nothing: no message.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().toStdString();

    std::array<uint16_t, 3> mode{};
    std::array<uint16_t, 46> config{};
    std::array<uint16_t, 50> protect{};
    // Splitting into zeroed arrays and joining again must give the image back, which fails if the
    // two functions disagree on where a block starts.
    BmsSplitSettings(back, mode, config, protect);
    EXPECT_EQ(BmsJoinSettings(mode, config, protect), back);
}

// A saved file cut inside a value (a copy broken off, a full disk): the
// message names the line as an editor numbers it, the empty lines between
// the blocks counted.
TEST(BmsSettingsFileTest, ACutFileNamesTheLineAsAnEditorCountsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kmu.ini");
    const TBmsSettingsFileImage image = SampleImage();
    TMessages messages;
    ASSERT_EQ(BmsSettingsFile().Save(path, image.data(), image.size(), nullptr, messages.Sink()),
              TSettingsSave::Saved);
    const QByteArray whole = ReadAll(path);
    const struct {
        const char* cutAfter;   // the file ends right after these bytes
        const char* line;       // the line's text as the message shows it
        const char* message;
    } cuts[] = {
        // Line 5: title, two mode lines, the empty line, then CfVoltage 3340.
        {"=      33", "CfVoltage                                       =      33",
         "Файл обрывается в строке 5 «%1»: настройка CfVoltage из неё не загружена."},
        // Line 88: the last one, after both empty lines (DinTime 100).
        {"=       10", "DinTime                                         =       10",
         "Файл обрывается в строке 88 «%1»: настройка DinTime из неё не загружена."},
    };
    for (const auto& c : cuts) {
        // The key is searched with its padding and the preceding CR LF. That ties the match to the
        // start of a line and keeps "CfVoltage" from matching "CfVoltageTolerance".
        const QByteArray key = QByteArray(c.line).left(48);
        const qsizetype at = whole.indexOf("\r\n" + key);
        ASSERT_GT(at, 0) << c.line;
        const qsizetype value = whole.indexOf(c.cutAfter, at);
        ASSERT_GT(value, at) << c.cutAfter;
        const qsizetype end = value + qsizetype(qstrlen(c.cutAfter));
        // The cut drops the tail of the value and the line end: 3340 becomes 33 and 100 becomes
        // 10. Both are still valid numbers, so only the missing line end shows that they are
        // incomplete.
        WriteRaw(path, whole.left(end));
        messages.shown.clear();
        TBmsSettingsFileImage back{};
        // A cut file still counts as loaded. Only the broken line is refused, and the message
        // reports it.
        ASSERT_EQ(BmsSettingsFile().Load(path, back.data(), back.size(), messages.Sink()), TSettingsLoad::Loaded)
            << (messages.shown.empty() ? std::string() : messages.shown[0].toStdString());
        ASSERT_EQ(messages.shown.size(), 1u) << c.line;
        const QString expected = QString::fromUtf8(c.message).arg(QString::fromLatin1(c.line));
        // Just one message is shown, and the cut line is named in its last line. Only that ending
        // is compared, since text about other things may come before it.
        EXPECT_TRUE(messages.shown[0].endsWith(QStringLiteral("\r\n") + expected)) << messages.shown[0].toStdString();
    }
}

// One input file and its outcome. The words list only what the file changes; any other word must
// keep its earlier value. The name becomes part of the test name, so it must be unique and made of
// letters and digits.
struct TReadCase {
    const char* name;
    std::vector<QByteArray> lines;   // after the title
    TSettingsLoad result;
    std::vector<std::pair<size_t, uint16_t>> words;   // file-image words expected afterwards
};

class BmsSettingsFileRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(BmsSettingsFileRead, FollowsTheReaderRules) {
    const TReadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("in.ini");
    // The title is in lower case with blanks around it, so each Loaded case also shows that the
    // title check ignores both.
    QByteArray bytes = EncodeCp1251(QStringLiteral("  настройки прибора кму аб ")) + "\r\n";
    for (const QByteArray& l : c.lines) bytes += l + "\r\n";
    WriteRaw(path, bytes);
    TBmsSettingsFileImage image{};
    // A non-zero fill tells a word set to zero, as by an empty value, from a word that was not
    // touched.
    image.fill(0x1111);
    const TBmsSettingsFileImage before = image;
    TMessages messages;
    EXPECT_EQ(BmsSettingsFile().Load(path, image.data(), image.size(), messages.Sink()), c.result);
    if (c.result != TSettingsLoad::Loaded) {
        // The Exponent case has a good BatteryMode line before the bad one, so this also shows
        // that values reach the image only once the whole file has been accepted.
        EXPECT_EQ(image, before) << "a refused file changes nothing";
        ASSERT_FALSE(messages.shown.empty());
        return;
    }
    TBmsSettingsFileImage expected = before;
    for (const auto& [word, value] : c.words) expected[word] = value;
    EXPECT_EQ(image, expected);
}

// Numbers behind the cases: 70000 keeps its low 16 bits, 70000 - 65536 = 4464; 1048575 splits into
// 65535 in the low word and 15 in the high one. 4294967296 is one above the largest unsigned
// 32-bit value and -2147483649 one below the smallest signed one. The first "Reserve" line goes to
// image word 6, the second to word 84, and a third overwrites word 84. For a key with a single
// row, the later line wins.
INSTANTIATE_TEST_SUITE_P(
    Lines, BmsSettingsFileRead,
    ::testing::Values(
        TReadCase{"KeyInLowerCase", {"batterymode = 5"}, TSettingsLoad::Loaded, {{0, 5}}},
        TReadCase{"EmptyValueIsZero", {"BatteryMode=  //"}, TSettingsLoad::Loaded, {{0, 0}}},
        TReadCase{"LowHalfKeyChangesNothing", {"SafetyStatusSaveLsb = 7"}, TSettingsLoad::Loaded, {}},
        TReadCase{"PairTakesBothWords", {"SafetyStatusSave = 1048575 // x"}, TSettingsLoad::Loaded,
                  {{1, 65535}, {2, 15}}},
        TReadCase{"TwoReserveLinesSetTheTwoReserves", {"Reserve = 1", "Reserve = 2"}, TSettingsLoad::Loaded,
                  {{3 + 3, 1}, {49 + 35, 2}}},
        TReadCase{"AThirdReserveLineSetsTheLastReserve", {"Reserve = 1", "Reserve = 2", "reserve = 3"},
                  TSettingsLoad::Loaded, {{3 + 3, 1}, {49 + 35, 3}}},
        TReadCase{"AKeyOfOneRowTakesItsLaterLine", {"CfVoltage = 1", "CfVoltage = 2"}, TSettingsLoad::Loaded,
                  {{3, 2}}},
        TReadCase{"NegativeIntoS16", {"CotTrh = -50"}, TSettingsLoad::Loaded, {{49 + 12, 0xFFCE}}},
        TReadCase{"SixteenBitsOfAWiderValue", {"CfVoltage = 70000"}, TSettingsLoad::Loaded, {{3, 4464}}},
        TReadCase{"MinusOneSetsAll32Bits", {"OccTrh = -1"}, TSettingsLoad::Loaded, {{49 + 30, 0xFFFF}, {49 + 31, 0xFFFF}}},
        TReadCase{"OtherLinesAreSkipped", {"", "; comment", "// note", "Unknown = 5", "no separator"},
                  TSettingsLoad::Loaded, {}},
        TReadCase{"LongLinesAreRead", {QByteArray(5000, 'x'), "DinTime = 9 //" + QByteArray(3000, 'y')},
                  TSettingsLoad::Loaded, {{49 + 49, 9}}},
        TReadCase{"Exponent", {"BatteryMode = 1", "CfVoltage = 1e999"}, TSettingsLoad::BadValue, {}},
        TReadCase{"Infinity", {"CfVoltage = inf"}, TSettingsLoad::BadValue, {}},
        TReadCase{"NotANumber", {"CfVoltage = nan"}, TSettingsLoad::BadValue, {}},
        TReadCase{"Fraction", {"CfVoltage = 3.34"}, TSettingsLoad::BadValue, {}},
        TReadCase{"Text", {"CfVoltage = abc"}, TSettingsLoad::BadValue, {}},
        TReadCase{"Beyond32Bits", {"OccTrh = 4294967296"}, TSettingsLoad::BadValue, {}},
        TReadCase{"BelowSigned32Bits", {"OccTrh = -2147483649"}, TSettingsLoad::BadValue, {}}),
    [](const ::testing::TestParamInfo<TReadCase>& i) { return std::string(i.param.name); });

TEST(BmsSettingsFileTest, WrongTitleAndFailedSaveAreReported) {
    QTemporaryDir dir;
    const QString other = dir.filePath("other.ini");
    // The line after the foreign title is a valid setting. The image staying at zero shows that a
    // wrong title stops the load before any value is taken.
    WriteRaw(other, EncodeCp1251(QStringLiteral("НАСТРОЙКИ ПРИБОРА ФЕРРАНТ")) + "\r\nBatteryMode = 5\r\n");
    TBmsSettingsFileImage image{};
    TMessages messages;
    EXPECT_EQ(BmsSettingsFile().Load(other, image.data(), image.size(), messages.Sink()), TSettingsLoad::WrongTitle);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], QStringLiteral("Файл не содержит настроек прибора"));
    EXPECT_EQ(image, TBmsSettingsFileImage{});

    // A folder that does not exist: nothing written, and the user is told.
    messages.shown.clear();
    // Save does not create the missing folder. It returns NotCreated and shows one message, so a
    // caller gets both the result and the text for the user.
    EXPECT_EQ(BmsSettingsFile().Save(dir.filePath("missing/kmu.ini"), image.data(), image.size(), nullptr,
                                     messages.Sink()),
              TSettingsSave::NotCreated);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("Ошибка записи файла")));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/kmu.ini")));
}

}  // namespace
}  // namespace kelvora
