// A device unit on the bench, without a wire: the device table, the request
// ring, the poll cycle and the dispatcher, the unit's map in its slot, and
// (for a fixture) its data record, panel state, services and slot handler.
// Each queued request is built into its frame as the port thread builds it,
// answered by a simulated device (or left unanswered) and dispatched to the
// handler of its slot. Also the pieces the register-model tests share:
// registers put into a block as a reply brings them, reads and answers
// carried out on a map, request frames in hex.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/ups/trnbundle.h"
#include "devsim/nowire.h"
#include "devsim/simdevice.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/registercodec.h"
#include "link/registermap.h"
#include "link/requestring.h"
#include "link/rtuframe.h"
#include "testutil.h"

namespace kelvora::test {

// ---------------------------------------------------------------------------
// The bus without a wire.

struct TNoWireBench {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TDispatcher dispatcher;
    // Answers the frames of its address; none: every request times out.
    std::shared_ptr<devsim::SimDevice> device;
    std::vector<std::string> sent;   // request frames, hex with CRC

    // A table of `slotCount` slots, none with a map or a handler yet.
    explicit TNoWireBench(uint16_t slotCount) {
        DeviceTableCreate(table, slotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        // No time passes on a bus without a wire: a read-once pass (a
        // journal) that shares the line by time then runs whole, request
        // after request, as it does on an idle line.
        poll.now = [] { return TPollCycle::TClock::time_point{std::chrono::seconds(1)}; };
        DispatcherCreate(dispatcher, table);
    }
    TNoWireBench(const TNoWireBench&) = delete;
    TNoWireBench& operator=(const TNoWireBench&) = delete;

    // One transaction: false when nothing was queued (or no frame could be
    // built). Unless `deliver` is false the device answers the frame.
    bool Step(bool deliver = true) {
        const auto ex = devsim::NoWireRequest(
            ring,
            [&](const devsim::Frame& f) -> std::optional<devsim::Frame> {
                if (!deliver || !device || device->Address() != f[0]) return std::nullopt;
                return device->Answer(f);
            },
            [this](TDeviceRegisterMap&) { AfterTransmit(dispatcher); });
        if (!ex.map || ex.request.empty()) return false;
        sent.push_back(Hex(ex.request));
        DispatchReply(dispatcher, ex.accepted);
        devsim::NoWireAdvance(poll, ex);
        return true;
    }

    // Up to n transactions, polling started first if it is not running;
    // returns how many ran (fewer when the cycle went idle).
    int Run(size_t n, bool deliver = true) {
        if (!PollActive(poll)) PollStart(poll);
        int done = 0;
        while (size_t(done) < n && Step(deliver)) ++done;
        return done;
    }
};

// The device units on the bench: each device's own records, whose profile
// row gives the slot, the default address, the map's block table and the
// unit's routines; a fixture also builds the records themselves (data
// record bound to the panel state and unavailable, slot handler).

using TFerrantUnit = TFerrantRecords;
using TVk5170Unit = TVk5170Records;
using TBmsUnit = TBmsRecords;
using TBmsv4Unit = TBmsv4Records;
using TTrnUnit = TTrnRecords;

// ---------------------------------------------------------------------------
// The unit on the bench: its map created in its slot and enabled; with
// TSimulated::Blocks a simulated device at the same address that holds the
// unit's blocks and nothing else answers.

enum class TSimulated { None, Blocks };

template <class TUnit>
struct TDeviceBench : TNoWireBench {
    static constexpr const TDeviceProfile& kProfile = TUnit::kProfile;
    static constexpr uint16_t kSlot = kProfile.slot;

    explicit TDeviceBench(TSimulated simulated = TSimulated::None, uint8_t address = uint8_t(kProfile.defaultAddress))
        : TNoWireBench(kSlot + 1) {
        EXPECT_TRUE(UnitCreate(kProfile, table.maps[kSlot], address));
        UnitSetEnabled(kProfile, table.maps[kSlot].get(), true);
        if (simulated == TSimulated::Blocks) {
            device = std::make_shared<devsim::SimDevice>(address);
            device->AddBlocks(kProfile.blocks.data(), uint16_t(kProfile.blocks.size()));
        }
    }

    TRegisterMapRef& MapSlot() { return table.maps[kSlot]; }
    TDeviceRegisterMap& Map() { return *table.maps[kSlot]; }
    TRegisterBlock& Block(uint16_t block) { return Map().blocks[block]; }
    // The slot handler the dispatcher calls for the unit (none: nobody).
    void SetHandler(TSlotHandler* handler) { dispatcher.handlers[kSlot] = handler; }
};

// The unit with its records as the device table builds them: the data
// record bound to the panel state and unavailable, the services and the
// slot handler, which the dispatcher calls.
template <class TUnit>
struct TDeviceFixture : TDeviceBench<TUnit> {
    TDispatchServices services;
    TUnit records;
    decltype(records.data)& data = records.data;
    decltype(records.panel)& panel = records.panel;
    decltype(&records.slot) slot = &records.slot;

