// The UPS settings editor: creation of the settings sheets, the numeric
// fields, the switch words, the RS-485 fields and the page refill. The
// battery type and the charge stages are in upsstages.cpp.
#include "devices/ups/ui/upssettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "link/registercodec.h"
#include "ui/devicepanel.h"
#include "ui/numberedit.h"
#include "ui/rs485editor.h"
#include "ui/updown.h"

namespace kelvora {

using L = TUpsFieldLimits;

// Word, edit, up-down, label, caption, step, group, limits.
const TUpsSettingField kUpsSettingFields[kUpsSettingFieldCount] = {
    // "ИБП"
    {40, "eSetSoftstartDuration", "udSetSoftstartDuration", "labSetSoftstartDuration",
     "Длительность плавного старта, мс", 1, kGroupUps, L::Device},
    {41, "eSetStandbyLevel", "udSetStandbyLevel", "labSetStandbyLevel", "Уровень спящего режима, Вт", 10, kGroupUps,
     L::Device},
    {42, "eSetStandbyPeriod", "udSetStandbyPeriod", "labSetStandbyPeriod", "Время перехода в спящий, сек", 1,
     kGroupUps, L::Device},
    {43, "eSetStandbyTimeReturn", "udSetStandbyTimeReturn", "labSetStandbyTimeReturn",
     "Время возврата из спящего, сек", 1, kGroupUps, L::Device},
    {44, "eSetInputAcCurrentLimit", "udSetInputAcCurrentLimit", "labSetInputAcCurrentLimit",
     "Максимальный входной ток, А", 100, kGroupUps, L::Device},
    // "Напряжение сети"
    {48, "eSetInputAcUvTrh", "udSetInputAcUvTrh", "labSetInputAcUvTrh", "Нижний порог перехода на АБ, В", 100,
     kGroupInputAcVoltage, L::Device},
    {49, "eSetInputAcUvRecovery", "udSetInputAcUvRecovery", "labSetInputAcUvRecovery",
     "Нижний порог возврата на сеть, В", 100, kGroupInputAcVoltage, L::Device},
    {50, "eSetInputAcOvTrh", "udSetInputAcOvTrh", "labSetInputAcOvTrh", "Верхний порог перехода на АБ, В", 100,
     kGroupInputAcVoltage, L::Device},
    {51, "eSetInputAcOvRecovery", "udSetInputAcOvRecovery", "labSetInputAcOvRecovery",
     "Верхний порог возврата на сеть, В", 100, kGroupInputAcVoltage, L::Device},
    {52, "eSetInputAcUvOvTime", "udSetInputAcUvOvTime", "labSetInputAcUvOvTime", "Время перехода на АБ, мс", 1,
     kGroupInputAcVoltage, L::Device},
    {53, "eSetInputAcUvOvTimeRecovery", "udSetInputAcUvOvTimeRecovery", "labSetInputAcUvOvTimeRecovery",
     "Время возврата на сеть, мс", 1, kGroupInputAcVoltage, L::Device},
    // "Частота сети"
    {56, "eSetInputAcFreqLow", "udSetInputAcFreqLow", "labSetInputAcFreqLow", "Нижняя частота, Гц", 100,
     kGroupInputAcFreq, L::Device},
    {57, "eSetInputAcFreqHight", "udSetInputAcFreqHight", "labSetInputAcFreqHight", "Верхняя частота, Гц", 100,
     kGroupInputAcFreq, L::Device},
    {58, "eSetInputAcFreqTimeTrh", "udSetInputAcFreqTimeTrh", "labSetInputAcFreqTimeTrh", "Время перехода на АБ, мс",
     1, kGroupInputAcFreq, L::Device},
    {59, "eSetInputAcFreqTimeRecovery", "udSetInputAcFreqTimeRecovery", "labSetInputAcFreqTimeRecovery",
     "Время возврата на сеть, мс", 1, kGroupInputAcFreq, L::Device},
    // "Общее"
    {16, "eSetInverterVoltage", "udSetInverterVoltage", "labSetInverterVoltage", "Напряжение номинальное, В", 100,
     kGroupInverterCommon, L::Device},
    {17, "eSetInverterCurrent", "udSetInverterCurrent", "labSetInverterCurrent", "Ток номинальный, А", 100,
     kGroupInverterCommon, L::Device},
    {18, "eSetInverterFreq", "udSetInverterFreq", "labSetInverterFreq", "Частота, Гц", 100, kGroupInverterCommon,
     L::Device},
    // "Долговременная перегрузка"
    {19, "eSetInverterCurrentMax", "udSetInverterCurrentMax", "labSetInverterCurrentMax", "Ток инвертора, А", 100,
     kGroupInverterCurrentMax, L::Device},
    {20, "eSetInverterCurrentMaxTime", "udSetInverterCurrentMaxTime", "labSetInverterCurrentMaxTime",
     "Время превышения тока, сек", 1, kGroupInverterCurrentMax, L::Device},
    {21, "eSetInverterCurrentMaxTimeRecovery", "udSetInverterCurrentMaxTimeRecovery",
     "labSetInverterCurrentMaxTimeRecovery", "Время восстановления, мс", 1, kGroupInverterCurrentMax, L::Device},
    {22, "eSetInverterCurrentMaxAttempts", "udSetInverterCurrentMaxAttempts", "labSetInverterCurrentMaxAttempts",
     "Количество перезапусков", 1, kGroupInverterCurrentMax, L::Device},
    // "Перегрузка"
    {24, "eSetInverterOverload", "udSetInverterOverload", "labSetInverterOverload", "Ток перегрузки, А", 100,
     kGroupInverterOverload, L::Device},
    {25, "eSetInverteOverloadTime", "udSetInverteOverloadTime", "labSetInverteOverloadTime", "Время перегрузки, мс",
     1, kGroupInverterOverload, L::Device},
    {26, "eSetInverteOverloadTimeRecovery", "udSetInverteOverloadTimeRecovery", "labSetInverteOverloadTimeRecovery",
     "Время восстановления, мс", 1, kGroupInverterOverload, L::Device},
    {27, "eSetInverteOverloadAttempts", "udSetInverteOverloadAttempts", "labSetInverteOverloadAttempts",
     "Количество перезапусков", 1, kGroupInverterOverload, L::Device},
    // "Короткое замыкание"
    {28, "eSetInverterShortloadTimeRecovery", "udSetInverterShortloadTimeRecovery",
     "labSetInverterShortloadTimeRecovery", "Время восстановления, мс", 1, kGroupInverterShortload, L::Device},
    {29, "eSetInverterShortloadAttempts", "udSetInverterShortloadAttempts", "labSetInverterShortloadAttempts",
     "Количество перезапусков", 1, kGroupInverterShortload, L::Device},
    // "Перегрев"
    {32, "eSetInverterOverTemp", "udSetInverterOverTemp", "labSetInverterOverTemp", "Максимальная температура, °C",
     10, kGroupInverterOverTemp, L::Device},
    {33, "eSetInverterOverTempTime", "udSetInverterOverTempTime", "labSetInverterOverTempTime",
     "Время отключения, мс", 1, kGroupInverterOverTemp, L::Device},
    {34, "eSetInverterOverTempRecovery", "udSetInverterOverTempRecovery", "labSetInverterOverTempRecovery",
     "Температура восстановления, °C", 10, kGroupInverterOverTemp, L::Device},
    {35, "eSetInverterOverTempTimeRecovery", "udSetInverterOverTempTimeRecovery", "labSetInverterOverTempTimeRecovery",
     "Время восстановления, мс", 1, kGroupInverterOverTemp, L::Device},
    // "Нижний порог"
    {64, "eSetBatteryUvTrhWoLoad", "udSetBatteryUvTrhWoLoad", "labSetBatteryUvTrhWoLoad", "Напр. АБ без нагрузки, В",
     10, kGroupBatteryUnderVoltage, L::Device},
    {65, "eSetBatteryUvTrhFulllLoad", "udSetBatteryUvTrhFulllLoad", "labSetBatteryUvTrhFulllLoad",
     "Напр. АБ, полная нагрузка, В", 10, kGroupBatteryUnderVoltage, L::Device},
    {66, "eSetBatteryUvRecovery", "udSetBatteryUvRecovery", "labSetBatteryUvRecovery", "Напр. возобновления, В", 10,
     kGroupBatteryUnderVoltage, L::Device},
    {67, "eSetBatteryUvAdaptiveInc", "udSetBatteryUvAdaptiveInc", "labSetBatteryUvAdaptiveInc",
     "Напр. инкремента, В", 1, kGroupBatteryUnderVoltage, L::Device},
    {68, "eSetBatteryUvTimeTrh", "udSetBatteryUvTimeTrh", "labSetBatteryUvTimeTrh", "Время отключения, мс", 1,
     kGroupBatteryUnderVoltage, L::Device},
    {69, "eSetBatteryUvTimeRecovery", "udSetBatteryUvTimeRecovery", "labSetBatteryUvTimeRecovery",
     "Время включения, мс", 1, kGroupBatteryUnderVoltage, L::Device},
    // "Верхний порог"
    {72, "eSetBatteryOvTrh", "udSetBatteryOvTrh", "labSetBatteryOvTrh", "Напр. отключения, В", 10,
     kGroupBatteryOverVoltage, L::Device},
    {73, "eSetBatteryOvRecovery", "udSetBatteryOvRecovery", "labSetBatteryOvRecovery", "Напр. возобновления, В", 10,
     kGroupBatteryOverVoltage, L::Device},
    {74, "eSetBatteryOvTimeTrh", "udSetBatteryOvTimeTrh", "labSetBatteryOvTimeTrh", "Время отключения, мс", 1,
     kGroupBatteryOverVoltage, L::Device},
    {75, "eSetBatteryOvTimeRecovery", "udSetBatteryOvTimeRecovery", "labSetBatteryOvTimeRecovery",
     "Время возобновления, мс", 1, kGroupBatteryOverVoltage, L::Device},
    // "Заряд": the capacity
    {90, "eSetCapacityBatt", "udSettingsBattCapacity", "labSettingsBattCapacity", "Ёмкость АБ, А*ч", 10, kGroupCharge,
     L::Capacity},
    // "Отключение заряда"
    {94, "eSetChargeCurrentOff", "udSetChargeCurrentOff", "labSetChargeCurrentOff", "Ток отключения заряда, А", 10,
     kGroupChargeOff, L::CurrentOff},
    {95, "eSetChargeCurrentOffTime", "udSetChargeCurrentOffTime", "labSetChargeCurrentOffTime",
     "Время отключения заряда, сек", 1, kGroupChargeOff, L::Device},
    // "Возобновление заряда"
    {96, "eSetChargeVoltageRecom", "udSetChargeVoltageRecom", "labSetChargeVoltageRecom",
     "Напр. возобновления заряда, В", 10, kGroupChargeRecom, L::Device},
    {97, "eSetChargeVoltageRecomTime", "udSetChargeVoltageRecomTime", "labSetChargeVoltageRecomTime",
     "Время возобновления заряда, сек", 1, kGroupChargeRecom, L::Device},
};

// Words 32 and 34 are the overheating threshold and its recovery temperature, which may lie below
// zero. Display, limits and stored value all ask this function, so that they agree on the sign:
// 0xFFCE is -50 in these two words and 65486 in any other.
bool UpsSignedSettingWord(uint16_t word) { return word == 32 || word == 34; }

// The switch words with their check boxes, built on the first call and shared afterwards. Two
// numbers must be kept apart: the register word, and the position in this list that switchBoxes_
// and SwitchClick use. Word 5 stands at position 4 and word 11 at position 6. The order of the
// bits within an entry is also the order of its boxes.
const std::vector<TUpsSwitchWord>& UpsSwitchWords() {
    static const std::vector<TUpsSwitchWord> words = {
        {0, "gbSetControlMode", "Управление",
         {{0x01, "chbSetControlModeChargerAllowed", "Заряд разрешён"},
          {0x02, "chbSetControlModeInverterAllowed", "Инвертор разрешён"},
          {0x04, "chbSetControlModeStandbyAllowed", "Спящий режим разрешён"},
          {0x08, "chbSetControlModeInputLimitEnable", "Ограничение входного тока разрешено"},
          {0x10, "chbSetControlModeBatteryPriorityEnable", "Приоритет сети/приоритет АБ"}}},
        {1, "gbSetAutorestartMode", "Перезапуск",
         {{0x01, "chbSetAutorestartModeMainsResume", "Полный разряд и восстановление сети"},
          {0x02, "chbSetAutorestartModeBatteryUvEnable", "Пониженное напряжение АБ"},
          {0x04, "chbSetAutorestartModeBatteryOvEnable", "Повышенное напряжение АБ"},
          {0x08, "chbSetAutorestartModeOverLoadEnable", "Превышение нагрузки или КЗ"},
          {0x10, "chbSetAutorestartModeOverTempEnable", "Перегрев"}}},
        {2, "gbSetInputSS0Shdn", "SetInputSS0Shdn",
         {{0x01, "chbSetInputSS0UvShdn", "UV"},
          {0x02, "chbSetInputSS0OvShdn", "OV"},
          {0x04, "chbSetInputSS0FreqLowShdn", "FREQ_LOW"},
          {0x08, "chbSetInputSS0FreqHightShdn", "FREQ_HIGHT"},
          {0x10, "chbSetInputSS0LossShdn", "LOSS"},
          {0x20, "chbSetInputSS0AbsOvShdn", "ABS_OV"}}},
        {3, "gbSetInputSS0Log", "SetInputSS0Log",
         {{0x01, "chbSetInputSS0UvLog", "UV"},
          {0x02, "chbSetInputSS0OvLog", "OV"},
          {0x04, "chbSetInputSS0FreqLowLog", "FREQ_LOW"},
          {0x08, "chbSetInputSS0FreqHightLog", "FREQ_HIGHT"},
          {0x10, "chbSetInputSS0LossLog", "LOSS"},
          {0x20, "chbSetInputSS0AbsOvLog", "ABS_OV"}}},
        {5, "gbSetInverterSS0Shdn", "SetInverterSS0Shdn",
         {{0x01, "chbSetInverterSS0CmShdn", "CM"},
          {0x02, "chbSetInverterSS0CmAttemptsShdn", "CM_ATTEMPTS"},
          {0x04, "chbSetInverterSS0OlShdn", "OL"},
          {0x08, "chbSetInverterSS0OlAttemptsShdn", "OL_ATTEMPTS"},
          {0x10, "chbSetInverterSS0SlShdn", "SL"},
          {0x20, "chbSetInverterSS0SlAttemptsShdn", "SL_ATTEMPTS"},
          {0x40, "chbSetInverterSS0OtShdn", "OT"},
          {0x80, "chbSetInverterSS0LossShdn", "LOSS"}}},
        {6, "gbSetInverterSS0Log", "SetInverterSS0Log",
         {{0x01, "chbSetInverterSS0CmLog", "CM"},
          {0x02, "chbSetInverterSS0CmAttemptsLog", "CM_ATTEMPTS"},
          {0x04, "chbSetInverterSS0OlLog", "OL"},
          {0x08, "chbSetInverterSS0OlAttemptsLog", "OL_ATTEMPTS"},
          {0x10, "chbSetInverterSS0SlLog", "SL"},
          {0x20, "chbSetInverterSS0SlAttemptsLog", "SL_ATTEMPTS"},
          {0x40, "chbSetInverterSS0OtLog", "OT"},
          {0x80, "chbSetInverterSS0LossLog", "LOSS"}}},
        {11, "gbSetChargerSS0Shdn", "SetChargerSS0Shdn",
         {{0x01, "chbSetChargerSS0UvShdn", "UV"},
          {0x02, "chbSetChargerSS0OvShdn", "OV"},
          {0x04, "chbSetChargerSS0UtcShdn", "UTC"},
          {0x08, "chbSetChargerSS0UtdShdn", "UTD"},
          {0x10, "chbSetChargerSS0OtShdn", "OT"}}},
        {12, "gbSetChargerSS0Log", "SetChargerSS0Log",
         {{0x01, "chbSetChargerSS0UvLog", "UV"},
          {0x02, "chbSetChargerSS0OvLog", "OV"},
          {0x04, "chbSetChargerSS0UtcLog", "UTC"},
          {0x08, "chbSetChargerSS0UtdLog", "UTD"},
          {0x10, "chbSetChargerSS0OtLog", "OT"}}},
    };
    return words;
}

namespace {

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption) {
    auto* gb = new QGroupBox(QString::fromUtf8(caption), parent);
    gb->setObjectName(QString::fromLatin1(name));
    return gb;
}

// Index of a switch word in UpsSwitchWords().
int SwitchIndex(uint16_t word) {
    // Turns a register word into its position in the list: 11 gives 6, and a word that is not
    // listed, such as 4, gives -1. SwitchGroup uses the result as an index without a check, so the
    // words passed here must be in the list.
    const auto& words = UpsSwitchWords();
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].word == word) return int(i);
    return -1;
}

}  // namespace

