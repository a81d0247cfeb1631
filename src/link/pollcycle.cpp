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
// records, one a request) is read a share a visit, so that it never starves
// the other devices nor the device's own cyclic reads.
bool HandsOnBetweenRequests(const TRegisterBlock& b) {
    return (b.flags & kBlockReadOnce) && !(b.flags & kBlockCyclic);
}

TPollCycle::TClock::time_point Now(const TPollCycle& poll) {
    return poll.now ? poll.now() : TPollCycle::TClock::now();
}

// When the device last handed the line on; none (the epoch) before its
// first hand-on since the cycle started.
TPollCycle::TClock::time_point HandedOn(const TPollCycle& poll, uint16_t slot) {
    return slot < poll.handedOn.size() ? poll.handedOn[slot] : TPollCycle::TClock::time_point{};
}

// The current block's request where the visit goes on: for a read-once pass
// that was shared out, its next request, and its share of this visit opens.
// It may take three quarters of the time the rest of the round took since
// the device last handed the line on (the others' turns and the device's
// reads before it; the shorter of this round and the one before, so that a
// round slowed down once does not lengthen the next): a round with the
// share stays below twice a round without.
void StartReadBlock(TPollCycle& poll, TDeviceRegisterMap& map) {
    TRegisterBlock& b = map.blocks[map.currentBlock];
    if (!HandsOnBetweenRequests(b)) {
        FirstReadChunk(map);
        return;
    }
    if (b.onceNext >= b.readRequests) b.onceNext = 0;
    b.chunk = b.onceNext;
    SetChunkRange(map.exchange, b, b.perRead, b.chunk);
    const auto now = Now(poll);
    const uint16_t slot = poll.table->current;
    const auto handedOn = HandedOn(poll, slot);
    // Before the device's first round: the time since the cycle started.
    auto round = now - (handedOn == TPollCycle::TClock::time_point{} ? poll.started : handedOn);
    if (handedOn != TPollCycle::TClock::time_point{} && slot < poll.lastRound.size()) {
        const auto before = poll.lastRound[slot];
        poll.lastRound[slot] = round;
        if (before.count() > 0) round = std::min(round, before);
    }
    poll.share = {true, map.currentBlock, now, round * 3 / 4, 0};
}

// The share goes on while one more request of the average length so far
// still fits into its time.
bool ShareGoesOn(const TPollCycle& poll) {
    const TPollCycle::TOnceShare& s = poll.share;
    if (!s.open) return false;
    const auto elapsed = Now(poll) - s.start;
    return elapsed + elapsed / std::max<uint32_t>(1, s.requests) <= s.budget;
}

// The next request of the shared-out pass.
void ContinueShare(TPollCycle& poll, TDeviceRegisterMap& map) {
    map.currentBlock = poll.share.block;
    map.exchange.commandCode = kCmdReadRegisters;
    TRegisterBlock& b = map.blocks[map.currentBlock];
    b.chunk = b.onceNext;
    SetChunkRange(map.exchange, b, b.perRead, b.chunk);
    Queue(poll, map, kTransRead);
}

void MoveToNextDevice(TPollCycle& poll);

// The share of this visit is over: the device's reads after the pass's
// block, its writes and its steps, then the next device.
void EndShare(TPollCycle& poll, TDeviceRegisterMap& map) {
    poll.share.open = false;
    if (FindReadBlockFrom(map, size_t(poll.share.block) + 1)) {
        StartReadBlock(poll, map);
        return Queue(poll, map, kTransRead);
    }
    if (FirstWriteBlock(map) && FirstWriteChunk(map)) return Queue(poll, map, kTransWrite);
    if (NextSpecialStep(map) && FirstSpecialChunk(map)) return Queue(poll, map, kTransSpecial);
    MoveToNextDevice(poll);
}

// The first transaction of the current device; false when it has none.
bool ChooseFirstTransaction(TPollCycle& poll) {
    TDeviceRegisterMap* map = CurrentMap(*poll.table);
    if (!map) return false;
    if (FirstReadBlock(*map)) {
        StartReadBlock(poll, *map);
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

// Moves on to the next enabled device that has work; the device left
// behind notes the time. A whole round without
// work stops the cycle. When the current device is the only one with work,
// it comes round again.
void MoveToNextDevice(TPollCycle& poll) {
    TDeviceTable& table = *poll.table;
    poll.share.open = false;
    if (table.current < poll.handedOn.size()) poll.handedOn[table.current] = Now(poll);
    for (uint16_t tries = 0; tries < table.maps.size(); ++tries) {
        if (!FindNextEnabledDevice(table)) break;
        if (ChooseFirstTransaction(poll)) return;
        // Passed over (nothing to do, or suspended): its round starts now.
        if (table.current < poll.handedOn.size()) poll.handedOn[table.current] = Now(poll);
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
    poll.share.open = false;
    poll.started = Now(poll);
    poll.handedOn.assign(poll.table->maps.size(), TPollCycle::TClock::time_point{});
    poll.lastRound.assign(poll.table->maps.size(), TPollCycle::TClock::duration::zero());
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
            // A read asked for again while this request was under way
            // starts the pass over (also after its last request).
            const bool askedAgain = b.onceNext != b.chunk;
            if (HandsOnBetweenRequests(b) && (askedAgain || unsigned(b.chunk) + 1 < b.readRequests)) {
                b.onceNext = askedAgain ? 0 : uint16_t(b.chunk + 1);
                ++poll.share.requests;
                // A command marked meanwhile goes out after this request.
                if (FirstWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
                if (ShareGoesOn(poll)) return ContinueShare(poll, *map);
                return EndShare(poll, *map);
            }
            // The pass's last request: the device's other work follows.
            b.onceNext = 0;
            if (HandsOnBetweenRequests(b)) poll.share.open = false;
        }
        if (NextReadChunk(*map)) return Queue(poll, *map, kTransRead);
        if (NextReadBlock(*map)) {
            StartReadBlock(poll, *map);
            return Queue(poll, *map, kTransRead);
        }
        if (FirstWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        break;
    case kTransWrite:
        if (NextWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        if (NextWriteBlock(*map) && FirstWriteChunk(*map)) return Queue(poll, *map, kTransWrite);
        // Writes sent between two requests of a shared-out pass.
        if (poll.share.open) {
            if (ShareGoesOn(poll)) return ContinueShare(poll, *map);
            return EndShare(poll, *map);
        }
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
