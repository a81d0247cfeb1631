// The inverter's register model: block table and the frames of a poll pass,
// descriptor rows, decoding of replies into TVk5170Data, encoding of edit
// images into write frames, the acknowledgement check, suspend and resume,
// factory defaults, relay outputs and the fixed texts.
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170texts.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "devicebench.h"

namespace kelvora {
namespace {

using test::Frame;
using TInverterBench = test::TDeviceFixture<test::TVk5170Unit>;

// A device with the inverter's registers and nothing else: values as set.
std::shared_ptr<devsim::SimDevice> PlainInverter(uint8_t address = 3) {
    // The default address 3 is the first byte of the frames expected below, so a device created
    // with another address would not match them.
    auto d = std::make_shared<devsim::SimDevice>(address);
    d->AddBlocks(kVk5170Blocks, kVk5170BlockCount);
    // No turnaround time, so these tests do not spend time waiting for simulated replies.
    d->SetTurnaround(std::chrono::microseconds(0));
    return d;
}

// Picks the write requests out of a list of sent frames. Each frame is hex text with one separator
// between bytes, so characters 3 and 4 are the second byte, the function code: "03 10 20 00 ..."
// is kept, "03 03 00 00 ..." is dropped. The order of sending is kept, which the callers rely on
// when they index the result.
std::vector<std::string> Writes(const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent)
        if (s.size() > 4 && s.compare(3, 2, "10") == 0) out.push_back(s);
    return out;
}

// What one row of the block table must produce. The request counts and the bitmap size follow from
// the register count by rounding up: 13 registers at 5 per write need 3 write requests, and one
// bit per register needs 2 bytes.
struct TBlockCase {
    const char* name;
    uint16_t block;
    uint8_t kind;
    uint16_t first, count, perRead, perWrite, readRequests, writeRequests, bitmapBytes;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case name in a failure
// message instead of a dump of the struct's bytes.
void PrintTo(const TBlockCase& c, std::ostream* os) { *os << c.name; }

class Vk5170Blocks : public ::testing::TestWithParam<TBlockCase> {};

// Builds a fresh map from the profile and compares one block with its table row, then checks that
// the run-time state starts out empty: no chunk in progress, no exception, no register received.
TEST_P(Vk5170Blocks, MapIsBuiltFromTheBlockTable) {
    const TBlockCase& c = GetParam();
    TRegisterMapRef map;
    ASSERT_TRUE(UnitCreate(kVk5170Profile, map, 3));
    const TRegisterBlock& b = map->blocks[c.block];
    EXPECT_EQ(b.kind, c.kind);
    // Compared for equality, not as a bit test: a new block is polled cyclically and has neither a
    // write pending nor a single read requested.
    EXPECT_EQ(b.flags, kBlockCyclic);
    EXPECT_EQ(b.firstRegister, c.first);
    EXPECT_EQ(b.count, c.count);
    EXPECT_EQ(b.perRead, c.perRead);
    EXPECT_EQ(b.perWrite, c.perWrite);
    EXPECT_EQ(b.readRequests, c.readRequests);
    EXPECT_EQ(b.writeRequests, c.writeRequests);
    EXPECT_EQ(b.bitmapBytes, c.bitmapBytes);
    EXPECT_EQ(b.chunk, 0);
    EXPECT_EQ(b.writeException, 0);
    EXPECT_EQ(b.valuesRead.size(), c.count);
    EXPECT_TRUE(std::all_of(b.received.begin(), b.received.end(), [](uint8_t x) { return x == 0; }));
    // The descriptor rows of the block: one per register, index = position,
    // address = the block's first register + index.
    const auto rows = Vk5170RegisterDescriptors[c.block];
    // A fatal check, because the loop below indexes the rows by the expected count and would run
    // past a shorter table.
    ASSERT_EQ(rows.size(), c.count);
    for (uint16_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(rows[i].index, i);
        EXPECT_EQ(rows[i].address, c.first + i);
    }
}

// The position in the blocks array is part of the contract: the descriptor tables and the order of
// the poll pass use the same numbers. Inner shows that the write limits are filled in for a
// read-only block too: 18 registers at 1 per write give 18 requests, although its kind permits
// reading alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Vk5170Blocks,
    ::testing::Values(TBlockCase{"Info", 0, kBlockReadWrite, 0x0000, 13, 13, 5, 1, 3, 2},
                      TBlockCase{"Measure", 1, kBlockRead, 0x0700, 26, 26, 26, 1, 1, 4},
                      TBlockCase{"Config", 2, kBlockReadWrite, 0x3600, 64, 64, 1, 1, 64, 8},
                      TBlockCase{"ConfigMin", 3, kBlockRead, 0x3700, 64, 64, 64, 1, 1, 8},
                      TBlockCase{"ConfigMax", 4, kBlockRead, 0x3800, 64, 64, 64, 1, 1, 8},
                      TBlockCase{"Link", 5, kBlockReadWrite, 0x2000, 3, 3, 1, 1, 3, 1},
                      TBlockCase{"Inner", 6, kBlockRead, 0x0780, 18, 18, 1, 1, 18, 3},
                      TBlockCase{"Hidden", 7, kBlockReadWrite, 0x3680, 32, 32, 1, 1, 32, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows a map through its life: creation with its boot-loader session, change of address,
// enabling and disabling, and destruction. Address 17 differs from the 3 used elsewhere, so a
// fixed address in the creation code would show.
TEST(Vk5170Map, MapAndBootLoaderSessionAsCreated) {
    TRegisterMapRef map;
    ASSERT_TRUE(UnitCreate(kVk5170Profile, map, 17));
    EXPECT_EQ(map->kind, kKindInverter);
    EXPECT_EQ(map->address, 17);
    EXPECT_EQ(map->blockCount, 8);
    EXPECT_EQ(map->exchange.flags, 0);
    ASSERT_TRUE(map->bootLoader);
    const TBootLoaderSession& s = *map->bootLoader;
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.pendingSteps, 0);
    // The register counts of the three reads must agree with the sizes of the reply buffers
    // checked below (8, 11 and 18), since each buffer holds the answer of its read.
    EXPECT_EQ(s.descriptorRead.count, 8);
    EXPECT_EQ(s.cpuInfoRead.count, 11);
    EXPECT_EQ(s.programInfoRead.firstRegister, 0x1098);
    EXPECT_EQ(s.programInfoRead.count, 18);
    EXPECT_EQ(s.readLimit, 126);
    EXPECT_EQ(s.descriptorReply.size(), 8u);
    EXPECT_EQ(s.cpuInfoReply.size(), 11u);
    EXPECT_EQ(s.programInfoReply.size(), 18u);
    EXPECT_TRUE(s.image.empty());

    // The address changes in place, on the existing map.
    EXPECT_TRUE(UnitSetAddress(kVk5170Profile, map, 40));
    EXPECT_EQ(map->address, 40);
    EXPECT_TRUE(Vk5170SetEnabled(map.get(), true));
    EXPECT_EQ(map->exchange.flags & kExchEnabled, kExchEnabled);
    // The return value reports that the call worked, not the new state: it is true for disabling
    // as well. The state itself is the kExchEnabled bit.
    EXPECT_TRUE(Vk5170SetEnabled(map.get(), false));
    EXPECT_EQ(map->exchange.flags & kExchEnabled, 0);
    // Destroying empties the caller's reference. An empty reference is then refused by
    // UnitSetAddress but accepted by a second Vk5170Destroy, so callers may destroy twice.
    EXPECT_TRUE(Vk5170Destroy(map));
    EXPECT_FALSE(map);
    EXPECT_FALSE(UnitSetAddress(kVk5170Profile, map, 3));
    EXPECT_TRUE(Vk5170Destroy(map));   // nothing to free
}

// With nothing to write, the poll cycle sends one read per block in table order, since every block
// fits into a single read. A frame is address, function 0x03, first register and count, high bytes
// first: the settings block at 0x3600 with 64 registers gives 36 00 00 40.
TEST(Vk5170Map, OnePollPassReadsEveryBlockOnce) {
    TInverterBench bench;
    bench.device = PlainInverter();
    PollStart(bench.poll);
    // Eight blocks make one pass; the ninth frame proves that the cycle wraps round to the first
    // block.
    bench.Run(9);
    const std::vector<std::string> expected = {
        Frame({0x03, 0x03, 0x00, 0x00, 0x00, 0x0D}), Frame({0x03, 0x03, 0x07, 0x00, 0x00, 0x1A}),
        Frame({0x03, 0x03, 0x36, 0x00, 0x00, 0x40}), Frame({0x03, 0x03, 0x37, 0x00, 0x00, 0x40}),
        Frame({0x03, 0x03, 0x38, 0x00, 0x00, 0x40}), Frame({0x03, 0x03, 0x20, 0x00, 0x00, 0x03}),
        Frame({0x03, 0x03, 0x07, 0x80, 0x00, 0x12}), Frame({0x03, 0x03, 0x36, 0x80, 0x00, 0x20}),
        Frame({0x03, 0x03, 0x00, 0x00, 0x00, 0x0D}),   // the next pass
    };
    EXPECT_EQ(bench.sent, expected);
}

// Spot checks of the descriptor rules: how 32-bit pairs are split over two rows, which settings
// are signed, and that the limits share the format of the settings they belong to.
TEST(Vk5170Map, DescriptorRowsCarryTypesPairsAndDecimals) {
    const auto& d = Vk5170RegisterDescriptors;
    // 32-bit pairs of the identity block: code 3 on the first register, 9 on the second.
    for (uint16_t first : {3, 5, 8, 11}) {
        // The first register of a pair has a type of its own and carries no value; the whole u32
        // belongs to the row of the second register. Code that looks for the number at the first
        // index finds none.
        EXPECT_EQ(d[0][first].transferCode, 3) << first;
        EXPECT_EQ(d[0][first].valueType, kTypePairFirst) << first;
        EXPECT_EQ(d[0][first + 1].transferCode, 9) << first;
        EXPECT_EQ(d[0][first + 1].valueType, kTypeU32) << first;
    }
    // Signed settings words: 36 and 45 to 50; the same in the minima and maxima.
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        const bool isSigned = i == 36 || (i >= 45 && i <= 50);
        for (uint16_t b : {2, 3, 4}) {
            EXPECT_EQ(d[b][i].valueType, isSigned ? kTypeS16 : kTypeU16) << b << ":" << i;
            EXPECT_EQ(d[b][i].transferCode, isSigned ? 6 : 4) << b << ":" << i;
            // A minimum or maximum must have the decimals of its setting. Otherwise the same raw
            // number would read as different quantities, for example 5000 as 50,00 in one block
            // and as 5000 in the other.
            EXPECT_EQ(d[b][i].decimals, d[2][i].decimals) << b << ":" << i;
        }
    }
    EXPECT_EQ(d[2][30].decimals, 1);   // Absorption_Duration
    EXPECT_EQ(d[2][7].decimals, 2);    // Inverter_Voltage
    EXPECT_EQ(d[7][23].valueType, kTypeS16);   // Transition_to_Charge_Current
    EXPECT_EQ(d[7][23].decimals, 3);
    // The exception to the rule above: this signed word has transfer code 4, where the signed
    // settings have 6. The type therefore cannot be derived from the transfer code.
    EXPECT_EQ(d[6][13].transferCode, 4);       // Charge_Management_Status: signed, code 4
    EXPECT_EQ(d[6][13].valueType, kTypeS16);
    // Boot-loader replies.
    EXPECT_EQ(d[kVk5170DescriptorReplyTable].size(), 8u);
    // The reply tables follow the blocks in the same array and have one row per register of the
    // corresponding boot-loader read.
    EXPECT_EQ(d[kVk5170CpuInfoReplyTable].size(), 11u);
    EXPECT_EQ(d[kVk5170CpuInfoReplyTable][3].valueType, kTypeU32);
    EXPECT_EQ(d[kVk5170ProgramInfoReplyTable].size(), 18u);
    // Row 7 of the read that starts at 0x1098 has the address 0x1098 + 7 = 0x109F; code 9 marks it
    // as the second register of a pair.
    EXPECT_EQ(d[kVk5170ProgramInfoReplyTable][7].address, 0x109F);
    EXPECT_EQ(d[kVk5170ProgramInfoReplyTable][7].transferCode, 9);
    EXPECT_EQ(d[kVk5170ProgramInfoReplyTable][8].valueType, kTypeU16);
}

// Every row of every block as the register tables give it: value type and
// decimals ("u2" u16 with 2 decimals, "s1" s16 with 1, "S0" s16 sent with
// transfer code 4, "P" the first register of a 32-bit pair, "U" its second
// register carrying the u32), the address and the transfer code that follow
// from them (u16 4, s16 6, pair 3 and 9). ConfigMin and ConfigMax have the
// rows of Config.
struct TBlockRows {
    // One block in the short notation explained above. A null rows pointer means that the block
    // takes over the string of Config.
    uint16_t block;
    uint16_t first;
    const char* rows;
};
// Entry 2 must stay the Config block, because the test below takes the shared string for the null
// entries from that position.
const TBlockRows kInverterRows[] = {
    {0, 0x0000, "u0 u0 u0 P U P U u0 P U u0 P U"},
    {1, 0x0700, "u2 s2 u2 u0 u2 s2 u2 u0 u2 s2 u2 u0 s1 s1 u2 s2 u0 u0 u0 u0 u0 u0 u2 u2 u0 u0"},
    {2, 0x3600, "u0 u0 u0 u0 u0 u0 u0 u2 u2 u0 u0 u0 u0 u2 u2 u2 u2 u2 u0 u0 u2 u2 u0 u2 u2 u0 u0 u2 u2 u2 u1 u2 "
                "u2 u2 u1 u0 s0 u2 u2 u2 u0 u2 u2 u2 u0 s0 s0 s0 s0 s0 s0 u0 u2 u0 u0 u0 u0 u0 u0 u0 u0 u0 u0 u0"},
    {3, 0x3700, nullptr},
    {4, 0x3800, nullptr},
    {5, 0x2000, "u0 u0 u0"},
    {6, 0x0780, "u0 u0 u0 u2 u2 u0 u0 u0 u0 u0 u0 u0 u0 S0 u0 u0 s1 u0"},
    {7, 0x3680, "u2 u2 u0 u2 u2 u0 s0 s0 u0 s0 s0 u0 u2 u2 u0 u0 u0 u0 u0 u0 u0 u0 u0 s3 u0 u0 u0 u2 u2 s0 s0 u0"},
};

// Expands the short notation row by row and compares each field of the descriptor. It covers every
// row, where the test before it checks rules and samples.
TEST(Vk5170Map, EveryDescriptorRowAsTheRegisterTables) {
    const char* config = kInverterRows[2].rows;
    for (const TBlockRows& b : kInverterRows) {
        const QStringList rows = QString::fromLatin1(b.rows ? b.rows : config).split(' ');
        const auto& d = Vk5170RegisterDescriptors[b.block];
        // A missing or surplus token in the string stops the test here, before the loop could
        // index beyond the descriptors.
        ASSERT_EQ(d.size(), size_t(rows.size())) << "block " << b.block;
        for (uint16_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "block " << b.block << " row " << i);
            const QString& r = rows[i];
            // The defaults are those of a plain u16; the branches below replace what differs.
            // Pairs keep 0 decimals.
            uint16_t type = kTypeU16, code = 4, decimals = 0;
            if (r == "P") {
                type = kTypePairFirst, code = 3;
            } else if (r == "U") {
                type = kTypeU32, code = 9;
            } else {
                // The two comparisons treat the capital S differently on purpose of the notation:
                // "S0" is not 'u', so it is signed, and not 's', so its code stays 4. "s3" gives
                // signed, code 6 and 3 decimals.
                type = r[0] == 'u' ? kTypeU16 : kTypeS16;
                code = r[0] == 's' ? 6 : 4;
                decimals = uint16_t(r[1].digitValue());
            }
            EXPECT_EQ(d[i].address, b.first + i);
            EXPECT_EQ(d[i].index, i);
            EXPECT_EQ(d[i].valueType, type);
            EXPECT_EQ(d[i].transferCode, code);
            EXPECT_EQ(d[i].decimals, decimals);
        }
    }
}

// A reply of the device decoded into the data record: values, types, 32-bit
// pairs (low word in the lower register) and decimals of the texts.
struct TDecodeCase {
    // The words are put into the simulated device, and the text is what the user interface would
    // format from the image. The register written and the slot read can differ: a pair written
    // from 0x0003 on is read at slot 4.
    const char* name;
    uint16_t reg;
    std::vector<uint16_t> words;   // device registers from reg on
    uint16_t block, slot;          // image slot that shows the value
    const char* text;              // RegisterValueText of that slot
};
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.name; }

