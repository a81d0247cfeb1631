// The UPS's settings file: the title and 152 lines in Windows-1251 with CRLF,
// of one length whatever the values; save then open gives the image back;
// the reader's rules for titles, keys and values; a value that its word
// cannot hold refuses the file and changes nothing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/upschargeprofile.h"
#include "platform/cp1251.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;

// Takes its text as UTF-16 and returns the bytes a settings file holds, one byte per Cyrillic
// letter, so the expected strings below can be compared with file content directly.
QByteArray Cp(const QString& text) { return EncodeCp1251(text); }
QByteArray Title() { return Cp(QStringLiteral("НАСТРОЙКИ ПРИБОРА ТРН-7-900\r\n")); }

// Stands in for the window that shows messages: Sink() hands out a callback that stores each text
// and caption pair, in the order shown, for the test to examine afterwards.
struct Messages {
    std::vector<std::pair<QString, QString>> shown;
    TFileMessage Sink() {
        // The callback keeps a pointer to this object, so the Messages must outlive it and must
        // not be moved or copied while it is in use.
        return [this](const QString& text, const QString& caption) { shown.emplace_back(text, caption); };
    }
};

// Gives every word a distinct nonzero value, from 1000 for word 0 to 2057 for word 151. All of
// them fit both a signed and an unsigned word, and a word that was moved, cleared or left alone by
// mistake stands out.
TTrnSettingsImage Patterned() {
    TTrnSettingsImage image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(1000 + 7 * i);
    return image;
}

// Splits on LF only, so each line keeps its CR and the tests can check for it. A file that ends in
// LF yields an empty last piece, which is dropped; otherwise 153 lines would count as 154.
QList<QByteArray> Lines(const QByteArray& file) {
    QList<QByteArray> lines = file.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// --- Writing --------------------------------------------------------------------

TEST(TrnSettingsFile, TitleAndOneLinePerRegisterByteExact) {
    TTrnSettingsImage image{};
    TrnLoadDefaultSettings(image);
    // The image holds raw 16-bit words: -55 is stored as 65481, and the line for word 32 must
    // still read -55.
    image[32] = uint16_t(-55);    // InverterOverTemp, signed
    image[115] = uint16_t(-24);   // ChargeStage_1_FTemp, signed
    image[151] = 65535;           // ChargeStage_5_Reserve_1, unsigned
    const QByteArray file = TrnSettingsFile().Build(image.data(), image.size());
    const QList<QByteArray> lines = Lines(file);
    ASSERT_EQ(lines.size(), 153);
    for (const QByteArray& line : lines) EXPECT_TRUE(line.endsWith('\r'));
    EXPECT_EQ(file.count("\r\n"), 153);
    // The same count for LF alone as for CRLF means that no line ends in a bare LF.
    EXPECT_EQ(file.count('\n'), 153);
    EXPECT_TRUE(file.startsWith(Title()));
    // Index 0 is the title, so word n stands at lines[1 + n]. The split removed the LF, and it is
    // put back here to compare the line with its full ending.
    EXPECT_EQ(lines[1] + '\n', QByteArray("ControlMode                                     =        31      //") +
                                   Cp(QStringLiteral("Настройки ИБП\r\n")));
    EXPECT_EQ(lines[1 + 32] + '\n', QByteArray("InverterOverTemp                                =       -55      //") +
                                        Cp(QStringLiteral("Инвертор, температура перегрева\r\n")));
    EXPECT_EQ(lines[1 + 90] + '\n', QByteArray("CapacityBatt                                    =       100      //") +
                                        Cp(QStringLiteral("Ёмкость АБ\r\n")));
    // 53248 is 0xD000, with the top bit set. It must come out positive because this word is
    // unsigned, unlike the FTemp word three lines further on.
    EXPECT_EQ(lines[1 + 112] + '\n', QByteArray("ChargeStage_1_Descript                          =     53248      //") +
                                         Cp(QStringLiteral("Стадия, описатель\r\n")));
    EXPECT_EQ(lines[1 + 115] + '\n', QByteArray("ChargeStage_1_FTemp                             =       -24      //") +
                                         Cp(QStringLiteral("Стадия, температурный коэффициент\r\n")));
    EXPECT_EQ(lines[152] + '\n', QByteArray("ChargeStage_5_Reserve_1                         =     65535      //") +
                                     Cp(QStringLiteral("Стадия, резерв 1\r\n")));
    EXPECT_TRUE(file.endsWith(Cp(QStringLiteral("Стадия, резерв 1\r\n"))));
}

TEST(TrnSettingsFile, EveryFileHasTheSameLength) {
    TTrnSettingsImage zeros{};
    TTrnSettingsImage ones;
    ones.fill(0xFFFF);    // 65535 unsigned, -1 signed
    TTrnSettingsImage lows;
    lows.fill(0x8000);    // 32768 unsigned, -32768 signed
    TTrnSettingsImage defaults{};
    TrnLoadDefaultSettings(defaults);
    // Zeros give the shortest numbers, one character, and 0x8000 in a signed word the longest, the
    // six of -32768. The value is right-aligned in ten columns after the equals sign, so both take
    // the same room.
    const qsizetype length = TrnSettingsFile().Build(zeros.data(), zeros.size()).size();
    for (const TTrnSettingsImage* image : {&ones, &lows, &defaults}) {
        const QByteArray file = TrnSettingsFile().Build(image->data(), image->size());
        EXPECT_EQ(file.size(), length);
        // Each line keeps its place: the same line lengths.
        const QList<QByteArray> a = Lines(file);
        // An equal total could hide one line that grew while another shrank, so the lines are also
        // compared one by one.
        const QList<QByteArray> b = Lines(TrnSettingsFile().Build(zeros.data(), zeros.size()));
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].size(), b[i].size()) << i;
    }
}

