// Device vocabulary: baud, parity and stop-bit texts in the port's and the
// devices' encodings, log-size limits, unit symbols, scan device-type names,
// scan baud codes and the devices' calendar (seconds since 2000-01-01
// 00:00:00). The devices' identifiers and names are their profile rows'.
#pragma once

#include <cstdint>

#include <QString>

namespace kelvora {

// Each group looked up by a code ends with "Не понял"; a code beyond the
// group gives that last row.
QString DeviceBaudText(int code);          // "9600" ... "230400", "Не понял"
int32_t DeviceBaudValue(int code);         // 9600 ... 230400; 0 for codes beyond 5
QString DeviceParityText(int code);        // "NONE", "EVEN", "ODD", "Не понял"
QString DeviceStopBitsText(int code);      // "1b", "2b", "1b5", "Не понял"
// The code of a device's RS-485 setting shown by its name, in any case:
// field 1 the baud rate ("9600" is code 0), 2 the parity, 3 the stop bits.
// -1 for a text that names none of the field's codes, and for field 0 (the
// address, which has no names).
int DeviceLineCodeByName(int field, const QString& text);
QString PortParityText(int code);          // "NONE", "ODD", "EVEN", "Не понял"
QString PortStopBitsText(int code);        // "1b", "1b5", "2b", "Не понял"
constexpr int kLogLimitCount = 6;
QString LogLimitText(int index);           // "Без ограничений", "1000" ... "16000"
uint32_t LogLimitValue(int index);         // 0 (no limit), 1000 ... 16000
// The item of the log-size list that shows a limit: the item of a limit the
// list offers; any other limit (e.g. 3000, written into Settings.ini by
// hand) shows as item 4, "8000", and stays the limit in force.
constexpr int kLogLimitItemOther = 4;
int LogLimitItem(uint32_t limit);
// A log-size limit read from a file: 0 (no limit) and 1 to 16000 lines (what
// the log list holds) are kept; a larger one becomes 16000 and a negative
// one 1000, the nearest limits offered. A limit never becomes "no limit".
uint32_t BoundedLogLimit(int64_t limit);
QString UnitSymbol(int index);             // "В", "А", "Вт", "Вар", "Гц", "°C", "А*ч", "Вт*ч", "", ""
QString ScanDeviceTypeName(int type);      // "КМУ" ... "ИБП типа ТРН", "Не опознано"

int BaudToCode(int32_t baud);
int32_t CodeToBaud(int code);

struct TDeviceDateTime {
    int year = 2000, month = 1, day = 1, weekday = 5, hour = 0, minute = 0, second = 0;
};
uint32_t DateTimeToDeviceSeconds(int year, int month, int day, int weekday,
                                 int hour, int minute, int second);
TDeviceDateTime DeviceSecondsToDateTime(uint32_t seconds);

}  // namespace kelvora