class Vk5170Decode : public ::testing::TestWithParam<TDecodeCase> {};

// Runs the whole path of a value: device register, reply frame, decoding into the data record, and
// formatting by the descriptor of the slot.
TEST_P(Vk5170Decode, ReplyLandsInTheReadImage) {
    const TDecodeCase& c = GetParam();
    TInverterBench bench;
    bench.device = PlainInverter();
    ASSERT_TRUE(bench.device->SetRegisters(c.reg, c.words));
    PollStart(bench.poll);
    // Eight transactions are one full pass, so the block of the case has been read whichever it
    // is.
    bench.Run(8);
    const std::span<uint16_t> image = Vk5170ReadImage(bench.data, c.block);
    EXPECT_EQ(RegisterValueText(image.data(), image.size(), c.slot, Vk5170RegisterDescriptors[c.block][c.slot]),
              QString::fromUtf8(c.text));
    // Receiving replies has also cleared the unavailable state in which the record starts.
    EXPECT_FALSE(Vk5170Unavailable(bench.data));
}

// The texts use a decimal comma. A pair has its low word first: 0x0001, 0x0002 is 2 * 65536 + 1 =
// 131073, and 0x4E20, 0x004E is 78 * 65536 + 20000 = 5131808. Signed words are two's complement
// before the decimals apply: 0xFF38 is -200 and reads -2,00; 0xFE0C is -500 and reads -0,500. The
// all-ones pair would come out as -1 if the u32 were treated as signed.
INSTANTIATE_TEST_SUITE_P(
    Values, Vk5170Decode,
    ::testing::Values(
        TDecodeCase{"build_version_pair", 0x0003, {0x0001, 0x0002}, 0, 4, "131073"},
        TDecodeCase{"pair_first_half_is_empty", 0x0003, {0x0001, 0x0002}, 0, 3, ""},
        TDecodeCase{"serial_number", 0x0005, {0x4E20, 0x004E}, 0, 6, "5131808"},
        TDecodeCase{"clock_above_2_31", 0x0008, {0xFFFF, 0xFFFF}, 0, 9, "4294967295"},
        TDecodeCase{"input_voltage", 0x0700, {23015}, 1, 0, "230,15"},
        TDecodeCase{"battery_current_negative", 0x070F, {0xFF38}, 1, 15, "-2,00"},
        TDecodeCase{"heat_sink_temperature", 0x070C, {0xFFF6}, 1, 12, "-1,0"},
        TDecodeCase{"output_power", 0x070B, {1234}, 1, 11, "1234"},
        TDecodeCase{"setting_signed", 0x362F, {uint16_t(-30)}, 2, 47, "-30"},
        TDecodeCase{"setting_hours", 0x361E, {36}, 2, 30, "3,6"},
        TDecodeCase{"maximum", 0x3817, {5000}, 4, 23, "50,00"},
        TDecodeCase{"rs485_format", 0x2002, {0x0102}, 5, 2, "258"},
        TDecodeCase{"inner_signed_code_4", 0x078D, {0xFFFF}, 6, 13, "-1"},
        TDecodeCase{"transformer_temperature", 0x0790, {0xFF9C}, 6, 16, "-10,0"},
        TDecodeCase{"hidden_three_decimals", 0x3697, {0xFE0C}, 7, 23, "-0,500"}),
    [](const auto& info) { return std::string(info.param.name); });

