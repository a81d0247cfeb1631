// The charger's charge-profile rules: codes, the factory profile, the clamp
// before sending, the editor's limit arrays and ranges, the carry-over of an
// edited stage value, relay cases and the calibration clamp.
//
// The expected values are written out below in the layout of the charger's
// factory tables (per stage, per battery group, at 12/24/36/48 V) and every
// rule is checked for each battery voltage and type against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "devices/charger/chargeprofile.h"

namespace kelvora {
namespace {

namespace w = ferrant::word;
namespace f = ferrant::stage;

// ---------------------------------------------------------------------------
// Expected factory tables

// Values at 12, 24, 36 and 48 V.
struct V4 {
    // Ordered 12, 24, 36, 48 V. The position matches TVoltage::index, so one index picks the right
    // column in every table of this test.
    std::array<int, 4> at{};
};
// K(1470) gives 1470, 2940, 4410 and 5880. Negative values scale the same way, so K(-24) ends at
// -96 for 48 V.
constexpr V4 K(int x) { return {{x, 2 * x, 3 * x, 4 * x}}; }  // scales with the number of 12 V blocks
constexpr V4 A(int x) { return {{x, x, x, x}}; }
// Spells out each column for rows that neither scale with the voltage nor stay constant, such as
// current limits that fall as the voltage rises.
constexpr V4 Q(int a, int b, int c, int d) { return {{a, b, c, d}}; }

const V4 kIFirst = Q(8000, 8000, 4000, 4000);
const V4 kI = Q(12000, 10000, 6000, 5000);
// The 36 V entry is 4800 and not three times 1700, so K cannot produce this row. The traction row
// below leaves the pattern at 48 V instead, with 6800 and not four times 1600.
const V4 kV = Q(1700, 3400, 4800, 6800);
const V4 kVTraction = Q(1600, 3200, 4800, 6800);

// The first three values double as indexes into the three-element arrays of TFixedRow, so GEL, AGM
// and FLOODED must stay 0, 1 and 2 in this order. The later ones are not used as indexes, and the
// rows of kDescript do not follow this order.
enum TGroup { kGel, kAgm, kFlooded, kAcid, kTraction, kLithium };

// One stage of a group, every field.
struct TStageRow {
    // Every field starts at 0, which for a min/max pair means the range 0..0. A stage that a group
    // table does not list therefore expects the value 0, and clamping any input into its range
    // gives 0 as well.
    int descript = 0;
    int current1 = 0;  // fixed types: factor of the capacity; user types: default
    // For the fixed types this pair bounds the product of capacity and factor. For the user types
    // it is the range the editor offers and validation clamps to.
    V4 current1Min{}, current1Max{};
    int current2 = 0;
    V4 current2Min{}, current2Max{};
    V4 voltage1{}, voltage1Min{}, voltage1Max{};
    // ExpectedRow leaves fTempMax at 0 for every group, so a temperature factor is expected to be
    // negative or zero. Groups that set no minimum keep 0..0.
    V4 fTemp{}, fTempMin{}, fTempMax{};
    int pulse = 0, pause = 0;
    int pulseMin = 0, pulseMax = 0, pauseMin = 0, pauseMax = 0;
    // A step of 10 is the default that the fixed and lithium rows keep. The acid table and the
    // traction branch set their own.
    int time = 0, timeMin = 0, timeMax = 0, timeStep = 10;
};

// Default Descript by group (GEL and AGM share a row).
const int kDescript[5][12] = {
    {0x6000, 0x4000, 0xC000, 0xC000, 0x4000, 0xE000, 0x4000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000},  // GEL, AGM
    {0x6000, 0x4000, 0xC000, 0xC000, 0x4000, 0xE000, 0x4000, 0xE000, 0x6000, 0xE000, 0xE000, 0xE000},  // FLOODED
    {0x2000, 0x0000, 0x0000, 0x0000, 0x0000, 0xE000, 0x0000, 0xE000, 0x2000, 0xE000, 0xE000, 0xE000},  // acid
    {0xE000, 0xE000, 0x8000, 0x8000, 0x8000, 0x8000, 0x0000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000},  // lithium
    {0xE000, 0xE000, 0x8000, 0x8000, 0xE000, 0x8000, 0x0000, 0xE000, 0xE000, 0xE000, 0xE000, 0xE000},  // traction
};

// Fixed types (GEL, AGM, FLOODED).
struct TFixedRow {
    // Multiplied by the capacity to get the stage current: 100 Ah with factor 15 gives 1500. A
    // factor of 0 does not mean a current of 0, because the product is still raised to
    // current1Min.
    std::array<int, 3> factor;
    V4 current1Min, current1Max;
    std::array<V4, 3> voltage1;
    // Also read for the acid group, together with pulse and pause, so a change to these columns
    // moves the expectations of four battery types.
    V4 fTemp;
    int pulse, pause;
    std::array<int, 3> time;
};
// Row s describes stage s + 1. Where one array holds three values they are for GEL, AGM and
// FLOODED. A time of 0 means the stage runs without a limit, which matters for the total time if
// the stage is enabled.
const TFixedRow kFixed[12] = {
    {{5, 5, 5}, A(100), kIFirst, {K(1470), K(1500), K(1490)}, K(-24), 30, 90, {720, 720, 720}},
    {{1, 1, 1}, A(100), kI, {K(1200), K(1200), K(1200)}, K(-24), 0, 0, {480, 480, 480}},
    {{15, 20, 10}, A(100), kI, {K(1420), K(1450), K(1440)}, K(-24), 0, 0, {720, 540, 720}},
    {{15, 20, 10}, A(100), kI, {K(1420), K(1450), K(1440)}, K(-24), 0, 0, {720, 540, 720}},
    {{5, 5, 5}, A(100), kI, {K(1200), K(1200), K(1200)}, K(-24), 0, 0, {3, 3, 3}},
    {{0, 0, 0}, A(0), A(0), {K(1200), K(1200), K(1200)}, K(-24), 0, 0, {3, 3, 3}},
    {{1, 1, 2}, A(100), kI, {K(1340), K(1360), K(1360)}, K(-18), 0, 0, {0, 0, 0}},
    {{0, 0, 0}, A(0), A(0), {A(0), A(0), A(0)}, K(-18), 0, 0, {0, 0, 0}},
    {{0, 0, 2}, A(100), kI, {A(0), A(0), K(1580)}, Q(-24, -36, -72, -96), 900, 900, {0, 0, 720}},
    {{0, 0, 0}, A(0), A(0), {A(0), A(0), A(0)}, K(-24), 0, 0, {0, 0, 0}},
    {{0, 0, 0}, A(0), A(0), {A(0), A(0), A(0)}, K(-24), 0, 0, {0, 0, 0}},
    {{0, 0, 0}, A(0), A(0), {A(0), A(0), A(0)}, K(-24), 0, 0, {0, 0, 0}},
};

// Acid group: FTemp and pulse/pause defaults as the fixed types, Current_2
// 0..0, FTemp range -36 (xk)..0.
struct TAcidRow {
    // An absolute default current and not a factor: the acid stages do not follow the capacity.
    int current1;
    V4 current1Min, current1Max, voltage1, voltage1Min, voltage1Max;
    // Non-zero for stages 1 and 9 alone. The other stages have the range 0..0, so a pulse or pause
    // written there is expected to be clamped to 0.
    int pulseMin, pulseMax, pauseMin, pauseMax;
    int time, timeMin, timeMax, timeStep;
};
// Row s is stage s + 1, as in kFixed, because all twelve stages are listed. Stage 5 is the one
// with a time step of 1, and stage 6 has a narrow voltage range of its own, 1150 to 1260 per 12 V
// block.
const TAcidRow kAcidRows[12] = {
    {100, A(100), kIFirst, K(1470), K(1000), kV, 15, 80, 15, 240, 720, 10, 1440, 10},
    {100, A(100), kI, K(1200), K(1000), kV, 0, 0, 0, 0, 480, 30, 480, 10},
    {500, A(100), kI, K(1420), K(1000), kV, 0, 0, 0, 0, 720, 30, 960, 10},
    {500, A(100), kI, K(1420), K(1000), kV, 0, 0, 0, 0, 720, 30, 960, 10},
    {100, A(100), kI, K(1200), K(1000), kV, 0, 0, 0, 0, 3, 1, 120, 1},
    {0, A(0), A(0), K(1200), K(1150), K(1260), 0, 0, 0, 0, 3, 1, 5, 10},
    {100, A(100), kI, K(1340), K(1000), kV, 0, 0, 0, 0, 0, 0, 1440, 10},
    {0, A(0), A(0), A(0), A(0), A(0), 0, 0, 0, 0, 0, 0, 0, 10},
    {100, A(100), kI, K(1580), K(1000), kV, 60, 1800, 0, 1800, 720, 30, 960, 10},
    {0, A(0), A(0), A(0), A(0), A(0), 0, 0, 0, 0, 0, 0, 0, 10},
    {0, A(0), A(0), A(0), A(0), A(0), 0, 0, 0, 0, 0, 0, 0, 10},
    {0, A(0), A(0), A(0), A(0), A(0), 0, 0, 0, 0, 0, 0, 0, 10},
};

// Traction group: the stages not listed hold 0 (stage 5 time step 1);
// pulse/pause 0; FTemp range -36 (xk)..0 on every stage.
struct TTractionRow {
    // The stage is numbered from 1 and is searched for, not used as an index, so rows may be left
    // out.
    int stage, current1;
    V4 current1Min, current1Max;
    int current2;
    V4 current2Min, current2Max, voltage1, voltage1Min, voltage1Max, fTemp;
    int time, timeMin, timeMax;
};
// Stage 4 is the only one with a second current: its default of 500 equals the default current of
// stage 6, a tie the carry-over cases below keep up after an edit.
const TTractionRow kTractionRows[] = {
    {3, 1000, A(100), kI, 0, A(0), A(0), Q(1440, 2888, 4320, 5760), K(1000), kVTraction, K(-26), 480, 30, 960},
    {4, 1000, A(100), kI, 500, A(100), A(3000), K(1440), K(1000), kVTraction, K(-26), 480, 30, 960},
    {6, 500, A(100), A(3000), 0, A(0), A(0), K(1590), K(1000), kV, K(-28), 480, 30, 480},
    {7, 100, A(100), A(1000), 0, A(0), A(0), K(1200), K(1000), kV, K(-18), 0, 0, 960},
};

// Lithium group: the stages not listed hold 0; Current_2, FTemp and
// pulse/pause 0 with no range.
struct TLithiumRow {
    int stage, current1;
    V4 current1Min, current1Max, voltage1, voltage1Min, voltage1Max;
    int time, timeMin, timeMax;
};
// The maximum current of stage 7 is the general maximum less 100 at each voltage, for example
// 12000 - 100 = 11900 at 12 V. This is the widest range. After an edit of stage 3 or 5 it shrinks
// to the current of stage 5 less 100.
const TLithiumRow kLithiumRows[] = {
    {3, 1000, A(100), kI, K(1480), K(1000), kV, 720, 30, 1440},
    {4, 1000, A(100), kI, K(1480), K(1000), kV, 720, 30, 1440},
    {5, 700, A(100), kI, K(1480), K(1000), kV, 720, 30, 1440},
    {6, 700, A(100), kI, K(1480), K(1000), kV, 720, 30, 1440},
    {7, 100, A(100), Q(11900, 9900, 5900, 4900), K(1480), K(1000), kV, 0, 0, 1440},
};

// Merges the group tables into one row form, so that the tests can treat all types alike. n must
// be 1..12, as it indexes the tables without a check. Fields that a branch does not set keep the
// zeros of TStageRow.
TStageRow ExpectedRow(TGroup g, int n) {
    TStageRow r;
    const int s = n - 1;
    const TFixedRow& fx = kFixed[s];
    switch (g) {
    case kGel:
    case kAgm:
    case kFlooded:
        // GEL and AGM share row 0 and FLOODED has row 1, while the factors, voltages and times
        // below are picked by the group itself.
        r.descript = kDescript[g == kFlooded ? 1 : 0][s];
        r.current1 = fx.factor[g];
        r.current1Min = fx.current1Min;
        r.current1Max = fx.current1Max;
        r.voltage1 = fx.voltage1[g];
        r.fTemp = fx.fTemp;
        r.pulse = fx.pulse;
        r.pause = fx.pause;
        r.time = fx.time[g];
        break;
    case kAcid: {
        const TAcidRow& a = kAcidRows[s];
        r.descript = kDescript[2][s];
        r.current1 = a.current1;
        r.current1Min = a.current1Min;
        r.current1Max = a.current1Max;
        r.voltage1 = a.voltage1;
        r.voltage1Min = a.voltage1Min;
        r.voltage1Max = a.voltage1Max;
        r.fTemp = fx.fTemp;
        // The maximum is left at its initial 0, so the range at 24 V, for example, is -72..0.
        r.fTempMin = K(-36);
        r.pulse = fx.pulse;
        r.pause = fx.pause;
        r.pulseMin = a.pulseMin;
        r.pulseMax = a.pulseMax;
        r.pauseMin = a.pauseMin;
        r.pauseMax = a.pauseMax;
        r.time = a.time;
        r.timeMin = a.timeMin;
        r.timeMax = a.timeMax;
        r.timeStep = a.timeStep;
        break;
    }
    case kTraction:
        // Traction is the last row of kDescript and lithium the one before it, the reverse of
        // their order in TGroup. Using the enum value as the row would swap or overrun them.
        r.descript = kDescript[4][s];
        r.fTempMin = K(-36);
        // Set before the search because it holds for stages without a row too: stage 5 has no row,
        // yet expects a step of 1.
        r.timeStep = n == 5 ? 1 : 10;
        for (const TTractionRow& t : kTractionRows) {
            // When no row matches, the loop ends without changing r, and the stage keeps its zeros
            // apart from the descriptor, the temperature range and the time step.
            if (t.stage != n) continue;
            r.current1 = t.current1;
            r.current1Min = t.current1Min;
            r.current1Max = t.current1Max;
            r.current2 = t.current2;
            r.current2Min = t.current2Min;
            r.current2Max = t.current2Max;
            r.voltage1 = t.voltage1;
            r.voltage1Min = t.voltage1Min;
            r.voltage1Max = t.voltage1Max;
            r.fTemp = t.fTemp;
            r.time = t.time;
            r.timeMin = t.timeMin;
            r.timeMax = t.timeMax;
        }
        break;
    case kLithium:
        r.descript = kDescript[3][s];
        for (const TLithiumRow& l : kLithiumRows) {
            // Stages 3 to 7 have a row. For the others the zeros stand for both the default and
            // the range.
            if (l.stage != n) continue;
            r.current1 = l.current1;
            r.current1Min = l.current1Min;
            r.current1Max = l.current1Max;
            r.voltage1 = l.voltage1;
            r.voltage1Min = l.voltage1Min;
            r.voltage1Max = l.voltage1Max;
            r.time = l.time;
            r.timeMin = l.timeMin;
            r.timeMax = l.timeMax;
        }
        break;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Voltages and types

struct TVoltage {
    // The code stored in the image is ten times the nominal voltage: 240 stands for 24 V.
    uint16_t code;
    int index;
    // Becomes part of the generated test names, so it has to stay unique and free of spaces and
    // punctuation.
    const char* name;
};
const TVoltage kVoltages[] = {{120, 0, "V12"}, {240, 1, "V24"}, {360, 2, "V36"}, {480, 3, "V48"}};

// One battery type with what its default profile must show. Types 4 and 36 share the traction
// group and 8 and 40 the lithium group, so each pair must meet the same expectations under two
// codes.
struct TType {
    uint16_t code;
    TGroup group;
    const char* name;
    int capacity;      // default and, for the user types, the only capacity
    int cutOff;        // default cut-off current of the default profile
    int currentMax;    // ChargeCurrentMax of the default profile
    // The first flag stands for more than its name says: it also decides whether limits for
    // current 2, voltage 1 and the stage time exist. The other two cover the temperature factor,
    // and pulse with pause.
    bool current1Limits, fTempLimits, pulseLimits;
};
// The figures follow from the stage tables. GEL at 50 Ah with factor 15 gives a maximum of 750,
// and AGM with factor 20 gives 1000. The cut-off is stage 6's 500 - 100 = 400 for traction and
// stage 5's 700 - 100 = 600 for lithium. The lead types end at the floor of 100.
const TType kTypes[] = {
    {0, kGel, "Gel", 50, 100, 750, false, false, false},
    {1, kAgm, "Agm", 50, 100, 1000, false, false, false},
    {2, kFlooded, "Flooded", 50, 100, 500, false, false, false},
    {4, kTraction, "Traction", 330, 400, 1000, true, true, false},
    {8, kLithium, "Lithium", 380, 600, 1000, true, false, false},
    {32, kAcid, "UserAcid", 50, 100, 500, true, true, true},
    {36, kTraction, "UserTraction", 330, 400, 1000, true, true, false},
    {40, kLithium, "UserLithium", 380, 600, 1000, true, false, false},
};

// Splits the types by how validation treats their stages: these are rebuilt from the clamped
// capacity, while the user groups keep an edited value that lies within its range.
bool IsFixed(TGroup g) { return g == kGel || g == kAgm || g == kFlooded; }

// Capacity range of the fixed types and the acid group.
int CapacityMax(TGroup g, int v) {
    switch (g) {
    case kGel: return Q(800, 660, 400, 330).at[size_t(v)];
    case kAgm: return Q(600, 500, 300, 250).at[size_t(v)];
    case kFlooded: return Q(1200, 1000, 600, 500).at[size_t(v)];
    case kAcid: return Q(1000, 1000, 500, 500).at[size_t(v)];
    default: return -1;
    }
}

struct TCombo {
    TVoltage voltage;
    TType type;
};
// Gives the 32 pairs of voltage and type that the parameterised suites run through, so a new entry
// in either table is picked up by them without further changes.
std::vector<TCombo> AllCombos() {
    std::vector<TCombo> all;
    for (const TVoltage& v : kVoltages)
        for (const TType& t : kTypes) all.push_back({v, t});
    return all;
}
// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print. Without them a failing parameter would be shown as raw bytes.
void PrintTo(const TCombo& c, std::ostream* os) { *os << c.voltage.name << " " << c.type.name; }
void PrintTo(const TVoltage& v, std::ostream* os) { *os << v.name; }

// Builds names such as V12_Gel. GoogleTest accepts letters, digits and underscores here and
// requires each name in a suite to be unique.
std::string ComboName(const testing::TestParamInfo<TCombo>& info) {
    return std::string(info.param.voltage.name) + "_" + info.param.type.name;
}

// ---------------------------------------------------------------------------
// Helpers

int Clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
// Converts to the 16-bit form of an image word. Negative values become two's complement: -24 is
// stored as 65512, and reading it back needs a cast to int16_t.
uint16_t U(int x) { return uint16_t(x); }
// Position in the image of one field of stage n, counted from 1. Each stage takes sixteen words,
// fields 0 to 15.
uint16_t Wd(int n, uint16_t field) { return FerrantStageWord(uint16_t(n), field); }

// An image full of one recognisable value shows which words a function wrote: whatever still holds
// the pattern was not touched.
TFerrantSettingsImage Filled(uint16_t value) {
    TFerrantSettingsImage image;
    image.fill(value);
    return image;
}

// Starts from zeros, so words that no rule names read 0 here. EXPECT_TRUE is needed in place of
// ASSERT_TRUE because a fatal assertion can only be used in a function that returns void.
TFerrantSettingsImage DefaultProfile(uint16_t voltage, uint16_t type) {
    TFerrantSettingsImage image{};
    EXPECT_TRUE(FerrantBuildDefaultProfile(image, voltage, type));
    return image;
}

// Values of fields 0..9 of a stage at its factory setting for a capacity.
std::array<uint16_t, 10> ExpectedStage(TGroup g, int n, int v, int capacity) {
    const TStageRow r = ExpectedRow(g, n);
    const size_t i = size_t(v);
    // For the fixed types the row holds a factor, so 50 Ah at GEL stage 3 gives 50 x 15 = 750. The
    // clamp is done on int before the conversion to 16 bits. For the other groups the row already
    // holds the current.
    const int current1 = IsFixed(g) ? Clamp(capacity * r.current1, r.current1Min.at[i], r.current1Max.at[i])
                                    : r.current1;
    return {U(r.descript), U(current1), U(r.current2), U(r.voltage1.at[i]), 0, U(r.fTemp.at[i]),
            U(r.pulse),    U(r.pause),  U(r.time),     30};
}

// The rules for ChargeCurrentMax and ChargeTimeMax over an image whose
// stages are already known to be right.
uint16_t EnabledCurrentMax(const TFerrantSettingsImage& image) {
    uint16_t m = 0;
    for (int n = 1; n <= 12; ++n)
        if (!(image[Wd(n, f::kDescript)] & 0x2000)) m = std::max(m, image[Wd(n, f::kCurrent1)]);
    return m;
}
// A result of 0 means that the charge has no time limit.
uint16_t EnabledTimeSum(const TFerrantSettingsImage& image) {
    int sum = 0;
    for (int n = 1; n <= 12; ++n) {
        // This check has to come before the test for 0: a stage that is off often has a time of 0
        // and must not make the whole charge unlimited.
        if (image[Wd(n, f::kDescript)] & 0x2000) continue;
        // One enabled stage without a limit makes the sum meaningless, so the times gathered so
        // far are dropped.
        if (image[Wd(n, f::kTimeStage)] == 0) return 0;
        sum += image[Wd(n, f::kTimeStage)];
    }
    // Two stages of 0x8000 already sum to 65536. Converted directly this would become 0 and read
    // as unlimited, so the sum stops at 0xFFFF.
    return U(std::min(sum, 0xFFFF));
}

// Cut-off reference of an image: the stage current it must stay below.
int CutOffReference(TGroup g, const TFerrantSettingsImage& image) {
    switch (g) {
    // The image word is promoted to int, so a stage current of 50 gives -50 and then 0, where
    // 16-bit arithmetic would wrap to a very large bound.
    case kAcid: return std::max(0, image[Wd(4, f::kCurrent1)] - 100);
    case kTraction: return std::max(0, image[Wd(6, f::kCurrent1)] - 100);
    case kLithium: return std::max(0, image[Wd(5, f::kCurrent1)] - 100);
    // For the fixed types the bound follows the capacity: 100 Ah gives 500. From 13108 Ah on the
    // product no longer fits 16 bits and the bound stays at 0xFFFF.
    default: return std::min(image[w::kCapacityBatt] * 5, 0xFFFF);
    }
}

// The layout words every whole-image function writes first, whatever the codes.
void ForceLayoutWords(TFerrantSettingsImage& image) {
    image[w::kWaySaveSettings] = 1;
    image[w::kDeviceIdentity] = 0;
    image[w::kControlMode] = 0;
    image[w::kStageCount] = 12;
    image[w::kStageSetShift] = 56;
}

// Compares whole images, so a rule that writes one word too many fails as surely as one that
// misses a word. The non-fatal check reports every differing word of a case in one run, with its
// register address.
void ExpectImagesEqual(const TFerrantSettingsImage& actual, const TFerrantSettingsImage& expected) {
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "word " << i << " (register 0x" << std::hex << (0x2800 + i) << ")";
}

// ---------------------------------------------------------------------------
// Codes

TEST(ChargeProfileCodes, OnlyTheFourVoltagesAndEightTypesAreStored) {
    const std::vector<int> voltages = {120, 240, 360, 480};
    const std::vector<int> types = {0, 1, 2, 4, 8, 32, 36, 40};
    // The counter is an int because a uint16_t could never exceed 0xFFFF and the loop would not
    // end. The fatal assertions stop at the first wrong code, which avoids tens of thousands of
    // messages.
    for (int code = 0; code <= 0xFFFF; ++code) {
        // A fresh image for each code, so that a refused code must leave the pattern in place and
        // not the value of an earlier code.
        TFerrantSettingsImage image = Filled(0x5A5A);
        const bool voltageOk = std::count(voltages.begin(), voltages.end(), code) > 0;
        const bool typeOk = std::count(types.begin(), types.end(), code) > 0;
        ASSERT_EQ(FerrantSetTypeBattVoltage(image, U(code)), voltageOk) << code;
        ASSERT_EQ(FerrantSetTypeBatt(image, U(code)), typeOk) << code;
        ASSERT_EQ(image[w::kTypeBattVoltage], voltageOk ? code : 0x5A5A) << code;
        ASSERT_EQ(image[w::kTypeBatt], typeOk ? code : 0x5A5A) << code;
        const auto it = std::find(voltages.begin(), voltages.end(), code);
        // An unknown voltage code maps to index 0, the 12 V column, and is not reported as an
        // error. The recharge voltage test relies on the same fallback.
        ASSERT_EQ(FerrantVoltageIndex(U(code)), it == voltages.end() ? 0 : it - voltages.begin()) << code;
    }
}

// A bad code stops the whole-image functions after the forced layout words:
// the voltage is stored when it is valid, nothing else is touched.
TEST(ChargeProfileCodes, WholeImageFunctionsRefuseBadCodes) {
    struct TCase {
        uint16_t voltage, type;
    };
    // The first three pairs have a bad voltage, two of them with a valid type, and the last four a
    // valid voltage with a bad type. The two kinds differ in whether the voltage word is expected
    // to change.
    const TCase cases[] = {{0, 0}, {121, 1}, {0xFFFF, 32}, {120, 3}, {240, 5}, {480, 41}, {360, 0xFFFF}};
    for (const TCase& c : cases)
        for (auto* fn : {&FerrantBuildDefaultProfile, &FerrantValidateProfile}) {
            SCOPED_TRACE(testing::Message() << c.voltage << "/" << c.type);
            TFerrantSettingsImage image = Filled(0xA5A5);
            TFerrantSettingsImage expected = image;
            ForceLayoutWords(expected);
            // The voltage is stored before the type is checked, so a bad type still leaves a new
            // voltage behind. The type word stays as it was in both kinds of refusal.
            if (FerrantIsVoltageCode(c.voltage)) expected[w::kTypeBattVoltage] = c.voltage;
            EXPECT_FALSE(fn(image, c.voltage, c.type));
            ExpectImagesEqual(image, expected);
        }
}

// The rules of the image's own type do nothing for a type outside the eight
// or a stage outside 1..12; neither do the carry-overs.
TEST(ChargeProfileCodes, RulesDoNothingForABadTypeOrStage) {
    using TRule = std::function<bool(TFerrantSettingsImage&)>;
    struct TCase {
        const char* name;
        uint16_t type;
        TRule rule;
    };
    const TCase cases[] = {
        {"default capacity", 3, FerrantLoadDefaultCapacityBatt},
        {"clamp capacity", 3, FerrantClampCapacityBatt},
        {"default cut-off", 3, FerrantLoadDefaultChargeCurrentOff},
        {"clamp cut-off", 3, FerrantClampChargeCurrentOff},
        {"default stage, bad type", 3, [](auto& i) { return FerrantLoadDefaultStage(i, 3); }},
        {"clamp stage, bad type", 41, [](auto& i) { return FerrantClampStage(i, 3); }},
        {"default stage 0", 36, [](auto& i) { return FerrantLoadDefaultStage(i, 0); }},
        {"default stage 13", 36, [](auto& i) { return FerrantLoadDefaultStage(i, 13); }},
        {"clamp stage 13", 0, [](auto& i) { return FerrantClampStage(i, 13); }},
        {"current carry, bad type", 3,
         [](auto& i) { return FerrantPropagateStageCurrent1(i, 120, 3, 3, nullptr, nullptr, nullptr, nullptr); }},
        {"current carry, stage 13", 40,
         [](auto& i) { return FerrantPropagateStageCurrent1(i, 120, 40, 13, nullptr, nullptr, nullptr, nullptr); }},
        {"current 2 carry", 3, [](auto& i) { return FerrantPropagateStageCurrent1ToCurrent2(i, 3, 3); }},
        {"voltage carry", 36, [](auto& i) { return FerrantPropagateStageVoltage1(i, 36, 0); }},
        {"ftemp carry", 5, [](auto& i) { return FerrantPropagateStageFTemp(i, 5, 3); }},
        {"time carry", 40, [](auto& i) { return FerrantPropagateStageTimeStage(i, 40, 13); }},
        {"pulse carry", 33, [](auto& i) { return FerrantPropagateStageTimePulse(i, 33, 1, nullptr, nullptr); }},
        {"relay output 2", 0, [](auto& i) { return FerrantSetReleCase(i, 2, 5); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFerrantSettingsImage image = Filled(0xA5A5);
        // A valid voltage is set so that the refusal can only come from the type, the stage or the
        // relay output of the row.
        image[w::kTypeBattVoltage] = 240;
        image[w::kTypeBatt] = c.type;
        const TFerrantSettingsImage before = image;
        EXPECT_FALSE(c.rule(image));
        ExpectImagesEqual(image, before);
    }
}

// ---------------------------------------------------------------------------
// Factory profile, for every voltage and type

class ChargeProfileDefault : public testing::TestWithParam<TCombo> {};

// Builds over a patterned image and compares every word. This proves two things at once: the named
// words get their factory values, and the words without a rule survive the call.
TEST_P(ChargeProfileDefault, BuildsTheFactoryProfile) {
    const TVoltage& v = GetParam().voltage;
    const TType& t = GetParam().type;
    TFerrantSettingsImage image = Filled(0xA5A5);
    ASSERT_TRUE(FerrantBuildDefaultProfile(image, v.code, t.code));

    TFerrantSettingsImage expected = Filled(0xA5A5);  // words no rule names keep their values
    ForceLayoutWords(expected);
    expected[w::kTypeBattVoltage] = v.code;
    expected[w::kTypeBatt] = t.code;
    expected[w::kCapacityBatt] = U(t.capacity);
    expected[w::kChargeCurrentMax] = U(t.currentMax);
    expected[w::kChargeTimeMax] = 0;  // every default profile ends with an unlimited float stage
    expected[w::kChargeCurrentOff] = U(t.cutOff);
    expected[w::kChargeCurrentOffDuration] = 30;
    expected[w::kChargeVoltageRecom] = U(K(1050).at[size_t(v.index)]);
    expected[w::kChargeVoltageRecomDuration] = 30;
    expected[w::kChargeTempMax] = 400;
    expected[w::kChargeTempMaxDuration] = 30;
    expected[w::kChargeTempMin] = 0;
    expected[w::kChargeTempMinDuration] = 30;
    expected[w::kReleLockControlEnable] = 0;
    expected[w::kReleLockControlTime] = 10;
    // Each relay output has three consecutive words: the case, the logic and the criterion. The
    // factory setting is case 0, logic 1 and criterion 0.
    for (uint16_t first : {w::kReleOut1ControlCase, w::kReleOut2ControlCase}) {
        expected[first] = 0;
        expected[first + 1] = 1;
        expected[first + 2] = 0;
    }
    for (int n = 1; n <= 12; ++n) {
        const auto stage = ExpectedStage(t.group, n, v.index, t.capacity);
        for (uint16_t k = 0; k < 10; ++k) expected[Wd(n, k)] = stage[k];
        // Fields 10 to 15 are the reserves of a stage. Loading the default clears them, unlike
        // validation, which keeps them.
        for (uint16_t k = 10; k < 16; ++k) expected[Wd(n, k)] = 0;
    }
    ExpectImagesEqual(image, expected);
}

// The factory profile is within every range: validating it changes nothing.
TEST_P(ChargeProfileDefault, PassesValidationUnchanged) {
    const TVoltage& v = GetParam().voltage;
    const TType& t = GetParam().type;
    // The profile goes through every clamp and both derived words again. A default outside its own
    // range, or a maximum that does not agree with the stages, would show up as a changed word.
    TFerrantSettingsImage image = DefaultProfile(v.code, t.code);
    const TFerrantSettingsImage before = image;
    ASSERT_TRUE(FerrantValidateProfile(image, v.code, t.code));
    ExpectImagesEqual(image, before);
}

INSTANTIATE_TEST_SUITE_P(AllBatteries, ChargeProfileDefault, testing::ValuesIn(AllCombos()), ComboName);

// ---------------------------------------------------------------------------
// Validation, for every voltage and type

class ChargeProfileValidate : public testing::TestWithParam<TCombo> {};

// Every stage field and every general word is overwritten with one pattern
// and the stage on/off bits are flipped; validation brings each field back
// into its range (the fixed types: to the factory value for the clamped
// capacity) and keeps the user's on/off bits and reserves.
TEST_P(ChargeProfileValidate, ClampsEveryFieldIntoItsRange) {
    const TVoltage& v = GetParam().voltage;
    const TType& t = GetParam().type;
    const size_t vi = size_t(v.index);
    // The patterns cover both ends of the unsigned and the signed reading. 0xFFFF is the largest
    // unsigned value but -1 as a temperature, 0x8000 is -32768 and 0x7FFF is 32767. The smaller
    // ones, 400, 3200 and 16, fall inside some ranges and must be kept there.
    for (int p : {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x0190, 0x0C80, 0x0010}) {
        SCOPED_TRACE(testing::Message() << "pattern 0x" << std::hex << p);
        TFerrantSettingsImage image = DefaultProfile(v.code, t.code);
        for (size_t i = 0; i < w::kFirstStage; ++i) image[i] = U(p);
        // The words behind the last stage, 56 + 12 x 16 = 248, up to the one at 255.
        for (size_t i = 248; i < 256; ++i) image[i] = U(p);
        for (int n = 1; n <= 12; ++n) {
            // Flips the on/off bit and keeps the other descriptor bits at their factory values.
            // The set of enabled stages then differs from the default, so the derived maximum
            // current and time must really be computed from the edited bits.
            image[Wd(n, f::kDescript)] ^= 0x2000;
            for (uint16_t k = 1; k < 16; ++k) image[Wd(n, k)] = U(p);
        }
        // Copied before the call, so every word that gets no new expectation below must come back
        // unchanged.
        TFerrantSettingsImage expected = image;
        ASSERT_TRUE(FerrantValidateProfile(image, v.code, t.code));

        ForceLayoutWords(expected);
        expected[w::kTypeBattVoltage] = v.code;
        expected[w::kTypeBatt] = t.code;
        // A fixed GEL battery at 12 V turns 0xFFFF into 800 and 16 into 50. The user types have no
        // choice of capacity here: validation puts their default back, even for the acid group,
        // for which the editor does have a range.
        const int capacity = IsFixed(t.group) ? Clamp(p, 50, CapacityMax(t.group, v.index)) : t.capacity;
        expected[w::kCapacityBatt] = U(capacity);
        for (int n = 1; n <= 12; ++n) {
            SCOPED_TRACE(n);
            const TStageRow r = ExpectedRow(t.group, n);
            if (IsFixed(t.group)) {
                // The fixed types ignore what was stored in the stage fields and take the factory
                // values for the capacity that has just been clamped.
                const auto stage = ExpectedStage(t.group, n, v.index, capacity);
                // Starts at field 1 because the descriptor keeps the flipped bit, and ends at 9
                // because the reserves keep the pattern.
                for (uint16_t k = 1; k < 10; ++k) expected[Wd(n, k)] = stage[k];
                continue;
            }
            expected[Wd(n, f::kCurrent1)] = U(Clamp(p, r.current1Min.at[vi], r.current1Max.at[vi]));
            expected[Wd(n, f::kCurrent2)] = U(Clamp(p, r.current2Min.at[vi], r.current2Max.at[vi]));
            expected[Wd(n, f::kVoltage1)] = U(Clamp(p, r.voltage1Min.at[vi], r.voltage1Max.at[vi]));
            expected[Wd(n, f::kVoltage2)] = 0;
            // The cast makes this a signed comparison. 0xFFFF is read as -1 and stays where the
            // range is -36..0, while 0x8000 becomes the minimum. An unsigned clamp would give
            // other results.
            expected[Wd(n, f::kFTemp)] = U(Clamp(int16_t(p), r.fTempMin.at[vi], r.fTempMax.at[vi]));
            if (t.group == kAcid) {
                expected[Wd(n, f::kTimePulse)] = U(Clamp(p, r.pulseMin, r.pulseMax));
                expected[Wd(n, f::kTimePause)] = U(Clamp(p, r.pauseMin, r.pauseMax));
            } else {
                expected[Wd(n, f::kTimePulse)] = 0;
                expected[Wd(n, f::kTimePause)] = 0;
            }
            expected[Wd(n, f::kTimeStage)] = U(Clamp(p, r.timeMin, r.timeMax));
            expected[Wd(n, f::kDurationPass)] = 30;
        }
        // Both derived words are computed from the expected stages, so they must follow the loop
        // above. Taken from the raw pattern they would miss the clamping.
        expected[w::kChargeCurrentMax] = EnabledCurrentMax(expected);
        expected[w::kChargeTimeMax] = EnabledTimeSum(expected);
        // The reference also reads clamped values, here the capacity or a stage current. With GEL
        // and pattern 0 the capacity becomes 50, the bound 250 and the cut-off current 100. The
        // inner maximum keeps the upper bound from falling below 100.
        expected[w::kChargeCurrentOff] = U(Clamp(p, 100, std::max(CutOffReference(t.group, expected), 100)));
        const V4 recomMin = Q(950, 1900, 2850, 3800), recomMax = Q(1250, 2500, 3750, 5000);
        expected[w::kChargeVoltageRecom] = U(Clamp(p, recomMin.at[vi], recomMax.at[vi]));
        expected[w::kChargeVoltageRecomDuration] = 30;
        // Temperatures are signed: pattern 0xFFFF is -1, which is valid for the minimum
        // temperature and becomes 300 for the maximum.
        expected[w::kChargeTempMin] = U(Clamp(int16_t(p), -100, 100));
        expected[w::kChargeTempMax] = U(Clamp(int16_t(p), 300, 500));
        // Both this word and the next are unsigned with a lower bound of 0, so an upper bound is
        // enough.
        expected[w::kReleLockControlTime] = U(std::min(p, 30));
        expected[w::kManagementMode] = U(std::min(p, 4));
        // The durations of the cut-off current and the temperatures, the relay
        // outputs and the other general words keep the pattern.
        ExpectImagesEqual(image, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBatteries, ChargeProfileValidate, testing::ValuesIn(AllCombos()), ComboName);

// ---------------------------------------------------------------------------
// Limit arrays, for every voltage and type

class ChargeProfileLimits : public testing::TestWithParam<TCombo> {};

// The expected pairs are int and are cast to the element type, so that negative temperature
// factors and unsigned limits go through the same code. The null checks are fatal because the loop
// reads through the pointers, but they leave only this helper and not the calling test.
template <typename T>
void ExpectArrays(const T* minima, const T* maxima, const std::vector<std::pair<int, int>>& expected) {
    ASSERT_NE(minima, nullptr);
    ASSERT_NE(maxima, nullptr);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(minima[i], T(expected[i].first)) << "stage " << i + 1;
        EXPECT_EQ(maxima[i], T(expected[i].second)) << "stage " << i + 1;
    }
}

// One limit getter: for a type with such limits it points at the shared
// arrays, filled with the expected pairs; otherwise at nothing.
template <typename T, typename Get>
void ExpectLimitArrays(const char* what, bool has, Get get, const std::array<T, ferrant::kStageCount>& minima,
                       const std::array<T, ferrant::kStageCount>& maxima,
                       const std::vector<std::pair<int, int>>& expected) {
    SCOPED_TRACE(what);
    // The pointers start at a real object, so a getter that returns false without clearing them is
    // caught by the null checks below.
    T dummy = 0;
    T *lo = &dummy, *hi = &dummy;
    ASSERT_EQ(get(lo, hi), has);
    if (!has) {
        EXPECT_EQ(lo, nullptr);
        EXPECT_EQ(hi, nullptr);
        return;
    }
    // The addresses are compared as well as the contents. Callers get pointers into the one shared
    // set of arrays, so a later call for another type changes what an earlier pointer shows.
    EXPECT_EQ(lo, minima.data());
    EXPECT_EQ(hi, maxima.data());
    ExpectArrays(lo, hi, expected);
}

// Runs each limit getter for one voltage and type. The fixed types have expected current ranges in
// their table, yet their getters must report no limits, because those ranges serve the capacity
// rule and not the editor.
TEST_P(ChargeProfileLimits, FillsTheArraysOfTheTypeOrNone) {
    const TVoltage& v = GetParam().voltage;
    const TType& t = GetParam().type;
    const size_t vi = size_t(v.index);
    // Stale contents from another type must all be overwritten.
    TFerrantStageLimits& limits = FerrantStageLimits();
    // Neither 0xDEAD nor -999 occurs in an expected range, so an element that a getter forgot to
    // fill is noticed for any type.
    limits.current1Min.fill(0xDEAD), limits.current1Max.fill(0xDEAD), limits.current2Min.fill(0xDEAD);
    limits.current2Max.fill(0xDEAD), limits.voltage1Min.fill(0xDEAD), limits.voltage1Max.fill(0xDEAD);
    limits.fTempMin.fill(-999), limits.fTempMax.fill(-999), limits.timePulseMin.fill(0xDEAD);
    limits.timePulseMax.fill(0xDEAD), limits.timePauseMin.fill(0xDEAD), limits.timePauseMax.fill(0xDEAD);
    limits.timeStageMin.fill(0xDEAD), limits.timeStageMax.fill(0xDEAD), limits.timeStageStep.fill(0xDEAD);

    std::vector<std::pair<int, int>> c1, c2, volt, ftemp, pulse, pause, time;
    std::vector<int> steps;
    for (int n = 1; n <= 12; ++n) {
        const TStageRow r = ExpectedRow(t.group, n);
        c1.push_back({r.current1Min.at[vi], r.current1Max.at[vi]});
        c2.push_back({r.current2Min.at[vi], r.current2Max.at[vi]});
        volt.push_back({r.voltage1Min.at[vi], r.voltage1Max.at[vi]});
        ftemp.push_back({r.fTempMin.at[vi], r.fTempMax.at[vi]});
        pulse.push_back({r.pulseMin, r.pulseMax});
        pause.push_back({r.pauseMin, r.pauseMax});
        time.push_back({r.timeMin, r.timeMax});
        steps.push_back(r.timeStep);
    }

    // The codes are passed by the lambdas below. The pulse, pause and time getters take the type
    // alone, as those ranges are the same at every voltage.
    const uint16_t vc = v.code, tc = t.code;
    ExpectLimitArrays("current 1", t.current1Limits,
                      [&](uint16_t*& lo, uint16_t*& hi) { return FerrantGetStageCurrent1Limits(vc, tc, lo, hi); },
                      limits.current1Min, limits.current1Max, c1);
    ExpectLimitArrays("current 2", t.current1Limits,
                      [&](uint16_t*& lo, uint16_t*& hi) { return FerrantGetStageCurrent2Limits(vc, tc, lo, hi); },
                      limits.current2Min, limits.current2Max, c2);
    ExpectLimitArrays("voltage 1", t.current1Limits,
                      [&](uint16_t*& lo, uint16_t*& hi) { return FerrantGetStageVoltage1Limits(vc, tc, lo, hi); },
                      limits.voltage1Min, limits.voltage1Max, volt);
    ExpectLimitArrays("temperature factor", t.fTempLimits,
                      [&](int16_t*& lo, int16_t*& hi) { return FerrantGetStageFTempLimits(vc, tc, lo, hi); },
                      limits.fTempMin, limits.fTempMax, ftemp);
    ExpectLimitArrays("pulse", t.pulseLimits,
                      [&](uint16_t*& lo, uint16_t*& hi) { return FerrantGetStageTimePulseLimits(tc, lo, hi); },
                      limits.timePulseMin, limits.timePulseMax, pulse);
    ExpectLimitArrays("pause", t.pulseLimits,
                      [&](uint16_t*& lo, uint16_t*& hi) { return FerrantGetStageTimePauseLimits(tc, lo, hi); },
                      limits.timePauseMin, limits.timePauseMax, pause);

    uint16_t dummy = 0;
    uint16_t *lo = &dummy, *hi = &dummy, *step = &dummy;
    // The time getter returns a third array with the step, so it does not fit the common helper
    // and is checked by hand in the same way.
    ASSERT_EQ(FerrantGetStageTimeStageLimits(t.code, lo, hi, step), t.current1Limits);
    if (t.current1Limits) {
        ExpectArrays(lo, hi, time);
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(step[i], steps[i]) << "stage " << i + 1;
    } else {
        EXPECT_TRUE(lo == nullptr && hi == nullptr && step == nullptr);
    }
}

// The cut-off pair: (100, the reference stage current, at least 100).
TEST_P(ChargeProfileLimits, CutOffPairFollowsTheReferenceStage) {
    const TVoltage& v = GetParam().voltage;
    const TType& t = GetParam().type;
    // The word that the cut-off maximum depends on: stage 4 for acid, stage 6 for traction, stage
    // 5 for lithium and the capacity for the fixed types.
    const uint16_t referenceWord = t.group == kAcid       ? Wd(4, f::kCurrent1)
                                   : t.group == kTraction ? Wd(6, f::kCurrent1)
                                   : t.group == kLithium  ? Wd(5, f::kCurrent1)
                                                          : w::kCapacityBatt;
    struct TCase {
        int reference;
        int maximum;  // fixed types: capacity x 5; user types: stage current - 100
    };
    // The small references show the floor: 19 x 5 = 95 and 150 - 100 = 50 both become 100. At the
    // other end 20000 x 5 = 100000 stops at 65535.
    const std::vector<TCase> cases =
        IsFixed(t.group) ? std::vector<TCase>{{50, 250}, {0, 100}, {19, 100}, {100, 500}, {20000, 65535}}
                         : std::vector<TCase>{{700, 600}, {200, 100}, {150, 100}, {0, 100}, {12000, 11900}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.reference);
        TFerrantSettingsImage image = DefaultProfile(v.code, t.code);
        // Written after the default profile is built, so the reference may lie outside its normal
        // range. The pair must cope with such values too.
        image[referenceWord] = U(c.reference);
        uint16_t *lo = nullptr, *hi = nullptr;
        ASSERT_TRUE(FerrantGetChargeCurrentOffLimits(v.code, t.code, image, lo, hi));
        EXPECT_EQ(lo, &FerrantStageLimits().chargeCurrentOff[0]);
        EXPECT_EQ(hi, &FerrantStageLimits().chargeCurrentOff[1]);
        EXPECT_EQ(*lo, 100);
        EXPECT_EQ(*hi, c.maximum);
        // The clamp uses the same pair, whatever the cut-off current was.
        for (int off : {0, 99, 100, c.maximum, c.maximum + 1, 0xFFFF}) {
            // For a maximum of 65535 the value one above it wraps to 0 in the image. The
            // expectation converts in the same way before clamping, and so expects 100 there.
            image[w::kChargeCurrentOff] = U(off);
            ASSERT_TRUE(FerrantClampChargeCurrentOff(image));
            EXPECT_EQ(image[w::kChargeCurrentOff], Clamp(U(off), 100, c.maximum)) << off;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBatteries, ChargeProfileLimits, testing::ValuesIn(AllCombos()), ComboName);

TEST(ChargeProfileLimitsCodes, BadTypeGivesNoArrays) {
    const TFerrantSettingsImage image = DefaultProfile(120, 0);
    uint16_t dummy = 0;
    uint16_t *lo = &dummy, *hi = &dummy, *step = &dummy;
    EXPECT_FALSE(FerrantGetChargeCurrentOffLimits(120, 3, image, lo, hi));
    EXPECT_TRUE(lo == nullptr && hi == nullptr);
    // The first call has cleared both pointers, so they are set again. Otherwise the second check
    // would pass even if the getter did nothing.
    lo = hi = &dummy;
    EXPECT_FALSE(FerrantGetStageTimeStageLimits(41, lo, hi, step));
    EXPECT_TRUE(lo == nullptr && hi == nullptr && step == nullptr);
}

// Ranges the editor gives its up-down controls for the general words.
TEST(ChargeProfileRanges, GeneralWords) {
    for (const TVoltage& v : kVoltages) {
        SCOPED_TRACE(v.name);
        const size_t vi = size_t(v.index);
        for (const TType& t : kTypes) {
            TFerrantRange r{-1, -1};
            // Traction and lithium give -1 here, so the getter must return false for them. The
            // acid group does have a range, although it is not a fixed type.
            const int max = CapacityMax(t.group, v.index);
            ASSERT_EQ(FerrantGetCapacityRange(v.code, t.code, r), max > 0) << t.name;
            if (max > 0) {
                EXPECT_EQ(r.minimum, 50) << t.name;
                EXPECT_EQ(r.maximum, max) << t.name;
            }
        }
        const TFerrantRange recom = FerrantChargeVoltageRecomRange(v.code);
        EXPECT_EQ(recom.minimum, Q(950, 1900, 2850, 3800).at[vi]);
        EXPECT_EQ(recom.maximum, Q(1250, 2500, 3750, 5000).at[vi]);

        // The range of the criterion value that belongs to a relay case. Having no range and
        // having the range 0..0 are different answers: case 7 reports a range that holds nothing
        // but 0, while cases 0, 3 and 8 report none.
        struct TCriterion {
            uint16_t relayCase;
            bool has;
            int minimum, maximum;
        };
        const TCriterion criteria[] = {
            {0, false, 0, 0}, {3, false, 0, 0}, {4, true, 0, 3}, {5, true, Q(600, 1200, 1800, 2400).at[vi],
                                                                  Q(1500, 3000, 4500, 6000).at[vi]},
            {6, true, 10, 3000}, {7, true, 0, 0}, {8, false, 0, 0}, {0xFFFF, false, 0, 0},
        };
        for (const TCriterion& c : criteria) {
            TFerrantRange r{-1, -1};
            ASSERT_EQ(FerrantGetReleCriterionRange(v.code, c.relayCase, r), c.has) << c.relayCase;
            if (c.has) {
                EXPECT_EQ(r.minimum, c.minimum) << c.relayCase;
                EXPECT_EQ(r.maximum, c.maximum) << c.relayCase;
            }
        }
    }
    // A type outside the eight is refused even with a valid voltage.
    TFerrantRange r;
    EXPECT_FALSE(FerrantGetCapacityRange(120, 3, r));
    EXPECT_EQ(FerrantChargeTempMinRange().minimum, -100);
    EXPECT_EQ(FerrantChargeTempMinRange().maximum, 100);
    EXPECT_EQ(FerrantChargeTempMaxRange().minimum, 300);
    EXPECT_EQ(FerrantChargeTempMaxRange().maximum, 500);
}

// ---------------------------------------------------------------------------
// Carry-over after an edit, for every voltage

enum TEdit { kEditCurrent1, kEditVoltage1, kEditFTemp, kEditTimeStage, kEditTimePulse };
// Names the limit arrays that a carry-over may rewrite. The remaining arrays need no entry, as
// they are expected to stay the same after any edit.
enum TLimit { kC1Min, kC1Max, kPauseMin, kPauseMax, kCutMin, kCutMax };

struct TWordValue {
    uint16_t word;
    uint16_t value;
};
struct TLimitValue {
    TLimit array;
    int stage;  // 0 for the cut-off pair
    uint16_t value;
};
// One edit and its complete effect. Empty lists are a statement too: nothing besides the edited
// word may change. The same numbers are used at all four voltages.
struct TCarryCase {
    const char* name;
    uint16_t type;
    int stage;
    TEdit edit;
    uint16_t value;
    std::vector<TWordValue> preset;     // set before the edit
    std::vector<TWordValue> changes;    // words that follow the edit
    std::vector<TLimitValue> limits;    // limit entries that follow it
};

void PrintTo(const TCarryCase& c, std::ostream* os) { *os << c.name; }

const uint16_t kOff = w::kChargeCurrentOff;
// Shorthand for the main current of a stage, used for presets and for expected changes.
TWordValue C1(int n, int value) { return {Wd(n, f::kCurrent1), U(value)}; }

// Traced for traction with 2000 in stage 3: stage 4 takes 2000, stage 6 a tenth, 200, and the
// cut-off maximum is 200 - 100 = 100, so the default cut-off of 400 drops to 100. The value 12000
// is above the 48 V range yet is still passed on to stage 4, so the carry-over itself does not
// clamp to the voltage's range.
const TCarryCase kCarryCases[] = {
    // Traction: stage 4 takes stage 3's current, the final stage a tenth of
    // it; the pause current of stage 4 follows the final stage.
    {"Traction_S3Current2000", 36, 3, kEditCurrent1, 2000, {},
     {C1(4, 2000), C1(6, 200), {Wd(4, f::kCurrent2), 200}, {kOff, 100}},
     {{kC1Min, 6, 100}, {kC1Max, 6, 2000}, {kCutMin, 0, 100}, {kCutMax, 0, 100}}},
    {"Traction4_S3Current12000", 4, 3, kEditCurrent1, 12000, {},
     {C1(4, 12000), C1(6, 1200), {Wd(4, f::kCurrent2), 1200}},
     {{kC1Max, 6, 12000}, {kCutMax, 0, 1100}}},
    {"Traction_S3Current500_FinalAtMinimum", 36, 3, kEditCurrent1, 500, {},
     {C1(4, 500), C1(6, 100), {Wd(4, f::kCurrent2), 100}, {kOff, 100}},
     {{kC1Max, 6, 500}, {kCutMax, 0, 100}}},
    {"Traction_S6Current3000", 36, 6, kEditCurrent1, 3000, {}, {{Wd(4, f::kCurrent2), 3000}}, {{kCutMax, 0, 2900}}},
    {"Traction_S6Current150", 36, 6, kEditCurrent1, 150, {},
     {{Wd(4, f::kCurrent2), 150}, {kOff, 100}}, {{kCutMax, 0, 100}}},
    {"Traction_S7Current", 36, 7, kEditCurrent1, 500, {}, {}, {}},
    {"Traction_S4Current", 36, 4, kEditCurrent1, 700, {}, {}, {}},
    // Acid: the cut-off current stays below the absorption current.
    {"Acid_S4Current2000", 32, 4, kEditCurrent1, 2000, {}, {}, {{kCutMax, 0, 1900}}},
    {"Acid_S4Current600_CutOffCapped", 32, 4, kEditCurrent1, 600, {{kOff, 1000}}, {{kOff, 500}},
     {{kCutMax, 0, 500}}},
    {"Acid_S4Current100_CutOffAtMinimum", 32, 4, kEditCurrent1, 100, {{kOff, 1000}}, {{kOff, 100}},
     {{kCutMax, 0, 100}}},
    {"Acid_S3Current", 32, 3, kEditCurrent1, 900, {}, {}, {}},
    // Lithium: stage 4 takes stage 3's current, the reduced-current stages
    // 5 and 6 stay at or below it, float and cut-off stay below stage 5.
    {"Lithium_S3Current600", 40, 3, kEditCurrent1, 600, {},
     {C1(4, 600), C1(5, 600), C1(6, 600), {kOff, 500}},
     {{kC1Min, 5, 100}, {kC1Max, 5, 600}, {kC1Min, 7, 100}, {kC1Max, 7, 500}, {kCutMin, 0, 100}, {kCutMax, 0, 500}}},
    {"Lithium8_S3Current2000", 8, 3, kEditCurrent1, 2000, {}, {C1(4, 2000)},
     {{kC1Max, 5, 2000}, {kC1Max, 7, 600}, {kCutMax, 0, 600}}},
    {"Lithium_S5Current300", 40, 5, kEditCurrent1, 300, {}, {C1(6, 300), {kOff, 200}},
     {{kC1Max, 7, 200}, {kCutMax, 0, 200}}},
    {"Lithium_S5Current500_FloatCapped", 40, 5, kEditCurrent1, 500, {C1(7, 900)},
     {C1(6, 500), C1(7, 400), {kOff, 400}}, {{kC1Max, 7, 400}, {kCutMax, 0, 400}}},
    {"Lithium_S5Current150_AtMinimum", 40, 5, kEditCurrent1, 150, {}, {C1(6, 150), {kOff, 100}},
     {{kC1Max, 7, 100}, {kCutMax, 0, 100}}},
    {"Lithium_S7Current", 40, 7, kEditCurrent1, 300, {}, {}, {}},
    {"Gel_S3Current", 0, 3, kEditCurrent1, 900, {}, {}, {}},
    {"Flooded_S9Current", 2, 9, kEditCurrent1, 900, {}, {}, {}},
    // Voltage, compensation and time follow the main charge stage.
    {"Traction_S3Voltage", 36, 3, kEditVoltage1, 1500, {}, {{Wd(4, f::kVoltage1), 1500}}, {}},
    {"Traction_S6Voltage", 36, 6, kEditVoltage1, 1500, {}, {}, {}},
    {"Lithium_S3Voltage", 40, 3, kEditVoltage1, 1400, {},
     {{Wd(4, f::kVoltage1), 1400}, {Wd(5, f::kVoltage1), 1400}, {Wd(6, f::kVoltage1), 1400}}, {}},
    {"Lithium_S5Voltage", 40, 5, kEditVoltage1, 1400, {}, {}, {}},
    {"Acid_S3Voltage", 32, 3, kEditVoltage1, 1400, {}, {}, {}},
    {"Traction_S3FTemp", 4, 3, kEditFTemp, U(-30), {}, {{Wd(4, f::kFTemp), U(-30)}}, {}},
    {"Acid_S3FTemp", 32, 3, kEditFTemp, U(-30), {}, {}, {}},
    {"Lithium_S3FTemp", 40, 3, kEditFTemp, U(-30), {}, {}, {}},
    {"Traction_S3Time", 36, 3, kEditTimeStage, 600, {}, {{Wd(4, f::kTimeStage), 600}}, {}},
    {"Traction_S6Time", 36, 6, kEditTimeStage, 300, {}, {}, {}},
    {"Lithium_S3Time", 8, 3, kEditTimeStage, 900, {},
     {{Wd(4, f::kTimeStage), 900}, {Wd(5, f::kTimeStage), 900}, {Wd(6, f::kTimeStage), 900}}, {}},
    {"Lithium_S5Time", 40, 5, kEditTimeStage, 100, {}, {{Wd(6, f::kTimeStage), 100}}, {}},
    {"Acid_S3Time", 32, 3, kEditTimeStage, 100, {}, {}, {}},
    // Acid desulphation: the pause lasts three pulses; equalisation: the
    // pause equals the pulse.
    {"Acid_S1Pulse40", 32, 1, kEditTimePulse, 40, {}, {{Wd(1, f::kTimePause), 120}},
     {{kPauseMin, 1, 40}, {kPauseMax, 1, 120}}},
    {"Acid_S1Pulse80", 32, 1, kEditTimePulse, 80, {}, {{Wd(1, f::kTimePause), 240}},
     {{kPauseMin, 1, 80}, {kPauseMax, 1, 240}}},
    {"Acid_S9Pulse1200", 32, 9, kEditTimePulse, 1200, {}, {{Wd(9, f::kTimePause), 1200}}, {}},
    {"Acid_S2Pulse", 32, 2, kEditTimePulse, 10, {}, {}, {}},
    {"Traction_S1Pulse", 36, 1, kEditTimePulse, 40, {}, {}, {}},
    {"Flooded_S9Pulse", 2, 9, kEditTimePulse, 1200, {}, {}, {}},
};

uint16_t EditedField(TEdit e) {
    switch (e) {
    case kEditCurrent1: return f::kCurrent1;
    case kEditVoltage1: return f::kVoltage1;
    case kEditFTemp: return f::kFTemp;
    case kEditTimeStage: return f::kTimeStage;
    case kEditTimePulse: return f::kTimePulse;
    }
    // Reached only for a value outside the enum. It keeps every path returning a value.
    return 0;
}

// Returns a reference, so the same lookup can write an expected entry into a copy and read the
// actual one from the shared arrays.
uint16_t& LimitEntry(TFerrantStageLimits& l, TLimit a, int stage) {
    // Stage 0 marks the cut-off pair, which ignores the index. Without the maximum, 0 - 1 would
    // turn into a huge size_t.
    const size_t i = size_t(std::max(stage, 1) - 1);
    switch (a) {
    case kC1Min: return l.current1Min[i];
    case kC1Max: return l.current1Max[i];
    case kPauseMin: return l.timePauseMin[i];
    case kPauseMax: return l.timePauseMax[i];
    case kCutMin: return l.chargeCurrentOff[0];
    case kCutMax: return l.chargeCurrentOff[1];
    }
    return l.chargeCurrentOff[0];
}

// Compares every array by value. An array added to the structure has to be added here as well, or
// a carry-over that changes it by mistake would go unnoticed.
bool LimitsEqual(const TFerrantStageLimits& a, const TFerrantStageLimits& b) {
    return a.current1Min == b.current1Min && a.current1Max == b.current1Max && a.current2Min == b.current2Min &&
           a.current2Max == b.current2Max && a.voltage1Min == b.voltage1Min && a.voltage1Max == b.voltage1Max &&
           a.fTempMin == b.fTempMin && a.fTempMax == b.fTempMax && a.timePulseMin == b.timePulseMin &&
           a.timePulseMax == b.timePulseMax && a.timePauseMin == b.timePauseMin &&
           a.timePauseMax == b.timePauseMax && a.timeStageMin == b.timeStageMin &&
           a.timeStageMax == b.timeStageMax && a.timeStageStep == b.timeStageStep &&
           a.chargeCurrentOff == b.chargeCurrentOff;
}

class ChargeProfileCarryOver : public testing::TestWithParam<std::tuple<TCarryCase, TVoltage>> {};

// The editor's sequence: the limit arrays of the voltage and type, the new
// value stored, then the carry-over of the edited field. Exactly the listed
// words and limit entries change.
TEST_P(ChargeProfileCarryOver, ChangesExactlyTheTiedValues) {
    const TCarryCase& c = std::get<0>(GetParam());
    const TVoltage& v = std::get<1>(GetParam());
    TFerrantSettingsImage image = DefaultProfile(v.code, c.type);
    // The presets go in before the limits are fetched, because the cut-off pair is computed from
    // the image contents.
    for (const TWordValue& p : c.preset) image[p.word] = p.value;

    // The return values of the getters below are not checked, as some types have no such limits.
    // Their pointers are then null and are handed to the carry-over like that, just as for a GEL
    // battery.
    uint16_t *c1Min, *c1Max, *c2Min, *c2Max, *v1Min, *v1Max, *pulseMin, *pulseMax, *pauseMin, *pauseMax;
    uint16_t *timeMin, *timeMax, *timeStep, *cutMin, *cutMax;
    int16_t *fMin, *fMax;
    // The shared arrays still hold what the previous case left, including entries its carry-over
    // had narrowed. Fetching the limits fills those of this type again, and the cut-off pair is
    // taken from the state before the edit.
    FerrantGetChargeCurrentOffLimits(v.code, c.type, image, cutMin, cutMax);
    FerrantGetStageCurrent1Limits(v.code, c.type, c1Min, c1Max);
    FerrantGetStageCurrent2Limits(v.code, c.type, c2Min, c2Max);
    FerrantGetStageVoltage1Limits(v.code, c.type, v1Min, v1Max);
    FerrantGetStageFTempLimits(v.code, c.type, fMin, fMax);
    FerrantGetStageTimePulseLimits(c.type, pulseMin, pulseMax);
    FerrantGetStageTimePauseLimits(c.type, pauseMin, pauseMax);
    FerrantGetStageTimeStageLimits(c.type, timeMin, timeMax, timeStep);

    const uint16_t n = U(c.stage);
    image[Wd(n, EditedField(c.edit))] = c.value;
    // Copied after the edit is stored, so the edited word itself must also survive the carry-over
    // unchanged.
    TFerrantSettingsImage expected = image;
    for (const TWordValue& ch : c.changes) expected[ch.word] = ch.value;
    // A copy and not a reference. It freezes the arrays before the carry-over so that the listed
    // entries can be changed in it without touching the shared ones.
    TFerrantStageLimits expectedLimits = FerrantStageLimits();
    for (const TLimitValue& l : c.limits) LimitEntry(expectedLimits, l.array, l.stage) = l.value;

    switch (c.edit) {
    case kEditCurrent1:
        // This call has to come first. For traction it gives stage 6 its new current, and the next
        // call copies that current into current 2 of stage 4. In the other order stage 4 would get
        // the old value, 500 and not 200 after an edit to 2000.
        ASSERT_TRUE(FerrantPropagateStageCurrent1(image, v.code, c.type, n, c1Min, c1Max, cutMin, cutMax));
        ASSERT_TRUE(FerrantPropagateStageCurrent1ToCurrent2(image, c.type, n));
        break;
    case kEditVoltage1: ASSERT_TRUE(FerrantPropagateStageVoltage1(image, c.type, n)); break;
    case kEditFTemp: ASSERT_TRUE(FerrantPropagateStageFTemp(image, c.type, n)); break;
    case kEditTimeStage: ASSERT_TRUE(FerrantPropagateStageTimeStage(image, c.type, n)); break;
    case kEditTimePulse: ASSERT_TRUE(FerrantPropagateStageTimePulse(image, c.type, n, pauseMin, pauseMax)); break;
    }
    ExpectImagesEqual(image, expected);
    EXPECT_TRUE(LimitsEqual(FerrantStageLimits(), expectedLimits));
    // Repeats the check for the listed entries one by one, because the comparison above can only
    // say that something differs and not which entry.
    for (const TLimitValue& l : c.limits)
        EXPECT_EQ(LimitEntry(FerrantStageLimits(), l.array, l.stage), l.value) << l.array << " stage " << l.stage;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ChargeProfileCarryOver, testing::Combine(testing::ValuesIn(kCarryCases), testing::ValuesIn(kVoltages)),
    [](const testing::TestParamInfo<std::tuple<TCarryCase, TVoltage>>& info) {
        // Joins the name of the case and the voltage, for example Acid_S1Pulse40_V24, so both
        // tables need names that are unique and free of punctuation.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Without limit arrays (null pointers) the image still follows the edit.
TEST(ChargeProfileCarryOverArrays, NullArraysAreLeftAlone) {
    // In a lithium profile stages 5 and 6 start at 700 and the cut-off current at 600. After the
    // edit to 600 the two stages come down to 600 and the cut-off to 600 - 100 = 500.
    TFerrantSettingsImage image = DefaultProfile(240, 40);
    image[Wd(3, f::kCurrent1)] = 600;
    ASSERT_TRUE(FerrantPropagateStageCurrent1(image, 240, 40, 3, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(image[Wd(5, f::kCurrent1)], 600);
    EXPECT_EQ(image[Wd(6, f::kCurrent1)], 600);
    EXPECT_EQ(image[kOff], 500);
    image[Wd(1, f::kTimePulse)] = 50;
    // The acid code is passed although the image holds a lithium profile: the carry-over goes by
    // its argument and not by the type word. The pause becomes three times 50.
    ASSERT_TRUE(FerrantPropagateStageTimePulse(image, 32, 1, nullptr, nullptr));
    EXPECT_EQ(image[Wd(1, f::kTimePause)], 150);
}

// ---------------------------------------------------------------------------
// Derived words

TEST(ChargeProfileDerived, CurrentMaxAndTimeMaxFollowTheEnabledStages) {
    struct TStage {
        int n;
        uint16_t descript, current, time;
    };
    struct TCase {
        const char* name;
        // The count stored in the image, which may be smaller or larger than the twelve stages
        // that exist.
        uint16_t stageCount;
        std::vector<TStage> stages;  // the other stages are off
        uint16_t currentMax, timeMax;
    };
    // With two stages on, the maximum of 300 and 800 is 800 and the times add up to 60 + 90 = 150.
    // With a count of 8, stage 9 is ignored. Otherwise its time of 0 would make the whole charge
    // unlimited and its current of 900 would win.
    const TCase cases[] = {
        {"all off", 12, {}, 0, 0},
        {"two on", 12, {{2, 0x0000, 300, 60}, {5, 0x4000, 800, 90}}, 800, 150},
        {"locked bits do not switch off", 12, {{3, 0xC000, 1200, 30}, {7, 0x8000, 100, 45}}, 1200, 75},
        {"off stage ignored", 12, {{2, 0x0000, 300, 60}, {4, 0x2000, 5000, 0}}, 300, 60},
        {"an unlimited stage", 12, {{2, 0x0000, 300, 60}, {4, 0x0000, 500, 0}, {5, 0x0000, 200, 90}}, 500, 0},
        {"beyond the stage count", 8, {{2, 0x0000, 300, 60}, {9, 0x0000, 900, 0}}, 300, 60},
        {"no stages counted", 0, {{2, 0x0000, 300, 60}}, 0, 0},
        // Only twelve descriptors exist, whatever the count says.
        {"count above twelve", 0xFFFF, {{12, 0x0000, 700, 20}}, 700, 20},
        {"count thirteen", 13, {{1, 0x0000, 100, 20}}, 100, 20},
        // The time sum stops at its largest value instead of wrapping.
        {"time sum saturates", 12, {{1, 0, 1, 0x8000}, {2, 0, 1, 0x8000}, {3, 0, 1, 0x0010}}, 1, 0xFFFF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFerrantSettingsImage image{};
        // Words past the last stage look like an enabled stage with a large current.
        for (size_t i = 248; i < 256; ++i) image[i] = 0;
        // With word 248 at 0, a thirteenth stage would look enabled, and this word would be its
        // current. If the count of 13 or 0xFFFF were followed literally, 0x7777 would appear as
        // the maximum.
        image[249] = 0x7777;
        image[w::kStageCount] = c.stageCount;
        // All twelve stages are switched off first because a descriptor of 0 means enabled, and
        // the image starts with zeros.
        for (int n = 1; n <= 12; ++n) image[Wd(n, f::kDescript)] = 0x2000;
        for (const TStage& s : c.stages) {
            image[Wd(s.n, f::kDescript)] = s.descript;
            image[Wd(s.n, f::kCurrent1)] = s.current;
            image[Wd(s.n, f::kTimeStage)] = s.time;
        }
        ASSERT_TRUE(FerrantComputeChargeCurrentMax(image));
        ASSERT_TRUE(FerrantComputeChargeTimeMax(image));
        EXPECT_EQ(image[w::kChargeCurrentMax], c.currentMax);
        EXPECT_EQ(image[w::kChargeTimeMax], c.timeMax);
    }
}

// ---------------------------------------------------------------------------
// Stage currents from the capacity, and the cut-off current

TEST(ChargeProfileCurrents, FixedTypesFromTheCapacity) {
    struct TCase {
        const char* name;
        uint16_t voltage, type, capacity;
        std::array<uint16_t, 12> current1;
    };
    // Stage 9 of GEL and AGM has factor 0 and the range 100..: its current
    // is the range minimum 100 (with the stage switched off).
    const TCase cases[] = {
        {"GEL 12 V 100 Ah", 120, 0, 100, {500, 100, 1500, 1500, 500, 0, 100, 0, 100, 0, 0, 0}},
        {"AGM 48 V 250 Ah", 480, 1, 250, {1250, 250, 5000, 5000, 1250, 0, 250, 0, 100, 0, 0, 0}},
        {"FLOODED 24 V 400 Ah", 240, 2, 400, {2000, 400, 4000, 4000, 2000, 0, 800, 0, 800, 0, 0, 0}},
        {"GEL 36 V 400 Ah", 360, 0, 400, {2000, 400, 6000, 6000, 2000, 0, 400, 0, 100, 0, 0, 0}},
        // Capacity x factor beyond 16 bits: clamped, not wrapped (13108 x 5 = 65540).
        {"GEL 12 V 13108 Ah", 120, 0, 13108, {8000, 12000, 12000, 12000, 12000, 0, 12000, 0, 100, 0, 0, 0}},
        {"AGM 24 V 0 Ah", 240, 1, 0, {100, 100, 100, 100, 100, 0, 100, 0, 100, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFerrantSettingsImage image = DefaultProfile(c.voltage, c.type);
        // Written directly and without the capacity clamp, so that values such as 0 and 13108
        // reach the stage rule. In 16 bits 13108 x 5 would wrap to 4 and end at the minimum of 100
        // instead of the maximum of 8000.
        image[w::kCapacityBatt] = c.capacity;
        for (uint16_t n = 1; n <= 12; ++n) {
            // Takes voltage, type and capacity from the image, so each call must follow the change
            // of the capacity word.
            ASSERT_TRUE(FerrantLoadDefaultStage(image, n));
            EXPECT_EQ(image[Wd(n, f::kCurrent1)], c.current1[n - 1]) << "stage " << n;
        }
    }
}

// Covers the two cut-off rules together. The default is the capacity figure for the fixed types, a
// tenth of stage 4 for acid, so 1500 gives 150, and the stage current less 100 for traction and
// lithium, so 2500 gives 2400. None of them goes below 100.
TEST(ChargeProfileCurrents, CutOffDefaultAndClamp) {
    struct TCase {
        const char* name;
        uint16_t type;
        uint16_t word, value;    // the capacity or the reference stage current
        uint16_t defaultValue;   // FerrantLoadDefaultChargeCurrentOff
        uint16_t offBefore, offAfter;   // FerrantClampChargeCurrentOff
    };
    // The clamp bound differs from the default for some groups: FLOODED with 100 Ah loads 100 but
    // allows up to 500, and acid with 1500 loads 150 but allows up to 1400.
    const TCase cases[] = {
        {"FLOODED 100 Ah", 2, w::kCapacityBatt, 100, 100, 900, 500},
        {"GEL 300 Ah", 0, w::kCapacityBatt, 300, 300, 50, 100},
        {"GEL 0 Ah", 0, w::kCapacityBatt, 0, 100, 5000, 100},
        // 20000 x 5 does not fit 16 bits: the maximum stops at 0xFFFF.
        {"GEL 20000 Ah", 0, w::kCapacityBatt, 20000, 20000, 0xFFFF, 0xFFFF},
        {"acid, stage 4 at 1500", 32, Wd(4, f::kCurrent1), 1500, 150, 2000, 1400},
        {"acid, stage 4 at 900", 32, Wd(4, f::kCurrent1), 900, 100, 99, 100},
        // A stage current below 100 (from a file or the device) never wraps
        // the reference, and the cut-off never goes below 100.
        {"acid, stage 4 at 50", 32, Wd(4, f::kCurrent1), 50, 100, 5000, 100},
        {"traction, stage 6 at 99", 36, Wd(6, f::kCurrent1), 99, 100, 300, 100},
        {"traction, stage 6 at 0", 4, Wd(6, f::kCurrent1), 0, 100, 0, 100},
        {"lithium, stage 5 at 0", 40, Wd(5, f::kCurrent1), 0, 100, 0xFFFF, 100},
        {"lithium, stage 5 at 2500", 8, Wd(5, f::kCurrent1), 2500, 2400, 3000, 2400},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFerrantSettingsImage image = DefaultProfile(240, c.type);
        image[c.word] = c.value;
        // The value 7 is a marker. Loading the default must replace it with 30, and after it is
        // set again below, the clamp must leave it alone.
        image[w::kChargeCurrentOffDuration] = 7;
        ASSERT_TRUE(FerrantLoadDefaultChargeCurrentOff(image));
        EXPECT_EQ(image[kOff], c.defaultValue);
        EXPECT_EQ(image[w::kChargeCurrentOffDuration], 30);
        image[kOff] = c.offBefore;
        image[w::kChargeCurrentOffDuration] = 7;
        ASSERT_TRUE(FerrantClampChargeCurrentOff(image));
        EXPECT_EQ(image[kOff], c.offAfter);
        EXPECT_EQ(image[w::kChargeCurrentOffDuration], 7) << "the clamp leaves the duration";
    }
}

// ---------------------------------------------------------------------------
// Examples of whole profiles

TEST(ChargeProfileExamples, ValidationOfFixedProfiles) {
    // GEL 12 V: the capacity is clamped into 50..800 first, then the stage
    // currents follow it.
    TFerrantSettingsImage image = DefaultProfile(120, 0);
    // The order shows in the results: 800 x 5 = 4000 for stage 1 and 800 x 15 = 12000 for stage 3.
    // Working from the entered 900 would have given 4500 for stage 1.
    image[w::kCapacityBatt] = 900;
    ASSERT_TRUE(FerrantValidateProfile(image, 120, 0));
    EXPECT_EQ(image[w::kCapacityBatt], 800);
    EXPECT_EQ(image[Wd(1, f::kCurrent1)], 4000);
    EXPECT_EQ(image[Wd(3, f::kCurrent1)], 12000);
    EXPECT_EQ(image[w::kChargeCurrentMax], 12000);

    // GEL default: the float stage 7 is unlimited, so the charge is; with it
    // off, stages 2, 3, 4 and 5 give 480 + 720 + 720 + 3 minutes.
    image = DefaultProfile(120, 0);
    // In the stored word 0 stands for no limit and not for a charge of no length.
    EXPECT_EQ(image[w::kChargeTimeMax], 0);
    image[Wd(7, f::kDescript)] |= kFerrantStageOff;
    ASSERT_TRUE(FerrantValidateProfile(image, 120, 0));
    EXPECT_EQ(image[w::kChargeTimeMax], 1923);
    // The off bit 0x2000 was added to the factory descriptor 0x4000. Validation keeps this choice
    // of the user instead of restoring the descriptor.
    EXPECT_EQ(image[Wd(7, f::kDescript)], 0x6000);

    // AGM 48 V: 700 Ah is above the range and becomes 250.
    image = DefaultProfile(480, 1);
    image[w::kCapacityBatt] = 700;
    ASSERT_TRUE(FerrantValidateProfile(image, 480, 1));
    EXPECT_EQ(image[w::kCapacityBatt], 250);
    // 250 x 20 = 5000, which is exactly the stage maximum at 48 V.
    EXPECT_EQ(image[Wd(3, f::kCurrent1)], 5000);
}

TEST(ChargeProfileExamples, DefaultStageRestoresTheOnOffBitAndReserves) {
    TFerrantSettingsImage image = DefaultProfile(360, 36);
    // The stage is switched off and its upper bits are cleared, so the expected 0x8000 can only
    // come from the factory table. Loading a default thus discards the user's on/off choice.
    image[Wd(3, f::kDescript)] = 0x2000;
    for (uint16_t k = 10; k < 16; ++k) image[Wd(3, k)] = 0x1234;
    ASSERT_TRUE(FerrantLoadDefaultStage(image, 3));
    EXPECT_EQ(image[Wd(3, f::kDescript)], 0x8000);
    for (uint16_t k = 10; k < 16; ++k) EXPECT_EQ(image[Wd(3, k)], 0);
}

// ---------------------------------------------------------------------------
// Relay outputs

TEST(ChargeProfileRelays, CaseSetsLogicAndItsDefaultCriterion) {
    for (const TVoltage& v : kVoltages)
        for (uint16_t output : {0, 1})
            for (uint16_t relayCase = 0; relayCase <= 9; ++relayCase) {
                SCOPED_TRACE(testing::Message() << v.name << " output " << output << " case " << relayCase);
                TFerrantSettingsImage image = Filled(0xA5A5);
                // The voltage word is needed because the default criterion of case 5 depends on
                // it. The other words keep the pattern and must not change.
                image[w::kTypeBattVoltage] = v.code;
                TFerrantSettingsImage expected = image;
                // Written as plain numbers and not with the word constants, so the test also pins
                // down where the two outputs lie: words 26 to 28 and 29 to 31.
                const uint16_t first = output == 0 ? 26 : 29;
                expected[first] = relayCase;
                expected[first + 1] = 1;
                switch (relayCase) {
                case 4: expected[first + 2] = 3; break;
                // 1200 per 12 V block, so 4800 for a 48 V battery.
                case 5: expected[first + 2] = U(K(1200).at[size_t(v.index)]); break;
                case 6: expected[first + 2] = 960; break;
                case 8:
                // The call still succeeds and stores the case and the logic. The criterion of the
                // previous case remains, here the pattern.
                case 9: break;  // no criterion row: left as it is
                // Cases 0 to 3 and case 7 get the criterion 0.
                default: expected[first + 2] = 0; break;
                }
                ASSERT_TRUE(FerrantSetReleCase(image, output, relayCase));
                ExpectImagesEqual(image, expected);
            }
}

TEST(ChargeProfileRelays, DefaultsAndClamps) {
    TFerrantSettingsImage image = Filled(0xA5A5);
    ASSERT_TRUE(FerrantLoadDefaultReleOut1(image));
    ASSERT_TRUE(FerrantLoadDefaultReleOut2(image));
    ASSERT_TRUE(FerrantLoadDefaultReleLock(image));
    // Output 1, output 2 and the lock, in this order. Each position pairs with the same position
    // in the values below.
    const uint16_t words[] = {26, 27, 28, 29, 30, 31, 24, 25};
    const uint16_t values[] = {0, 1, 0, 0, 1, 0, 0, 10};
    for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(image[words[i]], values[i]) << words[i];

    struct TCase {
        uint16_t before, after;
    };
    for (const TCase& c : {TCase{0, 0}, {30, 30}, {31, 30}, {0xFFFF, 30}}) {
        image[w::kReleLockControlTime] = c.before;
        ASSERT_TRUE(FerrantClampReleLockControlTime(image));
        EXPECT_EQ(image[w::kReleLockControlTime], c.after);
    }
    // 0x8000 must become 4. A signed comparison would take it for a negative number and let it
    // through.
    for (const TCase& c : {TCase{0, 0}, {4, 4}, {5, 4}, {0x8000, 4}}) {
        image[w::kManagementMode] = c.before;
        ASSERT_TRUE(FerrantClampManagementMode(image));
        EXPECT_EQ(image[w::kManagementMode], c.after);
    }
}

// ---------------------------------------------------------------------------
// Recharge voltage and temperatures

TEST(ChargeProfileGeneral, RechargeVoltageAndTemperatures) {
    struct TRecom {
        uint16_t voltage, before, after;
    };
    // The last two rows have voltage codes outside the four. They fall back to the 12 V range
    // 950..1250, so 1100 is kept and 2000 becomes 1250.
    const TRecom recom[] = {{120, 0, 950},     {120, 1300, 1250}, {240, 2000, 2000},  {360, 2849, 2850},
                            {480, 5001, 5000}, {480, 3800, 3800}, {0, 1100, 1100},    {999, 2000, 1250}};
    for (const TRecom& c : recom) {
        SCOPED_TRACE(c.voltage);
        TFerrantSettingsImage image = Filled(0xA5A5);
        image[w::kTypeBattVoltage] = c.voltage;
        ASSERT_TRUE(FerrantLoadDefaultChargeVoltageRecom(image));
        EXPECT_EQ(image[w::kChargeVoltageRecom], K(1050).at[FerrantVoltageIndex(c.voltage)]);
        EXPECT_EQ(image[w::kChargeVoltageRecomDuration], 30);
        image[w::kChargeVoltageRecom] = c.before;
        // Unlike the clamps of the cut-off current and the temperatures, this one also resets its
        // duration, so the 5 is expected to turn back into 30.
        image[w::kChargeVoltageRecomDuration] = 5;
        ASSERT_TRUE(FerrantClampChargeVoltageRecom(image));
        EXPECT_EQ(image[w::kChargeVoltageRecom], c.after);
        EXPECT_EQ(image[w::kChargeVoltageRecomDuration], 30);
    }

    struct TTemps {
        int16_t minBefore, minAfter, maxBefore, maxAfter;
    };
    // Each row tests both temperatures, just outside, on and well beyond their bounds. The minimum
    // is kept within -100..100 and the maximum within 300..500, so the two ranges cannot overlap.
    const TTemps temps[] = {{-101, -100, 299, 300}, {-100, -100, 300, 300}, {0, 0, 400, 400},
                            {101, 100, 501, 500},   {-32768, -100, -1, 300}, {32767, 100, 32767, 500}};
    for (const TTemps& c : temps) {
        TFerrantSettingsImage image = Filled(0xA5A5);
        ASSERT_TRUE(FerrantLoadDefaultChargeTemps(image));
        EXPECT_EQ(image[w::kChargeTempMin], 0);
        EXPECT_EQ(image[w::kChargeTempMax], 400);
        EXPECT_EQ(image[w::kChargeTempMinDuration], 30);
        EXPECT_EQ(image[w::kChargeTempMaxDuration], 30);
        image[w::kChargeTempMin] = U(c.minBefore);
        image[w::kChargeTempMax] = U(c.maxBefore);
        // A marker that must survive: the clamp changes the temperatures and not the duration
        // stored with them.
        image[w::kChargeTempMinDuration] = 5;
        ASSERT_TRUE(FerrantClampChargeTemps(image));
        // The image holds unsigned words, so -100 would read as 65436 without the cast.
        EXPECT_EQ(int16_t(image[w::kChargeTempMin]), c.minAfter);
        EXPECT_EQ(int16_t(image[w::kChargeTempMax]), c.maxAfter);
        EXPECT_EQ(image[w::kChargeTempMinDuration], 5);
    }
}

// ---------------------------------------------------------------------------
// Calibration

TEST(ChargeProfileCalibration, CoefficientsClampedAndMarked) {
    struct TCase {
        std::array<uint16_t, 4> before, after;
    };
    // The bounds are 5000 and 15000, and both are valid values themselves. The second row places
    // 15000 next to 15001 to show the upper edge.
    const TCase cases[] = {
        {{4000, 20000, 10000, 5000}, {5000, 15000, 10000, 5000}},
        {{0, 0xFFFF, 15000, 15001}, {5000, 15000, 15000, 15000}},
        {{10000, 10000, 10000, 10000}, {10000, 10000, 10000, 10000}},  // marked even when nothing changed
    };
    for (const TCase& c : cases) {
        TFerrantControlImage image;
        image.fill(0x4444);
        // The four coefficients occupy words 10 to 13 of the control image. The words around them
        // keep the pattern 0x4444 and are checked as well.
        for (size_t i = 0; i < 4; ++i) image[10 + i] = c.before[i];
        // One bit per register, so byte 1 stands for words 8 to 15 and covers the coefficients.
        // The other bytes start with different values to show that they are left as they are.
        std::vector<uint8_t> bitmap = {0x01, 0x00, 0x02, 0x00};
        ASSERT_TRUE(FerrantClampCalibration(image, bitmap));
        for (size_t i = 0; i < image.size(); ++i) {
            const uint16_t want = (i >= 10 && i < 14) ? c.after[i - 10] : 0x4444;
            EXPECT_EQ(image[i], want) << "word " << i;
        }
        // The whole byte is set, so the neighbours of the coefficients within words 8 to 15 are
        // marked along with them.
        EXPECT_EQ(bitmap, (std::vector<uint8_t>{0x01, 0xFF, 0x02, 0x00}));
    }
    // A bitmap too short for registers 0x2908..0x290F is not written past its end.
    TFerrantControlImage image{};
    // One byte covers words 0 to 7 only. The call must still succeed and clamp the coefficients,
    // from 0 to 5000, while the vector neither grows nor changes.
    std::vector<uint8_t> shortBitmap = {0x00};
    EXPECT_TRUE(FerrantClampCalibration(image, shortBitmap));
    EXPECT_EQ(shortBitmap, std::vector<uint8_t>{0x00});
    EXPECT_EQ(image[10], 5000);
}

}  // namespace
}  // namespace kelvora
