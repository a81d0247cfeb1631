// The cell-monitor panel's settings editor: the numeric settings of the
// settings block (0x6C00) and of the protections block (0x7000), the mode
// switches, the alarms the device saves in its journal, the RS-485 fields
// and the panel's logging options. Everything here changes only the edit
// images of TBmsData and the edited logging options of the panel state;
// the panel base's settings exchange (blocks and hooks in kmufile.cpp)
// receives, opens, saves and sends them.
#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "devices/cellmonitor/ui/kmu.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/loggingsheet.h"
#include "ui/numberedit.h"
#include "ui/rs485editor.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// Sheets the numeric settings lie on.
enum TKmuSheet : uint8_t { kSheetMain, kSheetCharge, kSheetAlarm1, kSheetAlarm2 };

// One numeric setting: its block (settings or protections), the word of its
// register in the block's image (for a 32-bit value the upper register,
// which carries the pair), the control stem, group and label.
struct TKmuSetting {
    // Picks both the descriptor row in BmsRegisterDescriptors and the edit image, since
    // SettingImage maps kBmsConfig to configEdit and any other value to protectEdit.
    uint16_t block;
    // Indexes the descriptor table and the block's edit image alike, so a wrong word reads the
    // wrong type and decimals as well as the wrong value.
    uint16_t word;
    // Completes the object names "labSet", "eSet" and "udSet" of the label, edit and up-down, so
    // renaming a stem renames all three widgets.
    const char* stem;
    TKmuSheet sheet;
    // Must equal the caption of a group box exactly: BuildSettingsEditor finds the grid for the
    // setting by this text, and a text with no match yields a null grid that is dereferenced at
    // once.
    const char* group;
    const char* label;
};

// Labels of the protection groups.
constexpr const char* kVoltLabels[3] = {"Напряжение срабатывания, В", "Напряжение сброса, В", "Время срабатывания, с"};
constexpr const char* kTempLabels[3] = {"Температура срабатывания, °C", "Температура сброса, °C",
                                        "Время срабатывания, с"};
// Differs from kTempLabels in the third label alone, which carries no unit.
constexpr const char* kAmbLabels[3] = {"Температура срабатывания, °C", "Температура сброса, °C",
                                       "Время срабатывания"};
constexpr const char* kCurrLabels[3] = {"Ток срабатывания, А", "Ток сброса, А", "Время срабатывания, с"};
constexpr const char* kOtherLabels[3] = {"Время ожидания данных, с", "Время разряженного сост., мин",
                                         "Время дискретных входов, мс"};

// The fifteen protection groups: caption, stems, words, labels, sheet.
struct TKmuProtectGroup {
    const char* name;      // group box name after "gbSet"
    // Serves as the title of the box and as the key under which its grid is stored, so two
    // protection groups must not share a caption.
    const char* caption;
    // stems[k], words[k] and labels[k] together describe one setting; the three arrays must be
    // kept in step.
    const char* stems[3];
    uint16_t words[3];
    // Points to one of the shared arrays of three labels above; Settings() reads elements 0 to 2,
    // so a shorter array must not be used here.
    const char* const* labels;
    TKmuSheet sheet;
};

