// The serial port on real pseudo-terminals: the test holds the master side
// and plays the device; the port under test opens the slave path.
#include "link/serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// The kernel's explicit-speed line record (TCGETS2), read from the master.
struct KernelTermios2 {
    // The layout has to match the kernel's own record, because _IOR in Baud() folds sizeof into
    // the request number. With four 4-byte flag words, one line byte, 19 control characters and
    // two 4-byte speeds it is 44 bytes; the C library's termios has a longer c_cc and would give
    // another request.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};

// The reasons as the user reads them.
QString Sys(int err) {
    // Spelled out here instead of calling SystemErrorText, so the open tests do not compare that
    // function with itself. A code without a case gives "?", which matches no real message and so
    // fails the comparison.
    switch (err) {
    case ENOENT: return QStringLiteral("Нет такого файла или устройства");
    case ENOTTY: return QStringLiteral("Это не последовательный порт");
    case EACCES: return QStringLiteral("Нет прав на доступ к порту (пользователь должен входить в группу dialout)");
    case EBUSY: return QStringLiteral("Порт занят другой программой");
    default: return QStringLiteral("?");
    }
}

// Owns both ends of one pseudo-terminal. The port under test opens path() a second time, so
// slave() stays a separate descriptor on the same tty through which tests can query tty-wide state
// such as the exclusive mark.
class Pty {
public:
    Pty() {
        char name[128];
        // The path is stored only on success; a test checks ok() before it uses anything else.
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~Pty() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        // Resetting to -1 lets a test hang up early: the destructor calls CloseMaster() again and
        // must not close a number that may by then belong to another descriptor.
        master_ = -1;
    }

    // The slave's line settings as the master sees them.
    termios Attr() const {
        // Zeroed first, so a failed tcgetattr is recorded by EXPECT and still returns defined
        // values. ASSERT cannot be used here, as it needs a function returning void.
        termios t{};
        EXPECT_EQ(tcgetattr(master_, &t), 0);
        return t;
    }
    speed_t Baud() const {
        // Asks for the explicit-speed record because it holds the rate as a plain number. That
        // lets 256000, which has no B... constant, be compared directly.
        KernelTermios2 t{};
        EXPECT_EQ(ioctl(master_, _IOR('T', 0x2A, KernelTermios2), &t), 0);
        return t.c_ospeed;
    }

    // A write may take only part of the data, so the loop goes on from done. A failed ASSERT
    // leaves Send() only: the test is marked as failed, but its body runs on.
    void Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << strerror(errno);
            done += size_t(n);
        }
    }
    // Reads from the master until want bytes have come or 2 s have passed.
    std::vector<uint8_t> Receive(size_t want) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            // The short 20 ms poll keeps a silent line from blocking past the deadline. On a
            // timeout the bytes so far are returned, and the caller's comparison shows what is
            // missing. One read takes up to 512 bytes, so the result can also be longer than want.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;  // kept open: without a slave fd the master sees a hang-up
    std::string path_;
};

// Waits (in 1 ms slices, at most 2 s) until the port reports one of the wanted events.
uint16_t WaitFor(TComPort& port, uint16_t wanted) {
    // Events are gathered over several waits, so the result may hold bits nobody asked for, or
    // lack the wanted ones after a timeout, failure or hang-up. Callers therefore mask the result
    // with the event they need.
    uint16_t seen = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!(seen & wanted) && std::chrono::steady_clock::now() < end) {
        uint16_t events = 0;
        int error = 0;
        const TWaitResult r = port.WaitEvent(1000, events, error);
        if (r == TWaitResult::Failed || r == TWaitResult::HangUp) break;
        seen |= events;
    }
    return seen;
}

// Waits until at least n bytes are queued (the pty hands bytes over asynchronously).
bool WaitQueued(TComPort& port, size_t n) {
    // Polls the queue length without taking any bytes, so a following Read() still finds all of
    // them. Tests of Read() need this, since its result depends on how much is queued at the
    // moment of the call.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (port.RxQueueCount() < n) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> v;
    // The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int i = 0; i < 256; ++i) v.push_back(uint8_t(i));
    return v;
}

// Takes the raw setting codes, unchecked, so tests can also pass values outside the ranges. Parity
// is 0 none, 1 odd, 2 even, 3 mark, 4 space; stop is 0 for one, 1 for one and a half, 2 for two.
// The port number is left alone, and tests that go through Open() set it themselves.
TPortSettings Settings(int32_t baud, int32_t dataBits = 8, int32_t parity = 0, int32_t stop = 0) {
    TPortSettings s;
    s.baudRate = baud;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stop;
    return s;
}

// ---------------------------------------------------------------------------

TEST(ComPortEffective, SettingsOutsideTheirRangesFallBack) {
    // The accepted rates are a fixed list, not a range: 230400, 14400 and 110 are ordinary rates
    // and still become 9600, and 250000 is not rounded to its neighbour 256000.
    struct Case { int32_t in, baud; };
    for (const Case c : {Case{300, 300}, {600, 600}, {1200, 1200}, {2400, 2400}, {4800, 4800},
                         {9600, 9600}, {19200, 19200}, {38400, 38400}, {57600, 57600},
                         {115200, 115200}, {256000, 256000}, {230400, 9600}, {14400, 9600},
                         {110, 9600}, {0, 9600}, {-9600, 9600}, {250000, 9600}}) {
        EXPECT_EQ(EffectiveBaudRate(c.in), c.baud) << c.in;
    }
    // Each setting has its own fallback: 8 for data bits, 0 for parity and 0 for stop bits. Values
    // just outside both ends are tried, for example 4 and 9 for data bits.
    struct Pair { int32_t in, out; };
    for (const Pair c : {Pair{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 8}, {4, 8}, {0, 8}, {-1, 8}})
        EXPECT_EQ(EffectiveDataBits(c.in), c.out) << "data bits " << c.in;
    for (const Pair c : {Pair{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {7, 0}, {-1, 0}})
        EXPECT_EQ(EffectiveParity(c.in), c.out) << "parity " << c.in;
    // Code 1, one and a half stop bits, passes through here unchanged; it is OpenPath() that
    // refuses it, as RefusalsCarryTheSystemText checks.
    for (const Pair c : {Pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}})
        EXPECT_EQ(EffectiveStopBits(c.in), c.out) << "stop bits " << c.in;
}

TEST(ComPortTexts, StatusTextsAndLamps) {
    const char* texts[] = {"Порт открыт", "Ошибка открытия порта", "Порт закрыт"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ComStatusText(i), QString::fromUtf8(texts[i]));
    for (int i : {3, 7, 100, -1})
        EXPECT_EQ(ComStatusText(i), QString::fromUtf8("Событие не определено")) << i;

    // The position in kLampEvents decides which lamp an event lights, so the order is pinned entry
    // by entry and not just as a set.
    const uint16_t order[9] = {kEvBreak, kEvCts,    kEvDsr,    kEvErr,    kEvRing,
                               kEvRlsd,  kEvRxChar, kEvRxFlag, kEvTxEmpty};
    uint16_t all = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(kLampEvents[i], order[i]) << i;
        all |= kLampEvents[i];
    }
    // The nine entries together must give exactly kEvAll: an event without a lamp, or a lamp
    // outside the mask, would break the equality.
    EXPECT_EQ(all, kEvAll);

    // Every field starts non-zero, 0x1FF being nine lit lamps, so a field that the clearing skips
    // shows up below.
    TComEventLamps lamps;
    lamps.lit = 0x1FF;
    lamps.lastEvents = 0x55;
    for (auto& d : lamps.decay) d = 9;
    lamps.flags = 1;
    EXPECT_TRUE(ComClearEventLamps(lamps));
    EXPECT_EQ(lamps.lit, 0);
    EXPECT_EQ(lamps.lastEvents, 0);
    for (auto d : lamps.decay) EXPECT_EQ(d, 0);
    EXPECT_EQ(lamps.flags, 0);
}

// ---------------------------------------------------------------------------
// Line settings as the device side sees them. The pty driver keeps speed,
// CSTOPB, PARODD and CMSPAR but forces CS8 and drops PARENB, so parity is
// checked by its odd/mark bits only.

struct LineCase {
    // Becomes the last part of the test's name through the lambda at the table's end, so it must
    // be unique and hold only letters, digits and underscores.
    const char* name;
    TPortSettings settings;
    speed_t baud;       // as the kernel reports it
    bool twoStop;
    // Odd is PARODD, mark is PARODD with CMSPAR, space is CMSPAR alone. Even and none both give 0
    // and cannot be told apart here.
    tcflag_t parityBits;  // PARODD | CMSPAR expected
};

class ComPortLine : public ::testing::TestWithParam<LineCase> {};

// Runs once per table row: opens the slave with the row's settings, then reads the result back
// through the test's own descriptors, so nothing relies on what the port says about itself.
TEST_P(ComPortLine, DeviceSideSeesTheSettings) {
    const LineCase& c = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    QString error;
    ASSERT_TRUE(port.OpenPath(pty.path(), c.settings, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(pty.Baud(), c.baud);
    const termios t = pty.Attr();
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits);
    // This holds for the data7 row too, because the driver forces CS8. The data-bits rows
    // therefore prove that the open succeeds and the other flags are right, not the character size
    // itself.
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    // Raw, no flow control, reads return at once.
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // Compared with the full mask, since both bits are needed: CREAD enables the receiver and
    // CLOCAL makes the tty ignore the modem control lines.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // Any of these left on would alter or swallow data bytes: ICRNL turns 0x0D into 0x0A, and IXON
    // takes 0x11 and 0x13 as flow control.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    // Nobody else may open the port while it is ours.
    int exclusive = 0;
    // The mark belongs to the tty, not to one descriptor, so the slave opened by the test before
    // the port sees it as well.
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_TRUE(port.Close());
}

// Rows named "_gives_" carry a value outside the accepted set and expect the fallback to reach the
// device: 230400 arrives as 9600, and stop code 3 as one stop bit.
INSTANTIATE_TEST_SUITE_P(
    Table, ComPortLine,
    ::testing::Values(
        LineCase{"b9600", Settings(9600), 9600, false, 0},
        LineCase{"b19200", Settings(19200), 19200, false, 0},
        LineCase{"b115200", Settings(115200), 115200, false, 0},
        LineCase{"b300", Settings(300), 300, false, 0},
        LineCase{"b230400_gives_9600", Settings(230400), 9600, false, 0},
        LineCase{"b14400_gives_9600", Settings(14400), 9600, false, 0},
        LineCase{"b256000", Settings(256000), 256000, false, 0},
        LineCase{"b256000_two_stop_odd", Settings(256000, 8, 1, 2), 256000, true, PARODD},
        LineCase{"stop2", Settings(19200, 8, 0, 2), 19200, true, 0},
        LineCase{"stop3_gives_one", Settings(19200, 8, 0, 3), 19200, false, 0},
        LineCase{"data9_gives_8", Settings(9600, 9), 9600, false, 0},
        LineCase{"data7", Settings(9600, 7), 9600, false, 0},
        LineCase{"parity_odd", Settings(9600, 8, 1), 9600, false, PARODD},
        LineCase{"parity_even", Settings(9600, 8, 2), 9600, false, 0},
        LineCase{"parity_mark", Settings(9600, 8, 3), 9600, false, PARODD | CMSPAR},
        LineCase{"parity_space", Settings(9600, 8, 4), 9600, false, CMSPAR},
        LineCase{"parity7_gives_none", Settings(9600, 8, 7), 9600, false, 0}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

TEST(ComPortOpen, RefusalsCarryTheSystemText) {
    // One port and one error string serve all the refusals in turn, so each failed open must
    // replace the previous text and leave the port closed and usable for the next attempt.
    QString error;
    TComPort port;

    // One and a half stop bits do not exist on Linux.
    {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        EXPECT_FALSE(port.OpenPath(pty.path(), Settings(9600, 8, 0, 1), error));
        EXPECT_EQ(error, QString::fromUtf8("Полтора стоповых бита не поддерживаются"));
        EXPECT_FALSE(port.IsOpen());
        int exclusive = 0;
        ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
        // The tty is still not exclusive, so the refusal came without leaving a mark on the
        // device.
        EXPECT_EQ(exclusive, 0) << "the refused port was touched";
    }

    EXPECT_FALSE(port.OpenPath("/nonexistent/kelvora/ttyX", Settings(9600), error));
    EXPECT_EQ(error, Sys(ENOENT));
    EXPECT_FALSE(port.IsOpen());

    // A plain file is no tty.
    char file[] = "/tmp/kelvora_comport_XXXXXX";
    // mkstemp fills in the X's in place, so file then holds the real name. Only the existing file
    // is needed, and its descriptor is closed at once.
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(port.OpenPath(file, Settings(9600), error));
    EXPECT_EQ(error, Sys(ENOTTY));
    EXPECT_FALSE(port.IsOpen());

    // No rights to the device (root has them everywhere).
    if (geteuid() != 0) {
        // With mode 0 the open itself is denied, so the reason is now EACCES and no longer ENOTTY,
        // although it is the same plain file.
        ASSERT_EQ(chmod(file, 0), 0);
        EXPECT_FALSE(port.OpenPath(file, Settings(9600), error));
        EXPECT_EQ(error, Sys(EACCES));
    }
    ::unlink(file);

    // A port number that is not in the list.
    unsetenv("KELVORA_PORTS");
    // With the variable unset above and no lister, the list is empty. Number 1 then has no path,
    // and this is told with the same text as a missing device file.
    SetSystemPortLister(nullptr);
    TPortSettings s = Settings(9600);
    s.portNumber = 1;
    EXPECT_FALSE(port.Open(s, error));
    EXPECT_EQ(error, Sys(ENOENT));
    EXPECT_FALSE(port.IsOpen());
}

// The system's reasons for a failed open, read or write are told in Russian;
// a reason without a text of ours keeps the system's with its number.
TEST(SystemErrorText, CommonReasonsInRussian) {
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "Нет такого файла или устройства"},
        {ENODEV, "Нет такого устройства"},
        {ENXIO, "Устройство не отвечает или отключено"},
        {EACCES, "Нет прав на доступ к порту (пользователь должен входить в группу dialout)"},
        {EPERM, "Операция не разрешена"},
        {EBUSY, "Порт занят другой программой"},
        {EIO, "Ошибка ввода-вывода"},
        {ENOTTY, "Это не последовательный порт"},
        {EINVAL, "Недопустимый параметр"},
        {EAGAIN, "Ресурс временно недоступен"},
        {EISDIR, "Это каталог, а не порт"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(SystemErrorText(code), QString::fromUtf8(text)) << code;
    // EDOM is 33 on Linux and stands for the codes without a text of their own. Only the prefix is
    // compared, because the system words the rest.
    EXPECT_TRUE(SystemErrorText(EDOM).startsWith(QStringLiteral("Системная ошибка 33: ")))
        << SystemErrorText(EDOM).toStdString();
}

TEST(ComPortOpen, SecondOpenerIsLockedOut) {
    if (geteuid() == 0) GTEST_SKIP() << "root passes an exclusive tty";
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TComPort first, second;
    QString error;
    ASSERT_TRUE(first.OpenPath(pty.path(), Settings(9600), error));
    // The first port is still open and holds the exclusive mark, so the kernel answers this open
    // with EBUSY.
    EXPECT_FALSE(second.OpenPath(pty.path(), Settings(9600), error));
    EXPECT_EQ(error, Sys(EBUSY));
}

TEST(ComPortOpen, CloseIsIdempotentAndReopenReplaces) {
    Pty a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    TComPort port;
    QString error;
    EXPECT_TRUE(port.Close());  // never opened
    ASSERT_TRUE(port.OpenPath(a.path(), Settings(9600), error));
    // Kept for the check after the next open. The kernel hands out the lowest free number, so the
    // new port may well get the same one, and then the number says nothing about the first port.
    const int first = port.fd();
    // Opening again closes the first port: its descriptor is gone (or was
    // reused by the new open), and the first tty is no longer exclusive.
    ASSERT_TRUE(port.OpenPath(b.path(), Settings(19200), error));
    if (first != port.fd()) {
        EXPECT_EQ(fcntl(first, F_GETFD), -1);
    }
    // Preset to 1 so that the 0 must come from the ioctl. The test's own slave descriptor keeps
    // this tty alive after the port lets go, so the mark does not disappear with a last close: the
    // port has to clear it.
    int exclusive = 1;
    ASSERT_EQ(ioctl(a.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(b.Baud(), 19200u);
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Close());

    // Reopening the same device (new line settings) works, also for a user
    // that the exclusive mark would lock out.
    ASSERT_TRUE(port.OpenPath(b.path(), Settings(38400), error)) << error.toStdString();
    EXPECT_EQ(b.Baud(), 38400u);
    EXPECT_TRUE(port.Close());

    // A closed port refuses I/O instead of touching a stale descriptor.
    uint16_t events = 0;
    int err = 0;
    EXPECT_EQ(port.WaitEvent(1000, events, err), TWaitResult::Failed);
    EXPECT_EQ(err, EBADF);
    const uint8_t byte = 1;
    EXPECT_FALSE(port.Write(&byte, 1, err));
    EXPECT_EQ(err, EBADF);
    uint8_t buf[4];
    // A non-zero start shows that a refused Read() still resets the count, so a caller that uses
    // count after a failure does not take 9 stale bytes.
    size_t count = 9;
    EXPECT_FALSE(port.Read(buf, sizeof buf, count, err));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.RxQueueCount(), 0u);
}

// ---------------------------------------------------------------------------

class ComPortIo : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests below can rely on an
    // open port.
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        QString error;
        ASSERT_TRUE(port_.OpenPath(pty_.path(), Settings(115200), error)) << error.toStdString();
    }
    // Reads everything the port delivers until n bytes have come.
    std::vector<uint8_t> ReadAll(size_t n) {
        // Loops because one Read() may deliver less than is queued, and the pty may still be
        // passing bytes on. A count of 0 is a normal answer that means nothing has come yet, hence
        // the short sleep.
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            uint8_t buf[4096];
            size_t count = 0;
            int error = 0;
            EXPECT_TRUE(port_.Read(buf, sizeof buf, count, error)) << strerror(error);
            got.insert(got.end(), buf, buf + count);
            if (count == 0) std::this_thread::sleep_for(200us);
        }
        return got;
    }
    Pty pty_;
    // Declared after pty_, so it is destroyed first and the port closes while the pseudo-terminal
    // still exists.
    TComPort port_;
};

TEST_F(ComPortIo, QuietLineTimesOut) {
    // Both outputs start with values that a timeout must overwrite; otherwise untouched arguments
    // could pass as a quiet line.
    uint16_t events = 0xFFFF;
    int error = -1;
    EXPECT_EQ(port_.WaitEvent(1000, events, error), TWaitResult::Timeout);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(error, 0);
    // Out-of-range waits are clamped, never a failure (nor a long block).
    for (int t : {0, -5, 5000000}) {
        EXPECT_EQ(port_.WaitEvent(t, events, error), TWaitResult::Timeout) << t;
        EXPECT_EQ(error, 0);
    }
    size_t count = 7;
    uint8_t buf[16];
    // An empty queue is a success with count 0, not an error.
    EXPECT_TRUE(port_.Read(buf, sizeof buf, count, error));
    EXPECT_EQ(count, 0u);
}

TEST_F(ComPortIo, BytesPassUnchangedBothWays) {
    const std::vector<uint8_t> all = AllByteValues();  // CR, LF, XON, XOFF, 0xFF among them

    int error = 0;
    ASSERT_TRUE(port_.Write(all.data(), all.size(), error)) << strerror(error);
    // Still pending, even if the pty has already taken the bytes: no WaitEvent() call has come
    // since the write. The next test shows the flag falling once kEvTxEmpty has been reported.
    EXPECT_TRUE(port_.TransmitPending());
    EXPECT_EQ(pty_.Receive(all.size()), all);

    pty_.Send(all);
    EXPECT_TRUE(WaitFor(port_, kEvRxChar) & kEvRxChar);
    // kEvRxChar only says that something has arrived, so ReadAll() goes on until all 256 bytes are
    // there.
    EXPECT_EQ(ReadAll(all.size()), all);
}

TEST_F(ComPortIo, TxEmptyComesOnceAfterEachWrite) {
    const std::vector<uint8_t> frame = {0x40, 0x03, 0x00, 0x0A, 0x00, 0x0A, 0x11, 0x22};
    // The second round shows that a new write arms the event again after it has been reported
    // once.
    for (int round = 0; round < 2; ++round) {
        int error = 0;
        ASSERT_TRUE(port_.Write(frame.data(), frame.size(), error));
        EXPECT_TRUE(WaitFor(port_, kEvTxEmpty) & kEvTxEmpty) << round;
        EXPECT_FALSE(port_.TransmitPending());
        uint16_t events = 0;
        // The wait after the report must run into its timeout: the transmitter is still empty, but
        // the event marks the change and is not repeated.
        EXPECT_EQ(port_.WaitEvent(500, events, error), TWaitResult::Timeout) << round;
        EXPECT_EQ(events & kEvTxEmpty, 0) << "reported twice";
        EXPECT_EQ(pty_.Receive(frame.size()), frame);
    }
}

// Up to the buffer's size everything is read; beyond it one place stays unused. With 200 queued
// and a buffer of 100, 99 bytes come; with exactly 100 queued, all 100 do. For 2 queued and a
// buffer of 1 this leaves 0, which is still a success.
TEST_F(ComPortIo, ReadTakesOneLessThanTheBufferWhenMoreIsQueued) {
    struct Case { size_t sent, buffer, expected; };
    for (const Case c : {Case{200, 100, 99}, Case{100, 100, 100}, Case{50, 100, 50},
                         Case{2, 1, 0}}) {
        std::vector<uint8_t> bytes(c.sent);
        // Multiplying by 7 makes neighbouring bytes differ by more than one step, so shifted or
        // mixed-up data does not match.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        pty_.Send(bytes);
        ASSERT_TRUE(WaitQueued(port_, c.sent));
        std::vector<uint8_t> buf(c.buffer);
        size_t count = 0;
        int error = 0;
        ASSERT_TRUE(port_.Read(buf.data(), buf.size(), count, error));
        EXPECT_EQ(count, c.expected) << c.sent << " queued, buffer " << c.buffer;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(count), bytes.begin()));
        // Drops what the short read left behind, 101 bytes in the first case, so that the next
        // case starts from an empty queue and its own count holds.
        port_.Purge();
        EXPECT_EQ(port_.RxQueueCount(), 0u);
    }
}

TEST_F(ComPortIo, FullQueueWithTheThreadsBuffer) {
    // A tty's input queue holds at most 4095 bytes, so 5000 sent leave 4095
    // queued: fewer than the 4096-byte buffer, all of them read at once.
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    pty_.Send(bytes);
    ASSERT_TRUE(WaitQueued(port_, 4095));
    // Taken before the read, to show that Read() delivers the whole queue when it fits. The
    // one-less rule does not apply, as 4095 is below the buffer's 4096.
    const size_t queued = port_.RxQueueCount();
    ASSERT_LE(queued, 4096u);
    std::vector<uint8_t> buf(4096);
    size_t count = 0;
    int error = 0;
    ASSERT_TRUE(port_.Read(buf.data(), buf.size(), count, error));
    EXPECT_EQ(count, queued);
    std::vector<uint8_t> got(buf.begin(), buf.begin() + long(count));
    // Reading frees room in the input queue, and the kernel then passes on what it had held back.
    // After 4095 bytes, 905 remain to be collected, and the joined result must equal all 5000 in
    // order.
    const std::vector<uint8_t> rest = ReadAll(bytes.size() - count);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, bytes);
}

TEST_F(ComPortIo, HangUpWhenTheDeviceSideGoes) {
    pty_.Send({1, 2, 3});
    ASSERT_TRUE(WaitQueued(port_, 3));
    pty_.CloseMaster();

    uint16_t events = 0;
    int error = 0;
    // The hang-up is reported although three bytes were queued before it, and those bytes are
    // lost: the Read() below fails with count 0.
    EXPECT_EQ(port_.WaitEvent(1000, events, error), TWaitResult::HangUp);
    EXPECT_EQ(error, EIO);
    uint8_t buf[16];
    size_t count = 0;
    EXPECT_FALSE(port_.Read(buf, sizeof buf, count, error));
    // Only a non-zero code is required of Read() and Write() here; EIO is pinned for WaitEvent()
    // alone.
    EXPECT_NE(error, 0);
    EXPECT_EQ(count, 0u);
    const uint8_t byte = 0x55;
    EXPECT_FALSE(port_.Write(&byte, 1, error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(port_.Close());
    EXPECT_FALSE(port_.IsOpen());

    // The same port object goes on with a new device.
    Pty next;
    ASSERT_TRUE(next.ok());
    QString text;
    ASSERT_TRUE(port_.OpenPath(next.path(), Settings(9600), text)) << text.toStdString();
    // CR and LF are included to show that the reopened port is raw again and does not translate
    // them.
    next.Send({0xAA, 0x0D, 0x0A});
    EXPECT_TRUE(WaitFor(port_, kEvRxChar) & kEvRxChar);
    EXPECT_EQ(ReadAll(3), (std::vector<uint8_t>{0xAA, 0x0D, 0x0A}));
}

// ---------------------------------------------------------------------------

class ComPortList : public ::testing::Test {
protected:
    // Remembers the variable so that TearDown() can put it back. The optional keeps "not set"
    // apart from "set but empty".
    void SetUp() override {
        if (const char* old = std::getenv("KELVORA_PORTS")) saved_ = old;
    }
    // The lister and the environment belong to the whole process, so they are reset even when a
    // test stops early; otherwise later tests would see this test's ports.
    void TearDown() override {
        SetSystemPortLister(nullptr);
        if (saved_) setenv("KELVORA_PORTS", saved_->c_str(), 1);
        else unsetenv("KELVORA_PORTS");
    }
    std::optional<std::string> saved_;
};

TEST_F(ComPortList, SystemPortsThenEnvironmentPaths) {
    // The old entry shows that the list is replaced and not appended to.
    std::vector<std::string> names{"stale"};
    SetSystemPortLister(nullptr);
    unsetenv("KELVORA_PORTS");
    // The result is 2 for an empty list, for two names and for four, so it is not the number of
    // ports found; callers have to look at names.
    EXPECT_EQ(EnumComPorts(names), 2);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ComPortPath(1), "");

    // Paths are separated by colons. The empty pieces at the start, in the middle and at the end
    // are skipped and take up no port number.
    setenv("KELVORA_PORTS", ":/tmp/x/ttyA::/tmp/x/ttyB:", 1);
    EXPECT_EQ(EnumComPorts(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"/tmp/x/ttyA", "/tmp/x/ttyB"}));

    // The system's ports come first, so adding one shifts the numbers of the environment's paths:
    // ttyA moves from 1 to 3.
    SetSystemPortLister([] { return std::vector<std::string>{"/dev/ttyS0", "ttyUSB0"}; });
    EXPECT_EQ(EnumComPorts(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyS0", "ttyUSB0", "/tmp/x/ttyA",
                                               "/tmp/x/ttyB"}));
    struct Case { int32_t number; const char* path; };
    // Numbers count from 1, and one outside the list gives an empty path. The bare name ttyUSB0
    // stays as it is in the list and gets its /dev/ prefix only here.
    for (const Case c : {Case{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}, {3, "/tmp/x/ttyA"},
                         {4, "/tmp/x/ttyB"}, {5, ""}, {0, ""}, {-1, ""}, {255, ""}}) {
        EXPECT_EQ(ComPortPath(c.number), c.path) << c.number;
    }
}

TEST_F(ComPortList, OpenByNumberFindsTheListedPath) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SetSystemPortLister([] { return std::vector<std::string>{"/nonexistent/ttyS0"}; });
    setenv("KELVORA_PORTS", pty.path().c_str(), 1);

    TComPort port;
    QString error;
    TPortSettings s = Settings(57600);
    // Number 1 is the lister's path, so the pty from the environment is number 2.
    s.portNumber = 2;
    ASSERT_TRUE(port.Open(s, error)) << error.toStdString();
    EXPECT_EQ(pty.Baud(), 57600u);
    // 0x13 is XOFF; with flow control off it must reach the device like any other byte.
    const uint8_t byte = 0x13;
    int err = 0;
    ASSERT_TRUE(port.Write(&byte, 1, err));
    EXPECT_EQ(pty.Receive(1), std::vector<uint8_t>{0x13});
    port.Close();

    // Two different failures end in the same text: number 1 is listed but its file does not exist,
    // while number 3 lies past the end of the list.
    s.portNumber = 1;
    EXPECT_FALSE(port.Open(s, error));
    EXPECT_EQ(error, Sys(ENOENT));
    s.portNumber = 3;
    EXPECT_FALSE(port.Open(s, error));
    EXPECT_EQ(error, Sys(ENOENT));
}

}  // namespace
}  // namespace kelvora
