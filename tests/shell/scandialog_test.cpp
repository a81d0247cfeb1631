// The scan dialog, offscreen: its controls by name, the search choices, and
// scans started with its buttons over the simulated line.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "shell/devicetable.h"
#include "shell/scandialog.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Builds the thirteen identity words as a device returns them from register 0, with the two 32-bit
// values split low word first. Build 0x00012345 becomes 0x2345, 0x0001, and serial 3000000001
// (0xB2D05E01) becomes 0x5E01, 0xB2D0.
std::vector<uint16_t> Identity(uint16_t type, uint16_t number, uint16_t version, uint32_t build, uint32_t serial) {
    return {type,           number, version, uint16_t(build & 0xFFFF), uint16_t(build >> 16),
            uint16_t(serial & 0xFFFF), uint16_t(serial >> 16), 0, 0, 0, 0, 0, 0};
}

// Joins the real dialog, driver and link to a simulated serial line. Each test gets a fresh set;
// devices are added after SetUp, so to a line that is already started.
class ScanForm : public ::testing::Test {
protected:
    // The build order follows the references: the driver takes the link, the form takes the
    // driver. The line comes first because its path has to be in the environment as the port list.
    void SetUp() override {
        line = std::make_unique<devsim::PtyLine>();
        ::setenv("KELVORA_PORTS", line->Path().c_str(), 1);
        link = std::make_unique<TLink>(kSlotCount);
        // A generous reply wait: a loaded machine is slow, not silent, and a
        // late reply taken for a time-out would lose a row.
        link->portSettings = {1, 38400, 8, 0, 0, 1000, 150000};
        driver = std::make_unique<TScanDriver>(*link);
        form = std::make_unique<TFormScanDevice>(*driver);
        // Messages are recorded instead of shown, so a test can compare text and caption.
        form->message = [this](const QString& text, const QString& caption) {
            messages.push_back({text, caption});
        };
        line->Start();
    }
    // Takes things down in reverse, since the form refers to the driver and the driver to the
    // link. This also runs after a failed ASSERT, when a scan may still be going.
    void TearDown() override {
        form.reset();
        driver.reset();
        // The port thread belongs to the link and talks over the line, so it must have ended
        // before either of them is destroyed.
        EXPECT_TRUE(link->portThread.StopAndWait());
        link.reset();
        line.reset();
        ::unsetenv("KELVORA_PORTS");
    }

    // Looks a control up by type and object name. ASSERT cannot be used in a function that returns
    // a value, so a missing control is reported by name and null still goes back to the caller.
    template <class T>
    T* Find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Puts a device on the line that has the register blocks the scan probes and the given
    // identity at register 0. The setting is the speed and format the device works at; a test
    // passes its own to place a device away from the link's 38400.
    void AddDevice(uint8_t address, std::vector<uint16_t> identity, devsim::LineSettings setting = {}) {
        auto dev = std::make_shared<devsim::SimDevice>(address);
        dev->AddBlocks(kProbeBlocks, kProbeBlockCount);
        dev->SetRegisters(0, identity);
        dev->SetTurnaround(300us);
        dev->SetLine(setting);
        line->AddDevice(dev);
    }

    // The dialog as the main window opens it.
    void Open() {
        form->Prepare();
        form->show();
    }

    // Both conditions are needed: after Stop the start button is enabled at once, while the thread
    // may still be finishing its last request.
    bool WaitForEnd() {
        return WaitUntil([&] { return !link->portThread.Alive() && Find<QPushButton>("btnScanDeviceStart")->isEnabled(); },
                         30s);
    }

    // Reads a row as text. A cell without an item gives an empty string, so an unfilled row, or
    // one beyond the grid, compares as blanks rather than crashing.
    QStringList GridRow(int row) {
        auto* grid = Find<QTableWidget>("sgScanDeviceNote");
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(row, c) ? grid->item(row, c)->text() : "");
        return cells;
    }

    std::unique_ptr<devsim::PtyLine> line;
    std::unique_ptr<TLink> link;
    std::unique_ptr<TScanDriver> driver;
    std::unique_ptr<TFormScanDevice> form;
    // Filled by the form's message hook and, in the test with the unopenable port, by the link's
    // listener too.
    std::vector<std::pair<QString, QString>> messages;
};