// The order decides both the place on the alarm sheets and the field numbers: setting k of group g
// becomes field 34 + 3 * g + k. Occ is group 10, so its threshold is field 64. The words have gaps
// (31, 33, 34 in Occ) and therefore are listed instead of being computed.
constexpr TKmuProtectGroup kProtectGroups[15] = {
    {"Cov", "Высокое напряжение элемента", {"CovThreshold", "CovRecovery", "CovTime"}, {0, 1, 2}, kVoltLabels,
     kSheetAlarm1},
    {"Cuv", "Низкое напряжение элемента", {"CuvThreshold", "CuvRecovery", "CuvTime"}, {3, 4, 5}, kVoltLabels,
     kSheetAlarm1},
    {"Cova", "Напряжение элемента выше среднего", {"CovaThreshold", "CovaRecovery", "CovaTime"}, {6, 7, 8},
     kVoltLabels, kSheetAlarm1},
    {"Cuva", "Напряжение элемента ниже среднего", {"CuvaThreshold", "CuvaRecovery", "CuvaTime"}, {9, 10, 11},
     kVoltLabels, kSheetAlarm1},
    {"Cot", "Высокая температура элемента", {"CotThreshold", "CotRecovery", "CotTime"}, {12, 13, 14}, kTempLabels,
     kSheetAlarm1},
    {"Cut", "Низкая температура элемента", {"CutThreshold", "CutRecovery", "CutTime"}, {15, 16, 17}, kTempLabels,
     kSheetAlarm1},
    {"Cota", "Температура элемента выше средней", {"CotaThreshold", "CotaRecovery", "CotaTime"}, {18, 19, 20},
     kTempLabels, kSheetAlarm1},
    {"Otaa", "Средняя температура АБ выше окружающей", {"OtaaThreshold", "OtaaRecovery", "OtaaTime"}, {21, 22, 23},
     kTempLabels, kSheetAlarm1},
    {"Aot", "Высокая средняя температура АБ", {"AotThreshold", "AotRecovery", "AotTime"}, {24, 25, 26}, kTempLabels,
     kSheetAlarm1},
    {"Otamb", "Высокая температура окружающей среды", {"OtambThreshold", "OtambRecovery", "OtambTime"},
     {27, 28, 29}, kAmbLabels, kSheetAlarm1},
    {"Occ", "Максимальный ток заряда", {"OccThreshold", "OccRecovery", "OccTime"}, {31, 33, 34}, kCurrLabels,
     kSheetAlarm2},
    {"Ocd", "Максимальный ток разряда", {"OcdTherhold", "OcdRecovery", "OcdTime"}, {37, 39, 40}, kCurrLabels,
     kSheetAlarm2},
    {"Utc", "Минимальная температура заряда", {"UtcThreshold", "UtcRecovery", "UtcTime"}, {41, 42, 43}, kTempLabels,
     kSheetAlarm2},
    {"Utd", "Минимальная температура разряда", {"UtdThreshold", "UtdRecovery", "UtdTime"}, {44, 45, 46},
     kTempLabels, kSheetAlarm2},
    {"Other", "Прочее", {"DwdgTime", "OtdsTime", "DinTime"}, {47, 48, 49}, kOtherLabels, kSheetAlarm2},
};

// The settings block's 34 settings, in register order.
constexpr TKmuSetting kConfigSettings[34] = {
    {kBmsConfig, 0, "CfVoltage", kSheetCharge, "Буферный режим", "Напряжение элемента, В"},
    {kBmsConfig, 1, "CfVoltageTolerance", kSheetCharge, "Буферный режим", "Напр. элемента, отклонение, В"},
    {kBmsConfig, 2, "OvcfTime", kSheetCharge, "Буферный режим", "Время защиты по напряжению, с"},
    {kBmsConfig, 5, "CfCurrent", kSheetCharge, "Буферный режим", "Ток элемента, А"},
    {kBmsConfig, 7, "CfCurrentTolerance", kSheetCharge, "Буферный режим", "Ток элемента, отклонение, А"},
    {kBmsConfig, 8, "OccfTime", kSheetCharge, "Буферный режим", "Время защиты по току, с"},
    {kBmsConfig, 9, "CfTime", kSheetCharge, "Буферный режим", "Время перехода в буф. режим, мин"},
    {kBmsConfig, 11, "CfCurrentDelta", kSheetCharge, "Буферный режим", "Ток перехода в буф.режим, изм., А"},
    {kBmsConfig, 12, "PrechargeVoltageThreshold", kSheetCharge, "Предзаряд", "Напр. включения предзаряда, В"},
    {kBmsConfig, 13, "PrechargeVoltageRecovery", kSheetCharge, "Предзаряд", "Напр. выключения предзаряда, В"},
    {kBmsConfig, 15, "PrechargeCurrent", kSheetCharge, "Заряд", "Ток предзаряда, А"},
    {kBmsConfig, 16, "ChargeVoltage", kSheetCharge, "Заряд", "Напряжение заряда, В"},
    {kBmsConfig, 19, "ChargeCurrent", kSheetCharge, "Заряд", "Ток заряда, А"},
    {kBmsConfig, 21, "ChargeDisableCurrent", kSheetCharge, "Заряд", "Ток окончания заряда, А"},
    {kBmsConfig, 22, "BalanceDifferenceThreshold", kSheetMain, "Балансировка", "Разность напр. для включения, В"},
    {kBmsConfig, 23, "BalanceDifferenceRecovery", kSheetMain, "Балансировка", "Разность напр. для отключения, В"},
    {kBmsConfig, 24, "BalanceDifferenceTime", kSheetMain, "Балансировка", "Время включения, с"},
    {kBmsConfig, 25, "BalanceVoltageThreshold", kSheetMain, "Балансировка", "Напряжение включения, В"},
    {kBmsConfig, 26, "BalanceVoltageRecovery", kSheetMain, "Балансировка", "Напряжение. отключения, В"},
    {kBmsConfig, 29, "BalanceCurrent", kSheetCharge, "Заряд", "Ток заряда при балансировке, А"},
    {kBmsConfig, 30, "ChargeCompletionTime", kSheetMain, "Время завершения", "Время завершения заряда, с"},
    {kBmsConfig, 31, "DischargeCompletionTime", kSheetMain, "Время завершения", "Время завершения разряда, с"},
    {kBmsConfig, 32, "TransitionIdleCurrent", kSheetMain, "Переход", "Ток отключения АБ, А"},
    {kBmsConfig, 33, "TransitionIdleTime", kSheetMain, "Переход", "Время отключения АБ, с"},
    {kBmsConfig, 34, "TransitionDischargeCurrent", kSheetMain, "Переход", "Ток разряда АБ, А"},
    {kBmsConfig, 35, "TransitionChargeCurrent", kSheetMain, "Переход", "Ток заряда АБ, А"},
    {kBmsConfig, 37, "DesignCapacity1Ah", kSheetMain, "Ёмкость АБ", "Ёмкость АБ, А*ч"},
    {kBmsConfig, 39, "DesignCapacity1Wh", kSheetMain, "Ёмкость АБ", "Ёмкость АБ, Вт*ч"},
    {kBmsConfig, 40, "DesignCellNumber", kSheetMain, "Ёмкость АБ", "Количество элементов"},
    {kBmsConfig, 41, "RemainingCapacityAlarmPercent", kSheetMain, "Низкий заряд", "Уровень низкого заряда АБ, %"},
    {kBmsConfig, 42, "MaxChargeCapacityAlarmPercent", kSheetMain, "Перезаряд", "Уровень высокого заряда АБ, %"},
    {kBmsConfig, 43, "LeakageCurrent", kSheetMain, "Ёмкость АБ", "Ток утечки АБ, А"},
    {kBmsConfig, 44, "BalanceResistor", kSheetMain, "Ёмкость АБ", "Сопротивление балансировки, Ом"},
    {kBmsConfig, 45, "CellPeriodicity", kSheetMain, "Опрос ячеек", "Период опроса, с"},
};

