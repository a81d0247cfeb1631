// Fuzzing of frame cutting and reply parsing.
//
// The input drives a small device map and a stream of received bytes. Bytes
// are appended in chunks into a receive buffer as the port thread does (what
// does not fit into the 256 bytes is dropped), and each frame is parsed for
// the map with an exchange that the input also chooses, out-of-range block
// numbers and register ranges included. A part of the inputs gets a correct
// address and CRC, so the stores are reached.
//
// Input layout:
//   byte 0          bit 0: put a correct CRC at the end of each frame
//                   bit 1: put the map's address into byte 0 of each frame
//                   bit 2: build the request before each frame
//                   bit 3: shape each frame as the answer to its request
//                   (a read's function, byte count and length, a write's
//                   echo of start and quantity; flags bit 7: the exception
//                   form), the fuzz bytes in its values, unless the
//                   exchange's flags byte has bit 6 set
//                   bit 4: an enciphered image; bits 5-6: where a
//                   boot-loader read goes; bit 7: block transfer
//   then per frame  exchange: code, first register (4 bytes), count (2),
//                   current block, flags; chunk count (1..4), and per chunk
//                   a size byte and that many bytes
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/bootloaderprotocol.h"
#include "link/rtuframe.h"

using namespace kelvora;

namespace {

constexpr uint8_t kAddress = 0x21;

struct TInput {
    const uint8_t* p;
    size_t n;
    bool Empty() const { return n == 0; }
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint16_t U16() { return uint16_t(Byte() << 8 | Byte()); }
    uint32_t U32() { return uint32_t(U16()) << 16 | U16(); }
};

TRegisterBlock MakeBlock(uint16_t first, uint16_t count) {
    TRegisterBlock b;
    b.kind = kBlockReadWrite;
    b.firstRegister = first;
    b.count = count;
    b.bitmapBytes = uint16_t((count + 7) / 8);
    // Sized exactly: a step past the end is a heap overflow.
    for (auto* bm : {&b.received, &b.requested, &b.toWrite, &b.acknowledged, &b.sending})
        *bm = std::vector<uint8_t>(b.bitmapBytes);
    b.valuesRead = std::vector<uint16_t>(count);
    b.valuesToWrite = std::vector<uint16_t>(count);
    return b;
}

uint8_t PickCode(uint8_t b) {
    // Register reads and writes, the boot-loader steps; the rest raw (garbage).
    static const uint8_t kCommon[] = {kCmdReadRegisters, kCmdWriteRegisters, kCmdBootRead,    kCmdBootErase,
                                      kCmdBootProgram,   kCmdBootNothing,    kCmdBootOpen,    kCmdBootClose,
                                      kCmdBootDescriptor, kCmdReadRegisters, kCmdBootProgram, kCmdBootRead};
    return b < 0xC0 ? kCommon[b % 12] : uint8_t(b & 0x3F);
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The frame made into the answer to a register request: what the device
// sends when it understood it. The bytes the input put there stay as the
// values; a count no frame can carry is left as it came.
void ShapeAsAnswer(const TRegisterExchange& ex, bool exception, TFrameBuffer& frame) {
    const uint16_t count = ex.registerCount;
    if (ex.commandCode == kCmdReadRegisters) {
        frame.data[1] = exception ? 0x83 : 0x03;
        if (exception) {
            frame.length = 5;
        } else if (count <= 125) {
            frame.data[2] = uint8_t(2 * count);
            frame.length = uint16_t(5 + 2 * count);
        }
    } else if (ex.commandCode == kCmdWriteRegisters) {
        frame.data[1] = exception ? 0x90 : 0x10;
        PutU16(frame.data + 2, ex.firstRegister);
        PutU16(frame.data + 4, count);
        frame.length = exception ? 5 : 8;
    }
}

// An accepted register reply is the answer to its request, whole.
void CheckAnswer(const TRegisterExchange& ex, const TFrameBuffer& frame) {
    const uint8_t* f = frame.data;
    const size_t count = ex.registerCount;
    const bool exception = frame.length == 5 && f[2] != 0;
    if (ex.commandCode == kCmdReadRegisters) {
        Check((f[1] == 0x83 && exception) ||
              (f[1] == 0x03 && f[2] == 2 * count && frame.length == 5 + 2 * count));
    } else if (ex.commandCode == kCmdWriteRegisters) {
        Check((f[1] == 0x90 && exception) ||
              (f[1] == 0x10 && frame.length == 8 && (f[2] << 8 | f[3]) == int(ex.firstRegister & 0xFFFF) &&
               size_t(f[4] << 8 | f[5]) == count));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInput in{data, size};
    const uint8_t mode = in.Byte();
    BootLoaderInstallFrameHandlers();

    TDeviceRegisterMap map;
    map.address = kAddress;
    map.blocks.push_back(MakeBlock(0x0000, 3));
    map.blocks.push_back(MakeBlock(0x0100, 130));
    map.blocks.push_back(MakeBlock(0xFFF8, 8));
    map.blockCount = uint16_t(map.blocks.size());
    // A boot-loader session with an image of three blocks and a bit.
    map.bootLoader = std::make_unique<TBootLoaderSession>();
    BootLoaderSetImage(map, 3 * kBootBlockWords * 2 + 3, 0x4000, 3 * kBootBlockWords + 2, kBootBlockWords,
                       mode >> 4 & 1);
    map.bootLoader->readTarget = uint8_t(mode >> 5 & 3);   // 2, 3: no buffer
    map.bootLoader->programmingMode = uint8_t(mode >> 7);

    TFrameBuffer rx[2];
    ResetFrameBuffers(rx, 2);
    TFrameBuffer tx;
    unsigned slot = 0;

    while (!in.Empty()) {
        TRegisterExchange& ex = map.exchange;
        ex.commandCode = PickCode(in.Byte());
        ex.firstRegister = in.U32();
        if (!(ex.firstRegister & 0x80000000u)) ex.firstRegister &= 0x1FF;  // near the blocks
        ex.registerCount = in.U16();
        if (!(ex.registerCount & 0x8000)) ex.registerCount &= 0xFF;
        map.currentBlock = in.Byte() & 0x07;  // 3..7: no such block
        const uint8_t flags = in.Byte();
        ex.flags = uint8_t((ex.flags & ~kExchInFlight) | (flags & kExchInFlight));

        if (mode & 0x04) {
            // Marks to send, then the request as the port thread builds it.
            if (map.currentBlock < map.blocks.size()) {
                for (auto& b : map.blocks[map.currentBlock].toWrite) b = flags;
            }
            if (!BuildRequest(map, tx)) Check(tx.length == 0);
            Check(tx.length <= kFrameCapacity);
        }

        TFrameBuffer& frame = rx[slot];
        slot ^= 1;
        ResetFrameBuffers(&frame, 1);
        const unsigned chunks = 1 + (in.Byte() & 3);
        for (unsigned c = 0; c < chunks && !in.Empty(); ++c) {
            size_t len = in.Byte();
            if (len > in.n) len = in.n;
            AppendFrameBytes(frame, in.p, len);
            in.p += len;
            in.n -= len;
        }
        Check(frame.length <= frame.capacity);
        if ((mode & 0x08) && !(flags & 0x40)) ShapeAsAnswer(ex, (flags & 0x80) != 0, frame);
        if ((mode & 0x02) && frame.length > 0) frame.data[0] = kAddress;
        if ((mode & 0x01) && frame.length >= 2) {
            const uint16_t crc = Crc16Modbus(frame.data, frame.length - 2u);
            frame.data[frame.length - 2] = uint8_t(crc & 0xFF);
            frame.data[frame.length - 1] = uint8_t(crc >> 8);
        }

        std::vector<std::vector<uint8_t>> toWriteBefore;
        for (const auto& b : map.blocks) toWriteBefore.push_back(b.toWrite);
        const uint8_t exceptionBefore = ex.exceptionCode;
        const uint8_t flagsBefore = ex.flags;
        const TBootLoaderSession sessionBefore = *map.bootLoader;

        const bool accepted = ParseReply(map, frame);

        // A reply never sets marks to send, and a rejected one changes nothing
        // of the exchange.
        for (size_t i = 0; i < map.blocks.size(); ++i) Check(map.blocks[i].toWrite == toWriteBefore[i]);
        if (!accepted) {
            Check(ex.exceptionCode == exceptionBefore);
            Check(ex.flags == flagsBefore);
            // Nor anything of the boot-loader session (a short reply stores nothing).
            const TBootLoaderSession& s = *map.bootLoader;
            Check(s.stepStatus == sessionBefore.stepStatus);
            Check(s.descriptorReply == sessionBefore.descriptorReply);
            Check(s.cpuInfoReply == sessionBefore.cpuInfoReply);
            Check(s.programInfoReply == sessionBefore.programInfoReply);
        } else {
            Check(!(ex.flags & kExchInFlight));
            CheckAnswer(ex, frame);
            // A read that brought values brought every register it asked
            // for that lies in the block.
            if (ex.commandCode == kCmdReadRegisters && ex.exceptionCode == 0) {
                const TRegisterBlock& b = map.blocks[map.currentBlock];
                for (uint32_t k = 0; k < ex.registerCount; ++k) {
                    const uint32_t reg = (ex.firstRegister & 0xFFFF) + k;
                    if (reg >= b.firstRegister && reg - b.firstRegister < b.count)
                        Check(BitTest(b.received, reg - b.firstRegister));
                }
            }
        }

        CountNoReply(flags & 0x10 ? 1 : 0, map);
        Check(map.noReplyCount <= 4);
        if (map.currentBlock < map.blocks.size() && (flags & 0x20))
            RestoreUnacknowledgedWrite(map.blocks[map.currentBlock]);
    }
    return 0;
}
