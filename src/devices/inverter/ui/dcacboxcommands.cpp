// The inverter panel's commands: the on/off and new-cycle buttons of the
// control panel and the page "Команды" of the settings view (charging
// current and voltage, saving to non-volatile memory, the device clock, the
// alarm journal).
#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// The device clock counts seconds from 2000-01-01 00:00:00 in 32 bits: it
// reaches into February 2136.
bool ClockSeconds(int year, int month, int day, int hour, int minute, int second, uint32_t& seconds) {
    // The result goes out through seconds, which is written only when true is returned; a refused
    // date leaves the caller's variable as it was. The year bound is a coarse one: 2136 passes
    // here, and the total below decides how far into that year a date may reach.
    if (year < 2000 || year > 2136) return false;
    const QDate date(year, month, day);
    // QDate knows the month lengths and leap years, so 30 February or a month of 0 is refused
    // here. QDate does not cover the time of day, hence the separate ranges; a 60th second is not
    // taken.
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    // The day count is widened to 64 bits before it is multiplied, because 49710 days already
    // exceed a signed 32-bit number of seconds. For example, 2000-01-02 01:00:00 gives 1 * 86400 +
    // 3600 = 90000.
    const int64_t total = int64_t(QDate(2000, 1, 1).daysTo(date)) * 86400 + hour * 3600 + minute * 60 + second;
    // The largest count, 4294967295, is 2136-02-07 06:28:15. One second later no longer fits, and
    // without this test the cast below would wrap it round to the year 2000.
    if (total < 0 || total > int64_t(UINT32_MAX)) return false;
    seconds = uint32_t(total);
    return true;
}

QPlainTextEdit* MakeNotice(QWidget* parent, const char* name, const QStringList& lines) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    memo->setReadOnly(true);
    // The height is fixed to the text plus one spare line and 8 pixels, so a notice of four lines
    // takes five line spacings. It follows the font, and the layout cannot stretch the memo.
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * (int(lines.size()) + 1) + 8);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

