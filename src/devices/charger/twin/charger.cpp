// The mains charger "Феррант" on the simulated line.
//
// Its registers are the six blocks of the charger's own block table. It
// starts charging a 24 V AGM battery; the measurements move slowly with the
// time since the device was made (mains voltage, current and battery voltage
// by the charge stage, temperatures, stage and charge times, charged
// capacities). Writes are stored and read back. Like the charger it takes a
// command written to 0x000A (with its parameter in 0x000B/0x000C), echoes the
// code in 0x060E and its confirmation in 0x060F (1 done, 2 not supported,
// 3 error); writing code 0 clears both. New RS-485 settings are refused with
// exception 03 when invalid; valid ones are acknowledged at the old address
// and line settings and then taken over.
#include <QDateTime>

#include <chrono>
#include <cmath>
#include <mutex>

#include "devices/charger/ferrant.h"
#include "devsim/profiles.h"
#include "link/devicevocabulary.h"

namespace kelvora::devsim {

namespace {

using Clock = std::chrono::steady_clock;
namespace r = ferrant;

constexpr double kPi = 3.14159265358979323846;

// Register addresses.
constexpr uint16_t Identity(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantIdentity].firstRegister + i); }
constexpr uint16_t Measure(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantMeasure].firstRegister + i); }
constexpr uint16_t Settings(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantSettings].firstRegister + i); }
constexpr uint16_t Control(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantControl].firstRegister + i); }
constexpr uint16_t Link(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantLink].firstRegister + i); }
constexpr uint16_t Params(uint16_t i) { return uint16_t(kFerrantBlocks[kFerrantParams].firstRegister + i); }

// A 32-bit value: low word in the lower register. `upper` is the pair's upper register.
void Set32(SimDevice& dev, uint16_t upper, uint32_t value) {
    dev.SetRegisters(uint16_t(upper - 1), {uint16_t(value & 0xFFFF), uint16_t(value >> 16)});
}
uint32_t Get32(const SimDevice& dev, uint16_t upper) {
    return uint32_t(dev.Register(uint16_t(upper - 1))) | (uint32_t(dev.Register(upper)) << 16);
}

bool Covers(uint16_t first, size_t count, uint16_t from, uint16_t to) {
    return uint32_t(first) <= to && uint32_t(first) + count > from;
}

// Status word bits.
constexpr uint16_t kConnected = 0x0080;
constexpr uint16_t kAvailable = 0x0040;
constexpr uint16_t kActive = 0x0020;
constexpr uint16_t kErrorStop = 0x0004;
constexpr uint16_t kWarning = 0x0001;

// Stage descriptor words: Descript, Current_1, Current_2, Voltage_1,
// Voltage_2, FTemp, TimePulse, TimePause, TimeStage, DurationPass.
using TStage = std::array<uint16_t, 10>;
constexpr uint16_t Signed(int v) { return uint16_t(int16_t(v)); }

