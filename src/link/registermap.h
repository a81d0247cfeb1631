// Register maps: the bus-side model of every device on the line.
//
// A device is a small record that says where it is (Modbus address), what its
// registers are (a table of register blocks with per-register bitmaps and value
// arrays), what the current transaction is and whether it answers. Every device
// unit builds its map from a static table of blocks; the frame layer, the poll
// cycle and the dispatcher work only through these records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvora {

// The kind a map carries: a number that each device's unit gives itself
// beside its slot (kKind... in its unit's header) and its profile row
// names; the link passes it on and reads none. The device scan's probe
// maps have a kind of their own.
enum TDeviceKind : uint8_t {
    kKindScanProbe = 255,
};

// Transaction kinds of the poll cycle.
enum TTransactionKind : uint8_t { kTransRead = 0, kTransWrite = 1, kTransSpecial = 2 };

// Internal request codes of the exchange record.
enum TCommandCode : uint8_t {
    kCmdReadRegisters = 3,   // function 0x03
    kCmdWriteRegisters = 12, // function 0x10
};

// Block that stands for the boot-loader replies in currentBlock.
constexpr uint16_t kBootLoaderBlock = 15;

// Exchange flags.
constexpr uint8_t kExchEnabled = 0x01;
constexpr uint8_t kExchNoLink = 0x04;
constexpr uint8_t kExchInFlight = 0x08;

// Block access kinds.
enum TBlockKind : uint8_t { kBlockSuspended = 0, kBlockRead = 1, kBlockWrite = 2, kBlockReadWrite = 3 };

// Block polling flags.
constexpr uint8_t kBlockReadOnce = 0x01;
constexpr uint8_t kBlockCyclic = 0x02;
constexpr uint8_t kBlockWritePending = 0x04;

struct TRegisterExchange {
    uint8_t flags = 0;
    uint8_t commandCode = 0;
    uint8_t exceptionCode = 0;
    uint32_t firstRegister = 0;
    uint16_t registerCount = 0;
};

// Static parameters of one block, as a device unit's block table gives them.
struct TRegisterBlockDef {
    uint8_t kind;
    uint8_t flags;
    uint16_t firstRegister;
    uint16_t count;
    uint16_t perRead;
    uint16_t perWrite;
};

struct TRegisterBlock {
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint16_t firstRegister = 0;
    uint16_t count = 0;
    uint16_t bitmapBytes = 0;
    uint16_t perRead = 0;
    uint16_t perWrite = 0;
    uint16_t chunk = 0;
    // Where a read-once pass over several requests goes on when the cycle
    // next comes to the device (it reads a share of its requests a visit);
    // 0 = the pass starts, or starts again, at the first request.
    uint16_t onceNext = 0;
    uint16_t readRequests = 0;
    uint16_t writeRequests = 0;
    int16_t writeException = 0;
    std::vector<uint8_t> received;
    std::vector<uint8_t> requested;
    std::vector<uint8_t> toWrite;
    std::vector<uint8_t> acknowledged;
    // Registers put into the write frame now in flight. Their toWrite bits
    // were cleared when the frame was built; a newer mark made meanwhile sets
    // toWrite again and is sent next. Without an acknowledgement they go back
    // into toWrite, so a timed-out write is sent again.
    std::vector<uint8_t> sending;
    std::vector<uint16_t> valuesRead;
    std::vector<uint16_t> valuesToWrite;
    // Registers whose values a reply brought in this run: since the port
    // opened and since the device last came back from being unavailable.
    // Kept by the dispatch alone, on the main thread (NoteArrivals,
    // ForgetArrivals); every consumer asks it (RegistersArrived, BlockArrived).
    std::vector<uint8_t> arrived;
    // Creation values, restored by ResumePolling.
    uint8_t createdKind = 0;
    uint8_t createdFlags = 0;
};

// One static row per register: drives the register codec.
struct TRegisterDescriptor {
    uint16_t address;
    uint16_t index;
    uint16_t transferCode;
    uint16_t valueType;
    uint16_t decimals;
};

// One register range that a boot-loader read step asks for.
struct TBootLoaderReadRange {
    uint16_t firstRegister = 0;
    uint16_t count = 0;
    uint16_t requests = 0;
};

