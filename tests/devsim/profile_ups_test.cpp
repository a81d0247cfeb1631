// The simulated UPS: its registers, the command echo, the protected mode,
// the settings limits, the journal ring and the live measurements.
#include <gtest/gtest.h>

#include "devices/ups/trn.h"
#include "devsim/profiles.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using namespace std::chrono_literals;
using kelvora::test::Bytes;

constexpr uint8_t kAddr = 32;
// The lowest byte is "1" (0x31). Command() sends the low word first, so 0x3231 goes to register 11
// and 0x3433 to register 12.
constexpr uint32_t kPassword = 0x34333231;   // "1234"

// No CRC, because the tests hand the frame straight to Answer(). WriteFrame(0x0A00, {1}) gives 20
// 10 0A 00 00 01 02 00 01. The byte count is a single byte, so at most 127 values fit.
Frame WriteFrame(uint16_t first, const std::vector<uint16_t>& values) {
    Frame f{kAddr, 0x10, uint8_t(first >> 8), uint8_t(first & 0xFF), 0, uint8_t(values.size()),
            uint8_t(2 * values.size())};
    for (uint16_t v : values) {
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v & 0xFF));
    }
    return f;
}

Frame ReadFrame(uint16_t first, uint16_t count) {
    return Frame{kAddr, 0x03, uint8_t(first >> 8), uint8_t(first & 0xFF), uint8_t(count >> 8), uint8_t(count)};
}

class ProfileUps : public ::testing::Test {
protected:
    ProfileUps() : d(MakeDevice("ups", kAddr)) {}

    // The command write of the program: code and parameter, registers 10-12.
    void Command(uint16_t code, uint32_t parameter = 0) {
        // A command the device refuses is still acknowledged with function 0x10; the refusal shows
        // only in Report(). The ASSERTs leave just this helper, not the test that called it.
        const auto reply = d->Answer(WriteFrame(0x000A, {code, uint16_t(parameter), uint16_t(parameter >> 16)}));
        ASSERT_TRUE(reply);
        ASSERT_EQ((*reply)[1], 0x10);
    }
    uint16_t Answer() const { return d->Register(0x0A04); }
    // The outcomes the cases below expect: 1 carried out, 2 code not accepted, 3 refused in the
    // present state or for a wrong password, 0 after kUpsCmdNone.
    uint16_t Report() const { return d->Register(0x0A05); }
    uint16_t Status() const { return d->Register(0x0007); }

    std::shared_ptr<SimDevice> d;
};

TEST_F(ProfileUps, HasTheBlocksOfTheUnitAndAnIdentity) {
    ASSERT_TRUE(d);
    for (const TRegisterBlockDef& b : kTrnBlocks) {
        EXPECT_TRUE(d->HasRegister(b.firstRegister));
        EXPECT_TRUE(d->HasRegister(uint16_t(b.firstRegister + b.count - 1)));
        // The register right after a block must be missing, so this loop also requires that no
        // block of the table adjoins another.
        EXPECT_FALSE(d->HasRegister(uint16_t(b.firstRegister + b.count)));
        EXPECT_EQ(d->IsWritable(b.firstRegister), (b.kind & kBlockWrite) != 0);
    }
    EXPECT_EQ(d->Register(0x0000), 5);                    // "ИБП типа ТРН"
    EXPECT_EQ(d->Registers(0x2000, 3), (std::vector<uint16_t>{kAddr, 4, 0}));
    EXPECT_EQ(Status() & kUpsStatusOn, kUpsStatusOn);
    // A read of a whole block is answered; the measurements are read only.
    const auto reply = d->Answer(ReadFrame(0x3800, 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 3u + 16);
    EXPECT_EQ(d->Answer(WriteFrame(0x0A00, {1})), Bytes({kAddr, 0x90, 0x02}));
}

struct TCommandCase {
    const char* name;
    bool protectedFirst;
    bool sleepFirst;
    uint16_t code;
    uint32_t parameter;
    uint16_t report;
    // With a mask of 0 and an expected value of 0 the status check passes whatever the status is.
    uint16_t statusMask;   // status bits to check
    uint16_t statusAfter;
};
void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.name; }