// Finds the table position of a setting by its register word, or -1 when no field edits that word.
// MakeField indexes with the result directly, so the caller has to ask for a word that is in the
// table.
int TUpsSettingsEditor::FieldOfWord(uint16_t word) {
    for (int f = 0; f < kUpsSettingFieldCount; ++f)
        if (kUpsSettingFields[f].word == word) return f;
    return -1;
}

// ---------------------------------------------------------------------------
// Creation

TUpsSettingsEditor::TUpsSettingsEditor(TTrnData& data, const std::array<QWidget*, 10>& sheets,
                                       QTabWidget* alarmPages, QObject* parent)
    : QObject(parent), data_(data) {
    setObjectName(QStringLiteral("UpsSettingsEditor"));
    // One list of boxes per switch word has to exist before the sheets are built, because
    // SwitchGroup appends to these lists.
    switchBoxes_.resize(UpsSwitchWords().size());
    BuildBasicSheet(sheets[0]);
    // The alarm masks are built into the pages of their own tab widget, so sheets[1] is not used
    // here.
    BuildAlarmSheet(alarmPages);
    BuildInputSheet(sheets[2]);
    BuildInverterSheet(sheets[3]);
    BuildChargerSheet(sheets[4]);
    BuildLinkSheet(sheets[5]);
    // Possible only after BuildLinkSheet has created the editor. The numeric fields, by contrast,
    // stay empty until RefreshSettingsPage.
    gbSettingsRs485->Refresh();
}

