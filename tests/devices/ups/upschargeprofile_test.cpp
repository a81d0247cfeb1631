// The UPS's charge-profile rules: battery voltage and type codes, stage
// tabs, the factory stages of every battery type, the derived words, the
// clamps, the editor's limits, the carry-over of an edited stage value and
// the factory settings.
//
// The expected values are written out below by battery type and stage, as
// the UPS's factory tables give them; every rule is checked for every type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/ups/trntexts.h"
#include "devices/ups/upschargeprofile.h"

namespace kelvora {
namespace {

// Words of the settings block used below.
constexpr uint16_t kVoltageWord = 88, kTypeWord = 89, kCapacityWord = 90, kCurrentMaxWord = 91, kTimeMaxWord = 92,
                   kCutOffWord = 94, kRecomWord = 96, kRecomTimeWord = 97;
// Stage n's record starts at word 104 + 8 n; fields in record order.
constexpr uint16_t StageBase(int n) { return uint16_t(104 + 8 * n); }
// Returns a reference into the image, so the same call reads the word or, on the left of an
// assignment, writes it. Stage 1's Descript is word 104 + 8 = 112 and stage 5's is word 144, whose
// record ends at word 151. n counts from 1 and is not checked.
uint16_t& Descript(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 0]; }
uint16_t& Current(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 1]; }
uint16_t& Voltage(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 2]; }
// The word is unsigned but can carry a negative coefficient as its 16-bit pattern: -24 is stored
// as 65512.
uint16_t& FTemp(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 3]; }
uint16_t& Time(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 4]; }
uint16_t& Pass(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 5]; }
uint16_t& Reserve0(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 6]; }
uint16_t& Reserve1(TTrnSettingsImage& im, int n) { return im[StageBase(n) + 7]; }

// Converts to std::string so that a comparison with a const char* caption goes by content and a
// failed check prints readable UTF-8 text.
std::string S(const QString& s) { return s.toStdString(); }

// ---------------------------------------------------------------------------
// Codes

TEST(UpsChargeProfile, EveryBatteryVoltageCodeAndNoOtherIsAccepted) {
    // The order does not matter, because std::find walks the whole list for every value tried.
    const std::vector<int> codes = {0,   12,  24,  36,  48,  60,   96,   120,  240,  270, 360,
                                    480, 600, 720, 960, 1100, 1250, 2200, 2500, 4400, 6000};
    // The counter is an int on purpose: a uint16_t would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int code = 0; code <= 0xFFFF; ++code) {
        const bool expected = std::find(codes.begin(), codes.end(), code) != codes.end();
        TTrnSettingsImage image{};
        // 777 is not an accepted code, so a refused call that still wrote the word would show. The
        // same marker serves the type word in the next test.
        image[kVoltageWord] = 777;
        // ASSERT rather than EXPECT, so that a broken rule stops at the first wrong code instead
        // of printing up to 65536 failures.
        ASSERT_EQ(TrnSetTypeBattVoltage(image, uint16_t(code)), expected) << code;
        ASSERT_EQ(image[kVoltageWord], expected ? code : 777) << code;
        ASSERT_EQ(TrnIsBattVoltageCode(uint16_t(code)), expected) << code;
    }
}

// Type codes are matched whole, not bit by bit. 36 shares a group with 4, and 40 with 8, yet 33 is
// refused although 32 and 1 are both accepted on their own.
TEST(UpsChargeProfile, EveryBatteryTypeCodeAndNoOtherIsAcceptedWithItsGroup) {
    struct Case {
        int code;
        TUpsBattGroup group;
    };
    const Case cases[] = {{0, TUpsBattGroup::Gel},       {1, TUpsBattGroup::Agm},  {2, TUpsBattGroup::Flooded},
                          {32, TUpsBattGroup::UserAcid}, {4, TUpsBattGroup::Trac}, {36, TUpsBattGroup::Trac},
                          {8, TUpsBattGroup::Li},        {40, TUpsBattGroup::Li}};
    for (int code = 0; code <= 0xFFFF; ++code) {
        // None serves as the group of every code missing from the table, so it also tells whether
        // the setter has to refuse the code.
        TUpsBattGroup expected = TUpsBattGroup::None;
        for (const Case& c : cases)
            if (c.code == code) expected = c.group;
        TTrnSettingsImage image{};
        image[kTypeWord] = 777;
        const bool valid = expected != TUpsBattGroup::None;
        ASSERT_EQ(TrnBattGroup(uint16_t(code)), expected) << code;
        ASSERT_EQ(TrnSetTypeBatt(image, uint16_t(code)), valid) << code;
        ASSERT_EQ(image[kTypeWord], valid ? code : 777) << code;
    }
    // The preset rule covers GEL, AGM and FLOODED only. User ACID is left out although it has the
    // same stage tabs, because its currents are fixed numbers and its stages have editable limits.
    EXPECT_TRUE(TrnIsAcidPreset(TUpsBattGroup::Gel));
    EXPECT_TRUE(TrnIsAcidPreset(TUpsBattGroup::Agm));
    EXPECT_TRUE(TrnIsAcidPreset(TUpsBattGroup::Flooded));
    EXPECT_FALSE(TrnIsAcidPreset(TUpsBattGroup::UserAcid));
    EXPECT_FALSE(TrnIsAcidPreset(TUpsBattGroup::Trac));
    EXPECT_FALSE(TrnIsAcidPreset(TUpsBattGroup::Li));
    EXPECT_FALSE(TrnIsAcidPreset(TUpsBattGroup::None));
}

// ---------------------------------------------------------------------------
// Stage tabs