// Boot-loader state of a device that has one. The protocol fills the rest
// of it; the poll cycle reads the pending steps and the transfer geometry.
struct TBootLoaderSession {
    uint8_t state = 1;
    uint8_t retries = 0;
    uint16_t pendingSteps = 0;   // bit n = step n pending; bit 9 automatic mode
    uint8_t stepStatus = 0;
    uint8_t currentStep = 0;
    TBootLoaderReadRange descriptorRead{0, 8, 1};
    TBootLoaderReadRange cpuInfoRead{0, 11, 1};
    TBootLoaderReadRange programInfoRead{0x1098, 18, 1};
    uint32_t startAddress = 0;
    uint32_t imageSize = 0;
    uint32_t words = 0;
    uint16_t wordsPerBlock = 64;
    uint32_t blockCount = 0;
    uint32_t currentBlock = 0;
    uint16_t readLimit = 126;
    bool encrypted = false;        // encryptionKind != 0
    std::vector<uint16_t> descriptorReply = std::vector<uint16_t>(8);
    std::vector<uint16_t> cpuInfoReply = std::vector<uint16_t>(11);
    std::vector<uint16_t> programInfoReply = std::vector<uint16_t>(18);
    // Words of the loaded image: word i holds file bytes 2i (low half) and
    // 2i + 1 (high half), so that sent low byte first they go in file order.
    std::vector<uint16_t> image;
    // Where a 0x03 boot-loader reply goes: 0 CPU information, 1 program
    // information.
    uint8_t readTarget = 0;
    // 0x21 frames: 0 program start, 1 block transfer.
    uint8_t programmingMode = 0;
    // 0 plain image, 1 enciphered image; sent in every 0x21 frame.
    uint16_t encryptionKind = 0;
    // The block the transfer step begins with: 0, or the block sent again
    // after it got no accepted reply.
    uint32_t firstBlock = 0;
    // Busy answers of the erase still waited for before the erase fails.
    uint16_t busyLeft = 0;
    // Steps were requested and their chain has not ended yet (pending, in
    // flight or about to be requested again). While it is set no new image
    // is taken and no button requests a step.
    bool transferActive = false;
};

struct TDeviceRegisterMap {
    uint8_t kind = 0;
    uint8_t address = 0;
    uint8_t noReplyCount = 0;
    uint16_t blockCount = 0;
    uint8_t transactionKind = 0;
    uint16_t currentBlock = 0;
    uint16_t encodeBlock = 0;
    uint8_t encodeSource = 0;
    uint16_t writeAwaiting = 0;
    // Counts the arrival record's clearings (ForgetArrivals): a value taken
    // from the device under one count belongs to an earlier run once the
    // count has moved on. Main thread only.
    uint32_t arrivalRun = 0;
    TRegisterExchange exchange;
    std::vector<TRegisterBlock> blocks;
    std::unique_ptr<TBootLoaderSession> bootLoader;
};

using TRegisterMapRef = std::unique_ptr<TDeviceRegisterMap>;

struct TDeviceTable {
    std::vector<TRegisterMapRef> maps;
    uint16_t count = 0;
    uint16_t current = 0;
    uint16_t flags = 0;   // bit 0 polling active
};
constexpr uint16_t kTablePolling = 0x0001;

// The role every device data record plays for the framework: the flags byte
// (bit 0 unavailable) and the panel state's link-changed byte.
constexpr uint8_t kDataUnavailable = 0x01;
struct TDataAvailability {
    uint8_t* flags = nullptr;
    uint8_t* linkChanged = nullptr;
};

// The one lock of the register maps, the request ring and the device table's
// flags. The port thread holds it while it takes a request and builds its frame
// and while it checks and stores a reply; the main thread holds it around every
// user action that changes maps (commands, sends, suspend/resume, PollStart ...).
// Never held across a blocking call into the main thread.
std::mutex& RegisterMapLock();

// Builds a map from a static block table. Every bitmap and value array is zeroed.
// Returns false (map left empty) when the table is malformed.
bool RegisterMapCreate(TRegisterMapRef& slot, uint8_t kind, uint8_t address,
                       const TRegisterBlockDef* defs, uint16_t count, bool withBootLoader);
bool RegisterMapSetAddress(TRegisterMapRef& slot, uint8_t address);
bool RegisterMapDestroy(TRegisterMapRef& slot);
bool RegisterMapSetEnabled(TDeviceRegisterMap* map, bool enabled);

