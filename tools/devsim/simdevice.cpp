/*
 * Keeps a sparse map of 16-bit registers and answers Modbus requests against it, in frames without
 * a CRC. Answer offers each request of at least two bytes to the function hook, then dispatches by
 * function code to AnswerRead or AnswerWrite, which check the frame and the whole register range
 * before a value is read or stored. One non-recursive mutex guards registers, line settings and
 * hooks, so a hook is copied under the lock and called after its release. Only AddBlock creates
 * registers, so it has to run before setters or requests can reach them.
 */
#include "devsim/simdevice.h"

namespace kelvora::devsim {

namespace {

// Big-endian, so bytes 01 2C give 300. There is no bounds check: callers must first make sure that
// at + 1 lies inside the frame.
uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

void PutWord(Frame& f, uint16_t v) {
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v & 0xFF));
}

}  // namespace

// The high bit marks the refusal: a read (0x03) to address 5 refused with code 2 becomes 05 83 02.
Frame ExceptionReply(uint8_t address, uint8_t function, uint8_t code) {
    return Frame{address, uint8_t(function | 0x80), code};
}

SimDevice::SimDevice(uint8_t address) : address_(address) {}

void SimDevice::AddBlock(uint16_t first, uint16_t count, bool writable) {
    std::lock_guard lock(mutex_);
    // The 32-bit counter lets a block reach 0xFFFF without wrapping round to 0. A block that runs
    // past the end is cut: first 0xFFFE with count 4 creates two registers.
    for (uint32_t r = first; r < uint32_t(first) + count && r <= 0xFFFF; ++r) {
        Cell& cell = cells_[uint16_t(r)];
        // Or-ing keeps a register writable when a later read-only block overlaps it.
        cell.writable = cell.writable || writable;
    }
}

void SimDevice::AddBlocks(const TRegisterBlockDef* defs, size_t n) {
    for (size_t i = 0; i < n; ++i)
        AddBlock(defs[i].firstRegister, defs[i].count, (defs[i].kind & kBlockWrite) != 0);
}

bool SimDevice::HasRegister(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    return cells_.count(reg) != 0;
}

bool SimDevice::IsWritable(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    const auto it = cells_.find(reg);
    return it != cells_.end() && it->second.writable;
}

uint16_t SimDevice::Register(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    const auto it = cells_.find(reg);
    return it == cells_.end() ? 0 : it->second.value;
}

std::vector<uint16_t> SimDevice::Registers(uint16_t first, uint16_t count) const {
    std::vector<uint16_t> values(count, 0);
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < count; ++i) {
        const auto it = cells_.find(uint16_t(first + i));
        if (it != cells_.end()) values[i] = it->second.value;
    }
    return values;
}

bool SimDevice::SetRegister(uint16_t reg, uint16_t value) {
    return SetRegisters(reg, {value});
}

// The writable flag is not consulted here; it restricts only write requests from the line.
bool SimDevice::SetRegisters(uint16_t first, const std::vector<uint16_t>& values) {
    // A sum of exactly 0x10000 is allowed: one value at 0xFFFF fits, two do not.
    if (uint32_t(first) + values.size() > 0x10000) return false;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < values.size(); ++i)
        if (cells_.count(uint16_t(first + i)) == 0) return false;
    for (size_t i = 0; i < values.size(); ++i) cells_[uint16_t(first + i)].value = values[i];
    return true;
}

LineSettings SimDevice::Line() const {
    std::lock_guard lock(mutex_);
    return line_;
}

void SimDevice::SetLine(LineSettings settings) {
    std::lock_guard lock(mutex_);
    line_ = settings;
}

bool SimDevice::AnswersAt(const LineSettings& line) const {
    // One locked copy, so both comparisons use the same settings even if SetLine runs meanwhile.
    const LineSettings own = Line();
    if (own.baudRate != 0 && own.baudRate != line.baudRate) return false;
    if (own.stopBits != 0 && own.stopBits != line.stopBits) return false;
    return true;
}

