// The inverter panel on the simulated line: the working page filled by the
// simulated inverter, every command's frame after its question, refusals,
// time-outs and exception replies, and the pictures of the documentation.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <optional>
#include <regex>

#include "dcacboxlinefixture.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/registertable.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::DcacBoxLine;
using test::WaitUntil;
using namespace std::chrono_literals;

// The command write: registers 0x000A..0x000C, the parameter's low word in 0x000B.
std::string CommandFrame(uint16_t code, uint32_t parameter) {
    // Checks the panel end to end: a button is clicked, the request log of the simulated line
    // shows what went out, and the panel's own widgets show what came of it. CommandFrame builds
    // the expected bytes and MasterCell reads the table column where a command appears once the
    // device has acknowledged it. The tests call OpenAndWaitForAPass before they press a button,
    // so that the panel has data to work from. Replies arrive after a click has returned, so
    // effects of the line are awaited with WaitUntil, while message boxes can be checked straight
    // away.
    return test::Hex(test::WithCrc(test::Bytes({
        0x03, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06,                   //
        code >> 8, code & 0xFF,                                       // 0x000A
        int((parameter >> 8) & 0xFF), int(parameter & 0xFF),          // 0x000B
        int(parameter >> 24), int((parameter >> 16) & 0xFF),          // 0x000C
    })));
}

// Grid rows count from 1 and model rows from 0, so grid row 11 is model row 10. A row or column
// outside the model gives an empty string, not a failure.
QString MasterCell(TFormDcacBox& form, int gridRow) {
    auto* table = form.findChild<TRegisterTableView*>(QStringLiteral("sgTable"));
    return table->model()->index(gridRow - 1, kColumnMaster).data().toString();
}

// One command button and the write it must cause. The name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores. The question must be an empty string
// and not null, since the test reads its first character; prepare may be null.
struct TLineCommand {
    const char* name;
    const char* button;
    const char* question;   // empty: none
    uint16_t code;
    uint32_t parameter;
    // Run before the button: fills the fields the command sends.
    void (*prepare)(TFormDcacBox& form);
};

// Fills both charging fields, current and voltage, from the values the panel holds. They are
// filled by the time click() returns, so a command can be built from them at once.
void ReadCharging(TFormDcacBox& form) {
    form.findChild<QPushButton*>(QStringLiteral("btnSetCommandGetChargingValue"))->click();
}

const TLineCommand kLineCommands[] = {
    {"Off", "btnDeviceOnOff", "Вы уверены, что хотите выполнить\r\nвыключение устройства", 12, 0, nullptr},
    {"NewCycle", "btnDeviceNewCycle", "", 13, 0, nullptr},
    {"SaveSettings", "btnSetCommandSaveToRomSet", "", 1, 0, nullptr},
    {"SaveRs485", "btnSetCommandSaveToRomSetRs485", "", 2, 0, nullptr},
    {"EraseJournal", "btnSetCommandAlarmDataErase", "", 4, 0, nullptr},
    // The simulated inverter's charging current 20.00 A, one step up.
    {"ChargingCurrent", "btnSetCommandChargingCurrent", "", 9, 2100,
     [](TFormDcacBox& form) {
         // The reading has to come first, because the step starts from the value in the field:
         // 2000 is 20.00 A and one step adds 1.00 A, which gives the 2100 expected.
         ReadCharging(form);
         form.findChild<TUpDown*>(QStringLiteral("udSetCmdChargingCurrent"))->ClickButton(TUpDownButton::Next);
     }},
    {"ChargingVoltage", "btnSetCommandChargingVoltage", "", 10, 2800, ReadCharging},
    // 2023-03-18 14:05:09 typed into the fields after reading the device's clock.
    {"ClockFromFields", "btnSetCommandSetDateTime", "", 3, 732463509,
     [](TFormDcacBox& form) {
         form.findChild<QPushButton*>(QStringLiteral("btnSetCommandGetDateTime"))->click();
         const std::pair<const char*, const char*> typed[] = {
             {"eSetCmdDateTimeDay", "18"},  {"eSetCmdDateTimeMonth", "3"},  {"eSetCmdDateTimeYear", "2023"},
             {"eSetCmdDateTimeHour", "14"}, {"eSetCmdDateTimeMinute", "5"}, {"eSetCmdDateTimeSecond", "9"}};
         // setText changes just the shown text; Commit makes the field take it. The expected
         // parameter is the number of seconds since 2000-01-01 00:00:00: 8477 days of 86400 s plus
         // 50709 s is 732463509, or 0x2BA88195. Register 0x000B then carries 0x8195 and 0x000C
         // carries 0x2BA8.
         for (const auto& [name, text] : typed) {
             auto* edit = form.findChild<TNumberEdit*>(QString::fromLatin1(name));
             edit->setText(QString::fromLatin1(text));
             edit->Commit();
         }
     }},
    // 2023-03-18 14:05:09 from the PC's clock.
    {"ClockFromSystemTime", "btnSetCommandSetDateTime", "", 3, 732463509,
     [](TFormDcacBox& form) {
         // The clock is replaced by a fixed one before the box is ticked, so that the real time
         // cannot get into the frame.
         form.now = [] { return QDateTime(QDate(2023, 3, 18), QTime(14, 5, 9)); };
         form.findChild<QCheckBox*>(QStringLiteral("chbSetCmdDateTimeSystemTime"))->setChecked(true);
     }},
};