// First step of every DecodeRead and DecodeWritten: the data record's
// unavailable bit follows the no-link bit. Returns true when the link is up
// (decoding may go on).
bool UpdateAvailability(const TDeviceRegisterMap& map, TDataAvailability data);

// Converts the received registers of the current block into the read image
// (clearing their received bits). Registers without the bit keep their values.
void DecodeReceivedRegisters(TDeviceRegisterMap& map, const TRegisterDescriptor* rows,
                             uint16_t* image);
// Converts every register's value to write into the written echo.
void DecodeWrittenRegisters(const TRegisterBlock& block, const TRegisterDescriptor* rows,
                            uint16_t* echo);
// Converts a source image into the block's values to write.
void EncodeBlockRegisters(TRegisterBlock& block, const TRegisterDescriptor* rows,
                          const uint16_t* image);

// The arrival record of a slot: which registers of each block a reply
// brought in this run. Main thread only.
//
// NoteArrivals: after a read of the map's current block and before the
// device decodes it (decoding clears the received bits), the registers its
// reply brought (nothing after a time-out or an exception reply).
void NoteArrivals(TDeviceRegisterMap& map, bool answered);
// Nothing has arrived: the port opened, or the device became unavailable.
// The run count moves on.
void ForgetArrivals(TDeviceRegisterMap& map);
// Registers first .. first + count - 1 of the block (counted from the
// block's first register) all arrived in this run; false for registers
// outside the block.
bool RegistersArrived(const TDeviceRegisterMap& map, uint16_t block, uint16_t first, uint16_t count);
// Every register of the block arrived in this run.
bool BlockArrived(const TDeviceRegisterMap& map, uint16_t block);
// Test and simulation aid: the block counts as arrived whole.
void SetBlockArrived(TDeviceRegisterMap& map, uint16_t block);

// Write-acknowledgement check: 0 nothing requested, 1 all acknowledged,
// 2/3 some missing, 4 an exception code stored for the block.
uint16_t CheckWrite(const TDeviceRegisterMap& map, uint16_t blockIndex, uint16_t& count);

// Command path of every device: the registers marked in the block's
// requested bitmap go to the poll cycle (into toWrite, requested cleared,
// write pending set), and the map's next encoding is that block from its
// edit image (encode source 0). The caller then runs its unit's EncodeWrite.
// False (nothing changed) when the map has no such block.
bool MarkRequestedForWrite(TDeviceRegisterMap& map, uint16_t block);

// Settings-send path for a whole block: full mask into requested and toWrite,
// acknowledged cleared, write pending set. The caller has encoded the values.
void MarkBlockForWrite(TRegisterBlock& block);

// Suspend / resume of all blocks for a boot-loader session. Suspending
// forgets what arrived (main thread): the device's values are not polled
// while the loader holds its slot, and are live again only once they
// arrived after the resume.
bool RegisterMapSuspendPolling(TDeviceRegisterMap* map);
bool RegisterMapResumePolling(TDeviceRegisterMap* map);
// The loader holds the slot: its blocks are suspended.
bool PollingSuspended(const TDeviceRegisterMap& map);

// Device table.
bool DeviceTableCreate(TDeviceTable& table, uint16_t n);
bool DeviceTableGrow(TDeviceTable& table, uint16_t oldCount, uint16_t newCount);
bool DeviceTableFree(TDeviceTable& table);
bool DeviceTableReset(TDeviceTable& table);

inline bool BitTest(const std::vector<uint8_t>& bm, unsigned i) {
    return (bm[i >> 3] >> (i & 7)) & 1;
}
inline void BitSet(std::vector<uint8_t>& bm, unsigned i) { bm[i >> 3] |= uint8_t(1u << (i & 7)); }
inline void BitClr(std::vector<uint8_t>& bm, unsigned i) { bm[i >> 3] &= uint8_t(~(1u << (i & 7))); }

// Register i of the block still waits for its write: marked to write, or in
// the write frame now in flight (which goes back to toWrite when it times
// out). A device's automatic command reset after a confirmation asks this
// of its command register: a command the user gave meanwhile must not be
// overwritten by the reset before the poll cycle has sent it.
inline bool WriteOutstanding(const TRegisterBlock& block, unsigned i) {
    const auto test = [i](const std::vector<uint8_t>& bm) { return (i >> 3) < bm.size() && BitTest(bm, i); };
    return test(block.toWrite) || test(block.sending);
}

}  // namespace kelvora
