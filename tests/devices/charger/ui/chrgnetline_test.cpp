// The charger panel on the simulated line: commands and their confirmations.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>

#include <QRadioButton>
#include <QToolButton>

#include "chrgnetlinefixture.h"
#include "progressrecorder.h"
#include "common/csvlog.h"
#include "ui/chartpage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "ui/numberedit.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::ChrgNetLine;
using test::WaitUntil;
using namespace std::chrono_literals;

// The command's write: registers 0x0008..0x000F of the command image.
std::string CommandFrame(uint16_t code, uint32_t parameter) {
    return test::Hex(test::WithCrc(test::Bytes({
        64, 0x10, 0x00, 0x08, 0x00, 0x08, 0x10,  //
        0, 0, 0, 0,                                                   // 0x0008, 0x0009
        code >> 8, code & 0xFF,                                       // 0x000A
        int((parameter >> 8) & 0xFF), int(parameter & 0xFF),          // 0x000B: low word
        int(parameter >> 24), int((parameter >> 16) & 0xFF),          // 0x000C: high word
        0, 0, 0, 0, 0, 0,
    })));
}

struct TLineCommand {
    const char* name;
    const char* button;
    const char* question;   // answered Yes; empty: none
    uint16_t code;
    uint16_t status;        // the simulated charger's confirmation while it charges
};

const TLineCommand kLineCommands[] = {
    {"On", "btnDeviceOn", "Вы уверены, что хотите выполнить\r\nвключение заряда", kFerrantCmdChargeOn, kFerrantCmdDone},
    {"Off", "btnDeviceOff", "", kFerrantCmdChargeOff, kFerrantCmdDone},
    {"ClearLevelUser", "btnChargeLevelUsrClear", "Вы уверены, что хотите выполнить\r\nсброс уровня заряда",
     kFerrantCmdClearLevelUser, kFerrantCmdDone},
    {"ClearAllWhileCharging", "btnSettings2ClearSettingsAll",
     "Вы уверены, что хотите выполнить\r\nсброс ВСЕХ настроек", kFerrantCmdClearAllSettings, kFerrantCmdError},
};

class ChrgNetLineCommand : public ChrgNetLine, public ::testing::WithParamInterface<TLineCommand> {};

TEST_P(ChrgNetLineCommand, SendsItsFrameAfterItsQuestionAndShowsTheDevicesConfirmation) {
    const TLineCommand& c = GetParam();
    OpenAndWaitForAPass();
    auto* sb = form->findChild<TPanelStatusBar*>(QStringLiteral("sbChrgNet"));
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->PanelText(4), "");
    ASSERT_TRUE(WritesFrom(0).empty());

    const size_t before = line->Requests().size();
    answers = {true};
    form->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
    if (*c.question) {
        EXPECT_EQ(asked, std::vector<std::string>{c.question});
    } else {
        EXPECT_TRUE(asked.empty());
    }

    const QString confirmation = QStringLiteral("Команда ") + FerrantCommandNames()[c.code] + QLatin1Char(' ') +
                                 FerrantCommandStatusNames()[c.status];
    ASSERT_TRUE(WaitUntil([&] { return sb->PanelText(4) == confirmation; }, 10s)) << sb->PanelText(4).toStdString();
    // Then the command registers go back to zero.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 2; }, 10s));
    const auto writes = WritesFrom(before);
    EXPECT_EQ(writes[0], CommandFrame(c.code, 0));
    EXPECT_EQ(writes[1], CommandFrame(0, 0));
    EXPECT_EQ(panelState.lastCommandEcho, c.code);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ChrgNetLineCommand, ::testing::ValuesIn(kLineCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChrgNetLine, SerialNumberCommandCarriesTheAcceptedNumber) {
    OpenAndWaitForAPass();
    form->ShowServiceView();
    auto* edit = form->findChild<TNumberEdit*>(QStringLiteral("eSettings2SerialNumber"));
    edit->setText(QStringLiteral("21000000"));
    edit->Commit();
    ASSERT_TRUE(asked.empty());
    const size_t before = line->Requests().size();
    form->findChild<QPushButton*>(QStringLiteral("btnSettings2SerialNumber"))->click();
    ASSERT_TRUE(WaitUntil([&] { return !WritesFrom(before).empty(); }, 10s));
    EXPECT_EQ(WritesFrom(before)[0], CommandFrame(kFerrantCmdSetSerialNumber, 21000000));
    ASSERT_TRUE(WaitUntil([&] { return device->Register(0x0005) == 0x6F40 && device->Register(0x0006) == 0x0140; },
                          10s));
}