    explicit TDeviceFixture(TSimulated simulated = TSimulated::None,
                            uint8_t address = uint8_t(TUnit::kProfile.defaultAddress))
        : TDeviceBench<TUnit>(simulated, address), records(this->MapSlot(), services) {
        records.Bind();
        this->SetHandler(slot);
    }
};

// ---------------------------------------------------------------------------
// Transactions on a map without the poll cycle.

// Registers as a reply of the block would bring them: values read and
// received bits, without a frame.
inline void Receive(TDeviceRegisterMap& map, uint16_t block, uint16_t from, uint16_t to,
                    uint16_t (*value)(uint16_t)) {
    map.currentBlock = block;
    TRegisterBlock& b = map.blocks[block];
    for (uint16_t i = from; i < to; ++i) {
        b.valuesRead[i] = value(i);
        BitSet(b.received, i);
    }
}

// Every register of the blocks answered once, in the given order, as in a
// first whole round since the port opened: the values already in the read
// arrays are the ones that arrive.
inline void ReadWhole(TDeviceRegisterMap& map, TSlotHandler& slot, std::initializer_list<uint16_t> blocks) {
    for (uint16_t block : blocks) {
        map.transactionKind = kTransRead;
        map.currentBlock = block;
        map.exchange.exceptionCode = 0;
        TRegisterBlock& b = map.blocks[block];
        for (uint16_t i = 0; i < b.count; ++i) BitSet(b.received, i);
        KeepArrivals(map, true);   // the dispatch's arrival record
        slot.ReadDone(map, true);
    }
}

// The exchange's link flag as the port thread leaves it.
inline void SetNoLink(TDeviceRegisterMap& map, bool noLink) {
    if (noLink)
        map.exchange.flags |= kExchNoLink;
    else
        map.exchange.flags &= uint8_t(~kExchNoLink);
}

inline TFrameBuffer Buffer(const std::vector<uint8_t>& bytes) {
    TFrameBuffer f;
    for (uint8_t b : bytes) f.data[f.length++] = b;
    return f;
}

// Puts a read of the block's registers [first, first + count) in flight.
inline void StartRead(TDeviceRegisterMap& map, uint16_t block, uint16_t first, uint16_t count) {
    map.transactionKind = kTransRead;
    map.currentBlock = block;
    map.exchange.commandCode = kCmdReadRegisters;
    map.exchange.firstRegister = first;
    map.exchange.registerCount = count;
    TFrameBuffer request;
    BuildRequest(map, request);
}

// The device's answer to the read in flight: the words, big-endian.
inline bool AnswerRead(TDeviceRegisterMap& map, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> reply{map.address, 0x03, uint8_t(2 * words.size())};
    for (uint16_t w : words) {
        reply.push_back(uint8_t(w >> 8));
        reply.push_back(uint8_t(w & 0xFF));
    }
    const bool accepted = ParseReply(map, Buffer(WithCrc(reply)));
    CountNoReply(0, map);
    return accepted;
}

// An exception reply to the request in flight.
inline bool AnswerException(TDeviceRegisterMap& map, uint8_t function, uint8_t code) {
    const bool accepted = ParseReply(map, Buffer(WithCrc({map.address, uint8_t(function | 0x80), code})));
    CountNoReply(0, map);
    return accepted;
}

inline void TimeOut(TDeviceRegisterMap& map) {
    map.exchange.flags &= uint8_t(~kExchInFlight);
    CountNoReply(1, map);
}

// ---------------------------------------------------------------------------
// Decoding checked as text.

// Raw registers on the device and the text their decoded value gives with
// the register's descriptor row: types, word order of pairs, decimals.
struct TDecodeCase {
    const char* name;
    uint16_t table;   // descriptor table of the value (the earlier model: its block)
    uint16_t reg;
    std::vector<uint16_t> words;
    uint16_t index;   // the value's word in the table's read image
    const char* text;
};

// The read image a descriptor table describes: its first word and size.
using TImageOf = std::function<std::pair<const uint16_t*, size_t>(uint16_t table)>;

inline void PutOnDevice(devsim::SimDevice& device, std::span<const TDecodeCase> cases) {
    for (const TDecodeCase& c : cases) ASSERT_TRUE(device.SetRegisters(c.reg, c.words)) << c.name;
}

// A table of a single row describes every word of its image alike.
inline void ExpectDecodedTexts(std::span<const TDecodeCase> cases,
                               std::span<const std::span<const TRegisterDescriptor>> tables,
                               const TImageOf& imageOf) {
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = tables[c.table];
        const TRegisterDescriptor& row = rows.size() == 1 ? rows[0] : rows[c.index];
        const auto [image, size] = imageOf(c.table);
        EXPECT_EQ(RegisterValueText(image, size, c.index, row).toStdString(), c.text);
    }
}

// ---------------------------------------------------------------------------
// Frames, hex with CRC (by the tests' own code).

inline std::string Frame(std::initializer_list<int> bytes) { return Hex(WithCrc(Bytes(bytes))); }

inline std::string ReadFrameHex(uint8_t address, uint16_t first, uint16_t count) {
    return Hex(WithCrc(Bytes({address, 0x03, first >> 8, first & 0xFF, count >> 8, count & 0xFF})));
}

// The UPS's requests of one pass over its cyclic blocks, in order: block 0
// in one request, blocks 1 to 4 eight registers at a time, blocks 5 and 6
// whole.
inline std::vector<std::string> UpsPollPassFrames(uint8_t address) {
    std::vector<std::string> out{ReadFrameHex(address, 0x0000, 13)};
    for (uint16_t k = 0; k < 8; ++k) out.push_back(ReadFrameHex(address, uint16_t(0x0A00 + 8 * k), 8));
    for (uint16_t base : {0x3800, 0x3900, 0x3A00})
        for (uint16_t k = 0; k < 19; ++k) out.push_back(ReadFrameHex(address, uint16_t(base + 8 * k), 8));
    out.push_back(ReadFrameHex(address, 0x3B00, 8));
    out.push_back(ReadFrameHex(address, 0x2000, 3));
    return out;
}

}  // namespace kelvora::test
