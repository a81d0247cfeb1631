// The cell-monitor settings on the simulated cell monitor: Receive after the
// settings blocks arrived, Send as its frames (the RS-485 block as three
// one-register writes) with the progress window, the new address taken over
// and saved, polling on at it; a refused RS-485 write is never taken over;
// and the pictures of the settings sheets.
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "kmulinefixture.h"
#include "shell/programsettings.h"
#include "ui/numberedit.h"
#include "progressrecorder.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::WaitUntil;
using namespace std::chrono_literals;

class KmuSettingsLine : public test::KmuLine {
protected:
    void SetUp() override {
        test::KmuLine::SetUp();
        // A reply the loaded machine reads late must not turn into a
        // time-out and a second write.
        link->portSettings.timeWait = 400000;
        services.progress = &progress;
        services.adoptRs485 = [this](const TRs485Adoption& a) {
            // As the program does: the slot's line settings, saved.
            adopted.push_back(a);
            AdoptRs485Settings(bus, a);
            SaveSettingsFile(dir.filePath("Settings.ini"), bus, link->portSettings);
        };
        services.stopWaitReply = [this] { ++waitStopped; };
        services.armWaitReply = [this](uint16_t) { ++waitArmed; };
        form->findChild<QToolButton*>("tbtnDeviceSettings")->click();
    }
    void TearDown() override {
        StopPort();
        services.progress = nullptr;
        test::KmuLine::TearDown();
    }
    // The port open, the device in protected mode, its settings received.
    void OpenProtectedAndReceive() {
        OpenAndWaitForAPass();
        AnswerPassword("1234");
        form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->click();
        ASSERT_TRUE(WaitUntil([&] { return BmsProtectedMode(data) && form->SettingsBlocksReceived(); }, 10s));
        asked.clear();
        form->findChild<QToolButton*>("tbtnSettingsReceive")->click();
        ASSERT_TRUE(asked.empty()) << asked.front();
        ASSERT_TRUE(form->SettingsImageReal());
        ASSERT_TRUE(form->LinkImageReal());
    }
    std::vector<std::vector<uint8_t>> WriteFramesFrom(size_t from) {
        std::vector<std::vector<uint8_t>> out;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k)
            if (requests[k].bytes.size() > 6 && requests[k].bytes[1] == 0x10 &&
                !(requests[k].bytes[2] == 0x00 && requests[k].bytes[3] == 0x2D))
                out.push_back(requests[k].bytes);
        return out;
    }

    test::TProgressRecorder progress;
    std::vector<TRs485Adoption> adopted;
    TDeviceBusSettings bus;
    QTemporaryDir dir;
    int waitStopped = 0;
    int waitArmed = 0;
};

TEST_F(KmuSettingsLine, SendWritesTheBlocksAndTheProgramFollowsTheNewAddress) {
    OpenProtectedAndReceive();
    // The simulated device's line settings: address 238, 115200, 8N1.
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{238, 4, 0x0000}));
    auto* voltage = form->findChild<TNumberEdit*>("eSetChargeVoltage");
    voltage->clear();
    for (QChar c : QStringLiteral("3,55")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(voltage, &press);
    }
    voltage->Commit();
    ASSERT_EQ(data.configEdit[16], 3550);
    form->findChild<TUpDown*>("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.linkEdit[0], 239);

    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return adopted.size() == 1 && !progress.Running(); }, 20s));
    for (const std::string& e : progress.events) EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
    ASSERT_FALSE(progress.events.empty());
    EXPECT_EQ(progress.events.front(), "prepare Сохранение настроек");
    EXPECT_EQ(progress.events.back(), "finish Сохранение настроек");

    // The frames: mode, settings and protections whole, the RS-485 block
    // register by register, all to the old address.
    const auto writes = WriteFramesFrom(before);
    ASSERT_EQ(writes.size(), 6u);
    auto head = [](const std::vector<uint8_t>& f) { return test::Hex({f.begin(), f.begin() + 6}); };
    EXPECT_EQ(head(writes[0]), "EE 10 68 03 00 03");
    EXPECT_EQ(head(writes[1]), "EE 10 6C 00 00 2E");
    EXPECT_EQ(head(writes[2]), "EE 10 70 00 00 32");
    EXPECT_EQ(test::Hex(writes[3]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x00, 0x00, 0x01, 0x02, 0x00, 0xEF}))));
    EXPECT_EQ(test::Hex(writes[4]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x01, 0x00, 0x01, 0x02, 0x00, 0x04}))));
    EXPECT_EQ(test::Hex(writes[5]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00}))));
    // The device holds what the page showed.
    EXPECT_EQ(device->Registers(0x6C10, 1)[0], 3550);
    EXPECT_EQ(device->Address(), 239);

    // Taken over: the address, the line, the program settings file.
    EXPECT_EQ(adopted[0].address, 239);
    EXPECT_EQ(adopted[0].baudRate, 115200u);
    EXPECT_EQ(adopted[0].parity, 0);
    EXPECT_EQ(adopted[0].stopBits, 0);
    EXPECT_GE(waitArmed, 1);
    EXPECT_GE(waitStopped, 1) << "the acknowledgement ends the 8000 ms wait";
    QFile ini(dir.filePath("Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("BMS_Settings\r\n" + QByteArray("Address").leftJustified(40, ' ') + "=239\r\n"))
        << text.toStdString();
    // Polling goes on at the new address.
    EXPECT_EQ(Map().address, 239);
    const size_t after = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] {
        const auto requests = line->Requests();
        int at239 = 0;
        for (size_t k = after; k < requests.size(); ++k) at239 += requests[k].bytes[0] == 239;
        return at239 >= 10;
    }, 10s));
    EXPECT_FALSE(data.flags & kDataUnavailable);
    EXPECT_EQ(Map().noReplyCount, 0);
    EXPECT_TRUE(asked.empty());
}

