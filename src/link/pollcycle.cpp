#include "link/pollcycle.h"

#include <algorithm>

namespace kelvora {

namespace {

TDeviceRegisterMap* CurrentMap(TDeviceTable& table) {
    if (table.current >= table.maps.size()) return nullptr;
    return table.maps[table.current].get();
}

bool Enabled(const TRegisterMapRef& map) { return map && (map->exchange.flags & kExchEnabled); }

bool Readable(const TRegisterBlock& b) {
    return (b.kind == kBlockRead || b.kind == kBlockReadWrite) &&
           (b.flags & (kBlockReadOnce | kBlockCyclic)) && b.readRequests > 0;
}

bool AnyBit(const std::vector<uint8_t>& bm) {
    return std::any_of(bm.begin(), bm.end(), [](uint8_t b) { return b != 0; });
}

bool ChunkHasWrite(const TRegisterBlock& b, uint16_t chunk) {
    const unsigned from = unsigned(chunk) * b.perWrite;
    const unsigned to = std::min<unsigned>(from + b.perWrite, b.count);
    for (unsigned i = from; i < to; ++i)
        if (BitTest(b.toWrite, i)) return true;
    return false;
}

// A block marked write-pending whose registers were all sent has nothing
// left to do: its flag is dropped, so it never holds up later blocks or
// boot-loader steps of the device.
bool Writable(TRegisterBlock& b) {
    if (!(b.flags & kBlockWritePending)) return false;
    if ((b.kind == kBlockWrite || b.kind == kBlockReadWrite) && b.perWrite > 0 && AnyBit(b.toWrite))
        return true;
    if (b.kind != kBlockSuspended) b.flags &= uint8_t(~kBlockWritePending);
    return false;
}

// The first block from `from` on that is wanted becomes the current one,
// with the command code of its transaction.
template <typename Wanted>
bool FindBlockFrom(TDeviceRegisterMap& map, size_t from, Wanted wanted, uint8_t commandCode) {
    for (size_t b = from; b < map.blocks.size(); ++b) {
        if (wanted(map.blocks[b])) {
            map.currentBlock = uint16_t(b);
            map.exchange.commandCode = commandCode;
            return true;
        }
    }
    map.currentBlock = 0;
    return false;
}

bool FindWriteBlockFrom(TDeviceRegisterMap& map, size_t from) {
    return FindBlockFrom(map, from, Writable, kCmdWriteRegisters);
}

bool FindReadBlockFrom(TDeviceRegisterMap& map, size_t from) {
    return FindBlockFrom(map, from, Readable, kCmdReadRegisters);
}

void ClearRange(TRegisterExchange& ex) {
    ex.firstRegister = 0;
    ex.registerCount = 0;
}

// The register range of chunk `chunk` of the block, `per` registers a chunk
// (the last one may be shorter).
void SetChunkRange(TRegisterExchange& ex, const TRegisterBlock& b, uint16_t per, unsigned chunk) {
    ex.firstRegister = b.firstRegister + unsigned(per) * chunk;
    ex.registerCount = uint16_t(std::min<unsigned>(per, b.count - per * chunk));
}

bool SetWriteChunkFrom(TDeviceRegisterMap& map, unsigned chunk) {
    TRegisterBlock& b = map.blocks[map.currentBlock];
    for (; chunk < b.writeRequests; ++chunk) {
        if (!ChunkHasWrite(b, uint16_t(chunk))) continue;
        b.chunk = uint16_t(chunk);
        SetChunkRange(map.exchange, b, b.perWrite, chunk);
        return true;
    }
    b.chunk = 0;
    ClearRange(map.exchange);
    return false;
}

// Boot-loader step codes by step bit.
constexpr uint8_t kStepCodes[9] = {35, 37, 26, 26, 34, 32, 33, 33, 36};
constexpr uint16_t kStepAutomatic = 9;
constexpr uint8_t kStepBlockTransfer = 7;

// Transfer block k of the session: its words of the image go into the
// exchange's range. False (range cleared) for a block past the image's end.
bool SelectTransferBlock(TDeviceRegisterMap& map, TBootLoaderSession& s, uint32_t k) {
    const uint64_t offset = uint64_t(s.wordsPerBlock) * k;
    if (k >= s.blockCount || offset >= s.words) {
        s.currentBlock = 0;
        ClearRange(map.exchange);
        return false;
    }
    s.currentBlock = k;
    map.exchange.firstRegister = s.startAddress + uint32_t(offset);
    map.exchange.registerCount = uint16_t(std::min<uint64_t>(s.wordsPerBlock, s.words - offset));
    return true;
}

void Queue(TPollCycle& poll, TDeviceRegisterMap& map, uint8_t kind) {
    RequestQueuePush(*poll.ring, &map);
    map.transactionKind = kind;
    poll.table->flags |= kTablePolling;
}

// A read-once block that is not polled cyclically (an alarm journal: 768
// records, one a request, some 15 s at 9600 Bd) is read request by request,
// but does not hold the line for the whole pass: after each of its requests
// the device sends what it has to write and its boot-loader steps, and the
// other devices get their turns. The next visit goes on with the block's
// next request; a time-out starts the pass again at its first request.
bool HandsOnBetweenRequests(const TRegisterBlock& b) {
    return (b.flags & kBlockReadOnce) && !(b.flags & kBlockCyclic);
}

// The visit goes on with a read-once pass that handed the line on, before
// the device's other reads.
bool ResumeOncePass(TDeviceRegisterMap& map) {
    for (size_t i = 0; i < map.blocks.size(); ++i) {
        TRegisterBlock& b = map.blocks[i];
        if (!HandsOnBetweenRequests(b) || !Readable(b) || b.onceNext == 0) continue;
        if (b.onceNext >= b.readRequests) {
            b.onceNext = 0;
            continue;
        }
        map.currentBlock = uint16_t(i);
        map.exchange.commandCode = kCmdReadRegisters;
        b.chunk = b.onceNext;
        SetChunkRange(map.exchange, b, b.perRead, b.chunk);
        return true;
    }
    return false;
}

// The first transaction of the current device; false when it has none.
bool ChooseFirstTransaction(TPollCycle& poll) {
    TDeviceRegisterMap* map = CurrentMap(*poll.table);
    if (!map) return false;
    if (ResumeOncePass(*map)) {
        Queue(poll, *map, kTransRead);
        return true;
    }
    if (FirstReadBlock(*map)) {
        FirstReadChunk(*map);
        Queue(poll, *map, kTransRead);
        return true;
    }
    if (FirstWriteBlock(*map) && FirstWriteChunk(*map)) {
        Queue(poll, *map, kTransWrite);
        return true;
    }
    if (NextSpecialStep(*map) && FirstSpecialChunk(*map)) {
        Queue(poll, *map, kTransSpecial);
        return true;
    }
    return false;
}

void Stop(TPollCycle& poll) { poll.table->flags &= uint16_t(~kTablePolling); }

// Moves on to the next enabled device that has work. A whole round without
// work stops the cycle. When the current device is the only one with work,
// it comes round again.
void MoveToNextDevice(TPollCycle& poll) {
    TDeviceTable& table = *poll.table;
    for (uint16_t tries = 0; tries < table.maps.size(); ++tries) {
        if (!FindNextEnabledDevice(table)) break;
        if (ChooseFirstTransaction(poll)) return;
    }
    Stop(poll);
}

}  // namespace

bool FindFirstEnabledDevice(TDeviceTable& table) {
    for (size_t s = 0; s < table.maps.size(); ++s) {
        if (Enabled(table.maps[s])) {
            table.current = uint16_t(s);
            return true;
        }
    }
    table.current = 0;
    return false;
}

bool FindNextEnabledDevice(TDeviceTable& table) {
    const size_t n = table.maps.size();
    for (size_t k = 1; k <= n; ++k) {
        const size_t s = (table.current + k) % n;
        if (Enabled(table.maps[s])) {
            table.current = uint16_t(s);
            return true;
        }
    }
    table.current = 0;
    return false;
}

bool FirstReadBlock(TDeviceRegisterMap& map) { return FindReadBlockFrom(map, 0); }

bool NextReadBlock(TDeviceRegisterMap& map) {
    if (map.currentBlock < map.blocks.size())
        map.blocks[map.currentBlock].flags &= uint8_t(~kBlockReadOnce);
    return FindReadBlockFrom(map, size_t(map.currentBlock) + 1);
}

bool FirstReadChunk(TDeviceRegisterMap& map) {
    if (map.currentBlock >= map.blocks.size()) return false;
    TRegisterBlock& b = map.blocks[map.currentBlock];
    b.chunk = 0;
    if (b.readRequests == 0) {
        ClearRange(map.exchange);
        return false;
    }
    SetChunkRange(map.exchange, b, b.perRead, 0);
    return true;
}

bool NextReadChunk(TDeviceRegisterMap& map) {
    if (map.currentBlock >= map.blocks.size()) return false;
    TRegisterBlock& b = map.blocks[map.currentBlock];
    const unsigned next = unsigned(b.chunk) + 1;
    if (next < b.readRequests) {
        b.chunk = uint16_t(next);
        SetChunkRange(map.exchange, b, b.perRead, next);
        return true;
    }
    b.chunk = 0;
    ClearRange(map.exchange);
    return false;
}

bool FirstWriteBlock(TDeviceRegisterMap& map) { return FindWriteBlockFrom(map, 0); }

bool NextWriteBlock(TDeviceRegisterMap& map) {
    // The block's flag is dropped only when nothing is left to write in it: a
    // register marked again while an earlier chunk was in flight keeps it.
    if (map.currentBlock < map.blocks.size()) Writable(map.blocks[map.currentBlock]);
    return FindWriteBlockFrom(map, size_t(map.currentBlock) + 1);
}

bool FirstWriteChunk(TDeviceRegisterMap& map) {
    if (map.currentBlock >= map.blocks.size()) return false;
    return SetWriteChunkFrom(map, 0);
}

bool NextWriteChunk(TDeviceRegisterMap& map) {
    if (map.currentBlock >= map.blocks.size()) return false;
    return SetWriteChunkFrom(map, unsigned(map.blocks[map.currentBlock].chunk) + 1);
}

bool NextSpecialStep(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s || s->pendingSteps == 0) return false;
    for (uint16_t bit = 0; bit <= kStepAutomatic; ++bit) {
        const uint16_t mask = uint16_t(1u << bit);
        if (!(s->pendingSteps & mask)) continue;
        s->pendingSteps &= uint16_t(~mask);
        if (bit == kStepAutomatic) continue;
        s->currentStep = uint8_t(bit);
        s->readTarget = 0;
        map.exchange.commandCode = kStepCodes[bit];
        map.currentBlock = kBootLoaderBlock;
        return true;
    }
    map.currentBlock = 0;
    ClearRange(map.exchange);
    return false;
}

