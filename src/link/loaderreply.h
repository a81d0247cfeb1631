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

// A reply buffer shorter than the image is taken as far as it goes.
template <size_t N>
void DecodeLoaderReply(const std::vector<uint16_t>& reply, const TRegisterDescriptor (&rows)[N],
                       std::array<uint16_t, N>& image) {
    const size_t count = std::min(reply.size(), N);
    for (size_t i = 0; i < count; ++i) DecodeRegister(reply.data(), count, i, rows[i], image.data());
}

}  // namespace kelvora
