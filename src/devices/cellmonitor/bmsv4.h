// The battery cell-monitoring system КМУ, version 4 (device slot 3).
//
// This version is only read: the program polls its identity, measurement,
// cell, settings (with their minima and maxima) and RS-485 ranges and shows
// them in the version-4 panel's register table. The settings, RS-485 and
// command blocks are declared with write access as the device has them, but
// nothing encodes, marks or checks a write; the alarm journal (a header of
// four registers and 768 records) is declared and never requested.
// Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <QStringList>

#include "devices/cellmonitor/kmupanelstate.h"
#include "link/registermap.h"

namespace kelvora {

enum TBmsv4Block : uint16_t {
    kBmsv4Info = 0,
    kBmsv4Measure = 1,
    kBmsv4CellVoltage = 2,
    kBmsv4CellTemp = 3,
    kBmsv4CellStatus = 4,
    kBmsv4Config = 5,
    kBmsv4ConfigMin = 6,
    kBmsv4ConfigMax = 7,
    kBmsv4Link = 8,
    kBmsv4Journal = 9,
    kBmsv4Command = 10,
    kBmsv4BlockCount = 11,
};

// The descriptor tables, in the order the device documents them.
enum TBmsv4Table : uint16_t {
    kBmsv4RowsInfo = 0,
    kBmsv4RowsMeasure,
    kBmsv4RowsCellVoltage,
    kBmsv4RowsCellTemp,
    kBmsv4RowsCellStatus,
    kBmsv4RowsCommand,
    kBmsv4RowsConfig,
    kBmsv4RowsConfigMin,
    kBmsv4RowsConfigMax,
    kBmsv4RowsLink,
    kBmsv4RowsJournalHeader,
    kBmsv4RowsJournalRecord,
    kBmsv4RowsCommandFormats,
    kBmsv4RowsLoaderDescriptor,
    kBmsv4RowsLoaderCpuInfo,
    kBmsv4RowsLoaderProgramInfo,
    kBmsv4TableCount,
};

// The cell monitor, version 4's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotCellMonitorV4 = 3;

constexpr uint16_t kBmsv4CellCapacity = 200;
constexpr uint16_t kBmsv4ConfigCount = 152;
constexpr uint16_t kBmsv4JournalHeaderWords = 4;
constexpr uint16_t kBmsv4JournalRecords = 768;
constexpr uint16_t kBmsv4JournalRecordWords = 4;
constexpr uint16_t kBmsv4JournalWords = kBmsv4JournalHeaderWords + kBmsv4JournalRecords * kBmsv4JournalRecordWords;
// Word of the measurement image with the cell count (DesignCellNumber).
constexpr uint16_t kBmsv4MeasureDesignCellNumber = 10;

inline constexpr TRegisterBlockDef kBmsv4Blocks[kBmsv4BlockCount] = {
    // kind, flags, first, count, per read, per write
    {kBlockRead, kBlockCyclic, 0x0000, 13, 13, 13},                 // identity
    {kBlockRead, kBlockCyclic, 0x0100, 56, 56, 56},                 // measurements
    // The cell blocks are only read; a write request carries at most 123
    // registers, which splits them into the same two requests.
    {kBlockRead, kBlockCyclic, 0x0138, 200, 125, 123},              // cell voltages
    {kBlockRead, kBlockCyclic, 0x0200, 200, 125, 123},              // cell temperatures
    {kBlockRead, kBlockCyclic, 0x02C8, 200, 125, 123},              // cell status
    {kBlockReadWrite, kBlockCyclic, 0x2100, kBmsv4ConfigCount, 120, 120},   // settings
    {kBlockRead, kBlockCyclic, 0x2200, kBmsv4ConfigCount, 120, 120},        // setting minima
    {kBlockRead, kBlockCyclic, 0x2300, kBmsv4ConfigCount, 120, 120},        // setting maxima
    {kBlockReadWrite, kBlockCyclic, 0x2000, 3, 3, 1},               // RS-485
    {kBlockRead, 0, 0xC000, kBmsv4JournalWords, 4, 1},              // alarm journal
    {kBlockWrite, 0, 0x000A, 3, 3, 3},                              // command
};

extern const std::span<const TRegisterDescriptor> Bmsv4RegisterDescriptors[kBmsv4TableCount];

// One journal record (record k at journal words 4 + 4k .. 7 + 4k): cell
// number, alarm type, then the time as a pair, low word first.
struct TBmsv4JournalRecord {
    uint16_t cellNumber = 0;
    uint16_t alarmType = 0;
    uint32_t time = 0;
};

// The data record of slot 3; images as in TBmsData.
struct TBmsv4Data {
    std::array<uint16_t, 13> infoRead{};
    std::array<uint16_t, 56> measureRead{};
    std::array<uint16_t, kBmsv4CellCapacity> cellVoltageRead{};
    std::array<uint16_t, kBmsv4CellCapacity> cellTempRead{};
    std::array<uint16_t, kBmsv4CellCapacity> cellStatusRead{};
    std::array<uint16_t, kBmsv4ConfigCount> configRead{};
    std::array<uint16_t, kBmsv4ConfigCount> configMinRead{};
    std::array<uint16_t, kBmsv4ConfigCount> configMaxRead{};
    std::array<uint16_t, 3> linkRead{};
    std::array<uint16_t, kBmsv4JournalWords> journalRead{};
    // Kept for the shape of the cell-monitor records; nothing in this
    // version reads or writes them.
    std::array<uint16_t, kBmsv4ConfigCount> configWritten{};
    std::array<uint16_t, 3> linkWritten{};
    std::array<uint16_t, 3> commandWritten{};
    std::array<uint16_t, kBmsv4ConfigCount> configEdit{};
    std::array<uint16_t, 3> linkEdit{};
    std::array<uint16_t, 3> commandEdit{};
    std::array<uint16_t, kBmsv4ConfigCount> configFile{};
    std::array<uint16_t, 8> loaderDescriptorRead{};
    std::array<uint16_t, 11> loaderCpuInfoRead{};
    std::array<uint16_t, 18> loaderProgramInfoRead{};
    TKmuV4PanelState* panelState = nullptr;
    uint8_t loadedFromFile = 0;
    uint8_t flags = 0;   // bit 0 (kDataUnavailable): the device has no link
};

bool Bmsv4BindData(TBmsv4Data& data, TKmuV4PanelState* panelState);
void Bmsv4SetUnavailable(TBmsv4Data& data);
// The images of a block in the data record: the read image alone (empty
// for a block that has none).
TBlockImages Bmsv4Images(TBmsv4Data& data, uint16_t block);
// The received registers of the current block (0 to 9) into its read image;
// without link the device is marked unavailable and nothing is decoded.
void Bmsv4DecodeRead(TDeviceRegisterMap& map, TBmsv4Data& data);

// Values from the device, bounded before they index anything.
uint16_t Bmsv4CellCount(const TBmsv4Data& data);
// RecordCount of the journal header, at most kBmsv4JournalRecords.
uint16_t Bmsv4JournalRecordCount(const TBmsv4Data& data);
// Record k; false (record untouched) beyond the last one.
bool Bmsv4JournalRecordAt(const TBmsv4Data& data, uint32_t k, TBmsv4JournalRecord& record);

// Builds the register names of the version-4 panel (at start-up).
void Bmsv4InitTexts();
// 539 names: 13 identity captions, 56 measurement names, the three cell
// prefixes, 152 settings, minima and maxima names each, 3 RS-485 names, 4
// journal-header names and 4 journal-record prefixes.
const QStringList& Bmsv4RegisterCaptions();

}  // namespace kelvora
