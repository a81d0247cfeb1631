// Device vocabulary, scan baud codes and the devices' calendar.
#include "link/devicevocabulary.h"

#include <climits>
#include <string>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// ---------------------------------------------------------------------------
// Vocabulary groups: every row, then codes beyond the group (negative ones too).

using TTextLookup = QString (*)(int);

// One lookup function with the texts it must return. The position in rows is the code itself, so
// rows[0] is the text of code 0 and a group cannot skip a code.
struct GroupCase {
    const char* name;
    TTextLookup lookup;
    std::vector<const char*> rows;
    const char* beyond;   // text for codes outside the group
};

class DeviceVocabularyGroup : public ::testing::TestWithParam<GroupCase> {};

// A lookup is checked twice: against each row by index, then against codes that have no row.
// DeviceBaud has seven rows, so codes 0 to 6 are compared with the table and 7 is the first code
// that must give the beyond text.
TEST_P(DeviceVocabularyGroup, RowsAndCodesBeyond) {
    const GroupCase& c = GetParam();
    for (size_t k = 0; k < c.rows.size(); ++k)
        EXPECT_EQ(c.lookup(int(k)), QString::fromUtf8(c.rows[k])) << "row " << k;
    // The first code past the last row catches an off-by-one bound, and the negative codes catch a
    // lookup that tests only the upper bound before indexing.
    for (int code : {int(c.rows.size()), int(c.rows.size()) + 1, 1000, INT_MAX, -1, INT_MIN})
        EXPECT_EQ(c.lookup(code), QString::fromUtf8(c.beyond)) << "code " << code;
}

const char kNotUnderstood[] = "Не понял";

// Row order is the contract here: swapping two rows changes which code each text belongs to. Where
// kNotUnderstood is also the last row, that code and those past it read the same. UnitSymbols
// likewise ends in two empty rows that match its empty beyond text.
const GroupCase kGroupCases[] = {
    {"DeviceBaud", DeviceBaudText,
     {"9600", "19200", "38400", "57600", "115200", "230400", kNotUnderstood}, kNotUnderstood},
    {"DeviceParity", DeviceParityText, {"NONE", "EVEN", "ODD", kNotUnderstood}, kNotUnderstood},
    {"DeviceStopBits", DeviceStopBitsText, {"1b", "2b", "1b5", kNotUnderstood}, kNotUnderstood},
    {"PortParity", PortParityText, {"NONE", "ODD", "EVEN", kNotUnderstood}, kNotUnderstood},
    {"PortStopBits", PortStopBitsText, {"1b", "1b5", "2b", kNotUnderstood}, kNotUnderstood},
    {"LogLimits", LogLimitText,
     {"Без ограничений", "1000", "2000", "4000", "8000", "16000"}, ""},
    {"UnitSymbols", UnitSymbol,
     {"В", "А", "Вт", "Вар", "Гц", "°C", "А*ч", "Вт*ч", "", ""}, ""},
    {"ScanDeviceTypes", ScanDeviceTypeName,
     {"КМУ", "Пульт управления", "Сетевое ЗУ", "ИБП типа ВК", "Солнечное ЗУ", "ИБП типа ТРН",
      "Не опознано"},
     "Не опознано"},
};

// The name replaces the default numeric suffix of each test, so it must be unique within the table
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Groups, DeviceVocabularyGroup, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DeviceVocabulary, BaudValuesMatchTheirTexts) {
    // The loop stops at 5 because code 6 has a text row but no rate; its value is 0, as for codes
    // outside the group.
    for (int code = 0; code <= 5; ++code)
        EXPECT_EQ(QString::number(DeviceBaudValue(code)), DeviceBaudText(code)) << code;
    for (int code : {6, 9, INT_MAX, -1, INT_MIN}) EXPECT_EQ(DeviceBaudValue(code), 0) << code;
}