// Creates the label, edit and up-down of one table entry and files them under the entry's index,
// by which the other methods find them. The handlers capture that index and look the word up when
// they run. Both ways of changing a value, typing and clicking, end in the edited image and redraw
// the field from it.
void TUpsSettingsEditor::MakeField(QWidget* parent, QGridLayout* grid, int row, int field) {
    const TUpsSettingField& def = kUpsSettingFields[field];
    auto* label = new QLabel(QString::fromUtf8(def.caption), parent);
    label->setObjectName(QString::fromLatin1(def.label));
    auto* edit = new TNumberEdit(QString::fromLatin1(def.edit), parent);
    edit->clear();
    edit->setMinimumWidth(70);
    edit->setMaximumWidth(110);
    auto* upDown = new TUpDown(QString::fromLatin1(def.upDown), parent);
    // A range of 0 to 0 holds until SetupSettingsUpDown supplies the real limits. The matching
    // fieldLimitsRead_ flag is set there too, and an entry or click is not stored without it.
    upDown->SetRange(0, 0);
    upDown->SetIncrement(def.step);
    edit->SetUpDown(upDown);
    // The edit and ShowSettingsField take the decimals from the same descriptor, so a typed number
    // and a displayed one are scaled alike.
    edit->SetDecimals(uint8_t(TrnSdsDescriptors[def.word].decimals));
    edit->SetMessageHandler([this](const QString& text, const QString&) { Notify(text); });
    connect(edit, &TNumberEdit::ValueEntered, this, [this, field](int32_t value) { FieldEntered(field, value); });
    // A refused entry changed nothing in the image, so redrawing from the word replaces the
    // rejected text with the value in force.
    connect(edit, &TNumberEdit::EntryRefused, this, [this, field] { ShowSettingsField(field); });
    connect(upDown, &TUpDown::Click, this, [this, field](TUpDownButton) { FieldUpDownClick(field); });
    edits_[size_t(field)] = edit;
    upDowns_[size_t(field)] = upDown;
    labels_[size_t(field)] = label;
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(upDown, row, 2);
    grid->setColumnStretch(0, 1);
}

