// The simulated line of a table of device rows: every row's twin is a kind
// of the line, found through the row, so that a row more (the test-only
// meter) is a device more on the line without a word of the simulator's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "devsim/profiles.h"
#include "devsim/rowtwins.h"
#include "devsim/ptyline.h"
#include "lineclient.h"
#include "testdevice/meter.h"
#include "slottable.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using devsimtest::LineClient;
using kelvora::test::Bytes;
using kelvora::test::Hex;

TEST(RowTwins, EveryRowOfTheProgramAndTheMeterHasItsKind) {
    // The program's rows' kinds (a row without its kind here does not
    // compile), then the meter's.
    const auto programKinds = test::PerSlot<const char*>({"charger", "inverter", "bms", "bmsv4", "rcontrol", "ups"});
    const std::vector<SimulatedDevice> simulated = SimulatedDevices(test::kRowsWithMeter);
    ASSERT_EQ(simulated.size(), programKinds.size() + 1);
    for (size_t i = 0; i < simulated.size(); ++i) {
        EXPECT_STREQ(simulated[i].kind, i < programKinds.size() ? programKinds[i] : "test-meter");
        EXPECT_EQ(&simulated[i].profile, &test::kRowsWithMeter[i].profile);
    }
    // The program's own table has its rows; the meter is found in the table
    // that holds it.
    EXPECT_EQ(SimulatedDevices().size(), programKinds.size());
    EXPECT_FALSE(SimulatedDeviceOf(test::kMeterProfile));
    const auto meter = SimulatedDeviceOf(test::kMeterProfile, test::kRowsWithMeter);
    ASSERT_TRUE(meter);
    EXPECT_STREQ(meter->kind, "test-meter");
}

// Every row's twin at its default address on one line: the meter (address
// 77) answers its reads and takes its settings as any device does.
TEST(RowTwins, TheMeterAnswersOnTheLineBesideTheProgramsDevices) {
    PtyLine line;
    for (const TDeviceRow& row : test::kRowsWithMeter) {
        auto device = MakeDevice(row.twin, uint8_t(row.profile.defaultAddress));
        ASSERT_TRUE(device) << row.profile.identifier;
        line.AddDevice(device);
    }
    line.Start();
    LineClient client;
    ASSERT_TRUE(client.Open(line.Path())) << line.Path() << ": " << std::strerror(errno);

    // Measurements 230, 50, 1234, 7.
    EXPECT_EQ(Hex(client.Transact(Bytes({0x4D, 0x03, 0x01, 0x00, 0x00, 0x04, 0x4B, 0xF9}), 13)),
              Hex(Bytes({0x4D, 0x03, 0x08, 0x00, 0xE6, 0x00, 0x32, 0x04, 0xD2, 0x00, 0x07, 0xA1, 0x87})));
    // Settings 77, 4, 1.
    EXPECT_EQ(Hex(client.Transact(Bytes({0x4D, 0x03, 0x02, 0x00, 0x00, 0x03, 0x0A, 0x7F}), 11)),
              Hex(Bytes({0x4D, 0x03, 0x06, 0x00, 0x4D, 0x00, 0x04, 0x00, 0x01, 0xE9, 0xB9})));
    // Settings 78, 5, 2 written and read back.
    EXPECT_EQ(Hex(client.Transact(Bytes({0x4D, 0x10, 0x02, 0x00, 0x00, 0x03, 0x06, 0x00, 0x4E, 0x00, 0x05, 0x00,
                                         0x02, 0xFB, 0xFA}),
                                  8)),
              Hex(Bytes({0x4D, 0x10, 0x02, 0x00, 0x00, 0x03, 0x8F, 0xBC})));
    EXPECT_EQ(Hex(client.Transact(Bytes({0x4D, 0x03, 0x02, 0x00, 0x00, 0x03, 0x0A, 0x7F}), 11)),
              Hex(Bytes({0x4D, 0x03, 0x06, 0x00, 0x4E, 0x00, 0x05, 0x00, 0x02, 0xBC, 0x78})));
    // A register outside its two blocks: exception 02.
    EXPECT_EQ(Hex(client.Transact(Bytes({0x4D, 0x03, 0x03, 0x00, 0x00, 0x01, 0x8A, 0x42}), 5)),
              Hex(Bytes({0x4D, 0x83, 0x02, 0x01, 0x26})));
}

}  // namespace
}  // namespace kelvora::devsim
