// The charger panel on the simulated line: commands and their confirmations.
#include <QPushButton>

#include "chrgnetlinefixture.h"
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
        kFerrantDefaultAddress, 0x10, 0x00, 0x08, 0x00, 0x08, 0x10,  //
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
    link->portSettings.timeWait = 30000;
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

}  // namespace
}  // namespace kelvora
