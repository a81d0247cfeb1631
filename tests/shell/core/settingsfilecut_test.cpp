// Every device's settings file cut inside the value of its last line (a copy
// broken off, a full disk): the readers of every device row with a settings
// file (the charger, the inverter, the cell monitor and the UPS) alike never
// load the digits that are left, count the row as missing and name the line;
// cut inside the key of its last line, the row is missing and the message
// names its key.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QTemporaryDir>

#include "devicerows/devicerows.h"
#include "platform/cp1251.h"
#include "testutil.h"

namespace kelvora {
namespace {

struct TCutCase {
    const char* device;
    std::function<const DeviceSettingsFile&()> file;
    const char* rows;       // the settings a saved file has lines for
    const char* lastKey;    // the key of its last line
};

const TCutCase kDevices[] = {
    {"charger", FerrantSettingsFile, "256", "Reserve_11"},
    {"inverter", Vk5170SettingsFile, "64", "ReleOut2ControlReserve"},
    {"cellmonitor", BmsSettingsFile, "85", "DinTime"},
    {"ups", TrnSettingsFile, "152", "ChargeStage_5_Reserve_1"},
};

// The rows with a settings file are the devices above.
TEST(SettingsFileCut, TheCasesAreTheRowsWithASettingsFile) {
    std::vector<const DeviceSettingsFile*> rows, cases;
    for (const TDeviceRow& row : DeviceRows())
        if (row.settingsFile) rows.push_back(&row.settingsFile());
    for (const TCutCase& c : kDevices) cases.push_back(&c.file());
    EXPECT_EQ(rows, cases);
}

TEST(SettingsFileCut, TheDigitsLeftOfACutLastLineAreNeverLoaded) {
    QTemporaryDir dir;
    for (const TDeviceRow& device : DeviceRows()) {
        if (!device.settingsFile) continue;
        SCOPED_TRACE(device.profile.identifier);
        const DeviceSettingsFile& file = device.settingsFile();
        const size_t rows = file.RowCount();
        // The last row with a line of its own (a 16-bit one on every device).
        size_t last = rows;
        std::vector<uint16_t> image(rows, 7);
        int32_t value = 0;
        while (last > 0 && !file.RowValue(image.data(), image.size(), last - 1, value)) --last;
        ASSERT_GT(last, 0u);
        const size_t row = last - 1;
        const QString key = file.Layout().keys[qsizetype(row)];
        image[row] = 19500;

        // Saved whole, then cut after "=     19" of the last line.
        QByteArray bytes = file.Build(image.data(), image.size());
        const qsizetype separator = bytes.lastIndexOf('=');
        ASSERT_EQ(bytes.mid(separator, 16), QByteArray("=     19500     "));
        bytes.truncate(separator + 8);
        const QString path = dir.filePath(QString::fromLatin1(device.profile.identifier) + QStringLiteral(".ini"));
        test::WriteRaw(path, bytes);

        std::vector<uint16_t> loaded(rows, 3);
        QStringList shown;
        EXPECT_EQ(file.Load(path, loaded.data(), loaded.size(), [&](const QString& t, const QString&) { shown << t; }),
                  TSettingsLoad::Loaded);
        EXPECT_EQ(loaded[row], 3) << "the old value stays";
        EXPECT_EQ(loaded[0], 7) << "the lines before it are taken";
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Настроек, которых нет в файле: 1 из "))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].endsWith(QStringLiteral("«") + key.leftJustified(48, QLatin1Char(' ')) +
                                      QStringLiteral("=     19»: настройка ") + key +
                                      QStringLiteral(" из неё не загружена.")))
            << shown[0].toStdString();
    }
}

// Cut anywhere inside the key of its last line (or the blanks after it,
// before the separator), the file lacks that setting: the message after the
// load names it.
TEST(SettingsFileCut, ASettingCutInsideItsKeyIsNamed) {
    QTemporaryDir dir;
    for (const TCutCase& c : kDevices) {
        SCOPED_TRACE(c.device);
        const DeviceSettingsFile& file = c.file();
        const size_t rows = file.RowCount();
        std::vector<uint16_t> image(rows, 7);
        const QByteArray bytes = file.Build(image.data(), image.size());
        const qsizetype separator = bytes.lastIndexOf('=');
        const qsizetype lineStart = bytes.lastIndexOf('\n', separator) + 1;
        ASSERT_TRUE(bytes.mid(lineStart).startsWith(c.lastKey));
        const QString path = dir.filePath(QString::fromLatin1(c.device) + QStringLiteral(".ini"));
        for (qsizetype cut = lineStart + 1; cut <= separator; ++cut) {
            SCOPED_TRACE(bytes.mid(lineStart, cut - lineStart).constData());
            test::WriteRaw(path, bytes.left(cut));
            std::vector<uint16_t> loaded(rows, 3);
            QStringList shown;
            EXPECT_EQ(file.Load(path, loaded.data(), loaded.size(), [&](const QString& t, const QString&) { shown << t; }),
                      TSettingsLoad::Loaded);
            EXPECT_EQ(loaded[0], 7) << "the lines before it are taken";
            EXPECT_EQ(shown, QStringList{QStringLiteral("Настроек, которых нет в файле: 1 из ") +
                                         QString::fromLatin1(c.rows) + QStringLiteral(". Они оставлены прежними: ") +
                                         QString::fromLatin1(c.lastKey) + QStringLiteral(".")});
        }
    }
}

// A file that lacks many settings names the first ones and counts the others.
TEST(SettingsFileCut, ManyMissingSettingsAreNamedByTheFirstOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("title.ini"));
    const DeviceSettingsFile& file = TrnSettingsFile();
    test::WriteRaw(path, EncodeCp1251(file.Layout().title) + "\r\n");
    std::vector<uint16_t> loaded(file.RowCount(), 3);
    QStringList shown;
    EXPECT_EQ(file.Load(path, loaded.data(), loaded.size(), [&](const QString& t, const QString&) { shown << t; }),
              TSettingsLoad::Loaded);
    EXPECT_EQ(shown, QStringList{QStringLiteral(
                         "Настроек, которых нет в файле: 152 из 152. Они оставлены прежними: ControlMode, "
                         "AutorestartMode, InputAC_SafetyStatus_0_Shdn, InputAC_SafetyStatus_0_Log, "
                         "InputAC_SafetyStatus_1_Log, Inverter_SafetyStatus_0_Shdn, Inverter_SafetyStatus_0_Log, "
                         "Inverter_SafetyStatus_1_Log, OutputAC_SafetyStatus_0_Shdn, OutputAC_SafetyStatus_0_Log "
                         "и ещё 142.")});
    EXPECT_EQ(loaded, std::vector<uint16_t>(file.RowCount(), 3));
}

}  // namespace
}  // namespace kelvora
