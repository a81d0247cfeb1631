/*
 * Builds, checks and edits a battery charger's settings profile, an image of 16-bit words, against
 * one constant table of battery groups, stages and voltages. The type code picks a group and the
 * voltage code a column; the load functions copy defaults from there and the clamp functions pull
 * existing words back into range. Whole-profile calls run these in a set order, because later
 * words are derived from earlier ones: capacity, then stages, then the maxima and the cut-off
 * current. For an editor, the limit getters fill arrays in one shared static record and hand out
 * pointers into it, and the propagate functions carry a change of one stage into the stages and
 * limits that depend on it. Stage numbers run from 1 in the interface and from 0 in the tables.
 */
#include "devices/charger/chargeprofile.h"

#include <algorithm>
#include <initializer_list>

namespace kelvora {

namespace {

namespace w = ferrant::word;
namespace f = ferrant::stage;

constexpr uint16_t kStages = ferrant::kStageCount;

// ---------------------------------------------------------------------------
// The profile table. Per-voltage values are columns 12/24/36/48 V.

using TByVoltage = std::array<uint16_t, 4>;
using TByVoltageS = std::array<int16_t, 4>;
using TStageTable = std::array<TByVoltage, kStages>;      // row = stage - 1
using TStageTableS = std::array<TByVoltageS, kStages>;
using TPerStage = std::array<uint16_t, kStages>;

// The meaning of the two values depends on the table: (pulse, pause) in the pulsePause tables,
// (minimum, maximum) in the ranges. Members default to 0, so an empty {} entry stands for a stage
// without these values, or for the range 0 to 0.
struct TPair {
    uint16_t first = 0;
    uint16_t second = 0;
};
using TStagePairs = std::array<TPair, kStages>;

// Signed twin of TPair for the temperature ranges, whose lower ends can be below zero.
struct TPairS {
    int16_t first = 0;
    int16_t second = 0;
};

// v at 12 V and 2v, 3v, 4v at 24, 36 and 48 V: the values of a stage scale
// with the number of 12 V blocks.
constexpr TByVoltage Xk(uint16_t v) { return {v, uint16_t(2 * v), uint16_t(3 * v), uint16_t(4 * v)}; }
// Signed form of Xk: XkS(-24) gives -24, -48, -72, -96. The casts are needed because 2 * v is an
// int and a braced list refuses the narrowing.
constexpr TByVoltageS XkS(int16_t v) { return {v, int16_t(2 * v), int16_t(3 * v), int16_t(4 * v)}; }
// For values that do not depend on the battery voltage, such as the minimum stage current.
constexpr TByVoltage All(uint16_t v) { return {v, v, v, v}; }

constexpr TByVoltage k0 = All(0);
constexpr TByVoltage k100 = All(100);
constexpr TByVoltageS kS0 = {0, 0, 0, 0};

// Current limits of the charger's power stage by battery voltage.
constexpr TByVoltage kCurrentFirstMax = {8000, 8000, 4000, 4000};   // stage 1 (desulphation)
// The limit falls as the voltage rises, so these columns cannot be written with Xk.
constexpr TByVoltage kCurrentMax = {12000, 10000, 6000, 5000};
// In hundredths of a volt, like the other stage voltages. The 36 V column is 4800, not 3 x 1700 =
// 5100, so the row is spelled out.
constexpr TByVoltage kVoltageMax = {1700, 3400, 4800, 6800};
// Used for traction stages 3 and 4 only. The first three columns are multiples of 1600, but the 48
// V one is 6800, not 6400.
constexpr TByVoltage kVoltageMaxTraction = {1600, 3200, 4800, 6800};

template <typename T>
constexpr std::array<T, kStages> Fill(T v) {
    // The {} matters: before C++20 a constexpr function may not leave a local uninitialised, even
    // if the loop fills it at once.
    std::array<T, kStages> a{};
    for (auto& x : a) x = v;
    return a;
}

// How a group's stages are edited.
enum TKind : uint8_t {
    kFixed,      // GEL, AGM, FLOODED: factory values from the capacity
    kAcid,       // user acid: editable within ranges, pulse and pause too
    kTraction,   // user traction: editable, pulse and pause fixed at 0
    kLithium,    // user lithium: editable, no temperature compensation
};

// Everything known about one battery group. Tables are indexed by stage - 1 and, where the value
// depends on it, by voltage index. A stage the group does not use has 0 as its default and 0 to 0
// as its range, so clamping such a stage writes 0 instead of keeping a stray value. Tables a group
// does not set stay zero through the {} initialisers.
struct TGroupTables {
    TKind kind = kFixed;
    TPerStage descript{};          // A | B | C of the default descriptor
    TPerStage current1{};          // fixed: factor of CapacityBatt; user: the default
    // The only minimum and maximum tables that the fixed groups fill: they bound the product of
    // capacity and factor. For the user groups they bound the value being edited.
    TStageTable current1Min{}, current1Max{};
    TPerStage current2{};
    TStageTable current2Min{}, current2Max{};
    TStageTable voltage1{}, voltage1Min{}, voltage1Max{};
    TStageTableS fTemp{}, fTempMin{}, fTempMax{};
    TStagePairs pulsePause{};                       // default (pulse, pause)
    TStagePairs pulsePauseMin{}, pulsePauseMax{};   // acid only
    TPerStage timeStage{};
    TStagePairs timeStageRange{};                   // (minimum, maximum)
    TPerStage timeStageStep{};
    // The two flags steer only the limit getters. FerrantClampStage goes by kind, so a new group
    // needs both its kind and its flags set to match.
    bool fTempLimits = false;        // the editor gets FTemp ranges
    bool pulsePauseLimits = false;   // the editor gets pulse and pause ranges
};

// Indexes FerrantProfileTable.groups, so the order here must match the initialiser there, and
// kGroupCount must stay last because it sizes that array.
enum TGroup : uint8_t { kGroupGel, kGroupAgm, kGroupFlooded, kGroupAcid, kGroupTraction, kGroupLithium, kGroupCount };

// Shared by the fixed types and the acid group.
constexpr TStageTable kSharedCurrent1Min = {k100, k100, k100, k100, k100, k0, k100, k0, k100, k0, k0, k0};
// Stage 1 has a lower ceiling than the others: 8000 instead of 12000 at 12 V. The k0 entries pair
// with k0 minima and hold those stages at 0.
constexpr TStageTable kSharedCurrent1Max = {kCurrentFirstMax, kCurrentMax, kCurrentMax, kCurrentMax,
                                            kCurrentMax,      k0,          kCurrentMax, k0,
                                            kCurrentMax,      k0,          k0,          k0};
// Stage 9's compensation at 24 V is -36, not 2 x -24.
constexpr TStageTableS kSharedFTemp = {XkS(-24), XkS(-24), XkS(-24), XkS(-24),  XkS(-24),
                                       XkS(-24), XkS(-18), XkS(-18), TByVoltageS{-24, -36, -72, -96},
                                       XkS(-24), XkS(-24), XkS(-24)};
// The first element names its type on purpose. With bare braces it would be taken as the
// initialiser of the whole inner array of std::array, and the entries after it would be too many.
// The other pair tables follow the same pattern.
constexpr TStagePairs kSharedPulsePause = {TPair{30, 90}, {}, {}, {}, {}, {}, {}, {}, TPair{900, 900}, {}, {}, {}};

// One descriptor word per stage. FerrantLoadDefaultStage writes it, while FerrantClampStage leaves
// the image's own word alone.
constexpr TPerStage kDescriptGelAgm = {0x6000, 0x4000, 0xC000, 0xC000, 0x4000, 0xE000,
                                       0x4000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000};

// Sets only what a fixed group needs. The ranges for voltage, compensation, pulse and stage time
// stay zero, which is harmless only because FerrantClampStage reloads fixed stages instead of
// clamping them and the stage limit getters refuse fixed groups.
constexpr TGroupTables FixedGroup(const TPerStage& descript, const TPerStage& factor, const TStageTable& voltage1,
                                  const TPerStage& timeStage) {
    TGroupTables g;
    g.kind = kFixed;
    g.descript = descript;
    g.current1 = factor;
    g.current1Min = kSharedCurrent1Min;
    g.current1Max = kSharedCurrent1Max;
    g.voltage1 = voltage1;
    g.fTemp = kSharedFTemp;
    g.pulsePause = kSharedPulsePause;
    g.timeStage = timeStage;
    g.timeStageStep = Fill<uint16_t>(10);
    return g;
}

// The second list holds current factors, not currents. At the default capacity of 50, stage 3 gets
// 15 x 50 = 750, while stage 2 would get 1 x 50 = 50 and is raised to the minimum of 100.
constexpr TGroupTables kGel = FixedGroup(
    kDescriptGelAgm, {5, 1, 15, 15, 5, 0, 1, 0, 0, 0, 0, 0},
    {Xk(1470), Xk(1200), Xk(1420), Xk(1420), Xk(1200), Xk(1200), Xk(1340), k0, k0, k0, k0, k0},
    {720, 480, 720, 720, 3, 3, 0, 0, 0, 0, 0, 0});

constexpr TGroupTables kAgm = FixedGroup(
    kDescriptGelAgm, {5, 1, 20, 20, 5, 0, 1, 0, 0, 0, 0, 0},
    {Xk(1500), Xk(1200), Xk(1450), Xk(1450), Xk(1200), Xk(1200), Xk(1360), k0, k0, k0, k0, k0},
    {720, 480, 540, 540, 3, 3, 0, 0, 0, 0, 0, 0});

// The descriptors differ from kDescriptGelAgm only at stage 9, the stage where this group alone
// among the fixed ones has a current factor, a voltage and a time.
constexpr TGroupTables kFlooded = FixedGroup(
    {0x6000, 0x4000, 0xC000, 0xC000, 0x4000, 0xE000, 0x4000, 0xE000, 0x6000, 0xE000, 0xE000, 0xE000},
    {5, 1, 10, 10, 5, 0, 2, 0, 2, 0, 0, 0},
    {Xk(1490), Xk(1200), Xk(1440), Xk(1440), Xk(1200), Xk(1200), Xk(1360), k0, Xk(1580), k0, k0, k0},
    {720, 480, 720, 720, 3, 3, 0, 0, 720, 0, 0, 0});

constexpr TGroupTables kAcidTables = [] {
    TGroupTables g;
    g.kind = kAcid;
    g.descript = {0x2000, 0x0000, 0x0000, 0x0000, 0x0000, 0xE000, 0x0000, 0xE000, 0x2000, 0xE000, 0xE000, 0xE000};
    // Absolute currents here, not factors of the capacity as in the fixed groups.
    g.current1 = {100, 100, 500, 500, 100, 0, 100, 0, 100, 0, 0, 0};
    g.current1Min = kSharedCurrent1Min;
    g.current1Max = kSharedCurrent1Max;
    g.voltage1 = {Xk(1470), Xk(1200), Xk(1420), Xk(1420), Xk(1200), Xk(1200),
                  Xk(1340), k0,       Xk(1580), k0,       k0,       k0};
    // Stage 6 has a much narrower band than the others: 1150 to 1260 at 12 V, and so 2300 to 2520
    // at 24 V.
    g.voltage1Min = {Xk(1000), Xk(1000), Xk(1000), Xk(1000), Xk(1000), Xk(1150),
                     Xk(1000), k0,       Xk(1000), k0,       k0,       k0};
    g.voltage1Max = {kVoltageMax, kVoltageMax, kVoltageMax, kVoltageMax, kVoltageMax, Xk(1260),
                     kVoltageMax, k0,          kVoltageMax, k0,          k0,          k0};
    g.fTemp = kSharedFTemp;
    // The compensation may be zero or negative, never positive. The lower bound scales with the
    // voltage: -36 at 12 V, -144 at 48 V.
    g.fTempMin = Fill(XkS(-36));
    g.fTempMax = Fill(kS0);
    g.pulsePause = kSharedPulsePause;
    // Index 0 is stage 1 and index 8 is stage 9. The other stages keep the range 0 to 0, so
    // clamping sets their pulse and pause to 0. Stage 1's largest pause, 240, is three times its
    // largest pulse, 80, which matches the 1:3 rule in FerrantPropagateStageTimePulse.
    g.pulsePauseMin[0] = {15, 15};
    g.pulsePauseMax[0] = {80, 240};
    g.pulsePauseMin[8] = {60, 0};
    g.pulsePauseMax[8] = {1800, 1800};
    g.timeStage = {720, 480, 720, 720, 3, 3, 0, 0, 720, 0, 0, 0};
    // A minimum of 0 lets stage 7 run without a time limit: FerrantComputeChargeTimeMax reads a
    // time of 0 as unlimited.
    g.timeStageRange = {TPair{10, 1440}, {30, 480}, {30, 960}, {30, 960}, {1, 120}, {1, 5},
                        {0, 1440},       {0, 0},    {30, 960}, {0, 0},    {0, 0},   {0, 0}};
    g.timeStageStep = {10, 10, 10, 10, 1, 10, 10, 10, 10, 10, 10, 10};
    g.fTempLimits = true;
    g.pulsePauseLimits = true;
    return g;
}();

// Traction: stage 3 main charge, 4 its pause current, 6 final, 7 float.
// Stage 3's voltage at 24 V is 28.88 V (not 2 x 14.40).
constexpr TGroupTables kTractionTables = [] {
    TGroupTables g;
    g.kind = kTraction;
    g.descript = {0xE000, 0xE000, 0x8000, 0x8000, 0xE000, 0x8000, 0x0000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000};
    g.current1 = {0, 0, 1000, 1000, 0, 500, 100, 0, 0, 0, 0, 0};
    g.current1Min = {k0, k0, k100, k100, k0, k100, k100, k0, k0, k0, k0, k0};
    g.current1Max = {k0, k0, kCurrentMax, kCurrentMax, k0, All(3000), All(1000), k0, k0, k0, k0, k0};
    // Only stage 4 has a second current. Its default, 500, equals stage 6's first current, and
    // FerrantPropagateStageCurrent1ToCurrent2 keeps the two equal when stage 3 or 6 is edited.
    g.current2 = {0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0};
    g.current2Min = {k0, k0, k0, k100, k0, k0, k0, k0, k0, k0, k0, k0};
    g.current2Max = {k0, k0, k0, All(3000), k0, k0, k0, k0, k0, k0, k0, k0};
    g.voltage1 = {k0, k0, TByVoltage{1440, 2888, 4320, 5760}, Xk(1440), k0, Xk(1590), Xk(1200), k0, k0, k0, k0, k0};
    g.voltage1Min = {k0, k0, Xk(1000), Xk(1000), k0, Xk(1000), Xk(1000), k0, k0, k0, k0, k0};
    g.voltage1Max = {k0, k0, kVoltageMaxTraction, kVoltageMaxTraction, k0, kVoltageMax, kVoltageMax,
                     k0, k0, k0,                  k0,                  k0};
    g.fTemp = {kS0, kS0, XkS(-26), XkS(-26), kS0, XkS(-28), XkS(-18), kS0, kS0, kS0, kS0, kS0};
    // These bounds cover stages without compensation too, so a nonzero value in an unused stage
    // survives clamping as long as it lies within them.
    g.fTempMin = Fill(XkS(-36));
    g.fTempMax = Fill(kS0);
    g.timeStage = {0, 0, 480, 480, 0, 480, 0, 0, 0, 0, 0, 0};
    g.timeStageRange = {TPair{}, {}, {30, 960}, {30, 960}, {}, {30, 480}, {0, 960}, {}, {}, {}, {}, {}};
    g.timeStageStep = {10, 10, 10, 10, 1, 10, 10, 10, 10, 10, 10, 10};
    g.fTempLimits = true;
    return g;
}();

// Lithium: stage 3 main charge, 4 its continuation, 5 and 6 reduced
// current, 7 float. No temperature compensation.
constexpr TGroupTables kLithiumTables = [] {
    TGroupTables g;
    g.kind = kLithium;
    g.descript = {0xE000, 0xE000, 0x8000, 0x8000, 0x8000, 0x8000, 0x0000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000};
    g.current1 = {0, 0, 1000, 1000, 700, 700, 100, 0, 0, 0, 0, 0};
    g.current1Min = {k0, k0, k100, k100, k100, k100, k100, k0, k0, k0, k0, k0};
    // Stage 7's ceiling is 100 below kCurrentMax in each column, 11900 against 12000 at 12 V. That
    // is the same gap FerrantPropagateStageCurrent1 keeps between stage 5 and the float current.
    g.current1Max = {k0,          k0, kCurrentMax, kCurrentMax, kCurrentMax, kCurrentMax,
                     TByVoltage{11900, 9900, 5900, 4900}, k0, k0, k0, k0, k0};
    // The second current, compensation, pulse and pause tables are left at zero for this group, so
    // clamping forces those words to 0 in all of its stages.
    g.voltage1 = {k0, k0, Xk(1480), Xk(1480), Xk(1480), Xk(1480), Xk(1480), k0, k0, k0, k0, k0};
    g.voltage1Min = {k0, k0, Xk(1000), Xk(1000), Xk(1000), Xk(1000), Xk(1000), k0, k0, k0, k0, k0};
    g.voltage1Max = {k0, k0, kVoltageMax, kVoltageMax, kVoltageMax, kVoltageMax, kVoltageMax, k0, k0, k0, k0, k0};
    g.timeStage = {0, 0, 720, 720, 720, 720, 0, 0, 0, 0, 0, 0};
    g.timeStageRange = {TPair{}, {}, {30, 1440}, {30, 1440}, {30, 1440}, {30, 1440}, {0, 1440}, {}, {}, {}, {}, {}};
    g.timeStageStep = Fill<uint16_t>(10);
    return g;
}();

// Group tables together with the limits that belong to the whole profile. Arrays of TByVoltage in
// the capacity limits are indexed by CapacityRow and then by voltage; the recom and battVoltage
// arrays are indexed by voltage alone.
struct TFerrantProfileTable {
    std::array<TGroupTables, kGroupCount> groups{};
    std::array<uint16_t, 3> defaultCapacity{};              // fixed types by type index
    uint16_t capacityAcid = 0, capacityTraction = 0, capacityLithium = 0;
    std::array<TByVoltage, 4> capacityMin{}, capacityMax{};  // GEL, AGM, FLOODED, acid
    int16_t tempMinDefault = 0, tempMaxDefault = 0;
    TPairS tempMinRange{}, tempMaxRange{};
    TByVoltage recomDefault{};
    std::array<TPair, 4> recomRange{};
    uint16_t mainsLevelDefault = 0;
    TPair mainsLevelRange{};
    TByVoltage battVoltageDefault{};
    std::array<TPair, 4> battVoltageRange{};
    uint16_t chargeTimeDefault = 0;
    TPair chargeTimeRange{};
    TByVoltage cutOffMin{};
    std::array<TPair, kFerrantCalibrationCount> calibrationRange{};
};

constexpr TFerrantProfileTable FerrantProfileTable = [] {
    TFerrantProfileTable t;
    // The order must follow TGroup. GroupOf returns pointers into this array, which stay valid
    // because the table has static storage.
    t.groups = {kGel, kAgm, kFlooded, kAcidTables, kTractionTables, kLithiumTables};
    t.defaultCapacity = {50, 50, 50};
    t.capacityAcid = 50;
    t.capacityTraction = 330;
    t.capacityLithium = 380;
    t.capacityMin = {All(50), All(50), All(50), All(50)};
    // For the fixed types these maxima keep the largest factor times the capacity within
    // kCurrentMax. At 12 V, GEL gives 800 x 15, AGM 600 x 20 and FLOODED 1200 x 10, each exactly
    // 12000; at 48 V, GEL gives 330 x 15 = 4950 against 5000. Change the factors and the maxima
    // together.
    t.capacityMax = {TByVoltage{800, 660, 400, 330}, TByVoltage{600, 500, 300, 250},
                     TByVoltage{1200, 1000, 600, 500}, TByVoltage{1000, 1000, 500, 500}};
    t.tempMinDefault = 0;
    t.tempMaxDefault = 400;
    t.tempMinRange = {-100, 100};
    t.tempMaxRange = {300, 500};
    t.recomDefault = {1050, 2100, 3150, 4200};
    t.recomRange = {TPair{950, 1250}, TPair{1900, 2500}, TPair{2850, 3750}, TPair{3800, 5000}};
    t.mainsLevelDefault = 3;
    t.mainsLevelRange = {0, 3};
    t.battVoltageDefault = Xk(1200);
    t.battVoltageRange = {TPair{600, 1500}, TPair{1200, 3000}, TPair{1800, 4500}, TPair{2400, 6000}};
    t.chargeTimeDefault = 960;
    t.chargeTimeRange = {10, 3000};
    t.cutOffMin = k100;
    for (auto& r : t.calibrationRange) r = {5000, 15000};
    return t;
}();

// ---------------------------------------------------------------------------
// Codes and arithmetic

const TGroupTables* GroupOf(uint16_t typeCode) {
    // The one list of accepted type codes: FerrantIsTypeCode is built on it too. Traction and
    // lithium each have two codes sharing a single group. An unknown code gives nullptr, which
    // callers must test before using the tables.
    switch (typeCode) {
    case kFerrantBattGel: return &FerrantProfileTable.groups[kGroupGel];
    case kFerrantBattAgm: return &FerrantProfileTable.groups[kGroupAgm];
    case kFerrantBattFlooded: return &FerrantProfileTable.groups[kGroupFlooded];
    case kFerrantBattUserAcid: return &FerrantProfileTable.groups[kGroupAcid];
    case kFerrantBattTraction:
    case kFerrantBattUserTraction: return &FerrantProfileTable.groups[kGroupTraction];
    case kFerrantBattLithium:
    case kFerrantBattUserLithium: return &FerrantProfileTable.groups[kGroupLithium];
    default: return nullptr;
    }
}

// Row of the capacity tables: 0..2 the fixed types, 3 the acid group; -1 none.
int CapacityRow(uint16_t typeCode) {
    // Rows 0 to 2 also index defaultCapacity. The -1 must be ruled out before the cast to size_t,
    // either by a test or by knowing that the group is fixed.
    switch (typeCode) {
    case kFerrantBattGel: return 0;
    case kFerrantBattAgm: return 1;
    case kFerrantBattFlooded: return 2;
    case kFerrantBattUserAcid: return 3;
    default: return -1;
    }
}

// Guards the n - 1 table index: stage 0 would otherwise wrap to a huge index.
bool ValidStage(uint16_t n) { return n >= 1 && n <= kStages; }

// Clamp into [a, b]; the minimum is tested first, so b < a yields a.
uint16_t ClampU(uint32_t v, uint16_t a, uint16_t b) {
    // v is 32 bits wide so that a product such as capacity times factor arrives whole. Cut to 16
    // bits first, a large product could wrap and pass as a small, valid current.
    if (v < a) return a;
    if (v > b) return b;
    return uint16_t(v);
}
// Compensation and temperature words hold signed values in unsigned storage, so they need a signed
// comparison: -24 is stored as 65512 and would look far above any maximum to ClampU.
int16_t ClampS(int16_t v, int16_t a, int16_t b) {
    if (v < a) return a;
    if (v > b) return b;
    return v;
}
// Stage currents and times never wrap: a difference stops at 0, a product
// or a sum at 0xFFFF.
uint16_t SubSat(uint16_t v, uint16_t d) { return v > d ? uint16_t(v - d) : 0; }
uint16_t Sat16(uint32_t v) { return v > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(v); }

// Returns a reference, so callers assign to the image through it. n is the stage number from 1 and
// is not checked here; the public functions test it with ValidStage first.
uint16_t& Stage(TFerrantSettingsImage& image, uint16_t n, uint16_t field) {
    return image[FerrantStageWord(n, field)];
}
uint16_t Stage(const TFerrantSettingsImage& image, uint16_t n, uint16_t field) {
    return image[FerrantStageWord(n, field)];
}

uint16_t CutOffMinimum(uint16_t voltageIndex) { return FerrantProfileTable.cutOffMin[voltageIndex]; }

// The stage current that the cut-off current must stay below.
uint16_t CutOffReference(const TGroupTables& g, const TFerrantSettingsImage& image) {
    // Each group measures the cut-off against another value. Fixed types use five times the
    // capacity, 250 at capacity 50. The user groups use 100 below one stage current: stage 4 for
    // acid, 6 for traction, 5 for lithium. The stage must therefore hold its final value before
    // this is called. FerrantPropagateStageCurrent1 uses the same stages.
    switch (g.kind) {
    case kFixed: return Sat16(uint32_t(image[w::kCapacityBatt]) * 5);
    case kAcid: return SubSat(Stage(image, 4, f::kCurrent1), 100);
    case kTraction: return SubSat(Stage(image, 6, f::kCurrent1), 100);
    case kLithium: return SubSat(Stage(image, 5, f::kCurrent1), 100);
    }
    return 0;
}

// The cut-off current into [m, max(R, m)]: never below its own minimum, even
// when the reference stage current is small.
void ClampCutOff(TFerrantSettingsImage& image, uint16_t minimum, uint16_t maximum) {
    // With a stage current of 100 the reference is 0; the inner max then makes the range 100 to
    // 100 instead of an inverted one.
    image[w::kChargeCurrentOff] = ClampU(image[w::kChargeCurrentOff], minimum, std::max(minimum, maximum));
}

// Values of a stage other than Descript and the reserves (steps 2 and 3 of
// the stage default).
void LoadStageValues(TFerrantSettingsImage& image, const TGroupTables& g, uint16_t n, uint16_t v) {
    // The caller has checked n, so the subtraction cannot wrap.
    const size_t s = n - 1;
    Stage(image, n, f::kVoltage1) = g.voltage1[s][v];
    Stage(image, n, f::kVoltage2) = 0;
    // The cast keeps the two's complement bits of a negative coefficient; FerrantClampStage casts
    // back to int16_t before comparing.
    Stage(image, n, f::kFTemp) = uint16_t(g.fTemp[s][v]);
    Stage(image, n, f::kTimePulse) = g.pulsePause[s].first;
    Stage(image, n, f::kTimePause) = g.pulsePause[s].second;
    Stage(image, n, f::kTimeStage) = g.timeStage[s];
    Stage(image, n, f::kDurationPass) = 30;
    if (g.kind == kFixed) {
        // Read from the image, so the capacity must be loaded or clamped before the stages. The
        // operand is widened first to make the multiplication 32 bits wide. An unused stage has
        // factor 0 and limits 0 to 0, which gives 0.
        const uint32_t current = uint32_t(image[w::kCapacityBatt]) * g.current1[s];
        Stage(image, n, f::kCurrent1) = ClampU(current, g.current1Min[s][v], g.current1Max[s][v]);
        Stage(image, n, f::kCurrent2) = 0;
    } else {
        // User groups start from table currents that depend on neither capacity nor voltage.
        Stage(image, n, f::kCurrent1) = g.current1[s];
        Stage(image, n, f::kCurrent2) = g.current2[s];
    }
}

template <typename T, typename Row>
void FillArrays(T* minima, T* maxima, const Row& minTable, const Row& maxTable, uint16_t v) {
    // The tables are laid out by stage and then voltage, while callers want one flat array per
    // limit, so this picks column v from each row. T covers both the unsigned limits and the
    // signed compensation limits.
    for (size_t i = 0; i < kStages; ++i) {
        minima[i] = minTable[i][v];
        maxima[i] = maxTable[i][v];
    }
}

// Copies field `field` of stage `from` into the listed stages.
void CopyField(TFerrantSettingsImage& image, uint16_t field, uint16_t from, std::initializer_list<uint16_t> to) {
    const uint16_t value = Stage(image, from, field);
    for (uint16_t n : to) Stage(image, n, field) = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Codes

bool FerrantIsVoltageCode(uint16_t voltageCode) {
    return voltageCode == kFerrantBatt12V || voltageCode == kFerrantBatt24V || voltageCode == kFerrantBatt36V ||
           voltageCode == kFerrantBatt48V;
}

bool FerrantIsTypeCode(uint16_t typeCode) { return GroupOf(typeCode) != nullptr; }

// The 12 V code and any unknown code both give column 0. The result is thus always a valid index,
// but it does not tell whether the code was valid; FerrantIsVoltageCode does that.
uint16_t FerrantVoltageIndex(uint16_t voltageCode) {
    switch (voltageCode) {
    case kFerrantBatt24V: return 1;
    case kFerrantBatt36V: return 2;
    case kFerrantBatt48V: return 3;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Single words

bool FerrantSetWaySaveSettings(TFerrantSettingsImage& image, uint16_t value) {
    image[w::kWaySaveSettings] = value;
    return true;
}

bool FerrantSetDeviceIdentity(TFerrantSettingsImage& image, uint16_t value) {
    image[w::kDeviceIdentity] = value;
    return true;
}

bool FerrantSetControlMode(TFerrantSettingsImage& image, uint16_t value) {
    image[w::kControlMode] = value;
    return true;
}

// Records how many stages there are and the word offset at which they start. The count written
// here is what the two maximum calculations later read back.
bool FerrantSetStageLayout(TFerrantSettingsImage& image, uint16_t count, uint16_t shift) {
    image[w::kStageCount] = count;
    image[w::kStageSetShift] = shift;
    return true;
}

bool FerrantSetTypeBattVoltage(TFerrantSettingsImage& image, uint16_t voltageCode) {
    // A refused code leaves the old one in place, so the word never receives a code the tables do
    // not know.
    if (!FerrantIsVoltageCode(voltageCode)) return false;
    image[w::kTypeBattVoltage] = voltageCode;
    return true;
}

bool FerrantSetTypeBatt(TFerrantSettingsImage& image, uint16_t typeCode) {
    if (!FerrantIsTypeCode(typeCode)) return false;
    image[w::kTypeBatt] = typeCode;
    return true;
}

// ---------------------------------------------------------------------------
// Capacity and stages

bool FerrantLoadDefaultCapacityBatt(TFerrantSettingsImage& image) {
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g) return false;
    uint16_t capacity = 0;
    switch (g->kind) {
    // The row cannot be -1 here, since kFixed covers just the three types that have rows 0 to 2.
    case kFixed: capacity = FerrantProfileTable.defaultCapacity[size_t(CapacityRow(image[w::kTypeBatt]))]; break;
    case kAcid: capacity = FerrantProfileTable.capacityAcid; break;
    case kTraction: capacity = FerrantProfileTable.capacityTraction; break;
    case kLithium: capacity = FerrantProfileTable.capacityLithium; break;
    }
    image[w::kCapacityBatt] = capacity;
    return true;
}

bool FerrantClampCapacityBatt(TFerrantSettingsImage& image) {
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g) return false;
    const uint16_t v = FerrantVoltageIndex(image[w::kTypeBattVoltage]);
    uint16_t& capacity = image[w::kCapacityBatt];
    switch (g->kind) {
    case kFixed: {
        const size_t row = size_t(CapacityRow(image[w::kTypeBatt]));
        // Fixed types keep the given capacity if it fits: GEL at 48 V allows 50 to 330, so 500
        // becomes 330. The other groups get their constant back, and their stage currents do not
        // depend on it.
        capacity = ClampU(capacity, FerrantProfileTable.capacityMin[row][v], FerrantProfileTable.capacityMax[row][v]);
        break;
    }
    case kAcid: capacity = FerrantProfileTable.capacityAcid; break;
    case kTraction: capacity = FerrantProfileTable.capacityTraction; break;
    case kLithium: capacity = FerrantProfileTable.capacityLithium; break;
    }
    return true;
}

// Needs the type, the voltage and, for fixed types, the capacity to be in the image already.
// Returns false without writing anything for an unknown type or a stage outside 1 to 12.
bool FerrantLoadDefaultStage(TFerrantSettingsImage& image, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g || !ValidStage(stageNumber)) return false;
    const uint16_t v = FerrantVoltageIndex(image[w::kTypeBattVoltage]);
    Stage(image, stageNumber, f::kDescript) = g->descript[stageNumber - 1];
    LoadStageValues(image, *g, stageNumber, v);
    // Relies on the six reserve words following one another from kReserve0.
    for (uint16_t k = 0; k < 6; ++k) Stage(image, stageNumber, uint16_t(f::kReserve0 + k)) = 0;
    return true;
}

// Brings a stage within its group's limits but leaves the descriptor and the reserve words
// untouched, so whether a stage is switched on survives validation.
bool FerrantClampStage(TFerrantSettingsImage& image, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g || !ValidStage(stageNumber)) return false;
    const uint16_t v = FerrantVoltageIndex(image[w::kTypeBattVoltage]);
    // Fixed types have no ranges for most fields, so their values are reloaded from the table and
    // the capacity. Edits to those fields are lost.
    if (g->kind == kFixed) {
        LoadStageValues(image, *g, stageNumber, v);
        return true;
    }
    const size_t s = stageNumber - 1;
    // Picks the limits by stage and voltage at once. Where both limits are 0 the field ends up as
    // 0.
    const auto clamp = [&](uint16_t field, const TStageTable& lo, const TStageTable& hi) {
        uint16_t& x = Stage(image, stageNumber, field);
        x = ClampU(x, lo[s][v], hi[s][v]);
    };
    clamp(f::kCurrent1, g->current1Min, g->current1Max);
    clamp(f::kCurrent2, g->current2Min, g->current2Max);
    clamp(f::kVoltage1, g->voltage1Min, g->voltage1Max);
    Stage(image, stageNumber, f::kVoltage2) = 0;
    uint16_t& fTemp = Stage(image, stageNumber, f::kFTemp);
    fTemp = uint16_t(ClampS(int16_t(fTemp), g->fTempMin[s][v], g->fTempMax[s][v]));
    uint16_t& pulse = Stage(image, stageNumber, f::kTimePulse);
    uint16_t& pause = Stage(image, stageNumber, f::kTimePause);
    if (g->kind == kAcid) {
        pulse = ClampU(pulse, g->pulsePauseMin[s].first, g->pulsePauseMax[s].first);
        pause = ClampU(pause, g->pulsePauseMin[s].second, g->pulsePauseMax[s].second);
    } else {
        // For traction and lithium these table entries are 0, so any pulse or pause in the image
        // is cleared.
        pulse = g->pulsePause[s].first;
        pause = g->pulsePause[s].second;
    }
    uint16_t& time = Stage(image, stageNumber, f::kTimeStage);
    time = ClampU(time, g->timeStageRange[s].first, g->timeStageRange[s].second);
    Stage(image, stageNumber, f::kDurationPass) = 30;
    return true;
}

// Only the twelve descriptors exist, whatever StageCount says.
bool FerrantComputeChargeCurrentMax(TFerrantSettingsImage& image) {
    // Takes the smaller count so that a larger StageCount cannot lead the loop past the last
    // descriptor.
    const uint16_t count = std::min<uint16_t>(image[w::kStageCount], kStages);
    uint16_t currentMax = 0;
    for (uint16_t n = 1; n <= count; ++n) {
        // A stage that is switched off may still hold a current, which must not raise the maximum.
        // If no stage is on, the result is 0.
        if (Stage(image, n, f::kDescript) & kFerrantStageOff) continue;
        currentMax = std::max(currentMax, Stage(image, n, f::kCurrent1));
    }
    image[w::kChargeCurrentMax] = currentMax;
    return true;
}

bool FerrantComputeChargeTimeMax(TFerrantSettingsImage& image) {
    const uint16_t count = std::min<uint16_t>(image[w::kStageCount], kStages);
    // Twelve 16-bit times fit easily in 32 bits, so the sum cannot wrap before Sat16 limits it.
    uint32_t total = 0;
    for (uint16_t n = 1; n <= count; ++n) {
        if (Stage(image, n, f::kDescript) & kFerrantStageOff) continue;
        const uint16_t time = Stage(image, n, f::kTimeStage);
        if (time == 0) {  // an unlimited stage makes the whole charge unlimited
            // Drops what earlier stages have added: times of 720, 480 and 0 give 0, not 1200. The
            // break keeps later stages from adding to it again.
            total = 0;
            break;
        }
        total += time;
    }
    image[w::kChargeTimeMax] = Sat16(total);
    return true;
}

// ---------------------------------------------------------------------------
// General words

bool FerrantLoadDefaultChargeCurrentOff(TFerrantSettingsImage& image) {
    // Must run after the stage defaults, since the user groups derive the value from a stage
    // current. With the table defaults acid gets 500 / 10 = 50, raised to the minimum of 100;
    // traction gets 500 - 100 = 400 and lithium 700 - 100 = 600.
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g) return false;
    const uint16_t m = CutOffMinimum(FerrantVoltageIndex(image[w::kTypeBattVoltage]));
    uint16_t base = 0;
    switch (g->kind) {
    case kFixed: base = image[w::kCapacityBatt]; break;
    case kAcid: base = uint16_t(Stage(image, 4, f::kCurrent1) / 10); break;
    case kTraction: base = SubSat(Stage(image, 6, f::kCurrent1), 100); break;
    case kLithium: base = SubSat(Stage(image, 5, f::kCurrent1), 100); break;
    }
    image[w::kChargeCurrentOff] = std::max(base, m);
    image[w::kChargeCurrentOffDuration] = 30;
    return true;
}

