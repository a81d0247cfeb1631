/*
 * Builds the register maps of devices and keeps the state of their blocks: word buffers plus
 * bitmaps with one bit per register. On the read side, NoteArrivals copies the received bits of
 * the current block into arrived, then DecodeReceivedRegisters uses up the received bits and
 * converts the words into an image. On the write side, EncodeBlockRegisters fills valuesToWrite,
 * the marking functions set the bits to send, and CheckWrite compares requested with acknowledged
 * bits. No function here takes RegisterMapLock itself.
 */
#include "link/registermap.h"

#include <algorithm>

#include "link/registercodec.h"

namespace kelvora {

std::mutex& RegisterMapLock() {
    static std::mutex lock;
    return lock;
}

namespace {
// Requests needed for count registers, rounded up: 130 registers at 125 per request give 2. A per
// of 0 gives 0 requests instead of a division by zero.
uint16_t Ceil(uint16_t count, uint16_t per) { return per ? uint16_t((count + per - 1) / per) : 0; }
}  // namespace

// The map is built in a local object and moved into slot only at the end, so a refused definition
// leaves the map already in slot untouched. defs must hold count entries.
bool RegisterMapCreate(TRegisterMapRef& slot, uint8_t kind, uint8_t address,
                       const TRegisterBlockDef* defs, uint16_t count, bool withBootLoader) {
    auto map = std::make_unique<TDeviceRegisterMap>();
    map->kind = kind;
    map->address = address;
    map->blockCount = count;
    map->blocks.resize(count);
    for (uint16_t b = 0; b < count; ++b) {
        const TRegisterBlockDef& d = defs[b];
        const bool writable = d.kind == kBlockWrite || d.kind == kBlockReadWrite;
        // perWrite is limited only for the kinds that write.
        if (d.count == 0 || d.perRead > 125 || (writable && d.perWrite > 123)) return false;
        TRegisterBlock& blk = map->blocks[b];
        blk.kind = blk.createdKind = d.kind;
        blk.flags = blk.createdFlags = d.flags;
        blk.firstRegister = d.firstRegister;
        blk.count = d.count;
        blk.bitmapBytes = uint16_t((d.count + 7) / 8);
        blk.perRead = d.perRead;
        blk.perWrite = d.perWrite;
        blk.readRequests = Ceil(d.count, d.perRead);
        blk.writeRequests = Ceil(d.count, d.perWrite);
        // All six bitmaps get the same length, which lets the byte loops below walk two or three
        // of them with one index.
        for (auto* bm : {&blk.received, &blk.requested, &blk.toWrite, &blk.acknowledged, &blk.sending, &blk.arrived})
            bm->assign(blk.bitmapBytes, 0);
        blk.valuesRead.assign(d.count, 0);
        blk.valuesToWrite.assign(d.count, 0);
    }
    if (withBootLoader) map->bootLoader = std::make_unique<TBootLoaderSession>();
    slot = std::move(map);
    return true;
}

bool RegisterMapSetAddress(TRegisterMapRef& slot, uint8_t address) {
    if (!slot) return false;
    slot->address = address;
    return true;
}

bool RegisterMapDestroy(TRegisterMapRef& slot) {
    slot.reset();
    return true;
}

bool RegisterMapSetEnabled(TDeviceRegisterMap* map, bool enabled) {
    if (!map) return false;
    if (enabled)
        map->exchange.flags |= kExchEnabled;
    else
        map->exchange.flags &= uint8_t(~kExchEnabled);
    return true;
}

// data.flags must point to a valid byte, while linkChanged may be null. The old flags are saved
// first because linkChanged reports only a flip of the unavailable bit in this very call.
bool UpdateAvailability(const TDeviceRegisterMap& map, TDataAvailability data) {
    const uint8_t before = *data.flags;
    const bool noLink = map.exchange.flags & kExchNoLink;
    if (noLink)
        *data.flags |= kDataUnavailable;
    else
        *data.flags &= uint8_t(~kDataUnavailable);
    if (data.linkChanged) *data.linkChanged = ((before ^ *data.flags) & kDataUnavailable) ? 1 : 0;
    return !noLink;
}

// Has to run before DecodeReceivedRegisters, which clears the received bits copied here. Bits are
// added to arrived, so a block read by several requests fills up step by step.
void NoteArrivals(TDeviceRegisterMap& map, bool answered) {
    if (!answered || map.exchange.exceptionCode != 0 || map.currentBlock >= map.blocks.size()) return;
    TRegisterBlock& b = map.blocks[map.currentBlock];
    b.arrived.resize(b.bitmapBytes, 0);
    for (size_t k = 0; k < b.arrived.size() && k < b.received.size(); ++k) b.arrived[k] |= b.received[k];
}

void ForgetArrivals(TDeviceRegisterMap& map) {
    ++map.arrivalRun;
    for (TRegisterBlock& b : map.blocks) std::fill(b.arrived.begin(), b.arrived.end(), uint8_t(0));
}

bool RegistersArrived(const TDeviceRegisterMap& map, uint16_t block, uint16_t first, uint16_t count) {
    if (block >= map.blocks.size()) return false;
    const TRegisterBlock& b = map.blocks[block];
    // An empty range counts as not arrived. The sum is 32 bits wide: first 65535 with count 2
    // gives 65537 and is refused, not wrapped to 1.
    if (count == 0 || uint32_t(first) + count > b.count || b.arrived.size() < b.bitmapBytes) return false;
    for (uint32_t i = first; i < uint32_t(first) + count; ++i)
        if (!BitTest(b.arrived, i)) return false;
    return true;
}

bool BlockArrived(const TDeviceRegisterMap& map, uint16_t block) {
    return block < map.blocks.size() && RegistersArrived(map, block, 0, map.blocks[block].count);
}

void SetBlockArrived(TDeviceRegisterMap& map, uint16_t block) {
    if (block >= map.blocks.size()) return;
    TRegisterBlock& b = map.blocks[block];
    b.arrived.resize(b.bitmapBytes, 0);
    for (uint16_t i = 0; i < b.count; ++i) BitSet(b.arrived, i);
}

void DecodeReceivedRegisters(TDeviceRegisterMap& map, const TRegisterDescriptor* rows,
                             uint16_t* image) {
    if (map.currentBlock >= map.blocks.size()) return;
    TRegisterBlock& blk = map.blocks[map.currentBlock];
    for (uint16_t i = 0; i < blk.count; ++i) {
        if (!BitTest(blk.received, i)) continue;
        // The lower register of a 32-bit pair loses its bit without any conversion; the upper one
        // then converts both words, taking the lower from valuesRead.
        BitClr(blk.received, i);
        DecodeRegister(blk.valuesRead.data(), blk.count, i, rows[i], image);
    }
}

void DecodeWrittenRegisters(const TRegisterBlock& block, const TRegisterDescriptor* rows,
                            uint16_t* echo) {
    for (uint16_t i = 0; i < block.count; ++i)
        DecodeRegister(block.valuesToWrite.data(), block.count, i, rows[i], echo);
}

// Registers whose transfer code converts nothing keep their word in valuesToWrite, except the
// lower half of a pair, which is filled when its upper register is reached.
void EncodeBlockRegisters(TRegisterBlock& block, const TRegisterDescriptor* rows,
                          const uint16_t* image) {
    for (uint16_t i = 0; i < block.count; ++i)
        EncodeRegister(block.valuesToWrite.data(), block.count, i, rows[i], image);
}

// Returns 0 when nothing is requested and 1 when all requested bits are acknowledged. Bit 2 means
// some are missing: requested 03 01 against acknowledged 03 00 passes the first byte and returns 3
// at the second. count is in bitmap bytes, not registers.
uint16_t CheckWrite(const TDeviceRegisterMap& map, uint16_t blockIndex, uint16_t& count) {
    count = 0;
    if (blockIndex >= map.blocks.size()) return 0;
    const TRegisterBlock& blk = map.blocks[blockIndex];
    uint16_t result = 0;
    for (uint16_t k = 0; k < blk.bitmapBytes; ++k) {
        const uint8_t req = blk.requested[k];
        if (req == 0) continue;
        if ((req & blk.acknowledged[k]) != req) return uint16_t(result | 2);
        if (blk.writeException != 0) return 4;
        ++count;
        result |= 1;
    }
    return result;
}

bool MarkRequestedForWrite(TDeviceRegisterMap& map, uint16_t block) {
    if (block >= map.blocks.size()) return false;
    TRegisterBlock& blk = map.blocks[block];
    map.encodeBlock = block;
    map.encodeSource = 0;
    const size_t bytes = std::min({size_t(blk.bitmapBytes), blk.requested.size(), blk.toWrite.size()});
    for (size_t k = 0; k < bytes; ++k) {
        // Merged with OR, so registers already waiting to be sent stay marked.
        blk.toWrite[k] = uint8_t(blk.toWrite[k] | blk.requested[k]);
        blk.requested[k] = 0;
    }
    blk.flags |= kBlockWritePending;
    return true;
}

void MarkBlockForWrite(TRegisterBlock& block) {
    const uint16_t full = block.count / 8;
    for (uint16_t k = 0; k < block.bitmapBytes; ++k) {
        uint8_t mask = 0xFF;
        // Masks off the bits past the last register. With 10 registers, byte 1 gets mask 0x03;
        // with 16, full is 2 and the loop ends before it, so both bytes stay 0xFF.
        if (k == full) mask = uint8_t((1u << (block.count % 8)) - 1);
        block.requested[k] |= mask;
        block.toWrite[k] |= mask;
        block.acknowledged[k] = 0;
    }
    // Cleared with the acknowledged bits, so that CheckWrite judges this write and not the result
    // of an earlier one.
    block.writeException = 0;
    block.flags |= kBlockWritePending;
}

// Works only on a map created with a boot loader session. The kind and flags in use are
// overwritten; createdKind and createdFlags stay, and resuming relies on them.
bool RegisterMapSuspendPolling(TDeviceRegisterMap* map) {
    if (!map || map->blocks.empty() || !map->bootLoader) return false;
    for (TRegisterBlock& blk : map->blocks) {
        blk.kind = kBlockSuspended;
        blk.flags = 0;
    }
    map->bootLoader->pendingSteps = 0;
    ForgetArrivals(*map);
    return true;
}

bool PollingSuspended(const TDeviceRegisterMap& map) {
    // The first block stands for all, since suspending and resuming change every block together.
    return !map.blocks.empty() && map.blocks.front().kind == kBlockSuspended;
}

bool RegisterMapResumePolling(TDeviceRegisterMap* map) {
    if (!map || map->blocks.empty() || !map->bootLoader) return false;
    for (TRegisterBlock& blk : map->blocks) {
        blk.kind = blk.createdKind;
        // Brings back the flags from creation, not those held just before suspending.
        blk.flags = blk.createdFlags;
    }
    map->bootLoader->pendingSteps = 0;
    return true;
}

bool DeviceTableCreate(TDeviceTable& table, uint16_t n) {
    // Emptied first, because resize alone would keep the old entries.
    table.maps.clear();
    table.maps.resize(n);
    table.count = n;
    table.current = 0;
    return true;
}

bool DeviceTableGrow(TDeviceTable& table, uint16_t oldCount, uint16_t newCount) {
    if (newCount < oldCount) return false;
    table.maps.resize(newCount);
    table.count = newCount;
    return true;
}

bool DeviceTableFree(TDeviceTable& table) {
    table.maps.clear();
    table.count = 0;
    table.current = 0;
    return true;
}

// Leaves the maps and their count in place.
bool DeviceTableReset(TDeviceTable& table) {
    table.current = 0;
    table.flags = 0;
    return true;
}

}  // namespace kelvora
