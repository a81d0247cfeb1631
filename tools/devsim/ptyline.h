// The simulated RS-485 line: a pseudo-terminal pair whose slave side the
// program opens as its serial port, and a thread on the master side that
// plays the devices on the line.
//
// The thread reads the master, cuts the byte stream into frames (a frame ends
// after a silence, or as soon as the bytes form a complete read or write
// request of known length with a correct CRC), drops frames with a bad CRC
// as a device does, and lets the addressed device answer. Broadcast writes
// (address 0) are executed by every device and answered by none. A device
// answers only when the settings the program gave the port (read from the
// master when the request arrives) match its own.
//
// Faults can be put on the replies of an address, and the whole line can be
// hung up as when a USB adapter is pulled. Every request frame and every reply
// written is logged for the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

#include "devsim/crc.h"
#include "devsim/simdevice.h"

namespace kelvora::devsim {

using Clock = std::chrono::steady_clock;

// A frame seen on the line. For a request: when its first and last byte were
// read. For a reply: when its first byte was written and when the write
// ended (a split reply spans its gap).
struct FrameRecord {
    Clock::time_point start;
    Clock::time_point end;
    Frame bytes;
};

// A fault put on the replies of one address.
struct Fault {
    enum class Kind {
        NoReply,       // the request is executed, the reply lost
        BadCrc,        // the reply with a corrupted CRC
        Truncate,      // the reply without its last `bytes` bytes
        Garbage,       // other bytes instead of the reply
        Split,         // the reply in two halves with a gap of `gap` between them
        OtherAddress,  // the reply carries `address` instead (with a correct CRC)
        Reshape,       // the reply cut or padded to `length` bytes before its CRC
                       // (0: as long as it was; added bytes pseudo-random), then
                       // each of `patches` set, and sent with a correct CRC
    };

    Kind kind = Kind::NoReply;
    size_t bytes = 0;                       // Truncate
    Frame garbage;                          // Garbage: empty = pseudo-random, as long as the reply
    std::chrono::milliseconds gap{0};       // Split
    uint8_t address = 0;                    // OtherAddress
    size_t length = 0;                      // Reshape
    std::vector<std::pair<size_t, uint8_t>> patches;   // Reshape: byte index, value
    int remaining = -1;                     // replies still affected; -1 until cleared

    static Fault NoReply() { return Fault{}; }
    static Fault BadCrc() { Fault f; f.kind = Kind::BadCrc; return f; }
    static Fault Truncate(size_t cut) { Fault f; f.kind = Kind::Truncate; f.bytes = cut; return f; }
    static Fault Garbage(Frame bytes = {}) { Fault f; f.kind = Kind::Garbage; f.garbage = std::move(bytes); return f; }
    static Fault Split(std::chrono::milliseconds gap) { Fault f; f.kind = Kind::Split; f.gap = gap; return f; }
    static Fault OtherAddress(uint8_t address) { Fault f; f.kind = Kind::OtherAddress; f.address = address; return f; }
    // A frame of the device with a good CRC that is not the answer: another
    // function (Patch(1, 0x04)), another byte count, a short or a padded
    // frame, noise of 250 bytes (Reshape(250)).
    static Fault Reshape(size_t length, std::vector<std::pair<size_t, uint8_t>> patches = {}) {
        Fault f;
        f.kind = Kind::Reshape;
        f.length = length;
        f.patches = std::move(patches);
        return f;
    }
    static Fault Patch(size_t at, uint8_t value) { return Reshape(0, {{at, value}}); }
    // Limits the fault to the next n replies.
    Fault Times(int n) const { Fault f = *this; f.remaining = n; return f; }
};

// Line settings of a termios record: standard baud rates (custom rates read
// as 0) and the stop bits.
LineSettings LineSettingsOf(const termios& t);

class PtyLine {
public:
    // Opens the pseudo-terminal pair (raw). Throws std::system_error on failure.
    PtyLine();
    // Stops the thread, closes the pair and removes the link.
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // The slave path the program opens (/dev/pts/N).
    const std::string& Path() const { return path_; }
    // Makes a symbolic link to the slave path (an older link of this line or a
    // stale symbolic link at that place is replaced). Removed on destruction.
    // Throws std::system_error on failure.
    void Link(const std::string& linkPath);
    std::string LinkPath() const;

    // Devices on the line. The first device added with an address answers it.
    void AddDevice(std::shared_ptr<SimDevice> device);
    void RemoveDevice(const std::shared_ptr<SimDevice>& device);
    std::shared_ptr<SimDevice> Device(uint8_t address) const;

    // Silence that ends a frame of unknown length (default 3 ms).
    void SetFrameSilence(std::chrono::microseconds silence);

    void Start();
    void Stop();
    bool Running() const;

    // Faults on the replies of an address; a new fault replaces the old one.
    void SetFault(uint8_t address, Fault fault);
    void ClearFault(uint8_t address);
    void ClearFaults();
    // The fault still active on an address.
    std::optional<Fault> ActiveFault(uint8_t address) const;

    // Closes the master side and the slave kept open: the program's reads
    // end, the slave path disappears. The line stays hung up.
    void HangUp();
    bool HungUp() const;

    // The settings the slave side is set to now.
    LineSettings CurrentLine() const;

    // The log keeps the newest kMaxLoggedFrames requests and replies (a
    // simulated line that runs for hours must not grow without end); the
    // counts count every frame since the last ClearLog.
    static constexpr size_t kMaxLoggedFrames = 20000;
    // Another bound of the log (tests); at least 1.
    void SetLogLimit(size_t frames);
    std::vector<FrameRecord> Requests() const;
    std::vector<FrameRecord> Replies() const;
    size_t RequestCount() const;
    size_t ReplyCount() const;
    void ClearLog();

private:
    void Run();
    void ProcessFrame(FrameRecord request);
    void SendReply(uint8_t address, Frame reply, std::chrono::microseconds turnaround);
    // Waits for the wake-up descriptor at most the given time; false when the
    // thread is to stop or to hang up.
    bool Pause(std::chrono::microseconds time);
    bool WriteAll(const uint8_t* bytes, size_t n);
    void CloseLine();
    void Wake();
    bool Interrupted() const;

    std::string path_;
    std::atomic<int> master_{-1};
    std::atomic<int> slaveKeep_{-1};
    int wake_ = -1;

    mutable std::mutex control_;   // Start, Stop, HangUp, Link
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hangUpRequested_{false};
    std::atomic<bool> hungUp_{false};
    std::condition_variable hungUpChanged_;   // with mutex_

    mutable std::mutex mutex_;     // devices, faults, log, settings, link path
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::vector<std::pair<uint8_t, Fault>> faults_;
    std::deque<FrameRecord> requests_;
    std::deque<FrameRecord> replies_;
    size_t requestCount_ = 0;
    size_t replyCount_ = 0;
    size_t logLimit_ = kMaxLoggedFrames;
    std::chrono::microseconds silence_{3000};
    std::string linkPath_;
    uint32_t garbageSeed_ = 0x2545F491u;
};

}  // namespace kelvora::devsim
