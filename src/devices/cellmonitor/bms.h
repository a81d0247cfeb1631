// The battery cell-monitoring system КМУ, earlier model (device slot 2).
//
// The device keeps its measurements in an input range (pack values, cell
// voltages, temperatures and statuses), its mode, settings, protections and
// line settings in holding ranges, an alarm journal of 768 records and a
// command block of three registers that overlaps the end of the measurement
// range. This unit builds the device's register map, decodes every read reply
// into the data record, encodes the edit images into the values a write
// sends, checks write acknowledgements and supplies the factory defaults.
// Everything runs on the main thread (the reply dispatcher, user actions that
// hold RegisterMapLock()).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QStringList>

#include "devices/cellmonitor/kmupanelstate.h"
#include "link/exchangeblock.h"
#include "link/registermap.h"

namespace kelvora {

// Blocks of the register map.
enum TBmsBlock : uint16_t {
    kBmsMeasure = 0,
    kBmsCellVoltage = 1,
    kBmsCellTemp = 2,
    kBmsCellStatus = 3,
    kBmsMode = 4,
    kBmsConfig = 5,
    kBmsProtect = 6,
    kBmsLink = 7,
    kBmsJournal = 8,
    kBmsCommand = 9,
    kBmsBlockCount = 10,
};

// The cell monitor, earlier model's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotCellMonitor = 2;
// The cell monitors' (both models') kind as its map carries it.
constexpr TDeviceKind kKindCellMonitor = TDeviceKind(0);

// The record holds this many cells; cells the device reports beyond it are
// not stored.
constexpr uint16_t kBmsCellCapacity = 200;
constexpr uint16_t kBmsJournalRecords = 768;
constexpr uint16_t kBmsJournalRecordWords = 4;
constexpr uint16_t kBmsJournalWords = kBmsJournalRecords * kBmsJournalRecordWords;

// Words of the measurement image that others read.
constexpr uint16_t kBmsMeasureDesignCellNumber = 2;
constexpr uint16_t kBmsMeasureFrwVersion = 7;       // u32 over words 6-7
constexpr uint16_t kBmsMeasureBatteryMode = 33;
constexpr uint16_t kBmsMeasureCommand = 45;         // words 45-47 = the command block
constexpr uint16_t kBmsMeasureRtc = 49;             // u32 over words 48-49
// BatteryMode bit that shows the device's protected mode.
constexpr uint16_t kKmuProtectedModeBit = 0x20;

// Command codes of the command block (word 0 code, words 1-2 the argument,
// low half first).
enum TKmuCommandCode : uint16_t {
    kKmuCmdCalibrateCurrent = 1,   // 0 = zero point, else the measured current x 10^3
    kKmuCmdSetClock = 2,           // seconds since 2000-01-01 00:00:00
    kKmuCmdEraseJournal = 3,
    kKmuCmdEnterProtected = 4,     // the packed password
    kKmuCmdLeaveProtected = 5,
    kKmuCmdSetPassword = 6,        // the packed password
    kKmuCmdSetCharge = 7,          // А*ч x 10^3
    kKmuCmdSetFullCharge = 8,      // А*ч x 10^3
    kKmuCmdSetCycleCount = 9,
};

// One alarm-journal record: 4 registers, record r at words 4r..4r+3 of the
// journal image (time low half, time high half, alarm type, cell number).
struct TBmsJournalRecord {
    uint32_t time = 0;        // seconds since 2000-01-01; kBmsJournalEmptyTime = empty
    uint16_t alarmType = 0;   // 0..19 = bit of SafetyStatus; above 19 a bad record
    uint16_t cellNumber = 0;
};
constexpr uint32_t kBmsJournalEmptyTime = 0xFFFFFFFFu;
constexpr uint16_t kBmsAlarmTypeCount = 20;

// The exception code handed to the journal view for a journal request that
// got no reply (no Modbus exception has this code): the line then tells a
// read error instead of showing a record that was not read.
constexpr uint8_t kBmsJournalNoReply = 0xFF;

// Static tables of the device.
inline constexpr TRegisterBlockDef kBmsBlocks[kBmsBlockCount] = {
    // kind, flags, first, count, per read, per write
    {kBlockRead, kBlockCyclic, 0x0000, 50, 50, 50},             // measurement
    // The cell blocks are only read; a write request carries at most 123
    // registers, which splits them into the same two requests.
    {kBlockRead, kBlockCyclic, 0x0032, 200, 125, 123},          // cell voltages
    {kBlockRead, kBlockCyclic, 0x00FA, 200, 125, 123},          // cell temperatures
    {kBlockRead, kBlockCyclic, 0x01C2, 200, 125, 123},          // cell statuses
    {kBlockReadWrite, kBlockCyclic, 0x6803, 3, 3, 3},           // mode
    {kBlockReadWrite, kBlockCyclic, 0x6C00, 46, 46, 46},        // settings
    {kBlockReadWrite, kBlockCyclic, 0x7000, 50, 50, 50},        // protections
    {kBlockReadWrite, kBlockCyclic, 0x6800, 3, 3, 1},           // RS-485, one register per write
    {kBlockRead, 0, 0x7400, kBmsJournalWords, 4, 1},            // alarm journal, one record per read
    {kBlockWrite, 0, 0x002D, 3, 3, 3},                          // command
};

// Descriptor rows by block as the device documents them: one row per
// register for blocks 0, 4, 5, 6, 7 and 9; one row for every cell of blocks
// 1, 2, 3; the four rows of the journal record pattern for block 8.
extern const std::span<const TRegisterDescriptor> BmsRegisterDescriptors[kBmsBlockCount];
// Formats of the command values: calibration current, current charge, full
// charge, cycle count (register 0x002F, s32, decimals 3, 3, 3, 0).
extern const TRegisterDescriptor BmsCommandValueFormats[4];
// Masks of every register of the writable settings blocks, in the block's
// bitmap layout: mode (1 byte), settings (6), protections (7), RS-485 (1).
extern const std::span<const uint8_t> BmsWriteMasks[4];

// The data record of slot 2. Images hold decoded values: a 16-bit register
// takes its word, a 32-bit value the two words of its pair as one host-order
// 32-bit integer starting at the first (low) register.
struct TBmsData {
    std::array<uint16_t, 50> measureRead{};
    std::array<uint16_t, kBmsCellCapacity> cellVoltageRead{};
    std::array<uint16_t, kBmsCellCapacity> cellTempRead{};    // signed
    std::array<uint16_t, kBmsCellCapacity> cellStatusRead{};
    std::array<uint16_t, 3> modeRead{};
    std::array<uint16_t, 46> configRead{};
    std::array<uint16_t, 50> protectRead{};
    std::array<uint16_t, 3> linkRead{};
    std::array<uint16_t, kBmsJournalWords> journalRead{};
    // Echoes of the values last sent to blocks 4, 5, 6, 7, 9.
    std::array<uint16_t, 3> modeWritten{};
    std::array<uint16_t, 46> configWritten{};
    std::array<uint16_t, 50> protectWritten{};
    std::array<uint16_t, 3> linkWritten{};
    std::array<uint16_t, 3> commandWritten{};
    // Edit images of blocks 4, 5, 6, 7, 9.
    std::array<uint16_t, 3> modeEdit{};
    std::array<uint16_t, 46> configEdit{};
    std::array<uint16_t, 50> protectEdit{};
    std::array<uint16_t, 3> linkEdit{};
    std::array<uint16_t, 3> commandEdit{};
    // Settings-file images of blocks 4, 5, 6.
    std::array<uint16_t, 3> modeFile{};
    std::array<uint16_t, 46> configFile{};
    std::array<uint16_t, 50> protectFile{};
    // Boot-loader replies.
    std::array<uint16_t, 8> loaderDescriptorRead{};
    std::array<uint16_t, 11> loaderCpuInfoRead{};
    std::array<uint16_t, 18> loaderProgramInfoRead{};
    TKmuPanelState* panelState = nullptr;
    uint8_t loadedFromFile = 0;   // 1: the edit images came from a settings file
    uint8_t flags = 0;            // bit 0 (kDataUnavailable): the device has no link
};

// For the firmware loader: every block suspended / restored to the table.
bool BmsSuspendPolling(TDeviceRegisterMap* map);
bool BmsResumePolling(TDeviceRegisterMap* map);

// Binds the panel state and clears loadedFromFile and flags.
bool BmsBindData(TBmsData& data, TKmuPanelState* panelState);
void BmsSetUnavailable(TBmsData& data);
// The read image (written false) or the written echo (true) of a block;
// empty for a block that has none.
std::span<uint16_t> BmsImage(TBmsData& data, uint16_t block, bool written);
// The images of a block the panel exchanges (all empty for any other block).
TBlockImages BmsExchangeImages(TBmsData& data, uint16_t block);

// The received registers of the current block into its read image (block 15:
// the boot-loader reply of the session's current step). Without link the
// device is marked unavailable and nothing is decoded.
void BmsDecodeRead(TDeviceRegisterMap& map, TBmsData& data);
// The values just sent to blocks 4-7 and 9 into their written echoes.
void BmsDecodeWritten(TDeviceRegisterMap& map, TBmsData& data);
// The edit image of the map's encode block into the block's values to write.
void BmsEncodeWrite(TDeviceRegisterMap& map, TBmsData& data);
// Marks the three command registers in block 9's requested bitmap.
bool BmsMarkCommand(const std::array<uint16_t, 3>& commandEdit, std::vector<uint8_t>& bitmap);
// Factory defaults into an edit image; the block's mask over the bitmap.
bool BmsLoadDefaultMode(std::array<uint16_t, 3>& modeEdit, std::vector<uint8_t>& bitmap);
bool BmsLoadDefaultSettings(std::array<uint16_t, 46>& configEdit, std::vector<uint8_t>& bitmap);
bool BmsLoadDefaultProtections(std::array<uint16_t, 50>& protectEdit, std::vector<uint8_t>& bitmap);
// 0 nothing requested, 1 all acknowledged, 2/3 some missing, 4 exception.
uint16_t BmsCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count);

// Puts a command into commandEdit and hands block 9 to the poll cycle: marks
// the three registers, encodes them and sets the block write-pending. A
// command queued before the earlier one was sent replaces it. The caller
// holds RegisterMapLock() and wakes the poll cycle.
bool QueueKmuCommand(TDeviceRegisterMap& map, TBmsData& data, uint16_t code, uint32_t argument);

// Values from the device, bounded before they index anything.
// The cell count the device reports, at most kBmsCellCapacity.
uint16_t BmsCellCount(const TBmsData& data);
// Record n of the journal image; false (record untouched) beyond the last one.
bool BmsJournalRecordAt(const TBmsData& data, uint32_t n, TBmsJournalRecord& record);
bool BmsProtectedMode(const TBmsData& data);

// Register captions of the register table (159: the 50 measurement names,
// the three cell prefixes, the mode, settings, protections and RS-485 names,
// the four journal record names) and the settings-file keys (99: mode,
// settings and protection registers).
const QStringList& BmsRegisterCaptions();
const QStringList& BmsSettingsKeys();

}  // namespace kelvora
