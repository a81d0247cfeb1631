// Duration and hexadecimal texts of the panels, and keeping a dialog inside
// a monitor's work area.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/textformat.h"

namespace kelvora {
namespace {

QString Two(int v) { return QString::number(v).rightJustified(2, '0'); }

TEST(Compil, DurationTextsOfKnownSpans) {
    struct Case { double days; const char* dhm; const char* ms; };
    const Case cases[] = {
        {0.0, "00.00:00", "00.00"},
        {1.5, "01.12:00", "00.00"},
        {2.0 + 3.0 / 24, "02.03:00", "00.00"},
        {75.0 / 86400, "00.00:01", "01.15"},
        {3725.0 / 86400, "00.01:02", "02.05"},         // the hour is not shown in minutes.seconds
        {65535.0 / 1440, "45.12:15", "15.00"},          // the largest minute register
        {100.0, "100.00:00", "00.00"},                  // days beyond two digits keep all digits
        {59.9996 / 86400, "00.00:01", "01.00"},         // rounded to the millisecond
        {-1.5, "-01.12:00", "-00.00"},
        {std::nan(""), "00.00:00", "00.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(FormatDurationDHM(c.days), QString::fromUtf8(c.dhm));
        EXPECT_EQ(FormatDurationMS(c.days), QString::fromUtf8(c.ms));
    }
    // Out of any countable range: a text, not undefined behaviour.
    EXPECT_FALSE(FormatDurationDHM(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(FormatDurationMS(-1e300).isEmpty());
}

// Every value a 16-bit minute or second register can hold, converted to days
// as the panels do, comes out exact (1/1440 and 1/86400 are not exact in binary).
TEST(Compil, EveryRegisterValueSplitsExactly) {
    for (int v = 0; v <= 0xFFFF; ++v) {
        const QString dhm = Two(v / 1440) + '.' + Two(v / 60 % 24) + ':' + Two(v % 60);
        ASSERT_EQ(FormatDurationDHM(v / 1440.0), dhm) << v << " minutes";
        const QString ms = Two(v / 60 % 60) + '.' + Two(v % 60);
        ASSERT_EQ(FormatDurationMS(v / 86400.0), ms) << v << " seconds";
    }
}

TEST(Compil, ByteToHexText) {
    EXPECT_EQ(ByteToHexText(10), "0x0A");
    EXPECT_EQ(ByteToHexText(300), "0x12C");
    EXPECT_EQ(ByteToHexText(0), "0x00");
    EXPECT_EQ(ByteToHexText(0xab), "0xAB");
    EXPECT_EQ(ByteToHexText(0xFFFF), "0xFFFF");
}

TEST(Compil, KeepInsideAreaPullsLeftAndUpOnly) {
    const QRect area(1920, 0, 1280, 984);   // second monitor, task bar at the bottom
    const QSize size(250, 160);
    struct Case { QPoint corner, expected; };
    const Case cases[] = {
        {{2000, 100}, {2000, 100}},    // fits
        {{3100, 100}, {2950, 100}},    // past the right edge: ends at it
        {{2000, 900}, {2000, 824}},    // past the bottom edge
        {{3199, 983}, {2950, 824}},    // both
        {{2950, 824}, {2950, 824}},    // ends exactly at the edges
        {{100, -50}, {100, -50}},      // left and top edges are not looked at
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepInsideArea(c.corner, size, area), c.expected)
            << c.corner.x() << "," << c.corner.y();
    }
}

}  // namespace
}  // namespace kelvora
