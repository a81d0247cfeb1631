// Charge-profile rules of the mains charger.
//
// The charger keeps its charge profile in the settings block 0x2800: a few
// general words (battery voltage and type, capacity, cut-off current,
// recharge voltage, temperature limits, relays) and twelve stage descriptors
// of 16 words from word 56. The functions below work on an image of that
// block: they load the factory profile of a battery voltage and type, clamp
// every field into its permitted range before the image is sent, fill the
// per-stage limit arrays that the settings editor shows on its up-down
// controls, and carry an edited stage value over to the stages tied to it.
// The battery types GEL, AGM and FLOODED are fixed: their stages come from
// the factory tables and the capacity. The user types (acid, traction,
// lithium) have editable stages within limits.
//
// Everything runs on the main thread; the only state is the process-wide
// limit arrays of FerrantStageLimits().
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/charger/ferrant.h"

namespace kelvora {

using TFerrantSettingsImage = std::array<uint16_t, kFerrantSettingsCount>;
using TFerrantControlImage = std::array<uint16_t, kFerrantControlCount>;

namespace ferrant {
// Words of the settings image (register 0x2800 + word).
namespace word {
constexpr uint16_t kWaySaveSettings = 0;
constexpr uint16_t kDeviceIdentity = 1;
constexpr uint16_t kControlMode = 2;
constexpr uint16_t kStageCount = 3;
constexpr uint16_t kStageSetShift = 4;
constexpr uint16_t kManagementMode = 5;
constexpr uint16_t kErrorRechargeEnable = 6;
constexpr uint16_t kTypeBattVoltage = 9;
constexpr uint16_t kTypeBatt = 12;
constexpr uint16_t kCapacityBatt = 13;
constexpr uint16_t kChargeCurrentMax = 14;
constexpr uint16_t kChargeTimeMax = 15;
constexpr uint16_t kChargeCurrentOff = 16;
constexpr uint16_t kChargeCurrentOffDuration = 17;
constexpr uint16_t kChargeVoltageRecom = 18;
constexpr uint16_t kChargeVoltageRecomDuration = 19;
constexpr uint16_t kChargeTempMax = 20;
constexpr uint16_t kChargeTempMaxDuration = 21;
constexpr uint16_t kChargeTempMin = 22;
constexpr uint16_t kChargeTempMinDuration = 23;
constexpr uint16_t kReleLockControlEnable = 24;
constexpr uint16_t kReleLockControlTime = 25;
constexpr uint16_t kReleOut1ControlCase = 26;   // then logic, criterion
constexpr uint16_t kReleOut2ControlCase = 29;   // then logic, criterion
constexpr uint16_t kFirstStage = 56;            // word of the first stage descriptor
}  // namespace word

// Fields of a stage descriptor (word kFirstStage + 16 (n - 1) + field).
namespace stage {
constexpr uint16_t kDescript = 0;
constexpr uint16_t kCurrent1 = 1;     // current in the pulse, 0.01 A
constexpr uint16_t kCurrent2 = 2;     // current in the pause, 0.01 A
constexpr uint16_t kVoltage1 = 3;     // voltage in the pulse, 0.01 V
constexpr uint16_t kVoltage2 = 4;     // voltage in the pause, 0.01 V (kept 0)
constexpr uint16_t kFTemp = 5;        // temperature compensation, signed, mV per degree
constexpr uint16_t kTimePulse = 6;    // s
constexpr uint16_t kTimePause = 7;    // s
constexpr uint16_t kTimeStage = 8;    // min, 0 = unlimited
constexpr uint16_t kDurationPass = 9; // s
constexpr uint16_t kReserve0 = 10;    // to kReserve0 + 5
}  // namespace stage
}  // namespace ferrant

// Word of field `field` of stage `stageNumber` (1..12).
constexpr uint16_t FerrantStageWord(uint16_t stageNumber, uint16_t field) {
    return uint16_t(ferrant::word::kFirstStage + ferrant::kStageWords * (stageNumber - 1) + field);
}

// Bits of a stage's Descript word.
constexpr uint16_t kFerrantStageSwitchLocked = 0x8000;  // the user cannot switch the stage on or off
constexpr uint16_t kFerrantStageValuesLocked = 0x4000;  // the stage's values are not editable
constexpr uint16_t kFerrantStageOff = 0x2000;           // the stage is switched off

// Battery voltage codes (TypeBattVoltage, tenths of a volt).
enum TFerrantBattVoltage : uint16_t {
    kFerrantBatt12V = 120,
    kFerrantBatt24V = 240,
    kFerrantBatt36V = 360,
    kFerrantBatt48V = 480,
};

// Battery type codes (TypeBatt).
enum TFerrantBattType : uint16_t {
    kFerrantBattGel = 0,
    kFerrantBattAgm = 1,
    kFerrantBattFlooded = 2,
    kFerrantBattTraction = 4,       // behaves as kFerrantBattUserTraction
    kFerrantBattLithium = 8,        // behaves as kFerrantBattUserLithium
    kFerrantBattUserAcid = 32,
    kFerrantBattUserTraction = 36,
    kFerrantBattUserLithium = 40,
};

constexpr uint16_t kFerrantReleLockEnableBit = 0x0080;  // in ReleLockControlEnable

bool FerrantIsVoltageCode(uint16_t voltageCode);
bool FerrantIsTypeCode(uint16_t typeCode);
// Column of the per-voltage tables: 0..3 for 12/24/36/48 V, 0 for any other code.
uint16_t FerrantVoltageIndex(uint16_t voltageCode);

// ---------------------------------------------------------------------------
// Single words. Each returns true when it stored its value.

bool FerrantSetWaySaveSettings(TFerrantSettingsImage& image, uint16_t value);
bool FerrantSetDeviceIdentity(TFerrantSettingsImage& image, uint16_t value);
bool FerrantSetControlMode(TFerrantSettingsImage& image, uint16_t value);
bool FerrantSetStageLayout(TFerrantSettingsImage& image, uint16_t count, uint16_t shift);
// Stores the code only when it is one of the four voltages (the eight types).
bool FerrantSetTypeBattVoltage(TFerrantSettingsImage& image, uint16_t voltageCode);
bool FerrantSetTypeBatt(TFerrantSettingsImage& image, uint16_t typeCode);

// ---------------------------------------------------------------------------
// Rules of the image's battery voltage and type (words 9 and 12). They do
// nothing and return false when the image's type code is not one of the
// eight, or the stage number is not 1..12.

bool FerrantLoadDefaultCapacityBatt(TFerrantSettingsImage& image);
bool FerrantClampCapacityBatt(TFerrantSettingsImage& image);
// Factory values of a stage: Descript, values, DurationPass 30, reserves 0.
bool FerrantLoadDefaultStage(TFerrantSettingsImage& image, uint16_t stageNumber);
// Fixed types: the stage's values go back to the factory values for the
// capacity (Descript and reserves kept). User types: each value into its range.
bool FerrantClampStage(TFerrantSettingsImage& image, uint16_t stageNumber);
// The largest Current_1 of the enabled stages.
bool FerrantComputeChargeCurrentMax(TFerrantSettingsImage& image);
// The sum of the enabled stages' times; 0 (unlimited) when an enabled stage
// has no time limit.
bool FerrantComputeChargeTimeMax(TFerrantSettingsImage& image);
bool FerrantLoadDefaultChargeCurrentOff(TFerrantSettingsImage& image);
bool FerrantClampChargeCurrentOff(TFerrantSettingsImage& image);
bool FerrantLoadDefaultChargeVoltageRecom(TFerrantSettingsImage& image);
bool FerrantClampChargeVoltageRecom(TFerrantSettingsImage& image);
bool FerrantLoadDefaultChargeTemps(TFerrantSettingsImage& image);
bool FerrantClampChargeTemps(TFerrantSettingsImage& image);
bool FerrantLoadDefaultReleLock(TFerrantSettingsImage& image);
bool FerrantClampReleLockControlTime(TFerrantSettingsImage& image);
bool FerrantLoadDefaultReleOut1(TFerrantSettingsImage& image);
bool FerrantLoadDefaultReleOut2(TFerrantSettingsImage& image);
// Relay output 0 or 1: the case, logic 1 and the case's default criterion
// (for a case above 7 the criterion is left as it is). False for another output.
bool FerrantSetReleCase(TFerrantSettingsImage& image, uint16_t output, uint16_t relayCase);
bool FerrantClampManagementMode(TFerrantSettingsImage& image);

// The whole factory profile of a battery voltage and type. False when a code
// is not valid; the image then holds the five forced layout words and, for a
// bad type, the new voltage code.
bool FerrantBuildDefaultProfile(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode);
// Every field into its permitted range before the image is sent. False as above.
bool FerrantValidateProfile(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode);

// ---------------------------------------------------------------------------
// Limit arrays of the settings editor (stage 1 first). The getters fill them
// and hand out pointers to them; the carry-over rules change them in place.

struct TFerrantStageLimits {
    std::array<uint16_t, ferrant::kStageCount> current1Min{}, current1Max{};
    std::array<uint16_t, ferrant::kStageCount> current2Min{}, current2Max{};
    std::array<uint16_t, ferrant::kStageCount> voltage1Min{}, voltage1Max{};
    std::array<int16_t, ferrant::kStageCount> fTempMin{}, fTempMax{};
    std::array<uint16_t, ferrant::kStageCount> timePulseMin{}, timePulseMax{};
    std::array<uint16_t, ferrant::kStageCount> timePauseMin{}, timePauseMax{};
    std::array<uint16_t, ferrant::kStageCount> timeStageMin{}, timeStageMax{}, timeStageStep{};
    std::array<uint16_t, 2> chargeCurrentOff{};  // minimum, maximum
};
// The process-wide limit arrays.
TFerrantStageLimits& FerrantStageLimits();

// Each getter returns true and points its outputs at the filled arrays, or
// returns false with null outputs when the type has no such limits (the
// editor then uses 0..0) or the type code is not valid.
bool FerrantGetChargeCurrentOffLimits(uint16_t voltageCode, uint16_t typeCode, const TFerrantSettingsImage& image,
                                      uint16_t*& minimum, uint16_t*& maximum);
bool FerrantGetStageCurrent1Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima);
bool FerrantGetStageCurrent2Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima);
bool FerrantGetStageVoltage1Limits(uint16_t voltageCode, uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima);
bool FerrantGetStageFTempLimits(uint16_t voltageCode, uint16_t typeCode, int16_t*& minima, int16_t*& maxima);
bool FerrantGetStageTimePulseLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima);
bool FerrantGetStageTimePauseLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima);
bool FerrantGetStageTimeStageLimits(uint16_t typeCode, uint16_t*& minima, uint16_t*& maxima, uint16_t*& steps);

