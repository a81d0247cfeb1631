// The UPS panel's settings exchange on the simulated UPS: Send writes the
// settings block in 19 groups with the progress window, an exception reply
// keeps the window open with "Ошибка данных", nothing goes out without link
// or from an image never filled (Send), the check before sending shows and asks,
// Default asks first and needs the protected mode, and Open and Save move the
// image through the settings file.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/upschargeprofile.h"
#include "platform/cp1251.h"
#include "ui/linkicon.h"
#include "ui/progresswindow.h"
#include "testutil.h"
#include "upslinefixture.h"

namespace kelvora {
namespace {

using test::UpsLine;
using test::WaitUntil;
using namespace std::chrono_literals;

constexpr uint16_t kSdsFirst = 0x3800;

// The progress window, with what the dispatcher told it.
struct TRecordingProgress : TProgressView {
    TFormProcess window;
    QString caption;
    std::vector<std::string> events;
    int position = 0;
    bool Running() const override { return window.Running(); }
    void Prepare(int minimum, int maximum, const QString& c, int p) override {
        caption = c;
        events.push_back("prepare " + c.toStdString() + " " + std::to_string(minimum) + ".." +
                         std::to_string(maximum));
        window.Prepare(minimum, maximum, c, p);
    }
    void UpdateView() override { window.UpdateView(); }
    void Start() override { window.Start(); }
    void SetResult(int p, bool error, const QString& text) override {
        position = p;
        if (error) events.push_back("error " + text.toStdString());
        window.SetResult(p, error, text);
    }
    void Finish() override {
        events.push_back("finish " + caption.toStdString());
        window.Finish();
    }
};

// The write of settings group k (registers 0x3800 + 8k, 8 of them) with the
// values of image.
std::string GroupFrame(const TTrnSettingsImage& image, size_t k) {
    std::vector<uint8_t> bytes{kTrnDefaultAddress, 0x10, 0x38, uint8_t(8 * k), 0x00, 0x08, 0x10};
    for (size_t i = 0; i < 8; ++i) {
        bytes.push_back(uint8_t(image[8 * k + i] >> 8));
        bytes.push_back(uint8_t(image[8 * k + i] & 0xFF));
    }
    return test::Hex(test::WithCrc(bytes));
}

// A write of the settings block (function 0x10 from a register 0x38xx).
bool IsSettingsWrite(const std::string& frame) {
    return frame.rfind(test::Hex(test::Bytes({kTrnDefaultAddress, 0x10, 0x38})), 0) == 0;
}

class UpsExchangeLine : public UpsLine {
protected:
    void SetUp() override {
        UpsLine::SetUp();
        // A reply the loaded machine reads late must not turn into a time-out
        // and a second write of its group.
        link->portSettings.timeWait = 400000;
        services.progress = &progress;
        form->chooseFile = [this](bool save, const QString&, const QString& filter) {
            chosen.push_back(save ? "save" : "open");
            EXPECT_EQ(filter, QStringLiteral("INI Files (*.ini *.INI)"));
            return chooseAnswer;
        };
        // The settings buttons work while the settings page is shown.
        Click("tbtnDeviceSettings");
        EXPECT_TRUE(form->findChild<QToolButton*>(QStringLiteral("tbtnSettingsSend"))->isEnabled());
    }
    void Click(const char* button) { form->findChild<QToolButton*>(QString::fromLatin1(button))->click(); }
    // Every settings register has come from the device.
    void OpenAndReadTheSettings() {
        OpenAndWaitForAPass();
        const size_t now = line->Requests().size();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= now + 70; }, 15s));
    }
    bool SettingsWritePending() {
        std::lock_guard lock(RegisterMapLock());
        return (Map().blocks[kTrnSds].flags & kBlockWritePending) != 0;
    }
    QString FileName() const {
        return form->findChild<QLineEdit*>(QStringLiteral("eFileSettingsName"))->text();
    }
    QString SourcePicture() const {
        return form->findChild<TSettingsSourceIcon*>(QStringLiteral("imgStatusSettings"))->PictureName();
    }

    TRecordingProgress progress;
    QTemporaryDir dir;
    QString chooseAnswer;
    std::vector<std::string> chosen;
};

TEST_F(UpsExchangeLine, SendWritesTheSettingsBlockIn19GroupsAndTheProgressWindowCompletes) {
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(form->SettingsFilled());
    EXPECT_EQ(data.sdsEdit, data.sdsRead);
    EXPECT_EQ(data.loadedFromFile, 0);
    EXPECT_EQ(FileName(), "Настройки из устройства");
    EXPECT_EQ(SourcePicture(), "24_24_RADIATION");
    // What goes out is the edit image: a new capacity within the device's limits.
    data.sdsEdit[trn::word::kCapacityBatt] = 150;
    const TTrnSettingsImage sent = data.sdsEdit;

    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return !progress.events.empty() && !progress.Running(); }, 20s));
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"prepare Сохранение настроек 0..19", "finish Сохранение настроек"}));
    EXPECT_EQ(progress.position, 19);
    EXPECT_FALSE(progress.window.isVisible());
    const auto writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 19u);
    for (size_t k = 0; k < 19; ++k) EXPECT_EQ(writes[k], GroupFrame(sent, k)) << k;
    const auto onDevice = device->Registers(kSdsFirst, kTrnSdsCount);
    EXPECT_TRUE(std::equal(onDevice.begin(), onDevice.end(), sent.begin()));
    EXPECT_EQ(data.sdsWritten, sent);
    // The RS-485 block was not sent.
    for (const std::string& w : writes) EXPECT_TRUE(IsSettingsWrite(w)) << w;
}

