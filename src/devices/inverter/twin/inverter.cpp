// The inverter ВК-5170 on the simulated line.
//
// Its registers are those of the program's own block table. Measurements and
// the inner state move with the time since the device was made (slow sines,
// a running clock); settings and hidden settings are stored and read back;
// the RS-485 block changes the device's address and line once all three of
// its registers were written. Commands written to 0x000A (parameter in
// 0x000B-0x000C, low word first) are carried out and the command registers
// cleared. Writes the device cannot take get exception 03: an unknown
// command, a setting outside its minimum and maximum (blocks 0x3700 and
// 0x3800), an RS-485 value outside its range.
#include <QDateTime>

#include <cmath>
#include <memory>
#include <mutex>

#include "devices/inverter/vk5170.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora::devsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kInfoFirst = 0x0000;
constexpr uint16_t kMeasureFirst = 0x0700;
constexpr uint16_t kConfigFirst = 0x3600;
constexpr uint16_t kConfigMinFirst = 0x3700;
constexpr uint16_t kConfigMaxFirst = 0x3800;
constexpr uint16_t kLinkFirst = 0x2000;
constexpr uint16_t kInnerFirst = 0x0780;
constexpr uint16_t kHiddenFirst = 0x3680;

constexpr double kPi = 3.14159265358979323846;

// Lowest and highest value of each settings word (signed words as signed).
struct TRange {
    int32_t minimum;
    int32_t maximum;
};
constexpr TRange kSettingRanges[kVk5170ConfigCount] = {
    {0, 1023},     {0, 31},       {0, 65535},    {0, 255},      {0, 65535},    {0, 255},     // 0-5
    {0, 7},        {20000, 24000}, {4500, 6500}, {0, 10},       {0, 50},       {1, 60},      // 6-11
    {0, 2000},     {100, 3000},   {15000, 22000}, {16000, 23000}, {23000, 27000}, {22000, 26000},  // 12-17
    {1, 1000},     {1, 60},       {4000, 5000},  {5000, 6500},  {1, 60},       {100, 5000},  // 18-23
    {100, 2000},   {0, 3},        {0, 7},        {2400, 2900},  {2500, 3000},  {0, 2000},    // 24-29
    {0, 240},      {2600, 3100},  {0, 3000},     {0, 1000},     {0, 240},      {1, 365},     // 30-35
    {-100, 100},   {1800, 2600},  {1700, 2500},  {2000, 2700},  {1, 60},       {0, 50},      // 36-41
    {2800, 3200},  {2700, 3100},  {1, 60},       {-40, 10},     {-35, 30},     {-40, 0},     // 42-47
    {-35, 10},     {30, 70},      {25, 65},      {1, 60},       {2000, 2600},  {1, 600},     // 48-53
    {0, 2},        {0, 0},        {0, 5},        {0, 1},        {0, 31000},    {0, 0},       // 54-59
    {0, 5},        {0, 1},        {0, 31000},    {0, 0},                                     // 60-63
};

constexpr uint16_t kHiddenStart[kVk5170HiddenCount] = {
    27500, 26000, 2,    10000, 15000, 20,  85,   70,   // 0-7
    5,     40,    60,   5,     1500,  1300, 10,  60,   // 8-15
    5,     10,    100,  3000,  110,   100,  10,  500,  // 16-23
    8000,  5000,  60,   9200,  9000,  120,  100, 10,   // 24-31
};

constexpr uint16_t kOutputPowerNominal = 3000;   // VA, for the load level

bool IsSignedSetting(uint16_t word) {
    return Vk5170RegisterDescriptors[kVk5170Config][word].valueType == kTypeS16;
}

// What the device keeps besides its registers.
struct TInverterState {
    std::mutex mutex;
    Clock::time_point start = Clock::now();
    Clock::time_point clockSet = Clock::now();
    uint32_t clockSeconds = 0;              // device clock at clockSet
    bool on = true;
    uint16_t chargeState = 4;               // float
    Clock::time_point cycleStart = Clock::now();
    bool cycleRunning = false;
    uint16_t chargingCurrent = 2000;        // set points in force
    uint16_t chargingVoltage = 2800;
    uint8_t linkWritten = 0;                // RS-485 registers written since the last change (bits 0..2)
};

uint16_t S(int32_t v) { return uint16_t(int16_t(v)); }

double Wave(double t, double period, double phase = 0) { return std::sin(2 * kPi * t / period + phase); }

uint32_t DeviceNow(const TInverterState& s) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - s.clockSet);
    return s.clockSeconds + uint32_t(elapsed.count());
}