void TFormDcacBox::BuildCommandsSheet(QWidget* page) {
    QWidget* sheet = ScrolledContent(page);
    auto* column = new QVBoxLayout(sheet);
    struct TFieldDef {
        const char* suffix;
        const char* caption;
    };
    // The rows stand in the order of TCmdField, because they are looked up by its values. Each
    // suffix also ends the object names of the field's edit, up-down and label, so a changed
    // suffix renames all three.
    const TFieldDef fields[kCmdFieldCount] = {
        {"DateTimeDay", "День"},   {"DateTimeMonth", "Месяц"},   {"DateTimeYear", "Год"},
        {"DateTimeHour", "Часы"},  {"DateTimeMinute", "Минуты"}, {"DateTimeSecond", "Секунды"},
        {"ChargingCurrent", "Ток заряда"}, {"ChargingVoltage", "Напряжение заряда"},
    };
    // Builds the edit and up-down of field f and stores them in cmdEdits_ and cmdUpDowns_; the
    // caller places them in its own grid afterwards, so this has to run first. The connected
    // handlers outlive this function and therefore capture f by value, while fields is used only
    // during the build.
    auto makeField = [this, &fields](QWidget* parent, int f) {
        const QString suffix = QString::fromLatin1(fields[f].suffix);
        auto* edit = new TNumberEdit(QStringLiteral("eSetCmd") + suffix, parent);
        // The edit starts blank, so the page shows no number as if it came from the device before
        // one is read or entered.
        edit->clear();
        edit->setMinimumWidth(60);
        auto* upDown = new TUpDown(QStringLiteral("udSetCmd") + suffix, parent);
        edit->SetUpDown(upDown);
        // The two charging fields come last in TCmdField, so one comparison picks them out. They
        // hold whole hundredths: a word of 1250 stands for 12.5. The clock fields are plain
        // integers.
        edit->SetDecimals(f >= kCmdChargingCurrent ? 2 : 0);
        edit->SetMessageHandler([this](const QString& text, const QString&) { Message(text); });
        connect(edit, &TNumberEdit::ValueEntered, this, [this, f](int32_t value) { CmdFieldEntered(f, value); });
        // A refused entry never reached the panel state, so showing the field again puts the last
        // accepted value back in place of the refused text.
        connect(edit, &TNumberEdit::EntryRefused, this, [this, f] { ShowCmdField(f); });
        connect(upDown, &TUpDown::Click, this, [this, f](TUpDownButton) { CmdUpDownClick(f); });
        cmdEdits_[size_t(f)] = edit;
        cmdUpDowns_[size_t(f)] = upDown;
    };

    // Charging current and voltage.
    auto* gbCharging = new QGroupBox(QStringLiteral("Заряд АБ"), sheet);
    gbCharging->setObjectName(QStringLiteral("gbSetCmdCharging"));
    auto* charging = new QGridLayout(gbCharging);
    for (int f = kCmdChargingCurrent; f <= kCmdChargingVoltage; ++f) {
        makeField(gbCharging, f);
        // The two charging fields land in rows 0 and 1, which leaves row 2 for the buttons.
        const int row = f - kCmdChargingCurrent;
        charging->addWidget(new QLabel(QString::fromUtf8(fields[f].caption), gbCharging), row, 0);
        // The label was created inside the addWidget call, so it is fetched back from its grid
        // cell to get its object name.
        charging->itemAtPosition(row, 0)->widget()->setObjectName(QStringLiteral("labSetCmd") +
                                                                  QString::fromLatin1(fields[f].suffix));
        charging->addWidget(cmdEdits_[size_t(f)], row, 1);
        charging->addWidget(cmdUpDowns_[size_t(f)], row, 2);
    }
    auto* getCharging =
        MakeButton(gbCharging, "btnSetCommandGetChargingValue", QStringLiteral("Прочитать из устройства"));
    auto* setCurrent = MakeButton(gbCharging, "btnSetCommandChargingCurrent", QStringLiteral("Установить ток заряда"));
    auto* setVoltage =
        MakeButton(gbCharging, "btnSetCommandChargingVoltage", QStringLiteral("Установить напряжение заряда"));
    auto* chargingButtons = new QHBoxLayout;
    chargingButtons->addWidget(getCharging);
    chargingButtons->addWidget(setCurrent);
    chargingButtons->addWidget(setVoltage);
    chargingButtons->addStretch(1);
    charging->addLayout(chargingButtons, 2, 0, 1, 4);
    // Column 3 holds no field and takes all the spare width, which keeps the labels, edits and
    // up-downs together on the left. The button row spans it too.
    charging->setColumnStretch(3, 1);
    connect(getCharging, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandGetChargingValueClick);
    connect(setCurrent, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandChargingCurrentClick);
    connect(setVoltage, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandChargingVoltageClick);
    column->addWidget(gbCharging);

    // Saving to non-volatile memory.
    auto* gbSave = new QGroupBox(QStringLiteral("Настройки"), sheet);
    gbSave->setObjectName(QStringLiteral("gbSetCmdSaveEeprom"));
    auto* save = new QVBoxLayout(gbSave);
    save->addWidget(MakeNotice(gbSave, "Memo1",
                               {QStringLiteral("Внимание!!! По умолчанию настройки не сохраняются в "),
                                QStringLiteral("энергонезависимой памяти устройства. Для сохранения "),
                                QStringLiteral("настроек необходимо выполнить соответствующую "),
                                QStringLiteral("команду.")}));
    auto* saveButtons = new QHBoxLayout;
    auto* saveSet = MakeButton(gbSave, "btnSetCommandSaveToRomSet", QStringLiteral("Сохранить настройки в Еепром"));
    auto* saveRs485 =
        MakeButton(gbSave, "btnSetCommandSaveToRomSetRs485", QStringLiteral("Сохранить настройки RS485 в Еепром"));
    saveButtons->addWidget(saveSet);
    saveButtons->addWidget(saveRs485);
    saveButtons->addStretch(1);
    save->addLayout(saveButtons);
    connect(saveSet, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandSaveToRomSetClick);
    connect(saveRs485, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandSaveToRomSetRs485Click);
    column->addWidget(gbSave);

    // Device clock.
    auto* gbClock = new QGroupBox(QStringLiteral("Дата/время"), sheet);
    gbClock->setObjectName(QStringLiteral("gbSetCmdDateTime"));
    auto* clock = new QGridLayout(gbClock);
    for (int f = kCmdDay; f <= kCmdSecond; ++f) {
        makeField(gbClock, f);
        auto* label = new QLabel(QString::fromUtf8(fields[f].caption), gbClock);
        label->setObjectName(QStringLiteral("labSetCmd") + QString::fromLatin1(fields[f].suffix));
        // Each clock field takes two grid columns, the edit in 2 * f and its up-down in 2 * f + 1,
        // with the label above both. Seconds (f = 5) end in column 11, which is why the button row
        // below spans 12 columns. Another field would need a wider span.
        clock->addWidget(label, 0, 2 * f, 1, 2);
        clock->addWidget(cmdEdits_[size_t(f)], 1, 2 * f);
        clock->addWidget(cmdUpDowns_[size_t(f)], 1, 2 * f + 1);
    }
    chbSetCmdDateTimeSystemTime = new QCheckBox(QStringLiteral("Системное время"), gbClock);
    chbSetCmdDateTimeSystemTime->setObjectName(QStringLiteral("chbSetCmdDateTimeSystemTime"));
    auto* getClock = MakeButton(gbClock, "btnSetCommandGetDateTime", QStringLiteral("Прочитать из устройства"));
    auto* setClock = MakeButton(gbClock, "btnSetCommandSetDateTime", QStringLiteral("Записать в устройство"));
    auto* clockButtons = new QHBoxLayout;
    clockButtons->addWidget(chbSetCmdDateTimeSystemTime);
    clockButtons->addStretch(1);
    clockButtons->addWidget(getClock);
    clockButtons->addWidget(setClock);
    clock->addLayout(clockButtons, 2, 0, 1, 12);
    connect(getClock, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandGetDateTimeClick);
    connect(setClock, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandSetDateTimeClick);
    column->addWidget(gbClock);

    // Alarm journal.
    auto* gbErase = new QGroupBox(QStringLiteral("Журнал аварий"), sheet);
    gbErase->setObjectName(QStringLiteral("gbSetCmdAlarmErase"));
    auto* erase = new QVBoxLayout(gbErase);
    erase->addWidget(MakeNotice(gbErase, "Memo2",
                                {QStringLiteral("Внимание!!! Журнал аварий ведётся в приборе. Для "),
                                 QStringLiteral("стирания журнала аварий необходимо выполнить "),
                                 QStringLiteral("соответствующую команду.")}));
    auto* eraseButton = MakeButton(gbErase, "btnSetCommandAlarmDataErase", QStringLiteral("Очистить журнал аварий"));
    auto* eraseRow = new QHBoxLayout;
    eraseRow->addWidget(eraseButton);
    eraseRow->addStretch(1);
    erase->addLayout(eraseRow);
    connect(eraseButton, &QPushButton::clicked, this, &TFormDcacBox::btnSetCommandAlarmDataEraseClick);
    column->addWidget(gbErase);
    // The stretch at the end takes the spare height, so the groups stay at the top of the sheet.
    column->addStretch(1);
}

