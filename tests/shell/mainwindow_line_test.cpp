// The main window on the simulated line: the charger (64) and the inverter
// (3) of devsim on a pseudo-terminal, opened through the port controls as a
// user does. The summaries follow the devices, their commands reach the line
// after their questions, the settings dialog starts polling on an open port,
// and closing with the port open asks first and closes the port cleanly.
#include <deque>
#include <memory>
#include <regex>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QTest>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "devices/charger/ui/chrgnet.h"
#include "shell/apprecords.h"
#include "ui/ask.h"
#include "shell/mainwindow.h"
#include "shell/settingsdialog.h"
#include "ui/updown.h"
#include "shell/startup.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "shell/summaries.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

struct TAsked {
    QString text;
    QString caption;
    TAskButtons buttons;
};

class GeneralLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        line = std::make_unique<devsim::PtyLine>();
        charger = devsim::MakeChargerDevice(64);
        inverter = devsim::MakeInverterDevice(3);
        charger->SetTurnaround(500us);
        inverter->SetTurnaround(500us);
        line->AddDevice(charger);
        line->AddDevice(inverter);
        line->Start();
        qputenv("KELVORA_PORTS", QByteArray::fromStdString(line->Path()));
        SetAsk([this](const QString& text, const QString& caption, TAskButtons buttons) {
            asked.push_back({text, caption, buttons});
            if (answers.empty()) return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override {
        app.reset();
        line.reset();
        SetAsk({});
        SetShowModal({});
        qunsetenv("KELVORA_DIR");
        qunsetenv("KELVORA_PORTS");
    }

    void Start(std::initializer_list<int> enabledSlots) {
        TDeviceBusSettings bus;
        for (int slot : enabledSlots) bus.enabled[size_t(slot)] = 1;
        ASSERT_TRUE(SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings()));
        app = StartUp();
        ASSERT_TRUE(app);
        app->onClosed = [this] { closed = true; };
    }

    // Port and speed chosen in the combo boxes, then "Открыть порт".
    void Open() {
        auto* cbName = Find<QComboBox>("cbNamePort");
        const int item = cbName->findText(QString::fromStdString(line->Path()));
        ASSERT_GT(item, 0);
        cbName->setCurrentIndex(item);
        ASSERT_EQ(Find<QComboBox>("cbBaudratePort")->currentText(), "115200");
        // A short rest keeps the test quick; the reply wait stays generous.
        Records().link.portSettings.timeRest = 2000;
        Records().link.portSettings.timeWait = 200000;
        Find<QPushButton>("btnActionPort")->click();
        ASSERT_TRUE(WaitUntil([&] { return Records().link.PortOpen() && (Form().PortOpenState() & 0x02); }, 5s));
    }

    TFormGeneral& Form() { return *app->FormGeneral; }
    TApplicationRecords& Records() { return app->records; }
    template <class T>
    T* Find(const char* name) {
        T* w = Form().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString ImageOf(const char* label) { return Find<TLinkIcon>(label)->PictureName(); }
    QColor BaseOf(const char* edit) { return Find<QLineEdit>(edit)->palette().color(QPalette::Base); }

    // Write requests (function 0x10) to an address seen since the log was cleared.
    std::vector<std::vector<uint8_t>> Writes(uint8_t address) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : line->Requests())
            if (r.bytes.size() > 2 && r.bytes[0] == address && r.bytes[1] == 0x10)
                out.emplace_back(r.bytes.begin(), r.bytes.end());
        return out;
    }
    size_t RequestsTo(uint8_t address) {
        size_t n = 0;
        for (const auto& r : line->Requests()) n += !r.bytes.empty() && r.bytes[0] == address;
        return n;
    }

    QTemporaryDir dir;
    std::unique_ptr<devsim::PtyLine> line;
    std::shared_ptr<devsim::SimDevice> charger, inverter;
    std::unique_ptr<TKelvora> app;
    std::vector<TAsked> asked;
    std::deque<int> answers;
    bool closed = false;
};

