// The charger's fixed texts: register captions, the settings file's title,
// keys and descriptions, CSV column keys, command, confirmation, stage, level
// and alarm texts. Built once on first use; nothing changes them afterwards.
#include <utility>

#include "devices/charger/ferrant.h"

namespace kelvora {

namespace {

// Cyrillic literals have to pass through this conversion: QLatin1String would turn each byte of a
// two-byte letter into a character of its own. ASCII keys read the same either way.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Names of the registers that have one, by address. A 32-bit pair carries its
// name on the upper register.
constexpr std::pair<uint16_t, const char*> kNamedRegisters[] = {
    {0x0000, "Тип устройства"},
    {0x0001, "Номер устройства"},
    {0x0002, "Версия ПО"},
    {0x0004, "Версия компиляции ПО"},
    {0x0006, "Серийный номер"},
    {0x0007, "Статус устройства"},
    {0x0009, "RTC"},
    {0x000A, "Команда"},
    {0x000C, "Параметр команды"},

    {0x0600, "Статус устройства (мой)"},
    {0x0602, "Версия ПО"},
    {0x0603, "Версия ПО1"},
    {0x0604, "Версия ПО2"},
    {0x0605, "Версия ПО3"},
    {0x0606, "Версия протокола обмена и набора данных"},
    {0x060C, "Команда управления внутренняя"},
    {0x060D, "Код подтверждения команды управления"},
    {0x060E, "Команда управления, ответ"},
    {0x060F, "Код подтверждения команды управления"},
    {0x0610, "Тип АБ по напряжению (определён ЗУ)"},
    {0x0611, "Тип АБ по электролиту (определён ЗУ)"},
    {0x0612, "Резерв (условный номер батареи для ведения статистики)"},
    {0x0613, "Напряжение входной питающей сети"},
    {0x0614, "Ток потребления от входной сети"},
    {0x0615, "Состояние входов управления зарядом"},
    {0x0616, "Статус заряда"},
    {0x0617, "Режим заряда"},
    {0x0618, "Стадия заряда"},
    {0x0619, "Функция заряда"},
    {0x061A, "Ошибки восстановления заряда"},
    {0x061B, "Ошибка 1 (ErrBig)"},
    {0x061C, "Ошибка 2 (ErrSmall)"},
    {0x061D, "Ошибка 3 (ErrCloseChrg)"},
    {0x061E, "Ошибка 4 (Err)"},
    {0x061F, "Флаги подтверждения сброса ошибок"},
    {0x0620, "Статус калибровки"},
    {0x0621, "Условие калибровки"},
    {0x0629, "Ток заряда текущий, А"},
    {0x062B, "Ток заряда текущий, индукционный, А"},
    {0x062D, "Ток разряда, А"},
    {0x062F, "Напряжение АБ, В"},
    {0x0631, "Напряжение предзаряда, В"},
    {0x0633, "Мощность АБ, Вт"},
    {0x0634, "Температура АБ"},
    {0x0635, "Температура прибора 1"},
    {0x0636, "Температура прибора 2"},
    {0x0638, "Время текущей стадии, мин"},
    {0x0639, "Время заряда, мин"},
    {0x063B, "Заряженная ёмкость, сеанс"},
    {0x063D, "Заряженная ёмкость, сумма"},
    {0x063F, "Заряженная ёмкость, пользователь"},

    {0x2800, "Способ сохранения настроек в памяти"},
    {0x2801, "Тип устройства"},
    {0x2802, "Режим управления"},
    {0x2803, "Количество доступных стадий"},
    {0x2804, "Относительный адрес текущей стадии"},
    {0x2805, "Режим управления 2"},
    {0x2806, "Ошибки разрешения перезапуска заряда"},
    {0x2808, "Сценарий заряда"},
    {0x2809, "Тип АБ по напряжению"},
    {0x280A, "Номинальное напряжение ячейки"},
    {0x280B, "Количество ячеек"},
    {0x280C, "Тип АБ по электролиту"},
    {0x280D, "Ёмкость АБ, А*ч"},
    {0x280E, "Ток заряда максимальный, А"},
    {0x280F, "Время заряда максимальное, мин"},
    {0x2810, "Ток отключения заряда, А"},
    {0x2811, "Длительность Ток меньше тока отключения, сек"},
    {0x2812, "Напряжение возобновления заряда, В"},
    {0x2813, "Длительность Напряжение меньше напряжения возобновления, сек"},
    {0x2814, "Температура АБ макс."},
    {0x2815, "Длительность Температура больше максимальной, сек"},
    {0x2816, "Температура АБ мин."},
    {0x2817, "Длительность Температура меньше минимальной, сек"},
    {0x2818, "Управление реле питания от АБ, разрешение"},
    {0x2819, "Управление реле питания от АБ, время, сек"},
    {0x281A, "Управление выходом 1, код ситуации"},
    {0x281B, "Управление выходом 1, логика"},
    {0x281C, "Управление выходом 1, условие"},
    {0x281D, "Управление выходом 2, код ситуации"},
    {0x281E, "Управление выходом 2, логика"},
    {0x281F, "Управление выходом 2, условие"},

    {0x2900, "Режим заряда в ручном режиме управления"},
    {0x2901, "Резерв (стадия заряда в ручном режиме управления)"},
    {0x2902, "Флаги сброса ошибок"},
    {0x2908, "Требование калибровки"},
    {0x2909, "Условие калибровки"},
    {0x290A, "Коэффициент измерения напряжения"},
    {0x290B, "Коэффициент уставки напряжения"},
    {0x290C, "Коэффициент измерения тока"},
    {0x290D, "Коэффициент уставки тока"},
    {0x2910, "Описатель текущей стадии"},

    {0x2000, "Сетевой адрес"},
    {0x2001, "Скорость обмена"},
    {0x2002, "Формат обмена"},

    {0x3001, "Типы поддерживаемых АБ по напряжению"},
    {0x3002, "Типы поддерживаемых АБ"},
    {0x3003, "Максимальное значения напряжения"},
    {0x3019, "Дополнительные функции"},
};

// Names of the fields 1..9 of a stage descriptor (0x2839.. in each stage,
// and 0x2911..0x2919 for the current stage).
constexpr const char* kStageFieldNames[9] = {
    "Ток 1, (в пульсе), А",
    "Ток 2, (в паузе), А",
    "Напряжение 1, (в пульсе), В",
    "Напряжение 2, (в паузе), В",
    "Коэффициент температурной компенсации, мВ/градус",
    "Время пульса, сек",
    "Время паузы, сек",
    "Время стадии, мин",
    "Длительность условия перехода на другую стадию, сек",
};

// Settings registers 0x2800..0x281F: key and description.
constexpr std::pair<const char*, const char*> kGeneralSettings[32] = {
    {"WaySaveSettings", "Способ сохранения настроек в памяти"},
    {"DeviceIdentity", "Тип устройства"},
    {"ControlMode", "Режим управления"},
    {"StageCount", "Количество доступных стадий"},
    {"StageSetShift", "Относительный адрес описателя первой стадии"},
    {"ManagementMode", "Режим управления 2"},
    {"ErrorRechargeEnable", "Ошибки разрешения перезапуска заряда"},
    {"Reserve_13", "Резерв"},
    {"ChargeScript", "Сценарий заряда"},
    {"TypeBattVoltage", "Тип АБ по напряжению"},
    {"VoltageCell", "Номинальное напряжение ячейки, х100В"},
    {"CountCell", "Количество ячеек"},
    {"TypeBatt", "Тип АБ по электролиту"},
    {"CapacityBatt", "Ёмкость АБ, А*ч"},
    {"ChargeCurrentMax", "Ток заряда максимальный, х100А"},
    {"ChargeTimeMax", "Время заряда максимальное, мин"},
    {"ChargeCurrentOff", "Ток отключения заряда, х100А"},
    {"ChargeCurrentOffDuration", "Длительность существования условия ток меньше тока отключения, сек"},
    {"ChargeVoltageRecom", "Напряжение возобновления заряда, х100В"},
    {"ChargeVoltageRecomDuration",
     "Длительность существования условия напряжение меньше напряжения возобновления, сек"},
    {"ChargeTempMax", "Максимальная рабочая температура АБ, х10"},
    {"ChargeTempMaxDuration", "Длительность Температура больше максимальной, сек"},
    {"ChargeTempMin", "Минимальная рабочая температура АБ, х10"},
    {"ChargeTempMinDuration", "Длительность Температура меньше минимальной, сек"},
    {"ReleLockControlEnable", "Управление реле питания от АБ, разрешение"},
    {"ReleLockControlTime", "Управление реле питания от АБ, время, сек"},
    {"ReleOut1ControlCase", "Управление выходом 1, код ситуации"},
    {"ReleOut1ControlLogic", "Управление выходом 1, логика работы"},
    {"ReleOut1ControlCriterion", "Управление выходом 1, условие"},
    {"ReleOut2ControlCase", "Управление выходом 2, код ситуации"},
    {"ReleOut2ControlLogic", "Управление выходом 2, логика работы"},
    {"ReleOut2ControlCriterion", "Управление выходом 2, условие"},
};

// Stage descriptor words 0..9: key suffix and description after "Стадия n, ".
constexpr std::pair<const char*, const char*> kStageSettings[10] = {
    {"Descript", "описатель"},
    {"Current_1", "ток 1"},
    {"Current_2", "ток 2"},
    {"Voltage_1", "напряжение 1"},
    {"Voltage_2", "напряжение 2"},
    {"FTemp", "коэффициент термокомпенсации"},
    {"TimePulse", "время пульса"},
    {"TimePause", "время паузы"},
    {"TimeStage", "время стадии"},
    {"DurationPass", "длительность перехода на следующую стадию"},
};

// Reserved words share this one description, inside the stage descriptors as well as outside them,
// so only their keys tell them apart.
constexpr const char* kReserve = "Резерв";

// First register of each block, in the order of the captions.
constexpr uint16_t kBlockFirst[kFerrantBlockCount] = {0x0000, 0x0600, 0x2800, 0x2900, 0x2000, 0x3000};

// Finds the name part of a caption. The table of single registers is searched first, then come the
// ranges whose names follow from the address. A register found in neither gets an empty string,
// which FillCaptions accepts. The linear search is affordable because it runs only while the
// captions are built.
QString RegisterName(uint16_t reg) {
    for (const auto& [address, name] : kNamedRegisters)
        if (address == reg) return U(name);
    // The stage descriptors lie back to back in 0x2838..0x28F7, 192 registers. The lower bound is
    // tested before the subtraction, so the unsigned offset cannot wrap. Register 0x283A gives
    // offset 2, hence stage 1 and field 2, and the name is kStageFieldNames[1], "Ток 2, (в паузе),
    // А".
    if (reg >= 0x2838 && reg < 0x28F8) {
        const unsigned offset = reg - 0x2838u;
        const unsigned stage = offset / ferrant::kStageWords + 1;
        const unsigned field = offset % ferrant::kStageWords;
        // Only word 0 of a descriptor carries the stage number in its name. The fields after it
        // have the same names in each stage, so in the captions the address is what distinguishes
        // them.
        if (field == 0) return U("Описатель стадии ") + QString::number(stage);
        // The name table starts at field 1, hence the shift by one. Words above field 9 match none
        // of the ranges below either and stay without a name.
        if (field <= 9) return U(kStageFieldNames[field - 1]);
    }
    // The current stage uses the same field names: 0x2911 takes entry 0 and 0x2919 entry 8. Its
    // descriptor word 0x2910 was already found in the table above.
    if (reg >= 0x2911 && reg <= 0x2919) return U(kStageFieldNames[reg - 0x2911]);
    // The number in the name is the offset within the range, so 0x3004 ends in 0 and 0x3018 in 20.
    if (reg >= 0x3004 && reg <= 0x3018)
        return U("Максимальное значение тока для напряжения ") + QString::number(reg - 0x3004);
    return QString();
}

// Holds all the text tables in one object, so that a single static in Texts() builds them
// together. The arrays start out with empty strings: an entry that no fill step writes reads as an
// empty text.
struct TTexts {
    std::array<QString, kFerrantRegisterCount> captions;
    QString title;
    std::array<QString, kFerrantSettingsCount> keys;
    std::array<QString, kFerrantSettingsCount> descriptions;
    std::array<QString, 6> logColumns;
    std::array<QString, 18> commandNames;
    std::array<QString, 5> commandStatusNames;
    QString clearAllWarning;
    std::array<std::array<QString, 13>, 4> stageNames;
    std::array<QString, 5> levelWords;
    std::array<QString, 6> criterionNames;
    std::array<QString, 5> alarmClasses;
    std::array<QString, 34> alarmTexts;

