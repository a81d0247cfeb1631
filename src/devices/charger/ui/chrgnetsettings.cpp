// The charger panel's settings editor: battery, charge stages, limits,
// relays, restart-on-error flags, command mode, RS-485 settings and logging
// options. It works on the edit images of TFerrantData only; the settings
// exchange of the panel base moves them (Receive, Open, Save, Undo, Send),
// with the charger's check before sending.
#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "devices/charger/ui/chrgnet.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "common/textformat.h"
#include "ui/loggingsheet.h"
#include "ui/numberedit.h"
#include "ui/rs485editor.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

namespace w = ferrant::word;
namespace st = ferrant::stage;

const QString kUnlimitedText = QStringLiteral("Не ограничено");
const QString kNoTypeText = QStringLiteral("Тип АБ не определён или не установлен");

// The position in this array is shared: it is the id of the voltage radio and the index into
// kVoltageBits and the first four capability boxes. A new voltage has to be added at the same
// place in each of them.
constexpr std::array<uint16_t, 4> kVoltageCodes{kFerrantBatt12V, kFerrantBatt24V, kFerrantBatt36V, kFerrantBatt48V};
// Position k is the id in typeGroup_, the index into kTypeBits and, as 4 + k, the capability box.
// Only these types have a radio; ShowBatteryRadios maps two other codes onto them.
constexpr std::array<uint16_t, 6> kTypeCodes{kFerrantBattGel,          kFerrantBattAgm,
                                             kFerrantBattFlooded,      kFerrantBattUserAcid,
                                             kFerrantBattUserTraction, kFerrantBattUserLithium};

// The six stage fields: the descriptor field, the bit of the tab's field mask.
struct TStageField {
    uint16_t field;
    uint16_t maskBit;
};
// The order must follow the ids from kFieldStageCurr to kFieldStagePause, because StageFieldIndex
// only subtracts 1. A tab's mask of 0x0085, for example, offers 0x0001, 0x0004 and 0x0080:
// current, voltage and stage time.
constexpr TStageField kStageFields[6] = {
    {st::kCurrent1, 0x0001}, {st::kVoltage1, 0x0004}, {st::kFTemp, 0x0010},
    {st::kTimeStage, 0x0080}, {st::kTimePulse, 0x0020}, {st::kTimePause, 0x0040},
};
constexpr int StageFieldIndex(int id) { return id - 1; }   // kFieldStageCurr .. kFieldStagePause
constexpr bool IsStageField(int id) { return id >= 1 && id <= 6; }

// Restart-on-error flags of ErrorRechargeEnable, in the page's order.
struct TFlagBox {
    uint16_t bit;
    const char* name;
    const char* caption;
};
// The first column holds bit numbers, not masks. Bits 7 to 10 have no box; since a click flips
// just its own bit, they keep what the edit image held.
const TFlagBox kErrorReCharge[12] = {
    {15, "cbSettingsErrorReChargeEnableVoltNetFall", "Пропадание напряжения входной сети"},
    {14, "cbSettingsErrorReChargeEnableVoltNetNorm", "Напряжение входной сети не в норме"},
    {13, "cbSettingsErrorReChargeEnableVoltDc", "Напряжение цепи постоянного тока ниже нормы"},
    {12, "cbSettingsErrorReChargeEnableBattOff", "АБ отключена"},
    {11, "cbSettingsErrorReChargeEnableVoltBattDc", "Напряжение цепи предзаряда АБ ниже нормы"},
    {6, "cbSettingsErrorReChargeEnableVoltBattSet", "Напряжение АБ не соответствует уставке"},
    {5, "cbSettingsErrorReChargeEnableTermoBattFault", "Неисправность датчика температуры АБ"},
    {4, "cbSettingsErrorReChargeEnableTermoBattDn", "Температура АБ ниже минимально разрешённой"},
    {3, "cbSettingsErrorReChargeEnableTermoBattUp", "Температура АБ выше максимально разрешённой"},
    {2, "cbSettingsErrorReChargeEnableTermoFault", "Неисправность датчика внутренней температуры"},
    {1, "cbSettingsErrorReChargeEnableTermoFault1", "Неисправность датчика внутренней температуры 1"},
    {0, "cbSettingsErrorReChargeEnableTermoOverheat", "Внутренний перегрев"},
};

// The position is the value of the management mode word, 0 to 4, so reordering the radios would
// need a translation in BuildAdditionalSheet and ShowCommandMode.
const char* const kCommandModeNames[5] = {
    "rbtnSettingsChargeCommandModeHard", "rbtnSettingsChargeCommandModeHardSoftOff",
    "rbtnSettingsChargeCommandModeSoft", "rbtnSettingsChargeCommandModeSoftHardOff",
    "rbtnSettingsChargeCommandModeCombined"};
const char* const kCommandModeCaptions[5] = {
    "Аппаратно (выключатель)", "Аппаратно с программным отключением", "Программно (внешняя команда)",
    "Программно с аппаратным отключением", "Комбинированное управление"};

// The position is the case number in the relay's first word: 0 is not controlled, 1 to 3 follow an
// input, and 4 to 6 need a criterion as well.
const char* const kReleCaseCaptions[7] = {"Не управляется", "Вход 1", "Вход 2", "Вход 3",
                                          "Напряжение сети", "Напряжение АБ", "Время заряда"};

const TLogBoxDef kLogBoxes[5] = {
    {"chbLoggingEnableCurrentCharge", "Ток заряда АБ"},
    {"chbLoggingEnableVoltageBatt", "Напряжение АБ"},
    {"chbLoggingEnableTempBatt", "Температура АБ"},
    {"chbLoggingEnableTempDevice_1", "Температура прибора 1"},
    {"chbLoggingEnableTempDevice_2", "Температура прибора 2"},
};

// Four voltages first, then six types: ShowCapabilities addresses the types as 4 + k.
const char* const kCapabilityNames[10] = {
    "chbSettings2BattVolt12", "chbSettings2BattVolt24", "chbSettings2BattVolt36", "chbSettings2BattVolt48",
    "chbSettings2BattTypeGel", "chbSettings2BattTypeAgm", "chbSettings2BattTypeFlo", "chbSettings2BattTypeUAcid",
    "chbSettings2BattTypeUTrac", "chbSettings2BattTypeULi"};
const char* const kCapabilityCaptions[10] = {"12В", "24В", "36В", "48В", "GEL", "AGM", "FLOODED",
                                             "User ACID", "User TRAC", "User LI"};
// Bits of the battery-voltage mask (0x3000/0x3001) and battery-type mask (0x3002).
constexpr std::array<int, 4> kVoltageBits{7, 8, 10, 11};
// A type mask of 0x0021 has bits 0 and 5, which are positions 0 and 3: GEL and User ACID.
constexpr std::array<int, 6> kTypeBits{0, 1, 2, 5, 6, 7};

