// Send of the inverter panel on the simulated line: the settings block one
// register a request in order, then the RS-485 block, then the hidden block
// only after an edit; the progress window; a refused register that stops
// the send with "Ошибка данных"; the new line settings adopted once after
// all three acknowledgements, stored in Settings.ini, and polling at the new
// address; images without real values never sent; the check before sending.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <array>
#include <deque>
#include <memory>
#include <optional>

#include "dcacboxlinefixture.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/inverter/vk5170texts.h"
#include "shell/apprecords.h"
#include "shell/mainwindow.h"
#include "shell/programsettings.h"
#include "shell/startup.h"
#include "ui/ask.h"
#include "ui/numberedit.h"
#include "ui/progresswindow.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::DcacBoxLine;
using test::WaitUntil;
using namespace std::chrono_literals;

// The write of one register: address, 0x10, the register, count 1, two bytes.
std::string WriteFrame(uint8_t address, uint16_t reg, uint16_t value) {
    return test::Hex(test::WithCrc(test::Bytes({address, 0x10, reg >> 8, reg & 0xFF, 0x00, 0x01, 0x02, value >> 8,
                                                value & 0xFF})));
}

// The progress window, with what the dispatcher told it.
struct TRecordingProgress : TProgressView {
    TFormProcess window;
    std::vector<std::string> events;
    bool Running() const override { return window.Running(); }
    void Prepare(int minimum, int maximum, const QString& c, int position) override {
        events.push_back("prepare " + c.toStdString());
        window.Prepare(minimum, maximum, c, position);
    }
    void UpdateView() override { window.UpdateView(); }
    void Start() override { window.Start(); }
    void SetResult(int position, bool error, const QString& text) override {
        if (error) events.push_back("error " + text.toStdString());
        window.SetResult(position, error, text);
    }
    void Finish() override {
        events.push_back("finish");
        window.Finish();
    }
};

class DcacBoxSend : public DcacBoxLine {
protected:
    void SetUp() override {
        DcacBoxLine::SetUp();
        services.progress = &progress;
        services.adoptRs485 = [this](const TRs485Adoption& a) { adopted.push_back(a); };
        services.armWaitReply = [this](uint16_t) { ++armed; };
        services.stopWaitReply = [this] { ++waitStopped; };
        // Every frame is counted: a reply the loaded machine reads late must
        // not turn into a time-out and a second write of its register.
        link->portSettings.timeWait = 400000;
    }
    void TearDown() override {
        StopPort();
        progress.window.close();
        DcacBoxLine::TearDown();
    }

    bool Whole(uint16_t b) { return BlockArrived(Map(), b); }
    // The line is open, every settings block arrived whole and the settings
    // view shows what the device reported.
    void OpenAndReceive() {
        OpenAndWaitForAPass();
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (uint16_t b : {kVk5170Info, kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax, kVk5170Link,
                                   kVk5170Hidden})
                    if (!Whole(b)) return false;
                return true;
            },
            10s));
        Click("tbtnDeviceSettings");
        Click("tbtnSettingsReceive");
        ASSERT_TRUE(asked.empty()) << asked.front();
    }
    void Click(const char* button) { form->findChild<QToolButton*>(QString::fromLatin1(button))->click(); }
    template <class T>
    T* Find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Send, then wait until nothing of it is left to write.
    void SendAndWait() {
        before = line->Requests().size();
        Click("tbtnSettingsSend");
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard lock(RegisterMapLock());
                for (uint16_t b : {kVk5170Config, kVk5170Link, kVk5170Hidden})
                    if (Map().blocks[b].flags & kBlockWritePending) return false;
                return true;
            },
            30s));
        // The last acknowledgement is dispatched after the flag fell.
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > before + WritesFrom(before).size() + 3; }, 10s));
    }
    // The writes of the settings block (register by register), of the RS-485
    // block and of the hidden block as they would go out from these images.
    std::vector<std::string> Expected(uint8_t address, bool withLink, bool withHidden) const {
        std::vector<std::string> w;
        for (uint16_t k = 0; k < kVk5170ConfigCount; ++k) w.push_back(WriteFrame(address, 0x3600 + k, data.configEdit[k]));
        if (withLink)
            for (uint16_t k = 0; k < kVk5170LinkCount; ++k) w.push_back(WriteFrame(address, 0x2000 + k, data.linkEdit[k]));
        if (withHidden)
            for (uint16_t k = 0; k < kVk5170HiddenCount; ++k)
                w.push_back(WriteFrame(address, 0x3680 + k, data.hiddenEdit[k]));
        return w;
    }

    // The factory words register by register, then the RS-485 block of the
    // device at address 3 (baud code 4, format 0).
    static std::vector<std::string> FactoryWordsThenLine();

    TRecordingProgress progress;
    std::vector<TRs485Adoption> adopted;
    int armed = 0;
    int waitStopped = 0;
    size_t before = 0;
};