TEST_F(KmuSettingsLine, SendRightAfterReceiveWritesTheDevicesOwnSettingsWithItsProgress) {
    OpenProtectedAndReceive();
    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return WriteFramesFrom(before).size() >= 6 && !progress.Running(); }, 20s));
    EXPECT_EQ(progress.events.front(), "prepare Сохранение настроек");
    EXPECT_EQ(progress.events.back(), "finish Сохранение настроек");
    // Four blocks; the RS-485 block with the device's own line settings
    // (address 238, 115200, 8N1), register by register.
    const auto writes = WriteFramesFrom(before);
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(test::Hex(writes[3]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x00, 0x00, 0x01, 0x02, 0x00, 0xEE}))));
    EXPECT_EQ(test::Hex(writes[4]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x01, 0x00, 0x01, 0x02, 0x00, 0x04}))));
    EXPECT_EQ(test::Hex(writes[5]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00}))));
    EXPECT_EQ(device->Address(), 238);
    EXPECT_TRUE(asked.empty());
}

// The poll cycle reaches the writes only after its pass: the progress window
// says at once, from the click, that the settings are on their way, and
// closes when the last block was acknowledged.
TEST_F(KmuSettingsLine, SendShowsAtOnceThatTheSettingsAreOnTheirWay) {
    OpenProtectedAndReceive();
    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    // Nothing of the line has been handled since the click.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"prepare Сохранение настроек"}));
    EXPECT_TRUE(progress.Running());
    EXPECT_TRUE(progress.window.isVisible());
    EXPECT_EQ(progress.window.windowTitle(), "Сохранение настроек");
    EXPECT_EQ(progress.position, 0);
    ASSERT_TRUE(WaitUntil([&] { return WriteFramesFrom(before).size() >= 6 && !progress.Running(); }, 20s));
    EXPECT_EQ(progress.events.back(), "finish Сохранение настроек");
    EXPECT_FALSE(progress.window.isVisible());
}

TEST_F(KmuSettingsLine, ARefusedRs485WriteIsNeverTakenOver) {
    // The device refuses its baud register.
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() > 4 && request[1] == 0x10 && request[2] == 0x68 && request[3] == 0x01)
            return devsim::ExceptionReply(request[0], 0x10, 0x03);
        return std::nullopt;
    });
    OpenProtectedAndReceive();
    form->findChild<TUpDown*>("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    ASSERT_TRUE(WaitUntil([&] { return WriteFramesFrom(before).size() >= 6; }, 20s));
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(progress.events.begin(), progress.events.end(), "error Ошибка данных") != progress.events.end();
    }, 10s));
    test::SpinFor(300ms);
    EXPECT_TRUE(adopted.empty());
    EXPECT_GE(waitStopped, 1) << "no 8000 ms question after a refusal";
    EXPECT_EQ(Map().address, 238);
    EXPECT_FALSE(QFile::exists(dir.filePath("Settings.ini")));
}