// Checks a radio of a group by index; another index leaves all unchecked.
void CheckRadio(QButtonGroup* group, int index) {
    // Silences the group while its radios are set from data. The radios' own clicked signal, on
    // which the edit handlers hang, comes from a user's click and not from setChecked.
    const QSignalBlocker block(group);
    QAbstractButton* button = group->button(index);
    if (button) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one radio checked and ignores setChecked(false) on it, so
    // exclusivity is lifted while all of them are cleared.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

// Words of the settings image that are not settings of their own: the
// largest current and the whole charge time of the stages that are on, which
// the check computes from the stages the page shows.
bool DerivedSettingsWord(size_t word) { return word == w::kChargeCurrentMax || word == w::kChargeTimeMax; }

// How many settings the check before sending changed.
int ChangedSettingsCount(const TFerrantSettingsImage& shown, const TFerrantSettingsImage& checked) {
    int count = 0;
    for (size_t k = 0; k < shown.size(); ++k)
        if (!DerivedSettingsWord(k) && shown[k] != checked[k]) ++count;
    return count;
}

// The raw words are integers; the descriptor table tells how many digits stand after the point.
// The number edits get that count so that typed text and stored word agree.
int Decimals(uint16_t block, size_t word) {
    return FerrantRegisterDescriptors[block][word].decimals;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TFormChrgNet::TFieldControls TFormChrgNet::MakeField(QWidget* parent, int id, const char* base,
                                                     const QString& caption) {
    // Builds label, edit and up-down of one field and files them under the field's id in fields_.
    // The other methods reach the controls by that id, so a field has to be made before a loop
    // touches it.
    TFieldControls f;
    const QString b = QString::fromLatin1(base);
    f.label = new QLabel(caption, parent);
    f.label->setObjectName(QStringLiteral("lab") + b);
    f.edit = new TNumberEdit(QStringLiteral("e") + b, parent);
    f.edit->clear();
    f.upDown = new TUpDown(QStringLiteral("ud") + b, parent);
    f.edit->SetUpDown(f.upDown);
    f.edit->SetMessageHandler([this](const QString& text, const QString&) { Message(text); });
    // Typed values and arrow clicks meet in FieldEntered, so both store and spread a change in the
    // same way.
    connect(f.edit, &TNumberEdit::ValueEntered, this, [this, id](int32_t value) { FieldEntered(id, value); });
    // A refused entry leaves the word untouched, and showing the field again replaces the typed
    // text by the stored value.
    connect(f.edit, &TNumberEdit::EntryRefused, this, [this, id] { ShowField(id); });
    connect(f.upDown, &TUpDown::Click, this, [this, id](TUpDownButton) { FieldEntered(id, fields_[size_t(id)].upDown->Position()); });
    fields_[size_t(id)] = f;
    return f;
}

void TFormChrgNet::BuildSettingsSheets() {
    BuildMainSheet(tsDeviceSettings0);
    BuildAdditionalSheet(tsDeviceSettings1);
    BuildLoggingSheet(tsDeviceSettings2);
}

void TFormChrgNet::BuildMainSheet(QWidget* sheet) {
    auto* grid = new QGridLayout(sheet);
    auto addRow = [](QGridLayout* g, int row, const TFieldControls& f) {
        g->addWidget(f.label, row, 0);
        g->addWidget(f.edit, row, 1);
        g->addWidget(f.upDown, row, 2);
    };

    // Battery.
    auto* batt = new QGroupBox(QStringLiteral("Аккумуляторная батарея"), sheet);
    batt->setObjectName(QStringLiteral("gbSettingsBatt"));
    auto* battGrid = new QGridLayout(batt);
    voltGroup_ = new QButtonGroup(this);
    const char* voltNames[5] = {"rbtnSettingsBattVolt12", "rbtnSettingsBattVolt24", "rbtnSettingsBattVolt36",
                                "rbtnSettingsBattVolt48", "rbtnSettingsBattVoltUser"};
    const char* voltCaptions[5] = {"12В", "24В", "36В", "48В", "User"};
    for (int k = 0; k < 5; ++k) {
        auto* rb = new QRadioButton(QString::fromUtf8(voltCaptions[k]), batt);
        rb->setObjectName(QString::fromLatin1(voltNames[k]));
        // The id is the index into kVoltageCodes; id 4 is the "User" voltage, for which the lambda
        // below passes code 0.
        voltGroup_->addButton(rb, k);
        battGrid->addWidget(rb, 0, k);
        rbtnSettingsBattVolt[size_t(k)] = rb;
        connect(rb, &QRadioButton::clicked, this,
                [this, k] { BatteryRadioClick(true, k < 4 ? kVoltageCodes[size_t(k)] : 0); });
    }
    typeGroup_ = new QButtonGroup(this);
    const char* typeNames[6] = {"rbtnSettingsBattTypeGel",   "rbtnSettingsBattTypeAgm",
                                "rbtnSettingsBattTypeFlo",   "rbtnSettingsBattTypeUAcid",
                                "rbtnSettingsBattTypeUTrac", "rbtnSettingsBattTypeULi"};
    const char* typeCaptions[6] = {"GEL", "AGM", "FLOODED", "User ACID", "User TRAC", "User LI"};
    for (int k = 0; k < 6; ++k) {
        auto* rb = new QRadioButton(QString::fromLatin1(typeCaptions[k]), batt);
        rb->setObjectName(QString::fromLatin1(typeNames[k]));
        typeGroup_->addButton(rb, k);
        battGrid->addWidget(rb, 1 + k / 3, k % 3);
        rbtnSettingsBattType[size_t(k)] = rb;
        connect(rb, &QRadioButton::clicked, this, [this, k] { BatteryRadioClick(false, kTypeCodes[size_t(k)]); });
    }
    auto* battFields = new QGridLayout;
    addRow(battFields, 0, MakeField(batt, kFieldCapacity, "SettingsBattCapacity", QStringLiteral("Ёмкость АБ, А*ч")));
    labSettingsBattCellVolt = new QLabel(QStringLiteral("Напряжение элемента, В"), batt);
    labSettingsBattCellVolt->setObjectName(QStringLiteral("labSettingsBattCellVolt"));
    eSettingsBattCellVolt = new QLineEdit(batt);
    eSettingsBattCellVolt->setObjectName(QStringLiteral("eSettingsBattCellVolt"));
    udSettingsBattCellVolt = new TUpDown(QStringLiteral("udSettingsBattCellVolt"), batt);
    labSettingsBattCellCount = new QLabel(QStringLiteral("Количество элементов"), batt);
    labSettingsBattCellCount->setObjectName(QStringLiteral("labSettingsBattCellCount"));
    eSettingsBattCellCount = new QLineEdit(batt);
    eSettingsBattCellCount->setObjectName(QStringLiteral("eSettingsBattCellCount"));
    udSettingsBattCellCount = new TUpDown(QStringLiteral("udSettingsBattCellCount"), batt);
    battFields->addWidget(labSettingsBattCellVolt, 1, 0);
    battFields->addWidget(eSettingsBattCellVolt, 1, 1);
    battFields->addWidget(udSettingsBattCellVolt, 1, 2);
    battFields->addWidget(labSettingsBattCellCount, 2, 0);
    battFields->addWidget(eSettingsBattCellCount, 2, 1);
    battFields->addWidget(udSettingsBattCellCount, 2, 2);
    battGrid->addLayout(battFields, 3, 0, 1, 5);
    // The user-defined battery (voltage by cells) is not offered.
    for (QWidget* wdg : std::initializer_list<QWidget*>{rbtnSettingsBattVolt[4], labSettingsBattCellVolt,
                                                         eSettingsBattCellVolt, udSettingsBattCellVolt,
                                                         labSettingsBattCellCount, eSettingsBattCellCount,
                                                         udSettingsBattCellCount})
        wdg->setEnabled(false);
    grid->addWidget(batt, 0, 0);

    // Charge stages.
    auto* stages = new QGroupBox(QStringLiteral("Стадии заряда"), sheet);
    stages->setObjectName(QStringLiteral("gbSettingsStage"));
    auto* stageGrid = new QGridLayout(stages);
    tcSettingsStage = new QTabBar(stages);
    tcSettingsStage->setObjectName(QStringLiteral("tcSettingsStage"));
    tcSettingsStage->setExpanding(false);
    // Every stage the device offers is in sight at once: the sheet grows to
    // the tabs rather than hide some behind scroll arrows.
    tcSettingsStage->setUsesScrollButtons(false);
    tcSettingsStage->setElideMode(Qt::ElideNone);
    stageGrid->addWidget(tcSettingsStage, 0, 0, 1, 3);
    chbSettingsStageEnable = new QCheckBox(QStringLiteral("Стадия включена"), stages);
    chbSettingsStageEnable->setObjectName(QStringLiteral("chbSettingsStageEnable"));
    stageGrid->addWidget(chbSettingsStageEnable, 1, 0, 1, 3);
    addRow(stageGrid, 2, MakeField(stages, kFieldStageCurr, "SettingsStageCurr", QStringLiteral("Ток, А")));
    addRow(stageGrid, 3, MakeField(stages, kFieldStageVolt, "SettingsStageVolt", QStringLiteral("Напряжение, В")));
    addRow(stageGrid, 4,
           MakeField(stages, kFieldStageFTemp, "SettingsStageFTemp", QStringLiteral("Термокомпенсация, мВ/°C")));
    addRow(stageGrid, 5, MakeField(stages, kFieldStageTime, "SettingsStageTime", QStringLiteral("Время стадии")));
    addRow(stageGrid, 6, MakeField(stages, kFieldStagePulse, "SettingsStageTPulse", QStringLiteral("Импульс")));
    addRow(stageGrid, 7, MakeField(stages, kFieldStagePause, "SettingsStageTPause", QStringLiteral("Пауза")));
    // The stage time "hh.mm:ss" is the widest text of the column.
    stageGrid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("000.00:00")) + 12);
    grid->addWidget(stages, 0, 1);
    // currentChanged also comes when code adds, removes or selects tabs. That is why ShowStageTabs
    // and SelectStageTab block the bar's signals.
    connect(tcSettingsStage, &QTabBar::currentChanged, this, &TFormChrgNet::tcSettingsStageChange);
    connect(chbSettingsStageEnable, &QCheckBox::clicked, this, &TFormChrgNet::chbSettingsStageEnableClick);

    // Additional limits and the battery-supply relay.
    auto* add = new QGroupBox(QStringLiteral("Дополнительные ограничения"), sheet);
    add->setObjectName(QStringLiteral("gbSettingsAdd"));
    auto* addGrid = new QGridLayout(add);
    addRow(addGrid, 0, MakeField(add, kFieldTempMax, "SettingsAddTempMax", QStringLiteral("Темп. АБ макс., °C")));
    addRow(addGrid, 1, MakeField(add, kFieldTempMin, "SettingsAddTempMin", QStringLiteral("Темп. АБ мин., °C")));
    addRow(addGrid, 2, MakeField(add, kFieldCurrOff, "SettingsAddCurrOff", QStringLiteral("Ток окончания заряда, А")));
    addRow(addGrid, 3,
           MakeField(add, kFieldVoltRecom, "SettingsAddVoltRecom", QStringLiteral("Напряжение дозаряда, В")));
    gbSettingsAddReleLock = new QGroupBox(QStringLiteral("Реле подключения АБ"), add);
    gbSettingsAddReleLock->setObjectName(QStringLiteral("gbSettingsAddReleLock"));
    auto* lockGrid = new QGridLayout(gbSettingsAddReleLock);
    chbSettingsAddReleLockEnable = new QCheckBox(QStringLiteral("Разрешено"), gbSettingsAddReleLock);
    chbSettingsAddReleLockEnable->setObjectName(QStringLiteral("chbSettingsAddReleLockEnable"));
    lockGrid->addWidget(chbSettingsAddReleLockEnable, 0, 0, 1, 3);
    addRow(lockGrid, 1, MakeField(gbSettingsAddReleLock, kFieldReleLockTime, "SettingsAddReleLockTime",
                                  QStringLiteral("Время, сек")));
    addGrid->addWidget(gbSettingsAddReleLock, 4, 0, 1, 3);
    grid->addWidget(add, 1, 0);
    connect(chbSettingsAddReleLockEnable, &QCheckBox::clicked, this,
            &TFormChrgNet::chbSettingsAddReleLockEnableClick);

    // Relay outputs.
    auto* rele = new QGroupBox(QStringLiteral("Релейные выходы"), sheet);
    rele->setObjectName(QStringLiteral("gbSettingsReleOut"));
    auto* releGrid = new QGridLayout(rele);
    tcSettingsReleOut = new QTabBar(rele);
    tcSettingsReleOut->setObjectName(QStringLiteral("tcSettingsReleOut"));
    tcSettingsReleOut->addTab(QStringLiteral("Выход 1"));
    tcSettingsReleOut->addTab(QStringLiteral("Выход 2"));
    tcSettingsReleOut->setExpanding(false);
    releGrid->addWidget(tcSettingsReleOut, 0, 0, 1, 3);
    rgSettingsReleOutCase = new QGroupBox(QStringLiteral("Управление"), rele);
    rgSettingsReleOutCase->setObjectName(QStringLiteral("rgSettingsReleOutCase"));
    auto* caseGrid = new QGridLayout(rgSettingsReleOutCase);
    releCaseGroup_ = new QButtonGroup(this);
    for (int k = 0; k < 7; ++k) {
        auto* rb = new QRadioButton(QString::fromUtf8(kReleCaseCaptions[k]), rgSettingsReleOutCase);
        rb->setObjectName(QStringLiteral("rgSettingsReleOutCase_%1").arg(k));
        releCaseGroup_->addButton(rb, k);
        caseGrid->addWidget(rb, k % 3, k / 3);   // three rows: the group stays low
        connect(rb, &QRadioButton::clicked, this, [this, k] { rgSettingsReleOutCaseClick(k); });
    }
    releGrid->addWidget(rgSettingsReleOutCase, 1, 0, 1, 3);
    releLogicGroup_ = new QButtonGroup(this);
    rbtnSettingsReleOutLogNoInv = new QRadioButton(QStringLiteral("Прямое"), rele);
    rbtnSettingsReleOutLogNoInv->setObjectName(QStringLiteral("rbtnSettingsReleOutLogNoInv"));
    rbtnSettingsReleOutLogInv = new QRadioButton(QStringLiteral("Инверсное"), rele);
    rbtnSettingsReleOutLogInv->setObjectName(QStringLiteral("rbtnSettingsReleOutLogInv"));
    // The ids are the two values of the logic word, 1 for direct and 0 for inverse, so ShowReleOut
    // can check a radio by the word itself.
    releLogicGroup_->addButton(rbtnSettingsReleOutLogNoInv, 1);
    releLogicGroup_->addButton(rbtnSettingsReleOutLogInv, 0);
    releGrid->addWidget(rbtnSettingsReleOutLogNoInv, 2, 0);
    releGrid->addWidget(rbtnSettingsReleOutLogInv, 2, 1);
    addRow(releGrid, 3, MakeField(rele, kFieldCriterion, "SettingsReleOutCriterion", QStringLiteral("Нет значения")));
    // Beside the limits, under the stages: the sheet fits a 1280x720 screen.
    grid->addWidget(rele, 1, 1);
    // Connected after both tabs and the criterion field exist: adding the first tab already emits
    // currentChanged, and ShowReleOut would then use controls that aren't there yet.
    connect(tcSettingsReleOut, &QTabBar::currentChanged, this, [this](int) { ShowReleOut(); });
    connect(rbtnSettingsReleOutLogNoInv, &QRadioButton::clicked, this, [this] { ReleOutLogicClick(true); });
    connect(rbtnSettingsReleOutLogInv, &QRadioButton::clicked, this, [this] { ReleOutLogicClick(false); });
    grid->setRowStretch(2, 1);

    // Decimals of the fixed fields (the criterion's follow its case).
    const uint16_t s = kFerrantSettings;
    fields_[kFieldCapacity].edit->SetDecimals(uint8_t(Decimals(s, w::kCapacityBatt)));
    // The decimals are read from the words of stage 1 and serve whatever tab is shown, as one set
    // of six edits is used for all stages.
    for (int id = kFieldStageCurr; id <= kFieldStagePause; ++id)
        fields_[size_t(id)].edit->SetDecimals(
            uint8_t(Decimals(s, FerrantStageWord(1, kStageFields[StageFieldIndex(id)].field))));
    fields_[kFieldTempMax].edit->SetDecimals(uint8_t(Decimals(s, w::kChargeTempMax)));
    fields_[kFieldTempMin].edit->SetDecimals(uint8_t(Decimals(s, w::kChargeTempMin)));
    fields_[kFieldCurrOff].edit->SetDecimals(uint8_t(Decimals(s, w::kChargeCurrentOff)));
    fields_[kFieldVoltRecom].edit->SetDecimals(uint8_t(Decimals(s, w::kChargeVoltageRecom)));
    fields_[kFieldReleLockTime].edit->SetDecimals(uint8_t(Decimals(s, w::kReleLockControlTime)));
    for (int id = kFieldCapacity; id <= kFieldCriterion; ++id) fields_[size_t(id)].edit->clear();
}

