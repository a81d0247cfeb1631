// The inverter panel's settings editor: the sheets "Управление и инвертор",
// "Аварии", "Батарея" and "Прочие настройки" edit the settings edit image
// (block 0x3600) and the RS-485 edit image (block 0x2000) of the data
// record. Every control writes its word and shows it again from the word;
// nothing goes to the device until Send.
//
// The ranges of the numeric fields are the device's own: word i of the
// minima block 0x3700 and of the maxima block 0x3800. They are taken into
// the up-downs as soon as both blocks were read whole, and again whenever
// they change (also after an offline Open, without a Receive); until then an
// entry is refused with a message (the inverter reports its limits, and a
// range of 0..0 would silently store 0).
#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170texts.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/rs485editor.h"
#include "ui/updown.h"

namespace kelvora {

// Suffix, word, step, preset entry, caption.
const TDcacSettingField kDcacSettingFields[kDcacSettingFieldCount] = {
    // "Инвертор"
    {"InverterVoltage", 7, 100, -1, "Напряжение, В"},
    {"InverterFrequency", 8, 100, -1, "Частота, Гц"},
    {"InverterShortAttemptsNumber", 9, 1, -1, "Число попыток при КЗ"},
    {"InverterStandbyLevel", 10, 1, -1, "Уровень спящего режима"},
    {"InverterStandbyPeriod", 11, 1, -1, "Период проверки спящего, с"},
    {"InverterSoftstartDuration", 12, 1, -1, "Длительность плавного старта,мс"},
    {"InverterInputAcCurrentLimit", 13, 10, -1, "Ограничение входного тока, А"},
    // "Переход на АБ"
    {"SwitchBatteryInputAcUvTrh", 14, 100, -1, "Нижнее входное напряжение, В"},
    {"SwitchBatteryInputAcOvTrh", 16, 100, -1, "Верхнее входное напряжение, В"},
    {"SwitchBatteryInputAcTrhTime", 18, 1, -1, "Время переключения, мс"},
    // "Переход на сеть"
    {"SwitchBatteryInputAcUvRecovery", 15, 100, -1, "Нижнее входное напряжение, В"},
    {"SwitchBatteryInputAcOvRecovery", 17, 100, -1, "Верхнее входное напряжение, В"},
    {"SwitchBatteryInputAcRecoveryTime", 19, 1, -1, "Время переключения, мс"},
    // "Ошибка частоты"
    {"AlarmInputAcFreqLow", 20, 100, -1, "Частота, мин. значение, Гц"},
    {"AlarmInputAcFreqHight", 21, 100, -1, "Частота, макс. значение, Гц"},
    {"AlarmInputAcFreqTime", 22, 1, -1, "Время ошибки частоты, с"},
    // "Заряд АБ"
    {"ChargeBatChargingCurrent", 23, 100, -1, "Ток заряда, А"},
    {"ChargeBatChargingCurrentReduced", 24, 100, -1, "Ток заряда, пониженный, А"},
    {"ChargeBatFloatingVoltage", 27, 10, 0, "Напряжение буфера, В"},
    {"ChargeBatAbsorptionVoltage", 28, 10, 1, "Напряжение абсорбции, В"},
    {"ChargeBatAbsorptionCurrentEnd", 29, 10, -1, "Ток окончания абсорбции, А"},
    {"ChargeBatAbsorptionDuration", 30, 1, 3, "Время абсорбции, ч"},
    {"ChargeBatEqualizationVoltage", 31, 10, 4, "Напряжение выравнивания, В"},
    {"ChargeBatEqualizationCurrent", 32, 100, -1, "Ток выравнивания, А"},
    {"ChargeBatEqualizationCurrentEnd", 33, 100, -1, "Ток окончания выравнивания, А"},
    {"ChargeBatEqualizationDuration", 34, 1, 7, "Время выравнивания, ч"},
    {"ChargeBatEqualizationPeriodDays", 35, 1, 8, "Период выравнивания, д"},
    {"ChargeBatTempCompensation", 36, 1, 9, "Темп. компенсация, мВ/градус"},
    {"ChargeBatNewCycleTrh", 52, 10, 22, "Напряжение старта заряда, В"},
    {"ChargeBatNewCycleTime", 53, 1, 23, "Время старта заряда, с"},
    // "Аварии" of the battery
    {"AlarmBattUvTrhWoLoad", 37, 10, 10, "Напр. откл. без нагрузки, В"},
    {"AlarmBattUvTrhFullLoad", 38, 10, 11, "Напр. откл. полн. нагрузка, В"},
    {"AlarmBattUvRecovery", 39, 10, 12, "Напряжение перезапуска, В"},
    {"AlarmBattUvTime", 40, 1, 13, "Время отключения по АБ, с"},
    {"AlarmBattUvAdaptiveIncrement", 41, 1, 14, "Адаптивное откл., инкремент"},
    {"AlarmBattOvTrh", 42, 10, -1, "Высокое напряжение АБ, В"},
    {"AlarmBattOvRecovery", 43, 10, -1, "Сброс высокого напряжения АБ, В"},
    {"AlarmBattOvTime", 44, 1, -1, "Время высокого напряжения АБ, с"},
    {"AlarmBattUtcTrh", 45, 1, 15, "Мин. темп. заряда АБ, ºC"},
    {"AlarmBattUtcRecovery", 46, 1, 16, "Сброс мин. темп. заряда АБ, ºC"},
    {"AlarmBattUtdTrh", 47, 1, 17, "Мин. темп. разряда АБ, ºC"},
    {"AlarmBattUtdRecovery", 48, 1, 18, "Сброс мин. темп. разряда АБ, ºC"},
    {"AlarmBattOtTrh", 49, 1, 19, "Макс. темп. заряда АБ, ºC"},
    {"AlarmBattOtRecovery", 50, 1, 20, "Сброс макс. темп. заряда АБ, ºC"},
    {"AlarmBattUtOtTime", 51, 1, 21, "Время мин/макс темп. АБ, с"},
};

// Words 36 and 45 to 50 are read as int16_t, the others as uint16_t. The same seven words are
// marked signed in kSettingKinds of vk5170.cpp, and the two lists must change together: this one
// decides the up-down ranges, the reading of the limits and the shown text, that one the
// conversion of the registers.
bool DcacSignedSettingWord(uint16_t word) { return word == 36 || (word >= 45 && word <= 50); }

namespace {

// Field ranges of the groups in kDcacSettingFields: first field and count.
struct TFieldRange {
    // An index into kDcacSettingFields, not a register word: field 0 is word 7.
    int first;
    int count;
};
// The ranges follow one another without a gap: 0-6, 7-9, 10-12, 13-15, 16-29 and 30-44, together
// 45 fields. A row inserted in kDcacSettingFields shifts the ranges after it. A field outside them
// would get no controls, while the loops over kDcacSettingFieldCount use the control pointers
// without a test.
constexpr TFieldRange kInverterFields{0, 7};
constexpr TFieldRange kSwitchBatteryFields{7, 3};
constexpr TFieldRange kSwitchNetworkFields{10, 3};
constexpr TFieldRange kFreqAlarmFields{13, 3};
// RefreshSettingsPage takes first, 16, as the end of the fields it shows by itself, so the charge
// fields and the battery alarms have to stay last in the table.
constexpr TFieldRange kChargeBatFields{16, 14};
constexpr TFieldRange kBattAlarmFields{30, 15};

// Bit groups in order of creation; "Стадии" is the sixth.
constexpr int kStageGroup = 5;
constexpr uint16_t kWordBatteryType = 25;
constexpr uint16_t kWordBuzzerMode = 54;

uint8_t SettingDecimals(uint16_t word) {
    return uint8_t(Vk5170RegisterDescriptors[kVk5170Config][word].decimals);
}

// The value of a word as its field counts it: signed or unsigned 16 bits.
int32_t WordValue(uint16_t word, uint16_t raw) {
    // The cast matters below zero: raw 65506 in word 47 becomes -30, while in an unsigned word it
    // stays 65506.
    return DcacSignedSettingWord(word) ? int32_t(int16_t(raw)) : int32_t(raw);
}

// The position in a suffix array is the bit number in the word, and the caption array beside it
// runs in the same order. AddBitGroup takes the length from the suffixes alone, so a shorter
// caption array would be read past its end.
const char* const kControlModeSuffixes[] = {"ChargerAllowed",   "InverterAllowed",  "TransferAllowed",
                                            "GroundAllowed",    "NeytralAllowed",   "StanbyAllowed",
                                            "InputLimitEnable", "InputLimitTransfer", "BatteryPriority",
                                            "ChargerMaster"};
const char* const kControlModeCaptions[] = {
    "Заряд разрешён",          "Инвертор разрешён",          "Проходное реле разрешено",
    "Заземляющее реле разрешено", "Сквозная нейтраль разрешена", "Спящий режим разрешён",
    "Ограничение входного тока разрешено", "Выключать проходное реле", "Приоритет АБ",
    "Ведущий режим"};
const char* const kAutorestartSuffixes[] = {"MainsResume", "BatteryUv", "BatteryOv", "Overload", "Overtemp"};
const char* const kAutorestartCaptions[] = {"Полный разряд и восстановление сети", "Снижение напряжения АБ",
                                            "Повышенное напряжение АБ", "Повышение нагрузки или КЗ",
                                            "Перегрев"};
const char* const kMultiModeSuffixes[] = {"Enable", "Integral", "SlaveStandby"};
const char* const kMultiModeCaptions[] = {"Включить параллельный режим", "Интегральный", "Спящий режим ведомые"};
const char* const kStageSuffixes[] = {"Absorption", "Float", "Equalization"};
const char* const kStageCaptions[] = {"Абсорбция", "Буфер", "Выравнивание"};
// Sixteen names fill bits 0 to 15 of one word; kSafety1Suffixes starts again at bit 0 of the next.
// The shutdown words 2 and 3 and the log words 4 and 5 share these lists, so a change here moves
// boxes in both groups.
const char* const kSafety0Suffixes[] = {
    "AcinOv",     "AcinUv",        "AcinFreqLow", "AcinFreqHight", "AcinLoss",  "AcinAbsOv",
    "AcoutShort", "AcoutShortEnded", "BatteryBad", "BatteryBadCon", "BatteryUv", "BatteryOv",
    "BatteryUtc", "BatteryUtd",    "BatteryOt",   "InverterOt"};
const char* const kSafety0Captions[] = {
    "Высокое входное напряжение", "Низкое входное напряжение", "Низкая входная частота",
    "Высокая входная частота",    "Пропажа входного напряжения", "Аварийное входное напряжение",
    "КЗ на выходе",               "КЗ исчерпаны попытки",      "Неисправность АБ",
    "Плохой контакт АБ",          "Низкое напряжение АБ",      "Высокое напряжение АБ",
    "Низкая температура заряда",  "Низкая температура разряда", "Перегрев АБ",
    "Перегрев инвертора"};
const char* const kSafety1Suffixes[] = {"TransformerOt", "FanFailure", "AcinCurrentLimit", "InverterInhibited",
                                        "Standby",       "Maxload",    "ChargeCurrentReduced", "AcoutLoss"};
const char* const kSafety1Captions[] = {"Перегрев трансформатора",   "Отказ вентилятора",
                                        "Превышен входной ток",      "Запрет работы инвертора",
                                        "Спящий режим",              "Превышена мощность нагрузки",
                                        "Заряд пониженным током",    "Пропажа выходного напряжения"};

// The parent owns the box, so nobody has to delete it.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption) {
    auto* gb = new QGroupBox(QString::fromUtf8(caption), parent);
    gb->setObjectName(QString::fromLatin1(name));
    return gb;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TNumberEdit* TFormDcacBox::MakeSettingField(QWidget* parent, QGridLayout* grid, int row, int field) {
    // Builds label, edit and up-down for one field and files them under the field's index, by
    // which the other methods find them again. The signals carry that index too, so one set of
    // handlers serves the whole table. This must have run for each field before a refresh, because
    // the three arrays are used there without a null test.
    const TDcacSettingField& def = kDcacSettingFields[field];
    const QString suffix = QString::fromLatin1(def.suffix);
    auto* label = new QLabel(QString::fromUtf8(def.caption), parent);
    label->setObjectName(QStringLiteral("labSet") + suffix);
    auto* edit = new TNumberEdit(QStringLiteral("eSet") + suffix, parent);
    edit->clear();
    edit->setMinimumWidth(70);
    auto* upDown = new TUpDown(QStringLiteral("udSet") + suffix, parent);
    // Until the device's limits are taken the up-down spans the word's type,
    // so that it can hold the word; entries are refused then.
    if (DcacSignedSettingWord(def.word))
        upDown->SetRange(-32768, 32767);
    else
        upDown->SetRange(0, 65535);
    upDown->SetIncrement(def.step);
    edit->SetUpDown(upDown);
    edit->SetDecimals(SettingDecimals(def.word));
    edit->SetMessageHandler([this](const QString& text, const QString&) { Message(text); });
    // A typed number is stored by SettingEntered. A refused entry writes nothing; it only puts the
    // text of the word, or of its preset, back into the edit.
    connect(edit, &TNumberEdit::ValueEntered, this, [this, field](int32_t value) { SettingEntered(field, value); });
    connect(edit, &TNumberEdit::EntryRefused, this, [this, field] { ShowSettingValue(field); });
    connect(upDown, &TUpDown::Click, this, [this, field](TUpDownButton) { SettingUpDownClick(field); });
    setEdits_[size_t(field)] = edit;
    setUpDowns_[size_t(field)] = upDown;
    setLabels_[size_t(field)] = label;
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(upDown, row, 2);
    grid->setColumnStretch(0, 1);
    return edit;
}

void TFormDcacBox::AddBitGroup(QWidget* parent, QLayout* into, const char* caption, const char* infix, uint16_t word,
                               std::span<const char* const> suffixes, std::span<const char* const> captions,
                               uint16_t secondWord, std::span<const char* const> secondSuffixes,
                               std::span<const char* const> secondCaptions) {
    // The temporary string lives to the end of the statement, long enough for MakeGroup to copy
    // the name.
    auto* gb = MakeGroup(parent, (std::string("gbSet") + infix).c_str(), caption);
    auto* column = new QVBoxLayout(gb);
    // Groups are numbered by a counter, so the order of the AddBitGroup calls matters:
    // ShowChargeBatValues finds the stage boxes by kStageGroup. If another group is created ahead
    // of them, that constant has to follow.
    const int group = bitGroups_++;
    auto add = [&](uint16_t w, std::span<const char* const> sfx, std::span<const char* const> cap) {
        for (size_t b = 0; b < sfx.size(); ++b) {
            auto* box = new QCheckBox(QString::fromUtf8(cap[b]), gb);
            box->setObjectName(QStringLiteral("chbSet") + QString::fromLatin1(infix) + QString::fromLatin1(sfx[b]));
            // The handler keeps the index and not a reference to the entry, since bitBoxes_ is
            // still growing and its entries may move.
            const int index = int(bitBoxes_.size());
            bitBoxes_.push_back({box, w, uint16_t(b), group});
            // setChecked does not emit clicked, so a refresh cannot run into BitBoxClick and flip
            // the word.
            connect(box, &QCheckBox::clicked, this, [this, index] { BitBoxClick(index); });
            column->addWidget(box);
        }
    };
    add(word, suffixes, captions);
    // The second word shares the group number and the column, so a click in either half shows both
    // words again. Its bits count from 0: the FanFailure box of the log group is bit 1 of word 5.
    if (!secondSuffixes.empty()) add(secondWord, secondSuffixes, secondCaptions);
    into->addWidget(gb);
}

void TFormDcacBox::BuildSettingsEditor() {
    // Row k of the grid gets field first + k, so the order on the sheet is the order in
    // kDcacSettingFields.
    auto fieldGroup = [this](QWidget* parent, QLayout* into, const char* name, const char* caption,
                             TFieldRange range) {
        auto* gb = MakeGroup(parent, name, caption);
        auto* grid = new QGridLayout(gb);
        for (int k = 0; k < range.count; ++k) MakeSettingField(gb, grid, k, range.first + k);
        into->addWidget(gb);
        return grid;
    };

    // "Управление и инвертор"
    {
        QWidget* sheet = ScrolledContent(sheets_[0]);
        auto* columns = new QHBoxLayout(sheet);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        // These three calls make groups 0, 1 and 2; the two on the alarm sheet make 3 and 4, and
        // the stages come out as 5.
        AddBitGroup(sheet, left, "Управление", "ControlMode", 0, kControlModeSuffixes, kControlModeCaptions);
        AddBitGroup(sheet, left, "Перезапуск", "AutorestartMode", 1, kAutorestartSuffixes, kAutorestartCaptions);
        AddBitGroup(sheet, left, "Параллельная работа", "MultiMode", 6, kMultiModeSuffixes, kMultiModeCaptions);
        left->addStretch(1);
        fieldGroup(sheet, right, "gbSetInverter", "Инвертор", kInverterFields);
        fieldGroup(sheet, right, "gbSetSwitchBattery", "Переход на АБ", kSwitchBatteryFields);
        fieldGroup(sheet, right, "gbSetSwitchNetwork", "Переход на сеть", kSwitchNetworkFields);
        fieldGroup(sheet, right, "gbSetAlarmInputAcFreq", "Ошибка частоты", kFreqAlarmFields);
        right->addStretch(1);
    }
    // "Аварии"
    {
        QWidget* sheet = ScrolledContent(sheets_[1]);
        auto* columns = new QHBoxLayout(sheet);
        // Both groups on this sheet have the same bit names; the infix keeps the object names
        // apart, as in chbSetSStatusShdnAcinOv and chbSetSStatusLogAcinOv.
        AddBitGroup(sheet, columns, "Настройки выключения", "SStatusShdn", 2, kSafety0Suffixes, kSafety0Captions, 3,
                    kSafety1Suffixes, kSafety1Captions);
        AddBitGroup(sheet, columns, "Настройки журнала", "SStatusLog", 4, kSafety0Suffixes, kSafety0Captions, 5,
                    kSafety1Suffixes, kSafety1Captions);
    }
    // "Батарея"
    {
        QWidget* sheet = ScrolledContent(sheets_[2]);
        auto* columns = new QHBoxLayout(sheet);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        auto* gbType = MakeGroup(sheet, "gbSetBattType", "Тип АБ");
        auto* typeRow = new QHBoxLayout(gbType);
        // The button ids are the values of word 25, which lets ShowBatteryType look a button up by
        // the word. The order in the row is free: the button for 0 stands last.
        battTypeGroup_ = new QButtonGroup(this);
        const struct {
            const char* name;
            const char* caption;
            uint16_t value;
        } types[4] = {{"rbtnSetBattTypeFlo", "FLOODED", 1},
                      {"rbtnSetBattTypeGel", "GEL", 2},
                      {"rbtnSetBattTypeAgm", "AGM", 3},
                      {"rbtnSetBattTypeUAcid", "User", 0}};
        for (const auto& t : types) {
            auto* rb = new QRadioButton(QString::fromLatin1(t.caption), gbType);
            rb->setObjectName(QString::fromLatin1(t.name));
            battTypeGroup_->addButton(rb, t.value);
            typeRow->addWidget(rb);
            // A copy, because t refers to the local table, which is gone by the time the button is
            // clicked.
            const uint16_t v = t.value;
            connect(rb, &QRadioButton::clicked, this, [this, v] { BattTypeClick(v); });
        }
        typeRow->addStretch(1);
        left->addWidget(gbType);
        AddBitGroup(sheet, left, "Стадии", "BattStage", 26, kStageSuffixes, kStageCaptions);
        fieldGroup(sheet, left, "gbSetChargeBat", "Заряд АБ", kChargeBatFields);
        left->addStretch(1);
        fieldGroup(sheet, right, "gbSetAlarmBatt", "Аварии", kBattAlarmFields);
        right->addStretch(1);
    }
    // "Прочие настройки"
    {
        QWidget* sheet = ScrolledContent(sheets_[3]);
        auto* columns = new QHBoxLayout(sheet);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        // The callback hands the editor linkEdit and not the settings image: the RS-485 words
        // belong to a block of their own.
        rs485Editor_ = new TRs485Editor(QStringLiteral("gbSetRs485"), QStringLiteral("SettingsRs485"), 5,
                                        [this] { return std::span<uint16_t, 3>(data_.linkEdit); },
                                        [this](const QString& text) { Message(text); }, sheet);
        left->addWidget(rs485Editor_);

        auto* gbBuzzer = MakeGroup(sheet, "gbSetBuzzer", "Зуммер");
        auto* buzzerRow = new QHBoxLayout(gbBuzzer);
        auto* buzzerLabel = new QLabel(QStringLiteral("Режим работы"), gbBuzzer);
        buzzerLabel->setObjectName(QStringLiteral("labSetBuzzerMode"));
        cbSetBuzzerMode = new QComboBox(gbBuzzer);
        cbSetBuzzerMode->setObjectName(QStringLiteral("cbSetBuzzerMode"));
        // The item index is the value stored in word 54, so the texts must stay in the order of
        // the device's values.
        for (const char* text : Vk5170BuzzerModeTexts) cbSetBuzzerMode->addItem(QString::fromUtf8(text));
        // Adding the first item selects it. The selection is taken back here and the signal is
        // connected only afterwards, so that building the sheet does not write a mode into the
        // settings image.
        cbSetBuzzerMode->setCurrentIndex(-1);
        connect(cbSetBuzzerMode, &QComboBox::currentIndexChanged, this, &TFormDcacBox::cbSetBuzzerModeChange);
        buzzerRow->addWidget(buzzerLabel);
        buzzerRow->addWidget(cbSetBuzzerMode, 1);
        left->addWidget(gbBuzzer);
        left->addStretch(1);
        BuildReleOutGroup(sheet, right);
        right->addStretch(1);
    }
    BuildHiddenSheet();
}

// ---------------------------------------------------------------------------
// Refill

bool TFormDcacBox::LimitBlocksRead() const {
    // A range needs both ends, so one block alone is not enough.
    return Arrived(kVk5170ConfigMin) && Arrived(kVk5170ConfigMax);
}

void TFormDcacBox::TakeSettingLimits() {
    // Returns before touching anything, so limits taken earlier stay in the up-downs until both
    // blocks are in again. That is why SettingEntered tests LimitBlocksRead as well as
    // limitsTaken_.
    if (!LimitBlocksRead()) return;
    // Comparing with the copies lets a repeated reading of equal limits pass without loading the
    // up-downs again.
    if (limitsTaken_ && limitsMin_ == data_.configMin && limitsMax_ == data_.configMax) return;
    limitsMin_ = data_.configMin;
    limitsMax_ = data_.configMax;
    // The flag has to be set before the loop, as SetSettingUpDown reads it to choose between the
    // device's range and that of the word's type.
    limitsTaken_ = true;
    for (int f = 0; f < kDcacSettingFieldCount; ++f) SetSettingUpDown(f);
}

// A null table means that no preset applies and the fields show their words.
void TFormDcacBox::SelectBatteryPreset(uint16_t type) { currentPreset_ = Vk5170PresetTable(type); }

void TFormDcacBox::EnableChargeFields(uint16_t type) {
    // Each known battery type has a bit in Vk5170PresetFieldMask, and a field is enabled only if
    // the mask of its preset entry holds that bit. A mask of 0x82, say, would open the field for
    // types 0 and 3 and lock it for 1 and 2. An unknown type gets bit 15, so it does not borrow
    // the rights of a known one.
    uint16_t typeBit = 0x8000;
    switch (type) {
    case 0: typeBit = 0x80; break;
    case 1: typeBit = 0x04; break;
    case 2: typeBit = 0x01; break;
    case 3: typeBit = 0x02; break;
    default: break;
    }
    for (int f = 0; f < kDcacSettingFieldCount; ++f) {
        const int entry = kDcacSettingFields[f].presetEntry;
        // Fields without a preset entry do not depend on the battery type and keep their state.
        if (entry < 0) continue;
        const bool on = (Vk5170PresetFieldMask[entry] & typeBit) == typeBit;
        setLabels_[size_t(f)]->setEnabled(on);
        setEdits_[size_t(f)]->setEnabled(on);
        setUpDowns_[size_t(f)]->setEnabled(on);
    }
}

// Loads range, step and position of one up-down. The range goes in first, so that the position is
// set against the range now in force. The limits pass through WordValue like the word itself: a
// signed minimum held as 65496 gives -40, where the raw number would lie far above the maximum.
void TFormDcacBox::SetSettingUpDown(int field) {
    const uint16_t w = kDcacSettingFields[field].word;
    TUpDown* ud = setUpDowns_[size_t(field)];
    if (limitsTaken_)
        ud->SetRange(WordValue(w, limitsMin_[w]), WordValue(w, limitsMax_[w]));
    else if (DcacSignedSettingWord(w))
        ud->SetRange(-32768, 32767);
    else
        ud->SetRange(0, 65535);
    ud->SetIncrement(kDcacSettingFields[field].step);
    ud->SetPosition(WordValue(w, data_.configEdit[w]));
}

// What is shown and what is stored can differ: while a preset table is selected, a field with an
// entry in it shows the preset's value, and configEdit keeps the word as it was. Both are
// formatted with the decimals of the word, so the presets must be held in the word's own units.
void TFormDcacBox::ShowSettingValue(int field) {
    const TDcacSettingField& def = kDcacSettingFields[field];
    const int entry = def.presetEntry;
    int32_t v = WordValue(def.word, data_.configEdit[def.word]);
    if (entry >= 0 && currentPreset_) v = currentPreset_[entry];
    setEdits_[size_t(field)]->ShowValueText(SettingValueText(field, v));
}

// A value that WordValue made from an unsigned word lies in 0 to 65535, so the cast to uint32_t
// keeps it. A signed one such as -30 must take the other branch, or it would turn into a number
// above four billion.
QString TFormDcacBox::SettingValueText(int field, int32_t v) const {
    const uint16_t word = kDcacSettingFields[field].word;
    const uint8_t dec = SettingDecimals(word);
    return DcacSignedSettingWord(word) ? SignedScaledText(v, dec) : UnsignedScaledText(uint32_t(v), dec);
}

// The check works on the edit image itself, so its corrections are already in place when the
// question is asked, and its count is returned unchanged. The copy taken first is what tells
// afterwards which words were altered.
int TFormDcacBox::CheckSettingsBeforeSend() {
    const std::array<uint16_t, kVk5170ConfigCount> before = data_.configEdit;
    const int changed = CheckSettingsForSend(data_.configEdit);
    // A field that shows its battery preset hides its word: what the check
    // made of such a word is named in the question, never left unsaid.
    lockedChanges_.clear();
    // Without a preset table the fields show their words and nothing is hidden. The list is
    // cleared before this return, or the question would name words from an earlier check.
    if (!currentPreset_) return changed;
    for (int f = 0; f < kDcacSettingFieldCount; ++f) {
        const TDcacSettingField& def = kDcacSettingFields[f];
        if (def.presetEntry < 0 || before[def.word] == data_.configEdit[def.word]) continue;
        // The value named is the corrected word, not the preset that the field displays.
        lockedChanges_ << QString::fromUtf8(def.caption) + QStringLiteral(" — ") +
                              SettingValueText(f, WordValue(def.word, data_.configEdit[def.word]));
    }
    return changed;
}

// Relies on the list left by CheckSettingsBeforeSend, so that method has to run first. The count
// fills the first placeholder and the joined list the second; as the list goes in last, a percent
// sign in it would not be taken for a placeholder.
QString TFormDcacBox::CheckedQuestion(int changed) const {
    if (lockedChanges_.isEmpty()) return TDevicePanel::CheckedQuestion(changed);
    return QString::fromUtf8(kDcacAskCheckedSendLocked).arg(changed).arg(lockedChanges_.join(QStringLiteral("\r\n")));
}

// Sets the boxes of one group from their words. The value 3 in the stage word 26, for example,
// ticks Absorption and Float, bits 0 and 1, and leaves Equalization, bit 2, clear. The blocker
// keeps a box silent while code sets it.
void TFormDcacBox::ShowBitGroup(int group) {
    for (const TBitBox& b : bitBoxes_) {
        if (b.group != group) continue;
        const QSignalBlocker block(b.box);
        b.box->setChecked((data_.configEdit[b.word] >> b.bit) & 1u);
    }
}

void TFormDcacBox::ShowBatteryType() {
    const uint16_t type = data_.configEdit[kWordBatteryType];
    const QSignalBlocker block(battTypeGroup_);
    // A type above 3 has no button and ticks the one for 0; the word itself is left as it is.
    // Asking the group for an id it does not have would give a null pointer.
    QAbstractButton* rb = battTypeGroup_->button(type <= 3 ? type : 0);
    const QSignalBlocker blockButton(rb);
    rb->setChecked(true);
}

// currentPreset_ must already belong to the type in word 25, so both callers select the preset
// first.
void TFormDcacBox::ShowChargeBatValues() {
    ShowBatteryType();
    ShowBitGroup(kStageGroup);
    for (int k = 0; k < kChargeBatFields.count; ++k) ShowSettingValue(kChargeBatFields.first + k);
}

// The battery alarms can show presets, so a change of battery type has to refresh them too. The
// frequency alarms have no preset entry and show their words.
void TFormDcacBox::ShowAlarmValues() {
    for (int k = 0; k < kBattAlarmFields.count; ++k) ShowSettingValue(kBattAlarmFields.first + k);
    for (int k = 0; k < kFreqAlarmFields.count; ++k) ShowSettingValue(kFreqAlarmFields.first + k);
}

// mode is a reference: showing a value above 2 also puts 0 into the edit image, so that the word
// agrees with the item on display.
void TFormDcacBox::ShowBuzzerMode() {
    uint16_t& mode = data_.configEdit[kWordBuzzerMode];
    if (mode > 2) mode = 0;
    const QSignalBlocker block(cbSetBuzzerMode);
    cbSetBuzzerMode->setCurrentIndex(mode);
}

// Brings the editor in line with the edit images without a Receive of its own. The preset is
// chosen before the fields are shown, since ShowSettingValue reads it, and the limits are taken
// before the up-downs are loaded, since those need the range.
void TFormDcacBox::RefreshSettingsPage() {
    const uint16_t type = data_.configEdit[kWordBatteryType];
    SelectBatteryPreset(type);
    EnableChargeFields(type);
    TakeSettingLimits();
    // TakeSettingLimits loads the up-downs only when the limits have changed. The words may have
    // changed without them, so the positions are loaded here in any case.
    for (int f = 0; f < kDcacSettingFieldCount; ++f) SetSettingUpDown(f);
    SetReleOutUpDown();
    for (int g = 0; g < bitGroups_; ++g) ShowBitGroup(g);
    // Shows fields 0 to 15; ShowChargeBatValues follows with 16 to 29 and ShowAlarmValues with 30
    // to 44. The latter shows the frequency fields 13 to 15 a second time, with the same text.
    for (int f = 0; f < kChargeBatFields.first; ++f) ShowSettingValue(f);
    ShowChargeBatValues();
    ShowAlarmValues();
    ShowBuzzerMode();
    RefreshReleOut();
    rs485Editor_->Refresh();
    RefreshHiddenPage();
    ShowLoggingOptions();
}

// ---------------------------------------------------------------------------
// Handlers

void TFormDcacBox::SettingEntered(int field, int32_t value) {
    const uint16_t w = kDcacSettingFields[field].word;
    // Limits taken in an earlier run (before the port was opened again or
    // the link was lost) no longer count: the entry waits for this run's.
    if (!limitsTaken_ || !LimitBlocksRead()) {
        Message(QString::fromUtf8(kDcacLimitsNotRead));
        // A click has already moved the up-down; without this its position would drift away from
        // the word.
        setUpDowns_[size_t(field)]->SetPosition(WordValue(w, data_.configEdit[w]));
    } else {
        // The cast stores a negative number as two's complement: -25 becomes 65511, which
        // WordValue turns back into -25.
        data_.configEdit[w] = uint16_t(value);
    }
    ShowSettingValue(field);
}

void TFormDcacBox::SettingUpDownClick(int field) { SettingEntered(field, setUpDowns_[size_t(field)]->Position()); }

// The new state comes from the word and not from the box: XOR flips the bit, and ShowBitGroup sets
// the boxes from the result. With 3 in word 26 a click on Equalization gives 3 ^ 4 = 7, and a
// second click gives 3 again.
void TFormDcacBox::BitBoxClick(int box) {
    const TBitBox& b = bitBoxes_[size_t(box)];
    data_.configEdit[b.word] ^= uint16_t(1u << b.bit);
    ShowBitGroup(b.group);
}

// Stores only the type. Presets are displayed but not copied into the setting words, so going back
// to an earlier type finds those words as they were. Preset and locks are switched before the
// fields are shown, otherwise the texts of the old type would stay.
void TFormDcacBox::BattTypeClick(uint16_t type) {
    data_.configEdit[kWordBatteryType] = type;
    SelectBatteryPreset(type);
    EnableChargeFields(type);
    ShowChargeBatValues();
    ShowAlarmValues();
}

void TFormDcacBox::cbSetBuzzerModeChange(int index) {
    // A combo box without a selection reports -1, which would be stored as 65535.
    if (index < 0) return;
    data_.configEdit[kWordBuzzerMode] = uint16_t(index);
    // The index is set under a blocker there, so this handler does not call itself again.
    ShowBuzzerMode();
}

}  // namespace kelvora