// A shown name maps back to its code: "9600" is baud code 0, not 9600.
TEST(DeviceVocabulary, LineSettingNamesMapBackToTheirCodes) {
    // Field 1 selects baud, 2 parity and 3 stop bits, and other fields give -1. Letter case is
    // ignored, so "none" finds code 0 and "2B" finds code 1. The text for an unknown code is not
    // accepted as a name, although the parity table shows it at code 3.
    const struct {
        int field;
        const char* text;
        int code;
    } cases[] = {{1, "9600", 0}, {1, "230400", 5}, {1, "115200", 4}, {2, "none", 0}, {2, "EVEN", 1},
                 {2, "ODD", 2},  {3, "1b", 0},     {3, "2B", 1},      {3, "1b5", 2},  {1, "4800", -1},
                 {2, "Не понял", -1}, {3, "3", -1}, {0, "9600", -1},  {4, "NONE", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLineCodeByName(c.field, QString::fromUtf8(c.text)), c.code) << c.field << " " << c.text;
}

TEST(DeviceVocabulary, LogLimitValuesMatchTheirTexts) {
    EXPECT_EQ(LogLimitValue(0), 0u);   // no limit
    // Counting starts at 1 because the text of code 0 is words, not a number that could be
    // compared.
    for (int k = 1; k < kLogLimitCount; ++k)
        EXPECT_EQ(QString::number(LogLimitValue(k)), LogLimitText(k)) << k;
    // An invalid code gives the same 0 as "no limit", so the value alone does not tell the two
    // apart.
    for (int k : {kLogLimitCount, -1, INT_MAX}) EXPECT_EQ(LogLimitValue(k), 0u) << k;
}

// The same number means different things in the two encodings: parity 1 is EVEN for a device but
// ODD for a port, and stop bits 2 is "1b5" against "2b". A code must be translated before it
// crosses from one to the other.
TEST(DeviceVocabulary, DeviceAndPortEncodingsDiffer) {
    EXPECT_EQ(DeviceParityText(1), QString("EVEN"));
    EXPECT_EQ(PortParityText(1), QString("ODD"));
    EXPECT_EQ(DeviceStopBitsText(2), QString("1b5"));
    EXPECT_EQ(PortStopBitsText(2), QString("2b"));
    EXPECT_EQ(DeviceBaudText(9), QString::fromUtf8(kNotUnderstood));
}

// ---------------------------------------------------------------------------
// Scan baud codes.

TEST(DeviceVocabularyScanBaud, CodesAndRates) {
    const struct {
        int32_t baud;
        int code;
    } scanRates[] = {{9600, 0}, {19200, 1}, {38400, 2}, {57600, 3}, {115200, 4}};
    for (const auto& r : scanRates) {
        EXPECT_EQ(BaudToCode(r.baud), r.code) << r.baud;
        EXPECT_EQ(CodeToBaud(r.code), r.baud) << r.code;
    }
    // Unknown rates fall back to code 0, which is also the code of 9600. 230400 is therefore lost
    // here, though it is device baud code 5: it becomes 0 and comes back as 9600.
    for (int32_t other : {230400, 4800, 0, -19200, INT32_MAX}) EXPECT_EQ(BaudToCode(other), 0) << other;
    for (int other : {5, 6, -1, INT_MAX, INT_MIN}) EXPECT_EQ(CodeToBaud(other), 9600) << other;
}

// ---------------------------------------------------------------------------
// Calendar.

struct CalendarCase {
    const char* name;
    // Counted from 2000-01-01 00:00:00 and unsigned, which carries the range into 2136.
    uint32_t seconds;
    TDeviceDateTime when;
};

class DeviceCalendarFixed : public ::testing::TestWithParam<CalendarCase> {};

// For 2000-02-29 12:34:56, 59 full days give 5097600 seconds and the time of day adds 45296,
// making 5142896. The reverse conversion must recover each field from that number, including
// weekday 1, Tuesday.
TEST_P(DeviceCalendarFixed, BothDirections) {
    const CalendarCase& c = GetParam();
    const TDeviceDateTime& w = c.when;
    EXPECT_EQ(DateTimeToDeviceSeconds(w.year, w.month, w.day, w.weekday, w.hour, w.minute, w.second),
              c.seconds);
    // The weekday argument is not used.
    EXPECT_EQ(DateTimeToDeviceSeconds(w.year, w.month, w.day, 99, w.hour, w.minute, w.second),
              c.seconds);
    const TDeviceDateTime t = DeviceSecondsToDateTime(c.seconds);
    EXPECT_EQ(t.year, w.year);
    EXPECT_EQ(t.month, w.month);
    EXPECT_EQ(t.day, w.day);
    EXPECT_EQ(t.weekday, w.weekday);
    EXPECT_EQ(t.hour, w.hour);
    EXPECT_EQ(t.minute, w.minute);
    EXPECT_EQ(t.second, w.second);
}

// Weekdays: 0 Monday .. 6 Sunday.
const CalendarCase kCalendarCases[] = {
    {"Epoch", 0, {2000, 1, 1, 5, 0, 0, 0}},
    {"LeapDay2000", 5142896, {2000, 2, 29, 1, 12, 34, 56}},
    {"EndOf2000", 31622399, {2000, 12, 31, 6, 23, 59, 59}},   // 366 days
    {"Mar2023", 732499199, {2023, 3, 18, 5, 23, 59, 59}},
    {"LeapDay2024", 762480000, {2024, 2, 29, 3, 0, 0, 0}},
    {"Feb2100NotLeap", 3160857599u, {2100, 2, 28, 6, 23, 59, 59}},
    {"Mar2100", 3160857600u, {2100, 3, 1, 0, 0, 0, 0}},
    {"LargestTime", 4294967295u, {2136, 2, 7, 1, 6, 28, 15}},
};

INSTANTIATE_TEST_SUITE_P(Dates, DeviceCalendarFixed, ::testing::ValuesIn(kCalendarCases),
                         [](const ::testing::TestParamInfo<CalendarCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DeviceCalendar, TimesOutsideTheRangeWrapModulo32Bits) {
    // One second before the epoch is -1, which becomes 4294967295 in 32 bits, the same value as
    // the last moment in 2136. Callers cannot detect an out-of-range date from the result.
    EXPECT_EQ(DateTimeToDeviceSeconds(1999, 12, 31, 0, 23, 59, 59), 4294967295u);
    EXPECT_EQ(DateTimeToDeviceSeconds(2136, 2, 7, 0, 6, 28, 16), 0u);
    // Fields beyond their range simply add up.
    EXPECT_EQ(DateTimeToDeviceSeconds(2000, 1, 1, 0, 25, 61, 61), 25u * 3600 + 61 * 60 + 61);
    EXPECT_EQ(DateTimeToDeviceSeconds(2000, 1, 32, 0, 0, 0, 0), DateTimeToDeviceSeconds(2000, 2, 1, 0, 0, 0, 0));
}

TEST(DeviceCalendar, ExtremeArgumentsStayDefined) {
    // Run under the undefined-behaviour sanitizer: no signed overflow anywhere.
    for (int v : {INT_MIN, INT_MIN + 1, -1, INT_MAX - 1, INT_MAX}) {
        // Each field takes the extreme value at once; the calls below then put it in the month or
        // the year alone, with ordinary values elsewhere. Those results are discarded because only
        // the arithmetic is under test.
        const uint32_t a = DateTimeToDeviceSeconds(v, v, v, v, v, v, v);
        EXPECT_EQ(a, DateTimeToDeviceSeconds(v, v, v, 0, v, v, v));
        DateTimeToDeviceSeconds(2000, v, 1, 0, 0, 0, 0);
        DateTimeToDeviceSeconds(v, 1, 1, 0, 0, 0, 0);
    }
}

// Every day of the devices' range against Qt's calendar.
TEST(DeviceCalendar, EveryDayMatchesQtCalendar) {
    const QDate epoch(2000, 1, 1);
    const QDate last(2136, 2, 7);
    int checked = 0;
    for (QDate d = epoch; d <= last; d = d.addDays(1), ++checked) {
        // The day count is made unsigned before multiplying: from day 24856 on, the product no
        // longer fits a signed 32-bit int. The last day, 49710, gives 4294944000, which still fits
        // unsigned.
        const uint32_t seconds = uint32_t(epoch.daysTo(d)) * 86400u;
        ASSERT_EQ(DateTimeToDeviceSeconds(d.year(), d.month(), d.day(), 0, 0, 0, 0), seconds)
            << d.toString(Qt::ISODate).toStdString();
        const TDeviceDateTime t = DeviceSecondsToDateTime(seconds);
        ASSERT_EQ(QDate(t.year, t.month, t.day), d) << seconds;
        // Qt numbers Monday 1 to Sunday 7, the device 0 to 6, hence the subtraction.
        ASSERT_EQ(t.weekday, d.dayOfWeek() - 1) << d.toString(Qt::ISODate).toStdString();
    }
    // Both end dates count, so 49710 days apart makes 49711 checks. This also fails if the loop
    // never ran.
    EXPECT_EQ(checked, 49711);
}

// A spread of device times over the whole range, with the seconds just before
// and at midnight: Qt's UTC arithmetic agrees and the conversion round-trips.
TEST(DeviceCalendar, RoundTripOverTheRange) {
    // UTC keeps daylight saving shifts out of the comparison.
    const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    std::vector<uint32_t> samples;
    // The counter is 64-bit because a 32-bit one would wrap before exceeding the limit and never
    // end. The step of 601306 seconds is 3494 short of a week, so the time of day moves between
    // samples.
    for (uint64_t s = 0; s <= 0xFFFFFFFFull; s += 85899 * 7 + 13) samples.push_back(uint32_t(s));
    for (uint64_t day = 1; day < 49711; day += 997) {
        samples.push_back(uint32_t(day * 86400 - 1));
        samples.push_back(uint32_t(day * 86400));
    }
    // The stride does not land on the top of the range, so the last two values are added by hand.
    samples.push_back(0xFFFFFFFFu);
    samples.push_back(0xFFFFFFFEu);
    for (uint32_t s : samples) {
        const TDeviceDateTime t = DeviceSecondsToDateTime(s);
        const QDateTime q = epoch.addSecs(qint64(s));
        ASSERT_EQ(QDate(t.year, t.month, t.day), q.date()) << s;
        ASSERT_EQ(QTime(t.hour, t.minute, t.second), q.time()) << s;
        ASSERT_EQ(t.weekday, q.date().dayOfWeek() - 1) << s;
        ASSERT_EQ(DateTimeToDeviceSeconds(t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second), s);
    }
}

}  // namespace
}  // namespace kelvora