TEST_F(ChrgNetLine, ACommandThatTimesOutIsNotConfirmed) {
    // The reply wait leaves room for a sanitized build on a busy machine:
    // a read answered late would count as a time-out and take the link.
    link->portSettings.timeWait = 150000;
    OpenAndWaitForAPass();
    auto* sb = form->findChild<TPanelStatusBar*>(QStringLiteral("sbChrgNet"));
    // The charger answers its reads but lets every command write time out.
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() > 3 && request[1] == 0x10 && request[2] == 0x00 && request[3] == 0x08)
            return devsim::Frame{};
        return std::nullopt;
    });
    const size_t before = line->Requests().size();
    form->findChild<QPushButton*>(QStringLiteral("btnDeviceOff"))->click();
    // The timed-out write is sent again on the next passes.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 3; }, 15s));
    for (const std::string& w : WritesFrom(before)) EXPECT_EQ(w, CommandFrame(kFerrantCmdChargeOff, 0));
    EXPECT_EQ(sb->PanelText(4), "") << "nothing confirmed it";
    EXPECT_EQ(panelState.lastCommandEcho, 0);
    EXPECT_EQ(data.readMeasure[ferrant::kChargeStatus], 1) << "still charging";
}

TEST_F(ChrgNetLine, SendWritesTheSettingsAndRs485BlocksWithTheProgressWindow) {
    test::TProgressRecorder progress;
    services.progress = &progress;
    std::vector<TRs485Adoption> adopted;
    services.adoptRs485 = [&](const TRs485Adoption& a) { adopted.push_back(a); };
    // The frames are counted: a reply the loaded machine takes long to read
    // must not turn into a time-out and a second write of its chunk.
    link->portSettings.timeWait = 400000;
    OpenAndWaitForAPass();

    form->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    ASSERT_TRUE(asked.empty());
    ASSERT_TRUE(form->SettingsImageReal());
    // A new capacity, and the line settings at the port's 115200 baud.
    form->findChild<TUpDown*>(QStringLiteral("udSettingsBattCapacity"))->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.editSettings[ferrant::word::kCapacityBatt], 110);
    auto* baud = form->findChild<TUpDown*>(QStringLiteral("udSettingsRs485Baudrate"));
    while (data.editLink[1] < 4) baud->ClickButton(TUpDownButton::Next);

    const size_t before = line->Requests().size();
    form->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    TFerrantSettingsImage sent = data.editSettings;
    ASSERT_TRUE(WaitUntil([&] { return adopted.size() == 1 && !progress.Running(); }, 20s));
    EXPECT_EQ(progress.events, (std::vector<std::string>{"prepare Сохранение настроек", "finish Сохранение настроек",
                                                         "prepare Сохранение настроек RS-485",
                                                         "finish Сохранение настроек RS-485"}));
    // The frames: the settings block in chunks of 8 registers, then the RS-485 block.
    const auto writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 33u);
    for (size_t k = 0; k < 32; ++k) {
        std::vector<int> bytes{64, 0x10, 0x28, int(8 * k), 0x00, 0x08, 0x10};
        for (size_t i = 0; i < 8; ++i) {
            bytes.push_back(sent[8 * k + i] >> 8);
            bytes.push_back(sent[8 * k + i] & 0xFF);
        }
        std::vector<uint8_t> frame(bytes.begin(), bytes.end());
        EXPECT_EQ(writes[k], test::Hex(test::WithCrc(frame))) << k;
    }
    EXPECT_EQ(writes[32], test::Hex(test::WithCrc(test::Bytes(
                              {64, 0x10, 0x20, 0x00, 0x00, 0x03, 0x06, 0, 64, 0, 4, 0, 0}))));
    const auto onDevice = device->Registers(0x2800, 256);
    EXPECT_TRUE(std::equal(onDevice.begin(), onDevice.end(), sent.begin()));
    EXPECT_EQ(adopted[0].address, 64);
    EXPECT_EQ(adopted[0].baudRate, 115200);
    // The charger answers on at its settings.
    const size_t after = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > after + 10; }, 10s));
    EXPECT_FALSE(data.flags & kDataUnavailable);
}

