// The charger panel's live page, alarm lines and commands.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include "chrgnetfixture.h"
#include "testutil.h"
#include "devices/charger/ferrantslot.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/updown.h"
#include "ui/statuspanels.h"

namespace kelvora {
namespace {

using test::ChrgNetPanel;
namespace r = ferrant;

// Writes a 32-bit value over the register pair that ends at `upper`, so `upper` must be at least 1
// and below the image's size. The copy keeps the host's byte order: on a little-endian machine the
// low half lands in `upper - 1`. For example 26412 (0x672C) gives 0x672C there and 0 in `upper`,
// while -1950 gives 0xF862 and 0xFFFF.
void Put32(std::array<uint16_t, kFerrantMeasureCount>& image, uint16_t upper, int32_t value) {
    std::memcpy(&image[upper - 1], &value, sizeof value);
}

// ---------------------------------------------------------------------------
// Commands

struct TCommandCase {
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and
    // made of letters and digits.
    const char* name;
    // The button's object name, by which the test looks it up on the form. A renamed widget breaks
    // the lookup, not the build.
    const char* button;
    uint16_t code;
    // Compared as a whole 32-bit number, although the command image holds it in two 16-bit
    // registers.
    uint32_t parameter;
    const char* question;   // empty: none
};

// Code 4 appears twice because two buttons, one among the settings and one on the live page, must
// send the same command. Only switching off goes out without a question. Clearing errors is the
// one row with a parameter other than 0.
const TCommandCase kCommands[] = {
    {"On", "btnDeviceOn", 1, 0, "Вы уверены, что хотите выполнить\r\nвключение заряда"},
    {"Off", "btnDeviceOff", 2, 0, ""},
    {"ClearLevelSum", "btnSettings2ClearChrgaLevelSum", 3, 0,
     "Вы уверены, что хотите выполнить\r\nсброс уровня заряда"},
    {"ClearLevelUser", "btnSettings2ClearChargeLevelUsr", 4, 0,
     "Вы уверены, что хотите выполнить\r\nсброс уровня заряда"},
    {"ClearLevelUserLive", "btnChargeLevelUsrClear", 4, 0, "Вы уверены, что хотите выполнить\r\nсброс уровня заряда"},
    {"ClearErrors", "btnDeviceClearError", 5, 0x2000, "Вы уверены, что хотите выполнить\r\nсброс ошибок"},
    {"ClearAll", "btnSettings2ClearSettingsAll", 16, 0, "Вы уверены, что хотите выполнить\r\nсброс ВСЕХ настроек"},
};

// Runs one scenario for each row of the table. A click is judged by three traces: the messages
// shown, the command image in `data`, and the write marks on the identity block, which belong to
// the map and not to `data`.
class ChrgNetCommand : public ChrgNetPanel, public ::testing::WithParamInterface<TCommandCase> {
protected:
    // Joins the register pair that ends at kCommandParameter, the same layout that Put32 writes.
    // memcpy is used because a pair of uint16_t need not be aligned for a 32-bit read.
    uint32_t Parameter() const {
        uint32_t p = 0;
        std::memcpy(&p, &data.editCommand[r::kCommandParameter - 1], sizeof p);
        return p;
    }
    // A command counts as queued only when the code register and the one after it are both marked
    // for writing and the block itself is flagged as pending. Register bits without the block
    // flag, or the reverse, give false.
    bool Queued() const {
        const TRegisterBlock& b = map->blocks[kFerrantIdentity];
        return BitTest(b.toWrite, r::kCommandCode) && BitTest(b.toWrite, r::kCommandCode + 1) &&
               (b.flags & kBlockWritePending);
    }
    void Click() { Find<QPushButton>(GetParam().button)->click(); }
};

// The steps build on each other: refusal without link, then the answer No where there is a
// question, then the accepted click. `wakes` is not reset between them, so the final value of 1
// also proves that neither the refusal nor the No woke anything.
TEST_P(ChrgNetCommand, RefusedWithoutLinkAskedThenQueued) {
    const TCommandCase& c = GetParam();
    // No link: only the refusal.
    FerrantSetUnavailable(data);
    Click();
    // Exactly one text is expected, so a confirmation question shown before or after the refusal
    // would fail here as well.
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    EXPECT_FALSE(Queued());
    EXPECT_EQ(wakes, 0);

    MakeAvailable();
    // Drops the refusal recorded above, so that the counts below cover only clicks made with the
    // link up.
    asked.clear();
    if (*c.question) {
        // No: nothing is sent.
        answers = {false};
        Click();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, c.question);
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_TRUE(asked[0].question);
        EXPECT_FALSE(Queued());
        asked.clear();
        // The scripted answer has to be in place before the click, since the question is asked and
        // answered while click() runs.
        answers = {true};
    }
    Click();
    // For a row without a question the list is still empty from the earlier clear, so 0 here means
    // the click sent the command silently.
    EXPECT_EQ(asked.size(), *c.question ? 1u : 0u);
    EXPECT_TRUE(Queued());
    EXPECT_EQ(data.editCommand[r::kCommandCode], c.code);
    EXPECT_EQ(Parameter(), c.parameter);
    EXPECT_EQ(wakes, 1);
}

// The lambda names each test after its row, so a failure reads as "ClearAll" and not as an index.
INSTANTIATE_TEST_SUITE_P(Buttons, ChrgNetCommand, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The charge status is checked before the confirmation: the single message is a plain notice, not
// a question, and the command code stays 0. With the status at 0 the same button asks first, as
// the command table expects.
TEST_F(ChrgNetPanel, ClearErrorsWhileChargingIsRefusedWithoutAQuestion) {
    MakeAvailable();
    data.readMeasure[r::kChargeStatus] = 1;
    Find<QPushButton>("btnDeviceClearError")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Сброс ошибок возможен\r\nтолько при выключенном заряде");
    EXPECT_FALSE(asked[0].question);
    EXPECT_EQ(data.editCommand[r::kCommandCode], 0);
    EXPECT_EQ(wakes, 0);
}

TEST_F(ChrgNetPanel, ErrorListButtonOnlyRefusesWithoutLink) {
    FerrantSetUnavailable(data);
    Find<QPushButton>("btnSettings2ClearErrList")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    MakeAvailable();
    Find<QPushButton>("btnSettings2ClearErrList")->click();
    // The list is not cleared after the refusal, so a count still at 1 means the click with the
    // link up added no message.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(wakes, 0);
}

// Entering and sending are two steps: Commit checks the text and stores the number in `state`, and
// the button later sends the stored number. The test follows that stored number through accepted
// and refused entries.
TEST_F(ChrgNetPanel, SerialNumberIsTakenOnlyAsEightToTenDigitsWithin32Bits) {
    MakeAvailable();
    auto* edit = Find<TNumberEdit>("eSettings2SerialNumber");
    auto* button = Find<QPushButton>("btnSettings2SerialNumber");
    ASSERT_TRUE(edit && button);

    // Before a number was accepted the button is refused: no serial number 0.
    button->click();
    EXPECT_EQ(wakes, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Введите серийный номер и нажмите клавишу ENTER");

    struct TCase {
        const char* text;
        const char* refusal;   // empty: accepted
        uint32_t stored;
    };
    // The order of the rows matters, because `state` carries over from one to the next. The
    // 11-digit entry leaves the 12345678 accepted just before it, while 4294967296, which is 2^32
    // and has an allowed length, resets the number to 0. "+1234567" has eight characters and so
    // passes the length check, but fails on the sign.
    const TCase cases[] = {
        {"1234567", "Недостаточная длина серийного номера", 0},
        {"12345678", "", 12345678},
        {"12345678901", "Слишком длинный серийный номер", 12345678},   // the last accepted stays
        {"4294967295", "", 4294967295u},
        {"4294967296", "'4294967296' не является серийным номером", 0},
        {"+1234567", "'+1234567' не является серийным номером", 0},
        {"21040078", "", 21040078},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        asked.clear();
        // setText puts the text in directly, without key presses, which is how the "+" reaches the
        // check at all. Nothing is accepted until Commit.
        edit->setText(QString::fromLatin1(c.text));
        edit->Commit();
        if (*c.refusal) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, c.refusal);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_EQ(state.serialNumber, c.stored);
        // A number counts as accepted after a valid entry, and also after one longer than 10
        // characters, because that refusal keeps the earlier number. Of the refused rows only
        // "12345678901" meets the second condition.
        EXPECT_EQ(form->SerialNumberAccepted(), !*c.refusal || std::string(c.text).size() > 10);
    }
    // A refused entry leaves no number: the button is refused again.
    edit->setText(QStringLiteral("4294967296"));
    edit->Commit();
    asked.clear();
    button->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Введите серийный номер и нажмите клавишу ENTER");
    EXPECT_EQ(wakes, 0);
    // Restores an accepted number for the final click. The edit is then cleared and typed into
    // without another Commit, so this number stays the stored one.
    edit->setText(QStringLiteral("21040078"));
    edit->Commit();
    // Letters never get into the edit.
    edit->clear();
    edit->setFocus();
    for (QChar ch : QStringLiteral("12a4")) {
        // Qt's line edit inserts the event's text, so the key code can be 0. Each character
        // arrives as its own event, as it would from a keyboard.
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &e);
    }
    EXPECT_EQ(edit->text(), "124");

    // The edit shows "124" at this point, yet 21040078 must be sent: the button uses the number
    // last accepted, not the visible text.
    button->click();
    EXPECT_EQ(data.editCommand[r::kCommandCode], kFerrantCmdSetSerialNumber);
    uint32_t p = 0;
    std::memcpy(&p, &data.editCommand[r::kCommandParameter - 1], sizeof p);
    EXPECT_EQ(p, 21040078u);
    EXPECT_EQ(wakes, 1);
}

// ---------------------------------------------------------------------------
// Confirmation

// The panel as the view of the charger's slot handler, which tracks the
// command echo: measurement replies that bring an echo and its status.
class ChrgNetConfirmation : public ChrgNetPanel {
protected:
    // The base set-up comes first because it provides the form and the map that the slot is built
    // on.
    void SetUp() override {
        ChrgNetPanel::SetUp();
        slot = std::make_unique<TFerrantSlot>(map, data, tracker, services);
        slot->SetViews(form.get(), nullptr);
    }
    // The slot was given a raw pointer to the form, so it has to go before the base class tears
    // the panel down.
    void TearDown() override {
        slot.reset();
        ChrgNetPanel::TearDown();
    }
    // Imitates a finished read of the measurement block. The transaction kind and current block
    // tell ReadDone what has arrived. Only the echo and status registers get new values and
    // received marks here, and they reach `data.readMeasure` through the slot, not directly.
    void Reply(uint16_t echo, uint16_t status) {
        map->transactionKind = kTransRead;
        map->currentBlock = kFerrantMeasure;
        TRegisterBlock& blk = map->blocks[kFerrantMeasure];
        for (auto [i, v] : {std::pair<uint16_t, uint16_t>{r::kCommandEcho, echo}, {r::kCommandStatus, status}}) {
            blk.valuesRead[i] = v;
            BitSet(blk.received, i);
        }
        slot->ReadDone(*map, true);
    }