// A decode must leave alone what the reply did not bring, so that a partial reply does not
// overwrite good values with stale ones from the map.
TEST(Vk5170DecodeRead, ConvertsOnlyTheReceivedRegisters) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    TDcacBoxPanelState panel;
    Vk5170BindData(data, &panel);
    // A marker that none of the values 0x100 to 0x10C equals, so an untouched register can be told
    // from a converted one.
    data.info.fill(0x5555);
    TRegisterBlock& b = map->blocks[kVk5170Info];
    for (uint16_t i = 0; i < b.count; ++i) b.valuesRead[i] = uint16_t(0x100 + i);
    // Registers 11 and 12 form a pair and are marked together; register 10 is a plain word.
    for (unsigned i : {10u, 11u, 12u}) BitSet(b.received, i);
    map->currentBlock = kVk5170Info;
    Vk5170DecodeRead(*map, data);
    for (uint16_t i = 0; i < 10; ++i) EXPECT_EQ(data.info[i], 0x5555) << i;
    EXPECT_EQ(data.info[10], 0x10A);
    uint64_t parameter = 0;
    ASSERT_TRUE(GetRegisterValue(data.info.data(), data.info.size(), 12, Vk5170RegisterDescriptors[0][12], parameter));
    // Low word 0x010B from register 11, high word 0x010C from register 12, read through the
    // descriptor of the second register.
    EXPECT_EQ(parameter, 0x010C010Bu);
    // Decoding consumes the received bits. Both bytes are checked because 13 registers spread over
    // two.
    EXPECT_EQ(b.received[0] | b.received[1], 0);
}