TEST(UpsChargeProfile, StageListsByBatteryType) {
    struct Case {
        int type;
        uint16_t count;
        // A slot is the stage number plus 2, so {3, 4, 7} means stages 1, 2 and 5, {3, 6, 7}
        // stages 1, 4 and 5, and {3, 5, 7} stages 1, 3 and 5.
        std::array<uint16_t, 3> stageSlots;
        std::array<uint16_t, 3> masks;
        std::array<const char*, 3> captions;
        // 1 for the three acid presets and 0 for the types whose stages can be edited.
        uint16_t flags;
    };
    const char* kAcid[3] = {"Постоянный ток", "Абсорбция", "Буфер"};
    // TRAC and LI have no tab for stage 2. Its values follow stage 1 through the carry-over
    // functions tested further down, so it is not edited by itself.
    const char* kTrac[3] = {"Основной заряд", "Финал", "Буфер"};
    const char* kLi[3] = {"Основной заряд", "Пониженный ток", "Буфер"};
    const Case cases[] = {
        {0, 3, {3, 4, 7}, {0x19F, 0x19F, 0x19F}, {kAcid[0], kAcid[1], kAcid[2]}, 1},
        {1, 3, {3, 4, 7}, {0x19F, 0x19F, 0x19F}, {kAcid[0], kAcid[1], kAcid[2]}, 1},
        {2, 3, {3, 4, 7}, {0x19F, 0x19F, 0x19F}, {kAcid[0], kAcid[1], kAcid[2]}, 1},
        {32, 3, {3, 4, 7}, {0x19F, 0x19F, 0x19F}, {kAcid[0], kAcid[1], kAcid[2]}, 0},
        {4, 3, {3, 6, 7}, {0x19F, 0x19F, 0x19F}, {kTrac[0], kTrac[1], kTrac[2]}, 0},
        {36, 3, {3, 6, 7}, {0x19F, 0x19F, 0x19F}, {kTrac[0], kTrac[1], kTrac[2]}, 0},
        {8, 3, {3, 5, 7}, {0x18F, 0x18B, 0x18F}, {kLi[0], kLi[1], kLi[2]}, 0},
        {40, 3, {3, 5, 7}, {0x18F, 0x18B, 0x18F}, {kLi[0], kLi[1], kLi[2]}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TUpsStageList list;
        // typeBatt is the input of the lookup. The voltage and the tab index are set to values of
        // their own to prove that the lookup leaves them alone.
        list.typeBatt = uint16_t(c.type);
        list.typeBattVoltage = 240;
        list.tabIndex = 2;
        EXPECT_TRUE(TrnGetStageList(list));
        EXPECT_EQ(list.count, c.count);
        // These are ASSERTs because the pointers are dereferenced just below; a null one has to
        // end the test here.
        ASSERT_NE(list.stageSlots, nullptr);
        ASSERT_NE(list.masks, nullptr);
        ASSERT_NE(list.family, nullptr);
        EXPECT_EQ(*list.stageSlots, c.stageSlots);
        EXPECT_EQ(*list.masks, c.masks);
        // The captions are indexed by slot, not by tab: the middle tab of TRAC reads entry 6 of
        // its family, the middle tab of LI entry 5.
        for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(S((*list.family)[c.stageSlots[tab]]), c.captions[tab]) << tab;
        EXPECT_EQ(list.flags, c.flags);
        EXPECT_EQ(list.tabIndex, 2);          // the editor's
        EXPECT_EQ(list.typeBattVoltage, 240);
    }
    // Codes without stage tabs.
    for (int type : {3, 5, 16, 33, 0x8000, 0xFFFF}) {
        SCOPED_TRACE(type);
        TUpsStageList list;
        list.typeBatt = uint16_t(type);
        // Leftovers of an earlier successful lookup. A refused type has to reset the count and the
        // flags to 0, or the list would go on describing the tabs of the previous type.
        list.count = 3;
        list.flags = 1;
        list.stageSlots = nullptr;
        EXPECT_FALSE(TrnGetStageList(list));
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.stageSlots, nullptr);
        EXPECT_EQ(list.masks, nullptr);
        EXPECT_EQ(list.family, nullptr);
        EXPECT_EQ(list.flags, 0);
    }
}

// ---------------------------------------------------------------------------
// The factory stages of every type

struct TStageRow {
    // Bit 0x2000 switches a stage off, so the rows with 0xE000 are unused stages, and their
    // current and its range are 0.
    int descript;
    // For the presets the factor times the capacity gives units of 0.01 A directly: GEL stage 1 at
    // 100 A·h is 15 x 100 = 1500, which is 15 A.
    int current;   // GEL, AGM, FLOODED: factor of the capacity; the others 0.01 A
    // The default current is clamped to this range for every type. For the types that are not
    // presets it is also the range the editor is given.
    int cMin, cMax;
    int voltage;
    int vMin, vMax;             // 0..0: not built
    int time;
    int tMin, tMax, tStep;      // 0: not built
};
// The expected results for battery types that behave alike; codes 4 and 36 share one entry, and so
// do 8 and 40.
struct TGroupRows {
    std::vector<int> types;
    // Index 0 is stage 1, so stage n is read as stages[n - 1].
    TStageRow stages[5];
    // Equal ends mean that one capacity is allowed, as with 330 for TRAC and 380 for LI.
    int capMin, capMax;
    // True makes the currents scale with the capacity and makes the stage limit builders leave
    // their arrays untouched.
    bool preset;
};
// Eight type codes in six groups. Stages 1 and 2 have equal rows in every group, and so do stages
// 3 and 4 of LI. The voltages do not depend on the battery voltage code: the whole-profile test
// below passes 240 and still expects 1420 for GEL.
const TGroupRows kGroups[] = {
    {{0},
     {{0xC000, 15, 100, 5000, 1420, 0, 0, 720, 0, 0, 0},
      {0xC000, 15, 100, 5000, 1420, 0, 0, 720, 0, 0, 0},
      {0x4000, 5, 100, 5000, 1200, 0, 0, 3, 0, 0, 0},
      {0xE000, 0, 0, 0, 1200, 0, 0, 3, 0, 0, 0},
      {0x4000, 1, 100, 5000, 1340, 0, 0, 0, 0, 0, 0}},
     50,
     330,
     true},
    {{1},
     {{0xC000, 20, 100, 5000, 1450, 0, 0, 540, 0, 0, 0},
      {0xC000, 20, 100, 5000, 1450, 0, 0, 540, 0, 0, 0},
      {0x4000, 5, 100, 5000, 1200, 0, 0, 3, 0, 0, 0},
      {0xE000, 0, 0, 0, 1200, 0, 0, 3, 0, 0, 0},
      {0x4000, 1, 100, 5000, 1360, 0, 0, 0, 0, 0, 0}},
     50,
     250,
     true},
    {{2},
     {{0xC000, 10, 100, 5000, 1440, 0, 0, 720, 0, 0, 0},
      {0xC000, 10, 100, 5000, 1440, 0, 0, 720, 0, 0, 0},
      {0x4000, 5, 100, 5000, 1200, 0, 0, 3, 0, 0, 0},
      {0xE000, 0, 0, 0, 1200, 0, 0, 3, 0, 0, 0},
      {0x4000, 2, 100, 5000, 1360, 0, 0, 0, 0, 0, 0}},
     50,
     500,
     true},
    {{32},
     {{0x0000, 500, 100, 5000, 1420, 1000, 1700, 720, 30, 960, 10},
      {0x0000, 500, 100, 5000, 1420, 1000, 1700, 720, 30, 960, 10},
      {0x0000, 100, 100, 5000, 1200, 1000, 1700, 3, 1, 120, 1},
      {0xE000, 0, 0, 0, 1200, 1150, 1260, 3, 1, 5, 10},
      {0x0000, 100, 100, 5000, 1340, 1000, 1700, 0, 0, 1440, 10}},
     50,
     50,
     false},
    {{4, 36},
     {{0x8000, 1000, 100, 5000, 1440, 1000, 1600, 480, 30, 960, 10},
      {0x8000, 1000, 100, 5000, 1440, 1000, 1600, 480, 30, 960, 10},
      {0xE000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0x8000, 500, 100, 3000, 1590, 1000, 1700, 480, 30, 480, 10},
      {0x0000, 100, 100, 1000, 1200, 1000, 1700, 0, 0, 960, 10}},
     330,
     330,
     false},
    {{8, 40},
     {{0x8000, 1000, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10},
      {0x8000, 1000, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10},
      {0x8000, 700, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10},
      {0x8000, 700, 100, 5000, 1480, 1000, 1700, 720, 30, 1440, 10},
      {0x0000, 100, 100, 4900, 1480, 1000, 1700, 0, 0, 1440, 10}},
     380,
     380,
     false},
};

// A settings image with every word distinct, so that a word written by
// mistake shows.
TTrnSettingsImage Patterned() {
    TTrnSettingsImage image{};
    // The value tells where a stray word came from: stage 1's Descript, word 112, starts as
    // 0x5070.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint16_t(0x5000 + i);
    return image;
}