class ProfileUpsCommand : public ProfileUps, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(ProfileUpsCommand, EchoesTheCommandWithItsOutcome) {
    const TCommandCase& c = GetParam();
    // The preparing commands go first because each command overwrites the echo and the outcome,
    // and the checks must see those of the last one.
    if (c.protectedFirst) Command(kUpsCmdPasswordIn, kPassword);
    if (c.sleepFirst) Command(kUpsCmdSwitchOff);
    Command(c.code, c.parameter);
    EXPECT_EQ(Answer(), c.code);
    EXPECT_EQ(Report(), c.report);
    EXPECT_EQ(Status() & c.statusMask, c.statusAfter);
}

// Some codes come twice to show what they depend on: kUpsCmdClearAllSettings gives 3 while the
// unit is on and 1 after a switch-off. In the status word 0x10 marks protected mode, 0x08 on and
// 0x04 asleep.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProfileUpsCommand,
    ::testing::Values(
        TCommandCase{"password_right", false, false, kUpsCmdPasswordIn, kPassword, 1, 0x10, 0x10},
        TCommandCase{"password_wrong", false, false, kUpsCmdPasswordIn, 0x30303030, 3, 0x10, 0},
        TCommandCase{"leave_protected", true, false, kUpsCmdPasswordOut, 0, 1, 0x10, 0},
        TCommandCase{"save_unprotected", false, false, kUpsCmdSaveSettings, 0, 3, 0, 0},
        TCommandCase{"save_protected", true, false, kUpsCmdSaveSettings, 0, 1, 0, 0},
        TCommandCase{"switch_off_sleeps", false, false, kUpsCmdSwitchOff, 0, 1, 0x0C, 0x04},
        TCommandCase{"switch_on", false, true, kUpsCmdSwitchOn, 0, 1, 0x0C, 0x08},
        TCommandCase{"clear_all_while_on", false, false, kUpsCmdClearAllSettings, 0, 3, 0, 0},
        TCommandCase{"clear_all_asleep", false, true, kUpsCmdClearAllSettings, 0, 1, 0, 0},
        TCommandCase{"reserve", false, false, kUpsCmdReserve9, 0, 2, 0, 0},
        TCommandCase{"unknown_code", false, false, 20, 0, 2, 0, 0},
        TCommandCase{"reset", false, false, kUpsCmdNone, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileUps, NewPasswordAndSerialNumberTakeTheParameter) {
    Command(kUpsCmdPasswordNew, 0x39393939);
    EXPECT_EQ(Report(), 3);   // not in protected mode
    Command(kUpsCmdPasswordIn, kPassword);
    Command(kUpsCmdPasswordNew, 0x39393939);
    EXPECT_EQ(Report(), 1);
    // Protected mode is left before the old password is tried, so the status bit checked at the
    // end can come only from the new one.
    Command(kUpsCmdPasswordOut);
    Command(kUpsCmdPasswordIn, kPassword);
    EXPECT_EQ(Report(), 3);
    Command(kUpsCmdPasswordIn, 0x39393939);
    EXPECT_EQ(Status() & kUpsStatusProtected, kUpsStatusProtected);

    // 21079999 is 321 * 65536 + 42943, so register 5 must hold 42943 and register 6 must hold 321.
    Command(kUpsCmdSerialNumber, 21079999);
    EXPECT_EQ(uint32_t(d->Register(5)) | (uint32_t(d->Register(6)) << 16), 21079999u);
}

TEST_F(ProfileUps, SettingsOutsideTheDeviceLimitsAreRefused) {
    // Word 16 (inverter voltage, 2 decimals) and word 32 (signed temperature).
    const uint16_t min16 = d->Register(0x3910), max16 = d->Register(0x3A10);
    // Word n has its setting at 0x3800 + n, its minimum at 0x3900 + n and its maximum at 0x3A00 +
    // n.
    ASSERT_LT(min16, max16);
    EXPECT_EQ(d->Answer(WriteFrame(0x3810, {uint16_t(max16 + 1)})), Bytes({kAddr, 0x90, 0x03}));
    EXPECT_NE(d->Register(0x3810), max16 + 1);
    EXPECT_EQ(d->Answer(WriteFrame(0x3810, {min16}))->size(), 6u);
    EXPECT_EQ(d->Register(0x3810), min16);

    const int16_t min32 = int16_t(d->Register(0x3920));
    // Only a negative minimum tests the signed comparison. Were it -40, it would travel as 0xFFD8,
    // which an unsigned check would read as 65496 and place above a positive maximum.
    ASSERT_LT(min32, 0);
    EXPECT_EQ(d->Answer(WriteFrame(0x3820, {uint16_t(min32)}))->size(), 6u);
    EXPECT_EQ(d->Answer(WriteFrame(0x3820, {uint16_t(min32 - 1)})), Bytes({kAddr, 0x90, 0x03}));
    EXPECT_EQ(int16_t(d->Register(0x3820)), min32);

    // The RS-485 block is stored as written.
    EXPECT_EQ(d->Answer(WriteFrame(0x2000, {7, 1, 0x0100}))->size(), 6u);
    EXPECT_EQ(d->Registers(0x2000, 3), (std::vector<uint16_t>{7, 1, 0x0100}));
}

TEST_F(ProfileUps, JournalIsARingThatClearsInProtectedMode) {
    const std::vector<uint16_t> header = d->Registers(0xC000, 3);
    ASSERT_GT(header[0], 0);
    // The header holds the number of records and the positions of the oldest and the newest on a
    // ring of 256 places. Twelve records from position 250 end at 261 & 0xFF = 5.
    EXPECT_EQ(header[2], uint16_t((header[1] + header[0] - 1) & 0xFF));
    // The newest record lies at its ring position with a plausible module.
    const uint16_t newest = uint16_t(0xC004 + 4 * header[2]);
    // Records take four words each from 0xC004, so position 5 begins at 0xC018.
    EXPECT_LE(d->Register(newest), 3);
    EXPECT_NE(d->Register(uint16_t(newest + 3)), 0);   // date-time, high word

    Command(kUpsCmdSwitchOff);   // the device notes it in its journal
    EXPECT_EQ(d->Register(0xC000), header[0] + 1);
    Command(kUpsCmdClearJournal);
    EXPECT_EQ(Report(), 3);
    Command(kUpsCmdPasswordIn, kPassword);
    Command(kUpsCmdClearJournal);
    EXPECT_EQ(Report(), 1);
    EXPECT_EQ(d->Registers(0xC000, 3), (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(ProfileUps, MeasurementsAndClockMoveWithTime) {
    // Each look at the measurements follows a read request, here and in the wait below, so the
    // test does not rely on values moving between requests.
    ASSERT_TRUE(d->Answer(ReadFrame(0x0A00, 64)));
    const uint16_t voltage = d->Register(0x0A0C);
    EXPECT_GT(voltage, 20000);
    EXPECT_LT(voltage, 26000);
    EXPECT_EQ(d->Register(0x0A08), 1);   // working from the mains
    ASSERT_TRUE(d->Answer(ReadFrame(0x0000, 13)));
    const uint32_t clock = uint32_t(d->Register(8)) | (uint32_t(d->Register(9)) << 16);
    EXPECT_GT(clock, 700000000u);   // after 2022
    EXPECT_TRUE(kelvora::test::WaitUntil(
        [&] {
            d->Answer(ReadFrame(0x0A00, 64));
            return d->Register(0x0A0C) != voltage;
        },
        3s));
    // 86400 is 0x00015180, so both parameter words (0x5180 and 1) matter. A reading this far below
    // the one above proves that the clock was set; 5 s are allowed for its running on.
    Command(kUpsCmdSetDateTime, 86400);
    d->Answer(ReadFrame(0x0008, 2));
    EXPECT_LT(uint32_t(d->Register(8)) | (uint32_t(d->Register(9)) << 16), 86400u + 5);
}

}  // namespace
}  // namespace kelvora::devsim
