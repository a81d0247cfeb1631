// Timers that share the main thread's wake-ups with the port thread's calls:
// run after the first call once their time has passed, by themselves (a
// little late) when no call comes, never when stopped.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/mainthreadcall.h"
#include "platform/sharedwake.h"

namespace kelvora {
namespace {

// Serves the main thread's events until done or ms passed.
template <typename Done>
void ServeUntil(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A port thread's caller and a timer that counts its runs.
class SharedWake : public testing::Test {
protected:
    void SetUp() override {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++fired; });
    }
    // A call of the port thread: posted from another thread, run by the
    // main thread's event loop.
    void CallFromAnotherThread() {
        bool ran = false;
        std::thread worker([&] { caller.Post([&] { ran = true; }); });
        worker.join();
        ServeUntil([&] { return ran; }, 2000);
        ASSERT_TRUE(ran);
    }

    TMainThreadCaller caller;
    QTimer timer;
    int fired = 0;
};

TEST_F(SharedWake, WithoutCallsTheTimerKeepsItsTime) {
    // No call for longer than calls come on a polled line.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    StartSharingWake(&timer, 30);
    EXPECT_TRUE(timer.isActive());
    // (A coarse timer may round its time by a millisecond or two.)
    EXPECT_LT(timer.remainingTime(), 30 + kSharedWakeSlackMs / 2);
}

TEST_F(SharedWake, RunsWithTheFirstCallAfterItsTime) {
    CallFromAnotherThread();   // calls come often
    StartSharingWake(&timer, 30);
    // Set later than asked: the first call after 30 ms runs it.
    EXPECT_GT(timer.remainingTime(), 30 + kSharedWakeSlackMs / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Not run before a call comes (no events served meanwhile).
    EXPECT_EQ(fired, 0);
    CallFromAnotherThread();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    // Once only.
    ServeUntil([] { return false; }, 30 + kSharedWakeSlackMs + 20);
    EXPECT_EQ(fired, 1);
}

TEST_F(SharedWake, FiresByItselfWhenNoCallComes) {
    CallFromAnotherThread();
    StartSharingWake(&timer, 20);
    ServeUntil([&] { return fired > 0; }, 2000);
    EXPECT_EQ(fired, 1);
}

TEST_F(SharedWake, AStoppedOrDeletedTimerIsNotRun) {
    auto deleted = std::make_unique<QTimer>();
    deleted->setSingleShot(true);
    QObject::connect(deleted.get(), &QTimer::timeout, [this] { ++fired; });
    CallFromAnotherThread();
    StartSharingWake(&timer, 10);
    StartSharingWake(deleted.get(), 10);
    timer.stop();
    deleted.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CallFromAnotherThread();
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace kelvora