void TFormChrgNet::BuildAdditionalSheet(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    // The charger offers the baud codes 0..5 (9600 to 230400).
    rs485Editor_ = new TRs485Editor(QStringLiteral("gbSettingsRs485"), QStringLiteral("SettingsRs485"), 5,
                                    [this] { return std::span<uint16_t, 3>(data_.editLink); },
                                    [this](const QString& text) { Message(text); }, sheet);
    column->addWidget(rs485Editor_);

    auto* flags = new QGroupBox(QStringLiteral("Повторный запуск заряда после ошибки"), sheet);
    flags->setObjectName(QStringLiteral("gbSettingsErrorReCharge"));
    auto* flagColumn = new QVBoxLayout(flags);
    for (size_t k = 0; k < 12; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(kErrorReCharge[k].caption), flags);
        box->setObjectName(QString::fromLatin1(kErrorReCharge[k].name));
        flagColumn->addWidget(box);
        cbSettingsErrorReCharge[k] = box;
        const uint16_t bit = uint16_t(1u << kErrorReCharge[k].bit);
        connect(box, &QCheckBox::clicked, this, [this, bit] {
            // Flips the bit in the edit image and draws all boxes anew from it, so the word and
            // not the box is what counts. The box showed the bit before the click, so both end up
            // equal.
            data_.editSettings[w::kErrorRechargeEnable] ^= bit;
            ShowErrorReCharge();
        });
    }
    column->addWidget(flags);

    auto* mode = new QGroupBox(QStringLiteral("Управление зарядом"), sheet);
    mode->setObjectName(QStringLiteral("gbSettingsChargeCommandMode"));
    auto* modeColumn = new QVBoxLayout(mode);
    commandModeGroup_ = new QButtonGroup(this);
    for (int k = 0; k < 5; ++k) {
        auto* rb = new QRadioButton(QString::fromUtf8(kCommandModeCaptions[k]), mode);
        rb->setObjectName(QString::fromLatin1(kCommandModeNames[k]));
        commandModeGroup_->addButton(rb, k);
        modeColumn->addWidget(rb);
        rbtnSettingsChargeCommandMode[size_t(k)] = rb;
        connect(rb, &QRadioButton::clicked, this, [this, k] {
            data_.editSettings[w::kManagementMode] = uint16_t(k);
            ShowCommandMode();
        });
    }
    column->addWidget(mode);
    column->addStretch(1);
}

