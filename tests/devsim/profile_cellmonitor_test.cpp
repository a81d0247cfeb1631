// The simulated cell monitor (earlier model): its registers follow the
// unit's block table, measurements move, commands, settings and line
// settings are taken as the device takes them.
#include <gtest/gtest.h>

#include "devices/cellmonitor/bms.h"
#include "devsim/profiles.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kAddr = 238;

uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

std::vector<uint16_t> Read(SimDevice& d, uint16_t first, uint16_t count) {
    const auto reply = d.Answer({d.Address(), 3, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(count)});
    std::vector<uint16_t> words;
    if (!reply || reply->size() != 3u + 2u * count) return words;
    for (uint16_t i = 0; i < count; ++i) words.push_back(Word(*reply, 3 + 2 * i));
    return words;
}

// 0 when the write was acknowledged, else the exception code.
int Write(SimDevice& d, uint16_t first, const std::vector<uint16_t>& values) {
    Frame f{d.Address(), 0x10, uint8_t(first >> 8), uint8_t(first), 0, uint8_t(values.size()),
            uint8_t(2 * values.size())};
    for (uint16_t v : values) {
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v));
    }
    const auto reply = d.Answer(f);
    if (!reply || reply->size() < 3) return -1;
    return (*reply)[1] & 0x80 ? (*reply)[2] : 0;
}

int Command(SimDevice& d, uint16_t code, uint32_t argument) {
    return Write(d, 0x002D, {code, uint16_t(argument & 0xFFFF), uint16_t(argument >> 16)});
}

bool Protected(SimDevice& d) { return Read(d, 0x0021, 1).at(0) & kKmuProtectedModeBit; }

TEST(DevSimCellMonitor, RegistersOfEveryBlockAndTheirAccess) {
    auto d = MakeDevice("bms", kAddr);
    ASSERT_TRUE(d);
    for (const TRegisterBlockDef& b : kBmsBlocks) {
        const bool writable = b.kind == kBlockWrite || b.kind == kBlockReadWrite;
        for (const uint32_t reg : {uint32_t(b.firstRegister), uint32_t(b.firstRegister) + b.count - 1}) {
            EXPECT_TRUE(d->HasRegister(uint16_t(reg))) << std::hex << reg;
            EXPECT_EQ(d->IsWritable(uint16_t(reg)), writable) << std::hex << reg;
        }
    }
    EXPECT_EQ(Write(*d, 0x0002, {40}), kExIllegalAddress);   // measurements are read-only
    EXPECT_EQ(Read(*d, 0x0002, 1).at(0), 16);                // its pack of 16 cells
    EXPECT_EQ(Read(*d, 0x6800, 3), (std::vector<uint16_t>{kAddr, 4, 0}));
}

TEST(DevSimCellMonitor, MeasurementsMoveWithTheTime) {
    auto d = MakeCellMonitorDevice(kAddr);
    const auto first = Read(*d, 0x000A, 2);
    EXPECT_TRUE(test::WaitUntil([&] { return Read(*d, 0x000A, 2) != first; }, 3s));
    const auto cells = Read(*d, 0x0032, 17);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(cells[i], 3340, 30) << i;
    EXPECT_EQ(cells[16], 0);   // no 17th cell
    // The settings' cell count drives the pack; it is bounded by the record.
    ASSERT_EQ(Write(*d, 0x6C28, {4}), 0);
    EXPECT_EQ(Read(*d, 0x0002, 1).at(0), 4);
    EXPECT_EQ(Read(*d, 0x0036, 1).at(0), 0);
    ASSERT_EQ(Write(*d, 0x6C28, {500}), 0);
    EXPECT_EQ(Read(*d, 0x0002, 1).at(0), kBmsCellCapacity);
}

// Capacities and times in the units the panel shows them: capacity and
// energy with 3 decimals (А*ч, Вт*ч), the average times to empty and to full
// in whole hours.
TEST(DevSimCellMonitor, CapacityEnergyAndTimesInThePanelsUnits) {
    auto d = MakeCellMonitorDevice(kAddr);
    // 380 А*ч, 16 cells of 3,2 В: 19456 Вт*ч.
    EXPECT_EQ(Read(*d, 0x6C24, 4), (std::vector<uint16_t>{0xCC60, 0x0005, 0xE000, 0x0128}));
    EXPECT_EQ(Read(*d, 0x0000, 2), (std::vector<uint16_t>{0xCC60, 0x0005}));
    // 296,5 А*ч left of 372 А*ч: 197 h to empty at 1,5 А, 30 h to full at 2,5 А.
    EXPECT_EQ(Read(*d, 0x001A, 4), (std::vector<uint16_t>{0x8634, 0x0004, 0xAD20, 0x0005}));
    EXPECT_EQ(Read(*d, 0x001F, 2), (std::vector<uint16_t>{197, 30}));
}

