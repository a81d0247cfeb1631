// The UPS register model: its map and blocks, the frames of a poll pass, the
// decoding of replies into TTrnData, the written echoes, the encoding of
// edited images into write frames, the command write and the write check.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/ups/trn.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/upspanelstate.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "link/registercodec.h"
#include "devicebench.h"

namespace kelvora {
namespace {

using test::AnswerRead;
using test::StartRead;

// Gives each test a fresh map at address 32, with a data record bound to a panel state. The record
// keeps only a pointer to that state, so the state must live as long as the record is decoded
// into.
class Trn : public ::testing::Test {
protected:
    Trn() {
        EXPECT_TRUE(UnitCreate(kTrnProfile, map, 32));
        TrnBindData(data, &state);
    }
    TDeviceRegisterMap& M() { return *map; }
    // The reference points into the map, so it must not be used once UnitDestroy has emptied the
    // map.
    TRegisterBlock& B(uint16_t b) { return map->blocks[b]; }

    TRegisterMapRef map;
    TTrnData data;
    TUpsPanelState state;
};

// Reads two neighbouring words as one 32-bit value in host byte order. On a little-endian host
// image[i] is the low half: {0x0E9F, 0x0134} gives 0x01340E9F. Copying avoids the alignment and
// aliasing trouble of a pointer cast.
uint32_t Image32(const uint16_t* image, size_t i) {
    uint32_t v;
    std::memcpy(&v, image + i, sizeof v);
    return v;
}

TEST_F(Trn, MapAndBlocksAtCreation) {
    EXPECT_EQ(M().kind, kKindUps);
    EXPECT_EQ(M().address, 32);
    EXPECT_EQ(M().blockCount, 8);
    EXPECT_EQ(M().blocks.size(), 8u);
    EXPECT_EQ(M().exchange.flags, 0);
    EXPECT_EQ(M().writeAwaiting, 0);
    EXPECT_FALSE(M().bootLoader);

    struct TRow {
        uint16_t first, count;
        uint8_t kind, flags;
        uint16_t perRead, perWrite, readRequests, writeRequests, bitmapBytes;
    };
    // The request counts are the register count divided by the chunk size, rounded up: 13
    // registers at 5 per write make 3 requests. The bitmaps hold one bit per register, so 13
    // registers need 2 bytes and 1028 need 129. The seven rows with flags 2 are those read in each
    // poll pass; the journal, with 0, waits until it is marked.
    const TRow rows[8] = {
        {0x0000, 13, 3, 2, 13, 5, 1, 3, 2},      {0x0A00, 64, 1, 2, 8, 8, 8, 8, 8},
        {0x3800, 152, 3, 2, 8, 8, 19, 19, 19},   {0x3900, 152, 1, 2, 8, 8, 19, 19, 19},
        {0x3A00, 152, 1, 2, 8, 8, 19, 19, 19},   {0x3B00, 8, 1, 2, 8, 8, 1, 1, 1},
        {0x2000, 3, 3, 2, 8, 8, 1, 1, 1},        {0xC000, 1028, 1, 0, 4, 4, 257, 257, 129},
    };
    for (uint16_t b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        const TRegisterBlock& blk = B(b);
        EXPECT_EQ(blk.firstRegister, rows[b].first);
        EXPECT_EQ(blk.count, rows[b].count);
        EXPECT_EQ(blk.kind, rows[b].kind);
        EXPECT_EQ(blk.flags, rows[b].flags);
        EXPECT_EQ(blk.perRead, rows[b].perRead);
        EXPECT_EQ(blk.perWrite, rows[b].perWrite);
        EXPECT_EQ(blk.readRequests, rows[b].readRequests);
        EXPECT_EQ(blk.writeRequests, rows[b].writeRequests);
        EXPECT_EQ(blk.bitmapBytes, rows[b].bitmapBytes);
        EXPECT_EQ(blk.received.size(), rows[b].bitmapBytes);
        EXPECT_EQ(blk.valuesRead.size(), rows[b].count);
        EXPECT_EQ(blk.valuesToWrite.size(), rows[b].count);
        // Every read image of the record fits its block.
        EXPECT_NE(TrnReadImage(data, b), nullptr);
    }
    // One past the last block gives null instead of a neighbouring image.
    EXPECT_EQ(TrnReadImage(data, 8), nullptr);
}

TEST_F(Trn, AddressEnableAndDestroy) {
    TRegisterMapRef none;
    // Setting an address on an empty reference is refused and must not create a map.
    EXPECT_FALSE(UnitSetAddress(kTrnProfile, none, 7));
    EXPECT_FALSE(none);
    EXPECT_TRUE(UnitSetAddress(kTrnProfile, map, 7));
    EXPECT_EQ(M().address, 7);
    EXPECT_TRUE(TrnSetEnabled(map.get(), true));
    EXPECT_EQ(M().exchange.flags & kExchEnabled, kExchEnabled);
    EXPECT_TRUE(TrnSetEnabled(map.get(), false));
    EXPECT_EQ(M().exchange.flags & kExchEnabled, 0);
    EXPECT_TRUE(UnitDestroy(kTrnProfile, map));
    EXPECT_FALSE(map);
    // Destroying an already empty reference succeeds, so clean-up may run twice.
    EXPECT_TRUE(UnitDestroy(kTrnProfile, map));

    // Stale flags show that binding resets the record and does not merely store the pointer.
    data.flags = 0xFF;
    EXPECT_TRUE(TrnBindData(data, &state));
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(data.panelState, &state);
    TrnSetUnavailable(data);
    EXPECT_EQ(data.flags, kDataUnavailable);
}

// One pass of the poll cycle over the UPS alone, as the port thread takes
// the requests: the frames on the wire.
class TrnPoll : public ::testing::Test {
protected:
    // Returns all frames sent since the bench was made, not just those of this call, so a second
    // call would include the first one's.
    std::vector<std::string> Run(size_t n) {
        bench.Run(n);
        return bench.sent;
    }