// Joins the line fixture with a table row as parameter. A new fixture is built for each command,
// so none sees the writes or the device state of another.
class DcacBoxLineCommand : public DcacBoxLine, public ::testing::WithParamInterface<TLineCommand> {};

TEST_P(DcacBoxLineCommand, SendsExactlyItsFrameAfterItsQuestionAndNothingOnNo) {
    const TLineCommand& c = GetParam();
    OpenAndWaitForAPass();
    // Opening the panel and reading the device must not write anything; the checks from index 0
    // below rest on this.
    ASSERT_TRUE(WritesFrom(0).empty());
    if (*c.question) {
        // The question depends on what the button offers: it asks about switching off while the
        // device is on and the button reads "Выключить".
        ASSERT_EQ(form->findChild<QPushButton*>(QStringLiteral("btnDeviceOnOff"))->text(), "Выключить");
        // No: nothing goes out for a whole pass.
        answers = {false};
        form->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(asked, std::vector<std::string>{c.question});
        // Taken after the refused click, so the ten further requests all follow it. A write that
        // had been queued would have gone out among them.
        const size_t before = line->Requests().size();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= before + 10; }, 10s));
        EXPECT_TRUE(WritesFrom(0).empty());
        asked.clear();
        answers = {true};
    }
    if (c.prepare) c.prepare(*form);
    // Taken after the preparation and right before the click, so that WritesFrom(before) covers
    // this command alone.
    const size_t before = line->Requests().size();
    form->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
    EXPECT_EQ(asked, *c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    // Acknowledged: the command stands in the "Мастер" column.
    ASSERT_TRUE(WaitUntil([&] { return MasterCell(*form, 11) == QString::number(c.code); }, 10s))
        << MasterCell(*form, 11).toStdString();
    // The two parameter registers appear as one number in row 13, and row 12 stays empty:
    // 732463509 stands there whole, although it was sent as two words.
    EXPECT_EQ(MasterCell(*form, 13), QString::number(c.parameter));
    EXPECT_EQ(MasterCell(*form, 12), "");
    const auto writes = WritesFrom(before);
    // Exactly one write: an acknowledged command must not go out a second time.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], CommandFrame(c.code, c.parameter));
    EXPECT_EQ(form->findChild<QStatusBar*>(QStringLiteral("sbDcacBox"))->currentMessage(), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, DcacBoxLineCommand, ::testing::ValuesIn(kLineCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DcacBoxLine, SwitchingOffAndOnFollowsTheDevice) {
    OpenAndWaitForAPass();
    auto* onOff = form->findChild<QPushButton*>(QStringLiteral("btnDeviceOnOff"));
    ASSERT_EQ(onOff->text(), "Выключить");
    answers = {true};
    onOff->click();
    // The caption follows the state read back from the device, so this waits until the device has
    // really switched. The second click would otherwise repeat the command to switch off.
    ASSERT_TRUE(WaitUntil([&] { return onOff->text() == "Включить"; }, 10s));
    answers = {true};
    onOff->click();
    EXPECT_EQ(asked.back(), "Вы уверены, что хотите выполнить\r\nвключение устройства");
    ASSERT_TRUE(WaitUntil([&] { return onOff->text() == "Выключить"; }, 10s));
    // Counted from the start of the log, so a stray or repeated write anywhere in the test would
    // fail it. Switching off is code 12 and switching on is code 11.
    const auto writes = WritesFrom(0);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], CommandFrame(12, 0));
    EXPECT_EQ(writes[1], CommandFrame(11, 0));
}

