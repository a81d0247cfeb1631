/*
 * Plays a device's boot loader at frame level: requests are sorted into steps, checked, applied to
 * a simulated flash and answered. AttachBootLoader puts it in the device's function hook, so a
 * request reaches Handle first, which picks the step, and then Answer, which lets a planted fault
 * go before the real work. Program blocks are refused until a program start has been accepted; an
 * erase beforehand is not demanded. One mutex covers the state, so a test can plant faults or read
 * the flash while another thread answers. A registry keyed by device pointer lets BootLoaderOf
 * find the loader again.
 */
#include "devsim/bootloader.h"

#include <algorithm>

namespace kelvora::devsim {

namespace {

constexpr uint8_t kFnOpen = 0x30;
constexpr uint8_t kFnClose = 0x31;
constexpr uint8_t kFnDescriptor = 0x40;
constexpr uint8_t kFnErase = 0x20;
constexpr uint8_t kFnProgram = 0x21;
constexpr uint8_t kExBusy = 0x06;

constexpr uint8_t kStatusDone = 1;
constexpr uint8_t kStatusNoEncryption = 4;
constexpr uint8_t kStatusTooLarge = 5;
constexpr uint8_t kStatusNotStarted = 6;
constexpr uint8_t kStatusOutside = 7;

constexpr uint16_t kProgramInfoFirst = 0x1098;

// Big-endian reads without a bounds check: the callers test the frame's size first. The bytes 0x10
// 0x98 give 0x1098.
uint16_t Word(const Frame& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }
uint32_t Long(const Frame& f, size_t at) {
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}
void PutWord(Frame& f, uint16_t v) {
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v & 0xFF));
}

// Holds weak pointers, so being listed here does not keep a loader alive; the hook made in
// AttachBootLoader does that.
struct Registry {
    std::mutex mutex;
    std::map<const SimDevice*, std::weak_ptr<SimBootLoader>> loaders;
};
Registry& Loaders() {
    static Registry registry;
    return registry;
}

}  // namespace

SimBootLoader::SimBootLoader(BootLoaderConfig config) : config_(config), flash_(config.flashBytes, 0xFF) {
    // Limited to the flash size, so a configuration with more old firmware than flash does not
    // write past the end. The pattern starts 3, 10, 17 and repeats after 256 bytes; the rest stays
    // 0xFF as if erased.
    const uint32_t old = std::min(config.oldFirmwareBytes, config.flashBytes);
    for (uint32_t i = 0; i < old; ++i) flash_[i] = uint8_t(i * 7 + 3);
}

// Takes the lock for the whole answer; Answer, TakeFault and Status rely on it and must not lock
// again, since the mutex is not recursive.
std::optional<Frame> SimBootLoader::Handle(const Frame& request) {
    if (request.size() < 2) return std::nullopt;
    const uint8_t fn = request[1];
    std::lock_guard lock(mutex_);
    if (!open_) {
        if (fn != kFnOpen) return std::nullopt;   // the application's
        return Answer(request, BootStep::Open);
    }
    switch (fn) {
    case kFnOpen: return Answer(request, BootStep::Open);
    case kFnClose: return Answer(request, BootStep::Close);
    case kFnDescriptor: return Answer(request, BootStep::Descriptor);
    case kFnReadHolding: return Answer(request, BootStep::Read);
    case kFnErase: return Answer(request, BootStep::Erase);
    case kFnProgram:
        // Both program frames share one function code and byte 3 tells them apart: 1 is a block,
        // anything else a start. A frame too short to have byte 3 goes to the start step, whose
        // length check rejects it.
        return Answer(request, request.size() > 3 && request[3] == 1 ? BootStep::Block : BootStep::ProgramStart);
    default:
        // The application is not running: nothing else is understood.
        return ExceptionReply(request[0], fn, kExIllegalFunction);
    }
}

// Counts one answer of the step against its fault. With After(2).Times(1) two answers pass
// normally, the third is faulted and the entry is then removed. A negative remaining is not
// counted down, so that fault stays until it is replaced or cleared.
std::optional<StepFault> SimBootLoader::TakeFault(BootStep step) {
    const auto it = faults_.find(step);
    if (it == faults_.end()) return std::nullopt;
    StepFault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    // Copied before the count-down, because erasing the entry would leave f dangling.
    const StepFault taken = f;
    if (f.remaining > 0 && --f.remaining == 0) faults_.erase(it);
    return taken;
}

// Four bytes: address, function, the request's third byte echoed, status. An accepted open at
// address 1 is answered 01 30 01 01.
Frame SimBootLoader::Status(const Frame& request, uint8_t status) const {
    return Frame{request[0], request[1], request.size() > 2 ? request[2] : uint8_t(0), status};
}

