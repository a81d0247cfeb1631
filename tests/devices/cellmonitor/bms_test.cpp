// The cell monitor's register model (earlier model): the map it builds, the
// frames of one poll pass, decoding of replies into TBmsData, encoding of the
// edit images into write frames, the write check, defaults, suspend/resume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "link/registercodec.h"
#include "cellmonframes.h"
#include "devicebench.h"
#include "descriptorrows.h"

namespace kelvora {
namespace {

// Exercises the register model at two levels. Some tests run whole exchanges against a simulated
// device and compare the frames recorded in bus.sent; others place register values or flags
// straight into the map and call one decode, encode or check step. Read data goes from a block's
// valuesRead, guarded by its received bits, into the images of TBmsData. Write data goes from an
// edit image through BmsEncodeWrite into valuesToWrite, and reaches the line only after the block
// is marked for writing. The fixture holds one map, one data record and one panel state, which the
// steps of a test share, so the order of steps inside a test matters.
class BmsUnit : public ::testing::Test {
protected:
    void SetUp() override { device.SetTurnaround(std::chrono::microseconds(0)); }

    TDeviceRegisterMap& Map() { return bus.Map(); }
    TRegisterBlock& Block(uint16_t b) { return bus.Block(b); }

    // Must stay the first member: the references below are initialised from it in declaration
    // order, and device already dereferences bus.device.
    test::TDeviceFixture<test::TBmsUnit> bus{test::TSimulated::Blocks};
    devsim::SimDevice& device = *bus.device;
    TBmsData& data = bus.data;
    TKmuPanelState& panel = bus.panel;
    TDispatchServices& services = bus.services;
    TBmsSlot& slot = *bus.slot;
};

using test::kBmsOnePass;
using test::Receive;

// Every descriptor row of the blocks as the register list gives it, in its
// notation (descriptorrows.h). Blocks 1 to 3 have one row for every cell;
// block 8 one row per register of a journal record.
struct TBmsRows {
    // Index into BmsRegisterDescriptors, while first is the register address expected for that
    // block's first row.
    uint16_t block;
    uint16_t first;
    const char* rows;
};
// A 32-bit value takes two rows, L for its low word and then the row with the type. Block 4 shows
// it: "u16 L u32" describes three registers, 0x6803 to 0x6805. Dropping an L would shift every
// later row of that block by one address.
const TBmsRows kBmsRows[] = {
    {0, 0x0000,
     "L u32/3 u16 u16 u16 u16 L u32 L u32/3 L s32/3 L s32/3 L s32/3 u16/3 u16/3 u16/3 s16 s16 s16 s16/1 u16 u16 u16 "
     "L u32/3 L u32/3 u16 u16 u16 u16 u16 u16 L u32 L u32 u16 u16 u16 u16/1 u16/1 u16 L u32 L u32"},
    {1, 0x0032, "u16/3"},
    {2, 0x00FA, "s16"},
    {3, 0x01C2, "u16"},
    {4, 0x6803, "u16 L u32"},
    {5, 0x6C00,
     "u16/3 u16/3 u16 u16 L s32/3 L s32/3 u16 u16 L s32/3 u16/3 u16/3 L u32/3 u16/3 u16 L u32/3 L u32/3 u16/3 u16/3 "
     "u16 u16/3 u16/3 u16 L u32/3 u16 u16 s16/3 u16 s16/3 s16/3 L u32/3 L u32/3 s16 u16 u16 u16/3 u16/3 u16/3"},
    {6, 0x7000,
     "u16/3 u16/3 u16 u16/3 u16/3 u16 u16/3 u16/3 u16 u16/3 u16/3 u16 s16 s16 u16 s16 s16 u16 s16 s16 u16 s16 s16 u16 "
     "s16 s16 u16 s16 s16 u16 L s32/3 L s32/3 s16 u16 L s32/3 L s32/3 u16 s16 s16 u16 s16 s16 u16 u16 u16 u16"},
    {7, 0x6800, "u16 u16 u16"},
    {8, 0x7400, "L u32 u16 u16"},
    {9, 0x002D, "u16 L u32"},
};

TEST(BmsMap, EveryDescriptorRowAsTheRegisterList) {
    for (const TBmsRows& b : kBmsRows) {
        SCOPED_TRACE(testing::Message() << "block " << b.block);
        test::ExpectDescriptorRows(BmsRegisterDescriptors[b.block], b.first, b.rows);
    }
}

TEST_F(BmsUnit, CreateBuildsTheDevicesBlocksAndBootLoaderSession) {
    // The request and bitmap figures follow from count. Block 1 has 200 registers at 125 per read,
    // so 2 read requests, and 200 / 8 = 25 bitmap bytes; block 0 rounds 50 / 8 up to 7. The
    // journal reads 4 registers at a time, 3072 / 4 = 768 requests. Block 7 needs 3 write requests
    // for 3 registers because it is written one register at a time.
    struct TExpected {
        uint16_t first, count;
        uint8_t kind, flags;
        uint16_t perRead, readRequests, writeRequests, bitmapBytes;
    };
    const TExpected expected[kBmsBlockCount] = {
        {0x0000, 50, 1, 2, 50, 1, 1, 7},       {0x0032, 200, 1, 2, 125, 2, 2, 25},
        {0x00FA, 200, 1, 2, 125, 2, 2, 25},    {0x01C2, 200, 1, 2, 125, 2, 2, 25},
        {0x6803, 3, 3, 2, 3, 1, 1, 1},         {0x6C00, 46, 3, 2, 46, 1, 1, 6},
        {0x7000, 50, 3, 2, 50, 1, 1, 7},       {0x6800, 3, 3, 2, 3, 1, 3, 1},
        {0x7400, 3072, 1, 0, 4, 768, 3072, 384}, {0x002D, 3, 2, 0, 3, 1, 1, 1},
    };
    const TDeviceRegisterMap& m = Map();
    EXPECT_EQ(m.kind, kKindCellMonitor);
    // 238 is 0xEE, the first byte of every frame quoted in this test file.
    EXPECT_EQ(m.address, 238);
    ASSERT_EQ(m.blocks.size(), size_t(kBmsBlockCount));
    for (uint16_t b = 0; b < kBmsBlockCount; ++b) {
        SCOPED_TRACE(b);
        const TRegisterBlock& blk = m.blocks[b];
        const TExpected& e = expected[b];
        EXPECT_EQ(blk.firstRegister, e.first);
        EXPECT_EQ(blk.count, e.count);
        EXPECT_EQ(blk.kind, e.kind);
        EXPECT_EQ(blk.flags, e.flags);
        EXPECT_EQ(blk.perRead, e.perRead);
        EXPECT_EQ(blk.readRequests, e.readRequests);
        EXPECT_EQ(blk.writeRequests, e.writeRequests);
        EXPECT_EQ(blk.bitmapBytes, e.bitmapBytes);
        EXPECT_EQ(blk.valuesRead.size(), e.count);
        // Ties the descriptor table to the block table: both are indexed by the same block number,
        // so reordering one without the other fails here.
        EXPECT_EQ(BmsRegisterDescriptors[b][0].address, e.first);
    }
    ASSERT_TRUE(m.bootLoader);
    const TBootLoaderSession& s = *m.bootLoader;
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.pendingSteps, 0);
    EXPECT_EQ(s.readLimit, 126);
    EXPECT_EQ(s.programInfoRead.firstRegister, 0x1098);
    EXPECT_EQ(s.programInfoRead.count, 18);
    EXPECT_EQ(s.descriptorReply.size(), 8u);
    EXPECT_EQ(s.cpuInfoReply.size(), 11u);
    EXPECT_EQ(s.programInfoReply.size(), 18u);
}

// An empty slot can be destroyed again with success, but it has no address to set, and a null map
// cannot be enabled or disabled.
TEST_F(BmsUnit, SlotOperationsOnEmptyAndFullSlots) {
    TRegisterMapRef empty;
    EXPECT_FALSE(UnitSetAddress(kBmsProfile, empty, 5));
    EXPECT_TRUE(UnitDestroy(kBmsProfile, empty));
    EXPECT_FALSE(UnitSetEnabled(kBmsProfile, nullptr, true));
    EXPECT_TRUE(UnitSetAddress(kBmsProfile, bus.table.maps[kSlotCellMonitor], 17));
    EXPECT_EQ(Map().address, 17);
    EXPECT_TRUE(UnitSetEnabled(kBmsProfile, &Map(), false));
    EXPECT_FALSE(Map().exchange.flags & kExchEnabled);
    // Destroying empties the slot itself, so the rest of this test works on data alone and must
    // not go through Map() again.
    EXPECT_TRUE(UnitDestroy(kBmsProfile, bus.table.maps[kSlotCellMonitor]));
    EXPECT_FALSE(bus.table.maps[kSlotCellMonitor]);

    // Both fields start non-zero so that the reset done by BmsBindData can be seen.
    data.flags = 0xFF;
    data.loadedFromFile = 1;
    TKmuPanelState other;
    EXPECT_TRUE(BmsBindData(data, &other));
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(data.loadedFromFile, 0);
    EXPECT_EQ(data.panelState, &other);
    BmsSetUnavailable(data);
    EXPECT_EQ(data.flags, kDataUnavailable);
    // The slot's recorder reads the bound panel state until the fixture goes.
    EXPECT_TRUE(BmsBindData(data, &panel));
}

TEST_F(BmsUnit, OnePollPassReadsEveryCyclicBlockInThisOrder) {
    // One exchange more than a pass, to show that the cycle wraps round to its first block.
    ASSERT_TRUE(bus.Run(kBmsOnePass.size() + 1));
    ASSERT_EQ(bus.sent.size(), kBmsOnePass.size() + 1);
    for (size_t k = 0; k < kBmsOnePass.size(); ++k) EXPECT_EQ(bus.sent[k], kBmsOnePass[k]) << k;
    EXPECT_EQ(bus.sent.back(), kBmsOnePass[0]);   // the next pass begins
}

// Each case gives the block, the address of the first word, the words, the register index whose
// row formats the value, and the text. For a 32-bit value that index is the second register: words
// 0x9C40, 0x0005 at index 0 and 1 make 0x00059C40 = 367680, shown through row 1 with three
// decimals as "367,680". The decimal separator is a comma.
const test::TDecodeCase kDecodeCases[] = {
    {"u32_low_word_first", kBmsMeasure, 0x0000, {0x9C40, 0x0005}, 1, "367,680"},
    {"s32_negative", kBmsMeasure, 0x000A, {0xCFC7, 0xFFFF}, 11, "-12,345"},
    {"u16_three_decimals", kBmsMeasure, 0x0011, {3412}, 17, "3,412"},
    {"s16_negative", kBmsMeasure, 0x0015, {0xFFF6}, 21, "-10"},
    {"s16_one_decimal", kBmsMeasure, 0x0016, {0x00E7}, 22, "23,1"},
    {"u32_clock", kBmsMeasure, 0x0030, {0x3039, 0x2D9A}, 49, "765079609"},
    {"cell_voltage", kBmsCellVoltage, 0x0037, {3345}, 5, "3,345"},
    {"last_cell_voltage", kBmsCellVoltage, 0x00F9, {3299}, 199, "3,299"},
    {"cell_temperature_negative", kBmsCellTemp, 0x017C, {0xFFFB}, 130, "-5"},
    {"cell_status", kBmsCellStatus, 0x023E, {3}, 124, "3"},
    {"mode_u32", kBmsMode, 0x6804, {0xFC33, 0x0004}, 2, "326707"},
    {"settings_s32", kBmsConfig, 0x6C04, {0x07D0, 0x0000}, 5, "2,000"},
    {"settings_s16_three_decimals", kBmsConfig, 0x6C20, {0xFF9C}, 32, "-0,100"},
    {"protection_s32", kBmsProtect, 0x701E, {0x86A0, 0x0001}, 31, "100,000"},
    {"protection_s16", kBmsProtect, 0x700F, {0xFFD8}, 15, "-40"},
    {"line_format", kBmsLink, 0x6802, {0x0102}, 2, "258"},
};

// Pairs each block with its read image and that image's length. The journal is the default branch,
// so a block without a read image would also land there. The pointer refers into d and is valid
// only while d lives.
std::pair<const uint16_t*, size_t> ReadImage(const TBmsData& d, uint16_t block) {
    switch (block) {
    case kBmsMeasure: return {d.measureRead.data(), d.measureRead.size()};
    case kBmsCellVoltage: return {d.cellVoltageRead.data(), d.cellVoltageRead.size()};
    case kBmsCellTemp: return {d.cellTempRead.data(), d.cellTempRead.size()};
    case kBmsCellStatus: return {d.cellStatusRead.data(), d.cellStatusRead.size()};
    case kBmsMode: return {d.modeRead.data(), d.modeRead.size()};
    case kBmsConfig: return {d.configRead.data(), d.configRead.size()};
    case kBmsProtect: return {d.protectRead.data(), d.protectRead.size()};
    case kBmsLink: return {d.linkRead.data(), d.linkRead.size()};
    default: return {d.journalRead.data(), d.journalRead.size()};
    }
}

TEST_F(BmsUnit, RepliesOfOnePassAreDecodedIntoTheRecord) {
    // A fatal assertion inside a helper leaves only the helper, so the wrapper is needed to stop
    // the test here as well.
    ASSERT_NO_FATAL_FAILURE(test::PutOnDevice(device, kDecodeCases));
    ASSERT_TRUE(bus.Run(kBmsOnePass.size()));
    test::ExpectDecodedTexts(kDecodeCases, BmsRegisterDescriptors,
                             [&](uint16_t block) { return ReadImage(data, block); });
    uint32_t capacity;
    // The image keeps the low word first, so on a little-endian host copying four bytes yields the
    // whole value. memcpy also avoids reading a uint16_t array through a uint32_t pointer.
    std::memcpy(&capacity, data.measureRead.data(), sizeof capacity);
    EXPECT_EQ(capacity, 367680u);
    EXPECT_FALSE(data.flags & kDataUnavailable);
    // Decoding consumes the received bits. One left set would mean that a register arrived but was
    // not taken into the record.
    for (uint16_t b = 0; b < kBmsBlockCount; ++b)
        for (uint8_t byte : Block(b).received) EXPECT_EQ(byte, 0) << "block " << b;
}

TEST_F(BmsUnit, JournalIsReadOnceRecordByRecord) {
    device.SetRegisters(0x7400, {0x5678, 0x1234, 14, 7});
    // Record 767 is the last one: 0x7400 + 4 * 767 = 0x7FFC, the start address seen in the last
    // journal request below.
    device.SetRegisters(0x7400 + 4 * 767, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    SetBlockReadOnce(Block(kBmsJournal));
    // One pass, then one request for each of the 768 records, then the first request of the
    // following pass.
    ASSERT_TRUE(bus.Run(kBmsOnePass.size() + kBmsJournalRecords + 1));
    EXPECT_EQ(bus.sent[kBmsOnePass.size()], "EE 03 74 00 00 04 49 66");
    EXPECT_EQ(bus.sent[kBmsOnePass.size() + 767], "EE 03 7F FC 00 04 8B 72");
    EXPECT_EQ(bus.sent.back(), kBmsOnePass[0]);   // read once: the next pass leaves it out
    EXPECT_FALSE(Block(kBmsJournal).flags & kBlockReadOnce);

    TBmsJournalRecord r;
    // The time is stored low word first, so 0x5678, 0x1234 reads back as 0x12345678.
    ASSERT_TRUE(BmsJournalRecordAt(data, 0, r));
    EXPECT_EQ(r.time, 0x12345678u);
    EXPECT_EQ(r.alarmType, 14);
    EXPECT_EQ(r.cellNumber, 7);
    ASSERT_TRUE(BmsJournalRecordAt(data, 767, r));
    // An empty record is still returned with true. Callers have to compare its time with
    // kBmsJournalEmptyTime, here the result of two 0xFFFF words.
    EXPECT_EQ(r.time, kBmsJournalEmptyTime);
    // Record numbers from outside never reach beyond the journal.
    TBmsJournalRecord untouched{1, 2, 3};
    // 768 is the first number past the end. A refused call leaves the caller's record as it was,
    // hence the preset values.
    EXPECT_FALSE(BmsJournalRecordAt(data, kBmsJournalRecords, untouched));
    EXPECT_FALSE(BmsJournalRecordAt(data, 0xFFFFFFFF, untouched));
    EXPECT_EQ(untouched.time, 1u);
}

TEST_F(BmsUnit, JournalRegistersDecodeIntoExactlyTheirRecords) {
    // The range is half open: registers 2048 to 3071 arrive, each holding its own index. Any shift
    // in decoding therefore shows up as a wrong number.
    Receive(Map(), kBmsJournal, 2048, 3072, [](uint16_t i) { return i; });
    BmsDecodeRead(Map(), data);
    for (uint16_t i = 0; i < 2048; ++i) ASSERT_EQ(data.journalRead[i], 0) << i;
    for (uint8_t byte : Block(kBmsJournal).received) ASSERT_EQ(byte, 0);
    TBmsJournalRecord r;
    // Record 512 starts at register 512 * 4 = 2048, the first one received, so its time is made of
    // 2048 as the low word and 2049 as the high word.
    ASSERT_TRUE(BmsJournalRecordAt(data, 512, r));
    EXPECT_EQ(r.time, (2049u << 16) | 2048u);
    EXPECT_EQ(r.alarmType, 2050);
    EXPECT_EQ(r.cellNumber, 2051);
    ASSERT_TRUE(BmsJournalRecordAt(data, 767, r));
    EXPECT_EQ(r.cellNumber, 3071);
}

TEST_F(BmsUnit, SecondChunkOfACellBlockLeavesTheFirstCellsAlone) {
    // The marker value shows which cells were left alone. Registers 124 and 125 share a byte of
    // the received bitmap (both give 15 when divided by 8), so decoding has to go by single bits
    // and not by whole bytes.
    data.cellVoltageRead.fill(1111);
    Receive(Map(), kBmsCellVoltage, 125, 200, [](uint16_t i) { return uint16_t(3000 + i); });
    BmsDecodeRead(Map(), data);
    EXPECT_EQ(data.cellVoltageRead[124], 1111);
    EXPECT_EQ(data.cellVoltageRead[125], 3125);
    EXPECT_EQ(data.cellVoltageRead[199], 3199);
}

TEST_F(BmsUnit, PairIsTakenOnlyWithItsSecondRegister) {
    Receive(Map(), kBmsMeasure, 0, 1, [](uint16_t) { return uint16_t(0x1111); });
    // The high word is placed in the buffer without its received bit. Decoding must go by the bit,
    // otherwise a new low word could be joined with a high word from another reply.
    Block(kBmsMeasure).valuesRead[1] = 0x2222;
    BmsDecodeRead(Map(), data);
    EXPECT_EQ(data.measureRead[0], 0);
    EXPECT_EQ(data.measureRead[1], 0);
    // Only now is the second register marked as received. The low word 0x1111 from the first reply
    // is still in valuesRead, so the pair completes as 0x22221111.
    Receive(Map(), kBmsMeasure, 1, 2, [](uint16_t) { return uint16_t(0x2222); });
    BmsDecodeRead(Map(), data);
    uint32_t v;
    std::memcpy(&v, data.measureRead.data(), sizeof v);
    EXPECT_EQ(v, 0x22221111u);
}

TEST_F(BmsUnit, WithoutLinkNothingIsDecodedAndTheFlipIsReportedOnce) {
    // Without this the first step would not count as a change of the link, and linkChanged would
    // stay 0.
    data.flags = 0;   // the device had answered
    Receive(Map(), kBmsMeasure, 2, 3, [](uint16_t) { return uint16_t(16); });
    struct TStep {
        bool noLink;
        uint8_t flags, linkChanged;
        uint16_t cells;
        bool stillReceived;
    };
    // The steps build on each other and cannot be reordered. linkChanged is 1 only on the call
    // where the link state flips and drops to 0 on the next call with the same state.
    const TStep steps[] = {
        {true, kDataUnavailable, 1, 0, true},   // link lost: nothing decoded, bits kept
        {true, kDataUnavailable, 0, 0, true},
        {false, 0, 1, 16, false},               // link back: the kept registers come in
        {false, 0, 0, 16, false},
    };
    for (const TStep& s : steps) {
        test::SetNoLink(Map(), s.noLink);
        BmsDecodeRead(Map(), data);
        EXPECT_EQ(data.flags, s.flags);
        EXPECT_EQ(panel.linkChanged, s.linkChanged);
        EXPECT_EQ(data.measureRead[2], s.cells);
        EXPECT_EQ(BitTest(Block(kBmsMeasure).received, 2), s.stillReceived);
    }
}

TEST_F(BmsUnit, BootLoaderRepliesDecodeByTheSessionsStep) {
    TBootLoaderSession& s = *Map().bootLoader;
    s.descriptorReply = {1, 2, 3, 4, 5, 6, 7, 8};
    s.cpuInfoReply = {9, 10, 0x5678, 0x1234, 0xBBBB, 0xAAAA, 11, 12, 13, 14, 15};
    s.programInfoReply.assign(18, 0x4444);
    // The loader's replies are held in the session and not in a numbered block. The decoder turns
    // to them when both the current block and the transaction kind say so, and currentStep then
    // picks which of the three replies is decoded.
    Map().currentBlock = kBootLoaderBlock;
    Map().transactionKind = kTransSpecial;
    s.currentStep = 1;
    BmsDecodeRead(Map(), data);
    EXPECT_EQ(data.loaderDescriptorRead, (std::array<uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    s.currentStep = 2;
    BmsDecodeRead(Map(), data);
    uint32_t pair;
    // Registers 2 and 3 form a pair with the low word first: 0x5678, 0x1234 becomes 0x12345678.
    std::memcpy(&pair, data.loaderCpuInfoRead.data() + 2, sizeof pair);
    EXPECT_EQ(pair, 0x12345678u);
    EXPECT_EQ(data.loaderCpuInfoRead[10], 15);
    s.currentStep = 3;
    BmsDecodeRead(Map(), data);
    // The first word of this image stays 0 although the reply is filled with 0x4444; the non-zero
    // fill is what makes that visible.
    EXPECT_EQ(data.loaderProgramInfoRead[0], 0);
    // A reply buffer shorter than its rows is decoded only as far as it goes.
    s.currentStep = 1;
    // Only the first word is replaced. The second keeps the 2 decoded from the full reply at the
    // start of the test.
    s.descriptorReply = {42};
    BmsDecodeRead(Map(), data);
    EXPECT_EQ(data.loaderDescriptorRead[0], 42);
    EXPECT_EQ(data.loaderDescriptorRead[1], 2);
}

TEST_F(BmsUnit, CommandGoesOutAsOneWriteAndItsEchoIsKept) {
    ASSERT_TRUE(QueueKmuCommand(Map(), data, kKmuCmdSetCharge, 1000));
    // A second command before the first was sent replaces it.
    ASSERT_TRUE(QueueKmuCommand(Map(), data, kKmuCmdEnterProtected, 0x34333231));
    // Queued but not yet sent: toWrite has a bit for each of the three registers (0x07), while
    // requested stays 0 until a request goes out.
    EXPECT_EQ(Block(kBmsCommand).requested[0], 0);
    EXPECT_EQ(Block(kBmsCommand).toWrite[0], 0x07);
    ASSERT_TRUE(bus.Run(kBmsOnePass.size() + 2));
    // The write follows the complete pass. After the address come function 0x10, start 0x002D, 3
    // registers and 6 data bytes: the command code 4, then the parameter 0x34333231 with its low
    // word first. The last two bytes are the checksum.
    EXPECT_EQ(bus.sent[kBmsOnePass.size()], "EE 10 00 2D 00 03 06 00 04 32 31 34 33 E4 1C");
    EXPECT_EQ(bus.sent[kBmsOnePass.size() + 1], kBmsOnePass[0]);
    EXPECT_EQ(data.commandWritten, (std::array<uint16_t, 3>{4, 0x3231, 0x3433}));
    EXPECT_EQ(device.Registers(0x002D, 3), (std::vector<uint16_t>{4, 0x3231, 0x3433}));
    EXPECT_FALSE(Block(kBmsCommand).flags & kBlockWritePending);
}

TEST_F(BmsUnit, LineSettingsGoOutOneRegisterPerRequest) {
    data.linkEdit = {17, 2, 0x0100};
    // encodeBlock chooses which edit image BmsEncodeWrite converts. Encoding has to come before
    // the block is marked, since the frames are built from valuesToWrite.
    Map().encodeBlock = kBmsLink;
    BmsEncodeWrite(Map(), data);
    MarkBlockForWrite(Block(kBmsLink));
    ASSERT_TRUE(bus.Run(kBmsOnePass.size() + 3));
    const std::vector<std::string> writes(bus.sent.begin() + long(kBmsOnePass.size()), bus.sent.end());
    // All three requests still go to address EE, although the first one already carries the new
    // address 17 (0x11). Switching earlier would send the remaining two to an address the requests
    // were not meant for.
    EXPECT_EQ(writes, (std::vector<std::string>{"EE 10 68 00 00 01 02 00 11 07 AE",
                                                "EE 10 68 01 00 01 02 00 02 47 B2",
                                                "EE 10 68 02 00 01 02 01 00 C7 D0"}));
    EXPECT_EQ(data.linkWritten, data.linkEdit);
    uint16_t count = 0;
    // Code 1 means everything requested was acknowledged. The count is in bitmap bytes, so three
    // registers give 1.
    EXPECT_EQ(BmsCheckWrite(Map(), kBmsLink, count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Map().address, 17);   // taken over after the last acknowledgement
}

TEST_F(BmsUnit, DefaultsEncodeIntoTheWriteFrames) {
    std::vector<uint8_t> bitmap(6);
    BmsLoadDefaultSettings(data.configEdit, bitmap);
    Map().encodeBlock = kBmsConfig;
    BmsEncodeWrite(Map(), data);
    const auto& w = Block(kBmsConfig).valuesToWrite;
    EXPECT_EQ(w[0], 3340);
    EXPECT_EQ(w[4], 2000);        // CfCurrent, low word first
    EXPECT_EQ(w[5], 0);
    // 76000 is 0x128E0, split into 0x28E0 and 0x0001. The protection value 100000 further down is
    // split the same way, 0x186A0 into 0x86A0 and 0x0001.
    EXPECT_EQ(w[18], 0x28E0);     // ChargeCurrent 76000
    EXPECT_EQ(w[19], 0x0001);
    EXPECT_EQ(w[32], 100);        // TransitionIdleCurrent
    EXPECT_EQ(w[40], 8);          // DesignCellNumber

    BmsLoadDefaultProtections(data.protectEdit, bitmap);
    Map().encodeBlock = kBmsProtect;
    BmsEncodeWrite(Map(), data);
    const auto& p = Block(kBmsProtect).valuesToWrite;
    // Negative 16-bit values go out in two's complement: 65536 - 40 = 0xFFD8.
    EXPECT_EQ(p[15], 0xFFD8);     // CutTrh -40
    EXPECT_EQ(p[30], 0x86A0);     // OccTrh 100000
    EXPECT_EQ(p[31], 0x0001);
    EXPECT_EQ(p[48], 10800);      // OtdsTime

    // An encode block without an edit image encodes nothing.
    Map().encodeBlock = kBmsMeasure;
    BmsEncodeWrite(Map(), data);
    for (uint16_t v : Block(kBmsMeasure).valuesToWrite) EXPECT_EQ(v, 0);

    // The settings block was encoded before the protections, and each block has its own
    // valuesToWrite, so the first encoding is still there to be sent.
    MarkBlockForWrite(Block(kBmsConfig));
    ASSERT_TRUE(bus.Run(kBmsOnePass.size() + 1));
    const std::string& frame = bus.sent.back();
    // Nine bytes as text take 9 * 3 - 1 = 26 characters. 0x2E is 46 registers, 0x5C is 92 data
    // bytes, and 0x0D0C is the first value, 3340.
    EXPECT_EQ(frame.substr(0, 26), "EE 10 6C 00 00 2E 5C 0D 0C");
    // Seven header bytes and two checksum bytes surround the 92 data bytes, 101 in all. Each takes
    // two digits and a space, except for the space after the last: 302 characters.
    EXPECT_EQ(frame.size(), size_t(3 * (9 + 2 * 46) - 1));
    // Register 19 of the block, the high word of ChargeCurrent, has reached the device.
    EXPECT_EQ(device.Register(0x6C13), 0x0001);
}

TEST_F(BmsUnit, WrittenEchoesOnlyForTheSettingsAndCommandBlocks) {
    // The echo is taken from valuesToWrite, the values sent, and lands in the written image of the
    // block named by currentBlock.
    Block(kBmsMode).valuesToWrite = {5, 6, 7};
    Block(kBmsMeasure).valuesToWrite.assign(50, 9);
    Map().currentBlock = kBmsMode;
    BmsDecodeWritten(Map(), data);
    EXPECT_EQ(data.modeWritten, (std::array<uint16_t, 3>{5, 6, 7}));
    Map().currentBlock = kBmsMeasure;
    // The first call ran with the link up, so losing it here is a flip and linkChanged becomes 1.
    Map().exchange.flags |= kExchNoLink;
    BmsDecodeWritten(Map(), data);   // the availability update alone
    EXPECT_EQ(data.flags, kDataUnavailable);
    EXPECT_EQ(panel.linkChanged, 1);
}

// requested and acknowledged are bitmaps with one bit per register; code is the expected return
// value and count the expected number of leading bytes that match.
struct TCheckCase {
    const char* name;
    uint16_t block;
    std::vector<uint8_t> requested, acknowledged;
    int16_t exception;
    uint16_t code, count;
};

TEST_F(BmsUnit, CheckWriteCodes) {
    // 46 registers fill five bytes and six bits of the sixth, hence 0x3F at the end.
    const std::vector<uint8_t> full = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
    // Code 0 means nothing was requested, 1 all acknowledged, 2 a gap already in the first byte, 3
    // a gap in a later byte, and 4 an exception, which wins even over a full acknowledgement. One
    // missing bit spoils its byte: 0x7F against 0xFF gives code 2 with count 0. In the case with
    // code 3 two bytes match before the gap, so count is 2.
    const TCheckCase cases[] = {
        {"nothing_requested", kBmsConfig, {0, 0, 0, 0, 0, 0}, full, 0, 0, 0},
        {"all_acknowledged", kBmsConfig, full, full, 0, 1, 6},
        {"first_byte_missing", kBmsConfig, full, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}, 0, 2, 0},
        {"later_byte_missing", kBmsConfig, full, {0xFF, 0xFF, 0, 0, 0, 0}, 0, 3, 2},
        {"exception", kBmsConfig, full, full, 3, 4, 0},
        {"line_two_of_three", kBmsLink, {0x07}, {0x03}, 0, 2, 0},
        {"line_all_three", kBmsLink, {0x07}, {0x07}, 0, 1, 1},
    };
    for (const TCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Block(c.block).requested = c.requested;
        Block(c.block).acknowledged = c.acknowledged;
        Block(c.block).writeException = c.exception;
        // Preset to a value no case expects, so a path that fails to set count is noticed.
        uint16_t count = 99;
        EXPECT_EQ(BmsCheckWrite(Map(), c.block, count), c.code);
        EXPECT_EQ(count, c.count);
    }
}

TEST(BmsDefaults, ModeKeepsTheBitsItDoesNotOwn) {
    struct TCase {
        uint16_t mode;
        uint32_t save;
        uint16_t modeAfter;
        uint32_t saveAfter;
    };
    // Starting once from clear bits and once from set bits separates owned bits from kept ones. In
    // the mode word bits 0 to 3, 5 and 6 are forced, giving 0x01 within them, while bit 4 and bits
    // 7 to 15 survive, so 0xFFFE becomes 0xFF91. In the 32-bit word the low 20 bits become 0x4FC33
    // and the upper 12 stay.
    const TCase cases[] = {{0x0000, 0x00000000, 0x0001, 0x0004FC33}, {0xFFFE, 0xFFFFFFFF, 0xFF91, 0xFFF4FC33}};
    for (const TCase& c : cases) {
        std::array<uint16_t, 3> edit{c.mode, 0, 0};
        // The 32-bit value starts at the second 16-bit word, where a uint32_t need not be aligned,
        // so it is copied and never accessed through a cast pointer.
        std::memcpy(edit.data() + 1, &c.save, sizeof c.save);
        std::vector<uint8_t> bitmap(1);
        EXPECT_TRUE(BmsLoadDefaultMode(edit, bitmap));
        uint32_t save;
        std::memcpy(&save, edit.data() + 1, sizeof save);
        EXPECT_EQ(edit[0], c.modeAfter);
        EXPECT_EQ(save, c.saveAfter);
        EXPECT_EQ(bitmap[0], 0x07);
    }
}

TEST(BmsDefaults, SettingsAndProtectionsByName) {
    TBmsData d;
    std::vector<uint8_t> settingsBits(6), protectBits(7), shortBits(3);
    BmsLoadDefaultSettings(d.configEdit, settingsBits);
    BmsLoadDefaultProtections(d.protectEdit, protectBits);
    EXPECT_EQ(settingsBits, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}));
    // 50 registers need six full bytes and two bits of a seventh, hence 0x03.
    EXPECT_EQ(protectBits, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
    BmsLoadDefaultSettings(d.configEdit, shortBits);   // a short bitmap is filled as far as it goes
    EXPECT_EQ(shortBits, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

    struct TCase {
        const char* key;
        int64_t value;
    };
    const TCase cases[] = {
        {"CfVoltage", 3340},          {"ChargeCurrent", 76000},     {"DesignCapacity1Ah", 380000},
        {"DesignCellNumber", 8},      {"TransitionIdleCurrent", 100}, {"CellPeriodicity", 200},
        {"CutTrh", -40},              {"UtdRecovery", -35},         {"OcdTrh", 400000},
        {"OccRecovery", 80000},       {"OtdsTime", 10800},          {"DinTime", 20},
    };
    const QStringList& keys = BmsSettingsKeys();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key);
        const int key = int(keys.indexOf(QString::fromLatin1(c.key)));
        // Catches two mistakes at once: indexOf gives -1 for an unknown name, and keys 0 to 2
        // belong to the mode block, which has no image here.
        ASSERT_GE(key, 3);
        // The keys run through three blocks in a row: 3 for mode, 46 for settings (3 to 48) and 50
        // for protections (49 to 98). CutTrh is register 15 of its block and so key 64.
        const bool protection = key >= 49;
        const uint16_t i = uint16_t(protection ? key - 49 : key - 3);
        const auto rows = BmsRegisterDescriptors[protection ? kBmsProtect : kBmsConfig];
        const uint16_t* image = protection ? d.protectEdit.data() : d.configEdit.data();
        uint64_t raw = 0;
        ASSERT_TRUE(GetRegisterValue(image, protection ? 50 : 46, i, rows[i], raw));
        // GetRegisterValue delivers raw bits, so the sign has to be restored from the row's type.
        // Without the cast CutTrh would read 65496 and not -40.
        const int64_t value = rows[i].valueType == kTypeS16   ? int64_t(int16_t(raw))
                              : rows[i].valueType == kTypeS32 ? int64_t(int32_t(raw))
                                                              : int64_t(raw);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(BmsUnit, SuspendAndResumeForTheFirmwareLoader) {
    // Leaves a pending read, a pending write and a pending loader step behind, so that suspending
    // has something to clear in each place.
    SetBlockReadOnce(Block(kBmsJournal));
    Block(kBmsConfig).flags |= kBlockWritePending;
    Map().bootLoader->pendingSteps = 0x0002;
    ASSERT_TRUE(BmsSuspendPolling(&Map()));
    for (const TRegisterBlock& b : Map().blocks) {
        EXPECT_EQ(b.kind, kBlockSuspended);
        EXPECT_EQ(b.flags, 0);
    }
    EXPECT_EQ(Map().bootLoader->pendingSteps, 0);
    EXPECT_FALSE(DeviceHasWork(Map()));
    ASSERT_TRUE(BmsResumePolling(&Map()));
    for (uint16_t b = 0; b < kBmsBlockCount; ++b) {
        // Resuming takes kind and flags from the constant block table and not from a saved state,
        // so work that was queued before suspending has to be requested again.
        EXPECT_EQ(Block(b).kind, kBmsBlocks[b].kind) << b;
        EXPECT_EQ(Block(b).flags, kBmsBlocks[b].flags) << b;   // pending marks are not restored
    }
    TRegisterMapRef bare;
    // Same kind and same blocks, but created with the last argument false. Both calls refuse such
    // a map, and suspending also refuses a null one.
    RegisterMapCreate(bare, kKindCellMonitor, 1, kBmsBlocks, kBmsBlockCount, false);
    EXPECT_FALSE(BmsSuspendPolling(bare.get()));
    EXPECT_FALSE(BmsResumePolling(bare.get()));
    EXPECT_FALSE(BmsSuspendPolling(nullptr));
}

TEST(BmsBounds, CellCountNeverPassesTheRecord) {
    TBmsData d;
    // The count is reported by the device, while the cell images hold 200 entries. Values up to
    // 200 pass unchanged and anything above is cut to 200, so loops over the cells stay inside the
    // arrays.
    for (const auto& [reported, bounded] : {std::pair{0, 0}, {16, 16}, {200, 200}, {201, 200}, {0xFFFF, 200}}) {
        d.measureRead[kBmsMeasureDesignCellNumber] = uint16_t(reported);
        EXPECT_EQ(BmsCellCount(d), bounded) << reported;
    }
    // Bit 5 alone decides: 0x0021 has it set, and 0xFFDF has every bit set except that one.
    d.measureRead[kBmsMeasureBatteryMode] = 0x0021;
    EXPECT_TRUE(BmsProtectedMode(d));
    d.measureRead[kBmsMeasureBatteryMode] = 0xFFDF;
    EXPECT_FALSE(BmsProtectedMode(d));
}

TEST(BmsTexts, RegisterCaptionsAndSettingsKeys) {
    const QStringList& captions = BmsRegisterCaptions();
    // 50 measured registers, one caption for each of the three per-cell blocks, then 3 mode, 46
    // settings, 50 protections, 3 line settings and 4 for a journal record: 159. The command block
    // has none. Adding a register to one block moves the index of every caption after it.
    ASSERT_EQ(captions.size(), 159);
    const std::pair<int, const char*> spots[] = {
        {0, "DesignCapacityLsb"}, {2, "DesignCellNumber"}, {49, "Rtc"},           {50, "CellVoltage_"},
        {52, "CellStatus_"},      {53, "BatteryMode"},     {55, "SafetyStatusSave"}, {56, "CfVoltage"},
        {101, "CellPeriodicity"}, {102, "CovTrh"},         {151, "DinTime"},      {152, "AddrDevice"},
        {154, "Format"},          {155, "TimeLsb_"},       {158, "CellNumber_"},
    };
    for (const auto& [i, text] : spots) EXPECT_EQ(captions[i].toStdString(), text) << i;
    const QStringList& keys = BmsSettingsKeys();
    // Only the mode, settings and protection registers have keys: 3 + 46 + 50 = 99.
    ASSERT_EQ(keys.size(), 99);
    EXPECT_EQ(keys[1], "SafetyStatusSaveLsb");
    EXPECT_EQ(keys[3], "CfVoltage");
    EXPECT_EQ(keys[48], "CellPeriodicity");
    EXPECT_EQ(keys[49], "CovTrh");
    EXPECT_EQ(keys[98], "DinTime");
}

}  // namespace
}  // namespace kelvora
