#include "platform/mainthreadcall.h"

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
    auto item = std::make_shared<TItem>();
    item->fn = fn;
    item->blocking = true;
    std::unique_lock lock(mutex_);
    queue_.push_back(item);
    Wake();
    doneCv_.wait(lock, [&] { return item->done; });
}

void TMainThreadCaller::Post(std::function<void()> fn) {
    auto item = std::make_shared<TItem>();
    item->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    queue_.push_back(item);
    Wake();
}

void TMainThreadCaller::RunPending() {
    uint64_t count;
    while (::read(eventFd_, &count, sizeof count) > 0) {
    }
    // A call may start a local event loop that comes back here: the inner
    // loop serves the queue, the outer one finds it empty afterwards.
    for (;;) {
        std::shared_ptr<TItem> item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            item = queue_.front();
            queue_.pop_front();
        }
        item->fn();
        if (item->blocking) {
            std::lock_guard lock(mutex_);
            item->done = true;
            doneCv_.notify_all();
        }
    }
}

}  // namespace kelvora
