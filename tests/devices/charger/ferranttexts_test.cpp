// The charger's text tables: register captions, settings-file keys and
// descriptions, command, confirmation and stage names, and the small table
// of the live page.
#include <gtest/gtest.h>

#include <set>

#include "devices/charger/ferrant.h"
#include "devices/charger/localize.h"

namespace kelvora {
namespace {

// Row of a register in the captions (blocks in table order).
size_t CaptionRow(uint16_t reg) {
    // Rows run on across the blocks in table order, not address order, so row holds the registers
    // of all blocks already passed. With 16 registers in the first block and 0x0600 opening the
    // second, 0x0629 lands on row 16 + 41 = 57.
    size_t row = 0;
    for (const auto& b : kFerrantBlocks) {
        if (reg >= b.firstRegister && reg < b.firstRegister + b.count) return row + (reg - b.firstRegister);
        row += b.count;
    }
    // SIZE_MAX marks a register outside all blocks. The result is used directly as an index below,
    // so a register added to the cases must lie in a listed block.
    return SIZE_MAX;
}

TEST(FerrantTexts, EveryCaptionStartsWithItsAddress) {
    const auto& captions = FerrantRegisterCaptions();
    size_t row = 0;
    // One row counter spans all blocks, so a caption missing or added in one block shifts every
    // later caption off its address. ASSERT stops at the first such row instead of reporting the
    // whole shifted tail.
    for (const auto& b : kFerrantBlocks)
        for (uint16_t i = 0; i < b.count; ++i, ++row) {
            // The prefix includes the space after the address, which unnamed registers carry too.
            // The cast is needed because the sum is an int while %04X expects an unsigned value.
            const QString prefix = QString::asprintf("0x%04X ", unsigned(b.firstRegister + i));
            ASSERT_TRUE(captions[row].startsWith(prefix)) << captions[row].toStdString();
        }
    // The block counts must add up to the declared total; otherwise the loop has left captions
    // unchecked or run past them.
    EXPECT_EQ(row, size_t(kFerrantRegisterCount));
}

TEST(FerrantTexts, NamedAndUnnamedRegisters) {
    struct TCase {
        uint16_t reg;
        const char* caption;
    };
    // A register without a name still shows its address and a trailing space. Of the pair
    // 0x0628/0x0629 only the second is named. Stages repeat every 16 registers: stage 12 starts at
    // 0x2838 + 11 * 16 = 0x28E8, and its duration is 9 further on, at 0x28F1.
    const TCase cases[] = {
        {0x0000, "0x0000 Тип устройства"},
        {0x0003, "0x0003 "},
        {0x0004, "0x0004 Версия компиляции ПО"},
        {0x000D, "0x000D "},
        {0x060D, "0x060D Код подтверждения команды управления"},
        {0x060F, "0x060F Код подтверждения команды управления"},
        {0x0628, "0x0628 "},
        {0x0629, "0x0629 Ток заряда текущий, А"},
        {0x063F, "0x063F Заряженная ёмкость, пользователь"},
        {0x2807, "0x2807 "},
        {0x2838, "0x2838 Описатель стадии 1"},
        {0x283D, "0x283D Коэффициент температурной компенсации, мВ/градус"},
        {0x2842, "0x2842 "},
        {0x28E8, "0x28E8 Описатель стадии 12"},
        {0x28F1, "0x28F1 Длительность условия перехода на другую стадию, сек"},
        {0x28FF, "0x28FF "},
        {0x2910, "0x2910 Описатель текущей стадии"},
        {0x2911, "0x2911 Ток 1, (в пульсе), А"},
        {0x2919, "0x2919 Длительность условия перехода на другую стадию, сек"},
        {0x291A, "0x291A "},
        {0x2002, "0x2002 Формат обмена"},
        {0x3000, "0x3000 "},
        {0x3004, "0x3004 Максимальное значение тока для напряжения 0"},
        {0x3018, "0x3018 Максимальное значение тока для напряжения 20"},
        {0x3019, "0x3019 Дополнительные функции"},
        {0x301F, "0x301F "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FerrantRegisterCaptions()[CaptionRow(c.reg)].toStdString(), c.caption);
}

TEST(FerrantTexts, SettingsKeysAreUniqueAndFollowTheStageNumbers) {
    const auto& keys = FerrantSettingsKeys();
    const auto& descriptions = FerrantSettingsDescriptions();
    // A set drops duplicates, so equal sizes prove that no key occurs twice. Descriptions are left
    // out of this check because the reserve registers share one text.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), keys.size());
    struct TCase {
        uint16_t reg;
        const char* key;
        const char* description;
    };
    // A stage key comes from the offset to 0x2838: 0x285D is 37 = 2 * 16 + 5, so stage 3, register
    // 5. Outside the stages the reserve numbers do not rise with the address (0x2825 is 35, 0x2826
    // is 2), so they cannot be computed from the register.
    const TCase cases[] = {
        {0x2800, "WaySaveSettings", "Способ сохранения настроек в памяти"},
        {0x2807, "Reserve_13", "Резерв"},
        {0x280A, "VoltageCell", "Номинальное напряжение ячейки, х100В"},
        {0x281F, "ReleOut2ControlCriterion", "Управление выходом 2, условие"},
        {0x2820, "Reserve_30", "Резерв"},
        {0x2825, "Reserve_35", "Резерв"},
        {0x2826, "Reserve_2", "Резерв"},
        {0x2827, "Reserve_3", "Резерв"},
        {0x2828, "Reserve_14", "Резерв"},
        {0x2837, "Reserve_29", "Резерв"},
        {0x2838, "ChargeStage_1_Descript", "Стадия 1, описатель"},
        {0x2841, "ChargeStage_1_DurationPass", "Стадия 1, длительность перехода на следующую стадию"},
        {0x2842, "ChargeStage_1_Reserve_0", "Резерв"},
        {0x2847, "ChargeStage_1_Reserve_5", "Резерв"},
        {0x285D, "ChargeStage_3_FTemp", "Стадия 3, коэффициент термокомпенсации"},
        {0x28EA, "ChargeStage_12_Current_2", "Стадия 12, ток 2"},
        {0x28F7, "ChargeStage_12_Reserve_5", "Резерв"},
        {0x28F8, "Reserve_4", "Резерв"},
        {0x28FF, "Reserve_11", "Резерв"},
    };
    for (const auto& c : cases) {
        // Both tables are indexed by the offset within the settings block, which starts at 0x2800,
        // so a key and its description share an index.
        EXPECT_EQ(keys[c.reg - 0x2800u].toStdString(), c.key);
        EXPECT_EQ(descriptions[c.reg - 0x2800u].toStdString(), c.description);
    }
    EXPECT_EQ(FerrantSettingsTitle().toStdString(), "НАСТРОЙКИ ПРИБОРА ФЕРРАНТ");
    EXPECT_EQ(FerrantLogColumns()[5].toStdString(), "TempDevice_2");
}

TEST(FerrantTexts, CommandAndConfirmationNamesByClampedCode) {
    struct TCase {
        uint16_t code;
        const char* name;
    };
    // Codes 0 to 16 have names of their own, and reserve names count from code 6, so 15 is
    // "Reserve 10". Everything from 17 up to 0xFFFF must end on the single undefined entry, which
    // lets a raw device word select a name without running off the table.
    const TCase commands[] = {{0, "Нет команды"}, {1, "Включение заряда"}, {5, "Очистить ошибки"},
                              {6, "Reserve 1"},   {15, "Reserve 10"},      {16, "Очистить все настройки"},
                              {17, "Не определена"}, {20, "Не определена"}, {0xFFFF, "Не определена"}};
    for (const auto& c : commands)
        EXPECT_EQ(FerrantCommandNames()[FerrantClampCommandEcho(c.code)].toStdString(), c.name) << c.code;
    // The same rule with a shorter table: 0 to 3 are named, 4 and above share the undefined text.
    const TCase statuses[] = {{0, "Нет подтверждения"}, {1, "Выполнена"}, {2, "Не поддерживается"},
                              {3, "Ошибка"}, {4, "Не определено"}, {7, "Не определено"}};
    for (const auto& c : statuses)
        EXPECT_EQ(FerrantCommandStatusNames()[FerrantClampCommandStatus(c.code)].toStdString(), c.name) << c.code;
}

TEST(FerrantTexts, StageNamesByBatteryFamily) {
    struct TCase {
        uint16_t type, stage;
        const char* name;
    };
    // Three outcomes differ here. A known type with an unused stage gives an empty name, a type
    // without names of its own (3, 99) gives a numbered stage, and stage 0 or one above 12 reads
    // as switched off for type 1. Types 4 and 40 differ at stage 5, so they cannot share one row
    // of names.
    const TCase cases[] = {
        {1, 0, "Отключен"},  {1, 1, "Десульфатация"}, {32, 10, "Пон.под.заряд"}, {2, 11, ""},
        {36, 6, "Финал"},    {4, 3, "Основной заряд"}, {4, 1, ""},             {4, 5, ""},
        {40, 5, "Пониженный ток"}, {8, 7, "Буфер"},  {3, 12, "Стадия 12"},     {99, 1, "Стадия 1"},
        {1, 13, "Отключен"}, {1, 0xFFFF, "Отключен"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FerrantStageName(c.type, c.stage).toStdString(), c.name) << c.type << "/" << c.stage;
    for (uint16_t stage : {1, 2, 5, 8, 9, 10, 11, 12}) EXPECT_TRUE(FerrantStageNames()[2][stage].isEmpty()) << stage;
}

TEST(FerrantTexts, FixedWords) {
    EXPECT_EQ(FerrantLevelWords()[3].toStdString(), "Норма");
    EXPECT_EQ(FerrantLevelWords()[4].toStdString(), "ERROR");
    EXPECT_EQ(FerrantCriterionNames()[0].toStdString(), "Не ограничено");
    EXPECT_EQ(FerrantCriterionNames()[5].toStdString(), "Команда");
    EXPECT_EQ(FerrantAlarmClasses()[4].toStdString(), "ErrorNotDefined");
    // Only the two ends of the warning are fixed, including their CR LF line breaks; the wording
    // between them is free.
    EXPECT_TRUE(FerrantClearAllWarning().startsWith("ВНИМАНИЕ!!!\r\nВыполнение команды"));
    EXPECT_TRUE(FerrantClearAllWarning().endsWith("\r\nПри этом будут восстановлены настройки по умолчанию."));
    // The tables stay readable after the shut-down call.
    FerrantInitTexts();
    // The address is taken before the shut-down call, so the test also covers callers that kept a
    // reference: the title has to survive at the same place.
    const QString* title = &FerrantSettingsTitle();
    FerrantFreeTexts();
    EXPECT_EQ(title->toStdString(), "НАСТРОЙКИ ПРИБОРА ФЕРРАНТ");
}

TEST(LocalizeTexts, GroupsAndLabels) {
    const auto& t = LocalizeTexts();
    // The groups lie one after another in one flat table, each found by its start index. Reading
    // the entry just before the value captions and the first of them pins that border, so a text
    // inserted in the wrong group shows up here.
    EXPECT_EQ(t[kLocalizeUnits].toStdString(), "В");
    EXPECT_EQ(t[kLocalizeValueCaptions - 1].toStdString(), "мВ/°F");
    EXPECT_EQ(t[kLocalizeValueCaptions].toStdString(), "Стадия заряда");
    EXPECT_TRUE(t[kLocalizeStageCaptions].isEmpty());
    EXPECT_EQ(t[kLocalizeCapacityCaptions + 2].toStdString(), "Пользователь");
    EXPECT_EQ(t[kLocalizeStateTexts].toStdString(), "Устройство подключено");
    EXPECT_EQ(t[kLocalizeTextCount - 1].toStdString(), "Нет ошибки");
    // A label is the caption, a comma with a space, and the unit. Without a unit argument the
    // caption stands alone, with no comma left over.
    EXPECT_EQ(LocalizeLabel(kLocalizeValueCaptions + 1, kLocalizeVolt).toStdString(), "Напряжение АБ, В");
    EXPECT_EQ(LocalizeLabel(kLocalizeValueCaptions + 3, kLocalizeCelsius).toStdString(), "Темп. АБ, °C");
    EXPECT_EQ(LocalizeLabel(kLocalizeCapacityCaptions, kLocalizeAmpereHour).toStdString(), "Сеанс, А*ч");
    EXPECT_EQ(LocalizeLabel(kLocalizeValueCaptions + 5).toStdString(), "Время стадии");
    // The count is one past the last valid index, and the answer must be an empty text rather than
    // a read beyond the table.
    EXPECT_TRUE(LocalizeLabel(kLocalizeTextCount).isEmpty());

    // Both calls return the count after their own change. The checks are relative to the first
    // result because the count may not start at zero; two starts are matched by two shut-downs,
    // which leaves it as it was found.
    const int before = LocalizeStartup();
    EXPECT_EQ(LocalizeStartup(), before + 1);
    EXPECT_EQ(LocalizeShutdown(), before);
    EXPECT_EQ(LocalizeShutdown(), before - 1);
    EXPECT_FALSE(t[0].isEmpty()) << "still readable";
}

}  // namespace
}  // namespace kelvora