TEST_F(GeneralLine, OpenPortPollsTheDevicesAndTheSummariesFollowThem) {
    Start({kSlotCharger, kSlotInverter});
    Form().show();
    ASSERT_TRUE(WaitUntil([&] { return Form().windowHandle() && Form().windowHandle()->isExposed(); }, 3s));
    EXPECT_EQ(ImageOf("imgChrgNetPgModbus"), "24_24_MODBUS_GREY");
    Open();
    EXPECT_EQ(Find<QPushButton>("btnActionPort")->text(), "Закрыть порт");
    EXPECT_EQ(Form().PortOpenState() & 0x02, 0x02u);
    const std::string status = Find<QPlainTextEdit>("reStatusPort")->toPlainText().toStdString();
    EXPECT_TRUE(std::regex_match(status, std::regex(R"(\d\d:\d\d\.\d\d\.\d\d\d  Порт открыт)"))) << status;

    // Both devices answer: green icons, values in the summaries.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ImageOf("imgChrgNetPgModbus") == "24_24_MODBUS_GREEN" &&
                   ImageOf("imgDcacBoxPgModbus") == "24_24_MODBUS_GREEN" &&
                   !Find<QLineEdit>("eChrgNetValueVoltageBatt")->text().isEmpty() &&
                   !Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text().isEmpty();
        },
        10s));
    const TFerrantData& ferrant = Bundle<TFerrantBundle>(Records()).data;
    EXPECT_FALSE(ferrant.flags & kDataUnavailable);
    EXPECT_EQ(Find<QLineEdit>("eChrgNetValueVoltageBatt")->text(), ChrgNetBatteryVoltageText(ferrant));
    EXPECT_EQ(Find<QLineEdit>("eChrgNetValueCurrentBatt")->text(), ChrgNetBatteryCurrentText(ferrant));
    EXPECT_TRUE(std::regex_match(Find<QLineEdit>("eChrgNetValueVoltageBatt")->text().toStdString(),
                                 std::regex(R"(-?\d+,\d\d\d)")));
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxOperatingState")->text(), "Трансляция сети");
    for (const char* edit : {"eDcacBoxInputAcVoltage", "eDcacBoxBatteryVoltage", "eDcacBoxOutputAcVoltage"})
        EXPECT_TRUE(std::regex_match(Find<QLineEdit>(edit)->text().toStdString(), std::regex(R"(\d+,\d\d В)")))
            << edit << ": " << Find<QLineEdit>(edit)->text().toStdString();
    EXPECT_TRUE(std::regex_match(Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text().toStdString(),
                                 std::regex(R"(\d+ Вт)")));
    EXPECT_EQ(Find<QPushButton>("btnDcacBoxOnOff")->text(), "Выключить");
    for (const char* edit : {"eChrgNetValueVoltageBatt", "eChrgNetValueCurrentBatt", "eDcacBoxOperatingState",
                             "eDcacBoxInputAcVoltage", "eDcacBoxOutputAcPowerApparent"})
        EXPECT_NE(BaseOf(edit), QColor(clRed)) << edit;
    // The received bytes light their lamp; the others stay idle green.
    EXPECT_TRUE(WaitUntil([&] { return Find<TLamp>("shpPortEvRxchar")->BrushColor() == QColor(clLime); }, 3s));
    EXPECT_EQ(Find<TLamp>("shpPortEvRing")->BrushColor(), QColor(kPortLampIdle));

    if (const QByteArray shot = qgetenv("KELVORA_SCREENSHOT"); !shot.isEmpty()) {
        // The picture of the README, in the program's own style.
        ApplyEmeraldLightSlate(*static_cast<QApplication*>(QCoreApplication::instance()));
        test::SpinFor(300ms);
        Form().grab().save(QString::fromLocal8Bit(shot));
    }

    // The inverter stops answering: its box turns red, its values stay.
    const QString lastPower = Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text();
    line->SetFault(3, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return ImageOf("imgDcacBoxPgModbus") == "24_24_MODBUS_RED"; }, 10s));
    EXPECT_EQ(BaseOf("eDcacBoxOutputAcPowerApparent"), QColor(clRed));
    EXPECT_EQ(BaseOf("eDcacBoxOperatingState"), QColor(clRed));
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text(), lastPower);
    EXPECT_NE(BaseOf("eChrgNetValueVoltageBatt"), QColor(clRed));
    // No device answers: the received-bytes lamp goes dark about half a
    // second after the last reply, while the requests still go out.
    line->SetFault(64, devsim::Fault::NoReply());
    EXPECT_TRUE(
        WaitUntil([&] { return Find<TLamp>("shpPortEvRxchar")->BrushColor() == QColor(kPortLampIdle); }, 5s));
    EXPECT_EQ(Find<TLamp>("shpPortEvTxempty")->BrushColor(), QColor(clLime));

    // Closing with the port open asks; No leaves everything running.
    asked.clear();
    answers = {kAnswerNo};
    EXPECT_FALSE(Form().close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Порт не закрыт\r\nЖелаете закрыть порт и выйти из программы");
    EXPECT_EQ(asked[0].caption, "Предупреждение");
    EXPECT_EQ(asked[0].buttons, kAskYesNo);
    EXPECT_TRUE(Records().link.PortOpen());
    EXPECT_FALSE(closed);
    // Yes: the port closes first, then the window, and the maps go.
    answers = {kAnswerYes};
    Form().findChild<QAction*>("menuFileExit")->trigger();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Records().link.PortOpen());
    EXPECT_FALSE(Records().link.portThread.Alive());
    EXPECT_EQ(Find<QPushButton>("btnActionPort")->text(), "Открыть порт");
    EXPECT_EQ(Find<TLamp>("shpPortEvRxchar")->BrushColor(), QColor(clSilver));
    EXPECT_FALSE(Find<QTimer>("tmrLamps")->isActive());
    EXPECT_TRUE(Find<QPlainTextEdit>("reStatusPort")->toPlainText().endsWith("  Порт закрыт"));
    for (const TRegisterMapRef& map : Records().link.deviceTable.maps) EXPECT_FALSE(map);
}

