// The devsim inverter: its registers come from the inverter's block table;
// it answers with plausible live values, keeps settings, carries out commands
// and takes new RS-485 settings at once.
#include <gtest/gtest.h>

#include "devices/inverter/vk5170.h"
#include "devsim/profiles.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using kelvora::test::Bytes;

// A write request (no CRC) of the given registers.
Frame Write(uint8_t address, uint16_t first, std::vector<uint16_t> values) {
    Frame f{address, 0x10, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(values.size()), uint8_t(2 * values.size())};
    for (uint16_t v : values) {
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v));
    }
    return f;
}

Frame WriteAck(uint8_t address, uint16_t first, uint16_t count) {
    return Frame{address, 0x10, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(count)};
}

TEST(ProfileInverter, RegistersFollowTheBlockTable) {
    auto d = MakeDevice("inverter", 3);
    ASSERT_TRUE(d);
    for (const TRegisterBlockDef& b : kVk5170Blocks) {
        for (uint16_t i = 0; i < b.count; ++i) {
            ASSERT_TRUE(d->HasRegister(uint16_t(b.firstRegister + i))) << b.firstRegister + i;
            EXPECT_EQ(d->IsWritable(uint16_t(b.firstRegister + i)), (b.kind & kBlockWrite) != 0);
        }
    }
    EXPECT_FALSE(d->HasRegister(0x000D));
    EXPECT_EQ(d->Register(0x0002), 2015);
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        const auto& row = Vk5170RegisterDescriptors[kVk5170Config][i];
        const uint16_t v = d->Register(uint16_t(0x3600 + i));
        EXPECT_EQ(v, Vk5170DefaultSettings[i]) << i;
        // Every default lies within the device's own limits.
        if (row.valueType == kTypeS16) {
            EXPECT_GE(int16_t(v), int16_t(d->Register(uint16_t(0x3700 + i)))) << i;
            EXPECT_LE(int16_t(v), int16_t(d->Register(uint16_t(0x3800 + i)))) << i;
        } else {
            EXPECT_GE(v, d->Register(uint16_t(0x3700 + i))) << i;
            EXPECT_LE(v, d->Register(uint16_t(0x3800 + i))) << i;
        }
    }
    const Frame reply = *d->Answer(Bytes({0x03, 0x03, 0x07, 0x00, 0x00, 0x1A}));
    ASSERT_EQ(reply.size(), 3u + 52u);
    const uint16_t inputVoltage = uint16_t((reply[3] << 8) | reply[4]);
    EXPECT_NEAR(inputVoltage, 23000, 300);
}

struct TCommandCase {
    const char* name;
    std::vector<uint16_t> command;   // code, parameter low, parameter high
    uint16_t reg, expected;          // a register the command changes
};
void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.name; }

