// Vk5170: the bus-side and data-side model of the inverter with built-in
// charger ВК-5170 (device slot 1).
//
// The unit builds the inverter's register map (eight blocks and a boot-loader
// session), holds the descriptor rows of every inverter register, converts
// between the register blocks and the data record TVk5170Data, and keeps the
// inverter panel's state TDcacBoxPanelState. It also gives the factory
// defaults of the settings block and the two relay-output helpers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/settingsstate.h"
#include "link/exchangeblock.h"
#include "link/registermap.h"

namespace kelvora {

// Block indices of the inverter's map.
enum TVk5170Block : uint16_t {
    kVk5170Info = 0,       // 0x0000: identity, status, clock, command
    kVk5170Measure = 1,    // 0x0700: measurements and status words
    kVk5170Config = 2,     // 0x3600: settings
    kVk5170ConfigMin = 3,  // 0x3700: lowest value of each setting
    kVk5170ConfigMax = 4,  // 0x3800: highest value of each setting
    kVk5170Link = 5,       // 0x2000: RS-485 address, baud code, format
    kVk5170Inner = 6,      // 0x0780: inner state
    kVk5170Hidden = 7,     // 0x3680: hidden (service) settings
    kVk5170BlockCount = 8,
};

// Register counts of the blocks and of the boot-loader replies.
// The inverter's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotInverter = 1;
// The inverter's kind as its map carries it.
constexpr TDeviceKind kKindInverter = TDeviceKind(3);

constexpr uint16_t kVk5170InfoCount = 13;
constexpr uint16_t kVk5170MeasureCount = 26;
constexpr uint16_t kVk5170ConfigCount = 64;
constexpr uint16_t kVk5170LinkCount = 3;
constexpr uint16_t kVk5170InnerCount = 18;
constexpr uint16_t kVk5170HiddenCount = 32;
constexpr uint16_t kVk5170DescriptorReplyCount = 8;
constexpr uint16_t kVk5170CpuInfoReplyCount = 11;
constexpr uint16_t kVk5170ProgramInfoReplyCount = 18;

// The block table of the inverter.
extern const TRegisterBlockDef kVk5170Blocks[kVk5170BlockCount];

// Descriptor rows: one table per block (index = block), then the three
// boot-loader reply tables.
constexpr uint16_t kVk5170DescriptorReplyTable = 8;
constexpr uint16_t kVk5170CpuInfoReplyTable = 9;
constexpr uint16_t kVk5170ProgramInfoReplyTable = 10;
constexpr uint16_t kVk5170DescriptorTables = 11;
extern const std::span<const TRegisterDescriptor> Vk5170RegisterDescriptors[kVk5170DescriptorTables];

// Registers of the identity block.
constexpr uint16_t kVk5170RegSoftwareVersion = 2;
constexpr uint16_t kVk5170RegStatus = 7;
constexpr uint16_t kVk5170RegClock = 9;          // second register of the 32-bit pair 8..9
constexpr uint16_t kVk5170RegCommand = 10;
constexpr uint16_t kVk5170RegCommandParam = 12;  // second register of the 32-bit pair 11..12
constexpr uint16_t kVk5170StatusOn = 0x0008;      // status bit 3: the inverter is switched on

// Words of the measurement block.
enum TVk5170MeasureWord : uint16_t {
    kVk5170InputAcVoltage = 0x00,
    kVk5170InputAcCurrent = 0x01,
    kVk5170InputAcFrequency = 0x02,
    kVk5170InputAcPower = 0x03,
    kVk5170InverterAcVoltage = 0x04,
    kVk5170InverterAcCurrent = 0x05,
    kVk5170InverterAcFrequency = 0x06,
    kVk5170InverterAcPower = 0x07,
    kVk5170OutputAcVoltage = 0x08,
    kVk5170OutputAcCurrent = 0x09,
    kVk5170OutputAcFrequency = 0x0A,
    kVk5170OutputAcPower = 0x0B,
    kVk5170InverterTemperature = 0x0C,
    kVk5170BatteryTemperature = 0x0D,
    kVk5170BatteryVoltage = 0x0E,
    kVk5170BatteryCurrent = 0x0F,
    kVk5170OutputLoadPercent = 0x10,
    kVk5170ChargeState = 0x11,
    kVk5170OperatingState = 0x12,
    kVk5170SafetyStatus0 = 0x13,
    kVk5170SafetyStatus1 = 0x14,
    kVk5170RelayStatus = 0x15,
    kVk5170ChargingCurrent = 0x16,
    kVk5170ChargingVoltage = 0x17,
    kVk5170InverterState = 0x18,
    kVk5170ParallelRegister = 0x19,
};

// Settings words the unit itself addresses.
constexpr uint16_t kVk5170WordChargingCurrent = 23;
constexpr uint16_t kVk5170WordAbsorptionVoltage = 28;
constexpr uint16_t kVk5170WordRele1Case = 56;
constexpr uint16_t kVk5170WordRele2Case = 60;

// Command codes of register 0x000A.
enum TDcacBoxCommandCode : uint16_t {
    kDcacSaveSettings = 1,
    kDcacSaveRs485 = 2,
    kDcacSetClock = 3,
    kDcacEraseAlarms = 4,
    kDcacSetChargingCurrent = 9,
    kDcacSetChargingVoltage = 10,
    kDcacSwitchOn = 11,
    kDcacSwitchOff = 12,
    kDcacNewCycle = 13,
};

// State of the inverter panel that the bus side and the panel share.
struct TDcacBoxPanelState {
    uint32_t logLines = 0;
    uint32_t logNewLines = 0;
    // Logging options: bit k = log channel k (0x1FFFFFF = all 25); lines
    // per file 0, 1000, 2000, 4000, 8000, 16000.
    TPanelLoggingOptions logging;
    uint16_t flags = 0;            // bit 0 logging running
    uint16_t relayLast = 0;        // Relay_Status of the last measurement reply
    uint16_t relayChanged = 0;     // its bits that changed with the last reply
    uint16_t year = 0, month = 0, day = 0, weekday = 0;
    uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
    uint16_t chargingCurrent = 0;  // register value, 2 decimals (command 9)
    uint16_t chargingVoltage = 0;  // register value, 2 decimals (command 10)
    uint8_t linkChanged = 0;
};

// The inverter's data record: the decoded images of its registers. Every
// image is indexed like its block; a 32-bit value sits in the slots of its
// two registers as one host-order integer beginning at the first.
struct TVk5170Data {
    std::array<uint16_t, kVk5170InfoCount> info{};
    std::array<uint16_t, kVk5170MeasureCount> measure{};
    std::array<uint16_t, kVk5170ConfigCount> config{};
    std::array<uint16_t, kVk5170ConfigCount> configMin{};
    std::array<uint16_t, kVk5170ConfigCount> configMax{};
    std::array<uint16_t, kVk5170LinkCount> link{};
    std::array<uint16_t, kVk5170InnerCount> inner{};
    std::array<uint16_t, kVk5170HiddenCount> hidden{};
    // Written echoes of the writable blocks.
    std::array<uint16_t, kVk5170InfoCount> infoWritten{};
    std::array<uint16_t, kVk5170ConfigCount> configWritten{};
    std::array<uint16_t, kVk5170LinkCount> linkWritten{};
    std::array<uint16_t, kVk5170HiddenCount> hiddenWritten{};
    // Edit images: word 10 of the command image is the command code, words
    // 11-12 its 32-bit parameter.
    std::array<uint16_t, kVk5170InfoCount> commandEdit{};
    std::array<uint16_t, kVk5170ConfigCount> configEdit{};
    std::array<uint16_t, kVk5170LinkCount> linkEdit{};
    std::array<uint16_t, kVk5170HiddenCount> hiddenEdit{};
    std::array<uint16_t, kVk5170ConfigCount> configFile{};
    // Boot-loader replies.
    std::array<uint16_t, kVk5170DescriptorReplyCount> bootDescriptor{};
    std::array<uint16_t, kVk5170CpuInfoReplyCount> bootCpuInfo{};
    std::array<uint16_t, kVk5170ProgramInfoReplyCount> bootProgramInfo{};
    TDcacBoxPanelState* panel = nullptr;
    uint8_t flags = 0;             // bit 0 unavailable
};

// Relay outputs: default, minimum and maximum of the criterion of the three
// voltage cases (register units of 0.01 V).
struct TVk5170ReleCaseLimit {
    uint16_t controlCase;
    int16_t defaultValue;
    int16_t minimum;
    int16_t maximum;
};
extern const TVk5170ReleCaseLimit Vk5170ReleCaseLimits[3];
constexpr uint16_t kVk5170ReleCaseCount = 6;
// Per control case 0..5: value 0 the criterion kind (0 none, 1 a numeric
// criterion), value 1 its decimals.
extern const int16_t Vk5170ReleCriterionRows[kVk5170ReleCaseCount][6];

// Factory defaults of the 64 settings words.
extern const uint16_t Vk5170DefaultSettings[kVk5170ConfigCount];

bool Vk5170Destroy(TRegisterMapRef& slot);
bool Vk5170SetEnabled(TDeviceRegisterMap* map, bool enabled);
bool Vk5170SuspendPolling(TDeviceRegisterMap* map);
bool Vk5170ResumePolling(TDeviceRegisterMap* map);

bool Vk5170BindData(TVk5170Data& data, TDcacBoxPanelState* panel);
void Vk5170SetUnavailable(TVk5170Data& data);
bool Vk5170Unavailable(const TVk5170Data& data);

// The read image and the written echo of a block (empty for a block without one).
std::span<uint16_t> Vk5170ReadImage(TVk5170Data& data, uint16_t block);
// The images of a block the panel exchanges (all empty for any other block).
TBlockImages Vk5170ExchangeImages(TVk5170Data& data, uint16_t block);
std::span<uint16_t> Vk5170WrittenEcho(TVk5170Data& data, uint16_t block);

void Vk5170DecodeRead(TDeviceRegisterMap& map, TVk5170Data& data);
void Vk5170DecodeWritten(TDeviceRegisterMap& map, TVk5170Data& data);
void Vk5170EncodeWrite(TDeviceRegisterMap& map, TVk5170Data& data);
// Marks the command registers (10 to 12 of block 0) in a bitmap of block 0.
int Vk5170MarkCommand(const std::array<uint16_t, kVk5170InfoCount>& commandImage,
                      std::vector<uint8_t>& bitmap);
uint16_t Vk5170CheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count);

// The command path: code and parameter into the command edit image, the
// command registers marked, encoded and block 0 set write-pending. False
// (nothing written) while the device is unavailable or the map is missing.
// The caller holds RegisterMapLock().
bool Vk5170QueueCommand(TDeviceRegisterMap* map, TVk5170Data& data, uint16_t code, uint32_t parameter);

int Vk5170LoadDefaultSettings(std::span<uint16_t, kVk5170ConfigCount> image);
// Output 0 (words 56..58) or 1 (words 60..62): case, direct logic and the
// case's default criterion. Returns 0 and changes nothing for another output.
int Vk5170SetReleCase(std::span<uint16_t, kVk5170ConfigCount> image, unsigned output, uint16_t controlCase);
// The criterion row of a control case; a case beyond 5 gets the row of case 0.
bool Vk5170GetReleCriterion(const int16_t*& row, uint16_t controlCase);

}  // namespace kelvora
