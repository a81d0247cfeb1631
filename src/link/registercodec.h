// Register codec: raw 16-bit register words <-> typed register images, and
// the display texts of register values.
//
// A register image is an array of 16-bit slots indexed like the block's
// registers. A 32-bit value occupies the slots of its two registers, stored as
// one host-order 32-bit integer beginning at the slot of the first register;
// it is converted at the second register of the pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <QString>

#include "link/registermap.h"

namespace kelvora {

// Transfer codes (descriptor field 3): how a register's words map into the
// image. Codes 0 to 2 and 20 and above convert nothing.
enum TTransferCode : uint16_t {
    kXferPairFirst = 3,            // lower register of a 32-bit pair: converted with the next one
    kXferCopy = 4,                 // 16-bit, as is
    kXferSwap = 5,                 // 16-bit, its two bytes swapped
    kXferCopySigned = 6,           // 16-bit, as is (signed group)
    kXferSwapSigned = 7,           // 16-bit, bytes swapped (signed group)
    // 32-bit codes, converted at the upper register of the pair: three groups
    // (8..11, 12..15, 16..19) of the same four word orders.
    kXferPairGroupFirst = 8,
    kXferPairLowFirst = 9,         // low word in the lower register
    kXferPairLowFirstSigned = 13,  // the same in the signed group
    kXferPairGroupLast = 19,
};

// Value types (descriptor field 4).
enum TValueType : uint16_t {
    kTypePairFirst = 0, kTypeU16 = 1, kTypeS16 = 2, kTypeU32 = 3, kTypeS32 = 4,
    kType32 = 5, kType64 = 6,
};

// ---------------------------------------------------------------------------
// Descriptor rows. Every device writes its tables with these: a row format
// (transfer code, value type, decimals) per register, the address and index
// coming from the register's place in its block.

struct TRowFormat {
    uint16_t transferCode;
    uint16_t valueType;
    uint16_t decimals;
};

// The formats of the device tables. A 32-bit value spans two registers with
// its low word in the lower one: that register's row is PairFirst, the upper
// register's row (U32 or S32) converts the pair.
namespace rowformat {
constexpr TRowFormat PairFirst(uint16_t decimals = 0) { return {kXferPairFirst, kTypePairFirst, decimals}; }
constexpr TRowFormat U16(uint16_t decimals = 0) { return {kXferCopy, kTypeU16, decimals}; }
constexpr TRowFormat S16(uint16_t decimals = 0) { return {kXferCopySigned, kTypeS16, decimals}; }
constexpr TRowFormat U32(uint16_t decimals = 0) { return {kXferPairLowFirst, kTypeU32, decimals}; }
constexpr TRowFormat S32(uint16_t decimals = 0) { return {kXferPairLowFirstSigned, kTypeS32, decimals}; }
}  // namespace rowformat

constexpr TRegisterDescriptor DescriptorRow(uint16_t address, uint16_t index, TRowFormat format) {
    return {address, index, format.transferCode, format.valueType, format.decimals};
}

// Rows of a block register by register: row i describes register first + i
// (index firstIndex + i). Every row starts as U16 without decimals; Set and
// Pair change the rows that differ, by their position in the block.
template <size_t N>
struct TDescriptorRows {
    std::array<TRegisterDescriptor, N> rows{};

