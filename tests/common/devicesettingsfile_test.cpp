// Device settings files: the bytes written (Windows-1251, CRLF, the fixed
// line form), overwriting, and the reader's rules for titles, keys, values,
// odd and long lines; a file that fails to load changes nothing.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/registercodec.h"
#include "platform/atomicfile.h"
#include "platform/cp1251.h"
#include "common/devicesettingsfile.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;
using test::HookGuard;

using ::testing::_;
using ::testing::MockFunction;
using ::testing::Return;
using ::testing::StrictMock;

// A small made-up device: a u16, an s16, a 32-bit pair and another u16.
constexpr std::array<TRegisterDescriptor, 5> kRows{{
    {0x4000, 0, 4, kTypeU16, 0},
    {0x4001, 1, 6, kTypeS16, 1},
    {0x4002, 2, 3, kTypePairFirst, 0},
    {0x4003, 3, 9, kTypeU32, 0},
    {0x4004, 4, 4, kTypeU16, 2},
}};
using TImage = std::array<uint16_t, 5>;

// The keys, descriptions and kRows are parallel tables matched by index. Entry 2, SerialLow with
// an empty description, is the first register of the 32-bit pair and gets no line of its own. Five
// rows therefore make four settings, which is the 4 in the "из 4" of the load messages.
TDeviceSettingsLayout Layout() {
    return TDeviceSettingsLayout{
        QStringLiteral("НАСТРОЙКИ ПРИБОРА ТЕСТ"),
        {"ChargeMode", "TempMin", "SerialLow", "Serial", "CurrentOff"},
        {QStringLiteral("Режим заряда"), QStringLiteral("Минимальная температура, 0.1 °C"), "", QStringLiteral("Серийный номер"),
         QStringLiteral("Ток отключения")},
        kRows,
    };
}

// 36, -100, 0xFFFFFFFE (printed -2), 1500.
TImage SampleImage() {
    // Registers are unsigned, so -100 is stored as 65436. The cast is needed because a negative
    // constant inside braces is a narrowing error. The two zeros hold the place of the pair, which
    // the next call fills in.
    TImage image{36, uint16_t(-100), 0, 0, 1500};
    // The pair is set through its second row, index 3, and the codec decides which half goes into
    // which register, so the test does not assume a word order.
    SetRegisterValue(0xFFFFFFFEu, kRows[3], image.data(), image.size(), 3);
    return image;
}

QByteArray Cp(const QString& text) { return EncodeCp1251(text); }

// Collects the messages in the order they are shown, text first and caption second. The function
// returned by Sink() holds a pointer to this object, so the object must outlive it and stay where
// it is.
struct Messages {
    std::vector<std::pair<QString, QString>> shown;
    TFileMessage Sink() {
        return [this](const QString& text, const QString& caption) { shown.emplace_back(text, caption); };
    }
};

// --- Writing --------------------------------------------------------------------

TEST(DeviceSettingsFileTest, LinesHaveTheFixedFormInWindows1251) {
    // The value is right-aligned in ten columns: -100 follows six blanks, and the 7 below follows
    // nine.
    const QByteArray line = DeviceSettingsFile::FormatLine("ChargeCurrentOff", -100, QStringLiteral("Ток, А"));
    // The description is given as raw Windows-1251 bytes instead of through Cp(), so this check
    // does not lean on the encoder it is meant to confirm.
    EXPECT_EQ(line, QByteArray("ChargeCurrentOff                                =      -100      //") +
                        QByteArray("\xD2\xEE\xEA, \xC0") + "\r\n");
    // A key longer than its field is not cut.
    const QString longKey(60, QLatin1Char('K'));
    // The key's width is a minimum: 60 letters run straight up to the "=", with no blank between
    // them.
    EXPECT_EQ(DeviceSettingsFile::FormatLine(longKey, 7, "d"),
              longKey.toLatin1() + "=         7      //d\r\n");
}