void TFormChrgNet::BuildLoggingSheet(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    loggingSheet_ = new TLoggingSheet(kLogBoxes, 1, sheet);
    column->addWidget(loggingSheet_);
    // The logging options live in state_.logging, apart from the register image, so the check
    // before sending doesn't see them.
    connect(loggingSheet_, &TLoggingSheet::Edited, this, [this](uint32_t mask, uint32_t limit) {
        state_.logging.EditMask(mask);
        state_.logging.EditLimit(limit);
    });
}

void TFormChrgNet::BuildCapabilities(QWidget* sheet) {
    // The sheet must already have a QVBoxLayout, such as the one BuildServiceCommands puts on a
    // sheet without a layout, so that method goes first when both fill the same sheet.
    auto* column = static_cast<QVBoxLayout*>(sheet->layout());
    auto* caps = new QGroupBox(QStringLiteral("Возможности устройства"), sheet);
    caps->setObjectName(QStringLiteral("gbSettings2Capabilities"));
    auto* grid = new QGridLayout(caps);
    for (int k = 0; k < 10; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(kCapabilityCaptions[k]), caps);
        box->setObjectName(QString::fromLatin1(kCapabilityNames[k]));
        grid->addWidget(box, k < 4 ? 0 : 1, k < 4 ? k : k - 4);
        chbSettings2Capability[size_t(k)] = box;
    }
    column->addWidget(caps);
    btnSettingsCompare = new QPushButton(QStringLiteral("Сравнить"), sheet);
    btnSettingsCompare->setObjectName(QStringLiteral("btnSettingsCompare"));
    column->addWidget(btnSettingsCompare);
    column->addStretch(1);
    connect(btnSettingsCompare, &QPushButton::clicked, this, &TFormChrgNet::tbtnSettingsCompareClick);
}

// ---------------------------------------------------------------------------
// Stage list

uint16_t TFormChrgNet::StageOfTab(uint16_t tab) const {
    // Gives the stage number behind a tab, or 0 when the battery has no stage list; callers treat
    // 0 as "no stage". A tab beyond the end falls back to the first: with the list 1, 2, 4, tab 2
    // gives 4 and tab 7 gives 1.
    if (!stageList_.stageNumbers || stageList_.count == 0) return 0;
    return stageList_.stageNumbers[tab < stageList_.count ? tab : 0];
}