TEST(Vk5170DecodeRead, ABlockCountsAsReadWholeOnceEveryRegisterArrived) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    TDcacBoxPanelState panel;
    Vk5170BindData(data, &panel);
    // The settings block in two replies: registers 0..39, then 40..63; the
    // map's received bits are cleared by each decode.
    TRegisterBlock& b = map->blocks[kVk5170Config];
    // The decoder works on the block named here, so it must be set before each decode.
    map->currentBlock = kVk5170Config;
    // The dispatch's arrival record is kept before each decode.
    map->transactionKind = kTransRead;
    for (unsigned i = 0; i < 40; ++i) BitSet(b.received, i);
    // The order matters: KeepArrivals reads the received bits that the decode then clears. Called
    // afterwards, it would find nothing to record.
    KeepArrivals(*map, true);
    Vk5170DecodeRead(*map, data);
    // 40 of 64 registers do not make a whole block, but the part that has arrived can already be
    // asked for as a range.
    EXPECT_FALSE(BlockArrived(*map, kVk5170Config));
    EXPECT_TRUE(RegistersArrived(*map, kVk5170Config, 0, 40));
    for (unsigned i = 40; i < 64; ++i) BitSet(b.received, i);
    KeepArrivals(*map, true);
    Vk5170DecodeRead(*map, data);
    // The arrivals add up over the replies: 0 to 39 from the first and 40 to 63 from the second
    // complete the block.
    EXPECT_TRUE(BlockArrived(*map, kVk5170Config));
    EXPECT_FALSE(BlockArrived(*map, kVk5170Link));
    map->currentBlock = kVk5170Link;
    for (unsigned i = 0; i < 3; ++i) BitSet(map->blocks[kVk5170Link].received, i);
    KeepArrivals(*map, true);
    Vk5170DecodeRead(*map, data);
    // The arrival of another block leaves the record of this one alone.
    EXPECT_TRUE(BlockArrived(*map, kVk5170Config));
    EXPECT_TRUE(BlockArrived(*map, kVk5170Link));
    // The inverter declared unavailable (its run of time-outs): nothing of
    // it counts any more until it answers again.
    map->exchange.flags |= kExchNoLink;
    KeepArrivals(*map, false);
    EXPECT_FALSE(RegistersArrived(*map, kVk5170Config, 0, 1));
    EXPECT_FALSE(RegistersArrived(*map, kVk5170Link, 0, 1));
}

