// Every device's settings file cut inside the value of its last line (a copy
// broken off, a full disk): the charger, the inverter, the cell monitor and
// the UPS readers alike never load the digits that are left, count the row as
// missing and name the line.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QTemporaryDir>

#include "devices/cellmonitor/bmssettingsfile.h"
#include "devices/charger/ferrantsettingsfile.h"
#include "devices/inverter/vk5170settingsfile.h"
#include "devices/ups/trnsettingsfile.h"
#include "testutil.h"

namespace kelvora {
namespace {

struct TCutCase {
    const char* device;
    std::function<const DeviceSettingsFile&()> file;
};

const TCutCase kDevices[] = {
    {"charger", FerrantSettingsFile},
    {"inverter", Vk5170SettingsFile},
    {"cellmonitor", BmsSettingsFile},
    {"ups", TrnSettingsFile},
};

TEST(SettingsFileCut, TheDigitsLeftOfACutLastLineAreNeverLoaded) {
    QTemporaryDir dir;
    for (const TCutCase& c : kDevices) {
        SCOPED_TRACE(c.device);
        const DeviceSettingsFile& file = c.file();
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
        const QString path = dir.filePath(QString::fromLatin1(c.device) + QStringLiteral(".ini"));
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

}  // namespace
}  // namespace kelvora