// Moves only the current; the duration word keeps its value. For a fixed type with capacity 50 the
// range is 100 to 250.
bool FerrantClampChargeCurrentOff(TFerrantSettingsImage& image) {
    const TGroupTables* g = GroupOf(image[w::kTypeBatt]);
    if (!g) return false;
    const uint16_t m = CutOffMinimum(FerrantVoltageIndex(image[w::kTypeBattVoltage]));
    ClampCutOff(image, m, CutOffReference(*g, image));
    return true;
}

bool FerrantLoadDefaultChargeVoltageRecom(TFerrantSettingsImage& image) {
    image[w::kChargeVoltageRecom] = FerrantProfileTable.recomDefault[FerrantVoltageIndex(image[w::kTypeBattVoltage])];
    image[w::kChargeVoltageRecomDuration] = 30;
    return true;
}

bool FerrantClampChargeVoltageRecom(TFerrantSettingsImage& image) {
    const TPair& r = FerrantProfileTable.recomRange[FerrantVoltageIndex(image[w::kTypeBattVoltage])];
    // At 12 V the range is 950 to 1250, so 1300 becomes 1250. Unlike the cut-off clamp, this one
    // also resets the duration to 30.
    image[w::kChargeVoltageRecom] = ClampU(image[w::kChargeVoltageRecom], r.first, r.second);
    image[w::kChargeVoltageRecomDuration] = 30;
    return true;
}

