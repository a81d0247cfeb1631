// The simulated charger: its registers, live values, commands and new RS-485
// settings, asked without a line (frames without CRC).
#include <gtest/gtest.h>

#include "devices/charger/chargeprofile.h"
#include "devices/charger/ferrant.h"
#include "devsim/profiles.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using kelvora::test::Bytes;

// Asks the simulated charger directly, without a line: Read and Write build the request frames,
// Command wraps a command code into a write, and Answer returns the reply. Registers and
// SetRegister reach the stored words without a frame, which lets a test compare what a request did
// with what the device holds. The tests cover the start profile, the blocks and live values, the
// command confirmations, and line settings that take effect after their reply.
Frame Read(uint8_t address, uint16_t first, uint16_t count) {
    return Frame{address, kFnReadHolding, uint8_t(first >> 8), uint8_t(first), uint8_t(count >> 8), uint8_t(count)};
}

Frame Write(uint8_t address, uint16_t first, const std::vector<uint16_t>& values) {
    Frame f{address, kFnWriteMultiple, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(values.size()),
            uint8_t(2 * values.size())};
    for (uint16_t v : values) {
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v));
    }
    return f;
}

// Sends a command as the program does: the chunk 0x0008..0x000F.
void Command(SimDevice& dev, uint16_t code, uint32_t parameter = 0) {
    // The code lands in 0x000A and the parameter in 0x000B and 0x000C, low word first. The
    // acknowledgement shows just that the write was taken; whether the command succeeded is read
    // from 0x060F.
    const auto reply = dev.Answer(
        Write(dev.Address(), 0x0008, {0, 0, code, uint16_t(parameter), uint16_t(parameter >> 16), 0, 0, 0}));
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)[1], kFnWriteMultiple);
}

// The charger comes with its type's own profile: the check before sending
// leaves every word of it as it is, so a Send without edits writes back what
// the device holds.
TEST(ChargerProfile, ComesWithAProfileItsTypesRulesAccept) {
    auto dev = MakeDevice("charger", 64);
    ASSERT_NE(dev, nullptr);
    // Word k of the image is register 0x2800 + k, so image[0x09] is 0x2809.
    const std::vector<uint16_t> words = dev->Registers(0x2800, 256);
    TFerrantSettingsImage image{};
    std::copy(words.begin(), words.end(), image.begin());
    // 24 V AGM, 100 A*h; the constant-current stage 20.00 A at 29.00 V, 9 h;
    // the desulfation stage off with 5.00 A at 30.00 V, -48 mV/°C, 12 h.
    EXPECT_EQ(image[0x09], 240);
    EXPECT_EQ(image[0x0C], 1);
    EXPECT_EQ(image[0x0D], 100);
    // Stages lie 16 registers apart from 0x2838 on, so this is the third. 2000 is 20.00 A, 2900 is
    // 29.00 V, 0xFFD0 is -48 as a signed word, and 540 minutes are 9 h.
    EXPECT_EQ(dev->Registers(0x2838 + 2 * 16, 10), (std::vector<uint16_t>{0xC000, 2000, 0, 2900, 0, 0xFFD0, 0, 0, 540, 30}));
    EXPECT_EQ(dev->Registers(0x2838, 10), (std::vector<uint16_t>{0x6000, 500, 0, 3000, 0, 0xFFD0, 30, 90, 720, 30}));
    // The check may change the image in place, so it gets a copy to compare with the original.
    TFerrantSettingsImage validated = image;
    ASSERT_TRUE(FerrantValidateProfile(validated, 240, 1));
    for (size_t k = 0; k < image.size(); ++k) EXPECT_EQ(validated[k], image[k]) << "word " << k;
}

TEST(ChargerProfile, AnswersEveryBlockOfTheChargerWithItsStartValues) {
    auto dev = MakeDevice("charger", 64);
    ASSERT_NE(dev, nullptr);
    for (const auto& b : kFerrantBlocks) {
        // One Modbus read carries at most 125 registers; longer blocks are tried with their first
        // 125.
        const auto reply = dev->Answer(Read(64, b.firstRegister, std::min<uint16_t>(b.count, 125)));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[1], kFnReadHolding) << std::hex << b.firstRegister;
        EXPECT_EQ(dev->IsWritable(b.firstRegister), (b.kind & kBlockWrite) != 0);
    }
    EXPECT_EQ(dev->Register(0x0000), 2) << "a mains charger";
    EXPECT_EQ(dev->Registers(0x2000, 3), (std::vector<uint16_t>{64, 4, 0})) << "115200, no parity, 1 stop bit";
    EXPECT_EQ(dev->Register(0x2809), 240);
    EXPECT_EQ(dev->Register(0x280C), 1);
    EXPECT_EQ(dev->Register(0x0611), 1) << "the battery type it found";
    EXPECT_EQ(dev->Register(0x0616), 1) << "charging";
    EXPECT_EQ(dev->Register(0x0618), 3);
    // The current stage's descriptor is the profile's stage 3.
    EXPECT_EQ(dev->Registers(0x2910, 10), dev->Registers(0x2838 + 32, 10));
    const uint16_t mains = dev->Register(0x0613);
    EXPECT_GE(mains, 22600);
    EXPECT_LE(mains, 23400);
    // The clock is a 32-bit value with its low word at the lower register.
    const uint32_t clock = uint32_t(dev->Register(0x0008)) | (uint32_t(dev->Register(0x0009)) << 16);
    // 24 years of 365 days are 756,864,000 s, a lower bound that needs no exact time.
    EXPECT_GT(clock, 24u * 365 * 86400) << "seconds since 2000";
}

