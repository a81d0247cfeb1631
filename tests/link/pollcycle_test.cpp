// The poll cycle's order of requests, driven without a wire: the test takes
// each queued request from the ring as the port thread would, records it and
// answers it (or lets it time out).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devices/charger/ferrant.h"
#include "link/pollcycle.h"
#include "link/registercodec.h"
#include "link/registermap.h"
#include "link/requestring.h"

namespace kelvora {
namespace {

struct TSent {
    uint16_t slot;
    uint8_t kind;
    uint16_t block;
    uint32_t first;
    uint16_t count;
    bool operator==(const TSent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSent& s) {
    return os << "{slot " << s.slot << " kind " << int(s.kind) << " block " << s.block << " first 0x"
              << std::hex << s.first << std::dec << " count " << s.count << "}";
}

class PollCycle : public ::testing::Test {
protected:
    PollCycle() {
        DeviceTableCreate(table, 6);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        // Every request takes 10 ms on this clock.
        poll.now = [this] { return clock; };
    }

    void Add(uint16_t slot, std::vector<TRegisterBlockDef> defs, bool bootLoader = false) {
        ASSERT_TRUE(RegisterMapCreate(table.maps[slot], kKindCharger, uint8_t(slot + 1), defs.data(),
                                      uint16_t(defs.size()), bootLoader));
        RegisterMapSetEnabled(table.maps[slot].get(), true);
    }

    // Takes the queued request, if any, as the port thread does.
    bool Take(TSent& sent) {
        if (!RequestQueuePeek(ring)) return false;
        RequestQueuePop(ring);
        clock += std::chrono::milliseconds(10);
        TDeviceRegisterMap* m = ring.currentDevice;
        sent = {table.current, m->transactionKind, m->currentBlock, m->exchange.firstRegister,
                m->exchange.registerCount};
        if (m->transactionKind == kTransWrite) {
            // The write frame takes the registers out of toWrite.
            TRegisterBlock& b = m->blocks[m->currentBlock];
            for (unsigned i = 0; i < m->exchange.registerCount; ++i) {
                const unsigned r = m->exchange.firstRegister - b.firstRegister + i;
                BitClr(b.toWrite, r);
            }
        }
        return true;
    }

