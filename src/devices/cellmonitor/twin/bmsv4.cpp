// The simulated cell monitor, version 4 (kind "bmsv4").
//
// A pack of 24 cells whose measurements and clock move slowly with the time,
// settings with their minima and maxima, line settings and an alarm journal
// of four records behind its header. The program only reads this device, and
// so does the simulation: every register is read-only, a write is answered
// with exception 02.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "devices/cellmonitor/bmsv4.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora::devsim {

namespace {

using Clock = std::chrono::steady_clock;

// Being constexpr, it can also give the compile-time bound liveEnd used by the read hook.
constexpr uint16_t First(TBmsv4Block block) { return kBmsv4Blocks[block].firstRegister; }

// Loop bound of the simulated cells, divisor of the two means and value of setting 0x44. It must
// not be 0, nor exceed kBmsv4CellCapacity, since it indexes vectors of that size.
constexpr uint16_t kProfileCells = 24;
constexpr uint32_t kSerialNumber = 240031;
constexpr uint32_t kBuild = 20240308;

struct TSetting {
    // Must stay below kBmsv4ConfigCount. A 32-bit value is listed once: 280000 stands at 0x41, and
    // 0x40, the other half of the pair, has no entry.
    uint16_t index;   // row of the value (the high register of a pair)
    int32_t value;
};

// Settings by their place in the block (register 0x2100 + index).
constexpr TSetting kSettings[] = {
    {0x00, 24}, {0x01, 1}, {0x02, 24}, {0x14, 1}, {0x15, 0xFC33}, {0x16, 0x0004}, {0x17, 200},
    {0x18, 3340}, {0x19, 20}, {0x1A, 5}, {0x1D, 2000}, {0x1F, 500}, {0x20, 5}, {0x21, 30},
    {0x23, 8000}, {0x24, 2500}, {0x25, 2900}, {0x27, 8000}, {0x28, 3600}, {0x2B, 56000},
    {0x2D, 5600}, {0x2E, 20}, {0x2F, 10}, {0x30, 5}, {0x31, 3550}, {0x32, 3450}, {0x35, 4000},
    {0x36, 10}, {0x37, 10}, {0x39, 100}, {0x3A, 10}, {0x3D, 200}, {0x3F, 200}, {0x41, 280000},
    {0x43, 13440}, {0x44, kProfileCells}, {0x45, 20}, {0x46, 95}, {0x47, 5}, {0x48, 850},
    // protections
    {0x50, 3700}, {0x51, 3550}, {0x52, 5}, {0x53, 2800}, {0x54, 3000}, {0x55, 5},
    {0x56, 70}, {0x57, 50}, {0x58, 5}, {0x59, 70}, {0x5A, 50}, {0x5B, 5},
    {0x5C, 55}, {0x5D, 50}, {0x5E, 5}, {0x5F, -20}, {0x60, -15}, {0x61, 5},
    {0x62, 10}, {0x63, 8}, {0x64, 5}, {0x65, 15}, {0x66, 10}, {0x67, 5},
    {0x68, 45}, {0x69, 40}, {0x6A, 10}, {0x6B, 50}, {0x6C, 45}, {0x6D, 10},
    {0x6F, 100000}, {0x71, 80000}, {0x72, 2}, {0x75, 300000}, {0x77, 250000}, {0x78, 2},
    {0x7A, -10}, {0x7B, -5}, {0x7C, 20}, {0x7D, -30}, {0x7E, -25}, {0x7F, 20},
    {0x80, 20}, {0x81, 10800}, {0x82, 20},
    // relay outputs: case, logic, criterion
    {0x88, 1}, {0x89, 0}, {0x8A, 0x0001}, {0x8C, 2}, {0x8D, 1}, {0x8E, 0x0002},
};

// Swings between -1 and 1. The period is in the unit of t, the phase in radians, so giving each
// cell its own phase keeps the cells from moving in step.
double Wave(double t, double period, double phase = 0) {
    return std::sin(2 * std::numbers::pi * t / period + phase);
}

// Low word first: 280000 (0x000445C0) at low = 8 puts 0x45C0 in word 8 and 0x0004 in word 9. The
// vector must already reach low + 1. A negative number cast to uint32_t goes through as two's
// complement.
void PutPair(std::vector<uint16_t>& words, size_t low, uint32_t value) {
    words[low] = uint16_t(value & 0xFFFF);
    words[low + 1] = uint16_t(value >> 16);
}

// Wire words of an image with the rows of a table.
std::vector<uint16_t> Wire(TBmsv4Table table, const uint16_t* image, size_t n) {
    // Words past the end of the row table stay 0.
    const auto rows = Bmsv4RegisterDescriptors[table];
    std::vector<uint16_t> words(n, 0);
    for (size_t i = 0; i < n && i < rows.size(); ++i) EncodeRegister(words.data(), n, i, rows[i], image);
    return words;
}

// Settings, and minima and maxima that frame each value; reserves stay 0.
void LoadSettings(SimDevice& dev) {
    const auto rows = Bmsv4RegisterDescriptors[kBmsv4RowsConfig];
    const QStringList& names = Bmsv4RegisterCaptions();
    // Captions ahead of the first setting, 72 in all, so setting i has caption 72 + i.
    const qsizetype firstName = 13 + 56 + 3;
    std::array<uint16_t, kBmsv4ConfigCount> value{}, minimum{}, maximum{};
    auto set = [&](std::array<uint16_t, kBmsv4ConfigCount>& image, size_t i, int64_t v) {
        SetRegisterValue(uint64_t(v), rows[i], image.data(), image.size(), i);
    };
    // The values go in first: the loop below reads them back to derive the limits.
    for (const TSetting& s : kSettings) set(value, s.index, s.value);
    for (size_t i = 0; i < kBmsv4ConfigCount; ++i) {
        // The first half of a pair is passed over because its limits are set once, at the row that
        // carries the whole value.
        if (rows[i].valueType == kTypePairFirst || names.value(firstName + qsizetype(i)).startsWith("Reserve"))
            continue;
        uint64_t raw = 0;
        GetRegisterValue(value.data(), value.size(), i, rows[i], raw);
        // A minimum not set here stays 0, which leaves only the signed 16-bit settings with a
        // negative lower limit.
        switch (rows[i].valueType) {
        case kTypeS16:
            set(minimum, i, -50);
            set(maximum, i, 100);
            break;
        // Three times the value, capped to 16 bits: 3700 gives 11100, 0xFC33 gives 0xFFFF. A value
        // of 0 gets the full range, as tripling it would leave no room.
        case kTypeU16:
            set(maximum, i, raw ? std::min<int64_t>(int64_t(raw) * 3, 0xFFFF) : 0xFFFF);
            break;
        // The floor of 1000 keeps a zero or small value from getting a tiny range: 280000 gives
        // 840000, but 100 would give 1000.
        default:   // 32-bit
            set(maximum, i, std::max<int64_t>(int64_t(int32_t(raw)) * 3, 1000));
            break;
        }
    }
    dev.SetRegisters(First(kBmsv4Config), Wire(kBmsv4RowsConfig, value.data(), value.size()));
    dev.SetRegisters(First(kBmsv4ConfigMin), Wire(kBmsv4RowsConfigMin, minimum.data(), minimum.size()));
    dev.SetRegisters(First(kBmsv4ConfigMax), Wire(kBmsv4RowsConfigMax, maximum.data(), maximum.size()));
}

void LoadJournal(SimDevice& dev) {
    struct TRecord {
        uint16_t cell, alarm;
        uint32_t time;
    };
    // Oldest first, as the header below names the last one as newest. The fourth argument of the
    // time is the weekday counted from Monday as 0.
    const TRecord records[] = {
        {5, 0, DateTimeToDeviceSeconds(2024, 9, 2, 0, 8, 12, 44)},
        {0, 15, DateTimeToDeviceSeconds(2024, 9, 2, 0, 8, 13, 5)},
        {17, 4, DateTimeToDeviceSeconds(2024, 10, 14, 0, 19, 40, 2)},
        {0, 18, DateTimeToDeviceSeconds(2024, 11, 1, 4, 2, 5, 31)},
    };
    // Words that no header field or record fills keep 0xFFFF.
    std::vector<uint16_t> journal(kBmsv4JournalWords, 0xFFFF);
    const uint16_t n = uint16_t(std::size(records));
    journal[0] = n;          // RecordCount
    journal[1] = 0;          // RecordForvard
    // An index, not a count: four records give 3.
    journal[2] = n - 1;      // RecordLast
    journal[3] = 0;
    for (uint16_t k = 0; k < n; ++k) {
        const size_t w = kBmsv4JournalHeaderWords + size_t(k) * kBmsv4JournalRecordWords;
        journal[w] = records[k].cell;
        journal[w + 1] = records[k].alarm;
        PutPair(journal, w + 2, records[k].time);
    }
    dev.SetRegisters(First(kBmsv4Journal), journal);
}

// State kept between reads. Everything live is computed from the time since start, so nothing
// accumulates and the rate of polling does not alter the curves.
struct TBmsv4Sim {
    Clock::time_point start = Clock::now();
    // The device clock starts from this fixed moment for each new device, whatever the host's
    // date.
    uint32_t clockBase = DateTimeToDeviceSeconds(2024, 11, 20, 2, 10, 0, 0);
};

// Identity clock, measurements and cells from the time elapsed.
void UpdateLive(SimDevice& dev, const TBmsv4Sim& sim) {
    const double t = std::chrono::duration<double>(Clock::now() - sim.start).count();
    const uint32_t rtc = sim.clockBase + uint32_t(t);
    // Words 8 and 9 of the block, just past the eight fixed words written when the device is made.
    dev.SetRegisters(uint16_t(First(kBmsv4Info) + 8), {uint16_t(rtc & 0xFFFF), uint16_t(rtc >> 16)});

    std::vector<uint16_t> volts(kBmsv4CellCapacity, 0), temps(kBmsv4CellCapacity, 0);
    uint32_t sum = 0;
    // Starting extremes lie outside the simulated range, so the first cell replaces them.
    uint16_t vMax = 0, vMin = 0xFFFF;
    int tSum = 0, tMax = -1000, tMin = 1000;
    for (uint16_t i = 0; i < kProfileCells; ++i) {
        // Stays within 3295 to 3331. At t = 0, cell 0 gives 3310 and cell 1 gives 3310 + 7.19 + 3,
        // rounded to 3320.
        const uint16_t v = uint16_t(std::lround(3310 + 15 * Wave(t, 75, 0.5 * i) + (i % 3) * 3));
        const int c = int(std::lround(22 + 3 * Wave(t, 240, 0.25 * i)));
        volts[i] = v;
        temps[i] = uint16_t(int16_t(c));
        sum += v;
        vMax = std::max(vMax, v);
        vMin = std::min(vMin, v);
        tSum += c;
        tMax = std::max(tMax, c);
        tMin = std::min(tMin, c);
    }
    dev.SetRegisters(First(kBmsv4CellVoltage), volts);
    dev.SetRegisters(First(kBmsv4CellTemp), temps);

    // Runs from -7200 to 2800, so both signs occur within each 45-second period.
    const int32_t current = int32_t(std::lround(-2200 + 5000 * Wave(t, 45)));
    const uint32_t remaining = 231000, full = 276000, design = 280000;
    std::vector<uint16_t> m(56, 0);
    m[0] = 4;   // FormatVersion
    PutPair(m, 8, design);
    m[10] = kProfileCells;
    PutPair(m, 12, sum);
    PutPair(m, 14, uint32_t(current));
    PutPair(m, 16, uint32_t(int32_t(std::lround(3 + 2 * Wave(t, 100)))));
    // A smaller swing that trails the current by 8 seconds.
    PutPair(m, 18, uint32_t(int32_t(std::lround(-2200 + 4000 * Wave(t - 8, 45)))));
    m[20] = uint16_t(sum / kProfileCells);
    m[21] = vMax;
    m[22] = vMin;
    m[23] = uint16_t(int16_t(tSum / kProfileCells));
    m[24] = uint16_t(int16_t(tMax));
    m[25] = uint16_t(int16_t(tMin));
    m[26] = uint16_t(int16_t(std::lround(218 + 12 * Wave(t, 500))));
    PutPair(m, 28, remaining);
    PutPair(m, 30, full);
    // Whole percent, rounded down: 83 of full here, 82 of design on the next line.
    m[32] = uint16_t(remaining * 100 / full);
    m[33] = uint16_t(remaining * 100 / design);
    // The sign test also prevents division by zero. At -2200 the result is 6300; a current near
    // zero would overflow 16 bits, hence the cap.
    m[34] = current < 0 ? uint16_t(std::min<uint32_t>(remaining * 60 / uint32_t(-current), 0xFFFF)) : 0xFFFF;
    m[35] = uint16_t(remaining * 60 / 2200);
    m[36] = uint16_t((full - remaining) * 60 / 3000);
    m[37] = 0x0001;
    m[38] = current > 0 ? 0x00C0 : 0x0080;
    m[39] = 42;
    m[45] = current > 0 ? 0x0001 : 0x0000;
    m[46] = 0x0001;
    m[48] = 864;   // 86,4 В
    m[49] = 560;   // 56,0 А
    dev.SetRegisters(First(kBmsv4Measure), m);
}

}  // namespace