// Every numeric setting: the 34 of the settings block, then the 45 of the
// protections, group by group.
const std::array<TKmuSetting, TFormKmu::kKmuSettingCount>& Settings() {
    // Built on the first call and kept for the life of the program, so references to its entries
    // stay valid and the field numbers do not change.
    static const auto all = [] {
        // 34 + 15 * 3 makes 79 entries, and kKmuSettingCount has to be that number. Adding a
        // setting to either table means changing the constant too, because eSet and udSet are
        // indexed by the same field numbers.
        std::array<TKmuSetting, TFormKmu::kKmuSettingCount> list{};
        size_t n = 0;
        for (const TKmuSetting& s : kConfigSettings) list[n++] = s;
        // Flattens the groups of three into single settings. For Cuv and k = 2 the entry is word 5
        // of kBmsProtect with stem "CuvTime", at index 34 + 3 + 2 = 39.
        for (const TKmuProtectGroup& g : kProtectGroups)
            for (int k = 0; k < 3; ++k)
                list[n++] = {kBmsProtect, g.words[k], g.stems[k], g.sheet, g.caption, g.labels[k]};
        return list;
    }();
    return all;
}

// Group boxes of the main and charge sheets, in their order on the sheet
// (names after "gbSet").
struct TKmuGroupBox {
    // The lookup key for TKmuSetting::group; change the text here and in kConfigSettings together.
    const char* caption;
    const char* name;
    TKmuSheet sheet;
    // 0 for the left and 1 for the right column of the sheet.
    int column;
};
// Boxes are added to their column in table order, so moving a row moves its box. The settings
// inside a box follow the order of kConfigSettings instead.
constexpr TKmuGroupBox kSettingGroups[] = {
    {"Балансировка", "Balance", kSheetMain, 0},        {"Ёмкость АБ", "Capacity", kSheetMain, 0},
    {"Переход", "Transition", kSheetMain, 1},          {"Время завершения", "Completion", kSheetMain, 1},
    {"Низкий заряд", "LowCharge", kSheetMain, 1},      {"Перезаряд", "OverCharge", kSheetMain, 1},
    {"Опрос ячеек", "CellPeriodicity", kSheetMain, 1}, {"Буферный режим", "Float", kSheetCharge, 0},
    {"Предзаряд", "Precharge", kSheetCharge, 1},       {"Заряд", "Charge", kSheetCharge, 1},
};

