/*
 * Supplies the fixed texts the program shows or writes for this device and turns one alarm-journal
 * record into a line of the journal list. Each table is a function-local static: the first call
 * builds it and later calls return a reference to that same object, so a caller may keep the
 * reference. Entries are tied to settings keys, alarm types and chart series by position alone, so
 * reordering one here changes what it is attached to. Only BmsFormatJournalRecord computes
 * anything: it sorts out unreadable, empty and unknown records first, then takes the alarm's
 * wording from BmsAlarmTexts.
 */
#include "devices/cellmonitor/bmstexts.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "common/datetimeformat.h"
#include "link/devicevocabulary.h"

namespace kelvora {

// Returned by value, yet cheap to call: QStringLiteral lays the characters out at compile time, so
// no text is converted or copied at run time.
QString BmsSettingsTitle() { return QStringLiteral("НАСТРОЙКИ ПРИБОРА КМУ АБ"); }

// Position n describes settings key n, with the number and key repeated in the comment beside each
// entry. Nothing in this function checks the match, so a missing or extra entry shifts every
// description after it. That is why reserve registers and the low halves of 32-bit pairs keep an
// entry of their own: CfCurrentLsb holds place 7 so that the text for the whole value stays at 8,
// with CfCurrent. The list runs from 0 to 98, 99 entries in all; when a key is added, renumber the
// comments below it too.
const QStringList& BmsSettingsDescriptions() {
    static const QStringList texts{
    QStringLiteral("Режим КМУ"),  // 0 BatteryMode
    QStringLiteral(""),  // 1 SafetyStatusSaveLsb
    QStringLiteral("Журнал аварий, аварийные ситуации"),  // 2 SafetyStatusSave
    QStringLiteral("Напряжение элемента в буферном режиме, 1мВ"),  // 3 CfVoltage
    QStringLiteral("Допустимое отклонение напряжения элемента в буферном режиме, 1мВ"),  // 4 CfVoltageTolerance
    QStringLiteral("Время срабатывания защиты при выходе напряжения элемента в буферном режиме из допуска, 1с"),  // 5 OvcfTime
    QStringLiteral("Резерв"),  // 6 Reserve
    QStringLiteral(""),  // 7 CfCurrentLsb
    QStringLiteral("Максимальный ток буферного режима, 1мА"),  // 8 CfCurrent
    QStringLiteral(""),  // 9 CurrentToleranceLsb
    QStringLiteral("Гистерезис максимального тока буферного режима, 1мА"),  // 10 CurrentTolerance
    QStringLiteral("Время срабатывания защиты выхода тока буферного режима из допуска, 1с"),  // 11 OccfTime
    QStringLiteral("Время перехода в буферный режим, 1мин"),  // 12 CfTime
    QStringLiteral(""),  // 13 CurrentDeltaLsb
    QStringLiteral("Ток перехода в буферный режим, изменение, 1мА"),  // 14 CurrentDelta
    QStringLiteral("Напряжение элемента, ниже которого включается режим предзаряда, 1мВ"),  // 15 PrechVoltageTrh
    QStringLiteral("Напряжение элемента, выше которого выключается режим предзаряда, 1мВ"),  // 16 PrechVoltageRecovery
    QStringLiteral(""),  // 17 PrechCurrentLsb
    QStringLiteral("Ток предзаряда, 1мА"),  // 18 PrechCurrent
    QStringLiteral("Напряжение заряда элемента, 1мВ"),  // 19 ChargeVoltage
    QStringLiteral("Резерв"),  // 20 Reserve_1
    QStringLiteral(""),  // 21 ChargeCurrentLsb
    QStringLiteral("Ток заряда, 1мА"),  // 22 ChargeCurrent
    QStringLiteral(""),  // 23 ChargeDisableCurrentLsb
    QStringLiteral("Ток окончания заряда, 1мА"),  // 24 ChargeDisableCurrent
    QStringLiteral("Разница напряжения между элементами, выше которой включаются балансировочные резисторы, 1мВ"),  // 25 BalanceDiffTrh
    QStringLiteral("Разница напряжения между элементами, ниже которой выключаются балансировочные резисторы, 1мВ"),  // 26 BalanceDiffRecovery
    QStringLiteral("Время срабатывания включения балансировочных резисторов, 1с"),  // 27 BalanceDiffTime
    QStringLiteral("Напряжение, выше которого включаются балансировочные резисторы, 1мВ"),  // 28 BalanceVoltageTrh
    QStringLiteral("Напряжение, ниже которого выключаются балансировочные резисторы, 1мВ"),  // 29 BalanceVoltageRecovery
    QStringLiteral("Резерв"),  // 30 Reserve_2
    QStringLiteral(""),  // 31 BalanceCurrentLsb
    QStringLiteral("Ток заряда при балансировке, 1мА"),  // 32 BalanceCurrent
    QStringLiteral("Время установки условия Заряд завершён, 1с"),  // 33 ChargeCompletionTime
    QStringLiteral("Время установки условия АБ разряжена, 1с"),  // 34 DischargeCompletionTime
    QStringLiteral("Ток отключения АБ, 1мА"),  // 35 TransitionIdleCurrent
    QStringLiteral("Время отключения АБ, 1с"),  // 36 TransitionIdleTime
    QStringLiteral("Значение тока, выше которого считается, что АБ разряжается, 1мА"),  // 37 TransitionDischargeCurrent
    QStringLiteral("Значение тока, выше которого считается, что АБ заряжается, 1мА"),  // 38 TransitionChargeCurrent
    QStringLiteral(""),  // 39 DesignCapacity1AhLsb
    QStringLiteral("Ёмкость АБ, 1А*ч"),  // 40 DesignCapacity1Ah
    QStringLiteral(""),  // 41 DesignCapacity1WhLsb
    QStringLiteral("Ёмкость АБ, 1Вт*ч"),  // 42 DesignCapacity1Wh
    QStringLiteral("Количество элементов АБ"),  // 43 DesignCellNumber
    QStringLiteral("Уровень заряда для сигнала низкого заряда АБ, %"),  // 44 RemainingCapacityAlarmPercent
    QStringLiteral("Уровень заряда для сигнала высокого заряда АБ, %"),  // 45 MaxChargeCapacityAlarmPercent
    QStringLiteral("Ток утечки, 1мА"),  // 46 LeakageCurrent
    QStringLiteral("Сопротивление балансировочного резистора, 1мОм"),  // 47 BalanceResistor
    QStringLiteral("Период опроса ячеек, 1мс"),  // 48 CellPeriodicity
    QStringLiteral("Высокое напряжение элемента, срабатывание, мВ"),  // 49 CovTrh
    QStringLiteral("Высокое напряжение элемента, сброс, мВ"),  // 50 CovRecovery
    QStringLiteral("Высокое напряжение элемента, время срабатывания, с"),  // 51 CovTime
    QStringLiteral("Минимальное напряжение элемента, срабатывание, мВ"),  // 52 CuvTrh
    QStringLiteral("Минимальное напряжение элемента, сброс, мВ"),  // 53 CuvRecovery
    QStringLiteral("Минимальное напряжение элемента, время срабатывания, с"),  // 54 CuvTime
    QStringLiteral("Напряжение элемента выше среднего, срабатывание, мВ"),  // 55 CovaTrh
    QStringLiteral("Напряжение элемента выше среднего, сброс, мВ"),  // 56 CovaRecovery
    QStringLiteral("Напряжение элемента выше среднего, время срабатывания, с"),  // 57 CovaTime
    QStringLiteral("Напряжение элемента ниже среднего, срабатывание, мВ"),  // 58 CuvaTrh
    QStringLiteral("Напряжение элемента ниже среднего, сброс, мВ"),  // 59 CuvaRecovery
    QStringLiteral("Напряжение элемента ниже среднего, время срабатывания, с"),  // 60 CuvaTime
    QStringLiteral("Высокая температура элемента, срабатывание, °C"),  // 61 CotTrh
    QStringLiteral("Высокая температура элемента, сброс, °C"),  // 62 CotRecovery
    QStringLiteral("Высокая температура элемента, время срабатывания, с"),  // 63 CotTime
    QStringLiteral("Низкая температура элемента, срабатывание, °C"),  // 64 CutTrh
    QStringLiteral("Низкая температура элемента, сброс, °C"),  // 65 CutRecovery
    QStringLiteral("Низкая температура элемента, время срабатывания, с"),  // 66 CutTime
    QStringLiteral("Температура элемента выше средней, срабатывание, °C"),  // 67 CotaTrh
    QStringLiteral("Температура элемента выше средней, сброс, °C"),  // 68 CotaRecovery
    QStringLiteral("Температура элемента выше средней, время срабатывания, с"),  // 69 CotaTime
    QStringLiteral("Средняя температура АБ выше окружающей, срабатывание, °C"),  // 70 OtaaTrh
    QStringLiteral("Средняя температура АБ выше окружающей, сброс, °C"),  // 71 OtaaRecovery
    QStringLiteral("Средняя температура АБ выше окружающей, время срабатывания, с"),  // 72 OtaaTime
    QStringLiteral("Высокая средняя температура АБ, срабатывание, °C"),  // 73 AotTrh
    QStringLiteral("Высокая средняя температура АБ, сброс, °C"),  // 74 AotRecovery
    QStringLiteral("Высокая средняя температура АБ, время срабатывания, с"),  // 75 AotTime
    QStringLiteral("Высокая температура окружающей среды, срабатывание, °C"),  // 76 OtambTrh
    QStringLiteral("Высокая температура окружающей среды, сброс, °C"),  // 77 OtambRecovery
    QStringLiteral("Высокая температура окружающей среды, время срабатывания, с"),  // 78 OtambTime
    QStringLiteral(""),  // 79 OccTrhLsb
    QStringLiteral("Максимальный ток заряда, срабатывание, мА"),  // 80 OccTrh
    QStringLiteral(""),  // 81 OccRecoveryLsb
    QStringLiteral("Максимальный ток заряда, сброс, мА"),  // 82 OccRecovery
    QStringLiteral("Максимальный ток заряда, время срабатывания, с"),  // 83 OccTime
    QStringLiteral("Резерв"),  // 84 Reserve
    QStringLiteral(""),  // 85 OcdTrhLsb
    QStringLiteral("Максимальный ток разряда, срабатывание, мА"),  // 86 OcdTrh
    QStringLiteral(""),  // 87 OcdRecoveryLsb
    QStringLiteral("Максимальный ток разряда, сброс, мА"),  // 88 OcdRecovery
    QStringLiteral("Максимальный ток разряда, время срабатывания, с"),  // 89 OcdTime
    QStringLiteral("Минимальная температура заряда, срабатывание, °C"),  // 90 UtcTrh
    QStringLiteral("Минимальная температура заряда, сброс, °C"),  // 91 UtcRecovery
    QStringLiteral("Минимальная температура заряда, время срабатывания, с"),  // 92 UtcTime
    QStringLiteral("Минимальная температура разряда, срабатывание, °C"),  // 93 UtdTrh
    QStringLiteral("Минимальная температура разряда, сброс, °C"),  // 94 UtdRecovery
    QStringLiteral("Минимальная температура разряда, время срабатывания, с"),  // 95 UtdTime
    QStringLiteral("Время ожидания данных, с"),  // 96 DwdgTime
    QStringLiteral("Время разряженного состояния, мин"),  // 97 OtdsTime
    QStringLiteral("Время дискретных входов, мс"),  // 98 DinTime
    };
    return texts;
}

// These are keys, not captions, so they stay in English and untranslated. The time takes position
// 0, which puts channel k, counted from 0, at position k + 1: PackVoltage is channel 0 in column
// 1, and CellStatus is channel 12 in column 13. Code that fills a log line by position has to
// follow this order.
const QStringList& BmsLogColumns() {
    static const QStringList columns{
        QStringLiteral("DateTime"),           QStringLiteral("PackVoltage"),
        QStringLiteral("PackCurrent"),        QStringLiteral("CellVoltageAverage"),
        QStringLiteral("CellVoltageMax"),     QStringLiteral("CellVoltageMin"),
        QStringLiteral("CellTempAverage"),    QStringLiteral("CellTempMax"),
        QStringLiteral("CellTempMin"),        QStringLiteral("TempAmbient"),
        QStringLiteral("RemainingPackCapacity"), QStringLiteral("CellVoltage"),
        QStringLiteral("CellTemp"),           QStringLiteral("CellStatus"),
    };
    return columns;
}

// The index is the alarm's bit number as well as its journal type, so text 4, high cell
// temperature, belongs to mask 0x10 and text 18, lost sensors, to mask 0x40000. The array size
// comes from kBmsAlarmTypeCount: one text too many fails to compile, but one too few compiles and
// leaves a null string at the end. Raise the count and add the text together, and add new alarms
// at the end so that the existing numbers keep their meaning.
const std::array<QString, kBmsAlarmTypeCount>& BmsAlarmTexts() {
    static const std::array<QString, kBmsAlarmTypeCount> texts{
        QStringLiteral("Высокое напряжение элемента"),
        QStringLiteral("Низкое напряжение элемента"),
        QStringLiteral("Напряжение элемента выше среднего"),
        QStringLiteral("Напряжение элемента ниже среднего"),
        QStringLiteral("Высокая температура элемента"),
        QStringLiteral("Низкая температура элемента"),
        QStringLiteral("Температура элемента выше средней"),
        QStringLiteral("Ошибка схемы балансировки"),
        QStringLiteral("Средняя температура АБ выше окружающей"),
        QStringLiteral("Высокая средняя температура АБ"),
        QStringLiteral("Высокая температура окружающей среды"),
        QStringLiteral("Превышено время разряженного состояния"),
        QStringLiteral("Заряд при температуре ниже допустимой"),
        QStringLiteral("Разряд при температуре ниже допустимой"),
        QStringLiteral("Превышен максимальный ток заряда"),
        QStringLiteral("Превышен максимальный ток разряда"),
        QStringLiteral("Высокое напряжение буферного режима"),
        QStringLiteral("Высокий ток буферного режима"),
        QStringLiteral("Потеря связи с датчиками"),
        QStringLiteral("Количество датчиков не соответствует"),
    };
    return texts;
}

// The gaps are spaces typed into the literal. They are not derived from the widths 4, 22 and 6
// that BmsFormatJournalRecord pads to, so changing those widths does not move this header.
QString KmuJournalHeader() {
    return QStringLiteral("№пп      Дата/время      Ячейка      Описание");
}

// The first index is the chart, the second the series within it: [3][3] is the ambient
// temperature, the fourth line of the fourth chart. The compiler limits the number of charts to
// six but does not check how many names a chart has, so a series added to a chart needs its name
// added at the same position here.
const std::array<QStringList, 6>& KmuLegendNames() {
    static const std::array<QStringList, 6> names{
        QStringList{QStringLiteral("Напряжение АБ")},
        QStringList{QStringLiteral("Ток АБ"), QStringLiteral("Средний ток АБ")},
        QStringList{QStringLiteral("Среднее напряжение"), QStringLiteral("Максимальное напряжение"),
                    QStringLiteral("Минимальное напряжение")},
        QStringList{QStringLiteral("Средняя температура"), QStringLiteral("Максимальная температура"),
                    QStringLiteral("Минимальная температура"), QStringLiteral("Температура среды")},
        QStringList{QStringLiteral("От полной ёмкости"), QStringLiteral("От номинальной ёмкости")},
        QStringList{QStringLiteral("Текущий заряд АБ"), QStringLiteral("Максимальный заряд АБ")},
    };
    return names;
}

// The tests run from the least usable record to the good one, and their order decides the result.
// A failed read comes first because the record then says nothing about the device; an empty record
// comes before the type check, so a record with the empty time and a type beyond the table is
// reported as empty, not as bad. Each path replaces text completely and returns the matching code,
// so a caller can tell the cases apart without comparing strings. The three fixed messages carry
// no line number.
TBmsJournalLine BmsFormatJournalRecord(uint16_t index, uint16_t readError, const TBmsJournalRecord& record,
                                       QString& text) {
    // Any nonzero value counts, whether the device refused the request or did not reply at all;
    // the list line does not distinguish the two. The record is not looked at on this path.
    if (readError != 0) {
        text = QStringLiteral("Ошибка чтения записи из устройства");
        return kJournalLineReadError;
    }
    // Must stay ahead of the conversion below, which would otherwise treat the marker 0xFFFFFFFF
    // as a number of seconds and produce a date from it.
    if (record.time == kBmsJournalEmptyTime) {
        text = QStringLiteral("Пустая запись");
        return kJournalLineEmpty;
    }
    // Guards the lookup in BmsAlarmTexts at the end, since operator[] of std::array does not check
    // its index. The highest type accepted is kBmsAlarmTypeCount - 1. The cell number gets no such
    // check, because it is only printed and indexes nothing.
    if (record.alarmType >= kBmsAlarmTypeCount) {
        text = QStringLiteral("Ошибка записи");
        return kJournalLineBadType;
    }
    const TDeviceDateTime t = DeviceSecondsToDateTime(record.time);
    // The fields go over one by one and no time zone shift is applied to them. Milliseconds are 0
    // because the record counts whole seconds.
    const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, 0));
    // In this pattern mm is the month and nn the minute, unlike Qt's own formats, where mm means
    // minutes; the string therefore cannot be handed to QDateTime::toString as it is. A full stop,
    // not a colon, separates minutes and seconds. The result, such as "2021.03.05 14:07.09", has
    // 19 characters, so padding to 22 leaves three spaces before the cell number.
    const QString time = FormatDateTimePattern(when, u"yyyy.mm.dd hh:nn.ss");
    // Laid out as printf's "%-4u%-22s%-6u%s".
    text = QString::number(index).leftJustified(4) + time.leftJustified(22) +
           QString::number(record.cellNumber).leftJustified(6) + BmsAlarmTexts()[record.alarmType];
    // With index 7 and cell 12 the time starts at character 4, the cell at 26 and the alarm text
    // at 32, counted from 0. The widths are minimums, as in printf: leftJustified does not cut a
    // longer number, so an index of five digits pushes the rest of its line one place to the
    // right.
    return kJournalLineRecord;
}

}  // namespace kelvora
