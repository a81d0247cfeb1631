// Timers of the main thread that need not fire at their very millisecond
// share its wake-ups with the port thread's calls. While those calls come
// often (a polled line hands over each transaction's end), such a timer is
// set a little later than asked and its work runs right after the first
// call that comes once its time has passed: the main thread is woken once
// for both. When no call comes, the timer fires by itself, at most
// kSharedWakeSlackMs late.
#pragma once

class QTimer;

namespace kelvora {

// The most a shared timer fires late when the calls stop.
constexpr int kSharedWakeSlackMs = 50;

// Starts the single-shot timer to fire ms from now, sharing a wake-up when
// the port thread's calls come often. Every start of such a timer goes
// through here; stop it as any timer. With ms 0 it starts at once.
void StartSharingWake(QTimer* timer, int ms);
// Runs the timers whose time has passed (after the port thread's calls),
// and notes that a call came.
void RunSharedWakesDue();

}  // namespace kelvora