// The port closes while the settings block is being written: the progress
// window says the transfer was cut and offers its close button, and nothing of
// the Send goes out after the port opens again.
TEST_F(ChrgNetLine, APortCloseCutsTheSendAndNothingOfItGoesOutLater) {
    test::TProgressRecorder progress;
    services.progress = &progress;
    link->dispatcher.services = &services;
    link->portSettings.timeWait = 100000;
    OpenAndWaitForAPass();
    // The charger takes two chunks of the settings block, then lets every
    // further write go unanswered: the transfer stands at 2 of 32.
    std::atomic<int> taken{0};
    device->SetFunctionHook([&](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() > 3 && request[1] == 0x10 && request[2] == 0x28 && ++taken > 2) return devsim::Frame{};
        return std::nullopt;
    });
    form->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    form->findChild<TUpDown*>(QStringLiteral("udSettingsBattCapacity"))->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.editSettings[ferrant::word::kCapacityBatt], 110);
    form->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->click();
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return taken.load() >= 4 && progress.window.isVisible(); }, 20s));

    StopPort();
    QPushButton* close = test::ExpectTransferCut(progress, 2);
    ASSERT_TRUE(close);

    // The charger answers everything again; the port opens: only reads go out.
    device->SetFunctionHook(nullptr);
    const size_t reopened = line->Requests().size();
    Reopen();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > reopened + 80; }, 20s));
    EXPECT_EQ(WritesFrom(reopened), std::vector<std::string>{});
    EXPECT_TRUE(progress.window.isVisible()) << "the window waits for the user";
    close->click();
    EXPECT_FALSE(progress.window.isVisible());
    StopPort();
    link->dispatcher.services = nullptr;
}

// Send on the simulated charger: what goes out is what the page shows.
class ChrgNetLineSend : public ChrgNetLine {
protected:
    void SetUp() override {
        ChrgNetLine::SetUp();
        // A reply the loaded machine reads late must not turn into a
        // time-out and a second write of its chunk.
        link->portSettings.timeWait = 400000;
    }
    // The settings page from the device, then Send; waits until both
    // blocks were written (32 chunks of the settings, the RS-485 block).
    void OpenPage() {
        form->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
        ASSERT_TRUE(form->SettingsImageReal());
    }
    void Send() {
        before_ = line->Requests().size();
        form->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->click();
    }
    void OpenPageAndSend() {
        OpenPage();
        Send();
    }
    bool WaitForTheBlocksWritten() {
        return WaitUntil([&] { return WritesFrom(before_).size() >= 33; }, 20s);
    }
    QString Text(const char* edit) const {
        return form->findChild<TNumberEdit*>(QString::fromLatin1(edit))->text();
    }
    size_t before_ = 0;
};

