// Device vocabulary, scan baud codes and the devices' calendar.
#include "link/devicevocabulary.h"

#include <algorithm>
#include <cstdlib>

#include <array>
#include <cstddef>

namespace kelvora {

namespace {

const char kNotUnderstood[] = "Не понял";

// Devices' baud codes (their RS-485 register), 0..5.
constexpr std::array<int32_t, 6> kDeviceBaudValues = {9600, 19200, 38400, 57600, 115200, 230400};
constexpr std::array<const char*, 7> kDeviceBaudTexts = {
    "9600", "19200", "38400", "57600", "115200", "230400", kNotUnderstood,
};

// Parity and stop bits in the devices' encoding and in the port's encoding.
constexpr std::array<const char*, 4> kDeviceParityTexts = {"NONE", "EVEN", "ODD", kNotUnderstood};
constexpr std::array<const char*, 4> kDeviceStopBitsTexts = {"1b", "2b", "1b5", kNotUnderstood};
constexpr std::array<const char*, 4> kPortParityTexts = {"NONE", "ODD", "EVEN", kNotUnderstood};
constexpr std::array<const char*, 4> kPortStopBitsTexts = {"1b", "1b5", "2b", kNotUnderstood};

static_assert(kLogLimitCount == 6);
constexpr std::array<const char*, kLogLimitCount> kLogLimitTexts = {
    "Без ограничений", "1000", "2000", "4000", "8000", "16000",
};
constexpr std::array<uint32_t, kLogLimitCount> kLogLimitValues = {0, 1000, 2000, 4000, 8000, 16000};

constexpr std::array<const char*, 10> kUnitSymbols = {
    "В", "А", "Вт", "Вар", "Гц", "°C", "А*ч", "Вт*ч", "", "",
};

constexpr std::array<const char*, 7> kScanDeviceTypeNames = {
    "КМУ", "Пульт управления", "Сетевое ЗУ", "ИБП типа ВК", "Солнечное ЗУ", "ИБП типа ТРН",
    "Не опознано",
};

// Row of a group looked up by a code: any code beyond the group (a negative
// one too) gives the group's last row.
template <size_t N>
QString GroupText(const std::array<const char*, N>& group, int code) {
    const size_t row = (code < 0 || size_t(code) >= N) ? N - 1 : size_t(code);
    return QString::fromUtf8(group[row]);
}

// Row of a plain list: nothing for an index outside it.
template <size_t N>
QString ListText(const std::array<const char*, N>& list, int index) {
    if (index < 0 || size_t(index) >= N) return QString();
    return QString::fromUtf8(list[size_t(index)]);
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kJulianDay2000 = 2451545;   // Julian day number of 2000-01-01

}  // namespace

QString DeviceBaudText(int code) { return GroupText(kDeviceBaudTexts, code); }

int32_t DeviceBaudValue(int code) {
    if (code < 0 || size_t(code) >= kDeviceBaudValues.size()) return 0;
    return kDeviceBaudValues[size_t(code)];
}

QString DeviceParityText(int code) { return GroupText(kDeviceParityTexts, code); }
QString DeviceStopBitsText(int code) { return GroupText(kDeviceStopBitsTexts, code); }
QString PortParityText(int code) { return GroupText(kPortParityTexts, code); }
QString PortStopBitsText(int code) { return GroupText(kPortStopBitsTexts, code); }

QString LogLimitText(int index) { return ListText(kLogLimitTexts, index); }

uint32_t LogLimitValue(int index) {
    if (index < 0 || index >= kLogLimitCount) return 0;
    return kLogLimitValues[size_t(index)];
}

int LogLimitItem(uint32_t limit) {
    for (int i = 0; i < kLogLimitCount; ++i)
        if (kLogLimitValues[size_t(i)] == limit) return i;
    return kLogLimitItemOther;
}

uint32_t BoundedLogLimit(int64_t limit) {
    const int64_t most = kLogLimitValues[kLogLimitCount - 1];
    if (limit < 0) return kLogLimitValues[1];
    return uint32_t(std::min(limit, most));
}

QString UnitSymbol(int index) { return ListText(kUnitSymbols, index); }

QString ScanDeviceTypeName(int type) { return GroupText(kScanDeviceTypeNames, type); }

// Baud codes of the device scan.
int BaudToCode(int32_t baud) {
    switch (baud) {
    case 19200: return 1;
    case 38400: return 2;
    case 57600: return 3;
    case 115200: return 4;
    default: return 0;   // 9600 and every rate the scan does not use
    }
}

int32_t CodeToBaud(int code) {
    switch (code) {
    case 1: return 19200;
    case 2: return 38400;
    case 3: return 57600;
    case 4: return 115200;
    default: return 9600;
    }
}

// Day-number arithmetic of the proleptic Gregorian calendar (integer division
// throughout). Wide integers keep any argument from overflowing; the result is
// the count modulo 2^32, as the devices' 32-bit clock holds it.
uint32_t DateTimeToDeviceSeconds(int year, int month, int day, int /*weekday*/,
                                 int hour, int minute, int second) {
    const int64_t a = (14 - int64_t(month)) / 12;
    const int64_t y = int64_t(year) + 4800 - a;
    const int64_t m = int64_t(month) + 12 * a - 3;
    const int64_t days = int64_t(day) + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400
                         - 32045 - kJulianDay2000;
    const int64_t seconds = days * kSecondsPerDay + int64_t(hour) * 3600 + int64_t(minute) * 60
                            + int64_t(second);
    return uint32_t(uint64_t(seconds) & 0xFFFFFFFFu);
}

TDeviceDateTime DeviceSecondsToDateTime(uint32_t seconds) {
    const int64_t d = int64_t(seconds) / kSecondsPerDay;
    TDeviceDateTime t;
    t.weekday = int((d + kJulianDay2000) % 7);   // 0 Monday .. 6 Sunday
    const int64_t b = (4 * d + 9934359) / 146097;
    int64_t c = d + 2483589 - (146097 * b) / 4;
    const int64_t e = (4 * c + 3) / 1461;
    c = c - (1461 * e) / 4;
    const int64_t g = (5 * c + 2) / 153;
    t.day = int(c - (153 * g + 2) / 5 + 1);
    t.month = int(g + 3 - 12 * (g / 10));
    t.year = int(100 * b + e - 4800 + g / 10);
    t.hour = int((seconds / 3600) % 24);
    t.minute = int((seconds / 60) % 60);
    t.second = int(seconds % 60);
    return t;
}

int DeviceLineCodeByName(int field, const QString& text) {
    if (field < 1 || field > 3) return -1;
    const int count = field == 1 ? 6 : 3;
    for (int code = 0; code < count; ++code) {
        const QString name = field == 1   ? DeviceBaudText(code)
                             : field == 2 ? DeviceParityText(code)
                                          : DeviceStopBitsText(code);
        if (text.compare(name, Qt::CaseInsensitive) == 0) return code;
    }
    return -1;
}

}  // namespace kelvora