TEST_F(DcacBoxSend, SettingsThenRs485OneRegisterARequestWithTheProgressWindowThenPollingAtTheNewAddress) {
    OpenAndReceive();
    // A new capacity-like value within the device's limits and a new address.
    Find<TUpDown>("udSetChargeBatChargingCurrent")->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.configEdit[23], 2100);
    Find<TUpDown>("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.linkEdit[0], 4);
    SendAndWait();
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return adopted.size() == 1 && !progress.Running(); }, 10s));
    EXPECT_EQ(WritesFrom(before), Expected(kAddress, true, false));
    EXPECT_EQ(progress.events, (std::vector<std::string>{"prepare Сохранение настроек", "finish",
                                                         "prepare Сохранение настроек RS-485", "finish"}));
    EXPECT_FALSE(progress.window.isVisible());
    const auto onDevice = device->Registers(0x3600, kVk5170ConfigCount);
    EXPECT_TRUE(std::equal(onDevice.begin(), onDevice.end(), data.configEdit.begin()));
    // The line settings are taken over once, after the third acknowledgement.
    EXPECT_EQ(adopted[0].slot, kSlotInverter);
    EXPECT_EQ(adopted[0].address, 4);
    EXPECT_EQ(adopted[0].baudRate, 115200);
    EXPECT_EQ(adopted[0].parity, 0);     // code 0: none
    EXPECT_EQ(adopted[0].stopBits, 0);   // code 0: one stop bit
    EXPECT_EQ(armed, 3);
    EXPECT_EQ(waitStopped, 1);
    EXPECT_EQ(Map().address, 4);
    EXPECT_EQ(device->Address(), 4);
    // The inverter answers on at its new address.
    line->ClearLog();
    ASSERT_TRUE(WaitUntil([&] { return line->ReplyCount() > 10; }, 10s));
    for (const auto& r : line->Requests()) EXPECT_EQ(r.bytes[0], 4);
    EXPECT_FALSE(Vk5170Unavailable(data));
}

TEST_F(DcacBoxSend, HiddenBlockGoesOutOnlyAfterAnEditAndOnlyOnce) {
    form->ShowServiceView();
    OpenAndReceive();
    Find<TUpDown>("udSetInnerInputAcAbsOvTrh")->ClickButton(TUpDownButton::Next);
    const uint16_t edited = data.hiddenEdit[0];
    ASSERT_EQ(edited, uint16_t(data.hidden[0] + 1));
    SendAndWait();
    ASSERT_TRUE(WaitUntil([&] { return !progress.Running() && adopted.size() == 1; }, 10s));
    EXPECT_EQ(WritesFrom(before), Expected(kAddress, true, true));
    EXPECT_EQ(device->Register(0x3680), edited);
    EXPECT_EQ(progress.events.back(), "finish");
    // Without a new edit the next Send writes the settings and RS-485 blocks only.
    progress.events.clear();
    SendAndWait();
    ASSERT_TRUE(WaitUntil([&] { return !progress.Running() && adopted.size() == 2; }, 10s));
    EXPECT_EQ(WritesFrom(before), Expected(kAddress, true, false));
    EXPECT_TRUE(asked.empty());
}

TEST_F(DcacBoxSend, ARefusedSettingStopsTheSendWithDataErrorAndTheWindowStaysOpen) {
    OpenAndReceive();
    // The device refuses register 0x3605 (exception 03).
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& f) -> std::optional<devsim::Frame> {
        if (f.size() > 3 && f[1] == 0x10 && f[2] == 0x36 && f[3] == 0x05) return devsim::ExceptionReply(f[0], 0x10, 3);
        return std::nullopt;
    });
    SendAndWait();
    const std::vector<std::string> all = Expected(kAddress, true, false);
    EXPECT_EQ(WritesFrom(before), std::vector<std::string>(all.begin(), all.begin() + 6))
        << "nothing after the refused register";
    EXPECT_EQ(progress.events, (std::vector<std::string>{"prepare Сохранение настроек", "error Ошибка данных"}));
    EXPECT_TRUE(progress.window.isVisible());
    auto* close = progress.window.findChild<QPushButton*>(QStringLiteral("btnClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(progress.window.findChild<QLabel*>(QStringLiteral("labProcessError"))->text(), "Ошибка данных");
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(Map().address, kAddress);
    // Polling goes on.
    const size_t after = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > after + 10; }, 10s));
    EXPECT_FALSE(Vk5170Unavailable(data));
}