// Collects the table entries of one group and lays them out in table order, one row each. The
// table position therefore fixes the order on screen, and a new field of an existing group appears
// without any change here.
QGroupBox* TUpsSettingsEditor::FieldGroup(QWidget* parent, const char* name, const char* caption,
                                          TUpsFieldGroup group) {
    QGroupBox* gb = MakeGroup(parent, name, caption);
    auto* grid = new QGridLayout(gb);
    int row = 0;
    for (int f = 0; f < kUpsSettingFieldCount; ++f)
        if (kUpsSettingFields[f].group == group) MakeField(gb, grid, row++, f);
    return gb;
}

// Builds the boxes of one switch word. Call it once per index: the boxes are appended to
// switchBoxes_, and ShowSettingsSwitches pairs box b with bit b, so a second set would run past
// the end of the bit list.
QGroupBox* TUpsSettingsEditor::SwitchGroup(QWidget* parent, int index) {
    const TUpsSwitchWord& sw = UpsSwitchWords()[size_t(index)];
    QGroupBox* gb = MakeGroup(parent, sw.group, sw.caption);
    auto* column = new QVBoxLayout(gb);
    for (const TUpsSwitchBit& bit : sw.bits) {
        auto* box = new QCheckBox(QString::fromUtf8(bit.caption), gb);
        box->setObjectName(QString::fromLatin1(bit.name));
        const uint16_t mask = bit.mask;
        // clicked is sent for the user's action and not for setChecked, so refilling the page does
        // not come back here and flip bits.
        connect(box, &QCheckBox::clicked, this, [this, index, mask] { SwitchClick(index, mask); });
        switchBoxes_[size_t(index)].push_back(box);
        column->addWidget(box);
    }
    column->addStretch(1);
    return gb;
}

