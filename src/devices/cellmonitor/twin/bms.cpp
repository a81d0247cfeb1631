// The simulated cell monitor, earlier model (kind "bms").
//
// A pack of 16 cells (the settings' DesignCellNumber; up to 200) whose
// voltages, temperatures, current and clock move slowly with the time. The
// device executes the commands of its command block as the real one does:
// enter and leave the protected mode with a password, and only in the
// protected mode calibrate the current sensor, set the clock, erase the alarm
// journal, set a new password, the charges and the cycle count; a command it
// cannot execute is answered with exception 03. Settings, protections and the
// mode are stored and read back. New line settings (RS-485 block) are
// checked register by register (exception 03 for a value out of range) and
// take effect once the block's last register has been written.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>

#include "devices/cellmonitor/bms.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora::devsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t First(TBmsBlock block) { return kBmsBlocks[block].firstRegister; }

const uint16_t kMeasure = First(kBmsMeasure);
const uint16_t kCellVoltage = First(kBmsCellVoltage);
const uint16_t kCellTemp = First(kBmsCellTemp);
const uint16_t kCellStatus = First(kBmsCellStatus);
const uint16_t kMode = First(kBmsMode);
const uint16_t kConfig = First(kBmsConfig);
const uint16_t kProtect = First(kBmsProtect);
const uint16_t kLink = First(kBmsLink);
const uint16_t kJournal = First(kBmsJournal);
const uint16_t kCommand = First(kBmsCommand);
const uint16_t kCellsEnd = uint16_t(kCellStatus + kBmsCellCapacity);

// Settings registers the live values follow.
const uint16_t kConfigCellNumber = uint16_t(kConfig + 0x28);      // s16
const uint16_t kConfigCapacityAh = uint16_t(kConfig + 0x25);      // u32 pair ending here
const uint16_t kConfigCapacityWh = uint16_t(kConfig + 0x26);      // u32 pair starting here

constexpr uint32_t kPassword = 0x34333231;   // "1234"
constexpr uint16_t kProfileCells = 16;
constexpr uint32_t kFirmwareVersion = 20105;

struct TBmsSim {
    std::mutex mutex;
    Clock::time_point start = Clock::now();
    uint32_t password = kPassword;
    bool protectedMode = false;
    uint32_t clockBase = DateTimeToDeviceSeconds(2024, 6, 20, 3, 8, 0, 0);
    Clock::time_point clockSetAt = Clock::now();
    int32_t currentOffset = 0;           // mA, from the current calibration
    uint32_t remainingCharge = 296500;   // А*ч x 10^3
    uint32_t fullCharge = 372000;
    uint16_t cycles = 17;
};

void PutPair(std::vector<uint16_t>& words, size_t low, uint32_t value) {
    words[low] = uint16_t(value & 0xFFFF);
    words[low + 1] = uint16_t(value >> 16);
}