    test::TDeviceBench<test::TTrnUnit> bench{test::TSimulated::Blocks};
    // Must stay below bench: members are initialised in declaration order, and this one refers
    // into it.
    TDeviceTable& table = bench.table;
};

TEST_F(TrnPoll, OnePassReadsTheCyclicBlocksRequestByRequest) {
    const std::vector<std::string> expected = test::UpsPollPassFrames(32);
    // The seven cyclic blocks need 1 + 8 + 19 + 19 + 19 + 1 + 1 = 68 requests. The size is
    // asserted because fixed positions are indexed next.
    ASSERT_EQ(expected.size(), 68u);
    // Frames as they appear on the wire, CRC included.
    EXPECT_EQ(expected[0], "20 03 00 00 00 0D 82 BE");
    // Position 0 is the identity block and 1 to 8 are the measurements, so this is the eighth
    // measurement request: 0x0A00 + 7 * 8 = 0x0A38.
    EXPECT_EQ(expected[8], "20 03 0A 38 00 08 C0 A8");
    // Blocks are polled in index order, not address order, which is why 0x2000 comes last, after
    // 0x3B00.
    EXPECT_EQ(expected[67], "20 03 20 00 00 03 08 BA");

    // One frame more than a pass, to see the cycle wrap round.
    const std::vector<std::string> sent = Run(69);
    ASSERT_EQ(sent.size(), 69u);
    for (size_t k = 0; k < 68; ++k) EXPECT_EQ(sent[k], expected[k]) << k;
    EXPECT_EQ(sent[68], expected[0]);   // the next pass begins
}

TEST_F(TrnPoll, JournalIsReadOnceWhenMarked) {
    // The journal is the last block, so its requests follow the 68 cyclic ones of the same pass.
    SetBlockReadOnce(table.maps[kSlotUps]->blocks[kTrnSdla]);
    // A full pass, the journal's 1028 registers at 4 per read, then another full pass.
    const std::vector<std::string> sent = Run(68 + 257 + 68);
    ASSERT_EQ(sent.size(), 68u + 257 + 68);
    for (uint16_t k = 0; k < 257; ++k)
        ASSERT_EQ(sent[68 + k], test::ReadFrameHex(32, uint16_t(0xC000 + 4 * k), 4)) << k;
    // The last chunk begins at 0xC000 + 256 * 4 = 0xC400.
    EXPECT_EQ(sent[68 + 256], "20 03 C4 00 00 04 7F 88");
    // The pass after it leaves the journal alone again.
    const std::vector<std::string> pass = test::UpsPollPassFrames(32);
    for (size_t k = 0; k < 68; ++k) EXPECT_EQ(sent[68 + 257 + k], pass[k]) << k;
    // The mark is used up by the reading; another one needs a new call.
    EXPECT_EQ(table.maps[kSlotUps]->blocks[kTrnSdla].flags, 0);
}

// The descriptor rows, against the register list of the device.
struct TRowsCase {
    const char* name;
    const TRegisterDescriptor* rows;
    uint16_t count;
    uint16_t first;
    // Row indices that depart from the default of an unsigned word without decimals. pairs lists
    // only the first row of each pair; the second is implied.
    std::vector<uint16_t> dec2, s16dec1, s16dec0, pairs;
    uint16_t pairDecimals;
};
// Found by GoogleTest through argument-dependent lookup, so that a failure shows the case name
// rather than the raw bytes of the struct.
void PrintTo(const TRowsCase& c, std::ostream* os) { *os << c.name; }

class TrnRows : public ::testing::TestWithParam<TRowsCase> {};

TEST_P(TrnRows, EveryRowAsTheDeviceListsIt) {
    const TRowsCase& c = GetParam();
    auto in = [](const std::vector<uint16_t>& v, uint16_t i) { return std::count(v.begin(), v.end(), i) != 0; };
    for (uint16_t i = 0; i < c.count; ++i) {
        SCOPED_TRACE(i);
        const TRegisterDescriptor& r = c.rows[i];
        EXPECT_EQ(r.address, c.first + i);
        EXPECT_EQ(r.index, i);
        // Starts from the plain unsigned word and lets each list override it; if an index stood in
        // two lists, the later line would win, except that the first signed line's values are
        // replaced as a whole.
        uint16_t transfer = 4, type = kTypeU16, decimals = 0;
        if (in(c.dec2, i)) decimals = 2;
        if (in(c.s16dec1, i)) transfer = 6, type = kTypeS16, decimals = 1;
        if (in(c.s16dec0, i)) transfer = 6, type = kTypeS16, decimals = 0;
        if (in(c.pairs, i)) transfer = 3, type = kTypePairFirst, decimals = c.pairDecimals;
        // The row after a listed one is the second half. With 52 in pairs, row 52 expects code 3
        // and row 53 code 9, both with the pair's decimals. The i > 0 test keeps i - 1 from
        // wrapping to 65535.
        if (i > 0 && in(c.pairs, uint16_t(i - 1))) transfer = 9, type = kTypeU32, decimals = c.pairDecimals;
        EXPECT_EQ(r.transferCode, transfer);
        EXPECT_EQ(r.valueType, type);
        EXPECT_EQ(r.decimals, decimals);
    }
}

// The two limit blocks and the journal's record rows have no case here; the test below ties them
// to rows checked elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TrnRows,
    ::testing::Values(
        TRowsCase{"Sdi", TrnSdiDescriptors.data(), 13, 0x0000, {}, {}, {}, {3, 5, 8, 11}, 0},
        TRowsCase{"Sdm", TrnSdmDescriptors.data(), 64, 0x0A00,
                  {12, 13, 15, 20, 21, 23, 32, 33, 35, 60, 61, 62}, {27, 44, 45}, {}, {52, 54, 56}, 3},
        TRowsCase{"Sds", TrnSdsDescriptors.data(), 152, 0x3800,
                  {16, 17, 18, 19, 24, 44, 48, 49, 50, 51, 56, 57, 64, 65, 66, 67, 72, 73, 91, 94, 96,
                   113, 114, 121, 122, 129, 130, 137, 138, 145, 146},
                  {32, 34, 80, 81, 82, 83, 84, 85}, {115, 123, 131, 139, 147}, {}, 0},
        TRowsCase{"Sdp", TrnSdpDescriptors.data(), 8, 0x3B00, {4, 5, 6, 7}, {}, {}, {0}, 0},
        TRowsCase{"SdsRs", TrnSdsRsDescriptors.data(), 3, 0x2000, {}, {}, {}, {}, 0},
        TRowsCase{"SdlaHeader", TrnSdlaHeaderDescriptors.data(), 4, 0xC000, {}, {}, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrnRowsOfBlocks, LimitsShareTheSettingsRowsAndTheJournalRepeatsItsRecordRows) {
    // Pointers are compared because the rows are shared, not copied. Their addresses therefore
    // start at 0x3800 even for the limit blocks at 0x3900 and 0x3A00, so only the index of such a
    // row fits all three.
    EXPECT_EQ(TrnRegisterDescriptors[kTrnSdsMin], TrnSdsDescriptors.data());
    EXPECT_EQ(TrnRegisterDescriptors[kTrnSdsMax], TrnSdsDescriptors.data());
    const TRegisterDescriptor* journal = TrnRegisterDescriptors[kTrnSdla];
    for (uint16_t i = 0; i < kTrnSdlaCount; ++i) {
        // After the four header rows, the record rows repeat every four registers. Journal index 8
        // uses record row 0, whose address stays 0xC004 rather than becoming 0xC008.
        const TRegisterDescriptor& expected = i < 4 ? TrnSdlaHeaderDescriptors[i] : TrnSdlaRecordDescriptors[i & 3];
        ASSERT_EQ(std::memcmp(&journal[i], &expected, sizeof expected), 0) << i;
    }
    // Record rows: module, alarm and the date-time pair at 0xC004..0xC007.
    const uint16_t rows[4][3] = {{4, kTypeU16, 0xC004}, {4, kTypeU16, 0xC005}, {3, kTypePairFirst, 0xC006},
                                 {9, kTypeU32, 0xC007}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TrnSdlaRecordDescriptors[i].transferCode, rows[i][0]) << i;
        EXPECT_EQ(TrnSdlaRecordDescriptors[i].valueType, rows[i][1]) << i;
        EXPECT_EQ(TrnSdlaRecordDescriptors[i].address, rows[i][2]) << i;
    }
}

// A reply and what it leaves in the read images.
struct TExpectWord {
    // Counted from the start of the block, not of the reply.
    uint16_t index;
    uint32_t value;
    bool pair = false;   // a 32-bit value beginning at index
};

struct TDecodeCase {
    const char* name;
    uint16_t block;
    // The register address as requested; the test turns it into a block index.
    uint16_t first;
    std::vector<uint16_t> words;
    std::vector<TExpectWord> expected;
};
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.name; }

class TrnDecode : public Trn, public ::testing::WithParamInterface<TDecodeCase> {};

TEST_P(TrnDecode, ConvertsOnlyTheRegistersOfTheReply) {
    const TDecodeCase& c = GetParam();
    uint16_t* image = TrnReadImage(data, c.block);
    const uint16_t count = B(c.block).count;
    // A filler that no reply in the cases contains, so a word written outside the reply's range
    // shows up.
    std::fill(image, image + count, 0xEEEE);
    // For the journal record, 0xC008 - 0xC000 = 8, and four words make the range 8 up to but not
    // including 12.
    const uint16_t from = uint16_t(c.first - B(c.block).firstRegister);
    const uint16_t to = uint16_t(from + c.words.size());

    // The request must be set up first, since the reply carries words but no register address.
    StartRead(M(), c.block, c.first, uint16_t(c.words.size()));
    ASSERT_TRUE(AnswerRead(M(), c.words));
    TrnDecodeRead(M(), data);

    for (const TExpectWord& e : c.expected) {
        SCOPED_TRACE(e.index);
        const uint32_t got = e.pair ? Image32(image, e.index) : image[e.index];
        EXPECT_EQ(got, e.value);
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (i < from || i >= to) {
            EXPECT_EQ(image[i], 0xEEEE) << "outside the reply: " << i;
        }
        // Decoding must also clear the received bits, or the same registers would be converted
        // again on the next call.
        EXPECT_FALSE(BitTest(B(c.block).received, i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TrnDecode,
    ::testing::Values(
        TDecodeCase{"identity_with_pairs_low_word_first", kTrnSdi, 0x0000,
                    {5, 1, 112, 0x0E9F, 0x0134, 0x8282, 0x0141, 0x0018, 0x1234, 0x2DCF, 8, 0x3231, 0x3433},
                    {{0, 5}, {1, 1}, {2, 112}, {3, 0x01340E9F, true}, {5, 0x01418282, true}, {7, 0x18},
                     {8, 0x2DCF1234, true}, {10, 8}, {11, 0x34333231, true}}},
        TDecodeCase{"second_measurement_request", kTrnSdm, 0x0A08,
                    {1, 0, 0x0008, 1, 23012, 253, 582, 4998},
                    {{8, 1}, {9, 0}, {10, 8}, {11, 1}, {12, 23012}, {13, 253}, {14, 582}, {15, 4998}}},
        TDecodeCase{"measurement_counters", kTrnSdm, 0x0A30,
                    {0, 0, 0, 0, 0x86A0, 0x0001, 0x0010, 0x0000},
                    {{52, 0x000186A0, true}, {54, 0x10, true}}},
        TDecodeCase{"journal_header", kTrnSdla, 0xC000, {5, 253, 1, 0}, {{0, 5}, {1, 253}, {2, 1}, {3, 0}}},
        TDecodeCase{"journal_record", kTrnSdla, 0xC008, {3, 0x0040, 0x5E00, 0x2DCF},
                    {{8, 3}, {9, 0x40}, {10, 0x2DCF5E00, true}}},
        TDecodeCase{"last_journal_record", kTrnSdla, 0xC400, {2, 1, 0xFFFF, 0x0000},
                    {{1024, 2}, {1025, 1}, {1026, 0xFFFF, true}}},
        TDecodeCase{"rs485", kTrnSdsRs, 0x2000, {32, 4, 0x0100}, {{0, 32}, {1, 4}, {2, 0x0100}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trn, DecimalsAndSignsShowAsTheDescriptorsSay) {
    // The request begins at index 24, so its fourth word is index 27. 0xFFC9 is -55 as a signed
    // word and shows as -5,5 with one decimal.
    StartRead(M(), kTrnSdm, 0x0A18, 8);
    ASSERT_TRUE(AnswerRead(M(), {0, 0, 0, 0xFFC9, 0, 0, 0, 0}));
    TrnDecodeRead(M(), data);
    // Begins at index 56. The pair 0x86A5, 0x0001 is 0x000186A5 = 100005, shown with three
    // decimals; index 60 holds 5412 and two decimals.
    StartRead(M(), kTrnSdm, 0x0A38, 8);
    ASSERT_TRUE(AnswerRead(M(), {0x86A5, 0x0001, 0, 0, 5412, 0, 0, 0}));
    TrnDecodeRead(M(), data);
    auto text = [&](uint16_t i) { return RegisterValueText(data.sdmRead.data(), 64, i, TrnSdmDescriptors[i]); };
    EXPECT_EQ(text(27), "-5,5");       // inverter temperature
    EXPECT_EQ(text(57), "100,005");    // charge counter
    EXPECT_EQ(text(56), "");           // the low half of a pair shows nothing
    EXPECT_EQ(text(60), "54,12");      // battery voltage
}

TEST_F(Trn, PairIsConvertedWhenItsSecondRegisterArrives) {
    // Marker values show whether a half-received pair already disturbs the image.
    data.sdmRead[52] = 0xAAAA;
    data.sdmRead[53] = 0xBBBB;
    // Index 52 alone is the low half. Converting it now would join a new half to an old one, so
    // the image must stay as it was.
    StartRead(M(), kTrnSdm, 0x0A34, 1);
    ASSERT_TRUE(AnswerRead(M(), {0x5678}));
    TrnDecodeRead(M(), data);
    EXPECT_EQ(data.sdmRead[52], 0xAAAA);
    EXPECT_EQ(data.sdmRead[53], 0xBBBB);
    StartRead(M(), kTrnSdm, 0x0A35, 1);
    ASSERT_TRUE(AnswerRead(M(), {0x1234}));
    TrnDecodeRead(M(), data);
    // The low word of the earlier reply must survive until the high word comes, although the two
    // arrived in separate requests.
    EXPECT_EQ(Image32(data.sdmRead.data(), 52), 0x12345678u);
}

TEST_F(Trn, NoLinkDecodesNothingAndLinkChangedFollowsTheFlips) {
    StartRead(M(), kTrnSdi, 0x0000, 13);
    ASSERT_TRUE(AnswerRead(M(), std::vector<uint16_t>(13, 7)));
    // Five time-outs in a row are enough to set the no-link flag, which the next line makes sure
    // of before decoding is tried.
    for (int k = 0; k < 5; ++k) CountNoReply(1, M());
    ASSERT_TRUE(M().exchange.flags & kExchNoLink);

    TrnDecodeRead(M(), data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(state.linkChanged, 1);
    EXPECT_EQ(data.sdiRead[0], 0);                 // nothing decoded
    EXPECT_TRUE(BitTest(B(kTrnSdi).received, 0));  // the received bits wait
    // linkChanged lasts for one decode call: a second call in the same state resets it.
    TrnDecodeRead(M(), data);
    EXPECT_EQ(state.linkChanged, 0);
    TrnDecodeWritten(M(), data);
    EXPECT_EQ(state.linkChanged, 0);

    // A count of 0 reports an answer and ends the no-link state. The next decode then converts the
    // waiting reply without a new request.
    CountNoReply(0, M());
    TrnDecodeRead(M(), data);
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
    EXPECT_EQ(state.linkChanged, 1);
    EXPECT_EQ(data.sdiRead[0], 7);
    TrnDecodeRead(M(), data);
    EXPECT_EQ(state.linkChanged, 0);

    // Without a panel state the availability still follows.
    data.panelState = nullptr;
    for (int k = 0; k < 5; ++k) CountNoReply(1, M());
    TrnDecodeRead(M(), data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
}

TEST_F(Trn, WrittenValuesGoToTheEchoOfTheirBlock) {
    // Each register gets a different value, so a shifted or truncated copy would be noticed.
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) B(kTrnSds).valuesToWrite[i] = uint16_t(1000 + i);
    B(kTrnSdsRs).valuesToWrite = {9, 2, 0x0101};
    B(kTrnSdi).valuesToWrite[10] = 6;
    B(kTrnSdi).valuesToWrite[11] = 0x5678;
    B(kTrnSdi).valuesToWrite[12] = 0x1234;
    // The measurement block is included to show that a written block with no echo checked here
    // passes through without trouble.
    B(kTrnSdm).valuesToWrite[0] = 1;
    for (uint16_t b : {kTrnSds, kTrnSdsRs, kTrnSdi, kTrnSdm}) {
        // The decoder picks the echo by the current block and the transaction kind, so both are
        // set as a finished write leaves them.
        M().currentBlock = b;
        M().transactionKind = kTransWrite;
        TrnDecodeWritten(M(), data);
    }
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) ASSERT_EQ(data.sdsWritten[i], 1000 + i) << i;
    EXPECT_EQ(data.sdsRsWritten, (std::array<uint16_t, 3>{9, 2, 0x0101}));
    EXPECT_EQ(data.sdiWritten[10], 6);
    EXPECT_EQ(Image32(data.sdiWritten.data(), 11), 0x12345678u);
}

TEST_F(Trn, EncodeTakesTheImageOfTheBlockAndSource) {
    // The two sources differ by 0x4000 in every register, so the result tells which image was
    // taken.
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) {
        data.sdsEdit[i] = uint16_t(i);
        data.sdsFile[i] = uint16_t(0x4000 + i);
    }
    // Negative values travel as two's complement: 65536 - 55 = 65481 = 0xFFC9.
    data.sdsEdit[32] = uint16_t(int16_t(-55));
    M().encodeBlock = kTrnSds;
    // Source 1 takes the file image and 0 the edit image. The order file, then edit, also shows
    // that a later encoding replaces the earlier values.
    M().encodeSource = 1;
    TrnEncodeWrite(M(), data);
    EXPECT_EQ(B(kTrnSds).valuesToWrite[151], 0x4000 + 151);
    M().encodeSource = 0;
    TrnEncodeWrite(M(), data);
    EXPECT_EQ(B(kTrnSds).valuesToWrite[151], 151);
    EXPECT_EQ(B(kTrnSds).valuesToWrite[32], 0xFFC9);

    data.sdsRsEdit = {12, 3, 0x0201};
    M().encodeBlock = kTrnSdsRs;
    TrnEncodeWrite(M(), data);
    EXPECT_EQ(B(kTrnSdsRs).valuesToWrite, (std::vector<uint16_t>{12, 3, 0x0201}));

    // Blocks without an edit image are left as they are.
    M().encodeBlock = kTrnSdm;
    // A marker that encoding must not overwrite.
    B(kTrnSdm).valuesToWrite[3] = 0x7777;
    TrnEncodeWrite(M(), data);
    EXPECT_EQ(B(kTrnSdm).valuesToWrite[3], 0x7777);
}

TEST_F(Trn, SettingsSendGoesOutInNineteenFramesOfEightRegisters) {
    // The highest index, 151, is 0x97, so the high byte remains 0x01 and the low byte equals the
    // index. The expected frames below rely on this.
    for (uint16_t i = 0; i < kTrnSdsCount; ++i) data.sdsEdit[i] = uint16_t(0x0100 + i);
    M().encodeBlock = kTrnSds;
    M().encodeSource = 0;
    TrnEncodeWrite(M(), data);
    // Encoding only fills the values; without the marks, no block would be found to write.
    MarkBlockForWrite(B(kTrnSds));
    M().transactionKind = kTransWrite;
    ASSERT_TRUE(FirstWriteBlock(M()));
    EXPECT_EQ(M().currentBlock, kTrnSds);
    std::vector<std::string> frames;
    // The chunk functions move the position within the block, and each frame is built from the
    // current position, so building must come before the next step.
    for (bool more = FirstWriteChunk(M()); more; more = NextWriteChunk(M())) {
        TFrameBuffer f;
        ASSERT_TRUE(BuildRequest(M(), f));
        frames.push_back(test::Hex(std::vector<uint8_t>(f.data, f.data + f.length)));
    }
    ASSERT_EQ(frames.size(), 19u);
    for (uint16_t k = 0; k < 19; ++k) {
        // Sixteen data bytes carry eight registers. The last frame, k = 18, starts at 0x3890 and
        // carries 01 90 to 01 97; 8 * k stays below 256, so the address's high byte never changes.
        std::vector<int> bytes = {0x20, 0x10, 0x38, 8 * k, 0x00, 0x08, 0x10};
        for (uint16_t i = 0; i < 8; ++i) {
            bytes.push_back(0x01);
            bytes.push_back(8 * k + i);
        }
        std::vector<uint8_t> frame(bytes.begin(), bytes.end());
        EXPECT_EQ(frames[k], test::Hex(test::WithCrc(frame))) << k;
    }
}

TEST_F(Trn, CommandWriteSendsRegistersTenToTwelveInOneFrame) {
    EXPECT_EQ(TrnQueueCommand(M(), data, kUpsCmdPasswordIn, 0x34333231), true);
    const TRegisterBlock& b = B(kTrnSdi);
    // One bit per register, lowest bit first: registers 10, 11 and 12 are bits 2, 3 and 4 of the
    // second byte, 0x04 + 0x08 + 0x10 = 0x1C.
    EXPECT_EQ(b.toWrite, (std::vector<uint8_t>{0x00, 0x1C}));
    EXPECT_EQ(b.requested, (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_TRUE(b.flags & kBlockWritePending);
    EXPECT_EQ(M().encodeBlock, kTrnSdi);
    EXPECT_EQ(data.sdiEdit[10], 5);

    M().transactionKind = kTransWrite;
    ASSERT_TRUE(FirstWriteBlock(M()));
    ASSERT_TRUE(FirstWriteChunk(M()));
    TFrameBuffer f;
    // The parameter goes low word first, but each word goes high byte first, so 0x34333231 appears
    // as 32 31 34 33.
    ASSERT_TRUE(BuildRequest(M(), f));
    EXPECT_EQ(test::Hex(std::vector<uint8_t>(f.data, f.data + f.length)),
              "20 10 00 0A 00 03 06 00 05 32 31 34 33 7E E3");
    // Three registers fit into the block's five per write, so the command and its parameter are
    // not split.
    EXPECT_FALSE(NextWriteChunk(M()));

    // Refused while the UPS is unavailable.
    TRegisterMapRef other;
    // A second map, because the first still carries the marks of the queued command.
    // Unavailability belongs to the data record, so it applies to this map as well.
    UnitCreate(kTrnProfile, other, 32);
    TrnSetUnavailable(data);
    EXPECT_FALSE(TrnQueueCommand(*other, data, kUpsCmdNewChargeCycle, 0));
    // A refusal must leave no mark behind, or the command would go out once the link is back.
    EXPECT_EQ(other->blocks[kTrnSdi].toWrite, (std::vector<uint8_t>{0, 0}));
}

// Marks are added to those already set: 0x80 | 0x1C = 0x9C, and the first byte is untouched. A
// one-byte bitmap cannot hold register 10, so it is left alone, yet the result is still 1.
TEST(TrnMarkCommand, MarksRegistersTenToTwelve) {
    std::vector<uint8_t> bitmap = {0x01, 0x80};
    EXPECT_EQ(TrnMarkCommand(nullptr, bitmap), 1);
    EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x01, 0x9C}));
    std::vector<uint8_t> tooShort = {0};
    EXPECT_EQ(TrnMarkCommand(nullptr, tooShort), 1);
    EXPECT_EQ(tooShort, (std::vector<uint8_t>{0}));
}

struct TCheckCase {
    const char* name;
    std::vector<int> unacknowledged;   // requested bytes left unacknowledged
    bool requested;
    int16_t exception;
    // The expected result of the check and the number of write requests it reports as
    // acknowledged.
    uint16_t code;
    uint16_t count;
};
void PrintTo(const TCheckCase& c, std::ostream* os) { *os << c.name; }

class TrnCheck : public Trn, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(TrnCheck, CodesAndCountsOfTheSettingsBlock) {
    const TCheckCase& c = GetParam();
    TRegisterBlock& b = B(kTrnSds);
    // Skipped for the case without a request, where both bitmaps keep their zeros from creation.
    if (c.requested) {
        BitmapOr(b.requested.data(), TrnAllOnesMask.data(), b.bitmapBytes);
        BitmapOr(b.acknowledged.data(), TrnAllOnesMask.data(), b.bitmapBytes);
    }
    // 0x7F clears one bit, so a single missing register is enough to make its whole byte count as
    // unacknowledged.
    for (int k : c.unacknowledged) b.acknowledged[size_t(k)] = 0x7F;
    b.writeException = c.exception;
    // A starting value that no case expects, so the check has to store the count even when it is
    // zero.
    uint16_t count = 99;
    EXPECT_EQ(TrnCheckWrite(M(), kTrnSds, count), c.code);
    EXPECT_EQ(count, c.count);
}

// The count stops at the first gap: with byte 2 incomplete it is 2, although the sixteen bytes
// after it are acknowledged. A gap at the start gives code 2 instead of 3, and an exception gives
// code 4 and count 0 even when all is acknowledged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrnCheck,
    ::testing::Values(TCheckCase{"all_acknowledged", {}, true, 0, 1, 19},
                      TCheckCase{"nothing_requested", {}, false, 0, 0, 0},
                      TCheckCase{"third_byte_missing", {2}, true, 0, 3, 2},
                      TCheckCase{"first_byte_missing", {0}, true, 0, 2, 0},
                      TCheckCase{"exception", {}, true, 2, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// A password is kept only until its frame has gone out.
TEST(TrnCommandParameter, IsForgottenOnceNoLongerWaitingForItsWrite) {
    TRegisterMapRef map;
    ASSERT_TRUE(UnitCreate(kTrnProfile, map, 32));
    TTrnData data;
    TUpsPanelState state;
    TrnBindData(data, &state);
    ASSERT_TRUE(TrnQueueCommand(*map, data, kUpsCmdPasswordIn, 0x34333231u));
    TRegisterBlock& block = map->blocks[kTrnSdi];
    // Queuing has already encoded the parameter into the block, low word first, so the block holds
    // a copy of its own besides the edit image.
    EXPECT_EQ(block.valuesToWrite[11], 0x3231);
    EXPECT_EQ(block.valuesToWrite[12], 0x3433);
    // Still marked to write: kept.
    TrnForgetCommandParameter(*map, data);
    EXPECT_EQ(data.sdiEdit[11], 0x3231);
    // In flight: kept (a time-out sends it again).
    block.sending = block.toWrite;
    // Moving the marks from toWrite to sending imitates a frame that has gone out but is not yet
    // answered.
    std::fill(block.toWrite.begin(), block.toWrite.end(), uint8_t(0));
    // Filled by hand, as no write is decoded here, so that the echo has something to erase.
    data.sdiWritten[11] = 0x3231;
    data.sdiWritten[12] = 0x3433;
    TrnForgetCommandParameter(*map, data);
    EXPECT_EQ(block.valuesToWrite[12], 0x3433);
    // Taken: gone everywhere the program held it.
    std::fill(block.sending.begin(), block.sending.end(), uint8_t(0));
    // With neither bitmap marking the parameter any more, no repeat can need it.
    TrnForgetCommandParameter(*map, data);
    // The edit image, the echo and the block's write values are separate copies, and clearing one
    // leaves the others.
    for (unsigned i : {11u, 12u}) {
        EXPECT_EQ(data.sdiEdit[i], 0) << i;
        EXPECT_EQ(data.sdiWritten[i], 0) << i;
        EXPECT_EQ(block.valuesToWrite[i], 0) << i;
    }
    // Only the parameter is erased; the command number stays in the edit image.
    EXPECT_EQ(data.sdiEdit[kSdiCommand], kUpsCmdPasswordIn);
    UnitDestroy(kTrnProfile, map);
}

}  // namespace
}  // namespace kelvora
