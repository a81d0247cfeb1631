// The program's side of the simulated line in the tests: the slave path
// opened raw with termios, as the port thread of the program opens it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kelvora::devsimtest {

using Bytes = std::vector<uint8_t>;

// Plays the master on a serial path: it opens the path raw, sends whole frames and collects
// replies up to a known length or a deadline. The object owns one descriptor, -1 when closed, and
// cannot be copied, so it is closed once. The descriptor does not block; Receive does its waiting
// in poll.
class LineClient {
public:
    LineClient() = default;
    // The result of Open is dropped, so a test asks IsOpen afterwards.
    explicit LineClient(const std::string& path, speed_t speed = B9600, bool twoStopBits = false) {
        Open(path, speed, twoStopBits);
    }
    ~LineClient() { Close(); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool Open(const std::string& path, speed_t speed = B9600, bool twoStopBits = false) {
        Close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0 && SetLine(speed, twoStopBits);
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool SetLine(speed_t speed, bool twoStopBits) {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return false;
        // Raw mode keeps the terminal layer from echoing or translating bytes of a binary frame.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~tcflag_t(CSTOPB | CRTSCTS);
        if (twoStopBits) t.c_cflag |= CSTOPB;
        // With both at zero a read never waits for more bytes.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetspeed(&t, speed);
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    bool Send(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads until `expected` bytes arrived or the time is up.
    Bytes Receive(size_t expected, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (got.size() < expected) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check, which decides
            // whether to stop.
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            if (!(p.revents & POLLIN)) break;   // hung up
            uint8_t buf[512];
            // Never takes more than was asked for, so surplus bytes stay queued for the next
            // Receive.
            const size_t want = std::min(sizeof buf, expected - got.size());
            const ssize_t n = ::read(fd_, buf, want);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // `expected` counts the whole reply with its CRC; a shorter result means that the time ran out
    // or the line ended.
    Bytes Transact(const Bytes& request, size_t expected) {
        if (!Send(request)) return {};
        return Receive(expected);
    }

private:
    int fd_ = -1;
};

}  // namespace kelvora::devsimtest