// The identity block's live part: status and clock.
void UpdateInfo(SimDevice& dev, TInverterState& s) {
    const uint32_t clock = DeviceNow(s);
    dev.SetRegister(kInfoFirst + kVk5170RegStatus, s.on ? kVk5170StatusOn : 0);
    dev.SetRegisters(kInfoFirst + 8, {uint16_t(clock & 0xFFFF), uint16_t(clock >> 16)});
}

// Charge stages after a new cycle: constant current, absorption, float.
void AdvanceCharge(TInverterState& s) {
    if (!s.cycleRunning) return;
    const double t = std::chrono::duration<double>(Clock::now() - s.cycleStart).count();
    if (t < 20) {
        s.chargeState = 1;
    } else if (t < 40) {
        s.chargeState = 2;
    } else {
        s.chargeState = 4;
        s.cycleRunning = false;
    }
}

void UpdateMeasure(SimDevice& dev, TInverterState& s) {
    AdvanceCharge(s);
    const double t = std::chrono::duration<double>(Clock::now() - s.start).count();
    const double inV = 230.0 + 3.0 * Wave(t, 60);
    const double inA = 4.0 + 1.5 * Wave(t, 45);
    const double inHz = 50.0 + 0.05 * Wave(t, 90);
    const double outV = s.on ? 220.0 + 1.0 * Wave(t, 75, 1) : 0.0;
    const double outA = s.on ? 3.2 + 1.0 * Wave(t, 40, 2) : 0.0;
    const double outHz = s.on ? inHz : 0.0;
    const double batV = 26.6 + 0.2 * Wave(t, 120);
    const double batA = (s.chargeState == 4 ? 1.0 : s.chargingCurrent / 100.0) + 0.5 * Wave(t, 30);
    const uint16_t outVA = uint16_t(std::lround(outV * outA));
    // Digital input 1 toggles every 20 s; the transfer and inverter relays
    // follow the on state.
    const bool input1 = (int64_t(t) / 20) % 2 == 1;
    const uint16_t relays = uint16_t((s.on ? 0x0009 : 0) | (input1 ? 0x0040 : 0));
    dev.SetRegisters(kMeasureFirst, {
        uint16_t(std::lround(inV * 100)), S(std::lround(inA * 100)), uint16_t(std::lround(inHz * 100)),
        uint16_t(std::lround(inV * inA)),
        uint16_t(std::lround(outV * 100)), S(std::lround(outA * 100)), uint16_t(std::lround(outHz * 100)),
        outVA,
        uint16_t(std::lround(outV * 100)), S(std::lround(outA * 100)), uint16_t(std::lround(outHz * 100)),
        outVA,
        S(std::lround(350 + 50 * Wave(t, 300))), S(std::lround(250 + 20 * Wave(t, 600))),
        uint16_t(std::lround(batV * 100)), S(std::lround(batA * 100)),
        uint16_t(outVA * 100 / kOutputPowerNominal),
        s.chargeState,
        uint16_t(s.on ? 1 : 0),                 // operating state: mains pass-through or off
        0, 0,                                   // alarm flags
        relays,
        s.chargingCurrent, s.chargingVoltage,
        uint16_t(s.on ? 3 : 0),                 // inverter state
        0,
    });
}

void UpdateInner(SimDevice& dev, TInverterState& s) {
    AdvanceCharge(s);
    const double t = std::chrono::duration<double>(Clock::now() - s.start).count();
    const uint16_t batV = uint16_t(std::lround((26.6 + 0.2 * Wave(t, 120)) * 100));
    const bool input1 = (int64_t(t) / 20) % 2 == 1;
    dev.SetRegisters(kInnerFirst, {
        s.chargeState, uint16_t(s.on ? 1 : 0), 0,
        uint16_t(batV + 5), uint16_t(batV - 3), 0, 0,
        0, 0,                                   // alarm flags
        uint16_t(s.on ? 0x000F : 0),            // sync flags
        uint16_t(s.on ? 0x0090 : 0),            // Dout: inverter, mode TX
        uint16_t(input1 ? 0x0040 : 0),          // Din: IN1
        0, 0,                                   // charge management
        uint16_t(s.on ? 0 : 0x0002),            // working flags: inverter stopped
        uint16_t(s.on ? 1 : 0),                 // alarm state
        S(std::lround(400 + 30 * Wave(t, 400))),
        uint16_t(s.chargingCurrent / 100),
    });
}

bool Overlaps(uint16_t first, uint16_t count, uint16_t blockFirst, uint16_t blockCount) {
    return uint32_t(first) < uint32_t(blockFirst) + blockCount && uint32_t(blockFirst) < uint32_t(first) + count;
}

uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

