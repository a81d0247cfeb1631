// Modbus RTU frames of the master.
//
// Request frames carry every multi-byte field high byte first, except the
// CRC, which goes low byte first. A reply is read as: address, function (bit 7
// marks an exception reply), exception code or byte count, the register values
// from byte 3 on (two bytes each, high byte first), and the CRC. A register
// reply is taken only when it answers the request in flight (its function,
// its exact register count, the echo of a write); Modbus RTU carries no
// request number, so this and the frame's age (the port thread) are what
// keep a stray or late frame from becoming values.
//
// Everything that comes off the wire or out of an exchange record is checked
// against the block it lands in: registers outside the block are never
// touched, whatever the frame or the exchange holds.
#include "link/rtuframe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace kelvora {

namespace {

constexpr uint8_t kFnReadHolding = 0x03;
constexpr uint8_t kFnWriteMultiple = 0x10;
constexpr uint8_t kFnExceptionBit = 0x80;

// Largest register counts one frame can carry: 125 values in a read reply
// (byte count 250), 123 in a write request (9 + 246 bytes).
constexpr uint16_t kMaxReadCount = 125;
constexpr uint16_t kMaxWriteCount = 123;

// Boot-loader command codes: 26 and 32 to 37.
constexpr bool IsBootLoaderCode(uint8_t code) { return code == 26 || (code >= 32 && code <= 37); }

constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        uint16_t crc = uint16_t(n);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        table[n] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

std::atomic<TSpecialBuilder> gSpecialBuilder{nullptr};
std::atomic<TSpecialParser> gSpecialParser{nullptr};

// Bytes of the frame that may be read: never more than the buffer holds.
size_t FrameBytes(const TFrameBuffer& frame) {
    return std::min<size_t>(frame.length, sizeof frame.data);
}

bool BitmapCovers(const std::vector<uint8_t>& bitmap, uint32_t end) {
    return bitmap.size() >= (size_t(end) + 7) / 8;
}

// Register index i of the block may be read and written in every array the
// frame layer uses for it.
bool BlockRegisterValid(const TRegisterBlock& block, uint32_t i, bool forWrite) {
    if (i >= block.count) return false;
    if (forWrite) {
        return i < block.valuesToWrite.size() && BitmapCovers(block.toWrite, i + 1) &&
               BitmapCovers(block.sending, i + 1) && BitmapCovers(block.acknowledged, i + 1);
    }
    return i < block.valuesRead.size() && BitmapCovers(block.received, i + 1);
}

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v & 0xFF);
}

void AppendCrc(TFrameBuffer& frame) {
    const uint16_t crc = Crc16Modbus(frame.data, frame.length);
    frame.data[frame.length] = uint8_t(crc & 0xFF);
    frame.data[frame.length + 1] = uint8_t(crc >> 8);
    frame.length = uint16_t(frame.length + 2);
}

}  // namespace

void ResetFrameBuffers(TFrameBuffer* buffers, size_t n) {
    if (!buffers) return;
    for (size_t i = 0; i < n; ++i) {
        buffers[i].length = 0;
        buffers[i].capacity = kFrameCapacity;
    }
}

void AppendFrameBytes(TFrameBuffer& frame, const uint8_t* bytes, size_t n) {
    const size_t capacity = std::min<size_t>(frame.capacity, sizeof frame.data);
    if (!bytes || frame.length >= capacity) return;
    const size_t take = std::min(n, capacity - frame.length);
    std::memcpy(frame.data + frame.length, bytes, take);
    frame.length = uint16_t(frame.length + take);
}