// The mode switches: box, BatteryMode bit, caption.
struct TKmuSwitch {
    const char* name;
    // A mask to be XORed into the mode word, not a bit number.
    uint16_t bit;
    const char* caption;
};
// BuildSettingsEditor addresses entries 1 and 2 by position to hide and disable their boxes, so a
// reordering has to be carried over there.
constexpr TKmuSwitch kModeSwitches[4] = {
    {"chbSetCapacityMode", 0x01, "Заряд АБ (А*ч/Вт*ч)"},
    {"chbSetOperationMode", 0x02, "Режим (циклический/буферный)"},
    {"chbSetCellOrder", 0x04, "Нумерация элементов (с плюса/с минуса)"},
    {"chbSetBalanceAlgorithm", 0x08, "Балансировка (по разности/по уровню)"},
};
// The sense is inverted: a set bit means the buzzer is off, and the check box is ticked when the
// bit is clear.
constexpr uint16_t kBuzzerOffBit = 0x40;

// The position in this table is the bit number in the 32-bit alarm mask, so entries must not be
// reordered or inserted in the middle. Ocd is entry 15, the last bit of the low word, and Ovcf is
// entry 16, the first bit of the high word.
constexpr struct {
    const char* name;
    const char* caption;
} kAlarmBoxes[20] = {
    {"Cov", "COV (высокое напряжение элемента)"},
    {"Cuv", "CUV (низкое напряжение элемента)"},
    {"Cova", "COVA (напряжение элемента выше среднего)"},
    {"Cuva", "CUVA (напряжение элемента ниже среднего)"},
    {"Cot", "COT (высокая температура элемента)"},
    {"Cut", "CUT (низкая температура элемента)"},
    {"Cota", "COTA (температура элемента выше средней)"},
    {"BalanceFail", "BALANCE FAIL (ошибка схемы балансировки)"},
    {"Otaa", "OTAA (средняя температура АБ выше окружающей)"},
    {"Aot", "AOT (высокая средняя температура АБ)"},
    {"Otamb", "OTAMB (высокая температура окружающей среды)"},
    {"Otds", "OTDS (превышено время разряженного состояния)"},
    {"Utc", "UTC (заряд при температуре ниже допустимой)"},
    {"Utd", "UTD (разряд при температуре ниже допустимой)"},
    {"Occ", "OCC (превышен максимальный ток заряда)"},
    {"Ocd", "OCD (превышен максимальный ток разряда)"},
    {"Ovcf", "OVCF (высокое напряжение буферного режима)"},
    {"Occf", "OCCF (высокий ток буферного режима)"},
    {"Dwdg", "DWDG (потеря связи с датчиками)"},
    {"Dcnt", "DCNT (количество датчиков не соответствует)"},
};

// The boxes of the logging sheet and the columns of the log must agree in number; a column added
// without its box stops the build here.
static_assert(std::size(kKmuLogBoxes) == kKmuLogColumnCount);


// Does no range check: block and word have to come from the tables above. The type and decimals it
// yields govern how a setting is read, ranged, shown and written.
const TRegisterDescriptor& Descriptor(const TKmuSetting& s) { return BmsRegisterDescriptors[s.block][s.word]; }

// The parent widget owns the box and deletes it; the caller still has to put it into a layout.
QGroupBox* Group(QWidget* parent, const QString& name, const QString& caption) {
    auto* gb = new QGroupBox(caption, parent);
    gb->setObjectName(name);
    return gb;
}

// Leaves the box unconnected and unticked; its state comes later from the edit image through the
// Show methods.
QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