TEST_F(ScanForm, ControlsAndTextsAtCreation) {
    EXPECT_EQ(form->windowTitle(), "Поиск устройств");
    // 636x475 at the least, and as wide as the grid's columns need; the
    // user does not resize it.
    EXPECT_GE(form->minimumWidth(), 636);
    EXPECT_EQ(form->minimumHeight(), 475);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // The window says what becomes of an open port.
    EXPECT_EQ(Find<QLabel>("labScanPortNote")->text().toStdString(),
              "Порт, открытый в главном окне, закрыт на время поиска (опрос устройств и чтение журналов прерваны). "
              "После поиска порт остаётся закрытым: откройте его снова кнопкой \"Открыть порт\".");
    // The title is read through the property system, so the test needs no group box type; a widget
    // without a title would give an empty string and fail.
    EXPECT_EQ(Find<QWidget>("gbModeScan")->property("title").toString(), "Поиск устройств");
    EXPECT_EQ(Find<QCheckBox>("chbScanDeviceBaudrate")->text(), "Перебор скоростей");
    EXPECT_EQ(Find<QCheckBox>("chbScanDeviceParity")->text(), "Перебор чётности");
    EXPECT_EQ(Find<QCheckBox>("chbScanDeviceStopBits")->text(), "Перебор стоп-бит");
    auto* speeds = Find<QComboBox>("cbBaudratePort");
    QStringList items;
    for (int i = 0; i < speeds->count(); ++i) items << speeds->itemText(i);
    EXPECT_EQ(items, QStringList({"Выберете скорость порта", "9600", "19200", "38400", "57600", "115200"}));
    for (const char* name : {"labScanDeviceBaudrate", "labScanDeviceParity", "labScanDeviceStopBits"})
        EXPECT_TRUE(Find<QLabel>(name)->text().isEmpty()) << name;
    EXPECT_TRUE(Find<QLabel>("Label1")->isHidden());
    EXPECT_EQ(Find<QPushButton>("btnScanDeviceStart")->text(), "Старт");
    EXPECT_TRUE(Find<QPushButton>("btnScanDeviceStart")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("btnScanDeviceStop")->text(), "Стоп");
    EXPECT_FALSE(Find<QPushButton>("btnScanDeviceStop")->isEnabled());
    auto* grid = Find<QTableWidget>("sgScanDeviceNote");
    // Stops the test here if the count is wrong, because the header items of nine columns are
    // dereferenced below.
    ASSERT_EQ(grid->columnCount(), 9);
    QStringList titles;
    for (int c = 0; c < 9; ++c) {
        titles << grid->horizontalHeaderItem(c)->text();
        if (c != 4) {
            EXPECT_EQ(grid->columnWidth(c), c < 8 ? 80 : 114) << c;
        }
    }
    // The type column holds the longest type name whole.
    EXPECT_GE(grid->columnWidth(4), 80);
    for (const char* name : {"КМУ", "Пульт управления", "Сетевое ЗУ", "ИБП типа ВК", "Солнечное ЗУ", "ИБП типа ТРН",
                             "Не опознано"})
        EXPECT_GT(grid->columnWidth(4), QFontMetrics(grid->font()).horizontalAdvance(QString::fromUtf8(name))) << name;
    // Seven columns of 80 and the last of 114 make 674; the type column adds at least 80, so the
    // grid must be 754 or wider.
    int columns = 0;
    for (int c = 0; c < 9; ++c) columns += grid->columnWidth(c);
    EXPECT_GE(grid->width(), columns) << "the grid does not scroll sideways";
    EXPECT_EQ(titles, QStringList({"Скорость", "Чётность", "Стоп-бит", "Адрес", "Тип у-ва", "Номер у-ва", "Версия ПО",
                                   "Компиляция", "Сер. номер"}));
    // An empty grid also has one row, so a row count of 1 does not by itself mean that a device
    // was found.
    EXPECT_EQ(grid->rowCount(), 1) << "one row below the title row";
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);
    EXPECT_NE(Find<QProgressBar>("ggScanProgressBdr"), nullptr);
    EXPECT_NE(Find<QProgressBar>("ggScanProgressAddr"), nullptr);
}

