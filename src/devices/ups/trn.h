// The UPS ТРН-7-900 on the bus side (device slot 5): its register map with
// eight register blocks, the descriptor rows of every block, and the
// conversions between the blocks' raw register arrays and the data record
// TTrnData that the panel reads and fills.
//
// Block 0 holds the identity, the status word and the command registers,
// block 1 the measurements, block 2 the 152 settings, blocks 3 and 4 the
// lowest and highest value the device allows for each setting, block 5 the
// device parameters, block 6 the RS-485 settings and block 7 the alarm
// journal (header and 256 records of four words). The UPS has no boot loader.
//
// Every function runs on the main thread: the dispatcher's calls inside the
// port thread's synchronous calls, the panel's paths under RegisterMapLock().
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/exchangeblock.h"
#include "link/registermap.h"

namespace kelvora {

struct TUpsPanelState;

// The UPS's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotUps = 5;
// The UPS's kind as its map carries it.
constexpr TDeviceKind kKindUps = TDeviceKind(5);


enum TTrnBlock : uint16_t {
    kTrnSdi = 0,
    kTrnSdm = 1,
    kTrnSds = 2,
    kTrnSdsMin = 3,
    kTrnSdsMax = 4,
    kTrnSdp = 5,
    kTrnSdsRs = 6,
    kTrnSdla = 7,
    kTrnBlockCount = 8,
};

// Register counts of the blocks.
constexpr uint16_t kTrnSdiCount = 13;
constexpr uint16_t kTrnSdmCount = 64;
constexpr uint16_t kTrnSdsCount = 152;
constexpr uint16_t kTrnSdpCount = 8;
constexpr uint16_t kTrnSdsRsCount = 3;
constexpr uint16_t kTrnSdlaCount = 1028;

// Block 0 (Sdi): identity, status and command registers.
constexpr uint16_t kSdiDeviceType = 0;
constexpr uint16_t kSdiDeviceNumber = 1;
constexpr uint16_t kSdiSoftwareVersion = 2;
constexpr uint16_t kSdiCompileVersion = 3;   // 32-bit pair 3-4
constexpr uint16_t kSdiSerialNumber = 5;     // 32-bit pair 5-6
constexpr uint16_t kSdiStatus = 7;
constexpr uint16_t kSdiClock = 8;            // 32-bit pair 8-9, seconds since 2000-01-01
constexpr uint16_t kSdiCommand = 10;
constexpr uint16_t kSdiCommandParameter = 11;   // 32-bit pair 11-12

// Device status bits (Sdi register 7).
constexpr uint16_t kUpsStatusSleep = 0x04;
constexpr uint16_t kUpsStatusOn = 0x08;
constexpr uint16_t kUpsStatusProtected = 0x10;

// Block 1 (Sdm): the words other units and panels look at.
constexpr uint16_t kSdmCommandAnswer = 4;
constexpr uint16_t kSdmCommandReport = 5;
constexpr uint16_t kSdmOperatingState = 8;
constexpr uint16_t kSdmReleState = 11;
constexpr uint16_t kSdmChargeStage = 41;

// Block 7 (Sdla): journal header words and the record layout.
constexpr uint16_t kSdlaRecordCount = 0;
constexpr uint16_t kSdlaRecordForward = 1;
constexpr uint16_t kSdlaRecordLast = 2;
constexpr uint16_t kSdlaHeaderWords = 4;
constexpr uint16_t kSdlaRecordWords = 4;
constexpr uint16_t kSdlaRecords = 256;
constexpr uint16_t kSdlaModule = 0;     // word of a record
constexpr uint16_t kSdlaAlarm = 1;
constexpr uint16_t kSdlaDateTime = 2;   // 32-bit pair 2-3

// Command codes of register 10 (TUpsCommandCode).
enum TUpsCommandCode : uint16_t {
    kUpsCmdNone = 0,
    kUpsCmdSaveSettings = 1,
    kUpsCmdSaveRs485 = 2,
    kUpsCmdSetDateTime = 3,
    kUpsCmdClearJournal = 4,
    kUpsCmdPasswordIn = 5,
    kUpsCmdPasswordOut = 6,
    kUpsCmdPasswordNew = 7,
    kUpsCmdNewChargeCycle = 8,
    kUpsCmdReserve4 = 9,
    kUpsCmdReserve5 = 10,
    kUpsCmdSwitchOn = 11,
    kUpsCmdSwitchOff = 12,
    kUpsCmdCapacityZero = 13,
    kUpsCmdReserve9 = 14,
    kUpsCmdSerialNumber = 15,
    kUpsCmdClearAllSettings = 16,
};

// Block table, in block-index order.
extern const TRegisterBlockDef kTrnBlocks[kTrnBlockCount];

// Descriptor rows of the blocks, one row per register in register order.
extern const std::array<TRegisterDescriptor, kTrnSdiCount> TrnSdiDescriptors;
extern const std::array<TRegisterDescriptor, kTrnSdmCount> TrnSdmDescriptors;
extern const std::array<TRegisterDescriptor, kTrnSdsCount> TrnSdsDescriptors;   // also SdsMin, SdsMax
extern const std::array<TRegisterDescriptor, kTrnSdpCount> TrnSdpDescriptors;
extern const std::array<TRegisterDescriptor, kTrnSdsRsCount> TrnSdsRsDescriptors;
// The journal: four header rows, and four record rows (0xC004 to 0xC007)
// that serve every record.
extern const std::array<TRegisterDescriptor, kSdlaHeaderWords> TrnSdlaHeaderDescriptors;
extern const std::array<TRegisterDescriptor, kSdlaRecordWords> TrnSdlaRecordDescriptors;
// Per block the rows indexed by the block's register index. Blocks 3 and 4
// take the rows of block 2; block 7 takes header row i for i < 4 and record
// row (i AND 3) for every later register.
extern const TRegisterDescriptor* const TrnRegisterDescriptors[kTrnBlockCount];

// Covers the 152 settings registers of block 2 (19 bytes of 0xFF).
extern const std::array<uint8_t, 19> TrnAllOnesMask;

// The UPS's data record: read images of every block, written echoes and edit
// images of the writable blocks, the settings-file image, the panel state.
struct TTrnData {
    std::array<uint16_t, kTrnSdiCount> sdiRead{};
    std::array<uint16_t, kTrnSdmCount> sdmRead{};
    std::array<uint16_t, kTrnSdsCount> sdsRead{};
    std::array<uint16_t, kTrnSdsCount> sdsMinRead{};
    std::array<uint16_t, kTrnSdsCount> sdsMaxRead{};
    std::array<uint16_t, kTrnSdpCount> sdpRead{};
    std::array<uint16_t, kTrnSdsRsCount> sdsRsRead{};
    std::array<uint16_t, kTrnSdlaCount> sdlaRead{};
    std::array<uint16_t, kTrnSdiCount> sdiWritten{};
    std::array<uint16_t, kTrnSdsCount> sdsWritten{};
    std::array<uint16_t, kTrnSdsRsCount> sdsRsWritten{};
    std::array<uint16_t, kTrnSdiCount> sdiEdit{};
    std::array<uint16_t, kTrnSdsCount> sdsEdit{};
    std::array<uint16_t, kTrnSdsRsCount> sdsRsEdit{};
    std::array<uint16_t, kTrnSdsCount> sdsFile{};
    TUpsPanelState* panelState = nullptr;
    uint8_t flags = 0;            // bit 0 (kDataUnavailable): counted as without link
};

bool TrnSetEnabled(TDeviceRegisterMap* map, bool enabled);
// Binds the panel state and clears the flags.
bool TrnBindData(TTrnData& data, TUpsPanelState* panelState);
void TrnSetUnavailable(TTrnData& data);

// After every reply and time-out of a read: availability, then the received
// registers of the current block into its read image.
void TrnDecodeRead(TDeviceRegisterMap& map, TTrnData& data);
// After every write frame sent: availability, then the values just written
// to block 0, 2 or 6 into its written echo.
void TrnDecodeWritten(TDeviceRegisterMap& map, TTrnData& data);
// The image of the map's encodeBlock (block 2: encodeSource 0 the edit
// image, 1 the settings-file image) into the block's values to write.
void TrnEncodeWrite(TDeviceRegisterMap& map, TTrnData& data);
// Marks the command register and both words of its parameter (registers 10
// to 12) in a block-0 bitmap. Returns 1.
int TrnMarkCommand(const TDeviceRegisterMap* map, std::vector<uint8_t>& bitmap);
// Write-acknowledgement check of a block: 0 nothing requested, 1 all
// acknowledged, 2/3 a group missing, 4 the device answered with an exception.
uint16_t TrnCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count);

