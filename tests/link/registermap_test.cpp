// Register maps: creation, availability, decoding of received registers and
// the write-acknowledgement check.
#include <gtest/gtest.h>

#include "devices/charger/ferrant.h"
#include "devices/inverter/vk5170.h"
#include "link/registermap.h"
#include "link/registercodec.h"

namespace kelvora {
namespace {

// A failed creation is only recorded here, and the map is returned all the same. The final false
// builds a map without polling suspension; the suspend test passes true and then has a bootLoader
// to work with.
TRegisterMapRef MakeMap(std::vector<TRegisterBlockDef> defs) {
    TRegisterMapRef map;
    EXPECT_TRUE(RegisterMapCreate(map, kKindCharger, 64, defs.data(), uint16_t(defs.size()), false));
    return map;
}

TEST(RegisterMap, CreateZeroesEverythingAndSetAddressNeedsAMap) {
    // The block has 20 registers, read at most 10 and written at most 5 at a time: 20 bits need 3
    // bitmap bytes, and the requests come to 20 / 10 = 2 and 20 / 5 = 4.
    auto map = MakeMap({{kBlockReadWrite, kBlockCyclic, 0x0600, 20, 10, 5}});
    const TRegisterBlock& b = map->blocks[0];
    EXPECT_EQ(b.bitmapBytes, 3);
    EXPECT_EQ(b.readRequests, 2);
    EXPECT_EQ(b.writeRequests, 4);
    EXPECT_EQ(b.valuesRead, std::vector<uint16_t>(20, 0));
    EXPECT_EQ(map->exchange.flags, 0);
    EXPECT_TRUE(RegisterMapSetAddress(map, 12));
    EXPECT_EQ(map->address, 12);
    TRegisterMapRef none;
    EXPECT_FALSE(RegisterMapSetAddress(none, 12));
}

TEST(RegisterMap, AvailabilityFollowsTheNoLinkBit) {
    auto map = MakeMap({{kBlockRead, kBlockCyclic, 0, 4, 4, 4}});
    uint8_t flags = 0, changed = 0;
    const TDataAvailability data{&flags, &changed};
    map->exchange.flags |= kExchNoLink;
    EXPECT_FALSE(UpdateAvailability(*map, data));
    EXPECT_EQ(flags & kDataUnavailable, kDataUnavailable);
    // The changed byte reports the transition, not the state: it is 1 on the call that sees the
    // link lost or regained and falls back to 0 when a call finds nothing new.
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(UpdateAvailability(*map, data));
    EXPECT_EQ(changed, 0);
    map->exchange.flags &= uint8_t(~kExchNoLink);
    EXPECT_TRUE(UpdateAvailability(*map, data));
    EXPECT_EQ(flags & kDataUnavailable, 0);
    EXPECT_EQ(changed, 1);
}

TEST(RegisterMap, DecodeConvertsOnlyReceivedRegisters) {
    auto map = MakeMap({{kBlockRead, kBlockCyclic, 0, 16, 16, 16}});
    std::vector<TRegisterDescriptor> rows;
    for (uint16_t i = 0; i < 16; ++i) rows.push_back({i, i, 4, 1, 0});
    // Row 14 names the low word and row 15 the high word, so raw values 0x010E and 0x010F read
    // back through row 15 as 0x010F010E.
    rows[14] = {14, 14, 3, 0, 0};   // a 32-bit pair, low word first
    rows[15] = {15, 15, 9, 3, 0};
    TRegisterBlock& b = map->blocks[0];
    // The fill pattern differs from every raw value stored below, so a register converted without
    // its received bit would show up in the image.
    std::vector<uint16_t> image(16, 0xEEEE);
    for (uint16_t i = 8; i < 16; ++i) {
        b.valuesRead[i] = uint16_t(0x100 + i);
        BitSet(b.received, i);
    }
    DecodeReceivedRegisters(*map, rows.data(), image.data());
    for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(image[i], 0xEEEE) << i;
    for (uint16_t i = 8; i < 14; ++i) EXPECT_EQ(image[i], 0x100 + i) << i;
    uint64_t pair = 0;
    ASSERT_TRUE(GetRegisterValue(image.data(), 16, 15, rows[15], pair));
    EXPECT_EQ(pair, 0x010F010Eu);
    // Decoding consumes the received bits, so a second pass would not convert the same values
    // again.
    for (uint16_t i = 0; i < 16; ++i) EXPECT_FALSE(BitTest(b.received, i)) << i;
}

struct TCheckCase {
    const char* name;
    std::vector<uint8_t> requested, acknowledged;
    int16_t exception;
    uint16_t code, count;
};

class RegisterMapCheckWrite : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(RegisterMapCheckWrite, Codes) {
    const TCheckCase& c = GetParam();
    // Every bitmap bit stands for a register, and with eight registers to a write each bitmap byte
    // matches one request. The expected count follows that: FF 00 0F fully acknowledged gives 2,
    // because the empty middle byte is not counted.
    auto map = MakeMap({{kBlockReadWrite, 0, 0, uint16_t(c.requested.size() * 8), 8, 8}});
    map->blocks[0].requested = c.requested;
    map->blocks[0].acknowledged = c.acknowledged;
    map->blocks[0].writeException = c.exception;
    // The odd start value proves that the check sets the count itself, even when nothing was
    // requested.
    uint16_t count = 99;
    EXPECT_EQ(CheckWrite(*map, 0, count), c.code);
    EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterMapCheckWrite,
    ::testing::Values(TCheckCase{"nothing_requested", {0, 0, 0}, {0, 0, 0}, 0, 0, 0},
                      TCheckCase{"all_acknowledged", {0xFF, 0, 0x0F}, {0xFF, 0, 0xFF}, 0, 1, 2},
                      TCheckCase{"first_incomplete", {0xFF, 0xFF}, {0x7F, 0xFF}, 0, 2, 0},
                      TCheckCase{"later_incomplete", {0xFF, 0xFF}, {0xFF, 0x01}, 0, 3, 1},
                      TCheckCase{"exception", {0x00, 0x03}, {0x00, 0x03}, 2, 4, 0},
                      TCheckCase{"exception_before_incomplete", {0x01, 0x01}, {0x00, 0x01}, 2, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterMap, MarkBlockForWriteMarksEveryRegisterOnce) {
    // Eleven registers fill one bitmap byte and three bits of the next, hence FF 07; the five
    // spare bits must stay clear.
    auto map = MakeMap({{kBlockReadWrite, 0, 0, 11, 11, 11}});
    TRegisterBlock& b = map->blocks[0];
    b.acknowledged = {0xFF, 0xFF};
    MarkBlockForWrite(b);
    EXPECT_EQ(b.requested, (std::vector<uint8_t>{0xFF, 0x07}));
    EXPECT_EQ(b.toWrite, (std::vector<uint8_t>{0xFF, 0x07}));
    EXPECT_EQ(b.acknowledged, (std::vector<uint8_t>{0, 0}));
    EXPECT_TRUE(b.flags & kBlockWritePending);
}

TEST(RegisterMap, SuspendAndResumeRestoreCreationFlags) {
    std::vector<TRegisterBlockDef> defs = {{kBlockRead, kBlockCyclic, 0, 4, 4, 4}, {kBlockWrite, 0, 0x10, 3, 3, 3}};
    TRegisterMapRef map;
    ASSERT_TRUE(RegisterMapCreate(map, kKindInverter, 3, defs.data(), 2, true));
    map->bootLoader->pendingSteps = 0x21;
    // This flag is set after creation, so suspending has to drop the pending write as well as the
    // creation flags.
    map->blocks[1].flags |= kBlockWritePending;
    ASSERT_TRUE(RegisterMapSuspendPolling(map.get()));
    for (const auto& b : map->blocks) {
        EXPECT_EQ(b.kind, kBlockSuspended);
        EXPECT_EQ(b.flags, 0);
    }
    EXPECT_EQ(map->bootLoader->pendingSteps, 0);
    ASSERT_TRUE(RegisterMapResumePolling(map.get()));
    EXPECT_EQ(map->blocks[0].kind, kBlockRead);
    EXPECT_EQ(map->blocks[0].flags, kBlockCyclic);
    EXPECT_EQ(map->blocks[1].kind, kBlockWrite);
    auto plain = MakeMap({{kBlockRead, kBlockCyclic, 0, 4, 4, 4}});
    EXPECT_FALSE(RegisterMapSuspendPolling(plain.get()));
}

}  // namespace
}  // namespace kelvora