// The simulated port chosen with the mouse from the port box's list opens
// with "Открыть порт" and the devices answer. The picture of the README
// (docs/main-window-port.png) when KELVORA_SHOT_DIR names a folder.
TEST_F(GeneralLine, PortChosenWithTheMouseOpensAndTheDevicesAnswer) {
    Start({kSlotCharger, kSlotInverter});
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    if (forDocs) ApplyEmeraldLightSlate(*static_cast<QApplication*>(QCoreApplication::instance()));
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    auto* cbName = Find<QComboBox>("cbNamePort");
    QTest::mouseClick(cbName, Qt::LeftButton, {}, cbName->rect().center());
    QAbstractItemView* view = cbName->view();
    ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }, 2s));
    const int item = cbName->findText(QString::fromStdString(line->Path()));
    ASSERT_GT(item, 0);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QPoint at = view->visualRect(view->model()->index(item, 0)).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at, 20);
    ASSERT_TRUE(WaitUntil([&] { return !view->isVisible(); }, 2s));
    EXPECT_EQ(cbName->currentText(), QString::fromStdString(line->Path()));
    EXPECT_EQ(Find<QComboBox>("cbBaudratePort")->currentText(), "115200");

    Records().link.portSettings.timeRest = 2000;
    Records().link.portSettings.timeWait = 200000;
    QTest::mouseClick(Find<QPushButton>("btnActionPort"), Qt::LeftButton);
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ImageOf("imgChrgNetPgModbus") == "24_24_MODBUS_GREEN" &&
                   ImageOf("imgDcacBoxPgModbus") == "24_24_MODBUS_GREEN" &&
                   !Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text().isEmpty();
        },
        10s));
    if (forDocs) {
        test::SpinFor(300ms);
        EXPECT_TRUE(Form().grab().save(QDir(qEnvironmentVariable("KELVORA_SHOT_DIR")).filePath("main-window-port.png")));
    }
}