bool FerrantLoadDefaultChargeTemps(TFerrantSettingsImage& image) {
    image[w::kChargeTempMin] = uint16_t(FerrantProfileTable.tempMinDefault);
    image[w::kChargeTempMinDuration] = 30;
    image[w::kChargeTempMax] = uint16_t(FerrantProfileTable.tempMaxDefault);
    image[w::kChargeTempMaxDuration] = 30;
    return true;
}

bool FerrantClampChargeTemps(TFerrantSettingsImage& image) {
    const TPairS& lo = FerrantProfileTable.tempMinRange;
    const TPairS& hi = FerrantProfileTable.tempMaxRange;
    // Both words go through int16_t so that a minimum below zero is compared as negative. The
    // ranges, -100 to 100 and 300 to 500, do not overlap, so the minimum always ends up below the
    // maximum.
    image[w::kChargeTempMin] = uint16_t(ClampS(int16_t(image[w::kChargeTempMin]), lo.first, lo.second));
    image[w::kChargeTempMax] = uint16_t(ClampS(int16_t(image[w::kChargeTempMax]), hi.first, hi.second));
    return true;
}

bool FerrantLoadDefaultReleLock(TFerrantSettingsImage& image) {
    image[w::kReleLockControlEnable] = 0;
    image[w::kReleLockControlTime] = 10;
    return true;
}

