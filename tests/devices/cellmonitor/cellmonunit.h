// Pieces shared by the register-model tests of both cell monitor models:
// registers put into a block as a reply would bring them, the link flag of
// the exchange, and raw registers on the simulated device checked against the
// text their decoded value gives.
#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/simdevice.h"
#include "link/registermap.h"
#include "link/registercodec.h"

namespace kelvora::test {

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

// The exchange's link flag as the port thread leaves it.
inline void SetNoLink(TDeviceRegisterMap& map, bool noLink) {
    if (noLink)
        map.exchange.flags |= kExchNoLink;
    else
        map.exchange.flags &= uint8_t(~kExchNoLink);
}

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

}  // namespace kelvora::test
