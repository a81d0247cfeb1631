// The reserve power unit's tables: their sizes, the captions and texts it
// shares with the inverter, the registers and words it leaves out and the
// ones it adds.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "devices/inverter/malvextexts.h"

namespace kelvora {
namespace {

// Pins down two flat string tables, register captions and texts, in which position is the only
// key. The captions run as identity (0 to 12), measurements (13 to 34), three blocks of 52
// settings rows (35 to 190), RS-485 (191 to 193), inner (194 to 210) and hidden registers (211 to
// 247). The texts hold 52 setting keys, their 52 descriptions and 35 state texts. The tests cut
// out such blocks and compare them with literal lists, so an inserted, dropped or swapped entry
// shows up as a mismatch. The last test checks how a setting's index maps to the inverter's word
// number.
QStringList Slice(const QStringList& list, int first, int count) { return list.mid(first, count); }

// Decodes each literal explicitly as UTF-8, which the Cyrillic texts need, and keeps the order
// given, since the comparisons depend on it.
QStringList Utf8(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts) list << QString::fromUtf8(t);
    return list;
}

// The totals are the sums of the blocks: 13 + 22 + 3 * 52 + 3 + 17 + 37 = 248 captions and 52 + 52
// + 35 = 139 texts. Adding a row to any block changes these numbers and the start index of every
// block after it.
TEST(MalvexTexts, Sizes) {
    EXPECT_EQ(MalvexRegisterCaptions().size(), 248);
    EXPECT_EQ(MalvexTexts().size(), 139);
    EXPECT_EQ(MalvexSettingsTitle(), QStringLiteral("НАСТРОЙКИ ПРИБОРА ВК-5170"));
}

// One expected table row; caption is the complete string, address included.
struct TCaptionCase {
    int row;
    const char* caption;
};

class MalvexCaption : public ::testing::TestWithParam<TCaptionCase> {};

TEST_P(MalvexCaption, Literal) {
    // QStringList::at needs an index inside the list, so each row in the cases must stay below the
    // size of 248.
    EXPECT_EQ(MalvexRegisterCaptions().at(GetParam().row), QString::fromUtf8(GetParam().caption));
}

// An unnamed register still keeps the space after its address, so "0x0003 " must match with it. In
// the settings blocks the row is 35 plus the offset: 35 + 51 is the last row of the first block,
// 0x3633 (51 is 0x33), and 35 + 52 opens the next at 0x3700. The last one ends at row 190, right
// before RS-485 at 191.
INSTANTIATE_TEST_SUITE_P(Rows, MalvexCaption, ::testing::Values(
    // Identity: the inverter's, the first register of each pair without a name.
    TCaptionCase{0, "0x0000 Тип устройства"}, TCaptionCase{2, "0x0002 Версия ПО"}, TCaptionCase{3, "0x0003 "},
    TCaptionCase{5, "0x0005 "}, TCaptionCase{8, "0x0008 "}, TCaptionCase{11, "0x000B "},
    TCaptionCase{12, "0x000C Параметр команды"},
    // Settings and their limits: address only.
    TCaptionCase{35, "0x3600 "}, TCaptionCase{35 + 51, "0x3633 "}, TCaptionCase{35 + 52, "0x3700 "},
    TCaptionCase{35 + 103, "0x3733 "}, TCaptionCase{35 + 104, "0x3800 "}, TCaptionCase{35 + 155, "0x3833 "},
    // RS-485.
    TCaptionCase{191, "0x2000 Сетевой адрес"}, TCaptionCase{192, "0x2001 Скорость обмена"},
    TCaptionCase{193, "0x2002 Формат обмена"}));

TEST(MalvexTexts, MeasurementCaptions) {
    // Row 13 is 0x0700 and the address rises by one per row, so row 34 is 0x0715. mid returns
    // fewer entries when the list ends early, which then fails the comparison.
    EXPECT_EQ(Slice(MalvexRegisterCaptions(), 13, 22),
              Utf8({"0x0700 Входное напряжение", "0x0701 Входной ток", "0x0702 Входная частота",
                    "0x0703 Входная мощность", "0x0704 Выходное напряжение", "0x0705 Выходной ток",
                    "0x0706 Выходная частота", "0x0707 Выходная мощность", "0x0708 Частота инвертора",
                    "0x0709 Температура радиатора", "0x070A Температура АБ", "0x070B Напряжение АБ",
                    "0x070C Напряжение HVDC", "0x070D Уровень мощности нагрузки, %", "0x070E Состояние заряда",
                    "0x070F Рабочее состояние ИБП", "0x0710 Флаги аварий", "0x0711 Флаги аварий",
                    "0x0712 Состояние реле", "0x0713 Заданный ток заряда", "0x0714 Заданное напряжение заряда",
                    "0x0715 Состояние инвертора"}));
}

TEST(MalvexTexts, InnerCaptionsWithoutBatteryVoltagesWithVDeltaSumm) {
    // These 17 rows share the bare prefix 0x07 instead of a full address, so the name and the
    // position are all that tell them apart.
    EXPECT_EQ(Slice(MalvexRegisterCaptions(), 194, 17),
              Utf8({"0x07 Charge_State_Alert", "0x07 Operating_State_Alert", "0x07 Operating_State_Switching",
                    "0x07 Battery_UV_Counter", "0x07 Output_Short_Counter", "0x07 Safety_Status1_Alert",
                    "0x07 Safety_Status2_Alert", "0x07 SyncFlags", "0x07 Dout_Status", "0x07 Din_Status",
                    "0x07 Charge_Manage_Alert", "0x07 Charge_Manage_Status", "0x07 Working_Flags",
                    "0x07 Alarm_State", "0x07 Transformer_Temperature", "0x07 Charge_Current_Set",
                    "0x07 VDelta_Summ"}));
}

TEST(MalvexTexts, HiddenCaptionsWithoutTransitionAndEfficienciesWithEightThresholds) {
    // 29 named rows and 8 unnamed ones make 37 and end the table at row 247. The unnamed captions
    // are identical, so for them the test can check their number and place but not which threshold
    // each one stands for.
    EXPECT_EQ(Slice(MalvexRegisterCaptions(), 211, 37),
              Utf8({"0x Input_AC_Abs_OV_Threshold", "0x Input_AC_Abs_OV_Recovery", "0x Input_AC_Abs_OV_Time",
                    "0x Input_AC_Loss_Threshold", "0x Input_AC_Loss_Recovery", "0x Input_AC_Loss_Time",
                    "0x Inverter_OT_Threshold", "0x Inverter_OT_Recovery", "0x Inverter_OT_Time",
                    "0x Temperature_Fan_Min_Threshold", "0x Temperature_Fan_Max_Threshold",
                    "0x Temperature_Fan_Recovery", "0x Output_AC_OC_Threshold", "0x Output_AC_OC_Recovery",
                    "0x Output_AC_OC_Time", "0x Output_AC_OC_Period", "0x Standby_On_Time",
                    "0x Standby_Transition_Time", "0x Standby_Softstart_Duration", "0x Output_AC_Power_Nominal",
                    "0x Output_MaxLoad_Threshold", "0x Output_MaxLoad_Recovery", "0x Output_MaxLoad_Time",
                    "0x Relay_On_Time_us", "0x Relay_Off_Time_us", "0x Charger_Current_Voltage_End_Time",
                    "0x Transformer_OT_Threshold", "0x Transformer_OT_Recovery", "0x Transformer_OT_Time",
                    // The HVDC and absolute battery undervoltage thresholds have no name.
                    "0x ", "0x ", "0x ", "0x ", "0x ", "0x ", "0x ", "0x "}));
}

TEST(MalvexTexts, WhatTheUnitLeavesOut) {
    const QStringList& captions = MalvexRegisterCaptions();
    // Captions begin with an address, so the name is compared with the end of the string. The
    // space put before it stops a longer identifier that merely ends in the same letters from
    // matching.
    for (const char* gone : {"Battery_Voltage_Inner", "Battery_Voltage_Sense", "Transition_to_Charge_Current",
                             "Charger_Efficiency", "Inverter_Efficiency", "Регистр параллельной работы",
                             "Напряжение инвертора", "Ток инвертора", "Мощность инвертора", "Ток АБ"}) {
        for (const QString& c : captions)
            EXPECT_FALSE(c.endsWith(QLatin1Char(' ') + QString::fromUtf8(gone))) << gone << " in " << c.toStdString();
    }
    // contains compares whole entries, so this looks for the bare address with its trailing space.
    // Row 35, right after 0x0715, is expected to be 0x3600.
    EXPECT_FALSE(captions.contains(QStringLiteral("0x0716 "))) << "the measurements end at 0x0715";
    // The texts carry no address prefix, so a plain whole-string search is enough here.
    const QStringList& texts = MalvexTexts();
    for (const char* gone : {"Safety_Status0_Log", "Safety_Status1_Log", "Multi_Mode",
                             "Выбор аварий для записи в журнал аварий", "Настройки параллельной работы ИБП",
                             "Reserve_0", "ReleOut1ControlCase"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(gone))) << gone;
}

TEST(MalvexTexts, SettingsKeys) {
    // The place of a key in this list is the setting's index: it also selects the description and
    // is the argument of MalvexSettingsInverterWord. Floating_Voltage, for example, is index 24.
    EXPECT_EQ(Slice(MalvexTexts(), 0, 52),
              Utf8({"Control_Mode", "Autorestart_Mode", "Safety_Status0_Shutdown", "Safety_Status1_Shutdown",
                    "Inverter_Voltage", "Inverter_Frequency", "Inverter_Short_Attempts_Number", "Standby_Level",
                    "Standby_Period", "Softstart_Duration", "Input_AC_Current_Limit", "Input_AC_UV_Threshold",
                    "Input_AC_UV_Recovery", "Input_AC_OV_Threshold", "Input_AC_OV_Recovery",
                    "Input_AC_Threshold_Time", "Input_AC_Recovery_Time", "Input_AC_Frequency_Low",
                    "Input_AC_Frequency_High", "Input_AC_Frequency_Time", "Charging_Current",
                    "Charging_Current_Reduced", "Battery_Type", "Charge_Set", "Floating_Voltage",
                    "Absorption_Voltage", "Absorption_Current_End", "Absorption_Duration", "Equalization_Voltage",
                    "Equalization_Current", "Equalization_Current_End", "Equalization_Duration",
                    "Equalization_Period_Days", "Battery_Temperature_Compensation", "Battery_UV_Threshold_wo_Load",
                    "Battery_UV_Threshold_at_Full_Load", "Battery_UV_Recovery", "Battery_UV_Time",
                    "Battery_UV_Adaptive_Increment", "Battery_OV_Threshold", "Battery_OV_Recovery",
                    "Battery_OV_Time", "Battery_UTC_Threshold", "Battery_UTC_Recovery", "Battery_UTD_Threshold",
                    "Battery_UTD_Recovery", "Battery_OT_Threshold", "Battery_OT_Recovery", "Battery_UT_OT_Time",
                    "New_Cycle_Threshold", "New_Cycle_Time", "Buzzer_Mode"}));
}

TEST(MalvexTexts, DescriptionsFollowTheirKeys) {
    const QStringList& texts = MalvexTexts();
    struct TCase {
        int k;
        const char* description;
    };
    // The description of key k stands at 52 + k, so key 24, Floating_Voltage, has its text at 76
    // and key 51, Buzzer_Mode, at 103, the last entry before the state texts. The cases cover both
    // ends and some keys between.
    for (const TCase& c : {TCase{0, "Настройки ИБП"}, TCase{3, "Выбор аварий для выключения ИБП"},
                           TCase{4, "Напряжение на выходе инвертора"},
                           TCase{5, "Частота напряжения на выходе инвертора"},
                           TCase{24, "Буферное напряжение, 0,01В"},
                           TCase{50, "Время, в течении которого напряжение АБ должно быть ниже New_Cycle_Threshold, 1с"},
                           TCase{51, "Режим работы зуммера"}})
        EXPECT_EQ(texts.at(52 + c.k), QString::fromUtf8(c.description)) << c.k;
}

TEST(MalvexTexts, StateTextsInTheirOrder) {
    // Six groups lie back to back, starting at 104, 111, 115, 120, 123 and 128. Some texts occur
    // in more than one group, such as "Выключен" at 120 and 128, so an entry has to be found by
    // group start plus offset, not by its wording. Each group except the buzzer's three modes ends
    // with "Не понял". A new state shifts all later groups.
    EXPECT_EQ(Slice(MalvexTexts(), 104, 35),
              Utf8({// charge state
                    "Заряд отключен", "Постоянный ток", "Абсорбция", "Выравнивающий заряд", "Буфер",
                    "Ведомый режим", "Не понял",
                    // operating state
                    "Отключен", "Трансляция сети", "Работа от АБ", "Не понял",
                    // inverter state
                    "Инвертор отключен", "Спящий режим", "Отключение по аварии", "Автономный инвертор", "Не понял",
                    // buzzer mode
                    "Выключен", "Все сигналы", "Только полный разряд",
                    // switching
                    "Нет переключений", "Переход на инвертор", "Переход на сеть", "Выключение", "Не понял",
                    // alarm state
                    "Выключен", "Работа от сети", "Перегрузка", "Перегрев", "Работа от АБ", "Низкий заряд АБ",
                    "АБ отключена", "Внутренняя неисправность", "Выключение по разряду", "Выключение по перегреву",
                    "Не понял"}));
}

// Up to index 3 both devices agree; index 4 maps to 7, passing over the inverter's words 4 to 6.
// The same shift of 3 holds at the end, 51 + 3 = 54. An index outside 0 to 51 gives -1, which
// callers must check before using the result as a position.
TEST(MalvexTexts, SettingsWordOfTheInverter) {
    EXPECT_EQ(MalvexSettingsInverterWord(0), 0);
    EXPECT_EQ(MalvexSettingsInverterWord(3), 3);
    EXPECT_EQ(MalvexSettingsInverterWord(4), 7);
    EXPECT_EQ(MalvexSettingsInverterWord(51), 54);
    EXPECT_EQ(MalvexSettingsInverterWord(52), -1);
    EXPECT_EQ(MalvexSettingsInverterWord(-1), -1);
}

}  // namespace
}  // namespace kelvora