uint32_t Pair(const SimDevice& dev, uint16_t high) {
    return uint32_t(dev.Register(uint16_t(high - 1))) | (uint32_t(dev.Register(high)) << 16);
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double Wave(double t, double period, double phase = 0) {
    return std::sin(2 * std::numbers::pi * t / period + phase);
}

// The pack current without the calibration, mA: charge and discharge in turn.
int32_t RawCurrent(double t) { return int32_t(std::lround(-1500 + 4000 * Wave(t, 40))); }

uint16_t CellCount(const SimDevice& dev) {
    const int16_t n = int16_t(dev.Register(kConfigCellNumber));
    return uint16_t(std::clamp<int>(n, 0, kBmsCellCapacity));
}

// Measurement and cell registers from the time elapsed; the command
// registers (45-47) keep what was written to them.
void UpdateLive(SimDevice& dev, TBmsSim& sim) {
    const auto now = Clock::now();
    std::lock_guard lock(sim.mutex);
    const double t = Seconds(sim.start, now);
    const uint16_t cells = CellCount(dev);

    std::vector<uint16_t> volts(kBmsCellCapacity, 0), temps(kBmsCellCapacity, 0), status(kBmsCellCapacity, 0);
    uint32_t sum = 0;
    uint16_t vMax = 0, vMin = 0xFFFF;
    int tSum = 0, tMax = -1000, tMin = 1000;
    for (uint16_t i = 0; i < cells; ++i) {
        const uint16_t v = uint16_t(std::lround(3340 + 12 * Wave(t, 90, 0.7 * i) + (i % 5) * 2));
        const int c = int(std::lround(24 + 2 * Wave(t, 300, 0.3 * i)));
        volts[i] = v;
        temps[i] = uint16_t(int16_t(c));
        status[i] = v > 3350 ? 0x0001 : 0x0000;   // balancing
        sum += v;
        vMax = std::max(vMax, v);
        vMin = std::min(vMin, v);
        tSum += c;
        tMax = std::max(tMax, c);
        tMin = std::min(tMin, c);
    }
    if (cells == 0) {
        vMin = 0;
        tMax = tMin = 0;
    }
    dev.SetRegisters(kCellVoltage, volts);
    dev.SetRegisters(kCellTemp, temps);
    dev.SetRegisters(kCellStatus, status);

    const int32_t current = RawCurrent(t) + sim.currentOffset;
    const int32_t average = int32_t(std::lround(-1500 + 3200 * Wave(t - 10, 40)));
    const uint32_t design = Pair(dev, kConfigCapacityAh);
    std::vector<uint16_t> m(kBmsMeasureCommand, 0);   // words 0-44
    PutPair(m, 0, design);
    m[2] = cells;
    PutPair(m, 6, kFirmwareVersion);
    PutPair(m, 8, sum);
    PutPair(m, 10, uint32_t(current));
    PutPair(m, 12, uint32_t(int32_t(std::lround(4 + 2 * Wave(t, 120)))));
    PutPair(m, 14, uint32_t(average));
    m[16] = cells ? uint16_t(sum / cells) : 0;
    m[17] = vMax;
    m[18] = vMin;
    m[19] = uint16_t(int16_t(cells ? tSum / cells : 0));
    m[20] = uint16_t(int16_t(tMax));
    m[21] = uint16_t(int16_t(tMin));
    m[22] = uint16_t(int16_t(std::lround(231 + 15 * Wave(t, 600))));
    m[23] = uint16_t(sim.fullCharge ? std::min<uint64_t>(100, uint64_t(sim.remainingCharge) * 100 / sim.fullCharge) : 0);
    m[24] = uint16_t(design ? std::min<uint64_t>(100, uint64_t(sim.remainingCharge) * 100 / design) : 0);
    PutPair(m, 26, sim.remainingCharge);
    PutPair(m, 28, sim.fullCharge);
    const uint32_t minutes = current < 0 ? uint32_t(uint64_t(sim.remainingCharge) * 60 / uint32_t(-current)) : 0xFFFF;
    m[30] = uint16_t(std::min<uint32_t>(minutes, 0xFFFF));
    // The average times to empty (at 1,5 A) and to full (at 2,5 A), hours.
    m[31] = uint16_t(std::min<uint32_t>(sim.remainingCharge / 1500, 0xFFFF));
    m[32] = uint16_t(std::min<uint32_t>((sim.fullCharge - std::min(sim.fullCharge, sim.remainingCharge)) / 2500, 0xFFFF));
    const uint16_t mode = dev.Register(kMode);
    m[kBmsMeasureBatteryMode] = uint16_t((mode & ~kKmuProtectedModeBit) | (sim.protectedMode ? kKmuProtectedModeBit : 0));
    m[34] = current > 0 ? 0x00C0 : 0x0080;
    m[35] = sim.cycles;
    m[41] = current > 0 ? 0x0001 : 0x0000;
    m[42] = 0x0001;
    m[43] = 760;   // 76,0 А
    m[44] = 576;   // 57,6 В
    dev.SetRegisters(kMeasure, m);
    const uint32_t rtc = sim.clockBase + uint32_t(Seconds(sim.clockSetAt, now));
    dev.SetRegisters(uint16_t(kMeasure + 48), {uint16_t(rtc & 0xFFFF), uint16_t(rtc >> 16)});
}

uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

bool Overlaps(uint32_t first, uint32_t count, uint32_t from, uint32_t n) {
    return first < from + n && from < first + count;
}

bool LinkValueValid(uint16_t reg, uint16_t value) {
    switch (reg - kLink) {
    case 0: return value >= 1 && value <= 247;
    case 1: return value <= 5;
    case 2: return (value >> 8) <= 2 && (value & 0xFF) <= 2;
    default: return true;
    }
}

bool CommandValid(uint16_t code, uint32_t argument, bool protectedMode) {
    if (code == kKmuCmdEnterProtected || code == kKmuCmdLeaveProtected) return true;
    if (code < kKmuCmdCalibrateCurrent || code > kKmuCmdSetCycleCount) return false;
    if (!protectedMode) return false;
    if (code == kKmuCmdSetCycleCount && argument > 0xFFFF) return false;
    return true;
}

// Refuses writes the device does not take; nullopt lets them be stored.
std::optional<Frame> RefusedWrite(TBmsSim& sim, const Frame& request) {
    if (request.size() < 7 || request[1] != kFnWriteMultiple) return std::nullopt;
    const uint16_t first = Word(request, 2);
    const uint16_t count = Word(request, 4);
    if (request.size() != 7u + 2u * count || count == 0) return std::nullopt;
    auto refuse = [&] { return ExceptionReply(request[0], kFnWriteMultiple, kExIllegalValue); };
    if (Overlaps(first, count, kCommand, 3)) {
        if (first != kCommand || count != 3) return refuse();
        const uint32_t argument = uint32_t(Word(request, 9)) | (uint32_t(Word(request, 11)) << 16);
        bool protectedMode;
        {
            std::lock_guard lock(sim.mutex);
            protectedMode = sim.protectedMode;
        }
        if (!CommandValid(Word(request, 7), argument, protectedMode)) return refuse();
    }
    for (uint16_t k = 0; k < count; ++k) {
        const uint32_t reg = uint32_t(first) + k;
        if (Overlaps(reg, 1, kLink, 3) && !LinkValueValid(uint16_t(reg), Word(request, 7 + 2 * k)))
            return refuse();
    }
    return std::nullopt;
}

void Execute(SimDevice& dev, TBmsSim& sim, uint16_t code, uint32_t argument) {
    {
        std::lock_guard lock(sim.mutex);
        const auto now = Clock::now();
        switch (code) {
        case kKmuCmdCalibrateCurrent:
            // The sensor reads the given current (0: the zero point) from now on.
            sim.currentOffset = int32_t(argument) - RawCurrent(Seconds(sim.start, now));
            break;
        case kKmuCmdSetClock:
            sim.clockBase = argument;
            sim.clockSetAt = now;
            break;
        case kKmuCmdEnterProtected:
            if (argument == sim.password) sim.protectedMode = true;   // a wrong password changes nothing
            break;
        case kKmuCmdLeaveProtected: sim.protectedMode = false; break;
        case kKmuCmdSetPassword: sim.password = argument; break;
        case kKmuCmdSetCharge: sim.remainingCharge = argument; break;
        case kKmuCmdSetFullCharge: sim.fullCharge = argument; break;
        case kKmuCmdSetCycleCount: sim.cycles = uint16_t(argument); break;
        default: break;
        }
    }
    if (code == kKmuCmdEraseJournal) dev.SetRegisters(kJournal, std::vector<uint16_t>(kBmsJournalWords, 0xFFFF));
    UpdateLive(dev, sim);
}

void Written(SimDevice& dev, TBmsSim& sim, uint16_t first, const std::vector<uint16_t>& values) {
    const uint32_t count = uint32_t(values.size());
    if (first == kCommand && count == 3)
        Execute(dev, sim, values[0], uint32_t(values[1]) | (uint32_t(values[2]) << 16));
    // The new line settings take effect with the block's last register.
    if (Overlaps(first, count, kLink + 2, 1)) {
        const uint16_t format = dev.Register(uint16_t(kLink + 2));
        const uint8_t stop = uint8_t(format & 0xFF);
        dev.SetLine({uint32_t(DeviceBaudValue(dev.Register(uint16_t(kLink + 1)))),
                     uint8_t(stop == 0 ? 1 : stop == 1 ? 2 : 0)});
        dev.SetAddress(uint8_t(dev.Register(kLink)));
    }
}

// Wire words of an image, converted with the block's own rows.
std::vector<uint16_t> Wire(TBmsBlock block, const uint16_t* image) {
    const auto rows = BmsRegisterDescriptors[block];
    const size_t n = kBmsBlocks[block].count;
    std::vector<uint16_t> words(n, 0);
    for (size_t i = 0; i < n; ++i) EncodeRegister(words.data(), n, i, rows[i], image);
    return words;
}

void JournalRecord(std::vector<uint16_t>& journal, size_t r, uint32_t time, uint16_t alarm, uint16_t cell) {
    PutPair(journal, 4 * r, time);
    journal[4 * r + 2] = alarm;
    journal[4 * r + 3] = cell;
}

}  // namespace