    // The fill steps write separate members and read none of each other's, so their order does not
    // matter. Nothing called from here may use the public accessors: they would enter Texts()
    // again while its static is still being initialised, which is undefined behaviour.
    TTexts() {
        FillCaptions();
        title = U("НАСТРОЙКИ ПРИБОРА ФЕРРАНТ");
        FillSettings();
        // The literals differ in length but decay to const char*, so the array gets one element
        // type. This loop, like those for the levels, criteria and classes below, is bounded by
        // the destination: a list shorter than its member would be read past its end.
        const std::array kColumns{"DateTime", "CurrentCharge", "VoltageBatt", "TempBatt", "TempDevice_1", "TempDevice_2"};
        for (size_t k = 0; k < logColumns.size(); ++k) logColumns[k] = U(kColumns[k]);
        FillCommands();
        // The compiler joins the adjacent literals, so lines break only at \r\n and the warning
        // has four of them. The split inside "примерно 5 сек" leaves no break in the text, but the
        // blank before the closing quote is needed.
        clearAllWarning = U("ВНИМАНИЕ!!!\r\n"
                            "Выполнение команды Очистить ВСЕ настройки возможно только при выключенном заряде.\r\n"
                            "После выполнения команды необходимо отключить питание изделия, подождать примерно 5 "
                            "сек и заново включить питание изделия.\r\n"
                            "При этом будут восстановлены настройки по умолчанию.");
        FillStageNames();
        const std::array kLevels{"Не определено", "Ниже нормы", "Выше нормы", "Норма", "ERROR"};
        for (size_t k = 0; k < levelWords.size(); ++k) levelWords[k] = U(kLevels[k]);
        const std::array kCriteria{"Не ограничено", "Нет значения",  "Напряжение сети",
                                   "Напряжение АБ", "Время заряда", "Команда"};
        for (size_t k = 0; k < criterionNames.size(); ++k) criterionNames[k] = U(kCriteria[k]);
        const std::array kClasses{"ErrorStart", "ErrorClose", "ErrorBig", "ErrorSmall", "ErrorNotDefined"};
        for (size_t k = 0; k < alarmClasses.size(); ++k) alarmClasses[k] = U(kClasses[k]);
        FillAlarmTexts();
    }

