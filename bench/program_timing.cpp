// The whole program's cost, in-process, as a user runs it, and the floor of
// its design beside it:
//
// 1. Start-up: the splash and the start-up behind it as main() runs them;
//    from main() to the splash on screen, and to the main window ready.
// 2. Port closed, only the main window shown: a quiet program.
// 3. The six devices of run.sh polled on the simulated line (a pseudo-
//    terminal; the simulator runs as threads of this process), every device
//    panel open, CSV logs on (the settings' default: every channel): a
//    window with the meters on (the main thread's wake-ups, event-loop
//    passes and longest pass, its time by what it served and per hand-over
//    by device).
// 4. The program against its floor, in short windows that take turns on
//    the same cores, so that the machine's drift falls on both alike: the
//    program polling (no meter but the threads' CPU clocks read at the
//    window's ends), then, with the program's port closed and its simulated
//    line stopped, the floor polling the requests the program sent in its
//    window. The floor: the same requests in their order with the same 16 ms
//    silence and rest, sent by a bare termios poller thread (write,
//    TIOCOUTQ, a wait for the reply, read, a wait for the silence, an
//    eventfd posted after the queue's lock, a wait for the rest) and handed
//    to the main thread through a socket notifier that checks each reply's
//    CRC and queues the next request. The simulators' CPU is left out of
//    every ratio: `port ratio` is the port thread over the floor's poller,
//    `main ratio` the main thread over the floor's hand-over, `floor ratio`
//    the two together, all per transaction, each with its spread over the
//    pairs of windows. Also the poll period (request to next request, as
//    the simulator saw them) against its floor: the reply's own time on the
//    line (request start to reply end) + the 16 ms frame silence + the rest.
// 5. The port closed again, the panels still open; then closed.
//
// window_s: the program's polled time and the floor's, each cut into
// windows of about 6 s. cells: the simulated cell monitor's pack (16 as it
// leaves the factory, up to 200); log_lines: lines of a pack of that size
// put into the cell monitor's log before the port opens, as after a long
// run (with the settings' default limit of 1000 lines, 999 make every flush
// of the polled windows a rewrite of a full file).
//
//   program_timing [window_s=10] [cells=16] [log_lines=0]
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicerows/devicerows.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/portthread.h"
#include "link/rtuframe.h"
#include "link/serialport.h"
#include "platform/localzone.h"
#include "shell/mainwindow.h"
#include "shell/programsettings.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "ui/ask.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// The calling thread's CPU time so far.
double ThreadCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's threads named name (/proc/self/task).
double ThreadCpuSeconds(const std::string& name) {
    double total = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + tid + "/comm").toStdString());
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(("/proc/self/task/" + tid + "/stat").toStdString());
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < text.size()) {
            const size_t sp = text.find(' ', at);
            fields.push_back(text.substr(at, sp - at));
            if (sp == std::string::npos) break;
            at = sp + 1;
        }
        if (fields.size() > 12) total += double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) / tick;
    }
    return total;
}

std::string Uptime() {
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    return "load " + a + " " + b + " " + c + " on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

// The time of day as strace -tt writes it (to pick a window's calls out of a trace).
std::string TimeOfDay(system_clock::time_point t) {
    const time_t seconds = system_clock::to_time_t(t);
    tm local{};
    localtime_r(&seconds, &local);
    const long micros = long(duration_cast<microseconds>(t.time_since_epoch()).count() % 1000000);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec, micros);
    return text;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A timer's name for the breakdown: its class, object name and its parent's.
std::string TimerName(QObject* o) {
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty()) name += QLatin1Char(' ') + o->objectName();
    if (QObject* p = o->parent()) {
        name += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty()) name += QLatin1Char(' ') + p->objectName();
    }
    return name.toStdString();
}

// Times the calling thread gave up its core to wait (the kernel's count).
long ThreadWaits() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// Wake-ups of the main thread: returns from an event wait that slept. A pass
// of the event loop that found work waiting (an event posted meanwhile, a
// repaint asked for by the pass before) does not sleep and is no wake-up;
// those are counted apart. Each wake-up is told by the first event it
// served: a socket notifier's (the port thread's hand-over), a timer's or
// another event (named, for the breakdown).
struct TWake {
    steady_clock::time_point at;
    double cpu;   // the main thread's CPU clock when it woke
    bool handOver;
};

