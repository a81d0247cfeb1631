// The version-4 cell monitor: its map, the frames of one poll pass,
// decoding into TBmsv4Data, the register names and the slot handler, which
// only reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "cellmonframes.h"
#include "devicebench.h"
#include "descriptorrows.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "link/registercodec.h"

namespace kelvora {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::StrictMock;
using test::Receive;

// Follows the version-4 device from its register map to the panel. Replies, either from the
// simulated device through bus.Run or placed by Receive, leave values and received bits in a
// block; Bmsv4DecodeRead copies the marked registers into the data record, and the slot's ReadDone
// then tells this view which table changed. The map and descriptor tests check the layout that
// this decoding rests on. Nothing goes the other way: writes and boot-loader steps must leave the
// data and the view untouched.
class MockKmuV4View : public TKmuV4View {
public:
    MOCK_METHOD(void, ShowTable, (uint16_t, bool, const TDeviceRegisterMap&), (override));
    MOCK_METHOD(void, ShowServiceView, (), (override));
};

// Joins the bus fixture of this device with short names for its parts, so a test can work on the
// map directly or through whole poll passes.
class Bmsv4Unit : public ::testing::Test {
protected:
    TDeviceRegisterMap& Map() { return bus.Map(); }
    TRegisterBlock& Block(uint16_t b) { return bus.Block(b); }