// ---------------------------------------------------------------------------
// Fields

uint16_t& TFormDcacBox::CmdField(int field) {
    // Returns a reference into the bundle's panel state, so a write through it changes what the
    // set commands later send. The edits are only a view of these words. The default branch serves
    // the charging voltage, and any index outside the enumeration would land there too.
    TDcacBoxPanelState& s = state_;
    switch (field) {
    case kCmdDay: return s.day;
    case kCmdMonth: return s.month;
    case kCmdYear: return s.year;
    case kCmdHour: return s.hour;
    case kCmdMinute: return s.minute;
    case kCmdSecond: return s.second;
    case kCmdChargingCurrent: return s.chargingCurrent;
    default: return s.chargingVoltage;
    }
}

void TFormDcacBox::ShowCmdField(int field) {
    // Only the text is renewed from the state; the up-down's position is left alone.
    const uint16_t v = CmdField(field);
    cmdEdits_[size_t(field)]->ShowValueText(field >= kCmdChargingCurrent ? UnsignedScaledText(v, 2)
                                                                         : QString::number(v));
}

void TFormDcacBox::CmdFieldEntered(int field, int32_t value) {
    // The word is stored without a range test of its own. The limits are applied when a command is
    // given: by the charging handlers against the device's limit blocks, and by ClockSeconds for
    // the clock.
    CmdField(field) = uint16_t(value);
    ShowCmdField(field);
}

// A step of the up-down takes the same way as a typed entry, so the state and the shown text
// change together.
void TFormDcacBox::CmdUpDownClick(int field) { CmdFieldEntered(field, cmdUpDowns_[size_t(field)]->Position()); }

// ---------------------------------------------------------------------------
// Commands

