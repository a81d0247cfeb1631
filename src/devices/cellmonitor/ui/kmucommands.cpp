// The cell-monitor panel's command sheets and alarm journal: calibration and
// charge commands with their entered values, the device clock, the device's
// protected mode (entered with a four-character password that the device
// checks itself) and the reading of the 768 journal records.
#include <limits>

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/cellmonitor/bmstexts.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "link/deviceprofile.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

const QString kNotProtectedText = QStringLiteral("Для изменения значения параметра\r\nнеобходимо войти в защищённый режим");
const QString kPasswordNotProtectedText = QStringLiteral("Для изменения пароля\r\nнеобходимо войти в защищённый режим");
const QString kNotEnteredText = QStringLiteral("Значение параметра не установлено");
const QString kPasswordLengthText = QStringLiteral("Длина пароля должна составлять 4 символа");
const QString kBadDateText = QStringLiteral("Неверные дата или время");
const QString kZeroCalibrationText =
    QStringLiteral("Ток калибровки не может быть равен нулю.\r\nДля калибровки нуля датчика тока\r\n"
                   "нажмите \"Установить ноль датчика тока\"");

// Describes one value box. The upper limit is inclusive and counts stored units: 10000000 with
// three decimals is 10000,000. The lower limit is 0 for each row and is tested in
// CommandValueEnter.
struct TCommandEntry {
    const char* edit;
    const char* upDown;
    uint16_t code;
    int32_t upper;
    const char* range;
};
// The four command values: calibration current, current charge, full charge
// (А, А*ч, x 10^3) and cycle count.
constexpr TCommandEntry kEntries[4] = {
    {"eSetCmdCaliberCurrent", "udSetCmdCaliberCurrent", kKmuCmdCalibrateCurrent, 10000000,
     "Диапазон значения должен быть от 0 до 10000,000"},
    {"eSetCmdSetSoc", "udSetCmdSetSoc", kKmuCmdSetCharge, 10000000, "Диапазон значения должен быть от 0 до 10000,000"},
    {"eSetCmdSetFcc", "udSetCmdSetFcc", kKmuCmdSetFullCharge, 10000000,
     "Диапазон значения должен быть от 0 до 10000,000"},
    {"eSetCmdSetCycle", "udSetCmdSetCycle", kKmuCmdSetCycleCount, 10000, "Диапазон значения должен быть от 0 до 10000"},
};

// Ties one box of the clock sheet to its place in the stored date and time. The boxes stand in the
// order day, month, year, while the stored array begins with the year, so the two indexes must not
// be mixed up.
struct TDateField {
    const char* edit;
    const char* upDown;
    const char* caption;
    int entry;   // index in the panel state's date and time
    int minimum;
    int maximum;
};
// Row 0, the day, belongs to stored entry 2. Entries 3 (weekday) and 7 (milliseconds) have no box.
// The day goes up to 31 whatever the month; whether the date exists is checked when the clock is
// sent.
constexpr TDateField kDateFields[6] = {
    {"eSetCmdDateTimeDay", "udSetCmdDateTimeDay", "День", 2, 1, 31},
    {"eSetCmdDateTimeMonth", "udSetCmdDateTimeMonth", "Месяц", 1, 1, 12},
    {"eSetCmdDateTimeYear", "udSetCmdDateTimeYear", "Год", 0, 2000, 2100},
    {"eSetCmdDateTimeHour", "udSetCmdDateTimeHour", "Часы", 4, 0, 23},
    {"eSetCmdDateTimeMinute", "udSetCmdDateTimeMinute", "Минуты", 5, 0, 59},
    {"eSetCmdDateTimeSecond", "udSetCmdDateTimeSecond", "Секунды", 6, 0, 59},
};

// Returns a reference into the panel state, so writing to the result changes the state. The
// numbers follow the rows of kEntries and the bits of commandEntryFlags; a new order there needs a
// new order here. Numbers other than 0 to 2 fall through to the cycle count, so the number must be
// checked beforehand.
int32_t& EntryField(TKmuPanelState& s, int entry) {
    switch (entry) {
    case 0: return s.calibrationCurrentEntry;
    case 1: return s.stateOfChargeEntry;
    case 2: return s.fullChargeEntry;
    default: return s.cycleCountEntry;
    }
}

