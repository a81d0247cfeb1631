// Helpers shared by the fuzz targets: reading the input as a stream of
// choices, and replies built for a real request from fuzz bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include <QFile>
#include <QString>

namespace kelvora::fuzz {

// A scratch file of the process for the file readers, in memory where there
// is /dev/shm.
inline const QString& ScratchPath() {
    static const QString path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return QString::fromLatin1(dir) + QStringLiteral("/kelvora-fuzz-%1.tmp").arg(::getpid());
    }();
    return path;
}

inline bool WriteScratch(const uint8_t* data, size_t size) {
    QFile f(ScratchPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// The input read front to back; past its end every read gives zero.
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
    // Up to len bytes (fewer at the end of the input).
    std::vector<uint8_t> Bytes(size_t len) {
        if (len > n) len = n;
        std::vector<uint8_t> out(p, p + len);
        p += len;
        n -= len;
        return out;
    }
};

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// How the input answers a request (without CRC; the caller appends it).
enum class TReplyKind : uint8_t { Raw = 0, Shaped = 1, Exception = 2, None = 3 };

// A reply to request (address, function, ... without CRC) from the input:
//   Raw        a length byte and that many bytes, as they come
//   Shaped     what a device that understood the request sends: a 0x03 read
//              gets its byte count and that many data bytes, a 0x10 write the
//              echo of its header, any other function (the boot loader's) a
//              length byte and that many bytes after address and function
//   Exception  address, function | 0x80 and an exception code
//   None       no reply (empty)
// flags bit 0: the address byte is another device's; bit 1: a shaped read
// reply takes one byte of the input for all its data bytes.
inline std::vector<uint8_t> ReplyFromInput(TInput& in, TReplyKind kind, const std::vector<uint8_t>& request,
                                           uint8_t flags = 0) {
    std::vector<uint8_t> reply;
    if (request.size() < 2) return reply;
    const uint8_t address = uint8_t(flags & 1 ? request[0] ^ 0x5A : request[0]);
    const uint8_t fn = request[1];
    switch (kind) {
    case TReplyKind::Raw: reply = in.Bytes(in.Byte()); break;
    case TReplyKind::Shaped:
        reply = {address, fn};
        if (fn == 0x03 && request.size() >= 6) {
            const size_t bytes = 2u * size_t(request[4] << 8 | request[5]);
            reply.push_back(uint8_t(bytes));
            std::vector<uint8_t> data = flags & 2 ? std::vector<uint8_t>(bytes, in.Byte()) : in.Bytes(bytes);
            data.resize(bytes, 0);
            reply.insert(reply.end(), data.begin(), data.end());
        } else if (fn == 0x10 && request.size() >= 6) {
            reply.insert(reply.end(), request.begin() + 2, request.begin() + 6);
        } else {
            const std::vector<uint8_t> data = in.Bytes(in.Byte() & 0x3F);
            reply.insert(reply.end(), data.begin(), data.end());
        }
        break;
    case TReplyKind::Exception: reply = {address, uint8_t(fn | 0x80), in.Byte()}; break;
    case TReplyKind::None: break;
    }
    return reply;
}

}  // namespace kelvora::fuzz