// QTabBar reports -1 when it has no current tab; the clamp turns that into 0, the first output, so
// the word offsets computed from it stay inside the two relay records.
int TFormChrgNet::ReleTab() const { return std::clamp(tcSettingsReleOut->currentIndex(), 0, 1); }

void TFormChrgNet::FetchLimits() {
    // Fills the limit members for the battery chosen in stageList_. Call it after voltage, type or
    // capacity changes and before the up-downs are set, because SetFieldUpDown reads these
    // members. The stage limits are arrays indexed by stage number minus 1, the cut-off limits
    // single values.
    const uint16_t v = stageList_.voltageCode;
    const uint16_t t = stageList_.typeCode;
    FerrantGetChargeCurrentOffLimits(v, t, data_.editSettings, cutOffMin_, cutOffMax_);
    FerrantGetStageCurrent1Limits(v, t, current1Min_, current1Max_);
    FerrantGetStageCurrent2Limits(v, t, current2Min_, current2Max_);
    FerrantGetStageVoltage1Limits(v, t, voltage1Min_, voltage1Max_);
    FerrantGetStageFTempLimits(v, t, fTempMin_, fTempMax_);
    FerrantGetStageTimePulseLimits(t, timePulseMin_, timePulseMax_);
    FerrantGetStageTimePauseLimits(t, timePauseMin_, timePauseMax_);
    FerrantGetStageTimeStageLimits(t, timeStageMin_, timeStageMax_, timeStageStep_);
}

void TFormChrgNet::EnableSettingsByCapabilities() {
    // A radio is enabled only when the charger reports its bit: a voltage mask of 0x0880 has bits
    // 7 and 11 and offers 12 V and 48 V. The loop stops before radio 4, so "User" stays disabled.
    const uint32_t volts = FerrantPairValue(data_.readParams, 1);
    const uint16_t types = data_.readParams[2];
    for (size_t k = 0; k < 4; ++k) rbtnSettingsBattVolt[k]->setEnabled(volts & (1u << kVoltageBits[k]));
    for (size_t k = 0; k < 6; ++k) rbtnSettingsBattType[k]->setEnabled(types & (1u << kTypeBits[k]));
    // Bit 0 of the function word enables the battery relay group; either of bits 1 and 2 is enough
    // for the output tabs.
    const uint16_t functions = data_.readParams[0x19];
    gbSettingsAddReleLock->setEnabled(functions & 0x0001);
    tcSettingsReleOut->setEnabled(functions & 0x0006);
}

void TFormChrgNet::ShowCapabilities() {
    const uint32_t volts = FerrantPairValue(data_.readParams, 1);
    const uint16_t types = data_.readParams[2];
    for (size_t k = 0; k < 4; ++k) chbSettings2Capability[k]->setChecked(volts & (1u << kVoltageBits[k]));
    for (size_t k = 0; k < 6; ++k) chbSettings2Capability[4 + k]->setChecked(types & (1u << kTypeBits[k]));
}

void TFormChrgNet::ShowStageTabs() {
    // The stage list decides whether the capacity can be edited, so its three controls are
    // switched together with the rebuilding of the tabs.
    const bool capacity = stageList_.flags & kFerrantStageCapacityEditable;
    const TFieldControls& f = fields_[kFieldCapacity];
    f.label->setEnabled(capacity);
    f.edit->setEnabled(capacity);
    f.upDown->setEnabled(capacity);
    // Without the block, removing and adding tabs would emit currentChanged, and
    // tcSettingsStageChange would write passing indices into stageList_.tab and redraw fields for
    // a half-built bar.
    const QSignalBlocker block(tcSettingsStage);
    while (tcSettingsStage->count() > 0) tcSettingsStage->removeTab(0);
    for (uint16_t k = 0; k < stageList_.count; ++k) {
        // Names are looked up by stage number, not by tab position, since the two can differ. A
        // number above kStageCount gets an empty caption, which keeps the index inside the name
        // table.
        const uint16_t n = stageList_.stageNumbers ? stageList_.stageNumbers[k] : 0;
        tcSettingsStage->addTab(stageList_.names && n <= ferrant::kStageCount ? stageList_.names[n] : QString());
    }
    PageContentChanged(tcSettingsStage);
}

void TFormChrgNet::SelectStageTab(int tab) {
    // Keeps stageList_.tab and the tab bar in step without a signal. The caller must then enable
    // and show the fields itself, as tcSettingsStageChange isn't called.
    stageList_.tab = uint16_t(std::max(tab, 0));
    const QSignalBlocker block(tcSettingsStage);
    tcSettingsStage->setCurrentIndex(tab);
}

void TFormChrgNet::EnableStageFields() {
    // Without a valid stage the controls keep the state they had.
    if (stageList_.count == 0) return;
    const uint16_t n = StageOfTab(stageList_.tab);
    if (n < 1 || n > ferrant::kStageCount) return;
    const uint16_t d = data_.editSettings[FerrantStageWord(n, st::kDescript)];
    chbSettingsStageEnable->setEnabled(!(d & kFerrantStageSwitchLocked));
    const uint16_t mask = stageList_.fieldMasks ? stageList_.fieldMasks[stageList_.tab < stageList_.count ? stageList_.tab : 0] : 0;
    for (int id = kFieldStageCurr; id <= kFieldStagePause; ++id) {
        // Both have to agree: no lock on the stage's values in its descriptor, and the field's bit
        // in the tab's mask. A locked stage is still shown, just not editable.
        const bool on = !(d & kFerrantStageValuesLocked) && (mask & kStageFields[StageFieldIndex(id)].maskBit);
        const TFieldControls& f = fields_[size_t(id)];
        f.label->setEnabled(on);
        f.edit->setEnabled(on);
        f.upDown->setEnabled(on);
    }
}

// ---------------------------------------------------------------------------
// Fields

uint16_t* TFormChrgNet::FieldWord(int id) {
    // Maps a field id to its word in the edit image; showing, ranges and editing go through it.
    // The pointer depends on the chosen stage and relay tabs, so ask again after a tab change
    // instead of keeping it. Null means no word: an unknown id or no stage.
    auto& s = data_.editSettings;
    if (IsStageField(id)) {
        const uint16_t n = StageOfTab(stageList_.tab);
        if (n < 1 || n > ferrant::kStageCount) return nullptr;
        return &s[FerrantStageWord(n, kStageFields[StageFieldIndex(id)].field)];
    }
    switch (id) {
    case kFieldCapacity: return &s[w::kCapacityBatt];
    case kFieldTempMax: return &s[w::kChargeTempMax];
    case kFieldTempMin: return &s[w::kChargeTempMin];
    case kFieldCurrOff: return &s[w::kChargeCurrentOff];
    case kFieldVoltRecom: return &s[w::kChargeVoltageRecom];
    case kFieldReleLockTime: return &s[w::kReleLockControlTime];
    // Each output has three words in a row: case, logic and criterion. For the second tab the
    // offset is 3 * 1 + 2 = 5 from kReleOut1ControlCase.
    case kFieldCriterion: return &s[size_t(w::kReleOut1ControlCase + 3 * ReleTab() + 2)];
    default: return nullptr;
    }
}

