// The charger panel's live page: values, charge levels, current stage, input
// and output lamps, state lights, device status, the alarm lines and the
// device commands.
#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "devices/charger/localize.h"
#include "devices/charger/ui/chrgnet.h"
#include "link/registercodec.h"
#include "common/textformat.h"
#include "common/datetimeformat.h"
#include "ui/valuefield.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/serialnumberentry.h"
#include "ui/updown.h"
#include "ui/statuspanels.h"
#include "platform/sharedwake.h"

namespace kelvora {

namespace {

namespace r = ferrant;

const QString kUnlimitedText = QStringLiteral("Не ограничено");

// Register minutes become the fraction of a day that FormatDurationDHM takes: 90 minutes give 90 /
// 1440.0 = 0.0625. The divisor is a double, since an integer division would drop everything below
// one day.
QString MinutesText(uint16_t minutes) { return FormatDurationDHM(minutes / 1440.0); }

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The hint of the status edit: one state text (set or clear) for each of the
// four groups of the status word. Every reply shows it, so the sixteen
// possible hints are put together once.
const QString& StatusHint(uint16_t status) {
    // The masks stand in the order of the text table. The last two hold several bits, and one set
    // bit is enough for the group's "set" text. Bit 0x0001 is in no group, so it doesn't change
    // the hint.
    static constexpr uint16_t kGroups[4] = {0x0080, 0x0040, 0x0030, 0x000E};
    // Built on the first call and kept until the program ends: the texts are those LocalizeTexts
    // returns at that moment, so the text table must be ready before the first status is shown.
    // Afterwards a reply costs one lookup, and the returned reference stays valid.
    static const std::array<QString, 16> hints = [] {
        const auto& t = LocalizeTexts();
        std::array<QString, 16> h;
        for (unsigned set = 0; set < 16; ++set) {
            for (unsigned g = 0; g < 4; ++g) {
                if (g > 0) h[set] += QStringLiteral("\n\r");
                // Each group owns two neighbouring texts, the set one first. With set = 12 (binary
                // 1100) the offsets are 1 and 3 for the clear groups 0 and 1, then 4 and 6 for the
                // set groups 2 and 3.
                h[set] += t[size_t(kLocalizeStateTexts + 2 * g + ((set >> g) & 1 ? 0 : 1))];
            }
        }
        return h;
    }();
    // Packs the groups into the index of the hint. Status 0x0024 has 0x0020 in group 2 and 0x0004
    // in group 3, so set = 4 + 8 = 12.
    unsigned set = 0;
    for (unsigned g = 0; g < 4; ++g)
        if (status & kGroups[g]) set |= 1u << g;
    return hints[set];
}

// Lamp of a bit: clLime with a clGreen outline when set, clSilver when clear.
void ShowBitLamp(TLamp* lamp, bool set) {
    if (set)
        lamp->SetColors(QColor(clLime), QColor(clGreen));
    else
        lamp->SetColor(QColor(clSilver));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

void TFormChrgNet::BuildLivePage() {
    // The Show and Color methods use the members filled here, so the page has to be built before
    // any of them runs. The controls belong to their Qt parents and are deleted with them.
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    auto* grid = new QGridLayout(pnlGeneral);
    grid->setContentsMargins(8, 8, 8, 8);

    // Device.
    gbDeviceDescription = new QGroupBox(QStringLiteral("Устройство"), pnlGeneral);
    gbDeviceDescription->setObjectName(QStringLiteral("gbDeviceDescription"));
    auto* device = new QGridLayout(gbDeviceDescription);
    eDeviceAddr = NewEdit(gbDeviceDescription, "eDeviceAddr");
    eDeviceStatus = NewEdit(gbDeviceDescription, "eDeviceStatus");
    eDeviceFrwVersion = NewEdit(gbDeviceDescription, "eDeviceFrwVersion");
    device->addWidget(NewLabel(gbDeviceDescription, QStringLiteral("labDeviceAddr"), QStringLiteral("Адрес")), 0, 0);
    device->addWidget(eDeviceAddr, 0, 1);
    device->addWidget(NewLabel(gbDeviceDescription, QStringLiteral("labDeviceStatus"), QStringLiteral("Статус")), 0, 2);
    device->addWidget(eDeviceStatus, 0, 3);
    device->addWidget(NewLabel(gbDeviceDescription, QStringLiteral("labDeviceFrwVersion"), QStringLiteral("Версия ПО")),
                      0, 4);
    device->addWidget(eDeviceFrwVersion, 0, 5);
    TLinkIcon* imgDevicePgModbus = MakeLinkIcon("imgDevicePgModbus", pnlGeneral);
    Panel1 = new QWidget(pnlGeneral);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedSize(24, 24);
    auto* top = new QHBoxLayout;
    top->addWidget(gbDeviceDescription, 1);
    top->addWidget(imgDevicePgModbus);
    top->addWidget(Panel1);
    grid->addLayout(top, 0, 0, 1, 2);

    // Battery values; labels from the panel's text table.
    gbValues = new QGroupBox(QStringLiteral("Параметры батареи"), pnlGeneral);
    gbValues->setObjectName(QStringLiteral("gbValues"));
    auto* values = new QGridLayout(gbValues);
    // One table row per pair of label and edit. The edit column is the address of a member, so the
    // loop can create the control and store it where the Show methods look for it. A unit of -1
    // marks rows without one, such as the stage name and the times.
    struct TRow {
        const char* label;
        int caption;
        int unit;
        QLineEdit** edit;
        const char* name;
    };
    const int v = kLocalizeValueCaptions;
    const TRow valueRows[] = {
        {"labValueCharge", v + 0, -1, &eValueCharge, "eValueCharge"},
        {"labValueVoltageBatt", v + 1, kLocalizeVolt, &eValueVoltageBatt, "eValueVoltageBatt"},
        {"labValueCurrentBatt", v + 2, kLocalizeAmpere, &eValueCurrentBatt, "eValueCurrentBatt"},
        {"labValueTempBatt", v + 3, kLocalizeCelsius, &eValueTempBatt, "eValueTempBatt"},
        {"labValueTempDevice", v + 4, kLocalizeCelsius, &eValueTempDevice, "eValueTempDevice"},
        {"labValueTimeStage", v + 5, -1, &eValueTimeStage, "eValueTimeStage"},
        {"labValueTimeStageAll", v + 6, -1, &eValueTimeStageAll, "eValueTimeStageAll"},
    };
    int row = 0;
    for (const TRow& rw : valueRows) {
        values->addWidget(NewLabel(gbValues, QString::fromLatin1(rw.label), LocalizeLabel(rw.caption, rw.unit)), row, 0);
        *rw.edit = NewEdit(gbValues, rw.name);
        values->addWidget(*rw.edit, row++, 1);
    }
    grid->addWidget(gbValues, 1, 0);

    // Current stage.
    gbStage = new QGroupBox(QStringLiteral("Настройки стадии"), pnlGeneral);
    gbStage->setObjectName(QStringLiteral("gbStage"));
    auto* stage = new QGridLayout(gbStage);
    const int s = kLocalizeStageCaptions;
    // Voltage, current and stage time of these rows come from the control block, the temperatures
    // and the whole charge time from the settings block; ShowCurrentStage keeps Edit10 blank.
    const TRow stageRows[] = {
        {"Label7", s + 0, -1, &Edit10, "Edit10"},
        {"labStageVoltage", s + 1, kLocalizeVolt, &eStageVoltage, "eStageVoltage"},
        {"labStageCurrent", s + 2, kLocalizeAmpere, &eStageCurrent, "eStageCurrent"},
        {"labStageTempBattMin", s + 3, kLocalizeCelsius, &eStageTempBattMin, "eStageTempBattMin"},
        {"labStageTempBattMax", s + 4, kLocalizeCelsius, &eStageTempBattMax, "eStageTempBattMax"},
        {"labStageTimeStage", s + 5, -1, &eStageTimeStage, "eStageTimeStage"},
        {"labStageTimeStageAll", s + 6, -1, &eStageTimeStageAll, "eStageTimeStageAll"},
    };
    row = 0;
    for (const TRow& rw : stageRows) {
        stage->addWidget(NewLabel(gbStage, QString::fromLatin1(rw.label), LocalizeLabel(rw.caption, rw.unit)), row, 0);
        *rw.edit = NewEdit(gbStage, rw.name);
        stage->addWidget(*rw.edit, row++, 1);
    }
    grid->addWidget(gbStage, 1, 1);

    // Charged capacities.
    gbChargeLevel = new QGroupBox(QStringLiteral("Заряженная ёмкость"), pnlGeneral);
    gbChargeLevel->setObjectName(QStringLiteral("gbChargeLevel"));
    auto* levels = new QGridLayout(gbChargeLevel);
    const int c = kLocalizeCapacityCaptions;
    const TRow levelRows[] = {
        {"labChargeLevelSes", c + 0, kLocalizeAmpereHour, &eChargeLevelSes, "eChargeLevelSes"},
        {"labChargeLevelSum", c + 1, kLocalizeAmpereHour, &eChargeLevelSum, "eChargeLevelSum"},
        {"labChargeLevelUsr", c + 2, kLocalizeAmpereHour, &eChargeLevelUsr, "eChargeLevelUsr"},
    };
    row = 0;
    for (const TRow& rw : levelRows) {
        levels->addWidget(NewLabel(gbChargeLevel, QString::fromLatin1(rw.label), LocalizeLabel(rw.caption, rw.unit)),
                          row, 0);
        *rw.edit = NewEdit(gbChargeLevel, rw.name);
        levels->addWidget(*rw.edit, row++, 1);
    }
    btnChargeLevelUsrClear = NewButton(gbChargeLevel, "btnChargeLevelUsrClear", QStringLiteral("Сброс"));
    levels->addWidget(btnChargeLevelUsrClear, 2, 2);
    grid->addWidget(gbChargeLevel, 2, 0);

    // Inputs and outputs.
    gbInputState = new QGroupBox(QStringLiteral("Состояние датчиков"), pnlGeneral);
    gbInputState->setObjectName(QStringLiteral("gbInputState"));
    auto* inputs = new QGridLayout(gbInputState);
    struct TLampRow {
        TLamp** lamp;
        const char* name;
        const char* label;
        const char* text;
    };
    const TLampRow lampRows[] = {
        {&shInputState1, "shInputState1", "labInputState1", "Вход 1"},
        {&shInputState2, "shInputState2", "labInputState2", "Вход 2"},
        {&shInputState3, "shInputState3", "labInputState3", "Вход 3"},
        {&shOutputState1, "shOutputState1", "labOutputState1", "Выход 1"},
        {&shOutputState2, "shOutputState2", "labOutputState2", "Выход 2"},
        {&shInputStateSwitch, "shInputStateSwitch", "labInputStateSwitch", "Выключатель"},
    };
    row = 0;
    for (const TLampRow& rw : lampRows) {
        *rw.lamp = new TLamp(QString::fromLatin1(rw.name), gbInputState);
        (*rw.lamp)->setFixedSize(16, 16);
        InitLamp(**rw.lamp);
        // Three lamps to a column, each taking two grid columns for lamp and label. Row 4, output
        // 2, lands in grid row 4 % 3 = 1 and column (4 / 3) * 2 = 2, with its label in column 3.
        inputs->addWidget(*rw.lamp, row % 3, (row / 3) * 2);
        inputs->addWidget(NewLabel(gbInputState, QString::fromLatin1(rw.label), QString::fromUtf8(rw.text)), row % 3,
                          (row / 3) * 2 + 1);
        ++row;
    }
    grid->addWidget(gbInputState, 2, 1);
    grid->setRowStretch(3, 1);

    // Caret-free read-only edits: the value edits show the panel's own
    // colours (red while the charger is unavailable).
    SetupLiveEdit(eDeviceAddr, true);
    SetupLiveEdit(eDeviceStatus, true);
    SetupLiveEdit(eDeviceFrwVersion, true);
    for (QLineEdit* e : {eValueCharge, eValueVoltageBatt, eValueCurrentBatt, eValueTempBatt, eValueTempDevice,
                         eValueTimeStage, eValueTimeStageAll, eChargeLevelSes, eChargeLevelSum, eChargeLevelUsr, Edit10,
                         eStageVoltage, eStageCurrent, eStageTempBattMin, eStageTempBattMax, eStageTimeStage,
                         eStageTimeStageAll})
        SetupLiveEdit(e, false);

    connect(btnChargeLevelUsrClear, &QPushButton::clicked, this, &TFormChrgNet::btnChargeLevelUsrClearClick);
}

// A read-only edit never shows a caret (a read-only line edit draws none,
// also with the focus).
void TFormChrgNet::SetupLiveEdit(QLineEdit* edit, bool styled) {
    // Starts the edit empty and, unless styled is set, with the window colour as its Base. That is
    // the colour the Color methods go back to when the data is live again.
    edit->clear();
    edit->setReadOnly(true);
    if (!styled) {
        edit->setAutoFillBackground(true);
        SetEditColor(edit, clWindow);
    }
}

// Avoids setPalette, which makes Qt send the widget a palette change, whenever the edit already
// has the colour. editColors_ is asked first; only if it has no matching entry is the palette
// itself compared.
void TFormChrgNet::SetEditColor(QLineEdit* edit, QRgb color) {
    const uint64_t key = (uint64_t(1) << 32) | color;
    if (editColors_.Holds(edit, key)) return;
    QPalette p = edit->palette();
    if (p.color(QPalette::Base) == QColor(color)) {
        // An edit found in the right colour is remembered only when the active and the inactive
        // group both have it. Otherwise the method returns without an entry, and the next call
        // looks at the palette again. The disabled group is reported separately in the last
        // argument.
        if (p.color(QPalette::Active, QPalette::Base) == QColor(color) &&
            p.color(QPalette::Inactive, QPalette::Base) == QColor(color))
            editColors_.Remember(edit, key, p.color(QPalette::Disabled, QPalette::Base) == QColor(color));
        return;
    }
    // setColor without a group sets the role in the active, inactive and disabled groups alike,
    // hence the plain true passed to Remember.
    p.setColor(QPalette::Base, QColor(color));
    edit->setPalette(p);
    editColors_.Remember(edit, key, true);
}

void TFormChrgNet::BuildServiceCommands(QWidget* sheet) {
    // The sheet may already carry a layout, which must then be a QVBoxLayout, because static_cast
    // takes that for granted. A sheet without one gets it here.
    auto* column = sheet->layout() ? static_cast<QVBoxLayout*>(sheet->layout()) : new QVBoxLayout(sheet);

    auto* clear = new QGroupBox(QStringLiteral("Очистка"), sheet);
    clear->setObjectName(QStringLiteral("gbSettings2Clear"));
    auto* clearGrid = new QGridLayout(clear);
    btnSettings2ClearErrList = NewButton(clear, "btnSettings2ClearErrList", QStringLiteral("Журнал ошибок"));
    btnSettings2ClearChrgaLevelSum =
        NewButton(clear, "btnSettings2ClearChrgaLevelSum", QStringLiteral("Уровень заряда (сумма)"));
    btnSettings2ClearChargeLevelUsr =
        NewButton(clear, "btnSettings2ClearChargeLevelUsr", QStringLiteral("Уровень заряда (user)"));
    btnSettings2ClearSettingsAll =
        NewButton(clear, "btnSettings2ClearSettingsAll", QStringLiteral("Очистить ВСЕ настройки"));
    memoClearSettingsAllWarning = new QPlainTextEdit(clear);
    memoClearSettingsAllWarning->setObjectName(QStringLiteral("memoClearSettingsAllWarning"));
    memoClearSettingsAllWarning->clear();
    memoClearSettingsAllWarning->setReadOnly(true);
    memoClearSettingsAllWarning->setPlainText(FerrantClearAllWarning());
    memoClearSettingsAllWarning->setMaximumHeight(70);
    clearGrid->addWidget(btnSettings2ClearErrList, 0, 0);
    clearGrid->addWidget(btnSettings2ClearChrgaLevelSum, 0, 1);
    clearGrid->addWidget(btnSettings2ClearChargeLevelUsr, 0, 2);
    clearGrid->addWidget(btnSettings2ClearSettingsAll, 1, 0);
    clearGrid->addWidget(memoClearSettingsAllWarning, 1, 1, 1, 2);
    column->addWidget(clear);

    // Three callbacks join the entry to the panel: one shows a message, one refuses while the
    // charger is unavailable, and one sends the number as the parameter of its command.
    serialNumberEntry_ = new TSerialNumberEntry(
        {"gbSettings2SerialNumber", "labSettings2SerialNumber", "eSettings2SerialNumber", "btnSettings2SerialNumber"},
        state_.serialNumber, [this](const QString& text) { Message(text); }, [this] { return RefuseUnavailable(); },
        [this](uint32_t number) { SendCommand(kFerrantCmdSetSerialNumber, number, QString()); }, sheet);
    column->addWidget(serialNumberEntry_);

    connect(btnSettings2ClearErrList, &QPushButton::clicked, this, &TFormChrgNet::btnSettings2ClearErrListClick);
    connect(btnSettings2ClearChrgaLevelSum, &QPushButton::clicked, this,
            &TFormChrgNet::btnSettings2ClearChrgaLevelSumClick);
    connect(btnSettings2ClearChargeLevelUsr, &QPushButton::clicked, this,
            &TFormChrgNet::btnSettings2ClearChargeLevelUsrClick);
    connect(btnSettings2ClearSettingsAll, &QPushButton::clicked, this,
            &TFormChrgNet::btnSettings2ClearSettingsAllClick);
}

// ---------------------------------------------------------------------------
// Colours of the value edits

void TFormChrgNet::ColorMeasurements() {
    // The whole group changes colour at once: one block carries all these values, so they are live
    // or not together. Red doesn't erase the text; the last values stay readable.
    const QRgb color = NotLive(kFerrantMeasure) ? clRed : clWindow;
    for (QLineEdit* e : {eValueCharge, eValueVoltageBatt, eValueCurrentBatt, eValueTempBatt, eValueTempDevice,
                         eValueTimeStage, eValueTimeStageAll})
        SetEditColor(e, color);
}

void TFormChrgNet::ColorChargeLevels() {
    const QRgb color = NotLive(kFerrantMeasure) ? clRed : clWindow;
    for (QLineEdit* e : {eChargeLevelSes, eChargeLevelSum, eChargeLevelUsr}) SetEditColor(e, color);
}

void TFormChrgNet::ColorCurrentStage() {
    // Judged by the measurement block as well, although ShowCurrentStage takes its values from the
    // control and settings blocks.
    const QRgb color = NotLive(kFerrantMeasure) ? clRed : clWindow;
    for (QLineEdit* e : {Edit10, eStageVoltage, eStageCurrent, eStageTempBattMin, eStageTempBattMax, eStageTimeStage,
                         eStageTimeStageAll})
        SetEditColor(e, color);
}

// ---------------------------------------------------------------------------
// Values

void TFormChrgNet::ShowDeviceStatus() {
    const uint16_t status = data_.readMeasure[r::kStatusWord];
    ShowValueText(eDeviceStatus, ByteToHexText(status));
    ShowHint(eDeviceStatus, StatusHint(status));
    ShowValueText(eDeviceFrwVersion, QString::number(data_.readIdentity[r::kSoftwareVersion]));
}

void TFormChrgNet::ShowMeasurements() {
    const auto& m = data_.readMeasure;
    ShowValueText(eValueCharge, FerrantStageName(m[r::kBatteryTypeFound], m[r::kChargeStage]));
    // Voltage and current are signed values spread over register pairs, the voltage in thousandths
    // of a volt and the current in hundredths of an ampere: raw 12650 is 12.650 V, raw 1250 is
    // 12.50 A.
    ShowValueText(eValueVoltageBatt, SignedScaledText(FerrantSignedPairValue(m, r::kBatteryVoltage), 3));
    ShowValueText(eValueCurrentBatt, SignedScaledText(FerrantSignedPairValue(m, r::kChargeCurrent), 2));
    // The register is unsigned in the image, so the cast restores the sign: 0xFFCE is -50, which
    // in tenths is -5.0 degrees.
    ShowValueText(eValueTempBatt, SignedScaledText(int16_t(m[r::kBatteryTemp]), 1));
    // The hotter of the two sensors is shown. Both are cast before the comparison, because as
    // unsigned words a reading of -5.0 (0xFFCE) would win over 25.0 (250).
    ShowValueText(eValueTempDevice,
                  SignedScaledText(std::max(int16_t(m[r::kDeviceTemp1]), int16_t(m[r::kDeviceTemp2])), 1));
    ShowValueText(eValueTimeStage, MinutesText(m[r::kStageTime]));
    ShowValueText(eValueTimeStageAll, MinutesText(m[r::kChargeTime]));
}

void TFormChrgNet::ShowChargeLevels() {
    const auto& m = data_.readMeasure;
    // The capacities are unsigned register pairs in thousandths of an ampere-hour; a single
    // register would end at 65.535.
    ShowValueText(eChargeLevelSes, UnsignedScaledText(FerrantPairValue(m, r::kCapacitySession), 3));
    ShowValueText(eChargeLevelSum, UnsignedScaledText(FerrantPairValue(m, r::kCapacitySum), 3));
    ShowValueText(eChargeLevelUsr, UnsignedScaledText(FerrantPairValue(m, r::kCapacityUser), 3));
}

void TFormChrgNet::ShowCurrentStage() {
    const auto& c = data_.readControl;
    const auto& s = data_.readSettings;
    // An empty field cleared again would still lay its text out anew.
    if (!Edit10->text().isEmpty()) Edit10->clear();
    // The descriptor of the stage in progress: Current_1 at 0x2911, Voltage_1 at 0x2913, TimeStage at 0x2918.
    ShowValueText(eStageVoltage, UnsignedScaledText(c[r::kCurrentStage + ferrant::stage::kVoltage1], 2));
    ShowValueText(eStageCurrent, UnsignedScaledText(c[r::kCurrentStage + ferrant::stage::kCurrent1], 2));
    ShowValueText(eStageTempBattMin, SignedScaledText(int16_t(s[r::kChargeTempMin]), 1));
    ShowValueText(eStageTempBattMax, SignedScaledText(int16_t(s[r::kChargeTempMax]), 1));
    const uint16_t stageTime = c[r::kCurrentStage + ferrant::stage::kTimeStage];
    // A stage time of zero means no limit and gets the text instead of a zero duration; other
    // values are minutes.
    ShowValueText(eStageTimeStage, stageTime == 0 ? kUnlimitedText : MinutesText(stageTime));
    // The limit for the whole charge has two special values: 0 shows as unlimited, and 0xFFFF
    // leaves the edit with the text it had. Others, such as 600, go through MinutesText as
    // minutes.
    const uint16_t chargeTime = s[r::kChargeTimeMax];
    if (chargeTime == 0)
        ShowValueText(eStageTimeStageAll, kUnlimitedText);
    else if (chargeTime != 0xFFFF)
        ShowValueText(eStageTimeStageAll, MinutesText(chargeTime));
}

void TFormChrgNet::ShowInputOutputState() {
    // Without link the last inputs are no longer live: every lamp silver.
    const uint16_t inputs = Unavailable() ? 0 : data_.readMeasure[r::kInputs];
    // The inputs take bits 0 to 2, the switch bit 6 and the outputs bits 8 and 9 of one word.
    // 0x0141 lights input 1, output 1 and the switch.
    ShowBitLamp(shInputState1, inputs & 0x0001);
    ShowBitLamp(shInputState2, inputs & 0x0002);
    ShowBitLamp(shInputState3, inputs & 0x0004);
    ShowBitLamp(shOutputState1, inputs & 0x0100);
    ShowBitLamp(shOutputState2, inputs & 0x0200);
    ShowBitLamp(shInputStateSwitch, inputs & 0x0040);
}

// ---------------------------------------------------------------------------
// State lights

void TFormChrgNet::UpdateStateLights() {
    if (Unavailable()) {
        // Without link the charger's last state is no longer live.
        lightModes_ = {kLightOff, kLightOff, kLightOff};
        // With all modes off this paints the lights silver and stops the timer, since no mode
        // needs it.
        RunStateLights();
        return;
    }
    // The old modes are kept to tell whether the new status changes anything. The entries belong
    // to the active, sleep and error lamps, in the order of the table in PaintStateLights.
    const std::array<TChrgNetLightMode, 3> before = lightModes_;
    const uint16_t status = data_.readMeasure[r::kStatusWord];
    const int16_t stage = int16_t(data_.readMeasure[r::kChargeStage]);
    // Bit 0x0020 wins over 0x0010. Status 0x0021 with stage 4 gives on, fast, slow: the first
    // light from 0x0020, the second from the stage and the third from 0x0001.
    lightModes_[0] = (status & 0x0020) ? kLightOn : (status & 0x0010) ? kLightSlow : kLightOff;
    // The second light needs both bit 0x0020 and a stage other than 0. Stages 1 to 3 blink slowly
    // and stage 4 fast; what is left, 5 and up or a negative number, lights steadily.
    if (!(status & 0x0020) || stage == 0)
        lightModes_[1] = kLightOff;
    else if (stage >= 1 && stage <= 3)
        lightModes_[1] = kLightSlow;
    else if (stage == 4)
        lightModes_[1] = kLightFast;
    else
        lightModes_[1] = kLightOn;
    lightModes_[2] = (status & 0x0006) ? kLightOn : (status & 0x0001) ? kLightSlow : kLightOff;
    // The same lights, already blinking on their timer: they look the same
    // until its next tick, which is set for the same modes.
    if (lightModes_ == before && tmrLight->isActive()) return;
    RunStateLights();
}

void TFormChrgNet::RunStateLights() {
    // Ticks are counted from lightClock_, not by timer events, so a late wake-up doesn't shift the
    // blink phase, and the timer need only fire when a light changes.
    const int64_t ticks = lightClock_.elapsed() / kChrgNetLightTickMs;
    lightTicks_ = uint32_t(ticks) - 1;   // PaintStateLights counts this tick
    PaintStateLights();
    // A fast light changes every 16 ticks (bit 4), a slow one every 32 (bit 5).
    int64_t step = 0;
    for (TChrgNetLightMode mode : lightModes_) {
        // Fast sets 16 whatever came before, slow only fills an empty step. Multiples of 16
        // include those of 32, so a slow light next to a fast one still changes on time.
        if (mode == kLightFast) step = 16;
        else if (mode == kLightSlow && step == 0) step = 32;
    }
    // A hidden form, or one without a blinking light, needs no timer. The lamps were painted
    // above, so they are right for the moment; this method has to run again once the form is
    // visible, or slow and fast lights stand still.
    if (step == 0 || !isVisible()) {
        tmrLight->stop();
        return;
    }
    // Start of the next whole step. At tick 70 with step 32 this is (70 / 32 + 1) * 32 = 96, the
    // first tick after 70 at which bit 5 changes; step 16 gives 80.
    const int64_t next = (ticks / step + 1) * step * kChrgNetLightTickMs;
    // The time spent since ticks was read is taken off the delay, and the lower limit of 1 holds
    // when the boundary has passed meanwhile.
    StartSharingWake(tmrLight, int(std::max<int64_t>(1, next - lightClock_.elapsed())));
}

void TFormChrgNet::PaintStateLights() {
    // Advances the counter itself, which is why RunStateLights stores one tick less. At tick 0 the
    // stored value wraps to the largest uint32_t and comes back to 0 here.
    ++lightTicks_;
    const bool slow = lightTicks_ & 0x20;
    const bool fast = lightTicks_ & 0x10;
    auto lit = [&](TChrgNetLightMode mode) {
        return mode == kLightOn || (mode == kLightSlow && slow) || (mode == kLightFast && fast);
    };
    struct TLight {
        TLamp* lamp;
        QRgb brush;
        QRgb pen;
    };
    const TLight lights[3] = {{shDeviceActive, clLime, clGreen}, {shDeviceSleep, clYellow, clBlack},
                              {shDeviceError, clRed, clMaroon}};
    for (size_t k = 0; k < 3; ++k) {
        const bool on = lit(lightModes_[k]);
        const QColor brush(on ? lights[k].brush : clSilver);
        const QColor pen(on ? lights[k].pen : clSilver);
        // The colours are compared first, so a lamp that looks the same isn't set again. An unlit
        // lamp has a silver brush and pen, whatever its own colours are.
        if (lights[k].lamp->BrushColor() != brush || lights[k].lamp->PenColor() != pen)
            lights[k].lamp->SetColors(brush, pen);
    }
}

// ---------------------------------------------------------------------------
// Alarms

void TFormChrgNet::ShowErrorSummary() {
    const auto& m = data_.readMeasure;
    const uint16_t status = m[r::kStatusWord];
    // The button appears only with status bit 0x0004 and can be pressed only while the charge
    // status is 0, the condition btnDeviceClearErrorClick tests again on the click.
    btnDeviceClearError->setVisible(status & 0x0004);
    btnDeviceClearError->setEnabled(m[r::kChargeStatus] == 0);
    if (!(status & 0x000F)) {
        ShowHint(imgDeviceError, QStringLiteral("Нет ошибок"));
        return;
    }
    // Pads the name to 12 characters so that the texts start at the same character: "ErrorBig"
    // gets four blanks, "ErrorSmall" two.
    auto line = [](const char* name, const QString& text) {
        return QString::fromLatin1(name).leftJustified(12, QLatin1Char(' ')) + text;
    };
    ShowHint(imgDeviceError, line("ErrorBig", FerrantErrBigText(m[r::kErrBig])) + QStringLiteral("\r\n") +
                                 line("ErrorSmall", FerrantErrSmallText(m[r::kErrSmall])) + QStringLiteral("\r\n") +
                                 line("ErrorStart", FerrantErrText(m[r::kErr])) + QStringLiteral("\r\n") +
                                 line("ErrorClose", FerrantErrBigText(m[r::kErrCloseChrg])));
}

void TFormChrgNet::AppendErrorLine(unsigned alarmClass, const QString& alarmText) {
    QString line;
    // The stamp is the time of this call by the program's own clock, not a time reported by the
    // charger.
    FerrantFormatAlarmLine(line, alarmClass, FormatDateTimePattern(Now(), u"dd.mm.yyyy hh:nn.ss"), alarmText);
    reDeviceErrorStatus->appendPlainText(line);
    QScrollBar* bar = reDeviceErrorStatus->verticalScrollBar();
    // Scrolls to the end so the newest alarm is in sight, also when the user had scrolled up.
    bar->setValue(bar->maximum());
}

void TFormChrgNet::AppendErrorStartLine(uint16_t err) { AppendErrorLine(kFerrantAlarmStart, FerrantErrText(err)); }
void TFormChrgNet::AppendErrorCloseLine(uint16_t errCloseChrg) {
    AppendErrorLine(kFerrantAlarmClose, FerrantErrBigText(errCloseChrg));
}
void TFormChrgNet::AppendErrorBigLine(uint16_t errBig) { AppendErrorLine(kFerrantAlarmBig, FerrantErrBigText(errBig)); }
void TFormChrgNet::AppendErrorSmallLine(uint16_t errSmall) {
    AppendErrorLine(kFerrantAlarmSmall, FerrantErrSmallText(errSmall));
}

// ---------------------------------------------------------------------------
// Commands

void TFormChrgNet::ShowCommandConfirmation() {
    const auto& m = data_.readMeasure;
    ShowCommandText(QStringLiteral("Команда ") + FerrantCommandNames()[m[r::kCommandEcho]] + QLatin1Char(' ') +
                    FerrantCommandStatusNames()[m[r::kCommandStatus]]);
}

void TFormChrgNet::ShowCommandDataError() { ShowCommandText(QStringLiteral("Ошибка данных")); }

namespace {
const QString kAskChargeOn = QStringLiteral("Вы уверены, что хотите выполнить\r\nвключение заряда");
const QString kAskClearLevel = QStringLiteral("Вы уверены, что хотите выполнить\r\nсброс уровня заряда");
const QString kAskClearErrors = QStringLiteral("Вы уверены, что хотите выполнить\r\nсброс ошибок");
const QString kAskClearAll = QStringLiteral("Вы уверены, что хотите выполнить\r\nсброс ВСЕХ настроек");
}  // namespace

void TFormChrgNet::btnDeviceOnClick() { SendCommand(kFerrantCmdChargeOn, 0, kAskChargeOn); }
void TFormChrgNet::btnDeviceOffClick() { SendCommand(kFerrantCmdChargeOff, 0, QString()); }
void TFormChrgNet::btnSettings2ClearChrgaLevelSumClick() {
    SendCommand(kFerrantCmdClearLevelSum, 0, kAskClearLevel);
}
void TFormChrgNet::btnSettings2ClearChargeLevelUsrClick() {
    SendCommand(kFerrantCmdClearLevelUser, 0, kAskClearLevel);
}
void TFormChrgNet::btnChargeLevelUsrClearClick() { SendCommand(kFerrantCmdClearLevelUser, 0, kAskClearLevel); }
void TFormChrgNet::btnSettings2ClearSettingsAllClick() {
    SendCommand(kFerrantCmdClearAllSettings, 0, kAskClearAll);
}
void TFormChrgNet::btnSettings2ClearErrListClick() { RefuseUnavailable(); }

void TFormChrgNet::btnDeviceClearErrorClick() {
    // The link is checked first, because without it the charge status tested next would be that of
    // an old reply.
    if (RefuseUnavailable()) return;
    if (data_.readMeasure[r::kChargeStatus] != 0) {
        Message(QStringLiteral("Сброс ошибок возможен\r\nтолько при выключенном заряде"));
        return;
    }
    SendCommand(kFerrantCmdClearErrors, kFerrantClearErrorsParameter, kAskClearErrors);
}

// Usable only after BuildServiceCommands, which creates the entry.
bool TFormChrgNet::SerialNumberAccepted() const { return serialNumberEntry_->Accepted(); }

}  // namespace kelvora