    // Numbers the captions straight through the blocks: a block's first caption stands at the sum
    // of the counts of the blocks before it. The counts in kFerrantBlocks must therefore add up to
    // no more than kFerrantRegisterCount, or row runs past the array, and kBlockFirst must list
    // the blocks in the same order as kFerrantBlocks.
    void FillCaptions() {
        size_t row = 0;
        for (uint16_t b = 0; b < kFerrantBlockCount; ++b) {
            for (uint16_t i = 0; i < kFerrantBlocks[b].count; ++i) {
                // The sum is computed as int and is cast back to the 16-bit register address.
                const uint16_t reg = uint16_t(kBlockFirst[b] + i);
                // Only the digits are put in upper case, so the prefix keeps its small x: 0x061B
                // becomes "0x061B Ошибка 1 (ErrBig)". Four digits with leading zeros keep the
                // captions aligned. A register without a name, such as 0x0003, ends with the blank
                // after its address.
                captions[row++] = QStringLiteral("0x") +
                                  QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper() +
                                  QLatin1Char(' ') + RegisterName(reg);
            }
        }
    }

    // Index n stands for register 0x2800 + n in both arrays. The general settings take 0x00..0x1F,
    // reserved runs follow up to 0x37, then come the stage descriptors, and a last reserved run
    // ends the block. The reserve numbers do not rise with the address, but no two runs share one,
    // nor do they repeat the Reserve_13 of the general table; keep it so, since equal keys could
    // not be told apart.
    void FillSettings() {
        for (size_t n = 0; n < std::size(kGeneralSettings); ++n) {
            keys[n] = U(kGeneralSettings[n].first);
            descriptions[n] = U(kGeneralSettings[n].second);
        }
        // Both ends are inclusive, and the numbering restarts at firstNumber for each run. The
        // call for 0x20..0x25 with 30 writes six keys, Reserve_30 to Reserve_35.
        auto reserve = [&](size_t from, size_t to, int firstNumber) {
            for (size_t n = from; n <= to; ++n) {
                keys[n] = QStringLiteral("Reserve_%1").arg(firstNumber + int(n - from));
                descriptions[n] = U(kReserve);
            }
        };
        reserve(0x20, 0x25, 30);
        // This run touches the one before it but has its own numbers: 0x25 is Reserve_35, while
        // 0x26 is Reserve_2 and 0x27 is Reserve_3.
        reserve(0x26, 0x27, 2);
        // Sixteen words, Reserve_14 to Reserve_29, up to the word before 0x38, where RegisterName
        // places the first stage.
        reserve(0x28, 0x37, 14);
        // Stages count from 1 in the keys and texts but from 0 in the address, hence the stage - 1
        // in base.
        for (unsigned stage = 1; stage <= ferrant::kStageCount; ++stage) {
            const size_t base = ferrant::kStageBase + ferrant::kStageWords * (stage - 1);
            const QString key = QStringLiteral("ChargeStage_%1_").arg(stage);
            const QString description = U("Стадия ") + QString::number(stage) + QStringLiteral(", ");
            for (size_t k = 0; k < std::size(kStageSettings); ++k) {
                // For stage 1 and k = 1 this gives the key "ChargeStage_1_Current_1" and the
                // description "Стадия 1, ток 1". The key suffixes are plain ASCII, the
                // descriptions are not, so only the latter need U.
                keys[base + k] = key + QLatin1String(kStageSettings[k].first);
                descriptions[base + k] = description + U(kStageSettings[k].second);
            }
            // The words left after the ten described ones are numbered from 0 within each stage.
            // Their keys stay distinct through the stage prefix, for example
            // "ChargeStage_1_Reserve_0".
            for (size_t k = std::size(kStageSettings); k < ferrant::kStageWords; ++k) {
                keys[base + k] = key + QStringLiteral("Reserve_%1").arg(k - std::size(kStageSettings));
                descriptions[base + k] = U(kReserve);
            }
        }
        // Resumes at 0xF8, where the stage range of RegisterName ends, and fills the last eight
        // words as Reserve_4 to Reserve_11.
        reserve(0xF8, 0xFF, 4);
    }