TEST(UpsChargeProfile, DefaultStageOfEveryTypeAndStage) {
    for (const TGroupRows& g : kGroups) {
        for (int type : g.types) {
            // 100 gives the plain factor, 200 doubles it, and 50 reaches the lower bound: GEL
            // stage 5 works out at 1 x 50 = 50 and is raised to 100.
            for (int capacity : {100, 50, 200}) {
                for (int n = 1; n <= 5; ++n) {
                    SCOPED_TRACE("type " + std::to_string(type) + " capacity " + std::to_string(capacity) +
                                 " stage " + std::to_string(n));
                    const TStageRow& r = g.stages[n - 1];
                    TTrnSettingsImage image = Patterned();
                    image[kTypeWord] = uint16_t(type);
                    image[kCapacityWord] = uint16_t(capacity);
                    // Copied after the inputs are set and before the call. Comparing whole images
                    // then proves that the stage's own words changed and nothing else did.
                    TTrnSettingsImage expected = image;
                    int current = g.preset ? r.current * capacity : r.current;
                    // A switched-off stage has the range 0..0, so it stays at 0 instead of being
                    // raised to 100. For the types that are not presets the table value already
                    // lies within its range.
                    current = std::clamp(current, r.cMin, r.cMax);
                    Descript(expected, n) = uint16_t(r.descript);
                    Current(expected, n) = uint16_t(current);
                    Voltage(expected, n) = uint16_t(r.voltage);
                    Time(expected, n) = uint16_t(r.time);
                    Pass(expected, n) = 30;   // FTemp and the reserves are kept
                    // The function takes a slot, not a stage number, hence n + 2: stages 1 to 5
                    // are slots 3 to 7.
                    EXPECT_TRUE(TrnLoadDefaultStage(image, uint16_t(n + 2)));
                    EXPECT_EQ(image, expected);
                }
            }
        }
    }
}

TEST(UpsChargeProfile, PresetStageCurrentsScaleWithTheCapacityAndAreClamped) {
    struct Case {
        int type, capacity, stage, current;
    };
    // The large capacities are chosen so that a product cut to 16 bits would give a tiny current.
    // For FLOODED stage 5, 2 x 32768 = 65536 would become 0 and then be raised to 100, while the
    // right answer is the maximum, 5000. GEL stage 4 stays 0 at any capacity because its range is
    // 0..0.
    const Case cases[] = {
        {0, 100, 1, 1500}, {0, 100, 3, 500},  {0, 100, 4, 0},    {0, 100, 5, 100},
        {0, 50, 5, 100},   // 50 raised to the stage's minimum
        {0, 50, 1, 750},   {1, 50, 1, 1000},  {2, 50, 1, 500},   {2, 50, 5, 100},   {2, 60, 5, 120},
        {0, 400, 1, 5000}, // 6000 held at the stage's maximum
        {1, 330, 1, 5000}, {0, 0, 1, 100},
        // 15 x 4370 = 65550 does not fit 16 bits: it stays 5000, not 14 raised to 100
        {0, 4370, 1, 5000}, {1, 3277, 2, 5000}, {2, 6554, 1, 5000}, {0, 13108, 3, 5000}, {2, 32768, 5, 5000},
        {0, 65535, 1, 5000}, {0, 65535, 5, 5000}, {0, 65535, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " capacity " + std::to_string(c.capacity) + " stage " +
                     std::to_string(c.stage));
        // An image of zeros is enough here, since the type and the capacity are the inputs that
        // decide a preset's current.
        TTrnSettingsImage image{};
        image[kTypeWord] = uint16_t(c.type);
        image[kCapacityWord] = uint16_t(c.capacity);
        EXPECT_TRUE(TrnLoadDefaultStage(image, uint16_t(c.stage + 2)));
        EXPECT_EQ(Current(image, c.stage), c.current);
    }
}

TEST(UpsChargeProfile, DefaultStageRefusesSlotsOutsideTheStagesAndUnknownTypes) {
    for (int type : {0, 32, 36, 40}) {
        // 2 and 8 are the neighbours of the valid slots 3..7. The type is known in each case, so
        // the slot alone causes the refusal.
        for (int slot : {0, 1, 2, 8, 12, 0xFFFF}) {
            TTrnSettingsImage image = Patterned();
            image[kTypeWord] = uint16_t(type);
            // A refusal must not leave a half-written stage, so the whole image is compared with
            // this copy.
            const TTrnSettingsImage before = image;
            EXPECT_FALSE(TrnLoadDefaultStage(image, uint16_t(slot))) << type << " " << slot;
            EXPECT_EQ(image, before);
        }
    }
    // Here slot 3 is valid and the type alone causes the refusal.
    for (int type : {3, 16, 33}) {
        TTrnSettingsImage image = Patterned();
        image[kTypeWord] = uint16_t(type);
        const TTrnSettingsImage before = image;
        EXPECT_FALSE(TrnLoadDefaultStage(image, 3)) << type;
        EXPECT_EQ(image, before);
    }
}

// ---------------------------------------------------------------------------
// Limits

constexpr uint16_t kUntouched = 0xABCD;
// Fills every limit with a marker that no table expects as a limit, so a test can tell a limit
// that was written, even with 0, from one that was left alone. A field added to the structure has
// to be filled here as well, or writes to it go unnoticed.
TUpsProfileLimits FilledLimits() {
    TUpsProfileLimits l;
    l.capacityMin = l.capacityMax = kUntouched;
    l.chargeCurrentOffMin = l.chargeCurrentOffMax = kUntouched;
    // The braced list compiles only while all of these arrays have the same type, because the loop
    // deduces one pointer type from it.
    for (auto* a : {&l.current1Min, &l.current1Max, &l.voltage1Min, &l.voltage1Max, &l.timeStageMin, &l.timeStageMax,
                    &l.timeStageStep})
        a->fill(kUntouched);
    return l;
}

