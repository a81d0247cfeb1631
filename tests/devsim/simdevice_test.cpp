// The simulated device without a line: register blocks, answers to read and
// write requests (frames without CRC), hooks; and the simulator's own CRC.
#include <gtest/gtest.h>

#include <cstring>

#include "devsim/crc.h"
#include "devsim/simdevice.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using kelvora::test::Bytes;

// Checks the CRC against a published check value, then against the test utilities' separate
// implementation, so that a mistake in one of the two shows up as a difference.
TEST(DevSimCrc, KnownValuesAndAgreesWithAnIndependentCrc) {
    const char* check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), std::strlen(check)), 0x4B37);
    // The CRC value here is 0xCDC5; WithCrc appends its low byte 0xC5 first, then 0xCD.
    EXPECT_EQ(WithCrc(Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A})),
              Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));

    // Frames of every length up to 256 with varied bytes.
    Frame frame;
    // The comparison comes before the push, so pass n checks a frame of n bytes, and the first
    // pass covers the empty frame.
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(WithCrc(frame), kelvora::test::WithCrc(frame)) << "length " << n;
        // The factor 37 is odd, so n * 37 + 11 modulo 256 gives a different byte for each n: 11,
        // 48, 85 and so on, wrapping to 14 at n = 7.
        frame.push_back(uint8_t(n * 37 + 11));
    }
}

TEST(DevSimCrc, ValidOnlyWithTheRightCrcLowByteFirst) {
    // Six request bytes plus two CRC bytes, so the CRC stands at indices 6 and 7, which the swap
    // below exchanges.
    const Frame good = kelvora::test::WithCrc(Bytes({0x40, 0x03, 0x00, 0x0A, 0x00, 0x0A}));
    EXPECT_TRUE(CrcValid(good));
    Frame swapped = good;
    std::swap(swapped[6], swapped[7]);
    EXPECT_FALSE(CrcValid(swapped));
    for (size_t i = 0; i < good.size(); ++i) {
        Frame flipped = good;
        // One changed bit in a byte must be noticed whether it lies in the data or, for the last
        // two indices, in the CRC itself.
        flipped[i] ^= 0x10;
        EXPECT_FALSE(CrcValid(flipped)) << "byte " << i;
    }
    EXPECT_FALSE(CrcValid(Frame{}));
    // FF FF is what the CRC of no bytes looks like, because the calculation starts from 0xFFFF.
    // The arithmetic matches, so a frame without content has to be refused by its length.
    EXPECT_FALSE(CrcValid(Frame{0xFF, 0xFF}));
}

// A device with a writable block 0..0x3F, a read-only block right after it
// (0x40..0x4F) and a read-only block apart (0x100..0x10F).
std::shared_ptr<SimDevice> MakeTestDevice(uint8_t address) {
    auto d = std::make_shared<SimDevice>(address);
    d->AddBlock(0x0000, 0x40, true);
    d->AddBlock(0x0040, 0x10, false);
    d->AddBlock(0x0100, 0x10, false);
    return d;
}

// Requests and replies carry no CRC here. The reply to a read gives a byte count and then the
// words high byte first; the reply to a write repeats only the first register and the count.
TEST(DevSimDevice, ReadAndWriteRepliesAreStandardFrames) {
    auto d = MakeTestDevice(0x11);
    ASSERT_TRUE(d->SetRegisters(0x0003, {0x1234, 0xABCD}));

    EXPECT_EQ(d->Answer(Bytes({0x11, 0x03, 0x00, 0x03, 0x00, 0x02})),
              Bytes({0x11, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}));
    // Registers 0x3E and 0x3F are the last two of the writable block, so this write ends exactly
    // at its edge.
    EXPECT_EQ(d->Answer(Bytes({0x11, 0x10, 0x00, 0x3E, 0x00, 0x02, 0x04, 0xBE, 0xEF, 0x00, 0x07})),
              Bytes({0x11, 0x10, 0x00, 0x3E, 0x00, 0x02}));
    EXPECT_EQ(d->Registers(0x003E, 2), std::vector<uint16_t>({0xBEEF, 0x0007}));
    // A read may run across adjacent blocks: every register exists.
    d->SetRegister(0x0040, 0x5555);
    // Register 0x3F still holds 7 from the write above and 0x40 holds 0x5555, so the reply shows
    // one word from each block.
    EXPECT_EQ(d->Answer(Bytes({0x11, 0x03, 0x00, 0x3F, 0x00, 0x02})),
              Bytes({0x11, 0x03, 0x04, 0x00, 0x07, 0x55, 0x55}));
    // The largest read.
    auto big = std::make_shared<SimDevice>(1);
    big->AddBlock(0x1000, 125, false);
    const auto reply = big->Answer(Bytes({0x01, 0x03, 0x10, 0x00, 0x00, 0x7D}));
    ASSERT_TRUE(reply);
    // 125 registers make 250 data bytes, which still fit the one-byte count, after three bytes of
    // address, function and count.
    EXPECT_EQ(reply->size(), 3u + 250u);
    EXPECT_EQ((*reply)[2], 250);
}