uint16_t Crc16Modbus(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    if (!bytes) return crc;
    for (size_t i = 0; i < length; ++i) crc = uint16_t((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

bool CheckFrameCrc(const uint8_t* frame, size_t length) {
    if (!frame || length < 2) return false;
    const uint16_t sent = uint16_t(frame[length - 2] | (frame[length - 1] << 8));
    return Crc16Modbus(frame, length - 2) == sent;
}

void BuildReadRequest(uint8_t address, uint16_t first, uint16_t count, TFrameBuffer& frame) {
    frame.data[0] = address;
    frame.data[1] = kFnReadHolding;
    PutU16(frame.data + 2, first);
    PutU16(frame.data + 4, count);
    frame.length = 6;
    AppendCrc(frame);
}

bool BuildWriteRequest(uint8_t address, uint16_t first, uint16_t count, TFrameBuffer& frame,
                       TRegisterBlock& block) {
    frame.length = 0;
    if (count == 0 || count > kMaxWriteCount || first < block.firstRegister) return false;
    const uint32_t offset = uint32_t(first) - block.firstRegister;
    const uint32_t end = offset + count;
    // The last register decides: every array is checked up to it.
    if (!BlockRegisterValid(block, end - 1, true)) return false;

    frame.data[0] = address;
    frame.data[1] = kFnWriteMultiple;
    PutU16(frame.data + 2, first);
    PutU16(frame.data + 4, count);
    frame.data[6] = uint8_t(2 * count);
    uint8_t* p = frame.data + 7;
    for (uint32_t i = offset; i < end; ++i, p += 2) {
        PutU16(p, block.valuesToWrite[i]);
        // The register leaves toWrite for the frame in flight; a mark made
        // before the acknowledgement sets toWrite again and is sent next.
        BitClr(block.toWrite, i);
        BitSet(block.sending, i);
        BitClr(block.acknowledged, i);
    }
    frame.length = uint16_t(7 + 2 * count);
    AppendCrc(frame);
    return true;
}

void StoreReadReply(uint8_t exception, uint16_t first, uint16_t count, const TFrameBuffer& frame,
                    TRegisterBlock& block) {
    if (exception != 0) return;
    const size_t bytes = FrameBytes(frame);
    if (bytes < 2) return;
    const size_t valuesEnd = bytes - 2;  // the CRC is not a value
    for (uint32_t k = 0; k < count; ++k) {
        const size_t pos = 3 + 2 * size_t(k);
        if (pos + 1 >= valuesEnd) break;  // this register's two bytes are not all there
        const uint32_t reg = uint32_t(first) + k;
        if (reg < block.firstRegister) continue;
        const uint32_t i = reg - block.firstRegister;
        if (!BlockRegisterValid(block, i, false)) break;  // past the end of the block
        block.valuesRead[i] = uint16_t((frame.data[pos] << 8) | frame.data[pos + 1]);
        BitSet(block.received, i);
    }
}

void StoreWriteReply(uint8_t exception, uint16_t first, uint16_t count, const TFrameBuffer& /*frame*/,
                     TRegisterBlock& block) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t reg = uint32_t(first) + k;
        if (reg < block.firstRegister) continue;
        const uint32_t i = reg - block.firstRegister;
        if (!BlockRegisterValid(block, i, true)) break;
        // An exception stays with the block until its next send starts
        // (MarkBlockForWrite): a later good acknowledgement of another chunk
        // must not hide it from the write check.
        if (exception != 0) block.writeException = exception;
        // toWrite stays as it is: a bit set there now is a newer value.
        BitClr(block.sending, i);
        BitSet(block.acknowledged, i);
    }
}

void RestoreUnacknowledgedWrite(TRegisterBlock& block) {
    const size_t n = std::min(block.toWrite.size(), block.sending.size());
    for (size_t b = 0; b < n; ++b) block.toWrite[b] |= block.sending[b];
    std::fill(block.sending.begin(), block.sending.end(), uint8_t(0));
}

void RestoreUnacknowledgedWrite(TDeviceRegisterMap& map) {
    if (map.transactionKind == kTransWrite && map.currentBlock < map.blocks.size())
        RestoreUnacknowledgedWrite(map.blocks[map.currentBlock]);
}

void SetBootLoaderFrameHandlers(TSpecialBuilder build, TSpecialParser parse) {
    gSpecialBuilder.store(build);
    gSpecialParser.store(parse);
}

bool BuildRequest(TDeviceRegisterMap& map, TFrameBuffer& frame) {
    TRegisterExchange& ex = map.exchange;
    bool built = false;
    frame.length = 0;
    if (ex.commandCode == kCmdReadRegisters) {
        if (ex.registerCount != 0 && ex.registerCount <= kMaxReadCount) {
            BuildReadRequest(map.address, uint16_t(ex.firstRegister & 0xFFFF), ex.registerCount, frame);
            built = true;
        }
    } else if (ex.commandCode == kCmdWriteRegisters) {
        if (map.currentBlock < map.blocks.size() && ex.firstRegister <= 0xFFFF) {
            built = BuildWriteRequest(map.address, uint16_t(ex.firstRegister), ex.registerCount, frame,
                                      map.blocks[map.currentBlock]);
        }
    } else if (IsBootLoaderCode(ex.commandCode)) {
        if (const TSpecialBuilder build = gSpecialBuilder.load()) {
            built = build(map, frame);
            if (frame.length > sizeof frame.data) built = false;
        }
    }
    if (built) {
        ex.flags |= kExchInFlight;
    } else {
        // Nothing goes out, so no reply may be taken for this exchange.
        frame.length = 0;
        ex.flags &= uint8_t(~kExchInFlight);
    }
    return built;
}

bool ReplyAnswersRequest(const TRegisterExchange& ex, const TFrameBuffer& frame) {
    const size_t bytes = frame.length;
    if (bytes > sizeof frame.data || bytes < 5) return false;
    const uint8_t* f = frame.data;
    const uint16_t count = ex.registerCount;
    uint8_t function = 0;
    if (ex.commandCode == kCmdReadRegisters)
        function = kFnReadHolding;
    else if (ex.commandCode == kCmdWriteRegisters)
        function = kFnWriteMultiple;
    else
        return false;
    // The exception form: function | 0x80 and one code (never 0, which
    // would read as a reply without an exception), then the CRC.
    if (f[1] == (function | kFnExceptionBit)) return bytes == 5 && f[2] != 0;
    if (f[1] != function) return false;
    if (function == kFnReadHolding) {
        // Exactly the registers asked for: the byte count is twice the
        // quantity, and the frame holds those bytes and nothing more.
        return f[2] == 2 * size_t(count) && bytes == 5 + 2 * size_t(count);
    }
    // A write is acknowledged by the echo of its start and quantity.
    const uint16_t first = uint16_t(ex.firstRegister & 0xFFFF);
    return bytes == 8 && (f[2] << 8 | f[3]) == first && (f[4] << 8 | f[5]) == count;
}

bool ParseReply(TDeviceRegisterMap& map, const TFrameBuffer& frame) {
    const size_t bytes = frame.length;
    if (bytes > sizeof frame.data || bytes < 1) return false;
    if (frame.data[0] != map.address) return false;
    if (bytes < 4) return false;
    if (!CheckFrameCrc(frame.data, bytes)) return false;

    uint8_t exception = 0;
    if (frame.data[1] & kFnExceptionBit) {
        if (bytes < 5) return false;  // no room for the exception code
        exception = frame.data[2];
    }

    TRegisterExchange& ex = map.exchange;
    if (!(ex.flags & kExchInFlight)) return false;

    const uint8_t previousException = ex.exceptionCode;
    if (ex.commandCode == kCmdReadRegisters || ex.commandCode == kCmdWriteRegisters) {
        if (map.currentBlock >= map.blocks.size()) return false;
        // A frame of the right device with a good CRC that does not answer
        // this request (another function, another register count, a short
        // or padded frame, a late reply to another request) is a bad reply.
        if (!ReplyAnswersRequest(ex, frame)) return false;
        TRegisterBlock& block = map.blocks[map.currentBlock];
        const uint16_t first = uint16_t(ex.firstRegister & 0xFFFF);
        ex.exceptionCode = exception;
        if (ex.commandCode == kCmdReadRegisters)
            StoreReadReply(exception, first, ex.registerCount, frame, block);
        else
            StoreWriteReply(exception, first, ex.registerCount, frame, block);
    } else if (IsBootLoaderCode(ex.commandCode)) {
        const TSpecialParser parse = gSpecialParser.load();
        if (!parse) return false;
        ex.exceptionCode = exception;  // the boot-loader parser reads it
        if (!parse(map, frame)) {
            ex.exceptionCode = previousException;
            return false;
        }
    } else {
        return false;
    }
    ex.flags &= uint8_t(~kExchInFlight);
    return true;
}

void CountNoReply(int flag, TDeviceRegisterMap& map) {
    if (flag == 0) {
        map.noReplyCount = 0;
        map.exchange.flags &= uint8_t(~kExchNoLink);
        return;
    }
    if (map.noReplyCount < 4) {
        ++map.noReplyCount;
    } else {
        map.noReplyCount = 4;
        map.exchange.flags |= kExchNoLink;
    }
}

}  // namespace kelvora