// Covers the loss and the return of the link. The change notice panel.linkChanged is 1 after a
// decode that altered the state and 0 after one that did not, so it holds for one call and does
// not accumulate.
TEST(Vk5170DecodeRead, WithoutLinkNothingIsConvertedAndTheRecordTurnsUnavailable) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    TDcacBoxPanelState panel;
    Vk5170BindData(data, &panel);
    map->currentBlock = kVk5170Measure;
    TRegisterBlock& b = map->blocks[kVk5170Measure];
    // A received value is left waiting on purpose: it shows below that the missing link, not a
    // lack of data, stops the conversion.
    b.valuesRead[0] = 23000;
    BitSet(b.received, 0);
    map->exchange.flags |= kExchNoLink;
    Vk5170DecodeRead(*map, data);
    EXPECT_TRUE(Vk5170Unavailable(data));
    EXPECT_EQ(panel.linkChanged, 1);
    EXPECT_EQ(data.measure[0], 0);
    // The received bit survives the refused decode, so the value is not lost.
    EXPECT_TRUE(BitTest(b.received, 0));
    // The decoder for write echoes tracks the link state too; here it finds the record already
    // unavailable.
    Vk5170DecodeWritten(*map, data);
    EXPECT_EQ(panel.linkChanged, 0);   // no change the second time
    // With the link back, the register still marked from before is converted without a new reply.
    map->exchange.flags &= uint8_t(~kExchNoLink);
    Vk5170DecodeRead(*map, data);
    EXPECT_FALSE(Vk5170Unavailable(data));
    EXPECT_EQ(panel.linkChanged, 1);
    EXPECT_EQ(data.measure[0], 23000);
}

// A boot-loader step and which of the two replies it makes the decoder convert; a step with both
// false converts neither.
struct TStepCase {
    const char* name;
    uint8_t step;
    bool descriptor, cpuInfo;
};
void PrintTo(const TStepCase& c, std::ostream* os) { *os << c.name; }

class Vk5170BootLoaderReplies : public ::testing::TestWithParam<TStepCase> {};

TEST_P(Vk5170BootLoaderReplies, StepDecidesWhichReplyIsConverted) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    // A record may be bound without a panel; decoding then has nobody to notify.
    Vk5170BindData(data, nullptr);
    TBootLoaderSession& s = *map->bootLoader;
    // All the reply buffers hold data, with a different range each, so a conversion from the wrong
    // buffer or at the wrong step shows in the values.
    for (uint16_t i = 0; i < 8; ++i) s.descriptorReply[i] = uint16_t(0x10 + i);
    for (uint16_t i = 0; i < 11; ++i) s.cpuInfoReply[i] = uint16_t(0x20 + i);
    s.programInfoReply.assign(18, 0x7777);
    s.currentStep = GetParam().step;
    // This block number sends the decoder to the boot-loader session instead of an entry of the
    // blocks array; there the current step makes the choice.
    map->currentBlock = kBootLoaderBlock;
    Vk5170DecodeRead(*map, data);
    EXPECT_EQ(data.bootDescriptor[7], GetParam().descriptor ? 0x17 : 0);
    uint64_t id2 = 0;
    GetRegisterValue(data.bootCpuInfo.data(), data.bootCpuInfo.size(), 3,
                     Vk5170RegisterDescriptors[kVk5170CpuInfoReplyTable][3], id2);
    // The pair sits in registers 2 and 3: 0x0022 low and 0x0023 high give 0x00230022.
    EXPECT_EQ(id2, GetParam().cpuInfo ? 0x00230022u : 0u);   // registers 2 (low) and 3 (high)
    EXPECT_EQ(data.bootCpuInfo[10], GetParam().cpuInfo ? 0x2A : 0);
    EXPECT_EQ(data.bootProgramInfo[0], 0);   // nothing fills it
}