bool FirstSpecialChunk(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    auto readRange = [&](const TBootLoaderReadRange& r) {
        map.exchange.firstRegister = r.firstRegister;
        map.exchange.registerCount = std::min<uint16_t>(r.count, std::min<uint16_t>(s->readLimit, 126));
        return r.requests > 0 && r.count > 0;
    };
    switch (s->currentStep) {
    case 1: return readRange(s->descriptorRead);
    case 2: return readRange(s->cpuInfoRead);
    case 3:
        s->readTarget = 1;
        return readRange(s->programInfoRead);
    case kStepBlockTransfer:
        // The transfer begins with the session's first block: 0, or the
        // block that is sent again after it got no accepted reply.
        return SelectTransferBlock(map, *s, s->firstBlock) && map.exchange.registerCount > 0;
    case 0: case 5: case 6: case 8:
        return true;
    default:
        ClearRange(map.exchange);
        return false;
    }
}

bool NextSpecialChunk(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s || s->currentStep != kStepBlockTransfer) return false;
    // The step handling asked for the transfer again (a block to repeat):
    // the running sequence ends and the new one starts from its first block.
    if (s->pendingSteps & (1u << kStepBlockTransfer)) {
        ClearRange(map.exchange);
        return false;
    }
    return SelectTransferBlock(map, *s, s->currentBlock + 1);
}