TEST(UpsChargeProfile, CapacityAndStageLimitsOfEveryType) {
    for (const TGroupRows& g : kGroups) {
        for (int type : g.types) {
            SCOPED_TRACE(type);
            TTrnSettingsImage image{};
            image[kTypeWord] = uint16_t(type);
            TUpsProfileLimits l = FilledLimits();
            // Each of the four builders fills its own part of the limits. They return true for the
            // presets too, although the three stage builders then write nothing.
            EXPECT_TRUE(TrnBuildCapacityBattLimits(image, l));
            EXPECT_TRUE(TrnBuildStageCurrent1Limits(image, l));
            EXPECT_TRUE(TrnBuildStageVoltage1Limits(image, l));
            EXPECT_TRUE(TrnBuildStageTimeStageLimits(image, l));
            EXPECT_EQ(l.capacityMin, g.capMin);
            EXPECT_EQ(l.capacityMax, g.capMax);
            // The cut-off limits have a builder of their own, because they depend on the capacity
            // or on a stage current; these four must not touch them.
            EXPECT_EQ(l.chargeCurrentOffMin, kUntouched);
            for (int n = 1; n <= 5; ++n) {
                SCOPED_TRACE(n);
                const TStageRow& r = g.stages[n - 1];
                const size_t i = size_t(n - 1);
                if (g.preset) {   // locked stages: the arrays stay as they were
                    EXPECT_EQ(l.current1Min[i], kUntouched);
                    EXPECT_EQ(l.current1Max[i], kUntouched);
                    EXPECT_EQ(l.voltage1Min[i], kUntouched);
                    EXPECT_EQ(l.voltage1Max[i], kUntouched);
                    EXPECT_EQ(l.timeStageMin[i], kUntouched);
                    EXPECT_EQ(l.timeStageMax[i], kUntouched);
                    EXPECT_EQ(l.timeStageStep[i], kUntouched);
                    continue;
                }
                // A switched-off stage is still written. Stage 3 of TRAC expects 0..0 for current,
                // voltage and time, so its marker has to be replaced by zeros, while its time step
                // becomes 1.
                EXPECT_EQ(l.current1Min[i], r.cMin);
                EXPECT_EQ(l.current1Max[i], r.cMax);
                EXPECT_EQ(l.voltage1Min[i], r.vMin);
                EXPECT_EQ(l.voltage1Max[i], r.vMax);
                EXPECT_EQ(l.timeStageMin[i], r.tMin);
                EXPECT_EQ(l.timeStageMax[i], r.tMax);
                EXPECT_EQ(l.timeStageStep[i], r.tStep);
            }
        }
    }
    // For an unknown code these builders keep the old limits. The cut-off builder tested next
    // behaves differently and writes 0..0 for such a code.
    for (int type : {3, 16, 0xFFFF}) {
        TTrnSettingsImage image{};
        image[kTypeWord] = uint16_t(type);
        TUpsProfileLimits l = FilledLimits();
        TrnBuildCapacityBattLimits(image, l);
        TrnBuildStageCurrent1Limits(image, l);
        TrnBuildStageVoltage1Limits(image, l);
        TrnBuildStageTimeStageLimits(image, l);
        const TUpsProfileLimits untouched = FilledLimits();
        EXPECT_EQ(l.capacityMin, kUntouched) << type;
        EXPECT_EQ(l.capacityMax, kUntouched) << type;
        EXPECT_EQ(l.current1Min, untouched.current1Min) << type;
        EXPECT_EQ(l.voltage1Max, untouched.voltage1Max) << type;
        EXPECT_EQ(l.timeStageStep, untouched.timeStageStep) << type;
    }
}

struct TCutOffCase {
    int type;
    // Counts for the presets only, where the upper limit is 5 x capacity; the other groups take
    // theirs from a stage current.
    int capacity;
    // User ACID reads stage 2, LI stage 3 and TRAC stage 4. The value 7 marks the stages a group
    // must not read: using one of them would pull the upper limit down to 100.
    int stage2, stage3, stage4;   // Current_1 of stages 2, 3 and 4
    int min, max;                 // limits
};
// The lower limit is 100 for every known group. The upper one is 5 x capacity for the presets, or
// the group's reference current less 100, and is never below 100 itself. So 10 A·h gives 50,
// raised to 100, and a User ACID stage 2 of 150 gives 50, also raised to 100, while 500 gives 400.
const TCutOffCase kCutOffLimitCases[] = {
    {0, 100, 0, 0, 0, 100, 500},     {1, 100, 0, 0, 0, 100, 500},      {2, 100, 0, 0, 0, 100, 500},
    {0, 20, 0, 0, 0, 100, 100},      {0, 10, 0, 0, 0, 100, 100},       {2, 500, 0, 0, 0, 100, 2500},
    {0, 13107, 0, 0, 0, 100, 65535}, {0, 13108, 0, 0, 0, 100, 65535},  // 65540 held, not wrapped to 4
    {1, 65535, 0, 0, 0, 100, 65535},
    {32, 100, 500, 7, 7, 100, 400},  {32, 100, 150, 7, 7, 100, 100},   {32, 100, 50, 7, 7, 100, 100},
    {36, 100, 7, 7, 500, 100, 400},  {4, 100, 7, 7, 3000, 100, 2900},  {4, 100, 7, 7, 0, 100, 100},
    {40, 100, 7, 700, 7, 100, 600},  {8, 100, 7, 250, 7, 100, 150},    {8, 100, 7, 99, 7, 100, 100},
    {3, 100, 500, 500, 500, 0, 0},   {16, 100, 500, 500, 500, 0, 0},
};

TEST(UpsChargeProfile, CutOffLimitsByGroup) {
    for (const TCutOffCase& c : kCutOffLimitCases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " capacity " + std::to_string(c.capacity));
        TTrnSettingsImage image{};
        image[kTypeWord] = uint16_t(c.type);
        image[kCapacityWord] = uint16_t(c.capacity);
        Current(image, 2) = uint16_t(c.stage2);
        Current(image, 3) = uint16_t(c.stage3);
        Current(image, 4) = uint16_t(c.stage4);
        TUpsProfileLimits l = FilledLimits();
        // The call succeeds for unknown codes as well; the range 0..0 is what tells them apart.
        EXPECT_TRUE(TrnBuildChargeCurrentOffLimits(image, l));
        EXPECT_EQ(l.chargeCurrentOffMin, c.min);
        EXPECT_EQ(l.chargeCurrentOffMax, c.max);
        EXPECT_EQ(l.capacityMin, kUntouched);
    }
}

// ---------------------------------------------------------------------------
// Clamps and derived words

TEST(UpsChargeProfile, CutOffClampByGroup) {
    struct Case {
        int type, capacity, stage2, stage3, stage4;
        int value, expected;
    };
    // The upper bound is worked out first and is itself at least 100, then the value is held
    // between 100 and that bound. GEL at 20 A·h has the range 100..100, so 300 and 50 both end at
    // 100. With a LI stage 3 of 700 the bound is 600, and 650 becomes 600.
    const Case cases[] = {
        // below 100 becomes 100 for every known group
        {0, 100, 0, 0, 0, 50, 100},     {1, 100, 0, 0, 0, 0, 100},       {2, 100, 0, 0, 0, 99, 100},
        {32, 100, 500, 0, 0, 50, 100},  {4, 100, 0, 0, 500, 50, 100},    {36, 100, 0, 0, 500, 50, 100},
        {8, 100, 0, 700, 0, 50, 100},   {40, 100, 0, 700, 0, 50, 100},
        // acid presets: at most 5 x capacity
        {0, 100, 0, 0, 0, 200, 200},    {0, 100, 0, 0, 0, 500, 500},     {0, 100, 0, 0, 0, 501, 500},
        {0, 20, 0, 0, 0, 300, 100},     {0, 20, 0, 0, 0, 50, 100},       {2, 40, 0, 0, 0, 250, 200},
        {1, 20000, 0, 0, 0, 65535, 65535},   // 100000 does not wrap into a small bound
        {0, 13108, 0, 0, 0, 30000, 30000},
        // User ACID: stage 2 - 100
        {32, 100, 500, 0, 0, 450, 400}, {32, 100, 500, 0, 0, 400, 400},  {32, 100, 500, 0, 0, 399, 399},
        // TRAC: stage 4 - 100
        {4, 100, 0, 0, 250, 200, 150},  {36, 100, 0, 0, 3000, 2000, 2000},
        // LI: stage 3 - 100
        {8, 100, 0, 700, 0, 650, 600},  {40, 100, 0, 300, 0, 250, 200},
        // a reference below 100 from the device: the cut-off stays at the floor
        {32, 100, 50, 0, 0, 300, 100},  {8, 100, 0, 0, 0, 300, 100},
        // other codes: unchanged
        {3, 100, 0, 0, 0, 50, 50},      {16, 100, 0, 0, 0, 9000, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value));
        TTrnSettingsImage image{};
        image[kTypeWord] = uint16_t(c.type);
        image[kCapacityWord] = uint16_t(c.capacity);
        Current(image, 2) = uint16_t(c.stage2);
        Current(image, 3) = uint16_t(c.stage3);
        Current(image, 4) = uint16_t(c.stage4);
        image[kCutOffWord] = uint16_t(c.value);
        // The clamp may change the cut-off word and no other; in particular it must not alter the
        // stage currents it reads as its reference.
        TTrnSettingsImage expected = image;
        expected[kCutOffWord] = uint16_t(c.expected);
        EXPECT_TRUE(TrnClampChargeCurrentOff(image));
        EXPECT_EQ(image, expected);
    }
}