std::optional<Frame> SimBootLoader::Answer(const Frame& request, BootStep step) {
    const uint8_t address = request[0];
    const uint8_t fn = request[1];
    // Comes before the checks and any change of state: a faulted open leaves the loader closed, a
    // faulted erase leaves the flash as it was, and a malformed request uses up a fault too.
    if (const std::optional<StepFault> fault = TakeFault(step)) {
        switch (fault->kind) {
        // An empty frame, not nullopt: nullopt would pass the request on to the application.
        case StepFault::Kind::NoReply: return Frame{};
        case StepFault::Kind::Exception: return ExceptionReply(address, fn, fault->code);
        case StepFault::Kind::Status: return Status(request, fault->code);
        }
    }
    auto malformed = [&] { return ExceptionReply(address, fn, kExIllegalValue); };

    switch (step) {
    case BootStep::Open:
        if (request.size() != 3 || request[2] != 0x01) return malformed();
        open_ = true;
        ++openCount_;
        return Status(request, kStatusDone);
    case BootStep::Close:
        if (request.size() != 3 || request[2] != 0x01) return malformed();
        open_ = false;
        // Blocks sent after the next open need a new program start.
        programming_ = false;
        return Status(request, kStatusDone);
    case BootStep::Descriptor: {
        if (request.size() != 7 || request[2] != 0x01) return malformed();
        const uint16_t first = Word(request, 3);
        const uint16_t count = Word(request, 5);
        // Added in 32 bits so that a large first register cannot wrap round. With 8 descriptor
        // words, first 6 and count 2 pass while first 7 and count 2 do not.
        if (count == 0 || uint32_t(first) + count > config_.descriptor.size())
            return ExceptionReply(address, fn, kExIllegalAddress);
        Frame reply{address, fn, 0x01, kStatusDone};
        for (uint16_t k = 0; k < count; ++k) PutWord(reply, config_.descriptor[first + k]);
        return reply;
    }
    case BootStep::Read: {
        if (request.size() != 6) return malformed();
        const uint16_t first = Word(request, 2);
        const uint16_t count = Word(request, 4);
        const uint16_t* words = nullptr;
        // A read must lie wholly inside one of the two areas. First 9 with count 2 ends at
        // register 10 and is served; count 3 would run past the CPU words and gets an address
        // exception.
        if (count > 0 && uint32_t(first) + count <= config_.cpuInfo.size())
            words = config_.cpuInfo.data() + first;
        else if (count > 0 && first >= kProgramInfoFirst &&
                 uint32_t(first - kProgramInfoFirst) + count <= config_.programInfo.size())
            words = config_.programInfo.data() + (first - kProgramInfoFirst);
        if (!words) return ExceptionReply(address, fn, kExIllegalAddress);
        // The words begin at byte 4, after the byte count and a status byte.
        Frame reply{address, fn, uint8_t(2 * count), kStatusDone};
        for (uint16_t k = 0; k < count; ++k) PutWord(reply, words[k]);
        return reply;
    }
    case BootStep::Erase:
        if (request.size() != 3 || request[2] != 0x00) return malformed();
        // The first request starts the erase and the following ones poll it. With eraseBusyAnswers
        // at 2, two requests get the busy exception and the third clears the flash and reports
        // done. The count is taken once here, so SetEraseBusy during an erase affects the next
        // one.
        if (!erasing_) {
            erasing_ = true;
            busyLeft_ = config_.eraseBusyAnswers;
        }
        if (busyLeft_ > 0) {
            --busyLeft_;
            ++busyAnswers_;
            return ExceptionReply(address, fn, kExBusy);
        }
        erasing_ = false;
        std::fill(flash_.begin(), flash_.end(), uint8_t(0xFF));
        ++eraseCount_;
        return Status(request, kStatusDone);
    case BootStep::ProgramStart: {
        if (request.size() != 9 || request[2] != 0x00) return malformed();
        const uint8_t kind = request[4];
        const uint32_t size = Long(request, 5);
        // Dropped before the checks, so a refused start also ends the previous download. The size,
        // kind and block list of the last accepted start stay readable.
        programming_ = false;
        if (kind != 0) {
            const uint16_t skill = config_.descriptor[1];
            const uint16_t supported = config_.descriptor[2];
            // Kind n needs bit n - 1 of the descriptor's third word, and a nonzero second word.
            // With 0x0001 kind 1 passes and kind 2 is refused. The limit of 16 is tested before
            // the shift, which would be undefined for large kinds.
            if (skill == 0 || kind > 16 || !((supported >> (kind - 1)) & 1))
                return Status(request, kStatusNoEncryption);
        }
        if (size > flash_.size()) return Status(request, kStatusTooLarge);
        programming_ = true;
        programSize_ = size;
        encryption_ = kind;
        blocks_.clear();
        return Status(request, kStatusDone);
    }
    case BootStep::Block: {
        if (request.size() < 11 || request[2] != 0x00) return malformed();
        const uint8_t kind = request[4];
        const uint32_t at = Long(request, 5);
        const uint16_t bytes = Word(request, 9);
        // The announced byte count must match the frame exactly and be even and nonzero. A block
        // of 4 data bytes is therefore 15 bytes long.
        if (request.size() != 11u + bytes || bytes == 0 || bytes % 2 != 0) return malformed();
        if (!programming_ || kind != encryption_) return Status(request, kStatusNotStarted);
        // Added in 64 bits: at 0xFFFFFFFE a block of 4 bytes would wrap to 2 in 32 bits and pass.
        if (uint64_t(at) + bytes > flash_.size()) return Status(request, kStatusOutside);
        // Flash programming only clears bits.
        for (uint16_t i = 0; i < bytes; ++i) flash_[at + i] &= request[11 + i];
        // Recorded after the write, so the list holds accepted blocks in order of arrival, repeats
        // included.
        blocks_.push_back({at, bytes});
        return Status(request, kStatusDone);
    }
    }
    return malformed();
}

