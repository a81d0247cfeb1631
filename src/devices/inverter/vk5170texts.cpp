/*
 * Holds the constant tables that turn the inverter's register numbers and values into text, and
 * the battery presets with their lookups. Position ties a table to the device: entry i belongs to
 * register i of its block or to state value i, so entries can't be inserted, dropped or reordered
 * alone. The caption list is put together from the private name tables on first use, in block
 * order, and is then read by row number. Preset values are found in two steps, the table by
 * battery type and the settings word by entry number.
 */
#include "devices/inverter/vk5170texts.h"


namespace kelvora {

// Like the other Russian texts here, a narrow string in UTF-8: it has to be decoded with
// QString::fromUtf8, as AddressCaption does with the register names.
const char* const Vk5170SettingsTitle = "НАСТРОЙКИ ПРИБОРА ВК-5170";

// Entry i names register 0x3600 + i: Battery_Type is entry 25, register 0x3619. One entry too many
// fails to compile, but one too few compiles, shifts the later keys by one register and leaves a
// null pointer at the end.
const char* const Vk5170SettingsKeys[kVk5170ConfigCount] = {
    "Control_Mode",
    "Autorestart_Mode",
    "Safety_Status0_Shutdown",
    "Safety_Status1_Shutdown",
    "Safety_Status0_Log",
    "Safety_Status1_Log",
    "Multi_Mode",
    "Inverter_Voltage",
    "Inverter_Frequency",
    "Inverter_Short_Attempts_Number",
    "Standby_Level",
    "Standby_Period",
    "Softstart_Duration",
    "Input_AC_Current_Limit",
    "Input_AC_UV_Threshold",
    "Input_AC_UV_Recovery",
    "Input_AC_OV_Threshold",
    "Input_AC_OV_Recovery",
    "Input_AC_Threshold_Time",
    "Input_AC_Recovery_Time",
    "Input_AC_Frequency_Low",
    "Input_AC_Frequency_High",
    "Input_AC_Frequency_Time",
    "Charging_Current",
    "Charging_Current_Reduced",
    "Battery_Type",
    "Charge_Set",
    "Floating_Voltage",
    "Absorption_Voltage",
    "Absorption_Current_End",
    "Absorption_Duration",
    "Equalization_Voltage",
    "Equalization_Current",
    "Equalization_Current_End",
    "Equalization_Duration",
    "Equalization_Period_Days",
    "Battery_Temperature_Compensation",
    "Battery_UV_Threshold_wo_Load",
    "Battery_UV_Threshold_at_Full_Load",
    "Battery_UV_Recovery",
    "Battery_UV_Time",
    "Battery_UV_Adaptive_Increment",
    "Battery_OV_Threshold",
    "Battery_OV_Recovery",
    "Battery_OV_Time",
    "Battery_UTC_Threshold",
    "Battery_UTC_Recovery",
    "Battery_UTD_Threshold",
    "Battery_UTD_Recovery",
    "Battery_OT_Threshold",
    "Battery_OT_Recovery",
    "Battery_UT_OT_Time",
    "New_Cycle_Threshold",
    "New_Cycle_Time",
    "Buzzer_Mode",
    "Reserve_0",
    "ReleOut1ControlCase",
    "ReleOut1ControlLogic",
    "ReleOut1ControlCriterion",
    "ReleOut1ControlReserve",
    "ReleOut2ControlCase",
    "ReleOut2ControlLogic",
    "ReleOut2ControlCriterion",
    "ReleOut2ControlReserve",
};

// Runs parallel to Vk5170SettingsKeys and to kSettingNames below, so a changed meaning of a word
// has to be entered in all three. The unit in a text is the step of the raw register value: at
// 0.01 V a floating voltage of 2725 means 27.25 V.
const char* const Vk5170SettingsDescriptions[kVk5170ConfigCount] = {
    "Настройки ИБП",
    "Настройки перезапуска ИБП",
    "Выбор аварий для выключения ИБП",
    "Выбор аварий для выключения ИБП",
    "Выбор аварий для записи в журнал аварий",
    "Выбор аварий для записи в журнал аварий",
    "Настройки параллельной работы ИБП",
    "Напряжение на выходе инвертора",
    "Частота напряжения на выходе инвертора",
    "Количество перезапусков по КЗ на выходе",
    "Мощность нагрузки для перехода в спящий режим, 1%",
    "Время между перезапусками",
    "Продолжительность мягкого старта, 1мс",
    "Максимальный входной ток, 0,01А",
    "Нижний порог входного напряжения для перехода на АБ, 0,01В",
    "Нижний порог входного напряжения для перехода на сеть, 0,01В",
    "Верхний порог входного напряжения для перехода на АБ, 0,01В",
    "Верхний порог входного напряжения для перехода на сеть, 0,01В",
    "Время переключения на АБ, 1мс",
    "Время переключения на сеть, 1с",
    "Минимальная входная частота, 0,01Гц",
    "Максимальная входная частота, 0,01Гц",
    "Время установки аварии несоответствия входной частоты, 1с",
    "Ток заряда, 0,01А",
    "Ток при заряде малым током, 0,01А",
    "Выбор типа батареи (активация встроенных настроек)",
    "Настройки заряда",
    "Буферное напряжение, 0,01В",
    "Напряжение абсорбции, 0,01В",
    "Ток окончания стадии абсорбции, 0.01А (если ноль, то окончание по времени)",
    "Длительность стадии абсорбции, 0.1ч",
    "Напряжение стадии выравнивания, 0.01В",
    "Ток стадии выравнивания, 0.01А",
    "Ток окончания стадии выравнивания, 0.01А (если ноль, то окончание по времени)",
    "Длительность стадии выравнивания, 0.1ч",
    "Период между стадиями выравнивания, 1д",
    "Температурная компенсация, мВ/С",
    "Напряжение активации аварии по низкому напряжению АБ без нагрузки, 0,01В",
    "Напряжение активации аварии по низкому напряжению АБ при полной нагрузке, 0,01В",
    "Напряжение сброса аварии по низкому напряжению АБ, 0,01В",
    "Время установления аварии по низкому напряжению АБ, 1с",
    "Напряжение инкремента при каждом отключении по низкому напряжению АБ, 0,01В (если ноль, то опция выключена)",
    "Напряжение активации предупреждения аварии по высокому напряжению АБ, 0,01В",
    "Напряжение сброса аварии по высокому напряжению АБ, 0,01В",
    "Время установления аварии по высокому напряжению АБ, 1с",
    "Порог активации предупреждения заряда по низкой температуре АБ, 1С",
    "Порог сброса аварии заряда по низкой температуре АБ, 1С",
    "Порог активации предупреждения разряда по низкой температуре АБ, 1С",
    "Порог сброса аварии разряда по низкой температуре АБ, 1С",
    "Порог активации предупреждения по высокой температуре АБ, 1С",
    "Порог сброса аварии по высокой температуре АБ, 1С",
    "Время установления аварии по температуре АБ, 1с",
    "Напряжение начала нового цикла заряда, 0,01В",
    "Время, в течении которого напряжение АБ должно быть ниже New_Cycle_Threshold, 1с",
    "Режим работы зуммера",
    "Резерв",
    "Управление реле 1, условие",
    "Управление реле 1, логика",
    "Управление реле 1, критерий",
    "Управление реле 1, резерв",
    "Управление реле 2, условие",
    "Управление реле 2, логика",
    "Управление реле 2, критерий",
    "Управление реле 2, резерв",
};


// Column 0 is the time; column c from 1 on belongs to register 0x0700 + c - 1, so Battery_Voltage
// in column 15 is register 0x070E. Register 0x0719 has a caption in kMeasureNames but no column
// here.
const char* const Vk5170LogColumns[kVk5170LogColumnCount] = {
    "DateTime",
    "Input_AC_Voltage", "Input_AC_Current", "Input_AC_Frequency", "Input_AC_Power_Apparent",
    "Inverter_AC_Voltage", "Inverter_AC_Current", "Inverter_AC_Frequency", "Inverter_AC_Power_Apparent",
    "Output_AC_Voltage", "Output_AC_Current", "Output_AC_Frequency", "Output_AC_Power_Apparent",
    "Inverter_Temperature", "Battery_Temperature", "Battery_Voltage", "Battery_Current",
    "Output_Load_Percent", "Charge_State", "Operating_State", "Safety_Status0", "Safety_Status1",
    "Relay_Status", "Charging_Current", "Charging_Voltage", "Inverter_State",
};

// Index 3 is the catch-all: Vk5170StateText turns 3 and, say, 9 into the same text. A newly known
// state goes in before it, with the count in the header raised by one.
const char* const Vk5170OperatingStateTexts[kVk5170OperatingStateCount] = {
    "Отключен", "Трансляция сети", "Работа от АБ", "Не понял",
};
const char* const Vk5170ChargeStateTexts[kVk5170ChargeStateCount] = {
    "Заряд отключен", "Постоянный ток", "Абсорбция", "Выравнивающий заряд", "Буфер", "Ведомый режим", "Не понял",
};
const char* const Vk5170InverterStateTexts[kVk5170InverterStateCount] = {
    "Инвертор отключен", "Спящий режим", "Отключение по аварии", "Автономный инвертор", "Не понял",
};
const char* const Vk5170BuzzerModeTexts[kVk5170BuzzerModeCount] = {
    "Выключен", "Все сигналы", "Только полный разряд",
};
const char* const Vk5170SwitchingTexts[kVk5170SwitchingCount] = {
    "Нет переключений", "Переход на инвертор", "Переход на сеть", "Выключение", "Не понял",
};
const char* const Vk5170AlarmStateTexts[kVk5170AlarmStateCount] = {
    "Выключен", "Работа от сети", "Перегрузка", "Перегрев", "Работа от АБ", "Низкий заряд АБ",
    "АБ отключена", "Внутренняя неисправность", "Выключение по разряду", "Выключение по перегреву", "Не понял",
};

// Control cases 0 to 2 share one text but need an entry each, because the case number is the
// index: case 3 is the battery voltage, 4 the input and 5 the output mains voltage.
const char* const Vk5170CriterionNames[kVk5170ReleCaseCount] = {
    "Нет параметра", "Нет параметра", "Нет параметра",
    "Напряжение АБ", "Напряжение входной сети", "Напряжение выходной сети",
};

const char* const Vk5170FirmwareMessage =
    "Несовместимая версия микропрограммы ВК-5170.\r\nОбновите микропрограмму ВК-5170.";

// Register values (the words' own units: 0.01 V, 0.1 h, days, mV/°C, °C, s).
const int16_t Vk5170BatteryPresets[3][kVk5170PresetCount] = {
    // GEL
    {2725, 2880, 0, 40, 2800, 0, 0, 50, 10, 40, 2160, 2100, 2250, 5, 5,
     -10, -5, -20, -15, 55, 50, 10, 2240, 50},
    // AGM
    {2700, 2800, 0, 40, 2800, 0, 0, 50, 10, 40, 2160, 2100, 2250, 5, 5,
     -10, -5, -20, -15, 55, 50, 10, 2240, 30},
    // FLOODED
    {2670, 2840, 0, 36, 2840, 0, 0, 50, 10, 36, 2280, 2100, 2350, 5, 5,
     -10, -5, -20, -15, 55, 50, 10, 2240, 30},
};

// The low bits follow the table order, not the Battery_Type number: the bit is 1 shifted left by
// the table index, so FLOODED, type 1 at index 2, has 0x04. 0x87 sets all four bits; it stands at
// entries 2, 5 and 6, settings words 29, 32 and 33, the currents that are 0 in all three preset
// tables. The other fields are editable for the user type only.
const uint16_t Vk5170PresetFieldMask[kVk5170PresetCount] = {
    0x80, 0x80, 0x87, 0x80, 0x80, 0x87, 0x87, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

// The jump at entry 15 steps over the battery overvoltage threshold, recovery and time: entry 14
// gives word 41, entry 15 gives word 45 and the last entry, 23, gives word 53. A caller has to
// test for -1 before using the result as an index.
int Vk5170PresetWord(int entry) {
    if (entry < 0 || entry >= kVk5170PresetCount) return -1;
    return entry < 15 ? 27 + entry : 30 + entry;
}

// The register numbers the types differently from the tables: type 1 leads to index 2, type 2 to
// index 0 and type 3 to index 1, so the type itself can't serve as the index. The pointer leads to
// a static row of kVk5170PresetCount values; it carries no length and must not be freed. Entry 0
// for type 2 is 2725, a floating voltage of 27.25 V.
const int16_t* Vk5170PresetTable(uint16_t batteryType) {
    switch (batteryType) {
    case 1: return Vk5170BatteryPresets[kVk5170PresetFlooded];
    case 2: return Vk5170BatteryPresets[kVk5170PresetGel];
    case 3: return Vk5170BatteryPresets[kVk5170PresetAgm];
    default: return nullptr;
    }
}

namespace {

// Name part of the captions of settings word i in the blocks 0x3600, 0x3700 and 0x3800.
const char* const kSettingNames[kVk5170ConfigCount] = {
    "Настройки ИБП",
    "Настройки перезапуска ИБП",
    "Выбор аварий для выключения ИБП",
    "Выбор аварий для выключения ИБП",
    "Выбор аварий для записи в журнал аварий",
    "Выбор аварий для записи в журнал аварий",
    "Настройки параллельной работы ИБП",
    "Напряжение на выходе инвертора",
    "Частота на выходе инвертора",
    "Количество перезапусков КЗ на выходе",
    "Мощность нагрузки для перехода в спящий режим",
    "Время между перезапусками",
    "Продолжительность мягкого старта",
    "Максимальный входной ток",
    "Нижний порог входного напряжения для перехода на АБ",
    "Нижний порог входного напряжения для перехода на сеть",
    "Верхний порог входного напряжения для перехода на АБ",
    "Верхний порог входного напряжения для перехода на сеть",
    "Время переключения на АБ",
    "Время переключения на сеть",
    "Минимальная входная частота",
    "Максимальная входная частота",
    "Время аварии по частоте",
    "Ток заряда",
    "Ток заряда пониженный",
    "Тип АБ",
    "Настройки заряда",
    "Напряжение буфера",
    "Напряжение абсорбции",
    "Ток окончания абсорбции",
    "Длительность стадии абсорбции",
    "Напряжение стадии выравнивания",
    "Ток стадии выравнивания",
    "Ток окончания стадии выравнивания",
    "Длительность стадии выравнивания",
    "Период между стадиями выравнивания",
    "Температурная компенсация",
    "Напряжение аварии по низкому напряжению АБ без нагрузки",
    "Напряжение аварии по низкому напряжению АБ при полной нагрузке",
    "Напряжение сброса аварии по низкому напряжению АБ",
    "Время установления аварии по низкому напряжению АБ",
    "Напряжение инкремента при каждом отключении по низкому напряжению АБ",
    "Напряжение аварии по высокому напряжению АБ",
    "Напряжение сброса аварии по высокому напряжению АБ",
    "Время установления аварии по высокому напряжению АБ",
    "Порог аварии заряда по низкой температуре АБ",
    "Порог сброса аварии заряда по низкой температуре АБ",
    "Порог аварии разряда по низкой температуре АБ",
    "Порог сброса аварии разряда по низкой температуре АБ",
    "Порог аварии по высокой температуре АБ",
    "Порог сброса аварии по высокой температуре АБ",
    "Время установления аварии по температуре АБ",
    "Напряжение начала нового цикла заряда",
    "Время начала нового цикла заряда",
    "Режим работы зуммера",
    "Резерв",
    "Управление реле 1, условие",
    "Управление реле 1, логика",
    "Управление реле 1, критерий",
    "Управление реле 1, резерв",
    "Управление реле 2, условие",
    "Управление реле 2, логика",
    "Управление реле 2, критерий",
    "Управление реле 2, резерв",
};


// Names of the identity registers; the first register of each 32-bit pair
// has none.
const char* const kInfoNames[kVk5170InfoCount] = {
    "Тип устройства", "Номер устройства", "Версия ПО", "", "Версия компиляции ПО", "",
    "Серийный номер", "Статус устройства", "", "RTC", "Команда", "", "Параметр команды",
};

// Registers 0x0700 to 0x0719 in order. Two entries have the same text for the alarm flags; in the
// finished captions the addresses 0x0713 and 0x0714 tell them apart.
const char* const kMeasureNames[kVk5170MeasureCount] = {
    "Входное напряжение", "Входной ток", "Входная частота", "Входная мощность",
    "Напряжение инвертора", "Ток инвертора", "Частота инвертора", "Мощность инвертора",
    "Выходное напряжение", "Выходной ток", "Выходная частота", "Выходная мощность",
    "Температура радиатора", "Температура АБ", "Напряжение АБ", "Ток АБ",
    "Уровень мощности нагрузки, %", "Состояние заряда", "Рабочее состояние ИБП", "Флаги аварий",
    "Флаги аварий", "Состояние реле", "Заданный ток заряда", "Заданное напряжение заряда",
    "Состояние инвертора", "Регистр параллельной работы",
};

const char* const kLinkNames[kVk5170LinkCount] = {"Сетевой адрес", "Скорость обмена", "Формат обмена"};

const char* const kInnerNames[kVk5170InnerCount] = {
    "Charge_State_Alert", "Operating_State_Alert", "Operating_State_Switching",
    "Battery_Voltage_Inner", "Battery_Voltage_Sense", "Battery_UV_Counter", "Output_Short_Counter",
    "Safety_Status1_Alert", "Safety_Status2_Alert", "SyncFlags", "Dout_Status", "Din_Status",
    "Charge_Manage_Alert", "Charge_Manage_Status", "Working_Flags", "Alarm_State",
    "Transformer_Temperature", "Charge_Current_Set",
};

const char* const kHiddenNames[kVk5170HiddenCount] = {
    "Input_AC_Abs_OV_Threshold", "Input_AC_Abs_OV_Recovery", "Input_AC_Abs_OV_Time",
    "Input_AC_Loss_Threshold", "Input_AC_Loss_Recovery", "Input_AC_Loss_Time",
    "Inverter_OT_Threshold", "Inverter_OT_Recovery", "Inverter_OT_Time",
    "Temperature_Fan_Min_Threshold", "Temperature_Fan_Max_Threshold", "Temperature_Fan_Recovery",
    "Output_AC_OC_Threshold", "Output_AC_OC_Recovery", "Output_AC_OC_Time", "Output_AC_OC_Period",
    "Standby_On_Time", "Standby_Transition_Time", "Standby_Softstart_Duration",
    "Output_AC_Power_Nominal", "Output_MaxLoad_Threshold", "Output_MaxLoad_Recovery",
    "Output_MaxLoad_Time", "Transition_to_Charge_Current", "Relay_On_Time_us", "Relay_Off_Time_us",
    "Charger_Current_Voltage_End_Time", "Charger_Efficiency", "Inverter_Efficiency",
    "Transformer_OT_Threshold", "Transformer_OT_Recovery", "Transformer_OT_Time",
};

// "0x" + the address in four upper-case hexadecimal digits + " " + the name.
QString AddressCaption(uint16_t address, const char* name) {
    // Only the digits pass through toUpper, since the prefix is joined outside it and its x must
    // stay small. Width 4 with zero fill keeps the addresses equally long: 0x070E first becomes
    // 070e, then 070E. An empty name still leaves the address and the space.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper() +
           QLatin1Char(' ') + QString::fromUtf8(name);
}

// The order of the loops fixes the row numbers that Vk5170RegisterCaption takes: rows 0 to 12
// identity, 13 to 38 measurements, 39 to 230 the three settings blocks, 231 to 233 line settings,
// 234 to 251 inner and 252 to 283 hidden registers. A loop moved or added shifts the rows after
// it.
QStringList BuildCaptions() {
    QStringList captions;
    // Reserves room for 284 rows. This sets capacity only; the loops decide the real size, so the
    // constant and the loops have to be changed together.
    captions.reserve(kVk5170CaptionCount);
    for (uint16_t i = 0; i < kVk5170InfoCount; ++i) captions << AddressCaption(uint16_t(0x0000 + i), kInfoNames[i]);
    for (uint16_t i = 0; i < kVk5170MeasureCount; ++i) captions << AddressCaption(uint16_t(0x0700 + i), kMeasureNames[i]);
    // The three blocks share one name table, so a setting comes back every 64 rows: the battery
    // type, word 25, is in rows 64, 128 and 192 with the addresses 0x3619, 0x3719 and 0x3819.
    for (uint16_t first : {uint16_t(0x3600), uint16_t(0x3700), uint16_t(0x3800)})
        for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) captions << AddressCaption(uint16_t(first + i), kSettingNames[i]);
    for (uint16_t i = 0; i < kVk5170LinkCount; ++i) captions << AddressCaption(uint16_t(0x2000 + i), kLinkNames[i]);
    // The inner and hidden blocks show a short prefix without the address.
    for (const char* name : kInnerNames) captions << QStringLiteral("0x07 ") + QString::fromUtf8(name);
    for (const char* name : kHiddenNames) captions << QStringLiteral("0x ") + QString::fromUtf8(name);
    return captions;
}

}  // namespace

const QStringList& Vk5170RegisterCaptions() {
    // A function-local static is built on the first call, once even when threads race for it;
    // later calls return the same list.
    static const QStringList captions = BuildCaptions();
    return captions;
}

QString Vk5170RegisterCaption(int row) {
    const QStringList& captions = Vk5170RegisterCaptions();
    // Negative rows are caught too, so -1 and 284 both give an empty string. The test uses the
    // real list size, not kVk5170CaptionCount.
    return row >= 0 && row < captions.size() ? captions[row] : QString();
}

}  // namespace kelvora
