// The UPS ТРН-7-900 as the simulated line plays it: the register blocks of
// the device unit's block table, a 24 V battery system on the mains with
// measurements that move slowly, settings that are checked against the
// device's own minima and maxima, the command registers with their echo in
// the measurement block, the protected mode (password "1234") and an alarm
// journal of 256 records in a ring.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>

#include "devices/ups/trn.h"
#include "devsim/profiles.h"
#include "link/registercodec.h"

namespace kelvora::devsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;

// Register addresses of the blocks.
constexpr uint16_t kSdi = 0x0000;
constexpr uint16_t kSdm = 0x0A00;
constexpr uint16_t kSds = 0x3800;
// The minima and maxima mirror the settings block word for word: settings word w at kSds + w has
// its limits at kSdsMin + w and kSdsMax + w. CheckSettingsWrite relies on that common offset.
constexpr uint16_t kSdsMin = 0x3900;
constexpr uint16_t kSdsMax = 0x3A00;
constexpr uint16_t kSdp = 0x3B00;
constexpr uint16_t kSdsRs = 0x2000;
constexpr uint16_t kSdla = 0xC000;

// The password the device starts with: "1234", first character lowest.
constexpr uint32_t kStartPassword = 0x34333231u;

// Command outcomes of Sdm word 5.
constexpr uint16_t kReportNone = 0;
constexpr uint16_t kReportDone = 1;
constexpr uint16_t kReportUnsupported = 2;
constexpr uint16_t kReportError = 3;

// Journal modules.
constexpr uint16_t kModuleInput = 0;
constexpr uint16_t kModuleInverter = 1;
constexpr uint16_t kModuleOutput = 2;
constexpr uint16_t kModuleCharger = 3;

// Keeps the bit pattern of a signed value in a register word, so -3 becomes 0xFFFD. A reader has
// to cast back to int16_t before comparing or calculating.
constexpr uint16_t S16(int v) { return uint16_t(int16_t(v)); }

// Start value and the device's limits of a settings word. Words not listed
// start at 0 and take 0..65535.
struct TSetting {
    uint16_t word;
    uint16_t value;
    uint16_t minimum;
    uint16_t maximum;
};

constexpr TSetting kSettings[] = {
    {0, 15, 0, 255},          {1, 7, 0, 255},
    {2, 0x3F, 0, 0x3F},       {3, 0x3F, 0, 0x3F},       {4, 0x0F, 0, 0xFF},
    {5, 0xFF, 0, 0xFF},       {6, 0xFF, 0, 0xFF},       {7, 0x0F, 0, 0xFF},
    {8, 0x0F, 0, 0xFF},       {9, 0x0F, 0, 0xFF},       {10, 0x0F, 0, 0xFF},
    {11, 0x1F, 0, 0x1F},      {12, 0x1F, 0, 0x1F},      {13, 0x0F, 0, 0xFF},
    {16, 23000, 20000, 24000}, {17, 650, 100, 1000},    {18, 5000, 4500, 6000},
    {19, 900, 100, 1200},     {20, 10, 1, 60},          {21, 200, 10, 10000},
    {22, 5, 0, 20},           {24, 1300, 100, 2000},    {25, 200, 10, 10000},
    {26, 200, 10, 10000},     {27, 5, 0, 20},           {28, 200, 10, 10000},
    {29, 3, 0, 10},           {32, S16(750), S16(-500), S16(1000)},
    {33, 200, 10, 10000},     {34, S16(650), S16(-500), S16(1000)},
    {35, 200, 10, 10000},     {40, 150, 10, 1000},      {41, 20, 0, 500},
    {42, 10, 1, 600},         {43, 5, 1, 600},          {44, 800, 100, 1600},
    {48, 18000, 15000, 22000}, {49, 19000, 15000, 22500}, {50, 25000, 23000, 27000},
    {51, 24000, 23000, 27000}, {52, 200, 10, 10000},    {53, 1500, 10, 10000},
    {56, 4700, 4000, 5000},   {57, 5300, 5000, 6500},   {58, 200, 10, 10000},
    {59, 1500, 10, 10000},    {64, 2250, 1800, 2600},   {65, 2150, 1800, 2600},
    {66, 2400, 1800, 2800},   {67, 10, 0, 100},         {68, 2000, 10, 60000},
    {69, 3000, 10, 60000},    {72, 3000, 2600, 3200},   {73, 2900, 2600, 3200},
    {74, 1000, 10, 60000},    {75, 3000, 10, 60000},
    {80, S16(0), S16(-400), S16(200)},   {81, S16(50), S16(-400), S16(250)},
    {82, S16(-200), S16(-400), S16(100)}, {83, S16(-150), S16(-400), S16(150)},
    {84, S16(550), S16(300), S16(800)},  {85, S16(500), S16(300), S16(800)},
    {86, 5, 1, 600},          {88, 240, 120, 480},      {89, 1, 0, 40},
    {90, 200, 10, 3000},      {91, 2000, 100, 6000},    {92, 600, 0, 6000},
    {94, 300, 10, 2000},      {95, 60, 1, 600},         {96, 2500, 2000, 2800},
    {97, 60, 1, 600},
    {104, 0, 0, 255}, {105, 0, 0, 255}, {106, 0, 0, 255},
    {107, 0, 0, 255}, {108, 0, 0, 255}, {109, 0, 0, 255},
};

// Charge stages 1 to 5 (eight words each from word 112): descriptor,
// current, voltage, temperature factor, time, transition time.
struct TStage {
    uint16_t descript, current, voltage, ftemp, time, pass;
};
// The order of the rows fixes the address: row n goes to settings words 112 + 8n to 117 + 8n, so
// the fifth row (n = 4) fills words 144 to 149.
constexpr TStage kStages[5] = {
    {0x1000, 2000, 2880, S16(-3), 480, 60},
    {0x0800, 1000, 2840, S16(-3), 240, 30},
    {0x2000, 0, 2700, 0, 0, 0},
    {0x2000, 0, 2700, 0, 0, 0},
    {0x0800, 200, 2700, S16(-3), 0, 0},
};
// One pair of limits serves all five stages. The temperature factor is signed here, running from
// -10 to 0.
constexpr TStage kStageMin = {0, 0, 2000, S16(-10), 0, 0};
constexpr TStage kStageMax = {0xFFFF, 6000, 3200, 0, 6000, 600};

// Three images of equal length with a common index, ready to be copied whole into the settings,
// minimum and maximum blocks.
struct TSettingsImage {
    std::vector<uint16_t> value = std::vector<uint16_t>(kTrnSdsCount, 0);
    std::vector<uint16_t> minimum = std::vector<uint16_t>(kTrnSdsCount, 0);
    std::vector<uint16_t> maximum = std::vector<uint16_t>(kTrnSdsCount, 0xFFFF);
};

// Builds the images afresh at each call, first from the single words and then from the stages.
// Start loads all three; the command that clears all settings takes the values alone.
TSettingsImage StartSettings() {
    TSettingsImage s;
    for (const TSetting& t : kSettings) {
        s.value[t.word] = t.value;
        s.minimum[t.word] = t.minimum;
        s.maximum[t.word] = t.maximum;
    }
    // Copies six words. The last two of a stage's eight keep the defaults of the image: value 0,
    // limits 0 and 65535.
    auto put = [](std::vector<uint16_t>& image, size_t at, const TStage& st) {
        const uint16_t words[6] = {st.descript, st.current, st.voltage, st.ftemp, st.time, st.pass};
        std::copy(std::begin(words), std::end(words), image.begin() + long(at));
    };
    for (size_t n = 0; n < 5; ++n) {
        const size_t at = 112 + 8 * n;
        put(s.value, at, kStages[n]);
        put(s.minimum, at, kStageMin);
        put(s.maximum, at, kStageMax);
    }
    return s;
}

// Seconds since 2000-01-01 00:00:00 of the wall clock (UTC).
uint32_t DeviceSecondsNow() {
    const std::time_t now = std::time(nullptr);
    constexpr std::time_t k2000 = 946684800;
    // A wall clock set before 2000 gives 0 instead of a negative difference that would turn into a
    // huge unsigned number.
    return now > k2000 ? uint32_t(now - k2000) : 0;
}

// Splits a 32-bit value into two registers, low word first: 86400 (0x00015180) becomes 0x5180,
// 0x0001. PairAt is the inverse, and both must keep the same word order.
std::vector<uint16_t> Pair(uint32_t v) { return {uint16_t(v & 0xFFFF), uint16_t(v >> 16)}; }