    // Three sources together fill the 18 command names without a gap: the list gives 0..5, the
    // loop 6..15, and the last two are set singly. A name added to the list would be overwritten
    // by the loop unless the loop's start moves too.
    void FillCommands() {
        const std::array kNames{"Нет команды",
                                "Включение заряда",
                                "Выключение заряда",
                                "Очистить уровень заряда сумма",
                                "Очистить уровень заряда пользователь",
                                "Очистить ошибки"};
        for (size_t c = 0; c < kNames.size(); ++c) commandNames[c] = U(kNames[c]);
        // Reserved names count from 1: entry 6 is "Reserve 1" and entry 15 is "Reserve 10". Unlike
        // the settings keys they are written with a blank.
        for (size_t c = 6; c <= 15; ++c) commandNames[c] = QStringLiteral("Reserve %1").arg(c - 5);
        commandNames[16] = U("Очистить все настройки");
        // The last entry is the text for an undefined command. TFerrantSlot clamps echo and status
        // before it keeps them, so a change in the length of either table concerns those clamps as
        // well.
        commandNames[17] = U("Не определена");
        const std::array kStatus{"Нет подтверждения", "Выполнена", "Не поддерживается", "Ошибка", "Не определено"};
        for (size_t c = 0; c < kStatus.size(); ++c) commandStatusNames[c] = U(kStatus[c]);
    }

