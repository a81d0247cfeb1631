// Test main of the forms: a QApplication on the offscreen platform (unless a
// platform is set) and a pinned locale.
#include <QApplication>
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TPortListReset);
    return RUN_ALL_TESTS();
}