// The charge profile the device comes with: a 24 V AGM battery of 100 A*h
// with the charger's own factory stages for that battery (a profile the
// charger's rules for its type accept as it is). AGM stages 1 (desulfation),
// 6, 8 and 9..12 are off; the values of every stage are the type's, fixed.
std::array<uint16_t, kFerrantSettingsCount> FactorySettings() {
    std::array<uint16_t, kFerrantSettingsCount> s{};
    s[0x00] = 1;      // WaySaveSettings
    s[0x03] = 12;     // StageCount
    s[0x04] = 56;     // StageSetShift
    s[0x09] = 240;    // TypeBattVoltage
    s[0x0A] = 200;    // VoltageCell, 2.00 V
    s[0x0B] = 12;     // CountCell
    s[0x0C] = 1;      // TypeBatt: AGM
    s[0x0D] = 100;    // CapacityBatt
    s[0x0E] = 2000;   // ChargeCurrentMax, 20.00 A: the largest current of the stages on
    s[0x0F] = 0;      // ChargeTimeMax: unlimited (the buffer stage has no end)
    s[0x10] = 100;    // ChargeCurrentOff, 1.00 A
    s[0x11] = 60;
    s[0x12] = 2450;   // ChargeVoltageRecom, 24.50 V
    s[0x13] = 30;
    s[0x14] = 450;    // ChargeTempMax, 45.0 °C
    s[0x15] = 30;
    s[0x16] = Signed(-100);  // ChargeTempMin, -10.0 °C
    s[0x17] = 30;
    s[0x18] = 0x80;   // battery-supply relay enabled
    s[0x19] = 10;
    // Descript, Current_1, Current_2, Voltage_1, Voltage_2, FTemp, TimePulse,
    // TimePause, TimeStage, DurationPass.
    const std::array<TStage, r::kStageCount> stages = {{
        {0x6000, 500, 0, 3000, 0, Signed(-48), 30, 90, 720, 30},    // 1 desulfation (off)
        {0x4000, 100, 0, 2400, 0, Signed(-48), 0, 0, 480, 30},      // 2 soft start
        {0xC000, 2000, 0, 2900, 0, Signed(-48), 0, 0, 540, 30},     // 3 constant current
        {0xC000, 2000, 0, 2900, 0, Signed(-48), 0, 0, 540, 30},     // 4 absorption
        {0x4000, 500, 0, 2400, 0, Signed(-48), 0, 0, 3, 30},        // 5 analysis
        {0xE000, 0, 0, 2400, 0, Signed(-48), 0, 0, 3, 30},          // 6
        {0x4000, 100, 0, 2720, 0, Signed(-36), 0, 0, 0, 30},        // 7 buffer
        {0xE000, 0, 0, 0, 0, Signed(-36), 0, 0, 0, 30},             // 8
        {0xE000, 100, 0, 0, 0, Signed(-36), 900, 900, 0, 30},       // 9 equalisation (off)
        {0xE000, 0, 0, 0, 0, Signed(-48), 0, 0, 0, 30},             // 10
        {0xE000, 0, 0, 0, 0, Signed(-48), 0, 0, 0, 30},             // 11
        {0xE000, 0, 0, 0, 0, Signed(-48), 0, 0, 0, 30},             // 12
    }};
    for (size_t n = 0; n < stages.size(); ++n)
        for (size_t k = 0; k < stages[n].size(); ++k) s[r::kStageBase + r::kStageWords * n + k] = stages[n][k];
    return s;
}

// What the charger does between requests.
struct TChargerState {
    std::mutex mutex;
    Clock::time_point last = Clock::now();
    Clock::time_point chargeStart = last;
    Clock::time_point stageStart = last;
    double seconds = 0;           // time since the device was made
    bool charging = true;
    uint16_t stage = 3;
    double session = 0;           // charged capacities, A*h
    double sum = 1234.5;
    double user = 56.25;
};

double Minutes(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count() / 60.0;
}

// The stage follows the charge: constant current for 20 minutes, absorption
// for 40, then the buffer stage.
uint16_t StageAt(double chargeMinutes) {
    if (chargeMinutes < 20) return 3;
    if (chargeMinutes < 60) return 4;
    return 7;
}