uint32_t PairAt(SimDevice& d, uint16_t reg) {
    const std::vector<uint16_t> w = d.Registers(reg, 2);
    return uint32_t(w[0]) | (uint32_t(w[1]) << 16);
}

// What the simulated unit remembers beyond its registers: time bases, password and journal
// position. Start fills the registers once; after that the read hook calls Refresh, the write hook
// Written and the function hook CheckSettingsWrite. Status bits live in the device's register,
// which is how a command changes what the next measurement shows.
class TUpsState {
public:
    explicit TUpsState(uint8_t address) : address_(address) {}

    // Takes no lock, so it has to run before the hooks are installed. It also appends journal
    // records, which presumes that nobody else is using the journal fields.
    void Start(SimDevice& d) {
        const TSettingsImage s = StartSettings();
        d.SetRegisters(kSds, s.value);
        d.SetRegisters(kSdsMin, s.minimum);
        d.SetRegisters(kSdsMax, s.maximum);

        d.SetRegisters(kSdi, {5, 1, 112});           // type, number, software version
        d.SetRegisters(kSdi + 3, Pair(20240315));    // compile version
        d.SetRegisters(kSdi + 5, Pair(21070042));    // serial number
        // The unit starts switched on with neither the protected nor the sleep bit set. Saving
        // settings is therefore refused until the password has been accepted, and clearing all
        // settings until the unit has been switched off.
        d.SetRegister(kSdi + kSdiStatus, kUpsStatusOn);

        d.SetRegisters(kSdp, Pair(0x00000116));       // battery voltages the device takes
        d.SetRegisters(kSdp + 2, {0x0117, 0, 6000, 3200, 1500, 24000});
        d.SetRegisters(kSdsRs, {address_, 4, 0});     // its address, 115200, 8N1

        d.SetRegister(kSdm + 0, 1);                   // format version
        d.SetRegister(kSdm + 40, 1);                  // charge mode

        // A journal that has wrapped round the ring: records 253 to 1.
        const uint32_t now = DeviceSecondsNow();
        // With a count of 0 the first record lands in slot 253 itself; the other four follow in
        // 254, 255, 0 and 1. The header then reads count 5, first 253, last 1, which makes a
        // reader of the journal cross the end of the ring.
        journalForward_ = 253;
        journalCount_ = 0;
        // Records are appended oldest first, because AppendRecord keeps the order of the calls and
        // does not sort by time.
        AppendRecord(d, kModuleInput, 0x0001, now - 86400 * 3);
        AppendRecord(d, kModuleInput, 0x0010, now - 86400 * 2);
        AppendRecord(d, kModuleInverter, 0x0004, now - 86400);
        AppendRecord(d, kModuleCharger, 0x0008, now - 7200);
        AppendRecord(d, kModuleOutput, 0x0002, now - 600);
    }

    // Live registers of a read: the clock and the measurements.
    void Refresh(SimDevice& d, uint16_t first, uint16_t count) {
        // The end is exclusive and held in 32 bits, so a range that reaches register 65535 does
        // not wrap to a small number.
        const uint32_t end = uint32_t(first) + count;
        std::lock_guard lock(mutex_);
        const double t = std::chrono::duration<double>(Clock::now() - start_).count();
        // The clock takes two registers. A read that touches either half renews both, so the
        // halves belong to the same second.
        if (first <= kSdi + kSdiClock + 1 && end > kSdi + kSdiClock)
            d.SetRegisters(kSdi + kSdiClock, Pair(clockBase_ + uint32_t(t)));
        // Any overlap with the measurement block recalculates the whole block. A read of the
        // single register just before it ends exactly at kSdm and leaves it alone.
        if (first < kSdm + kTrnSdmCount && end > kSdm) Measure(d, t);
    }

    // A write was stored: a command is executed when it reached register 10.
    void Written(SimDevice& d, uint16_t first, const std::vector<uint16_t>& values) {
        const uint32_t end = uint32_t(first) + values.size();
        if (first <= kSdi + kSdiCommand && end > kSdi + kSdiCommand) {
            // Command and parameter are taken from the stored registers, not from the written
            // values. The parameter may thus come from the same request or from an earlier one. A
            // write of the parameter alone does not start a command.
            const uint16_t code = d.Register(kSdi + kSdiCommand);
            Execute(d, code, PairAt(d, kSdi + kSdiCommandParameter));
        }
    }

    // Settings outside the device's limits are refused with exception 03.
    std::optional<Frame> CheckSettingsWrite(SimDevice& d, const Frame& request) {
        // Bytes 0 to 6 are address, function, first register, register count and byte count; the
        // data start at byte 7. An empty result means that this check raises no objection, which
        // is also the answer for other functions and for frames whose length does not fit the
        // count.
        if (request.size() < 7 || request[1] != kFnWriteMultiple) return std::nullopt;
        const uint16_t first = uint16_t((request[2] << 8) | request[3]);
        const uint16_t count = uint16_t((request[4] << 8) | request[5]);
        if (request.size() != 7u + 2u * count) return std::nullopt;
        for (uint16_t k = 0; k < count; ++k) {
            const uint32_t reg = uint32_t(first) + k;
            // A request may extend beyond the settings block; the registers outside it have no
            // limits here and are passed over.
            if (reg < kSds || reg >= kSds + kTrnSdsCount) continue;
            const uint16_t word = uint16_t(reg - kSds);
            const uint16_t v = uint16_t((request[7 + 2 * k] << 8) | request[8 + 2 * k]);
            const uint16_t lo = d.Register(uint16_t(kSdsMin + word));
            const uint16_t hi = d.Register(uint16_t(kSdsMax + word));
            // Signed words need a signed comparison. Limits of -500 and 1000 are stored as 65036
            // and 1000, and compared as unsigned numbers no value could lie between them.
            const bool isSigned = TrnSdsDescriptors[word].valueType == kTypeS16;
            const bool inside = isSigned ? (int16_t(v) >= int16_t(lo) && int16_t(v) <= int16_t(hi))
                                         : (v >= lo && v <= hi);
            // The first word out of range answers for the whole request, so the words before it
            // are not accepted separately.
            if (!inside) return ExceptionReply(request[0], kFnWriteMultiple, kExIllegalValue);
        }
        return std::nullopt;
    }

private:
    // Derives the measurements from the elapsed seconds t and the status register. The caller must
    // hold the mutex, since the charge cycle and the capacity base are read here and the block is
    // read, changed and written back.
    void Measure(SimDevice& d, double t) {
        const uint16_t status = d.Register(kSdi + kSdiStatus);
        const bool on = status & kUpsStatusOn;
        // A sine around the mean: wave(23000, 300, 60) gives 23000 at t = 0, 23300 at 15 s and
        // 22700 at 45 s.
        auto wave = [t](double mean, double amplitude, double period) {
            return mean + amplitude * std::sin(2 * kPi * t / period);
        };
        // Rounds to the nearest integer and limits the result to the register's range, so a
        // negative value reads 0 instead of wrapping.
        auto u16 = [](double v) { return uint16_t(std::clamp(std::lround(v), 0L, 65535L)); };
        auto s16 = [](double v) { return S16(int(std::lround(v))); };

        const double inV = wave(23000, 300, 60), inI = wave(250, 80, 45);
        const double outV = on ? wave(22990, 40, 50) : 0, outI = on ? wave(180, 60, 40) : 0;
        const double batV = wave(2720, 30, 120), chargeI = on ? wave(500, 100, 90) : 0;

        // Starts from the current block so that words not calculated below survive, among them the
        // format version, the charge mode and the command answer. Without the lock, an answer
        // stored between this read and the final write would be lost.
        std::vector<uint16_t> m = d.Registers(kSdm, kTrnSdmCount);
        m[kSdmOperatingState] = on ? 1 : 0;
        m[10] = status;
        // Alternates every 30 seconds while the unit is on: 1 during seconds 0 to 29, 0 during 30
        // to 59. It stays 0 while the unit is off.
        m[kSdmReleState] = on && (uint64_t(t) / 30) % 2 == 0 ? 1 : 0;
        m[12] = u16(inV);
        m[13] = u16(inI);
        m[14] = u16(inV * inI / 10000);
        // Computed from the unrounded values: 23000 and 250 give 575.
        m[15] = u16(wave(5000, 5, 20));
        m[20] = u16(outV);
        m[21] = u16(outI);
        m[22] = u16(outV * outI / 10000);
        m[23] = on ? 5000 : 0;
        m[26] = on ? 1 : 0;
        m[27] = s16(wave(350, 30, 300));
        m[32] = u16(outV);
        m[33] = u16(outI);
        m[34] = u16(outV * outI / 10000);
        m[35] = on ? 5000 : 0;
        m[38] = u16(outI / 10);

        // The charge cycle: stage 3 and 4 for three minutes each, then the
        // buffer stage.
        const double minutes = std::chrono::duration<double>(Clock::now() - cycleStart_).count() / 60;
        const uint16_t stage = minutes < 3 ? 3 : minutes < 6 ? 4 : 7;
        const double stageStart = stage == 3 ? 0 : stage == 4 ? 3 : 6;
        m[kSdmChargeStage] = stage;
        // Word 49 counts minutes within the stage, word 50 minutes since the cycle began, both
        // rounded. At 4.4 minutes the stage is 4 and they read 1 and 4.
        m[49] = u16(minutes - stageStart);
        m[50] = u16(minutes);
        m[44] = s16(wave(250, 20, 600));
        m[45] = s16(wave(400, 30, 240));
        // Counters in mA*h, low word first.
        auto putPair = [&m](size_t at, uint32_t v) {
            m[at] = uint16_t(v & 0xFFFF);
            m[at + 1] = uint16_t(v >> 16);
        };
        putPair(52, uint32_t(t * 3));
        putPair(54, uint32_t(t / 10));
        putPair(56, absoluteBase_ + uint32_t(t * 3));
        // Rises by 2 per minute from 80 and stops at 100 after ten minutes. A new charge cycle
        // sets it back to 80.
        m[58] = uint16_t(std::min(100.0, 80 + minutes * 2));
        m[60] = u16(batV);
        m[61] = u16(chargeI);
        // Words 61 and 62 exclude each other: the first is nonzero only with the unit on, the
        // second only with it off.
        m[62] = on ? 0 : u16(wave(300, 50, 30));
        d.SetRegisters(kSdm, m);
    }

