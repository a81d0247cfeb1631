// The simulated version-4 cell monitor: every block of the unit's table,
// read-only; a journal header that matches its records; live measurements.
#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsv4.h"
#include "devsim/profiles.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using namespace std::chrono_literals;

// Reads the simulated version-4 cell monitor through Modbus frames without CRC and checks it
// against the unit's block table. Read turns a reply into words, high byte first, and gives an
// empty vector when the reply is missing or has another length, as an exception has. The tests
// then compare registers with each other: the journal header with its records, and the settings
// with their limits.
std::vector<uint16_t> Read(SimDevice& d, uint16_t first, uint16_t count) {
    const auto reply = d.Answer({d.Address(), 3, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(count)});
    std::vector<uint16_t> words;
    if (!reply || reply->size() != 3u + 2u * count) return words;
    for (uint16_t i = 0; i < count; ++i) words.push_back(uint16_t(((*reply)[3 + 2 * i] << 8) | (*reply)[4 + 2 * i]));
    return words;
}

TEST(DevSimCellMonitorV4, EveryBlockIsThereAndNothingIsWritable) {
    auto d = MakeDevice("bmsv4", 8);
    ASSERT_TRUE(d);
    for (const TRegisterBlockDef& b : kBmsv4Blocks) {
        const uint16_t last = uint16_t(b.firstRegister + b.count - 1);
        EXPECT_TRUE(d->HasRegister(b.firstRegister) && d->HasRegister(last)) << std::hex << b.firstRegister;
        EXPECT_FALSE(d->IsWritable(b.firstRegister) || d->IsWritable(last)) << std::hex << b.firstRegister;
    }
    // Settings, line settings and the command block refuse a write.
    for (const uint16_t reg : {0x2100, 0x2000, 0x000A}) {
        // A complete write of the value 1 to one register, so the refusal is due to the address
        // and not to the form of the frame.
        const auto reply = d->Answer({8, 0x10, uint8_t(reg >> 8), uint8_t(reg), 0, 1, 2, 0, 1});
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (Frame{8, 0x90, kExIllegalAddress})) << std::hex << reg;
    }
}

TEST(DevSimCellMonitorV4, JournalHeaderCountsItsRecords) {
    auto d = MakeCellMonitorV4Device(8);
    const auto header = Read(*d, 0xC000, 4);
    ASSERT_EQ(header.size(), 4u);
    const uint16_t count = header[0];
    ASSERT_GT(count, 0);
    ASSERT_LE(count, kBmsv4JournalRecords);
    // RecordLast is an index from zero, hence one less than the count.
    EXPECT_EQ(header[2], count - 1);   // RecordLast
    // Records of 4 words follow the 4-word header, so record k starts at 0xC004 + 4k; the one at
    // index `count` must still be empty.
    const auto last = Read(*d, uint16_t(0xC004 + 4 * (count - 1)), 4);
    EXPECT_NE(last, std::vector<uint16_t>(4, 0xFFFF));
    EXPECT_EQ(Read(*d, uint16_t(0xC004 + 4 * count), 4), std::vector<uint16_t>(4, 0xFFFF));
}

TEST(DevSimCellMonitorV4, MeasurementsMoveAndSettingsLieWithinTheirLimits) {
    auto d = MakeCellMonitorV4Device(8);
    const auto current = Read(*d, 0x010E, 2);
    EXPECT_TRUE(test::WaitUntil([&] { return Read(*d, 0x010E, 2) != current; }, 3s));
    EXPECT_EQ(Read(*d, 0x010A, 1).at(0), 24);
    // Lower and upper limits mirror the settings at distances of 0x100 and 0x200.
    const auto settings = Read(*d, 0x2150, 3);   // CovTrh, CovRecovery, CovTime
    const auto minima = Read(*d, 0x2250, 3);
    const auto maxima = Read(*d, 0x2350, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(minima[i], settings[i]) << i;
        EXPECT_GE(maxima[i], settings[i]) << i;
    }
}

}  // namespace
}  // namespace kelvora::devsim
