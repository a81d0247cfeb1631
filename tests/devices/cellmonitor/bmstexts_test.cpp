// The cell monitor's fixed texts and the alarm-journal line.
#include <gtest/gtest.h>

#include "devices/cellmonitor/bmstexts.h"

namespace kelvora {
namespace {

// Pins down the fixed texts of the cell monitor: the alarm-journal line, the alarm names, the log
// columns and legends, and the lists for settings and registers. The journal formatter is run over
// a table of records, while the lists are compared at chosen positions after their length was
// checked. Positions matter as much as wording, because descriptions, keys and alarm texts are
// matched by index. Expected strings are UTF-8 literals, and Cyrillic ones go through
// QString::fromUtf8 before they are compared.
struct TJournalCase {
    uint16_t index;
    // Any value other than 0 means the record could not be read, and its contents are then
    // ignored.
    uint16_t readError;
    TBmsJournalRecord record;
    // The kind of line the formatter reports. It is checked apart from the text, so that a caller
    // can tell a real record from a message.
    TBmsJournalLine result;
    const char* text;
};

class BmsJournalLine : public ::testing::TestWithParam<TJournalCase> {};

// The formatter gives two results, the kind of line as its return value and the text through its
// last argument. Both are compared for each case, including the error lines, which also fill the
// text.
TEST_P(BmsJournalLine, FormatsTheRecord) {
    const TJournalCase& c = GetParam();
    QString text;
    EXPECT_EQ(BmsFormatJournalRecord(c.index, c.readError, c.record, text), c.result);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BmsJournalLine,
    ::testing::Values(
        // index 7, time 0, type 0, cell 3
        TJournalCase{7, 0, {0, 0, 3}, kJournalLineRecord,
                     "7   2000.01.01 00:00.00   3     Высокое напряжение элемента"},
        // one day, one hour, one minute and one second later; type 19, cell 199
        TJournalCase{767, 0, {90061, 19, 199}, kJournalLineRecord,
                     "767 2000.01.02 01:01.01   199   Количество датчиков не соответствует"},
        TJournalCase{1000, 0, {86400 * 366, 10, 12345}, kJournalLineRecord,
                     "10002001.01.01 00:00.00   12345 Высокая температура окружающей среды"},
        TJournalCase{0, 0, {0xFFFFFFFFu, 0, 0}, kJournalLineEmpty, "Пустая запись"},
        TJournalCase{0, 0, {0xFFFFFFFFu, 55, 9}, kJournalLineEmpty, "Пустая запись"},
        TJournalCase{3, 0, {0, 20, 0}, kJournalLineBadType, "Ошибка записи"},
        TJournalCase{3, 0, {0, 0xFFFF, 0}, kJournalLineBadType, "Ошибка записи"},
        TJournalCase{3, 2, {0, 0, 3}, kJournalLineReadError, "Ошибка чтения записи из устройства"},
        TJournalCase{3, 0xFF, {0xFFFFFFFFu, 0, 3}, kJournalLineReadError,
                     "Ошибка чтения записи из устройства"}));

// The position in this list is also the alarm type in a journal record: the record with type 10 in
// the cases above gets text 10. Inserting or moving an entry would rename the alarms of stored
// records.
TEST(BmsTexts, AlarmTextsByBit) {
    const auto& t = BmsAlarmTexts();
    const std::pair<int, const char*> rows[] = {
        {0, "Высокое напряжение элемента"},
        {1, "Низкое напряжение элемента"},
        {2, "Напряжение элемента выше среднего"},
        {3, "Напряжение элемента ниже среднего"},
        {4, "Высокая температура элемента"},
        {5, "Низкая температура элемента"},
        {6, "Температура элемента выше средней"},
        {7, "Ошибка схемы балансировки"},
        {8, "Средняя температура АБ выше окружающей"},
        {9, "Высокая средняя температура АБ"},
        {10, "Высокая температура окружающей среды"},
        {11, "Превышено время разряженного состояния"},
        {12, "Заряд при температуре ниже допустимой"},
        {13, "Разряд при температуре ниже допустимой"},
        {14, "Превышен максимальный ток заряда"},
        {15, "Превышен максимальный ток разряда"},
        {16, "Высокое напряжение буферного режима"},
        {17, "Высокий ток буферного режима"},
        {18, "Потеря связи с датчиками"},
        {19, "Количество датчиков не соответствует"},
    };
    for (const auto& [n, text] : rows) EXPECT_EQ(t[size_t(n)], QString::fromUtf8(text)) << n;
}

TEST(BmsTexts, HeaderTitleColumnsAndLegends) {
    EXPECT_EQ(KmuJournalHeader(), QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    EXPECT_EQ(BmsSettingsTitle(), QString::fromUtf8("НАСТРОЙКИ ПРИБОРА КМУ АБ"));
    // Compares the whole list, so a column that is added, dropped or moved fails here. The names
    // stay in Latin letters, unlike the texts for the panel.
    EXPECT_EQ(BmsLogColumns(),
              (QStringList{"DateTime", "PackVoltage", "PackCurrent", "CellVoltageAverage", "CellVoltageMax",
                           "CellVoltageMin", "CellTempAverage", "CellTempMax", "CellTempMin", "TempAmbient",
                           "RemainingPackCapacity", "CellVoltage", "CellTemp", "CellStatus"}));
    // Only some entries are compared, by group and then by place in the group, so the order of the
    // groups is part of what is checked.
    const auto& legends = KmuLegendNames();
    EXPECT_EQ(legends[0], QStringList{QString::fromUtf8("Напряжение АБ")});
    EXPECT_EQ(legends[1], (QStringList{QString::fromUtf8("Ток АБ"), QString::fromUtf8("Средний ток АБ")}));
    EXPECT_EQ(legends[3].size(), 4);
    EXPECT_EQ(legends[3][3], QString::fromUtf8("Температура среды"));
    EXPECT_EQ(legends[5][1], QString::fromUtf8("Максимальный заряд АБ"));
}

TEST(BmsTexts, SettingsDescriptionsPairWithTheKeys) {
    const QStringList& keys = BmsSettingsKeys();
    const QStringList& desc = BmsSettingsDescriptions();
    // Fatal checks, because the rows below index both lists up to 98.
    ASSERT_EQ(keys.size(), 99);
    ASSERT_EQ(desc.size(), 99);
    // Position, key and description. A value of two registers takes two positions: 7 is the low
    // half with an empty description, and 8 carries the text for the pair.
    const std::tuple<int, const char*, const char*> rows[] = {
        {0, "BatteryMode", "Режим КМУ"},
        {1, "SafetyStatusSaveLsb", ""},
        {2, "SafetyStatusSave", "Журнал аварий, аварийные ситуации"},
        {3, "CfVoltage", "Напряжение элемента в буферном режиме, 1мВ"},
        {7, "CfCurrentLsb", ""},
        {8, "CfCurrent", "Максимальный ток буферного режима, 1мА"},
        {43, "DesignCellNumber", "Количество элементов АБ"},
        {48, "CellPeriodicity", "Период опроса ячеек, 1мс"},
        {49, "CovTrh", "Высокое напряжение элемента, срабатывание, мВ"},
        {79, "OccTrhLsb", ""},
        {84, "Reserve", "Резерв"},
        {98, "DinTime", "Время дискретных входов, мс"},
    };
    for (const auto& [k, key, text] : rows) {
        EXPECT_EQ(keys[k], QString::fromUtf8(key)) << k;
        EXPECT_EQ(desc[k], QString::fromUtf8(text)) << k;
    }
    // Every low half of a pair (its key ends in "Lsb") has the empty description, and no other.
    for (int k = 0; k < 99; ++k) EXPECT_EQ(keys[k].endsWith("Lsb"), desc[k].isEmpty()) << k;
}

TEST(BmsTexts, RegisterCaptionsHoldOnePrefixPerCellBlock) {
    const QStringList& c = BmsRegisterCaptions();
    // Fatal, since the last index used below is 158. After entry 50 a position is no longer a
    // register offset: a whole cell block takes a single entry, and the four fields of a journal
    // record close the list.
    ASSERT_EQ(c.size(), 159);
    EXPECT_EQ(c[0], "DesignCapacityLsb");
    EXPECT_EQ(c[49], "Rtc");
    EXPECT_EQ(c[50], "CellVoltage_");
    EXPECT_EQ(c[51], "CellTemp_");
    EXPECT_EQ(c[52], "CellStatus_");
    EXPECT_EQ(c[155], "TimeLsb_");
    EXPECT_EQ(c[156], "Time_");
    EXPECT_EQ(c[157], "AlarmType_");
    EXPECT_EQ(c[158], "CellNumber_");
}

}  // namespace
}  // namespace kelvora
