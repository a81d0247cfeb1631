// Register codec: raw 16-bit register words <-> typed register images, and
// the display texts of register values.
//
// A register image is an array of 16-bit slots indexed like the block's
// registers. A 32-bit value occupies the slots of its two registers, stored as
// one host-order 32-bit integer beginning at the slot of the first register;
// it is converted at the second register of the pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

#include "link/registermap.h"

namespace kelvora {

// Transfer codes (descriptor field 3) and value types (field 4).
enum TValueType : uint16_t {
    kTypePairFirst = 0, kTypeU16 = 1, kTypeS16 = 2, kTypeU32 = 3, kTypeS32 = 4,
    kType32 = 5, kType64 = 6,
};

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
