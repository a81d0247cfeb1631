// The UPS's fixed texts: register captions, settings keys and descriptions,
// and the lookups that bound device values before they index a table.
#include <gtest/gtest.h>

#include <string>

#include "devices/ups/trntexts.h"

namespace kelvora {
namespace {

// Compares the UPS's text tables and their lookups with literal expectations. Most tests walk a
// local list of cases chosen around table ends, where an index from the device could run past the
// last entry. Lookups differ in what they give there: captions turn empty, enumerations give their
// last entry and stage names fall back to the first. This converter makes UTF-8 strings, which
// compare directly with the literals and print readably. The tests share no state, so their order
// does not matter.
std::string S(const QString& s) { return s.toStdString(); }

TEST(TrnTexts, TablesHaveTheirSizesAndNineHundredFortySevenTextsInAll) {
    // The 1 is the settings title. The stage names count four times because each of the four
    // battery families has a table of the same length as the acid one.
    const size_t all = TrnRegisterCaptions().size() + 1 + TrnSettingsKeys().size() +
                       TrnSettingsDescriptions().size() + TrnOperatingStateTexts().size() +
                       TrnModuleNames().size() + 4 * TrnStageNamesAcid().size() + TrnCommandNames().size() +
                       TrnCommandStatusNames().size() + TrnCriterionNames().size();
    // 13 identity, 64 measurement, 3 * 152 settings, 8 parameter and 3 RS-485 captions, and 8 for
    // the journal: its four header words and one record of four.
    EXPECT_EQ(TrnRegisterCaptions().size(), 552u);
    // Added to the 552 are 1 title, 152 keys, 152 descriptions, 4 states, 5 modules, 4 * 13
    // stages, 18 commands, 5 outcomes and 6 criteria.
    EXPECT_EQ(all, 947u);
    EXPECT_EQ(S(TrnSettingsTitle()), "НАСТРОЙКИ ПРИБОРА ТРН-7-900");
}

TEST(TrnTexts, RegisterCaptionsByBlockAndIndex) {
    struct Case {
        uint16_t block, index;
        const char* caption;
    };
    // The journal rows show the record captions repeating every four words: word 9 is 4 + 4 + 1
    // and gets the alarm caption, word 1027 is the last of record 255. Word 1028, word 13 of a
    // 13-word block and block 8 lie just past their ends and must give an empty text.
    const Case cases[] = {
        {kTrnSdi, 0, "Sdi Тип устройства"},
        {kTrnSdi, 3, "Sdi "},
        {kTrnSdi, 4, "Sdi Версия компиляции ПО"},
        {kTrnSdi, 5, "Sdi "},
        {kTrnSdi, 8, "Sdi "},
        {kTrnSdi, 9, "Sdi RTC"},
        {kTrnSdi, 11, "Sdi "},
        {kTrnSdi, 12, "Sdi Параметр команды"},
        {kTrnSdm, 0, "Sdm u16_FormatVersion"},
        {kTrnSdm, 17, "Sdm u16_InputAC_SefetyStatus_1"},
        {kTrnSdm, 27, "Sdm s16_InverterTemperature"},
        {kTrnSdm, 52, "Sdm u32_ChargeLevelSes lsb"},
        {kTrnSdm, 53, "Sdm u32_ChargeLevelSes"},
        {kTrnSdm, 63, "Sdm u16_Reserve_17"},
        {kTrnSds, 0, "Sds u16_ControlMode"},
        {kTrnSdsMin, 32, "SdsMin s16_InverterOverTemp"},
        {kTrnSdsMax, 48, "SdsMax u16_InputAC_UV_Trh"},
        {kTrnSds, 14, "Sds u16_Reserve"},
        {kTrnSds, 15, "Sds u16_Reserve_1"},
        {kTrnSds, 23, "Sds u16_InverterReserve2"},
        {kTrnSds, 111, "Sds u16_Reserve_33"},
        {kTrnSds, 112, "Sds u16_ChargeStage_1_Descript"},
        {kTrnSds, 115, "Sds s16_ChargeStage_1_FTemp"},
        {kTrnSdsMax, 147, "SdsMax s16_ChargeStage_5_FTemp"},
        {kTrnSds, 151, "Sds u16_ChargeStage_5_Reserve_1"},
        {kTrnSdp, 0, "Sdp u32_TypeBattVoltageFlags lsb"},
        {kTrnSdp, 7, "Sdp u16_InverterVoltageMax"},
        {kTrnSdsRs, 0, "SdsRs Сетевой адрес"},
        {kTrnSdsRs, 2, "SdsRs Формат обмена"},
        {kTrnSdla, 0, "Sdla u16_RecordCount"},
        {kTrnSdla, 1, "Sdla u16_RecordForward"},
        {kTrnSdla, 2, "Sdla u16_RecordLast"},
        {kTrnSdla, 3, "Sdla u16_Reserve"},
        {kTrnSdla, 4, "Sdla u16_Module"},
        {kTrnSdla, 9, "Sdla u16_Alarm"},
        {kTrnSdla, 1026, "Sdla u32_DateTime lsb"},
        {kTrnSdla, 1027, "Sdla u32_DateTime"},
        {kTrnSdla, 1028, ""},
        {kTrnSdi, 13, ""},
        {8, 0, ""},
    };
    // Block and index are printed on failure, as the loop would otherwise not tell which case
    // broke.
    for (const Case& c : cases)
        EXPECT_EQ(S(TrnRegisterCaption(c.block, c.index)), c.caption) << c.block << "/" << c.index;
}

TEST(TrnTexts, SettingsCaptionsOfOneWordDifferOnlyInThePrefix) {
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) {
        const QString sds = TrnRegisterCaption(kTrnSds, i);
        // Fatal on purpose: the cut by four characters below is meaningful only after this prefix.
        ASSERT_TRUE(sds.startsWith(QStringLiteral("Sds "))) << i;
        const QString rest = sds.mid(4);
        EXPECT_EQ(TrnRegisterCaption(kTrnSdsMin, i), QStringLiteral("SdsMin ") + rest) << i;
        EXPECT_EQ(TrnRegisterCaption(kTrnSdsMax, i), QStringLiteral("SdsMax ") + rest) << i;
        // Cuts the type as well, four characters such as "u16_" or "s16_": "Sds u16_ControlMode"
        // leaves "ControlMode", the settings key. This ties the caption table to the key table
        // word by word.
        EXPECT_EQ(rest.mid(4), TrnSettingsKeys()[i]) << i;
    }
}

TEST(TrnTexts, SettingsKeysAndDescriptions) {
    struct Case {
        uint16_t word;
        const char* key;
        const char* description;
    };
    // Some descriptions repeat, such as those of words 112 and 120, while keys must be unique;
    // only the keys are compared with each other below.
    const Case cases[] = {
        {0, "ControlMode", "Настройки ИБП"},
        {14, "Reserve", "Резерв"},
        {15, "Reserve_1", "Резерв 1"},
        {23, "InverterReserve2", "Инвертор, резерв"},
        {30, "Reserve_3", "Резерв 3"},
        {89, "TypeBatt", "Тип АБ"},
        {94, "ChargeCurrentOff", "Ток отключения заряда"},
        {97, "ChargeVoltageRecomTime", "Время возодновления заряда"},
        {109, "ReleOutControlCriterion_1", "Управление реле, критерий"},
        {111, "Reserve_33", "Резерв 33"},
        {112, "ChargeStage_1_Descript", "Стадия, описатель"},
        {120, "ChargeStage_2_Descript", "Стадия, описатель"},
        {146, "ChargeStage_5_Voltage_1", "Стадия, напряжение"},
        {151, "ChargeStage_5_Reserve_1", "Стадия, резерв 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(TrnSettingsKeys()[c.word]), c.key) << c.word;
        EXPECT_EQ(S(TrnSettingsDescriptions()[c.word]), c.description) << c.word;
    }
    // Every word has a key; none is named twice except nothing ("Reserve_2"
    // does not exist).
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) {
        EXPECT_FALSE(TrnSettingsKeys()[i].isEmpty()) << i;
        EXPECT_NE(S(TrnSettingsKeys()[i]), "Reserve_2") << i;
        // Comparing with earlier words only covers each pair once and never a key with itself.
        for (uint16_t j = 0; j < i; ++j) EXPECT_NE(TrnSettingsKeys()[i], TrnSettingsKeys()[j]) << i << " " << j;
    }
}

TEST(TrnTexts, EnumerationsAreBoundedByTheirLastEntry) {
    struct Case {
        const QString& text;
        const char* expected;
    };
    // The last entry of a table doubles as the answer for anything beyond it. Module 4 is the last
    // entry, so 9 reads the same; command 17 likewise stands for 20. 65535 is the largest value a
    // register can hold.
    const Case cases[] = {
        {TrnOperatingStateText(0), "Выключен"},
        {TrnOperatingStateText(1), "Трансляция сети"},
        {TrnOperatingStateText(2), "Работа от АБ"},
        {TrnOperatingStateText(3), "Не понял"},
        {TrnOperatingStateText(7), "Не понял"},
        {TrnModuleName(0), "Вход"},
        {TrnModuleName(3), "Зарядное у-во"},
        {TrnModuleName(4), "Модуль не определён"},
        {TrnModuleName(9), "Модуль не определён"},
        {TrnCommandName(0), "Нет команды"},
        {TrnCommandName(8), "Новый цикл заряда"},
        {TrnCommandName(16), "Очистить все настройки"},
        {TrnCommandName(17), "Не определена"},
        {TrnCommandName(20), "Не определена"},
        {TrnCommandStatusName(0), "Нет подтверждения"},
        {TrnCommandStatusName(1), "Выполнена"},
        {TrnCommandStatusName(3), "Ошибка"},
        {TrnCommandStatusName(4), "Не определено"},
        {TrnCommandStatusName(65535), "Не определено"},
        {TrnCriterionNames()[0], "Не ограничено"},
        {TrnCriterionNames()[5], "Команда"},
    };
    for (const Case& c : cases) EXPECT_EQ(S(c.text), c.expected);
    EXPECT_EQ(S(TrnCommandConfirmationText(8, 1)), "Команда Новый цикл заряда Выполнена");
    // Both numbers are out of range, and each is bounded on its own before the sentence is put
    // together.
    EXPECT_EQ(S(TrnCommandConfirmationText(20, 9)), "Команда Не определена Не определено");
}

// The battery type picks a family and the stage picks the name in it.
TEST(TrnTexts, StageNamesByBatteryFamily) {
    struct Case {
        uint16_t typeBatt, stage;
        const char* name;
    };
    // Types 4 and 36 differ by 32 and give the same name for stage 3, so that bit does not choose
    // the family. Types 3 and 16 both give the numbered names. An empty name, as for type 4 in
    // stage 1, is a valid entry and not a failed lookup.
    const Case cases[] = {
        {0, 1, "Десульфатация"},   {1, 7, "Буфер"},           {2, 10, "Пон.под.заряд"}, {32, 3, "Постоянный ток"},
        {4, 3, "Основной заряд"},  {36, 3, "Основной заряд"}, {36, 6, "Финал"},         {4, 1, ""},
        {36, 2, ""},               {8, 5, "Пониженный ток"},  {40, 7, "Буфер"},         {40, 12, ""},
        {16, 3, "Стадия 3"},       {3, 12, "Стадия 12"},      {16, 0, "Отключен"},      {0, 11, ""},
        // A code no family names reads as "off".
        {0, 13, "Отключен"},       {16, 200, "Отключен"},
    };
    for (const Case& c : cases) EXPECT_EQ(S(TrnStageName(c.typeBatt, c.stage)), c.name) << c.typeBatt << "/" << c.stage;
    // Empty names are texts of their own, every family has 13.
    EXPECT_EQ(TrnStageNamesTrac().size(), 13u);
    // Index 1 lies inside the table, so the empty text is not the out-of-range answer, which would
    // be the "off" name.
    EXPECT_TRUE(TrnStageNamesTrac()[1].isEmpty());
    EXPECT_EQ(S(TrnStageNamesGeneric()[1]), "Стадия 1");
}

TEST(TrnTexts, PasswordPacksTheFirstCharacterLowest) {
    // '1' is 0x31 and lands in the lowest byte, '4' is 0x34 and lands in the highest.
    EXPECT_EQ(TrnPackPassword(QStringLiteral("1234")), 0x34333231u);
    EXPECT_EQ(TrnPackPassword(QStringLiteral("9870")), 0x30373839u);
    EXPECT_EQ(TrnPackPassword(QStringLiteral("0000")), 0x30303030u);
}

}  // namespace
}  // namespace kelvora
