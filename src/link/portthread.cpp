#include "link/portthread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/mainthreadcall.h"

namespace kelvora {

using namespace std::chrono;

namespace {

int64_t Us(TSteadyTime from, TSteadyTime to) { return duration_cast<microseconds>(to - from).count(); }

constexpr int kMaxWaitUs = 1000;
constexpr int kTickUs = 1000;
constexpr int64_t kLampHoldTicks = 512;

// How long the transmitter may take to empty before the request is given up:
// twice the frame's line time and 100 ms for the driver.
int64_t TransmitBoundUs(const TPortSettings& s, uint16_t bytes) {
    const int64_t baud = EffectiveBaudRate(s.baudRate);
    const int64_t bits = 1 + EffectiveDataBits(s.dataBits) + (EffectiveParity(s.parity) ? 1 : 0) + 2;
    return 2 * (int64_t(bytes) * bits * 1000000 / baud) + 100000;
}

}  // namespace

TThreadSyncComPort::TThreadSyncComPort(TRequestRing& ring, TMainThreadCaller& caller, TPortClient& client)
    : ring_(ring), caller_(caller), client_(client), rx_(new TRxSlot[kRxRingSize]) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    port_.SetWakeFd(wakeFd_);
}

TThreadSyncComPort::~TThreadSyncComPort() {
    if (thread_.joinable()) {
        StopAndWait(seconds(10));
        if (thread_.joinable()) thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TThreadSyncComPort::Wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool TThreadSyncComPort::Start(const TPortSettings& settings) {
    if (alive_.load()) return false;
    if (thread_.joinable()) thread_.join();   // ended: returns at once
    {
        std::lock_guard lock(settingsMutex_);
        settings_ = settings;
    }
    stopRequested_.store(false);
    state_.store(kPortOpenFirst);
    alive_.store(true);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        alive_.store(false);
        state_.store(kPortEnded);
        client_.Message(QStringLiteral("Ошибка создания потока"), QStringLiteral("Предупреждение"));
        return false;
    }
    return true;
}

void TThreadSyncComPort::Reconfigure(const TPortSettings& settings) {
    {
        std::lock_guard lock(settingsMutex_);
        settings_ = settings;
    }
    uint8_t expected = kPortRunning;
    state_.compare_exchange_strong(expected, kPortReconfigure);
    Wake();
}

void TThreadSyncComPort::Stop() {
    stopRequested_.store(true);
    Wake();
}

bool TThreadSyncComPort::StopAndWait(milliseconds timeout) {
    Stop();
    const auto end = steady_clock::now() + timeout;
    while (alive_.load()) {
        if (steady_clock::now() >= end) return false;
        caller_.RunPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(microseconds(200));
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

// The notice of a sent request goes ahead of whatever the main thread is told
// next, so it runs before the transaction's end is handled; it wakes nobody
// by itself.
void TThreadSyncComPort::PostSentNotice() {
    if (!sentPending_) return;
    sentPending_ = false;
    caller_.Post([this] { client_.FrameSent(TFrameEvent{&tx_, txWall_}); }, false);
}

void TThreadSyncComPort::CallMain(const std::function<void()>& fn) {
    PostSentNotice();
    caller_.Call(fn);
}

void TThreadSyncComPort::PostMain(std::function<void()> fn) {
    PostSentNotice();
    caller_.Post(std::move(fn));
}

// The end of a transaction: the main thread hands it to the device and
// chooses the next request, with no lock held (as in a blocking call), while
// this thread goes on with the line. Until it has run, this thread touches no
// register map and sends nothing; it is woken to send only when its rest
// ended before that (otherwise the rest's own end finds the next request).
// The end travels in handOver_, with the notice that its request left the
// transmitter: one queued call and no copy of a frame on the heap.
void TThreadSyncComPort::HandOver(const TRxSlot* reply, bool accepted) {
    handOver_.reply = reply != nullptr;
    handOver_.accepted = accepted;
    if (reply) {
        handOver_.frame.length = 0;
        AppendFrameBytes(handOver_.frame, reply->frame.data, reply->frame.length);
        handOver_.when = reply->endWall;
    }
    handOver_.sent = sentPending_;
    sentPending_ = false;
    handedOver_.store(true);
    caller_.Post([this] { RunHandOver(); });
}

void TThreadSyncComPort::RunHandOver() {
    if (handOver_.sent) client_.FrameSent(TFrameEvent{&tx_, txWall_});
    if (handOver_.reply)
        client_.Reply(TFrameEvent{&handOver_.frame, handOver_.when}, handOver_.accepted);
    else
        client_.Timeout();
    handedOver_.store(false);
    if (waitsForMain_.exchange(false)) Wake();
}

void TThreadSyncComPort::Status(int index) {
    Status(index, WallNow());
}

void TThreadSyncComPort::Status(int index, TWallTime when) {
    CallMain([&] { client_.StatusLine(index, when); });
}

void TThreadSyncComPort::Error(int code) {
    if (code == 0 || code == lastErrorCode_) return;
    lastErrorCode_ = code;
    const TWallTime now = WallNow();
    const QString text = SystemErrorText(code);
    CallMain([&] { client_.ErrorLine(code, text, now); });
}

// The device went away (adapter pulled, other end closed): the user hears of
// it and the port closes.
void TThreadSyncComPort::PortLost(int code) {
    Error(code);
    const QString text = QStringLiteral("Связь с портом потеряна: ") + SystemErrorText(code);
    CallMain([&] { client_.Message(text, QStringLiteral("Предупреждение")); });
    state_.store(kPortClosing);
}

void TThreadSyncComPort::Run() {
    // Wake up on time: the frame-end silence and the rest are timed to the
    // microsecond, and the default timer slack would add 50 us to each wait.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ::prctl(PR_SET_NAME, "kelvora-port", 0UL, 0UL, 0UL);   // its own line in top -H
    for (;;) {
        switch (state_.load()) {
        case kPortOpenFirst:
        case kPortReopen:
            if (stopRequested_.load()) {   // stopped before the port was open
                state_.store(kPortEnded);
                break;
            }
            state_.store(OpenPort() ? kPortRunning : kPortOpenFailed);
            break;
        case kPortRunning:
            RunningPass();
            break;
        case kPortReconfigure:
            ClosePort(2);
            state_.store(stopRequested_.load() ? kPortEnded : kPortReopen);
            break;
        case kPortOpenFailed:
            port_.Close();
            Status(1);
            CallMain([&] { client_.OpenFailed(); });
            state_.store(kPortEnded);
            break;
        case kPortClosing:
            ClosePort(2);
            state_.store(kPortEnded);
            break;
        case kPortEnded:
        default:
            alive_.store(false);
            return;
        }
    }
}

bool TThreadSyncComPort::OpenPort() {
    {
        std::lock_guard lock(settingsMutex_);
        active_ = settings_;
    }
    QString error;
    const bool opened = port_.Open(active_, error);
    // The time the port opened: the status line carries it, and nothing is
    // sent before it.
    const TWallTime openedAt = WallNow();
    if (!opened) {
        // The port by its name (a number beyond the port list by its number)
        // and the reason.
        const std::string path = ComPortPath(active_.portNumber);
        const QString name = path.empty() ? QStringLiteral("№%1").arg(active_.portNumber) : QString::fromStdString(path);
        const QString text = QStringLiteral("Ошибка открытия порта ") + name + QStringLiteral("\r\n") + error;
        CallMain([&] { client_.Message(text, QStringLiteral("Предупреждение")); });
        return false;
    }
    {
        std::lock_guard lock(RegisterMapLock());
        RequestQueueReset(ring_);
    }
    for (uint16_t i = 0; i < kRxRingSize; ++i) {
        ResetFrameBuffers(&rx_[i].frame, 1);
        rx_[i].complete = false;
    }
    rxWrite_ = rxRead_ = 0;
    ResetFrameBuffers(&tx_, 1);
    ComClearEventLamps(lamps_);
    lampsLit_.store(0);
    ready_ = true;
    receiving_ = sent_ = waiting_ = resting_ = false;
    inFlight_ = nullptr;
    lastErrorCode_ = 0;
    lampLastTick_ = steady_clock::now();
    portFlags_.fetch_or(kPortFlagOpen);
    Status(0, openedAt);
    CallMain([&] { client_.PortOpened(); });
    return true;
}

void TThreadSyncComPort::ClosePort(int statusIndex) {
    // The main thread hears that the request left before it is given up.
    if (sentPending_) CallMain([] {});
    // A request that was in flight when the port closed is given up: its
    // write goes back into the marks, so nothing the user marked is lost.
    if (inFlight_) {
        std::lock_guard lock(RegisterMapLock());
        RestoreUnacknowledgedWrite(*inFlight_);
        inFlight_ = nullptr;
    }
    port_.Close();
    portFlags_.fetch_and(~kPortFlagOpen);
    lampsLit_.store(0);
    Status(statusIndex);
    CallMain([&] { client_.PortClosed(); });
}

void TThreadSyncComPort::UpdateLamps(uint16_t events) {
    const uint16_t before = lamps_.lit;
    lamps_.lastEvents = events;
    for (int k = 0; k < 9; ++k) {
        if (events & kLampEvents[k]) {
            lamps_.lit |= kLampEvents[k];
            lamps_.decay[k] = 0;
        }
    }
    PublishLamps();
    // A lamp that lights between transactions (a modem line, a line error)
    // is told at once; within a transaction its end tells.
    if ((lamps_.lit & ~before) && !sent_ && !waiting_ && !resting_)
        PostMain([this] { client_.LampsLit(); });
}

void TThreadSyncComPort::DecayLamps(TSteadyTime now) {
    // One tick per elapsed millisecond; a lamp goes dark after more than 512.
    const int64_t ticks = Us(lampLastTick_, now) / kTickUs;
    if (ticks <= 0) return;
    lampLastTick_ = now;
    if (!lamps_.lit) return;
    for (int k = 0; k < 9; ++k) {
        if (!(lamps_.lit & kLampEvents[k])) continue;
        const int64_t count = lamps_.decay[k] + ticks;
        if (count > kLampHoldTicks) {
            lamps_.decay[k] = 0;
            lamps_.lit &= uint16_t(~kLampEvents[k]);
        } else {
            lamps_.decay[k] = uint16_t(count);
        }
    }
    PublishLamps();
}

// The lit lamps for the main window, and when the first of them goes dark:
// more than 512 ticks after it was lit.
void TThreadSyncComPort::PublishLamps() {
    int64_t oldest = -1;
    for (int k = 0; k < 9; ++k)
        if (lamps_.lit & kLampEvents[k]) oldest = std::max<int64_t>(oldest, lamps_.decay[k]);
    // Stored only when they change: the main window's timer reads them.
    if (oldest >= 0) {
        const TSteadyTime dark = lampLastTick_ + microseconds((kLampHoldTicks + 1 - oldest) * kTickUs);
        const TSteadyTime::rep at = dark.time_since_epoch().count();
        if (lampsDarkAt_.load(std::memory_order_relaxed) != at) lampsDarkAt_.store(at);
    }
    if (lampsLit_.load(std::memory_order_relaxed) != lamps_.lit) lampsLit_.store(lamps_.lit);
}

void TThreadSyncComPort::RunningPass() {
    if (stopRequested_.load()) state_.store(kPortClosing);   // this pass still completes

    // Work queued while the line is free goes out at once, not after the
    // idle wait: the first request of the poll start that the port-opened
    // call made, or of a scan start.
    if (ready_ && state_.load() == kPortRunning) SendNext();

    // How long to wait: never past the next deadline, at most 1 ms while a
    // frame leaves the transmitter; an idle line waits until something
    // happens (bytes, new work, a stop request) or the longest wait is up.
    TSteadyTime now = steady_clock::now();
    int64_t waitUs = sent_ ? kMaxWaitUs : kComMaxWaitUs;
    auto limit = [&](TSteadyTime start, int64_t afterUs) {
        waitUs = std::min(waitUs, std::max<int64_t>(0, afterUs + 1 - Us(start, now)));
    };
    if (receiving_) limit(silenceStart_, kFrameSilenceUs);
    if (waiting_) limit(replyStart_, active_.timeWait);
    if (resting_) limit(restStart_, active_.timeRest);

    uint16_t events = 0;
    int error = 0;
    const TWaitResult wait = port_.WaitEvent(int(waitUs), events, error);
    now = steady_clock::now();
    bool read = false;
    if (wait == TWaitResult::HangUp) {
        PortLost(error ? error : EIO);
        return;
    }
    if (wait == TWaitResult::Events) {
        UpdateLamps(events);
        if (events & kEvRxChar) read = true;
        if ((events & kEvTxEmpty) && sent_) {
            sent_ = false;
            txEmptied_ = now;
            txWall_ = WallNow();
            // The reply wait runs from here, whatever the main thread does.
            sentPending_ = true;
            replyStart_ = now;
            waiting_ = true;
        }
    } else if (wait == TWaitResult::Failed) {
        Error(error);
    }

    // A transmitter that never empties: the request is given up as timed out.
    if (sent_ && Us(txIssued_, now) > TransmitBoundUs(active_, tx_.length)) {
        sent_ = false;
        EndTransaction();
    }

    if (read) {
        // Larger than a tty's input queue: one read takes all that is queued.
        uint8_t buffer[4096];
        size_t count = 0;
        if (!port_.ReadQueued(buffer, sizeof buffer, count, error)) {
            if (error == EIO) {
                PortLost(error);
                return;
            }
            Error(error);
        }
        TRxSlot& slot = rx_[rxWrite_];
        if (count > 0 && slot.frame.length == 0) slot.firstByte = now;
        AppendFrameBytes(slot.frame, buffer, count);
        silenceStart_ = now;
        receiving_ = true;
    }

    TRxSlot* ended = nullptr;
    if (receiving_ && Us(silenceStart_, now) > kFrameSilenceUs) {
        receiving_ = false;
        TRxSlot& slot = rx_[rxWrite_];
        slot.end = now;
        slot.endWall = WallNow();
        slot.complete = true;
        ended = &slot;
        rxWrite_ = uint16_t((rxWrite_ + 1) % kRxRingSize);
    }

    // When a frame ends in the same pass in which the wait runs out, the
    // time-out counts.
    const bool timedOut = waiting_ && Us(replyStart_, now) > active_.timeWait;
    if (ended || timedOut) Resolve(!timedOut && ended != nullptr, ended);

    if (resting_ && Us(restStart_, now) > active_.timeRest) {
        resting_ = false;
        ready_ = true;
    }

    if (ready_ && state_.load() == kPortRunning) SendNext();

    if (Us(lampLastTick_, now) > kTickUs) DecayLamps(now);
}

void TThreadSyncComPort::Resolve(bool frameArrived, TRxSlot* slot) {
    auto release = [this](TRxSlot* s) {
        ResetFrameBuffers(&s->frame, 1);
        s->complete = false;
        rxRead_ = uint16_t((rxRead_ + 1) % kRxRingSize);
    };
    auto unsolicited = [&](TRxSlot* s) {
        PostMain([this, frame = s->frame, when = s->endWall] { client_.UnsolicitedFrame(TFrameEvent{&frame, when}); });
        release(s);
    };

    if (resting_ || !waiting_) {
        if (slot) unsolicited(slot);
        return;
    }
    waiting_ = false;
    if (frameArrived && slot->firstByte < txIssued_) {
        // Bytes that began before the request left are no reply to it.
        PostSentNotice();
        caller_.Post([this, frame = slot->frame, when = slot->endWall] { client_.StaleFrame(TFrameEvent{&frame, when}); },
                     false);
        release(slot);
        EndTransaction();
        return;
    }
    if (frameArrived) {
        bool accepted = false;
        {
            std::lock_guard lock(RegisterMapLock());
            TDeviceRegisterMap* map = inFlight_;
            if (map) {
                CountNoReply(0, *map);
                accepted = ParseReply(*map, slot->frame);
                if (!accepted) RestoreUnacknowledgedWrite(*map);
            }
            inFlight_ = nullptr;
        }
        HandOver(slot, accepted);
        // The rest is silence on the line after the transaction: it runs from
        // the end of the frame silence after the reply's last bytes (not from
        // the later moment this thread woke to see it), so neither this
        // thread's wake-up nor the main thread's handling of the reply is
        // added to it.
        restStart_ = silenceStart_ + microseconds(kFrameSilenceUs);
        release(slot);
        resting_ = true;
        return;
    }
    EndTransaction();
    if (slot) unsolicited(slot);
}

// The request ends without an accepted reply: counted as a time-out, a write
// goes back into the marks, the main thread hears of it and the rest begins.
void TThreadSyncComPort::EndTransaction() {
    {
        std::lock_guard lock(RegisterMapLock());
        if (TDeviceRegisterMap* map = inFlight_) {
            CountNoReply(1, *map);
            RestoreUnacknowledgedWrite(*map);
        }
        inFlight_ = nullptr;
    }
    waiting_ = false;
    const TSteadyTime ended = steady_clock::now();
    HandOver(nullptr, false);
    restStart_ = ended;
    resting_ = true;
}

void TThreadSyncComPort::SendNext() {
    // The main thread has not yet handled the last transaction's end: it
    // chooses the next request there and wakes this thread, which says that
    // it waits before it looks again (either it sees the end handled, or the
    // main thread sees it waiting).
    if (handedOver_.load()) {
        waitsForMain_.store(true);
        if (handedOver_.load()) return;
        waitsForMain_.store(false);
    }
    bool built = false;
    {
        std::lock_guard lock(RegisterMapLock());
        if (!RequestQueuePeek(ring_)) return;
        RequestQueuePop(ring_);
        inFlight_ = ring_.currentDevice;
        ResetFrameBuffers(&tx_, 1);
        built = inFlight_ && BuildRequest(*inFlight_, tx_);
    }
    ready_ = false;
    txIssued_ = steady_clock::now();
    int error = 0;
    if (!built || !port_.Write(tx_.data, tx_.length, error)) {
        // Nothing went out: handled as a time-out so that polling goes on.
        if (error) Error(error);
        EndTransaction();
        return;
    }
    sent_ = true;
}

}  // namespace kelvora