// The value a write leaves in a register: the written one or the present one.
uint16_t After(const SimDevice& dev, uint16_t first, const std::vector<uint16_t>& values, uint16_t reg) {
    if (reg >= first && reg - first < int(values.size())) return values[reg - first];
    return dev.Register(reg);
}

bool CommandAccepted(const SimDevice& dev, uint16_t code, uint32_t parameter) {
    auto inRange = [&](uint16_t word) {
        return parameter >= dev.Register(uint16_t(kConfigMinFirst + word)) &&
               parameter <= dev.Register(uint16_t(kConfigMaxFirst + word));
    };
    switch (code) {
    case 0:   // nothing to do
    case kDcacSaveSettings:
    case kDcacSaveRs485:
    case kDcacSetClock:
    case kDcacEraseAlarms:
    case kDcacSwitchOn:
    case kDcacSwitchOff:
    case kDcacNewCycle: return true;
    case kDcacSetChargingCurrent: return inRange(kVk5170WordChargingCurrent);
    case kDcacSetChargingVoltage: return inRange(kVk5170WordAbsorptionVoltage);
    default: return false;
    }
}

// Checks a write before it is stored: false when the device refuses it.
bool WriteAccepted(const SimDevice& dev, uint16_t first, const std::vector<uint16_t>& values) {
    for (size_t k = 0; k < values.size(); ++k) {
        const uint16_t reg = uint16_t(first + k);
        const uint16_t v = values[k];
        if (reg >= kConfigFirst && reg < kConfigFirst + kVk5170ConfigCount) {
            const uint16_t word = uint16_t(reg - kConfigFirst);
            const int32_t value = IsSignedSetting(word) ? int32_t(int16_t(v)) : int32_t(v);
            const TRange r = kSettingRanges[word];
            if (value < r.minimum || value > r.maximum) return false;
        } else if (reg == kLinkFirst) {
            if (v < 1 || v > 247) return false;
        } else if (reg == kLinkFirst + 1) {
            if (v > 5) return false;
        } else if (reg == kLinkFirst + 2) {
            if ((v >> 8) > 2 || (v & 0xFF) > 2) return false;
        }
    }
    if (Overlaps(first, uint16_t(values.size()), kInfoFirst + kVk5170RegCommand, 1)) {
        const uint16_t code = After(dev, first, values, kInfoFirst + kVk5170RegCommand);
        const uint32_t parameter = After(dev, first, values, kInfoFirst + 11) |
                                   (uint32_t(After(dev, first, values, kInfoFirst + 12)) << 16);
        if (!CommandAccepted(dev, code, parameter)) return false;
    }
    return true;
}

void RunCommand(SimDevice& dev, TInverterState& s) {
    const uint16_t code = dev.Register(kInfoFirst + kVk5170RegCommand);
    const uint32_t parameter = dev.Register(kInfoFirst + 11) | (uint32_t(dev.Register(kInfoFirst + 12)) << 16);
    switch (code) {
    case kDcacSetClock:
        s.clockSeconds = parameter;
        s.clockSet = Clock::now();
        break;
    case kDcacSetChargingCurrent: s.chargingCurrent = uint16_t(parameter); break;
    case kDcacSetChargingVoltage: s.chargingVoltage = uint16_t(parameter); break;
    case kDcacSwitchOn: s.on = true; break;
    case kDcacSwitchOff: s.on = false; break;
    case kDcacNewCycle:
        s.cycleRunning = true;
        s.cycleStart = Clock::now();
        s.chargeState = 1;
        break;
    default: break;   // saving to non-volatile memory, erasing the journal: nothing to see
    }
    // The command registers are a mailbox: emptied once the command was taken.
    dev.SetRegisters(kInfoFirst + kVk5170RegCommand, {0, 0, 0});
    UpdateInfo(dev, s);
}

// The RS-485 registers take effect together, once all three were written
// (one request each, or one request for all): the acknowledgements of the
// writes still go out at the old address and line.
void ApplyLink(SimDevice& dev, TInverterState& s, uint16_t first, uint16_t count) {
    for (uint16_t k = 0; k < kVk5170LinkCount; ++k)
        if (Overlaps(first, count, uint16_t(kLinkFirst + k), 1)) s.linkWritten |= uint8_t(1u << k);
    if (s.linkWritten != 0x07) return;
    s.linkWritten = 0;
    dev.SetAddress(uint8_t(dev.Register(kLinkFirst)));
    const uint16_t format = dev.Register(kLinkFirst + 2);
    LineSettings line;
    line.baudRate = uint32_t(DeviceBaudValue(dev.Register(kLinkFirst + 1)));
    // Stop-bit codes: 0 one, 1 two, 2 one and a half (no such line here: any).
    const uint8_t stop = uint8_t(format & 0xFF);
    line.stopBits = stop == 0 ? 1 : stop == 1 ? 2 : 0;
    dev.SetLine(line);
}