bool SimBootLoader::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<uint8_t> SimBootLoader::Flash() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

std::vector<uint8_t> SimBootLoader::FlashRange(uint32_t address, uint32_t bytes) const {
    std::lock_guard lock(mutex_);
    if (address >= flash_.size()) return {};
    // Cut off at the end of the flash: with 262144 bytes, asking for 16 from 262140 returns 4.
    const uint32_t end = uint32_t(std::min<uint64_t>(flash_.size(), uint64_t(address) + bytes));
    return std::vector<uint8_t>(flash_.begin() + address, flash_.begin() + end);
}

uint32_t SimBootLoader::ProgramSize() const {
    std::lock_guard lock(mutex_);
    return programSize_;
}

uint8_t SimBootLoader::EncryptionKind() const {
    std::lock_guard lock(mutex_);
    return encryption_;
}

std::vector<BootBlock> SimBootLoader::Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

int SimBootLoader::OpenCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

int SimBootLoader::EraseCount() const {
    std::lock_guard lock(mutex_);
    return eraseCount_;
}

int SimBootLoader::BusyAnswers() const {
    std::lock_guard lock(mutex_);
    return busyAnswers_;
}

void SimBootLoader::SetFault(BootStep step, StepFault fault) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier fault of the step together with its counters.
    faults_[step] = fault;
}

void SimBootLoader::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void SimBootLoader::SetEraseBusy(int answers) {
    std::lock_guard lock(mutex_);
    config_.eraseBusyAnswers = answers;
}

void SimBootLoader::SetDescriptor(const std::array<uint16_t, 8>& descriptor) {
    std::lock_guard lock(mutex_);
    // Also decides which encryption kinds the next program start accepts.
    config_.descriptor = descriptor;
}

std::shared_ptr<SimBootLoader> AttachBootLoader(SimDevice& device, BootLoaderConfig config,
                                                SimDevice::FunctionHook application) {
    auto loader = std::make_shared<SimBootLoader>(config);
    device.SetFunctionHook(
        [loader, application](SimDevice& d, const Frame& request) -> std::optional<Frame> {
            if (std::optional<Frame> reply = loader->Handle(request)) return reply;
            if (application) return application(d, request);
            return std::nullopt;
        });
    Registry& r = Loaders();
    std::lock_guard lock(r.mutex);
    // Entries of loaders that are gone are swept out at each attach, so the map does not grow with
    // devices made and destroyed.
    for (auto it = r.loaders.begin(); it != r.loaders.end();) {
        if (it->second.expired())
            it = r.loaders.erase(it);
        else
            ++it;
    }
    r.loaders[&device] = loader;
    return loader;
}

std::shared_ptr<SimBootLoader> BootLoaderOf(const SimDevice& device) {
    Registry& r = Loaders();
    std::lock_guard lock(r.mutex);
    const auto it = r.loaders.find(&device);
    // lock() gives null for a loader that has expired but has not been swept out yet.
    return it == r.loaders.end() ? nullptr : it->second.lock();
}

}  // namespace kelvora::devsim
