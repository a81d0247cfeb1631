// The charger's register model: the map and its block table, the
// descriptors, decoding of replies into the data record, encoding of edited
// images into write frames, commands, the write check, stage lists, relay
// criteria, error texts and trackers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devices/charger/ferrant.h"
#include "devicebench.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "link/registercodec.h"

namespace kelvora {
namespace {

using TFerrantBench = test::TDeviceBench<test::TFerrantUnit>;

// ---------------------------------------------------------------------------
// Map and block table

TEST(FerrantMap, IsCreatedDisabledWithTheSixBlocks) {
    TRegisterMapRef map;
    // The map is held in a reference that UnitCreate fills and UnitDestroy empties again, so the
    // same variable can be used below to test the calls on a missing map.
    ASSERT_TRUE(UnitCreate(kFerrantProfile, map, 64));
    EXPECT_EQ(map->kind, kKindCharger);
    EXPECT_EQ(map->address, 64);
    EXPECT_EQ(map->exchange.flags, 0) << "not polled until enabled";
    EXPECT_EQ(map->bootLoader, nullptr);
    ASSERT_EQ(map->blockCount, 6);
    // Expected sizes, one row per block. The last three follow from the count: a bitmap holds one
    // bit per register and a request covers up to 8 registers, so 256 registers need 32 bytes and
    // 32 requests, and 3 registers still need one of each.
    struct TGeometry {
        uint8_t kind;
        uint16_t first, count, bitmapBytes, readRequests, writeRequests;
    };
    // The order of the rows matters: the position is the block index, which also selects the
    // descriptor rows and sets the order of polling. It is not the order of addresses, as 0x2000
    // comes after 0x2900.
    const TGeometry expected[] = {
        {kBlockReadWrite, 0x0000, 16, 2, 2, 2},   {kBlockRead, 0x0600, 64, 8, 8, 8},
        {kBlockReadWrite, 0x2800, 256, 32, 32, 32}, {kBlockReadWrite, 0x2900, 32, 4, 4, 4},
        {kBlockReadWrite, 0x2000, 3, 1, 1, 1},    {kBlockRead, 0x3000, 32, 4, 4, 4},
    };
    for (uint16_t b = 0; b < 6; ++b) {
        const TRegisterBlock& blk = map->blocks[b];
        SCOPED_TRACE(b);
        EXPECT_EQ(blk.kind, expected[b].kind);
        EXPECT_EQ(blk.flags, kBlockCyclic);
        EXPECT_EQ(blk.firstRegister, expected[b].first);
        EXPECT_EQ(blk.count, expected[b].count);
        EXPECT_EQ(blk.bitmapBytes, expected[b].bitmapBytes);
        EXPECT_EQ(blk.readRequests, expected[b].readRequests);
        EXPECT_EQ(blk.writeRequests, expected[b].writeRequests);
        EXPECT_EQ(blk.valuesRead.size(), blk.count);
        EXPECT_EQ(blk.received.size(), blk.bitmapBytes);
    }

    // The flags are compared as a whole, so enabling must set kExchEnabled and nothing else, and
    // disabling must bring them back to 0.
    EXPECT_TRUE(UnitSetEnabled(kFerrantProfile, map.get(), true));
    EXPECT_EQ(map->exchange.flags, kExchEnabled);
    EXPECT_TRUE(UnitSetEnabled(kFerrantProfile, map.get(), false));
    EXPECT_EQ(map->exchange.flags, 0);
    EXPECT_TRUE(UnitSetAddress(kFerrantProfile, map, 17));
    EXPECT_EQ(map->address, 17);
    EXPECT_TRUE(UnitDestroy(kFerrantProfile, map));
    EXPECT_EQ(map, nullptr);
    // Without a map there is nothing to hold the address, so the call must report failure.
    // Destroying twice is allowed to succeed.
    EXPECT_FALSE(UnitSetAddress(kFerrantProfile, map, 18));
    EXPECT_TRUE(UnitDestroy(kFerrantProfile, map)) << "a missing map is tolerated";
}

TEST(FerrantMap, OnePollPassReadsEveryBlockEightRegistersAtATime) {
    struct TFrame {
        uint16_t first;
        const char* hex;
    };
    // Each frame is the device address (64 is 0x40), function 03, the first register, the register
    // count and the CRC. The block sizes give 2 + 8 + 32 + 4 + 1 + 4 = 51 frames. Block 4 has just
    // 3 registers, so its single frame asks for 3 and not for 8. Any change to the block table
    // changes this list and the pass length of 51 used by the tests below.
    const TFrame expected[] = {
            {0x0000, "40 03 00 00 00 08 4B 1D"},
            {0x0008, "40 03 00 08 00 08 CA DF"},
            {0x0600, "40 03 06 00 00 08 4B 95"},
            {0x0608, "40 03 06 08 00 08 CA 57"},
            {0x0610, "40 03 06 10 00 08 4A 50"},
            {0x0618, "40 03 06 18 00 08 CB 92"},
            {0x0620, "40 03 06 20 00 08 4A 5F"},
            {0x0628, "40 03 06 28 00 08 CB 9D"},
            {0x0630, "40 03 06 30 00 08 4B 9A"},
            {0x0638, "40 03 06 38 00 08 CA 58"},
            {0x2800, "40 03 28 00 00 08 42 BD"},
            {0x2808, "40 03 28 08 00 08 C3 7F"},
            {0x2810, "40 03 28 10 00 08 43 78"},
            {0x2818, "40 03 28 18 00 08 C2 BA"},
            {0x2820, "40 03 28 20 00 08 43 77"},
            {0x2828, "40 03 28 28 00 08 C2 B5"},
            {0x2830, "40 03 28 30 00 08 42 B2"},
            {0x2838, "40 03 28 38 00 08 C3 70"},
            {0x2840, "40 03 28 40 00 08 43 69"},
            {0x2848, "40 03 28 48 00 08 C2 AB"},
            {0x2850, "40 03 28 50 00 08 42 AC"},
            {0x2858, "40 03 28 58 00 08 C3 6E"},
            {0x2860, "40 03 28 60 00 08 42 A3"},
            {0x2868, "40 03 28 68 00 08 C3 61"},
            {0x2870, "40 03 28 70 00 08 43 66"},
            {0x2878, "40 03 28 78 00 08 C2 A4"},
            {0x2880, "40 03 28 80 00 08 43 55"},
            {0x2888, "40 03 28 88 00 08 C2 97"},
            {0x2890, "40 03 28 90 00 08 42 90"},
            {0x2898, "40 03 28 98 00 08 C3 52"},
            {0x28A0, "40 03 28 A0 00 08 42 9F"},
            {0x28A8, "40 03 28 A8 00 08 C3 5D"},
            {0x28B0, "40 03 28 B0 00 08 43 5A"},
            {0x28B8, "40 03 28 B8 00 08 C2 98"},
            {0x28C0, "40 03 28 C0 00 08 42 81"},
            {0x28C8, "40 03 28 C8 00 08 C3 43"},
            {0x28D0, "40 03 28 D0 00 08 43 44"},
            {0x28D8, "40 03 28 D8 00 08 C2 86"},
            {0x28E0, "40 03 28 E0 00 08 43 4B"},
            {0x28E8, "40 03 28 E8 00 08 C2 89"},
            {0x28F0, "40 03 28 F0 00 08 42 8E"},
            {0x28F8, "40 03 28 F8 00 08 C3 4C"},
            {0x2900, "40 03 29 00 00 08 43 41"},
            {0x2908, "40 03 29 08 00 08 C2 83"},
            {0x2910, "40 03 29 10 00 08 42 84"},
            {0x2918, "40 03 29 18 00 08 C3 46"},
            {0x2000, "40 03 20 00 00 03 01 1A"},
            {0x3000, "40 03 30 00 00 08 44 1D"},
            {0x3008, "40 03 30 08 00 08 C5 DF"},
            {0x3010, "40 03 30 10 00 08 45 D8"},
            {0x3018, "40 03 30 18 00 08 C4 1A"},
    };
    TFerrantBench bench{test::TSimulated::Blocks};
    PollStart(bench.poll);
    // Runs one step more than the table has rows, 52 in all, so that the last frame sent belongs
    // to the following pass and shows where that pass begins.
    ASSERT_EQ(bench.Run(int(std::size(expected)) + 1), int(std::size(expected)) + 1);
    for (size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(bench.sent[k], expected[k].hex) << "request " << k << " at 0x" << std::hex << expected[k].first;
    EXPECT_EQ(bench.sent.back(), expected[0].hex) << "the next pass starts again with block 0";
}

// ---------------------------------------------------------------------------
// Descriptors

struct TRowExpected {
    // What a descriptor row must hold for one register. The transfer code and the value type are
    // checked separately because one does not fix the other: code 6 occurs with signed rows and
    // also with the unsigned register 0x282D.
    uint16_t code, type, decimals;
};

// The rows that differ from "copy, unsigned 16-bit, no decimals", written out
// from the charger's register list.
std::map<uint16_t, TRowExpected> DifferingRows() {
    std::map<uint16_t, TRowExpected> rows;
    // A 32-bit value takes two rows. The lower register is just marked as the first of a pair,
    // while the higher one carries the real type and decimals. So pair(0x0628, 13, kTypeS32, 2)
    // puts the marker at 0x0628 and the signed type with 2 decimals at 0x0629.
    auto pair = [&](uint16_t low, uint16_t code, uint16_t type, uint16_t dec) {
        rows[low] = {3, kTypePairFirst, 0};
        rows[uint16_t(low + 1)] = {code, type, dec};
    };
    for (uint16_t low : {0x0003, 0x0005, 0x0008, 0x000B}) pair(low, 9, kTypeU32, 0);
    rows[0x0613] = rows[0x0614] = {4, kTypeU16, 2};
    for (uint16_t low : {0x0628, 0x062A, 0x062C}) pair(low, 13, kTypeS32, 2);
    for (uint16_t low : {0x062E, 0x0630, 0x0632}) pair(low, 13, kTypeS32, 3);
    for (uint16_t reg : {0x0634, 0x0635, 0x0636}) rows[reg] = {6, kTypeS16, 1};
    for (uint16_t low : {0x063A, 0x063C, 0x063E}) pair(low, 9, kTypeU32, 3);
    for (uint16_t reg : {0x280A, 0x280E, 0x2810, 0x2812}) rows[reg] = {4, kTypeU16, 2};
    rows[0x2814] = rows[0x2816] = {6, kTypeS16, 1};
    rows[0x282D] = {6, kTypeU16, 0};
    // Twelve groups of the same layout, 16 registers apart. Group 1 starts at 0x2838, so its rows
    // are 0x2839 to 0x283C with two decimals and 0x283D as a signed whole number. Group 12 starts
    // at 0x28E8 and ends with 0x28ED, still inside the block that runs to 0x28FF.
    for (int n = 1; n <= 12; ++n) {
        const uint16_t base = uint16_t(0x2838 + 16 * (n - 1));
        for (int k = 1; k <= 4; ++k) rows[uint16_t(base + k)] = {4, kTypeU16, 2};
        rows[uint16_t(base + 5)] = {6, kTypeS16, 0};
    }
    for (uint16_t reg = 0x290A; reg <= 0x290D; ++reg) rows[reg] = {4, kTypeU16, 4};
    for (uint16_t reg = 0x2911; reg <= 0x2914; ++reg) rows[reg] = {4, kTypeU16, 2};
    rows[0x2915] = {6, kTypeS16, 0};
    pair(0x3000, 9, kTypeU32, 0);
    for (uint16_t reg = 0x3003; reg <= 0x3018; ++reg) rows[reg] = {4, kTypeU16, 2};
    return rows;
}

TEST(FerrantDescriptors, EveryRowMatchesTheRegisterList) {
    const auto differing = DifferingRows();
    // Counts the listed exceptions that were met while walking the blocks. Without it, a row
    // listed under an address that lies in none of the blocks would never be compared and the test
    // would still pass.
    size_t differingSeen = 0;
    for (uint16_t b = 0; b < kFerrantBlockCount; ++b) {
        const TRegisterDescriptor* rows = FerrantRegisterDescriptors[b];
        for (uint16_t i = 0; i < kFerrantBlocks[b].count; ++i) {
            const uint16_t reg = uint16_t(kFerrantBlocks[b].firstRegister + i);
            SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << reg);
            EXPECT_EQ(rows[i].address, reg);
            EXPECT_EQ(rows[i].index, i);
            // A register missing from the exceptions must be a plain copy: code 4, unsigned
            // 16-bit, no decimals.
            TRowExpected want{4, kTypeU16, 0};
            if (auto it = differing.find(reg); it != differing.end()) {
                want = it->second;
                ++differingSeen;
            }
            EXPECT_EQ(rows[i].transferCode, want.code);
            EXPECT_EQ(rows[i].valueType, want.type);
            EXPECT_EQ(rows[i].decimals, want.decimals);
        }
    }
    EXPECT_EQ(differingSeen, differing.size());
}

// ---------------------------------------------------------------------------
// Decoding

// Runs one whole poll pass against the bench's device, decoding into data.
void ReadOnePass(TFerrantBench& bench, TFerrantData& data) {
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    // The slot decodes each reply into data as the pass runs. It is a local object, like the
    // tracker and the services it is given, so the bench must let go of it before this function
    // returns.
    TFerrantSlot slot(bench.table.maps[kSlotCharger], data, tracker, services);
    bench.SetHandler(&slot);
    PollStart(bench.poll);
    // 51 requests are exactly one pass over the six blocks. Fewer would leave the last registers
    // undecoded, and more would begin the next pass.
    bench.Run(51);
    bench.SetHandler(nullptr);
}

struct TValueCase {
    // One register to show as text: the block, the index inside that block (not the register
    // address) and the text expected.
    uint16_t block;
    uint16_t index;
    const char* text;
};

TEST(FerrantDecode, ReplyValuesLandInTheImagesWithTheirTypesAndDecimals) {
    TFerrantBench bench{test::TSimulated::Blocks};
    auto& dev = *bench.device;
    // 21000000 is 0x01406F40. The low word 0x6F40 goes to register 0x0005 and the high word 0x0140
    // to 0x0006. The other 32-bit values below are split the same way; -1234, for example, is
    // 0xFFFFFB2E.
    dev.SetRegisters(0x0005, {0x6F40, 0x0140});   // serial number 21000000, low word first
    dev.SetRegister(0x0002, 115);
    dev.SetRegisters(0x0628, {0xFB2E, 0xFFFF});   // charge current -12.34 A
    dev.SetRegisters(0x062E, {0x6B40, 0x0000});   // battery voltage 27.456 V
    dev.SetRegister(0x0613, 23015);               // mains 230.15 V
    dev.SetRegister(0x0634, 0xFFCE);              // battery temperature -5.0
    dev.SetRegisters(0x063C, {0xCD15, 0x075B});   // capacity sum 123456.789
    dev.SetRegister(0x2816, 0xFF9C);              // ChargeTempMin -10.0
    dev.SetRegister(0x280A, 200);                 // VoltageCell 2.00
    dev.SetRegister(0x2908 + 2, 10000);           // voltage coefficient 1.0000
    dev.SetRegisters(0x2000, {64, 4, 0x0100});
    dev.SetRegisters(0x3000, {0x0D80, 0x0000});   // battery voltages 12/24/36/48 V
    TFerrantData data;
    TChrgNetPanelState panel;
    FerrantBindData(data, &panel);
    ReadOnePass(bench, data);

    // The text of a 32-bit value belongs to the higher register of its pair, so index 0x06 shows
    // the serial number and index 0x05 shows nothing. Decimals move the comma without changing the
    // stored number: 0xFF9C is -100 and reads "-10,0" with one decimal, and 10000 reads "1,0000"
    // with four.
    const TValueCase cases[] = {
        {0, 0x06, "21000000"}, {0, 0x05, ""},        {0, 0x02, "115"},      {1, 0x29, "-12,34"},
        {1, 0x28, ""},         {1, 0x2F, "27,456"},  {1, 0x13, "230,15"},   {1, 0x34, "-5,0"},
        {1, 0x3D, "123456,789"}, {2, 0x16, "-10,0"}, {2, 0x0A, "2,00"},     {3, 0x0A, "1,0000"},
        {4, 0x02, "256"},      {5, 0x01, "3456"},
    };
    for (const auto& c : cases) {
        uint16_t* image = FerrantReadImage(data, c.block);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(RegisterValueText(image, kFerrantBlocks[c.block].count, c.index,
                                    FerrantRegisterDescriptors[c.block][c.index])
                      .toStdString(),
                  c.text)
            << "block " << c.block << " index " << c.index;
    }
    // A 32-bit value is one host-order integer from the slot of the lower register.
    int32_t current = 0;
    // The image is an array of 16-bit words, so the 32-bit value is copied out rather than read
    // through a cast pointer. It starts at index 0x28, the lower register of the pair, although
    // its text is found at 0x29.
    std::memcpy(&current, &data.readMeasure[0x28], sizeof current);
    EXPECT_EQ(current, -1234);
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
    EXPECT_EQ(panel.linkChanged, 0) << "it was available before the pass";
}

TEST(FerrantDecode, APartialReplyUpdatesOnlyTheRegistersItCarried) {
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TFerrantData data;
    FerrantBindData(data, nullptr);
    // A marker that differs from every value put into the block below (0x1000 to 0x103F), so a
    // register that was converted by mistake shows up.
    data.readMeasure.fill(0xAAAA);
    map->currentBlock = kFerrantMeasure;
    TRegisterBlock& blk = map->blocks[kFerrantMeasure];
    for (uint16_t i = 0; i < 64; ++i) blk.valuesRead[i] = uint16_t(0x1000 + i);
    // Byte 1 of the bitmap stands for indexes 8 to 15. The descriptors of these registers are
    // plain copies, so the value expected in the image is the raw value itself.
    blk.received[1] = 0xFF;   // registers 8..15
    FerrantDecodeRead(*map, data);
    for (uint16_t i = 0; i < 64; ++i)
        EXPECT_EQ(data.readMeasure[i], (i >= 8 && i < 16) ? 0x1000 + i : 0xAAAA) << i;
    EXPECT_EQ(blk.received[1], 0) << "the bits are taken as the registers are converted";
}

TEST(FerrantDecode, WithoutLinkNothingIsDecodedAndLinkChangedMarksTheEdge) {
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TFerrantData data;
    TChrgNetPanelState panel;
    FerrantBindData(data, &panel);
    map->currentBlock = kFerrantIdentity;
    TRegisterBlock& blk = map->blocks[0];
    blk.valuesRead[2] = 115;
    BitSet(blk.received, 2);
    // With this flag set the decode must record the lost link and leave the values alone, even
    // though a register is marked as received.
    map->exchange.flags |= kExchNoLink;

    FerrantDecodeRead(*map, data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(panel.linkChanged, 1);
    EXPECT_EQ(data.readIdentity[2], 0);
    EXPECT_TRUE(BitTest(blk.received, 2)) << "kept for the decode with link";

    // Decoding written values checks the link too. It finds the same state as the call before and
    // sets linkChanged back to 0, so the mark lasts for one decode and has to be looked at before
    // the next one.
    FerrantDecodeWritten(*map, data);
    EXPECT_EQ(panel.linkChanged, 0) << "no change the second time";

    // The link is back, but no new value is supplied. The 115 that appears comes from the value
    // and the received bit left in place by the first decode.
    map->exchange.flags &= uint8_t(~kExchNoLink);
    FerrantDecodeRead(*map, data);
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
    EXPECT_EQ(panel.linkChanged, 1);
    EXPECT_EQ(data.readIdentity[2], 115);

    FerrantSetUnavailable(data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    // Binding starts from clean flags: the unavailable state set just before is gone afterwards.
    FerrantBindData(data, &panel);
    EXPECT_EQ(data.flags, 0);
}

TEST(FerrantDecode, WrittenValuesGoToTheEchoOfWritableBlocksOnly) {
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TFerrantData data;
    FerrantBindData(data, nullptr);
    for (uint16_t b = 0; b < kFerrantBlockCount; ++b)
        for (uint16_t i = 0; i < map->blocks[b].count; ++i) map->blocks[b].valuesToWrite[i] = uint16_t(b * 0x1000 + i + 1);
    // The decode works on the block named by currentBlock. Each value was built as block * 0x1000
    // + index + 1, so it is never 0 and shows where it came from: index 0x16 of block 2 gives
    // 0x2017, and index 2 of block 4 gives 0x4003.
    for (uint16_t b = 0; b < kFerrantBlockCount; ++b) {
        map->currentBlock = b;
        FerrantDecodeWritten(*map, data);
    }
    EXPECT_EQ(data.writtenSettings[0x16], 0x2017);
    EXPECT_EQ(data.writtenControl[0x1F], 0x3020);
    EXPECT_EQ(data.writtenLink[2], 0x4003);
    uint32_t serial = 0;
    std::memcpy(&serial, &data.writtenIdentity[5], sizeof serial);
    EXPECT_EQ(serial, 0x00070006u) << "pair 0x0005/0x0006, low word first";
    // The two read blocks have no echo image, so a caller must expect a null pointer for them. The
    // loop above still ran the decode on both.
    EXPECT_EQ(FerrantWrittenEcho(data, kFerrantMeasure), nullptr);
    EXPECT_EQ(FerrantWrittenEcho(data, kFerrantParams), nullptr);
}

// ---------------------------------------------------------------------------
// Encoding and writing

TEST(FerrantEncode, TheSettingsBlockIsSentFromTheEditOrTheFileImage) {
    TFerrantBench bench{test::TSimulated::Blocks};
    TFerrantData data;
    FerrantBindData(data, nullptr);
    // The values stand for consecutive registers and 0xFF9C is -100 as a signed number. They
    // appear in the frame below high byte first: 2450 as 09 92 and 450 as 01 C2.
    const uint16_t edited[8] = {100, 60, 2450, 60, 450, 30, 0xFF9C, 30};   // 0x2810..0x2817
    std::copy(std::begin(edited), std::end(edited), data.editSettings.begin() + 0x10);
    data.fileSettings.fill(7);
    TDeviceRegisterMap& map = bench.Map();

    map.encodeBlock = kFerrantSettings;
    // A source of 1 takes the file image and 0 takes the edit image. Both end up in the same
    // valuesToWrite, so the second encode replaces the first and the edit is what goes out.
    map.encodeSource = 1;
    FerrantEncodeWrite(map, data);
    EXPECT_EQ(map.blocks[2].valuesToWrite[0x10], 7) << "the file image";

    map.encodeSource = 0;
    FerrantEncodeWrite(map, data);
    MarkBlockForWrite(map.blocks[2]);
    PollStart(bench.poll);
    // The pass of 51 reads comes first, followed by the 256 marked registers in groups of 8, which
    // makes 32 writes.
    bench.Run(51 + 32);
    std::vector<std::string> writes;
    for (const auto& f : bench.sent)
        if (f.rfind("40 10", 0) == 0) writes.push_back(f);
    ASSERT_EQ(writes.size(), 32u) << "one request per 8 registers";
    EXPECT_EQ(writes[0].substr(0, 17), "40 10 28 00 00 08");
    // The third write starts at 0x2800 + 2 * 8 = 0x2810, where the edited values begin. After the
    // count of 8 registers comes the byte count 0x10, that is 16 bytes of data, and the CRC closes
    // the frame.
    EXPECT_EQ(writes[2], "40 10 28 10 00 08 10 00 64 00 3C 09 92 00 3C 01 C2 00 1E FF 9C 00 1E A9 5B");
    EXPECT_EQ(bench.device->Register(0x2816), 0xFF9C);
    uint16_t count = 0;
    // Code 1 means that every requested register was acknowledged. The count is in groups of 8
    // registers, so the whole block gives 32.
    EXPECT_EQ(FerrantCheckWrite(map, kFerrantSettings, count), 1);
    EXPECT_EQ(count, 32);
}

TEST(FerrantEncode, BlocksWithoutAnEditImageAreLeftAlone) {
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TFerrantData data;
    data.editSettings.fill(5);
    // Two read blocks and an index beyond the six blocks. The last must be turned away before it
    // is used to reach into the map.
    for (uint16_t b : {uint16_t(kFerrantMeasure), uint16_t(kFerrantParams), uint16_t(9)}) {
        map->encodeBlock = b;
        FerrantEncodeWrite(*map, data);
    }
    for (const auto& blk : map->blocks)
        for (uint16_t v : blk.valuesToWrite) ASSERT_EQ(v, 0);
}

TEST(FerrantCommand, MarkCommandSetsTheCodeAndTheParameterRegisters) {
    std::vector<uint8_t> bitmap(2, 0);
    FerrantMarkCommand(nullptr, bitmap);
    // Two bytes cover the 16 registers of the identity block. 0x0C in byte 1 sets bits 2 and 3,
    // which are register 0x000A for the command code and 0x000B for its parameter. A bitmap of one
    // byte ends at register 7, so nothing may be marked in it.
    EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x00, 0x0C}));
    std::vector<uint8_t> tooSmall(1, 0);
    FerrantMarkCommand(nullptr, tooSmall);
    EXPECT_EQ(tooSmall[0], 0);
}

TEST(FerrantCommand, AThirtyTwoBitParameterIsSentWholeInTheChunkOfTheCommand) {
    TFerrantBench bench{test::TSimulated::Blocks};
    TFerrantData data;
    FerrantBindData(data, nullptr);
    TDeviceRegisterMap& map = bench.Map();
    // The parameter fills 0x000B and 0x000C, but just 0x000A and 0x000B get marked. The high word
    // still arrives because a write carries its whole group of 8 registers, here 0x0008 to 0x000F.
    // If the command were moved so that the pair crossed a group border, this would no longer
    // hold.
    FerrantQueueCommand(map, data, kFerrantCmdSetSerialNumber, 21000000);
    const TRegisterBlock& blk = map.blocks[kFerrantIdentity];
    // A command leaves requested empty, unlike a block write, which is why the write check at the
    // end answers 0 even though the device took the command.
    EXPECT_EQ(blk.requested, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(blk.toWrite, (std::vector<uint8_t>{0x00, 0x0C}));
    EXPECT_TRUE(blk.flags & kBlockWritePending);
    EXPECT_EQ(data.editCommand[10], 15);

    PollStart(bench.poll);
    bench.Run(51 + 1);
    ASSERT_EQ(bench.sent.size(), 52u);
    EXPECT_EQ(bench.sent[51], "40 10 00 08 00 08 10 00 00 00 00 00 0F 6F 40 01 40 00 00 00 00 00 00 B3 7A")
        << "after the reads of the pass, registers 0x0008..0x000F";
    EXPECT_EQ(bench.device->Registers(0x000A, 3), (std::vector<uint16_t>{15, 0x6F40, 0x0140}));
    uint16_t count = 0;
    EXPECT_EQ(FerrantCheckWrite(map, kFerrantIdentity, count), 0) << "a command requests nothing";
    EXPECT_EQ(count, 0);
}

TEST(FerrantCommand, ACommandJoinsAWriteAlreadyPending) {
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TFerrantData data;
    TRegisterBlock& blk = map->blocks[kFerrantIdentity];
    BitSet(blk.toWrite, 8);
    blk.flags |= kBlockWritePending;
    // The command's bits are added to those already waiting: 0x01 for register 8 together with
    // 0x0C gives 0x0D. Replacing the byte would lose the earlier write.
    FerrantQueueCommand(*map, data, kFerrantCmdChargeOff, 0);
    EXPECT_EQ(blk.toWrite, (std::vector<uint8_t>{0x00, 0x0D}));
}

// ---------------------------------------------------------------------------
// Write check

struct TCheckCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> requested;      // byte, bits
    std::vector<std::pair<int, uint8_t>> acknowledged;
    int16_t exception;
    // Result of the check: 0 nothing requested, 1 all acknowledged, 2 the first requested group
    // incomplete, 3 a later one incomplete, 4 an exception. The count beside it is the number of
    // complete groups found before the check stopped.
    uint16_t code;
    uint16_t count;
};

class FerrantCheckWriteCases : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(FerrantCheckWriteCases, ComparesRequestedAndAcknowledgedGroups) {
    const TCheckCase& c = GetParam();
    TRegisterMapRef map;
    UnitCreate(kFerrantProfile, map, 64);
    TRegisterBlock& blk = map->blocks[kFerrantSettings];
    for (auto [k, bits] : c.requested) blk.requested[size_t(k)] = bits;
    for (auto [k, bits] : c.acknowledged) blk.acknowledged[size_t(k)] = bits;
    blk.writeException = c.exception;
    // A value that none of the cases expects, so the check must set the count itself, also when
    // nothing was requested.
    uint16_t count = 99;
    EXPECT_EQ(FerrantCheckWrite(*map, kFerrantSettings, count), c.code);
    EXPECT_EQ(count, c.count);
}

// Groups without a request are passed over, so groups 0 and 5 count as 2, and extra acknowledged
// bits do no harm. In later_missing, 0x0F was requested and 0x07 came back, so bit 3 is missing
// and the count stays at 1. An exception gives code 4 if the acknowledgements are complete; with a
// missing one, code 2 comes first.
INSTANTIATE_TEST_SUITE_P(
    Codes, FerrantCheckWriteCases,
    ::testing::Values(TCheckCase{"nothing_requested", {}, {{0, 0xFF}}, 0, 0, 0},
                      TCheckCase{"all_acknowledged", {{0, 0xFF}, {5, 0x0F}}, {{0, 0xFF}, {5, 0xFF}}, 0, 1, 2},
                      TCheckCase{"first_missing", {{0, 0xFF}, {5, 0x0F}}, {{0, 0x7F}, {5, 0x0F}}, 0, 2, 0},
                      TCheckCase{"later_missing", {{0, 0xFF}, {5, 0x0F}}, {{0, 0xFF}, {5, 0x07}}, 0, 3, 1},
                      TCheckCase{"exception", {{0, 0xFF}}, {{0, 0xFF}}, 2, 4, 0},
                      TCheckCase{"exception_after_missing", {{0, 0xFF}}, {{0, 0x01}}, 2, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Stage lists and relay criteria

struct TStageCase {
    uint16_t type;
    std::vector<uint16_t> stages;
    std::vector<uint16_t> masks;
    int family;   // -1: none
    uint16_t flags;
};

TEST(FerrantStageList, ByBatteryType) {
    const std::vector<uint16_t> acid{1, 2, 3, 4, 5, 7};
    const std::vector<uint16_t> acidMasks{0x1FF, 0x19F, 0x19F, 0x19F, 0x19F, 0x19F};
    const std::vector<uint16_t> eq{1, 2, 3, 4, 5, 7, 9};
    const std::vector<uint16_t> eqMasks{0x1FF, 0x19F, 0x19F, 0x19F, 0x19F, 0x19F, 0x1FF};
    // Types 32, 36 and 40 are 2, 4 and 8 with 32 added and give the same lists. Type 32 differs
    // from 2 in bit 0 of the flags, which stays clear. Types 3 and 0xFFFF are unknown: the call
    // still succeeds, but with no stages, null pointers and the whole flags word at 0.
    const TStageCase cases[] = {
        {0, acid, acidMasks, 1, 0xF0F1},  {1, acid, acidMasks, 1, 0xF0F1},
        {2, eq, eqMasks, 1, 0xF0F1},      {32, eq, eqMasks, 1, 0xF0F0},
        {4, {3, 6, 7}, {0x19F, 0x19F, 0x19F}, 2, 0xF0F0},   {36, {3, 6, 7}, {0x19F, 0x19F, 0x19F}, 2, 0xF0F0},
        {8, {3, 5, 7}, {0x18F, 0x18B, 0x18F}, 3, 0xF0F0},   {40, {3, 5, 7}, {0x18F, 0x18B, 0x18F}, 3, 0xF0F0},
        {3, {}, {}, -1, 0},               {0xFFFF, {}, {}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TFerrantStageList list;
        list.typeCode = c.type;
        // Type 32 starts with bit 0 set, so the test shows that the call clears the bit and does
        // not just leave it unset.
        list.flags = 0xF0F0 | (c.type == 32 ? 1 : 0);   // other bits stay as they were
        ASSERT_TRUE(FerrantGetStageList(list));
        ASSERT_EQ(list.count, c.stages.size());
        EXPECT_EQ(list.flags, c.flags);
        if (c.family < 0) {
            EXPECT_EQ(list.stageNumbers, nullptr);
            EXPECT_EQ(list.fieldMasks, nullptr);
            EXPECT_EQ(list.names, nullptr);
            continue;
        }
        EXPECT_EQ(std::vector<uint16_t>(list.stageNumbers, list.stageNumbers + list.count), c.stages);
        EXPECT_EQ(std::vector<uint16_t>(list.fieldMasks, list.fieldMasks + list.count), c.masks);
        // Compares pointers, not texts: the list must refer to the shared table of names for its
        // family.
        EXPECT_EQ(list.names, FerrantStageNames()[size_t(c.family)].data());
    }
}

TEST(FerrantReleCriterion, RowsByRelayCase) {
    struct TCase {
        uint16_t relayCase;
        TFerrantReleCriterion want;
        bool known;
    };
    const TFerrantReleCriterion none{};
    const TCase cases[] = {
        {0, none, true}, {1, none, true}, {2, none, true}, {3, none, true},
        {4, {kFerrantCriterionChoice, 0, 4, 3, FerrantLevelWords().data()}, true},
        {5, {kFerrantCriterionNumber, 2, 0, 0, nullptr}, true},
        {6, {kFerrantCriterionMinutes, 0, 0, 0, nullptr}, true},
        {7, {kFerrantCriterionNumber, 0, 0, 0, nullptr}, true},
        {8, none, false}, {200, none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relayCase);
        const TFerrantReleCriterion* row = nullptr;
        // The return value tells a known relay case without a criterion (0 to 3) from an unknown
        // one (8 and above). The row is set in both, to an empty one if need be, so a caller can
        // read it without a null check.
        EXPECT_EQ(FerrantGetReleCriterion(row, c.relayCase), c.known);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, c.want.kind);
        EXPECT_EQ(row->decimals, c.want.decimals);
        EXPECT_EQ(row->word, c.want.word);
        EXPECT_EQ(row->highestIndex, c.want.highestIndex);
        EXPECT_EQ(row->texts, c.want.texts);
    }
    const TFerrantReleCriterion* mains = nullptr;
    FerrantGetReleCriterion(mains, 4);
    EXPECT_EQ(mains->texts[3], "Норма");
}

// ---------------------------------------------------------------------------
// Error texts, trackers, alarm lines

struct TErrorTextCase {
    // The function under test is part of the row, so one table serves all three kinds of error.
    QString (*text)(uint16_t);
    uint16_t code;
    const char* expected;
};

TEST(FerrantErrorTexts, KnownCodesHaveTheirTextsAndOthersAreUnknown) {
    const char* unknown = "Код ошибки не известен";
    // Each function has its own numbering, so a code means nothing without its kind: 16 is unknown
    // to FerrantErrText, a temperature sensor fault in FerrantErrBigText and a faulty battery in
    // FerrantErrSmallText.
    const TErrorTextCase cases[] = {
        {FerrantErrText, 0, "Нет ошибки"},
        {FerrantErrText, 1, "Неисправность цепи или датчика измерения тока заряда АБ"},
        {FerrantErrText, 2, unknown},
        {FerrantErrText, 16, unknown},
        {FerrantErrBigText, 0, "Нет ошибки"},
        {FerrantErrBigText, 1, "Напряжение АБ не соответствует выбранной уставке"},
        {FerrantErrBigText, 5, "Напряжение СП ниже минимально допустимого"},
        {FerrantErrBigText, 13, "АБ неисправна"},
        {FerrantErrBigText, 16, "Неисправность датчика температуры АБ"},
        {FerrantErrBigText, 17, "Неисправность внутреннего датчика температуры"},
        {FerrantErrBigText, 34, "Напряжение входной (питающей) сети не определено"},
        {FerrantErrBigText, 41, "Неисправность реле предзарядного выходного"},
        {FerrantErrBigText, 58, "Превышение тока по индукционному датчику"},
        {FerrantErrBigText, 63, "Внутренняя неисправность (внутренний ALARM)"},
        {FerrantErrBigText, 6, unknown},
        {FerrantErrBigText, 7, unknown},
        {FerrantErrBigText, 11, unknown},
        {FerrantErrBigText, 64, unknown},
        {FerrantErrBigText, 0xFFFF, unknown},
        {FerrantErrSmallText, 0, "Нет ошибки"},
        {FerrantErrSmallText, 1, "Датчик температуры АБ отключен"},
        {FerrantErrSmallText, 8, "Внутренний перегрев прибора (снижение токовой уставки)"},
        {FerrantErrSmallText, 16, "АБ неисправна"},
        {FerrantErrSmallText, 2, unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text(c.code).toStdString(), c.expected) << c.code;
    // The 25 known ErrBig codes each have a text of their own.
    std::set<QString> texts;
    // The number of known codes is compared with the number of different texts, so two codes
    // sharing a text would make the set smaller. Code 0 with its "no error" text is one of the 25.
    int known = 0;
    for (uint16_t code = 0; code < 256; ++code) {
        if (FerrantErrBigText(code) == unknown) continue;
        ++known;
        texts.insert(FerrantErrBigText(code));
    }
    EXPECT_EQ(known, 25);
    EXPECT_EQ(texts.size(), 25u);
}

TEST(FerrantErrorTracker, ReportsEachChangeOnceAndStartsFromZero) {
    TFerrantErrorTracker tracker;
    tracker.err = 7;
    FerrantErrorTrackerReset(tracker);
    std::array<uint16_t, kFerrantMeasureCount> image{};
    image[ferrant::kErr] = 1;
    image[ferrant::kErrCloseChrg] = 2;
    image[ferrant::kErrBig] = 3;
    // Equal to the value a reset tracker starts from, so no change may be reported for it, while
    // the other three differ from 0 and are reported.
    image[ferrant::kErrSmall] = 0;
    EXPECT_TRUE(FerrantErrChanged(tracker, image));
    EXPECT_TRUE(FerrantErrCloseChrgChanged(tracker, image));
    EXPECT_TRUE(FerrantErrBigChanged(tracker, image));
    EXPECT_FALSE(FerrantErrSmallChanged(tracker, image));
    // The first call stored the new value in the tracker, so asking again with the same image
    // gives false. Each call therefore uses up the change it reports, and a second reader of the
    // same tracker would miss it.
    EXPECT_FALSE(FerrantErrChanged(tracker, image));
    EXPECT_FALSE(FerrantErrBigChanged(tracker, image));
    EXPECT_EQ(tracker.errBig, 3);
    image[ferrant::kErr] = 0;
    EXPECT_TRUE(FerrantErrChanged(tracker, image)) << "back to 0 is a change too";
    EXPECT_EQ(tracker.err, 0);
}

TEST(FerrantAlarmLine, TimeAndClassAreLeftAlignedInTheirColumns) {
    QString line;
    FerrantFormatAlarmLine(line, kFerrantAlarmBig, "01.02.2024 10:20.30", FerrantErrBigText(3));
    // The time is filled up to 24 characters and the class to 16, with the text after them: 19
    // characters of time get 5 spaces and "ErrorBig" gets 8.
    EXPECT_EQ(line.toStdString(), "01.02.2024 10:20.30     ErrorBig        Температура АБ выше максимально допустимой");
    // An unknown class number still gives a full line, with ErrorNotDefined in the class column.
    // The line is also returned, so it can be used directly in an expression.
    EXPECT_EQ(FerrantFormatAlarmLine(line, 9, "t", "x").toStdString(),
              "t                       ErrorNotDefined x");
    EXPECT_EQ(FerrantFormatAlarmLine(line, 0, QString(24 + 3, 'T'), "x").toStdString(),
              std::string(27, 'T') + "ErrorStart      x")
        << "a longer time text is not cut";
}

}  // namespace
}  // namespace kelvora