TEST_F(DcacBoxLine, ATimedOutCommandIsNeverConfirmed) {
    OpenAndWaitForAPass();
    auto* status = form->findChild<QStatusBar*>(QStringLiteral("sbDcacBox"));
    // The inverter goes on answering reads but leaves writes unanswered.
    auto silent = std::make_shared<std::atomic<bool>>(true);
    // An empty frame leaves the request without a reply, and nullopt lets the device answer as
    // usual. The size is checked before f[1], the Modbus function code, is read; 0x10 is the write
    // of several registers. The hook holds its own share of the flag, so the flag lives as long as
    // the hook does.
    device->SetFunctionHook([silent](devsim::SimDevice&, const devsim::Frame& f) -> std::optional<devsim::Frame> {
        if (*silent && f.size() > 1 && f[1] == 0x10) return devsim::Frame{};
        return std::nullopt;
    });
    const size_t before = line->Requests().size();
    form->findChild<QPushButton*>(QStringLiteral("btnDeviceNewCycle"))->click();
    // A second write shows that the first has run into its time-out, so the empty cells below are
    // checked after at least one failure and not merely before the reply.
    ASSERT_TRUE(WaitUntil([&] { return WritesFrom(before).size() >= 2; }, 10s)) << "sent again after its time-out";
    EXPECT_EQ(MasterCell(*form, 11), "");
    EXPECT_EQ(MasterCell(*form, 13), "");
    EXPECT_EQ(status->currentMessage(), "");
    // The inverter takes writes again: the command goes out once more and is taken.
    *silent = false;
    ASSERT_TRUE(WaitUntil([&] { return MasterCell(*form, 11) == "13"; }, 10s));
    // The number of attempts depends on timing, so it is left open; what counts is that each one
    // carries the same frame.
    for (const std::string& w : WritesFrom(before)) EXPECT_EQ(w, CommandFrame(13, 0));
    EXPECT_EQ(status->currentMessage(), "");
}

TEST_F(DcacBoxLine, ARefusedCommandShowsDataError) {
    OpenAndWaitForAPass();
    form->findChild<QPushButton*>(QStringLiteral("btnSetCommandGetChargingValue"))->click();
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("eSetCmdChargingCurrent"))->text(), "20,00");
    // The device's own maximum of the charging current drops below 20.00 A
    // after the panel read it: the device refuses the command.
    device->SetRegister(0x3817, 1500);
    // The limit is now 1500, or 15.00 A, while the field still holds the 20,00 read earlier. The
    // panel therefore sends 2000 and the refusal comes from the device.
    const size_t before = line->Requests().size();
    form->findChild<QPushButton*>(QStringLiteral("btnSetCommandChargingCurrent"))->click();
    auto* status = form->findChild<QStatusBar*>(QStringLiteral("sbDcacBox"));
    ASSERT_TRUE(WaitUntil([&] { return status->currentMessage() == "Ошибка данных"; }, 10s));
    EXPECT_EQ(WritesFrom(before).front(), CommandFrame(9, 2000));
    EXPECT_EQ(MasterCell(*form, 11), "");
}