// A port closed by its button, or lost while polling, leaves no device
// looking alive: the link icons show their idle picture, the values are no
// longer shown as live and no lamp stays lit. Opening the port that is gone
// names it and tells why in Russian.
TEST_F(GeneralLine, AClosedOrLostPortShowsEveryDeviceWithoutLink) {
    Start({kSlotCharger, kSlotInverter});
    auto* panel = static_cast<TFormChrgNet*>(app->panels[kSlotCharger].form.get());
    ASSERT_NE(panel, nullptr);
    Form().show();
    panel->show();
    panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceGeneral"))->click();
    auto* panelIcon = panel->findChild<TLinkIcon*>(QStringLiteral("imgDevicePgModbus"));
    ASSERT_NE(panelIcon, nullptr);
    auto panelBase = [&](const char* edit) {
        return panel->findChild<QLineEdit*>(QString::fromLatin1(edit))->palette().color(QPalette::Base);
    };
    auto lamp = [&](const char* name) { return panel->findChild<TLamp*>(QString::fromLatin1(name))->BrushColor(); };
    // The inverter's panel too.
    QWidget* inverterPanel = app->panels[kSlotInverter].form.get();
    ASSERT_NE(inverterPanel, nullptr);
    inverterPanel->show();
    auto* inverterIcon = inverterPanel->findChild<TLinkIcon*>(QStringLiteral("imgDevicePgModbus"));
    ASSERT_NE(inverterIcon, nullptr);
    auto live = [&] {
        return ImageOf("imgChrgNetPgModbus") == "24_24_MODBUS_GREEN" &&
               ImageOf("imgDcacBoxPgModbus") == "24_24_MODBUS_GREEN" &&
               panelIcon->PictureName() == "24_24_MODBUS_GREEN" &&
               inverterIcon->PictureName() == "24_24_MODBUS_GREEN" && lamp("shInputStateSwitch") == QColor(clLime) &&
               lamp("shDeviceActive") == QColor(clLime);
    };
    auto noLink = [&](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(ImageOf("imgChrgNetPgModbus"), "24_24_MODBUS_GREY");
        EXPECT_EQ(ImageOf("imgDcacBoxPgModbus"), "24_24_MODBUS_GREY");
        EXPECT_EQ(panelIcon->PictureName(), "24_24_MODBUS_GREY");
        EXPECT_EQ(inverterIcon->PictureName(), "24_24_MODBUS_GREY");
        for (const char* edit : {"eDeviceInputACVoltage", "eDeviceOutputACVoltage"})
            EXPECT_EQ(inverterPanel->findChild<QLineEdit*>(QString::fromLatin1(edit))->palette().color(QPalette::Base),
                      QColor(clRed))
                << edit;
        for (const char* edit : {"eChrgNetValueVoltageBatt", "eChrgNetValueCurrentBatt", "eDcacBoxOperatingState",
                                 "eDcacBoxInputAcVoltage", "eDcacBoxOutputAcPowerApparent"})
            EXPECT_EQ(BaseOf(edit), QColor(clRed)) << edit;
        for (const char* edit : {"eValueVoltageBatt", "eValueCurrentBatt", "eStageVoltage", "eChargeLevelSes"})
            EXPECT_EQ(panelBase(edit), QColor(clRed)) << edit;
        test::SpinFor(100ms);   // the lights' timer ticks
        for (const char* name : {"shInputStateSwitch", "shOutputState1", "shDeviceActive", "shDeviceSleep"})
            EXPECT_EQ(lamp(name), QColor(clSilver)) << name;
        EXPECT_TRUE(Bundle<TFerrantBundle>(Records()).data.flags & kDataUnavailable);
    };

    // Closed by its button.
    Open();
    ASSERT_TRUE(WaitUntil(live, 10s));
    Find<QPushButton>("btnActionPort")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Records().link.portThread.Alive(); }, 5s));
    noLink("closed by its button");
    // A command to the charger is refused: it has no link.
    asked.clear();
    Find<QPushButton>("btnChrgNetOff")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Устройство не доступно");

    // Lost while polling.
    Open();
    ASSERT_TRUE(WaitUntil(live, 10s));
    asked.clear();
    line->HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !Records().link.portThread.Alive() && !asked.empty(); }, 5s));
    EXPECT_EQ(asked[0].text, "Связь с портом потеряна: Ошибка ввода-вывода");
    noLink("lost");

    // The port is gone: opening it names it and tells why.
    asked.clear();
    Find<QPushButton>("btnActionPort")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Records().link.portThread.Alive() && !asked.empty(); }, 5s));
    EXPECT_EQ(asked[0].text, QString::fromStdString("Ошибка открытия порта " + line->Path() +
                                                    "\r\nНет такого файла или устройства"));
    EXPECT_EQ(asked[0].caption, "Предупреждение");
    noLink("open failed");
}