// The object name is more than a label: BuildCalibrationSheet finds its buttons by it when it
// connects them.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QPlainTextEdit* Notice(QWidget* parent, const char* name, const QStringList& lines) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    return memo;
}

}  // namespace

// The first character goes into the lowest byte: "1234" becomes 0x34333231. Missing characters
// leave zero bytes, characters after the fourth are ignored, and of each character only the low
// eight bits are kept. AskPassword lets just four-character texts get this far.
uint32_t PackKmuPassword(const QString& text) {
    uint32_t packed = 0;
    for (int k = 0; k < 4 && k < text.size(); ++k) packed |= uint32_t(text.at(k).unicode() & 0xFF) << (8 * k);
    return packed;
}

// ---------------------------------------------------------------------------
// Sheets

void TFormKmu::BuildCalibrationSheet(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    auto* gbCalibr = new QGroupBox(QStringLiteral("Калибровка датчика тока"), sheet);
    gbCalibr->setObjectName(QStringLiteral("gbSetCmdCaliberCurrent"));
    auto* g = new QGridLayout(gbCalibr);
    auto* gbCharge = new QGroupBox(QStringLiteral("Уровень заряда"), sheet);
    gbCharge->setObjectName(QStringLiteral("gbSetCmdCharge"));
    auto* gc = new QGridLayout(gbCharge);
    auto* gbCycle = new QGroupBox(QStringLiteral("Количество циклов заряда"), sheet);
    gbCycle->setObjectName(QStringLiteral("gbSetCmdCycle"));
    auto* gy = new QGridLayout(gbCycle);
    // One parent for each row of kEntries, in the same order; current charge and full charge share
    // a group box.
    QWidget* parents[4] = {gbCalibr, gbCharge, gbCharge, gbCycle};
    for (int k = 0; k < 4; ++k) {
        auto* e = new TNumberEdit(QString::fromLatin1(kEntries[k].edit), parents[k]);
        auto* ud = new TUpDown(QString::fromLatin1(kEntries[k].upDown), parents[k]);
        // The up-down does not limit the value to what the command takes. That test is made in
        // CommandValueEnter, which answers an excess with the range message.
        ud->SetRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        ud->SetIncrement(1);
        ud->SetPosition(0);
        ud->hide();   // the whole 32-bit range: entry only
        e->SetUpDown(ud);
        // The same number of decimals is used when the value is written back as text, so what was
        // typed and what is shown have one scale.
        e->SetDecimals(uint8_t(BmsCommandValueFormats[k].decimals));
        e->SetMessageHandler([this](const QString& text, const QString& caption) {
            Ask(text, TPanelButtons::Ok, caption);
        });
        e->clear();
        eSetCmdValue[size_t(k)] = e;
        udSetCmdValue[size_t(k)] = ud;
        // Every key typed withdraws the value until Enter accepts it again.
        connect(e, &QLineEdit::textEdited, this,
                [this, k] { state_.commandEntryFlags &= uint16_t(~(1u << k)); });
        // This has to run before ValueEntered or EntryRefused. It withdraws the old acceptance, so
        // that only a good value sets the bit again, and notes whether the box was blank, which
        // CommandValueRefused needs to tell a deleted value from text that is no number.
        connect(e, &TNumberEdit::EnterPressed, this, [this, k] {
            state_.commandEntryFlags &= uint16_t(~(1u << k));
            entryWasEmpty_ = eSetCmdValue[size_t(k)]->text().trimmed().isEmpty();
        });
        connect(e, &TNumberEdit::ValueEntered, this, [this, k](int32_t value) {
            // CommandValueEnter takes just the entry number and picks the value up from this
            // member, so it must be stored before the call.
            entryValue_ = value;
            CommandValueEnter(k);
        });
        connect(e, &TNumberEdit::EntryRefused, this, [this, k] { CommandValueRefused(k); });
    }
    g->addWidget(new QLabel(QStringLiteral("Ток АБ, А"), gbCalibr), 0, 0);
    g->addWidget(eSetCmdValue[0], 0, 1);
    g->addWidget(Button(gbCalibr, "btnSetCommandCaliberCurrentNull", QStringLiteral("Установить ноль датчика тока")),
                 1, 0, 1, 2);
    g->addWidget(Button(gbCalibr, "btnSetCommandCaliberCurrent", QStringLiteral("Установить ток")), 2, 0, 1, 2);
    g->addWidget(Notice(gbCalibr, "Memo3",
                        {QStringLiteral("Внимание!!!"), QString(),
                         QStringLiteral("При калибровке нуля датчика тока ток через АБ должен "),
                         QStringLiteral("быть равен нулю. Отключите нагрузку и зарядное "),
                         QStringLiteral("устройство от АБ. "), QStringLiteral("Нажмите соответствующую кнопку."),
                         QString(), QStringLiteral("При калибровке измерения датчка тока подключите "),
                         QStringLiteral("нагрузку или зарядное устройство к АБ."),
                         QStringLiteral("Измерьте значение тока и введите его в нижнее поле. "),
                         QStringLiteral("Нажмите соответствующую кнопку.")}),
                 0, 2, 3, 1);
    // On screen the full charge (entry 2) stands above the current charge (entry 1); the row in
    // the grid says nothing about the entry number.
    gc->addWidget(new QLabel(QStringLiteral("Полный заряд АБ, А*ч"), gbCharge), 0, 0);
    gc->addWidget(eSetCmdValue[2], 0, 1);
    gc->addWidget(Button(gbCharge, "btnSetCommandSetFcc", QStringLiteral("Установить полный заряд")), 0, 2);
    gc->addWidget(new QLabel(QStringLiteral("Текущий заряд АБ, А*ч"), gbCharge), 1, 0);
    gc->addWidget(eSetCmdValue[1], 1, 1);
    gc->addWidget(Button(gbCharge, "btnSetCommandSetSoc", QStringLiteral("Установить текущий заряд")), 1, 2);
    gy->addWidget(new QLabel(QStringLiteral("Количество циклов"), gbCycle), 0, 0);
    gy->addWidget(eSetCmdValue[3], 0, 1);
    gy->addWidget(Button(gbCycle, "btnSetCommandSetCycle", QStringLiteral("Установить количество циклов")), 0, 2);
    column->addWidget(gbCalibr);
    column->addWidget(gbCharge);
    column->addWidget(gbCycle);
    column->addStretch(1);

    // The lookup is by text, so a name that differs from the one given to Button() above compiles,
    // but findChild then returns null and the button stays unconnected. The search covers the
    // group boxes inside the sheet too.
    auto on = [this, sheet](const char* name, void (TFormKmu::*handler)()) {
        connect(sheet->findChild<QPushButton*>(QString::fromLatin1(name)), &QPushButton::clicked, this, handler);
    };
    on("btnSetCommandCaliberCurrentNull", &TFormKmu::btnSetCommandCaliberCurrentNullClick);
    on("btnSetCommandCaliberCurrent", &TFormKmu::btnSetCommandCaliberCurrentClick);
    on("btnSetCommandSetSoc", &TFormKmu::btnSetCommandSetSocClick);
    on("btnSetCommandSetFcc", &TFormKmu::btnSetCommandSetFccClick);
    on("btnSetCommandSetCycle", &TFormKmu::btnSetCommandSetCycleClick);
}