bool DeviceHasWork(const TDeviceRegisterMap& map) {
    for (const TRegisterBlock& b : map.blocks) {
        if (Readable(b)) return true;
        if ((b.flags & kBlockWritePending) && (b.kind == kBlockWrite || b.kind == kBlockReadWrite) &&
            AnyBit(b.toWrite))
            return true;
    }
    return map.bootLoader && (map.bootLoader->pendingSteps & 0x1FF);
}

void PollStart(TPollCycle& poll) {
    // The cycle starts afresh: nothing it queued before may stay in the ring
    // (a start from a user action and the port-opened call can meet).
    RequestQueueReset(*poll.ring);
    DeviceTableReset(*poll.table);
    // A read-once pass cut off by the port's closing starts again.
    for (TRegisterMapRef& map : poll.table->maps)
        if (map)
            for (TRegisterBlock& b : map->blocks) b.onceNext = 0;
    if (poll.onStart) poll.onStart();
    if (!FindFirstEnabledDevice(*poll.table)) return;
    if (ChooseFirstTransaction(poll)) return;
    MoveToNextDevice(poll);
}

void PollNextAfterReply(TPollCycle& poll) {
    TDeviceRegisterMap* map = CurrentMap(*poll.table);
    if (!map) {
        Stop(poll);
        return;
    }
    switch (map->transactionKind) {
    case kTransRead:
        if (map->currentBlock < map->blocks.size()) {
            TRegisterBlock& b = map->blocks[map->currentBlock];
            if (HandsOnBetweenRequests(b) && unsigned(b.chunk) + 1 < b.readRequests) {
                b.onceNext = uint16_t(b.chunk + 1);
                if (FirstWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
                break;
            }
            b.onceNext = 0;
        }
        if (NextReadChunk(*map)) return Queue(poll, *map, kTransRead);
        if (NextReadBlock(*map)) {
            FirstReadChunk(*map);
            return Queue(poll, *map, kTransRead);
        }
        if (FirstWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        break;
    case kTransWrite:
        if (NextWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        if (NextWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        break;
    case kTransSpecial:
        if (NextSpecialChunk(*map)) return Queue(poll, *map, kTransSpecial);
        break;
    default:
        break;
    }
    if (NextSpecialStep(*map) && FirstSpecialChunk(*map)) return Queue(poll, *map, kTransSpecial);
    MoveToNextDevice(poll);
}

void PollNextAfterTimeout(TPollCycle& poll) {
    // A read-once pass that ran into a time-out is read again from its first
    // request on the next visit.
    TDeviceRegisterMap* map = CurrentMap(*poll.table);
    if (map && map->transactionKind == kTransRead && map->currentBlock < map->blocks.size())
        map->blocks[map->currentBlock].onceNext = 0;
    MoveToNextDevice(poll);
}

void PollWake(TPollCycle& poll) {
    if (!PollActive(poll)) PollStart(poll);
}

bool PollActive(const TPollCycle& poll) { return poll.table->flags & kTablePolling; }

}  // namespace kelvora