TEST_F(DcacBoxSend, ARefusedRs485RegisterIsNotAdopted) {
    OpenAndReceive();
    Find<TUpDown>("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    // The device takes the address register but refuses the baud code's.
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& f) -> std::optional<devsim::Frame> {
        if (f.size() > 3 && f[1] == 0x10 && f[2] == 0x20 && f[3] == 0x01) return devsim::ExceptionReply(f[0], 0x10, 3);
        return std::nullopt;
    });
    SendAndWait();
    const std::vector<std::string> all = Expected(kAddress, true, false);
    EXPECT_EQ(WritesFrom(before), std::vector<std::string>(all.begin(), all.begin() + 66));
    EXPECT_EQ(progress.events, (std::vector<std::string>{"prepare Сохранение настроек", "finish",
                                                         "prepare Сохранение настроек RS-485", "error Ошибка данных"}));
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(waitStopped, 1) << "nothing waits for the refused settings";
    EXPECT_EQ(Map().address, kAddress);
    line->ClearLog();
    ASSERT_TRUE(WaitUntil([&] { return line->ReplyCount() > 10; }, 10s));
    for (const auto& r : line->Requests()) EXPECT_EQ(r.bytes[0], kAddress);
}

// The refusal names only what the user can do in the view shown: the default
// button is there in the service view alone.
TEST_F(DcacBoxSend, TheNothingToSendRefusalOffersTheDefaultsOnlyWhereTheirButtonIsShown) {
    OpenAndWaitForAPass();
    Click("tbtnDeviceSettings");
    Click("tbtnSettingsSend");
    form->ShowServiceView();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Нет настроек для передачи: прочитайте их из устройства\r\nили откройте файл.",
                         "Нет настроек для передачи: прочитайте их из устройства,\r\nоткройте файл или установите "
                         "настройки по умолчанию."}));
    EXPECT_FALSE(Map().blocks[kVk5170Config].flags & kBlockWritePending);
}

TEST_F(DcacBoxSend, ImagesWithoutRealValuesAreNeverSent) {
    form->ShowServiceView();
    OpenAndWaitForAPass();
    Click("tbtnDeviceSettings");
    // Nothing received, opened or loaded yet: nothing goes out.
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{kDcacNothingToSend});
    EXPECT_FALSE(Map().blocks[kVk5170Config].flags & kBlockWritePending);
    // The defaults, and a hidden field edited before the hidden block was
    // taken: the settings go out, the line settings (never edited) with the
    // inverter's own values, the zeros of the hidden image do not.
    asked.clear();
    answers = {true};
    Click("tbtnSettingsDefault");
    Find<TUpDown>("udSetInnerRelayOnTimeUs")->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.linkEdit, (std::array<uint16_t, 3>{0, 0, 0}));
    asked.clear();
    answers = {true};   // the check before sending may ask
    SendAndWait();
    std::vector<std::string> texts = asked;
    if (!texts.empty() && texts.front().rfind("Проверка", 0) == 0) texts.erase(texts.begin());
    EXPECT_EQ(texts, (std::vector<std::string>{kSettingsOnRequestNotRead.toStdString()}));
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{kAddress, 4, 0x0000}));
    EXPECT_EQ(WritesFrom(before), Expected(kAddress, true, false));
    EXPECT_TRUE(form->HiddenSettingsMarked()) << "the edit waits for a send that can take it";
}