void TUpsSettingsEditor::BuildBasicSheet(QWidget* sheet) {
    QWidget* content = ScrolledContent(sheet);
    auto* columns = new QHBoxLayout(content);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    left->addWidget(SwitchGroup(content, SwitchIndex(0)));
    left->addWidget(SwitchGroup(content, SwitchIndex(1)));
    left->addStretch(1);
    right->addWidget(FieldGroup(content, "gbSetUps", "ИБП", kGroupUps));
    right->addStretch(1);
}

void TUpsSettingsEditor::BuildAlarmSheet(QTabWidget* pages) {
    // Needs four pages: input, inverter, charger and output. Without them nothing is built, and
    // the box lists of the six mask words stay empty, which ShowSettingsSwitches handles as a loop
    // over no boxes.
    if (!pages || pages->count() < 4) return;
    // Sleep mask and journal mask of each module side by side.
    const struct {
        int page;
        uint16_t shdn;
        uint16_t log;
        const char* hidden;   // the group of the second journal word, not shown
    } modules[3] = {{0, 2, 3, "gbSetInputSS1Log"}, {1, 5, 6, "gbSetInverterSS1Log"}, {2, 11, 12, "gbSetChargerSS1Log"}};
    for (const auto& m : modules) {
        QWidget* content = ScrolledContent(pages->widget(m.page));
        auto* row = new QHBoxLayout(content);
        row->addWidget(SwitchGroup(content, SwitchIndex(m.shdn)), 0, Qt::AlignTop);
        row->addWidget(SwitchGroup(content, SwitchIndex(m.log)), 0, Qt::AlignTop);
        // The caption is the object name without its first two letters: gbSetInputSS1Log becomes
        // SetInputSS1Log.
        QGroupBox* hidden = MakeGroup(content, m.hidden, m.hidden + 2);
        hidden->hide();
        row->addWidget(hidden);
        row->addStretch(1);
    }
    // The output's alarms have no settings words the device reads: the
    // check boxes are shown for the layout only, locked, and neither filled
    // nor read.
    {
        QWidget* content = ScrolledContent(pages->widget(3));
        auto* row = new QHBoxLayout(content);
        static const char* const kNames[3] = {"gbSetOutputSS0Shdn", "gbSetOutputSS0Log", "gbSetOutputSS1Log"};
        static const char* const kCaptions[6] = {"Высокая входная частота",      "Низкая входная частота",
                                                 "Высокое входное напряжение",   "Низкое входное напряжение",
                                                 "Аварийное входное напряжение", "Пропажа входного напряжения"};
        for (const char* name : kNames) {
            QGroupBox* gb = MakeGroup(content, name, name + 2);
            auto* column = new QVBoxLayout(gb);
            for (const char* caption : kCaptions) column->addWidget(new QCheckBox(QString::fromUtf8(caption), gb));
            column->addStretch(1);
            // Disabling the group box disables its check boxes with it. They are not entered in
            // switchBoxes_ either, so neither the refill nor a click touches the image through
            // them.
            gb->setEnabled(false);
            row->addWidget(gb, 0, Qt::AlignTop);
        }
        row->addStretch(1);
    }
}

