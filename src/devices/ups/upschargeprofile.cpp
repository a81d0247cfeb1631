// Charge-profile rules of the UPS: the battery profile table by group and
// stage, the stage tabs, the derived words, clamps, limits, carry-over and
// the factory settings.
#include "devices/ups/upschargeprofile.h"

#include <algorithm>

#include "devices/ups/trntexts.h"

namespace kelvora {

namespace w = trn::word;
namespace f = trn::stage;

// The accepted battery voltage codes. Zero is one of them, so an image filled with zeros passes
// the check.
const std::array<uint16_t, 21> kTrnBattVoltageCodes = {0,   12,  24,  36,  48,   60,   96,   120,  240,  270, 360,
                                                       480, 600, 720, 960, 1100, 1250, 2200, 2500, 4400, 6000};
// Eight codes for six groups: TRAC and LI each have a plain and a user code that share one
// profile.
const std::array<uint16_t, 8> kTrnBattTypeCodes = {kUpsBattGel,      kUpsBattAgm,      kUpsBattFlooded, kUpsBattUserAcid,
                                                   kUpsBattTrac,     kUpsBattUserTrac, kUpsBattLi,      kUpsBattUserLi};

namespace {

using S = TUpsStageProfile;

// Acid presets: Descript, current factor of the capacity and its range,
// voltage, time; their voltage and time have no ranges (the stages are
// locked).
constexpr S Preset(uint16_t descript, uint16_t factor, uint16_t cMin, uint16_t cMax, uint16_t voltage, uint16_t time) {
    // The current is a factor here, not a value: TrnLoadDefaultStage multiplies it by the capacity
    // and then clamps the product to cMin..cMax.
    return S{descript, factor, cMin, cMax, voltage, 0, 0, time, 0, 0, 0};
}
// The current is the value itself and does not depend on the capacity. All ranges are filled in,
// because the stage limits of these groups are read from here.
constexpr S User(uint16_t descript, uint16_t current, uint16_t cMin, uint16_t cMax, uint16_t voltage, uint16_t vMin,
                 uint16_t vMax, uint16_t time, uint16_t tMin, uint16_t tMax, uint16_t tStep) {
    return S{descript, current, cMin, cMax, voltage, vMin, vMax, time, tMin, tMax, tStep};
}

}  // namespace

// Indexed by the numeric value of TUpsBattGroup, so the order of the groups must match that
// enumeration. Each group holds its five stages, then the smallest and largest capacity. The
// preset capacities keep the stage current within its range: 15 x 330 is 4950 for GEL, and 20 x
// 250 and 10 x 500 are both 5000 for AGM and FLOODED. The user groups have equal bounds, which
// leaves one capacity.
const std::array<TUpsGroupProfile, kUpsBattGroupCount> UpsBatteryProfileTable = {{
    // GEL
    {{{Preset(0xC000, 15, 100, 5000, 1420, 720), Preset(0xC000, 15, 100, 5000, 1420, 720),
       Preset(0x4000, 5, 100, 5000, 1200, 3), Preset(0xE000, 0, 0, 0, 1200, 3),
       Preset(0x4000, 1, 100, 5000, 1340, 0)}},
     50,
     330},
    // AGM
    {{{Preset(0xC000, 20, 100, 5000, 1450, 540), Preset(0xC000, 20, 100, 5000, 1450, 540),
       Preset(0x4000, 5, 100, 5000, 1200, 3), Preset(0xE000, 0, 0, 0, 1200, 3),
       Preset(0x4000, 1, 100, 5000, 1360, 0)}},
     50,
     250},
    // FLOODED
    {{{Preset(0xC000, 10, 100, 5000, 1440, 720), Preset(0xC000, 10, 100, 5000, 1440, 720),
       Preset(0x4000, 5, 100, 5000, 1200, 3), Preset(0xE000, 0, 0, 0, 1200, 3),
       Preset(0x4000, 2, 100, 5000, 1360, 0)}},
     50,
     500},
    // User ACID
    {{{User(0x0000, 500, 100, 5000, 1420, 1000, 1700, 720, 30, 960, 10),
       User(0x0000, 500, 100, 5000, 1420, 1000, 1700, 720, 30, 960, 10),
       User(0x0000, 100, 100, 5000, 1200, 1000, 1700, 3, 1, 120, 1),
       User(0xE000, 0, 0, 0, 1200, 1150, 1260, 3, 1, 5, 10),
       User(0x0000, 100, 100, 5000, 1340, 1000, 1700, 0, 0, 1440, 10)}},
     50,
     50},
    // TRAC
    {{{User(0x8000, 1000, 100, 5000, 1440, 1000, 1600, 480, 30, 960, 10),
       User(0x8000, 1000, 100, 5000, 1440, 1000, 1600, 480, 30, 960, 10),
       User(0xE000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),
       User(0x8000, 500, 100, 3000, 1590, 1000, 1700, 480, 30, 480, 10),
       User(0x0000, 100, 100, 1000, 1200, 1000, 1700, 0, 0, 960, 10)}},
     330,
     330},
    // LI
    {{{User(0x8000, 1000, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10),
       User(0x8000, 1000, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10),
       User(0x8000, 700, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10),
       User(0x8000, 700, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10),
       User(0x0000, 100, 100, 4900, 1480, 1000, 1700, 0, 0, 1440, 10)}},
     380,
     380},
}};

namespace {

// Gives null for None, which has no row in the table, so callers must test the result before using
// it.
const TUpsGroupProfile* GroupProfile(TUpsBattGroup group) {
    return group == TUpsBattGroup::None ? nullptr : &UpsBatteryProfileTable[size_t(group)];
}

// Takes a 32-bit value so that a product too large for a word is clamped and not cut off: 70000
// against 100..5000 gives 5000, where a 16-bit argument would have arrived as 4464.
uint16_t Clamp16(uint32_t value, uint16_t lo, uint16_t hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return uint16_t(value);
}

// A 32-bit bound into a 16-bit limit word.
uint16_t Saturate16(int32_t value) { return uint16_t(std::clamp<int32_t>(value, 0, 0xFFFF)); }

// Stages count from 1 here, while the image is addressed by slot, which is two higher: stage 1 is
// slot 3 and stage 5 is slot 7. The result refers into the image, so assigning to it edits the
// image.
uint16_t& StageField(TTrnSettingsImage& image, uint16_t stageNumber, uint16_t field) {
    return image[TrnStageWord(uint16_t(stageNumber + 2), field)];
}
// The reading counterpart for a constant image; it returns a copy of the word.
uint16_t StageField(const TTrnSettingsImage& image, uint16_t stageNumber, uint16_t field) {
    return image[TrnStageWord(uint16_t(stageNumber + 2), field)];
}

// Cut-off range 100..max(reference - 100, 100), then the cut-off clamped.
void CutOffStep(TTrnSettingsImage& image, uint16_t referenceStage, TUpsProfileLimits& limits) {
    // A reference current of 1000 allows a cut-off of 100..900, so a stored 950 becomes 900. A
    // reference of 150 would give 50, and the range closes to 100..100. The signed arithmetic
    // matters for references below 100.
    const int32_t bound = int32_t(StageField(image, referenceStage, f::kCurrent1)) - 100;
    limits.chargeCurrentOffMin = kTrnChargeCurrentOffFloor;
    limits.chargeCurrentOffMax = Saturate16(std::max<int32_t>(bound, kTrnChargeCurrentOffFloor));
    image[w::kChargeCurrentOff] =
        Clamp16(image[w::kChargeCurrentOff], limits.chargeCurrentOffMin, limits.chargeCurrentOffMax);
}

// The slot behind each tab. The acid types show stages 1, 2 and 5, TRAC shows 1, 4 and 5, and LI
// shows 1, 3 and 5. The tied stages without a tab, such as TRAC stage 2 and LI stages 2 and 4, get
// their values from the carry-over functions below.
constexpr std::array<uint16_t, kTrnStageTabs> kAcidSlots = {3, 4, 7};
constexpr std::array<uint16_t, kTrnStageTabs> kTracSlots = {3, 6, 7};
constexpr std::array<uint16_t, kTrnStageTabs> kLiSlots = {3, 5, 7};
// One mask per tab, in tab order; the editor enables a field only when its bit is set.
constexpr std::array<uint16_t, kTrnStageTabs> kAllFieldsMasks = {0x19F, 0x19F, 0x19F};
// The second LI tab differs from the other two in one bit, 0x004.
constexpr std::array<uint16_t, kTrnStageTabs> kLiMasks = {0x18F, 0x18B, 0x18F};

// A word index and its value, so that the table needs entries only for the words that are not
// zero.
struct TDefaultWord {
    uint16_t word;
    uint16_t value;
};

// Factory values of the settings block; every other word is 0.
constexpr TDefaultWord kDefaultSettings[] = {
    {0, 31},      // ControlMode
    {1, 31},      // AutorestartMode
    {2, 63},      // InputAC_SafetyStatus_0_Shdn
    {3, 63},      // InputAC_SafetyStatus_0_Log
    {5, 255},     // Inverter_SafetyStatus_0_Shdn
    {6, 255},     // Inverter_SafetyStatus_0_Log
    {11, 31},     // Charger_SafetyStatus_0_Shdn
    {12, 31},     // Charger_SafetyStatus_0_Log
    {16, 22000},  // InverterVoltage
    {17, 700},    // InverterCurrent
    {18, 5000},   // InverterFreq
    {19, 1000},   // InverterCurrentMax
    {20, 5},      // InverterCurrentMaxTime
    {21, 100},    // InverterCurrentMaxTimeRecovery
    {22, 8},      // InverterCurrentMaxAttempts
    {24, 1500},   // InverterOverLoad
    {25, 100},    // InverterOverLoadTime
    {26, 100},    // InverterOverLoadTimeRecovery
    {27, 8},      // InverterOverLoadAttempts
    {28, 100},    // InverterShortLoadTimeRecovery
    {29, 4},      // InverterShortLoadAttempts
    {32, 700},    // InverterOverTemp
    {33, 100},    // InverterOverTempTime
    {34, 600},    // InverterOverTempRecovery
    {35, 100},    // InverterOverTempTimeRecovery
    {40, 100},    // SoftstartDuration
    {41, 15},     // StandbyLevel
    {42, 5},      // StandbyPeriod
    {43, 10},     // StandbyTimeReturn
    {44, 700},    // InputAC_CurrentLimit
    {48, 17500},  // InputAC_UV_Trh
    {49, 18500},  // InputAC_UV_Recovery
    {50, 24500},  // InputAC_OV_Trh
    {51, 23500},  // InputAC_OV_Recovery
    {52, 100},    // InputAC_UV_OV_Time
    {53, 1000},   // InputAC_UV_OV_TimeRecovery
    {56, 4500},   // InputAC_FreqLow
    {57, 5500},   // InputAC_FreqHight
    {58, 100},    // InputAC_FreqTimeTrh
    {59, 1000},   // InputAC_FreqTimeRecovery
    {64, 1150},   // Battery_UV_TrhWoLoad
    {65, 1100},   // Battery_UV_TrhFullLoad
    {66, 1200},   // Battery_UV_Recovery
    {68, 1000},   // Battery_UV_TimeTrh
    {69, 2000},   // Battery_UV_TimeRecovery
    {72, 1550},   // Battery_OV_Trh
    {73, 1480},   // Battery_OV_Recovery
    {74, 500},    // Battery_OV_TimeTrh
    {75, 2000},   // Battery_OV_TimeRecovery
    {81, 100},    // Battery_UTC_Recovery
    {83, 100},    // Battery_UTD_Recovery
    {84, 500},    // Battery_OT_Trh
    {85, 450},    // Battery_OT_Recovery
    {86, 2},      // Battery_UT_OT_Time
    {w::kTypeBattVoltage, 120},
    {w::kTypeBatt, 0},
    {w::kCapacityBatt, 100},
    {w::kChargeCurrentMax, 1000},
    {w::kChargeTimeMax, 0},
    {w::kChargeCurrentOff, 200},
    {w::kChargeCurrentOffTime, 30},
    {w::kChargeVoltageRecom, 1050},
    {w::kChargeVoltageRecomTime, 30},
};

// Factory stage records: Descript, Current_1, Voltage_1, TimeStage, DurationPass.
struct TDefaultStage {
    // The order differs from the profile table: plain values without ranges, and the pass duration
    // at the end.
    uint16_t descript, current, voltage, time, durationPass;
};
// Written as they stand, without the profile rules. Stage 1 gets 1000 here, while the GEL profile
// at a capacity of 100 would give 15 x 100 = 1500, so loading the factory settings and building a
// default profile lead to different stages.
constexpr TDefaultStage kDefaultStages[kTrnStageCount] = {
    {0xD000, 1000, 1420, 240, 30}, {0xC800, 1000, 1420, 240, 30}, {0xE000, 0, 1200, 0, 0},
    {0xE000, 0, 1200, 0, 0},       {0x4800, 500, 1340, 0, 0},
};

constexpr uint16_t kDefaultAddress = 8;
constexpr uint16_t kDefaultBaudCode = 4;
constexpr uint16_t kDefaultFormat = 0;

}  // namespace

// Folds the type codes into the groups that the profile, tab and carry-over rules work with. An
// unknown code becomes None, for which there is no profile and no stage list.
TUpsBattGroup TrnBattGroup(uint16_t typeCode) {
    switch (typeCode) {
    case kUpsBattGel: return TUpsBattGroup::Gel;
    case kUpsBattAgm: return TUpsBattGroup::Agm;
    case kUpsBattFlooded: return TUpsBattGroup::Flooded;
    case kUpsBattUserAcid: return TUpsBattGroup::UserAcid;
    case kUpsBattTrac:
    case kUpsBattUserTrac: return TUpsBattGroup::Trac;
    case kUpsBattLi:
    case kUpsBattUserLi: return TUpsBattGroup::Li;
    default: return TUpsBattGroup::None;
    }
}

// True for the groups whose stage currents scale with the capacity. User ACID is left out because
// its currents are absolute values.
bool TrnIsAcidPreset(TUpsBattGroup group) {
    return group == TUpsBattGroup::Gel || group == TUpsBattGroup::Agm || group == TUpsBattGroup::Flooded;
}

bool TrnIsBattVoltageCode(uint16_t code) {
    return std::find(kTrnBattVoltageCodes.begin(), kTrnBattVoltageCodes.end(), code) != kTrnBattVoltageCodes.end();
}

// Accepts exactly the codes TrnBattGroup knows, so a new type has to be added to that switch and
// not just to kTrnBattTypeCodes.
bool TrnIsBattTypeCode(uint16_t code) { return TrnBattGroup(code) != TUpsBattGroup::None; }

// Fills the list for the type in typeBatt. The results are cleared first, so an unknown type
// leaves an empty list and not the previous one. The chosen voltage code and tab index are left
// alone, and resetting the tab is up to the caller. The slot and mask pointers refer to constants
// of this file and are not owned by the list.
bool TrnGetStageList(TUpsStageList& list) {
    list.count = 0;
    list.stageSlots = nullptr;
    list.masks = nullptr;
    list.family = nullptr;
    list.flags = 0;
    switch (TrnBattGroup(list.typeBatt)) {
    case TUpsBattGroup::Gel:
    case TUpsBattGroup::Agm:
    case TUpsBattGroup::Flooded:
        list.stageSlots = &kAcidSlots;
        list.masks = &kAllFieldsMasks;
        list.family = &TrnStageNamesAcid();
        list.flags = kTrnStageListCapacityEditable;
        break;
    case TUpsBattGroup::UserAcid:
        list.stageSlots = &kAcidSlots;
        list.masks = &kAllFieldsMasks;
        list.family = &TrnStageNamesAcid();
        break;
    case TUpsBattGroup::Trac:
        list.stageSlots = &kTracSlots;
        list.masks = &kAllFieldsMasks;
        list.family = &TrnStageNamesTrac();
        break;
    case TUpsBattGroup::Li:
        list.stageSlots = &kLiSlots;
        list.masks = &kLiMasks;
        list.family = &TrnStageNamesLi();
        break;
    case TUpsBattGroup::None: return false;
    }
    // Set only once a group has matched, so a count above zero means that the slot, mask and name
    // pointers are set.
    list.count = kTrnStageTabs;
    return true;
}

// One list for the whole program, created on the first call. The callers share it by reference, so
// a change made by one is seen by the others.
TUpsStageList& TrnStageList() {
    static TUpsStageList list;
    return list;
}

// Shared in the same way as the stage list. The limits stay until a build or carry-over function
// replaces them.
TUpsProfileLimits& TrnProfileLimits() {
    static TUpsProfileLimits limits;
    return limits;
}

// A refused code leaves the word in the image as it was.
bool TrnSetTypeBattVoltage(TTrnSettingsImage& image, uint16_t code) {
    if (!TrnIsBattVoltageCode(code)) return false;
    image[w::kTypeBattVoltage] = code;
    return true;
}

// As with the voltage, a refused code keeps the old type, and functions that read the type from
// the image go on using that one.
bool TrnSetTypeBatt(TTrnSettingsImage& image, uint16_t code) {
    if (!TrnIsBattTypeCode(code)) return false;
    image[w::kTypeBatt] = code;
    return true;
}

// Takes the largest current of the stages that are on. A stage switched off is skipped even if its
// current is the highest, and with all stages off the result is 0.
bool TrnComputeChargeCurrentMax(TTrnSettingsImage& image) {
    uint16_t largest = 0;
    for (uint16_t n = 1; n <= kTrnStageCount; ++n) {
        if (StageField(image, n, f::kDescript) & kTrnStageOff) continue;
        largest = std::max(largest, StageField(image, n, f::kCurrent1));
    }
    image[w::kChargeCurrentMax] = largest;
    return true;
}

// Adds up the times of the stages that are on. One such stage with a time of 0 makes the whole
// result 0, whatever the others hold: with all five on, 720 four times and 60 give 2940, but 720
// four times and 0 give 0.
bool TrnComputeChargeTimeMax(TTrnSettingsImage& image) {
    uint32_t total = 0;
    for (uint16_t n = 1; n <= kTrnStageCount; ++n) {
        if (StageField(image, n, f::kDescript) & kTrnStageOff) continue;
        const uint16_t time = StageField(image, n, f::kTimeStage);
        if (time == 0) {
            total = 0;
            break;
        }
        total += time;
    }
    // The sum is kept in 32 bits and stops at 65535, as wrapping round would store a short time
    // for a long charge.
    image[w::kChargeTimeMax] = uint16_t(std::min<uint32_t>(total, 0xFFFF));
    return true;
}

// The highest cut-off current for the type in the image. Presets derive it from the capacity, the
// user groups from one reference stage less 100: stage 2 for User ACID, 4 for TRAC and 3 for LI.
// With 700 in LI stage 3 the bound is 600. The result is signed because a reference below 100
// makes it negative.
bool TrnChargeCurrentOffBound(const TTrnSettingsImage& image, int32_t& bound) {
    const TUpsBattGroup group = TrnBattGroup(image[w::kTypeBatt]);
    switch (group) {
    case TUpsBattGroup::Gel:
    case TUpsBattGroup::Agm:
    case TUpsBattGroup::Flooded: bound = int32_t(image[w::kCapacityBatt]) * kTrnCutOffFactor; return true;
    case TUpsBattGroup::UserAcid: bound = int32_t(StageField(image, 2, f::kCurrent1)) - 100; return true;
    case TUpsBattGroup::Trac: bound = int32_t(StageField(image, 4, f::kCurrent1)) - 100; return true;
    case TUpsBattGroup::Li: bound = int32_t(StageField(image, 3, f::kCurrent1)) - 100; return true;
    case TUpsBattGroup::None: break;
    }
    // Without a known type there is no bound; callers must go by the return value and not by this
    // zero.
    bound = 0;
    return false;
}

bool TrnClampChargeCurrentOff(TTrnSettingsImage& image) {
    int32_t bound = 0;
    // An unknown type is no failure here: the cut-off is left as it is.
    if (!TrnChargeCurrentOffBound(image, bound)) return true;
    uint16_t& value = image[w::kChargeCurrentOff];
    // The floor is tested first, so a value of 50 becomes the floor without looking at the bound.
    // In the other branch the bound is smaller than a 16-bit value, so the cast back cannot cut it
    // off.
    if (value < kTrnChargeCurrentOffFloor) {
        value = kTrnChargeCurrentOffFloor;
    } else if (int32_t(value) > bound) {
        // A reference stage current below 100 (never offered by the editor,
        // but possible from the device or a file) gives a negative bound:
        // the cut-off stays at the floor.
        value = bound < 0 ? kTrnChargeCurrentOffFloor : uint16_t(bound);
    }
    return true;
}

// The voltage is clamped into its range, but the time that goes with it is replaced by the fixed
// value whatever it was before.
bool TrnClampChargeVoltageRecom(TTrnSettingsImage& image) {
    image[w::kChargeVoltageRecom] =
        Clamp16(image[w::kChargeVoltageRecom], kTrnChargeVoltageRecomMin, kTrnChargeVoltageRecomMax);
    image[w::kChargeVoltageRecomTime] = kTrnChargeVoltageRecomTime;
    return true;
}

// Writes one stage from the table, using the type and, for the presets, the capacity already in
// the image; both must be stored before the call. An unknown type or a slot that is not a stage
// returns false and changes nothing.
bool TrnLoadDefaultStage(TTrnSettingsImage& image, uint16_t slot) {
    const TUpsBattGroup group = TrnBattGroup(image[w::kTypeBatt]);
    const TUpsGroupProfile* profile = GroupProfile(group);
    if (!profile || !TrnIsStageSlot(slot)) return false;
    const TUpsStageProfile& s = profile->stages[slot - kTrnFirstStageSlot];
    image[TrnStageWord(slot, f::kDescript)] = s.descript;
    image[TrnStageWord(slot, f::kVoltage1)] = s.voltage;
    image[TrnStageWord(slot, f::kTimeStage)] = s.time;
    image[TrnStageWord(slot, f::kDurationPass)] = kTrnDefaultDurationPass;
    // Widened before multiplying, because a capacity read from elsewhere can push the product past
    // 16 bits.
    const uint32_t current = TrnIsAcidPreset(group) ? uint32_t(s.current) * image[w::kCapacityBatt] : s.current;
    // GEL stage 5 has factor 1, so a capacity of 50 gives 50, which is raised to 100. The stages
    // with a range of 0..0 end up with a current of 0.
    image[TrnStageWord(slot, f::kCurrent1)] = Clamp16(current, s.currentMin, s.currentMax);
    return true;
}

// The order matters: the stage loader reads the type from the image, the two totals need the
// loaded stages, and the cut-off clamp needs the stage currents or the capacity. The result is
// false if either code was refused, but the remaining steps still run with whatever the image then
// holds.
bool TrnBuildDefaultProfile(TTrnSettingsImage& image, uint16_t voltageCode, uint16_t typeCode) {
    bool accepted = TrnSetTypeBattVoltage(image, voltageCode);
    // The call stands before the && so that the type is stored even when the voltage code was
    // refused.
    accepted = TrnSetTypeBatt(image, typeCode) && accepted;
    for (uint16_t slot = kTrnFirstStageSlot; slot <= kTrnLastStageSlot; ++slot) TrnLoadDefaultStage(image, slot);
    TrnComputeChargeCurrentMax(image);
    TrnComputeChargeTimeMax(image);
    TrnClampChargeCurrentOff(image);
    TrnClampChargeVoltageRecom(image);
    return accepted;
}

// Replaces the whole settings image, the battery words and all stages included. The largest
// current and the total time come from the table and are not computed from the stages.
bool TrnLoadDefaultSettings(TTrnSettingsImage& image) {
    // Clears first, since the table leaves out the words whose factory value is 0.
    image.fill(0);
    for (const TDefaultWord& d : kDefaultSettings) image[d.word] = d.value;
    for (uint16_t n = 1; n <= kTrnStageCount; ++n) {
        const TDefaultStage& s = kDefaultStages[n - 1];
        StageField(image, n, f::kDescript) = s.descript;
        StageField(image, n, f::kCurrent1) = s.current;
        StageField(image, n, f::kVoltage1) = s.voltage;
        StageField(image, n, f::kTimeStage) = s.time;
        StageField(image, n, f::kDurationPass) = s.durationPass;
    }
    return true;
}

// Sets these three words only; any other word of the link image keeps its value.
bool TrnLoadDefaultLinkSettings(TTrnLinkImage& image) {
    image[trn::link::kAddress] = kDefaultAddress;
    image[trn::link::kBaudCode] = kDefaultBaudCode;
    image[trn::link::kFormat] = kDefaultFormat;
    return true;
}

// Copies the capacity range of the group. For an unknown type the earlier limits stay, unlike the
// cut-off limits below, which go to zero.
bool TrnBuildCapacityBattLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    if (const TUpsGroupProfile* profile = GroupProfile(TrnBattGroup(image[w::kTypeBatt]))) {
        limits.capacityMin = profile->capacityMin;
        limits.capacityMax = profile->capacityMax;
    }
    return true;
}

// Builds the range without touching the cut-off value itself; TrnClampChargeCurrentOff does that.
// An unknown type gives 0..0.
bool TrnBuildChargeCurrentOffLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    int32_t bound = 0;
    if (!TrnChargeCurrentOffBound(image, bound)) {
        limits.chargeCurrentOffMin = 0;
        limits.chargeCurrentOffMax = 0;
        return true;
    }
    limits.chargeCurrentOffMin = kTrnChargeCurrentOffFloor;
    // A bound below the floor closes the range to the floor alone, and one above 65535 stops
    // there, so the maximum never falls below the minimum.
    limits.chargeCurrentOffMax = Saturate16(std::max<int32_t>(bound, kTrnChargeCurrentOffFloor));
    return true;
}

namespace {
// The user groups' stage ranges; the presets' and other codes' stay as they are.
template <typename Fill>
bool BuildStageLimits(const TTrnSettingsImage& image, Fill fill) {
    // Shared walk over the five stages for the three functions below, each of which passes in the
    // fields it copies. Index 0 is stage 1, both in the table and in the limits.
    const TUpsBattGroup group = TrnBattGroup(image[w::kTypeBatt]);
    const TUpsGroupProfile* profile = GroupProfile(group);
    // For presets and unknown types nothing is written, so the limits may still be those of the
    // type chosen before.
    if (!profile || TrnIsAcidPreset(group)) return true;
    for (size_t i = 0; i < kTrnStageCount; ++i) fill(i, profile->stages[i]);
    return true;
}
}  // namespace