    constexpr explicit TDescriptorRows(uint16_t first, uint16_t firstIndex = 0) {
        for (size_t i = 0; i < N; ++i)
            rows[i] = DescriptorRow(uint16_t(first + i), uint16_t(firstIndex + i), rowformat::U16());
    }
    // Row i takes formats[i].
    constexpr TDescriptorRows(uint16_t first, const TRowFormat (&formats)[N]) : TDescriptorRows(first) {
        for (size_t i = 0; i < N; ++i) Set(i, formats[i]);
    }
    constexpr TDescriptorRows& Set(size_t at, TRowFormat format) {
        rows[at] = DescriptorRow(rows[at].address, rows[at].index, format);
        return *this;
    }
    constexpr TDescriptorRows& Set(std::initializer_list<size_t> at, TRowFormat format) {
        for (size_t i : at) Set(i, format);
        return *this;
    }
    // Rows from..to (both included).
    constexpr TDescriptorRows& SetRange(size_t from, size_t to, TRowFormat format) {
        for (size_t i = from; i <= to; ++i) Set(i, format);
        return *this;
    }
    // 32-bit pairs given by their lower register: that row `lower`, the
    // next one `upper` (U32 or S32).
    constexpr TDescriptorRows& Pair(std::initializer_list<size_t> lowAt, TRowFormat upper,
                                    TRowFormat lower = rowformat::PairFirst()) {
        for (size_t i : lowAt) {
            Set(i, lower);
            Set(i + 1, upper);
        }
        return *this;
    }
};

// The rows of a literal list of formats, register first + i at index i.
template <size_t N>
constexpr std::array<TRegisterDescriptor, N> DescriptorRows(uint16_t first, const TRowFormat (&formats)[N]) {
    return TDescriptorRows<N>(first, formats).rows;
}

// One row per register of a block from a pattern: the `lead` rows for the
// first registers, then the `repeat` rows over and over (journals, cells).
template <size_t N, size_t A, size_t B>
constexpr std::array<TRegisterDescriptor, N> ExpandRows(const std::array<TRegisterDescriptor, A>& lead,
                                                        const std::array<TRegisterDescriptor, B>& repeat) {
    static_assert(B > 0);
    std::array<TRegisterDescriptor, N> rows{};
    for (size_t i = 0; i < N; ++i) rows[i] = i < A ? lead[i] : repeat[(i - A) % B];
    return rows;
}

extern const char* const DecimalFormatPatterns[9];

// All functions take the whole array and the register index, so that a 32-bit
// or 64-bit conversion near the start or end of a block never reaches outside
// it (it does nothing instead).
bool DecodeRegister(const uint16_t* words, size_t count, size_t i,
                    const TRegisterDescriptor& row, uint16_t* image);
void EncodeRegister(uint16_t* words, size_t count, size_t i,
                    const TRegisterDescriptor& row, const uint16_t* image);
bool GetRegisterValue(const uint16_t* image, size_t count, size_t i,
                      const TRegisterDescriptor& row, uint64_t& value);
bool SetRegisterValue(uint64_t value, const TRegisterDescriptor& row,
                      uint16_t* image, size_t count, size_t i);

// Display texts: value / 10^decimals with exactly that many decimals and the
// decimal separator of the user's locale (QLocale()), no group separator.
QString RegisterValueText(const uint16_t* image, size_t count, size_t i,
                          const TRegisterDescriptor& row);
// What RegisterValueText's text is made of (the value, its type and
// decimals, the locale's separator: DecimalSeparatorKey(), taken once for
// many registers), packed: two equal keys give the same text, so a shown
// text whose key did not change need not be made again. Never 0.
uint64_t DecimalSeparatorKey();
uint64_t RegisterValueTextKey(const uint16_t* image, size_t count, size_t i,
                              const TRegisterDescriptor& row, uint64_t separatorKey);
QString UnsignedScaledText(uint32_t value, unsigned decimals);
QString SignedScaledText(int32_t value, unsigned decimals);
double UnsignedScaledValue(uint32_t value, unsigned decimals);
double SignedScaledValue(int32_t value, unsigned decimals);

bool BitmapOr(uint8_t* target, const uint8_t* source, size_t bytes);
bool BitmapClear(uint8_t* bitmap, size_t bytes);
bool SetBlockWritePending(TRegisterBlock& block);
bool SetBlockReadOnce(TRegisterBlock& block);
bool CopyRegisters(const uint16_t* source, uint16_t* target, size_t count);

}  // namespace kelvora