INSTANTIATE_TEST_SUITE_P(Steps, Vk5170BootLoaderReplies,
                         ::testing::Values(TStepCase{"open", 0, false, false},
                                           TStepCase{"descriptor", 1, true, false},
                                           TStepCase{"cpu_info", 2, false, true},
                                           TStepCase{"program_info", 3, false, false},
                                           TStepCase{"erase", 5, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The echo is copied without regard to which registers were written. That needs valuesToWrite to
// hold the complete block, not just the changed registers.
TEST(Vk5170DecodeWritten, RefreshesTheWholeEchoOfWritableBlocksOnly) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    Vk5170BindData(data, nullptr);
    TRegisterBlock& config = map->blocks[kVk5170Config];
    for (uint16_t i = 0; i < 64; ++i) config.valuesToWrite[i] = uint16_t(1000 + i);
    map->currentBlock = kVk5170Config;   // one register was written; the echo is whole
    Vk5170DecodeWritten(*map, data);
    for (uint16_t i = 0; i < 64; ++i) EXPECT_EQ(data.configWritten[i], 1000 + i) << i;
    // A read-only block has no echo: nothing changes.
    map->blocks[kVk5170ConfigMin].valuesToWrite[0] = 99;
    map->currentBlock = kVk5170ConfigMin;
    // A copy of the whole record, to compare both the echo and the read image of the minima after
    // the call.
    const TVk5170Data before = data;
    Vk5170DecodeWritten(*map, data);
    EXPECT_EQ(data.configWritten, before.configWritten);
    EXPECT_EQ(data.configMin, before.configMin);
}

// Edit images encoded and sent by the poll cycle: the write frames.
TEST(Vk5170Encode, SourcesOfEachWritableBlock) {
    // The encoder takes its orders from the map: encodeBlock names the block and encodeSource the
    // image. Source 0 is the edit image, source 1 the image loaded from a file.
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TVk5170Data data;
    data.commandEdit[10] = 12;
    // The same register gets different values in the two images, 22000 and 23000, so taking the
    // wrong source cannot go unnoticed.
    data.configEdit[7] = 22000;
    data.configFile[7] = 23000;
    data.linkEdit = {5, 1, 0x0102};
    data.hiddenEdit[31] = 10;
    struct {
        uint16_t block;
        uint8_t source;
        uint16_t index, value;
    } cases[] = {{0, 0, 10, 12}, {2, 0, 7, 22000}, {2, 1, 7, 23000}, {5, 0, 2, 0x0102}, {7, 0, 31, 10}};
    for (const auto& c : cases) {
        map->encodeBlock = c.block;
        map->encodeSource = c.source;
        Vk5170EncodeWrite(*map, data);
        EXPECT_EQ(map->blocks[c.block].valuesToWrite[c.index], c.value) << c.block << "/" << int(c.source);
    }
    // Read-only blocks are never encoded.
    map->encodeBlock = kVk5170Measure;
    Vk5170EncodeWrite(*map, data);
    EXPECT_EQ(map->blocks[kVk5170Measure].valuesToWrite[0], 0);
}

// Two blocks with a write limit of one register are marked whole and sent. Each register must
// become a frame of its own, with the blocks in table order.
TEST(Vk5170Encode, SettingsAndRs485GoOneRegisterPerFrame) {
    TInverterBench bench;
    bench.device = PlainInverter();
    bench.data.hiddenEdit[0] = 27500;
    bench.data.hiddenEdit[23] = uint16_t(-500);
    bench.data.linkEdit = {3, 4, 0x0001};
    // The blocks are marked in the order Hidden, Link, but Link is sent first: it is block 5,
    // Hidden is block 7.
    for (uint16_t block : {kVk5170Hidden, kVk5170Link}) {
        bench.Map().encodeBlock = block;
        bench.Map().encodeSource = 0;
        // Encoding fills the values, marking requests their transfer. Marked without being
        // encoded, the old contents of valuesToWrite would go out.
        Vk5170EncodeWrite(bench.Map(), bench.data);
        MarkBlockForWrite(bench.Map().blocks[block]);
    }
    PollStart(bench.poll);
    // One pass of 8 reads plus 32 frames for Hidden and 3 for Link.
    bench.Run(8 + 32 + 3);
    const auto writes = Writes(bench.sent);
    ASSERT_EQ(writes.size(), 35u);
    EXPECT_EQ(writes[0], Frame({0x03, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, 0x03}));
    EXPECT_EQ(writes[1], Frame({0x03, 0x10, 0x20, 0x01, 0x00, 0x01, 0x02, 0x00, 0x04}));
    EXPECT_EQ(writes[2], Frame({0x03, 0x10, 0x20, 0x02, 0x00, 0x01, 0x02, 0x00, 0x01}));
    // A write frame is address, function 0x10, first register, register count, byte count and
    // data. 27500 is 0x6B6C, so the data bytes are 6B 6C.
    EXPECT_EQ(writes[3], Frame({0x03, 0x10, 0x36, 0x80, 0x00, 0x01, 0x02, 0x6B, 0x6C}));
    // The three Link frames come first, so Hidden register 23 is entry 26; its address is 0x3680 +
    // 23 = 0x3697 and -500 is sent as FE 0C.
    EXPECT_EQ(writes[3 + 23], Frame({0x03, 0x10, 0x36, 0x97, 0x00, 0x01, 0x02, 0xFE, 0x0C}));
    EXPECT_EQ(bench.device->Register(0x3697), 0xFE0C);
    uint16_t count = 0;
    EXPECT_EQ(Vk5170CheckWrite(bench.Map(), kVk5170Hidden, count), 1);
    // The count is in bytes of the bitmap, not in registers: 32 acknowledged registers are 4
    // bytes.
    EXPECT_EQ(count, 4);
}

// The command code and its 32-bit parameter occupy registers 10 to 12 and must reach the device in
// one frame. In separate frames the code could arrive without the parameter that belongs to it.
TEST(Vk5170Command, CommandGoesOutAsOneFrameOfThreeRegisters) {
    TInverterBench bench;
    bench.device = PlainInverter();
    // Refused while the device is unavailable: nothing is marked.
    EXPECT_FALSE(Vk5170QueueCommand(&bench.Map(), bench.data, kDcacSwitchOff, 0));
    EXPECT_FALSE(bench.Map().blocks[kVk5170Info].flags & kBlockWritePending);
    // Clearing the flags makes the record available, as a reply would, without running the poll
    // cycle first.
    bench.data.flags = 0;
    // The clock set to 2023-03-18 14:05:09; a second command before the
    // first was sent replaces it.
    EXPECT_TRUE(Vk5170QueueCommand(&bench.Map(), bench.data, kDcacSwitchOff, 0));
    const uint32_t clock = DateTimeToDeviceSeconds(2023, 3, 18, 5, 14, 5, 9);
    // The device counts seconds from 2000-01-01: 8477 days * 86400 + 14 h 5 min 9 s (50709 s) =
    // 732463509.
    ASSERT_EQ(clock, 732463509u);
    EXPECT_TRUE(Vk5170QueueCommand(&bench.Map(), bench.data, kDcacSetClock, clock));
    const TRegisterBlock& b = bench.Map().blocks[kVk5170Info];
    EXPECT_EQ(b.toWrite[0], 0);
    // Registers 10, 11 and 12 are bits 2, 3 and 4 of the second bitmap byte: 0x04 + 0x08 + 0x10 =
    // 0x1C.
    EXPECT_EQ(b.toWrite[1], 0x1C);
    // Queueing marks the registers to be written; they do not count as requested before the poll
    // cycle has taken them up.
    EXPECT_EQ(b.requested[1], 0);
    EXPECT_TRUE(b.flags & kBlockWritePending);
    EXPECT_EQ(bench.data.commandEdit[10], kDcacSetClock);
    PollStart(bench.poll);
    // Eight reads and the one write.
    bench.Run(9);
    const auto writes = Writes(bench.sent);
    // A single write proves that the replaced switch-off command did not go out as well.
    ASSERT_EQ(writes.size(), 1u);
    // Start 0x000A, 3 registers, 6 bytes: the code 3, then the clock 0x2BA88195 with its low word
    // 81 95 before its high word 2B A8.
    EXPECT_EQ(writes[0], Frame({0x03, 0x10, 0x00, 0x0A, 0x00, 0x03, 0x06, 0x00, 0x03, 0x81, 0x95, 0x2B, 0xA8}));
    EXPECT_EQ(bench.device->Register(0x000A), 3);
    // The written echo shows the command as sent.
    EXPECT_EQ(bench.data.infoWritten[10], 3);
}

TEST(Vk5170Command, MarkCommandSetsRegistersTenToTwelve) {
    std::vector<uint8_t> bitmap(2, 0);
    TVk5170Data data;
    EXPECT_EQ(Vk5170MarkCommand(data.commandEdit, bitmap), 1);
    EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x00, 0x1C}));
    // One byte covers registers 0 to 7, so bits 10 to 12 would lie behind its end; the function
    // must check the length of the bitmap.
    std::vector<uint8_t> shortBitmap(1, 0);
    Vk5170MarkCommand(data.commandEdit, shortBitmap);   // out of reach: nothing
    EXPECT_EQ(shortBitmap[0], 0);
}