void TFormChrgNet::ShowField(int id) {
    if (id < 0 || id >= kFieldCount) return;
    TNumberEdit* edit = fields_[size_t(id)].edit;
    const uint16_t* word = FieldWord(id);
    if (!word) return;
    const uint16_t v = *word;
    QString text;
    // Raw units differ by field: hundredths for currents and voltages, tenths for the temperature
    // limits, minutes for the stage time, seconds for pulse and pause. 1450 in a stage voltage is
    // 14.50 V, 90 in a pulse is 90 seconds.
    switch (id) {
    case kFieldCapacity: text = UnsignedScaledText(v, 0); break;
    case kFieldStageCurr:
    case kFieldStageVolt: text = UnsignedScaledText(v, 2); break;
    case kFieldStageFTemp: text = SignedScaledText(int16_t(v), 0); break;
    case kFieldStageTime: text = v == 0 ? kUnlimitedText : FormatDurationDHM(v / 1440.0); break;
    case kFieldStagePulse:
    case kFieldStagePause: text = FormatDurationMS(v / 86400.0); break;
    case kFieldTempMax:
    case kFieldTempMin: text = SignedScaledText(int16_t(v), 1); break;
    case kFieldCurrOff:
    case kFieldVoltRecom: text = UnsignedScaledText(v, 2); break;
    case kFieldReleLockTime: text = v == 0 ? kUnlimitedText : UnsignedScaledText(v, 0); break;
    case kFieldCriterion: {
        // The first word of the same output decides how the criterion word is read: as an index
        // into a text list, hundredths of a volt, minutes or a plain number.
        const uint16_t relayCase = ReleOutWord(0);
        const TFerrantReleCriterion* row = nullptr;
        FerrantGetReleCriterion(row, relayCase);
        switch (relayCase) {
        // The index is limited to the last text of the list, so a larger word in the image shows
        // the last text.
        case 4: text = row->texts ? row->texts[std::min<uint16_t>(v, row->highestIndex)] : QString(); break;
        case 5: text = UnsignedScaledText(v, 2); break;
        case 6: text = FormatDurationDHM(v / 1440.0); break;
        case 7: text = UnsignedScaledText(v, 0); break;
        default: return;   // no criterion: the text stays
        }
        break;
    }
    default: return;
    }
    edit->ShowValueText(text);
}

void TFormChrgNet::SetFieldUpDown(int id) {
    if (id < 0 || id >= kFieldCount) return;
    TUpDown* ud = fields_[size_t(id)].upDown;
    const uint16_t* word = FieldWord(id);
    // Without a word v is 0, and the stage cases below then set a range of 0 to 0, which leaves
    // the arrows nothing to select.
    const uint16_t v = word ? *word : 0;
    // The position is set last, when its range and step already hold. All of them are in raw
    // units, so a step of 100 for the stage current is 1.00 A and one of 10 for the stage voltage
    // 0.10 V.
    auto set = [&](int32_t minimum, int32_t maximum, int32_t increment, int32_t position) {
        ud->SetRange(minimum, maximum);
        ud->SetIncrement(increment);
        ud->SetPosition(position);
    };
    const uint16_t n = StageOfTab(stageList_.tab);
    const size_t i = n >= 1 && n <= ferrant::kStageCount ? size_t(n - 1) : 0;
    const uint16_t volts = stageList_.voltageCode;
    TFerrantRange range;
    switch (id) {
    case kFieldCapacity:
        if (FerrantGetCapacityRange(volts, stageList_.typeCode, range)) set(range.minimum, range.maximum, 10, v);
        break;
    case kFieldStageCurr:
        if (current1Min_ && current1Max_ && word)
            set(current1Min_[i], current1Max_[i], 100, v);
        else
            set(0, 0, 100, 0);
        break;
    case kFieldStageVolt:
        if (voltage1Min_ && voltage1Max_ && word)
            set(voltage1Min_[i], voltage1Max_[i], 10, v);
        else
            set(0, 0, 10, 0);
        break;
    case kFieldStageFTemp:
        if (fTempMin_ && fTempMax_ && word)
            set(fTempMin_[i], fTempMax_[i], 1, int16_t(v));
        else
            set(0, 0, 1, 0);
        break;
    case kFieldStageTime:
        // The step comes per stage from the limits of the battery type; max raises a 0 to 1, so
        // the arrows move by at least a minute.
        if (timeStageMin_ && timeStageMax_ && timeStageStep_ && word)
            set(timeStageMin_[i], timeStageMax_[i], std::max<int32_t>(1, timeStageStep_[i]), v);
        else
            set(0, 0, 1, 0);
        break;
    case kFieldStagePulse:
        if (timePulseMin_ && timePulseMax_ && word)
            set(timePulseMin_[i], timePulseMax_[i], 1, v);
        else
            set(0, 0, 1, 0);
        break;
    case kFieldStagePause:
        if (timePauseMin_ && timePauseMax_ && word)
            set(timePauseMin_[i], timePauseMax_[i], 1, v);
        else
            set(0, 0, 1, 0);
        break;
    // The temperatures are signed tenths: the cast turns 0xFFCE into -50, where the bare word
    // would give 65486, far outside any sensible range.
    case kFieldTempMax: range = FerrantChargeTempMaxRange(); set(range.minimum, range.maximum, 10, int16_t(v)); break;
    case kFieldTempMin: range = FerrantChargeTempMinRange(); set(range.minimum, range.maximum, 10, int16_t(v)); break;
    case kFieldCurrOff:
        if (cutOffMin_ && cutOffMax_)
            set(*cutOffMin_, *cutOffMax_, 10, v);
        else
            set(0, 0, 10, 0);
        break;
    case kFieldVoltRecom: range = FerrantChargeVoltageRecomRange(volts); set(range.minimum, range.maximum, 10, v); break;
    case kFieldReleLockTime: set(0, kFerrantReleLockTimeMax, 10, v); break;
    case kFieldCriterion: {
        const uint16_t relayCase = ReleOutWord(0);
        // A zero range and step leave the arrows no room in case 7, which ShowField shows as a
        // plain number. Where no criterion range is found, the earlier one stays. Case 4 steps
        // through its text list one by one, the others by 10 raw units.
        if (relayCase == 7) {
            set(0, 0, 0, 0);
        } else if (FerrantGetReleCriterionRange(volts, relayCase, range)) {
            set(range.minimum, range.maximum, relayCase == 4 ? 1 : 10, v);
        }
        const TFerrantReleCriterion* row = nullptr;
        FerrantGetReleCriterion(row, relayCase);
        // The digits after the point follow the case, so they are set before ShowReleOut has the
        // text written.
        fields_[kFieldCriterion].edit->SetDecimals(uint8_t(row->decimals));
        break;
    }
    default: break;
    }
}

void TFormChrgNet::SetStageUpDowns() {
    for (int id = kFieldStageCurr; id <= kFieldStagePause; ++id) SetFieldUpDown(id);
}