// Gives the full table range of each stage. Ranges that depend on another stage's current have to
// be narrowed again after this call.
bool TrnBuildStageCurrent1Limits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    return BuildStageLimits(image, [&](size_t i, const TUpsStageProfile& s) {
        limits.current1Min[i] = s.currentMin;
        limits.current1Max[i] = s.currentMax;
    });
}

bool TrnBuildStageVoltage1Limits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    return BuildStageLimits(image, [&](size_t i, const TUpsStageProfile& s) {
        limits.voltage1Min[i] = s.voltageMin;
        limits.voltage1Max[i] = s.voltageMax;
    });
}

// The step belongs to the range: User ACID stage 3 moves by 1 within 1..120, while its stage 1
// moves by 10 within 30..960.
bool TrnBuildStageTimeStageLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    return BuildStageLimits(image, [&](size_t i, const TUpsStageProfile& s) {
        limits.timeStageMin[i] = s.timeMin;
        limits.timeStageMax[i] = s.timeMax;
        limits.timeStageStep[i] = s.timeStep;
    });
}

namespace {
// LI: stage 5's range follows stage 3 (100..max(stage 3 - 100, 100)), and its
// current is clamped into it.
void LiStage5FromStage3(TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    // With 700 in stage 3 the range becomes 100..600, and a stage 5 current of 650 is lowered to
    // 600. Stage 3 must have its final value before this runs.
    const int32_t top = int32_t(StageField(image, 3, f::kCurrent1)) - 100;
    limits.current1Min[4] = kTrnChargeCurrentOffFloor;
    limits.current1Max[4] = Saturate16(std::max<int32_t>(top, kTrnChargeCurrentOffFloor));
    uint16_t& stage5 = StageField(image, 5, f::kCurrent1);
    stage5 = Clamp16(stage5, limits.current1Min[4], limits.current1Max[4]);
}
}  // namespace

// Called after the edited current has been stored. The slot names the stage that was edited, and
// combinations not listed here carry nothing over. Besides the image it updates the limits that
// follow from the new current, and the cut-off comes last because it depends on a stage that may
// just have changed.
bool TrnPropagateStageCurrent1(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot, TUpsProfileLimits& limits) {
    const TUpsBattGroup group = TrnBattGroup(typeCode);
    const uint16_t stage1 = StageField(image, 1, f::kCurrent1);
    if (group == TUpsBattGroup::Trac && slot == 3) {
        StageField(image, 2, f::kCurrent1) = stage1;
        // Stage 4 restarts at a tenth of stage 1, which drops an earlier edit of it: 2000 gives
        // 200, while 800 would give 80 and is raised to 100. The cut-off range then follows from
        // this new value.
        StageField(image, 4, f::kCurrent1) = std::max<uint16_t>(uint16_t(stage1 / 10), kTrnChargeCurrentOffFloor);
        limits.current1Min[3] = kTrnChargeCurrentOffFloor;
        limits.current1Max[3] = stage1;
        CutOffStep(image, 4, limits);
    } else if (group == TUpsBattGroup::Trac && slot == 6) {
        // An edit of stage 4 itself changes no other stage and only moves the cut-off range.
        CutOffStep(image, 4, limits);
    } else if (group == TUpsBattGroup::Li && slot == 3) {
        StageField(image, 2, f::kCurrent1) = stage1;
        limits.current1Min[2] = kTrnChargeCurrentOffFloor;
        limits.current1Max[2] = stage1;
        uint16_t& stage3 = StageField(image, 3, f::kCurrent1);
        // Stage 3 is lowered to stage 1 if it is above it, but not raised. Setting stage 1 to 500
        // with 700 in stage 3 brings stages 3 and 4 to 500 and limits stage 5 and the cut-off to
        // 400.
        stage3 = std::min(stage3, stage1);
        StageField(image, 4, f::kCurrent1) = stage3;
        LiStage5FromStage3(image, limits);
        CutOffStep(image, 3, limits);
    } else if (group == TUpsBattGroup::Li && slot == 5) {
        // Stage 4 has no tab of its own for LI and copies stage 3, so it must follow each edit of
        // that stage.
        StageField(image, 4, f::kCurrent1) = StageField(image, 3, f::kCurrent1);
        LiStage5FromStage3(image, limits);
        CutOffStep(image, 3, limits);
    } else if (group == TUpsBattGroup::UserAcid && slot == 4) {
        // Stage 2 is the cut-off reference of User ACID; its other stages have no effect on the
        // cut-off.
        CutOffStep(image, 2, limits);
    }
    return true;
}