TEST(DevSimCellMonitor, JournalHoldsRecordsThenEmptyOnes) {
    auto d = MakeCellMonitorDevice(kAddr);
    const auto first = Read(*d, 0x7400, 4);
    const uint32_t time = uint32_t(first[0]) | uint32_t(first[1]) << 16;
    EXPECT_NE(time, kBmsJournalEmptyTime);
    EXPECT_LT(first[2], kBmsAlarmTypeCount);
    EXPECT_EQ(Read(*d, 0x7400 + 4 * 767, 4), std::vector<uint16_t>(4, 0xFFFF));
}

TEST(DevSimCellMonitor, CommandsAsTheDeviceTakesThem) {
    auto d = MakeCellMonitorDevice(kAddr);
    struct TStep {
        const char* name;
        uint16_t code;
        uint32_t argument;
        int reply;
        bool protectedAfter;
    };
    const TStep steps[] = {
        {"erase_needs_the_protected_mode", kKmuCmdEraseJournal, 0, kExIllegalValue, false},
        {"wrong_password", kKmuCmdEnterProtected, 0x31313131, 0, false},
        {"right_password", kKmuCmdEnterProtected, 0x34333231, 0, true},
        {"unknown_code", 12, 0, kExIllegalValue, true},
        {"cycle_count_out_of_range", kKmuCmdSetCycleCount, 70000, kExIllegalValue, true},
        {"erase", kKmuCmdEraseJournal, 0, 0, true},
        {"clock", kKmuCmdSetClock, 800000000, 0, true},
        {"new_password", kKmuCmdSetPassword, 0x39393939, 0, true},
        {"leave", kKmuCmdLeaveProtected, 0, 0, false},
        {"old_password_no_longer_works", kKmuCmdEnterProtected, 0x34333231, 0, false},
        {"new_password_works", kKmuCmdEnterProtected, 0x39393939, 0, true},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Command(*d, s.code, s.argument), s.reply);
        EXPECT_EQ(Protected(*d), s.protectedAfter);
    }
    EXPECT_EQ(Read(*d, 0x7400, 4), std::vector<uint16_t>(4, 0xFFFF));
    const auto rtc = Read(*d, 0x0030, 2);
    EXPECT_GE(uint32_t(rtc[0]) | uint32_t(rtc[1]) << 16, 800000000u);
    EXPECT_EQ(Write(*d, 0x002E, {1, 2}), kExIllegalValue);   // a command goes out whole
}

TEST(DevSimCellMonitor, SettingsAreStoredAndLineSettingsTakeEffectWithTheLastRegister) {
    auto d = MakeCellMonitorDevice(kAddr);
    EXPECT_EQ(Read(*d, 0x6C00, 1).at(0), 3340);
    ASSERT_EQ(Write(*d, 0x6C00, {3350, 25}), 0);
    EXPECT_EQ(Read(*d, 0x6C00, 2), (std::vector<uint16_t>{3350, 25}));
    ASSERT_EQ(Write(*d, 0x6803, {0x0003}), 0);
    EXPECT_EQ(Read(*d, 0x0021, 1).at(0), 0x0003);   // the live mode follows the mode register

    EXPECT_EQ(Write(*d, 0x6800, {0}), kExIllegalValue);
    EXPECT_EQ(Write(*d, 0x6801, {6}), kExIllegalValue);
    EXPECT_EQ(Write(*d, 0x6802, {0x0003}), kExIllegalValue);
    EXPECT_EQ(Read(*d, 0x6800, 3), (std::vector<uint16_t>{kAddr, 4, 0}));
    ASSERT_EQ(Write(*d, 0x6800, {17}), 0);
    ASSERT_EQ(Write(*d, 0x6801, {1}), 0);
    EXPECT_EQ(d->Address(), kAddr);   // not before the block is complete
    ASSERT_EQ(Write(*d, 0x6802, {0x0101}), 0);
    EXPECT_EQ(d->Address(), 17);
    EXPECT_EQ(d->Line(), (LineSettings{19200, 2}));
}

}  // namespace
}  // namespace kelvora::devsim
