// The charger's settings file from its panel: save, open, bad files.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "chrgnetfixture.h"
#include "devices/charger/chargeprofile.h"
#include "platform/cp1251.h"
#include "ui/linkicon.h"

namespace kelvora {
namespace {

namespace w = ferrant::word;

// Saves and opens the charger's settings file through the panel's tool buttons, with the file
// dialog replaced by a hook. Save() and Open() put a path in chosen and click; during the click
// the form calls the hook and gets that path. Saving encodes data.editSettings, while opening
// fills data.fileSettings and then copies it to data.editSettings. Settings absent from a file
// keep what data.fileSettings held, so several tests seed that image first and then read the
// messages from asked.
class ChrgNetFile : public test::ChrgNetPanel {
protected:
    void SetUp() override {
        ChrgNetPanel::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The settings page (its tool buttons work only there).
        Find<QToolButton>("tbtnDeviceSettings")->click();
        // Messages from the page change are dropped, so a test counts its own alone.
        asked.clear();
        // Stands in for the file dialog and records which kind was asked for. An empty chosen path
        // acts as Cancel.
        form->chooseFile = [this](bool save, const QString&, const QString& filter) {
            saves.push_back(save);
            EXPECT_TRUE(filter.contains(QStringLiteral("*.ini")));
            return chosen;
        };
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Opened without QIODevice::Text, so line ends reach the disk as given. The file is closed
    // when f goes out of scope, before the form opens it.
    void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array; a test that cares must ask
    // QFile::exists().
    QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Save(const QString& path) {
        chosen = path;
        Find<QToolButton>("tbtnSettingsSave")->click();
    }
    void Open(const QString& path) {
        chosen = path;
        Find<QToolButton>("tbtnSettingsOpen")->click();
    }
    // The file as the charger's format gives it.
    static QByteArray Expected(const TFerrantSettingsImage& image) {
        // Built here apart from the panel's own writer, so a change of the format shows as a
        // difference: title line, then one line per setting in index order, in CP1251 with CRLF.
        QByteArray out = EncodeCp1251(FerrantSettingsTitle()) + "\r\n";
        for (size_t n = 0; n < kFerrantSettingsCount; ++n) {
            // Two temperature limits and the kFTemp word of each 16-word stage record are signed:
            // the stored 65500 prints as -36. The other words print unsigned, up to 65535.
            const bool isSigned = n == w::kChargeTempMax || n == w::kChargeTempMin ||
                                  (n >= w::kFirstStage && (n - w::kFirstStage) % 16 == ferrant::stage::kFTemp);
            const int value = isSigned ? int(int16_t(image[n])) : int(image[n]);
            // Key padded to 48 columns, '=', value right-aligned in 10: 1500 gets six spaces
            // before it.
            const QString line = FerrantSettingsKeys()[n].leftJustified(48, QLatin1Char(' ')) + QLatin1Char('=') +
                                 QString::number(value).rightJustified(10, QLatin1Char(' ')) +
                                 QStringLiteral("      //") + FerrantSettingsDescriptions()[n];
            out += EncodeCp1251(line) + "\r\n";
        }
        return out;
    }

    QTemporaryDir dir;
    QString chosen;
    std::vector<bool> saves;
};

TEST_F(ChrgNetFile, SaveWritesTheEditImageByteForByte) {
    TFerrantSettingsImage& image = data.editSettings;
    FerrantBuildDefaultProfile(image, 240, kFerrantBattUserAcid);
    image[w::kChargeTempMin] = uint16_t(int16_t(-100));
    image[FerrantStageWord(1, ferrant::stage::kCurrent1)] = 1500;
    image[FerrantStageWord(2, ferrant::stage::kFTemp)] = uint16_t(int16_t(-36));
    image[200] = 65535;
    const TFerrantSettingsImage before = image;
    Save(Path("profile.txt"));   // the extension becomes ".ini"
    EXPECT_EQ(saves, std::vector<bool>{true});
    EXPECT_FALSE(QFile::exists(Path("profile.txt")));
    const QByteArray bytes = Read(Path("profile.ini"));
    EXPECT_EQ(bytes, Expected(image));
    EXPECT_EQ(bytes.count("\r\n"), 257);
    EXPECT_TRUE(bytes.contains("-100      //"));
    EXPECT_TRUE(bytes.contains("      1500      //"));
    EXPECT_TRUE(bytes.contains("     65535      //"));
    EXPECT_EQ(image, before) << "saved as it is";
    // Saving does not make the file the source of the page's settings; opening does.
    EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::Device);
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChrgNetFile, SavingOverAFileOnlyAfterYes) {
    const QString path = Path("old.ini");
    Write(path, "old");
    data.editSettings[w::kCapacityBatt] = 123;
    // No must leave the old bytes in place; the same path with Yes then replaces the whole
    // content.
    answers = {false};
    Save(path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Файл с указанным именем уже существует\r\nЖелаете переписать");
    EXPECT_TRUE(asked[0].question);
    EXPECT_EQ(Read(path), "old");
    answers = {true};
    Save(path);
    EXPECT_EQ(Read(path), Expected(data.editSettings));
    // Cancelled dialog: nothing.
    asked.clear();
    // An empty path is what a cancelled dialog gives, and it must end without a message.
    Save(QString());
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChrgNetFile, SaveThenOpenGivesTheSameImage) {
    TFerrantSettingsImage image{};
    // 480 is the battery voltage in tenths of a volt, which the 48 V button below confirms.
    FerrantBuildDefaultProfile(image, 480, kFerrantBattUserTraction);
    image[w::kChargeTempMax] = 500;
    image[w::kChargeTempMin] = uint16_t(int16_t(-55));
    data.editSettings = image;
    data.readLink = {12, 3, 0x0001};
    state.logging.active.mask = 0x05;
    Save(Path("round.ini"));
    // Overwrites the image with 9s, so the equality below can come from the file alone.
    data.editSettings.fill(9);
    FerrantSetUnavailable(data);   // opening needs no link
    Open(Path("round.ini"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.fileSettings, image);
    EXPECT_EQ(data.editSettings, image);
    // The file holds no line settings or logging mask: these are taken from the last device read
    // and the active logging state.
    EXPECT_EQ(data.editLink, data.readLink);
    EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::File);
    EXPECT_EQ(state.logging.edited.mask, 0x05u);
    EXPECT_TRUE(form->SettingsImageReal());
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "24_24_NEW_3");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), QFileInfo(Path("round.ini")).absoluteFilePath());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSettingsBattVolt48")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSettingsBattTypeUTrac")->isChecked());
}