TEST(DevSimDevice, BlocksFromABlockTable) {
    // The third and fourth fields give the first register and the length: 0x0010 with 2 covers
    // 0x0010 and 0x0011. A kBlockWrite row exists and is writable, while a kBlockRead row is not
    // writable.
    const TRegisterBlockDef table[] = {
        {kBlockRead, kBlockCyclic, 0x0000, 4, 4, 0},
        {kBlockWrite, 0, 0x0010, 2, 0, 2},
        {kBlockReadWrite, kBlockReadOnce, 0x0020, 3, 3, 3},
    };
    SimDevice d(5);
    d.AddBlocks(table, std::size(table));
    // Probes both ends of the blocks and the register just past them, where an error of one in the
    // range check would show.
    struct { uint16_t reg; bool has; bool writable; } expect[] = {
        {0x0000, true, false}, {0x0003, true, false}, {0x0004, false, false},
        {0x0010, true, true},  {0x0011, true, true},  {0x0012, false, false},
        {0x0020, true, true},  {0x0022, true, true},  {0x0023, false, false},
    };
    for (const auto& e : expect) {
        EXPECT_EQ(d.HasRegister(e.reg), e.has) << e.reg;
        EXPECT_EQ(d.IsWritable(e.reg), e.writable) << e.reg;
    }
}

TEST(DevSimDevice, SetRegistersIsAllOrNothing) {
    auto d = MakeTestDevice(1);
    EXPECT_FALSE(d->SetRegisters(0x004E, {1, 2, 3}));   // 0x50 does not exist
    EXPECT_EQ(d->Registers(0x004E, 2), std::vector<uint16_t>({0, 0}));
    EXPECT_FALSE(d->SetRegister(0x0200, 9));
    // A register that does not exist reads as 0, so HasRegister is needed to tell it from one that
    // holds 0.
    EXPECT_EQ(d->Register(0x0200), 0);
    // The second value would lie past the 16-bit register range; wrapped round it would land on
    // register 0, which does exist.
    EXPECT_FALSE(d->SetRegisters(0xFFFF, {1, 2}));
    // Read-only registers are set by the device itself (tests, profiles).
    EXPECT_TRUE(d->SetRegister(0x0100, 0x7777));
    EXPECT_EQ(d->Register(0x0100), 0x7777);
}

TEST(DevSimDevice, BroadcastWriteIsExecutedWithoutReply) {
    auto d = MakeTestDevice(3);
    // Address 0 reaches the device whatever its own address is. The value 0x2A is stored, but
    // there is no reply, since several devices on one line would answer at once.
    EXPECT_EQ(d->Answer(Bytes({0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x2A})), std::nullopt);
    EXPECT_EQ(d->Register(0), 0x2A);
    // Refused or unknown requests stay silent too.
    EXPECT_EQ(d->Answer(Bytes({0x00, 0x10, 0x00, 0x40, 0x00, 0x01, 0x02, 0x00, 0x2A})), std::nullopt);
    EXPECT_EQ(d->Answer(Bytes({0x00, 0x03, 0x00, 0x00, 0x00, 0x01})), std::nullopt);
    EXPECT_EQ(d->Answer(Bytes({0x00, 0x41})), std::nullopt);
}

TEST(DevSimDevice, TooShortRequestsAreIgnored) {
    auto d = MakeTestDevice(3);
    // One byte has no function code, five bytes are one short of a read request, and the write
    // stops before its byte count and data. They get silence and not an exception reply.
    for (const Frame& request : {Bytes({0x03}), Bytes({0x03, 0x03, 0x00, 0x00, 0x00}),
                                 Bytes({0x03, 0x10, 0x00, 0x00, 0x00, 0x01})})
        EXPECT_EQ(d->Answer(request), std::nullopt) << kelvora::test::Hex(request);
}

