// The UPS panel on the simulated UPS: the live page, commands and their
// frames, the protected mode, the confirmation and its reset, a command that
// times out, the error list read over the ring, and the pictures of the pages.
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "devices/ups/trntexts.h"
#include "devices/ups/ui/upsjournalmodel.h"
#include "ui/linkicon.h"
#include "ui/statuspanels.h"
#include "devicebench.h"
#include "upslinefixture.h"

namespace kelvora {
namespace {

using test::UpsLine;
using test::WaitUntil;
using namespace std::chrono_literals;

// The command write: registers 0x000A..0x000C of block 0.
std::string CommandFrame(uint16_t code, uint32_t parameter) {
    return test::Frame({32, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06,  //
                        code >> 8, code & 0xFF,                                    // 0x000A
                        int((parameter >> 8) & 0xFF), int(parameter & 0xFF),       // 0x000B: low word
                        int(parameter >> 24), int((parameter >> 16) & 0xFF)});     // 0x000C: high word
}

template <class T>
T* Child(QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

TEST_F(UpsLine, LivePageAndLinkIconFollowTheSimulatedUps) {
    auto* icon = Child<TLinkIcon>(*form, "imgDevicePgModbus");
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREY");
    OpenAndWaitForAPass();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREEN");
    EXPECT_EQ(Child<QLineEdit>(*form, "eDeviceOperatingState")->text(), "Трансляция сети");
    EXPECT_TRUE(Child<QLineEdit>(*form, "eDeviceInputACVoltage")->text().endsWith(QStringLiteral(" В")));
    EXPECT_TRUE(Child<QLineEdit>(*form, "eDeviceChargeLevelAbs")->text().endsWith(QStringLiteral(" А*ч")));
    // Battery type 1 (acid): the simulated charge begins in stage 3.
    EXPECT_EQ(Child<QLineEdit>(*form, "eDeviceChargeStage")->text(), "Постоянный ток");
}

struct TLineCommand {
    const char* name;
    const char* button;
    const char* question;   // answered Yes; empty: none
    uint16_t code;
    const char* confirmation;
};

const TLineCommand kLineCommands[] = {
    {"NewCycle", "btnDeviceNewCycle", "", kUpsCmdNewChargeCycle, "Команда Новый цикл заряда Выполнена"},
    {"SwitchOff", "btnDeviceOnOff", "Вы уверены, что хотите выполнить\r\nвыключение устройства", kUpsCmdSwitchOff,
     "Команда Выключить устройство Выполнена"},
};

class UpsLineCommand : public UpsLine, public ::testing::WithParamInterface<TLineCommand> {};

TEST_P(UpsLineCommand, SendsExactlyItsFrameThenTheResetOnce) {
    const TLineCommand& c = GetParam();
    OpenAndWaitForAPass();
    auto* sb = Child<TPanelStatusBar>(*form, "sbUps_7_900");
    EXPECT_EQ(sb->PanelText(4), "");
    const size_t before = line->Requests().size();
    answers = {true};
    Child<QPushButton>(*form, c.button)->click();
    if (*c.question)
        EXPECT_EQ(asked, std::vector<std::string>{c.question});
    else
        EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(WaitUntil([&] { return sb->PanelText(4) == QString::fromUtf8(c.confirmation); }, 10s))
        << sb->PanelText(4).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 2; }, 10s));
    // Two more passes: the reset was sent once.
    const size_t after = line->Requests().size();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= after + 140; }, 20s));
    EXPECT_EQ(WritesFrom(before), (std::vector<std::string>{CommandFrame(c.code, 0), CommandFrame(0, 0)}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, UpsLineCommand, ::testing::ValuesIn(kLineCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpsLine, ProtectedModeIsEnteredWithThePasswordAndLeft) {
    OpenAndWaitForAPass();
    auto* inOut = Child<QPushButton>(*form, "btnSetCommandPasswordInOut");
    auto* sb = Child<TPanelStatusBar>(*form, "sbUps_7_900");
    EXPECT_EQ(inOut->text(), "Войти");
    // A wrong password: the device refuses.
    password = QStringLiteral("9999");
    size_t before = line->Requests().size();
    Child<QToolButton>(*form, "tbtnDeviceKeyMode")->click();
    ASSERT_TRUE(WaitUntil([&] { return sb->PanelText(4) == "Команда Ввод пароля Ошибка"; }, 10s))
        << sb->PanelText(4).toStdString();
    EXPECT_EQ(WritesFrom(before).at(0), CommandFrame(kUpsCmdPasswordIn, 0x39393939u));
    EXPECT_EQ(inOut->text(), "Войти");
    // The password the device starts with.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 2; }, 10s));
    password = QStringLiteral("1234");
    before = line->Requests().size();
    Child<QToolButton>(*form, "tbtnDeviceKeyMode")->click();
    ASSERT_TRUE(WaitUntil([&] { return inOut->text() == "Выйти"; }, 10s));
    EXPECT_EQ(WritesFrom(before).at(0), CommandFrame(kUpsCmdPasswordIn, 0x34333231u));
    EXPECT_EQ(form->KeyModeImage(), 15);
    // Once the frame is taken the program keeps no password.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 2; }, 10s));
    EXPECT_EQ(data.sdiEdit[11], 0);
    EXPECT_EQ(data.sdiEdit[12], 0);
    // Leaving asks for nothing.
    password.reset();
    before = line->Requests().size();
    inOut->click();
    ASSERT_TRUE(WaitUntil([&] { return inOut->text() == "Войти"; }, 10s));
    EXPECT_EQ(WritesFrom(before).at(0), CommandFrame(kUpsCmdPasswordOut, 0));
    EXPECT_EQ(form->KeyModeImage(), 14);
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpsLine, ACommandThatTimesOutIsNotConfirmed) {
    // The reply wait leaves room for a sanitized build on a busy machine:
    // a read answered late would count as a time-out and take the link.
    link->portSettings.timeWait = 150000;
    OpenAndWaitForAPass();
    auto* sb = Child<TPanelStatusBar>(*form, "sbUps_7_900");
    // The UPS answers its reads but lets every command write time out.
    device->SetFunctionHook([](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() > 3 && request[1] == 0x10 && request[2] == 0x00 && request[3] == 0x0A)
            return devsim::Frame{};
        return std::nullopt;
    });
    const size_t before = line->Requests().size();
    Child<QPushButton>(*form, "btnDeviceNewCycle")->click();
    // The timed-out write is sent again on the next passes.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 3; }, 15s));
    for (const std::string& w : WritesFrom(before)) EXPECT_EQ(w, CommandFrame(kUpsCmdNewChargeCycle, 0));
    EXPECT_EQ(sb->PanelText(4), "") << "nothing confirmed it";
    EXPECT_EQ(panelState.commandAnswerLast, 0);
}

TEST_F(UpsLine, ErrorListIsReadOverTheRingFromTheOldestRecord) {
    OpenAndWaitForAPass();
    const size_t before = line->Requests().size();
    Child<QPushButton>(*form, "btnErrorListRecAllReceive")->click();
    auto* all = Child<QProgressBar>(*form, "ggErrorListAll");
    ASSERT_TRUE(WaitUntil([&] { return all->value() == 256; }, 30s));
    // The journal's 257 requests of 4 registers, header first.
    std::vector<std::string> journal;
    for (const auto& r : line->Requests())
        if (r.bytes.size() > 3 && r.bytes[1] == 0x03 && r.bytes[2] >= 0xC0) journal.push_back(test::Hex(r.bytes));
    ASSERT_GE(journal.size(), 257u);
    EXPECT_EQ(journal[0], test::ReadFrameHex(32, 0xC000, 4));
    EXPECT_EQ(journal[256], test::ReadFrameHex(32, 0xC400, 4));
    (void)before;
    // The simulated journal: five records from record 253 on, wrapped.
    EXPECT_EQ(Child<QLineEdit>(*form, "eErrorListRecCount")->text(), "5");
    EXPECT_EQ(Child<QLineEdit>(*form, "eErrorListRecForward")->text(), "0");
    EXPECT_EQ(Child<QLineEdit>(*form, "eErrorListRecLast")->text(), "4");
    const TUpsJournalModel& rows = form->JournalModel();
    ASSERT_EQ(rows.rowCount(), 5);
    const char* records[5] = {"253", "254", "255", "0", "1"};
    const char* modules[5] = {"Вход", "Вход", "Инвертор", "Зарядное у-во", "Выход"};
    const char* alarms[5] = {"1", "16", "4", "8", "2"};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(rows.Text(r, 0), QString::number(r));
        EXPECT_EQ(rows.Text(r, 1).toStdString(), records[r]);
        EXPECT_EQ(rows.Text(r, 2).toStdString(), modules[r]);
        EXPECT_EQ(rows.Text(r, 3).toStdString(), alarms[r]);
        EXPECT_EQ(rows.Text(r, 4).size(), 19) << rows.Text(r, 4).toStdString();
    }
    EXPECT_EQ(Child<QProgressBar>(*form, "ggErrorList")->value(), 5);
    EXPECT_FALSE(Map().blocks[kTrnSdla].flags & kBlockReadOnce) << "read once";
}

// Pictures of the pages with the simulated UPS: into the folder named by
// KELVORA_SHOT_DIR (docs/ups-*.png), else into a scratch folder.
TEST_F(UpsLine, PagesRenderWithTheSimulatedUps) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    form->ShowServiceView();
    // At the size the panel opens with (in service mode).
    form->show();
    OpenAndWaitForAPass();
    Child<QPushButton>(*form, "btnErrorListRecAllReceive")->click();
    auto* all = Child<QProgressBar>(*form, "ggErrorListAll");
    ASSERT_TRUE(WaitUntil([&] { return all->value() == 256; }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return !Child<QLineEdit>(*form, "eDeviceBatteryVoltage")->text().isEmpty(); }, 10s));
    struct TShot {
        const char* button;
        const char* file;
    };
    const TShot shots[] = {{"tbtnDeviceGeneral", "ups-live.png"},
                           {"tbtnDeviceErrorList", "ups-errors.png"},
                           {"tbtnTable", "ups-table.png"}};
    for (const TShot& shot : shots) {
        Child<QToolButton>(*form, shot.button)->click();
        test::SpinFor(300ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), form->size());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvora
