// One simulated Modbus RTU slave device: its register blocks, its address
// and line settings, and the answers it gives to read (0x03) and write (0x10)
// requests.
//
// The device works on frames without the CRC (address byte first); the line
// checks the CRC of requests and appends it to replies. Every public function
// is thread-safe: tests and profiles change registers while the line thread
// answers requests. Hooks are called on the line thread without any lock of
// the device held, so they may use the device's own functions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "devsim/crc.h"
#include "link/registermap.h"

namespace kelvora::devsim {

// Modbus function codes the device knows by itself.
constexpr uint8_t kFnReadHolding = 0x03;
constexpr uint8_t kFnWriteMultiple = 0x10;

// Modbus exception codes.
constexpr uint8_t kExIllegalFunction = 0x01;
constexpr uint8_t kExIllegalAddress = 0x02;
constexpr uint8_t kExIllegalValue = 0x03;

// Register counts a single request may carry.
constexpr uint16_t kMaxReadCount = 125;
constexpr uint16_t kMaxWriteCount = 123;

// Line settings: a baud rate of 0 and stop bits of 0 mean "any".
struct LineSettings {
    uint32_t baudRate = 0;
    uint8_t stopBits = 0;   // 1 or 2

    bool operator==(const LineSettings&) const = default;
};

// The exception reply of a device: address, function | 0x80, code.
Frame ExceptionReply(uint8_t address, uint8_t function, uint8_t code);

class SimDevice {
public:
    // Called after a write was stored: first register and the values written.
    using WriteHook = std::function<void(SimDevice&, uint16_t first, const std::vector<uint16_t>& values)>;
    // Called before the values of a valid read are taken (live values).
    using ReadHook = std::function<void(SimDevice&, uint16_t first, uint16_t count)>;
    // Consulted first for every request (without CRC). nullopt: not handled,
    // the standard handling goes on (an unknown function gets exception 01).
    // An empty frame: handled, no reply. Otherwise the reply without CRC.
    using FunctionHook = std::function<std::optional<Frame>(SimDevice&, const Frame& request)>;

    explicit SimDevice(uint8_t address);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    uint8_t Address() const { return address_.load(); }
    void SetAddress(uint8_t address) { address_.store(address); }

    // Registers first..first+count-1, all zero. A block may overlap another:
    // the registers are shared, and writable when any block makes them so.
    void AddBlock(uint16_t first, uint16_t count, bool writable);
    // From a device unit's block table: kinds with the write bit (2, 3) are
    // writable, the others read-only.
    void AddBlocks(const TRegisterBlockDef* defs, size_t n);

    bool HasRegister(uint16_t reg) const;
    bool IsWritable(uint16_t reg) const;
    // Value of a register; 0 for a register the device does not have.
    uint16_t Register(uint16_t reg) const;
    // Values of a range; 0 where the device has no register.
    std::vector<uint16_t> Registers(uint16_t first, uint16_t count) const;
    // False (nothing set) when a register does not exist.
    bool SetRegister(uint16_t reg, uint16_t value);
    // All or nothing: false (nothing set) when any register does not exist.
    bool SetRegisters(uint16_t first, const std::vector<uint16_t>& values);

    // Delay between the end of a request and the start of the reply.
    std::chrono::microseconds Turnaround() const { return std::chrono::microseconds(turnaroundUs_.load()); }
    void SetTurnaround(std::chrono::microseconds delay) { turnaroundUs_.store(delay.count()); }

    // The device answers only when the line runs at its settings.
    LineSettings Line() const;
    void SetLine(LineSettings settings);
    bool AnswersAt(const LineSettings& line) const;

    void SetWriteHook(WriteHook hook);
    void SetReadHook(ReadHook hook);
    void SetFunctionHook(FunctionHook hook);

    // Answers a request addressed to this device or broadcast (address 0).
    // The request and the reply carry no CRC. nullopt: no reply (broadcast,
    // or a frame too short to be understood).
    std::optional<Frame> Answer(const Frame& request);

private:
    struct Cell {
        uint16_t value = 0;
        bool writable = false;
    };

    std::optional<Frame> AnswerRead(const Frame& request);
    std::optional<Frame> AnswerWrite(const Frame& request, bool broadcast);

    std::atomic<uint8_t> address_;
    std::atomic<int64_t> turnaroundUs_{1000};
    mutable std::mutex mutex_;
    std::map<uint16_t, Cell> cells_;
    LineSettings line_;
    WriteHook writeHook_;
    ReadHook readHook_;
    FunctionHook functionHook_;
};

}  // namespace kelvora::devsim