void TFormKmu::BuildSettingsEditor() {
    // The named sheets must exist under this root before the editor is built, since findChild
    // returns null for a name it does not find and the results are used without a check.
    QWidget* root = SettingsSheets();
    auto sheetNamed = [root](const char* name) { return root->findChild<QWidget*>(QString::fromLatin1(name)); };
    // Indexed by TKmuSheet, so the order here must follow the enumerators: main, charge, first
    // alarm sheet, second alarm sheet.
    QWidget* content[4] = {ScrolledContent(sheetNamed("tsDeviceSettings0")),
                           ScrolledContent(sheetNamed("tsDeviceSettings1")),
                           ScrolledContent(sheetNamed("tsDeviceSettingsAlarm0")),
                           ScrolledContent(sheetNamed("tsDeviceSettingsAlarm1"))};
    auto message = [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); };

    // Main and charge sheets: two columns of groups.
    QVBoxLayout* columns[2][2];
    // Relies on kSheetMain and kSheetCharge being 0 and 1. Equal stretch factors share the spare
    // width of the sheet evenly between the two columns.
    for (int s = 0; s < 2; ++s) {
        auto* row = new QHBoxLayout(content[s]);
        for (int c = 0; c < 2; ++c) {
            columns[s][c] = new QVBoxLayout;
            row->addLayout(columns[s][c], 1);
        }
    }
    // The mode switches head the main sheet.
    auto* gbMode = Group(content[kSheetMain], QStringLiteral("gbSetBatteryMode"), QStringLiteral("Режим АБ"));
    auto* modeColumn = new QVBoxLayout(gbMode);
    for (size_t k = 0; k < 4; ++k) {
        QCheckBox* box = CheckBox(gbMode, QString::fromLatin1(kModeSwitches[k].name),
                                  QString::fromUtf8(kModeSwitches[k].caption));
        modeColumn->addWidget(box);
        chbSetMode[k] = box;
        // Copied into a local so that the lambda holds the mask itself and not a reference to
        // something in the loop.
        const uint16_t bit = kModeSwitches[k].bit;
        // The signal is clicked, not toggled: setChecked does not emit clicked, so
        // ShowModeSwitches can set the boxes from the image without flipping the bits again.
        connect(box, &QCheckBox::clicked, this, [this, bit] { ModeBitClick(bit); });
    }
    // The box for bit 0x02 is hidden but still created, because ShowModeSwitches sets all four
    // boxes. The next one, for bit 0x04, stays visible and follows the image but cannot be
    // clicked.
    chbSetMode[1]->setVisible(false);
    chbSetMode[2]->setEnabled(false);
    columns[kSheetMain][0]->addWidget(gbMode);

    // Keyed by caption and kept apart from protectGrids, so a settings group and a protection
    // group could carry the same caption without clashing.
    QHash<QString, QGridLayout*> grids;
    for (const TKmuGroupBox& g : kSettingGroups) {
        QWidget* parent = content[g.sheet];
        auto* gb = Group(parent, QStringLiteral("gbSet") + QString::fromLatin1(g.name), QString::fromUtf8(g.caption));
        auto* grid = new QGridLayout(gb);
        // Column 0 holds the labels; giving it the stretch keeps the edits lined up at the right
        // side of the box.
        grid->setColumnStretch(0, 1);
        grids.insert(QString::fromUtf8(g.caption), grid);
        columns[g.sheet][g.column]->addWidget(gb);
    }
    // Alarm sheets: the groups of three in two columns (ten, then five).
    QGridLayout* alarmGrids[2] = {new QGridLayout(content[kSheetAlarm1]), new QGridLayout(content[kSheetAlarm2])};
    // Counts the boxes placed so far on each alarm sheet, which gives the running number used for
    // the grid cell below.
    int alarmCount[2] = {0, 0};
    QHash<QString, QGridLayout*> protectGrids;
    for (const TKmuProtectGroup& g : kProtectGroups) {
        const int a = g.sheet == kSheetAlarm1 ? 0 : 1;
        QWidget* parent = content[g.sheet];
        auto* gb = Group(parent, QStringLiteral("gbSet") + QString::fromLatin1(g.name), QString::fromUtf8(g.caption));
        auto* grid = new QGridLayout(gb);
        grid->setColumnStretch(0, 1);
        protectGrids.insert(QString::fromUtf8(g.caption), grid);
        // Boxes fill a column downwards before the next one starts. On the first sheet, with 5
        // rows, Cota has n = 6 and lands in row 1 of column 1; on the second, with 3 rows, Utd has
        // n = 3 and lands in row 0 of column 1.
        const int n = alarmCount[a]++;
        const int rows = a == 0 ? 5 : 3;
        alarmGrids[a]->addWidget(gb, n % rows, n / rows);
    }
    // rowCount() is one past the last row in use, so the stretch goes to an empty row that takes
    // the spare height and keeps the boxes at the top. It has to run after all the boxes are
    // placed.
    for (QGridLayout* g : alarmGrids) g->setRowStretch(g->rowCount(), 1);

    const auto& settings = Settings();
    // f is the field number shared by Settings(), eSet, udSet and the signal handlers; it is what
    // ties an edit to its register.
    for (size_t f = 0; f < settings.size(); ++f) {
        const TKmuSetting& s = settings[f];
        QGridLayout* grid = (s.block == kBmsConfig ? grids : protectGrids).value(QString::fromUtf8(s.group));
        // The grid was installed on its group box, so its parent widget is that box, which becomes
        // the owner of the label, edit and up-down.
        QWidget* gb = grid->parentWidget();
        const QString stem = QString::fromLatin1(s.stem);
        auto* label = new QLabel(QString::fromUtf8(s.label), gb);
        label->setObjectName(QStringLiteral("labSet") + stem);
        auto* edit = new TNumberEdit(QStringLiteral("eSet") + stem, gb);
        auto* upDown = new TUpDown(QStringLiteral("udSet") + stem, gb);
        // The up-down is never shown to the user here; it is there to hold the range and position
        // for the edit.
        upDown->setVisible(false);
        edit->SetUpDown(upDown);
        // The same decimals are used by ShowSettingText, so a number is typed and shown on one
        // scale.
        edit->SetDecimals(uint8_t(Descriptor(s).decimals));
        edit->SetMessageHandler(message);
        edit->setMinimumWidth(100);
        edit->clear();
        // Read before either widget is added, so the label and the edit share one new row below
        // the earlier settings of the group.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        eSet[f] = edit;
        udSet[f] = upDown;
        // Captured by value in both handlers below; they run long after the loop variable is gone.
        const int field = int(f);
        // An accepted value goes to the edit image through SettingEntered, which then rewrites the
        // text from the image.
        connect(edit, &TNumberEdit::ValueEntered, this, [this, field](int32_t value) { SettingEntered(field, value); });
        // A refused entry leaves the image untouched, so showing the text again puts back the
        // value that was there before typing.
        connect(edit, &TNumberEdit::EntryRefused, this, [this, field] { ShowSettingText(field); });
    }
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 2; ++c) columns[s][c]->addStretch(1);
    // The value types' ranges from the start: a value typed before the first
    // refill is clamped to the device's range, not to a form default.
    for (int f = 0; f < kKmuSettingCount; ++f) InitSettingSpin(f);

    // "Журнал аварий": the alarms the device saves, under the clock.
    if (auto* journalColumn = qobject_cast<QVBoxLayout*>(sheetNamed("tsDeviceSettings3")->layout())) {
        QWidget* sheet = sheetNamed("tsDeviceSettings3");
        auto* gb = Group(sheet, QStringLiteral("gbSetSafetyStatus"), QStringLiteral("SafetyStatus"));
        auto* grid = new QGridLayout(gb);
        for (size_t k = 0; k < 20; ++k) {
            QCheckBox* box = CheckBox(gb, QStringLiteral("chbSetSafetyStatusAlarm") + QString::fromLatin1(kAlarmBoxes[k].name),
                                      QString::fromUtf8(kAlarmBoxes[k].caption));
            // Ten boxes to a column: Utc, entry 12, goes to row 2 of column 1.
            grid->addWidget(box, int(k % 10), int(k / 10));
            chbSetSafetyStatusAlarm[k] = box;
            // The table position doubles as the bit number that AlarmBitClick turns into a word
            // and a mask.
            const int bit = int(k);
            connect(box, &QCheckBox::clicked, this, [this, bit] { AlarmBitClick(bit); });
        }
        // Inserts ahead of the last item of the layout, so that item stays at the bottom of the
        // sheet.
        journalColumn->insertWidget(journalColumn->count() - 1, gb);
    }

    // "Прочие настройки": the RS-485 fields and the (hidden) buzzer.
    {
        QWidget* sheet = sheetNamed("tsDeviceSettings4");
        auto* column = new QVBoxLayout(sheet);
        // The editor is given a function, not a copy of the words: the span refers to linkEdit
        // itself, so what is written through it lands in the edit image. The image must hold
        // exactly three words for this span.
        rs485Editor_ = new TRs485Editor(QStringLiteral("gbSetRs485"), QStringLiteral("SettingsRs485"), 5,
                                        [this] { return std::span<uint16_t, 3>(data_.linkEdit); },
                                        [this](const QString& text) { Message(text); }, sheet);
        auto* gbBuzzer = Group(sheet, QStringLiteral("gbSetBuzzer"), QStringLiteral("Зуммер"));
        auto* buzzerColumn = new QVBoxLayout(gbBuzzer);
        chbSetBuzzer = CheckBox(gbBuzzer, QStringLiteral("chbSetBuzzer"), QStringLiteral("Включить/выключить"));
        buzzerColumn->addWidget(chbSetBuzzer);
        // Passes the "off" bit although a tick means "on"; this works because ModeBitClick flips
        // the bit whichever way the box went.
        connect(chbSetBuzzer, &QCheckBox::clicked, this, [this] { ModeBitClick(kBuzzerOffBit); });
        gbBuzzer->setVisible(false);
        auto* row = new QHBoxLayout;
        row->addWidget(rs485Editor_);
        row->addStretch(1);
        column->addLayout(row);
        column->addWidget(gbBuzzer);
        column->addStretch(1);
    }

    // "Логгинг": the columns of the CSV log and its size limit.
    {
        QWidget* sheet = sheetNamed("tsDeviceSettings7");
        auto* column = new QVBoxLayout(sheet);
        loggingSheet_ = new TLoggingSheet(kKmuLogBoxes, 2, sheet);
        column->addWidget(loggingSheet_);
        // Both values are taken over on any edit of the sheet, whichever of them changed. They go
        // to the panel state, not to TBmsData, so they are no part of what is sent to the device.
        connect(loggingSheet_, &TLoggingSheet::Edited, this, [this](uint32_t mask, uint32_t limit) {
            state_.logging.EditMask(mask);
            state_.logging.EditLimit(limit);
        });
    }
}