// The command write every sender takes: code and parameter into sdiEdit,
// registers 10 to 12 marked and encoded, block 0 set write-pending; the poll
// cycle writes them in one request. False (nothing changed) while the UPS is
// unavailable or when the map lacks block 0. The caller holds
// RegisterMapLock() unless it runs inside one of the port thread's calls.
bool TrnQueueCommand(TDeviceRegisterMap& map, TTrnData& data, uint16_t code, uint32_t parameter);

// The command parameter (a password, a serial number) is kept only until
// its frame has been taken: once registers 11 and 12 no longer wait for a
// write, they are zeroed in the edit image, the written echo and the values
// to write. A parameter still waiting (a newer command) stays.
void TrnForgetCommandParameter(TDeviceRegisterMap& map, TTrnData& data);

// Read image of a block (nullptr for a block the UPS does not have).
uint16_t* TrnReadImage(TTrnData& data, uint16_t block);
const uint16_t* TrnReadImage(const TTrnData& data, uint16_t block);
// The read image (written false) or the written echo (true) of a block;
// empty for a block that has none.
std::span<uint16_t> TrnImage(TTrnData& data, uint16_t block, bool written);
// The images of a block the panel exchanges (all empty for any other block).
TBlockImages TrnExchangeImages(TTrnData& data, uint16_t block);

}  // namespace kelvora