void UpdateMeasurements(SimDevice& dev, TChargerState& st) {
    std::lock_guard lock(st.mutex);
    const Clock::time_point now = Clock::now();
    const double dt = std::chrono::duration<double>(now - st.last).count();
    st.last = now;
    st.seconds += dt;
    const double t = st.seconds;
    if (st.charging) {
        const uint16_t stage = StageAt(Minutes(st.chargeStart, now));
        if (stage != st.stage) {
            st.stage = stage;
            st.stageStart = now;
        }
    }

    double current = 0;    // A
    double voltage = 25.2 + 0.05 * std::sin(2 * kPi * t / 120);   // V
    if (st.charging) {
        switch (st.stage) {
        case 3: current = 19.5 + 0.4 * std::sin(2 * kPi * t / 45); voltage = 26.4 + 0.1 * std::sin(2 * kPi * t / 60); break;
        case 4: current = 8.0 + 1.5 * std::sin(2 * kPi * t / 90); voltage = 28.8 + 0.02 * std::sin(2 * kPi * t / 30); break;
        default: current = 0.6 + 0.1 * std::sin(2 * kPi * t / 30); voltage = 27.2 + 0.02 * std::sin(2 * kPi * t / 30); break;
        }
    }
    const double charged = current * dt / 3600.0;
    st.session += charged;
    st.sum += charged;
    st.user += charged;

    const auto centi = [](double v) { return uint32_t(int32_t(std::lround(v * 100))); };
    const auto milli = [](double v) { return uint32_t(int32_t(std::lround(v * 1000))); };
    const uint16_t errBig = dev.Register(Measure(r::kErrBig));
    const uint16_t errSmall = dev.Register(Measure(r::kErrSmall));
    uint16_t status = kConnected | kAvailable;
    if (st.charging) status |= kActive;
    if (errBig) status |= kErrorStop;
    if (errSmall) status |= kWarning;
    dev.SetRegister(Measure(r::kStatusWord), status);
    dev.SetRegister(Measure(r::kBatteryVoltageFound), dev.Register(Settings(r::kTypeBattVoltage)));
    dev.SetRegister(Measure(r::kBatteryTypeFound), dev.Register(Settings(r::kTypeBatt)));
    dev.SetRegister(Measure(r::kMainsVoltage), uint16_t(std::lround(23000 + 400 * std::sin(2 * kPi * t / 90))));
    // What the mains gives: the battery's power at 90 % efficiency, and a little at rest.
    dev.SetRegister(Measure(r::kMainsCurrent), uint16_t(centi(0.05 + voltage * current / 0.9 / 230)));
    dev.SetRegister(Measure(r::kInputs), uint16_t(0x0040 | (st.charging ? 0x0100 : 0)));
    dev.SetRegister(Measure(r::kChargeStatus), st.charging ? 1 : 0);
    dev.SetRegister(Measure(r::kChargeMode), st.charging ? 1 : 0);
    dev.SetRegister(Measure(r::kChargeStage), st.charging ? st.stage : 0);
    const bool calibrating = dev.Register(Control(r::kCalibrationRequest)) != 0;
    dev.SetRegister(Measure(r::kCalibrationStatus), calibrating ? 0x8000 : 0);
    Set32(dev, Measure(r::kChargeCurrent), centi(current));
    Set32(dev, Measure(r::kInductionCurrent), centi(current * 1.01));
    Set32(dev, Measure(r::kDischargeCurrent), 0);
    Set32(dev, Measure(r::kBatteryVoltage), milli(voltage));
    Set32(dev, Measure(r::kPrechargeVoltage), milli(voltage - 0.2));
    Set32(dev, Measure(r::kBatteryPower), milli(voltage * current));
    dev.SetRegister(Measure(r::kBatteryTemp), Signed(int(std::lround(250 + 30 * std::sin(2 * kPi * t / 300)))));
    dev.SetRegister(Measure(r::kDeviceTemp1), Signed(int(std::lround(350 + 50 * std::sin(2 * kPi * t / 240)))));
    dev.SetRegister(Measure(r::kDeviceTemp2), Signed(int(std::lround(330 + 40 * std::cos(2 * kPi * t / 240)))));
    dev.SetRegister(Measure(r::kStageTime), st.charging ? uint16_t(Minutes(st.stageStart, now)) : 0);
    dev.SetRegister(Measure(r::kChargeTime), st.charging ? uint16_t(Minutes(st.chargeStart, now)) : 0);
    Set32(dev, Measure(r::kCapacitySession), uint32_t(std::llround(st.session * 1000)));
    Set32(dev, Measure(r::kCapacitySum), uint32_t(std::llround(st.sum * 1000)));
    Set32(dev, Measure(r::kCapacityUser), uint32_t(std::llround(st.user * 1000)));

    // The descriptor of the stage in progress, in the control block.
    const uint16_t stage = st.charging ? st.stage : 0;
    std::vector<uint16_t> current10(10, 0);
    if (stage >= 1 && stage <= r::kStageCount)
        current10 = dev.Registers(Settings(uint16_t(r::kStageBase + r::kStageWords * (stage - 1))), 10);
    dev.SetRegisters(Control(r::kCurrentStage), current10);
}

