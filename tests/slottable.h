// A test's table of one value per slot of the program, in slot order, for
// values a test writes out: a table that misses a row, or has one too
// many, does not compile, so a device added to the rows adds its value
// where a test expects one.
#pragma once

#include <array>
#include <cstddef>

#include "devicerows/devicerows.h"

namespace kelvora::test {

template <class T, size_t N>
constexpr std::array<T, kSlotCount> PerSlot(const T (&values)[N]) {
    static_assert(N == kSlotCount, "one value for every slot of the program");
    std::array<T, kSlotCount> table{};
    for (size_t i = 0; i < N; ++i) table[i] = values[i];
    return table;
}

}  // namespace kelvora::test
