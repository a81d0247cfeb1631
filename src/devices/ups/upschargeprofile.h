// Charge-profile rules of the UPS ТРН-7-900.
//
// The UPS keeps its battery charge profile in the settings block 0x3800
// (152 words, word i = register 0x3800 + i): the battery voltage and type
// codes, the capacity, the derived largest stage current and total charge
// time, the cut-off current, the recharge voltage, and five stage records of
// 8 words. A stage n (1..5) is addressed by its slot s = n + 2 (3..7), which
// is also the index of its name in a stage-name family; its record occupies
// words 88 + 8 s .. 95 + 8 s.
//
// The functions below work on a settings image passed in: they check the
// voltage and type codes, list the stage tabs the settings editor shows for
// a battery type, load the factory stages of a type from the battery profile
// table, derive the largest current and the total time, clamp the cut-off
// current and the recharge voltage, fill the editor's limit record, carry an
// edited stage value over to the stages tied to it, and load the factory
// settings of the whole block and of the RS-485 block. They never send
// anything and never touch a widget.
//
// The battery types GEL, AGM and FLOODED are presets: their stage values are
// locked, and their currents are a factor of the capacity. User ACID, TRAC
// (codes 4 and 36) and LI (codes 8 and 40) have editable stages within limits.
//
// Everything runs on the main thread. Currents derived from the capacity are
// computed in 32 bits and then clamped, so a large capacity never wraps into
// a small current.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "devices/ups/trn.h"