TEST_F(ChrgNetFile, OpenTakesKnownKeysAndSkipsTheRest) {
    data.fileSettings[w::kCapacityBatt] = 77;   // from an earlier file
    QByteArray file = "  " + EncodeCp1251(FerrantSettingsTitle().toLower()) + "  \r\n";
    file += "TypeBatt = 36 // any description\r\n";
    file += "NoSuchKey=5\r\n";
    file += "TypeBattVoltage=240\r\n";
    file += "ChargeTempMin=-100\r\n";
    file += "ChargeTempMax=70000\r\n";   // low 16 bits
    file += "typebatt=1\r\n";            // the later line wins, any letter case
    file += "ChargeTimeMax=\r\n";        // empty: 0
    Write(Path("keys.ini"), file);
    // Seeded with 960 so that the 0 read later must come from the empty value.
    data.fileSettings[w::kChargeTimeMax] = 960;
    // TypeBatt appears twice but counts once, and NoSuchKey not at all: 256 - 5 = 251 missing, ten
    // named and 241 only counted.
    Open(Path("keys.ini"));
    // Five of the 256 settings were in the file; the others are told.
    EXPECT_EQ(AskedTexts(),
              std::vector<std::string>{
                  "Настроек, которых нет в файле: 251 из 256. Они оставлены прежними: WaySaveSettings, DeviceIdentity, "
                  "ControlMode, StageCount, StageSetShift, ManagementMode, ErrorRechargeEnable, Reserve_13, "
                  "ChargeScript, VoltageCell и ещё 241."});
    EXPECT_EQ(data.fileSettings[w::kTypeBatt], 1);
    EXPECT_EQ(data.fileSettings[w::kTypeBattVoltage], 240);
    EXPECT_EQ(int16_t(data.fileSettings[w::kChargeTempMin]), -100);
    // 70000 does not fit a word: 70000 - 65536 = 4464.
    EXPECT_EQ(data.fileSettings[w::kChargeTempMax], 4464);
    EXPECT_EQ(data.fileSettings[w::kChargeTimeMax], 0);
    EXPECT_EQ(data.fileSettings[w::kCapacityBatt], 77) << "missing registers keep the earlier file's value";
    EXPECT_EQ(data.editSettings, data.fileSettings);
}