TEST_F(ScanForm, ActivationAndTheSearchChoicesSetTheStartCodes) {
    // Set before Open, because Prepare takes the dialog's starting choices from the link's
    // settings.
    link->portSettings.portNumber = 1;
    link->portSettings.parity = 1;
    link->portSettings.stopBits = 2;
    Open();
    auto* speeds = Find<QComboBox>("cbBaudratePort");
    auto* baud = Find<QCheckBox>("chbScanDeviceBaudrate");
    auto* parity = Find<QCheckBox>("chbScanDeviceParity");
    EXPECT_EQ(Find<QLabel>("Label1")->text(), "1");
    // Entry 0 of the list is the prompt, so the speed code is the index less one: 38400 is entry 3
    // and code 2.
    EXPECT_EQ(speeds->currentIndex(), 3);
    EXPECT_FALSE(baud->isChecked());
    EXPECT_EQ(form->GetScanMode(), kScanAddress);
    EXPECT_EQ(form->GetBaudCode(), 2);
    EXPECT_EQ(form->GetParityCode(), 1);
    EXPECT_EQ(form->GetStopBitsCode(), 2);

    // A click is used because it goes the way of the user's own. Searching over speeds starts from
    // code 0 and locks the list; unticking brings back the chosen speed, code 2.
    baud->click();
    EXPECT_TRUE(baud->isChecked());
    EXPECT_TRUE(form->GetScanMode() & kScanBaud);
    EXPECT_FALSE(speeds->isEnabled());
    EXPECT_EQ(form->GetBaudCode(), 0);
    baud->click();
    EXPECT_FALSE(form->GetScanMode() & kScanBaud);
    EXPECT_TRUE(speeds->isEnabled());
    EXPECT_EQ(form->GetBaudCode(), 2);

    // Parity falls from 1 and stop bits from 2 to code 0, the start of their searches. The speed
    // flag was cleared by the second click above, so it is absent from the final mode.
    parity->click();
    EXPECT_EQ(form->GetParityCode(), 0);
    Find<QCheckBox>("chbScanDeviceStopBits")->click();
    EXPECT_EQ(form->GetStopBitsCode(), 0);
    EXPECT_EQ(form->GetScanMode(), kScanAddress | kScanParity | kScanStopBits);

    speeds->setCurrentIndex(5);
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the test emits it. The prompt entry falls back to 9600, code 0.
    emit speeds->activated(5);
    EXPECT_EQ(form->PortSettings().baudRate, 115200);
    EXPECT_EQ(form->GetBaudCode(), 4);
    speeds->setCurrentIndex(0);
    emit speeds->activated(0);
    EXPECT_EQ(form->PortSettings().baudRate, 9600);
    EXPECT_EQ(form->GetBaudCode(), 0);
    form->Finish();
}

TEST_F(ScanForm, StartWithoutAPortShowsTheMessage) {
    // Port number 0 stands for no port chosen: the start must end in one message, with no thread
    // running and the start button still usable.
    link->portSettings.portNumber = 0;
    Open();
    Find<QPushButton>("btnScanDeviceStart")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first,
              "Порт не выбран или не установлена скорость работы.\r\nВыберете порт и установите скорость работы");
    EXPECT_EQ(messages[0].second, "Сообщение");
    EXPECT_FALSE(link->portThread.Alive());
    EXPECT_TRUE(Find<QPushButton>("btnScanDeviceStart")->isEnabled());
    form->Finish();
}