class ProfileInverterCommand : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(ProfileInverterCommand, IsCarriedOutAndTheMailboxEmptied) {
    auto d = MakeInverterDevice(3);
    const auto& c = GetParam();
    EXPECT_EQ(d->Answer(Write(3, 0x000A, c.command)), WriteAck(3, 0x000A, 3));
    d->Answer(Bytes({0x03, 0x03, 0x00, 0x00, 0x00, 0x0D}));
    d->Answer(Bytes({0x03, 0x03, 0x07, 0x00, 0x00, 0x1A}));
    EXPECT_EQ(d->Register(c.reg), c.expected);
    EXPECT_EQ(d->Registers(0x000A, 3), (std::vector<uint16_t>{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ProfileInverterCommand,
    ::testing::Values(TCommandCase{"switch_off", {12, 0, 0}, 0x0007, 0x0000},
                      TCommandCase{"switch_on", {11, 0, 0}, 0x0007, 0x0008},
                      TCommandCase{"charging_current", {9, 2500, 0}, 0x0716, 2500},
                      TCommandCase{"charging_voltage", {10, 2900, 0}, 0x0717, 2900},
                      TCommandCase{"new_cycle", {13, 0, 0}, 0x0711, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileInverter, ClockIsSetByCommandAndRuns) {
    auto d = MakeInverterDevice(3);
    const uint32_t clock = DateTimeToDeviceSeconds(2023, 3, 18, 5, 14, 5, 9);
    d->Answer(Write(3, 0x000A, {3, uint16_t(clock & 0xFFFF), uint16_t(clock >> 16)}));
    d->Answer(Bytes({0x03, 0x03, 0x00, 0x00, 0x00, 0x0D}));
    const uint32_t read = d->Register(0x0008) | (uint32_t(d->Register(0x0009)) << 16);
    EXPECT_GE(read, clock);
    EXPECT_LE(read, clock + 5);
}

TEST(ProfileInverter, RefusesWhatTheDeviceCannotTake) {
    auto d = MakeInverterDevice(3);
    const Frame refused = ExceptionReply(3, 0x10, kExIllegalValue);
    EXPECT_EQ(d->Answer(Write(3, 0x000A, {7, 0, 0})), refused);            // no such command
    EXPECT_EQ(d->Answer(Write(3, 0x000A, {9, 9999, 0})), refused);         // current above its maximum
    EXPECT_EQ(d->Answer(Write(3, 0x3617, {50})), refused);                 // Charging_Current below its minimum
    EXPECT_EQ(d->Answer(Write(3, 0x362F, {uint16_t(-41)})), refused);      // Battery_UTD_Threshold below -40
    EXPECT_EQ(d->Answer(Write(3, 0x2001, {6})), refused);                  // baud code beyond 5
    EXPECT_EQ(d->Register(0x3617), 2000);
    EXPECT_EQ(d->Register(0x2001), 4);
    // A setting within its limits is stored and read back.
    EXPECT_EQ(d->Answer(Write(3, 0x362F, {uint16_t(-35)})), WriteAck(3, 0x362F, 1));
    EXPECT_EQ(d->Register(0x362F), uint16_t(-35));
}

TEST(ProfileInverter, Rs485SettingsTakeEffectOnceTheWholeBlockWasWritten) {
    auto d = MakeInverterDevice(3);
    // One register a request: the acknowledgements come from the old address,
    // and the device changes over only after the third.
    EXPECT_EQ(d->Answer(Write(3, 0x2000, {9})), WriteAck(3, 0x2000, 1));
    EXPECT_EQ(d->Address(), 3);
    EXPECT_EQ(d->Answer(Write(3, 0x2001, {1})), WriteAck(3, 0x2001, 1));
    EXPECT_EQ(d->Address(), 3);
    EXPECT_EQ(d->Line(), LineSettings{});
    EXPECT_EQ(d->Answer(Write(3, 0x2002, {0x0001})), WriteAck(3, 0x2002, 1));
    EXPECT_EQ(d->Address(), 9);
    EXPECT_EQ(d->Line(), (LineSettings{19200, 2}));
    // A refused register does not count; the whole block in one request does.
    EXPECT_EQ(d->Answer(Write(9, 0x2000, {0})), ExceptionReply(9, 0x10, kExIllegalValue));
    EXPECT_EQ(d->Answer(Write(9, 0x2000, {4, 4, 0x0000})), WriteAck(9, 0x2000, 3));
    EXPECT_EQ(d->Address(), 4);
    EXPECT_EQ(d->Line(), (LineSettings{115200, 1}));
}

// "inverter-own" differs from the factory settings in words 9, 10, 11 and
// 35 only, each within the device's own limits.
TEST(ProfileInverter, OwnSettingsDifferFromTheFactoryInFourWords) {
    auto d = MakeDevice("inverter-own", 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Registers(0x3609, 3), (std::vector<uint16_t>{7, 20, 25}));
    EXPECT_EQ(d->Register(0x3623), 45);
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        const uint16_t v = d->Register(uint16_t(0x3600 + i));
        if (i == 9 || i == 10 || i == 11 || i == 35) {
            EXPECT_NE(v, Vk5170DefaultSettings[i]) << i;
            EXPECT_GE(v, d->Register(uint16_t(0x3700 + i))) << i;
            EXPECT_LE(v, d->Register(uint16_t(0x3800 + i))) << i;
        } else {
            EXPECT_EQ(v, Vk5170DefaultSettings[i]) << i;
        }
    }
}

}  // namespace
}  // namespace kelvora::devsim
