// The mains charger "Феррант" (device slot 0, Modbus address 64 by default).
//
// The charger is seen on the line as six register blocks: identity and
// command (0x0000), state and measurements (0x0600), the charge profile
// (0x2800), control and calibration (0x2900), its RS-485 settings (0x2000)
// and its capabilities (0x3000). This unit builds the charger's register map
// from the block table below, converts between the blocks' values and the
// images of the data record TFerrantData, marks commands, checks write
// acknowledgements, names the codes of the four error registers and tracks
// their changes for the alarm page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <QString>

#include "common/settingsstate.h"
#include "link/exchangeblock.h"
#include "link/registermap.h"

namespace kelvora {

// The charger's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotCharger = 0;
// The charger's kind as its map carries it.
constexpr TDeviceKind kKindCharger = TDeviceKind(2);

// Block indices of the charger's map.
enum TFerrantBlock : uint16_t {
    kFerrantIdentity = 0,   // 0x0000: identity and command
    kFerrantMeasure = 1,    // 0x0600: state and measurements
    kFerrantSettings = 2,   // 0x2800: charge profile
    kFerrantControl = 3,    // 0x2900: control and calibration
    kFerrantLink = 4,       // 0x2000: RS-485 settings
    kFerrantParams = 5,     // 0x3000: capabilities
    kFerrantBlockCount = 6,
};

constexpr uint16_t kFerrantIdentityCount = 16;
constexpr uint16_t kFerrantMeasureCount = 64;
constexpr uint16_t kFerrantSettingsCount = 256;
constexpr uint16_t kFerrantControlCount = 32;
constexpr uint16_t kFerrantLinkCount = 3;
constexpr uint16_t kFerrantParamsCount = 32;
// All registers of the six blocks, in block order (the rows of the register table).
constexpr uint16_t kFerrantRegisterCount = 403;

// Every block is polled on every pass, 8 registers per request.
inline constexpr TRegisterBlockDef kFerrantBlocks[kFerrantBlockCount] = {
    {kBlockReadWrite, kBlockCyclic, 0x0000, kFerrantIdentityCount, 8, 8},
    {kBlockRead, kBlockCyclic, 0x0600, kFerrantMeasureCount, 8, 8},
    {kBlockReadWrite, kBlockCyclic, 0x2800, kFerrantSettingsCount, 8, 8},
    {kBlockReadWrite, kBlockCyclic, 0x2900, kFerrantControlCount, 8, 8},
    {kBlockReadWrite, kBlockCyclic, 0x2000, kFerrantLinkCount, 8, 8},
    {kBlockRead, kBlockCyclic, 0x3000, kFerrantParamsCount, 8, 8},
};

// Register descriptors, one table per block (index = block), one row per
// register in register order.
extern const TRegisterDescriptor* const FerrantRegisterDescriptors[kFerrantBlockCount];

// Indices of the registers this unit and its panel read, within their block.
namespace ferrant {
// Block 0x0000.
constexpr uint16_t kDeviceType = 0x00;
constexpr uint16_t kSoftwareVersion = 0x02;
constexpr uint16_t kSerialNumber = 0x06;      // u32 pair 0x0005/0x0006
constexpr uint16_t kClock = 0x09;             // u32 pair 0x0008/0x0009
constexpr uint16_t kCommandCode = 0x0A;
constexpr uint16_t kCommandParameter = 0x0C;  // u32 pair 0x000B/0x000C
// Block 0x0600.
constexpr uint16_t kStatusWord = 0x00;
constexpr uint16_t kCommandEcho = 0x0E;
constexpr uint16_t kCommandStatus = 0x0F;
constexpr uint16_t kBatteryVoltageFound = 0x10;
constexpr uint16_t kBatteryTypeFound = 0x11;
constexpr uint16_t kMainsVoltage = 0x13;
constexpr uint16_t kMainsCurrent = 0x14;
constexpr uint16_t kInputs = 0x15;
constexpr uint16_t kChargeStatus = 0x16;
constexpr uint16_t kChargeMode = 0x17;
constexpr uint16_t kChargeStage = 0x18;
constexpr uint16_t kErrBig = 0x1B;
constexpr uint16_t kErrSmall = 0x1C;
constexpr uint16_t kErrCloseChrg = 0x1D;
constexpr uint16_t kErr = 0x1E;
constexpr uint16_t kErrorResetFlags = 0x1F;
constexpr uint16_t kCalibrationStatus = 0x20;
constexpr uint16_t kChargeCurrent = 0x29;     // s32 pair 0x0628/0x0629, 2 decimals
constexpr uint16_t kInductionCurrent = 0x2B;  // s32 pair 0x062A/0x062B, 2 decimals
constexpr uint16_t kDischargeCurrent = 0x2D;  // s32 pair 0x062C/0x062D, 2 decimals
constexpr uint16_t kBatteryVoltage = 0x2F;    // s32 pair 0x062E/0x062F, 3 decimals
constexpr uint16_t kPrechargeVoltage = 0x31;  // s32 pair 0x0630/0x0631, 3 decimals
constexpr uint16_t kBatteryPower = 0x33;      // s32 pair 0x0632/0x0633, 3 decimals
constexpr uint16_t kBatteryTemp = 0x34;
constexpr uint16_t kDeviceTemp1 = 0x35;
constexpr uint16_t kDeviceTemp2 = 0x36;
constexpr uint16_t kStageTime = 0x38;
constexpr uint16_t kChargeTime = 0x39;
constexpr uint16_t kCapacitySession = 0x3B;   // u32 pair 0x063A/0x063B, 3 decimals
constexpr uint16_t kCapacitySum = 0x3D;       // u32 pair 0x063C/0x063D
constexpr uint16_t kCapacityUser = 0x3F;      // u32 pair 0x063E/0x063F
// Block 0x2800: stage n (1..12) starts at word kStageBase + 16 (n - 1).
constexpr uint16_t kTypeBattVoltage = 0x09;
constexpr uint16_t kTypeBatt = 0x0C;
constexpr uint16_t kChargeTimeMax = 0x0F;
constexpr uint16_t kChargeTempMax = 0x14;
constexpr uint16_t kChargeTempMin = 0x16;
constexpr uint16_t kStageBase = 0x38;
constexpr uint16_t kStageWords = 16;
constexpr uint16_t kStageCount = 12;
// Block 0x2900.
constexpr uint16_t kCalibrationRequest = 0x08;
constexpr uint16_t kCurrentStage = 0x10;      // descriptor of the current stage, 10 words
// Block 0x2000.
constexpr uint16_t kLinkAddress = 0;
constexpr uint16_t kLinkBaud = 1;
constexpr uint16_t kLinkFormat = 2;
}  // namespace ferrant

// Command codes of register 0x000A.
enum TFerrantCommand : uint16_t {
    kFerrantCmdNone = 0,
    kFerrantCmdChargeOn = 1,
    kFerrantCmdChargeOff = 2,
    kFerrantCmdClearLevelSum = 3,
    kFerrantCmdClearLevelUser = 4,
    kFerrantCmdClearErrors = 5,
    kFerrantCmdSetSerialNumber = 15,
    kFerrantCmdClearAllSettings = 16,
};
// Parameter of the clear-errors command.
constexpr uint32_t kFerrantClearErrorsParameter = 0x2000;

// Command confirmation codes of register 0x060F.
enum TFerrantCommandStatus : uint16_t {
    kFerrantCmdNoConfirmation = 0,
    kFerrantCmdDone = 1,
    kFerrantCmdNotSupported = 2,
    kFerrantCmdError = 3,
};

// State of the charger panel (the panel-state record of slot 0).
struct TChrgNetPanelState {
    uint32_t logLines = 0;          // lines held in the CSV line list
    uint32_t newLogLines = 0;       // lines added since the file was last written
    uint32_t serialNumber = 0;      // entered for the set-serial-number command
    // Logging options: channel mask (bits 0..4), lines per file (0 for no limit).
    TPanelLoggingOptions logging;
    uint16_t flags = 0;             // kChrgNetLogRunning
    uint16_t lastCommandEcho = 0;   // command echo seen at the last measurement reply
    uint16_t lastCalibrationStatus = 0;
    uint16_t calibrationWritten = 0;  // bits 0..3: coefficients 0x290A..0x290D written
    uint8_t linkChanged = 0;        // 1 when the unavailable bit changed at the last decode
};
constexpr uint16_t kChrgNetLogRunning = 0x0001;

// The charger's data record: the images of its blocks.
struct TFerrantData {
    std::array<uint16_t, kFerrantIdentityCount> readIdentity{};
    std::array<uint16_t, kFerrantMeasureCount> readMeasure{};
    std::array<uint16_t, kFerrantSettingsCount> readSettings{};
    std::array<uint16_t, kFerrantControlCount> readControl{};
    std::array<uint16_t, kFerrantLinkCount> readLink{};
    std::array<uint16_t, kFerrantParamsCount> readParams{};
    // Values last sent to the writable blocks.
    std::array<uint16_t, kFerrantIdentityCount> writtenIdentity{};
    std::array<uint16_t, kFerrantSettingsCount> writtenSettings{};
    std::array<uint16_t, kFerrantControlCount> writtenControl{};
    std::array<uint16_t, kFerrantLinkCount> writtenLink{};
    // Edit images. The command image: word 10 the command code, words 11 and
    // 12 the 32-bit parameter (low word first).
    std::array<uint16_t, kFerrantIdentityCount> editCommand{};
    std::array<uint16_t, kFerrantSettingsCount> editSettings{};
    std::array<uint16_t, kFerrantControlCount> editControl{};
    std::array<uint16_t, kFerrantLinkCount> editLink{};
    // Settings loaded from a settings file.
    std::array<uint16_t, kFerrantSettingsCount> fileSettings{};
    TChrgNetPanelState* panelState = nullptr;
    uint8_t flags = 0;              // bit 0 (kDataUnavailable) the charger is unavailable
};

// A 32-bit value of an image: the one host-order integer that starts at the
// slot of the pair's lower register; `upper` is the pair's upper register.
// 0 for a pair that does not lie within the image.
template <size_t N>
uint32_t FerrantPairValue(const std::array<uint16_t, N>& image, uint16_t upper) {
    uint32_t v = 0;
    if (upper >= 1 && upper < N) std::memcpy(&v, &image[upper - 1], sizeof v);
    return v;
}
template <size_t N>
int32_t FerrantSignedPairValue(const std::array<uint16_t, N>& image, uint16_t upper) {
    return int32_t(FerrantPairValue(image, upper));
}

// Images of a block (nullptr for a block that has none).
uint16_t* FerrantReadImage(TFerrantData& data, uint16_t block);
uint16_t* FerrantWrittenEcho(TFerrantData& data, uint16_t block);
uint16_t* FerrantEditImage(TFerrantData& data, uint16_t block);
// The read image (written false) or the written echo (true) of a block with
// its size; empty for a block that has none.
std::span<uint16_t> FerrantImage(TFerrantData& data, uint16_t block, bool written);
// The images of a block the panel exchanges (all empty for any other block).
TBlockImages FerrantExchangeImages(TFerrantData& data, uint16_t block);

// Last seen values of the four error registers.
struct TFerrantErrorTracker {
    uint16_t err = 0;           // 0x061E
    uint16_t errCloseChrg = 0;  // 0x061D
    uint16_t errBig = 0;        // 0x061B
    uint16_t errSmall = 0;      // 0x061C
};

// The stage tabs of the battery type being edited.
struct TFerrantStageList {
    uint16_t voltageCode = 0;   // TypeBattVoltage being edited
    uint16_t typeCode = 0;      // TypeBatt being edited
    uint16_t tab = 0;           // selected stage tab
    uint16_t count = 0;         // stage tabs, 0 = no valid type
    uint16_t flags = 0;         // bit 0: the capacity can be edited
    const uint16_t* stageNumbers = nullptr;   // count stage numbers (1..12)
    const uint16_t* fieldMasks = nullptr;     // count masks: bit n enables stage field n
    const QString* names = nullptr;           // 13 stage names, index = stage number
};
constexpr uint16_t kFerrantStageCapacityEditable = 0x0001;

// How the criterion of a relay control case is entered.
enum TFerrantCriterionKind : uint16_t {
    kFerrantCriterionNone = 0,
    kFerrantCriterionNumber = 1,    // a number with the row's decimals
    kFerrantCriterionChoice = 7,    // an index into the row's text list
    kFerrantCriterionMinutes = 8,   // a duration in minutes
};
struct TFerrantReleCriterion {
    uint16_t kind = 0;
    uint16_t decimals = 0;
    uint16_t word = 0;
    uint16_t highestIndex = 0;      // highest index into the text list
    const QString* texts = nullptr;
};
constexpr uint16_t kFerrantReleCaseCount = 8;


// Data record.
bool FerrantBindData(TFerrantData& data, TChrgNetPanelState* panelState);
TFerrantData& FerrantSetUnavailable(TFerrantData& data);
void FerrantDecodeRead(TDeviceRegisterMap& map, TFerrantData& data);
void FerrantDecodeWritten(TDeviceRegisterMap& map, TFerrantData& data);
void FerrantEncodeWrite(TDeviceRegisterMap& map, TFerrantData& data);

// Marks the command code and the first register of its parameter (0x000A,
// 0x000B) in a block-0 bitmap; the write chunk 0x0008..0x000F that holds them
// carries the whole parameter.
void FerrantMarkCommand(const uint16_t* commandImage, std::vector<uint8_t>& bitmap);
// A command: the code and its parameter into the command image, then the
// marking (requested bits into toWrite, encoding, write pending). The poll
// cycle sends it on its next pass. The caller holds RegisterMapLock() unless
// it runs inside the dispatcher.
void FerrantQueueCommand(TDeviceRegisterMap& map, TFerrantData& data, uint16_t code, uint32_t parameter);

// Write-acknowledgement check of a block: 0 nothing requested, 1 every
// requested group acknowledged, 2 or 3 a group missing, 4 an exception reply.
uint16_t FerrantCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count);