void TFormChrgNet::SetMainUpDowns() {
    for (int id : {int(kFieldCapacity), int(kFieldTempMax), int(kFieldTempMin), int(kFieldCurrOff),
                   int(kFieldVoltRecom), int(kFieldReleLockTime), int(kFieldCriterion)})
        SetFieldUpDown(id);
    SetStageUpDowns();
}

// Common end of typing and arrow clicks. The value is raw, and the cast stores a negative one as
// two's complement: -50 becomes 0xFFCE, which ShowField reads back as int16_t. The word is written
// before AfterFieldEdit, which passes the image on to work out dependent values.
void TFormChrgNet::FieldEntered(int id, int32_t value) {
    uint16_t* word = FieldWord(id);
    if (!word) return;
    *word = uint16_t(value);
    AfterFieldEdit(id);
}

// Spreads one changed word to the values that depend on it and redraws those. Cases ending in
// return have done their own showing; the ones that break go on to ShowField for the field itself.
void TFormChrgNet::AfterFieldEdit(int id) {
    auto& image = data_.editSettings;
    const uint16_t t = stageList_.typeCode;
    const uint16_t n = StageOfTab(stageList_.tab);
    switch (id) {
    case kFieldCapacity: ApplyCapacityChange(); return;
    case kFieldStageCurr:
        // The edited current is first passed on with the limits of the first current and the
        // cut-off, then to the second current. The cut-off current may have moved along, so its
        // arrows and text are renewed, too.
        FerrantPropagateStageCurrent1(image, stageList_.voltageCode, t, n, current1Min_, current1Max_, cutOffMin_,
                                      cutOffMax_);
        FerrantPropagateStageCurrent1ToCurrent2(image, t, n);
        SetFieldUpDown(kFieldCurrOff);
        ShowField(kFieldStageCurr);
        ShowField(kFieldCurrOff);
        return;
    case kFieldStageVolt: FerrantPropagateStageVoltage1(image, t, n); break;
    case kFieldStageFTemp: FerrantPropagateStageFTemp(image, t, n); break;
    case kFieldStageTime: FerrantPropagateStageTimeStage(image, t, n); break;
    case kFieldStagePulse:
        // Pulse and pause belong together: the call gets the pause limits, and the pause is set up
        // and shown again because its word may have changed.
        FerrantPropagateStageTimePulse(image, t, n, timePauseMin_, timePauseMax_);
        SetFieldUpDown(kFieldStagePause);
        ShowField(kFieldStagePulse);
        ShowField(kFieldStagePause);
        return;
    case kFieldTempMax:
    case kFieldTempMin:
        ShowField(kFieldTempMax);
        ShowField(kFieldTempMin);
        return;
    case kFieldReleLockTime: ShowReleLock(); return;
    case kFieldCriterion: ShowReleOut(); return;
    default: break;
    }
    ShowField(id);
}

// ---------------------------------------------------------------------------
// Showing

void TFormChrgNet::ShowStage() {
    const uint16_t n = StageOfTab(stageList_.tab);
    if (n >= 1 && n <= ferrant::kStageCount) {
        const QSignalBlocker block(chbSettingsStageEnable);
        // The descriptor bit says "off", so the tick is its inverse.
        chbSettingsStageEnable->setChecked(!(data_.editSettings[FerrantStageWord(n, st::kDescript)] & kFerrantStageOff));
    }
    for (int id = kFieldStageCurr; id <= kFieldStagePause; ++id) ShowField(id);
}

void TFormChrgNet::ShowReleLock() {
    // Only the enable bit is tested, and the time can be edited only while it is set. The click
    // handler calls this after changing the bit, so the controls follow at once.
    const bool on = data_.editSettings[w::kReleLockControlEnable] & kFerrantReleLockEnableBit;
    chbSettingsAddReleLockEnable->setChecked(on);
    const TFieldControls& f = fields_[kFieldReleLockTime];
    f.label->setEnabled(on);
    f.edit->setEnabled(on);
    f.upDown->setEnabled(on);
    ShowField(kFieldReleLockTime);
}

void TFormChrgNet::ShowReleOut() {
    const uint16_t relayCase = ReleOutWord(0);
    // Case 7 and anything above have no radio; index 7 finds no button, and CheckRadio clears the
    // group.
    CheckRadio(releCaseGroup_, std::min<int>(relayCase, 7));
    CheckRadio(releLogicGroup_, ReleOutWord(1) != 0 ? 1 : 0);
    const bool logic = relayCase >= 1;
    rbtnSettingsReleOutLogNoInv->setEnabled(logic);
    rbtnSettingsReleOutLogInv->setEnabled(logic);
    const TFieldControls& f = fields_[kFieldCriterion];
    const bool criterion = relayCase >= 4 && relayCase <= 7;
    f.edit->setEnabled(criterion);
    f.upDown->setEnabled(criterion);
    const auto& names = FerrantCriterionNames();
    if (relayCase <= 3) f.label->setText(names[1]);
    // Case 4 takes names[2], case 5 names[3] and case 6 names[4]; case 7 leaves the label as it
    // was.
    if (relayCase >= 4 && relayCase <= 6) f.label->setText(names[size_t(relayCase - 2)]);
    // The criterion's limits follow the case of the output shown.
    SetFieldUpDown(kFieldCriterion);
    ShowField(kFieldCriterion);
}

void TFormChrgNet::ShowErrorReCharge() {
    const uint16_t flags = data_.editSettings[w::kErrorRechargeEnable];
    for (size_t k = 0; k < 12; ++k) cbSettingsErrorReCharge[k]->setChecked(flags & (1u << kErrorReCharge[k].bit));
}

void TFormChrgNet::ShowCommandMode() {
    const uint16_t mode = data_.editSettings[w::kManagementMode];
    // A mode above 4 has no radio; -1 leaves the group unchecked instead of showing a wrong mode.
    CheckRadio(commandModeGroup_, mode <= 4 ? int(mode) : -1);
}

void TFormChrgNet::ShowLogging() { loggingSheet_->Show(state_.logging.edited.mask, state_.logging.edited.limit); }

void TFormChrgNet::ShowBatteryRadios() {
    // Read from the edit image, so after a refused click this puts back the radio that holds. A
    // code not in the table leaves the group unchecked.
    const uint16_t v = data_.editSettings[w::kTypeBattVoltage];
    int vi = -1;
    for (size_t k = 0; k < kVoltageCodes.size(); ++k)
        if (kVoltageCodes[k] == v) vi = int(k);
    CheckRadio(voltGroup_, vi);
    uint16_t t = data_.editSettings[w::kTypeBatt];
    // Two type codes have no radio of their own and share that of the user-defined kind. t is a
    // copy; the image keeps the original code.
    if (t == kFerrantBattTraction) t = kFerrantBattUserTraction;
    if (t == kFerrantBattLithium) t = kFerrantBattUserLithium;
    int ti = -1;
    for (size_t k = 0; k < kTypeCodes.size(); ++k)
        if (kTypeCodes[k] == t) ti = int(k);
    CheckRadio(typeGroup_, ti);
}

// Capacity, stage, limits and relays of the main sheet.
void TFormChrgNet::ShowMainSheet() {
    ShowField(kFieldCapacity);
    ShowStage();
    ShowField(kFieldTempMax);
    ShowField(kFieldTempMin);
    ShowField(kFieldCurrOff);
    ShowField(kFieldVoltRecom);
    ShowReleLock();
    ShowReleOut();
}