// The device holds an AGM profile whose stages differ from the AGM tables:
// the check puts the type's own values back, the page shows them, and after
// Yes they are what the device receives.
TEST_F(ChrgNetLineSend, FixedTypeWithOtherStageValuesIsShownAskedThenWrittenAsChecked) {
    const std::vector<uint16_t> factory = device->Registers(0x2800, 256);
    // Desulfation 2.00 A, 27.00 V, -36 mV/°C, pulse 10 s, pause 5 s, 2 h;
    // constant current 15.00 A at 28.80 V.
    device->SetRegisters(0x2838, {0x6000, 200, 0, 2700, 0, uint16_t(-36), 10, 5, 120, 30});
    device->SetRegisters(0x2838 + 2 * 16 + 1, {1500, 0, 2880});
    OpenAndWaitForAPass();
    answers = {true};
    OpenPageAndSend();
    EXPECT_EQ(asked, std::vector<std::string>{"Проверка настроек перед передачей изменила значений: 8.\r\n"
                                              "Для выбранного типа и напряжения АБ действуют значения,\r\n"
                                              "которые теперь показаны на странице.\r\n"
                                              "Передать показанные настройки в устройство?"});
    // The page shows the AGM 24 V values for 100 A*h.
    EXPECT_EQ(Text("eSettingsStageCurr"), "5,00");
    EXPECT_EQ(Text("eSettingsStageVolt"), "30,00");
    EXPECT_EQ(Text("eSettingsStageFTemp"), "-48");
    EXPECT_EQ(Text("eSettingsStageTime"), "00.12:00");
    EXPECT_EQ(Text("eSettingsStageTPulse"), "00.30");
    EXPECT_EQ(Text("eSettingsStageTPause"), "01.30");
    ASSERT_TRUE(WaitForTheBlocksWritten());
    ASSERT_TRUE(WaitUntil([&] { return device->Registers(0x2838, 10)[1] == 500; }, 10s));
    EXPECT_EQ(device->Registers(0x2838, 10), (std::vector<uint16_t>{0x6000, 500, 0, 3000, 0, 0xFFD0, 30, 90, 720, 30}));
    EXPECT_EQ(device->Registers(0x2838 + 2 * 16, 4), (std::vector<uint16_t>{0xC000, 2000, 0, 2900}));
    // Every other word as the charger's own profile has it, and the page's image is what went out.
    EXPECT_EQ(device->Registers(0x2800, 256), factory);
    EXPECT_TRUE(std::equal(factory.begin(), factory.end(), data.editSettings.begin()));
}

TEST_F(ChrgNetLineSend, NoToTheCheckedValuesSendsNothing) {
    device->SetRegisters(0x2838 + 1, {200, 0, 2700});
    OpenAndWaitForAPass();
    answers = {false};
    OpenPageAndSend();
    ASSERT_EQ(asked.size(), 1u);
    // "Нет": the page and the edit image are as before Send.
    EXPECT_EQ(Text("eSettingsStageCurr"), "2,00") << "the page shows the device's values again";
    EXPECT_EQ(data.editSettings[0x38 + 1], 200);
    const size_t after = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > after + 30; }, 10s));
    EXPECT_TRUE(WritesFrom(before_).empty());
    EXPECT_EQ(device->Registers(0x2838 + 1, 3), (std::vector<uint16_t>{200, 0, 2700}));
}

// The charger's own profile passes the check: Send without an edit leaves
// every register of the device as it was.
TEST_F(ChrgNetLineSend, SettingsThatPassTheCheckAreWrittenBackWordForWord) {
    OpenAndWaitForAPass();
    const std::vector<uint16_t> settings = device->Registers(0x2800, 256);
    const std::vector<uint16_t> link485 = device->Registers(0x2000, 3);
    OpenPageAndSend();
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitForTheBlocksWritten());
    EXPECT_EQ(device->Registers(0x2800, 256), settings);
    EXPECT_EQ(device->Registers(0x2000, 3), link485);
}

// After an edit exactly the edited words change on the device.
TEST_F(ChrgNetLineSend, AnEditChangesExactlyTheEditedWords) {
    OpenAndWaitForAPass();
    std::vector<uint16_t> expected = device->Registers(0x2800, 256);
    OpenPage();
    form->findChild<TUpDown*>(QStringLiteral("udSettingsAddTempMax"))->ClickButton(TUpDownButton::Next);
    form->findChild<QRadioButton*>(QStringLiteral("rbtnSettingsChargeCommandModeSoft"))->click();
    expected[ferrant::word::kChargeTempMax] = 460;   // 45.0 -> 46.0 °C
    expected[ferrant::word::kManagementMode] = 2;    // by an external command
    Send();
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitForTheBlocksWritten());
    ASSERT_TRUE(WaitUntil([&] { return device->Register(0x2814) == 460; }, 10s));
    const std::vector<uint16_t> now = device->Registers(0x2800, 256);
    for (size_t k = 0; k < now.size(); ++k) EXPECT_EQ(now[k], expected[k]) << "word " << k;
}