// ---------------------------------------------------------------------------
// Numeric settings

namespace {

// Returns a pointer into data, not a copy, so writes through it change the edit image. count
// receives the image size in words, which the register codec needs as its bound.
uint16_t* SettingImage(TBmsData& data, uint16_t block, size_t& count) {
    if (block == kBmsConfig) {
        count = data.configEdit.size();
        return data.configEdit.data();
    }
    count = data.protectEdit.size();
    return data.protectEdit.data();
}

bool IsSigned(uint16_t type) { return type == kTypeS16 || type == kTypeS32; }
bool Is32(uint16_t type) { return type == kTypeU32 || type == kTypeS32; }

// The setting's value from the edit image: zero-extended for unsigned,
// sign-extended for signed types.
int64_t SettingValue(TBmsData& data, const TKmuSetting& s) {
    // SettingImage fills this in; it is passed on to GetRegisterValue along with the image.
    size_t count = 0;
    const uint16_t* image = SettingImage(data, s.block, count);
    const TRegisterDescriptor& d = Descriptor(s);
    uint64_t raw = 0;
    // A register that cannot be read from the image counts as 0, so callers get no sign of the
    // failure.
    if (!GetRegisterValue(image, count, s.word, d, raw)) return 0;
    // The casts first cut raw to the width of the type and then give it its sign: 0xFFFE is -2 as
    // kTypeS16 but 65534 as kTypeU16. The 64-bit result holds the full range of both 32-bit types.
    switch (d.valueType) {
    case kTypeS16: return int16_t(uint16_t(raw));
    case kTypeU16: return uint16_t(raw);
    case kTypeS32: return int32_t(uint32_t(raw));
    default: return uint32_t(raw);
    }
}

}  // namespace