void TFormDcacBox::btnDeviceOnOffClick() {
    if (RefuseUnavailable()) return;
    // The command is the opposite of the state the device last reported. The flag is taken once,
    // so the question and the command always speak of the same direction, even if a new status
    // arrives while the question is open.
    const bool on = (data_.info[kVk5170RegStatus] & kVk5170StatusOn) != 0;
    // Only Yes gives the command (No, Esc and closing the box do not).
    SendCommand(on ? kDcacSwitchOff : kDcacSwitchOn, 0, QString::fromUtf8(on ? kDcacAskOff : kDcacAskOn));
}

// This command and the three below carry no value, so their data is 0 and nothing has to be read
// from the device or checked against limits first.
void TFormDcacBox::btnDeviceNewCycleClick() { SendCommand(kDcacNewCycle, 0, QString()); }
void TFormDcacBox::btnSetCommandSaveToRomSetClick() { SendCommand(kDcacSaveSettings, 0, QString()); }
void TFormDcacBox::btnSetCommandSaveToRomSetRs485Click() { SendCommand(kDcacSaveRs485, 0, QString()); }
void TFormDcacBox::btnSetCommandAlarmDataEraseClick() { SendCommand(kDcacEraseAlarms, 0, QString()); }

void TFormDcacBox::btnSetCommandGetChargingValueClick() {
    if (RefuseUnavailable()) return;
    // The values and their limits come from the settings block and both limit
    // blocks, each received whole in this run (since the port opened and
    // since the inverter came back after its time-outs).
    for (uint16_t block : {kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax})
        if (!Arrived(block)) return Message(QString::fromUtf8(kDcacChargingNotReceived));
    // The charging voltage of this page is the absorption voltage word of the settings block, and
    // its limits come from the same word of the limit blocks. Values typed into the two fields
    // before are overwritten.
    state_.chargingCurrent = data_.config[kVk5170WordChargingCurrent];
    state_.chargingVoltage = data_.config[kVk5170WordAbsorptionVoltage];
    TUpDown* current = cmdUpDowns_[kCmdChargingCurrent];
    // The range goes in before the position, so that the position is set against the limits just
    // received and not against those of an earlier read.
    current->SetRange(data_.configMin[kVk5170WordChargingCurrent], data_.configMax[kVk5170WordChargingCurrent]);
    // With two decimals a step of 100 is 1.00 for the current; the voltage's step of 10 below is
    // 0.10.
    current->SetIncrement(100);
    current->SetPosition(state_.chargingCurrent);
    TUpDown* voltage = cmdUpDowns_[kCmdChargingVoltage];
    voltage->SetRange(data_.configMin[kVk5170WordAbsorptionVoltage], data_.configMax[kVk5170WordAbsorptionVoltage]);
    voltage->SetIncrement(10);
    voltage->SetPosition(state_.chargingVoltage);
    ShowCmdField(kCmdChargingCurrent);
    ShowCmdField(kCmdChargingVoltage);
    // Set last, once both fields hold device values. The run number ties them to this connection:
    // ChargingValueCurrent compares it with the current run, so the values expire by themselves
    // when a new run begins and nobody has to clear the flag.
    chargingRead_ = true;
    chargingRun_ = ArrivalRun();
}

bool TFormDcacBox::ChargingValueCurrent() {
    // A value read before the port was opened again, or before the inverter
    // came back after its time-outs, is an earlier run's: it is read anew
    // (with this run's limits) before it goes out.
    if (!chargingRead_ || chargingRun_ != ArrivalRun()) {
        Message(QString::fromUtf8(kDcacChargingNotRead));
        return false;
    }
    // The run alone is not enough, since the caller compares the value with the limit blocks as
    // they are now; each block must still be whole at this moment.
    for (uint16_t block : {kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax}) {
        if (Arrived(block)) continue;
        Message(QString::fromUtf8(kDcacChargingNotReceived));
        return false;
    }
    return true;
}

void TFormDcacBox::btnSetCommandChargingCurrentClick() {
    if (RefuseUnavailable()) return;
    // Only a value read from the device in this run, within the device's own limits.
    if (!ChargingValueCurrent()) return;
    // This is the field's present value, including what the user typed or stepped to after reading
    // it. The limits are taken from the data record and not from the up-down, which keeps those of
    // the last read.
    const uint16_t v = state_.chargingCurrent;
    const uint16_t lo = data_.configMin[kVk5170WordChargingCurrent];
    const uint16_t hi = data_.configMax[kVk5170WordChargingCurrent];
    // Both limits are themselves allowed: with limits of 1000 and 5000, 5000 goes out and 5001 is
    // refused. A refused value stays in the field for correction.
    if (v < lo || v > hi) return Message(QString::fromUtf8(kDcacChargingOutOfRange));
    SendCommand(kDcacSetChargingCurrent, v, QString());
}