    // Works on a local copy of the status, writes it back once at the end and then stores the
    // answer. The outcome counts as done unless a case says otherwise. The lock is held throughout
    // and is not recursive, so nothing called from here may take it again.
    void Execute(SimDevice& d, uint16_t code, uint32_t parameter) {
        std::lock_guard lock(mutex_);
        uint16_t status = d.Register(kSdi + kSdiStatus);
        const bool protectedMode = status & kUpsStatusProtected;
        uint16_t report = kReportDone;
        switch (code) {
        case kUpsCmdNone: report = kReportNone; break;
        case kUpsCmdSaveSettings:
        case kUpsCmdSaveRs485:
            report = protectedMode ? kReportDone : kReportError;
            break;
        case kUpsCmdSetDateTime: {
            const double t = std::chrono::duration<double>(Clock::now() - start_).count();
            // Stores the base so that base plus elapsed seconds equals the new time. Setting 1000
            // at 40 s stores 960, and a read at 45 s returns 1005. If the parameter is smaller
            // than the elapsed time, the unsigned subtraction wraps and the later addition wraps
            // back.
            clockBase_ = parameter - uint32_t(t);
            break;
        }
        case kUpsCmdClearJournal:
            if (protectedMode)
                ClearJournal(d);
            else
                report = kReportError;
            break;
        case kUpsCmdPasswordIn:
            if (parameter == password_)
                status |= kUpsStatusProtected;
            else
                report = kReportError;
            break;
        case kUpsCmdPasswordOut: status &= uint16_t(~kUpsStatusProtected); break;
        case kUpsCmdPasswordNew:
            if (protectedMode)
                password_ = parameter;
            else
                report = kReportError;
            break;
        case kUpsCmdNewChargeCycle: cycleStart_ = Clock::now(); break;
        case kUpsCmdSwitchOn:
            status = uint16_t((status | kUpsStatusOn) & ~kUpsStatusSleep);
            break;
        case kUpsCmdSwitchOff:
            // The sleep bit set here is what allows the settings to be cleared afterwards;
            // switching on removes it again.
            status = uint16_t((status & ~kUpsStatusOn) | kUpsStatusSleep);
            AppendRecord(d, kModuleOutput, 0x0001, DeviceSecondsNow());
            break;
        case kUpsCmdCapacityZero: absoluteBase_ = 0; break;
        case kUpsCmdSerialNumber: d.SetRegisters(kSdi + kSdiSerialNumber, Pair(parameter)); break;
        case kUpsCmdClearAllSettings:
            // Restores the start values only; the limit blocks are left as they are.
            if (status & kUpsStatusSleep)
                d.SetRegisters(kSds, StartSettings().value);
            else
                report = kReportError;
            break;
        default: report = kReportUnsupported; break;   // reserves and unknown codes
        }
        d.SetRegister(kSdi + kSdiStatus, status);
        // The answer repeats the code beside the outcome, for refused and unknown codes too, so a
        // master can tell which command it belongs to.
        d.SetRegisters(kSdm + kSdmCommandAnswer, {code, report});
    }