// "Передать" outside protected mode right after "Прочитать" says why and
// writes nothing.
TEST_F(KmuSettingsLine, SendOutsideProtectedModeSaysWhyAndWritesNothing) {
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return form->SettingsBlocksReceived(); }, 10s));
    ASSERT_FALSE(BmsProtectedMode(data));
    form->findChild<QToolButton*>("tbtnSettingsReceive")->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Для изменения настроек\r\nнеобходимо войти в защищённый режим"});
    test::SpinFor(500ms);
    EXPECT_TRUE(WriteFramesFrom(before).empty());
    EXPECT_TRUE(progress.events.empty());
}

// Default without a Receive, then Send: the factory mode word and alarm
// mask, the factory settings and protections, and the device's own line
// settings (the block nobody edited).
TEST_F(KmuSettingsLine, DefaultThenSendWritesTheFactorySettings) {
    OpenAndWaitForAPass();
    AnswerPassword("1234");
    form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->click();
    ASSERT_TRUE(WaitUntil([&] { return BmsProtectedMode(data) && form->SettingsBlocksReceived(); }, 10s));
    asked.clear();
    form->ask = [this](const QString& text, const QString&, TPanelButtons) {
        asked.push_back(text.toStdString());
        return true;
    };
    form->findChild<QToolButton*>("tbtnSettingsDefault")->click();
    ASSERT_EQ(asked, std::vector<std::string>{"Вы желаете установить настройки по умолчанию?"});
    asked.clear();
    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>("tbtnSettingsSend")->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return WriteFramesFrom(before).size() >= 6 && !progress.Running(); }, 20s));
    const auto writes = WriteFramesFrom(before);
    ASSERT_EQ(writes.size(), 6u);
    // BatteryMode 0x0001, SafetyStatusSave 0x0004FC33 (low word first).
    EXPECT_EQ(test::Hex(writes[0]), test::Hex(test::WithCrc(test::Bytes(
                                        {0xEE, 0x10, 0x68, 0x03, 0x00, 0x03, 0x06, 0x00, 0x01, 0xFC, 0x33, 0x00, 0x04}))));
    // CfVoltage 3,340 V first.
    EXPECT_EQ(test::Hex({writes[1].begin(), writes[1].begin() + 9}), "EE 10 6C 00 00 2E 5C 0D 0C");
    EXPECT_EQ(test::Hex({writes[2].begin(), writes[2].begin() + 7}), "EE 10 70 00 00 32 64");
    EXPECT_EQ(test::Hex(writes[3]), test::Hex(test::WithCrc(test::Bytes({0xEE, 0x10, 0x68, 0x00, 0x00, 0x01, 0x02, 0x00, 0xEE}))));
    EXPECT_EQ(device->Registers(0x6C00, 1)[0], 3340);
    EXPECT_EQ(device->Registers(0x6804, 2), (std::vector<uint16_t>{0xFC33, 0x0004}));
    EXPECT_TRUE(asked.empty());
}

// Pictures of the settings sheets with the simulated cell monitor: into the
// folder named by KELVORA_SHOT_DIR (docs/cellmonitor-settings*.png), else a
// scratch folder.
TEST_F(KmuSettingsLine, SettingsSheetsRenderWithTheSimulatedCellMonitor) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    // Wide enough for the sheets' tab row.
    form->resize(940, 760);
    form->show();
    OpenProtectedAndReceive();
    auto* sheets = form->findChild<QTabWidget*>("pcDeviceSettings");
    ASSERT_NE(sheets, nullptr);
    auto* alarms = form->findChild<QTabWidget*>("PageControl3");
    struct TShot {
        const char* sheet;
        int alarmTab;
        const char* file;
    };
    const TShot shots[] = {{"tsDeviceSettings0", -1, "cellmonitor-settings.png"},
                           {"tsDeviceSettings1", -1, "cellmonitor-settings-charge.png"},
                           {"tsDeviceSettings2", 0, "cellmonitor-settings-alarms1.png"},
                           {"tsDeviceSettings2", 1, "cellmonitor-settings-alarms2.png"},
                           {"tsDeviceSettings3", -1, "cellmonitor-settings-journal.png"},
                           {"tsDeviceSettings4", -1, "cellmonitor-settings-rs485.png"},
                           {"tsDeviceSettings7", -1, "cellmonitor-settings-logging.png"}};
    for (const TShot& shot : shots) {
        sheets->setCurrentWidget(form->findChild<QWidget*>(QString::fromLatin1(shot.sheet)));
        if (shot.alarmTab >= 0) alarms->setCurrentIndex(shot.alarmTab);
        test::SpinFor(200ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
}

}  // namespace
}  // namespace kelvora
