// Helpers of the UPS tests: the frames of one poll pass, and read or write
// transactions carried out on a map without a wire (the request is built and
// the reply parsed as the port thread does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/ups/trn.h"
#include "link/rtuframe.h"
#include "testutil.h"

namespace kelvora::upstest {

struct TRequest {
    uint16_t first;
    uint16_t count;
};

// Requests of one pass over the cyclic blocks, in order: block 0 in one
// request, blocks 1 to 4 eight registers at a time, blocks 5 and 6 whole.
inline std::vector<TRequest> PollPassRequests() {
    std::vector<TRequest> out{{0x0000, 13}};
    for (uint16_t k = 0; k < 8; ++k) out.push_back({uint16_t(0x0A00 + 8 * k), 8});
    for (uint16_t base : {0x3800, 0x3900, 0x3A00})
        for (uint16_t k = 0; k < 19; ++k) out.push_back({uint16_t(base + 8 * k), 8});
    out.push_back({0x3B00, 8});
    out.push_back({0x2000, 3});
    return out;
}

// A read request as it goes on the wire (CRC by the tests' own code).
inline std::string ReadFrameHex(uint8_t address, uint16_t first, uint16_t count) {
    return test::Hex(test::WithCrc(test::Bytes(
        {address, 0x03, first >> 8, first & 0xFF, count >> 8, count & 0xFF})));
}

inline std::vector<std::string> PollPassFrames(uint8_t address) {
    std::vector<std::string> out;
    for (const TRequest& r : PollPassRequests()) out.push_back(ReadFrameHex(address, r.first, r.count));
    return out;
}

inline TFrameBuffer Buffer(const std::vector<uint8_t>& bytes) {
    TFrameBuffer f;
    for (uint8_t b : bytes) f.data[f.length++] = b;
    return f;
}

// Puts a read of the block's registers [first, first + count) in flight.
inline void StartRead(TDeviceRegisterMap& map, uint16_t block, uint16_t first, uint16_t count) {
    map.transactionKind = kTransRead;
    map.currentBlock = block;
    map.exchange.commandCode = kCmdReadRegisters;
    map.exchange.firstRegister = first;
    map.exchange.registerCount = count;
    TFrameBuffer request;
    BuildRequest(map, request);
}

// The device's answer to the read in flight: the words, big-endian.
inline bool AnswerRead(TDeviceRegisterMap& map, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> reply{map.address, 0x03, uint8_t(2 * words.size())};
    for (uint16_t w : words) {
        reply.push_back(uint8_t(w >> 8));
        reply.push_back(uint8_t(w & 0xFF));
    }
    const bool accepted = ParseReply(map, Buffer(test::WithCrc(reply)));
    CountNoReply(0, map);
    return accepted;
}

// An exception reply to the request in flight.
inline bool AnswerException(TDeviceRegisterMap& map, uint8_t function, uint8_t code) {
    const bool accepted = ParseReply(map, Buffer(test::WithCrc({map.address, uint8_t(function | 0x80), code})));
    CountNoReply(0, map);
    return accepted;
}

inline void TimeOut(TDeviceRegisterMap& map) {
    map.exchange.flags &= uint8_t(~kExchInFlight);
    CountNoReply(1, map);
}

}  // namespace kelvora::upstest