namespace kelvora {

using TTrnSettingsImage = std::array<uint16_t, kTrnSdsCount>;
using TTrnLinkImage = std::array<uint16_t, kTrnSdsRsCount>;

namespace trn {
// Words of the settings image used by the charge-profile rules.
namespace word {
constexpr uint16_t kTypeBattVoltage = 88;
constexpr uint16_t kTypeBatt = 89;
constexpr uint16_t kCapacityBatt = 90;
constexpr uint16_t kChargeCurrentMax = 91;      // A, 2 decimals (derived)
constexpr uint16_t kChargeTimeMax = 92;         // minutes, 0 = unlimited (derived)
constexpr uint16_t kChargeCurrentOff = 94;      // A, 2 decimals
constexpr uint16_t kChargeCurrentOffTime = 95;  // s
constexpr uint16_t kChargeVoltageRecom = 96;    // V, 2 decimals
constexpr uint16_t kChargeVoltageRecomTime = 97;// s
constexpr uint16_t kFirstStage = 112;           // Descript of stage 1
}  // namespace word

// Fields of a stage record (word 88 + 8 slot + field).
namespace stage {
constexpr uint16_t kDescript = 0;
constexpr uint16_t kCurrent1 = 1;      // A, 2 decimals
constexpr uint16_t kVoltage1 = 2;      // V, 2 decimals
constexpr uint16_t kFTemp = 3;         // signed temperature coefficient
constexpr uint16_t kTimeStage = 4;     // minutes, 0 = unlimited
constexpr uint16_t kDurationPass = 5;
constexpr uint16_t kReserve0 = 6;
constexpr uint16_t kReserve1 = 7;
}  // namespace stage

// RS-485 block words.
namespace link {
constexpr uint16_t kAddress = 0;
constexpr uint16_t kBaudCode = 1;
constexpr uint16_t kFormat = 2;
}  // namespace link
}  // namespace trn

constexpr uint16_t kTrnStageCount = 5;
constexpr uint16_t kTrnFirstStageSlot = 3;
constexpr uint16_t kTrnLastStageSlot = 7;
constexpr uint16_t kTrnStageWords = 8;
constexpr uint16_t kTrnStageTabs = 3;   // every stage list has three tabs

// Word of field `field` of the stage in slot `slot` (3..7).
constexpr uint16_t TrnStageWord(uint16_t slot, uint16_t field) {
    return uint16_t(88 + kTrnStageWords * slot + field);
}
constexpr bool TrnIsStageSlot(uint16_t slot) { return slot >= kTrnFirstStageSlot && slot <= kTrnLastStageSlot; }

// Bits of a stage's Descript word; the others are the device's and are
// carried unchanged.
constexpr uint16_t kTrnStageSwitchLocked = 0x8000;  // the enable switch is locked
constexpr uint16_t kTrnStageValuesLocked = 0x4000;  // current, voltage and time are locked
constexpr uint16_t kTrnStageOff = 0x2000;           // the stage is switched off

// Battery type codes (TypeBatt).
enum TUpsBattType : uint16_t {
    kUpsBattGel = 0,
    kUpsBattAgm = 1,
    kUpsBattFlooded = 2,
    kUpsBattTrac = 4,          // behaves as kUpsBattUserTrac
    kUpsBattLi = 8,            // behaves as kUpsBattUserLi
    kUpsBattUserAcid = 32,
    kUpsBattUserTrac = 36,
    kUpsBattUserLi = 40,
};

// The groups by which every rule selects its values.
enum class TUpsBattGroup : uint8_t {
    Gel,
    Agm,
    Flooded,
    UserAcid,
    Trac,
    Li,
    None,   // not a battery type code
};
constexpr size_t kUpsBattGroupCount = 6;

TUpsBattGroup TrnBattGroup(uint16_t typeCode);
// GEL, AGM and FLOODED.
bool TrnIsAcidPreset(TUpsBattGroup group);

// The 21 battery voltage codes and the 8 type codes.
extern const std::array<uint16_t, 21> kTrnBattVoltageCodes;
extern const std::array<uint16_t, 8> kTrnBattTypeCodes;
bool TrnIsBattVoltageCode(uint16_t code);
bool TrnIsBattTypeCode(uint16_t code);

// ---------------------------------------------------------------------------
// The battery profile table, by group and stage.

struct TUpsStageProfile {
    uint16_t descript = 0;
    // Acid presets: factor of CapacityBatt; the other groups: 0.01 A.
    uint16_t current = 0;
    uint16_t currentMin = 0, currentMax = 0;
    uint16_t voltage = 0;
    uint16_t voltageMin = 0, voltageMax = 0;     // 0..0 for the acid presets (not built)
    uint16_t time = 0;
    uint16_t timeMin = 0, timeMax = 0, timeStep = 0;  // 0 for the acid presets (not built)
};

struct TUpsGroupProfile {
    std::array<TUpsStageProfile, kTrnStageCount> stages{};   // stage 1 first
    uint16_t capacityMin = 0, capacityMax = 0;
};

// Indexed by TUpsBattGroup (not for None).
extern const std::array<TUpsGroupProfile, kUpsBattGroupCount> UpsBatteryProfileTable;

constexpr uint16_t kTrnChargeCurrentOffFloor = 100;   // lowest cut-off current, floor of derived currents
constexpr uint16_t kTrnChargeVoltageRecomMin = 950;
constexpr uint16_t kTrnChargeVoltageRecomMax = 1250;
constexpr uint16_t kTrnChargeVoltageRecomTime = 30;
constexpr uint16_t kTrnDefaultDurationPass = 30;
constexpr uint16_t kTrnCutOffFactor = 5;              // acid presets: cut-off up to 5 x capacity

// ---------------------------------------------------------------------------
// Stage tabs of the settings editor.

// The editor's stage list. tabIndex is kept by the editor; TrnGetStageList
// fills count, stage slots, masks, family and flags from typeBatt.
struct TUpsStageList {
    uint16_t typeBattVoltage = 0;
    uint16_t typeBatt = 0;
    uint16_t tabIndex = 0;
    uint16_t count = 0;
    uint16_t flags = 0;   // bit 0: CapacityBatt editable
    const std::array<uint16_t, kTrnStageTabs>* stageSlots = nullptr;
    const std::array<uint16_t, kTrnStageTabs>* masks = nullptr;
    const std::array<QString, 13>* family = nullptr;   // stage names by slot
};
constexpr uint16_t kTrnStageListCapacityEditable = 0x0001;
// Bits of an enable mask: the field is editable on that tab.
constexpr uint16_t kTrnMaskCurrent = 0x0001;
constexpr uint16_t kTrnMaskVoltage = 0x0004;
constexpr uint16_t kTrnMaskTime = 0x0080;

// Fills the list for its typeBatt; a code without stage tabs gives count 0,
// no slots, masks or family and flags 0. Returns true when count is not 0.
bool TrnGetStageList(TUpsStageList& list);

// ---------------------------------------------------------------------------
// Limits the settings editor offers on its up-down controls. Arrays are
// indexed by stage - 1.

struct TUpsProfileLimits {
    uint16_t capacityMin = 0, capacityMax = 0;
    uint16_t chargeCurrentOffMin = 0, chargeCurrentOffMax = 0;
    std::array<uint16_t, kTrnStageCount> current1Min{}, current1Max{};
    std::array<uint16_t, kTrnStageCount> voltage1Min{}, voltage1Max{};
    std::array<uint16_t, kTrnStageCount> timeStageMin{}, timeStageMax{}, timeStageStep{};
};

// The process-wide records of the settings editor.
TUpsStageList& TrnStageList();
TUpsProfileLimits& TrnProfileLimits();

// ---------------------------------------------------------------------------
// Rules over a settings image. Each returns true unless said otherwise.

// Store the code when it is valid; otherwise false, image unchanged.
bool TrnSetTypeBattVoltage(TTrnSettingsImage& image, uint16_t code);
bool TrnSetTypeBatt(TTrnSettingsImage& image, uint16_t code);

// ChargeCurrentMax: the largest Current_1 of the stages not switched off
// (0 when all are off).
bool TrnComputeChargeCurrentMax(TTrnSettingsImage& image);
// ChargeTimeMax: the sum of the times of the stages not switched off; 0
// (unlimited) as soon as one of them has time 0. A sum beyond 16 bits is
// held at 65535.
bool TrnComputeChargeTimeMax(TTrnSettingsImage& image);

// The upper bound of the cut-off current of the image's group, computed in
// 32 bits (signed: a reference stage current below 100 gives a negative
// bound): acid presets 5 x capacity, User ACID stage 2 - 100, TRAC stage 4
// - 100, LI stage 3 - 100. False for a code that is not a type.
bool TrnChargeCurrentOffBound(const TTrnSettingsImage& image, int32_t& bound);
// ChargeCurrentOff: below 100 it becomes 100, else it is limited by the
// group's bound. Other type codes leave it unchanged.
bool TrnClampChargeCurrentOff(TTrnSettingsImage& image);
// ChargeVoltageRecom into 950..1250; ChargeVoltageRecomTime := 30.
bool TrnClampChargeVoltageRecom(TTrnSettingsImage& image);

// Factory record of the stage in slot 3..7 for the image's TypeBatt:
// Descript, Current_1 (clamped into the stage's range), Voltage_1,
// TimeStage, DurationPass 30; FTemp and the reserves are kept. False (image
// unchanged) for a slot outside 3..7 or a code that is not a type.
bool TrnLoadDefaultStage(TTrnSettingsImage& image, uint16_t slot);
// The whole default profile of a type: voltage and type codes (a refused
// code keeps the old word and the steps go on with it), the five stages,
// largest current, total time, cut-off current, recharge voltage. The
// capacity is kept. Returns false when a code was refused.
bool TrnBuildDefaultProfile(TTrnSettingsImage& image, uint16_t voltageCode, uint16_t typeCode);

// The 152 factory values of the settings block; the 3 of the RS-485 block.
bool TrnLoadDefaultSettings(TTrnSettingsImage& image);
bool TrnLoadDefaultLinkSettings(TTrnLinkImage& image);

// Limit builders for the image's TypeBatt.
// Capacity: acid presets from the table, User ACID 50..50, TRAC 330..330,
// LI 380..380; other codes leave the words unchanged.
bool TrnBuildCapacityBattLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits);
// Cut-off: 100..max(100, the group's bound) (held at 65535); other codes 0..0.
bool TrnBuildChargeCurrentOffLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits);
// The five stage ranges of User ACID, TRAC and LI from the table; the acid
// presets (locked stages) and other codes leave the arrays unchanged.
bool TrnBuildStageCurrent1Limits(const TTrnSettingsImage& image, TUpsProfileLimits& limits);
bool TrnBuildStageVoltage1Limits(const TTrnSettingsImage& image, TUpsProfileLimits& limits);
bool TrnBuildStageTimeStageLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits);

// Carry-over after the editor stored an edited value of the stage in `slot`
// (the type code is the stage list's):
// Current_1: TRAC slot 3 sets stage 2 and stage 4 (a tenth, at least 100,
// range 100..stage 1); TRAC slot 6 and User ACID slot 4 only the cut-off;
// LI slot 3 sets stage 2, stage 3 (range 100..stage 1, not above stage 1),
// stage 4 and the stage-5 range and clamp; LI slot 5 stage 4 and stage 5.
// Each then sets the cut-off range 100..max(reference - 100, 100) and
// clamps the cut-off current into it. Other combinations change nothing.
bool TrnPropagateStageCurrent1(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot, TUpsProfileLimits& limits);
// Voltage_1, slot 3 only: TRAC stage 2; LI stages 2, 3 and 4.
bool TrnPropagateStageVoltage1(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot);
// TimeStage: TRAC slot 3 stage 2; LI slot 3 stages 2, 3, 4; LI slot 5 stage 4.
bool TrnPropagateStageTimeStage(TTrnSettingsImage& image, uint16_t typeCode, uint16_t slot);

}  // namespace kelvora