    // This and `services` are handed to the slot's constructor. They are declared before it, so
    // they are also destroyed after it.
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    std::unique_ptr<TFerrantSlot> slot;
};

TEST_F(ChrgNetConfirmation, CommandConfirmationShowsOnceAndClearsTheCommand) {
    MakeAvailable();
    auto* sb = Find<TPanelStatusBar>("sbChrgNet");
    // Set by hand without queuing a write, so that the write mark seen after the reply can only
    // come from the confirmation.
    data.editCommand[r::kCommandCode] = 1;
    Reply(1, 1);
    EXPECT_EQ(sb->PanelText(4), "Команда Включение заряда Выполнена");
    EXPECT_EQ(data.editCommand[r::kCommandCode], 0) << "zeros go to 0x000A..0x000C";
    EXPECT_EQ(data.editCommand[r::kCommandParameter], 0);
    // Clearing the command in the image is not enough. The zeros are themselves queued, so that
    // the device's registers are cleared too.
    EXPECT_TRUE(BitTest(map->blocks[kFerrantIdentity].toWrite, r::kCommandCode));
    EXPECT_EQ(state.lastCommandEcho, 1);

    // The same echo again shows nothing new.
    sb->SetPanelText(4, QString());
    // Removes the mark left by the first confirmation. Otherwise the check after the repeated echo
    // could not tell an old mark from a new one.
    BitClr(map->blocks[kFerrantIdentity].toWrite, r::kCommandCode);
    Reply(1, 1);
    EXPECT_EQ(sb->PanelText(4), "");
    EXPECT_FALSE(BitTest(map->blocks[kFerrantIdentity].toWrite, r::kCommandCode));

    // Codes beyond the tables are clamped, in the image too.
    Reply(20, 7);
    EXPECT_EQ(sb->PanelText(4), "Команда Не определена Не определено");
    EXPECT_EQ(data.readMeasure[r::kCommandEcho], 17);
    EXPECT_EQ(data.readMeasure[r::kCommandStatus], 4);
    EXPECT_EQ(state.lastCommandEcho, 17);

    // Echo 0 (the device cleared it) only becomes the last echo.
    sb->SetPanelText(4, QString());
    // An echo of 0 shows no text even with a status that has one. Because it replaces the last
    // echo, a later echo of an earlier command differs from it again and can be told from a
    // repeat.
    Reply(0, 4);
    EXPECT_EQ(sb->PanelText(4), "");
    EXPECT_EQ(state.lastCommandEcho, 0);
}

// Echo 2 differs from the last echo, 0, and would normally be confirmed. Without link it must not
// even be remembered, so `lastCommandEcho` stays 0. The data error text uses the same status bar
// panel but does appear without link.
TEST_F(ChrgNetConfirmation, NoConfirmationWithoutLink) {
    FerrantSetUnavailable(data);
    map->exchange.flags |= kExchNoLink;
    Reply(2, 1);
    EXPECT_EQ(Find<TPanelStatusBar>("sbChrgNet")->PanelText(4), "");
    EXPECT_EQ(state.lastCommandEcho, 0);
    form->ShowCommandDataError();
    EXPECT_EQ(Find<TPanelStatusBar>("sbChrgNet")->PanelText(4), "Ошибка данных");
}

// ---------------------------------------------------------------------------
// Values

TEST_F(ChrgNetPanel, MeasurementsAreShownScaled) {
    MakeAvailable();
    auto& m = data.readMeasure;
    auto text = [&](const char* name) { return Find<QLineEdit>(name)->text().toStdString(); };
    struct TStage {
        uint16_t type, stage;
        const char* name;
    };
    // The stage's name in the family of the battery type found; a stage above
    // 12 is taken as 0.
    const TStage stages[] = {
        {1, 3, "Постоянный ток"}, {32, 1, "Десульфатация"}, {1, 13, "Отключен"}, {36, 6, "Финал"},
        {4, 1, ""},               {8, 5, "Пониженный ток"}, {40, 7, "Буфер"},   {5, 3, "Стадия 3"},
        {0, 0, "Отключен"},       {2, 8, "Профилактика"},
    };
    // Both registers are set before the call because the name depends on the pair: stage 3 reads
    // "Постоянный ток" for type 1 but "Стадия 3" for type 5. Type 4 with stage 1 is expected to
    // show an empty text.
    for (const TStage& s : stages) {
        m[r::kBatteryTypeFound] = s.type;
        m[r::kChargeStage] = s.stage;
        form->ShowMeasurements();
        EXPECT_EQ(text("eValueCharge"), s.name) << s.type << " " << s.stage;
    }
    // Each quantity has its own scale. Voltage is divided by 1000, so 26412 shows as 26,412.
    // Current is divided by 100, so -1950 shows as -19,50. Temperatures are divided by 10, so -105
    // shows as -10,5.
    Put32(m, r::kBatteryVoltage, 26412);
    Put32(m, r::kChargeCurrent, -1950);
    // Registers are unsigned, so a negative temperature is stored as its 16-bit two's complement
    // and the form has to read it back as signed.
    m[r::kBatteryTemp] = uint16_t(int16_t(-105));
    m[r::kDeviceTemp1] = uint16_t(int16_t(-50));
    m[r::kDeviceTemp2] = uint16_t(int16_t(-32));
    // Times are in minutes and shown as days.hours:minutes. 90 becomes 00.01:30, and 1500 is 1440
    // + 60, one day and one hour, so 01.01:00.
    m[r::kStageTime] = 90;
    m[r::kChargeTime] = 1500;
    form->ShowMeasurements();
    EXPECT_EQ(text("eValueVoltageBatt"), "26,412");
    EXPECT_EQ(text("eValueCurrentBatt"), "-19,50");
    EXPECT_EQ(text("eValueTempBatt"), "-10,5");
    EXPECT_EQ(text("eValueTempDevice"), "-3,2") << "the larger signed value";
    EXPECT_EQ(text("eValueTimeStage"), "00.01:30");
    EXPECT_EQ(text("eValueTimeStageAll"), "01.01:00");

    // 4000000000 is above the signed 32-bit maximum of 2147483647 and would turn negative if the
    // levels were read as signed. Put32 takes an int32_t, hence the direct copies.
    const uint32_t levels[3] = {1234, 4000000000u, 56250};
    std::memcpy(&m[r::kCapacitySession - 1], &levels[0], 4);
    std::memcpy(&m[r::kCapacitySum - 1], &levels[1], 4);
    std::memcpy(&m[r::kCapacityUser - 1], &levels[2], 4);
    form->ShowChargeLevels();
    EXPECT_EQ(text("eChargeLevelSes"), "1,234");
    EXPECT_EQ(text("eChargeLevelSum"), "4000000,000");
    EXPECT_EQ(text("eChargeLevelUsr"), "56,250");
}

TEST_F(ChrgNetPanel, CurrentStageShowsUnlimitedTimesAndKeepsAnUnknownChargeTime) {
    auto& c = data.readControl;
    auto& s = data.readSettings;
    auto text = [&](const char* name) { return Find<QLineEdit>(name)->text().toStdString(); };
    // Current and voltage of the stage are both in hundredths here: 2000 shows as 20,00 and 2880
    // as 28,80. The measured voltage, by contrast, has three decimals.
    c[0x11] = 2000;   // Current_1
    c[0x13] = 2880;   // Voltage_1
    c[0x18] = 0;      // TimeStage
    s[r::kChargeTempMin] = uint16_t(int16_t(-100));
    s[r::kChargeTempMax] = 450;
    // 960 minutes are 16 hours. This text also has to be written before the 0xFFFF step below,
    // which checks that it survives.
    s[r::kChargeTimeMax] = 960;
    form->ShowCurrentStage();
    EXPECT_EQ(text("eStageVoltage"), "28,80");
    EXPECT_EQ(text("eStageCurrent"), "20,00");
    EXPECT_EQ(text("eStageTempBattMin"), "-10,0");
    EXPECT_EQ(text("eStageTempBattMax"), "45,0");
    EXPECT_EQ(text("eStageTimeStage"), "Не ограничено");
    EXPECT_EQ(text("eStageTimeStageAll"), "00.16:00");
    c[0x18] = 600;
    // 0xFFFF stands for a value not known and must not be formatted as 65535 minutes. It differs
    // from 0, which means no limit and does replace the text.
    s[r::kChargeTimeMax] = 0xFFFF;
    form->ShowCurrentStage();
    EXPECT_EQ(text("eStageTimeStage"), "00.10:00");
    EXPECT_EQ(text("eStageTimeStageAll"), "00.16:00") << "0xFFFF leaves the last text";
    s[r::kChargeTimeMax] = 0;
    form->ShowCurrentStage();
    EXPECT_EQ(text("eStageTimeStageAll"), "Не ограничено");
    EXPECT_EQ(text("Edit10"), "");
}

// Goes through three states: no link, link without a measurement block, and link with one. Only
// the last gives the normal background.
TEST_F(ChrgNetPanel, ValueEditsTurnRedWithoutLink) {
    const char* edits[] = {"eValueCharge", "eValueTimeStageAll", "eChargeLevelUsr", "Edit10", "eStageTimeStageAll"};
    auto base = [&](const char* name) { return Find<QLineEdit>(name)->palette().color(QPalette::Base); };
    FerrantSetUnavailable(data);
    form->ColorMeasurements();
    form->ColorChargeLevels();
    form->ColorCurrentStage();
    for (const char* e : edits) EXPECT_EQ(base(e), QColor(clRed)) << e;
    // Answering, but its measurement block has not arrived in this run.
    MakeAvailable();
    // Separates the two conditions. The link is up, but with the arrival marks gone the edits must
    // stay red.
    ForgetArrivals(*map);
    form->ColorMeasurements();
    form->ColorChargeLevels();
    form->ColorCurrentStage();
    for (const char* e : edits) EXPECT_EQ(base(e), QColor(clRed)) << e;
    // Marking this one block is enough for all the edits, including those of the current stage,
    // whose values come from the control and settings images.
    SetBlockArrived(*map, kFerrantMeasure);
    form->ColorMeasurements();
    form->ColorChargeLevels();
    form->ColorCurrentStage();
    for (const char* e : edits) EXPECT_EQ(base(e), QColor(clWindow)) << e;
}

TEST_F(ChrgNetPanel, InputLampsFollowTheirBits) {
    MakeAvailable();
    // The combined value is 0x0245, four set bits, and four of the six lamps are expected to
    // light. An unlit lamp is silver in both brush and pen, so no green outline remains.
    data.readMeasure[r::kInputs] = 0x0001 | 0x0004 | 0x0200 | 0x0040;
    form->ShowInputOutputState();
    struct TCase {
        const char* lamp;
        bool set;
    };
    const TCase cases[] = {{"shInputState1", true},   {"shInputState2", false}, {"shInputState3", true},
                           {"shOutputState1", false}, {"shOutputState2", true}, {"shInputStateSwitch", true}};
    for (const TCase& c : cases) {
        auto* lamp = Find<TLamp>(c.lamp);
        EXPECT_EQ(lamp->BrushColor(), QColor(c.set ? clLime : clSilver)) << c.lamp;
        EXPECT_EQ(lamp->PenColor(), QColor(c.set ? clGreen : clSilver)) << c.lamp;
    }
}

// Only the status word changes between the two calls, so all four hint lines must be derived from
// it. 0x00C2 is shown without leading zeros as 0xC2, and the firmware version appears as the plain
// number.
TEST_F(ChrgNetPanel, DeviceStatusAndItsHint) {
    data.readMeasure[r::kStatusWord] = 0x00C2;
    data.readIdentity[r::kSoftwareVersion] = 115;
    form->ShowDeviceStatus();
    auto* status = Find<QLineEdit>("eDeviceStatus");
    EXPECT_EQ(status->text(), "0xC2");
    EXPECT_EQ(status->toolTip(),
              "Устройство подключено\n\rУстройство доступно\n\rУстройство не активно\n\rОшибка статуса управления");
    EXPECT_EQ(Find<QLineEdit>("eDeviceFrwVersion")->text(), "115");
    data.readMeasure[r::kStatusWord] = 0x0010;
    form->ShowDeviceStatus();
    EXPECT_EQ(status->text(), "0x10");
    EXPECT_EQ(status->toolTip(),
              "Устройство не подключено\n\rУстройство не доступно\n\rУстройство активно\n\rНет ошибки");
}

// ---------------------------------------------------------------------------
// State lights

TEST_F(ChrgNetPanel, StateLightModesFromStatusAndStage) {
    struct TCase {
        uint16_t status;
        int16_t stage;
        TChrgNetLightMode active, sleep, error;
    };
    // Bit 0x20 turns the active light on and outranks 0x10, which alone makes it blink slowly:
    // 0x0034 has both and gives on. The sleep light follows the stage only while 0x20 is set, so
    // stage 4 blinks fast with 0x0020 but is off with 0x0010. For the error light 0x01 gives slow
    // blinking, and 0x02 or 0x04 gives steady light.
    const TCase cases[] = {
        {0x0034, 3, kLightOn, kLightSlow, kLightOn},  {0x0020, 0, kLightOn, kLightOff, kLightOff},
        {0x0020, 4, kLightOn, kLightFast, kLightOff}, {0x0020, 7, kLightOn, kLightOn, kLightOff},
        {0x0020, -1, kLightOn, kLightOn, kLightOff},  {0x0010, 4, kLightSlow, kLightOff, kLightOff},
        {0x0001, 0, kLightOff, kLightOff, kLightSlow}, {0x0002, 0, kLightOff, kLightOff, kLightOn},
    };
    MakeAvailable();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.status);
        data.readMeasure[r::kStatusWord] = c.status;
        data.readMeasure[r::kChargeStage] = uint16_t(c.stage);
        form->UpdateStateLights();
        EXPECT_EQ(form->LightMode(0), c.active);
        EXPECT_EQ(form->LightMode(1), c.sleep);
        EXPECT_EQ(form->LightMode(2), c.error);
    }
}