TEST_F(DcacBoxSend, ValuesOutsideTheDeviceLimitsAreShownAndAskedBeforeSending) {
    OpenAndReceive();
    // A file or an old image may hold words beyond the device's limits:
    // Charging_Current 50 (minimum 100) and a presetless Float_Voltage.
    data.configEdit[23] = 50;
    data.configEdit[25] = 0;   // User: every field shows its word
    data.configEdit[27] = 3500;   // above 2900
    form->RefreshSettingsPage();
    const std::array<uint16_t, kVk5170ConfigCount> edited = data.configEdit;
    auto* current = Find<TNumberEdit>("eSetChargeBatChargingCurrent");
    auto* floating = Find<TNumberEdit>("eSetChargeBatFloatingVoltage");
    // The question comes while the page shows the values that would go out.
    std::vector<std::string> shownAtQuestion;
    const TPanelAsk answer = form->ask;
    form->ask = [&](const QString& text, const QString& caption, TPanelButtons buttons) {
        shownAtQuestion = {current->text().toStdString(), floating->text().toStdString()};
        return answer(text, caption, buttons);
    };
    answers = {false};
    Click("tbtnSettingsSend");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QString::fromUtf8(kDcacAskCheckedSend).arg(2).toStdString());
    EXPECT_EQ(shownAtQuestion, (std::vector<std::string>{"1,00", "29,00"}));
    // "Нет": nothing is sent, the page and the edit image are as before Send.
    EXPECT_EQ(data.configEdit, edited);
    EXPECT_EQ(current->text(), "0,50");
    EXPECT_EQ(floating->text(), "35,00");
    EXPECT_FALSE(Map().blocks[kVk5170Config].flags & kBlockWritePending);
    // "Да": what the page showed goes out.
    asked.clear();
    answers = {true};
    SendAndWait();
    EXPECT_EQ(data.configEdit[23], 100);
    EXPECT_EQ(data.configEdit[27], 2900);
    EXPECT_EQ(WritesFrom(before), Expected(kAddress, true, false));
    EXPECT_EQ(progress.events.back(), "finish");
}

// A field that shows its battery preset hides its word: when the check
// changes such a word, the question names it with the value that goes out,
// and never claims the page shows it.
TEST_F(DcacBoxSend, AWordTheCheckChangedBehindAPresetFieldIsNamedInTheQuestion) {
    OpenAndReceive();
    data.configEdit[23] = 50;     // Charging_Current below its minimum 100
    data.configEdit[25] = 2;      // GEL: the float voltage field shows 27,25
    data.configEdit[27] = 3500;   // above 2900, behind that field
    form->RefreshSettingsPage();
    auto* floating = Find<TNumberEdit>("eSetChargeBatFloatingVoltage");
    ASSERT_EQ(floating->text(), "27,25");
    std::string shownAtQuestion;
    const TPanelAsk answer = form->ask;
    form->ask = [&](const QString& text, const QString& caption, TPanelButtons buttons) {
        shownAtQuestion = floating->text().toStdString();
        return answer(text, caption, buttons);
    };
    answers = {true};
    SendAndWait();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0],
              "Проверка настроек перед передачей изменила значений: 2.\r\nЗначения вне пределов, допустимых "
              "устройством,\r\nзаменены ближайшими допустимыми. Поля, показывающие\r\nпредустановку типа АБ, "
              "скрывают значения,\r\nкоторые будут переданы:\r\nНапряжение буфера, В — 29,00\r\nПередать "
              "настройки в устройство?");
    EXPECT_EQ(shownAtQuestion, "27,25");
    EXPECT_EQ(data.configEdit[23], 100);
    EXPECT_EQ(data.configEdit[27], 2900);
    EXPECT_EQ(device->Registers(0x3600 + 27, 1)[0], 2900) << "what the question named went out";
}

// The factory words of the settings block 0x3600, word 0 to 63.
constexpr std::array<uint16_t, kVk5170ConfigCount> kFactoryWords{
    519,    14,     53216, 1,    65535, 255,  0,    22000,   // 0-7
    5000,   5,      10,    15,   200,   500,  19500, 20500,  // 8-15
    25000,  23500,  20,    5,    4700,  5300, 2,    2000,    // 16-23
    400,    3,      3,     2660, 2800,  300,  20,   2980,    // 24-31
    800,    100,    10,    30,   24,    2100, 2000, 2300,    // 32-39
    5,      5,      3000,  2950, 5,     0,    20,   0xFFE2,  // 40-47
    0xFFE7, 50,     45,    10,   2440,  30,   1,    0,       // 48-55
    0,      0,      0,     0,    0,     0,    0,    0,       // 56-63
};

std::vector<std::string> DcacBoxSend::FactoryWordsThenLine() {
    std::vector<std::string> w;
    for (uint16_t k = 0; k < kVk5170ConfigCount; ++k) w.push_back(WriteFrame(kAddress, 0x3600 + k, kFactoryWords[k]));
    w.push_back(WriteFrame(kAddress, 0x2000, 3));
    w.push_back(WriteFrame(kAddress, 0x2001, 4));
    w.push_back(WriteFrame(kAddress, 0x2002, 0));
    return w;
}