void TUpsSettingsEditor::BuildInputSheet(QWidget* sheet) {
    QWidget* content = ScrolledContent(sheet);
    auto* outer = new QVBoxLayout(content);
    QGroupBox* input = MakeGroup(content, "gbSetInputAc", "Вход");
    auto* row = new QHBoxLayout(input);
    // The two field groups are children of the input box, not of the sheet, and are aligned to the
    // top because they differ in height: six rows against four.
    row->addWidget(FieldGroup(input, "gbSetInputAcVoltage", "Напряжение сети", kGroupInputAcVoltage), 1,
                   Qt::AlignTop);
    row->addWidget(FieldGroup(input, "gbSetInputAcFreq", "Частота сети", kGroupInputAcFreq), 1, Qt::AlignTop);
    outer->addWidget(input);
    outer->addStretch(1);
}

void TUpsSettingsEditor::BuildInverterSheet(QWidget* sheet) {
    QWidget* content = ScrolledContent(sheet);
    auto* outer = new QVBoxLayout(content);
    QGroupBox* inverter = MakeGroup(content, "gbSetInverter", "Инвертор");
    auto* columns = new QHBoxLayout(inverter);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    left->addWidget(FieldGroup(inverter, "gbSetInverterCommon", "Общее", kGroupInverterCommon));
    left->addWidget(
        FieldGroup(inverter, "gbSetInverterCurrentMax", "Долговременная перегрузка", kGroupInverterCurrentMax));
    left->addWidget(FieldGroup(inverter, "gbSetInverterShortload", "Короткое замыкание", kGroupInverterShortload));
    left->addStretch(1);
    right->addWidget(FieldGroup(inverter, "gbSetInverterOverload", "Перегрузка", kGroupInverterOverload));
    right->addWidget(FieldGroup(inverter, "gbSetInverterOverTemp", "Перегрев", kGroupInverterOverTemp));
    right->addStretch(1);
    outer->addWidget(inverter);
    outer->addStretch(1);
}

void TUpsSettingsEditor::BuildChargerSheet(QWidget* sheet) {
    // The battery's thresholds side by side over the charge: the stage tabs
    // take the whole width of the sheet, so that every tab shows.
    QWidget* content = ScrolledContent(sheet);
    auto* outer = new QVBoxLayout(content);

    QGroupBox* battery = MakeGroup(content, "gbSetBattery", "Батарея");
    auto* b = new QHBoxLayout(battery);
    b->addWidget(FieldGroup(battery, "gbSetBatteryUnderVoltage", "Нижний порог", kGroupBatteryUnderVoltage), 1,
                 Qt::AlignTop);
    b->addWidget(FieldGroup(battery, "gbSetBatteryOverVoltage", "Верхний порог", kGroupBatteryOverVoltage), 1,
                 Qt::AlignTop);
    outer->addWidget(battery);

    QGroupBox* charge = MakeGroup(content, "gbSetCharge", "Заряд");
    auto* c = new QVBoxLayout(charge);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 1);
    c->addLayout(top);
    {
        auto* capacity = new QGridLayout;
        // The capacity is the only entry of kGroupCharge and goes straight into the charge box
        // without a frame of its own. The grid has no parent widget yet, which is why MakeField is
        // given the parent separately.
        MakeField(charge, capacity, 0, FieldOfWord(trn::word::kCapacityBatt));
        left->addLayout(capacity);
    }
    BuildStageControls(charge, left, c);
    left->addStretch(1);
    right->addWidget(FieldGroup(charge, "gbSetChargeOff", "Отключение заряда", kGroupChargeOff));
    right->addWidget(FieldGroup(charge, "gbSetChargeRecom", "Возобновление заряда", kGroupChargeRecom));
    right->addStretch(1);
    outer->addWidget(charge);
    outer->addStretch(1);
}

void TUpsSettingsEditor::BuildLinkSheet(QWidget* sheet) {
    QWidget* content = ScrolledContent(sheet);
    auto* columns = new QHBoxLayout(content);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addStretch(1);
    // The UPS's editor offers the baud codes 0..4 (9600 to 115200).
    gbSettingsRs485 = new TRs485Editor(QStringLiteral("gbSettingsRs485"), QStringLiteral("SetRs485"), 4,
                                       [this] { return std::span<uint16_t, 3>(data_.sdsRsEdit); },
                                       [this](const QString& text) { Notify(text); }, content);
    left->addWidget(gbSettingsRs485);
    left->addStretch(1);
}

void TUpsSettingsEditor::Notify(const QString& text) const {
    // The callback is optional: until the owner has set one, the text is dropped. Status below
    // works the same way.
    if (message) message(text);
}

void TUpsSettingsEditor::Status(const QString& text) const {
    if (status) status(text);
}

// ---------------------------------------------------------------------------
// Numeric fields