TEST_F(ChrgNetPanel, StateLightsBlinkByTheTickCounter) {
    MakeAvailable();
    data.readMeasure[r::kStatusWord] = 0x0021;   // active on, error slow
    data.readMeasure[r::kChargeStage] = 4;      // sleep fast
    form->UpdateStateLights();
    auto* active = Find<TLamp>("shDeviceActive");
    auto* sleep = Find<TLamp>("shDeviceSleep");
    auto* error = Find<TLamp>("shDeviceError");
    // Count the lit ticks of each light over 64 ticks.
    int lit[3] = {};
    // Each paint call moves the blinking on by one tick, so no timer is needed. The slow and the
    // fast light are both lit for half of the 64 ticks. They differ in how often they change,
    // which these counts do not show.
    for (int k = 0; k < 64; ++k) {
        form->PaintStateLights();
        lit[0] += active->BrushColor() == QColor(clLime);
        lit[1] += sleep->BrushColor() == QColor(clYellow);
        lit[2] += error->BrushColor() == QColor(clRed);
    }
    EXPECT_EQ(lit[0], 64);
    EXPECT_EQ(lit[1], 32);
    EXPECT_EQ(lit[2], 32);
    // Where the blink stands after the loop is left open, so either the lit or the unlit outline
    // is accepted.
    EXPECT_EQ(sleep->PenColor() == QColor(clBlack) || sleep->PenColor() == QColor(clSilver), true);
    // The stage register still holds 4, but without the active bit the sleep light must go out as
    // well.
    data.readMeasure[r::kStatusWord] = 0;
    form->UpdateStateLights();
    form->PaintStateLights();
    for (TLamp* l : {active, sleep, error}) EXPECT_EQ(l->BrushColor(), QColor(clSilver));
}

