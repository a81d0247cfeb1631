/*
 * Computes the CRC bit by bit without a table, and appends or checks it as the last two bytes of a
 * frame.
 */
#include "devsim/crc.h"

namespace kelvora::devsim {

uint16_t Crc16(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0xA001u) : uint16_t(crc >> 1);
    }
    return crc;
}

void AppendCrc(Frame& frame) {
    const uint16_t crc = Crc16(frame);
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
}

Frame WithCrc(Frame frame) {
    AppendCrc(frame);
    return frame;
}

bool CrcValid(const uint8_t* bytes, size_t length) {
    // Tested before the subtraction, which for an unsigned length of 0 or 1 would wrap to a huge
    // count.
    if (length < 3) return false;
    const uint16_t crc = Crc16(bytes, length - 2);
    return bytes[length - 2] == uint8_t(crc & 0xFF) && bytes[length - 1] == uint8_t(crc >> 8);
}

}  // namespace kelvora::devsim