TEST(TrnSettingsFile, SaveThenOpenReproducesTheImageNegativeValuesIncluded) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ups.ini");
    TTrnSettingsImage defaults{};
    TrnLoadDefaultSettings(defaults);
    TTrnSettingsImage negatives = Patterned();
    // Puts the two's complement of the word's own number in each listed word, for example 65504
    // for -32 in word 32, so that the values stay distinct.
    for (uint16_t word : {32, 34, 80, 81, 82, 83, 84, 85, 115, 123, 131, 139, 147}) negatives[word] = uint16_t(-word);
    negatives[115] = 0x8000;   // -32768
    TTrnSettingsImage extremes;
    extremes.fill(0xFFFF);
    for (const TTrnSettingsImage& saved : {defaults, negatives, extremes, TTrnSettingsImage{}}) {
        // The four images go to the same path, so from the second one on the file already exists
        // and the question has to be answered with yes for the save to go ahead.
        ASSERT_EQ(TrnSettingsFile().Save(path, saved.data(), saved.size(), [](auto&&...) { return true; }, {}),
                  TSettingsSave::Saved);
        EXPECT_EQ(ReadAll(path), TrnSettingsFile().Build(saved.data(), saved.size()));
        Messages messages;
        // Starts from the nonzero pattern, so that a word which Load failed to set would show up,
        // most plainly against the all-zero image.
        TTrnSettingsImage loaded = Patterned();
        ASSERT_EQ(TrnSettingsFile().Load(path, loaded.data(), loaded.size(), messages.Sink()), TSettingsLoad::Loaded);
        EXPECT_EQ(loaded, saved);
        EXPECT_TRUE(messages.shown.empty());   // every register had its line
    }
}

TEST(TrnSettingsFile, SavingOverALongerFileLeavesTheTitleAnd152Lines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ups.ini");
    QByteArray older;
    for (int i = 0; i < 200; ++i) older += "Line " + QByteArray::number(i) + " of an older, longer file\r\n";
    WriteRaw(path, older);
    const TTrnSettingsImage image = Patterned();
    int asked = 0;
    const auto question = [&asked](const QString& text, const QString& caption) {
        ++asked;
        EXPECT_EQ(text, QStringLiteral("Файл с указанным именем уже существует\r\nЖелаете переписать"));
        EXPECT_EQ(caption, QStringLiteral("Сообщение"));
        // The counter is raised first, so the first call answers no (1 > 1 is false) and the
        // second yes. It is captured by reference to carry over from one Save to the next.
        return asked > 1;
    };
    EXPECT_EQ(TrnSettingsFile().Save(path, image.data(), image.size(), question, {}), TSettingsSave::Declined);
    // A declined save must leave the old file byte for byte, so the question has to come before
    // the file is opened for writing.
    EXPECT_EQ(ReadAll(path), older);
    EXPECT_EQ(TrnSettingsFile().Save(path, image.data(), image.size(), question, {}), TSettingsSave::Saved);
    EXPECT_EQ(Lines(ReadAll(path)).size(), 153);
    EXPECT_EQ(ReadAll(path), TrnSettingsFile().Build(image.data(), image.size()));
}