// The voltage is held within 950..1250 and the time is set to 30 whether or not the voltage had to
// move: 950 with a time of 65535 keeps its voltage and still gets 30.
TEST(UpsChargeProfile, RechargeVoltageClampSetsItsTime) {
    struct Case {
        int value, expected, time;
    };
    const Case cases[] = {{900, 950, 0},     {949, 950, 7},     {950, 950, 65535}, {1050, 1050, 30},
                          {1250, 1250, 0},   {1251, 1250, 100}, {1300, 1250, 1},   {0, 950, 0},
                          {65535, 1250, 0}};
    for (const Case& c : cases) {
        TTrnSettingsImage image = Patterned();
        image[kRecomWord] = uint16_t(c.value);
        image[kRecomTimeWord] = uint16_t(c.time);
        TTrnSettingsImage expected = image;
        expected[kRecomWord] = uint16_t(c.expected);
        expected[kRecomTimeWord] = 30;
        EXPECT_TRUE(TrnClampChargeVoltageRecom(image));
        EXPECT_EQ(image, expected) << c.value;
    }
}

// Stages with bit 0x2000 set are skipped. Over the others the current result is the largest
// current and the time result is the sum of the times, except that a single time of 0 makes the
// whole sum 0, which stands for no time limit.
TEST(UpsChargeProfile, LargestCurrentAndTotalTimeOfTheStagesSwitchedOn) {
    struct Case {
        const char* what;
        std::array<int, 5> descript, current, time;
        int currentMax, timeMax;
    };
    // In the third case stage 2 is off, so its current of 9000 is passed over for 400 and its time
    // of 0 is ignored: 10 + 30 + 40 + 50 = 130. In the fourth case stage 3 is on with time 0, so
    // the 30 already summed is dropped and the result is 0. In the last case 120003 is held at
    // 65535.
    const Case cases[] = {
        {"GEL defaults at 100 A·h",
         {0xC000, 0xC000, 0x4000, 0xE000, 0x4000},
         {1500, 1500, 500, 0, 100},
         {720, 720, 3, 3, 0},
         1500,
         0},
        {"all times set",
         {0, 0, 0, 0, 0},
         {100, 200, 300, 400, 250},
         {10, 20, 30, 40, 50},
         400,
         150},
        {"a stage switched off with time 0 does not make it unlimited",
         {0, 0x2000, 0, 0, 0},
         {100, 9000, 300, 400, 250},
         {10, 0, 30, 40, 50},
         400,
         130},
        {"the first time 0 ends the walk",
         {0, 0, 0, 0, 0},
         {100, 100, 100, 100, 100},
         {10, 20, 0, 40, 50},
         100,
         0},
        {"other Descript bits do not switch off",
         {0xDFFF, 0x8000, 0x4000, 0x1000, 0x0800},
         {1, 2, 3, 4, 5},
         {1, 1, 1, 1, 1},
         5,
         5},
        {"every stage off",
         {0x2000, 0xE000, 0x2000, 0x6000, 0xA000},
         {100, 200, 300, 400, 500},
         {0, 0, 0, 0, 0},
         0,
         0},
        {"unsigned comparison", {0, 0, 0, 0, 0}, {0x8000, 0x7FFF, 0, 0, 0xFFFF}, {1, 1, 1, 1, 1}, 0xFFFF, 5},
        {"a sum beyond 16 bits is held",
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         {60000, 60000, 1, 1, 1},
         0,
         65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTrnSettingsImage image = Patterned();
        for (int n = 1; n <= 5; ++n) {
            Descript(image, n) = uint16_t(c.descript[n - 1]);
            Current(image, n) = uint16_t(c.current[n - 1]);
            Time(image, n) = uint16_t(c.time[n - 1]);
        }
        // Both results are entered into one expected image, so the check also proves that neither
        // function changes the stages or the other one's neighbours.
        TTrnSettingsImage expected = image;
        expected[kCurrentMaxWord] = uint16_t(c.currentMax);
        expected[kTimeMaxWord] = uint16_t(c.timeMax);
        EXPECT_TRUE(TrnComputeChargeCurrentMax(image));
        EXPECT_TRUE(TrnComputeChargeTimeMax(image));
        EXPECT_EQ(image, expected);
    }
}

// ---------------------------------------------------------------------------
// The whole default profile of a type

TEST(UpsChargeProfile, DefaultProfileOfEveryType) {
    struct Case {
        int type, capacity;
        int currentMax, timeMax;
        // The cut-off current before and after the call; it is the user's value clamped to the new
        // profile, not replaced by a default.
        int cutOffIn, cutOffOut;
    };
    // timeMax is 0 throughout because stage 5 is switched on with time 0 in every group. The
    // cut-off is clamped against the stages just loaded: User ACID gets a stage 2 of 500, so 450
    // becomes 400. Clamping before the stages are loaded would compare 450 with the patterned
    // current 20601 and leave it, so the order of the steps matters.
    const Case cases[] = {
        {0, 100, 1500, 0, 50, 100},  {1, 100, 2000, 0, 600, 500}, {2, 100, 1000, 0, 200, 200},
        {0, 20, 300, 0, 300, 100},   {32, 100, 500, 0, 450, 400}, {4, 100, 1000, 0, 450, 400},
        {36, 100, 1000, 0, 200, 200}, {8, 100, 1000, 0, 650, 600}, {40, 100, 1000, 0, 50, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const TGroupRows* group = nullptr;
        // Taken by reference, so the pointer goes on pointing into the static table after the
        // loop; with a copy it would dangle.
        for (const TGroupRows& g : kGroups)
            if (std::find(g.types.begin(), g.types.end(), c.type) != g.types.end()) group = &g;
        ASSERT_NE(group, nullptr);
        TTrnSettingsImage image = Patterned();
        image[kCapacityWord] = uint16_t(c.capacity);
        image[kCutOffWord] = uint16_t(c.cutOffIn);
        // Above the range, so the profile has to run the recharge clamp as well: 1250 and a time
        // of 30 are expected below.
        image[kRecomWord] = 1300;
        TTrnSettingsImage expected = image;
        for (int n = 1; n <= 5; ++n) {
            const TStageRow& r = group->stages[n - 1];
            expected[kTypeWord] = uint16_t(c.type);
            Descript(expected, n) = uint16_t(r.descript);
            Current(expected, n) =
                uint16_t(std::clamp(group->preset ? r.current * c.capacity : r.current, r.cMin, r.cMax));
            Voltage(expected, n) = uint16_t(r.voltage);
            Time(expected, n) = uint16_t(r.time);
            Pass(expected, n) = 30;
        }
        expected[kVoltageWord] = 240;
        expected[kCurrentMaxWord] = uint16_t(c.currentMax);
        expected[kTimeMaxWord] = uint16_t(c.timeMax);
        expected[kCutOffWord] = uint16_t(c.cutOffOut);
        expected[kRecomWord] = 1250;
        expected[kRecomTimeWord] = 30;
        EXPECT_TRUE(TrnBuildDefaultProfile(image, 240, uint16_t(c.type)));
        EXPECT_EQ(image, expected);
    }
}

TEST(UpsChargeProfile, DefaultProfileWithARefusedCodeGoesOnWithTheOldWord) {
    // A refused voltage code: the type is still applied.
    TTrnSettingsImage image{};
    image[kVoltageWord] = 120;
    image[kCapacityWord] = 100;
    // 100 is not a voltage code, so the result is false, but the work is not abandoned. The false
    // return means that a code was refused, not that the image is unchanged.
    EXPECT_FALSE(TrnBuildDefaultProfile(image, 100, 1));
    EXPECT_EQ(image[kVoltageWord], 120);
    EXPECT_EQ(image[kTypeWord], 1);
    // AGM stage 1 at 100 A·h: 20 x 100 = 2000, which shows that the new type's stages were loaded.
    EXPECT_EQ(Current(image, 1), 2000);
    // A refused type code: the old type's stages are loaded.
    image = {};
    image[kTypeWord] = 36;
    // The voltage 480 is accepted and type 16 refused, so the stages come from the type word
    // already in the image, 36. Stage 4 of TRAC has its own current of 500 and voltage of 1590.
    EXPECT_FALSE(TrnBuildDefaultProfile(image, 480, 16));
    EXPECT_EQ(image[kVoltageWord], 480);
    EXPECT_EQ(image[kTypeWord], 36);
    EXPECT_EQ(Current(image, 4), 500);
    EXPECT_EQ(Voltage(image, 4), 1590);
    EXPECT_EQ(image[kCapacityWord], 0);   // the capacity is never changed
    // The recharge voltage started at 0 and was raised to the lower bound, so the clamps ran in
    // spite of the refused type.
    EXPECT_EQ(image[kRecomWord], 950);
    // Neither code known: no stage is loaded, the derived words still are.
    image = {};
    image[kTypeWord] = 16;
    Current(image, 2) = 700;
    EXPECT_FALSE(TrnBuildDefaultProfile(image, 7, 16));
    EXPECT_EQ(image[kTypeWord], 16);
    EXPECT_EQ(Current(image, 2), 700);
    // Loading a stage would have written 30 here, so 0 proves that no stage was loaded.
    EXPECT_EQ(Pass(image, 2), 0);
    // All Descript words are 0, so every stage counts as switched on, and the largest current is
    // the 700 set above.
    EXPECT_EQ(image[kCurrentMaxWord], 700);
    // For an unknown type the cut-off clamp changes nothing; a known type would have raised this 0
    // to 100.
    EXPECT_EQ(image[kCutOffWord], 0);
}

TEST(UpsChargeProfile, DefaultProfileKeepsTemperatureCoefficientsAndReserves) {
    TTrnSettingsImage image{};
    for (int n = 1; n <= 5; ++n) {
        // Negative coefficients are stored as their 16-bit pattern, and each stage gets values of
        // its own, so a mix-up between stages would show.
        FTemp(image, n) = uint16_t(-24 * n);
        Reserve0(image, n) = uint16_t(n);
        Reserve1(image, n) = uint16_t(10 * n);
    }
    EXPECT_TRUE(TrnBuildDefaultProfile(image, 120, 40));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(FTemp(image, n), uint16_t(-24 * n));
        EXPECT_EQ(Reserve0(image, n), n);
        EXPECT_EQ(Reserve1(image, n), 10 * n);
    }
}

// ---------------------------------------------------------------------------
// Carry-over of an edited stage value

TEST(UpsChargeProfile, StageCurrentCarryOver) {
    struct Case {
        const char* what;
        int type, slot;
        // The edited stage already holds its new value here; the function adjusts the values that
        // depend on it.
        std::array<int, 5> before;   // Current_1 of stages 1..5
        int cutOff;
        std::array<int, 5> after;
        int cutOffAfter;
        // The expected cut-off limits after the call.
        int cutOffMin, cutOffMax;            // -1: the limits stay as they were
        int limitStage, limitMin, limitMax;  // one stage range that changes (0: none)
        int limitStage2, limitMin2, limitMax2;
    };
    // TRAC stage 1 at 2500 is copied to stage 2, stage 4 comes out as a tenth, 250, and the
    // cut-off is held at 250 - 100 = 150. At 600 the tenth is 60 and is raised to 100. LI stage 1
    // at 600 pulls stage 3 down from 700 to 600, stage 4 equals stage 3, and stage 5 and the
    // cut-off are held at 600 - 100 = 500. A stage 1 of 1200 leaves stage 3 at 700.
    const Case cases[] = {
        {"TRAC stage 1 to 2500", 36, 3, {2500, 1000, 0, 500, 100}, 200, {2500, 2500, 0, 250, 100}, 150, 100, 150,
         4, 100, 2500, 0, 0, 0},
        {"TRAC (code 4) stage 1 to 600", 4, 3, {600, 1000, 0, 500, 100}, 50, {600, 600, 0, 100, 100}, 100, 100, 100,
         4, 100, 600, 0, 0, 0},
        {"TRAC stage 1 to 5000", 36, 3, {5000, 1000, 0, 500, 100}, 1000, {5000, 5000, 0, 500, 100}, 400, 100, 400,
         4, 100, 5000, 0, 0, 0},
        {"TRAC stage 4 edited", 36, 6, {1000, 1000, 0, 300, 100}, 250, {1000, 1000, 0, 300, 100}, 200, 100, 200, 0,
         0, 0, 0, 0, 0},
        {"LI stage 1 to 600 with stage 3 at 700", 40, 3, {600, 1000, 700, 700, 550}, 600, {600, 600, 600, 600, 500},
         500, 100, 500, 3, 100, 600, 5, 100, 500},
        {"LI stage 1 above stage 3", 8, 3, {1200, 1000, 700, 650, 100}, 200, {1200, 1200, 700, 700, 100}, 200, 100,
         600, 3, 100, 1200, 5, 100, 600},
        {"LI stage 3 edited", 40, 5, {1000, 1000, 400, 700, 400}, 350, {1000, 1000, 400, 400, 300}, 300, 100, 300, 5,
         100, 300, 0, 0, 0},
        {"LI stage 3 at its floor", 8, 5, {1000, 1000, 100, 700, 400}, 350, {1000, 1000, 100, 100, 100}, 100, 100,
         100, 5, 100, 100, 0, 0, 0},
        {"User ACID stage 2 edited", 32, 4, {500, 300, 100, 0, 100}, 250, {500, 300, 100, 0, 100}, 200, 100, 200, 0,
         0, 0, 0, 0, 0},
        {"User ACID stage 1: nothing", 32, 3, {500, 300, 100, 0, 100}, 450, {500, 300, 100, 0, 100}, 450, -1, -1, 0,
         0, 0, 0, 0, 0},
        {"TRAC stage 5: nothing", 36, 7, {1000, 1000, 0, 500, 100}, 450, {1000, 1000, 0, 500, 100}, 450, -1, -1, 0,
         0, 0, 0, 0, 0},
        {"LI stage 5: nothing", 40, 7, {1000, 1000, 700, 700, 4900}, 4000, {1000, 1000, 700, 700, 4900}, 4000, -1,
         -1, 0, 0, 0, 0, 0, 0},
        {"GEL: nothing", 0, 3, {1500, 1500, 500, 0, 100}, 50, {1500, 1500, 500, 0, 100}, 50, -1, -1, 0, 0, 0, 0, 0,
         0},
        {"AGM stage 2: nothing", 1, 4, {1500, 1500, 500, 0, 100}, 50, {1500, 1500, 500, 0, 100}, 50, -1, -1, 0, 0, 0,
         0, 0, 0},
        {"unknown type: nothing", 16, 3, {1500, 1500, 500, 0, 100}, 50, {1500, 1500, 500, 0, 100}, 50, -1, -1, 0, 0,
         0, 0, 0, 0},
        {"slot outside the stages: nothing", 36, 9, {1500, 1500, 500, 0, 100}, 50, {1500, 1500, 500, 0, 100}, 50, -1,
         -1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTrnSettingsImage image = Patterned();
        // The type word of the image is not read: the list's type is.
        image[kTypeWord] = 2;
        for (int n = 1; n <= 5; ++n) Current(image, n) = uint16_t(c.before[n - 1]);
        image[kCutOffWord] = uint16_t(c.cutOff);
        // Starts as a copy of the input, so in the rows marked "nothing" even a cut-off outside
        // its normal range must survive: GEL keeps its 50.
        TTrnSettingsImage expected = image;
        for (int n = 1; n <= 5; ++n) Current(expected, n) = uint16_t(c.after[n - 1]);
        expected[kCutOffWord] = uint16_t(c.cutOffAfter);
        // Two filled sets, one for the call and one to hold the expectation. Limits that a row
        // does not mention keep the marker in both, so an extra write to a compared field fails
        // the check.
        TUpsProfileLimits limits = FilledLimits();
        TUpsProfileLimits expectedLimits = FilledLimits();
        if (c.cutOffMin >= 0) {
            expectedLimits.chargeCurrentOffMin = uint16_t(c.cutOffMin);
            expectedLimits.chargeCurrentOffMax = uint16_t(c.cutOffMax);
        }
        if (c.limitStage) {
            expectedLimits.current1Min[size_t(c.limitStage - 1)] = uint16_t(c.limitMin);
            expectedLimits.current1Max[size_t(c.limitStage - 1)] = uint16_t(c.limitMax);
        }
        if (c.limitStage2) {
            expectedLimits.current1Min[size_t(c.limitStage2 - 1)] = uint16_t(c.limitMin2);
            expectedLimits.current1Max[size_t(c.limitStage2 - 1)] = uint16_t(c.limitMax2);
        }
        // The call returns true even when nothing depends on the edited stage, and for an unknown
        // type or a slot outside the stages. The result therefore does not tell whether anything
        // changed.
        EXPECT_TRUE(TrnPropagateStageCurrent1(image, uint16_t(c.type), uint16_t(c.slot), limits));
        EXPECT_EQ(image, expected);
        EXPECT_EQ(limits.chargeCurrentOffMin, expectedLimits.chargeCurrentOffMin);
        EXPECT_EQ(limits.chargeCurrentOffMax, expectedLimits.chargeCurrentOffMax);
        EXPECT_EQ(limits.current1Min, expectedLimits.current1Min);
        EXPECT_EQ(limits.current1Max, expectedLimits.current1Max);
        EXPECT_EQ(limits.capacityMin, kUntouched);
        // Carrying a current over must not disturb the voltage and time limits.
        EXPECT_EQ(limits.voltage1Min, expectedLimits.voltage1Min);
        EXPECT_EQ(limits.timeStageStep, expectedLimits.timeStageStep);
    }
}

TEST(UpsChargeProfile, StageVoltageAndTimeCarryOver) {
    struct Case {
        const char* what;
        int type, slot;
        // An edited stage 1 of TRAC is copied to stage 2, and one of LI to stages 2, 3 and 4;
        // stage 5 keeps its own values. An edited stage 3 of LI passes its time to stage 4 but not
        // its voltage, so 120 replaces 130 while 1530 stays.
        std::array<int, 5> voltageAfter, timeAfter;
    };
    // Before: voltages 1500, 1510, 1520, 1530, 1540; times 100, 110, 120, 130, 140.
    const Case cases[] = {
        {"TRAC stage 1", 36, 3, {1500, 1500, 1520, 1530, 1540}, {100, 100, 120, 130, 140}},
        {"TRAC (code 4) stage 1", 4, 3, {1500, 1500, 1520, 1530, 1540}, {100, 100, 120, 130, 140}},
        {"TRAC stage 4", 36, 6, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 130, 140}},
        {"LI stage 1", 40, 3, {1500, 1500, 1500, 1500, 1540}, {100, 100, 100, 100, 140}},
        {"LI (code 8) stage 1", 8, 3, {1500, 1500, 1500, 1500, 1540}, {100, 100, 100, 100, 140}},
        {"LI stage 3: the time only", 40, 5, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 120, 140}},
        {"LI stage 5", 40, 7, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 130, 140}},
        {"User ACID stage 1", 32, 3, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 130, 140}},
        {"GEL stage 1", 0, 3, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 130, 140}},
        {"unknown type", 16, 3, {1500, 1510, 1520, 1530, 1540}, {100, 110, 120, 130, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTrnSettingsImage image = Patterned();
        for (int n = 1; n <= 5; ++n) {
            // Every stage starts with a different value, so each number expected afterwards shows
            // which stage it was copied from.
            Voltage(image, n) = uint16_t(1490 + 10 * n);
            Time(image, n) = uint16_t(90 + 10 * n);
        }
        TTrnSettingsImage expected = image;
        for (int n = 1; n <= 5; ++n) {
            Voltage(expected, n) = uint16_t(c.voltageAfter[n - 1]);
            Time(expected, n) = uint16_t(c.timeAfter[n - 1]);
        }
        // Both functions work on the same image, each on its own field, so one comparison covers
        // the two and shows that neither writes the other's words.
        EXPECT_TRUE(TrnPropagateStageVoltage1(image, uint16_t(c.type), uint16_t(c.slot)));
        EXPECT_TRUE(TrnPropagateStageTimeStage(image, uint16_t(c.type), uint16_t(c.slot)));
        EXPECT_EQ(image, expected);
    }
}