void TFormKmu::ShowSettingText(int field) {
    if (field < 0 || field >= kKmuSettingCount) return;
    const TKmuSetting& s = Settings()[size_t(field)];
    const TRegisterDescriptor& d = Descriptor(s);
    // The text is made from the image, not from what was typed, so the edit shows the value that
    // is really stored. The narrowing casts below lose nothing, since SettingValue returns a
    // number within the range of the type.
    const int64_t v = SettingValue(data_, s);
    const QString text =
        IsSigned(d.valueType) ? SignedScaledText(int32_t(v), d.decimals) : UnsignedScaledText(uint32_t(v), d.decimals);
    eSet[size_t(field)]->ShowValueText(text);
}

void TFormKmu::InitSettingSpin(int field) {
    if (field < 0 || field >= kKmuSettingCount) return;
    const TKmuSetting& s = Settings()[size_t(field)];
    TUpDown* ud = udSet[size_t(field)];
    // The ranges of the value types; an unsigned 32-bit value is entered
    // within the positive half (the up-down holds signed 32 bits).
    switch (Descriptor(s).valueType) {
    // Ranges are in raw register units, before the decimals are applied: with two decimals 65535
    // stands for 655.35.
    case kTypeU16: ud->SetRange(0, 65535); break;
    case kTypeS16: ud->SetRange(-32768, 32767); break;
    case kTypeU32: ud->SetRange(0, 2147483647); break;
    default: ud->SetRange(INT32_MIN, INT32_MAX); break;
    }
    // One step is one raw unit, that is, 1 in the last decimal place shown.
    ud->SetIncrement(1);
    // An unsigned 32-bit value may exceed what the up-down can hold: 3000000000 becomes position
    // 2147483647. The image keeps the full value, and ShowSettingText still displays it.
    ud->SetPosition(int32_t(std::clamp<int64_t>(SettingValue(data_, s), INT32_MIN, INT32_MAX)));
}