// With the logging options of a first start (every channel, 1000 lines) the
// charger's measurements go into a CSV log in "Logs" of the program folder,
// also when its panel was never opened; closing the port writes the lines.
TEST_F(GeneralLine, ChargerLogsWithTheLoggingOptionsOfAFirstStart) {
    Start({kSlotCharger});
    EXPECT_EQ(Records().busSettings.loggingMask[kSlotCharger], -1);
    EXPECT_EQ(Records().busSettings.loggingLimit[kSlotCharger], 1000u);
    Open();
    ASSERT_TRUE(WaitUntil([&] { return RequestsTo(64) >= 20 && !(Bundle<TFerrantBundle>(Records()).data.flags & kDataUnavailable); },
                          10s));
    Find<QPushButton>("btnActionPort")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Records().link.PortOpen() && !Records().link.portThread.Alive(); }, 10s));
    Bundle<TFerrantBundle>(Records()).slot.Recorder().Log().WaitForWriter();
    const QStringList files = QDir(dir.filePath("Logs")).entryList({"FERRANT_*.csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^FERRANT_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.csv$")
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
    QFile log(dir.filePath("Logs/" + files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    EXPECT_GE(lines.size(), 3) << "the header and at least one measurement";
    EXPECT_TRUE(lines[0].endsWith(";\r"));
}

// A command button: its question (if any), then the command frame on the line.
TEST_F(GeneralLine, SummaryCommandsSendTheirFramesAfterTheQuestion) {
    Start({kSlotCharger, kSlotInverter});
    Open();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !(Bundle<TFerrantBundle>(Records()).data.flags & kDataUnavailable) && !Vk5170Unavailable(Bundle<TVk5170Bundle>(Records()).data) &&
                   Find<QPushButton>("btnDcacBoxOnOff")->text() == "Выключить";
        },
        10s));

    struct TCase {
        const char* button;
        int answer;            // 0: no question
        const char* question;
        uint8_t address;
        std::vector<int> frame;   // without CRC; empty: nothing is sent
    };
    const std::vector<int> kChargeOn = {0x40, 0x10, 0x00, 0x08, 0x00, 0x08, 0x10, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0};
    std::vector<int> chargeOff = kChargeOn;
    chargeOff[12] = 2;
    const TCase cases[] = {
        {"btnChrgNetOn", kAnswerNo, "Вы уверены, что хотите выполнить\r\nвключение заряда", 64, {}},
        {"btnChrgNetOn", kAnswerYes, "Вы уверены, что хотите выполнить\r\nвключение заряда", 64, kChargeOn},
        {"btnChrgNetOff", 0, nullptr, 64, chargeOff},
        {"btnDcacBoxOnOff", kAnswerNo, "Вы уверены, что хотите выполнить\r\nвыключение устройства", 3, {}},
        {"btnDcacBoxOnOff", kAnswerYes, "Вы уверены, что хотите выполнить\r\nвыключение устройства", 3,
         {0x03, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00}},
        {"btnDcacBoxNewCycle", 0, nullptr, 3, {0x03, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00}},
        // The inverter is off now: the same button switches it on.
        {"btnDcacBoxOnOff", kAnswerYes, "Вы уверены, что хотите выполнить\r\nвключение устройства", 3,
         {0x03, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.answer == kAnswerNo ? " No" : ""));
        line->ClearLog();
        asked.clear();
        answers.clear();
        if (c.answer) answers = {c.answer};
        Find<QPushButton>(c.button)->click();
        if (c.question) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, QString::fromUtf8(c.question));
            EXPECT_EQ(asked[0].caption, "Сообщение");
            EXPECT_EQ(asked[0].buttons, kAskYesNo);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        if (c.frame.empty()) {
            // A whole pass over both devices goes by without a write.
            ASSERT_TRUE(WaitUntil([&] { return RequestsTo(64) > 60 && RequestsTo(3) > 10; }, 15s));
            EXPECT_TRUE(Writes(c.address).empty());
            continue;
        }
        // The charger panel clears a confirmed command by writing code 0
        // back, so the command's own frame need not be the only write.
        std::vector<uint8_t> expected(c.frame.begin(), c.frame.end());
        const std::string want = test::Hex(test::WithCrc(expected));
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& w : Writes(c.address))
                if (test::Hex(w) == want) return true;
            return false;
        }, 15s)) << want;
        if (std::string(c.button) == "btnDcacBoxOnOff") {
            const char* caption = c.frame[8] == 0x0C ? "Включить" : "Выключить";
            EXPECT_TRUE(WaitUntil([&] { return Find<QPushButton>(c.button)->text() == caption; }, 10s)) << caption;
        }
    }
    answers = {kAnswerYes};
    EXPECT_TRUE(Form().close());
    EXPECT_FALSE(Records().link.portThread.Alive());
}

