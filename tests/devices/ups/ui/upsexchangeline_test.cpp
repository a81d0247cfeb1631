// The UPS panel's settings exchange on the simulated UPS: Send writes the
// settings block in 19 groups with the progress window, an exception reply
// keeps the window open with "Ошибка данных", nothing goes out without link
// or from an image never filled (Send), Send and Save right after Receive
// write the received settings as they are, Default asks first and needs the protected mode, and Open and Save move the
// image through the settings file.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/upschargeprofile.h"
#include "platform/cp1251.h"
#include "ui/linkicon.h"
#include "progressrecorder.h"
#include "testutil.h"
#include "upslinefixture.h"

namespace kelvora {
namespace {

using test::UpsLine;
using test::WaitUntil;
using namespace std::chrono_literals;

constexpr uint16_t kSdsFirst = 0x3800;

// The write of settings group k (registers 0x3800 + 8k, 8 of them) with the
// values of image.
std::string GroupFrame(const TTrnSettingsImage& image, size_t k) {
    std::vector<uint8_t> bytes{32, 0x10, 0x38, uint8_t(8 * k), 0x00, 0x08, 0x10};
    for (size_t i = 0; i < 8; ++i) {
        bytes.push_back(uint8_t(image[8 * k + i] >> 8));
        bytes.push_back(uint8_t(image[8 * k + i] & 0xFF));
    }
    return test::Hex(test::WithCrc(bytes));
}

// A write of the settings block (function 0x10 from a register 0x38xx).
bool IsSettingsWrite(const std::string& frame) {
    return frame.rfind(test::Hex(test::Bytes({32, 0x10, 0x38})), 0) == 0;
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

    test::TProgressRecorder progress;
    QTemporaryDir dir;
    QString chooseAnswer;
    std::vector<std::string> chosen;
};

TEST_F(UpsExchangeLine, SendWritesTheSettingsBlockIn19GroupsAndTheProgressWindowCompletes) {
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(form->SettingsFilled());
    EXPECT_EQ(data.sdsEdit, data.sdsRead);
    EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::Device);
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
              (std::vector<std::string>{"prepare Сохранение настроек", "finish Сохранение настроек"}));
    EXPECT_EQ(progress.minimum, 0);
    EXPECT_EQ(progress.maximum, 19);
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
    ASSERT_EQ(progress.events[0], "prepare Сохранение настроек");
    EXPECT_EQ(progress.minimum, 0);
    EXPECT_EQ(progress.maximum, 19);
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
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки не определены. Прочитайте их из устройства\r\nили откройте файл."});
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
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки не определены. Прочитайте их из устройства\r\nили откройте файл."});
    EXPECT_FALSE(SettingsWritePending());
    // Once the group comes, Receive takes the whole block.
    device->SetFunctionHook({});
    const size_t now = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= now + 70; }, 15s));
    Click("tbtnSettingsReceive");
    EXPECT_TRUE(form->SettingsFilled());
}

// The simulated UPS's settings as it starts, with an AGM battery of
// 100 A*h and a cut-off current of 7.58 A (word 94 = 758): the 19 writes
// of Send right after Receive.
const std::vector<std::string> kReceivedSettingsWrites = {
    "20 10 38 00 00 08 10 00 0F 00 07 00 3F 00 3F 00 0F 00 FF 00 FF 00 0F F7 75",
    "20 10 38 08 00 08 10 00 0F 00 0F 00 0F 00 1F 00 1F 00 0F 00 00 00 00 4E 55",
    "20 10 38 10 00 08 10 59 D8 02 8A 13 88 03 84 00 0A 00 C8 00 05 00 00 48 D8",
    "20 10 38 18 00 08 10 05 14 00 C8 00 C8 00 05 00 C8 00 03 00 00 00 00 FC C3",
    "20 10 38 20 00 08 10 02 EE 00 C8 02 8A 00 C8 00 00 00 00 00 00 00 00 C2 E8",
    "20 10 38 28 00 08 10 00 96 00 14 00 0A 00 05 03 20 00 00 00 00 00 00 CD F8",
    "20 10 38 30 00 08 10 46 50 4A 38 61 A8 5D C0 00 C8 05 DC 00 00 00 00 4F 8E",
    "20 10 38 38 00 08 10 12 5C 14 B4 00 C8 05 DC 00 00 00 00 00 00 00 00 2C CD",
    "20 10 38 40 00 08 10 08 CA 08 66 09 60 00 0A 07 D0 0B B8 00 00 00 00 9D F5",
    "20 10 38 48 00 08 10 0B B8 0B 54 03 E8 0B B8 00 00 00 00 00 00 00 00 7C 6A",
    "20 10 38 50 00 08 10 00 00 00 32 FF 38 FF 6A 02 26 01 F4 00 05 00 00 7F 27",
    "20 10 38 58 00 08 10 00 F0 00 01 00 64 07 D0 02 58 00 00 02 F6 00 3C 53 8A",
    "20 10 38 60 00 08 10 09 C4 00 3C 00 00 00 00 00 00 00 00 00 00 00 00 29 62",
    "20 10 38 68 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 9A 12",
    "20 10 38 70 00 08 10 10 00 07 D0 0B 40 FF FD 01 E0 00 3C 00 00 00 00 24 28",
    "20 10 38 78 00 08 10 08 00 03 E8 0B 18 FF FD 00 F0 00 1E 00 00 00 00 97 7C",
    "20 10 38 80 00 08 10 20 00 00 00 0A 8C 00 00 00 00 00 00 00 00 00 00 7A 7F",
    "20 10 38 88 00 08 10 20 00 00 00 0A 8C 00 00 00 00 00 00 00 00 00 00 9B 36",
    "20 10 38 90 00 08 10 08 00 00 C8 0A 8C FF FD 00 00 00 00 00 00 00 00 D1 DC",
};