TEST_F(UpsExchangeLine, AnExceptionReplyShowsDataErrorAndKeepsTheWindowOpen) {
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    // A capacity above the device's highest value: it refuses group 11.
    data.sdsEdit[trn::word::kCapacityBatt] = 5000;
    Click("tbtnSettingsSend");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return progress.events.size() >= 2; }, 20s));
    ASSERT_EQ(progress.events[0], "prepare Сохранение настроек 0..19");
    EXPECT_EQ(progress.events[1], "error Ошибка данных");
    // The rest of the block goes out; the window keeps the error open and
    // never finishes.
    ASSERT_TRUE(WaitUntil([&] { return !SettingsWritePending(); }, 20s));
    EXPECT_TRUE(progress.Running());
    EXPECT_TRUE(progress.window.isVisible());
    for (size_t i = 1; i < progress.events.size(); ++i) EXPECT_EQ(progress.events[i], "error Ошибка данных") << i;
    EXPECT_NE(device->Registers(kSdsFirst + trn::word::kCapacityBatt, 1)[0], 5000);
}

TEST_F(UpsExchangeLine, NothingIsSentWithoutLink) {
    // The port is closed: the UPS counts as without link.
    data.sdsEdit[0] = 1;
    for (const char* button : {"tbtnSettingsSend", "tbtnSettingsReceive", "tbtnSettingsDefault"}) {
        asked.clear();
        Click(button);
        EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"}) << button;
    }
    EXPECT_FALSE(SettingsWritePending());
    EXPECT_FALSE(form->SettingsFilled());
    EXPECT_EQ(data.sdsEdit[0], 1);
    // The link is lost after the settings were taken: Send still refuses.
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(form->SettingsFilled());
    StopPort();
    asked.clear();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    EXPECT_FALSE(SettingsWritePending());
}

TEST_F(UpsExchangeLine, SendRefusesAnImageNeverFilled) {
    OpenAndReadTheSettings();
    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки не определены"});
    EXPECT_FALSE(SettingsWritePending());
    const size_t now = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= now + 70; }, 15s));
    EXPECT_TRUE(WritesFrom(before).empty());
}

TEST_F(UpsExchangeLine, AReceiveBeforeEverySettingsRegisterCameIsNotSent) {
    // The UPS refuses to read one group of its settings (0x3880..0x3887).
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() > 3 && request[1] == 0x03 && request[2] == 0x38 && request[3] == 0x80)
            return devsim::ExceptionReply(request[0], 0x03, 0x02);
        return std::nullopt;
    });
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(form->SettingsFilled());
    EXPECT_EQ(data.sdsEdit, data.sdsRead);
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки не определены"});
    EXPECT_FALSE(SettingsWritePending());
    // Once the group comes, Receive takes the whole block.
    device->SetFunctionHook({});
    const size_t now = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= now + 70; }, 15s));
    Click("tbtnSettingsReceive");
    EXPECT_TRUE(form->SettingsFilled());
}

TEST_F(UpsExchangeLine, ACheckThatChangesAShownValueShowsItAndAsks) {
    // The device holds a cut-off current above 5 x the AGM capacity (200 A*h).
    device->SetRegisters(kSdsFirst + trn::word::kChargeCurrentOff, {1500});
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_EQ(data.sdsEdit[trn::word::kChargeCurrentOff], 1500);
    const std::string question =
        "Проверка настроек перед передачей изменила значений: 1.\r\n"
        "Для выбранного типа АБ действуют значения,\r\n"
        "которые теперь показаны на странице.\r\n"
        "Передать показанные настройки в устройство?";
    // No: nothing goes out, the page keeps the checked value.
    answers = {false};
    size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{question});
    EXPECT_EQ(data.sdsEdit[trn::word::kChargeCurrentOff], 1000);
    EXPECT_FALSE(SettingsWritePending());
    // Yes: the checked image is what the device receives.
    asked.clear();
    data.sdsEdit[trn::word::kChargeCurrentOff] = 1200;
    answers = {true};
    before = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{question});
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 19 && !progress.Running(); }, 20s));
    EXPECT_EQ(device->Registers(kSdsFirst + trn::word::kChargeCurrentOff, 1)[0], 1000);
    // A battery type without a charge profile is not sent at all.
    asked.clear();
    data.sdsEdit[trn::word::kTypeBatt] = 16;
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Тип АБ не определён или не установлен"});
    EXPECT_FALSE(SettingsWritePending());
}