// Nothing is enabled when the port opens, so the cycle goes idle; enabling
// the inverter in the settings dialog starts it again.
TEST_F(GeneralLine, EnablingASlotWhileThePortIsOpenStartsPolling) {
    Start({});
    Open();
    test::SpinFor(200ms);
    EXPECT_EQ(line->RequestCount(), 0u);
    EXPECT_FALSE(Records().link.deviceTable.flags & kTablePolling);
    SetShowModal([](QDialog& d) {
        auto* dlg = qobject_cast<TFormSettings*>(&d);
        if (!dlg) return 0;
        dlg->setResult(0);
        dlg->FormActivate();
        for (QComboBox* cb : dlg->findChildren<QComboBox*>()) EXPECT_FALSE(cb->isEnabled());
        dlg->findChild<QCheckBox*>("chbDcacBox")->click();
        dlg->findChild<QPushButton*>("btnApply")->click();
        return dlg->result();
    });
    Form().findChild<QAction*>("menuSettings")->trigger();
    EXPECT_FALSE(Find<QGroupBox>("gbDcacBox")->isHidden());
    EXPECT_TRUE(Find<QGroupBox>("gbChrgNet")->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return ImageOf("imgDcacBoxPgModbus") == "24_24_MODBUS_GREEN"; }, 10s));
    EXPECT_GT(RequestsTo(3), 0u);
    EXPECT_EQ(RequestsTo(64), 0u);
    EXPECT_TRUE(Form().StopPortAndWait());
}

// The charger panel of the running program: a new RS-485 address sent from
// its settings page is taken over by the charger, by the link and by the
// program settings file, and polling goes on at the new address.
TEST_F(GeneralLine, ChargerRs485ChangeIsAdoptedAndStored) {
    Start({kSlotCharger});
    Open();
    auto* panel = static_cast<TFormChrgNet*>(app->panels[kSlotCharger].form.get());
    ASSERT_NE(panel, nullptr);
    panel->show();
    panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    // The settings and line blocks arrive whole after a pass or two.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Bundle<TFerrantBundle>(Records()).data.readLink[0] != 64) return false;
            panel->findChild<QToolButton*>(QStringLiteral("tbtnSettingsReceive"))->click();
            return panel->SettingsImageReal() && panel->Data().editLink[0] == 64;
        },
        15s));
    asked.clear();
    panel->findChild<TUpDown*>(QStringLiteral("udSettingsRs485Addr"))->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(panel->Data().editLink[0], 65);
    panel->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->click();
    for (const TAsked& a : asked) ADD_FAILURE() << a.text.toStdString();

    ASSERT_TRUE(WaitUntil([&] { return Records().busSettings.address[kSlotCharger] == 65; }, 20s));
    EXPECT_EQ(Records().link.deviceTable.maps[kSlotCharger]->address, 65);
    QFile file(dir.filePath("Settings.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("FERRANT_Settings\r\n" + QByteArray("Address").leftJustified(40, ' ') + "=65\r\n"))
        << stored.toStdString();
    // The charger answers at its new address.
    line->ClearLog();
    ASSERT_TRUE(WaitUntil([&] { return RequestsTo(65) > 10; }, 10s));
    EXPECT_EQ(RequestsTo(64), 0u);
    EXPECT_EQ(charger->Address(), 65);
    EXPECT_GT(line->ReplyCount(), 5u);
    EXPECT_FALSE(Bundle<TFerrantBundle>(Records()).data.flags & kDataUnavailable);
    EXPECT_TRUE(Form().StopPortAndWait());
}

}  // namespace
}  // namespace kelvora
