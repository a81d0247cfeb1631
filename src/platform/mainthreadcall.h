// Blocking calls from a worker thread into the main thread's event loop.
//
// The port thread hands every effect on the user interface and every choice of
// the next request to the main thread and waits until it has run, as the
// system's synchronous calls do; a notice it need not wait for is queued
// (Post), optionally without waking the main thread. The hand-over goes
// through a mutex and a
// condition variable (so race detectors see it); the main thread is woken
// through an eventfd watched by a socket notifier of its event loop, which
// any local event loop of the main thread serves as well.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace kelvora {

class TMainThreadCaller {
public:
    // Created on the main thread, whose event loop will run the calls.
    TMainThreadCaller();
    ~TMainThreadCaller();
    TMainThreadCaller(const TMainThreadCaller&) = delete;
    TMainThreadCaller& operator=(const TMainThreadCaller&) = delete;

    // Runs fn on the main thread and returns when it has run. Called on the
    // main thread itself, it runs fn at once.
    void Call(const std::function<void()>& fn);
    // Queues fn for the main thread without waiting. With wake false the
    // main thread is not woken for it: it runs with the next call that
    // wakes it (in the order queued).
    void Post(std::function<void()> fn, bool wake = true);
    // Runs everything queued so far (the notifier does this by itself).
    void RunPending();

private:
    // A posted call owns its function; a blocking one points at the
    // caller's function and done flag, which outlive it: the caller waits.
    struct TItem {
        std::function<void()> owned;
        const std::function<void()>* call = nullptr;
        bool* done = nullptr;
    };
    void Wake();

    int eventFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::condition_variable doneCv_;
    std::deque<TItem> queue_;
};

}  // namespace kelvora
