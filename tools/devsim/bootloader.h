// A simulated boot loader: what a Norvalt device answers while the program
// loads new firmware into it.
//
// It speaks the boot-loader frames at the device's address: 0x30 open,
// 0x31 close, 0x40 descriptor, 0x03 CPU information (registers 0..10) and
// program information (0x1098..0x10A9), 0x20 erase (busy answers with
// exception 06 while the erase runs), 0x21 program start and program blocks
// with their flash byte addresses. The blocks go into a simulated flash that
// behaves as flash does: an erase sets every byte to 0xFF, programming can
// only clear bits (a byte written over old content is old AND new), so an
// image programmed without an erase shows. Enciphered images are stored as
// they come (the simulator does not decipher them).
//
// While the boot loader is closed the device's application answers: only
// the open frame is the boot loader's. While it is open the boot loader
// answers every frame (register writes and other reads with exceptions).
//
// A step can be told to answer with another status, with an exception, or
// not at all, once, several times or for ever.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devsim/simdevice.h"

namespace kelvora::devsim {

struct BootLoaderConfig {
    // Version, SkillEnc, Encription (bit 0: kind 1), five reserves.
    std::array<uint16_t, 8> descriptor{0x0102, 1, 0x0001, 0, 0, 0, 0, 0};
    // IDreg0, IDreg1, IDreg2 (low, high), IDreg3 (low, high), Revision,
    // DeviceID, FlashSize (KiB), FlashFree (KiB), AppIntegrityFalse.
    std::array<uint16_t, 11> cpuInfo{0x0413, 0x1000, 0x5678, 0x1234, 0xCDEF, 0x89AB, 0x0003, 0x0413, 256, 240, 0};
    std::array<uint16_t, 18> programInfo{};
    uint32_t flashBytes = 256 * 1024;
    // Busy answers of every erase before it is done.
    int eraseBusyAnswers = 2;
    // Bytes of the firmware in flash at the start (a pattern).
    uint32_t oldFirmwareBytes = 64 * 1024;
};

// The steps a fault can be put on.
enum class BootStep { Open, Close, Descriptor, Read, Erase, ProgramStart, Block };

struct StepFault {
    enum class Kind {
        Status,     // a normal reply with this status byte
        Exception,  // an exception reply with this code
        NoReply,    // the frame is ignored (nothing done, nothing answered)
    };
    Kind kind = Kind::NoReply;
    uint8_t code = 0;
    int skip = 0;         // answers of the step given normally before the fault
    int remaining = -1;   // answers affected; -1 for ever

    static StepFault Status(uint8_t status) { StepFault f; f.kind = Kind::Status; f.code = status; return f; }
    static StepFault Exception(uint8_t code) { StepFault f; f.kind = Kind::Exception; f.code = code; return f; }
    static StepFault NoReply() { return StepFault{}; }
    StepFault Times(int n) const { StepFault f = *this; f.remaining = n; return f; }
    StepFault After(int n) const { StepFault f = *this; f.skip = n; return f; }
};

// One accepted program block: its flash byte address and byte count.
struct BootBlock {
    uint32_t address = 0;
    uint16_t bytes = 0;
    bool operator==(const BootBlock&) const = default;
};

class SimBootLoader {
public:
    explicit SimBootLoader(BootLoaderConfig config = {});

    // The reply to a request without CRC; nullopt when the frame is the
    // application's; an empty frame for no reply.
    std::optional<Frame> Handle(const Frame& request);

    bool IsOpen() const;
    std::vector<uint8_t> Flash() const;
    std::vector<uint8_t> FlashRange(uint32_t address, uint32_t bytes) const;
    // What the last program start announced.
    uint32_t ProgramSize() const;
    uint8_t EncryptionKind() const;
    std::vector<BootBlock> Blocks() const;
    int OpenCount() const;
    int EraseCount() const;   // erases done
    int BusyAnswers() const;  // busy answers given

    void SetFault(BootStep step, StepFault fault);
    void ClearFaults();
    void SetEraseBusy(int answers);
    void SetDescriptor(const std::array<uint16_t, 8>& descriptor);

private:
    std::optional<Frame> Answer(const Frame& request, BootStep step);
    // The fault that takes this answer of the step, if any.
    std::optional<StepFault> TakeFault(BootStep step);
    Frame Status(const Frame& request, uint8_t status) const;

    mutable std::mutex mutex_;
    BootLoaderConfig config_;
    std::vector<uint8_t> flash_;
    std::map<BootStep, StepFault> faults_;
    bool open_ = false;
    bool erasing_ = false;
    int busyLeft_ = 0;
    bool programming_ = false;
    uint32_t programSize_ = 0;
    uint8_t encryption_ = 0;
    std::vector<BootBlock> blocks_;
    int openCount_ = 0;
    int eraseCount_ = 0;
    int busyAnswers_ = 0;
};

// Puts a boot loader in front of a device: its function hook answers the
// boot-loader frames and hands every other frame to application (the
// device profile's own function hook, if it has one), then to the device's
// standard handling. The profiles of the inverter and the cell monitor call
// it with their hook.
std::shared_ptr<SimBootLoader> AttachBootLoader(SimDevice& device, BootLoaderConfig config = {},
                                                SimDevice::FunctionHook application = {});
// The boot loader attached to a device; null when none.
std::shared_ptr<SimBootLoader> BootLoaderOf(const SimDevice& device);

}  // namespace kelvora::devsim