// Default then Send writes the factory words as they are, one register a
// request from 0x3600 to 0x363F, then the RS-485 block with the device's
// own values (address 3, baud code 4, format 0), and no hidden block. The
// default battery type 3 (AGM) locks the preset fields, which show the AGM
// preset; the preset is never copied into the words.
TEST_F(DcacBoxSend, DefaultThenSendWritesTheFactoryWordsThenTheDevicesLineSettings) {
    form->ShowServiceView();
    OpenAndReceive();
    answers = {true};
    Click("tbtnSettingsDefault");
    auto* floating = Find<TNumberEdit>("eSetChargeBatFloatingVoltage");
    EXPECT_EQ(floating->text(), "27,00") << "the AGM preset's floating voltage";
    EXPECT_FALSE(floating->isEnabled());
    EXPECT_EQ(data.configEdit, kFactoryWords);
    asked.clear();
    SendAndWait();
    EXPECT_TRUE(asked.empty()) << asked.front();
    const std::vector<std::string> writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 67u);
    EXPECT_EQ(writes[0], "03 10 36 00 00 01 02 02 07 A9 91");
    EXPECT_EQ(writes[47], "03 10 36 2F 00 01 02 FF E2 2F 15");
    EXPECT_EQ(writes, FactoryWordsThenLine());
    for (uint16_t k = 0; k < kVk5170ConfigCount; ++k)
        EXPECT_EQ(device->Register(uint16_t(0x3600 + k)), kFactoryWords[k]) << k;
    // The editor still holds the factory words and shows the preset.
    EXPECT_EQ(data.configEdit, kFactoryWords);
    EXPECT_EQ(floating->text(), "27,00");
}

// The inverter with settings of its own: words 9, 10, 11 and 35 hold 7, 20,
// 25 and 45 where the factory has 5, 10, 15 and 30. Receive shows them;
// Default then Send writes the factory words, not the received ones.
class DcacBoxSendOwn : public DcacBoxSend {
protected:
    std::string SimulatedKind() const override { return "inverter-own"; }
};

TEST_F(DcacBoxSendOwn, DefaultThenSendWritesTheFactoryWordsNotTheReceivedOnes) {
    form->ShowServiceView();
    OpenAndReceive();
    EXPECT_EQ(data.configEdit[9], 7);
    EXPECT_EQ(data.configEdit[10], 20);
    EXPECT_EQ(data.configEdit[11], 25);
    EXPECT_EQ(data.configEdit[35], 45);
    answers = {true};
    Click("tbtnSettingsDefault");
    EXPECT_EQ(data.configEdit, kFactoryWords);
    asked.clear();
    SendAndWait();
    EXPECT_TRUE(asked.empty()) << asked.front();
    const std::vector<std::string> writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 67u);
    EXPECT_EQ(writes[9], "03 10 36 09 00 01 02 00 05 29 A9");
    EXPECT_EQ(writes[10], "03 10 36 0A 00 01 02 00 0A 69 9E");
    EXPECT_EQ(writes[11], "03 10 36 0B 00 01 02 00 0F A8 4C");
    EXPECT_EQ(writes[35], "03 10 36 23 00 01 02 00 1E 6E 68");
    EXPECT_EQ(writes, FactoryWordsThenLine());
    EXPECT_EQ(device->Registers(0x3609, 3), (std::vector<uint16_t>{5, 10, 15}));
    EXPECT_EQ(device->Register(0x3623), 30);
}

// Pictures of the settings view with the simulated inverter: the battery
// sheet with the GEL preset in force and the relay outputs, into the folder
// named by KELVORA_SHOT_DIR (docs/inverter-*.png), else into a scratch folder.
TEST_F(DcacBoxSend, SettingsSheetsRenderWithTheSimulatedInverter) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    form->resize(670, 746);
    form->show();
    OpenAndReceive();
    Find<QRadioButton>("rbtnSetBattTypeGel")->click();
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    const std::pair<const char*, const char*> shots[] = {{"tsDeviceSettings2", "inverter-settings.png"},
                                                         {"tsDeviceSettings3", "inverter-relay.png"}};
    for (const auto& [sheet, file] : shots) {
        sheets->setCurrentWidget(Find<QWidget>(sheet));
        // The first relay output switched by the battery voltage.
        if (std::string(sheet) == "tsDeviceSettings3") Find<QRadioButton>("rgSetReleOutCaseItem3")->click();
        test::SpinFor(300ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(file))));
    }
    EXPECT_EQ(Find<TNumberEdit>("eSetChargeBatFloatingVoltage")->text(), "27,25");
    EXPECT_FALSE(Find<TNumberEdit>("eSetChargeBatFloatingVoltage")->isEnabled());
    EXPECT_TRUE(asked.empty());
}

