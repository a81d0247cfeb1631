// The UPS's fixed texts, built once on first use.
#include "devices/ups/trntexts.h"

#include <utility>

#include "link/registercodec.h"

namespace kelvora {

namespace {

// The constant tables below hold plain UTF-8 literals; they become QString only when TTexts is
// built.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Settings words with a name of their own: key and description.
struct TNamedSetting {
    // Register index within the settings block, which is also the index into keys and
    // descriptions.
    uint16_t word;
    const char* key;
    const char* description;
};

// The order of the rows does not matter, as each one carries its word. Together with kReserves
// this table covers words 0 to 111 exactly once, and the charge stages fill 112 to 151. A word
// left out of both tables would keep an empty key, which then shows up in the settings file's keys
// and in three captions; a word listed in both would take the text of kReserves, which is applied
// later.
constexpr TNamedSetting kNamedSettings[] = {
    {0, "ControlMode", "Настройки ИБП"},
    {1, "AutorestartMode", "Настройки перезапуска"},
    {2, "InputAC_SafetyStatus_0_Shdn", "Спящий режим по входу"},
    {3, "InputAC_SafetyStatus_0_Log", "Запись аварий в журнал по входу"},
    {4, "InputAC_SafetyStatus_1_Log", "Запись предупреждений в журнал по входу"},
    {5, "Inverter_SafetyStatus_0_Shdn", "Спящий режим по инвертору"},
    {6, "Inverter_SafetyStatus_0_Log", "Запись аварий в журнал по инвертору"},
    {7, "Inverter_SafetyStatus_1_Log", "Запись предупреждений в журнал по инвертору"},
    {8, "OutputAC_SafetyStatus_0_Shdn", "Спящий режим по выходу"},
    {9, "OutputAC_SafetyStatus_0_Log", "Запись аварий в журнал по выходу"},
    {10, "OutputAC_SafetyStatus_1_Log", "Запись предупреждений в журнал по выходу"},
    {11, "Charger_SafetyStatus_0_Shdn", "Спящий режим по заряднику"},
    {12, "Charger_SafetyStatus_0_Log", "Запись аварий в журнал по заряднику"},
    {13, "Charger_SafetyStatus_1_Log", "Запись предупреждений в журнал по заряднику"},
    {14, "Reserve", "Резерв"},
    {16, "InverterVoltage", "Напряжение инвертора"},
    {17, "InverterCurrent", "Ток инвертора"},
    {18, "InverterFreq", "Инвертор, частота"},
    {19, "InverterCurrentMax", "Инвертор, максимальный ток"},
    {20, "InverterCurrentMaxTime", "Инвертор, время превышения тока"},
    {21, "InverterCurrentMaxTimeRecovery", "Инвертор, время восстановления после превышения тока"},
    {22, "InverterCurrentMaxAttempts", "Инвертор, количество превышений тока"},
    {23, "InverterReserve2", "Инвертор, резерв"},
    {24, "InverterOverLoad", "Инвертор, ток перегрузки"},
    {25, "InverterOverLoadTime", "Инвертор, время перегрузки"},
    {26, "InverterOverLoadTimeRecovery", "Инвертор, время восстановления после перегрузки"},
    {27, "InverterOverLoadAttempts", "Инвертор, количество перегрузок"},
    {28, "InverterShortLoadTimeRecovery", "Инвертор, время восстановления после КЗ"},
    {29, "InverterShortLoadAttempts", "Инвертор, количество обнаружения КЗ"},
    {32, "InverterOverTemp", "Инвертор, температура перегрева"},
    {33, "InverterOverTempTime", "Инвертор, время перегрева"},
    {34, "InverterOverTempRecovery", "Инвертор, температура восстановления"},
    {35, "InverterOverTempTimeRecovery", "Инвертор, время восстановления после перегрева"},
    {40, "SoftstartDuration", "Длительность плавного старта"},
    {41, "StandbyLevel", "Уровень мощности для перехода в спящий"},
    {42, "StandbyPeriod", "Время для перехода в спящий"},
    {43, "StandbyTimeReturn", "Время возврата из спящего"},
    {44, "InputAC_CurrentLimit", "Вход, максимальный ток"},
    {48, "InputAC_UV_Trh", "Вход, нижний порог напряжения для перехода на АБ"},
    {49, "InputAC_UV_Recovery", "Вход, нижний порог для перехода на сеть"},
    {50, "InputAC_OV_Trh", "Вход, верхний порог для перехода на АБ"},
    {51, "InputAC_OV_Recovery", "Вход, верхний порог для перехода на сеть"},
    {52, "InputAC_UV_OV_Time", "Вход, время перехода"},
    {53, "InputAC_UV_OV_TimeRecovery", "Вход, время восстановления"},
    {56, "InputAC_FreqLow", "Вход, нижняя входная частота"},
    {57, "InputAC_FreqHight", "Вход, верхняя входная частота"},
    {58, "InputAC_FreqTimeTrh", "Вход, время перехода на АБ по частоте"},
    {59, "InputAC_FreqTimeRecovery", "Вход, время перехода на сеть по частоте"},
    {64, "Battery_UV_TrhWoLoad", "Батарея, минимальное напряжение без нагрузки"},
    {65, "Battery_UV_TrhFullLoad", "Батарея, минимальное напряжение при полной нагрузке"},
    {66, "Battery_UV_Recovery", "Батарея, напряжение возобновления инвертора"},
    {67, "Battery_UV_AdaptiveInc", "Батарея, напряжение инкремента"},
    {68, "Battery_UV_TimeTrh", "Батарея, низкое напряжение, время отключения"},
    {69, "Battery_UV_TimeRecovery", "Батарея, низкое напряжение, время восстановления"},
    {72, "Battery_OV_Trh", "Батарея, максимальное напряжение"},
    {73, "Battery_OV_Recovery", "Батарея, напряжение возобновления"},
    {74, "Battery_OV_TimeTrh", "Батарея, высокое напряжение, время отключения"},
    {75, "Battery_OV_TimeRecovery", "Батарея, высокое напряжение, время возобновления"},
    {80, "Battery_UTC_Trh", "Батарея, минимальная температура заряда"},
    {81, "Battery_UTC_Recovery", "Батарея, минимальная температура заряда, восстановление"},
    {82, "Battery_UTD_Trh", "Батарея, минимальная температура разряда"},
    {83, "Battery_UTD_Recovery", "Батарея, минимальная температура разряда, восстановление"},
    {84, "Battery_OT_Trh", "Батарея, максимальная температура"},
    {85, "Battery_OT_Recovery", "Батарея, максимальная температура, восстановление"},
    {86, "Battery_UT_OT_Time", "Батарея, время срабатывания по температуре"},
    {88, "TypeBattVoltage", "Тип АБ по напряжению"},
    {89, "TypeBatt", "Тип АБ"},
    {90, "CapacityBatt", "Ёмкость АБ"},
    {91, "ChargeCurrentMax", "Максимальный ток заряда"},
    {92, "ChargeTimeMax", "Максимальное время заряда"},
    {94, "ChargeCurrentOff", "Ток отключения заряда"},
    {95, "ChargeCurrentOffTime", "Время отключения заряда"},
    {96, "ChargeVoltageRecom", "Напряжение возобновления заряда"},
    {97, "ChargeVoltageRecomTime", "Время возодновления заряда"},
    {104, "ReleOutControlCase_0", "Управление реле, условие"},
    {105, "ReleOutControlLogic_0", "Управление реле, логика"},
    {106, "ReleOutControlCriterion_0", "Управление реле, критерий"},
    {107, "ReleOutControlCase_1", "Управление реле, условие"},
    {108, "ReleOutControlLogic_1", "Управление реле, логика"},
    {109, "ReleOutControlCriterion_1", "Управление реле, критерий"},
};

// Numbered reserve words: word and number (key "Reserve_<n>", description
// "Резерв <n>").
constexpr std::pair<uint16_t, int> kReserves[] = {
    {15, 1},  {30, 3},  {31, 4},  {36, 5},  {37, 6},  {38, 7},  {39, 8},  {45, 9},
    {46, 10}, {47, 11}, {54, 12}, {55, 13}, {60, 14}, {61, 15}, {62, 16}, {63, 17},
    {70, 18}, {71, 19}, {76, 20}, {77, 21}, {78, 22}, {79, 23}, {87, 24}, {93, 25},
    {98, 26}, {99, 27}, {100, 28}, {101, 29}, {102, 30}, {103, 31}, {110, 32}, {111, 33},
};

// The eight words of a charge-stage record: key after "ChargeStage_<n>_".
constexpr std::pair<const char*, const char*> kStageWords[8] = {
    {"Descript", "Стадия, описатель"},
    {"Current_1", "Стадия, ток"},
    {"Voltage_1", "Стадия, напряжение"},
    {"FTemp", "Стадия, температурный коэффициент"},
    {"TimeStage", "Стадия, время"},
    {"DurationPass", "Стадия, длительность перехода"},
    {"Reserve_0", "Стадия, резерв 0"},
    {"Reserve_1", "Стадия, резерв 1"},
};
// Five stages of 8 words follow from here: 112 + 5 * 8 = 152, which is exactly kTrnSdsCount. More
// stages or a higher start would run past the arrays.
constexpr uint16_t kFirstStageWord = 112;

// One caption per register, with the prefix already in it. For a 32-bit pair the text stands on
// the second register, and the first has the bare prefix: register 3 is "Sdi ", register 4 names
// the compile version.
constexpr const char* kSdiCaptions[kTrnSdiCount] = {
    "Sdi Тип устройства", "Sdi Номер устройства", "Sdi Версия ПО", "Sdi ", "Sdi Версия компиляции ПО",
    "Sdi ", "Sdi Серийный номер", "Sdi Статус устройства", "Sdi ", "Sdi RTC", "Sdi Команда", "Sdi ",
    "Sdi Параметр команды",
};

// These names come without the "Sdm " prefix, which the TTexts constructor adds. The type in a
// name is plain text and is not derived from TrnSdmDescriptors, so a change of a row's type there
// has to be repeated here; the s16 names at 27, 44 and 45 match the signed rows. In the pairs at
// 52, 54 and 56 the first register is the low word, marked "lsb".
constexpr const char* kSdmNames[kTrnSdmCount] = {
    "u16_FormatVersion", "u16_Reserve", "u16_CommandInternalAnswer", "u16_CommandInternalReport",
    "u16_CommandAnswer", "u16_CommandReport", "u16_Reserve_1", "u16_Reserve_2", "u16_OperatingState",
    "u16_Reserve_3", "u16_SwitchState", "u16_ReleState", "u16_InputAC_Voltage", "u16_InputAC_Current",
    "u16_InputAC_Power", "u16_InputAC_Freq", "u16_InputAC_SafetyStatus_0", "u16_InputAC_SefetyStatus_1",
    "u16_Reserve_5", "u16_Reserve_6", "u16_InverterAC_Voltage", "u16_InverterAC_Current",
    "u16_InverterAC_Power", "u16_InverterAC_Freq", "u16_Inverter_SafetyStatus_0",
    "u16_Inverter_SafetyStatus_1", "u16_InverterState", "s16_InverterTemperature", "u16_Reserve_7",
    "u16_Reserve_8", "u16_Reserve_9", "u16_Reserve_10", "u16_OutputAC_Voltage", "u16_OutputAC_Current",
    "u16_OutputAC_Power", "u16_OutputAC_Freq", "u16_OutputAC_SafetyStatus_0", "u16_OutputAC_SafetyStatus_1",
    "u16_OutputAC_LoadPercent", "u16_Reserve_11", "u16_ChargeMode", "u16_ChargeStage",
    "u16_Charger_SafetyStatus_0", "u16_Charger_SafetyStatus_1", "s16_BatteryTemperature",
    "s16_ChargerTemperature", "u16_Reserve_12", "u16_Reserve_13", "u16_Reserve_14", "u16_ChargerTimeStage",
    "u16_ChargerTimeStageAll", "u16_Reserve_15", "u32_ChargeLevelSes lsb", "u32_ChargeLevelSes",
    "u32_DischargeLevelSes lsb", "u32_DischargeLevelSes", "u32_ChargeLevelAbs lsb", "u32_ChargeLevelAbs",
    "u16_ChargeLevelPercent", "u16_Reserve_16", "u16_BatteryVoltage", "u16_BatteryChargeCurrent",
    "u16_BatteryDischargeCurrent", "u16_Reserve_17",
};

constexpr const char* kSdpCaptions[kTrnSdpCount] = {
    "Sdp u32_TypeBattVoltageFlags lsb", "Sdp u32_TypeBattVoltageFlags", "Sdp u16_TypeBattFlags",
    "Sdp u16_Reserve", "Sdp u16_ChargingCurrentMax", "Sdp u16_ChargingVoltageMax",
    "Sdp u16_InverterCurrentMax", "Sdp u16_InverterVoltageMax",
};
// These four captions serve all 256 records; TrnRegisterCaption picks one by the register's place
// within its record.
constexpr const char* kSdlaRecordCaptions[kSdlaRecordWords] = {
    "Sdla u16_Module", "Sdla u16_Alarm", "Sdla u32_DateTime lsb", "Sdla u32_DateTime"};
constexpr const char* kSdlaHeaderCaptions[kSdlaHeaderWords] = {
    "Sdla u16_RecordCount", "Sdla u16_RecordForward", "Sdla u16_RecordLast", "Sdla u16_Reserve"};
constexpr const char* kSdsRsCaptions[kTrnSdsRsCount] = {
    "SdsRs Сетевой адрес", "SdsRs Скорость обмена", "SdsRs Формат обмена"};

// Where each block's captions start in the caption table.
constexpr size_t kAtSdi = 0;
// Each start is the previous start plus the previous block's count, which gives 0, 13, 77, 229,
// 381, 533, 541, 545 and 549. The order is not that of TTrnBlock: the journal comes before the
// RS-485 block, and the record captions before the header captions, although the header registers
// come first in the device.
constexpr size_t kAtSdm = kAtSdi + kTrnSdiCount;
constexpr size_t kAtSds = kAtSdm + kTrnSdmCount;
constexpr size_t kAtSdsMin = kAtSds + kTrnSdsCount;
constexpr size_t kAtSdsMax = kAtSdsMin + kTrnSdsCount;
constexpr size_t kAtSdp = kAtSdsMax + kTrnSdsCount;
constexpr size_t kAtSdlaRecord = kAtSdp + kTrnSdpCount;
constexpr size_t kAtSdlaHeader = kAtSdlaRecord + kSdlaRecordWords;
constexpr size_t kAtSdsRs = kAtSdlaHeader + kSdlaHeaderWords;
// The last start plus its 3 captions has to give the size of the shared table, 549 + 3 = 552. A
// block that grows without kTrnCaptionCount following it stops the build here.
static_assert(kAtSdsRs + kTrnSdsRsCount == kTrnCaptionCount);

// N is taken from the number of literals, so a list with a text too many or too few does not fit
// the array member it initialises and fails to compile.
template <size_t N>
std::array<QString, N> Table(const char* const (&texts)[N]) {
    std::array<QString, N> t;
    for (size_t i = 0; i < N; ++i) t[i] = U(texts[i]);
    return t;
}

// Holds every text as a finished QString, so the accessors can return references instead of
// building strings on each call. The lists with an initialiser are complete before the constructor
// body runs; the body fills keys, descriptions, captions and stagesGeneric.
struct TTexts {
    std::array<QString, kTrnSdsCount> keys;
    std::array<QString, kTrnSdsCount> descriptions;
    std::array<QString, kTrnCaptionCount> captions;
    QString title = U("НАСТРОЙКИ ПРИБОРА ТРН-7-900");
    // Indexed by the state word; the last entry stands for every value above 2.
    std::array<QString, 4> operatingStates = Table({"Выключен", "Трансляция сети", "Работа от АБ", "Не понял"});
    // Modules 0 to 3 have names, and entry 4 is the answer for any other number.
    std::array<QString, 5> modules =
        Table({"Вход", "Инвертор", "Выход", "Зарядное у-во", "Модуль не определён"});
    // Filled in the constructor, since its names are only numbered.
    std::array<QString, 13> stagesGeneric;
    // The three battery tables share one numbering of the stages, 0 to 12, so stage 7 is "Буфер"
    // in each of them. All have 13 entries so that TrnStageName can use one limit whichever table
    // it gets.
    std::array<QString, 13> stagesAcid =
        Table({"Отключен", "Десульфатация", "Плавный старт", "Постоянный ток", "Абсорбция", "Анализ",
               "Восстановление", "Буфер", "Профилактика", "Выравн. заряд", "Пон.под.заряд", "", ""});
    std::array<QString, 13> stagesTrac = Table(
        {"Отключен", "", "", "Основной заряд", "Основной заряд", "", "Финал", "Буфер", "", "", "", "", ""});
    // Stages 3 and 4 share a name here, as do 5 and 6, so a stage cannot be told from its text
    // alone.
    std::array<QString, 13> stagesLi = Table({"Отключен", "", "", "Основной заряд", "Основной заряд",
                                              "Пониженный ток", "Пониженный ток", "Буфер", "", "", "", "", ""});
    // Entries 0 to 16 follow the values of TUpsCommandCode, and entry 17 is for a code outside
    // them. A new command needs its text before that last entry, a larger array and new limits in
    // TrnCommandName.
    std::array<QString, 18> commands = Table({"Нет команды",
                                              "Сохранить настройки",
                                              "Сохранить настройки RS-485",
                                              "Установить дату-время",
                                              "Очистить журнал аварий",
                                              "Ввод пароля",
                                              "Выход из защищённого режима",
                                              "Установить новый пароль",
                                              "Новый цикл заряда",
                                              "Reserve 4",
                                              "Reserve 5",
                                              "Включить устройство",
                                              "Выключить устройство",
                                              "Калибровка нуля ёмкости АБ",
                                              "Reserve 9",
                                              "Запись серийного номера",
                                              "Очистить все настройки",
                                              "Не определена"});
    // Statuses 0 to 3 have their own texts; entry 4 covers everything above.
    std::array<QString, 5> statuses =
        Table({"Нет подтверждения", "Выполнена", "Не поддерживается", "Ошибка", "Не определено"});
    std::array<QString, 6> criteria = Table(
        {"Не ограничено", "Нет значения", "Напряжение сети", "Напряжение АБ", "Время заряда", "Команда"});