TEST_F(UpsExchangeLine, DefaultAsksFirstThenNeedsTheProtectedMode) {
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    const TTrnSettingsImage received = data.sdsEdit;
    const std::string question = "Вы желаете установить настройки по умолчанию?";
    // No: nothing else.
    answers = {false};
    Click("tbtnSettingsDefault");
    EXPECT_EQ(asked, std::vector<std::string>{question});
    EXPECT_EQ(data.sdsEdit, received);
    // Yes outside the protected mode: refused after the question.
    asked.clear();
    answers = {true};
    Click("tbtnSettingsDefault");
    EXPECT_EQ(asked, (std::vector<std::string>{question, "Для изменения настроек\r\nнеобходимо войти в защищённый режим"}));
    EXPECT_EQ(data.sdsEdit, received);
    // In the protected mode: the factory values, nothing sent, the source unchanged.
    password = QStringLiteral("1234");
    Click("tbtnDeviceKeyMode");
    ASSERT_TRUE(WaitUntil([&] { return (data.sdiRead[kSdiStatus] & kUpsStatusProtected) != 0; }, 10s));
    asked.clear();
    answers = {true};
    const size_t before = line->Requests().size();
    Click("tbtnSettingsDefault");
    EXPECT_EQ(asked, std::vector<std::string>{question});
    TTrnSettingsImage factory{};
    TrnLoadDefaultSettings(factory);
    EXPECT_EQ(data.sdsEdit, factory);
    EXPECT_EQ(data.sdsRsEdit, (std::array<uint16_t, 3>{8, 4, 0}));
    EXPECT_EQ(FileName(), "Настройки из устройства");
    EXPECT_TRUE(form->SettingsFilled());
    const size_t now = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= now + 70; }, 15s));
    for (const std::string& w : WritesFrom(before))
        EXPECT_FALSE(IsSettingsWrite(w)) << w;
}

TEST_F(UpsExchangeLine, SaveThenOpenMoveTheImageThroughTheFile) {
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    // A negative stage temperature coefficient goes through the file too.
    data.sdsEdit[115] = uint16_t(-7);
    const TTrnSettingsImage saved = data.sdsEdit;
    chooseAnswer = dir.filePath("ups.txt");
    Click("tbtnSettingsSave");
    EXPECT_EQ(chosen, std::vector<std::string>{"save"});
    EXPECT_TRUE(asked.empty());
    const QString path = dir.filePath("ups.ini");   // the extension is replaced
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(test::ReadAll(path), TrnSettingsFile().Build(saved.data(), saved.size()));
    EXPECT_FALSE(QFile::exists(dir.filePath("ups.txt")));

    // Open after the editor changed things: the file's image comes back.
    data.sdsEdit.fill(0);
    data.sdsRsEdit = {1, 1, 1};
    panelState.logMask = 5;
    panelState.logMaskEdited = 9;
    chooseAnswer = path;
    Click("tbtnSettingsOpen");
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(data.sdsFile, saved);
    EXPECT_EQ(data.sdsEdit, saved);
    EXPECT_EQ(data.sdsRsEdit, data.sdsRsRead);
    EXPECT_EQ(panelState.logMaskEdited, 5u);
    EXPECT_EQ(data.loadedFromFile, 1);
    EXPECT_EQ(FileName(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(SourcePicture(), "24_24_NEW_3");

    // A value that its word cannot hold refuses the file: nothing changes.
    QByteArray bad = test::ReadAll(path);
    bad.replace("CapacityBatt                                    =       200",
                "CapacityBatt                                    =     70000");
    ASSERT_NE(bad, test::ReadAll(path));
    test::WriteRaw(path, bad);
    data.sdsEdit[0] = 77;
    Click("tbtnSettingsOpen");
    EXPECT_EQ(asked, std::vector<std::string>{"«70000» вне диапазона значений настройки 0..65535 (строка 92)"});
    EXPECT_EQ(data.sdsFile, saved);
    EXPECT_EQ(data.sdsEdit[0], 77);

    // A save that cannot be written says so.
    asked.clear();
    chooseAnswer = dir.filePath("missing/ups.ini");
    Click("tbtnSettingsSave");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("Ошибка записи файла\r\n", 0), 0u) << asked[0];

    // A cancelled dialog does nothing.
    asked.clear();
    chooseAnswer.clear();
    Click("tbtnSettingsOpen");
    Click("tbtnSettingsSave");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.sdsEdit[0], 77);
}

TEST_F(UpsExchangeLine, AFileLoadedImageIsSent) {
    TTrnSettingsImage image{};
    OpenAndReadTheSettings();
    // The device's own settings, with another stage-1 time, from a file.
    image = data.sdsRead;
    image[TrnStageWord(3, trn::stage::kTimeStage)] = 300;
    const QString path = dir.filePath("file.ini");
    ASSERT_EQ(TrnSettingsFile().Save(path, image.data(), image.size(), {}, {}), TSettingsSave::Saved);
    chooseAnswer = path;
    Click("tbtnSettingsOpen");
    ASSERT_TRUE(form->SettingsFilled());
    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 19 && !progress.Running(); }, 20s));
    EXPECT_EQ(device->Registers(kSdsFirst + TrnStageWord(3, trn::stage::kTimeStage), 1)[0], 300);
}

}  // namespace
}  // namespace kelvora