struct TWakeMeter : QObject {
    int wakes = 0, handOvers = 0, passes = 0;
    // The longest pass (wall time from its first event to the next wait) and
    // the passes longer than 5 ms.
    double longestPassMs = 0;
    int longPasses = 0;
    steady_clock::time_point passStart{};
    std::vector<TWake> log;
    std::map<std::string, int> timerWakes;
    bool inPass = false, untold = false;
    long waitsBefore = 0;
    QMetaObject::Connection blocking;
    void Install() {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        blocking = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] {
            // A pass that served no event: told here, by the next one.
            if (inPass && untold) Tell(nullptr, nullptr);
            if (passStart != steady_clock::time_point{}) {
                const double ms = Ms(steady_clock::now() - passStart);
                longestPassMs = std::max(longestPassMs, ms);
                if (ms > 5) ++longPasses;
                passStart = {};
            }
            inPass = true;
            untold = true;
            waitsBefore = ThreadWaits();
        });
        qApp->installEventFilter(this);
    }
    // Off: the event loop and every event go unwatched.
    void Uninstall() {
        QObject::disconnect(blocking);
        qApp->removeEventFilter(this);
        inPass = untold = false;
        passStart = {};
    }
    void Tell(QObject* watched, QEvent* event) {
        untold = false;
        ++passes;
        passStart = steady_clock::now();
        if (ThreadWaits() == waitsBefore) return;   // it did not sleep
        ++wakes;
        log.push_back(TWake{steady_clock::now(), ThreadCpuNow(), event && event->type() == QEvent::SockAct});
        if (!event) ++timerWakes["no event"];
        else if (event->type() == QEvent::SockAct) ++handOvers;
        else if (event->type() == QEvent::Timer) ++timerWakes[TimerName(watched)];
        else ++timerWakes["event " + std::to_string(int(event->type())) + " to " + TimerName(watched)];
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (untold) Tell(watched, event);
        return false;
    }
    void Reset() {
        wakes = handOvers = passes = longPasses = 0;
        longestPassMs = 0;
        timerWakes.clear();
        log.clear();
    }
};

// The application, counting the events it serves and, while timing, timing
// on the main thread what it served: the hand-overs, and the layouts and
// repaints of each window.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    uint64_t events = 0;
    std::map<std::string, std::pair<double, int>> served;   // CPU ms, count
    bool notify(QObject* receiver, QEvent* event) override {
        ++events;
        const QEvent::Type type = event->type();
        if (!timing || depth_ > 0 ||
            (type != QEvent::SockAct && type != QEvent::UpdateRequest && type != QEvent::LayoutRequest))
            return QApplication::notify(receiver, event);
        const double start = ThreadCpuNow();
        ++depth_;
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        std::string what = type == QEvent::SockAct ? "hand-over (reply work and the calls it made)"
                                                   : (type == QEvent::UpdateRequest ? "repaint of " : "layout of ");
        if (type != QEvent::SockAct) {
            QObject* window = receiver;
            if (receiver->isWidgetType()) window = static_cast<QWidget*>(receiver)->window();
            what += window->objectName().isEmpty() ? std::string(window->metaObject()->className())
                                                   : window->objectName().toStdString();
        }
        auto& [ms, count] = served[what];
        ms += 1000 * (ThreadCpuNow() - start);
        ++count;
        return done;
    }

private:
    int depth_ = 0;
};

struct TDeviceSpec {
    const char* kind;
    uint8_t address;
};
// Every device row's simulated twin at the row's default address (charger@64
// inverter@3 bms@238 bmsv4@8 rcontrol@16 ups@32).
std::vector<TDeviceSpec> RowDevices() {
    std::vector<TDeviceSpec> devices;
    for (const TDeviceRow& row : DeviceRows()) devices.push_back({row.twin, uint8_t(row.profile.defaultAddress)});
    return devices;
}
const std::vector<TDeviceSpec> kDevices = RowDevices();

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TWindowFigures {
    double seconds = 0, processCpu = 0, mainCpu = 0, portCpu = 0;
    int wakes = 0, handOvers = 0, passes = 0, longPasses = 0;
    double longestPassMs = 0;
    long waits = 0;
    system_clock::time_point from, to;
    std::map<std::string, int> timerWakes;
    std::vector<TWake> log;
};

TWindowFigures Measure(TWakeMeter& meter, int seconds) {
    TWindowFigures f;
    const double p0 = CpuSeconds(RUSAGE_SELF), m0 = ThreadCpuNow(), t0 = ThreadCpuSeconds("kelvora-port");
    QElapsedTimer wall;
    wall.start();
    meter.Reset();
    const long w0 = ThreadWaits();
    f.from = system_clock::now();
    RunFor(seconds * 1000);
    f.to = system_clock::now();
    f.waits = ThreadWaits() - w0;
    f.wakes = meter.wakes;
    f.handOvers = meter.handOvers;
    f.passes = meter.passes;
    f.longestPassMs = meter.longestPassMs;
    f.longPasses = meter.longPasses;
    f.timerWakes = meter.timerWakes;
    f.log = meter.log;
    f.seconds = double(wall.nsecsElapsed()) / 1e9;
    f.processCpu = CpuSeconds(RUSAGE_SELF) - p0;
    f.mainCpu = ThreadCpuNow() - m0;
    f.portCpu = ThreadCpuSeconds("kelvora-port") - t0;
    return f;
}

void Print(const char* title, const TWindowFigures& f, size_t transactions) {
    std::printf("%s (%.1f s, %s; from %s to %s)\n", title, f.seconds, Uptime().c_str(), TimeOfDay(f.from).c_str(),
                TimeOfDay(f.to).c_str());
    std::printf("  CPU: process %.2f %% of a core (simulator included), main thread %.2f %%, port thread %.2f %%\n",
                100 * f.processCpu / f.seconds, 100 * f.mainCpu / f.seconds, 100 * f.portCpu / f.seconds);
    std::printf("  main-thread wake-ups: %.1f per s", f.wakes / f.seconds);
    if (transactions) {
        std::printf(", %.2f per transaction (%zu transactions, %.1f per s)\n", double(f.wakes) / double(transactions),
                    transactions, double(transactions) / f.seconds);
        std::printf("  main-thread CPU time per transaction: %.3f ms\n", 1000 * f.mainCpu / double(transactions));
    } else {
        std::printf("\n");
    }
    const auto per = [&](double n) { return transactions ? n / double(transactions) : n / f.seconds; };
    const char* unit = transactions ? "per transaction" : "per s";
    std::printf("  event-loop passes %.2f %s (those that found work waiting and did not sleep included); the main "
                "thread's waits (the kernel's voluntary context switches) %.2f %s, %.2f %s of them outside the event "
                "wait (locks, disk)\n",
                per(f.passes), unit, per(double(f.waits)), unit, per(double(f.waits - f.wakes)), unit);
    std::printf("  the main thread's longest event-loop pass %.2f ms; passes over 5 ms: %d\n", f.longestPassMs,
                f.longPasses);
    std::printf("  wake-ups by the first event they served: socket notifier (hand-over) %d", f.handOvers);
    for (const auto& [name, count] : f.timerWakes) std::printf(", %s %d", name.c_str(), count);
    std::printf("\n");
}

// Every thread of this process with its name and CPU time so far (each
// thread's own CPU clock, read through its id). At a window's start the
// main thread's clock is read last and at its end first, so that the
// reading itself (a look at each thread's name) falls outside the main
// thread's time of the window.
struct TThreadCpu {
    std::string name;
    double seconds = 0;
};
enum class TMainClock { kLast, kFirst };
std::map<long, TThreadCpu> ThreadCpuSnapshot(TMainClock mainClock) {
    std::map<long, TThreadCpu> threads;
    const long self = long(getpid());
    if (mainClock == TMainClock::kFirst) threads[self] = TThreadCpu{"main", ThreadCpuNow()};
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const long tid = id.toLong();
        if (tid == self) continue;
        std::ifstream comm(("/proc/self/task/" + id + "/comm").toStdString());
        TThreadCpu t;
        std::getline(comm, t.name);
        // The kernel's clock id of a thread's CPU time: its id, inverted,
        // shifted over the per-thread and scheduler-clock bits.
        const clockid_t clock = clockid_t((~tid) * 8 + 6);
        timespec now{};
        if (clock_gettime(clock, &now) != 0) continue;
        t.seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        threads[tid] = t;
    }
    if (mainClock == TMainClock::kLast) threads[self] = TThreadCpu{"main", ThreadCpuNow()};
    return threads;
}

// CPU time of a window by thread: main, port, simulator and the others.
struct TCpuByThread {
    double main = 0, port = 0, simulator = 0, other = 0;
    std::map<std::string, double> others;   // by the threads' names
    TCpuByThread& operator+=(const TCpuByThread& o) {
        main += o.main;
        port += o.port;
        simulator += o.simulator;
        other += o.other;
        for (const auto& [name, seconds] : o.others) others[name] += seconds;
        return *this;
    }
};
TCpuByThread CpuBetween(const std::map<long, TThreadCpu>& before, const std::map<long, TThreadCpu>& after,
                        const char* portName, const std::set<long>& simulator) {
    TCpuByThread c;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const double d = t.seconds - (was == before.end() ? 0.0 : was->second.seconds);
        if (tid == long(getpid())) c.main += d;
        else if (t.name == portName) c.port += d;
        else if (simulator.count(tid)) c.simulator += d;
        else {
            c.other += d;
            c.others[t.name] += d;
        }
    }
    return c;
}

std::set<long> TaskIds() {
    std::set<long> ids;
    for (const QString& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(id.toLong());
    return ids;
}

// The floor's poller: a plain thread on the port that sends the request the
// main thread queued, waits for the reply, cuts it by 16 ms of silence,
// queues it and posts the main thread's eventfd once the lock is let go,
// and rests. Seven system calls and three sleeps a transaction when the
// main thread has queued the next request before the rest ends.
class TFloorPoller {
public:
    TFloorPoller(int fd, int32_t restUs, int32_t waitUs) : fd_(fd), restUs_(restUs), waitUs_(waitUs) {
        mainFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~TFloorPoller() {
        Stop();
        ::close(mainFd_);
        ::close(wakeFd_);
    }
    int MainFd() const { return mainFd_; }
    void Start() { thread_ = std::thread([this] { Run(); }); }
    void Stop() {
        stop_.store(true);
        Post(wakeFd_);
        if (thread_.joinable()) thread_.join();
    }
    // Main thread: queues the next request; wakes the poller only when it
    // already waits for it (its rest has ended).
    void Queue(const devsim::Frame& request) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            next_ = request;
            haveNext_ = true;
            wake = idle_;
            idle_ = false;
        }
        if (wake) Post(wakeFd_);
    }
    // Main thread: the reply handed over (empty after a time-out).
    bool TakeReply(TFrameBuffer& reply) {
        std::lock_guard lock(mutex_);
        if (!haveReply_) return false;
        reply = reply_;
        haveReply_ = false;
        return true;
    }

private:
    static void Post(int fd) {
        const uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    static bool Wait(int fd, int64_t us) {
        pollfd p{fd, POLLIN, 0};
        const timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
        return ::ppoll(&p, 1, &t, nullptr) > 0;
    }
    void Run() {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        ::prctl(PR_SET_NAME, "floor-port", 0UL, 0UL, 0UL);
        std::vector<uint8_t> request;
        request.reserve(kFrameCapacity);
        TFrameBuffer reply;
        while (!stop_.load(std::memory_order_relaxed)) {
            {
                std::unique_lock lock(mutex_);
                if (!haveNext_) {
                    idle_ = true;
                    lock.unlock();
                    pollfd p{wakeFd_, POLLIN, 0};
                    ::ppoll(&p, 1, nullptr, nullptr);
                    uint64_t count;
                    (void)::read(wakeFd_, &count, sizeof count);
                    continue;
                }
                request.assign(next_.begin(), next_.end());
                haveNext_ = false;
            }
            if (::write(fd_, request.data(), request.size()) < 0) return;
            int queued = 0;
            while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) Wait(fd_, 1000);
            reply.length = 0;
            if (Wait(fd_, waitUs_)) {
                do {
                    const ssize_t n = ::read(fd_, reply.data + reply.length, size_t(reply.capacity - reply.length));
                    if (n <= 0) return;
                    reply.length = uint16_t(reply.length + n);
                } while (Wait(fd_, kFrameSilenceUs));
            }
            const auto end = steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                reply_ = reply;
                haveReply_ = true;
            }
            Post(mainFd_);
            const int64_t restLeft = restUs_ - duration_cast<microseconds>(steady_clock::now() - end).count();
            if (restLeft > 0) Wait(wakeFd_, restLeft);
        }
    }

    int fd_;
    int32_t restUs_, waitUs_;
    int mainFd_ = -1, wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    devsim::Frame next_;
    bool haveNext_ = false, idle_ = false, haveReply_ = false;
    TFrameBuffer reply_;
};

// One window's CPU time by thread, its transactions and the events the main
// thread served.
struct TSide {
    TCpuByThread cpu;
    size_t transactions = 0;
    uint64_t events = 0;
    double seconds = 0;
    // µs per transaction.
    double Per(double seconds_) const { return transactions ? 1e6 * seconds_ / double(transactions) : 0.0; }
};

// The floor on its own simulated line, polling the requests it is given
// in windows; between them the poller and the simulator wait, idle.
class TFloor {
public:
    explicit TFloor(const TPortSettings& settings) {
        for (const TDeviceSpec& d : kDevices) line_.AddDevice(devsim::MakeDevice(d.kind, d.address));
        QString error;
        if (!port_.OpenPath(line_.Path(), settings, error)) {
            std::fprintf(stderr, "the floor's port did not open: %s\n", error.toStdString().c_str());
            return;
        }
        poller_ = std::make_unique<TFloorPoller>(port_.fd(), settings.timeRest, settings.timeWait);
        notifier_ = std::make_unique<QSocketNotifier>(poller_->MainFd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { HandOver(); });
        poller_->Start();
    }
    ~TFloor() {
        notifier_.reset();
        poller_.reset();
        line_.Stop();
    }
    bool Open() const { return poller_ != nullptr; }

    // Polls the requests (in their order, over and over) for a second
    // unmeasured, then for the window; then lets the poller go idle and
    // stops the simulator.
    TSide Window(const std::vector<devsim::FrameRecord>& requests, int ms, TTimedApplication& app) {
        TSide f;
        const std::set<long> before = TaskIds();
        line_.Start();
        simulator_.clear();
        for (long id : TaskIds())
            if (!before.count(id)) simulator_.insert(id);
        sequence_ = &requests;
        next_ = 0;
        running_ = true;
        poller_->Queue(requests[next_++ % requests.size()].bytes);
        RunFor(1000);
        transactions_ = badCrc_ = timeouts_ = 0;
        counting_ = true;
        const auto cpu0 = ThreadCpuSnapshot(TMainClock::kLast);
        const uint64_t events0 = app.events;
        QElapsedTimer wall;
        wall.start();
        RunFor(ms);
        f.cpu = CpuBetween(cpu0, ThreadCpuSnapshot(TMainClock::kFirst), "floor-port", simulator_);
        f.events = app.events - events0;
        f.seconds = double(wall.nsecsElapsed()) / 1e9;
        f.transactions = transactions_;
        counting_ = false;
        running_ = false;
        // The last transaction ends and the poller waits for the next.
        RunFor(300);
        line_.Stop();
        return f;
    }
    size_t BadCrc() const { return badCrc_; }
    size_t Timeouts() const { return timeouts_; }

private:
    void HandOver() {
        uint64_t count;
        (void)::read(poller_->MainFd(), &count, sizeof count);
        while (poller_->TakeReply(reply_)) {
            if (counting_) {
                ++transactions_;
                if (reply_.length == 0) ++timeouts_;
                else if (!CheckFrameCrc(reply_.data, reply_.length)) ++badCrc_;
            }
            if (running_) poller_->Queue((*sequence_)[next_++ % sequence_->size()].bytes);
        }
    }

    devsim::PtyLine line_;
    std::set<long> simulator_;
    TComPort port_;
    std::unique_ptr<TFloorPoller> poller_;
    std::unique_ptr<QSocketNotifier> notifier_;
    const std::vector<devsim::FrameRecord>* sequence_ = nullptr;
    size_t next_ = 0, transactions_ = 0, badCrc_ = 0, timeouts_ = 0;
    bool running_ = false, counting_ = false;
    TFrameBuffer reply_;
};

// The program's side: its simulated line, and its port opened and closed
// through the main window's button, as a user does.
class TProgramLine {
public:
    TProgramLine(TKelvora& app, QComboBox* cbName, QPushButton* btnAction, int cells, const std::string& linkPath)
        : app_(app), cbName_(cbName), btnAction_(btnAction) {
        for (const TDeviceSpec& d : kDevices) {
            auto device = devsim::MakeDevice(d.kind, d.address);
            // The cell monitor's cell count (its configuration block's word 0x28).
            if (std::string(d.kind) == "bms") device->SetRegister(uint16_t(0x6C00 + 0x28), uint16_t(cells));
            line.AddDevice(device);
        }
        line.SetLogLimit(1000000);
        line.Link(linkPath);
        linkPath_ = linkPath;
    }
    ~TProgramLine() { line.Stop(); }
    // Starts the simulator and opens the port; the first seconds (the
    // settings read once after the open) go unmeasured.
    bool Open(int settleMs) {
        const std::set<long> before = TaskIds();
        line.Start();
        simulator.clear();
        for (long id : TaskIds())
            if (!before.count(id)) simulator.insert(id);
        const int item = cbName_->findText(QString::fromStdString(linkPath_));
        if (item < 0) return false;
        cbName_->setCurrentIndex(item);
        btnAction_->click();
        RunFor(settleMs);
        return app_.records.link.PortOpen();
    }
    // Closes the port and stops the simulator: neither polls while the
    // floor does.
    void Close() {
        btnAction_->click();
        for (int k = 0; k < 100 && app_.records.link.PortOpen(); ++k) RunFor(20);
        RunFor(500);
        line.Stop();
    }
    devsim::PtyLine line;
    std::set<long> simulator;

private:
    TKelvora& app_;
    QComboBox* cbName_;
    QPushButton* btnAction_;
    std::string linkPath_;
};

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

}  // namespace