// The lights' timer runs only while a light blinks on the shown panel, and
// then the blinking light changes by itself.
TEST_F(ChrgNetPanel, LightTimerRunsOnlyWhileALightBlinksOnTheShownPanel) {
    auto* timer = form->findChild<QTimer*>(QStringLiteral("tmrLight"));
    ASSERT_NE(timer, nullptr);
    MakeAvailable();
    data.readMeasure[r::kStatusWord] = 0x0020;   // active on, nothing blinks
    data.readMeasure[r::kChargeStage] = 0;
    // The panel has to be shown first, because the timer does not run for a hidden one whatever
    // the light modes are.
    form->show();
    form->UpdateStateLights();
    EXPECT_FALSE(timer->isActive());
    data.readMeasure[r::kStatusWord] = 0x0021;   // error slow
    form->UpdateStateLights();
    EXPECT_TRUE(timer->isActive());
    auto* error = Find<TLamp>("shDeviceError");
    const QColor first = error->BrushColor();
    // PaintStateLights is not called here, so a change of colour can only come from the running
    // timer.
    EXPECT_TRUE(test::WaitUntil([&] { return error->BrushColor() != first; }, std::chrono::seconds(3)));
    form->hide();
    EXPECT_FALSE(timer->isActive());
    // The error light is still in its blinking mode, so showing the panel must restart the timer
    // without a new UpdateStateLights call.
    form->show();
    EXPECT_TRUE(timer->isActive());
    data.readMeasure[r::kStatusWord] = 0x0020;
    form->UpdateStateLights();
    EXPECT_FALSE(timer->isActive());
    // With the timer stopped no later tick would repaint the lamp, so it must already be silver
    // and not frozen in a lit phase.
    EXPECT_EQ(error->BrushColor(), QColor(clSilver));
}