// The whole program on the simulated line: the adopted settings are stored
// in Settings.ini and polling goes on at the new address.
class DcacBoxSendApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        line = std::make_unique<devsim::PtyLine>();
        inverter = devsim::MakeInverterDevice(3);
        inverter->SetTurnaround(500us);
        line->AddDevice(inverter);
        line->Start();
        qputenv("KELVORA_PORTS", QByteArray::fromStdString(line->Path()));
        SetAsk([this](const QString& text, const QString&, TAskButtons buttons) {
            asked.push_back(text.toStdString());
            return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
        });
    }
    void TearDown() override {
        app.reset();
        line.reset();
        SetAsk({});
        qunsetenv("KELVORA_DIR");
        qunsetenv("KELVORA_PORTS");
    }
    QTemporaryDir dir;
    std::unique_ptr<devsim::PtyLine> line;
    std::shared_ptr<devsim::SimDevice> inverter;
    std::unique_ptr<TKelvora> app;
    std::vector<std::string> asked;
};

TEST_F(DcacBoxSendApp, Rs485ChangeIsAdoptedStoredAndPolledAtTheNewAddress) {
    TDeviceBusSettings bus;
    bus.enabled[kSlotInverter] = 1;
    ASSERT_TRUE(SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings()));
    app = StartUp();
    ASSERT_TRUE(app);
    TFormGeneral& general = *app->FormGeneral;
    auto* cbName = general.findChild<QComboBox*>(QStringLiteral("cbNamePort"));
    const int item = cbName->findText(QString::fromStdString(line->Path()));
    ASSERT_GT(item, 0);
    cbName->setCurrentIndex(item);
    app->records.link.portSettings.timeRest = 2000;
    app->records.link.portSettings.timeWait = 400000;
    general.findChild<QPushButton*>(QStringLiteral("btnActionPort"))->click();
    ASSERT_TRUE(WaitUntil([&] { return app->records.link.PortOpen(); }, 5s));

    auto* panel = static_cast<TFormDcacBox*>(app->panels[kSlotInverter].form.get());
    ASSERT_NE(panel, nullptr);
    panel->show();
    panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    TVk5170Data& data = Bundle<TVk5170Bundle>(app->records).data;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (uint16_t b = 0; b < 8; ++b)
                if (b != 6 && !BlockArrived(*app->records.link.deviceTable.maps[kSlotInverter], b)) return false;
            panel->findChild<QToolButton*>(QStringLiteral("tbtnSettingsReceive"))->click();
            return panel->SettingsState().Find(kVk5170Link)->real && panel->SettingsState().Find(kVk5170Config)->real;
        },
        15s));
    asked.clear();
    panel->findChild<TUpDown*>(QStringLiteral("udSettingsRs485Addr"))->ClickButton(TUpDownButton::Next);
    ASSERT_EQ(data.linkEdit[0], 4);
    panel->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->click();
    for (const std::string& a : asked) ADD_FAILURE() << a;

    ASSERT_TRUE(WaitUntil([&] { return app->records.busSettings.address[kSlotInverter] == 4; }, 30s));
    EXPECT_EQ(app->records.link.deviceTable.maps[kSlotInverter]->address, 4);
    QFile file(dir.filePath("Settings.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("VK_5170_Settings\r\n" + QByteArray("Address").leftJustified(40, ' ') + "=4\r\n"))
        << stored.toStdString();
    line->ClearLog();
    ASSERT_TRUE(WaitUntil([&] { return line->ReplyCount() > 10; }, 10s));
    for (const auto& r : line->Requests()) EXPECT_EQ(r.bytes[0], 4);
    EXPECT_EQ(inverter->Address(), 4);
    EXPECT_FALSE(Vk5170Unavailable(data));
    EXPECT_TRUE(general.StopPortAndWait());
}

}  // namespace
}  // namespace kelvora