bool FerrantGetStageList(TFerrantStageList& list);
// Points row at the criterion of the relay control case; a case beyond 7 gets
// the row of case 0 (no criterion) and false.
bool FerrantGetReleCriterion(const TFerrantReleCriterion*& row, uint16_t relayCase);

// Texts of the error codes.
QString FerrantErrText(uint16_t code);
QString FerrantErrBigText(uint16_t code);     // also for ErrCloseChrg
QString FerrantErrSmallText(uint16_t code);

// Change tests of the error registers, with the measurement read image.
void FerrantErrorTrackerReset(TFerrantErrorTracker& tracker);
bool FerrantErrChanged(TFerrantErrorTracker& tracker, const std::array<uint16_t, kFerrantMeasureCount>& image);
bool FerrantErrCloseChrgChanged(TFerrantErrorTracker& tracker,
                                const std::array<uint16_t, kFerrantMeasureCount>& image);
bool FerrantErrBigChanged(TFerrantErrorTracker& tracker, const std::array<uint16_t, kFerrantMeasureCount>& image);
bool FerrantErrSmallChanged(TFerrantErrorTracker& tracker,
                            const std::array<uint16_t, kFerrantMeasureCount>& image);

// Alarm classes of the alarm lines.
enum TFerrantAlarmClass : unsigned {
    kFerrantAlarmStart = 0,     // Err
    kFerrantAlarmClose = 1,     // ErrCloseChrg
    kFerrantAlarmBig = 2,       // ErrBig
    kFerrantAlarmSmall = 3,     // ErrSmall
    kFerrantAlarmNotDefined = 4,
};
// The time text left-aligned in 24 characters, the class name in 16, then
// the alarm text. A class above 3 prints "ErrorNotDefined".
QString& FerrantFormatAlarmLine(QString& out, unsigned alarmClass, const QString& timeText,
                                const QString& alarmText);