    // Journal ring: header words, then 256 records of four words.
    void AppendRecord(SimDevice& d, uint16_t module, uint16_t alarm, uint32_t seconds) {
        if (journalCount_ == 0) {
            journalLast_ = journalForward_;
        } else {
            journalLast_ = uint16_t((journalLast_ + 1) & 0xFF);
            // Tests the count before it is raised: the 256th record still fills a free slot, while
            // the next one overwrites the oldest and moves the start on. In a full ring starting
            // at 253 the last record is in 252; the new one goes to 253 and the start becomes 254.
            if (journalCount_ == kSdlaRecords) journalForward_ = uint16_t((journalForward_ + 1) & 0xFF);
        }
        journalCount_ = uint16_t(std::min<int>(journalCount_ + 1, kSdlaRecords));
        const std::vector<uint16_t> when = Pair(seconds);
        d.SetRegisters(uint16_t(kSdla + kSdlaHeaderWords + 4 * journalLast_), {module, alarm, when[0], when[1]});
        d.SetRegisters(kSdla, {journalCount_, journalForward_, journalLast_, 0});
    }

    // Zeroes the header along with the records, and the next record goes to slot 0. Like
    // AppendRecord it relies on the caller's lock.
    void ClearJournal(SimDevice& d) {
        journalCount_ = journalForward_ = journalLast_ = 0;
        d.SetRegisters(kSdla, std::vector<uint16_t>(kTrnSdlaCount, 0));
    }

    const uint16_t address_;
    // Guards the time bases, the password and the journal fields once the hooks are active.
    // CheckSettingsWrite does without it because it reads device registers only.
    std::mutex mutex_;
    // Elapsed time comes from the steady clock, so a change of the computer's clock makes neither
    // the measurements nor the device clock jump.
    const Clock::time_point start_ = Clock::now();
    Clock::time_point cycleStart_ = Clock::now();
    uint32_t clockBase_ = DeviceSecondsNow();
    uint32_t absoluteBase_ = 150000;
    uint32_t password_ = kStartPassword;
    uint16_t journalCount_ = 0;
    // Slot of the oldest record; journalLast_ is the slot of the newest. Both say something only
    // while journalCount_ is above 0.
    uint16_t journalForward_ = 0;
    uint16_t journalLast_ = 0;
};

}  // namespace

// The order matters: the blocks are added before Start fills them, and the hooks come last because
// Start works without the lock. The hooks share ownership of the state and keep it alive. They
// receive the device as an argument; capturing its shared pointer would make the device own itself
// and never be freed.
std::shared_ptr<SimDevice> MakeUpsDevice(uint8_t address) {
    auto device = std::make_shared<SimDevice>(address);
    device->AddBlocks(kTrnBlocks, kTrnBlockCount);
    auto state = std::make_shared<TUpsState>(address);
    state->Start(*device);
    device->SetReadHook([state](SimDevice& d, uint16_t first, uint16_t count) { state->Refresh(d, first, count); });
    device->SetWriteHook([state](SimDevice& d, uint16_t first, const std::vector<uint16_t>& values) {
        state->Written(d, first, values);
    });
    device->SetFunctionHook([state](SimDevice& d, const Frame& request) { return state->CheckSettingsWrite(d, request); });
    return device;
}

// The kinds this file simulates on the line.
void AddTwins_ups(TwinKinds& kinds) {
    kinds["ups"] = MakeUpsDevice;
}

}  // namespace kelvora::devsim
