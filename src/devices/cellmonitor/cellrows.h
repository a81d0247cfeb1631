// Building blocks of the cell monitors' descriptor tables: a register row is
// written as its name and format, the address and index come from its place
// in the block. Internal to the two cell-monitor units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QStringList>

#include "link/registermap.h"
#include "link/registercodec.h"

namespace kelvora::cellrows {

struct TRowLayout {
    const char* name;
    TRowFormat format;
};

// The first (low) register of a 32-bit pair: converts nothing by itself.
constexpr TRowLayout L(const char* name) { return {name, rowformat::PairFirst()}; }
constexpr TRowLayout U16(const char* name, uint16_t decimals = 0) { return {name, rowformat::U16(decimals)}; }
constexpr TRowLayout S16(const char* name, uint16_t decimals = 0) { return {name, rowformat::S16(decimals)}; }
// The second register of a pair: converts the whole pair, low half first.
constexpr TRowLayout U32(const char* name, uint16_t decimals = 0) { return {name, rowformat::U32(decimals)}; }
constexpr TRowLayout S32(const char* name, uint16_t decimals = 0) { return {name, rowformat::S32(decimals)}; }

constexpr TRegisterDescriptor Row(uint16_t address, uint16_t index, const TRowLayout& layout) {
    return DescriptorRow(address, index, layout.format);
}

// Row i describes register first + i with index i.
template <size_t N>
constexpr std::array<TRegisterDescriptor, N> Rows(uint16_t first, const TRowLayout (&layout)[N]) {
    TDescriptorRows<N> rows(first);
    for (size_t i = 0; i < N; ++i) rows.Set(i, layout[i].format);
    return rows.rows;
}

template <size_t N>
constexpr int IndexOf(const TRowLayout (&layout)[N], std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == layout[i].name) return int(i);
    return -1;
}

template <size_t N>
constexpr size_t ValueRows(const TRowLayout (&layout)[N]) {
    size_t n = 0;
    for (const TRowLayout& s : layout) n += s.format.valueType != kTypePairFirst;
    return n;
}

template <size_t N>
void AppendNames(QStringList& list, const TRowLayout (&layout)[N]) {
    for (const TRowLayout& s : layout) list << QString::fromLatin1(s.name);
}

}  // namespace kelvora::cellrows
