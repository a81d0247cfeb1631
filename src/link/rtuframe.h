// Modbus RTU frames of the master: CRC-16/MODBUS, the read (0x03) and write
// (0x10) requests, the reply parser and the no-reply count of each device.
// Runs on the port thread, under RegisterMapLock().
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

constexpr uint16_t kFrameCapacity = 256;

struct TFrameBuffer {
    uint8_t data[kFrameCapacity] = {};
    uint16_t length = 0;
    uint16_t capacity = kFrameCapacity;
};

void ResetFrameBuffers(TFrameBuffer* buffers, size_t n);
// Appends bytes; what does not fit into the capacity is dropped.
void AppendFrameBytes(TFrameBuffer& frame, const uint8_t* bytes, size_t n);

uint16_t Crc16Modbus(const uint8_t* bytes, size_t length);
bool CheckFrameCrc(const uint8_t* frame, size_t length);

void BuildReadRequest(uint8_t address, uint16_t first, uint16_t count, TFrameBuffer& frame);
// Values from block.valuesToWrite at (first - block.firstRegister). Moves the
// registers sent from toWrite into sending and clears their acknowledged bits.
// Returns false (frame empty) when the range lies outside the block.
bool BuildWriteRequest(uint8_t address, uint16_t first, uint16_t count, TFrameBuffer& frame,
                       TRegisterBlock& block);
void StoreReadReply(uint8_t exception, uint16_t first, uint16_t count,
                    const TFrameBuffer& frame, TRegisterBlock& block);
void StoreWriteReply(uint8_t exception, uint16_t first, uint16_t count,
                     const TFrameBuffer& frame, TRegisterBlock& block);
// A write that got no accepted reply: its registers go back into toWrite.
void RestoreUnacknowledgedWrite(TRegisterBlock& block);
// The same for the map's transaction when it is a write (of its current
// block); any other transaction is left alone.
void RestoreUnacknowledgedWrite(TDeviceRegisterMap& map);

// Boot-loader frames plug in here by command code (26, 32..37).
using TSpecialBuilder = bool (*)(TDeviceRegisterMap& map, TFrameBuffer& frame);
using TSpecialParser = bool (*)(TDeviceRegisterMap& map, const TFrameBuffer& frame);
void SetBootLoaderFrameHandlers(TSpecialBuilder build, TSpecialParser parse);

// Builds the request of the map's exchange and sets its in-flight bit.
// False when the command code has no frame (nothing to send).
bool BuildRequest(TDeviceRegisterMap& map, TFrameBuffer& frame);
// A register request's reply answers it (address and CRC checked apart):
// a read reply carries the read's function, a byte count of twice its
// quantity and exactly those bytes; a write acknowledgement echoes the
// write's function, start and quantity (8 bytes); or the request's function
// with bit 7 set and one exception code other than 0 (5 bytes). False for
// every other frame and for a boot-loader step (its own parser judges it).
bool ReplyAnswersRequest(const TRegisterExchange& exchange, const TFrameBuffer& frame);
// Accepts and applies a reply for the map; false when it is not accepted:
// another address, a bad CRC, no request in flight, or a register request
// the frame does not answer (ReplyAnswersRequest).
bool ParseReply(TDeviceRegisterMap& map, const TFrameBuffer& frame);
// flag 0 after a frame that ended within the reply wait, 1 after a time-out.
void CountNoReply(int flag, TDeviceRegisterMap& map);

}  // namespace kelvora
