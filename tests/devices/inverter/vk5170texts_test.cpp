// The inverter's state texts, relay criterion names, firmware message and
// battery presets, each table written out in full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/inverter/vk5170texts.h"

namespace kelvora {
namespace {

// Takes the array by reference so that N is deduced from its declaration. The vector then has
// exactly the table's length, and an entry added or dropped fails the comparison just as a changed
// text does.
template <size_t N>
std::vector<std::string> All(const char* const (&table)[N]) {
    return std::vector<std::string>(std::begin(table), std::end(table));
}

TEST(Vk5170StateTexts, EveryTableInFull) {
    using V = std::vector<std::string>;
    // The last entry doubles as the answer for unknown values, so a new state has to go in before
    // it, never after it.
    EXPECT_EQ(All(Vk5170OperatingStateTexts), (V{"Отключен", "Трансляция сети", "Работа от АБ", "Не понял"}));
    EXPECT_EQ(All(Vk5170ChargeStateTexts), (V{"Заряд отключен", "Постоянный ток", "Абсорбция", "Выравнивающий заряд",
                                              "Буфер", "Ведомый режим", "Не понял"}));
    EXPECT_EQ(All(Vk5170InverterStateTexts), (V{"Инвертор отключен", "Спящий режим", "Отключение по аварии",
                                                "Автономный инвертор", "Не понял"}));
    EXPECT_EQ(All(Vk5170SwitchingTexts),
              (V{"Нет переключений", "Переход на инвертор", "Переход на сеть", "Выключение", "Не понял"}));
    // This table and the criterion names have no closing "Не понял" entry, so a lookup that falls
    // back to the last entry would give a real name for an unknown value.
    EXPECT_EQ(All(Vk5170BuzzerModeTexts), (V{"Выключен", "Все сигналы", "Только полный разряд"}));
    EXPECT_EQ(All(Vk5170AlarmStateTexts),
              (V{"Выключен", "Работа от сети", "Перегрузка", "Перегрев", "Работа от АБ", "Низкий заряд АБ",
                 "АБ отключена", "Внутренняя неисправность", "Выключение по разряду", "Выключение по перегреву",
                 "Не понял"}));
    EXPECT_EQ(All(Vk5170CriterionNames), (V{"Нет параметра", "Нет параметра", "Нет параметра", "Напряжение АБ",
                                            "Напряжение входной сети", "Напряжение выходной сети"}));
    EXPECT_STREQ(Vk5170FirmwareMessage,
                 "Несовместимая версия микропрограммы ВК-5170.\r\nОбновите микропрограмму ВК-5170.");
}

struct TStateLookup {
    const char* name;
    int table;   // 0 operating, 1 charge, 2 inverter, 3 switching, 4 alarm state
    uint16_t value;
    const char* text;
};

// Each table is an array type of its own length, and the lookup needs that length, so the table is
// chosen by a switch rather than through a common pointer. Any number other than 0 to 3 selects
// the alarm table.
QString Lookup(int table, uint16_t value) {
    switch (table) {
    case 0: return Vk5170StateText(Vk5170OperatingStateTexts, value);
    case 1: return Vk5170StateText(Vk5170ChargeStateTexts, value);
    case 2: return Vk5170StateText(Vk5170InverterStateTexts, value);
    case 3: return Vk5170StateText(Vk5170SwitchingTexts, value);
    default: return Vk5170StateText(Vk5170AlarmStateTexts, value);
    }
}

TEST(Vk5170StateTexts, ValuesAtOrAboveTheLastIndexReadNotUnderstood) {
    // The operating table has four entries: value 2 still gets its own text, while 3 and 7 both
    // give entry 3. 0xFFFF shows that a large value is not taken as a negative index.
    const TStateLookup cases[] = {
        {"operating 2", 0, 2, "Работа от АБ"},      {"operating 3", 0, 3, "Не понял"},
        {"operating 7", 0, 7, "Не понял"},          {"charge 5", 1, 5, "Ведомый режим"},
        {"charge 0xFFFF", 1, 0xFFFF, "Не понял"},   {"inverter 3", 2, 3, "Автономный инвертор"},
        {"inverter 9", 2, 9, "Не понял"},           {"switching 3", 3, 3, "Выключение"},
        {"switching 5", 3, 5, "Не понял"},          {"alarm 9", 4, 9, "Выключение по перегреву"},
        {"alarm 10", 4, 10, "Не понял"},            {"alarm 11", 4, 11, "Не понял"},
    };
    for (const auto& c : cases) EXPECT_EQ(Lookup(c.table, c.value), QString::fromUtf8(c.text)) << c.name;
}

TEST(Vk5170Presets, TablesMasksAndWords) {
    // Signed, because entries 15 to 18 are negative. GEL and AGM differ only in entries 0, 1 and
    // 23, so a mix-up of the two would show in those alone.
    const int16_t gel[24] = {2725, 2880, 0, 40, 2800, 0, 0, 50, 10, 40, 2160, 2100,
                             2250, 5, 5, -10, -5, -20, -15, 55, 50, 10, 2240, 50};
    const int16_t agm[24] = {2700, 2800, 0, 40, 2800, 0, 0, 50, 10, 40, 2160, 2100,
                             2250, 5, 5, -10, -5, -20, -15, 55, 50, 10, 2240, 30};
    const int16_t flooded[24] = {2670, 2840, 0, 36, 2840, 0, 0, 50, 10, 36, 2280, 2100,
                                 2350, 5, 5, -10, -5, -20, -15, 55, 50, 10, 2240, 30};
    // The entries with 0x87 are 2, 5 and 6, the same ones that are zero in all three presets.
    const uint16_t mask[24] = {0x80, 0x80, 0x87, 0x80, 0x80, 0x87, 0x87, 0x80, 0x80, 0x80, 0x80, 0x80,
                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    // The words are not contiguous: entry 14 is word 41 and entry 15 is word 45, so a word cannot
    // be computed as 27 plus the entry.
    const int words[24] = {27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                           45, 46, 47, 48, 49, 50, 51, 52, 53};
    // Stored in the order GEL, AGM, FLOODED; looked up by Battery_Type.
    ASSERT_EQ(Vk5170PresetTable(1), Vk5170BatteryPresets[2]);
    // The stored position is (type + 1) % 3: type 2 gives 0 and type 3 gives 1. These are
    // assertions because the loop below indexes the returned pointers.
    ASSERT_EQ(Vk5170PresetTable(2), Vk5170BatteryPresets[0]);
    ASSERT_EQ(Vk5170PresetTable(3), Vk5170BatteryPresets[1]);
    // Types just outside 1 to 3 give null, so a caller must check the pointer before indexing it.
    EXPECT_EQ(Vk5170PresetTable(0), nullptr);
    EXPECT_EQ(Vk5170PresetTable(4), nullptr);
    for (int e = 0; e < 24; ++e) {
        EXPECT_EQ(Vk5170PresetTable(2)[e], gel[e]) << e;
        EXPECT_EQ(Vk5170PresetTable(3)[e], agm[e]) << e;
        EXPECT_EQ(Vk5170PresetTable(1)[e], flooded[e]) << e;
        EXPECT_EQ(Vk5170PresetFieldMask[e], mask[e]) << e;
        EXPECT_EQ(Vk5170PresetWord(e), words[e]) << e;
    }
    // -1 means that the entry has no word, both just past the last entry and below zero.
    EXPECT_EQ(Vk5170PresetWord(24), -1);
    EXPECT_EQ(Vk5170PresetWord(-1), -1);
    // GEL puts -10 into Battery_UTC_Threshold: 65526 as a register word.
    EXPECT_EQ(uint16_t(Vk5170PresetTable(2)[15]), 65526);
}

}  // namespace
}  // namespace kelvora