TEST_F(DcacBoxLine, TheWorkingPageShowsTheSimulatedInverter) {
    form->ShowServiceView();
    OpenAndWaitForAPass();
    // The pass awaited above need not have filled this field yet, so its text is awaited
    // separately before anything is compared.
    ASSERT_TRUE(WaitUntil([&] { return !form->findChild<QLineEdit*>(QStringLiteral("eInnerAlarmState"))->text().isEmpty(); }, 10s));
    auto text = [&](const char* name) { return form->findChild<QLineEdit*>(QString::fromLatin1(name))->text().toStdString(); };
    EXPECT_EQ(text("eDeviceOperatingState"), "Трансляция сети");
    EXPECT_EQ(text("eDeviceChargeState"), "Буфер");
    EXPECT_EQ(text("eDeviceInverterState"), "Автономный инвертор");
    // Measured values may vary, so just their form is checked: digits, a decimal comma, two
    // decimals and the unit.
    for (const char* edit : {"eDeviceInputACVoltage", "eDeviceOutputACVoltage", "eDeviceBatteryVoltage"})
        EXPECT_TRUE(std::regex_match(text(edit), std::regex(R"(\d+,\d\d В)"))) << edit << ": " << text(edit);
    EXPECT_TRUE(std::regex_match(text("eDeviceBatteryTemperature"), std::regex(R"(-?\d+,\d °C)")));
    EXPECT_TRUE(std::regex_match(text("eDeviceOutputACPowerApparent"), std::regex(R"(\d+ Вт)")));
    EXPECT_EQ(text("eInnerAlarmState"), "Работа от сети");
    // Transfer and inverter relays closed (0x0009).
    EXPECT_EQ(form->RelayPictureIndex(0), 3);
    // 0x0009 has bits 0 and 3 set, so relays 0 and 3 show their closed pictures, while relay 1,
    // whose bit is clear, shows its open one.
    EXPECT_EQ(form->RelayPictureIndex(3), 7);
    EXPECT_EQ(form->RelayPictureIndex(1), 4);
    auto* lamp = form->findChild<TLamp*>(QStringLiteral("shDeviceSafetyStatusAcinOv"));
    EXPECT_EQ(lamp->BrushColor(), QColor(clLime));
    // The link is lost: the lamps turn silver and the values red, keeping their texts.
    const std::string voltage = text("eDeviceInputACVoltage");
    line->SetFault(kAddress, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return lamp->BrushColor() == QColor(clSilver); }, 10s));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("eDeviceInputACVoltage"))->palette().color(QPalette::Base),
              QColor(clRed));
    EXPECT_EQ(text("eDeviceInputACVoltage"), voltage);
    // Without a link the button must answer with this one message and put no question, so earlier
    // messages are cleared first.
    asked.clear();
    form->findChild<QPushButton*>(QStringLiteral("btnDeviceNewCycle"))->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    line->ClearFault(kAddress);
    ASSERT_TRUE(WaitUntil([&] { return lamp->BrushColor() == QColor(clLime); }, 10s));
}

// Pictures of the pages with the simulated inverter: into the folder named by
// KELVORA_SHOT_DIR (docs/inverter-*.png), else into a scratch folder.
TEST_F(DcacBoxLine, PagesRenderWithTheSimulatedInverter) {
    // The scratch folder is deleted with its pictures when the test ends. A folder named by the
    // variable must already exist, as QImage::save does not create it.
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    form->ShowServiceView();
    // At the size the panel opens with (in service mode).
    form->show();
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 24; }, 10s));
    const std::pair<const char*, const char*> shots[] = {{"tbtnDeviceGeneral", "inverter-live.png"},
                                                         {"tbtnTable", "inverter-table.png"}};
    for (const auto& [button, file] : shots) {
        form->findChild<QToolButton*>(QString::fromLatin1(button))->click();
        // Runs the event loop for a while so that the newly chosen page is laid out and filled
        // before the picture is taken.
        test::SpinFor(300ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The picture is measured in device pixels and the form in logical ones, so the two sizes
        // agree at a scale factor of 1.
        EXPECT_EQ(image.size(), form->size());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(file))));
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvora
