// The serial port on Linux: a tty opened raw and non-blocking, configured
// through termios, waited on with ppoll.
#include "link/serialport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace kelvora {

const uint16_t kLampEvents[9] = {kEvBreak, kEvCts,    kEvDsr,    kEvErr,    kEvRing,
                                 kEvRlsd,  kEvRxChar, kEvRxFlag, kEvTxEmpty};

namespace {

// The kernel's line-settings record with explicit speeds (the one behind
// TCGETS2/TCSETS2). glibc's <termios.h> has its own, larger struct termios
// and the kernel header that declares this one cannot be included next to
// it, so the layout is written out here.
struct KernelTermios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
static_assert(sizeof(KernelTermios2) == 44, "kernel termios2 layout");

constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kBaudOther = 0010000;  // BOTHER: the speed is in c_ispeed/c_ospeed
constexpr int kInputBaudShift = 16;        // IBSHIFT: input speed bits above the output ones

// The rates the port accepts; anything else opens at 9600.
constexpr std::pair<int32_t, speed_t> kBaudTable[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
    {256000, 0},  // no B constant: set through the explicit-speed record
};

constexpr int kMaxWaitUs = kComMaxWaitUs;
constexpr auto kWriteBudget = std::chrono::milliseconds(1000);

// Sets an explicit line speed (one without a B constant) on an open tty.
bool SetExplicitSpeed(int fd, int32_t baud) {
    KernelTermios2 t{};
    if (ioctl(fd, kGetTermios2, &t) != 0) return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << kInputBaudShift));
    t.c_cflag |= kBaudOther | (kBaudOther << kInputBaudShift);
    t.c_ispeed = speed_t(baud);
    t.c_ospeed = speed_t(baud);
    return ioctl(fd, kSetTermios2, &t) == 0;
}

uint64_t PackCounters(const serial_icounter_struct& c) {
    const uint32_t errors =
        uint32_t(c.frame) + uint32_t(c.overrun) + uint32_t(c.parity) + uint32_t(c.buf_overrun);
    return (uint64_t(uint32_t(c.brk)) << 32) | errors;
}

// Events that are learnt by asking the driver rather than by waiting:
// transmitter empty, modem-line changes and error-counter changes.
uint16_t PolledEvents(int fd, bool& txPending, bool haveLines, int& lines,
                             bool haveCounters, uint64_t& counters) {
    uint16_t events = 0;
    if (txPending) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) {
            events |= kEvTxEmpty;
            txPending = false;
        }
    }
    if (haveLines) {
        int now = 0;
        if (ioctl(fd, TIOCMGET, &now) == 0) {
            const int changed = now ^ lines;
            if (changed & TIOCM_CTS) events |= kEvCts;
            if (changed & TIOCM_DSR) events |= kEvDsr;
            if (changed & TIOCM_CD) events |= kEvRlsd;
            if (changed & TIOCM_RI) events |= kEvRing;
            lines = now;
        }
    }
    if (haveCounters) {
        serial_icounter_struct c{};
        if (ioctl(fd, TIOCGICOUNT, &c) == 0) {
            const uint64_t now = PackCounters(c);
            if ((now >> 32) != (counters >> 32)) events |= kEvBreak;
            if (uint32_t(now) != uint32_t(counters)) events |= kEvErr;
            counters = now;
        }
    }
    return events;
}

std::mutex g_listerMutex;
TSystemPortLister g_lister;

// Entries of the list that come from the lister, and those that come from the
// environment; the lister may give bare device names ("ttyUSB0").
struct PortList {
    std::vector<std::string> names;
    size_t systemCount = 0;
};

PortList BuildPortList() {
    TSystemPortLister lister;
    {
        std::lock_guard lock(g_listerMutex);
        lister = g_lister;
    }
    PortList list;
    if (lister) list.names = lister();
    list.systemCount = list.names.size();
    if (const char* env = std::getenv("KELVORA_PORTS")) {
        const std::string paths(env);
        size_t start = 0;
        while (start <= paths.size()) {
            size_t end = paths.find(':', start);
            if (end == std::string::npos) end = paths.size();
            if (end > start) list.names.push_back(paths.substr(start, end - start));
            start = end + 1;
        }
    }
    return list;
}

}  // namespace

QString SystemErrorText(int code) {
    // The reasons a port open, read or write fails, in the user's words.
    switch (code) {
    case ENOENT: return QStringLiteral("Нет такого файла или устройства");
    case ENODEV: return QStringLiteral("Нет такого устройства");
    case ENXIO: return QStringLiteral("Устройство не отвечает или отключено");
    case EACCES:
        return QStringLiteral("Нет прав на доступ к порту (пользователь должен входить в группу dialout)");
    case EPERM: return QStringLiteral("Операция не разрешена");
    case EBUSY: return QStringLiteral("Порт занят другой программой");
    case EIO: return QStringLiteral("Ошибка ввода-вывода");
    case ENOTTY: return QStringLiteral("Это не последовательный порт");
    case EINVAL: return QStringLiteral("Недопустимый параметр");
    case EAGAIN: return QStringLiteral("Ресурс временно недоступен");
    case EINTR: return QStringLiteral("Прервано сигналом");
    case ETIMEDOUT: return QStringLiteral("Время ожидания истекло");
    case EISDIR: return QStringLiteral("Это каталог, а не порт");
    case ENOTDIR: return QStringLiteral("Путь к порту проходит не через каталог");
    case ENAMETOOLONG: return QStringLiteral("Слишком длинное имя порта");
    case ELOOP: return QStringLiteral("Слишком много символических ссылок в пути к порту");
    case EMFILE:
    case ENFILE: return QStringLiteral("Слишком много открытых файлов");
    case ENOMEM: return QStringLiteral("Не хватает памяти");
    default: break;
    }
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QStringLiteral("Системная ошибка %1: %2").arg(code).arg(QString::fromLocal8Bit(text ? text : ""));
}

bool ComClearEventLamps(TComEventLamps& lamps) {
    lamps = TComEventLamps{};
    return true;
}

QString ComStatusText(int index) {
    switch (index) {
    case 0: return QStringLiteral("Порт открыт");
    case 1: return QStringLiteral("Ошибка открытия порта");
    case 2: return QStringLiteral("Порт закрыт");
    default: return QStringLiteral("Событие не определено");
    }
}

int32_t EffectiveBaudRate(int32_t baud) {
    for (const auto& entry : kBaudTable)
        if (entry.first == baud) return baud;
    return 9600;
}

int32_t EffectiveDataBits(int32_t bits) {
    return (bits >= 5 && bits <= 8) ? bits : 8;
}

int32_t EffectiveParity(int32_t code) {
    return (code >= 0 && code <= 4) ? code : 0;
}

int32_t EffectiveStopBits(int32_t code) {
    return (code >= 0 && code <= 2) ? code : 0;
}

void SetSystemPortLister(TSystemPortLister lister) {
    std::lock_guard lock(g_listerMutex);
    g_lister = std::move(lister);
}

int EnumComPorts(std::vector<std::string>& names) {
    names = BuildPortList().names;
    return 2;
}

std::string ComPortPath(int32_t portNumber) {
    const PortList list = BuildPortList();
    if (portNumber <= 0 || size_t(portNumber) > list.names.size()) return {};
    const size_t index = size_t(portNumber) - 1;
    const std::string& name = list.names[index];
    if (index < list.systemCount && name.find('/') == std::string::npos) return "/dev/" + name;
    return name;
}

TComPort::~TComPort() {
    Close();
}

bool TComPort::Open(const TPortSettings& settings, QString& error) {
    const std::string path = ComPortPath(settings.portNumber);
    if (path.empty()) {
        Close();
        error = SystemErrorText(ENOENT);
        return false;
    }
    return OpenPath(path, settings, error);
}

bool TComPort::OpenPath(const std::string& path, const TPortSettings& settings, QString& error) {
    Close();

    // One and a half stop bits cannot be set on a Linux tty. Refused before
    // the device is touched: opening a real port already moves its lines.
    const int32_t stopBits = EffectiveStopBits(settings.stopBits);
    if (stopBits == 1) {
        error = QStringLiteral("Полтора стоповых бита не поддерживаются");
        return false;
    }

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    auto fail = [&](int err) {
        ::close(fd);
        error = SystemErrorText(err);
        return false;
    };

    // Nobody else may open the port while we hold it.
    if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);

    termios t{};
    if (tcgetattr(fd, &t) != 0) return fail(errno);
    cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~tcflag_t(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= CLOCAL | CREAD;

    switch (EffectiveDataBits(settings.dataBits)) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (EffectiveParity(settings.parity)) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark: the parity bit always 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;           // space: always 0
    default: break;
    }
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    const int32_t baud = EffectiveBaudRate(settings.baudRate);
    speed_t speed = B9600;
    for (const auto& entry : kBaudTable)
        if (entry.first == baud && entry.second != 0) speed = entry.second;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return fail(errno);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(errno);
    if (baud == 256000 && !SetExplicitSpeed(fd, baud)) return fail(errno);

    // DTR and RTS off: the line driver's direction is not ours to drive.
    // Pseudo-terminals have no modem lines; that is not a failure.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);

    if (tcflush(fd, TCIOFLUSH) != 0) return fail(errno);

    fd_ = fd;
    txPending_ = false;
    modemLines_ = 0;
    haveModemLines_ = ioctl(fd, TIOCMGET, &modemLines_) == 0;
    serial_icounter_struct counters{};
    haveCounters_ = ioctl(fd, TIOCGICOUNT, &counters) == 0;
    errorCounters_ = haveCounters_ ? PackCounters(counters) : 0;
    error.clear();
    return true;
}

bool TComPort::Close() {
    if (fd_ >= 0) {
        Purge();
        // The exclusive mark belongs to the tty, not to our descriptor: it
        // would outlive the close while anybody else (the other end of a
        // simulated line) holds the device open, and lock out our own reopen.
        (void)ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    txPending_ = false;
    modemLines_ = 0;
    haveModemLines_ = false;
    errorCounters_ = 0;
    haveCounters_ = false;
    return true;
}

void TComPort::Purge() {
    if (fd_ >= 0) (void)tcflush(fd_, TCIOFLUSH);
}

TWaitResult TComPort::WaitEvent(int timeoutUs, uint16_t& events, int& error) {
    events = 0;
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return TWaitResult::Failed;
    }
    timeoutUs = std::clamp(timeoutUs, 0, kMaxWaitUs);

    events = PolledEvents(fd_, txPending_, haveModemLines_, modemLines_, haveCounters_,
                          errorCounters_);

    // Events in hand are told at once: bytes that came meanwhile are seen by
    // the next wait, which returns at once for them.
    if (events) return TWaitResult::Events;

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    pollfd& p = fds[0];
    const long waitNs = long(timeoutUs) * 1000L;
    const timespec timeout{time_t(waitNs / 1000000000L), waitNs % 1000000000L};
    const int n = ppoll(fds, wakeFd_ >= 0 ? 2 : 1, &timeout, nullptr);
    if (n > 0 && wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
        // One read takes the whole count of an eventfd and resets it.
        uint64_t count;
        (void)::read(wakeFd_, &count, sizeof count);
    }
    if (n < 0) {
        if (errno == EINTR) return events ? TWaitResult::Events : TWaitResult::Timeout;
        error = errno;
        return TWaitResult::Failed;
    }
    if (n > 0) {
        // The device side went away (adapter pulled, other end closed). A
        // hung-up tty also reports POLLIN, so this comes first.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            error = (p.revents & POLLNVAL) ? EBADF : EIO;
            events = 0;
            return TWaitResult::HangUp;
        }
        if (p.revents & POLLIN) events |= kEvRxChar;
    }
    if (events == 0 && timeoutUs > 0) {
        // The transmitter may have emptied or a line moved during the wait.
        events = PolledEvents(fd_, txPending_, haveModemLines_, modemLines_, haveCounters_,
                              errorCounters_);
    }
    return events ? TWaitResult::Events : TWaitResult::Timeout;
}

size_t TComPort::RxQueueCount() {
    if (fd_ < 0) return 0;
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return size_t(queued);
}

bool TComPort::Read(uint8_t* buffer, size_t size, size_t& count, int& error) {
    count = 0;
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0) {
        // A hung-up tty refuses its ioctls with EIO.
        error = errno;
        return false;
    }
    if (queued <= 0 || size == 0 || buffer == nullptr) return true;
    const size_t want = size_t(queued) > size ? size - 1 : size_t(queued);
    if (want == 0) return true;
    ssize_t got;
    do {
        got = ::read(fd_, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        error = errno;
        return false;
    }
    if (got == 0) {
        // Bytes were queued, yet the tty has nothing: its other side is gone.
        error = EIO;
        return false;
    }
    count = size_t(got);
    return true;
}

bool TComPort::ReadQueued(uint8_t* buffer, size_t size, size_t& count, int& error) {
    count = 0;
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (size == 0 || buffer == nullptr) return true;
    ssize_t got;
    do {
        got = ::read(fd_, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        // The other side of the line is gone (a hung-up tty reads EIO).
        error = errno;
        return false;
    }
    // With VMIN = VTIME = 0 a read that finds nothing returns 0.
    count = size_t(got);
    return true;
}

bool TComPort::Write(const uint8_t* bytes, size_t length, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWriteBudget;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, bytes + done, length - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return false;
        }
        // The output queue is full: wait for room, within the budget.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            error = ETIMEDOUT;
            return false;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd p{fd_, POLLOUT, 0};
        const int r = ppoll(&p, 1, &timeout, nullptr);
        if (r < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            error = (p.revents & POLLNVAL) ? EBADF : EIO;
            return false;
        }
    }
    txPending_ = true;
    return true;
}

}  // namespace kelvora