    // The first index selects a set of names, the second the stage, with 0 for switched off in
    // each set. Set 0 merely numbers the stages; sets 1 to 3 come from kFamilies.
    void FillStageNames() {
        // An empty string marks a stage without a name in that family. Names may repeat within a
        // row, as "Основной заряд" does for stages 3 and 4 of the second, so a stage cannot be
        // found back from its text.
        static constexpr const char* kFamilies[3][13] = {
            {"Отключен", "Десульфатация", "Плавный старт", "Постоянный ток", "Абсорбция", "Анализ",
             "Восстановление", "Буфер", "Профилактика", "Выравн. заряд", "Пон.под.заряд", "", ""},
            {"Отключен", "", "", "Основной заряд", "Основной заряд", "", "Финал", "Буфер", "", "", "", "", ""},
            {"Отключен", "", "", "Основной заряд", "Основной заряд", "Пониженный ток", "Пониженный ток", "Буфер",
             "", "", "", "", ""},
        };
        stageNames[0][0] = U("Отключен");
        for (int s = 1; s <= 12; ++s) stageNames[0][size_t(s)] = U("Стадия ") + QString::number(s);
        // Family f goes to set f + 1 because set 0 is taken by the numbered names: "Финал", entry
        // 6 of the second family, ends up in stageNames[2][6].
        for (size_t f = 0; f < 3; ++f)
            for (size_t s = 0; s < 13; ++s) stageNames[f + 1][s] = U(kFamilies[f][s]);
    }