TEST_F(ChrgNetLine, MeasurementsReachTheChartsAndTheLogWhoseLastLinesAreWrittenWhenThePortCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form->Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0x1F;
    panelState.logging.active.limit = 0;
    form->close();   // a hidden panel logs all the same
    Open();
    const TChartPage& charts = *form->ChartPage();
    ASSERT_TRUE(WaitUntil([&] { return charts.Chart(0).series[0].Size() >= 16; }, 15s));
    ASSERT_TRUE(link->portThread.StopAndWait());
    form->Log().WaitForWriter();
    EXPECT_FALSE(form->Log().Running()) << "the port closed: the run ended";

    // Every measurement reply gave one point per series and one log line.
    const size_t points = charts.Chart(0).series[0].Size();
    for (int c = 0; c < 3; ++c)
        for (const auto& series : charts.Chart(c).series) EXPECT_EQ(series.Size(), points);
    const double voltage = charts.Chart(1).series[0].Back().y;
    EXPECT_GT(voltage, 20.0);
    EXPECT_LT(voltage, 32.0);
    int32_t lastVoltage = 0;
    std::memcpy(&lastVoltage, &data.readMeasure[ferrant::kBatteryVoltage - 1], 4);
    EXPECT_DOUBLE_EQ(voltage, lastVoltage / 1000.0);

    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("FERRANT_*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(size_t(lines.size()), points + 2) << "header, the lines, nothing after the last CRLF";
    EXPECT_EQ(lines[0], "DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r");
    EXPECT_TRUE(lines.back().isEmpty());
    for (size_t k = 1; k <= points; ++k) {
        const QList<QByteArray> fields = lines[qsizetype(k)].split(';');
        ASSERT_EQ(fields.size(), 7) << k;
        for (int f = 1; f < 6; ++f) EXPECT_FALSE(fields[f].isEmpty()) << k << " " << f;
        EXPECT_EQ(fields[6], "\r");
    }
    QByteArray last = lines[qsizetype(points)].split(';')[2];
    EXPECT_EQ(last, QByteArray::number(lastVoltage / 1000.0, 'f', 3).replace('.', ','));
}

// Pictures of the pages with the simulated charger: into the folder named by
// KELVORA_SHOT_DIR (docs/charger-*.png), else into a scratch folder.
TEST_F(ChrgNetLine, PagesRenderWithTheSimulatedCharger) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    panelState.logging.active.mask = 0;
    // The pictures of the documentation show some minutes of charts: their
    // clock runs four seconds a reading.
    const QDateTime start = QDateTime::currentDateTime();
    if (forDocs) slot->Recorder().now = [start, readings = std::make_shared<int>(0)] { return start.addSecs(4 * (*readings)++); };
    const size_t points = forDocs ? 120 : 40;
    form->ShowServiceView();
    // At the size the panel opens with (in service mode).
    form->show();
    Open();
    const TChartPage& charts = *form->ChartPage();
    ASSERT_TRUE(WaitUntil(
        [&] { return charts.Chart(0).series[0].Size() >= points && !(data.flags & kDataUnavailable); }, 30s));
    struct TShot {
        const char* button;
        const char* file;
    };
    const TShot shots[] = {{"tbtnDeviceGeneral", "charger-live.png"},
                           {"tbtnTable", "charger-table.png"},
                           {"tbtnDeviceSettings", "charger-settings.png"},
                           {"tbtnDeviceStat", "charger-charts.png"}};
    for (const TShot& shot : shots) {
        form->findChild<QToolButton*>(QString::fromLatin1(shot.button))->click();
        test::SpinFor(300ms);
        if (std::string(shot.button) == "tbtnDeviceStat") form->ChartPage()->RefreshNow();
        test::SpinFor(100ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), form->size());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvora
