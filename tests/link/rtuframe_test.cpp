// Modbus RTU frame layer: CRC, request frames, reply parser, no-reply count.
#include "link/rtuframe.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace kelvora {
namespace {

using test::Bytes;
using test::Hex;
using test::WithCrc;

// A block as the map builder makes it: every array sized exactly, so that a
// step past its end is a heap overflow the address sanitizer reports.
TRegisterBlock MakeBlock(uint16_t first, uint16_t count) {
    // All bitmaps and value arrays start zeroed, so a test sets only the bits it needs. The bitmap
    // size rounds up: 8 registers take 1 byte, 10 take 2 and 123 take 16.
    TRegisterBlock b;
    b.kind = kBlockReadWrite;
    b.firstRegister = first;
    b.count = count;
    b.bitmapBytes = uint16_t((count + 7) / 8);
    for (auto* bm : {&b.received, &b.requested, &b.toWrite, &b.acknowledged, &b.sending})
        *bm = std::vector<uint8_t>(b.bitmapBytes);
    b.valuesRead = std::vector<uint16_t>(count);
    b.valuesToWrite = std::vector<uint16_t>(count);
    return b;
}

TDeviceRegisterMap MakeMap(uint8_t address, std::initializer_list<std::pair<uint16_t, uint16_t>> blocks) {
    TDeviceRegisterMap m;
    m.address = address;
    for (auto [first, count] : blocks) m.blocks.push_back(MakeBlock(first, count));
    // The block count is kept apart from the vector and has to be set again whenever blocks are
    // added.
    m.blockCount = uint16_t(m.blocks.size());
    return m;
}

// Sets up the request that BuildRequest turns into a frame or that ParseReply matches a reply
// against. Only the in-flight flag is changed and the other exchange flags survive. Tests that go
// straight to the parser pass true; most of those that build a frame first pass false, so that the
// flag seen later comes from BuildRequest.
void SetExchange(TDeviceRegisterMap& m, uint8_t code, uint32_t first, uint16_t count, uint16_t block,
                 bool inFlight = true) {
    m.exchange.commandCode = code;
    m.exchange.firstRegister = first;
    m.exchange.registerCount = count;
    m.currentBlock = block;
    if (inFlight)
        m.exchange.flags |= kExchInFlight;
    else
        m.exchange.flags &= uint8_t(~kExchInFlight);
}

TFrameBuffer FrameOf(const std::vector<uint8_t>& bytes) {
    TFrameBuffer f;
    AppendFrameBytes(f, bytes.data(), bytes.size());
    return f;
}

std::vector<uint8_t> BytesOf(const TFrameBuffer& f) { return {f.data, f.data + f.length}; }

// Lists the set bits in ascending order, so expected lists must be ascending too. Spare bits at or
// above count are not looked at.
std::vector<int> SetBits(const std::vector<uint8_t>& bm, unsigned count) {
    std::vector<int> r;
    for (unsigned i = 0; i < count; ++i)
        if (BitTest(bm, i)) r.push_back(int(i));
    return r;
}

// Test handlers of the boot-loader frames; removed again by each test.
struct SpecialHandlers {
    // The handlers are registered as plain function pointers without an object, so what they
    // record has to be static and is reset by the constructor for each test.
    static inline int built = 0;
    static inline int parsed = 0;
    static inline bool parseResult = true;
    // 0xFF means that the parser has not run yet; the replies used here carry other codes.
    static inline uint8_t seenException = 0xFF;
    static bool Build(TDeviceRegisterMap& map, TFrameBuffer& frame) {
        ++built;
        if (map.exchange.commandCode == 34) return false;  // a step without a frame
        // The frame is four bytes long: the map's address, 0x30 and the two CRC bytes. The handler
        // appends the CRC itself, and the caller's checks expect it to be there.
        const std::vector<uint8_t> f = WithCrc(Bytes({map.address, 0x30}));
        std::memcpy(frame.data, f.data(), f.size());
        frame.length = uint16_t(f.size());
        return true;
    }
    static bool Parse(TDeviceRegisterMap& map, const TFrameBuffer&) {
        ++parsed;
        // Records the code at the moment of the call, which shows that ParseReply puts the reply's
        // exception code into the exchange before it asks the parser.
        seenException = map.exchange.exceptionCode;
        return parseResult;
    }
    SpecialHandlers() {
        built = parsed = 0;
        parseResult = true;
        seenException = 0xFF;
        SetBootLoaderFrameHandlers(&Build, &Parse);
    }
    // The registration outlives the object that made it. Without this reset, a later test that
    // expects no handlers would still reach these.
    ~SpecialHandlers() { SetBootLoaderFrameHandlers(nullptr, nullptr); }
};

// ---------------------------------------------------------------- CRC

TEST(ModbusCrc, KnownValues) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x4B37);
    // With a length of zero the pointer must not be read, and the result is the start value of the
    // CRC.
    EXPECT_EQ(Crc16Modbus(nullptr, 0), 0xFFFF);
    const auto req = Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(Crc16Modbus(req.data(), req.size()), 0x0A84);  // sent as 84 0A
}

TEST(ModbusCrc, MatchesBitwiseReferenceOnRandomData) {
    // The fixed seed gives the same 500 buffers on every run. Lengths run from 0 to 299, so the
    // empty buffer and sizes beyond a frame can both come up. The CRC goes out low byte first,
    // which is why the low half is compared with the first appended byte.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> b(rng() % 300);
        for (auto& x : b) x = uint8_t(rng());
        const auto framed = WithCrc(b);
        const uint16_t crc = Crc16Modbus(b.data(), b.size());
        ASSERT_EQ(crc & 0xFF, framed[b.size()]) << Hex(b);
        ASSERT_EQ(crc >> 8, framed[b.size() + 1]) << Hex(b);
        ASSERT_TRUE(CheckFrameCrc(framed.data(), framed.size()));
    }
}

// A CRC catches every single-bit error, so each of the 9 x 8 = 72 variants must fail, including
// those where the flipped bit lies in the CRC bytes themselves.
TEST(ModbusCrc, CheckRejectsEveryCorruption) {
    const auto good = WithCrc(Bytes({0x40, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}));
    ASSERT_TRUE(CheckFrameCrc(good.data(), good.size()));
    for (size_t byte = 0; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            auto bad = good;
            bad[byte] ^= uint8_t(1 << bit);
            EXPECT_FALSE(CheckFrameCrc(bad.data(), bad.size())) << "byte " << byte << " bit " << bit;
        }
    }
    auto swapped = good;
    // Puts the high CRC byte first, which must not pass. This works as a test only with a frame
    // whose two CRC bytes differ.
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    EXPECT_FALSE(CheckFrameCrc(swapped.data(), swapped.size()));
    // Too short to hold a CRC at all; two bytes FF FF are the CRC of nothing.
    EXPECT_FALSE(CheckFrameCrc(good.data(), 1));
    EXPECT_FALSE(CheckFrameCrc(good.data(), 0));
    const auto empty = Bytes({0xFF, 0xFF});
    EXPECT_TRUE(CheckFrameCrc(empty.data(), 2));
}

// ---------------------------------------------------------------- frame buffers

TEST(ModbusFrameBuffer, AppendDropsWhatDoesNotFit) {
    TFrameBuffer f;
    std::vector<uint8_t> chunk(100);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i);
    AppendFrameBytes(f, chunk.data(), chunk.size());
    AppendFrameBytes(f, chunk.data(), chunk.size());
    EXPECT_EQ(f.length, 200);
    // Only the first 56 bytes of this third chunk find room, at indices 200 to 255, so the last
    // byte kept is 55. The rest is dropped without a sign to the caller, and a further append
    // changes nothing.
    AppendFrameBytes(f, chunk.data(), chunk.size());
    EXPECT_EQ(f.length, kFrameCapacity);
    EXPECT_EQ(f.data[199], 99);
    EXPECT_EQ(f.data[200], 0);
    EXPECT_EQ(f.data[255], 55);
    AppendFrameBytes(f, chunk.data(), chunk.size());
    EXPECT_EQ(f.length, kFrameCapacity);

    TFrameBuffer small;
    // The limit is the capacity field, not the size of the array behind it: after seven bytes,
    // three of the next seven still fit.
    small.capacity = 10;
    AppendFrameBytes(small, chunk.data(), 7);
    AppendFrameBytes(small, chunk.data() + 50, 7);
    EXPECT_EQ(BytesOf(small), Bytes({0, 1, 2, 3, 4, 5, 6, 50, 51, 52}));
}

// A reset also puts a reduced capacity back to the full one. The fourth buffer lies past the given
// count of 3 and must keep both its length and its capacity.
TEST(ModbusFrameBuffer, ResetTouchesOnlyTheGivenBuffers) {
    TFrameBuffer bufs[4];
    for (auto& b : bufs) {
        b.length = 33;
        b.capacity = 12;
    }
    ResetFrameBuffers(bufs, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bufs[i].length, 0);
        EXPECT_EQ(bufs[i].capacity, kFrameCapacity);
    }
    EXPECT_EQ(bufs[3].length, 33);
    EXPECT_EQ(bufs[3].capacity, 12);
}

// ---------------------------------------------------------------- requests

TEST(ModbusRequest, ReadFrameByteExact) {
    TFrameBuffer f;
    // Start register and quantity go out high byte first (06 00, 00 08), the CRC low byte first.
    BuildReadRequest(0x40, 0x0600, 8, f);
    EXPECT_EQ(Hex(BytesOf(f)), "40 03 06 00 00 08 4B 95");
}

TEST(ModbusRequest, WriteFrameByteExactAndMarks) {
    TRegisterBlock b = MakeBlock(0x1FFE, 8);
    // Register 0x2000 is index 2 of a block that starts at 0x1FFE, so the frame must carry indices
    // 2 to 4. The neighbours hold distinct patterns, and an offset error would put one of them
    // into the frame. Length: 7 bytes of header, 6 of data and 2 of CRC make 15.
    b.valuesToWrite = {0xAAAA, 0xBBBB, 0x0003, 0x0001, 0x0100, 0xCCCC, 0xDDDD, 0xEEEE};
    b.toWrite = {0xFF};
    b.acknowledged = {0xFF};
    TFrameBuffer f;
    ASSERT_TRUE(BuildWriteRequest(3, 0x2000, 3, f, b));
    EXPECT_EQ(Hex(BytesOf(f)), "03 10 20 00 00 03 06 00 03 00 01 01 00 5E 52");
    EXPECT_EQ(f.length, 15);
    // Registers 2..4 of the block went into the frame.
    EXPECT_EQ(SetBits(b.toWrite, 8), (std::vector<int>{0, 1, 5, 6, 7}));
    // Building moves the marks from toWrite to sending and clears the old acknowledgement of the
    // same registers. The reply or a time-out later decides where the sending marks go.
    EXPECT_EQ(SetBits(b.sending, 8), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(SetBits(b.acknowledged, 8), (std::vector<int>{0, 1, 5, 6, 7}));
}

// The block covers 0x0100 to 0x0109. A write of 3 from 0x0108 would end at 0x010A, one too far.
// With a count of 0xFFFF the end comes to 0x100FF, which 16-bit arithmetic would wrap to 0x00FF
// and so let through a plain end check.
TEST(ModbusRequest, WriteOutsideTheBlockBuildsNothing) {
    struct Case {
        const char* name;
        uint16_t first;
        uint16_t count;
    } cases[] = {
        {"starts_before", 0x00FF, 2}, {"ends_after", 0x0108, 3},   {"starts_after", 0x010A, 1},
        {"count_zero", 0x0100, 0},    {"count_124", 0x0100, 124}, {"count_huge", 0x0100, 0xFFFF},
    };
    for (const Case& c : cases) {
        TRegisterBlock b = MakeBlock(0x0100, 10);
        b.toWrite = {0xFF, 0x03};
        TFrameBuffer f;
        // A leftover length, so that the test sees the refused build empty the frame; a caller
        // that ignored the result would otherwise still hold old bytes.
        f.length = 5;
        EXPECT_FALSE(BuildWriteRequest(1, c.first, c.count, f, b)) << c.name;
        EXPECT_EQ(f.length, 0) << c.name;
        EXPECT_EQ(b.toWrite, Bytes({0xFF, 0x03})) << c.name;
        EXPECT_EQ(SetBits(b.sending, 10), std::vector<int>{}) << c.name;
    }
    // The largest write that fits a frame: 123 registers, 255 bytes.
    TRegisterBlock big = MakeBlock(0, 123);
    TFrameBuffer f;
    ASSERT_TRUE(BuildWriteRequest(1, 0, 123, f, big));
    EXPECT_EQ(f.length, 255);
    // The byte count is 2 x 123 = 246; with 7 bytes before the data and 2 of CRC after it the
    // frame comes to 255.
    EXPECT_EQ(f.data[6], 246);
    EXPECT_TRUE(CheckFrameCrc(f.data, f.length));
}

struct BuildCase {
    const char* name;
    uint8_t code;
    // The exchange holds 32 bits here while a register frame carries 16. A read sends the low
    // half, whereas a write with anything above 0xFFFF is refused.
    uint32_t first;
    uint16_t count;
    uint16_t block;
    bool built;
    const char* frame;  // expected bytes before the CRC; nullptr: not checked
};

// Lets a failing case be reported by its name instead of a dump of the struct's bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class ModbusRequestBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ModbusRequestBuild, ByCommandCode) {
    const BuildCase& c = GetParam();
    SpecialHandlers handlers;
    // Block 1 has 130 registers so that a write of 124 lies inside it and only the limit on the
    // quantity can refuse it. Block 0 has 16, so a write of two from 0x000F runs one register past
    // its end.
    TDeviceRegisterMap m = MakeMap(0x21, {{0x0000, 16}, {0x0600, 130}});
    SetExchange(m, c.code, c.first, c.count, c.block, /*inFlight=*/true);
    TFrameBuffer f;
    f.length = 3;
    EXPECT_EQ(BuildRequest(m, f), c.built);
    // Nothing built: nothing is in flight either, so a stray frame is not applied.
    EXPECT_EQ(bool(m.exchange.flags & kExchInFlight), c.built);
    if (!c.built) {
        EXPECT_EQ(f.length, 0);
        return;
    }
    // Stops before the subtraction of the CRC length below when the frame is too short to hold an
    // address, a function and a CRC.
    ASSERT_GE(f.length, 4);
    EXPECT_TRUE(CheckFrameCrc(f.data, f.length));
    if (c.frame) {
        EXPECT_EQ(Hex(std::vector<uint8_t>(f.data, f.data + f.length - 2)), c.frame);
    }
}

// Reads are not tied to the current block: 0x0600 is built with block 0 selected, while the same
// range is refused for a write. The first register 0x10000 must not be cut to 0, which would hit
// block 0. Code 31 lies between the accepted 26 and 37; the test handler turns down only 34, so
// BuildRequest itself has to refuse 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusRequestBuild,
    ::testing::Values(
        BuildCase{"read", 3, 0x0600, 8, 0, true, "21 03 06 00 00 08"},
        BuildCase{"read_uses_low_16_bits", 3, 0x10600, 8, 0, true, "21 03 06 00 00 08"},
        BuildCase{"read_max", 3, 0, 125, 0, true, "21 03 00 00 00 7D"},
        BuildCase{"read_count_0", 3, 0, 0, 0, false, nullptr},
        BuildCase{"read_count_126", 3, 0, 126, 0, false, nullptr},
        BuildCase{"write", 12, 0x0602, 2, 1, true, "21 10 06 02 00 02 04 00 00 00 00"},
        BuildCase{"write_max", 12, 0x0600, 123, 1, true, nullptr},
        BuildCase{"write_count_124", 12, 0x0600, 124, 1, false, nullptr},
        BuildCase{"write_count_0", 12, 0x0600, 0, 1, false, nullptr},
        BuildCase{"write_past_block", 12, 0x000F, 2, 0, false, nullptr},
        BuildCase{"write_other_block_range", 12, 0x0600, 2, 0, false, nullptr},
        BuildCase{"write_block_beyond_map", 12, 0, 1, 2, false, nullptr},
        BuildCase{"write_first_above_16_bits", 12, 0x10000, 1, 0, false, nullptr},
        BuildCase{"boot_loader_26", 26, 0, 0, kBootLoaderBlock, true, "21 30"},
        BuildCase{"boot_loader_37", 37, 0, 0, kBootLoaderBlock, true, "21 30"},
        BuildCase{"boot_loader_step_without_frame", 34, 0, 0, kBootLoaderBlock, false, nullptr},
        BuildCase{"unknown_code", 5, 0, 1, 0, false, nullptr},
        BuildCase{"code_31", 31, 0, 1, 0, false, nullptr},
        BuildCase{"code_38", 38, 0, 1, 0, false, nullptr}),
    [](const ::testing::TestParamInfo<BuildCase>& i) { return std::string(i.param.name); });

TEST(ModbusRequest, BootLoaderCodeWithoutHandlersBuildsNothing) {
    // The handlers are shared by all tests, so the empty state is set here rather than taken for
    // granted.
    SetBootLoaderFrameHandlers(nullptr, nullptr);
    TDeviceRegisterMap m = MakeMap(1, {});
    SetExchange(m, 26, 0, 0, kBootLoaderBlock, false);
    TFrameBuffer f;
    EXPECT_FALSE(BuildRequest(m, f));
    EXPECT_EQ(f.length, 0);
    EXPECT_FALSE(m.exchange.flags & kExchInFlight);
}

// ---------------------------------------------------------------- replies

struct ReplyCase {
    const char* name;
    uint8_t code;
    // These three fields and the code describe the outstanding request, not the reply. The reply
    // frame carries no start register, so a read's values are placed by what is held here.
    uint32_t first;
    uint16_t count;
    uint16_t block;
    bool inFlight;
    std::vector<uint8_t> frame;  // complete, CRC included
    bool accepted;
    // Three outcomes can be told apart: 9 is the value set beforehand and means untouched, 0
    // follows a good reply, and anything else is the code the device sent.
    uint8_t exception;           // exchange code afterwards
    std::vector<int> received;   // received bits of block 0 afterwards (bits 0, 1 were set before)
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ModbusReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ModbusReply, Cases) {
    const ReplyCase& c = GetParam();
    TDeviceRegisterMap m = MakeMap(0x40, {{0x0600, 16}});
    TRegisterBlock& b = m.blocks[0];
    // Two bits set in advance show that a reply adds its marks to the received ones and does not
    // clear those still waiting to be decoded.
    BitSet(b.received, 0);
    BitSet(b.received, 1);
    for (auto& v : b.valuesRead) v = 0x5555;
    m.exchange.exceptionCode = 9;
    SetExchange(m, c.code, c.first, c.count, c.block, c.inFlight);

    EXPECT_EQ(ParseReply(m, FrameOf(c.frame)), c.accepted);
    EXPECT_EQ(m.exchange.exceptionCode, c.exception);
    // An accepted reply ends the exchange. A rejected one leaves it in flight, so the right answer
    // can still be taken; an exchange that was not in flight stays that way.
    EXPECT_EQ(bool(m.exchange.flags & kExchInFlight), c.inFlight && !c.accepted);
    EXPECT_EQ(SetBits(b.received, 16), c.received);
    // Looks for values stored without their received bit. Registers 0 and 1 are left out because
    // their bits were set before the reply.
    for (unsigned i = 2; i < 16; ++i) {
        if (!BitTest(b.received, i)) {
            EXPECT_EQ(b.valuesRead[i], 0x5555) << "register " << i;
        }
    }
}

// Read of 8 registers at 0x0604 (block indices 4..11), values 0x0A0B, 0x0C0D ...
std::vector<uint8_t> ReadReply(int fn, int values) {
    std::vector<uint8_t> f = {0x40, uint8_t(fn), uint8_t(2 * values)};
    for (int k = 0; k < values; ++k) {
        f.push_back(uint8_t(0x0A + 2 * k));
        f.push_back(uint8_t(0x0B + 2 * k));
    }
    return WithCrc(f);
}

std::vector<uint8_t> Corrupt(std::vector<uint8_t> f) {
    // Flips a bit of the first data byte and leaves the CRC as it was. The frame must have at
    // least four bytes.
    f[3] ^= 0x01;
    return f;
}

// A frame written out as hex ("40 03 02 12 34"), with its CRC appended.
std::vector<uint8_t> Framed(const char* hex) {
    std::vector<uint8_t> f;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        f.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return WithCrc(f);
}

// The frame of the proxy's find: address 0x40 and a good CRC around 248
// bytes of noise (xorshift), 252 bytes in all, as the reply to a read of 8.
std::vector<uint8_t> NoiseFrame() {
    std::vector<uint8_t> f = {0x40, 0x03};
    // The start value must not be zero, because xorshift would then yield nothing but zeros. It is
    // fixed, so the noise is the same in each run.
    uint32_t x = 0x9E3779B9u;
    while (f.size() < 250) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f.push_back(uint8_t(x >> 7));
    }
    return WithCrc(f);
}

// A read of n registers is answered by exactly 5 + 2n bytes, 21 for eight registers, or by a
// 5-byte exception. Start 0x0604 in a block at 0x0600 gives indices 4 to 11. A request from 0x060E
// covers indices 14 to 21, of which only 14 and 15 exist and are stored. One from 0x05FE reaches
// only registers 0 and 1 of the block, whose bits are already set, so its list looks unchanged.
INSTANTIATE_TEST_SUITE_P(
    Read, ModbusReply,
    ::testing::Values(
        ReplyCase{"full", 3, 0x0604, 8, 0, true, ReadReply(0x03, 8), true, 0,
                  {0, 1, 4, 5, 6, 7, 8, 9, 10, 11}},
        ReplyCase{"exception_stores_nothing", 3, 0x0604, 8, 0, true, WithCrc(Bytes({0x40, 0x83, 0x02})), true,
                  2, {0, 1}},
        // Frames of the polled device with a good CRC that do not answer
        // the read of 8 registers: bad replies, nothing stored, the
        // exception code of the exchange as it was.
        ReplyCase{"function_0x10_to_a_read", 3, 0x0604, 8, 0, true, ReadReply(0x10, 8), false, 9, {0, 1}},
        ReplyCase{"function_0x04_to_a_read", 3, 0x0604, 8, 0, true,
                  Framed("40 04 10 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19"), false, 9, {0, 1}},
        ReplyCase{"three_registers_for_eight", 3, 0x0604, 8, 0, true, Framed("40 03 06 0A 0B 0C 0D 0E 0F"), false,
                  9, {0, 1}},
        ReplyCase{"nine_registers_for_eight", 3, 0x0604, 8, 0, true,
                  Framed("40 03 12 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B"), false, 9, {0, 1}},
        ReplyCase{"byte_count_of_another_read", 3, 0x0604, 2, 0, true, Framed("40 03 FF 01 02 03 04"), false, 9,
                  {0, 1}},
        ReplyCase{"byte_count_right_frame_short", 3, 0x0604, 8, 0, true, Framed("40 03 10 0A 0B 0C 0D 0E 0F"),
                  false, 9, {0, 1}},
        ReplyCase{"byte_count_right_frame_padded", 3, 0x0604, 8, 0, true,
                  Framed("40 03 10 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 00"), false, 9, {0, 1}},
        ReplyCase{"odd_byte_count", 3, 0x0604, 8, 0, true, Framed("40 03 03 01 02 03"), false, 9, {0, 1}},
        ReplyCase{"no_byte_count", 3, 0x0604, 8, 0, true, Framed("40 03"), false, 9, {0, 1}},
        ReplyCase{"noise_of_252_bytes", 3, 0x0604, 8, 0, true, NoiseFrame(), false, 9, {0, 1}},
        ReplyCase{"exception_form_of_a_write", 3, 0x0604, 8, 0, true, Framed("40 90 02"), false, 9, {0, 1}},
        ReplyCase{"exception_code_0", 3, 0x0604, 8, 0, true, Framed("40 83 00"), false, 9, {0, 1}},
        ReplyCase{"exception_with_a_byte_more", 3, 0x0604, 8, 0, true, Framed("40 83 02 00"), false, 9, {0, 1}},
        // The read of one register: 7 bytes exactly.
        ReplyCase{"one_register", 3, 0x0605, 1, 0, true, Framed("40 03 02 BE EF"), true, 0, {0, 1, 5}},
        ReplyCase{"request_runs_past_block", 3, 0x060E, 8, 0, true, ReadReply(0x03, 8), true, 0,
                  {0, 1, 14, 15}},
        ReplyCase{"request_starts_before_block", 3, 0x05FE, 4, 0, true, ReadReply(0x03, 4), true, 0,
                  {0, 1}},
        ReplyCase{"other_address", 3, 0x0604, 8, 0, true,
                  WithCrc(Bytes({0x41, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04})), false, 9, {0, 1}},
        ReplyCase{"bad_crc", 3, 0x0604, 8, 0, true, Corrupt(ReadReply(0x03, 8)), false, 9, {0, 1}},
        ReplyCase{"three_bytes", 3, 0x0604, 8, 0, true, Bytes({0x40, 0x40, 0xBF}), false, 9, {0, 1}},
        ReplyCase{"exception_without_code", 3, 0x0604, 8, 0, true, WithCrc(Bytes({0x40, 0x83})), false, 9,
                  {0, 1}},
        ReplyCase{"not_in_flight", 3, 0x0604, 8, 0, false, ReadReply(0x03, 8), false, 9, {0, 1}},
        ReplyCase{"block_beyond_map", 3, 0x0604, 8, 1, true, ReadReply(0x03, 8), false, 9, {0, 1}},
        ReplyCase{"unknown_code", 7, 0x0604, 8, 0, true, ReadReply(0x03, 8), false, 9, {0, 1}},
        ReplyCase{"boot_loader_code_without_parser", 26, 0x0604, 8, 0, true, ReadReply(0x03, 8), false, 9,
                  {0, 1}}),
    [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

TEST(ModbusReplyRead, ValuesLandAtTheirRegisters) {
    // Two blocks, so that the test shows the values going to the current one. The start 0x0604 is
    // index 4, the high byte of each value comes first, and the neighbours 3 and 7 must stay zero.
    TDeviceRegisterMap m = MakeMap(0x40, {{0x0000, 4}, {0x0600, 16}});
    SetExchange(m, 3, 0x0604, 3, 1);
    ASSERT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x40, 0x03, 0x06, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x07})))));
    const TRegisterBlock& b = m.blocks[1];
    EXPECT_EQ(b.valuesRead[4], 0x1234);
    EXPECT_EQ(b.valuesRead[5], 0xABCD);
    EXPECT_EQ(b.valuesRead[6], 0x0007);
    EXPECT_EQ(b.valuesRead[3], 0);
    EXPECT_EQ(b.valuesRead[7], 0);
    EXPECT_EQ(SetBits(m.blocks[0].received, 4), std::vector<int>{});
}

TEST(ModbusReplyWrite, AcknowledgementEndsOnlyTheRegistersSent) {
    TDeviceRegisterMap m = MakeMap(3, {{0x0000, 4}, {0x1FFE, 8}});
    TRegisterBlock& b = m.blocks[1];
    b.valuesToWrite = {0, 0, 0x0003, 0x0001, 0x0100, 0, 0, 0};
    // The bits are 0x9C in all. Register 7 is marked but lies outside the request, so it must
    // still be waiting to be written after the acknowledgement.
    b.toWrite = {0x1C | 0x80};  // registers 2..4 and 7
    SetExchange(m, 12, 0x2000, 3, 1, false);
    TFrameBuffer tx;
    ASSERT_TRUE(BuildRequest(m, tx));
    EXPECT_EQ(Hex(BytesOf(tx)), "03 10 20 00 00 03 06 00 03 00 01 01 00 5E 52");
    EXPECT_TRUE(m.exchange.flags & kExchInFlight);

    ASSERT_TRUE(ParseReply(m, FrameOf(Bytes({0x03, 0x10, 0x20, 0x00, 0x00, 0x03, 0x8A, 0x2A}))));
    EXPECT_FALSE(m.exchange.flags & kExchInFlight);
    EXPECT_EQ(b.writeException, 0);
    EXPECT_EQ(SetBits(b.acknowledged, 8), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(SetBits(b.sending, 8), std::vector<int>{});
    EXPECT_EQ(SetBits(b.toWrite, 8), std::vector<int>{7});
    // A write's echo brings no register values, so nothing may be marked as received.
    EXPECT_EQ(SetBits(b.received, 8), std::vector<int>{});
}

TEST(ModbusReplyWrite, ExceptionAcknowledgesAndStoresTheCode) {
    TDeviceRegisterMap m = MakeMap(3, {{0x2000, 4}});
    TRegisterBlock& b = m.blocks[0];
    b.toWrite = {0x0F};
    SetExchange(m, 12, 0x2001, 2, 0, false);
    TFrameBuffer tx;
    ASSERT_TRUE(BuildRequest(m, tx));
    // 0x90 is the write function 0x10 with the top bit set. A refusal is an answer too: the
    // registers count as acknowledged and do not return to toWrite, and the code kept in the block
    // is what tells failure from success.
    ASSERT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x03, 0x90, 0x04})))));
    EXPECT_EQ(m.exchange.exceptionCode, 4);
    EXPECT_EQ(b.writeException, 4);
    EXPECT_EQ(SetBits(b.acknowledged, 4), (std::vector<int>{1, 2}));
    EXPECT_EQ(SetBits(b.toWrite, 4), (std::vector<int>{0, 3}));
}

// A block may need several write frames. The block's code survives a later good chunk, so the
// result of the whole send can be judged at the end; only marking the block anew clears it.
TEST(ModbusReplyWrite, ExceptionOfOneChunkIsNotHiddenByALaterGoodOne) {
    TDeviceRegisterMap m = MakeMap(3, {{0x2000, 4}});
    TRegisterBlock& b = m.blocks[0];
    b.toWrite = {0x0F};
    TFrameBuffer tx;
    SetExchange(m, 12, 0x2000, 2, 0, false);
    ASSERT_TRUE(BuildRequest(m, tx));
    ASSERT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x03, 0x90, 0x03})))));
    SetExchange(m, 12, 0x2002, 2, 0, false);
    ASSERT_TRUE(BuildRequest(m, tx));
    ASSERT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x03, 0x10, 0x20, 0x02, 0x00, 0x02})))));
    EXPECT_EQ(b.writeException, 3);
    MarkBlockForWrite(b);   // the next send starts afresh
    EXPECT_EQ(b.writeException, 0);
}

TEST(ModbusReplyWrite, NewerMarkMadeInFlightIsSentNext) {
    TDeviceRegisterMap m = MakeMap(5, {{0x0100, 8}});
    TRegisterBlock& b = m.blocks[0];
    b.valuesToWrite[1] = 0x1111;
    b.toWrite = {0x07};
    SetExchange(m, 12, 0x0100, 3, 0, false);
    TFrameBuffer tx;
    ASSERT_TRUE(BuildRequest(m, tx));
    // Seven header bytes and the two of register 0 come first, so index 9 is the high byte of
    // register 1.
    EXPECT_EQ(tx.data[9], 0x11);

    // The user changes register 1 while the frame is on the wire.
    b.valuesToWrite[1] = 0x2222;
    // Register 1 is now marked in both sending and toWrite: the old value is on its way and the
    // new one is waiting.
    BitSet(b.toWrite, 1);

    ASSERT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x05, 0x10, 0x01, 0x00, 0x00, 0x03})))));
    // The acknowledgement clears only the sending marks. If it cleared toWrite as well, the value
    // 0x2222 would be lost without having been sent.
    EXPECT_EQ(SetBits(b.toWrite, 8), std::vector<int>{1});
    EXPECT_EQ(SetBits(b.acknowledged, 8), (std::vector<int>{0, 1, 2}));

    // The next chunk carries the newer value.
    SetExchange(m, 12, 0x0101, 1, 0, false);
    ASSERT_TRUE(BuildRequest(m, tx));
    EXPECT_EQ(Hex(std::vector<uint8_t>(tx.data, tx.data + 9)), "05 10 01 01 00 01 02 22 22");
    // Building the next frame withdraws the acknowledgement of register 1, because that one
    // belonged to the older value.
    EXPECT_EQ(SetBits(b.acknowledged, 8), (std::vector<int>{0, 2}));
}

TEST(ModbusReplyWrite, TimedOutWriteIsSentAgain) {
    TDeviceRegisterMap m = MakeMap(5, {{0x0100, 12}});
    TRegisterBlock& b = m.blocks[0];
    // Registers 9 to 11 are bits 1 to 3 of the second bitmap byte, so a step that handled only the
    // first byte would fail here.
    b.toWrite = {0x00, 0x0E};  // registers 9..11
    SetExchange(m, 12, 0x0109, 3, 0, false);
    TFrameBuffer first;
    ASSERT_TRUE(BuildRequest(m, first));
    EXPECT_EQ(SetBits(b.toWrite, 12), std::vector<int>{});
    EXPECT_EQ(SetBits(b.sending, 12), (std::vector<int>{9, 10, 11}));

    // No reply: a frame from another device does not acknowledge it.
    EXPECT_FALSE(ParseReply(m, FrameOf(WithCrc(Bytes({0x06, 0x10, 0x01, 0x09, 0x00, 0x03})))));
    // Moves the sending marks back to toWrite. Without this step the registers would be marked in
    // neither bitmap as waiting, and the write would be lost after a time-out.
    RestoreUnacknowledgedWrite(b);
    EXPECT_EQ(SetBits(b.toWrite, 12), (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(SetBits(b.sending, 12), std::vector<int>{});

    TFrameBuffer again;
    ASSERT_TRUE(BuildRequest(m, again));
    // The values stayed in valuesToWrite, so the repeated frame is the same byte for byte.
    EXPECT_EQ(BytesOf(again), BytesOf(first));
}

// The write of registers 0x2001..0x2003 (03 10 20 01 00 03 06 ...) and the
// frames that come back: only the echo of its start and quantity, or its
// exception form, acknowledges it.
struct WriteAckCase {
    const char* name;
    const char* reply;   // hex, without the CRC
    bool accepted;
    int16_t writeException;
};

void PrintTo(const WriteAckCase& c, std::ostream* os) { *os << c.name; }

class ModbusWriteAck : public ::testing::TestWithParam<WriteAckCase> {};

TEST_P(ModbusWriteAck, Cases) {
    const WriteAckCase& c = GetParam();
    TDeviceRegisterMap m = MakeMap(3, {{0x2000, 8}});
    TRegisterBlock& b = m.blocks[0];
    b.valuesToWrite = {0, 0x0A0B, 0x0C0D, 0x0E0F, 0, 0, 0, 0};
    // Bits 1 to 3, the registers 0x2001 to 0x2003. The start differs from the block's first
    // register, so an echo of 0x2000 can be told from the right one.
    b.toWrite = {0x0E};
    m.exchange.exceptionCode = 9;
    SetExchange(m, 12, 0x2001, 3, 0, false);
    TFrameBuffer tx;
    ASSERT_TRUE(BuildRequest(m, tx));
    ASSERT_EQ(Hex(BytesOf(tx)), Hex(WithCrc(Bytes({0x03, 0x10, 0x20, 0x01, 0x00, 0x03, 0x06, 0x0A, 0x0B, 0x0C,
                                                   0x0D, 0x0E, 0x0F}))));

    EXPECT_EQ(ParseReply(m, FrameOf(Framed(c.reply))), c.accepted);
    EXPECT_EQ(b.writeException, c.writeException);
    if (c.accepted) {
        EXPECT_EQ(SetBits(b.acknowledged, 8), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(SetBits(b.sending, 8), std::vector<int>{});
        EXPECT_FALSE(m.exchange.flags & kExchInFlight);
    } else {
        // Not acknowledged: the registers are still in flight (the port
        // thread puts them back to be sent again), the exchange untouched.
        EXPECT_EQ(SetBits(b.acknowledged, 8), std::vector<int>{});
        EXPECT_EQ(SetBits(b.sending, 8), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(m.exchange.exceptionCode, 9);
        EXPECT_TRUE(m.exchange.flags & kExchInFlight);
    }
}

// An acceptable answer has either 8 bytes, with both start and quantity repeated, or 5 bytes with
// function 0x90 and a code other than 0. Each rejected case departs from one of these forms in its
// function, start, quantity, length or code.
INSTANTIATE_TEST_SUITE_P(
    Write, ModbusWriteAck,
    ::testing::Values(WriteAckCase{"echo", "03 10 20 01 00 03", true, 0},
                      WriteAckCase{"exception", "03 90 04", true, 4},
                      WriteAckCase{"echo_of_another_start", "03 10 20 00 00 03", false, 0},
                      WriteAckCase{"echo_of_another_quantity", "03 10 20 01 00 02", false, 0},
                      WriteAckCase{"read_function", "03 03 20 01 00 03", false, 0},
                      WriteAckCase{"read_reply", "03 03 06 0A 0B 0C 0D 0E 0F", false, 0},
                      WriteAckCase{"echo_with_a_byte_more", "03 10 20 01 00 03 00", false, 0},
                      WriteAckCase{"echo_cut_short", "03 10 20 01 00", false, 0},
                      WriteAckCase{"function_only", "03 10", false, 0},
                      WriteAckCase{"exception_code_0", "03 90 00", false, 0},
                      WriteAckCase{"exception_form_of_a_read", "03 83 02", false, 0}),
    [](const ::testing::TestParamInfo<WriteAckCase>& i) { return std::string(i.param.name); });

TEST(ModbusReplySpecial, BootLoaderRepliesGoToTheirParser) {
    SpecialHandlers handlers;
    TDeviceRegisterMap m = MakeMap(0x21, {{0, 4}});
    m.exchange.exceptionCode = 7;
    SetExchange(m, 33, 0x00012340, 64, kBootLoaderBlock, false);
    TFrameBuffer tx;
    ASSERT_TRUE(BuildRequest(m, tx));
    EXPECT_EQ(SpecialHandlers::built, 1);

    // The parser sees the reply's exception code; a reply it rejects leaves
    // the exchange as it was.
    SpecialHandlers::parseResult = false;
    EXPECT_FALSE(ParseReply(m, FrameOf(WithCrc(Bytes({0x21, 0xA1, 0x03})))));
    EXPECT_EQ(SpecialHandlers::seenException, 3);
    EXPECT_EQ(m.exchange.exceptionCode, 7);
    EXPECT_TRUE(m.exchange.flags & kExchInFlight);

    SpecialHandlers::parseResult = true;
    EXPECT_TRUE(ParseReply(m, FrameOf(WithCrc(Bytes({0x21, 0x21, 0x00, 0x00})))));
    EXPECT_EQ(SpecialHandlers::parsed, 2);
    // A reply without the exception bit sets the code to 0 before the exchange ends. Registers of
    // the map are not marked, since this exchange has nothing to do with block 0.
    EXPECT_EQ(m.exchange.exceptionCode, 0);
    EXPECT_FALSE(m.exchange.flags & kExchInFlight);
    EXPECT_EQ(SetBits(m.blocks[0].received, 4), std::vector<int>{});
}

// Garbage frames against garbage exchanges: nothing outside the request's
// registers of the current block changes, no array is read or written past
// its end (the sanitizer build reports that), toWrite is never touched.
TEST(ModbusReplyGarbage, NeverTouchesAnythingOutsideTheRequest) {
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    // Reads and writes are listed twice to be drawn more often. 0 and 99 are codes the parser does
    // not know, and 26 and 34 find no handler registered in this test.
    const uint8_t codes[] = {3, 3, 12, 12, 26, 34, 0, 99};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // The sizes aim at the edges: a single register, nine registers that leave seven spare
        // bits in the second bitmap byte, and a block that ends at 0xFFFF, where start plus count
        // no longer fits 16 bits.
        TDeviceRegisterMap m = MakeMap(0x11, {{0x0000, 1}, {0x0010, 9}, {0xFFF0, 16}});
        for (auto& b : m.blocks) {
            for (auto& v : b.valuesRead) v = uint16_t(rng());
            for (auto* bm : {&b.received, &b.toWrite, &b.acknowledged, &b.sending})
                for (auto& x : *bm) x = uint8_t(rng());
        }
        // One start in four is any 32-bit number. The others lie near the blocks, from 0 to 0x2F
        // or from 0xFFE0 to 0x1000F, so many requests overlap a block in part. The current block
        // runs from 0 to 4 although only 0 to 2 exist.
        const uint32_t first = pick(4) == 0 ? rng() : pick(0x30) + (pick(2) ? 0xFFE0 : 0);
        SetExchange(m, codes[pick(8)], first, uint16_t(pick(3) == 0 ? rng() : pick(140)), uint16_t(pick(5)),
                    pick(8) != 0);
        m.exchange.exceptionCode = 0x77;

        std::vector<uint8_t> f(pick(260));
        for (auto& x : f) x = uint8_t(rng());
        // Half of them shaped as an answer to a register request, so that
        // the stores are reached: the function of a read or a write (or its
        // exception form), a byte count of twice the count and the frame as
        // long as that, or a write's echo.
        if (pick(2) && m.exchange.registerCount <= 125 && f.size() >= 8) {
            // Mostly the function of the request; now and then the other.
            const uint8_t code = m.exchange.commandCode;
            // For a read or a write the matching function is taken seven times in eight;
            // otherwise, and for the other codes, it is a coin toss.
            const bool read = (code == 3 || code == 12) && pick(8) ? code == 3 : pick(2) != 0;
            const uint16_t count = m.exchange.registerCount;
            f[1] = read ? 0x03 : 0x10;
            if (pick(8) == 0) {
                f[1] |= 0x80;
                // Leaves address, function and one random byte as the exception code, which can
                // also be 0 and must then be rejected.
                f.resize(3);
            } else if (read) {
                f[2] = uint8_t(2 * count);
                f.resize(3 + 2 * size_t(count), 0x5A);
            } else {
                f[2] = uint8_t(m.exchange.firstRegister >> 8);
                f[3] = uint8_t(m.exchange.firstRegister);
                f[4] = uint8_t(count >> 8);
                f[5] = uint8_t(count);
                f.resize(6);
            }
            f[0] = pick(8) ? 0x11 : uint8_t(rng());
            // The CRC comes last, after the address has been chosen, so a wrong address is
            // rejected for itself and not for a bad CRC.
            f = WithCrc(f);
        } else {
            if (!f.empty() && pick(4) != 0) f[0] = 0x11;
            if (f.size() >= 2 && pick(2)) {
                // Overwrites the last two bytes with a matching CRC. The length stays the same,
                // but the contents remain noise that the later checks have to reject.
                f.resize(f.size() - 2);
                f = WithCrc(f);
            }
        }
        // Keeps the blocks and the exchange as they were before the call; these are what the
        // comparisons below need.
        const TDeviceRegisterMap before = [&] {
            TDeviceRegisterMap copy;
            copy.blocks = m.blocks;
            copy.exchange = m.exchange;
            return copy;
        }();
        const bool ok = ParseReply(m, FrameOf(f));
        accepted += ok;
        // A register reply taken is exactly the answer to its request.
        if (ok && m.exchange.commandCode == 3) {
            // An exception has 5 bytes. A reply of n values has address, function, byte count, 2n
            // data bytes and the CRC, which is 5 + 2n.
            const size_t expected = f[1] == 0x83 ? 5u : 5u + 2 * m.exchange.registerCount;
            ASSERT_EQ(f.size(), expected) << "round " << round;
        }
        if (ok && m.exchange.commandCode == 12) {
            ASSERT_EQ(f.size(), f[1] == 0x90 ? 5u : 8u) << "round " << round;
        }
        if (!ok) {
            EXPECT_EQ(m.exchange.exceptionCode, 0x77);
            EXPECT_EQ(m.exchange.flags, before.exchange.flags);
        }
        for (size_t bi = 0; bi < m.blocks.size(); ++bi) {
            const TRegisterBlock& now = m.blocks[bi];
            const TRegisterBlock& was = before.blocks[bi];
            ASSERT_EQ(now.toWrite, was.toWrite);
            for (unsigned i = 0; i < now.count; ++i) {
                const uint32_t reg = now.firstRegister + i;
                // A frame carries only the low 16 bits of the start, so the range is worked out
                // from those. The sum with the count is made in 32 bits and does not wrap at
                // 0xFFFF.
                const uint32_t reqFirst = m.exchange.firstRegister & 0xFFFF;
                const bool inRequest = ok && bi == m.currentBlock && reg >= reqFirst &&
                                       reg < reqFirst + m.exchange.registerCount;
                // Registers inside an accepted request may change. All the others, in every block,
                // must match the copy.
                if (inRequest) continue;
                ASSERT_EQ(now.valuesRead[i], was.valuesRead[i]) << "round " << round;
                ASSERT_EQ(BitTest(now.received, i), BitTest(was.received, i)) << "round " << round;
                ASSERT_EQ(BitTest(now.acknowledged, i), BitTest(was.acknowledged, i)) << "round " << round;
                ASSERT_EQ(BitTest(now.sending, i), BitTest(was.sending, i)) << "round " << round;
            }
        }
    }
    // Guards the test itself: if the generator made only frames that are rejected, the comparisons
    // above would pass without showing anything.
    EXPECT_GT(accepted, 1000);  // the stores were reached
}

// ---------------------------------------------------------------- no-reply count

TEST(NoReplyCount, FifthTimeOutSetsNoLinkAndAnyFrameClearsIt) {
    TDeviceRegisterMap m = MakeMap(0x40, {{0x0600, 8}});
    // This flag has no part in the counting and must survive both the setting and the clearing of
    // the no-link bit.
    m.exchange.flags = kExchEnabled;
    // flag, then count and no-link afterwards
    const struct {
        int flag;
        uint8_t count;
        bool noLink;
    } steps[] = {
        {1, 1, false}, {1, 2, false}, {1, 3, false}, {1, 4, false}, {1, 4, true},
        {1, 4, true},  {0, 0, false}, {1, 1, false}, {0, 0, false}, {0, 0, false},
    };
    int n = 0;
    for (const auto& s : steps) {
        // Four time-outs raise the count from 1 to 4. The fifth sets no-link and leaves the count
        // at 4, as does every further one in the table. A flag of 0 clears count and bit together,
        // so the next time-out starts at 1 again.
        CountNoReply(s.flag, m);
        EXPECT_EQ(m.noReplyCount, s.count) << "step " << n;
        EXPECT_EQ(bool(m.exchange.flags & kExchNoLink), s.noLink) << "step " << n;
        EXPECT_TRUE(m.exchange.flags & kExchEnabled) << "step " << n;
        ++n;
    }
}

TEST(NoReplyCount, RejectedFrameStillRestoresTheLink) {
    TDeviceRegisterMap m = MakeMap(0x40, {{0x0600, 8}});
    SetExchange(m, 3, 0x0600, 2, 0);
    for (int i = 0; i < 5; ++i) CountNoReply(1, m);
    ASSERT_TRUE(m.exchange.flags & kExchNoLink);
    // The port thread's order after a frame that ended within the reply wait.
    CountNoReply(0, m);
    EXPECT_FALSE(ParseReply(m, FrameOf(Corrupt(ReadReply(0x03, 2)))));
    EXPECT_FALSE(m.exchange.flags & kExchNoLink);
    EXPECT_EQ(m.noReplyCount, 0);
    EXPECT_TRUE(m.exchange.flags & kExchInFlight);
}

// ---------------------------------------------------------------- libmodbus

// A pseudo-terminal pair: libmodbus talks RTU on the slave side, the test
// plays the device on the master side.
class ModbusLibCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process. Granting and unlocking must come before modbus_connect, which opens the slave
        // side.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        termios t{};
        ASSERT_EQ(tcgetattr(master_, &t), 0);
        // Raw mode turns off echo, line editing and character translation. Without it the terminal
        // could send bytes back or change values such as 0x0A and 0x0D inside the binary frames.
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(master_, TCSANOW, &t), 0);
        ctx_ = modbus_new_rtu(ptsname(master_), 19200, 'N', 8, 1);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(modbus_connect(ctx_), 0) << modbus_strerror(errno);
        // Five seconds leave the test time to check the request and write its answer before the
        // library gives up.
        modbus_set_response_timeout(ctx_, 5, 0);
    }
    void TearDown() override {
        // Teardown also runs after a fatal failure in SetUp, so the context may still be null and
        // the descriptor still -1.
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (master_ >= 0) close(master_);
    }
    // Reads n bytes the library sent (bounded wait, so a broken library call
    // fails the test instead of hanging it).
    std::vector<uint8_t> ReadFromLibrary(size_t n) {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            uint8_t buf[300];
            // Asks for no more than is still missing, so bytes beyond n stay in the terminal for a
            // later read and an over-long request is not noticed here.
            const ssize_t r = read(master_, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    void Answer(const TFrameBuffer& f) { ASSERT_EQ(write(master_, f.data, f.length), ssize_t(f.length)); }

    int master_ = -1;
    modbus_t* ctx_ = nullptr;
};

TEST_F(ModbusLibCrossCheck, ReadFrameAndReply) {
    ASSERT_EQ(modbus_set_slave(ctx_, 0x40), 0);
    uint16_t values[8] = {};
    int rc = -1;
    // The library call blocks until its reply arrives, so it runs on a thread of its own while the
    // test plays the device. Its result and values may be read only after the join.
    std::thread lib([&] { rc = modbus_read_registers(ctx_, 0x0600, 8, values); });

    TFrameBuffer ours;
    BuildReadRequest(0x40, 0x0600, 8, ours);
    // A mismatch is recorded without leaving the test, so the answer is still sent and the thread
    // is joined.
    EXPECT_EQ(Hex(ReadFromLibrary(8)), Hex(BytesOf(ours)));

    // Our parser's view of a reply is what the library accepts.
    std::vector<uint8_t> reply = {0x40, 0x03, 16};
    for (int k = 0; k < 8; ++k) {
        // The values are 0x00A0, 0x01A1 and so on. High and low bytes differ in each, so swapped
        // bytes would be noticed.
        reply.push_back(uint8_t(k));
        reply.push_back(uint8_t(0xA0 + k));
    }
    TFrameBuffer answer;
    AppendFrameBytes(answer, reply.data(), reply.size());
    const uint16_t crc = Crc16Modbus(answer.data, answer.length);
    // Low byte first. The library checks this CRC too, so a wrong order would make its read fail.
    const uint8_t crcBytes[2] = {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
    AppendFrameBytes(answer, crcBytes, 2);
    Answer(answer);
    lib.join();
    ASSERT_EQ(rc, 8) << modbus_strerror(errno);

    TDeviceRegisterMap m = MakeMap(0x40, {{0x0600, 8}});
    SetExchange(m, 3, 0x0600, 8, 0);
    ASSERT_TRUE(ParseReply(m, answer));
    // Both sides have decoded the same frame, so each value must agree with what the library
    // returned.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(m.blocks[0].valuesRead[k], values[k]) << k;
}

TEST_F(ModbusLibCrossCheck, WriteFrameAndAcknowledgement) {
    ASSERT_EQ(modbus_set_slave(ctx_, 3), 0);
    const uint16_t values[5] = {0x0003, 0x0001, 0x0100, 0xFFFF, 0x8000};
    int rc = -1;
    std::thread lib([&] { rc = modbus_write_registers(ctx_, 0x2000, 5, values); });

    TRegisterBlock b = MakeBlock(0x2000, 5);
    // Takes the same five values as the library call, so the two frames can be compared byte for
    // byte: 7 + 10 + 2 = 19 bytes.
    b.valuesToWrite.assign(values, values + 5);
    TFrameBuffer ours;
    ASSERT_TRUE(BuildWriteRequest(3, 0x2000, 5, ours, b));
    EXPECT_EQ(Hex(ReadFromLibrary(ours.length)), Hex(BytesOf(ours)));

    TFrameBuffer ack;
    // The acknowledgement repeats start 0x2000 and quantity 5 without the data. The library
    // returns the number of registers written, hence 5.
    const auto ackBytes = Bytes({0x03, 0x10, 0x20, 0x00, 0x00, 0x05});
    AppendFrameBytes(ack, ackBytes.data(), ackBytes.size());
    const uint16_t crc = Crc16Modbus(ack.data, ack.length);
    const uint8_t crcBytes[2] = {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
    AppendFrameBytes(ack, crcBytes, 2);
    Answer(ack);
    lib.join();
    EXPECT_EQ(rc, 5) << modbus_strerror(errno);
}

}  // namespace
}  // namespace kelvora