TEST(DeviceSettingsFileTest, SavedFileIsByteExact) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.ini");
    const DeviceSettingsFile file(Layout());
    const TImage image = SampleImage();
    // The path is new, so no overwrite question is due and both callbacks can be left empty.
    ASSERT_EQ(file.Save(path, image.data(), image.size(), {}, {}), TSettingsSave::Saved);

    // The lines follow the order of the rows. TempMin is register value 65436 printed as -100
    // because its row is s16, and Serial is 0xFFFFFFFE printed as -2.
    const QByteArray expected =
        Cp(QStringLiteral("НАСТРОЙКИ ПРИБОРА ТЕСТ\r\n")) +
        "ChargeMode                                      =        36      //" + Cp(QStringLiteral("Режим заряда\r\n")) +
        "TempMin                                         =      -100      //" +
        Cp(QStringLiteral("Минимальная температура, 0.1 °C\r\n")) +
        // The first register of the pair has no line; the pair prints signed.
        "Serial                                          =        -2      //" + Cp(QStringLiteral("Серийный номер\r\n")) +
        "CurrentOff                                      =      1500      //" + Cp(QStringLiteral("Ток отключения\r\n"));
    EXPECT_EQ(ReadAll(path), expected);
    // Comparing Build() with the same bytes shows that Save() writes its result unchanged, which
    // lets other tests use Build() as the expected file content.
    EXPECT_EQ(file.Build(image.data(), image.size()), expected);
}

TEST(DeviceSettingsFileTest, SaveThenLoadGivesTheSameImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.ini");
    const DeviceSettingsFile file(Layout());
    // The images sit on the edges of the types: 65535 for u16, 0x7FFF and 0x8000 (32767 and
    // -32768) for s16. The last image has different halves in its pair, 0xFFFF and 0x7FFF, so a
    // swap between saving and loading would show.
    const std::vector<TImage> images{SampleImage(), TImage{65535, 0x7FFF, 0, 0, 0}, TImage{0, 0x8000, 0xFFFF, 0x7FFF, 1}};
    for (const TImage& saved : images) {
        // The second and third images are saved over the file of the one before, so the question
        // has to be answered with yes.
        ASSERT_EQ(file.Save(path, saved.data(), saved.size(), [](auto&&...) { return true; }, {}), TSettingsSave::Saved);
        // A fresh zero image for each round keeps values of the previous image from hiding a
        // setting that was not loaded.
        TImage loaded{};
        ASSERT_EQ(file.Load(path, loaded.data(), loaded.size(), {}), TSettingsLoad::Loaded);
        EXPECT_EQ(loaded, saved);
    }
}

TEST(DeviceSettingsFileTest, AnExistingFileIsOverwrittenOnlyAfterYes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.ini");
    // 4000 bytes is far longer than the title and four lines that replace them, so a file
    // overwritten in place without being shortened would keep a tail of x.
    const QByteArray older = QByteArray(4000, 'x');
    WriteRaw(path, older);
    const DeviceSettingsFile file(Layout());
    const TImage image = SampleImage();

    // The two WillOnce answers also fix the number of calls: exactly two questions, no first and
    // yes second. A call with another text or caption fails the test.
    StrictMock<MockFunction<bool(const QString&, const QString&)>> question;
    EXPECT_CALL(question, Call(QStringLiteral("Файл с указанным именем уже существует\r\nЖелаете переписать"),
                               QStringLiteral("Сообщение")))
        .WillOnce(Return(false))
        .WillOnce(Return(true));
    EXPECT_EQ(file.Save(path, image.data(), image.size(), question.AsStdFunction(), {}), TSettingsSave::Declined);
    EXPECT_EQ(ReadAll(path), older);
    // Yes: the shorter file leaves nothing of the longer one.
    EXPECT_EQ(file.Save(path, image.data(), image.size(), question.AsStdFunction(), {}), TSettingsSave::Saved);
    EXPECT_EQ(ReadAll(path), file.Build(image.data(), image.size()));
}