// The acknowledged count also carries a special case: -1 means that no write was marked at all,
// while 0 means marked but with nothing acknowledged.
struct TCheckCase {
    const char* name;
    int acknowledged;    // of the 64 registers, from the first
    int16_t exception;
    uint16_t code, count;
};
void PrintTo(const TCheckCase& c, std::ostream* os) { *os << c.name; }

class Vk5170Check : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(Vk5170Check, SettingsBlockAcknowledgement) {
    const TCheckCase& c = GetParam();
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    TRegisterBlock& b = map->blocks[kVk5170Config];
    if (c.acknowledged >= 0) MarkBlockForWrite(b);
    for (int i = 0; i < c.acknowledged; ++i) BitSet(b.acknowledged, unsigned(i));
    b.writeException = c.exception;
    // A value that no case expects, so a path that leaves the count unset fails.
    uint16_t count = 99;
    EXPECT_EQ(Vk5170CheckWrite(*map, kVk5170Config, count), c.code);
    EXPECT_EQ(count, c.count);
}

// Of the 8 bitmap bytes, a missing register 63 leaves 7 complete: code 3, count 7. With nothing
// acknowledged the result is code 2, count 0. An exception outranks the bitmap: all 64 registers
// are acknowledged there, yet the code is 4 and the count 0.
INSTANTIATE_TEST_SUITE_P(Codes, Vk5170Check,
                         ::testing::Values(TCheckCase{"nothing_requested", -1, 0, 0, 0},
                                           TCheckCase{"all_acknowledged", 64, 0, 1, 8},
                                           TCheckCase{"last_missing", 63, 0, 3, 7},
                                           TCheckCase{"first_missing", 0, 0, 2, 0},
                                           TCheckCase{"exception", 64, 2, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Vk5170Polling, SuspendAndResumeRestoreTheCreationState) {
    TRegisterMapRef map;
    UnitCreate(kVk5170Profile, map, 3);
    // Pending work is planted in two blocks and in the boot loader, so that the suspension has
    // something to drop.
    map->blocks[kVk5170Config].flags |= kBlockWritePending;
    map->blocks[kVk5170Hidden].flags |= kBlockReadOnce;
    map->bootLoader->pendingSteps = 0x0203;
    ASSERT_TRUE(Vk5170SuspendPolling(map.get()));
    for (const TRegisterBlock& b : map->blocks) {
        EXPECT_EQ(b.kind, kBlockSuspended);
        EXPECT_EQ(b.flags, 0);
    }
    EXPECT_EQ(map->bootLoader->pendingSteps, 0);
    // Steps that were requested during the suspension are dropped by the resume as well.
    map->bootLoader->pendingSteps = 0x0100;
    ASSERT_TRUE(Vk5170ResumePolling(map.get()));
    // The kinds of the block table, 3 for read-write and 1 for read. The suspension overwrote
    // them, so the resume must restore them from elsewhere than the map's blocks.
    const uint8_t kinds[8] = {3, 1, 3, 1, 1, 3, 1, 3};
    for (uint16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(map->blocks[i].kind, kinds[i]) << i;
        // The flags are those of a new map: the write that was pending before the suspension does
        // not come back and must be requested again.
        EXPECT_EQ(map->blocks[i].flags, kBlockCyclic) << i;
    }
    EXPECT_EQ(map->bootLoader->pendingSteps, 0);
    EXPECT_FALSE(Vk5170SuspendPolling(nullptr));
    // Without a boot-loader session both calls refuse, although the blocks themselves are present.
    map->bootLoader.reset();
    EXPECT_FALSE(Vk5170SuspendPolling(map.get()));
    EXPECT_FALSE(Vk5170ResumePolling(map.get()));
}

TEST(Vk5170Settings, FactoryDefaults) {
    std::array<uint16_t, 64> image;
    // A filler other than zero, so the check of registers 55 to 63 proves that the defaults write
    // zeros there and do not skip them.
    image.fill(0xAAAA);
    EXPECT_EQ(Vk5170LoadDefaultSettings(image), 1);
    EXPECT_EQ(image[0], 519);
    EXPECT_EQ(image[2], 53216);
    EXPECT_EQ(image[7], 22000);
    EXPECT_EQ(image[28], 2800);
    EXPECT_EQ(image[36], 24);
    // Settings 47 and 48 are signed: 65506 is -30 and 65511 is -25.
    EXPECT_EQ(image[47], 65506);
    EXPECT_EQ(image[48], 65511);
    EXPECT_EQ(image[54], 1);
    for (int i = 55; i < 64; ++i) EXPECT_EQ(image[i], 0) << i;
    // The default Control_Mode allows charger, inverter, transfer relay and master mode.
    EXPECT_EQ(image[0], (1 << 0) | (1 << 1) | (1 << 2) | (1 << 9));
}

// One call and the three registers it should leave behind, counted from first. For the refused
// output these are the filler values.
struct TReleCase {
    const char* name;
    unsigned output;
    uint16_t controlCase;
    int result;
    uint16_t first;
    std::array<uint16_t, 3> words;
};
void PrintTo(const TReleCase& c, std::ostream* os) { *os << c.name; }

class Vk5170Rele : public ::testing::TestWithParam<TReleCase> {};

TEST_P(Vk5170Rele, SetReleCaseWritesCaseLogicAndDefaultCriterion) {
    const TReleCase& c = GetParam();
    std::array<uint16_t, 64> image;
    image.fill(777);
    EXPECT_EQ(Vk5170SetReleCase(image, c.output, c.controlCase), c.result);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(image[c.first + i], c.words[i]) << i;
    // The other output is untouched.
    const uint16_t other = c.first == 56 ? 60 : 56;
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(image[other + i], 777) << i;
}

// The registers are the case, the logic and the criterion. Cases 3 to 5 get a default criterion
// and case 2 gets 0. Case 9 is stored as given, but with no default known for it the old criterion
// 777 stays. An output above 1 returns 0 and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vk5170Rele,
    ::testing::Values(TReleCase{"out2_output_voltage", 1, 5, 1, 60, {5, 1, 22000}},
                      TReleCase{"out1_input2", 0, 2, 1, 56, {2, 1, 0}},
                      TReleCase{"out1_battery", 0, 3, 1, 56, {3, 1, 2400}},
                      TReleCase{"out2_mains_input", 1, 4, 1, 60, {4, 1, 22000}},
                      TReleCase{"case_beyond_5_keeps_criterion", 0, 9, 1, 56, {9, 1, 777}},
                      TReleCase{"no_such_output", 2, 3, 0, 56, {777, 777, 777}}),
    [](const auto& info) { return std::string(info.param.name); });

// The row pointer is an output parameter. A case outside the table still succeeds and yields row
// 0, so callers get a valid row for any stored case number.
TEST(Vk5170Rele, CriterionRowsAreBoundedByTheCase) {
    const int16_t* row = nullptr;
    for (uint16_t c = 0; c < 6; ++c) {
        ASSERT_TRUE(Vk5170GetReleCriterion(row, c));
        EXPECT_EQ(row[0], c >= 3 ? 1 : 0) << c;
        EXPECT_EQ(row[1], c >= 3 ? 2 : 0) << c;
    }
    ASSERT_TRUE(Vk5170GetReleCriterion(row, 0xFFFF));
    EXPECT_EQ(row, Vk5170ReleCriterionRows[0]);
}

TEST(Vk5170Texts, CaptionsKeysAndLogColumns) {
    const QStringList& captions = Vk5170RegisterCaptions();
    ASSERT_EQ(captions.size(), 284);
    auto row = [](uint16_t block, uint16_t i) {
        // The first caption row of each block, the running sum of the block sizes 13, 26, 64, 64,
        // 64, 3, 18 and 32. The last block starts at 252 and ends at 283, which gives the 284
        // captions. A change of a block size shifts every later start.
        static const int first[8] = {0, 13, 39, 103, 167, 231, 234, 252};
        return first[block] + i;
    };
    // The captions are compared as they stand: the first register of a pair has its address and a
    // trailing space but no name, and the prefixes of the last two blocks are shorter than a full
    // address.
    const struct {
        int row;
        const char* text;
    } cases[] = {
        {row(0, 0), "0x0000 Тип устройства"},     {row(0, 3), "0x0003 "},
        {row(0, 11), "0x000B "},                  {row(0, 12), "0x000C Параметр команды"},
        {row(1, 4), "0x0704 Напряжение инвертора"}, {row(1, 19), "0x0713 Флаги аварий"},
        {row(1, 20), "0x0714 Флаги аварий"},      {row(1, 25), "0x0719 Регистр параллельной работы"},
        {row(2, 10), "0x360A Мощность нагрузки для перехода в спящий режим"},
        {row(3, 5), "0x3705 Выбор аварий для записи в журнал аварий"},
        {row(4, 63), "0x383F Управление реле 2, резерв"},
        {row(5, 1), "0x2001 Скорость обмена"},    {row(6, 7), "0x07 Safety_Status1_Alert"},
        {row(7, 23), "0x Transition_to_Charge_Current"}, {283, "0x Transformer_OT_Time"},
    };
    for (const auto& c : cases) EXPECT_EQ(captions[c.row], QString::fromUtf8(c.text)) << c.row;
    // The index is bounded on both sides; 284 is one past the last caption.
    EXPECT_EQ(Vk5170RegisterCaption(284), QString());
    EXPECT_EQ(Vk5170RegisterCaption(-1), QString());

    EXPECT_STREQ(Vk5170SettingsKeys[0], "Control_Mode");
    EXPECT_STREQ(Vk5170SettingsKeys[36], "Battery_Temperature_Compensation");
    EXPECT_STREQ(Vk5170SettingsKeys[63], "ReleOut2ControlReserve");
    EXPECT_STREQ(Vk5170SettingsDescriptions[13], "Максимальный входной ток, 0,01А");
    EXPECT_STREQ(Vk5170SettingsTitle, "НАСТРОЙКИ ПРИБОРА ВК-5170");
    // The time stamp takes column 0, so the log column of a measurement is one higher than its
    // register index: Input_AC_Voltage is register 0 and column 1.
    EXPECT_STREQ(Vk5170LogColumns[0], "DateTime");
    EXPECT_STREQ(Vk5170LogColumns[1], "Input_AC_Voltage");
    EXPECT_STREQ(Vk5170LogColumns[25], "Inverter_State");
}

}  // namespace
}  // namespace kelvora
