// Test main of the forms: a QApplication on the offscreen platform (unless a
// platform is set) and a pinned locale.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLocale>

#include <gtest/gtest.h>

#include "link/serialport.h"

namespace {

// The program's start-up installs the lister of the machine's serial ports;
// every test begins with none, so the port list is the simulated lines of
// KELVORA_PORTS alone, also when the whole suite runs in one process.
class TPortListReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kelvora::SetSystemPortLister(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen, the screen is the least one the program is used on: 1280x720.
    QTemporaryDir scratch;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == "offscreen") && scratch.isValid()) {
        const QString config = scratch.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly) &&
            file.write(R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1280, "height": 720,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    } else if (platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TPortListReset);
    return RUN_ALL_TESTS();
}
