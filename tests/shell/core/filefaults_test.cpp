// Files that are there but cannot be read: Settings.ini without the right
// to read it, a FIFO or a link to /dev/zero in its place, one of many
// megabytes; the same for a device settings file and Maker.ini. Each is
// reported (or refused) at once and left as it is; only a missing
// Settings.ini is written with the defaults.
#include <array>
#include <cerrno>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "link/registercodec.h"
#include "shell/aboutinfo.h"
#include "shell/apprecords.h"
#include "common/devicesettingsfile.h"
#include "shell/programsettings.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;
using test::FaultGuard;

// The program folder of a test, and the records that load its Settings.ini.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        records = std::make_unique<TApplicationRecords>();
        records->message = [this](const QString& text, const QString& caption) {
            shown << text;
            EXPECT_EQ(caption, QStringLiteral("Сообщение"));
        };
        SetDefaultSettings(*records);
    }
    void TearDown() override {
        records.reset();
        qunsetenv("KELVORA_DIR");
    }
    QString Settings() const { return dir.filePath("Settings.ini"); }
    // A user's file: slot 0 polled, port 3.
    QByteArray UsersFile() {
        TDeviceBusSettings bus;
        bus.enabled[0] = 1;
        TPortSettings port = DefaultPortSettings();
        port.portNumber = 3;
        EXPECT_TRUE(SaveSettingsFile(Settings(), bus, port));
        return ReadAll(Settings());
    }

    QTemporaryDir dir;
    std::unique_ptr<TApplicationRecords> records;
    QStringList shown;
};

TEST_F(ProgramFolderTest, OnlyAMissingSettingsFileIsCreated) {
    EXPECT_EQ(LoadProgramSettings(*records), kSettingsNotOpened);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(ReadAll(Settings()).startsWith("RS485toUSB\r\n"));
}

// No right to read it (tests run as root, so the refusal is injected): the
// start-up says so with the path and the reason and does not write a file
// of defaults over the user's; saving later leaves it alone as well.
TEST_F(ProgramFolderTest, AnUnreadableSettingsFileIsReportedAndLeftAlone) {
    const QByteArray users = UsersFile();
    const QByteArray name = QFile::encodeName(Settings());
    FaultGuard guard([&](TFileStep step, const QByteArray& path) {
        return step == TFileStep::Open && path == name ? EACCES : 0;
    });
    EXPECT_EQ(LoadProgramSettings(*records), kSettingsUnreadable);
    EXPECT_EQ(ReadAll(Settings()), users);
    EXPECT_EQ(records->link.portSettings.portNumber, 1) << "the defaults of this run";
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], SettingsFileUnreadableText(Settings(), FileErrorText(EACCES), false));
    EXPECT_TRUE(shown[0].contains(Settings()));
    EXPECT_TRUE(shown[0].contains(FileErrorText(EACCES)));

    EXPECT_FALSE(StoreProgramSettings(*records));
    EXPECT_EQ(ReadAll(Settings()), users);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], SettingsFileUnreadableText(Settings(), FileErrorText(EACCES), true));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});
}

// A FIFO would hold the start-up until something writes into it, a link to
// /dev/zero would be read for seconds, a file of many megabytes is not a
// settings file: each is refused at once, reported and kept.
TEST_F(ProgramFolderTest, ASettingsFileThatIsNoRegularFileIsRefusedAtOnce) {
    struct TCase {
        const char* name;
        std::function<void(const QString&)> make;
        bool regular;
        QString reason;
    };
    const TCase cases[] = {
        {"fifo", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, false,
         FileErrorText(ENODEV)},
        {"zero", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); }, false,
         FileErrorText(ENODEV)},
        {"large",
         [](const QString& p) { WriteRaw(p, "RS485toUSB\r\n" + QByteArray(5 * 1024 * 1024, ' ') + "\r\n"); }, true,
         FileErrorText(EFBIG)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Settings());
        shown.clear();
        c.make(Settings());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(Settings()).constData(), &before), 0);
        EXPECT_EQ(LoadProgramSettings(*records), kSettingsUnreadable);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
        EXPECT_FALSE(StoreProgramSettings(*records));
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(Settings()).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(S_ISREG(after.st_mode), c.regular);
    }
}

// A device settings file chosen in the open dialog: a FIFO or a device is
// not read, and a file of many megabytes is not a settings file.
TEST(DeviceFileFaults, AFileThatIsNoRegularFileCannotBeOpened) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.ini");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString large = dir.filePath("large.ini");
    WriteRaw(large, "TITLE\r\n" + QByteArray(5 * 1024 * 1024, 'x'));
    static constexpr std::array<TRegisterDescriptor, 1> kRows{{{0x4000, 0, 4, kTypeU16, 0}}};
    const DeviceSettingsFile file(TDeviceSettingsLayout{QStringLiteral("TITLE"), {"A"}, {"a"}, kRows});
    // No right to read it (refused by injection: the tests run as root).
    const QString locked = dir.filePath("locked.ini");
    WriteRaw(locked, "TITLE\r\nA=1\r\n");
    const QByteArray lockedName = QFile::encodeName(locked);
    FaultGuard guard([&](TFileStep step, const QByteArray& path) {
        return step == TFileStep::Open && path == lockedName ? EACCES : 0;
    });
    // The message names the file and the reason.
    const std::pair<QString, QString> cases[] = {
        {fifo, QStringLiteral("это не обычный файл")},
        {zero, QStringLiteral("это не обычный файл")},
        {large, QStringLiteral("файл слишком большой")},
        {locked, QStringLiteral("нет прав доступа")},
    };
    for (const auto& [path, reason] : cases) {
        QStringList shown;
        std::array<uint16_t, 1> image{5};
        EXPECT_EQ(file.Load(path, image.data(), image.size(), [&](const QString& t, const QString&) { shown << t; }),
                  TSettingsLoad::NotOpened)
            << path.toStdString();
        EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка открытия файла\r\n«") + path + QStringLiteral("»: ") +
                                     reason + QStringLiteral(".")});
        EXPECT_EQ(image[0], 5);
    }
}

TEST(DeviceFileFaults, MakerContactsOnlyFromARegularFileOfSensibleSize) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("Maker.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TMakerContacts contacts;
    contacts.company = QStringLiteral("before");
    EXPECT_FALSE(LoadMakerContacts(fifo, contacts));
    const QString large = dir.filePath("Large.ini");
    WriteRaw(large, "[Maker]\nCompany=X\n" + QByteArray(1024 * 1024, ';'));
    EXPECT_FALSE(LoadMakerContacts(large, contacts));
    EXPECT_EQ(contacts.company, QStringLiteral("before"));
}

}  // namespace
}  // namespace kelvora