// ---------------------------------------------------------------------------
// Factory settings

TEST(UpsChargeProfile, FactorySettingsOfTheWholeBlock) {
    struct Entry {
        const char* key;
        int value;
    };
    // This block is not the GEL default profile: stage 1 has 1000 and a time of 240 here, where
    // the profile at 100 A·h gives 1500 and 720, and stages 3 and 4 are both switched off. Words
    // that are not listed, among them the temperature coefficients and the reserves, have to
    // become 0.
    const Entry entries[] = {
        {"ControlMode", 31},
        {"AutorestartMode", 31},
        {"InputAC_SafetyStatus_0_Shdn", 63},
        {"InputAC_SafetyStatus_0_Log", 63},
        {"Inverter_SafetyStatus_0_Shdn", 255},
        {"Inverter_SafetyStatus_0_Log", 255},
        {"Charger_SafetyStatus_0_Shdn", 31},
        {"Charger_SafetyStatus_0_Log", 31},
        {"InverterVoltage", 22000},
        {"InverterCurrent", 700},
        {"InverterFreq", 5000},
        {"InverterCurrentMax", 1000},
        {"InverterCurrentMaxTime", 5},
        {"InverterCurrentMaxTimeRecovery", 100},
        {"InverterCurrentMaxAttempts", 8},
        {"InverterOverLoad", 1500},
        {"InverterOverLoadTime", 100},
        {"InverterOverLoadTimeRecovery", 100},
        {"InverterOverLoadAttempts", 8},
        {"InverterShortLoadTimeRecovery", 100},
        {"InverterShortLoadAttempts", 4},
        {"InverterOverTemp", 700},
        {"InverterOverTempTime", 100},
        {"InverterOverTempRecovery", 600},
        {"InverterOverTempTimeRecovery", 100},
        {"SoftstartDuration", 100},
        {"StandbyLevel", 15},
        {"StandbyPeriod", 5},
        {"StandbyTimeReturn", 10},
        {"InputAC_CurrentLimit", 700},
        {"InputAC_UV_Trh", 17500},
        {"InputAC_UV_Recovery", 18500},
        {"InputAC_OV_Trh", 24500},
        {"InputAC_OV_Recovery", 23500},
        {"InputAC_UV_OV_Time", 100},
        {"InputAC_UV_OV_TimeRecovery", 1000},
        {"InputAC_FreqLow", 4500},
        {"InputAC_FreqHight", 5500},
        {"InputAC_FreqTimeTrh", 100},
        {"InputAC_FreqTimeRecovery", 1000},
        {"Battery_UV_TrhWoLoad", 1150},
        {"Battery_UV_TrhFullLoad", 1100},
        {"Battery_UV_Recovery", 1200},
        {"Battery_UV_TimeTrh", 1000},
        {"Battery_UV_TimeRecovery", 2000},
        {"Battery_OV_Trh", 1550},
        {"Battery_OV_Recovery", 1480},
        {"Battery_OV_TimeTrh", 500},
        {"Battery_OV_TimeRecovery", 2000},
        {"Battery_UTC_Recovery", 100},
        {"Battery_UTD_Recovery", 100},
        {"Battery_OT_Trh", 500},
        {"Battery_OT_Recovery", 450},
        {"Battery_UT_OT_Time", 2},
        {"TypeBattVoltage", 120},
        {"TypeBatt", 0},
        {"CapacityBatt", 100},
        {"ChargeCurrentMax", 1000},
        {"ChargeTimeMax", 0},
        {"ChargeCurrentOff", 200},
        {"ChargeCurrentOffTime", 30},
        {"ChargeVoltageRecom", 1050},
        {"ChargeVoltageRecomTime", 30},
        {"ChargeStage_1_Descript", 0xD000},
        {"ChargeStage_1_Current_1", 1000},
        {"ChargeStage_1_Voltage_1", 1420},
        {"ChargeStage_1_TimeStage", 240},
        {"ChargeStage_1_DurationPass", 30},
        {"ChargeStage_2_Descript", 0xC800},
        {"ChargeStage_2_Current_1", 1000},
        {"ChargeStage_2_Voltage_1", 1420},
        {"ChargeStage_2_TimeStage", 240},
        {"ChargeStage_2_DurationPass", 30},
        {"ChargeStage_3_Descript", 0xE000},
        {"ChargeStage_3_Current_1", 0},
        {"ChargeStage_3_Voltage_1", 1200},
        {"ChargeStage_3_TimeStage", 0},
        {"ChargeStage_3_DurationPass", 0},
        {"ChargeStage_4_Descript", 0xE000},
        {"ChargeStage_4_Current_1", 0},
        {"ChargeStage_4_Voltage_1", 1200},
        {"ChargeStage_4_TimeStage", 0},
        {"ChargeStage_4_DurationPass", 0},
        {"ChargeStage_5_Descript", 0x4800},
        {"ChargeStage_5_Current_1", 500},
        {"ChargeStage_5_Voltage_1", 1340},
        {"ChargeStage_5_TimeStage", 0},
        {"ChargeStage_5_DurationPass", 0},
    };
    // Zero is the expected value of every word without an entry. The factory load overwrites the
    // whole block, unlike loading a default stage, which keeps the words it has no value for.
    TTrnSettingsImage expected{};
    const auto& keys = TrnSettingsKeys();
    for (const Entry& e : entries) {
        // A key's position in the list is its word number in the image. The entries are matched by
        // name, so their order in the table above does not matter.
        const auto at = std::find(keys.begin(), keys.end(), QString::fromUtf8(e.key));
        // Ends the test before a misspelt key can turn the end position into an index past the
        // image.
        ASSERT_NE(at, keys.end()) << e.key;
        expected[size_t(at - keys.begin())] = uint16_t(e.value);
    }
    TTrnSettingsImage image = Patterned();
    EXPECT_TRUE(TrnLoadDefaultSettings(image));
    // Compared word by word instead of as a whole, so that a failure names the setting that
    // differs.
    for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], expected[i]) << S(keys[i]);

    // Each start value differs from the expected one, so all three words must really be written,
    // including the last, which becomes 0.
    TTrnLinkImage link = {1, 2, 3};
    EXPECT_TRUE(TrnLoadDefaultLinkSettings(link));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(link, (TTrnLinkImage{8, 4, 0}));
}

