#include "platform/sharedwake.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelvora {

namespace {

using Clock = std::chrono::steady_clock;

// Calls that came within this time of each other count as coming often.
constexpr auto kOftenMs = std::chrono::milliseconds(100);

struct TShared {
    QPointer<QTimer> timer;
    Clock::time_point due;
};

// Main thread only.
std::vector<TShared>& Shared() {
    static std::vector<TShared> shared;
    return shared;
}
Clock::time_point g_lastCall{};

// The timers' signal, found once: a look-up by its name costs a search of
// the class's methods on every call.
const QMetaMethod& TimeoutSignal() {
    static const QMetaMethod timeout = QMetaMethod::fromSignal(&QTimer::timeout);
    return timeout;
}

}  // namespace

void StartSharingWake(QTimer* timer, int ms) {
    ms = std::max(ms, 0);
    const Clock::time_point now = Clock::now();
    std::vector<TShared>& shared = Shared();
    std::erase_if(shared, [timer](const TShared& s) { return !s.timer || s.timer == timer; });
    const bool often = g_lastCall != Clock::time_point{} && now - g_lastCall <= kOftenMs;
    if (ms == 0 || !often) {
        timer->start(ms);
        return;
    }
    shared.push_back(TShared{timer, now + std::chrono::milliseconds(ms)});
    timer->start(ms + kSharedWakeSlackMs);
}

void RunSharedWakesDue() {
    const Clock::time_point now = Clock::now();
    g_lastCall = now;
    std::vector<TShared>& shared = Shared();
    if (shared.empty()) return;
    std::vector<QPointer<QTimer>> due;
    std::erase_if(shared, [&](const TShared& s) {
        if (!s.timer || !s.timer->isActive()) return true;   // gone, stopped or fired by itself
        if (s.due > now) return false;
        due.push_back(s.timer);
        return true;
    });
    // A timer's work may start it again (a new entry) or stop another.
    for (const QPointer<QTimer>& timer : due) {
        if (!timer || !timer->isActive()) continue;
        timer->stop();
        TimeoutSignal().invoke(timer.data(), Qt::DirectConnection);
    }
}

}  // namespace kelvora