bool FerrantClampReleLockControlTime(TFerrantSettingsImage& image) {
    image[w::kReleLockControlTime] = std::min<uint16_t>(image[w::kReleLockControlTime], kFerrantReleLockTimeMax);
    return true;
}

namespace {
// Both outputs use the same layout of three consecutive words, case, logic and criterion, so the
// index of the first word is enough.
void LoadDefaultReleOut(TFerrantSettingsImage& image, uint16_t first) {
    image[first] = 0;       // case: not controlled
    image[first + 1] = 1;   // logic: direct
    image[first + 2] = 0;   // criterion
}
}  // namespace

bool FerrantLoadDefaultReleOut1(TFerrantSettingsImage& image) {
    LoadDefaultReleOut(image, w::kReleOut1ControlCase);
    return true;
}

bool FerrantLoadDefaultReleOut2(TFerrantSettingsImage& image) {
    LoadDefaultReleOut(image, w::kReleOut2ControlCase);
    return true;
}

bool FerrantSetReleCase(TFerrantSettingsImage& image, uint16_t output, uint16_t relayCase) {
    // Output 0 is the first relay and 1 the second; any other number is refused before a word is
    // written.
    if (output > 1) return false;
    const uint16_t first = output == 0 ? w::kReleOut1ControlCase : w::kReleOut2ControlCase;
    image[first] = relayCase;
    image[first + 1] = 1;
    if (relayCase >= kFerrantReleCaseCount) return true;  // criterion left as it is
    uint16_t criterion = 0;
    // Cases 4 to 6 start from a table default that lies within what FerrantGetReleCriterionRange
    // reports. The other known cases get 0. Case 5 depends on the battery voltage, so the voltage
    // code must already be set.
    switch (relayCase) {
    case 4: criterion = FerrantProfileTable.mainsLevelDefault; break;
    case 5:
        criterion = FerrantProfileTable.battVoltageDefault[FerrantVoltageIndex(image[w::kTypeBattVoltage])];
        break;
    case 6: criterion = FerrantProfileTable.chargeTimeDefault; break;
    default: break;
    }
    image[first + 2] = criterion;
    return true;
}