TEST_F(ScanForm, AddressScanListsTheDevicesInTheGridAndRestoresTheLine) {
    AddDevice(2, Identity(2, 17, 305, 0x00012345, 3000000001u));
    AddDevice(3, Identity(9, 4, 1201, 20240611, 77));
    // Shortens the scan to address 4, which leaves silent addresses around the two devices.
    driver->lastAddress = 4;
    Open();
    Find<QPushButton>("btnScanDeviceStart")->click();
    // Checked straight after the click: the buttons have to switch before any reply comes in.
    EXPECT_FALSE(Find<QPushButton>("btnScanDeviceStart")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btnScanDeviceStop")->isEnabled());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(Find<QPushButton>("btnScanDeviceStop")->isEnabled());
    auto* grid = Find<QTableWidget>("sgScanDeviceNote");
    ASSERT_EQ(grid->rowCount(), 2);
    // The build words join to 0x00012345, which is 74565. The serial number is above 2147483647,
    // so reading it as a signed value would show -1294967295.
    EXPECT_EQ(GridRow(0),
              QStringList({"38400", "NONE", "1b", "2", "Сетевое ЗУ", "17", "305", "74565", "3000000001"}));
    EXPECT_EQ(GridRow(1), QStringList({"38400", "NONE", "1b", "3", "Не опознано", "4", "1201", "20240611", "77"}));
    EXPECT_EQ(Find<QLabel>("labScanDeviceBaudrate")->text(), "38400");
    EXPECT_EQ(Find<QLabel>("labScanDeviceParity")->text(), "NONE");
    EXPECT_EQ(Find<QLabel>("labScanDeviceStopBits")->text(), "1b");
    EXPECT_EQ(Find<QProgressBar>("ggScanProgressAddr")->value(), 4);
    // The range stays at the full 247 addresses even though the scan ends at 4, so the bar stops
    // at 4.
    EXPECT_EQ(Find<QProgressBar>("ggScanProgressBdr")->maximum(), 247);
    EXPECT_EQ(Find<QProgressBar>("ggScanProgressBdr")->value(), 4);

    // A second start clears the grid first.
    line->RemoveDevice(line->Device(3));
    Find<QPushButton>("btnScanDeviceStart")->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(grid->rowCount(), 1);
    // The address tells the remaining device's row from the blank row of an empty grid.
    EXPECT_EQ(GridRow(0)[3], "2");
    form->Finish();
    EXPECT_EQ(link->portSettings.baudRate, 38400);
    EXPECT_FALSE(link->client.scanActive);
}

TEST_F(ScanForm, BaudSearchFindsADeviceAtAnotherSpeed) {
    // The device works at 57600 while the link is set to 38400, so an address scan alone would not
    // reach it.
    AddDevice(1, Identity(3, 1, 1, 1, 1), {57600, 1});
    driver->lastAddress = 2;
    Open();
    Find<QCheckBox>("chbScanDeviceBaudrate")->click();
    Find<QPushButton>("btnScanDeviceStart")->click();
    EXPECT_EQ(Find<QProgressBar>("ggScanProgressBdr")->maximum(), 247 * 5);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(GridRow(0).mid(0, 5), QStringList({"57600", "NONE", "1b", "1", "ИБП типа ВК"}));
    // The label shows the last speed tried, not the one that found the device: the search goes on
    // through 115200 after the hit.
    EXPECT_EQ(Find<QLabel>("labScanDeviceBaudrate")->text(), "115200");
    // The position is the number of speeds done times 247 plus the address. At the fifth speed and
    // address 2 that is 988 + 2 = 990 of 1235.
    EXPECT_EQ(Find<QProgressBar>("ggScanProgressBdr")->value(), 247 * 4 + 2);
    form->Finish();
    EXPECT_EQ(link->portSettings.baudRate, 38400);
}

TEST_F(ScanForm, StopButtonAndClosingTheDialogEndTheScan) {
    Open();
    Find<QCheckBox>("chbScanDeviceBaudrate")->click();
    Find<QPushButton>("btnScanDeviceStart")->click();
    // No device is on the line, so requests go unanswered; three of them prove that the scan is
    // under way before it is stopped.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 3; }, 5s));
    Find<QPushButton>("btnScanDeviceStop")->click();
    EXPECT_TRUE(Find<QPushButton>("btnScanDeviceStart")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnScanDeviceStop")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 5s));
    // Taken once the thread has ended, so the count no longer moves. Fewer than ten requests show
    // that the scan was cut short.
    const size_t sent = line->RequestCount();
    EXPECT_LT(sent, 10u);

    Find<QPushButton>("btnScanDeviceStart")->click();
    // The count runs on across scans, so the second one is measured from where the first left off.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= sent + 3; }, 5s));
    // Closing the window must end the scan just as the Stop button does.
    form->close();
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 5s));
    EXPECT_TRUE(Find<QPushButton>("btnScanDeviceStart")->isEnabled());
    form->Finish();
    EXPECT_EQ(link->portSettings.baudRate, 38400);
}

TEST_F(ScanForm, APortThatCannotBeOpenedGivesTheButtonsBack) {
    link->portSettings.portNumber = 9;   // beyond the port list
    // This warning comes from the link's client and not from the dialog, so its listener is
    // pointed at the same list.
    link->client.listeners.message = [this](const QString& text, const QString& caption) {
        messages.push_back({text, caption});
    };
    Open();
    Find<QPushButton>("btnScanDeviceStart")->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(Find<QPushButton>("btnScanDeviceStop")->isEnabled());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].second, "Предупреждение");
    form->Finish();
}

TEST_F(ScanForm, ShowScanDeviceClosesAnOpenPortAndRestoresTheLineSettingsAfterwards) {
    // The port is opened directly on the link, as if from the main window. Opening happens on the
    // thread, hence the wait.
    ASSERT_TRUE(link->portThread.Start(link->portSettings));
    ASSERT_TRUE(WaitUntil([&] { return link->PortOpen(); }, 3s));
    bool activeWhileShown = false;
    bool portClosedWhileShown = false;
    // Closes the dialog once its modal loop runs.
    QTimer closer;
    // ShowScanDevice does not return until the dialog closes, so the state during the scan window
    // can only be sampled from a timer inside its loop. The flags keep what was seen for the
    // checks afterwards.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // A tick may come before the dialog is up or after it was rejected; sampling then would
        // spoil the flags.
        if (!form->isVisible()) return;
        activeWhileShown = link->client.scanActive && driver->state.active == 1;
        portClosedWhileShown = !link->portThread.Alive();
        form->reject();
    });
    closer.start(10);
    // Called without Open or Finish: preparing, closing the port and restoring the settings are
    // all expected from this one call.
    ShowScanDevice(*form);
    closer.stop();
    EXPECT_TRUE(activeWhileShown);
    EXPECT_TRUE(portClosedWhileShown);
    EXPECT_FALSE(link->client.scanActive);
    EXPECT_EQ(driver->state.active, 0);
    EXPECT_EQ(link->portSettings.baudRate, 38400);
}

}  // namespace
}  // namespace kelvora