void TFormChrgNet::RefreshSettingsPage() {
    // The list needs the voltage and type of the edit image before FerrantGetStageList can fill
    // it. The later steps build on one another: tabs before one is selected, limits before the
    // up-downs, and the up-downs before the values are shown.
    stageList_.voltageCode = data_.editSettings[w::kTypeBattVoltage];
    stageList_.typeCode = data_.editSettings[w::kTypeBatt];
    stageList_.tab = 0;
    FerrantGetStageList(stageList_);
    // Without a known battery type there are no stages to show, so the page stays as it is and
    // only the command text tells why.
    if (stageList_.count == 0) {
        ShowCommandText(kNoTypeText);
        return;
    }
    EnableSettingsByCapabilities();
    ShowStageTabs();
    SelectStageTab(0);
    EnableStageFields();
    FetchLimits();
    SetMainUpDowns();
    ShowBatteryRadios();
    ShowMainSheet();
    ShowErrorReCharge();
    ShowCommandMode();
    rs485Editor_->Refresh();
    ShowLogging();
}

// ---------------------------------------------------------------------------
// Editing

void TFormChrgNet::ApplyCapacityChange() {
    if (stageList_.count == 0) return;
    auto& image = data_.editSettings;
    // The defaults are loaded into the image that already holds the new capacity. Stage values
    // edited before are lost, and so are the cut-off current, the recharge voltage and the
    // temperature limits; relays, restart flags and command mode aren't reloaded.
    for (uint16_t n = 1; n <= ferrant::kStageCount; ++n) FerrantLoadDefaultStage(image, n);
    FerrantLoadDefaultChargeCurrentOff(image);
    FerrantLoadDefaultChargeVoltageRecom(image);
    FerrantLoadDefaultChargeTemps(image);
    // Back to the first tab, then the same order as on a refresh: fields, limits, ranges, values.
    // Tabs and battery radios stay, since type and voltage haven't changed.
    SelectStageTab(0);
    EnableStageFields();
    FetchLimits();
    for (int id : {int(kFieldTempMax), int(kFieldTempMin), int(kFieldCurrOff), int(kFieldVoltRecom)})
        SetFieldUpDown(id);
    SetStageUpDowns();
    ShowMainSheet();
}

void TFormChrgNet::BatteryRadioClick(bool voltage, uint16_t code) {
    if (voltage && code == 0) {
        // The "User" voltage (never offered).
        stageList_.voltageCode = 0;
        FerrantGetStageList(stageList_);
        return;
    }
    // The battery can't be changed while the charge is on. Qt has already checked the clicked
    // radio, so ShowBatteryRadios puts the one of the image back.
    if (data_.readMeasure[ferrant::kChargeStatus] != 0) {
        Message(voltage ? QStringLiteral("Заряд включён.\r\nЗапрещено изменение напряжения АБ\r\nпри включенном заряде")
                        : QStringLiteral("Заряд включён.\r\nЗапрещено изменение типа АБ\r\nпри включенном заряде"));
        ShowBatteryRadios();
        return;
    }
    if (voltage)
        stageList_.voltageCode = code;
    else
        stageList_.typeCode = code;
    // Only the clicked code was replaced in stageList_, so the profile below combines the new
    // voltage with the present type, or the other way round.
    FerrantGetStageList(stageList_);
    // The whole factory profile of the new voltage and type.
    if (FerrantBuildDefaultProfile(data_.editSettings, stageList_.voltageCode, stageList_.typeCode))
        SettingsStateRef().Find(kFerrantSettings)->real = true;
    // The tabs are rebuilt only for another type; a voltage change keeps them and just selects the
    // first.
    if (!voltage) ShowStageTabs();
    SelectStageTab(0);
    EnableStageFields();
    FetchLimits();
    SetMainUpDowns();
    ShowMainSheet();
}

void TFormChrgNet::tcSettingsStageChange(int tab) {
    // An empty bar reports -1, which becomes 0. The limits cover all stages, so FetchLimits isn't
    // needed for a mere tab change: the new stage number picks its own entries.
    stageList_.tab = uint16_t(std::max(tab, 0));
    EnableStageFields();
    SetStageUpDowns();
    ShowStage();
}

void TFormChrgNet::chbSettingsStageEnableClick() {
    const uint16_t n = StageOfTab(stageList_.tab);
    if (n < 1 || n > ferrant::kStageCount) return;
    // Taken by reference: only the off bit changes, so the lock bits in the same word stay.
    uint16_t& d = data_.editSettings[FerrantStageWord(n, st::kDescript)];
    if (chbSettingsStageEnable->isChecked())
        d &= uint16_t(~kFerrantStageOff);
    else
        d |= kFerrantStageOff;
    ShowStage();
}

void TFormChrgNet::chbSettingsAddReleLockEnableClick() {
    uint16_t& word = data_.editSettings[w::kReleLockControlEnable];
    if (chbSettingsAddReleLockEnable->isChecked())
        word |= kFerrantReleLockEnableBit;
    else
        word &= uint16_t(~kFerrantReleLockEnableBit);
    ShowReleLock();
}

void TFormChrgNet::rgSettingsReleOutCaseClick(int item) {
    // The case changes how the criterion word is read, so ShowReleOut renews the label, range,
    // decimals and text.
    FerrantSetReleCase(data_.editSettings, uint16_t(ReleTab()), uint16_t(item));
    ShowReleOut();
}

void TFormChrgNet::ReleOutLogicClick(bool direct) {
    data_.editSettings[size_t(w::kReleOut1ControlCase + 3 * ReleTab() + 1)] = direct ? 1 : 0;
    ShowReleOut();
}

// ---------------------------------------------------------------------------
// Settings exchange

int TFormChrgNet::CheckSettingsBeforeSend() {
    // The check protects the battery: for a fixed battery type it puts back
    // the type's own stage values, for the others it clamps each value into
    // its range.
    TFerrantSettingsImage checked = data_.editSettings;
    // Works on a copy, so a profile that fails leaves the user's values in place and returns -1.
    if (!FerrantValidateProfile(checked, stageList_.voltageCode, stageList_.typeCode)) {
        Message(QStringLiteral("Не корректные настройки"));
        return -1;
    }
    // Counted before the copy is taken over; afterwards both images would be equal and the count
    // 0. A result of 0 tells the caller that no setting was altered, apart from the two derived
    // words.
    const int changed = ChangedSettingsCount(data_.editSettings, checked);
    data_.editSettings = checked;
    return changed;
}

void TFormChrgNet::SetSettingsPagePlace(int place) {
    // The place is a stage tab. 0 needs no work, because RefreshSettingsPage selects the first tab
    // itself, and a place beyond the list is ignored.
    if (place <= 0 || place >= stageList_.count) return;
    SelectStageTab(place);
    EnableStageFields();
    SetStageUpDowns();
    ShowStage();
}

void TFormChrgNet::ShowSettingsBlock(uint16_t block) {
    // Only the link block is redrawn here, by the RS-485 editor that works on data_.editLink;
    // other blocks are ignored.
    if (block == kFerrantLink) rs485Editor_->Refresh();
}

}  // namespace kelvora