    // The order of the steps matters: the captions of the three settings blocks are put together
    // from keys, so every key has to be in place before the caption loops start.
    TTexts() {
        for (const TNamedSetting& s : kNamedSettings) {
            keys[s.word] = U(s.key);
            descriptions[s.word] = U(s.description);
        }
        // The number is part of the key and does not follow from the word: word 30 becomes
        // "Reserve_3" and "Резерв 3". No row uses number 2.
        for (const auto& [word, n] : kReserves) {
            keys[word] = QStringLiteral("Reserve_%1").arg(n);
            descriptions[word] = U("Резерв %1").arg(n);
        }
        for (uint16_t stage = 1; stage <= 5; ++stage)
            for (uint16_t k = 0; k < 8; ++k) {
                // Stage 3 with k = 2 gives 112 + 8 * 2 + 2 = 130 and the key
                // "ChargeStage_3_Voltage_1". The highest word is 112 + 8 * 4 + 7 = 151, the last
                // of the block.
                const uint16_t word = uint16_t(kFirstStageWord + 8 * (stage - 1) + k);
                keys[word] = QStringLiteral("ChargeStage_%1_%2").arg(stage).arg(U(kStageWords[k].first));
                // The description carries no stage number, so it repeats for all five stages; only
                // the key tells them apart.
                descriptions[word] = U(kStageWords[k].second);
            }

        for (size_t i = 0; i < kTrnSdiCount; ++i) captions[kAtSdi + i] = U(kSdiCaptions[i]);
        for (size_t i = 0; i < kTrnSdmCount; ++i) captions[kAtSdm + i] = QStringLiteral("Sdm ") + U(kSdmNames[i]);
        const std::pair<size_t, const char*> settingsBlocks[3] = {
            {kAtSds, "Sds"}, {kAtSdsMin, "SdsMin"}, {kAtSdsMax, "SdsMax"}};
        // One pass per settings block, differing only in prefix and start, so a setting and its
        // two limits have captions with the same name.
        for (const auto& [at, prefix] : settingsBlocks)
            for (size_t i = 0; i < kTrnSdsCount; ++i) {
                // The type comes from the descriptor row, so these captions follow a change of
                // signedness by themselves. Word 16 becomes "Sds u16_InverterVoltage", and word 32
                // becomes "SdsMin s16_InverterOverTemp" in the block of lowest values.
                const char* type = TrnSdsDescriptors[i].valueType == kTypeS16 ? "s16" : "u16";
                // The arg call with three strings replaces all places in one step, so a percent
                // sign inside a key would not be taken for a place marker.
                captions[at + i] = QStringLiteral("%1 %2_%3").arg(U(prefix), U(type), keys[i]);
            }
        for (size_t i = 0; i < kTrnSdpCount; ++i) captions[kAtSdp + i] = U(kSdpCaptions[i]);
        for (size_t i = 0; i < kSdlaRecordWords; ++i) captions[kAtSdlaRecord + i] = U(kSdlaRecordCaptions[i]);
        for (size_t i = 0; i < kSdlaHeaderWords; ++i) captions[kAtSdlaHeader + i] = U(kSdlaHeaderCaptions[i]);
        for (size_t i = 0; i < kTrnSdsRsCount; ++i) captions[kAtSdsRs + i] = U(kSdsRsCaptions[i]);

        stagesGeneric[0] = U("Отключен");
        // Runs from 1 to 12, as entry 0 has just been set to the text for a charger that is off.
        for (int n = 1; n <= 12; ++n) stagesGeneric[size_t(n)] = U("Стадия %1").arg(n);
    }
};

// The static is built on the first call, and the language guarantees that this happens once even
// if several threads arrive together. All accessors below go through here, so none of them can see
// a half-filled table.
const TTexts& Texts() {
    static const TTexts texts;
    return texts;
}

}  // namespace

// This and the accessors after it return references into the one shared object; callers may keep
// them but cannot change the texts.
const std::array<QString, kTrnCaptionCount>& TrnRegisterCaptions() { return Texts().captions; }
const QString& TrnSettingsTitle() { return Texts().title; }
const std::array<QString, kTrnSdsCount>& TrnSettingsKeys() { return Texts().keys; }
const std::array<QString, kTrnSdsCount>& TrnSettingsDescriptions() { return Texts().descriptions; }
const std::array<QString, 4>& TrnOperatingStateTexts() { return Texts().operatingStates; }
const std::array<QString, 5>& TrnModuleNames() { return Texts().modules; }
const std::array<QString, 13>& TrnStageNamesGeneric() { return Texts().stagesGeneric; }
const std::array<QString, 13>& TrnStageNamesAcid() { return Texts().stagesAcid; }
const std::array<QString, 13>& TrnStageNamesTrac() { return Texts().stagesTrac; }
const std::array<QString, 13>& TrnStageNamesLi() { return Texts().stagesLi; }
const std::array<QString, 18>& TrnCommandNames() { return Texts().commands; }
const std::array<QString, 5>& TrnCommandStatusNames() { return Texts().statuses; }
// Gives out the whole table without a limit on the index: a caller has to keep its criterion
// within 0 to 5 itself.
const std::array<QString, 6>& TrnCriterionNames() { return Texts().criteria; }

// Forces the tables to be built now instead of at the first lookup. Calling it again, or not at
// all, changes nothing in the results.
void TrnInitTexts() { Texts(); }

// The tables are immutable and may still be read while the program shuts
// down (a panel painting late): they are left to the end of the process.
void TrnFreeTexts() {}

// Turns a block and register index into a place in the shared caption table. Every index is
// compared with its own block's count first, because the blocks lie side by side: without the
// check, Sdi register 13 would return the first Sdm caption. An unknown block or an index past the
// end gives a null QString.
QString TrnRegisterCaption(uint16_t block, uint16_t index) {
    const auto& c = TrnRegisterCaptions();
    switch (block) {
    case kTrnSdi: return index < kTrnSdiCount ? c[kAtSdi + index] : QString();
    case kTrnSdm: return index < kTrnSdmCount ? c[kAtSdm + index] : QString();
    case kTrnSds: return index < kTrnSdsCount ? c[kAtSds + index] : QString();
    case kTrnSdsMin: return index < kTrnSdsCount ? c[kAtSdsMin + index] : QString();
    case kTrnSdsMax: return index < kTrnSdsCount ? c[kAtSdsMax + index] : QString();
    case kTrnSdp: return index < kTrnSdpCount ? c[kAtSdp + index] : QString();
    case kTrnSdsRs: return index < kTrnSdsRsCount ? c[kAtSdsRs + index] : QString();
    case kTrnSdla:
        if (index < kSdlaHeaderWords) return c[kAtSdlaHeader + index];
        // The header is as long as one record, so index & 3 gives the word within the record
        // without subtracting the header first. Register 6 gives 6 & 3 = 2, the low word of the
        // first record's date-time, and the last register, 1027, gives 3.
        return index < kTrnSdlaCount ? c[kAtSdlaRecord + (index & 3u)] : QString();
    default: return QString();
    }
}

// The state comes from the device and may hold any 16-bit value; limiting it keeps the index
// inside the four entries. State 7 reads as "Не понял".
const QString& TrnOperatingStateText(uint16_t state) { return TrnOperatingStateTexts()[state > 3 ? 3 : state]; }

const QString& TrnModuleName(uint16_t module) { return TrnModuleNames()[module > 4 ? 4 : module]; }

// Picks the stage table for a battery type. Types 0, 4 and 8 share their table with 32, 36 and 40,
// but this is a list of exact values and not a test of bits: type 1 gets the acid names, while 33
// falls through to the numbered ones.
const std::array<QString, 13>& TrnStageFamily(uint16_t typeBatt) {
    switch (typeBatt) {
    case 0:
    case 1:
    case 2:
    case 32: return TrnStageNamesAcid();
    case 4:
    case 36: return TrnStageNamesTrac();
    case 8:
    case 40: return TrnStageNamesLi();
    default: return TrnStageNamesGeneric();
    }
}

const QString& TrnStageName(uint16_t typeBatt, uint16_t stage) {
    // A stage above 12 takes entry 0, "Отключен", and not a text for an unknown value as the other
    // lookups do.
    return TrnStageFamily(typeBatt)[stage > 12 ? 0 : stage];
}

// Code 16 is the last with a name of its own; 17 and above give "Не определена".
const QString& TrnCommandName(uint16_t code) { return TrnCommandNames()[code > 16 ? 17 : code]; }

const QString& TrnCommandStatusName(uint16_t status) { return TrnCommandStatusNames()[status > 3 ? 4 : status]; }

QString TrnCommandConfirmationText(uint16_t code, uint16_t status) {
    // Code 1 with status 1 gives "Команда Сохранить настройки Выполнена". Both parts are limited
    // by their lookups, so any pair of words from the device yields a text.
    return QStringLiteral("Команда %1 %2").arg(TrnCommandName(code), TrnCommandStatusName(status));
}

// Packs up to four characters into 32 bits, the first one in the lowest byte: "ABCD" gives
// 0x44434241 and "AB" gives 0x4241. Characters after the fourth are ignored, missing ones leave
// zero bytes, and an empty password gives 0. Only the low byte of each UTF-16 unit is used.
uint32_t TrnPackPassword(const QString& password) {
    uint32_t packed = 0;
    // The conversion to uint32_t comes before the shift, so a fourth character of 0x80 or above
    // moves into the top byte without touching a sign bit.
    for (int i = 0; i < 4 && i < password.size(); ++i) packed |= uint32_t(password[i].unicode() & 0xFFu) << (8 * i);
    return packed;
}

}  // namespace kelvora