bool FerrantClampManagementMode(TFerrantSettingsImage& image) {
    image[w::kManagementMode] = std::min<uint16_t>(image[w::kManagementMode], 4);
    return true;
}

// ---------------------------------------------------------------------------
// Whole profile

namespace {
// The layout words are written before the codes are checked, and the type is tried only if the
// voltage was accepted. A false result therefore leaves the image partly changed; a caller that
// needs the old contents must keep a copy.
bool SetLayoutAndCodes(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode) {
    FerrantSetWaySaveSettings(image, 1);
    FerrantSetDeviceIdentity(image, 0);
    FerrantSetControlMode(image, 0);
    FerrantSetStageLayout(image, kStages, w::kFirstStage);
    return FerrantSetTypeBattVoltage(image, voltageCode) && FerrantSetTypeBatt(image, typeCode);
}
}  // namespace

// Order matters. The codes come first because the later steps look up their tables from the image,
// then the capacity for the fixed types' currents, then the stages for the two maxima and the
// cut-off current. The later results are not tested, since after the first check the codes and
// stage numbers are known to be valid.
bool FerrantBuildDefaultProfile(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode) {
    if (!SetLayoutAndCodes(image, voltageCode, typeCode)) return false;
    FerrantLoadDefaultCapacityBatt(image);
    for (uint16_t n = 1; n <= kStages; ++n) FerrantLoadDefaultStage(image, n);
    FerrantComputeChargeCurrentMax(image);
    FerrantComputeChargeTimeMax(image);
    FerrantLoadDefaultChargeCurrentOff(image);
    FerrantLoadDefaultChargeVoltageRecom(image);
    FerrantLoadDefaultChargeTemps(image);
    FerrantLoadDefaultReleLock(image);
    FerrantLoadDefaultReleOut1(image);
    FerrantLoadDefaultReleOut2(image);
    return true;
}

// The stages are clamped after the capacity (the fixed types derive their
// currents from it) and the cut-off current after the stages (its maximum
// comes from a stage current).
bool FerrantValidateProfile(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode) {
    // Overwrites the layout words and both codes with the given ones, then corrects the rest to
    // suit them. Stage descriptors and the relay output words are left as they were.
    if (!SetLayoutAndCodes(image, voltageCode, typeCode)) return false;
    FerrantClampCapacityBatt(image);
    for (uint16_t n = 1; n <= kStages; ++n) FerrantClampStage(image, n);
    // Derived again from the clamped stages, so whatever the image held in the two maximum words
    // is discarded.
    FerrantComputeChargeCurrentMax(image);
    FerrantComputeChargeTimeMax(image);
    FerrantClampChargeCurrentOff(image);
    FerrantClampChargeVoltageRecom(image);
    FerrantClampChargeTemps(image);
    FerrantClampReleLockControlTime(image);
    FerrantClampManagementMode(image);
    return true;
}

// ---------------------------------------------------------------------------
// Limit arrays

TFerrantStageLimits& FerrantStageLimits() {
    // One record for the whole program. Pointers from the getters stay valid, but the next call of
    // the same getter overwrites the values behind them, also for another battery type. Nothing
    // here locks it.
    static TFerrantStageLimits limits;
    return limits;
}