// value is the entered number in raw units, already without its decimal point, and may be negative
// for signed types.
void TFormKmu::SettingEntered(int field, int32_t value) {
    if (field < 0 || field >= kKmuSettingCount) return;
    const TKmuSetting& s = Settings()[size_t(field)];
    size_t count = 0;
    uint16_t* image = SettingImage(data_, s.block, count);
    const TRegisterDescriptor& d = Descriptor(s);
    // Casting to the unsigned type of the register's width keeps the sign from spreading into the
    // upper bits of raw: -2 gives 0xFFFE for a 16-bit register and 0xFFFFFFFE for a 32-bit one.
    const uint64_t raw = Is32(d.valueType) ? uint64_t(uint32_t(value)) : uint64_t(uint16_t(value));
    SetRegisterValue(raw, d, image, count, s.word);
    // Reads the value back from the image, which also brings the typed text into the standard
    // form.
    ShowSettingText(field);
}

// ---------------------------------------------------------------------------
// Switches

void TFormKmu::ShowModeSwitches() {
    const uint16_t mode = data_.modeEdit[0];
    // Includes the hidden and the disabled box. Bits of the mode word outside the table, the
    // buzzer bit among them, are not shown here.
    for (size_t k = 0; k < 4; ++k) chbSetMode[k]->setChecked(mode & kModeSwitches[k].bit);
}

// With 0x40 set in the mode word the box is cleared; with the bit clear it is ticked.
void TFormKmu::ShowBuzzerSwitch() { chbSetBuzzer->setChecked((data_.modeEdit[0] & kBuzzerOffBit) == 0); }

// Joins two 16-bit words into one mask so that the box number can be used directly as a shift. A
// value of 0x0002 in modeEdit[2] becomes bit 17 and ticks Occf.
void TFormKmu::ShowAlarmMask() {
    const uint32_t save = uint32_t(data_.modeEdit[1]) | (uint32_t(data_.modeEdit[2]) << 16);
    for (size_t k = 0; k < 20; ++k) chbSetSafetyStatusAlarm[k]->setChecked((save >> k) & 1u);
}

// Flips one bit in the edit image and leaves the others alone. The box is then set from the image
// again, so image and display agree even if they differed before the click.
void TFormKmu::ModeBitClick(uint16_t bit) {
    data_.modeEdit[0] ^= bit;
    if (bit == kBuzzerOffBit)
        ShowBuzzerSwitch();
    else
        ShowModeSwitches();
}

void TFormKmu::AlarmBitClick(int bit) {
    // Keeps the word index below within 1 and 2; bits 20 to 31 of the mask have no box.
    if (bit < 0 || bit >= 20) return;
    // Bits 0-15 in the low word (0x6804), 16-19 in the high word (0x6805).
    data_.modeEdit[size_t(1 + bit / 16)] ^= uint16_t(1u << (bit % 16));
    // For bit 17 the word index is 1 + 17 / 16 = 2 and the mask is 1 << 1; the boxes are then
    // redrawn from both words.
    ShowAlarmMask();
}

// ---------------------------------------------------------------------------
// Refill

void TFormKmu::RefreshSettingsPage() {
    // The edit images must already hold the new data, since the up-down positions, the switches
    // and the texts below are all derived from them.
    for (int f = 0; f < kKmuSettingCount; ++f) InitSettingSpin(f);
    rs485Editor_->Refresh();
    ShowModeSwitches();
    ShowAlarmMask();
    // Comes after the up-downs have their ranges and positions, so the last thing the refill
    // writes to an edit is the text made from the image.
    for (int f = 0; f < kKmuSettingCount; ++f) ShowSettingText(f);
    ShowBuzzerSwitch();
    // Shows the edited options, not those in force, so a refill does not wipe out logging changes
    // still being made.
    loggingSheet_->Show(state_.logging.edited.mask, state_.logging.edited.limit);
    // Set by Open, cleared by Receive; nothing in the panel reads it.
    if (SettingsState().Source() == TSettingsSource::File)
        data_.loadedFromFile = 1;
    else if (SettingsState().Source() == TSettingsSource::Device)
        data_.loadedFromFile = 0;
}

// The logging options are the program's, not the device's: the sheet shows
// those in force whether or not the page holds the device's settings yet.
void TFormKmu::SettingsPageOpened() {
    // Takes the active options while nothing has been changed; pending edits are kept, so leaving
    // the page and coming back shows them again.
    if (!state_.logging.changed) state_.logging.TakeActive();
    loggingSheet_->Show(state_.logging.edited.mask, state_.logging.edited.limit);
}

}  // namespace kelvora