    // The alarm texts form one flat list of three groups: entries 0..2 for Err, 3..28 shared by
    // ErrBig and ErrCloseChrg, and 29..33 for ErrSmall. Each group opens with "no error" and
    // "unknown code". A text inserted in one group shifts the groups after it, so indices that
    // point there have to move along.
    void FillAlarmTexts() {
        // Some texts occur in more than one group, such as "АБ неисправна" at 13 and 33, so the
        // text alone does not tell which register raised the alarm. The fixed size makes the
        // compiler reject a 35th entry, while a missing one would leave a null pointer at the end,
        // which fromUtf8 turns into an empty string.
        static constexpr const char* kTexts[34] = {
            // Err
            "Нет ошибки",
            "Код ошибки не известен",
            "Неисправность цепи или датчика измерения тока заряда АБ",
            // ErrBig, ErrCloseChrg
            "Нет ошибки",
            "Код ошибки не известен",
            "Напряжение АБ не соответствует выбранной уставке",
            "Температура АБ ниже минимально допустимой",
            "Температура АБ выше максимально допустимой",
            "Напряжение СП выше максимально допустимого",
            "Напряжение СП ниже минимально допустимого",
            "Внутренний перегрев прибора",
            "Обратное включение АБ (переполюсовка)",
            "АБ отключена",
            "АБ неисправна",
            "Напряжение входной (питающей) сети ниже минимально допустимого значения",
            "Напряжение входной (питающей) сети выше максимально допустимого значения",
            "Напряжение входной (питающей) сети не определено",
            "Напряжение цепи постоянного тока ниже нормы",
            "Неисправность реле предзарядного входного",
            "Напряжение цепи предзаряда ниже нормы",
            "Неисправность реле предзарядного выходного",
            "Превышение тока по индукционному датчику",
            "Превышение тока заряда",
            "Короткое замыкание в нагрузке",
            "Превышение времени стадии",
            "Превышение времени заряда",
            "Внутренняя неисправность (внутренний ALARM)",
            "Неисправность датчика температуры АБ",
            "Неисправность внутреннего датчика температуры",
            // ErrSmall
            "Нет ошибки",
            "Код ошибки не известен",
            "Датчик температуры АБ отключен",
            "Внутренний перегрев прибора (снижение токовой уставки)",
            "АБ неисправна",
        };
        for (size_t k = 0; k < alarmTexts.size(); ++k) alarmTexts[k] = U(kTexts[k]);
    }
};

// The language guarantees that a local static is initialised once even when several threads arrive
// together; the others wait until the constructor is done. After that the object is const and can
// be read without a lock.
const TTexts& Texts() {
    static const TTexts texts;
    return texts;
}

}  // namespace

// The accessors return references into the one object and copy nothing. Whichever is called first
// builds all the tables, not just its own.
const std::array<QString, kFerrantRegisterCount>& FerrantRegisterCaptions() { return Texts().captions; }
const QString& FerrantSettingsTitle() { return Texts().title; }
const std::array<QString, kFerrantSettingsCount>& FerrantSettingsKeys() { return Texts().keys; }
// Goes with FerrantSettingsKeys by index: entry n of both describes the same register.
const std::array<QString, kFerrantSettingsCount>& FerrantSettingsDescriptions() { return Texts().descriptions; }
const std::array<QString, 6>& FerrantLogColumns() { return Texts().logColumns; }
const std::array<QString, 18>& FerrantCommandNames() { return Texts().commandNames; }
const std::array<QString, 5>& FerrantCommandStatusNames() { return Texts().commandStatusNames; }
const QString& FerrantClearAllWarning() { return Texts().clearAllWarning; }
// Indexed as [set][stage], 4 by 13; see FillStageNames for the sets.
const std::array<std::array<QString, 13>, 4>& FerrantStageNames() { return Texts().stageNames; }
const std::array<QString, 5>& FerrantLevelWords() { return Texts().levelWords; }
const std::array<QString, 6>& FerrantCriterionNames() { return Texts().criterionNames; }
const std::array<QString, 5>& FerrantAlarmClasses() { return Texts().alarmClasses; }
const std::array<QString, 34>& FerrantAlarmTexts() { return Texts().alarmTexts; }

// Builds the tables at a moment the caller chooses instead of at the first text needed. Calling it
// again does nothing, and leaving it out only delays the work.
void FerrantInitTexts() { Texts(); }

// The tables are immutable and may still be read while the program shuts
// down (a panel painting late): they are left to the end of the process.
void FerrantFreeTexts() {}

}  // namespace kelvora