namespace {
template <typename T>
bool NoLimits(T*& minima, T*& maxima) {
    // Clears the caller's pointers, so old limits cannot be mistaken for current ones, and returns
    // false so that a getter can end with a single statement.
    minima = nullptr;
    maxima = nullptr;
    return false;
}
}  // namespace

bool FerrantGetChargeCurrentOffLimits(uint16_t voltageCode, uint16_t typeCode, const TFerrantSettingsImage& image,
                                      uint16_t*& minimum, uint16_t*& maximum) {
    // Unlike the stage getters, this one serves the fixed types as well. It takes the group and
    // voltage from the arguments but the reference from the image, so the capacity or the stage
    // current there must be up to date.
    const TGroupTables* g = GroupOf(typeCode);
    if (!g) return NoLimits(minimum, maximum);
    auto& pair = FerrantStageLimits().chargeCurrentOff;
    const uint16_t m = CutOffMinimum(FerrantVoltageIndex(voltageCode));
    pair[0] = m;
    // The same bounds that FerrantClampChargeCurrentOff applies, so a value accepted by an editor
    // is not changed on validation.
    pair[1] = std::max(CutOffReference(*g, image), m);
    minimum = &pair[0];
    maximum = &pair[1];
    return true;
}

bool FerrantGetStageCurrent1Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    // Fixed types have no editable stage values, so they get null pointers and false, just like an
    // unknown type.
    if (!g || g->kind == kFixed) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    minima = l.current1Min.data();
    maxima = l.current1Max.data();
    FillArrays(minima, maxima, g->current1Min, g->current1Max, FerrantVoltageIndex(voltageCode));
    return true;
}

bool FerrantGetStageCurrent2Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || g->kind == kFixed) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    minima = l.current2Min.data();
    maxima = l.current2Max.data();
    FillArrays(minima, maxima, g->current2Min, g->current2Max, FerrantVoltageIndex(voltageCode));
    return true;
}

bool FerrantGetStageVoltage1Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || g->kind == kFixed) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    minima = l.voltage1Min.data();
    maxima = l.voltage1Max.data();
    FillArrays(minima, maxima, g->voltage1Min, g->voltage1Max, FerrantVoltageIndex(voltageCode));
    return true;
}

bool FerrantGetStageFTempLimits(uint16_t voltageCode, uint16_t typeCode, int16_t*& minima, int16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    // Goes by the flag rather than the kind, which excludes lithium along with the fixed types.
    if (!g || !g->fTempLimits) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    minima = l.fTempMin.data();
    maxima = l.fTempMax.data();
    FillArrays(minima, maxima, g->fTempMin, g->fTempMax, FerrantVoltageIndex(voltageCode));
    return true;
}

bool FerrantGetStageTimePulseLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !g->pulsePauseLimits) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    // The table stores (pulse, pause) pairs, while callers expect separate arrays, so the first
    // members are gathered here and the second ones in the pause getter.
    for (size_t i = 0; i < kStages; ++i) {
        l.timePulseMin[i] = g->pulsePauseMin[i].first;
        l.timePulseMax[i] = g->pulsePauseMax[i].first;
    }
    minima = l.timePulseMin.data();
    maxima = l.timePulseMax.data();
    return true;
}

bool FerrantGetStageTimePauseLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !g->pulsePauseLimits) return NoLimits(minima, maxima);
    auto& l = FerrantStageLimits();
    for (size_t i = 0; i < kStages; ++i) {
        l.timePauseMin[i] = g->pulsePauseMin[i].second;
        l.timePauseMax[i] = g->pulsePauseMax[i].second;
    }
    minima = l.timePauseMin.data();
    maxima = l.timePauseMax.data();
    return true;
}

bool FerrantGetStageTimeStageLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima, uint16_t*& steps) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || g->kind == kFixed) {
        // NoLimits clears only two pointers, so the third is cleared here.
        steps = nullptr;
        return NoLimits(minima, maxima);
    }
    auto& l = FerrantStageLimits();
    for (size_t i = 0; i < kStages; ++i) {
        l.timeStageMin[i] = g->timeStageRange[i].first;
        l.timeStageMax[i] = g->timeStageRange[i].second;
        l.timeStageStep[i] = g->timeStageStep[i];
    }
    minima = l.timeStageMin.data();
    maxima = l.timeStageMax.data();
    steps = l.timeStageStep.data();
    return true;
}

bool FerrantGetCapacityRange(uint16_t voltageCode, uint16_t typeCode, TFerrantRange& range) {
    const int row = CapacityRow(typeCode);
    // Traction and lithium have no capacity row, so they return false and leave range untouched,
    // as an unknown type does.
    if (row < 0) return false;
    const uint16_t v = FerrantVoltageIndex(voltageCode);
    range = {FerrantProfileTable.capacityMin[size_t(row)][v], FerrantProfileTable.capacityMax[size_t(row)][v]};
    return true;
}

TFerrantRange FerrantChargeVoltageRecomRange(uint16_t voltageCode) {
    const TPair& r = FerrantProfileTable.recomRange[FerrantVoltageIndex(voltageCode)];
    return {r.first, r.second};
}

TFerrantRange FerrantChargeTempMinRange() {
    return {FerrantProfileTable.tempMinRange.first, FerrantProfileTable.tempMinRange.second};
}

TFerrantRange FerrantChargeTempMaxRange() {
    return {FerrantProfileTable.tempMaxRange.first, FerrantProfileTable.tempMaxRange.second};
}