std::shared_ptr<SimDevice> MakeCellMonitorDevice(uint8_t address) {
    auto dev = std::make_shared<SimDevice>(address);
    dev->AddBlocks(kBmsBlocks, std::size(kBmsBlocks));
    auto sim = std::make_shared<TBmsSim>();

    // A device as it leaves the factory, with a pack of 16 cells.
    std::array<uint16_t, 3> mode{};
    std::array<uint16_t, 46> config{};
    std::array<uint16_t, 50> protect{};
    std::vector<uint8_t> mask(8);
    BmsLoadDefaultMode(mode, mask);
    BmsLoadDefaultSettings(config, mask);
    BmsLoadDefaultProtections(protect, mask);
    dev->SetRegisters(kMode, Wire(kBmsMode, mode.data()));
    dev->SetRegisters(kConfig, Wire(kBmsConfig, config.data()));
    dev->SetRegisters(kProtect, Wire(kBmsProtect, protect.data()));
    dev->SetRegister(kConfigCellNumber, kProfileCells);
    // The pack's energy: 380 А*ч of 16 cells of 3,2 В, 19456 Вт*ч (x 10^3).
    const uint32_t energy = Pair(*dev, kConfigCapacityAh) / 1000 * kProfileCells * 32 / 10 * 1000;
    dev->SetRegisters(kConfigCapacityWh, {uint16_t(energy & 0xFFFF), uint16_t(energy >> 16)});
    dev->SetRegisters(kLink, {address, 4, 0x0000});   // 115200, no parity, 1 stop bit

    std::vector<uint16_t> journal(kBmsJournalWords, 0xFFFF);
    JournalRecord(journal, 0, DateTimeToDeviceSeconds(2024, 3, 8, 4, 9, 15, 2), 14, 0);
    JournalRecord(journal, 1, DateTimeToDeviceSeconds(2024, 3, 8, 4, 9, 15, 40), 0, 7);
    JournalRecord(journal, 2, DateTimeToDeviceSeconds(2024, 4, 11, 3, 22, 3, 17), 18, 12);
    JournalRecord(journal, 3, DateTimeToDeviceSeconds(2024, 5, 2, 3, 6, 47, 55), 4, 3);
    JournalRecord(journal, 4, DateTimeToDeviceSeconds(2024, 6, 19, 2, 14, 30, 0), 9, 0);
    dev->SetRegisters(kJournal, journal);

    UpdateLive(*dev, *sim);
    dev->SetReadHook([sim](SimDevice& d, uint16_t first, uint16_t /*count*/) {
        if (first < kCellsEnd) UpdateLive(d, *sim);
    });
    // The device has a boot loader in front of its own frame check.
    AttachBootLoader(*dev, {}, [sim](SimDevice&, const Frame& request) { return RefusedWrite(*sim, request); });
    dev->SetWriteHook([sim](SimDevice& d, uint16_t first, const std::vector<uint16_t>& values) {
        Written(d, *sim, first, values);
    });
    return dev;
}

// The kinds this file simulates on the line.
void AddTwins_bms(TwinKinds& kinds) {
    kinds["bms"] = MakeCellMonitorDevice;
}

}  // namespace kelvora::devsim