uint32_t ClockNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return DateTimeToDeviceSeconds(d.year(), d.month(), d.day(), d.dayOfWeek() - 1, t.hour(), t.minute(), t.second());
}

}  // namespace

std::shared_ptr<SimDevice> MakeInverterDevice(uint8_t address) {
    auto device = std::make_shared<SimDevice>(address);
    device->AddBlocks(kVk5170Blocks, std::size(kVk5170Blocks));
    auto state = std::make_shared<TInverterState>();
    state->clockSeconds = ClockNow();

    // Identity: "ИБП типа ВК", device number 1, software 2015, build
    // 2.1 (0x00020001), serial number 5170042.
    const uint32_t build = 0x00020001, serial = 5170042;
    device->SetRegisters(kInfoFirst, {3, 1, 2015, uint16_t(build & 0xFFFF), uint16_t(build >> 16),
                                      uint16_t(serial & 0xFFFF), uint16_t(serial >> 16)});
    std::vector<uint16_t> settings(Vk5170DefaultSettings, Vk5170DefaultSettings + kVk5170ConfigCount);
    std::vector<uint16_t> minima(kVk5170ConfigCount), maxima(kVk5170ConfigCount);
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        minima[i] = uint16_t(kSettingRanges[i].minimum);
        maxima[i] = uint16_t(kSettingRanges[i].maximum);
    }
    device->SetRegisters(kConfigFirst, settings);
    device->SetRegisters(kConfigMinFirst, minima);
    device->SetRegisters(kConfigMaxFirst, maxima);
    device->SetRegisters(kLinkFirst, {address, 4, 0x0000});   // 115200, no parity, one stop bit
    device->SetRegisters(kHiddenFirst, std::vector<uint16_t>(std::begin(kHiddenStart), std::end(kHiddenStart)));
    {
        std::lock_guard lock(state->mutex);
        UpdateInfo(*device, *state);
        UpdateMeasure(*device, *state);
        UpdateInner(*device, *state);
    }

    device->SetReadHook([state](SimDevice& dev, uint16_t first, uint16_t count) {
        std::lock_guard lock(state->mutex);
        if (Overlaps(first, count, kInfoFirst, kVk5170InfoCount)) UpdateInfo(dev, *state);
        if (Overlaps(first, count, kMeasureFirst, kVk5170MeasureCount)) UpdateMeasure(dev, *state);
        if (Overlaps(first, count, kInnerFirst, kVk5170InnerCount)) UpdateInner(dev, *state);
    });
    // The device has a boot loader in front of its own frame check.
    AttachBootLoader(*device, {}, [](SimDevice& dev, const Frame& request) -> std::optional<Frame> {
        // Only well-formed writes are checked here; the rest is the device's
        // standard handling.
        if (request.size() < 7 || request[1] != kFnWriteMultiple) return std::nullopt;
        const uint16_t first = Word(request, 2);
        const uint16_t count = Word(request, 4);
        if (count == 0 || request[6] != 2 * count || request.size() != 7u + 2 * count) return std::nullopt;
        std::vector<uint16_t> values(count);
        for (size_t k = 0; k < count; ++k) values[k] = Word(request, 7 + 2 * k);
        if (WriteAccepted(dev, first, values)) return std::nullopt;
        return ExceptionReply(request[0], kFnWriteMultiple, kExIllegalValue);
    });
    device->SetWriteHook([state](SimDevice& dev, uint16_t first, const std::vector<uint16_t>& values) {
        const uint16_t count = uint16_t(values.size());
        // A command is carried out when its code register is written.
        if (Overlaps(first, count, kInfoFirst + kVk5170RegCommand, 1)) {
            std::lock_guard lock(state->mutex);
            RunCommand(dev, *state);
        }
        std::lock_guard lock(state->mutex);
        ApplyLink(dev, *state, first, count);
    });
    return device;
}

// The inverter as a user left it: the factory settings with four words
// changed, so that what it reports can be told from the factory values.
std::shared_ptr<SimDevice> MakeInverterDeviceWithOwnSettings(uint8_t address) {
    auto device = MakeInverterDevice(address);
    for (const auto& [word, value] : kInverterOwnSettings) device->SetRegister(uint16_t(kConfigFirst + word), value);
    return device;
}

// The kinds this file simulates on the line.
void AddTwins_inverter(TwinKinds& kinds) {
    kinds["inverter"] = MakeInverterDevice;
    kinds["inverter-own"] = MakeInverterDeviceWithOwnSettings;
}

}  // namespace kelvora::devsim