TEST(TrnSettingsFile, AFailedSaveSaysSoAndWritesNothing) {
    QTemporaryDir dir;
    const TTrnSettingsImage image = Patterned();
    Messages messages;
    // The folder "none" does not exist, so the file cannot be created. There is nothing to
    // overwrite either, which is why the question can be left empty.
    EXPECT_EQ(TrnSettingsFile().Save(dir.filePath("none/ups.ini"), image.data(), image.size(), {}, messages.Sink()),
              TSettingsSave::NotCreated);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].first.startsWith(QStringLiteral("Ошибка записи файла\r\n")));
    EXPECT_EQ(messages.shown[0].second, QStringLiteral("Сообщение"));
    // Save must not create the missing folder on its own.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
}

// --- Reading ---------------------------------------------------------------------

struct TLoadCase {
    const char* name;
    QByteArray content;
    TSettingsLoad result;
    std::vector<std::pair<int, int>> changed;   // word, value; the rest as before
    const char16_t* message;                     // start of the first message, nullptr for none
};

std::vector<TLoadCase> LoadCases() {
    const QByteArray cutOff = "ChargeCurrentOff";
    // The key runs up to the last equals sign in the line, even one inside the comment.
    // "ChargeCurrentOff=250 // a=b" therefore has the key "ChargeCurrentOff=250 // a", which is
    // unknown, and word 94 stays as it was. A known key with nothing after the equals sign does
    // count as found and sets 0.
    return {
        {"TitleInSmallLetters", Cp(QStringLiteral("настройки прибора трн-7-900\r\nCapacityBatt=7\r\n")),
         TSettingsLoad::Loaded, {{90, 7}}, u"Настроек, которых нет в файле: 151 из 152."},
        {"KeyInSmallLettersWithComment", Title() + "chargecurrentoff                =       250      //comment\r\n",
         TSettingsLoad::Loaded, {{94, 250}}, u"Настроек, которых нет в файле: 151 из 152."},
        {"KeyWithoutValueIsZero", Title() + cutOff + "=\r\n", TSettingsLoad::Loaded, {{94, 0}},
         u"Настроек, которых нет в файле: 151 из 152."},
        {"UnknownKeyIsSkipped", Title() + "ChargeCurrentOffX=9\r\nNoKey\r\n\r\n", TSettingsLoad::Loaded, {},
         u"Настроек, которых нет в файле: 152 из 152."},
        {"EqualsInTheCommentEndsTheKeyThere", Title() + cutOff + "=250 // a=b\r\n", TSettingsLoad::Loaded, {},
         u"Настроек, которых нет в файле: 152 из 152."},
        {"SignedWordTakesItsNegativeValues", Title() + "InverterOverTemp=-32768\r\nChargeStage_5_FTemp=-1\r\n",
         TSettingsLoad::Loaded, {{32, 0x8000}, {147, 0xFFFF}}, u"Настроек, которых нет в файле: 150 из 152."},
        {"UnsignedWordTakesItsWholeRange", Title() + "ControlMode=65535\r\nAutorestartMode=0\r\n",
         TSettingsLoad::Loaded, {{0, 65535}, {1, 0}}, u"Настроек, которых нет в файле: 150 из 152."},
        {"LinesOfAnyLength",
         Title() + QByteArray(100000, 'k') + "=1\r\nCapacityBatt=5//" + QByteArray(70000, 'd') + "\r\nTypeBatt=36\r\n",
         TSettingsLoad::Loaded, {{90, 5}, {89, 36}}, u"Настроек, которых нет в файле: 150 из 152."},
        // Refused: nothing changes, not even the lines before the bad one.
        {"UnsignedAboveItsRange", Title() + "CapacityBatt=5\r\nControlMode=65536\r\n", TSettingsLoad::BadValue, {},
         u"«65536» вне диапазона значений настройки 0..65535 (строка 3)"},
        {"UnsignedBelowItsRange", Title() + "ChargeCurrentOff=-1\r\n", TSettingsLoad::BadValue, {},
         u"«-1» вне диапазона значений настройки 0..65535 (строка 2)"},
        {"SignedAboveItsRange", Title() + "ChargeStage_1_FTemp=32768\r\n", TSettingsLoad::BadValue, {},
         u"«32768» вне диапазона значений настройки -32768..32767 (строка 2)"},
        {"SignedBelowItsRange", Title() + "InverterOverTempRecovery=-32769\r\n", TSettingsLoad::BadValue, {},
         u"«-32769» вне диапазона значений настройки -32768..32767 (строка 2)"},
        {"NotANumber", Title() + "CapacityBatt=1e3\r\n", TSettingsLoad::BadValue, {},
         u"«1e3» не является целым числом (строка 2)"},
        {"WrongTitle", Cp(QStringLiteral("НАСТРОЙКИ ПРИБОРА ФЕРРАНТ\r\nCapacityBatt=7\r\n")), TSettingsLoad::WrongTitle,
         {}, u"Файл не содержит настроек прибора"},
        {"EmptyFile", QByteArray(), TSettingsLoad::WrongTitle, {}, u"Файл не содержит настроек прибора"},
    };
}