TEST_F(UpsExchangeLine, SendRightAfterReceiveWritesTheReceivedSettingsAsTheyAre) {
    // A cut-off current of 7.58 A on an AGM battery of 100 A*h.
    device->SetRegisters(kSdsFirst + trn::word::kCapacityBatt, {100});
    device->SetRegisters(kSdsFirst + trn::word::kChargeCurrentOff, {758});
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(form->SettingsFilled());
    const size_t before = line->Requests().size();
    Click("tbtnSettingsSend");
    // No question, nothing changed on the page.
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(data.sdsEdit[trn::word::kChargeCurrentOff], 758);
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("eSetChargeCurrentOff"))->text(), "7,58");
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 19 && !progress.Running(); }, 20s));
    EXPECT_EQ(WritesFrom(before), kReceivedSettingsWrites);
    EXPECT_EQ(device->Registers(kSdsFirst + trn::word::kChargeCurrentOff, 1)[0], 758);
}

TEST_F(UpsExchangeLine, SaveRightAfterReceiveWritesTheReceivedWords) {
    device->SetRegisters(kSdsFirst + trn::word::kChargeCurrentOff, {758});
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    chooseAnswer = dir.filePath("ups.ini");
    Click("tbtnSettingsSave");
    EXPECT_TRUE(asked.empty()) << asked.front();
    const QStringList lines = DecodeCp1251(test::ReadAll(chooseAnswer)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 154);   // the title, 152 settings, nothing after the last line end
    EXPECT_EQ(lines[0], "НАСТРОЙКИ ПРИБОРА ТРН-7-900");
    EXPECT_EQ(lines[1], "ControlMode                                     =        15      //Настройки ИБП");
    EXPECT_EQ(lines[17], "InverterVoltage                                 =     23000      //Напряжение инвертора");
    EXPECT_EQ(lines[95], "ChargeCurrentOff                                =       758      //Ток отключения заряда");
    EXPECT_EQ(lines[116],
              "ChargeStage_1_FTemp                             =        -3      //Стадия, температурный коэффициент");
    EXPECT_EQ(lines[153], "");
}

TEST_F(UpsExchangeLine, AReceivedTypeWithoutStagesIsNeitherShownNorSent) {
    device->SetRegisters(kSdsFirst + trn::word::kTypeBatt, {5});
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    EXPECT_TRUE(form->SettingsFilled());
    EXPECT_FALSE(form->SettingsShown());
    // The page was not filled: no source is claimed, Send says why it refuses.
    EXPECT_EQ(SourcePicture(), "");
    EXPECT_EQ(FileName(), "");
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Тип АБ не определён или не установлен"});
    EXPECT_FALSE(SettingsWritePending());
}

// A type picked on the page that a type without stages left unfilled fills
// the charge stages only: Send names what is missing, and what can be done in
// the mode the UPS is in (the defaults only in the protected mode).
TEST_F(UpsExchangeLine, ATypePickedOnAnUnfilledPageIsNotSentAndTheRefusalSaysWhatIsMissing) {
    device->SetRegisters(kSdsFirst + trn::word::kTypeBatt, {5});
    OpenAndReadTheSettings();
    Click("tbtnSettingsReceive");
    ASSERT_FALSE(form->SettingsShown());
    form->findChild<QRadioButton*>(QStringLiteral("rbtnSetBattTypeGel"))->setChecked(true);
    ASSERT_EQ(data.sdsEdit[trn::word::kTypeBatt], 0);
    asked.clear();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Тип АБ выбран, но остальные настройки страницы не заполнены:\r\nпри её заполнении тип АБ не "
                         "был определён. Прочитайте\r\nнастройки из устройства или откройте файл."});
    EXPECT_FALSE(SettingsWritePending());
    password = QStringLiteral("1234");
    Click("tbtnDeviceKeyMode");
    ASSERT_TRUE(WaitUntil([&] { return (data.sdiRead[kSdiStatus] & kUpsStatusProtected) != 0; }, 10s));
    asked.clear();
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Тип АБ выбран, но остальные настройки страницы не заполнены:\r\nпри её заполнении тип АБ не "
                         "был определён. Прочитайте\r\nнастройки из устройства, откройте файл или установите настройки "
                         "по умолчанию."});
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
    // In the protected mode: the factory values, nothing sent; the page now
    // holds neither the device's settings nor a file's, and claims neither.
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
    EXPECT_EQ(FileName(), "");
    EXPECT_EQ(SourcePicture(), "");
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
    panelState.logging.active.mask = 5;
    panelState.logging.edited.mask = 9;
    chooseAnswer = path;
    Click("tbtnSettingsOpen");
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(data.sdsFile, saved);
    EXPECT_EQ(data.sdsEdit, saved);
    EXPECT_EQ(data.sdsRsEdit, data.sdsRsRead);
    EXPECT_EQ(panelState.logging.edited.mask, 5u);
    EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::File);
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
