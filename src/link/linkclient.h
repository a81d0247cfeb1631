// The link: the process-wide records of the serial side in one owning place
// (port settings, device table, request ring, poll cycle, dispatcher, port
// thread) and the client that routes the port thread's calls on the main
// thread: replies and time-outs to the dispatcher and the poll cycle, or to a
// line scan while one runs; every frame to the bus monitor.
#pragma once

#include <functional>

#include "link/serialport.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/registermap.h"
#include "link/requestring.h"
#include "link/portthread.h"
#include "platform/mainthreadcall.h"

namespace kelvora {

// Kinds of frames the bus monitor lists.
enum class TFrameKind { Sent, Received, Stale, Unsolicited };

// Who else listens to the port thread (all optional, main thread).
struct TLinkListeners {
    std::function<void(int index, TWallTime when)> statusLine;
    std::function<void(int code, const QString& text, TWallTime when)> errorLine;
    std::function<void(const QString& text, const QString& caption)> message;
    std::function<void()> portOpened;   // after the slots were told
    std::function<void()> portClosed;
    std::function<void(TFrameKind kind, const TFrameEvent& frame)> frame;
    // The port-event lamps may have changed: after every transaction, an
    // unsolicited frame, or a lamp lit between transactions.
    std::function<void()> lamps;
};

// A line scan takes the port's transactions while it runs.
struct TScanHooks {
    std::function<void()> start;                             // port opened
    std::function<void(const TFrameEvent&, bool)> reply;     // frame within the wait
    std::function<void()> timeout;
};

class TLinkClient : public TPortClient {
public:
    TLinkClient(TPollCycle& poll, TDispatcher& dispatcher) : poll_(poll), dispatcher_(dispatcher) {}

    TLinkListeners listeners;
    TScanHooks scan;          // set while a scan is active
    bool scanActive = false;

    void StatusLine(int index, TWallTime when) override;
    void ErrorLine(int code, const QString& text, TWallTime when) override;
    void PortOpened() override;
    void PortClosed() override;
    void Message(const QString& text, const QString& caption) override;
    void FrameSent(const TFrameEvent& frame) override;
    void Reply(const TFrameEvent& frame, bool accepted) override;
    void StaleFrame(const TFrameEvent& frame) override;
    void UnsolicitedFrame(const TFrameEvent& frame) override;
    void Timeout() override;
    void LampsLit() override;

private:
    TPollCycle& poll_;
    TDispatcher& dispatcher_;
};

// The link of a device table of `slotCount` slots (the shell's device rows).
struct TLink {
    explicit TLink(uint16_t slotCount);
    TPortSettings portSettings;
    TDeviceTable deviceTable;
    TRequestRing requestRing;
    TPollCycle poll;
    TDispatcher dispatcher;
    TMainThreadCaller caller;
    TLinkClient client;
    TThreadSyncComPort portThread;

    bool PortOpen() const { return portThread.PortFlags() & kPortFlagOpen; }
    // Marks made by the user: restarts an idle cycle while the port is open.
    // The caller holds RegisterMapLock().
    void WakePolling();
};

}  // namespace kelvora