    // Runs n transactions, all answered except those whose index is in timeouts.
    std::vector<TSent> Run(int n, std::vector<int> timeouts = {}) {
        std::vector<TSent> out;
        for (int k = 0; k < n; ++k) {
            TSent s;
            if (!Take(s)) break;
            out.push_back(s);
            if (std::find(timeouts.begin(), timeouts.end(), k) != timeouts.end())
                PollNextAfterTimeout(poll);
            else
                PollNextAfterReply(poll);
        }
        return out;
    }

    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TPollCycle::TClock::time_point clock{std::chrono::seconds(1)};
};

constexpr uint8_t R = kBlockRead, RW = kBlockReadWrite;
constexpr uint8_t CYC = kBlockCyclic;

TEST_F(PollCycle, BlockGeometry) {
    Add(0, {{R, CYC, 0x0000, 3, 3, 3}, {R, CYC, 0x1000, 256, 8, 8}});
    const auto& b = table.maps[0]->blocks;
    EXPECT_EQ(b[0].bitmapBytes, 1);
    EXPECT_EQ(b[0].readRequests, 1);
    EXPECT_EQ(b[0].writeRequests, 1);
    EXPECT_EQ(b[1].bitmapBytes, 32);
    EXPECT_EQ(b[1].readRequests, 32);
}

TEST_F(PollCycle, ReadsDueBlocksChunkByChunkThenStartsAgain) {
    Add(0, {{R, CYC, 0x0000, 10, 4, 4}, {RW, 0, 0x0100, 8, 8, 8}, {R, CYC, 0x0600, 8, 8, 8}});
    PollStart(poll);
    const std::vector<TSent> expected = {
        {0, kTransRead, 0, 0x0000, 4}, {0, kTransRead, 0, 0x0004, 4}, {0, kTransRead, 0, 0x0008, 2},
        {0, kTransRead, 2, 0x0600, 8}, {0, kTransRead, 0, 0x0000, 4},
    };
    EXPECT_EQ(Run(5), expected);
    EXPECT_TRUE(PollActive(poll));
}

TEST_F(PollCycle, ReadsThenPendingWritesThenNextDevice) {
    Add(0, {{R, CYC, 0x0000, 4, 4, 4}, {RW, CYC, 0x0200, 24, 24, 8}});
    Add(2, {{R, CYC, 0x0100, 2, 2, 2}});
    TRegisterBlock& w = table.maps[0]->blocks[1];
    BitSet(w.toWrite, 3);
    BitSet(w.toWrite, 17);
    w.flags |= kBlockWritePending;
    PollStart(poll);
    const std::vector<TSent> expected = {
        {0, kTransRead, 0, 0x0000, 4},  {0, kTransRead, 1, 0x0200, 24},
        {0, kTransWrite, 1, 0x0200, 8}, {0, kTransWrite, 1, 0x0210, 8},
        {2, kTransRead, 0, 0x0100, 2},  {0, kTransRead, 0, 0x0000, 4},
    };
    EXPECT_EQ(Run(6), expected);
    EXPECT_FALSE(w.flags & kBlockWritePending);
}

TEST_F(PollCycle, TimeoutMovesToNextDeviceAndWriteStaysPending) {
    Add(0, {{R, CYC, 0x0000, 4, 4, 4}});
    Add(1, {{R, CYC, 0x0000, 16, 8, 8}, {RW, 0, 0x2000, 3, 3, 1}});
    TRegisterBlock& w = table.maps[1]->blocks[1];
    BitSet(w.toWrite, 0);
    w.flags |= kBlockWritePending;
    PollStart(poll);
    // Device 1 times out on its second read chunk: device 0 comes next, then
    // device 1 from its first chunk again, and its write is still to come.
    const std::vector<TSent> expected = {
        {0, kTransRead, 0, 0x0000, 4}, {1, kTransRead, 0, 0x0000, 8}, {1, kTransRead, 0, 0x0008, 8},
        {0, kTransRead, 0, 0x0000, 4}, {1, kTransRead, 0, 0x0000, 8}, {1, kTransRead, 0, 0x0008, 8},
        {1, kTransWrite, 1, 0x2000, 1},
    };
    EXPECT_EQ(Run(7, {2}), expected);
}

TEST_F(PollCycle, WriteOfOneRegisterSendsItsWholeChunk) {
    Add(0, {{RW, 0, 0x0000, 256, 8, 8}});
    TRegisterBlock& b = table.maps[0]->blocks[0];
    BitSet(b.toWrite, 5);
    b.flags |= kBlockWritePending;
    PollStart(poll);
    const std::vector<TSent> expected = {{0, kTransWrite, 0, 0x0000, 8}};
    EXPECT_EQ(Run(3), expected);
    EXPECT_FALSE(PollActive(poll));   // nothing more to do anywhere: idle
}

TEST_F(PollCycle, ReadOnceBlockTimedOutIsReadAgainFromItsStart) {
    Add(0, {{R, 0, 0x7400, 24, 8, 8}});
    table.maps[0]->blocks[0].flags |= kBlockReadOnce;
    PollStart(poll);
    const std::vector<TSent> expected = {
        {0, kTransRead, 0, 0x7400, 8}, {0, kTransRead, 0, 0x7408, 8},
        {0, kTransRead, 0, 0x7400, 8}, {0, kTransRead, 0, 0x7408, 8}, {0, kTransRead, 0, 0x7410, 8},
    };
    EXPECT_EQ(Run(10, {1}), expected);
    EXPECT_FALSE(table.maps[0]->blocks[0].flags & kBlockReadOnce);
    EXPECT_FALSE(PollActive(poll));
}

// A journal of many records read once on demand does not hold the line: a
// visit reads it for three quarters of the time the rest of the round took
// (here the other device's three reads and the device's own read before the
// journal, 40 ms: 30 ms, three journal requests), then the device's cyclic
// read after the journal, and the other device keeps its turn. The device's
// cyclic reads come round less than twice as far apart as without the
// journal, and the next visit goes on where the journal stopped.
TEST_F(PollCycle, ReadOncePassIsSharedOutOverTheRounds) {
    Add(0, {{R, CYC, 0x0000, 4, 4, 4}, {R, 0, 0x7400, 32, 4, 4}, {R, CYC, 0x0600, 2, 2, 2}});
    Add(1, {{R, CYC, 0x0100, 6, 2, 2}});
    table.maps[0]->blocks[1].flags |= kBlockReadOnce;
    PollStart(poll);
    const TSent a = {0, kTransRead, 0, 0x0000, 4}, c = {0, kTransRead, 2, 0x0600, 2};
    const TSent b0 = {1, kTransRead, 0, 0x0100, 2}, b1 = {1, kTransRead, 0, 0x0102, 2}, b2 = {1, kTransRead, 0, 0x0104, 2};
    auto j = [](uint32_t record) { return TSent{0, kTransRead, 1, 0x7400 + 4 * record, 4}; };
    const std::vector<TSent> expected = {
        // The first visit: 10 ms since the start, one journal request.
        a, j(0), c, b0, b1, b2,
        // 40 ms since the device handed on: three journal requests a visit.
        a, j(1), j(2), j(3), c, b0, b1, b2,
        a, j(4), j(5), j(6), c, b0, b1, b2,
        // The pass's last request; the device's blocks after it follow.
        a, j(7), c, b0, b1, b2,
        a, c,
    };
    EXPECT_EQ(Run(int(expected.size())), expected);
    EXPECT_FALSE(table.maps[0]->blocks[1].flags & kBlockReadOnce);
}

// Alone on the line the journal takes turns with the device's own cyclic
// reads (20 ms: a share of 15 ms, one journal request a visit).
TEST_F(PollCycle, ReadOncePassAloneTakesTurnsWithTheCyclicReads) {
    Add(0, {{R, CYC, 0x0000, 4, 4, 4}, {R, CYC, 0x0010, 4, 4, 4}, {R, 0, 0x7400, 12, 4, 4}});
    table.maps[0]->blocks[2].flags |= kBlockReadOnce;
    PollStart(poll);
    const TSent a = {0, kTransRead, 0, 0x0000, 4}, b = {0, kTransRead, 1, 0x0010, 4};
    auto j = [](uint32_t record) { return TSent{0, kTransRead, 2, 0x7400 + 4 * record, 4}; };
    const std::vector<TSent> expected = {a, b, j(0), a, b, j(1), a, b, j(2), a, b, a, b};
    EXPECT_EQ(Run(int(expected.size())), expected);
}

// A command marked while the journal is read goes out after the journal's
// next request, not after the whole journal.
TEST_F(PollCycle, WriteMarkedDuringAReadOncePassGoesOutBetweenItsRequests) {
    Add(0, {{R, 0, 0x7400, 12, 4, 4}, {RW, 0, 0x002D, 2, 2, 2}});
    table.maps[0]->blocks[0].flags |= kBlockReadOnce;
    PollStart(poll);
    std::vector<TSent> out = Run(1);
    TRegisterBlock& w = table.maps[0]->blocks[1];
    BitSet(w.toWrite, 0);
    BitSet(w.toWrite, 1);
    w.flags |= kBlockWritePending;
    const std::vector<TSent> rest = Run(5);
    out.insert(out.end(), rest.begin(), rest.end());
    // 0x7404 was already queued when the command was marked.
    const std::vector<TSent> expected = {
        {0, kTransRead, 0, 0x7400, 4}, {0, kTransRead, 0, 0x7404, 4},
        {0, kTransWrite, 1, 0x002D, 2}, {0, kTransRead, 0, 0x7408, 4},
    };
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(PollActive(poll));
}

// A time-out inside a shared-out pass starts it again at its first request,
// after the device's cyclic reads; a read asked for again during a pass (also
// while one of its requests is under way), and a new start of the cycle, do
// the same.
TEST_F(PollCycle, ReadOncePassStartsAgainAfterATimeoutANewRequestOrANewStart) {
    Add(0, {{R, CYC, 0x0000, 4, 4, 4}, {R, 0, 0x7400, 24, 4, 4}});
    Add(1, {{R, CYC, 0x0100, 6, 2, 2}});
    TRegisterBlock& block = table.maps[0]->blocks[1];
    block.flags |= kBlockReadOnce;
    PollStart(poll);
    const TSent a = {0, kTransRead, 0, 0x0000, 4};
    const TSent b0 = {1, kTransRead, 0, 0x0100, 2}, b1 = {1, kTransRead, 0, 0x0102, 2}, b2 = {1, kTransRead, 0, 0x0104, 2};
    auto j = [](uint32_t record) { return TSent{0, kTransRead, 1, 0x7400 + 4 * record, 4}; };
    // The share of 30 ms: 0x7408 times out, the next visit starts over.
    const std::vector<TSent> timedOut = {a, j(0), b0, b1, b2, a, j(1), j(2), b0, b1, b2, a, j(0)};
    EXPECT_EQ(Run(int(timedOut.size()), {7}), timedOut);
    // 0x7404 is queued; the read asked for again now starts over after it.
    SetBlockReadOnce(block);
    const std::vector<TSent> again = {j(1), j(0), b0};
    EXPECT_EQ(Run(int(again.size())), again);
    // The port closed in the middle of the pass and opened again.
    PollStart(poll);
    const std::vector<TSent> restarted = {a, j(0)};
    EXPECT_EQ(Run(int(restarted.size())), restarted);
}

TEST_F(PollCycle, DeviceWithoutWorkIsPassedOver) {
    // The remote panel has no blocks: outside a firmware transfer it has
    // nothing to do, and the charger goes on being polled.
    Add(0, {{R, CYC, 0x0000, 2, 2, 2}});
    Add(4, {}, true);
    PollStart(poll);
    const std::vector<TSent> expected = {{0, kTransRead, 0, 0, 2}, {0, kTransRead, 0, 0, 2}, {0, kTransRead, 0, 0, 2}};
    EXPECT_EQ(Run(3, {1}), expected);
}

TEST_F(PollCycle, IdleWithoutWorkAndWokenByAMark) {
    Add(4, {}, true);
    PollStart(poll);
    TSent s;
    EXPECT_FALSE(Take(s));
    EXPECT_FALSE(PollActive(poll));
    table.maps[4]->bootLoader->pendingSteps = 0x0001;   // open the boot loader
    PollWake(poll);
    ASSERT_TRUE(Take(s));
    EXPECT_EQ(s.kind, kTransSpecial);
    EXPECT_EQ(table.maps[4]->exchange.commandCode, 35);
}

TEST_F(PollCycle, BootLoaderStepsLowestBitFirst) {
    Add(4, {}, true);
    table.maps[4]->bootLoader->pendingSteps = (1u << 0) | (1u << 5);
    PollStart(poll);
    std::vector<int> codes;
    TSent s;
    while (Take(s)) {
        codes.push_back(table.maps[4]->exchange.commandCode);
        PollNextAfterReply(poll);
    }
    EXPECT_EQ(codes, (std::vector<int>{35, 32}));
}

TEST_F(PollCycle, BlockTransferSendsEveryBlockOfTheImage) {
    Add(4, {}, true);
    TBootLoaderSession& s = *table.maps[4]->bootLoader;
    s.startAddress = 0x8000;
    s.words = 150;
    s.wordsPerBlock = 64;
    s.blockCount = 3;
    s.pendingSteps = 1u << 7;
    PollStart(poll);
    const std::vector<TSent> expected = {
        {4, kTransSpecial, 15, 0x8000, 64}, {4, kTransSpecial, 15, 0x8040, 64}, {4, kTransSpecial, 15, 0x8080, 22}};
    EXPECT_EQ(Run(5), expected);
}

TEST_F(PollCycle, MarkMadeWhileAChunkWasInFlightIsNotLost) {
    Add(0, {{RW, 0, 0x0000, 16, 8, 8}});
    TRegisterBlock& b = table.maps[0]->blocks[0];
    BitSet(b.toWrite, 1);
    BitSet(b.toWrite, 9);
    b.flags |= kBlockWritePending;
    PollStart(poll);
    TSent s;
    ASSERT_TRUE(Take(s));          // chunk 0 in flight
    BitSet(b.toWrite, 2);          // the user marks chunk 0 again meanwhile
    PollNextAfterReply(poll);
    ASSERT_TRUE(Take(s));
    EXPECT_EQ(s.first, 8u);        // chunk 1
    PollNextAfterReply(poll);
    ASSERT_TRUE(Take(s));
    EXPECT_EQ(s.first, 0u);        // chunk 0 again, with the newer mark
    EXPECT_EQ(s.kind, kTransWrite);
}

TEST_F(PollCycle, PendingFlagWithoutMarksHoldsNothingUp) {
    Add(0, {{RW, 0, 0x0000, 4, 4, 4}, {RW, 0, 0x0100, 4, 4, 4}});
    auto& blocks = table.maps[0]->blocks;
    blocks[0].flags |= kBlockWritePending;   // nothing marked in it
    blocks[1].flags |= kBlockWritePending;
    BitSet(blocks[1].toWrite, 0);
    PollStart(poll);
    const std::vector<TSent> expected = {{0, kTransWrite, 1, 0x0100, 4}};
    EXPECT_EQ(Run(3), expected);
    EXPECT_FALSE(blocks[0].flags & kBlockWritePending);
}

TEST_F(PollCycle, NoEnabledDeviceQueuesNothing) {
    Add(0, {{R, CYC, 0, 2, 2, 2}});
    RegisterMapSetEnabled(table.maps[0].get(), false);
    PollStart(poll);
    TSent s;
    EXPECT_FALSE(Take(s));
    EXPECT_FALSE(PollActive(poll));
}

}  // namespace
}  // namespace kelvora