TEST(DeviceSettingsFileTest, NoImageNoFolderAndAFailedWriteAreReported) {
    QTemporaryDir dir;
    const DeviceSettingsFile file(Layout());
    const TImage image = SampleImage();
    Messages messages;

    // A null image is refused before a file is created, which the next check confirms.
    EXPECT_EQ(file.Save(dir.filePath("a.ini"), nullptr, 0, {}, messages.Sink()), TSettingsSave::NoImage);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.ini")));

    // The parent folder does not exist, and Save() reports that instead of creating it.
    EXPECT_EQ(file.Save(dir.filePath("missing/a.ini"), image.data(), image.size(), {}, messages.Sink()),
              TSettingsSave::NotCreated);

    // The disk fails at every attempt: the old file stays whole.
    const QString path = dir.filePath("b.ini");
    // The old content is put in place before the hook starts to fail the write step.
    WriteRaw(path, "old content\r\n");
    HookGuard hook([](TFileStep step) { return step == TFileStep::Write; });
    EXPECT_EQ(file.Save(path, image.data(), image.size(), [](auto&&...) { return true; }, messages.Sink()),
              TSettingsSave::WriteFailed);
    EXPECT_EQ(ReadAll(path), "old content\r\n");
    // Hidden files are listed too, so a temporary file with a leading dot would be found. The
    // single name left also shows that the two earlier failures created no file in this folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"b.ini"});

    // A file that cannot be written names itself and the reason.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("Настройки не определены"), QStringLiteral("Сообщение")},
        {QStringLiteral("Ошибка записи файла\r\n«") + dir.path() +
             QStringLiteral("/missing/a.ini»: нет такого файла или папки."),
         QStringLiteral("Сообщение")},
        {QStringLiteral("Ошибка записи файла\r\n«") + path + QStringLiteral("»: ошибка ввода-вывода."),
         QStringLiteral("Сообщение")},
    };
    // Comparing the whole list checks the count and the order as well: one message for each of the
    // three failed saves, in the order of the calls above.
    EXPECT_EQ(messages.shown, expected);
}

// --- Reading ---------------------------------------------------------------------

constexpr TImage kBefore{1, 2, 3, 4, 5};

// One settings file with its expected outcome. The five values of kBefore differ from each other,
// so a register that was left alone can be told from one that was changed or took a neighbour's
// value. For a failed load the message is only the beginning of the expected text.
struct LoadCase {
    const char* name;
    QByteArray content;           // the file's bytes
    TSettingsLoad result;
    TImage image;                 // the image afterwards (loaded into kBefore)
    const char16_t* message;      // the message shown, nullptr for none
};
// gtest finds this overload through the namespace of LoadCase and prints the row's name in a
// failure. Without it the struct would be dumped as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

QByteArray Title() { return Cp(QStringLiteral("НАСТРОЙКИ ПРИБОРА ТЕСТ\r\n")); }

// Works on its own copy, so kBefore can be passed in and stays unchanged. Both registers of the
// pair change, and the three other values are kept.
TImage WithSerial(TImage image, uint32_t serial) {
    SetRegisterValue(serial, kRows[3], image.data(), image.size(), 3);
    return image;
}

class DeviceSettingsLoad : public ::testing::TestWithParam<LoadCase> {};