// Ranges of the general words, for the editor's up-down controls.
struct TFerrantRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
};
// Capacity range of a fixed type or the acid group; false for the traction
// and lithium types (their capacity is fixed) and invalid codes.
bool FerrantGetCapacityRange(uint16_t voltageCode, uint16_t typeCode, TFerrantRange& range);
TFerrantRange FerrantChargeVoltageRecomRange(uint16_t voltageCode);
TFerrantRange FerrantChargeTempMinRange();
TFerrantRange FerrantChargeTempMaxRange();
constexpr uint16_t kFerrantReleLockTimeMax = 30;
// Criterion range of relay cases 4 (mains level), 5 (battery voltage),
// 6 (charge time) and 7 (0..0); false for cases 0..3 and above 7.
bool FerrantGetReleCriterionRange(uint16_t voltageCode, uint16_t relayCase, TFerrantRange& range);

// ---------------------------------------------------------------------------
// Carry-over after the editor stored a new stage value in the edit image.
// Each returns false (and does nothing) for an invalid type code or a stage
// number outside 1..12; a type or stage without a carry-over returns true.
// Limit arrays the rule does not get (null) are left alone.

// The stages tied to an edited Current_1, the Current_1 ranges of stages 5,
// 6 and 7 and the cut-off pair, then the cut-off current clamped.
bool FerrantPropagateStageCurrent1(TFerrantSettingsImage& image, uint16_t voltageCode, uint16_t typeCode,
                                   uint16_t stageNumber, uint16_t* current1Minima, uint16_t* current1Maxima,
                                   uint16_t* cutOffMinimum, uint16_t* cutOffMaximum);
bool FerrantPropagateStageCurrent1ToCurrent2(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber);
bool FerrantPropagateStageVoltage1(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber);
bool FerrantPropagateStageFTemp(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber);
bool FerrantPropagateStageTimeStage(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber);
// Acid stage 1: the pause follows three times the pulse, with the pause
// range [pulse, 3 x pulse]; acid stage 9: the pause equals the pulse.
bool FerrantPropagateStageTimePulse(TFerrantSettingsImage& image, uint16_t typeCode, uint16_t stageNumber,
                                    uint16_t* timePauseMinima, uint16_t* timePauseMaxima);

// ---------------------------------------------------------------------------
// Calibration: the four coefficients 0x290A..0x290D of a control-block image
// into 5000..15000, and registers 0x2908..0x290F marked in the block's bitmap.
constexpr uint16_t kFerrantCalibrationFirst = 0x0A;  // word of 0x290A in block 0x2900
constexpr uint16_t kFerrantCalibrationCount = 4;
bool FerrantClampCalibration(TFerrantControlImage& image, std::vector<uint8_t>& bitmap);

}  // namespace kelvora
