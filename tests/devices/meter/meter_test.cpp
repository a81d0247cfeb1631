// The test-only meter on the device bench without a wire: the bench takes a
// device from its records alone, in the slot after the program's last one.
#include <gtest/gtest.h>

#include "devicebench.h"
#include "testdevice/meter.h"

namespace kelvora {
namespace {

TEST(MeterOnTheBench, ItsBlocksArePolledAndDecodedInItsSlot) {
    test::TDeviceFixture<test::TMeterRecords> bus{test::TSimulated::Blocks};
    // The program's slots and the meter's.
    ASSERT_EQ(bus.table.maps.size(), kSlotCount + 1u);
    // Its map follows from its row alone: its kind, its two blocks, no boot loader.
    EXPECT_EQ(bus.Map().kind, 7);
    ASSERT_EQ(bus.Map().blocks.size(), 2u);
    EXPECT_EQ(bus.Map().blocks[0].firstRegister, 0x0100);
    EXPECT_EQ(bus.Map().blocks[1].firstRegister, 0x0200);
    EXPECT_EQ(bus.Map().blocks[1].count, 3);
    EXPECT_FALSE(bus.Map().bootLoader);
    EXPECT_EQ(bus.Map().address, 77);
    ASSERT_TRUE(bus.device->SetRegisters(0x0100, {231, 49, 1200, 9}));
    ASSERT_TRUE(bus.device->SetRegisters(0x0200, {77, 5, 2}));
    EXPECT_EQ(bus.data.flags, kDataUnavailable);
    EXPECT_EQ(bus.Run(2), 2);
    ASSERT_EQ(bus.sent.size(), 2u);
    // Address 77, read of four registers from 0x0100, then three from 0x0200.
    EXPECT_EQ(bus.sent[0].substr(0, 17), "4D 03 01 00 00 04");
    EXPECT_EQ(bus.sent[1].substr(0, 17), "4D 03 02 00 00 03");
    EXPECT_EQ(bus.data.measures, (std::array<uint16_t, 4>{231, 49, 1200, 9}));
    EXPECT_EQ(bus.data.settings, (std::array<uint16_t, 3>{77, 5, 2}));
    EXPECT_EQ(bus.data.flags, 0);
}

}  // namespace
}  // namespace kelvora