// A charger without link (five time-outs, or the port closed) lights
// nothing: its last state is no longer live.
TEST_F(ChrgNetPanel, LampsAndLightsAreSilverWithoutLink) {
    // The images are filled so that the missing link is the only reason for darkness: 0x0027 with
    // stage 4 would otherwise light the active, sleep and error lights.
    data.readMeasure[r::kInputs] = 0x0347;
    data.readMeasure[r::kStatusWord] = 0x0027;
    data.readMeasure[r::kChargeStage] = 4;
    FerrantSetUnavailable(data);
    form->ShowInputOutputState();
    form->UpdateStateLights();
    for (int k = 0; k < 64; ++k) form->PaintStateLights();
    for (const char* name : {"shInputState1", "shInputState2", "shInputState3", "shOutputState1", "shOutputState2",
                             "shInputStateSwitch", "shDeviceActive", "shDeviceSleep", "shDeviceError"}) {
        EXPECT_EQ(Find<TLamp>(name)->BrushColor(), QColor(clSilver)) << name;
        EXPECT_EQ(Find<TLamp>(name)->PenColor(), QColor(clSilver)) << name;
    }
    // The modes are checked besides the colours, because a blinking light caught in its dark phase
    // would look silver too.
    for (int light = 0; light < 3; ++light) EXPECT_EQ(form->LightMode(light), kLightOff);
    // The link back: the same image lights them.
    MakeAvailable();
    form->ShowInputOutputState();
    form->UpdateStateLights();
    EXPECT_EQ(Find<TLamp>("shInputState1")->BrushColor(), QColor(clLime));
    EXPECT_EQ(form->LightMode(0), kLightOn);
}