// Only an edit of stage 1 is carried over: to stage 2 for TRAC, and to stages 2, 3 and 4 for LI.
// Stage 5 keeps its own voltage, and the acid types have no ties.
bool TrnPropagateStageVoltage1(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot) {
    if (slot != 3) return true;
    const TUpsBattGroup group = TrnBattGroup(typeCode);
    const uint16_t stage1 = StageField(image, 1, f::kVoltage1);
    if (group == TUpsBattGroup::Trac) {
        StageField(image, 2, f::kVoltage1) = stage1;
    } else if (group == TUpsBattGroup::Li) {
        for (uint16_t n = 2; n <= 4; ++n) StageField(image, n, f::kVoltage1) = stage1;
    }
    return true;
}

// For LI an edit of stage 1 also overwrites a time entered earlier for stage 3. A later edit of
// stage 3 sets stage 4 with it and leaves stages 1 and 2 alone.
bool TrnPropagateStageTimeStage(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot) {
    const TUpsBattGroup group = TrnBattGroup(typeCode);
    if (group == TUpsBattGroup::Trac && slot == 3) {
        StageField(image, 2, f::kTimeStage) = StageField(image, 1, f::kTimeStage);
    } else if (group == TUpsBattGroup::Li && slot == 3) {
        for (uint16_t n = 2; n <= 4; ++n) StageField(image, n, f::kTimeStage) = StageField(image, 1, f::kTimeStage);
    } else if (group == TUpsBattGroup::Li && slot == 5) {
        StageField(image, 4, f::kTimeStage) = StageField(image, 3, f::kTimeStage);
    }
    return true;
}

}  // namespace kelvora