TEST(UpsChargeProfile, FactorySettingsAreConsistentWithTheRules) {
    // The factory block is GEL at 12 V with 100 A·h; its derived words agree
    // with the rules, so the editor shows it without changing anything.
    TTrnSettingsImage image{};
    TrnLoadDefaultSettings(image);
    // Stages 1, 2 and 5 are switched on, so the largest current is 1000, and stage 5's time of 0
    // makes the total 0. The cut-off of 200 lies within 100..500 and the recharge voltage of 1050
    // within 950..1250, with its time already 30. If a factory value is changed, the words derived
    // from it have to be changed with it.
    TTrnSettingsImage derived = image;
    TrnComputeChargeCurrentMax(derived);
    TrnComputeChargeTimeMax(derived);
    TrnClampChargeCurrentOff(derived);
    TrnClampChargeVoltageRecom(derived);
    EXPECT_EQ(derived, image);
}

// Each accessor has to return the same object on every call, so that limits or tabs written
// through one call are seen by the next. The state is shared, and a test that changes it would
// affect those that run after it in the same process.
TEST(UpsChargeProfile, ProcessWideRecordsAreOneEach) {
    EXPECT_EQ(&TrnStageList(), &TrnStageList());
    EXPECT_EQ(&TrnProfileLimits(), &TrnProfileLimits());
}

}  // namespace
}  // namespace kelvora