void UpdateClock(SimDevice& dev) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime tm = now.time();
    Set32(dev, Identity(r::kClock),
          DateTimeToDeviceSeconds(d.year(), d.month(), d.day(), d.dayOfWeek(), tm.hour(), tm.minute(), tm.second()));
}

// Confirmation of a command, with its effect on the device.
uint16_t RunCommand(SimDevice& dev, TChargerState& st, uint16_t code, uint32_t parameter) {
    std::lock_guard lock(st.mutex);
    const Clock::time_point now = Clock::now();
    switch (code) {
    case kFerrantCmdNone:
        return kFerrantCmdNoConfirmation;
    case kFerrantCmdChargeOn:
        if (dev.Register(Measure(r::kErrBig)) != 0) return kFerrantCmdError;
        if (!st.charging) {
            st.charging = true;
            st.chargeStart = st.stageStart = now;
            st.stage = 3;
            st.session = 0;
        }
        return kFerrantCmdDone;
    case kFerrantCmdChargeOff:
        st.charging = false;
        return kFerrantCmdDone;
    case kFerrantCmdClearLevelSum:
        st.sum = 0;
        return kFerrantCmdDone;
    case kFerrantCmdClearLevelUser:
        st.user = 0;
        return kFerrantCmdDone;
    case kFerrantCmdClearErrors:
        if (st.charging) return kFerrantCmdError;
        for (uint16_t i = r::kErrBig; i <= r::kErr; ++i) dev.SetRegister(Measure(i), 0);
        dev.SetRegister(Measure(r::kErrorResetFlags), uint16_t(parameter));
        return kFerrantCmdDone;
    case kFerrantCmdSetSerialNumber:
        Set32(dev, Identity(r::kSerialNumber), parameter);
        return kFerrantCmdDone;
    case kFerrantCmdClearAllSettings: {
        if (st.charging) return kFerrantCmdError;
        const auto s = FactorySettings();
        dev.SetRegisters(Settings(0), std::vector<uint16_t>(s.begin(), s.end()));
        return kFerrantCmdDone;
    }
    default:
        return kFerrantCmdNotSupported;
    }
}

uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

// New RS-485 settings the device accepts: address 1..247, baud code 0..5,
// parity and stop-bit codes 0..2.
bool ValidLink(uint16_t address, uint16_t baud, uint16_t format) {
    return address >= 1 && address <= 247 && baud <= 5 && (format >> 8) <= 2 && (format & 0xFF) <= 2;
}

// Line settings of the device's codes. Stop-bit code 0 is one stop bit, 1 two;
// one and a half (2) cannot be told apart here and is left open.
LineSettings LineOf(uint16_t baud, uint16_t format) {
    LineSettings line;
    line.baudRate = uint32_t(DeviceBaudValue(baud));
    const uint16_t stop = format & 0xFF;
    line.stopBits = stop == 0 ? 1 : stop == 1 ? 2 : 0;
    return line;
}

// The RS-485 block as a write request would leave it, or nothing when the
// request does not touch it or is malformed (the standard answer follows).
std::optional<std::array<uint16_t, 3>> LinkAfterWrite(const SimDevice& dev, const Frame& request) {
    if (request.size() < 7 || request[1] != kFnWriteMultiple) return std::nullopt;
    const uint16_t first = Word(request, 2);
    const uint16_t count = Word(request, 4);
    if (request.size() != 7u + 2u * count || !Covers(first, count, Link(0), Link(2))) return std::nullopt;
    std::array<uint16_t, 3> link{dev.Register(Link(0)), dev.Register(Link(1)), dev.Register(Link(2))};
    for (uint16_t k = 0; k < count; ++k) {
        const uint32_t reg = uint32_t(first) + k;
        if (reg >= Link(0) && reg <= Link(2)) link[reg - Link(0)] = Word(request, 7 + 2u * k);
    }
    return link;
}

}  // namespace

