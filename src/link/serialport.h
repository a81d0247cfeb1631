// The serial port of the program: POSIX termios on Linux.
//
// Only the port thread opens, uses and closes the port. The port is opened
// raw, exclusive, without flow control, DTR/RTS off, VMIN = VTIME = 0; the
// thread waits for port events at most a given time (never more than 1 ms),
// reads what is queued without blocking, writes a frame and learns from the
// output queue when the transmitter has emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

namespace kelvora {

// Port settings: seven 32-bit integers, in this order.
struct TPortSettings {
    int32_t portNumber = 1;   // 1-based position in the port list
    int32_t baudRate = 9600;
    int32_t dataBits = 8;
    int32_t parity = 0;       // 0 none, 1 odd, 2 even (3 mark, 4 space)
    int32_t stopBits = 0;     // 0 one, 1 one and a half, 2 two
    int32_t timeRest = 20000; // microseconds of silence after each transaction
    int32_t timeWait = 100000;// microseconds a reply may take
};

// Port events (the standard serial event bits).
enum TComEvent : uint16_t {
    kEvRxChar = 0x0001, kEvRxFlag = 0x0002, kEvTxEmpty = 0x0004, kEvCts = 0x0008,
    kEvDsr = 0x0010, kEvRlsd = 0x0020, kEvBreak = 0x0040, kEvErr = 0x0080, kEvRing = 0x0100,
};
constexpr uint16_t kEvAll = 0x01FF;

// The nine lamps, in the order BREAK, CTS, DSR, ERR, RING, RLSD, RXCHAR, RXFLAG, TXEMPTY.
extern const uint16_t kLampEvents[9];

struct TComEventLamps {
    uint16_t lit = 0;
    uint16_t lastEvents = 0;
    uint16_t decay[9] = {};
    uint8_t flags = 0;
};
bool ComClearEventLamps(TComEventLamps& lamps);

// "Порт открыт", "Ошибка открытия порта", "Порт закрыт", then "Событие не определено".
QString ComStatusText(int index);

// The system's text of an errno code (thread-safe).
QString SystemErrorText(int code);

// The effective line settings an open applies: baud rates outside the
// standard list give 9600, data bits outside 5..8 give 8, parity codes
// outside 0..4 give none, stop-bit codes outside 0..2 give one stop bit.
int32_t EffectiveBaudRate(int32_t baud);
int32_t EffectiveDataBits(int32_t bits);
int32_t EffectiveParity(int32_t code);
int32_t EffectiveStopBits(int32_t code);

// The port list: the machine's serial ports (from the installed lister; the
// user interface installs one built on QSerialPortInfo) followed by every
// path of the environment variable KELVORA_PORTS (colon-separated).
using TSystemPortLister = std::function<std::vector<std::string>()>;
void SetSystemPortLister(TSystemPortLister lister);
// Fills names with the device names of the list; returns 2 as the system does.
int EnumComPorts(std::vector<std::string>& names);
// The path of the port number (1-based position in the list); empty when none.
std::string ComPortPath(int32_t portNumber);

enum class TWaitResult { Events, Timeout, Failed, HangUp };

// The longest wait for port events. The port thread waits no longer than its
// next deadline (frame-end silence, reply wait, rest) and at most 1 ms while
// a frame is leaving the transmitter; only an idle line waits this long, and
// new work or a stop request ends the wait at once through the wake handle.
constexpr int kComMaxWaitUs = 50000;

class TComPort {
public:
    TComPort() = default;
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Opens and configures the port of the settings. On failure error holds
    // the system's text (strerror) and the port is closed again.
    bool Open(const TPortSettings& settings, QString& error);
    // Opens a path directly (the number lookup is done by Open).
    bool OpenPath(const std::string& path, const TPortSettings& settings, QString& error);
    bool Close();   // purges both queues and closes; true
    bool IsOpen() const { return fd_ >= 0; }

    // Waits at most timeoutUs (clamped to kComMaxWaitUs) for a port event, or
    // until the wake handle (an eventfd, see SetWakeFd) is signalled; events
    // learnt from the driver (TXEMPTY, modem lines, error counters) are told
    // without waiting, bytes queued meanwhile by the next call. Events holds
    // the events seen: RXCHAR when bytes are queued, TXEMPTY once after a
    // write when the output queue has emptied, CTS/DSR/RLSD/RING on a change
    // of the modem lines and BREAK/ERR on a change of the driver's error
    // counters where the driver has them. HangUp: the device went away.
    TWaitResult WaitEvent(int timeoutUs, uint16_t& events, int& error);
    size_t RxQueueCount();
    // Reads what is queued, at most size bytes (size - 1 when more than size
    // are queued). Returns false on a read error (error holds errno).
    bool Read(uint8_t* buffer, size_t size, size_t& count, int& error);
    // Reads what is queued, at most size bytes, in one call and without
    // asking for the queue's length first (for a buffer larger than the
    // tty's input queue it reads what Read reads). False on a read error.
    bool ReadQueued(uint8_t* buffer, size_t size, size_t& count, int& error);
    // Writes the whole frame (non-blocking fd; waits for room at most a
    // bounded time). False on failure.
    bool Write(const uint8_t* bytes, size_t length, int& error);
    // True while a written frame has not yet left the output queue.
    bool TransmitPending() const { return txPending_; }
    void Purge();
    // An eventfd whose signal ends a wait early (new work, a stop request).
    void SetWakeFd(int fd) { wakeFd_ = fd; }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int wakeFd_ = -1;
    bool txPending_ = false;
    int modemLines_ = 0;
    bool haveModemLines_ = false;
    uint64_t errorCounters_ = 0;
    bool haveCounters_ = false;
};

}  // namespace kelvora