// ---------------------------------------------------------------------------
// Alarms

TEST_F(ChrgNetPanel, ErrorSummaryAndClearErrorButton) {
    auto* button = Find<QPushButton>("btnDeviceClearError");
    auto* picture = Find<QLabel>("imgDeviceError");
    // The hint the picture carries before the first ShowErrorSummary call.
    EXPECT_EQ(picture->toolTip(), "Не известно");
    auto& m = data.readMeasure;
    m[r::kStatusWord] = 0x0034;
    m[r::kChargeStatus] = 1;
    m[r::kErrBig] = 0;
    m[r::kErrSmall] = 0;
    m[r::kErr] = 0;
    m[r::kErrCloseChrg] = 0;
    form->ShowErrorSummary();
    // isHidden reports the button's own state. isVisible would also be false whenever the panel
    // itself is not shown.
    EXPECT_FALSE(button->isHidden());
    // Visibility and enabling are separate: the error status makes the button appear, while
    // charging disables it, in line with the refusal to clear errors during a charge.
    EXPECT_FALSE(button->isEnabled());
    // Used for both the first and the last line, since the big and close errors share one text
    // table. All four codes are listed while the status reports an error, even when each of them
    // is 0.
    const QString none = FerrantErrBigText(0);
    EXPECT_EQ(picture->toolTip(), QStringLiteral("ErrorBig    ") + none + QStringLiteral("\r\nErrorSmall  ") +
                                      FerrantErrSmallText(0) + QStringLiteral("\r\nErrorStart  ") + FerrantErrText(0) +
                                      QStringLiteral("\r\nErrorClose  ") + none);
    m[r::kStatusWord] = 0x0020;
    m[r::kChargeStatus] = 0;
    form->ShowErrorSummary();
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(picture->toolTip(), "Нет ошибок");
}

TEST_F(ChrgNetPanel, AlarmLinesCarryTimeClassAndText) {
    // Replaces the form's clock with a fixed one, so that the time stamp can be compared exactly.
    form->now = [] { return QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)); };
    form->AppendErrorBigLine(3);
    form->AppendErrorStartLine(0);
    const QStringList lines = Find<QPlainTextEdit>("reDeviceErrorStatus")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    QString expected;
    // The expected line is built with the shared formatter, so the test covers the stamp, class,
    // text and order of the lines and leaves the column layout to the formatter. The stamp has a
    // dot before the seconds: 09:05.07.
    FerrantFormatAlarmLine(expected, kFerrantAlarmBig, QStringLiteral("15.03.2024 09:05.07"), FerrantErrBigText(3));
    EXPECT_EQ(lines[0], expected);
    FerrantFormatAlarmLine(expected, kFerrantAlarmStart, QStringLiteral("15.03.2024 09:05.07"), FerrantErrText(0));
    EXPECT_EQ(lines[1], expected);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Нет ошибки")));
}

}  // namespace
}  // namespace kelvora