TEST(DevSimDevice, WriteHookSeesStoredValuesAndMayReact) {
    auto d = MakeTestDevice(2);
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> calls;
    // A command register 0x10 whose value the device echoes into 0x11.
    d->SetWriteHook([&](SimDevice& self, uint16_t first, const std::vector<uint16_t>& values) {
        calls.emplace_back(first, values);
        // The values are stored before the hook runs, so the hook can read the registers instead
        // of its argument.
        EXPECT_EQ(self.Registers(first, uint16_t(values.size())), values);
        // A write may cover the command register at any position, so the hook tests the range
        // first and then indexes from its start. With first 0x0F and two values, 0x10 is
        // values[1], which is 5.
        if (first <= 0x10 && 0x10 < first + values.size()) self.SetRegister(0x11, values[0x10 - first]);
    });
    d->Answer(Bytes({0x02, 0x10, 0x00, 0x0F, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x05}));
    EXPECT_EQ(d->Register(0x11), 5);
    // One call only, although the hook itself set register 0x11: SetRegister from inside does not
    // call the write hook again.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 0x0F);
    EXPECT_EQ(calls[0].second, std::vector<uint16_t>({1, 5}));
    // A refused write does not call the hook.
    d->Answer(Bytes({0x02, 0x10, 0x00, 0x40, 0x00, 0x01, 0x02, 0x00, 0x01}));
    EXPECT_EQ(calls.size(), 1u);
}

TEST(DevSimDevice, ReadHookUpdatesLiveValuesBeforeTheReply) {
    auto d = MakeTestDevice(2);
    int reads = 0;
    // The hook runs before the reply is put together, so the first read already returns 1 and the
    // second returns 2.
    d->SetReadHook([&](SimDevice& self, uint16_t first, uint16_t count) {
        ++reads;
        EXPECT_EQ(first, 0x0100);
        EXPECT_EQ(count, 1);
        self.SetRegister(0x0100, uint16_t(self.Register(0x0100) + 1));
    });
    EXPECT_EQ(d->Answer(Bytes({0x02, 0x03, 0x01, 0x00, 0x00, 0x01})), Bytes({0x02, 0x03, 0x02, 0x00, 0x01}));
    EXPECT_EQ(d->Answer(Bytes({0x02, 0x03, 0x01, 0x00, 0x00, 0x01})), Bytes({0x02, 0x03, 0x02, 0x00, 0x02}));
    // Not for a refused read.
    d->Answer(Bytes({0x02, 0x03, 0x02, 0x00, 0x00, 0x01}));
    EXPECT_EQ(reads, 2);
}

TEST(DevSimDevice, FunctionHookHandlesExtraCodesOrPassesOn) {
    auto d = MakeTestDevice(7);
    // The hook has three results: a filled frame is the reply, an empty frame means handled
    // without a reply, and nullopt leaves the request to the device's own handling.
    d->SetFunctionHook([](SimDevice&, const Frame& request) -> std::optional<Frame> {
        if (request[1] == 0x41) return Frame{request[0], 0x41, 0x00, 0x99};
        if (request[1] == 0x42) return Frame{};   // handled, silent
        return std::nullopt;
    });
    EXPECT_EQ(d->Answer(Bytes({0x07, 0x41, 0x01})), Bytes({0x07, 0x41, 0x00, 0x99}));
    EXPECT_EQ(d->Answer(Bytes({0x07, 0x42})), std::nullopt);
    // The hook passed on 0x43 and the device does not know it either, so the function code comes
    // back with its top bit set (0xC3) and exception 01.
    EXPECT_EQ(d->Answer(Bytes({0x07, 0x43})), Bytes({0x07, 0xC3, 0x01}));
    EXPECT_EQ(d->Answer(Bytes({0x07, 0x03, 0x00, 0x00, 0x00, 0x01})), Bytes({0x07, 0x03, 0x02, 0x00, 0x00}));
}

TEST(DevSimDevice, AnswersOnlyAtItsLineSettings) {
    SimDevice d(1);
    // A zero in the device's own settings matches any value on the line. It does not work the
    // other way round: a device at 38400 stays silent on a line whose baud rate is 0.
    struct { LineSettings own; LineSettings line; bool answers; } cases[] = {
        {{0, 0}, {9600, 1}, true},          {{0, 0}, {115200, 2}, true},
        {{19200, 0}, {19200, 2}, true},     {{19200, 0}, {9600, 1}, false},
        {{0, 2}, {4800, 2}, true},          {{0, 2}, {4800, 1}, false},
        {{38400, 1}, {38400, 1}, true},     {{38400, 1}, {38400, 2}, false},
        {{38400, 1}, {0, 1}, false},
    };
    for (const auto& c : cases) {
        d.SetLine(c.own);
        EXPECT_EQ(d.AnswersAt(c.line), c.answers)
            << c.own.baudRate << "/" << int(c.own.stopBits) << " at " << c.line.baudRate << "/" << int(c.line.stopBits);
    }
}

}  // namespace
}  // namespace kelvora::devsim
