// CRC-16/MODBUS of the simulated line.
//
// Kept inside devsim on purpose: the simulator checks the program's frames
// with its own implementation, so a mistake in one of them shows on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora::devsim {

using Frame = std::vector<uint8_t>;

// Polynomial 0xA001 (reflected 0x8005), initial value 0xFFFF, no final xor.
uint16_t Crc16(const uint8_t* bytes, size_t length);
inline uint16_t Crc16(const Frame& bytes) { return Crc16(bytes.data(), bytes.size()); }

// Appends the CRC of the frame, low byte first, as it goes on the wire.
void AppendCrc(Frame& frame);
Frame WithCrc(Frame frame);

// True when the frame (at least three bytes) ends with its correct CRC.
bool CrcValid(const uint8_t* bytes, size_t length);
inline bool CrcValid(const Frame& frame) { return CrcValid(frame.data(), frame.size()); }

}  // namespace kelvora::devsim