void SimDevice::SetWriteHook(WriteHook hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

void SimDevice::SetReadHook(ReadHook hook) {
    std::lock_guard lock(mutex_);
    readHook_ = std::move(hook);
}

void SimDevice::SetFunctionHook(FunctionHook hook) {
    std::lock_guard lock(mutex_);
    functionHook_ = std::move(hook);
}

// The address byte is not compared with address_, so choosing the device is up to the caller; the
// standard replies echo the byte from the request.
std::optional<Frame> SimDevice::Answer(const Frame& request) {
    if (request.size() < 2) return std::nullopt;
    const bool broadcast = request[0] == 0;

    FunctionHook functionHook;
    {
        std::lock_guard lock(mutex_);
        functionHook = functionHook_;
    }
    if (functionHook) {
        std::optional<Frame> reply = functionHook(*this, request);
        if (reply) {
            // A broadcast handled by the hook has taken effect by now; only its reply is dropped.
            if (broadcast || reply->empty()) return std::nullopt;
            return reply;
        }
    }

    switch (request[1]) {
    case kFnReadHolding:
        // A read cannot be broadcast: nobody would answer it.
        if (broadcast) return std::nullopt;
        return AnswerRead(request);
    case kFnWriteMultiple:
        return AnswerWrite(request, broadcast);
    default:
        if (broadcast) return std::nullopt;
        return ExceptionReply(request[0], request[1], kExIllegalFunction);
    }
}

std::optional<Frame> SimDevice::AnswerRead(const Frame& request) {
    // address, function, first (2), count (2)
    if (request.size() < 6) return std::nullopt;
    const uint8_t address = request[0];
    // A frame too short to hold the fields gets silence, one with surplus bytes an exception.
    if (request.size() != 6) return ExceptionReply(address, kFnReadHolding, kExIllegalValue);
    const uint16_t first = Word(request, 2);
    const uint16_t count = Word(request, 4);
    // The limit of 125 registers also keeps the byte count, at most 250, within its single byte.
    if (count == 0 || count > kMaxReadCount) return ExceptionReply(address, kFnReadHolding, kExIllegalValue);
    if (uint32_t(first) + count > 0x10000) return ExceptionReply(address, kFnReadHolding, kExIllegalAddress);

    ReadHook readHook;
    {
        std::lock_guard lock(mutex_);
        // Checked before the hook runs, so the hook sees only valid ranges; a single missing
        // register refuses the whole read.
        for (uint32_t r = first; r < uint32_t(first) + count; ++r)
            if (cells_.count(uint16_t(r)) == 0) return ExceptionReply(address, kFnReadHolding, kExIllegalAddress);
        readHook = readHook_;
    }
    if (readHook) readHook(*this, first, count);

    Frame reply{address, kFnReadHolding, uint8_t(2 * count)};
    // The extra two bytes leave room for a CRC to be appended.
    reply.reserve(3 + 2 * count + 2);
    // Locked again only after the hook, which may have just refreshed these registers; one lock
    // for the loop keeps the reply's words consistent with each other.
    std::lock_guard lock(mutex_);
    for (uint32_t r = first; r < uint32_t(first) + count; ++r) {
        const auto it = cells_.find(uint16_t(r));
        PutWord(reply, it == cells_.end() ? 0 : it->second.value);
    }
    return reply;
}

std::optional<Frame> SimDevice::AnswerWrite(const Frame& request, bool broadcast) {
    // address, function, first (2), count (2), byte count, values
    if (request.size() < 7) return std::nullopt;
    const uint8_t address = request[0];
    const uint16_t first = Word(request, 2);
    const uint16_t count = Word(request, 4);
    const uint8_t byteCount = request[6];
    auto refuse = [&](uint8_t code) -> std::optional<Frame> {
        if (broadcast) return std::nullopt;
        return ExceptionReply(address, kFnWriteMultiple, code);
    };
    // The three lengths must agree before any value is read: two registers need byte count 4 and a
    // frame of 11 bytes.
    if (count == 0 || count > kMaxWriteCount || byteCount != 2 * count || request.size() != 7u + byteCount)
        return refuse(kExIllegalValue);
    if (uint32_t(first) + count > 0x10000) return refuse(kExIllegalAddress);

    std::vector<uint16_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = Word(request, 7 + 2 * i);

    WriteHook writeHook;
    {
        std::lock_guard lock(mutex_);
        // The whole range is checked before the first store, under the same lock, so a refused
        // write changes nothing.
        for (uint32_t r = first; r < uint32_t(first) + count; ++r) {
            const auto it = cells_.find(uint16_t(r));
            if (it == cells_.end() || !it->second.writable) return refuse(kExIllegalAddress);
        }
        for (size_t i = 0; i < count; ++i) cells_[uint16_t(first + i)].value = values[i];
        writeHook = writeHook_;
    }
    // Runs for broadcasts too, and before the reply is returned.
    if (writeHook) writeHook(*this, first, values);

    if (broadcast) return std::nullopt;
    // The confirmation repeats the first register and the count, not the values.
    Frame reply{address, kFnWriteMultiple};
    PutWord(reply, first);
    PutWord(reply, count);
    return reply;
}

}  // namespace kelvora::devsim