    // Declared first because the references below are bound to its members during construction.
    // That includes the simulated device, which must already exist when it is dereferenced.
    test::TDeviceFixture<test::TBmsv4Unit> bus{test::TSimulated::Blocks};
    devsim::SimDevice& device = *bus.device;
    TBmsv4Data& data = bus.data;
    TKmuV4PanelState& panel = bus.panel;
    TBmsv4Slot& slot = *bus.slot;
};

TEST_F(Bmsv4Unit, CreateBuildsElevenBlocksOfTheDevice) {
    struct TExpected {
        uint16_t first, count;
        uint8_t kind, flags;
        uint16_t readRequests, writeRequests, bitmapBytes;
    };
    // Each bitmap has one bit per register, rounded up to bytes: 13 registers need 2 bytes and
    // 3076 need 385. Blocks of 152 or 200 registers exceed the 125 that one read can carry and
    // take two requests. The journal is split by content instead: one request for the header and
    // one for each of 768 records, 769 in all, each of 4 registers.
    const TExpected expected[kBmsv4BlockCount] = {
        {0x0000, 13, 1, 2, 1, 1, 2},      {0x0100, 56, 1, 2, 1, 1, 7},
        {0x0138, 200, 1, 2, 2, 2, 25},    {0x0200, 200, 1, 2, 2, 2, 25},
        {0x02C8, 200, 1, 2, 2, 2, 25},    {0x2100, 152, 3, 2, 2, 2, 19},
        {0x2200, 152, 1, 2, 2, 2, 19},    {0x2300, 152, 1, 2, 2, 2, 19},
        {0x2000, 3, 3, 2, 1, 3, 1},       {0xC000, 3076, 1, 0, 769, 3076, 385},
        {0x000A, 3, 2, 0, 1, 1, 1},
    };
    EXPECT_EQ(Map().kind, kKindCellMonitor);
    EXPECT_EQ(Map().address, 8);
    EXPECT_TRUE(Map().bootLoader);
    // Fatal, because the loop below indexes the blocks up to this count.
    ASSERT_EQ(Map().blocks.size(), size_t(kBmsv4BlockCount));
    for (uint16_t b = 0; b < kBmsv4BlockCount; ++b) {
        SCOPED_TRACE(b);
        const TExpected& e = expected[b];
        EXPECT_EQ(Block(b).firstRegister, e.first);
        EXPECT_EQ(Block(b).count, e.count);
        EXPECT_EQ(Block(b).kind, e.kind);
        EXPECT_EQ(Block(b).flags, e.flags);
        EXPECT_EQ(Block(b).readRequests, e.readRequests);
        EXPECT_EQ(Block(b).writeRequests, e.writeRequests);
        EXPECT_EQ(Block(b).bitmapBytes, e.bitmapBytes);
    }
    // An empty reference must be refused without being followed; the same call on the slot's own
    // map succeeds.
    TRegisterMapRef empty;
    EXPECT_FALSE(UnitSetAddress(kBmsv4Profile, empty, 9));
    EXPECT_TRUE(UnitSetAddress(kBmsv4Profile, bus.table.maps[kSlotCellMonitorV4], 9));
    EXPECT_EQ(Map().address, 9);
    // Comes last, since it empties the reference behind Map() and Block(). Neither may be used in
    // this test afterwards.
    EXPECT_TRUE(UnitDestroy(kBmsv4Profile, bus.table.maps[kSlotCellMonitorV4]));
    EXPECT_FALSE(bus.table.maps[kSlotCellMonitorV4]);
}

TEST_F(Bmsv4Unit, DescriptorTablesInTheirDocumentedOrder) {
    // Rows, not registers: a cell block of 200 registers has a single row, and the journal's 3076
    // registers are covered by 4 header rows and 4 record rows.
    const size_t sizes[kBmsv4TableCount] = {13, 56, 1, 1, 1, 3, 152, 152, 152, 3, 4, 4, 4, 8, 11, 18};
    const uint16_t firsts[kBmsv4TableCount] = {0x0000, 0x0100, 0x0138, 0x0200, 0x02C8, 0x000A, 0x2100, 0x2200,
                                               0x2300, 0x2000, 0xC000, 0xC004, 0x000C, 0x0000, 0x0000, 0x1098};
    for (uint16_t t = 0; t < kBmsv4TableCount; ++t) {
        EXPECT_EQ(Bmsv4RegisterDescriptors[t].size(), sizes[t]) << t;
        EXPECT_EQ(Bmsv4RegisterDescriptors[t][0].address, firsts[t]) << t;
    }
    // Minima and maxima have the settings' formats at their own addresses.
    const auto settings = Bmsv4RegisterDescriptors[kBmsv4RowsConfig];
    // A limit has to be decoded and shown just like the setting it bounds, so the three formats
    // are compared row by row. Only the address differs: setting 0x50 has its minimum at 0x2250
    // and its maximum at 0x2350.
    for (const uint16_t t : {kBmsv4RowsConfigMin, kBmsv4RowsConfigMax}) {
        const auto rows = Bmsv4RegisterDescriptors[t];
        for (size_t i = 0; i < settings.size(); ++i) {
            EXPECT_EQ(rows[i].transferCode, settings[i].transferCode) << i;
            EXPECT_EQ(rows[i].valueType, settings[i].valueType) << i;
            EXPECT_EQ(rows[i].decimals, settings[i].decimals) << i;
            EXPECT_EQ(rows[i].address, (t == kBmsv4RowsConfigMin ? 0x2200 : 0x2300) + i) << i;
        }
    }
    const auto formats = Bmsv4RegisterDescriptors[kBmsv4RowsCommandFormats];
    EXPECT_EQ(formats[0].decimals, 3);
    EXPECT_EQ(formats[3].decimals, 0);
}

// Every row of the sixteen descriptor tables as the device's register list
// gives it (notation of descriptorrows.h). The minima and maxima have the
// settings' rows at their own addresses; a cell block has one row for all of
// its cells; the journal record's four rows serve every record; the four
// formats of the command parameter all describe register 0x000C.
struct TBmsv4Rows {
    // Must equal the row's own place in the array; the test checks this before it uses the entry.
    uint16_t table;
    uint16_t first;
    const char* rows;
    // Most tables step through consecutive registers, so only the exception names its address
    // rule.
    test::TRowAddresses addresses = test::TRowAddresses::kConsecutive;
};
// Stands for 152 rows, shared by settings, minima and maxima. An L is the low half of a pair and
// counts as a row of its own, so "L s32/3" is two. Counted this way, offset 0x50 is the first row
// after "u16*7", and 0x6E is the L that follows the s16 groups. The pieces are joined by the
// compiler, so each one except the last has to end with a space.
constexpr const char* kBmsv4SettingsRows =
    "u16*23 u16/3 u16/3 u16/3 u16 u16 L s32/3 L s32/3 u16 u16 L s32/3 u16/3 u16/3 L u32/3 u16/3 u16 L u32/3 "
    "L u32/3 u16/3 u16/3 u16 u16/3 u16/3 u16 L u32/3 u16 u16 L s32/3 u16 u16 L s32/3 L s32/3 L u32/3 L u32/3 "
    "u16 u16 u16 u16/3 u16/3 u16*7 "
    "u16/3 u16/3 u16 u16/3 u16/3 u16 u16/3 u16/3 u16 u16/3 u16/3 u16 "
    "s16 s16 u16 s16 s16 u16 s16 s16 u16 s16 s16 u16 s16 s16 u16 s16 s16 u16 "
    "L s32/3 L s32/3 u16 u16 L s32/3 L s32/3 u16 u16 s16 s16 u16 s16 s16 u16 u16*8 u16*16";
// Kept in the order of the table numbers, because the test walks both arrays with one index.
const TBmsv4Rows kBmsv4Rows[] = {
    {kBmsv4RowsInfo, 0x0000, "u16 u16 u16 L u32 L u32 u16 L u32 u16 L u32"},
    {kBmsv4RowsMeasure, 0x0100,
     "u16*8 L u32/3 u16 u16 L u32/3 L s32/3 L s32/3 L s32/3 u16/3 u16/3 u16/3 s16 s16 s16 s16/1 u16 L u32/3 "
     "L u32/3 u16*16 u16/1 u16/1 u16*6"},
    {kBmsv4RowsCellVoltage, 0x0138, "u16/3"},
    {kBmsv4RowsCellTemp, 0x0200, "s16"},
    {kBmsv4RowsCellStatus, 0x02C8, "u16"},
    {kBmsv4RowsCommand, 0x000A, "u16 L u32"},
    {kBmsv4RowsConfig, 0x2100, kBmsv4SettingsRows},
    {kBmsv4RowsConfigMin, 0x2200, kBmsv4SettingsRows},
    {kBmsv4RowsConfigMax, 0x2300, kBmsv4SettingsRows},
    {kBmsv4RowsLink, 0x2000, "u16 u16 u16"},
    {kBmsv4RowsJournalHeader, 0xC000, "u16 u16 u16 u16"},
    {kBmsv4RowsJournalRecord, 0xC004, "u16 u16 L u32"},
    {kBmsv4RowsCommandFormats, 0x000C, "s32/3 s32/3 s32/3 s32", test::TRowAddresses::kOneRegister},
    {kBmsv4RowsLoaderDescriptor, 0x0000, "u16*8"},
    {kBmsv4RowsLoaderCpuInfo, 0x0000, "u16 u16 L u32 L u32 u16*5"},
    {kBmsv4RowsLoaderProgramInfo, 0x1098, "L u32 L u32 L u32 L u32 u16*10"},
};
// A missing or surplus entry stops the build. Two entries that changed places pass here and are
// caught by the comparison of r.table in the test.
static_assert(std::size(kBmsv4Rows) == kBmsv4TableCount);

// Needs no bus or device, as the descriptor tables are fixed data, so it is a plain TEST.
TEST(Bmsv4Map, EveryDescriptorRowAsTheRegisterList) {
    for (uint16_t t = 0; t < kBmsv4TableCount; ++t) {
        const TBmsv4Rows& r = kBmsv4Rows[t];
        SCOPED_TRACE(testing::Message() << "table " << t);
        ASSERT_EQ(r.table, t);
        test::ExpectDescriptorRows(Bmsv4RegisterDescriptors[t], r.first, r.rows, r.addresses);
    }
}

TEST_F(Bmsv4Unit, OnePollPassReadsNineBlocksInFifteenRequests) {
    // One step more than a pass, so that the last frame shows polling starts over with the first
    // request. The fifteen are one each for information, measurement and line settings, and two
    // each for the three cell blocks, the settings, the minima and the maxima. The journal and the
    // command block do not appear in the pass.
    ASSERT_TRUE(bus.Run(test::kBmsv4OnePass.size() + 1));
    for (size_t k = 0; k < test::kBmsv4OnePass.size(); ++k) EXPECT_EQ(bus.sent[k], test::kBmsv4OnePass[k]) << k;
    EXPECT_EQ(bus.sent.back(), test::kBmsv4OnePass[0]);
}

// Each case gives the table, the address and raw registers put on the device, the index in the
// decoded image, and the text expected there. Pairs arrive low word first and are read at the
// index of the high word: 0x9C40 and 0x0005 give 5 * 65536 + 40000 = 367680 at index 6. Signed
// values wrap, so 0xFFF9 is -7 and with one decimal reads -0,7. For cells the index goes on past
// the single row, as with 150.
const test::TDecodeCase kDecodeCases[] = {
    {"serial_u32", kBmsv4RowsInfo, 0x0005, {0x9C40, 0x0005}, 6, "367680"},
    {"pack_current_s32", kBmsv4RowsMeasure, 0x010E, {0xCFC7, 0xFFFF}, 15, "-12,345"},
    {"ambient_one_decimal", kBmsv4RowsMeasure, 0x011A, {0xFFF9}, 26, "-0,7"},
    {"charging_current", kBmsv4RowsMeasure, 0x0131, {560}, 49, "56,0"},
    {"cell_voltage", kBmsv4RowsCellVoltage, 0x0138 + 3, {3301}, 3, "3,301"},
    {"cell_temperature", kBmsv4RowsCellTemp, 0x0200 + 150, {0xFFFE}, 150, "-2"},
    {"settings_u16_three_decimals", kBmsv4RowsConfig, 0x2150, {3700}, 0x50, "3,700"},
    {"minimum_like_its_setting", kBmsv4RowsConfigMin, 0x2250, {2500}, 0x50, "2,500"},
    {"maximum_s32_pair", kBmsv4RowsConfigMax, 0x236E, {0xFC18, 0xFFFF}, 0x6F, "-1,000"},
    {"setting_s16", kBmsv4RowsConfig, 0x215F, {0xFFEC}, 0x5F, "-20"},
    {"line_baud", kBmsv4RowsLink, 0x2001, {4}, 1, "4"},
};

// Gives the decoded registers that belong to a table. The default serves the line settings, the
// one other table used in kDecodeCases; a case for a further table needs a branch of its own, or
// it would be compared with linkRead.
std::pair<const uint16_t*, size_t> ImageOf(const TBmsv4Data& d, uint16_t table) {
    switch (table) {
    case kBmsv4RowsInfo: return {d.infoRead.data(), d.infoRead.size()};
    case kBmsv4RowsMeasure: return {d.measureRead.data(), d.measureRead.size()};
    case kBmsv4RowsCellVoltage: return {d.cellVoltageRead.data(), d.cellVoltageRead.size()};
    case kBmsv4RowsCellTemp: return {d.cellTempRead.data(), d.cellTempRead.size()};
    case kBmsv4RowsConfig: return {d.configRead.data(), d.configRead.size()};
    case kBmsv4RowsConfigMin: return {d.configMinRead.data(), d.configMinRead.size()};
    case kBmsv4RowsConfigMax: return {d.configMaxRead.data(), d.configMaxRead.size()};
    default: return {d.linkRead.data(), d.linkRead.size()};
    }
}

TEST_F(Bmsv4Unit, RepliesOfOnePassAreDecodedIntoTheRecord) {
    // The values must be on the device before the pass starts. The wrapper stops the test if the
    // helper fails, since an ASSERT inside it would only leave the helper.
    ASSERT_NO_FATAL_FAILURE(test::PutOnDevice(device, kDecodeCases));
    ASSERT_TRUE(bus.Run(test::kBmsv4OnePass.size()));
    test::ExpectDecodedTexts(kDecodeCases, Bmsv4RegisterDescriptors,
                             [&](uint16_t table) { return ImageOf(data, table); });
    EXPECT_FALSE(data.flags & kDataUnavailable);
}

TEST_F(Bmsv4Unit, SecondChunkOfACellBlockDecodesOnlyItsRegisters) {
    // The fill value shows which registers were touched. A block of 200 arrives in two replies,
    // and the second covers 125 to 199; register 124 must keep its 7, or decoding one half would
    // overwrite the other.
    data.cellStatusRead.fill(7);
    Receive(Map(), kBmsv4CellStatus, 125, 200, [](uint16_t i) { return i; });
    Bmsv4DecodeRead(Map(), data);
    EXPECT_EQ(data.cellStatusRead[124], 7);
    EXPECT_EQ(data.cellStatusRead[125], 125);
    EXPECT_EQ(data.cellStatusRead[199], 199);
}

TEST_F(Bmsv4Unit, JournalHeaderThenRecordsWithTheirOwnFieldOrder) {
    // Each register holds 0x1000 plus its own number, so a wrong offset shows up in the value.
    // Record n starts at 4 + 4n, which puts record 767 at registers 3072 to 3075.
    Receive(Map(), kBmsv4Journal, 0, kBmsv4JournalWords, [](uint16_t i) { return uint16_t(0x1000 + i); });
    Block(kBmsv4Journal).valuesRead[0] = 900;   // a count beyond the journal
    Bmsv4DecodeRead(Map(), data);
    EXPECT_EQ(data.journalRead[3], 0x1003);   // header row 3 (Reserve)
    EXPECT_EQ(data.journalRead[4], 0x1004);   // CellNumber_ of record 0
    // The header's count of 900 is cut to the journal's capacity, so a loop over the records stays
    // inside the image.
    EXPECT_EQ(Bmsv4JournalRecordCount(data), kBmsv4JournalRecords);
    TBmsv4JournalRecord r;
    ASSERT_TRUE(Bmsv4JournalRecordAt(data, 0, r));
    EXPECT_EQ(r.cellNumber, 0x1004);
    EXPECT_EQ(r.alarmType, 0x1005);
    // The low word comes first: register 6 holds 0x1006 and register 7 holds 0x1007, the upper
    // half.
    EXPECT_EQ(r.time, 0x10071006u);
    ASSERT_TRUE(Bmsv4JournalRecordAt(data, 767, r));   // register 3075: high word of its time
    EXPECT_EQ(r.time, uint32_t(0x1000 + 3075) << 16 | uint32_t(0x1000 + 3074));
    // A record number beyond the end gives false and leaves the caller's record as it was, here
    // with time 3.
    TBmsv4JournalRecord untouched{1, 2, 3};
    EXPECT_FALSE(Bmsv4JournalRecordAt(data, kBmsv4JournalRecords, untouched));
    EXPECT_EQ(untouched.time, 3u);
    data.journalRead[0] = 4;
    EXPECT_EQ(Bmsv4JournalRecordCount(data), 4);
}

TEST_F(Bmsv4Unit, CommandBlockAndOtherNumbersDecodeNothing) {
    for (const uint16_t block : {uint16_t(kBmsv4Command), uint16_t(kBootLoaderBlock), uint16_t(99)}) {
        Map().currentBlock = block;
        // Only a number that belongs to a block can be given a received value. The others must be
        // ignored by the decoder without indexing the block list.
        if (block < Map().blocks.size()) {
            BitSet(Block(block).received, 0);
            Block(block).valuesRead[0] = 5;
        }
        Bmsv4DecodeRead(Map(), data);
        EXPECT_EQ(data.commandEdit[0], 0);
        EXPECT_EQ(data.infoRead[0], 0);
    }
}

TEST_F(Bmsv4Unit, WithoutLinkNothingIsDecodedAndTheFlipIsReportedOnce) {
    data.flags = 0;   // the device had answered
    // Places one register, number 10, the cell count. It stays undecoded while the link is down
    // and has to come through once the link is back.
    Receive(Map(), kBmsv4Measure, 10, 11, [](uint16_t) { return uint16_t(24); });
    struct TStep {
        bool noLink;
        uint8_t flags, linkChanged;
        uint16_t cells;
    };
    // No link, expected flags, expected linkChanged and expected cells. The change is reported
    // only in the step where the state flips, in steps one and three. The count stays 0 until the
    // third step decodes the waiting 24.
    const TStep steps[] = {{true, 1, 1, 0}, {true, 1, 0, 0}, {false, 0, 1, 24}, {false, 0, 0, 24}};
    for (const TStep& s : steps) {
        test::SetNoLink(Map(), s.noLink);
        Bmsv4DecodeRead(Map(), data);
        EXPECT_EQ(data.flags, s.flags);
        EXPECT_EQ(panel.linkChanged, s.linkChanged);
        EXPECT_EQ(Bmsv4CellCount(data), s.cells);
    }
    // A count beyond the capacity is limited, so that it cannot lead past the cell arrays.
    data.measureRead[kBmsv4MeasureDesignCellNumber] = 0xFFFF;
    EXPECT_EQ(Bmsv4CellCount(data), kBmsv4CellCapacity);
}

// Runs over all blocks with a strict mock. One table call is the whole reaction to a read here;
// there is no prefix of link and colour calls as in the earlier model's slot.
TEST_F(Bmsv4Unit, ReadsCallTheTableMethodOfTheirBlockOnly) {
    for (uint16_t block = 0; block < kBmsv4BlockCount; ++block) {
        SCOPED_TRACE(block);
        StrictMock<MockKmuV4View> v;
        slot.view = &v;
        switch (block) {
        case kBmsv4Info: EXPECT_CALL(v, ShowTable(kBmsv4Info, false, _)); break;
        case kBmsv4Measure: EXPECT_CALL(v, ShowTable(kBmsv4Measure, false, _)); break;
        case kBmsv4CellVoltage: EXPECT_CALL(v, ShowTable(kBmsv4CellVoltage, false, _)); break;
        case kBmsv4CellTemp: EXPECT_CALL(v, ShowTable(kBmsv4CellTemp, false, _)); break;
        case kBmsv4CellStatus: EXPECT_CALL(v, ShowTable(kBmsv4CellStatus, false, _)); break;
        case kBmsv4Config: EXPECT_CALL(v, ShowTable(kBmsv4Config, false, _)); break;
        case kBmsv4ConfigMin: EXPECT_CALL(v, ShowTable(kBmsv4ConfigMin, false, _)); break;
        case kBmsv4ConfigMax: EXPECT_CALL(v, ShowTable(kBmsv4ConfigMax, false, _)); break;
        case kBmsv4Link: EXPECT_CALL(v, ShowTable(kBmsv4Link, false, _)); break;
        case kBmsv4Journal: EXPECT_CALL(v, ShowTable(kBmsv4Journal, false, _)); break;
        default: break;   // the command block: nothing
        }
        Map().currentBlock = block;
        Map().transactionKind = kTransRead;
        // Gives every block a received register, the command block too, so a missing table call is
        // not due to an empty reply.
        Map().blocks[block].valuesRead[0] = 0x0101;
        BitSet(Map().blocks[block].received, 0);
        slot.ReadDone(Map(), true);
    }
    EXPECT_EQ(data.infoRead[0], 0x0101);   // decoded before the table was told
}

// Goes through the dispatcher rather than calling the slot, so the way from a finished transaction
// to the handler is covered as well.
TEST_F(Bmsv4Unit, WritesAndBootLoaderStepsOfTheSlotDoNothing) {
    StrictMock<MockKmuV4View> v;
    slot.view = &v;
    data.flags = 0;   // the device had answered
    // Bits 5 and 8, the places of the settings and line blocks in the map. If the acknowledgement
    // of the settings write cleared its bit, 0x0100 would be left.
    Map().writeAwaiting = 0x0120;
    // Would turn up in configWritten if this slot kept an echo of what was sent.
    Map().blocks[kBmsv4Config].valuesToWrite[0] = 77;
    for (const uint8_t kind : {uint8_t(kTransWrite), uint8_t(kTransSpecial)}) {
        Map().transactionKind = kind;
        Map().currentBlock = kind == kTransWrite ? uint16_t(kBmsv4Config) : kBootLoaderBlock;
        DispatchReply(bus.dispatcher, true);
        AfterTransmit(bus.dispatcher);
    }
    EXPECT_EQ(Map().writeAwaiting, 0x0120);
    EXPECT_EQ(data.configWritten[0], 0);
    EXPECT_EQ(data.flags, 0);
}

// After the port opens the device counts as unavailable until it is heard. Four time-outs change
// nothing and report nothing, because the state does not flip; the first answer clears the flag
// and reports the change once.
TEST_F(Bmsv4Unit, UntilTheDeviceAnsweredTimeoutsKeepItUnavailable) {
    slot.PortOpened();
    EXPECT_EQ(data.flags, kDataUnavailable);
    Map().currentBlock = kBmsv4Info;
    for (int k = 0; k < 4; ++k) {
        slot.ReadDone(Map(), false);
        EXPECT_EQ(data.flags, kDataUnavailable) << k;
        EXPECT_EQ(panel.linkChanged, 0) << k;
    }
    slot.ReadDone(Map(), true);
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(panel.linkChanged, 1);
}

TEST(Bmsv4Texts, RegisterNamesOfThePanel) {
    // Called before the captions are read, since this test works on the list as it stands after
    // that call.
    Bmsv4InitTexts();
    const QStringList& names = Bmsv4RegisterCaptions();
    // 13 + 56 + 3 cell prefixes + 3 * 152 + 3 + 4 + 4 = 539. The command block adds nothing of its
    // own.
    ASSERT_EQ(names.size(), 539);
    // The first caption of each group, every offset being the previous one plus that group's rows:
    // 13 + 56 = 69, 69 + 3 = 72, 72 + 152 = 224.
    constexpr int kMeasure = 13, kCells = 69, kSettings = 72, kMinima = 224, kMaxima = 376, kLink = 528,
                  kHeader = 531, kRecord = 535;
    // Offsets inside the settings groups are hexadecimal to match the register addresses. The
    // limits cannot be derived by adding a suffix to the setting's name: at 0x73 the minimum is
    // "Reserve, Min" but the maximum is plain "Reserve". Each group therefore has spots of its
    // own, compared letter by letter.
    const std::pair<int, const char*> spots[] = {
        {0, "0x0000 Тип устройства"},
        {3, "0x0003 "},
        {9, "0x0009 RTC"},
        {12, "0x000C Параметр команды"},
        {kMeasure, "FormatVersion"},
        {kMeasure + 55, "Reserve_7"},
        {kCells, "CellVoltage_"},
        {kCells + 2, "CellStatus_"},
        {kSettings, "UsableCircuitCell"},
        {kSettings + 0x16, "SafetyStatusSave_1"},
        {kSettings + 0x50, "CovTrh"},
        {kSettings + 0x6E, "OccTrhLsb"},
        {kSettings + 0x88, "ReleOut1ControlCase"},
        {kSettings + 0x8C, "ReleOut1Contro2Case"},
        {kSettings + 151, "ReleOut1Contro4Reserve"},
        {kMinima, "UsableCircuitCell, Min"},
        {kMinima + 0x03, "Reserve"},
        {kMinima + 0x49, "Reserve_8"},
        {kMinima + 0x73, "Reserve, Min"},
        {kMinima + 0x79, "Reserve_16"},
        {kMinima + 0x6F, "OccTrh, Min"},
        {kMaxima, "UsableCircuitCell, Max"},
        {kMaxima + 0x73, "Reserve"},
        {kMaxima + 0x87, "Reserve_21"},
        {kMaxima + 0x88, "ReleOut1ControlCase, Max"},
        {kLink, "AddrDevice"},
        {kLink + 2, "Format"},
        {kHeader, "RecordCount"},
        {kHeader + 1, "RecordForvard"},
        {kHeader + 3, "Reserve"},
        {kRecord, "CellNumber_"},
        {kRecord + 3, "Time"},
    };
    for (const auto& [i, text] : spots) EXPECT_EQ(names[i], QString::fromUtf8(text)) << i;
    // The earlier model's tables are its own.
    EXPECT_EQ(BmsRegisterCaptions().size(), 159);
}

}  // namespace
}  // namespace kelvora
