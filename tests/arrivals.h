// The slot's arrival record as the reply dispatch leaves it, set directly by
// tests that have no line: the blocks named count as arrived whole in this
// run.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "link/dispatch.h"
#include "link/registermap.h"

namespace kelvora::test {

inline void Arrive(TDeviceRegisterMap& map, std::initializer_list<uint16_t> blocks) {
    for (uint16_t b : blocks) SetBlockArrived(map, b);
}

// Exactly these blocks arrived (nothing else of the run counts).
inline void ArriveOnly(TDeviceRegisterMap& map, std::initializer_list<uint16_t> blocks) {
    ForgetArrivals(map);
    Arrive(map, blocks);
}

// The map's exchange (a read of exchange.registerCount registers from
// exchange.firstRegister, with its exception code) finished on the block,
// answered or timed out, and the dispatch kept its record. The received
// bits are left as they were.
inline void ArriveExchange(TDeviceRegisterMap& map, uint16_t block, bool answered = true) {
    TRegisterBlock& b = map.blocks[block];
    const int first = int(map.exchange.firstRegister) - int(b.firstRegister);
    const int end = std::min(first + int(map.exchange.registerCount), int(b.count));
    map.currentBlock = block;
    map.transactionKind = kTransRead;
    const std::vector<uint8_t> saved = b.received;
    for (int i = std::max(first, 0); i < end; ++i) BitSet(b.received, unsigned(i));
    KeepArrivals(map, answered);
    b.received = saved;
}

}  // namespace kelvora::test