int32_t TUpsSettingsEditor::WordValue(uint16_t word) const {
    // Widens a word of the edited image for the up-down, which works in 32 bits. Signed words keep
    // their sign: 0xFFCE becomes -50, where the plain conversion would give 65486 and put the
    // position outside a temperature range.
    const uint16_t raw = data_.sdsEdit[word];
    return UpsSignedSettingWord(word) ? int32_t(int16_t(raw)) : int32_t(raw);
}

// Formats the field from the edited image and not from what was typed, so the text shows the word
// as it is stored. Handlers that change or refuse a value end with this call for that reason.
void TUpsSettingsEditor::ShowSettingsField(int field) {
    const uint16_t w = kUpsSettingFields[field].word;
    const unsigned dec = TrnSdsDescriptors[w].decimals;
    const QString text = UpsSignedSettingWord(w) ? SignedScaledText(WordValue(w), dec)
                                                 : UnsignedScaledText(data_.sdsEdit[w], dec);
    edits_[size_t(field)]->ShowValueText(text);
}

// Gives a field's up-down its range, step and position. The range comes from one of three sources
// named in the table: the minima and maxima read from the device, or the capacity or switch-off
// current limits of the charge profile. Positions and limits are raw register values without
// decimals. The method does not change the image.
void TUpsSettingsEditor::SetupSettingsUpDown(int field) {
    const TUpsSettingField& def = kUpsSettingFields[field];
    const uint16_t w = def.word;
    int32_t lo = 0;
    int32_t hi = 0;
    bool read = true;
    switch (def.limits) {
    case L::Device: {
        // Limits must be read with the same sign as the word itself. A minimum of -20 stored as
        // 0xFFEC would otherwise count as 65516 and lie above the maximum.
        const bool sign = UpsSignedSettingWord(w);
        lo = sign ? int32_t(int16_t(data_.sdsMinRead[w])) : int32_t(data_.sdsMinRead[w]);
        hi = sign ? int32_t(int16_t(data_.sdsMaxRead[w])) : int32_t(data_.sdsMaxRead[w]);
        // The limits count only when both words arrived in this run: the
        // minima and the maxima come in separate blocks, and between them a
        // range of min..min (or an earlier run's) would store a wrong value.
        // Until then the field keeps its word: clicks stay on it and an entry
        // is refused.
        read = DeviceLimitsOf(w);
        break;
    }
    case L::Capacity:
        lo = profileLimits_.capacityMin;
        hi = profileLimits_.capacityMax;
        break;
    case L::CurrentOff:
        lo = profileLimits_.chargeCurrentOffMin;
        hi = profileLimits_.chargeCurrentOffMax;
        break;
    }
    // A range of one value pins the field: with 230 in the word and no limits yet, the range is
    // 230 to 230.
    if (!read) lo = hi = WordValue(w);
    // A reversed pair collapses to its lower limit: a minimum of 100 with a maximum of 0 gives 100
    // to 100, so the up-down does not get an inverted range.
    if (hi < lo) hi = lo;
    fieldLimitsRead_[size_t(field)] = read;
    TUpDown* ud = upDowns_[size_t(field)];
    // The range goes in before the position, so that the word is placed within the new limits and
    // not within those of the previous setup.
    ud->SetRange(lo, hi);
    ud->SetIncrement(def.step);
    ud->SetPosition(WordValue(w));
}

void TUpsSettingsEditor::ShowSettingsGroup(TUpsFieldGroup group) {
    for (int f = 0; f < kUpsSettingFieldCount; ++f)
        if (kUpsSettingFields[f].group == group) ShowSettingsField(f);
}

void TUpsSettingsEditor::SetupSettingsGroup(TUpsFieldGroup group) {
    for (int f = 0; f < kUpsSettingFieldCount; ++f)
        if (kUpsSettingFields[f].group == group) SetupSettingsUpDown(f);
}

// Asks two things. The flag tells whether the up-down was set up with real limits; DeviceLimitsOf
// tells whether the device's limits still count now. Limits that have arrived but are not yet in
// the up-down fail the first test, and limits of an earlier run fail the second. Fields limited by
// the charge profile need the flag alone.
bool TUpsSettingsEditor::FieldHasLimits(int field) const {
    if (!fieldLimitsRead_[size_t(field)]) return false;
    const TUpsSettingField& def = kUpsSettingFields[field];
    return def.limits != L::Device || DeviceLimitsOf(def.word);
}

// Takes a typed value, already scaled to register units. Without valid limits the entry is
// refused: the up-down and the text go back to the stored word, and the user is told why.
void TUpsSettingsEditor::FieldEntered(int field, int32_t value) {
    const uint16_t w = kUpsSettingFields[field].word;
    if (!FieldHasLimits(field)) {
        upDowns_[size_t(field)]->SetPosition(WordValue(w));
        ShowSettingsField(field);
        Notify(QString::fromUtf8(kUpsLimitsNotRead));
        return;
    }
    // The cast keeps the low 16 bits, which is the register form of a negative temperature: -50 is
    // stored as 0xFFCE, and WordValue turns it back into -50.
    data_.sdsEdit[w] = uint16_t(value);
    ShowSettingsField(field);
}