void TFormKmu::BuildClockSheet(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    auto* gbDateTime = new QGroupBox(QStringLiteral("Дата/время"), sheet);
    gbDateTime->setObjectName(QStringLiteral("gbSetCmdDateTime"));
    auto* g = new QGridLayout(gbDateTime);
    for (int k = 0; k < 6; ++k) {
        const TDateField& f = kDateFields[k];
        auto* e = new TNumberEdit(QString::fromLatin1(f.edit), gbDateTime);
        auto* ud = new TUpDown(QString::fromLatin1(f.upDown), gbDateTime);
        ud->SetRange(f.minimum, f.maximum);
        ud->SetIncrement(1);
        e->SetUpDown(ud);
        e->SetDecimals(0);
        e->setMinimumWidth(60);
        e->SetMessageHandler([this](const QString& text, const QString& caption) {
            Ask(text, TPanelButtons::Ok, caption);
        });
        e->clear();
        eSetCmdDateTime[size_t(k)] = e;
        udSetCmdDateTime[size_t(k)] = ud;
        // Three fields stand side by side, each with its caption above it. For the minutes, k = 4:
        // caption in row 2, edit in row 3, both in column 2, and the up-down in row 3, column 3.
        g->addWidget(new QLabel(QString::fromUtf8(f.caption), gbDateTime), (k / 3) * 2, (k % 3) * 2);
        g->addWidget(e, (k / 3) * 2 + 1, (k % 3) * 2);
        g->addWidget(ud, (k / 3) * 2 + 1, (k % 3) * 2 + 1);
        connect(e, &TNumberEdit::ValueEntered, this, [this, k](int32_t) { DateTimeEnter(k); });
        // A refused text changes nothing in the state; the box goes back to the last stored
        // number.
        connect(e, &TNumberEdit::EntryRefused, this, [this, k] {
            const TDateField& d = kDateFields[k];
            eSetCmdDateTime[size_t(k)]->ShowValueText(QString::number(state_.dateTimeEntry[size_t(d.entry)]));
        });
        // An arrow click and a typed value take separate paths, DateTimeStep and DateTimeEnter,
        // and both end in the same stored entry.
        connect(ud, &TUpDown::Click, this, [this, k](TUpDownButton) { DateTimeStep(k); });
    }
    chbSetCmdDateTimeSystemTime = new QCheckBox(QStringLiteral("Системное время"), gbDateTime);
    chbSetCmdDateTimeSystemTime->setObjectName(QStringLiteral("chbSetCmdDateTimeSystemTime"));
    g->addWidget(chbSetCmdDateTimeSystemTime, 4, 0, 1, 6);
    auto* get = Button(gbDateTime, "btnSetCommandGetDateTime", QStringLiteral("Прочитать из устройства"));
    auto* set = Button(gbDateTime, "btnSetCommandSetDateTime", QStringLiteral("Записать в устройство"));
    g->addWidget(get, 5, 0, 1, 3);
    g->addWidget(set, 5, 3, 1, 3);
    connect(get, &QPushButton::clicked, this, &TFormKmu::btnSetCommandGetDateTimeClick);
    connect(set, &QPushButton::clicked, this, &TFormKmu::btnSetCommandSetDateTimeClick);
    column->addWidget(gbDateTime);

    auto* gbJournal = new QGroupBox(QStringLiteral("Журнал аварий"), sheet);
    gbJournal->setObjectName(QStringLiteral("gbSetCmdJournal"));
    auto* gj = new QVBoxLayout(gbJournal);
    gj->addWidget(Notice(gbJournal, "Memo1",
                         {QStringLiteral("Внимание!!! Журнал аварий ведётся в приборе. Для "),
                          QStringLiteral("стирания журнала аварий необходимо выполнить "),
                          QStringLiteral("соответствующую команду.")}));
    auto* erase = Button(gbJournal, "btnSetCommandAlarmDataErase", QStringLiteral("Очистить журнал аварий"));
    gj->addWidget(erase);
    connect(erase, &QPushButton::clicked, this, &TFormKmu::btnSetCommandAlarmDataEraseClick);
    column->addWidget(gbJournal);
    column->addStretch(1);
}

void TFormKmu::BuildPasswordSheet(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    auto* gb = new QGroupBox(QStringLiteral("Пароль"), sheet);
    gb->setObjectName(QStringLiteral("gbSetCmdPassword"));
    auto* row = new QHBoxLayout(gb);
    // The starting caption; ShowProtectedMode changes it as the device's mode changes, which is
    // why the button is kept as a member.
    btnSetCommandPasswordInOut = Button(gb, "btnSetCommandPasswordInOut", QStringLiteral("Войти"));
    btnSetCommandPasswordNew = Button(gb, "btnSetCommandPasswordNew", QStringLiteral("Новый пароль"));
    row->addWidget(btnSetCommandPasswordInOut);
    row->addWidget(btnSetCommandPasswordNew);
    row->addStretch(1);
    column->addWidget(gb);
    column->addStretch(1);
    connect(btnSetCommandPasswordInOut, &QPushButton::clicked, this, &TFormKmu::btnSetCommandPasswordInOutClick);
    connect(btnSetCommandPasswordNew, &QPushButton::clicked, this, &TFormKmu::btnSetCommandPasswordNewClick);
}

void TFormKmu::BuildErrorListPage() {
    pnlErrorList = MakePage("pnlErrorList");
    SetPage(kPageErrorList, pnlErrorList);
    auto* column = new QVBoxLayout(pnlErrorList);
    reErrorList = new QPlainTextEdit(pnlErrorList);
    reErrorList->setObjectName(QStringLiteral("reErrorList"));
    reErrorList->setReadOnly(true);
    // Each record stays on one line, however long; the horizontal scroll bar reaches the rest.
    reErrorList->setLineWrapMode(QPlainTextEdit::NoWrap);
    reErrorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reErrorList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Lucida Console"), 9);
    // If the named font is not installed, the hint asks for another one of fixed pitch, so that
    // characters of different lines still stand under each other.
    font.setStyleHint(QFont::Monospace);
    reErrorList->setFont(font);
    reErrorList->setPlainText(KmuJournalHeader());
    column->addWidget(reErrorList, 1);
    auto* row = new QHBoxLayout;
    btnErrorListReceive = Button(pnlErrorList, "btnErrorListReceive", QStringLiteral("Прочитать"));
    btnErrorListClear = Button(pnlErrorList, "btnErrorListClear", QStringLiteral("Очистить поле"));
    btnErrorListErase = Button(pnlErrorList, "btnErrorListErase", QStringLiteral("Очистить журнал"));
    row->addWidget(btnErrorListReceive);
    row->addWidget(btnErrorListClear);
    row->addWidget(btnErrorListErase);
    row->addStretch(1);
    column->addLayout(row);
    connect(btnErrorListReceive, &QPushButton::clicked, this, &TFormKmu::btnErrorListReceiveClick);
    connect(btnErrorListClear, &QPushButton::clicked, this, &TFormKmu::btnErrorListClearClick);
    connect(btnErrorListErase, &QPushButton::clicked, this, &TFormKmu::btnErrorListEraseClick);
    journalFlush_ = new QTimer(this);
    journalFlush_->setObjectName(QStringLiteral("tmrJournalFlush"));
    // Fires once for each batch: AppendJournalLine starts it with the first waiting line, and
    // FlushJournal writes all that has gathered by then.
    journalFlush_->setSingleShot(true);
    journalFlush_->setInterval(50);
    connect(journalFlush_, &QTimer::timeout, this, &TFormKmu::FlushJournal);
}

// ---------------------------------------------------------------------------
// Protected mode

bool TFormKmu::RefuseNotProtected(const QString& text) {
    // True means refused, and the caller must return. Callers test RefuseUnavailable first, joined
    // by ||, so the mode is looked at only when the device can be used.
    if (BmsProtectedMode(data_)) return false;
    Message(text);
    return true;
}

void TFormKmu::TrackProtectedMode() {
    const uint16_t mode = data_.measureRead[kBmsMeasureBatteryMode];
    // The whole mode word is compared, so a change in a bit other than the protected-mode bit also
    // raises the flag. The flag then stays up until ShowProtectedMode takes it, and a change
    // between two displays is not lost.
    if (mode == state_.batteryModeLast) return;
    state_.batteryModeLast = mode;
    state_.batteryModeChanged |= 1;
}

void TFormKmu::ShowProtectedMode() {
    if (!(state_.batteryModeChanged & 1)) return;
    // Taken once: without this the texts and icon would be worked out again on each call although
    // nothing had changed.
    state_.batteryModeChanged &= uint16_t(~1u);
    const bool on = (state_.batteryModeLast & kKmuProtectedModeBit) != 0;
    const int image = on ? kKmuKeyModeOn : kKmuKeyModeOff;
    // Other bits of the word can raise the flag too, so the icon is replaced only if the
    // protected-mode bit really changed it. The remembered image is updated together with the
    // button, never without it.
    if (image != keyModeImage_ && tbtnDeviceKeyMode) {
        keyModeImage_ = image;
        tbtnDeviceKeyMode->setIcon(style()->standardIcon(on ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
    }
    btnSetCommandPasswordInOut->setText(on ? QStringLiteral("Выйти") : QStringLiteral("Войти"));
}

// False has two causes: the prompt gave no text, which passes without a message, or the length was
// wrong, which is reported. The packed value is written only when the result is true.
bool TFormKmu::AskPassword(QWidget* button, bool allowAllChars, uint32_t& packed) {
    std::optional<QString> typed = AskDevicePassword(button, allowAllChars, 4);
    if (!typed) return false;
    QString& text = *typed;
    const qsizetype length = text.size();
    if (length != 4) {
        // Overwritten before the message goes up, so that the refused text does not wait in memory
        // behind it.
        text.fill(QChar(0));
        Message(kPasswordLengthText);
        return false;
    }
    // The text lives only until it is packed into the request.
    packed = PackKmuPassword(text);
    text.fill(QChar(0));
    return true;
}

void TFormKmu::btnSetCommandPasswordInOutClick() {
    if (RefuseUnavailable()) return;
    // The direction comes from the mode the device reported, not from the button's caption.
    // Queuing the command changes neither of them: the caption follows when a new mode word
    // reaches TrackProtectedMode and ShowProtectedMode.
    if (BmsProtectedMode(data_)) {
        QueueCommand(kKmuCmdLeaveProtected, 0);
        return;
    }
    uint32_t packed = 0;
    if (!AskPassword(btnSetCommandPasswordInOut, true, packed)) return;
    QueueCommand(kKmuCmdEnterProtected, packed);
}

// Needs protected mode, unlike entering it. The prompt is opened with allowAllChars false here and
// true for entering.
void TFormKmu::btnSetCommandPasswordNewClick() {
    if (RefuseUnavailable() || RefuseNotProtected(kPasswordNotProtectedText)) return;
    uint32_t packed = 0;
    if (!AskPassword(btnSetCommandPasswordNew, false, packed)) return;
    QueueCommand(kKmuCmdSetPassword, packed);
}

// ---------------------------------------------------------------------------
// Commands

void TFormKmu::CommandValueEnter(int entry) {
    if (entry < 0 || entry >= 4) return;
    const TCommandEntry& e = kEntries[entry];
    int32_t& field = EntryField(state_, entry);
    const int32_t value = entryValue_;
    // Both limits are included: 10000000 is taken for the calibration current, 10000001 is not. An
    // excess is not cut down to the limit; the value becomes 0 and its flag stays off, so that
    // SendValueCommand won't send it.
    if (value < 0 || value > e.upper) {
        udSetCmdValue[size_t(entry)]->SetPosition(0);
        field = 0;
        Message(QString::fromUtf8(e.range));
    } else {
        udSetCmdValue[size_t(entry)]->SetPosition(value);
        field = value;
        // This is the only place that sets an entry's flag, and SendValueCommand sends nothing
        // without it.
        state_.commandEntryFlags |= uint16_t(1u << entry);
    }
    // Shows what was stored, not what was typed. With three decimals, a stored 12500 stands for
    // 12.5, and after a refusal the box shows zero.
    eSetCmdValue[size_t(entry)]->ShowValueText(SignedScaledText(field, BmsCommandValueFormats[entry].decimals));
}

void TFormKmu::CommandValueRefused(int entry) {
    if (entry < 0 || entry >= 4) return;
    int32_t& field = EntryField(state_, entry);
    // A blank box clears the stored value. Other text leaves it as it was, and the old number
    // comes back into the box, but its flag is already off: it must be confirmed with Enter before
    // it can be sent.
    if (entryWasEmpty_) {
        // "Нет данных" was shown: the value is gone.
        udSetCmdValue[size_t(entry)]->SetPosition(0);
        field = 0;
    } else {
        // Text that is no number is never taken (and never sent as 0).
        Message(kNotEnteredText);
    }
    eSetCmdValue[size_t(entry)]->ShowValueText(SignedScaledText(field, BmsCommandValueFormats[entry].decimals));
}

void TFormKmu::SendValueCommand(int entry, uint16_t code) {
    // The order decides what the user is told: an unavailable device first, then missing protected
    // mode, and only then a value that was not accepted.
    if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedText)) return;
    if (!(state_.commandEntryFlags & (1u << entry))) {
        Message(kNotEnteredText);
        return;
    }
    // The cast keeps the number, since an accepted value lies between 0 and the row's upper limit.
    // The flag stays set, so the same value can be sent again without typing it anew.
    QueueCommand(code, uint32_t(EntryField(state_, entry)));
}

// Sends the calibration command with a fixed 0 and neither reads nor changes the value in the
// current box.
void TFormKmu::btnSetCommandCaliberCurrentNullClick() {
    if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedText)) return;
    QueueCommand(kKmuCmdCalibrateCurrent, 0);
}

void TFormKmu::btnSetCommandCaliberCurrentClick() {
    // The calibration command with 0 is the zero-point calibration, which
    // needs no current through the pack: it has its own button.
    if ((state_.commandEntryFlags & 1u) && state_.calibrationCurrentEntry == 0) {
        // Same order of refusals as in SendValueCommand, so that the hint about zero appears only
        // when a command could really be sent.
        if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedText)) return;
        Message(kZeroCalibrationText);
        return;
    }
    // A box that was never confirmed also holds 0 but has no flag, so it comes here and gets the
    // message that no value is set, not the one about zero.
    SendValueCommand(0, kKmuCmdCalibrateCurrent);
}
// The entry number and command code in these three calls must belong together as in kEntries; a
// wrong pair would send one box's value under another command.
void TFormKmu::btnSetCommandSetSocClick() { SendValueCommand(1, kKmuCmdSetCharge); }
void TFormKmu::btnSetCommandSetFccClick() { SendValueCommand(2, kKmuCmdSetFullCharge); }
void TFormKmu::btnSetCommandSetCycleClick() { SendValueCommand(3, kKmuCmdSetCycleCount); }

void TFormKmu::btnSetCommandAlarmDataEraseClick() {
    if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedText)) return;
    // Concerns the journal in the device; the lines already listed on the page are not touched
    // here.
    QueueCommand(kKmuCmdEraseJournal, 0);
}

void TFormKmu::ShowCommandConfirmation(uint8_t exceptionCode) {
    // Shown after the dispatch has returned, so that the line goes on
    // while the box is open. The device refuses a command with an exception
    // reply.
    const QString text =
        exceptionCode != 0 ? QStringLiteral("Ошибка выполнения команды") : QStringLiteral("Команда выполнена");
    // The text is captured by value because the local variable is gone when the timer fires. With
    // this form as the context object, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this, text] { Message(text); });
}

// ---------------------------------------------------------------------------
// Clock

void TFormKmu::ShowDateTimeEdits() {
    for (int k = 0; k < 6; ++k) {
        const TDateField& f = kDateFields[k];
        const int value = state_.dateTimeEntry[size_t(f.entry)];
        // The range goes in before the position, so that the position is set against this field's
        // own limits.
        udSetCmdDateTime[size_t(k)]->SetRange(f.minimum, f.maximum);
        udSetCmdDateTime[size_t(k)]->SetPosition(value);
        eSetCmdDateTime[size_t(k)]->ShowValueText(QString::number(value));
    }
}

void TFormKmu::DateTimeEnter(int field) {
    const TDateField& f = kDateFields[field];
    const int32_t value = eSetCmdDateTime[size_t(field)]->Limits().value;
    // Box 2, the year, writes entry 0. The weekday in entry 3 is not adjusted to the new date; the
    // clock command does not use it.
    state_.dateTimeEntry[size_t(f.entry)] = uint16_t(value);
    eSetCmdDateTime[size_t(field)]->ShowValueText(QString::number(value));
}

void TFormKmu::DateTimeStep(int field) {
    const TDateField& f = kDateFields[field];
    const int32_t value = udSetCmdDateTime[size_t(field)]->Position();
    // Here the up-down already holds the new number and the edit is brought into line; in
    // DateTimeEnter the edit is the source.
    state_.dateTimeEntry[size_t(f.entry)] = uint16_t(value);
    eSetCmdDateTime[size_t(field)]->ShowValueText(QString::number(value));
}

void TFormKmu::btnSetCommandGetDateTimeClick() {
    if (RefuseUnavailable()) return;
    // Queues no command: the time is taken from the measured values and copied into the boxes. As
    // nothing is written to the device, protected mode is not asked for.
    const TDeviceDateTime t = DeviceSecondsToDateTime(MeasureValue(kBmsMeasureRtc));
    auto& d = state_.dateTimeEntry;
    // This order (year, month, day, weekday, hour, minute, second, milliseconds) is what the entry
    // numbers in kDateFields refer to.
    d = {uint16_t(t.year), uint16_t(t.month), uint16_t(t.day), uint16_t(t.weekday),
         uint16_t(t.hour), uint16_t(t.minute), uint16_t(t.second), 0};
    ShowDateTimeEdits();
}

void TFormKmu::btnSetCommandSetDateTimeClick() {
    if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedText)) return;
    auto& d = state_.dateTimeEntry;
    if (chbSetCmdDateTimeSystemTime->isChecked()) {
        const QDateTime now = Now();
        // d is a reference, so the computer's time replaces the entered one in the panel state.
        // dayOfWeek() counts Monday as 1, and the subtraction makes it 0.
        d = {uint16_t(now.date().year()), uint16_t(now.date().month()), uint16_t(now.date().day()),
             uint16_t(now.date().dayOfWeek() - 1), uint16_t(now.time().hour()), uint16_t(now.time().minute()),
             uint16_t(now.time().second()), uint16_t(now.time().msec())};
    }
    // Only a real date the device's seconds can hold is sent.
    const bool valid = d[0] >= 2000 && d[0] <= 2136 && QDate::isValid(d[0], d[1], d[2]) && d[4] <= 23 &&
                       d[5] <= 59 && d[6] <= 59;
    // The boxes alone would let 31 April through, since each is limited separately; isValid
    // rejects it here. The entries stay as they are for correction.
    if (!valid) {
        Message(kBadDateText);
        return;
    }
    // The weekday is passed as 0 and the milliseconds are left out, so entries 3 and 7 have no
    // effect on what is sent.
    QueueCommand(kKmuCmdSetClock, DateTimeToDeviceSeconds(d[0], d[1], d[2], 0, d[4], d[5], d[6]));
}

// ---------------------------------------------------------------------------
// Alarm journal

void TFormKmu::btnErrorListReceiveClick() {
    if (RefuseUnavailable()) return;
    state_.journalLineCount = 0;
    state_.journalNextRecord = 0;
    // Lines still waiting from an earlier read would otherwise be written under the new header.
    // The timer may still fire afterwards and finds nothing to do.
    journalPending_.clear();
    reErrorList->setPlainText(KmuJournalHeader());
    // The slot lists the records the read brings (the port thread's calls
    // into this thread): none arrives before the flag below is set.
    state_.journalReading = device && device->ReadOnce(kBmsJournal);
}

// Clears the list on screen and the waiting lines only. The record counters and the reading flag
// are left alone, so a read in progress goes on and its next lines appear under the fresh header.
void TFormKmu::btnErrorListClearClick() {
    journalPending_.clear();
    reErrorList->setPlainText(KmuJournalHeader());
}

void TFormKmu::RestartJournalList() { btnErrorListClearClick(); }

void TFormKmu::AppendJournalLine(const QString& line) {
    journalPending_ << line;
    // A running timer is not restarted: with lines arriving faster than its 50 ms, each restart
    // would put the display off again. So 20 lines within one interval cost one update of the text
    // box.
    if (!journalFlush_->isActive()) journalFlush_->start();
}

void TFormKmu::FlushJournal() {
    // JournalText and the clearing methods can empty the list while the timer runs; an append
    // would then add a blank line.
    if (journalPending_.isEmpty()) return;
    reErrorList->appendPlainText(journalPending_.join(QLatin1Char('\n')));
    journalPending_.clear();
}

QString TFormKmu::JournalText() {
    // Brings in the lines still waiting for the timer, so that the returned text holds what has
    // been received up to this call.
    FlushJournal();
    return reErrorList->toPlainText();
}

}  // namespace kelvora
