// The measurement sheets of a cell monitor's panel, built alike for both
// models: the pack values, the twelve cell slots, the inputs and outputs and
// the status and alarm lamps, each in its empty state (empty read-only
// edits, silver lamps, gauges at 0).
#pragma once

#include <array>

#include <QString>

#include "ui/loggingsheet.h"

// The control types are only named here, which is enough because the struct below holds pointers
// and the functions take pointers or references. A source file that calls a member of one of these
// widgets has to include its full header itself.
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace kelvora {

class TLamp;

// The check boxes of the logging sheet, one per column of the cell
// monitor's CSV log (bit k of the logging mask: box k).
inline constexpr TLogBoxDef kKmuLogBoxes[13] = {
    {"chbLoggingEnablePackVoltage", "Напряжение АБ"},
    {"chbLoggingEnablePackCurrent", "Ток АБ"},
    {"chbLoggingEnableCellVoltageAverage", "Среднее напряжение элементов"},
    {"chbLoggingEnableCellVoltageMax", "Максимальное напряжение элемента"},
    {"chbLoggingEnableCellVoltageMin", "Минимальное напряжение элемента"},
    {"chbLoggingEnableCellTempAverage", "Средняя температура элементов"},
    {"chbLoggingEnableCellTempMax", "Максимальная температура элемента"},
    {"chbLoggingEnableCellTempMin", "Минимальная температура элемента"},
    {"chbLoggingEnableTempAmbient", "Температура окружающей среды"},
    {"chbLoggingEnableRemainingPackCapacity", "Теккущий заряд АБ"},
    {"chbLoggingEnableCellVoltage", "Напряжение элементов"},
    {"chbLoggingEnableCellTemp", "Температура элементов"},
    {"chbLoggingEnableCellStatus", "Состояние элементов"},
};

// The lamps: bit of the status word, control name, caption.
struct TKmuLampDef {
    // Stored explicitly because a lamp's place in its table need not equal its bit: in the battery
    // table entry 3 is bit 9. Code that lights lamps has to test this value and not the array
    // index.
    int bit;
    // Plain Latin-1 object name. The settings sheets of the version-4 panel also derive check box
    // names from the safety lamps by replacing the prefix shpDeviceSafetyStatus, so a name without
    // that prefix would pass through unchanged.
    const char* name;
    // UTF-8 text, to be converted with QString::fromUtf8; fromLatin1 would garble the Cyrillic.
    const char* caption;
};

// Bits 0 to 19 without gaps, so here index and bit agree. Bit 19 does not fit into one 16-bit
// register: the status must be put together into a wider integer before these bits are tested.
inline constexpr TKmuLampDef kKmuSafetyLamps[20] = {
    {0, "shpDeviceSafetyStatusCov", "COV (высокое напряжение элемента)"},
    {1, "shpDeviceSafetyStatusCuv", "CUV (низкое напряжение элемента)"},
    {2, "shpDeviceSafetyStatusCova", "COVA (напряжение элемента выше среднего)"},
    {3, "shpDeviceSafetyStatusCuva", "CUVA (напряжение элемента ниже среднего)"},
    {4, "shpDeviceSafetyStatusCot", "COT (высокая температура элемента)"},
    {5, "shpDeviceSafetyStatusCut", "CUT (низкая температура элемента)"},
    {6, "shpDeviceSafetyStatusCota", "COTA (температура элемента выше средней)"},
    {7, "shpDeviceSafetyStatusBalanceFail", "BALANCE FAIL (ошибка схемы балансировки)"},
    {8, "shpDeviceSafetyStatusOtaa", "OTAA (средняя температура АБ выше окружающей)"},
    {9, "shpDeviceSafetyStatusAot", "AOT (высокая средняя температура АБ)"},
    {10, "shpDeviceSafetyStatusOtamb", "OTAMB (высокая температура окружающей среды)"},
    {11, "shpDeviceSafetyStatusOtds", "OTDS (превышено время разряженного состояния)"},
    {12, "shpDeviceSafetyStatusUtc", "UTC (заряд при температуре ниже допустимой)"},
    {13, "shpDeviceSafetyStatusUtd", "UTD (разряд при температуре ниже допустимой)"},
    {14, "shpDeviceSafetyStatusOcc", "OCC (превышен максимальный ток заряда)"},
    {15, "shpDeviceSafetyStatusOcd", "OCD (превышен максимальный ток разряда)"},
    {16, "shpDeviceSafetyStatusOvcf", "OVCF (высокое напряжение буферного режима)"},
    {17, "shpDeviceSafetyStatusOccf", "OCCF (высокий ток буферного режима)"},
    {18, "shpDeviceSafetyStatusDwdg", "DWDG (потеря связи с датчиками)"},
    {19, "shpDeviceSafetyStatusDcnt", "DCNT (количество датчиков не соответствует)"},
};

// Bits 7, 8 and 10 have no lamp, nor have bits 0 to 3, so nine entries cover a range that ends at
// bit 15.
inline constexpr TKmuLampDef kKmuBatteryLamps[9] = {
    {4, "shpDeviceBatteryStatusFullyDischarged", "FULLY DISCHARGED (АБ разряжена)"},
    {5, "shpDeviceBatteryStatusFullyCharged", "FULLY CHARGED (АБ заряжена)"},
    {6, "shpDeviceBatteryStatusDischarging", "DISCHARGING (АБ разряжается)"},
    {9, "shpDeviceBatteryStatusRemainingCapacityAlarm", "REMAINING CAPACITY ALARM (низкий заряд АБ)"},
    {11, "shpDeviceBatteryStatusTerminateDischargeAlarm", "TERMINATE DISCHARGE ALARM (запрет разряда)"},
    {12, "shpDeviceBatteryStatusOverTempAlarm", "OVER TEMP ALARM (перегрев АБ)"},
    {13, "shpDeviceBatteryStatusReducedCharge", "REDUCED CHARGE (заряд уменьшенным током)"},
    {14, "shpDeviceBatteryStatusTerminateChargeAlarm", "TERMINATE CHARGE ALARM (запрет заряда)"},
    {15, "shpDeviceBatteryStatusOverChargedAlarm", "OVER CHARGED ALARM (перезаряд АБ)"},
};

// One lamp for each bit of the low byte, in bit order.
inline constexpr TKmuLampDef kKmuChargeLamps[8] = {
    {0, "shpDeviceChargeStatusCc", "CC (АБ заряжена)"},
    {1, "shpDeviceChargeStatusDc", "DC (АБ разряжена)"},
    {2, "shpDeviceChargeStatusCf", "CF (буферный режим)"},
    {3, "shpDeviceChargeStatusDs", "DS (АБ разряжается)"},
    {4, "shpDeviceChargeStatusRca", "RCA (низкий заряд АБ)"},
    {5, "shpDeviceChargeStatusMca", "MCA (высокий заряд АБ)"},
    {6, "shpDeviceChargeStatusPch", "PCH (режим предзаряда)"},
    {7, "shpDeviceChargeStatusBal", "BAL (режим балансировки)"},
};

// Hints of the input and output lamps, by number.
inline constexpr const char* kKmuInOutHints[4] = {"Запрет заряда", "Запрет разряда", "Заряд пониженным током",
                                        "Низкий заряд АБ"};

// The controls of the sheets "Измерения", "Статус" and "Аварии".
struct TKmuMeasureSheets {
    // Every pointer starts as null and gets its widget when BuildKmuMeasureSheets receives the
    // struct. The struct deletes nothing: the widgets belong to their Qt parents, so it may go out
    // of scope before them, but its pointers must not be used once the sheets are destroyed.
    QLineEdit* eMeasDesignCapacity = nullptr;
    QLineEdit* eMeasDesignCellNumber = nullptr;
    QLineEdit* eMeasTempAmbient = nullptr;
    QLineEdit* eMeasCellVoltageAverage = nullptr;
    QLineEdit* eMeasCellVoltageMax = nullptr;
    QLineEdit* eMeasCellVoltageMin = nullptr;
    QLineEdit* eMeasCellTempAverage = nullptr;
    QLineEdit* eMeasCellTempMax = nullptr;
    QLineEdit* eMeasCellTempMin = nullptr;
    QLineEdit* eMeasPackVoltage = nullptr;
    QLineEdit* eMeasPackCurrent = nullptr;
    QLineEdit* eMeasPackCurrentAverage = nullptr;
    QLineEdit* eMeasAbsoluteStateCharge = nullptr;
    QLineEdit* eMeasRemainingPackCapacity = nullptr;
    QLineEdit* eMeasAverageTimeEmpty = nullptr;
    QLineEdit* eMeasAverageTimeFull = nullptr;
    QLabel* labMeasRemainingPackCapacity = nullptr;
    // The three cell arrays run in parallel: index i is the same slot in the gauge, the voltage
    // edit and the temperature edit. There are twelve slots, whatever the number of cells in the
    // pack.
    std::array<QProgressBar*, 12> ggCellVoltage{};
    std::array<QLineEdit*, 12> eMeasCellVoltage{};
    std::array<QLineEdit*, 12> eMeasCellTemp{};
    QScrollBar* scrbMeasCells = nullptr;
    QToolButton* imgButton = nullptr;
    // Four inputs and four outputs, the same count as kKmuInOutHints, which is indexed by the
    // lamp's number.
    std::array<TLamp*, 4> shpInputState{};
    std::array<TLamp*, 4> shpOutputState{};
    // The lengths 20, 9 and 8 repeat those of kKmuSafetyLamps, kKmuBatteryLamps and
    // kKmuChargeLamps. A lamp added to a table needs the matching array enlarged too, since
    // nothing here ties the two together.
    std::array<TLamp*, 20> shpSafetyStatus{};
    std::array<TLamp*, 9> shpBatteryStatus{};
    std::array<TLamp*, 8> shpChargeStatus{};
};

// Adds the three sheets (tsDeviceWork0 to tsDeviceWork2) to the tab widget.
void BuildKmuMeasureSheets(QTabWidget* pageControl, TKmuMeasureSheets& c);
// A read-only, empty value edit; a lamp in silver.
QLineEdit* MakeKmuValueEdit(QWidget* parent, const QString& name);
TLamp* MakeKmuLamp(QWidget* parent, const QString& name);

}  // namespace kelvora