TEST(TrnSettingsFile, ReaderRules) {
    for (const TLoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("ups.ini");
        WriteRaw(path, c.content);
        const TTrnSettingsImage before = Patterned();
        TTrnSettingsImage image = before;
        TTrnSettingsImage expected = before;
        // Lays the listed changes over the starting pattern, so one comparison of whole images
        // shows both that the named words were set and that the others were left alone. For the
        // key without a value, word 94 must go from 1658 to 0. Refused files list no changes, so
        // there the image must equal "before".
        for (const auto& [word, value] : c.changed) expected[size_t(word)] = uint16_t(value);
        Messages messages;
        EXPECT_EQ(TrnSettingsFile().Load(path, image.data(), image.size(), messages.Sink()), c.result);
        EXPECT_EQ(image, expected);
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            // Guards the index below. A failure here leaves the whole test, so the cases after
            // this one do not run.
            ASSERT_FALSE(messages.shown.empty());
            EXPECT_TRUE(messages.shown[0].first.startsWith(QString::fromUtf16(c.message)))
                << messages.shown[0].first.toStdString();
        }
    }
}

TEST(TrnSettingsFile, ASavedFileWithOneValueOutOfRangeIsRefusedWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ups.ini");
    TTrnSettingsImage saved = Patterned();
    // A fixed value makes the text of this line known, so it can be found and replaced below.
    saved[90] = 200;
    QByteArray file = TrnSettingsFile().Build(saved.data(), saved.size());
    const QByteArray line = "CapacityBatt                                    =       200      //";
    // replace() does nothing when the text is absent. Without this check a change in the line
    // layout would leave the file valid, and the failure would seem to come from Load.
    ASSERT_TRUE(file.contains(line));
    file.replace(line, "CapacityBatt                                    =     70000      //");
    WriteRaw(path, file);
    Messages messages;
    TTrnSettingsImage image{};
    EXPECT_EQ(TrnSettingsFile().Load(path, image.data(), image.size(), messages.Sink()), TSettingsLoad::BadValue);
    // The lines for words 0 to 89 come before the bad one and hold valid nonzero values, such as
    // 1000 for word 0. An image still all zero shows that none of them was stored before the
    // refusal.
    EXPECT_EQ(image, TTrnSettingsImage{});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, QStringLiteral("«70000» вне диапазона значений настройки 0..65535 (строка 92)"));
}

TEST(TrnSettingsFile, AMissingFileCannotBeOpened) {
    QTemporaryDir dir;
    Messages messages;
    TTrnSettingsImage image = Patterned();
    EXPECT_EQ(TrnSettingsFile().Load(dir.filePath("none.ini"), image.data(), image.size(), messages.Sink()),
              TSettingsLoad::NotOpened);
    // The image must come through a failed open unchanged, just as it does when the content is
    // refused.
    EXPECT_EQ(image, Patterned());
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message names the file and the reason.
    EXPECT_EQ(messages.shown[0], std::make_pair(QStringLiteral("Ошибка открытия файла\r\n«") + dir.filePath("none.ini") +
                                                    QStringLiteral("»: нет такого файла или папки."),
                                                QStringLiteral("Сообщение")));
}

}  // namespace
}  // namespace kelvora
