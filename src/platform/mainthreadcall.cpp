#include "platform/mainthreadcall.h"

#include "platform/sharedwake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdint>

namespace kelvora {

namespace {
bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
}  // namespace

TMainThreadCaller::TMainThreadCaller() {
    eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(eventFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { RunPending(); });
    }
}

TMainThreadCaller::~TMainThreadCaller() {
    notifier_.reset();
    if (eventFd_ >= 0) ::close(eventFd_);
}

void TMainThreadCaller::Wake() {
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(eventFd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void TMainThreadCaller::Call(const std::function<void()>& fn) {
    if (OnMainThread()) {
        fn();
        return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    queue_.push_back(TItem{{}, &fn, &done});
    lock.unlock();
    Wake();
    lock.lock();
    doneCv_.wait(lock, [&] { return done; });
}

void TMainThreadCaller::Post(std::function<void()> fn, bool wake) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(TItem{std::move(fn), nullptr, nullptr});
    }
    // Woken after the lock is let go: the main thread, woken at once, finds
    // the queue free.
    if (wake) Wake();
}

void TMainThreadCaller::RunPending() {
    // One read takes the eventfd's whole count and resets it.
    uint64_t count;
    (void)::read(eventFd_, &count, sizeof count);
    // A call may start a local event loop that comes back here: the inner
    // loop serves the queue, the outer one finds it empty afterwards.
    for (;;) {
        TItem item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        if (item.call)
            (*item.call)();
        else
            item.owned();
        if (item.done) {
            std::lock_guard lock(mutex_);
            *item.done = true;
            doneCv_.notify_all();
        }
    }
    // The timers that can share this wake-up run now, after the port thread
    // got what it waited for.
    RunSharedWakesDue();
}

}  // namespace kelvora