std::shared_ptr<SimDevice> MakeCellMonitorV4Device(uint8_t address) {
    auto dev = std::make_shared<SimDevice>(address);
    // Every block of the unit's table, read-only.
    for (const TRegisterBlockDef& b : kBmsv4Blocks) dev->AddBlock(b.firstRegister, b.count, false);

    const uint16_t info = First(kBmsv4Info);
    dev->SetRegisters(info, {0, 1, 4, uint16_t(kBuild & 0xFFFF), uint16_t(kBuild >> 16),
                             uint16_t(kSerialNumber & 0xFFFF), uint16_t(kSerialNumber >> 16), 0});
    dev->SetRegisters(First(kBmsv4Link), {address, 4, 0x0000});   // 115200, no parity, 1 stop bit
    LoadSettings(*dev);
    LoadJournal(*dev);

    // The hook's copy of this pointer keeps the state alive after the function returns. The hook
    // gets the device as an argument rather than capturing dev, which would make the device own
    // itself.
    auto sim = std::make_shared<TBmsv4Sim>();
    // Fills the live registers once, so they hold values before any read.
    UpdateLive(*dev, *sim);
    // Reads starting at or above this register, such as settings, leave the live values alone. A
    // live block moved above it would no longer be refreshed by its own reads.
    constexpr uint16_t liveEnd = uint16_t(First(kBmsv4CellStatus) + kBmsv4CellCapacity);
    dev->SetReadHook([sim](SimDevice& d, uint16_t first, uint16_t /*count*/) {
        if (first < liveEnd) UpdateLive(d, *sim);
    });
    // Its boot loader answers the boot-loader frames as the earlier model's does.
    AttachBootLoader(*dev);
    return dev;
}

// The kinds this file simulates on the line.
void AddTwins_bmsv4(TwinKinds& kinds) {
    // Stores the factory, not a device: each call makes a separate one with its own start time.
    kinds["bmsv4"] = MakeCellMonitorV4Device;
}

}  // namespace kelvora::devsim
