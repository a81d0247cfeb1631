/*
 * Runs a simulated serial line on a pseudo-terminal: the program opens the slave, and a thread
 * reads the master, cuts the bytes into requests, lets the devices answer and writes the replies
 * back. Run finds the frames, ProcessFrame picks the device, and SendReply applies a planted
 * fault, waits the turnaround and sends. mutex_ guards the devices, faults and logs and is
 * released while a device answers; control_ puts Start, Stop, Link and HangUp in sequence. Stop
 * and hang-up are requested by a flag plus a write to an eventfd, which ends the thread's waits
 * early.
 */
#include "devsim/ptyline.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora::devsim {

namespace {

using std::chrono::microseconds;

// The line whose thread this is, null on other threads. HangUp uses it to notice a call from a
// device hook, where waiting for the line thread would mean waiting for itself.
thread_local const PtyLine* tlsLineThread = nullptr;

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void SetFdFlags(int fd, bool nonBlocking) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

timespec ToTimespec(microseconds t) {
    // The rest of a silence that has already passed is negative, and ppoll rejects a negative
    // time; zero makes it return at once.
    if (t.count() < 0) t = microseconds(0);
    return timespec{time_t(t.count() / 1000000), long(t.count() % 1000000) * 1000};
}

// Length of a complete request of known length at the start of the bytes
// (read 8, write 9 + byte count) with a correct CRC; 0 when there is none.
size_t CompleteRequestLength(const Frame& bytes) {
    if (bytes.size() >= 8 && bytes[1] == kFnReadHolding && CrcValid(bytes.data(), 8)) return 8;
    if (bytes.size() >= 7 && bytes[1] == kFnWriteMultiple) {
        // Nine fixed bytes with the CRC, plus the data: a write of two registers has byte count 4
        // and is 13 bytes long.
        const size_t n = 9u + bytes[6];
        if (bytes.size() >= n && CrcValid(bytes.data(), n)) return n;
    }
    return 0;
}

}  // namespace

LineSettings LineSettingsOf(const termios& t) {
    static constexpr struct {
        speed_t code;
        uint32_t baud;
    } kSpeeds[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
        {B500000, 500000}, {B921600, 921600}, {B1000000, 1000000},
    };
    LineSettings line;
    // A speed missing from the table leaves the default baud rate of LineSettings in place.
    const speed_t speed = cfgetospeed(&t);
    for (const auto& s : kSpeeds)
        if (s.code == speed) line.baudRate = s.baud;
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

PtyLine::PtyLine() {
    termios raw{};
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&raw, B9600);
    int master = -1;
    int slave = -1;
    // The slave starts raw: with the default echo a reply written while the
    // program has the port closed would come back as a request.
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) ThrowErrno("openpty");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        // Saved first, because the closes may overwrite errno.
        const int error = errno;
        ::close(master);
        ::close(slave);
        throw std::system_error(error, std::generic_category(), "ptsname_r");
    }
    path_ = name;
    SetFdFlags(master, true);
    // The slave kept open: without any open slave the master reports a
    // hang-up at once and the reading thread would spin.
    SetFdFlags(slave, false);
    master_ = master;
    slaveKeep_ = slave;
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        const int error = errno;
        // The destructor does not run when a constructor throws, so both descriptors have to be
        // closed here.
        CloseLine();
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
}

PtyLine::~PtyLine() {
    // The thread must have ended before the descriptors it polls are closed.
    Stop();
    CloseLine();
    ::close(wake_);
    if (!linkPath_.empty()) {
        char target[512];
        const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        // Removed only if it still points to this terminal; another line may have taken over the
        // name since.
        if (n >= 0 && std::string(target, size_t(n)) == path_) ::unlink(linkPath_.c_str());
    }
}

void PtyLine::Link(const std::string& linkPath) {
    std::lock_guard control(control_);
    std::string old;
    {
        std::lock_guard lock(mutex_);
        old = linkPath_;
    }
    if (!old.empty() && old != linkPath) ::unlink(old.c_str());
    struct stat st {};
    // lstat looks at the link itself, so a dangling link left by an earlier run is found and
    // replaced. Anything other than a symbolic link is kept and reported as EEXIST.
    if (::lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) throw std::system_error(EEXIST, std::generic_category(), linkPath);
        if (::unlink(linkPath.c_str()) != 0) ThrowErrno(linkPath.c_str());
    }
    if (::symlink(path_.c_str(), linkPath.c_str()) != 0) ThrowErrno(linkPath.c_str());
    std::lock_guard lock(mutex_);
    linkPath_ = linkPath;
}

std::string PtyLine::LinkPath() const {
    std::lock_guard lock(mutex_);
    return linkPath_;
}

void PtyLine::AddDevice(std::shared_ptr<SimDevice> device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void PtyLine::RemoveDevice(const std::shared_ptr<SimDevice>& device) {
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

// With two devices at one address the first added is returned, which is also the first one
// ProcessFrame tries.
std::shared_ptr<SimDevice> PtyLine::Device(uint8_t address) const {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
        if (d->Address() == address) return d;
    return nullptr;
}

void PtyLine::SetFrameSilence(microseconds silence) {
    std::lock_guard lock(mutex_);
    silence_ = silence;
}

void PtyLine::Start() {
    std::lock_guard control(control_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

// Must not be called from a device hook: it joins the line thread, which would then be joining
// itself.
void PtyLine::Stop() {
    std::lock_guard control(control_);
    if (!thread_.joinable()) return;
    // Set before the wake-up, so that the thread finds it when its wait ends.
    stop_ = true;
    Wake();
    thread_.join();
    stop_ = false;
    // A hang-up asked for from a hook and not yet carried out.
    if (hangUpRequested_.exchange(false)) {
        CloseLine();
        std::lock_guard lock(mutex_);
        hungUp_ = true;
    }
}

bool PtyLine::Running() const {
    std::lock_guard control(control_);
    return thread_.joinable();
}

void PtyLine::SetFault(uint8_t address, Fault fault) {
    // Leaves at most one fault per address from successive calls. A fault with remaining 0 just
    // removes the old one.
    ClearFault(address);
    if (fault.remaining == 0) return;
    std::lock_guard lock(mutex_);
    faults_.emplace_back(address, std::move(fault));
}

void PtyLine::ClearFault(uint8_t address) {
    std::lock_guard lock(mutex_);
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(), [&](const auto& f) { return f.first == address; }),
                  faults_.end());
}

void PtyLine::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> PtyLine::ActiveFault(uint8_t address) const {
    std::lock_guard lock(mutex_);
    for (const auto& f : faults_)
        if (f.first == address) return f.second;
    return std::nullopt;
}

void PtyLine::HangUp() {
    if (tlsLineThread == this) {
        // From a hook on the line thread: carried out when the frame is done.
        hangUpRequested_ = true;
        return;
    }
    // Held through the wait below, so Stop cannot end the thread before it has carried the hang-up
    // out.
    std::unique_lock control(control_);
    if (hungUp_) return;
    if (thread_.joinable()) {
        hangUpRequested_ = true;
        Wake();
        std::unique_lock lock(mutex_);
        // Run sets hungUp_ and notifies under the same mutex, so the notification cannot slip in
        // between the test and the wait.
        hungUpChanged_.wait(lock, [this] { return hungUp_.load(); });
    } else {
        CloseLine();
        std::lock_guard lock(mutex_);
        hungUp_ = true;
    }
}

bool PtyLine::HungUp() const { return hungUp_; }

LineSettings PtyLine::CurrentLine() const {
    termios t{};
    // On Linux the master reports the settings made on the slave side, so this is what the program
    // has set. After a hang-up the defaults are returned.
    const int fd = master_;
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return {};
    return LineSettingsOf(t);
}

std::vector<FrameRecord> PtyLine::Requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<FrameRecord> PtyLine::Replies() const {
    std::lock_guard lock(mutex_);
    return {replies_.begin(), replies_.end()};
}

size_t PtyLine::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

size_t PtyLine::ReplyCount() const {
    std::lock_guard lock(mutex_);
    return replyCount_;
}

void PtyLine::SetLogLimit(size_t frames) {
    std::lock_guard lock(mutex_);
    // At least one frame is kept, so the newest request and reply can still be read with a limit
    // of 0.
    logLimit_ = std::max<size_t>(frames, 1);
    while (requests_.size() > logLimit_) requests_.pop_front();
    while (replies_.size() > logLimit_) replies_.pop_front();
}

void PtyLine::ClearLog() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    replies_.clear();
    requestCount_ = 0;
    replyCount_ = 0;
}

void PtyLine::Wake() {
    // The eventfd adds the writes up, so several wake-ups before a read merge into one.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

bool PtyLine::Interrupted() const { return stop_ || hangUpRequested_; }

// Waits the full time and returns true, or returns false once a stop or hang-up is requested. The
// eventfd is watched but not read here; Run empties it.
bool PtyLine::Pause(microseconds time) {
    const auto end = Clock::now() + time;
    while (!Interrupted()) {
        const auto left = std::chrono::duration_cast<microseconds>(end - Clock::now());
        if (left.count() <= 0) return true;
        pollfd p{wake_, POLLIN, 0};
        const timespec ts = ToTimespec(left);
        ::ppoll(&p, 1, &ts, nullptr);
    }
    return false;
}

void PtyLine::CloseLine() {
    // Swapping in -1 makes a second call harmless, which Stop followed by the destructor relies
    // on, and tells the other methods that the line is gone.
    const int master = master_.exchange(-1);
    const int slave = slaveKeep_.exchange(-1);
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
}

bool PtyLine::WriteAll(const uint8_t* bytes, size_t n) {
    // The master is non-blocking, so a full queue gives EAGAIN instead of blocking the thread. It
    // is retried in waits of up to 5 ms for about 200 ms in total; on false a part may already
    // have been sent.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(200);
    while (n > 0) {
        const int fd = master_;
        if (fd < 0) return false;
        const ssize_t done = ::write(fd, bytes, n);
        if (done > 0) {
            bytes += done;
            n -= size_t(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno != EAGAIN) return false;
        // Nobody reads the slave side and its queue is full.
        if (Clock::now() >= giveUp || Interrupted()) return false;
        pollfd p{fd, POLLOUT, 0};
        const timespec ts = ToTimespec(microseconds(5000));
        ::ppoll(&p, 1, &ts, nullptr);
    }
    return true;
}

void PtyLine::Run() {
    tlsLineThread = this;
    Frame pending;
    Clock::time_point first{};
    Clock::time_point last{};
    uint8_t buffer[512];

    for (;;) {
        // Handled before stop_ is looked at, so a caller waiting in HangUp is released even if a
        // stop is requested too.
        if (hangUpRequested_.exchange(false)) {
            CloseLine();
            pending.clear();
            std::lock_guard lock(mutex_);
            hungUp_ = true;
            hungUpChanged_.notify_all();
        }
        if (stop_) break;

        microseconds silence;
        {
            std::lock_guard lock(mutex_);
            silence = silence_;
        }
        const int master = master_;
        pollfd fds[2] = {{wake_, POLLIN, 0}, {master, POLLIN, 0}};
        const nfds_t count = master >= 0 ? 2 : 1;
        // With bytes pending the wait lasts just until the silence is over: 1500 of 4000
        // microseconds passed leaves 2500. When idle it wakes every 100 ms at the latest.
        const microseconds wait = pending.empty()
            ? microseconds(100000)
            : std::chrono::duration_cast<microseconds>(last + silence - Clock::now());
        const timespec ts = ToTimespec(wait);
        const int ready = ::ppoll(fds, count, &ts, nullptr);
        // After EINTR the revents are still their initial zeros, so the round goes on to the
        // silence check below without reading.
        if (ready < 0 && errno != EINTR) {
            Pause(microseconds(10000));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            // Resets the counter; otherwise the next ppoll would return at once, again and again.
            [[maybe_unused]] const ssize_t n = ::read(wake_, &value, sizeof value);
        }
        if (count == 2 && fds[1].revents != 0) {
            bool gotBytes = false;
            // Reads until the master has nothing more, noting the time of the first and the latest
            // chunk; the silence is measured from the latest.
            for (;;) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                const auto now = Clock::now();
                if (pending.empty()) first = now;
                last = now;
                pending.insert(pending.end(), buffer, buffer + n);
                gotBytes = true;
            }
            // A hang-up with no data (no slave open at all): do not spin.
            if (!gotBytes && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) Pause(microseconds(10000));
        }

        while (!pending.empty() && !stop_) {
            // A read or write request is recognised by its length and CRC and answered without
            // waiting for the silence. The loop goes on because one chunk may hold several
            // requests.
            if (const size_t n = CompleteRequestLength(pending)) {
                FrameRecord request{first, last, Frame(pending.begin(), pending.begin() + ptrdiff_t(n))};
                pending.erase(pending.begin(), pending.begin() + ptrdiff_t(n));
                ProcessFrame(std::move(request));
                // The rest came while the device was busy: its silence starts now.
                first = last = Clock::now();
                continue;
            }
            // Other functions, and bytes that do not form a valid frame, end here by silence and
            // go on as one frame, whatever their length.
            if (Clock::now() - last >= silence) {
                ProcessFrame(FrameRecord{first, last, std::move(pending)});
                // A moved-from vector has no guaranteed content, so it is emptied explicitly.
                pending.clear();
            }
            break;
        }
    }
    tlsLineThread = nullptr;
}

void PtyLine::ProcessFrame(FrameRecord request) {
    {
        std::lock_guard lock(mutex_);
        // Logged before the CRC check, so damaged frames appear in Requests() too.
        requests_.push_back(request);
        ++requestCount_;
        if (requests_.size() > logLimit_) requests_.pop_front();
    }
    const Frame& bytes = request.bytes;
    // A device drops a frame with a bad CRC without a word.
    if (bytes.size() < 4 || !CrcValid(bytes)) return;
    const Frame body(bytes.begin(), bytes.end() - 2);

    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard lock(mutex_);
        // A copy, so the devices answer without mutex_ held: a hook may then call SetFault or
        // RemoveDevice on this line, and a device removed meanwhile lives until the frame is done.
        devices = devices_;
    }
    const LineSettings line = CurrentLine();
    const uint8_t address = body[0];
    // Address 0 is a broadcast: the devices that hear the line carry it out and their replies are
    // dropped.
    if (address == 0) {
        for (const auto& d : devices)
            if (d->AnswersAt(line)) d->Answer(body);
        return;
    }
    for (const auto& d : devices) {
        // A device set to other line settings does not hear the frame. The first match ends the
        // search, even when it stays silent.
        if (d->Address() != address || !d->AnswersAt(line)) continue;
        std::optional<Frame> reply = d->Answer(body);
        // A silent device does not reach SendReply, so it uses up no fault.
        if (reply && !reply->empty()) SendReply(address, std::move(*reply), d->Turnaround());
        return;
    }
}

void PtyLine::SendReply(uint8_t address, Frame reply, microseconds turnaround) {
    AppendCrc(reply);

    std::optional<Fault> fault;
    {
        std::lock_guard lock(mutex_);
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->first != address) continue;
            fault = it->second;
            // A fault with remaining 2 hits two replies and is erased at the second. The erase
            // invalidates the iterator, so the loop must end right after.
            if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
            break;
        }
    }

    Frame second;
    microseconds gap{0};
    if (fault) {
        switch (fault->kind) {
        case Fault::Kind::NoReply:
            return;
        case Fault::Kind::BadCrc:
            // Inverting one of the two CRC bytes is certain to make the check fail.
            reply[reply.size() - 2] ^= 0xFF;
            break;
        case Fault::Kind::Truncate:
            // Limited to the reply's length; cutting everything leaves an empty frame, which is
            // not sent below.
            reply.resize(reply.size() - std::min(reply.size(), fault->bytes));
            break;
        case Fault::Kind::Garbage:
            if (!fault->garbage.empty()) {
                reply = fault->garbage;
            } else {
                std::lock_guard lock(mutex_);
                for (uint8_t& b : reply) {
                    // A xorshift step whose state lasts from reply to reply, so the garbage
                    // differs each time.
                    garbageSeed_ ^= garbageSeed_ << 13;
                    garbageSeed_ ^= garbageSeed_ >> 17;
                    garbageSeed_ ^= garbageSeed_ << 5;
                    b = uint8_t(garbageSeed_ >> 11);
                }
                // Random bytes could happen to carry a correct CRC; changing the last one rules
                // that out.
                if (CrcValid(reply)) reply.back() ^= 0x5A;
            }
            break;
        case Fault::Kind::Split: {
            // An odd length puts the extra byte in the second part: 7 bytes go out as 3 and 4.
            const size_t half = reply.size() / 2;
            second.assign(reply.begin() + ptrdiff_t(half), reply.end());
            reply.resize(half);
            gap = fault->gap;
            break;
        }
        case Fault::Kind::OtherAddress:
            // The CRC is removed and computed anew, so the frame is valid and only its address is
            // wrong.
            reply.resize(reply.size() - 2);
            reply[0] = fault->address;
            AppendCrc(reply);
            break;
        case Fault::Kind::Reshape: {
            // Works on the reply without its CRC and gives the result a correct one, so the
            // receiver sees a well-formed frame with wrong contents. Length 0 keeps the size;
            // growing from 5 to 8 bytes fills three with generated values. Patches beyond the end
            // are ignored.
            reply.resize(reply.size() - 2);
            const size_t had = reply.size();
            if (fault->length != 0) reply.resize(fault->length);
            if (reply.size() > had) {
                std::lock_guard lock(mutex_);
                for (size_t i = had; i < reply.size(); ++i) {
                    garbageSeed_ ^= garbageSeed_ << 13;
                    garbageSeed_ ^= garbageSeed_ >> 17;
                    garbageSeed_ ^= garbageSeed_ << 5;
                    reply[i] = uint8_t(garbageSeed_ >> 11);
                }
            }
            for (const auto& [at, value] : fault->patches)
                if (at < reply.size()) reply[at] = value;
            AppendCrc(reply);
            break;
        }
        }
    }
    if (reply.empty() && second.empty()) return;

    // A stop or hang-up during the turnaround drops the reply, which is then not logged either.
    if (!Pause(turnaround)) return;
    FrameRecord record;
    record.start = Clock::now();
    if (!WriteAll(reply.data(), reply.size())) return;
    record.bytes = reply;
    // If the second part is interrupted or fails, the record keeps just the first part.
    if (!second.empty() && Pause(gap) && WriteAll(second.data(), second.size()))
        record.bytes.insert(record.bytes.end(), second.begin(), second.end());
    record.end = Clock::now();
    std::lock_guard lock(mutex_);
    // The log holds the bytes after the fault was applied, as they were written to the line.
    replies_.push_back(std::move(record));
    ++replyCount_;
    if (replies_.size() > logLimit_) replies_.pop_front();
}

}  // namespace kelvora::devsim
