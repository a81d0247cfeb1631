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
    uint16_t transferCode;
    uint16_t valueType;
    uint16_t decimals;
};

// The first (low) register of a 32-bit pair: converts nothing by itself.
constexpr TRowLayout L(const char* name) { return {name, 3, kTypePairFirst, 0}; }
constexpr TRowLayout U16(const char* name, uint16_t decimals = 0) { return {name, 4, kTypeU16, decimals}; }
constexpr TRowLayout S16(const char* name, uint16_t decimals = 0) { return {name, 6, kTypeS16, decimals}; }
// The second register of a pair: converts the whole pair, low half first.
constexpr TRowLayout U32(const char* name, uint16_t decimals = 0) { return {name, 9, kTypeU32, decimals}; }
constexpr TRowLayout S32(const char* name, uint16_t decimals = 0) { return {name, 13, kTypeS32, decimals}; }

constexpr TRegisterDescriptor Row(uint16_t address, uint16_t index, const TRowLayout& layout) {
    return {address, index, layout.transferCode, layout.valueType, layout.decimals};
}

// Row i describes register first + i with index i.
template <size_t N>
constexpr std::array<TRegisterDescriptor, N> Rows(uint16_t first, const TRowLayout (&layout)[N]) {
    std::array<TRegisterDescriptor, N> rows{};
    for (size_t i = 0; i < N; ++i) rows[i] = Row(uint16_t(first + i), uint16_t(i), layout[i]);
    return rows;
}

// One row per register of a block for the framework's decoders, made from a
// pattern: `lead` rows for the first registers, then `repeat` over and over.
template <size_t N, size_t A, size_t B>
constexpr std::array<TRegisterDescriptor, N> Expand(const std::array<TRegisterDescriptor, A>& lead,
                                                    const std::array<TRegisterDescriptor, B>& repeat) {
    static_assert(B > 0);
    std::array<TRegisterDescriptor, N> rows{};
    for (size_t i = 0; i < N; ++i) rows[i] = i < A ? lead[i] : repeat[(i - A) % B];
    return rows;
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
    for (const TRowLayout& s : layout) n += s.valueType != kTypePairFirst;
    return n;
}

template <size_t N>
void AppendNames(QStringList& list, const TRowLayout (&layout)[N]) {
    for (const TRowLayout& s : layout) list << QString::fromLatin1(s.name);
}

}  // namespace kelvora::cellrows