int main(int argc, char** argv) {
    const auto launch = steady_clock::now();
    PinLocalTimeZone();   // as main() does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication qapp(argc, argv);
    const int total = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int cells = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, int(kBmsCellCapacity)) : 16;
    const int logLines = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    // The polled time of each side in windows of about 6 s; the quiet
    // windows and the metered one at most 10 s.
    const int pairs = std::max(1, (total + 3) / 6);
    const int windowMs = total * 1000 / pairs;
    const int quiet = std::min(total, 10);

    QTemporaryDir dir;
    if (!dir.isValid()) return 2;
    qputenv("KELVORA_DIR", dir.path().toUtf8());
    const std::string linkPath = dir.filePath("ttySIM").toStdString();
    qputenv("KELVORA_PORTS", QByteArray::fromStdString(linkPath));
    SetAsk([](const QString&, const QString&, TAskButtons buttons) {
        return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
    });
    SetShowModal([](QDialog&) { return 0; });
    {
        TDeviceBusSettings bus;
        for (auto& e : bus.enabled) e = 1;
        if (!SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings())) return 2;
    }

    // 1. Start-up as main() runs it.
    ApplyEmeraldLightSlate(qapp);
    LoadQtRussian(qapp);
    double splashMs = 0;
    TMakerContacts contacts;
    TFormScreen splash(contacts);
    std::unique_ptr<TKelvora> app = StartUpBehindSplash(splash, [&] { splashMs = Ms(steady_clock::now() - launch); });
    if (!app) return 2;
    TFormGeneral& form = *app->FormGeneral;
    while (!(form.windowHandle() && form.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double readyMs = Ms(steady_clock::now() - launch);
    const double startCpuMs = 1000 * ThreadCpuNow();
    std::printf("start-up (%s): splash shown %.1f ms after launch (goal <= 150), main window ready %.1f ms "
                "(the splash stands %d ms); main-thread CPU time from launch to ready %.0f ms\n",
                Uptime().c_str(), splashMs, readyMs, TFormScreen::kSplashMs, startCpuMs);
    std::fflush(stdout);

    TWakeMeter meter;
    meter.Install();
    RunFor(1000);

    // 2. Quiet.
    Print("port closed, no panel shown", Measure(meter, quiet), 0);
    std::fflush(stdout);

    // 3. The line polled, every panel open, CSV on; the meters on.
    auto* cbName = form.findChild<QComboBox*>(QStringLiteral("cbNamePort"));
    auto* btnAction = form.findChild<QPushButton*>(QStringLiteral("btnActionPort"));
    if (!cbName || !btnAction) return 2;
    TProgramLine program(*app, cbName, btnAction, cells, linkPath);
    if (logLines > 0) {
        auto* slot = dynamic_cast<TBmsSlot*>(app->records.link.dispatcher.handlers[kSlotCellMonitor]);
        if (!slot) return 2;
        // A line of the pack: the time, the thirteen values and three per cell.
        QByteArray filler = "2026_01_01_00:00.00.00;";
        for (int k = 0; k < 13 + 3 * cells; ++k) filler += "3,300;";
        filler += "\r\n";
        const uint32_t limit = app->records.busSettings.loggingLimit[kSlotCellMonitor];
        for (int k = 0; k < logLines; ++k) slot->Recorder().Log().LogLine(QDateTime::currentDateTime(), filler, limit);
        std::printf("cell monitor: %d cells; %d log lines of %lld bytes put into its log (limit %u)\n", cells, logLines,
                    static_cast<long long>(filler.size()), limit);
    }
    for (TPanelForm& panel : app->panels)
        if (panel.form) panel.form->show();
    if (!program.Open(3000)) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    program.line.ClearLog();
    qapp.served.clear();
    qapp.timing = true;
    const TWindowFigures polled = Measure(meter, quiet);
    qapp.timing = false;
    const auto served = qapp.served;
    {
        const std::vector<devsim::FrameRecord> requests = program.line.Requests();
        const std::vector<devsim::FrameRecord> replies = program.line.Replies();
        Print("six devices polled, every panel open, CSV on (the meters on)", polled, requests.size());
        if (auto* slot = dynamic_cast<TBmsSlot*>(app->records.link.dispatcher.handlers[kSlotCellMonitor]))
            std::printf("  cell monitor's log: %u lines in its list\n", slot->Recorder().Log().Lines());
        // The main thread's time per hand-over by device: a hand-over's time
        // runs from its wake-up to the next one (the repaint after it
        // included); its device is the one whose reply ended last before it.
        std::map<uint8_t, std::vector<double>> perDevice;
        size_t reply = 0;
        for (size_t i = 0; i + 1 < polled.log.size(); ++i) {
            const TWake& w = polled.log[i];
            if (!w.handOver) continue;
            while (reply + 1 < replies.size() && replies[reply + 1].end <= w.at) ++reply;
            if (replies.empty() || replies[reply].end > w.at || replies[reply].bytes.empty()) continue;
            perDevice[replies[reply].bytes[0]].push_back(1000 * (polled.log[i + 1].cpu - w.cpu));
        }
        std::printf("  main-thread time per hand-over by device (mean, p90; the remote panel is not polled):");
        for (const TDeviceSpec& d : kDevices) {
            const std::vector<double>& v = perDevice[d.address];
            if (v.empty()) continue;
            double sum = 0;
            for (double x : v) sum += x;
            std::printf(" %s %.3f ms, %.3f ms (%zu);", d.kind, sum / double(v.size()), Percentile(v, 0.9), v.size());
        }
        std::printf("\n");
        std::vector<std::pair<double, std::string>> byTime;
        for (const auto& [what, figures] : served) byTime.push_back({figures.first, what});
        std::sort(byTime.rbegin(), byTime.rend());
        std::printf("  main-thread time per transaction by what it served:");
        for (const auto& [ms, what] : byTime)
            std::printf(" %s %.3f ms (%d);", what.c_str(), ms / double(requests.size()), served.at(what).second);
        std::printf("\n");
        std::fflush(stdout);
    }

    // 4. The program and its floor, taking turns; no meter but the threads'
    // clocks.
    meter.Uninstall();
    TFloor floor(app->records.link.portSettings);
    if (!floor.Open()) return 1;
    std::printf("the program against its floor: %d pairs of windows of %.1f s, taking turns (program, then the "
                "floor on the program's requests of that window, with the program's port closed and its "
                "simulator stopped); CPU time per transaction, us\n",
                pairs, windowMs / 1000.0);
    std::printf("  %-4s %-22s %-31s %-31s %5s %5s %5s\n", "pair", "load (1, 5, 15 min)", "program main/port/sim/other",
                "floor main/port/sim/other", "port", "main", "floor");
    std::vector<double> periods, floors, excess;
    std::vector<double> portRatios, mainRatios, floorRatios;
    TSide programSum, floorSum;
    size_t badCrc = 0, timeouts = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        if (pair > 0 && !program.Open(3000)) {
            std::fprintf(stderr, "the port did not open again\n");
            return 1;
        }
        std::string load;
        {
            std::ifstream loadavg("/proc/loadavg");
            std::string a, b, c;
            loadavg >> a >> b >> c;
            load = a + " " + b + " " + c;
        }
        // The program's window.
        program.line.ClearLog();
        TSide p;
        const auto cpu0 = ThreadCpuSnapshot(TMainClock::kLast);
        const uint64_t events0 = qapp.events;
        QElapsedTimer wall;
        wall.start();
        RunFor(windowMs);
        p.cpu = CpuBetween(cpu0, ThreadCpuSnapshot(TMainClock::kFirst), "kelvora-port", program.simulator);
        p.events = qapp.events - events0;
        p.seconds = double(wall.nsecsElapsed()) / 1e9;
        const std::vector<devsim::FrameRecord> requests = program.line.Requests();
        const std::vector<devsim::FrameRecord> replies = program.line.Replies();
        p.transactions = requests.size();
        program.Close();
        if (requests.empty()) {
            std::fprintf(stderr, "no request was sent\n");
            return 1;
        }
        // Periods and floors of the transactions that were answered.
        const double restMs = app->records.link.portSettings.timeRest / 1000.0;
        size_t r = 0;
        for (size_t i = 0; i + 1 < requests.size(); ++i) {
            while (r < replies.size() && replies[r].start < requests[i].end) ++r;
            if (r >= replies.size() || replies[r].end > requests[i + 1].start) continue;
            const double period = Ms(requests[i + 1].start - requests[i].start);
            const double least = Ms(replies[r].end - requests[i].start) + kFrameSilenceUs / 1000.0 + restMs;
            periods.push_back(period);
            floors.push_back(least);
            excess.push_back(period - least);
        }
        // The floor's window, on the program's requests of this window.
        const TSide f = floor.Window(requests, windowMs, qapp);
        if (f.transactions == 0) {
            std::fprintf(stderr, "the floor made no transaction\n");
            return 1;
        }
        badCrc += floor.BadCrc();
        timeouts += floor.Timeouts();
        const double portRatio = p.Per(p.cpu.port) / f.Per(f.cpu.port);
        const double mainRatio = p.Per(p.cpu.main) / f.Per(f.cpu.main);
        const double floorRatio = p.Per(p.cpu.main + p.cpu.port) / f.Per(f.cpu.main + f.cpu.port);
        portRatios.push_back(portRatio);
        mainRatios.push_back(mainRatio);
        floorRatios.push_back(floorRatio);
        char programText[64], floorText[64];
        std::snprintf(programText, sizeof programText, "%.0f/%.0f/%.0f/%.0f", p.Per(p.cpu.main), p.Per(p.cpu.port),
                      p.Per(p.cpu.simulator), p.Per(p.cpu.other));
        std::snprintf(floorText, sizeof floorText, "%.0f/%.0f/%.0f/%.0f", f.Per(f.cpu.main), f.Per(f.cpu.port),
                      f.Per(f.cpu.simulator), f.Per(f.cpu.other));
        std::printf("  %-4d %-22s %-31s %-31s %5.2f %5.2f %5.2f\n", pair + 1, load.c_str(), programText, floorText,
                    portRatio, mainRatio, floorRatio);
        std::fflush(stdout);
        programSum.cpu += p.cpu;
        programSum.transactions += p.transactions;
        programSum.events += p.events;
        programSum.seconds += p.seconds;
        floorSum.cpu += f.cpu;
        floorSum.transactions += f.transactions;
        floorSum.events += f.events;
        floorSum.seconds += f.seconds;
    }
    {
        const TSide& p = programSum;
        const TSide& f = floorSum;
        std::printf("  program: %zu transactions in %.1f s (%.1f per s); floor: %zu in %.1f s (%.1f per s), %zu timed "
                    "out, %zu with a bad CRC; main-thread events served per transaction: program %.2f, floor %.2f\n",
                    p.transactions, p.seconds, double(p.transactions) / p.seconds, f.transactions, f.seconds,
                    double(f.transactions) / f.seconds, timeouts, badCrc,
                    double(p.events) / double(p.transactions), double(f.events) / double(f.transactions));
        const double floorMedian = Percentile(floors, 0.5);
        std::printf("  poll period of %zu answered transactions: median %.2f ms, p99 %.2f ms, max %.2f ms; "
                    "floor median %.2f ms (ratio %.3f); period - floor: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    periods.size(), Percentile(periods, 0.5), Percentile(periods, 0.99), Percentile(periods, 1.0),
                    floorMedian, floorMedian > 0 ? Percentile(periods, 0.5) / floorMedian : 0.0,
                    Percentile(excess, 0.5), Percentile(excess, 0.99), Percentile(excess, 1.0));
        std::printf("  CPU time per transaction, all windows:\n");
        const auto row = [&](const char* what, double program, double floorCpu) {
            std::printf("    %-22s program %7.1f us   floor %7.1f us   ratio %.2f\n", what, p.Per(program),
                        f.Per(floorCpu), floorCpu > 0 ? p.Per(program) / f.Per(floorCpu) : 0.0);
        };
        row("main thread", p.cpu.main, f.cpu.main);
        row("port thread", p.cpu.port, f.cpu.port);
        row("main + port threads", p.cpu.main + p.cpu.port, f.cpu.main + f.cpu.port);
        row("simulator threads", p.cpu.simulator, f.cpu.simulator);
        row("other threads", p.cpu.other, f.cpu.other);
        for (const TSide* side : {&p, &f}) {
            std::printf("    the %s's other threads:", side == &p ? "program" : "floor");
            for (const auto& [name, seconds] : side->cpu.others)
                if (side->Per(seconds) >= 0.5) std::printf(" %s %.1f us;", name.c_str(), side->Per(seconds));
            std::printf("\n");
        }
        const auto ratio = [&](const char* name, double program, double floorCpu, const std::vector<double>& each) {
            std::printf("%s: %.2f (the windows: median %.2f, %.2f-%.2f)\n", name, p.Per(program) / f.Per(floorCpu),
                        Median(each), *std::min_element(each.begin(), each.end()),
                        *std::max_element(each.begin(), each.end()));
        };
        ratio("port ratio", p.cpu.port, f.cpu.port, portRatios);
        ratio("main ratio", p.cpu.main, f.cpu.main, mainRatios);
        ratio("floor ratio", p.cpu.main + p.cpu.port, f.cpu.main + f.cpu.port, floorRatios);
    }
    std::fflush(stdout);

    // 5. The port closed, the panels still open; then closed.
    meter.Install();
    Print("port closed, every panel open", Measure(meter, quiet), 0);
    for (TPanelForm& panel : app->panels)
        if (panel.form) panel.form->hide();
    RunFor(1000);
    Print("port closed, panels closed again", Measure(meter, quiet), 0);

    SetAsk({});
    SetShowModal({});
    app.reset();
    return 0;
}
