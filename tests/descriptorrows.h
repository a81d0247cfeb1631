// Descriptor rows of a register model checked against a register list written
// out in the devices' notation: "L" the first (low) register of a 32-bit pair
// (transfer code 3, type 0), "u16" code 4, "s16" code 6, "u32" code 9 and
// "s32" code 13 (the second register of a pair, converting the whole pair);
// a suffix "/n" n decimals, none 0; a suffix "*k" k such rows one after the
// other ("u16/3*2" is "u16/3 u16/3").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "link/registercodec.h"
#include "link/registermap.h"

namespace kelvora::test {

// Where the rows point: row i at register first + i with index i, or every
// row at register first with index 0 (the formats of one register).
enum class TRowAddresses { kConsecutive, kOneRegister };

inline void ExpectDescriptorRows(std::span<const TRegisterDescriptor> d, uint16_t first, std::string_view list,
                                 TRowAddresses addresses = TRowAddresses::kConsecutive) {
    struct TKind { std::string_view name; uint16_t code, type; };
    constexpr TKind kKinds[] = {{"L", 3, kTypePairFirst}, {"u16", 4, kTypeU16}, {"s16", 6, kTypeS16},
                                {"u32", 9, kTypeU32},     {"s32", 13, kTypeS32}};
    struct TRow { const TKind* kind; uint16_t decimals; std::string text; };
    std::vector<TRow> rows;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view token = list.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        const size_t star = token.find('*');
        const std::string_view row = token.substr(0, star);
        const size_t slash = row.find('/');
        TRow r{nullptr, 0, std::string(row)};
        for (const TKind& k : kKinds)
            if (row.substr(0, slash) == k.name) r.kind = &k;
        ASSERT_NE(r.kind, nullptr) << "unknown row \"" << token << "\"";
        if (slash != std::string_view::npos) r.decimals = uint16_t(std::stoi(std::string(row.substr(slash + 1))));
        const int repeat = star == std::string_view::npos ? 1 : std::stoi(std::string(token.substr(star + 1)));
        for (int k = 0; k < repeat; ++k) rows.push_back(r);
    }
    ASSERT_EQ(d.size(), rows.size());
    const bool one = addresses == TRowAddresses::kOneRegister;
    for (uint16_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << " " << rows[i].text);
        EXPECT_EQ(d[i].address, one ? first : first + i);
        EXPECT_EQ(d[i].index, one ? 0 : i);
        EXPECT_EQ(d[i].transferCode, rows[i].kind->code);
        EXPECT_EQ(d[i].valueType, rows[i].kind->type);
        EXPECT_EQ(d[i].decimals, rows[i].decimals);
    }
}

}  // namespace kelvora::test