// Loads the row's bytes over kBefore and compares result, image and message. Comparing the whole
// image checks the settings the file does not mention together with those it does.
TEST_P(DeviceSettingsLoad, FollowsTheReaderRules) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.ini");
    WriteRaw(path, c.content);
    Messages messages;
    TImage image = kBefore;
    EXPECT_EQ(DeviceSettingsFile(Layout()).Load(path, image.data(), image.size(), messages.Sink()), c.result);
    EXPECT_EQ(image, c.image);
    if (c.message == nullptr) {
        EXPECT_TRUE(messages.shown.empty());
    } else {
        // The assertion leaves the test when the count is wrong, so shown[0] is not read from an
        // empty list.
        ASSERT_EQ(messages.shown.size(), 1u);
        // The prefix match lets a failing row give just the part that matters, such as «$10»,
        // without repeating the rest of the message.
        EXPECT_TRUE(messages.shown[0].first.startsWith(QString::fromUtf16(c.message))) << messages.shown[0].first.toStdString();
        // A message after a load is the whole message.
        if (c.result == TSettingsLoad::Loaded) {
            EXPECT_EQ(messages.shown[0].first, QString::fromUtf16(c.message));
        }
    }
    // The shared settings file is closed on every path: the next one opens.
    TImage again = kBefore;
    // The same path is written again with a valid file and read by a new object. ChargeMode goes
    // from 1 to 9, which proves that this second file was really read, whatever the result of the
    // first load.
    WriteRaw(path, Title() + "ChargeMode=9\r\n");
    EXPECT_EQ(DeviceSettingsFile(Layout()).Load(path, again.data(), again.size(), {}), TSettingsLoad::Loaded);
    EXPECT_EQ(again[0], 9);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeviceSettingsLoad,
    ::testing::Values(
        LoadCase{"OnlyTheTitleChangesNothing", Title(), TSettingsLoad::Loaded, kBefore,
                 u"Настроек, которых нет в файле: 4 из 4. Они оставлены прежними: ChargeMode, TempMin, Serial, "
                 u"CurrentOff."},
        LoadCase{"TitleInOtherCaseWithBlanks", Cp(QStringLiteral("  настройки Прибора тест \r\nTempMin=-7\r\n")),
                 TSettingsLoad::Loaded, TImage{1, uint16_t(-7), 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: ChargeMode, Serial, CurrentOff."},
        LoadCase{"KeysInAnyCaseUnknownKeysSkipped",
                 Title() + "chargemode = 12 // x\r\nUnknownKey=99\r\nCURRENTOFF=500\r\n", TSettingsLoad::Loaded,
                 TImage{12, 2, 3, 4, 500},
                 u"Настроек, которых нет в файле: 2 из 4. Они оставлены прежними: TempMin, Serial."},
        LoadCase{"EmptyValueIsZero", Title() + "ChargeMode=   //nothing\r\n", TSettingsLoad::Loaded,
                 TImage{0, 2, 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: TempMin, Serial, CurrentOff."},
        LoadCase{"LowSixteenBitsOfALargeValue", Title() + "ChargeMode=70000\r\n", TSettingsLoad::Loaded,
                 TImage{4464, 2, 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: TempMin, Serial, CurrentOff."},
        LoadCase{"PairTakesThirtyTwoBits", Title() + "Serial=-2\r\n", TSettingsLoad::Loaded,
                 WithSerial(kBefore, 0xFFFFFFFEu),
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: ChargeMode, TempMin, CurrentOff."},
        LoadCase{"LaterLineWins", Title() + "ChargeMode=1\r\nChargeMode=2\r\n", TSettingsLoad::Loaded,
                 TImage{2, 2, 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: TempMin, Serial, CurrentOff."},
        LoadCase{"OtherSeparatorsAndEmptyLines",
                 Title() + "\r\n\r\nChargeMode\\17;comment\r\n\r\nTempMin = +3\n", TSettingsLoad::Loaded,
                 TImage{17, 3, 3, 4, 5}, u"Настроек, которых нет в файле: 2 из 4. Они оставлены прежними: Serial, CurrentOff."},
        // A file cut inside the value of its last line (19500 saved, "19"
        // left): the value is not taken, the row counts as missing and the
        // message names the line.
        LoadCase{"LastLineCutInsideItsValue", Title() + "ChargeMode=7\r\nCurrentOff=     19", TSettingsLoad::Loaded,
                 TImage{7, 2, 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: TempMin, Serial, CurrentOff.\r\n"
                 u"Файл обрывается в строке 3 «CurrentOff=     19»: настройка CurrentOff из неё не загружена."},
        // Line numbers count the empty lines (CR LF, or a lone CR or LF, is
        // one line end each).
        LoadCase{"CutLineNumberCountsEmptyLines",
                 Title() + "\r\nChargeMode=7\r\n\r\n\r\nCurrentOff=     19", TSettingsLoad::Loaded,
                 TImage{7, 2, 3, 4, 5},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: TempMin, Serial, CurrentOff.\r\n"
                 u"Файл обрывается в строке 6 «CurrentOff=     19»: настройка CurrentOff из неё не загружена."},
        LoadCase{"BadValueLineNumberCountsEmptyLines", Title() + "\nChargeMode=7\n\n\rTempMin=x\r\n",
                 TSettingsLoad::BadValue, kBefore, u"«x» не является целым числом (строка 6)"},
        LoadCase{"LastLineWithoutLineEndIsCut", Title() + "CurrentOff=42", TSettingsLoad::Loaded, kBefore,
                 u"Настроек, которых нет в файле: 4 из 4. Они оставлены прежними: ChargeMode, TempMin, Serial, "
                 u"CurrentOff.\r\n"
                 u"Файл обрывается в строке 2 «CurrentOff=42»: настройка CurrentOff из неё не загружена."},
        // Cut after the value: the value is whole.
        LoadCase{"LastLineCutInItsDescription", Title() + "CurrentOff=     19500      //Ток отк", TSettingsLoad::Loaded,
                 TImage{1, 2, 3, 4, 19500},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: ChargeMode, TempMin, Serial."},
        LoadCase{"LastLineCutInsideItsNegativeValue", Title() + "TempMin=   -1", TSettingsLoad::Loaded, kBefore,
                 u"Настроек, которых нет в файле: 4 из 4. Они оставлены прежними: ChargeMode, TempMin, Serial, "
                 u"CurrentOff.\r\n"
                 u"Файл обрывается в строке 2 «TempMin=   -1»: настройка TempMin из неё не загружена."},
        LoadCase{"LongDescriptionIsRead",
                 Title() + "ChargeMode=11//" + QByteArray(5000, 'd') + "\r\nTempMin=4\r\n", TSettingsLoad::Loaded,
                 TImage{11, 4, 3, 4, 5}, u"Настроек, которых нет в файле: 2 из 4. Они оставлены прежними: Serial, CurrentOff."},
        LoadCase{"LongUnknownLineIsSkipped",
                 Title() + QByteArray(3000, 'k') + "=1\r\nCurrentOff=8\r\n", TSettingsLoad::Loaded,
                 TImage{1, 2, 3, 4, 8},
                 u"Настроек, которых нет в файле: 3 из 4. Они оставлены прежними: ChargeMode, TempMin, Serial."},
        // Cut inside the key of its last line: that setting is missing, and
        // the message names it.
        LoadCase{"LastLineCutInsideItsKey", Title() + "ChargeMode=7\r\nTempMin=5\r\nSerial=9\r\nCurrentO",
                 TSettingsLoad::Loaded, WithSerial(TImage{7, 5, 3, 4, 5}, 9),
                 u"Настроек, которых нет в файле: 1 из 4. Они оставлены прежними: CurrentOff."},
        // Nothing is taken over from a file that fails, not even the lines
        // before the failing one.
        LoadCase{"BadNumberChangesNothing", Title() + "ChargeMode=7\r\nTempMin=12a\r\n", TSettingsLoad::BadValue,
                 kBefore, u"«12a» не является целым числом (строка 3)"},
        // The file's text never reaches a format pattern.
        LoadCase{"PercentOneInAValueStaysText", Title() + "ChargeMode=%1\r\n", TSettingsLoad::BadValue, kBefore,
                 u"«%1» не является целым числом (строка 2)"},
        LoadCase{"HexadecimalIsNotDecimal", Title() + "ChargeMode=$10\r\n", TSettingsLoad::BadValue, kBefore,
                 u"«$10»"},
        LoadCase{"BeyondThirtyTwoBits", Title() + "Serial=4294967296\r\n", TSettingsLoad::BadValue, kBefore,
                 u"«4294967296»"},
        LoadCase{"ValueCutByTheLineLength",
                 Title() + "ChargeMode=" + QByteArray(3000, '1') + "\r\n", TSettingsLoad::BadValue, kBefore,
                 u"«111"},
        LoadCase{"WrongTitle", Cp(QStringLiteral("НАСТРОЙКИ ПРИБОРА ФЕРРАНТ\r\nChargeMode=7\r\n")),
                 TSettingsLoad::WrongTitle, kBefore, u"Файл не содержит настроек прибора"},
        LoadCase{"EmptyFile", QByteArray(), TSettingsLoad::WrongTitle, kBefore,
                 u"Файл не содержит настроек прибора"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A few missing settings are all named; of many, the first ten and a count.
TEST(DeviceSettingsFileTest, MissingSettingsAreNamed) {
    QStringList keys;
    for (int n = 1; n <= 13; ++n) keys << QStringLiteral("K%1").arg(n);
    EXPECT_EQ(SettingsFileLackingText(keys.first(1), 4),
              QStringLiteral("Настроек, которых нет в файле: 1 из 4. Они оставлены прежними: K1."));
    // Twelve names are still written out in full. The short form starts at thirteen, with ten
    // names and "ещё 3", so the remainder is never given as 1 or 2.
    EXPECT_EQ(SettingsFileLackingText(keys.first(12), 40),
              QStringLiteral("Настроек, которых нет в файле: 12 из 40. Они оставлены прежними: K1, K2, K3, K4, K5, K6, "
                             "K7, K8, K9, K10, K11, K12."));
    EXPECT_EQ(SettingsFileLackingText(keys, 40),
              QStringLiteral("Настроек, которых нет в файле: 13 из 40. Они оставлены прежними: K1, K2, K3, K4, K5, K6, "
                             "K7, K8, K9, K10 и ещё 3."));
    // A key is text, never a pattern.
    EXPECT_EQ(SettingsFileLackingText({QStringLiteral("A%1")}, 2),
              QStringLiteral("Настроек, которых нет в файле: 1 из 2. Они оставлены прежними: A%1."));
}

// A file that cannot be opened is reported as NotOpened, apart from the WrongTitle that an
// existing but empty file gives. The image keeps its values, as with the other failed loads.
TEST(DeviceSettingsFileTest, AMissingFileCannotBeOpened) {
    QTemporaryDir dir;
    Messages messages;
    TImage image = kBefore;
    EXPECT_EQ(DeviceSettingsFile(Layout()).Load(dir.filePath("none.ini"), image.data(), image.size(), messages.Sink()),
              TSettingsLoad::NotOpened);
    EXPECT_EQ(image, kBefore);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message names the file and the reason, as a failed save does.
    EXPECT_EQ(messages.shown[0].first, QStringLiteral("Ошибка открытия файла\r\n«") + dir.filePath("none.ini") +
                                           QStringLiteral("»: нет такого файла или папки."));
    EXPECT_EQ(messages.shown[0].second, QStringLiteral("Сообщение"));
}

// The tables of a layout may differ in length, and rows past the end of the shortest are ignored.
// Here the descriptions drop to four while the keys and kRows keep five, so CurrentOff, the last
// row, disappears.
TEST(DeviceSettingsFileTest, RowsAreTheShortestOfTheTables) {
    TDeviceSettingsLayout layout = Layout();
    layout.descriptions.removeLast();
    const DeviceSettingsFile file(layout);
    // RowCount() counts table rows, not written lines: the four rows include the pair's first
    // register, which prints nothing.
    EXPECT_EQ(file.RowCount(), 4u);
    const TImage image = SampleImage();
    EXPECT_FALSE(file.Build(image.data(), image.size()).contains("CurrentOff"));
    // An image shorter than the rows gives no line for the rows it lacks.
    EXPECT_EQ(file.Build(image.data(), 2).count("\r\n"), 3);
}

// The last extension of the file name is replaced, or .ini is added when there is none. A dot in a
// folder name does not count, so /a/b.d/dev keeps its folder. A leading dot belongs to the name,
// so .hidden becomes .hidden.ini and not just .ini. An upper-case .INI is rewritten in lower case.
TEST(DeviceSettingsFileTest, IniExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/dev.txt", "/a/b/dev.ini"},
        {"/a/b/dev", "/a/b/dev.ini"},
        {"/a/b.d/dev", "/a/b.d/dev.ini"},
        {"/a/b/dev.x.INI", "/a/b/dev.x.ini"},
        {"/a/b/.hidden", "/a/b/.hidden.ini"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(WithIniExtension(in), QString(out)) << in;
}

}  // namespace
}  // namespace kelvora