TEST(ChargerProfile, CommandsAreEchoedWithTheirConfirmation) {
    auto dev = MakeChargerDevice(64);
    struct TStep {
        uint16_t code;
        uint32_t parameter;
        uint16_t confirmation;
    };
    // The order counts: clearing errors fails while the charge is on and succeeds, with the same
    // parameter, once it is off.
    const TStep steps[] = {
        {kFerrantCmdClearAllSettings, 0, kFerrantCmdError},     // only while the charge is off
        {kFerrantCmdClearErrors, 0x2000, kFerrantCmdError},
        {kFerrantCmdChargeOff, 0, kFerrantCmdDone},
        {kFerrantCmdClearErrors, 0x2000, kFerrantCmdDone},
        {7, 0, kFerrantCmdNotSupported},
        {40, 0, kFerrantCmdNotSupported},
        {kFerrantCmdSetSerialNumber, 21000000, kFerrantCmdDone},
        {kFerrantCmdNone, 0, kFerrantCmdNoConfirmation},
    };
    for (const auto& s : steps) {
        Command(*dev, s.code, s.parameter);
        EXPECT_EQ(dev->Registers(0x060E, 2), (std::vector<uint16_t>{s.code, s.confirmation})) << s.code;
    }
    // 21000000 is 0x01406F40, stored low word first.
    EXPECT_EQ(dev->Registers(0x0005, 2), (std::vector<uint16_t>{0x6F40, 0x0140}));
    EXPECT_EQ(dev->Register(0x061F), 0x2000);
    // The reply is not used; the read is sent for its effect on the live block before the
    // registers are looked at directly.
    dev->Answer(Read(64, 0x0600, 64));
    EXPECT_EQ(dev->Register(0x0616), 0) << "the charge is off";
    EXPECT_EQ(dev->Register(0x0600) & 0x0020, 0);

    // Changes the profile behind the protocol so that the reset has something to undo. The charge
    // is still off here, which the command requires.
    dev->SetRegister(0x2809, 120);
    Command(*dev, kFerrantCmdClearAllSettings);
    EXPECT_EQ(dev->Register(0x2809), 240) << "the factory profile is back";
    Command(*dev, kFerrantCmdChargeOn);
    dev->Answer(Read(64, 0x0600, 64));
    EXPECT_EQ(dev->Register(0x0616), 1);
}

TEST(ChargerProfile, SettingsAreReadBackAndNewLineSettingsTakenAfterTheReply) {
    auto dev = MakeChargerDevice(64);
    // An exception would also count as a reply, so the proof is the read-back that follows.
    ASSERT_TRUE(dev->Answer(Write(64, 0x2810, {150, 90})));
    EXPECT_EQ(dev->Registers(0x2810, 2), (std::vector<uint16_t>{150, 90}));

    const auto refused = dev->Answer(Write(64, 0x2000, {0, 4, 0}));
    EXPECT_EQ(refused, (Frame{64, 0x90, kExIllegalValue})) << "address 0";
    EXPECT_EQ(dev->Answer(Write(64, 0x2001, {6})), (Frame{64, 0x90, kExIllegalValue})) << "baud code 6";
    // Neither refused write changed a word, not even the valid ones sent along with address 0.
    EXPECT_EQ(dev->Registers(0x2000, 3), (std::vector<uint16_t>{64, 4, 0})) << "115200, no parity, 1 stop bit";

    const auto taken = dev->Answer(Write(64, 0x2000, {17, 4, 0x0101}));
    EXPECT_EQ(taken, (Frame{64, kFnWriteMultiple, 0x20, 0x00, 0x00, 0x03})) << "acknowledged at the old address";
    // The reply above still carried 64; from here on the device is 17, with 2 stop bits from
    // 0x0101.
    EXPECT_EQ(dev->Address(), 17);
    EXPECT_EQ(dev->Line().baudRate, 115200u);
    EXPECT_EQ(dev->Line().stopBits, 2);
}

}  // namespace
}  // namespace kelvora::devsim