bool FerrantGetReleCriterionRange(uint16_t voltageCode, uint16_t relayCase, TFerrantRange& range) {
    const TFerrantProfileTable& t = FerrantProfileTable;
    // Case 7 has the single value 0, and the cases without a criterion return false with range
    // unchanged.
    switch (relayCase) {
    case 4: range = {t.mainsLevelRange.first, t.mainsLevelRange.second}; return true;
    case 5: {
        const TPair& r = t.battVoltageRange[FerrantVoltageIndex(voltageCode)];
        range = {r.first, r.second};
        return true;
    }
    case 6: range = {t.chargeTimeRange.first, t.chargeTimeRange.second}; return true;
    case 7: range = {0, 0}; return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Carry-over

bool FerrantPropagateStageCurrent1(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode,
                                   uint16_t stageNumber, uint16_t* current1Minima, uint16_t* current1Maxima,
                                   uint16_t* cutOffMinimum, uint16_t* cutOffMaximum) {
    // Carries a new first current of one stage into the stages that follow it, then narrows the
    // limits and clamps the cut-off current. The edited value must already be in the image. The
    // four limit pointers may be null; the image is updated either way. A stage that nothing
    // depends on returns true without any change.
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    const uint16_t m = CutOffMinimum(FerrantVoltageIndex(voltageCode));
    // Takes the stage number from 1, while the caller's arrays start with stage 1 at index 0.
    const auto setRange = [&](uint16_t n, uint16_t lo, uint16_t hi) {
        if (current1Minima) current1Minima[n - 1] = lo;
        if (current1Maxima) current1Maxima[n - 1] = hi;
    };
    // The cut-off current stays below the reference stage current, and
    // never below its own minimum.
    const auto cutOff = [&](uint16_t reference) {
        // A reference of 500 gives the range 100 to 400. With 150 the difference of 50 is below
        // the minimum, so the range shrinks to 100 to 100.
        const uint16_t hi = std::max(SubSat(reference, 100), m);
        if (cutOffMinimum) *cutOffMinimum = m;
        if (cutOffMaximum) *cutOffMaximum = hi;
        ClampCutOff(image, m, hi);
        return hi;
    };
    switch (g->kind) {
    case kAcid:
        if (stageNumber == 4) cutOff(Stage(image, 4, f::kCurrent1));
        break;
    case kTraction:
        if (stageNumber == 3) {
            const uint16_t main = Stage(image, 3, f::kCurrent1);
            Stage(image, 4, f::kCurrent1) = main;
            // Stage 6 restarts at a tenth of the main current: 5000 gives 500, while 800 gives 80
            // and is raised to 100. This replaces any value the user had set there.
            Stage(image, 6, f::kCurrent1) = std::max<uint16_t>(main / 10, m);
            setRange(6, m, main);
        }
        // Runs after the block above so that an edit of stage 3 uses the new stage 6 current. A
        // direct edit of stage 6 enters here.
        if (stageNumber == 3 || stageNumber == 6) cutOff(Stage(image, 6, f::kCurrent1));
        break;
    case kLithium:
        if (stageNumber == 3) {
            const uint16_t main = Stage(image, 3, f::kCurrent1);
            Stage(image, 4, f::kCurrent1) = main;
            setRange(5, m, main);
            // Stage 5 is only lowered, never raised: with 700 stored, a main current of 600 makes
            // it 600, while 1000 leaves it at 700.
            Stage(image, 5, f::kCurrent1) = std::min(Stage(image, 5, f::kCurrent1), main);
        }
        if (stageNumber == 3 || stageNumber == 5) {
            // Stage 6 follows stage 5, whether that was edited directly or just lowered by stage
            // 3.
            Stage(image, 6, f::kCurrent1) = Stage(image, 5, f::kCurrent1);
            const uint16_t hi = cutOff(Stage(image, 5, f::kCurrent1));
            setRange(7, m, hi);
            uint16_t& floatCurrent = Stage(image, 7, f::kCurrent1);
            // The float current shares the cut-off's upper bound. With stage 5 at 600 both may go
            // up to 500.
            floatCurrent = ClampU(floatCurrent, m, hi);
        }
        break;
    case kFixed: break;
    }
    return true;
}

// After an edit of stage 3, call this after FerrantPropagateStageCurrent1, which recalculates the
// stage 6 current copied here. Called earlier, it would leave stage 4 with the old value.
bool FerrantPropagateStageCurrent1ToCurrent2(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    if (g->kind == kTraction && (stageNumber == 3 || stageNumber == 6))
        Stage(image, 4, f::kCurrent2) = Stage(image, 6, f::kCurrent1);
    return true;
}

bool FerrantPropagateStageVoltage1(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    // Stage 4 continues the main charge and so takes its voltage. For lithium the reduced-current
    // stages 5 and 6 take it as well, while the float stage keeps its own.
    if (stageNumber == 3 && g->kind == kTraction) CopyField(image, f::kVoltage1, 3, {4});
    if (stageNumber == 3 && g->kind == kLithium) CopyField(image, f::kVoltage1, 3, {4, 5, 6});
    return true;
}

bool FerrantPropagateStageFTemp(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    // Traction only: lithium has no compensation to carry, and in the acid group each stage keeps
    // its own.
    if (stageNumber == 3 && g->kind == kTraction) CopyField(image, f::kFTemp, 3, {4});
    return true;
}

bool FerrantPropagateStageTimeStage(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    if (stageNumber == 3 && g->kind == kTraction) CopyField(image, f::kTimeStage, 3, {4});
    if (stageNumber == 3 && g->kind == kLithium) CopyField(image, f::kTimeStage, 3, {4, 5, 6});
    // Stage 6 also follows stage 5, so an edit of stage 3 overwrites a time set at stage 5, but
    // not the other way round.
    if (stageNumber == 5 && g->kind == kLithium) CopyField(image, f::kTimeStage, 5, {6});
    return true;
}

bool FerrantPropagateStageTimePulse(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber,
                                    uint16_t* timePauseMinima, uint16_t* timePauseMaxima) {
    const TGroupTables* g = GroupOf(typeCode);
    if (!g || !ValidStage(stageNumber)) return false;
    // Having nothing to carry is not an error; false is kept for an unknown type or stage.
    if (g->kind != kAcid) return true;
    if (stageNumber == 1) {
        // Desulphation: the pause lasts three pulses.
        const uint16_t pulse = Stage(image, 1, f::kTimePulse);
        // A pulse of 30 gives a pause of 90 and pause limits of 30 to 90, so the pause can
        // afterwards be shortened down to one pulse but not lengthened. The product is formed in
        // 32 bits and capped at 0xFFFF.
        const uint16_t pause = Sat16(uint32_t(pulse) * 3);
        Stage(image, 1, f::kTimePause) = pause;
        if (timePauseMinima) timePauseMinima[0] = pulse;
        if (timePauseMaxima) timePauseMaxima[0] = pause;
    } else if (stageNumber == 9) {
        // Here the pause equals the pulse, and the caller's limit arrays are left as they are.
        Stage(image, 9, f::kTimePause) = Stage(image, 9, f::kTimePulse);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Calibration

bool FerrantClampCalibration(TFerrantControlImage& image, std::vector<uint8_t>& bitmap) {
    // Pulls each coefficient into 5000 to 15000, changing the control image in place. The range
    // table has one entry per coefficient, so both share the same count.
    for (uint16_t i = 0; i < kFerrantCalibrationCount; ++i) {
        const TPair& r = FerrantProfileTable.calibrationRange[i];
        uint16_t& x = image[kFerrantCalibrationFirst + i];
        x = ClampU(x, r.first, r.second);
    }
    // Registers 0x2908..0x290F: the request, the condition and the coefficients.
    if (bitmap.size() > 1) bitmap[1] = 0xFF;
    return true;
}

}  // namespace kelvora