// By the time this runs the up-down has already moved, so its position is the new word. Without
// valid limits the position is put back instead, silently, unlike a typed entry, which gets a
// message.
void TUpsSettingsEditor::FieldUpDownClick(int field) {
    const uint16_t w = kUpsSettingFields[field].word;
    if (!FieldHasLimits(field)) {
        // Limits of an earlier run: the click stays on the word.
        upDowns_[size_t(field)]->SetPosition(WordValue(w));
        return;
    }
    data_.sdsEdit[w] = uint16_t(upDowns_[size_t(field)]->Position());
    ShowSettingsField(field);
    // The stage defaults depend on the battery capacity, so a click that changes the capacity
    // loads them again. Stage values edited before that click are not kept apart from them.
    if (w == trn::word::kCapacityBatt) LoadStageDefaults();
}

// ---------------------------------------------------------------------------
// Switch words

void TUpsSettingsEditor::ShowSettingsSwitches(int index) {
    // Sets the boxes of one switch word from the edited image. Bits of the word without a box are
    // not shown and not changed. The blocker keeps setChecked from sending signals while the page
    // is being filled.
    const TUpsSwitchWord& sw = UpsSwitchWords()[size_t(index)];
    const uint16_t value = data_.sdsEdit[sw.word];
    const auto& boxes = switchBoxes_[size_t(index)];
    for (size_t b = 0; b < boxes.size(); ++b) {
        const QSignalBlocker block(boxes[b]);
        boxes[b]->setChecked((value & sw.bits[b].mask) != 0);
    }
}

void TUpsSettingsEditor::SwitchClick(int index, uint16_t mask) {
    // Flips the one bit and leaves the others alone, including those without a box: 0x0105 with
    // mask 0x02 becomes 0x0107, and a second click restores 0x0105. The boxes are then redrawn
    // from the word, so the image decides what they show, not the state the click left behind.
    data_.sdsEdit[UpsSwitchWords()[size_t(index)].word] ^= mask;
    ShowSettingsSwitches(index);
}

// ---------------------------------------------------------------------------
// The page refill

bool TUpsSettingsEditor::RefreshSettingsPage() {
    // The two type words are the key of the lookup and must be set before TrnGetStageList. They
    // come from the edited image, so the page follows a type that was picked but not yet sent.
    stageList_.typeBattVoltage = data_.sdsEdit[trn::word::kTypeBattVoltage];
    stageList_.typeBatt = data_.sdsEdit[trn::word::kTypeBatt];
    stageList_.count = 0;
    // A type without a stage list: the message, and no control is filled
    // (the panel then neither claims a source nor sends the image).
    if (!TrnGetStageList(stageList_)) {
        Status(QString::fromUtf8(kUpsTypeNotSet));
        return false;
    }
    EnableBatteryTypes();
    ShowStageTabs();
    {
        // Selecting the tab from code must not look like the user's choice, so the tab control's
        // signals are held back in this block. A remembered tab that the new list no longer has
        // falls back to the first: index 4 with a count of 3 becomes 0.
        const QSignalBlocker block(tcSettingsStage);
        if (stageList_.tabIndex >= stageList_.count) stageList_.tabIndex = 0;
        tcSettingsStage->setCurrentIndex(stageList_.tabIndex);
    }
    EnableStageFields();
    // Has to precede the setup loop: the capacity and switch-off current fields take their ranges
    // from the profile limits, which must match the battery type by then.
    BuildAllLimits();

    // Lists all thirteen field groups used in the table. A group added there must be added here
    // too, or its fields would stay empty with their up-downs at 0 to 0.
    static constexpr TUpsFieldGroup kOrder[] = {
        kGroupUps,          kGroupInputAcVoltage,    kGroupInputAcFreq,         kGroupInverterCommon,
        kGroupInverterCurrentMax, kGroupInverterOverload, kGroupInverterShortload, kGroupInverterOverTemp,
        kGroupBatteryUnderVoltage, kGroupBatteryOverVoltage, kGroupChargeOff,    kGroupChargeRecom,
        kGroupCharge};
    for (TUpsFieldGroup g : kOrder) SetupSettingsGroup(g);
    SetupStageUpDowns();
    for (int s = 0; s < int(switchBoxes_.size()); ++s) ShowSettingsSwitches(s);
    // The texts follow in a second pass, after the up-downs of all groups and stages have their
    // ranges.
    for (TUpsFieldGroup g : kOrder) ShowSettingsGroup(g);
    ShowBatteryType();
    ShowStageFields(SelectedSlot());
    gbSettingsRs485->Refresh();
    // Set at the very end, when each control has its value; from here on DeviceLimitsArrived may
    // work on the up-downs.
    filled_ = true;
    return true;
}

// Renews the ranges when minima or maxima come in after the page was filled, and so releases the
// fields pinned for want of limits. Before the first fill there is nothing to renew, since
// RefreshSettingsPage sets the ranges itself. The profile-limited fields are left out because
// these blocks do not feed their ranges here, and no text is redrawn because the words have not
// changed.
void TUpsSettingsEditor::DeviceLimitsArrived() {
    if (!filled_) return;
    for (int f = 0; f < kUpsSettingFieldCount; ++f)
        if (kUpsSettingFields[f].limits == L::Device) SetupSettingsUpDown(f);
}

}  // namespace kelvora