// ---------------------------------------------------------------------------
// Text tables. They are built once, on first use (FerrantInitTexts builds them
// at start-up) and stay valid until the process ends.

const QString& FerrantSettingsTitle();
const std::array<QString, kFerrantRegisterCount>& FerrantRegisterCaptions();
const std::array<QString, kFerrantSettingsCount>& FerrantSettingsKeys();
const std::array<QString, kFerrantSettingsCount>& FerrantSettingsDescriptions();
const std::array<QString, 6>& FerrantLogColumns();
const std::array<QString, 18>& FerrantCommandNames();        // by command code, 17 for 17 and above
const std::array<QString, 5>& FerrantCommandStatusNames();   // by confirmation, 4 for 4 and above
const QString& FerrantClearAllWarning();
// Four battery families of 13 names, index = stage number (0 = charge off).
const std::array<std::array<QString, 13>, 4>& FerrantStageNames();
const std::array<QString, 5>& FerrantLevelWords();
const std::array<QString, 6>& FerrantCriterionNames();
const std::array<QString, 5>& FerrantAlarmClasses();
// Err (3), ErrBig / ErrCloseChrg (26), ErrSmall (5): each group starts with
// "Нет ошибки" and "Код ошибки не известен".
const std::array<QString, 34>& FerrantAlarmTexts();

void FerrantInitTexts();
void FerrantFreeTexts();

// Lookups that bound a device value before it indexes a table.
uint16_t FerrantClampCommandEcho(uint16_t echo);       // 17 and above -> 17
uint16_t FerrantClampCommandStatus(uint16_t status);   // 4 and above -> 4
// Family of the stage names by battery type code: 0, 1, 2, 32 -> 1; 4, 36 -> 2;
// 8, 40 -> 3; any other -> 0.
unsigned FerrantStageFamily(uint16_t batteryType);
// Name of a stage for a battery type; a stage above 12 is taken as 0 (off).
QString FerrantStageName(uint16_t batteryType, uint16_t stage);

}  // namespace kelvora