std::shared_ptr<SimDevice> MakeChargerDevice(uint8_t address) {
    auto device = std::make_shared<SimDevice>(address);
    SimDevice& dev = *device;
    dev.AddBlocks(kFerrantBlocks, std::size(kFerrantBlocks));

    // Identity.
    dev.SetRegister(Identity(r::kDeviceType), 2);   // mains charger
    dev.SetRegister(Identity(1), 1);
    dev.SetRegister(Identity(r::kSoftwareVersion), 115);
    Set32(dev, Identity(0x04), 20240315);
    Set32(dev, Identity(r::kSerialNumber), 21040077);
    dev.SetRegister(Identity(0x07), 0x0001);
    UpdateClock(dev);
    // State: versions and the exchange protocol.
    dev.SetRegisters(Measure(0x02), {115, 1, 2, 3, 0x0102});
    // Profile, control, line settings.
    const auto settings = FactorySettings();
    dev.SetRegisters(Settings(0), std::vector<uint16_t>(settings.begin(), settings.end()));
    dev.SetRegisters(Control(0x0A), {10000, 10000, 10000, 10000});   // calibration coefficients 1.0000
    dev.SetRegisters(Link(0), {address, 4, 0x0000});   // 115200, no parity, 1 stop bit
    // Capabilities: 12, 24, 36 and 48 V; GEL, AGM, FLOODED and the three user types.
    Set32(dev, Params(0x01), 0x00000D80);
    dev.SetRegister(Params(0x02), 0x00E7);
    dev.SetRegister(Params(0x03), 6000);
    dev.SetRegisters(Params(0x04), {0, 4000, 3000, 2000, 1500});

    auto state = std::make_shared<TChargerState>();
    UpdateMeasurements(dev, *state);

    dev.SetReadHook([state](SimDevice& d, uint16_t first, uint16_t count) {
        if (Covers(first, count, Identity(r::kClock - 1), Identity(r::kClock))) UpdateClock(d);
        if (Covers(first, count, Measure(0), Measure(kFerrantMeasureCount - 1)) ||
            Covers(first, count, Control(r::kCurrentStage), Control(r::kCurrentStage + 9)))
            UpdateMeasurements(d, *state);
    });

    dev.SetFunctionHook([](SimDevice& d, const Frame& request) -> std::optional<Frame> {
        const auto link = LinkAfterWrite(d, request);
        if (link && !ValidLink((*link)[0], (*link)[1], (*link)[2]))
            return ExceptionReply(request[0], kFnWriteMultiple, kExIllegalValue);
        return std::nullopt;
    });

    dev.SetWriteHook([state](SimDevice& d, uint16_t first, const std::vector<uint16_t>& values) {
        if (Covers(first, values.size(), Identity(r::kCommandCode), Identity(r::kCommandCode))) {
            const uint16_t code = d.Register(Identity(r::kCommandCode));
            const uint16_t status = RunCommand(d, *state, code, Get32(d, Identity(r::kCommandParameter)));
            d.SetRegisters(Measure(r::kCommandEcho), {code, status});
        }
        if (Covers(first, values.size(), Link(0), Link(2))) {
            // Acknowledged at the old settings; the next request finds the new ones.
            d.SetAddress(uint8_t(d.Register(Link(r::kLinkAddress))));
            d.SetLine(LineOf(d.Register(Link(r::kLinkBaud)), d.Register(Link(r::kLinkFormat))));
        }
    });
    return device;
}

// The kinds this file simulates on the line.
void AddTwins_charger(TwinKinds& kinds) {
    kinds["charger"] = MakeChargerDevice;
}

}  // namespace kelvora::devsim