// A file cut in half still loads what it has (the rest keeps the earlier
// file's values), but says how many settings it lacked and names the first
// ones, from the line the cut broke off.
TEST_F(ChrgNetFile, AFileCutShortSaysHowManySettingsItLacked) {
    TFerrantSettingsImage image{};
    FerrantBuildDefaultProfile(image, 240, kFerrantBattUserAcid);
    data.editSettings = image;
    Save(Path("whole.ini"));
    const QByteArray whole = Read(Path("whole.ini"));
    ASSERT_EQ(whole.count("\r\n"), 257);
    // The title and the first 130 settings, and half of the 131st line.
    qsizetype cut = 0;
    // Each round moves past one CRLF; 131 rounds cover the title and words 0 to 129.
    for (int line = 0; line < 131; ++line) cut = whole.indexOf("\r\n", cut) + 2;
    // 20 more bytes end inside the key of word 130, before its '=', so that setting counts as
    // missing: 256 - 130 = 126.
    Write(Path("half.ini"), whole.left(cut + 20));
    data.fileSettings.fill(7);
    asked.clear();
    Open(Path("half.ini"));
    EXPECT_EQ(AskedTexts(),
              std::vector<std::string>{
                  "Настроек, которых нет в файле: 126 из 256. Они оставлены прежними: ChargeStage_5_Reserve_0, "
                  "ChargeStage_5_Reserve_1, ChargeStage_5_Reserve_2, ChargeStage_5_Reserve_3, ChargeStage_5_Reserve_4, "
                  "ChargeStage_5_Reserve_5, ChargeStage_6_Descript, ChargeStage_6_Current_1, ChargeStage_6_Current_2, "
                  "ChargeStage_6_Voltage_1 и ещё 116."});
    for (size_t n = 0; n < 130; ++n) EXPECT_EQ(data.fileSettings[n], image[n]) << n;
    // The 7s show that words past the cut were left alone. Word 130 is checked by the message,
    // which names it first.
    for (size_t n = 131; n < kFerrantSettingsCount; ++n) EXPECT_EQ(data.fileSettings[n], 7) << n;
}

TEST_F(ChrgNetFile, BadFilesChangeNothing) {
    // Different values in the two images show which one a bad file touched, if either.
    data.fileSettings[w::kCapacityBatt] = 77;
    data.editSettings[w::kCapacityBatt] = 88;
    struct TCase {
        const char* name;
        QByteArray content;   // empty: the file does not exist
        // An empty message means the text is not compared, just that one message came.
        const char* message;
    };
    // In number.ini a good CapacityBatt=5 stands before the bad number, so the 77 kept below shows
    // that nothing is applied when a later line is bad.
    const TCase cases[] = {
        {"missing.ini", QByteArray(), "Ошибка открытия файла"},
        {"title.ini", "НАСТРОЙКИ ДРУГОГО ПРИБОРА\r\nCapacityBatt=5\r\n", "Файл не содержит настроек прибора"},
        {"number.ini", EncodeCp1251(FerrantSettingsTitle()) + "\r\nCapacityBatt=5\r\nTypeBatt=x12\r\n", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        if (!c.content.isEmpty()) Write(Path(c.name), c.content);
        Open(Path(c.name));
        ASSERT_EQ(asked.size(), 1u);
        // The message starts with the failure and goes on to name the file.
        if (*c.message) {
            EXPECT_TRUE(asked[0].text.starts_with(c.message)) << asked[0].text;
        }
        EXPECT_EQ(data.fileSettings[w::kCapacityBatt], 77);
        EXPECT_EQ(data.editSettings[w::kCapacityBatt], 88);
        EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::Device);
    }
}

// No file opened before gave the rows a value: the image holds no real
// settings, and Send names what is missing.
TEST_F(ChrgNetFile, ATitleOnlyFileOnTheFirstOpenGivesAnImageSendRefuses) {
    // With the link up, the refusal below comes from the missing settings.
    MakeAvailable();
    Write(Path("empty.ini"), EncodeCp1251(FerrantSettingsTitle()) + "\r\n");
    Open(Path("empty.ini"));
    EXPECT_EQ(AskedTexts(),
              std::vector<std::string>{
                  "Настроек, которых нет в файле: 256 из 256. Они оставлены прежними: WaySaveSettings, DeviceIdentity, "
                  "ControlMode, StageCount, StageSetShift, ManagementMode, ErrorRechargeEnable, Reserve_13, "
                  "ChargeScript, TypeBattVoltage и ещё 246."});
    asked.clear();
    // No earlier file was opened, so fileSettings was still all zero; a zero type word shows as
    // GEL and a zero voltage checks no voltage button.
    EXPECT_EQ(data.editSettings, TFerrantSettingsImage{});
    auto* tabs = Find<QTabBar>("tcSettingsStage");
    EXPECT_EQ(tabs->count(), 6) << "GEL stages";
    for (const char* r : {"rbtnSettingsBattVolt12", "rbtnSettingsBattVolt24", "rbtnSettingsBattVolt36",
                          "rbtnSettingsBattVolt48"})
        EXPECT_FALSE(Find<QRadioButton>(r)->isChecked()) << r;
    EXPECT_TRUE(Find<QRadioButton>("rbtnSettingsBattTypeGel")->isChecked());
    Find<QToolButton>("tbtnSettingsSend")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.starts_with("Нет настроек для передачи: прочитайте их из устройства или откройте файл\r\n"
                                          "Не заданы файлом настроек: WaySaveSettings, DeviceIdentity, ControlMode, "))
        << asked[0].text;
    EXPECT_FALSE(map->blocks[kFerrantSettings].flags & kBlockWritePending) << "nothing queued";
}

}  // namespace
}  // namespace kelvora