void TFormDcacBox::btnSetCommandChargingVoltageClick() {
    if (RefuseUnavailable()) return;
    // The same order as for the current: the link, then the age of the value, then its limits.
    // Each step relies on the one before, because limits of an earlier run say nothing about the
    // device now.
    if (!ChargingValueCurrent()) return;
    const uint16_t v = state_.chargingVoltage;
    const uint16_t lo = data_.configMin[kVk5170WordAbsorptionVoltage];
    const uint16_t hi = data_.configMax[kVk5170WordAbsorptionVoltage];
    if (v < lo || v > hi) return Message(QString::fromUtf8(kDcacChargingOutOfRange));
    SendCommand(kDcacSetChargingVoltage, v, QString());
}

void TFormDcacBox::btnSetCommandGetDateTimeClick() {
    if (RefuseUnavailable()) return;
    // The clock is the 32-bit pair 0x0008-0x0009, low word first in the image.
    const uint32_t seconds = uint32_t(data_.info[8]) | (uint32_t(data_.info[9]) << 16);
    // With info[8] = 0x5180 and info[9] = 1 the count is 0x15180 = 86400, one day after the start
    // that ClockSeconds counts from. The words are widened before the shift, so a high word from
    // 0x8000 up does not run into a sign bit.
    const TDeviceDateTime t = DeviceSecondsToDateTime(seconds);
    TDcacBoxPanelState& s = state_;
    s.year = uint16_t(t.year);
    s.month = uint16_t(t.month);
    s.day = uint16_t(t.day);
    // The weekday has no field on this page and takes no part in the seconds sent back to the
    // device.
    s.weekday = uint16_t(t.weekday);
    s.hour = uint16_t(t.hour);
    s.minute = uint16_t(t.minute);
    s.second = uint16_t(t.second);
    // One row for each clock field, in TCmdField order from the day to the seconds. The day's
    // range is 31 whatever the month, so a date such as 31 April can be set here and is refused
    // only by ClockSeconds.
    const int32_t ranges[6][2] = {{1, 31}, {1, 12}, {2000, 2100}, {0, 23}, {0, 59}, {0, 59}};
    for (int f = kCmdDay; f <= kCmdSecond; ++f) {
        TUpDown* u = cmdUpDowns_[size_t(f)];
        u->SetRange(ranges[f][0], ranges[f][1]);
        u->SetIncrement(1);
        // The position is read back through CmdField, so the state has to be filled from the
        // device's clock before this loop.
        u->SetPosition(CmdField(f));
    }
    for (int f = kCmdDay; f <= kCmdSecond; ++f) ShowCmdField(f);
}

void TFormDcacBox::btnSetCommandSetDateTimeClick() {
    if (RefuseUnavailable()) return;
    TDcacBoxPanelState& s = state_;
    // Without the check mark the state goes out as last read or entered. The clock does not run on
    // in these fields, so a time read a minute ago is sent a minute late unless it is changed.
    if (chbSetCmdDateTimeSystemTime->isChecked()) {
        // The PC's time goes into the fields; the edits keep their texts.
        const QDateTime now = Now();
        // All parts come from the single moment held in now; separate readings could straddle
        // midnight and join the old date to the new time.
        s.year = uint16_t(now.date().year());
        s.month = uint16_t(now.date().month());
        s.day = uint16_t(now.date().day());
        s.hour = uint16_t(now.time().hour());
        s.minute = uint16_t(now.time().minute());
        s.second = uint16_t(now.time().second());
        // Kept in the state only: the device's clock counts whole seconds, so the fraction is not
        // sent.
        s.millisecond = uint16_t(now.time().msec());
    }
    // Fields never read nor set (zero) and dates the calendar lacks are refused.
    uint32_t seconds = 0;
    if (!ClockSeconds(s.year, s.month, s.day, s.hour, s.minute, s.second, seconds))
        return Message(QString::fromUtf8(kDcacBadClock));
    // Date and time travel as one 32-bit count in a single command, so the device cannot receive a
    // new date with an old time.
    SendCommand(kDcacSetClock, seconds, QString());
}

}  // namespace kelvora
