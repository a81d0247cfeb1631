// Boot-loader replies of the devices that have a boot loader: the session's
// reply buffer of a step converted into the data record's image, register by
// register with the step's rows. The whole buffer is taken (no bitmaps).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/registermap.h"
#include "link/registercodec.h"

namespace kelvora {

// Rows of the boot-loader replies, the same for every device that has a boot
// loader. Descriptor: eight 16-bit words. CPU information: two 16-bit words,
// two 32-bit pairs (words 2-3 and 4-5, the lower register the low half),
// five 16-bit words. Program information (registers 0x1098 on): four 32-bit
// pairs, then ten 16-bit words.
inline constexpr auto kLoaderDescriptorRows = TDescriptorRows<8>(0).rows;
inline constexpr auto kLoaderCpuInfoRows = TDescriptorRows<11>(0).Pair({2, 4}, rowformat::U32()).rows;
inline constexpr auto kLoaderProgramInfoRows =
    TDescriptorRows<18>(0x1098).Pair({0, 2, 4, 6}, rowformat::U32()).rows;

// A reply buffer shorter than the image is taken as far as it goes.
inline void DecodeLoaderReply(const std::vector<uint16_t>& reply, const TRegisterDescriptor* rows,
                              uint16_t* image, size_t words) {
    const size_t count = std::min(reply.size(), words);
    for (size_t i = 0; i < count; ++i) DecodeRegister(reply.data(), count, i, rows[i], image);
}

template <size_t N>
void DecodeLoaderReply(const std::vector<uint16_t>& reply, const TRegisterDescriptor (&rows)[N],
                       std::array<uint16_t, N>& image) {
    DecodeLoaderReply(reply, rows, image.data(), N);
}

template <size_t N>
void DecodeLoaderReply(const std::vector<uint16_t>& reply, const std::array<TRegisterDescriptor, N>& rows,
                       std::array<uint16_t, N>& image) {
    DecodeLoaderReply(reply, rows.data(), image.data(), N);
}

}  // namespace kelvora
