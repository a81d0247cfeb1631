// The port thread: owns the serial port while it is open.
//
// It opens the port with its copy of the port settings and runs a loop that
// waits for port events no longer than its next deadline (at most 1 ms while
// a frame leaves the transmitter; an idle line is woken by new work), collects received bytes into frames cut by more than 16 ms of silence, sends
// the next queued request as soon as the line is free, times the reply wait
// and the rest time, and checks and stores each reply itself (under the
// register-map lock). Every effect on the user interface and every choice of
// the next request runs on the main thread in TPortClient. The end of a
// transaction (reply, time-out) is handed over without waiting, with one
// wake-up of the main thread, together with the notice that its request
// left the transmitter: the thread goes on reading the line and timing the
// silence and the rest while the main thread works, and sends nothing more
// until the main thread has handled that end and chosen the next request.
// The rarer events (status lines, errors, messages, port opened and closed)
// are blocking calls. Exactly one transaction is in flight at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>

#include "link/serialport.h"
#include "link/requestring.h"
#include "link/rtuframe.h"

namespace kelvora {

class TMainThreadCaller;

using TSteadyTime = std::chrono::steady_clock::time_point;
using TWallTime = std::chrono::system_clock::time_point;

// A frame as the port thread hands it over: its bytes, when its last byte
// came (wall clock, for display) and the monotonic time of its end.
struct TFrameEvent {
    const TFrameBuffer* frame = nullptr;
    TWallTime when;
};

// What the port thread asks of the main thread. Every method runs on the
// main thread, in the order the port thread made the calls. The status,
// error, message and port calls are made while the port thread waits for
// them to return. FrameSent, Reply, StaleFrame, Timeout, UnsolicitedFrame
// and LampsLit are queued without waiting; the port thread touches no
// register map and sends no request until a queued Reply or Timeout has
// returned, so these run as if the port thread waited for them.
class TPortClient {
public:
    virtual ~TPortClient() = default;
    // Status lines: index of ComStatusText and its time.
    virtual void StatusLine(int index, TWallTime when) = 0;
    // A failed port-event wait or read, with a code not shown before.
    virtual void ErrorLine(int code, const QString& text, TWallTime when) = 0;
    virtual void PortOpened() = 0;
    virtual void PortClosed() = 0;
    virtual void OpenFailed() {}
    // A message box that the port thread raises (open errors, a lost port).
    virtual void Message(const QString& text, const QString& caption) = 0;
    // The transmitter has emptied after a request. Told just before the
    // transaction's Reply or Timeout (or before the next blocking call), with
    // the time it emptied.
    virtual void FrameSent(const TFrameEvent& frame) = 0;
    // A frame ended within the reply wait; accepted tells whether the reply
    // was applied to the polled device.
    virtual void Reply(const TFrameEvent& frame, bool accepted) = 0;
    // A frame ended within the reply wait but began before the request left:
    // it is listed, and the request is handled as timed out.
    virtual void StaleFrame(const TFrameEvent& frame) = 0;
    // A frame ended while no reply was awaited.
    virtual void UnsolicitedFrame(const TFrameEvent& frame) = 0;
    // The reply wait ran out (also a request that could not be sent).
    virtual void Timeout() = 0;
    // A port-event lamp lit outside a transaction (the lamps are read with
    // LitLamps; a transaction's calls tell of its own lamps).
    virtual void LampsLit() {}
};

enum TPortThreadStateCode : uint8_t {
    kPortOpenFirst = 0, kPortReopen = 1, kPortRunning = 2, kPortReconfigure = 3,
    kPortOpenFailed = 4, kPortClosing = 5, kPortEnded = 6,
};

constexpr uint32_t kPortFlagOpen = 0x01;
constexpr int kFrameSilenceUs = 16000;   // a frame ends after more than this silence
constexpr uint16_t kRxRingSize = 256;

class TThreadSyncComPort {
public:
    TThreadSyncComPort(TRequestRing& ring, TMainThreadCaller& caller, TPortClient& client);
    ~TThreadSyncComPort();
    TThreadSyncComPort(const TThreadSyncComPort&) = delete;
    TThreadSyncComPort& operator=(const TThreadSyncComPort&) = delete;

    // Starts the thread with a copy of the settings. Refused (false) while a
    // thread lives; a thread that has ended is joined first.
    bool Start(const TPortSettings& settings);
    // Close and reopen with new settings.
    void Reconfigure(const TPortSettings& settings);
    // Asks the thread to close the port and end. Never lost, also when given
    // while the port is being opened.
    void Stop();
    // New work was queued from outside the port thread's calls.
    void Wake();
    // Main thread: stops the thread and serves its calls in the event loop
    // until it has ended (or the time is up). True when it has ended.
    bool StopAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    bool Alive() const { return alive_.load(); }
    uint8_t State() const { return state_.load(); }
    uint32_t PortFlags() const { return portFlags_.load(); }
    // Lit port-event lamps (kEv* bits); a lamp stays lit about 513 ms after
    // its last event. Read by a main-thread timer.
    uint16_t LitLamps() const { return lampsLit_.load(); }
    // When the lit lamp that was lit longest ago goes dark, unless an event
    // lights it again (the main window's timer waits for it).
    TSteadyTime LampsDarkAt() const { return TSteadyTime(TSteadyTime::duration(lampsDarkAt_.load())); }

private:
    struct TRxSlot {
        TFrameBuffer frame;
        bool complete = false;
        TSteadyTime firstByte{};
        TSteadyTime end{};
        TWallTime endWall{};
    };

    void Run();
    bool OpenPort();
    void RunningPass();
    void ClosePort(int statusIndex);
    void Resolve(bool frameArrived, TRxSlot* slot);
    void EndTransaction();
    void SendNext();
    void UpdateLamps(uint16_t events);
    void DecayLamps(TSteadyTime now);
    void PublishLamps();
    // The main thread: blocking calls, queued notices, and the hand-over of
    // a transaction's end (the thread sends nothing until it has run).
    void CallMain(const std::function<void()>& fn);
    void PostMain(std::function<void()> fn);
    // The transaction's end: a reply (the frame of slot) or a time-out.
    void HandOver(const TRxSlot* reply, bool accepted);
    void RunHandOver();
    void PostSentNotice();
    void Status(int index);
    void Status(int index, TWallTime when);
    void Error(int code);
    void PortLost(int code);
    TWallTime WallNow() const { return std::chrono::system_clock::now(); }

    TRequestRing& ring_;
    TMainThreadCaller& caller_;
    TPortClient& client_;

    std::mutex settingsMutex_;
    TPortSettings settings_;
    std::thread thread_;
    std::atomic<bool> alive_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint8_t> state_{kPortEnded};
    std::atomic<uint32_t> portFlags_{0};
    std::atomic<uint16_t> lampsLit_{0};
    std::atomic<TSteadyTime::rep> lampsDarkAt_{0};
    // A transaction's end is with the main thread: nothing is sent and no
    // register map is touched until it has been handled.
    std::atomic<bool> handedOver_{false};
    // The port thread's rest has ended and it waits for that: the main
    // thread wakes it once it has handled the end (and only then).
    std::atomic<bool> waitsForMain_{false};

    // Port-thread state.
    int wakeFd_ = -1;
    TComPort port_;
    TPortSettings active_;
    std::unique_ptr<TRxSlot[]> rx_;
    uint16_t rxWrite_ = 0;
    uint16_t rxRead_ = 0;
    TFrameBuffer tx_;
    TSteadyTime txIssued_{};
    TSteadyTime txEmptied_{};
    TWallTime txWall_{};
    bool ready_ = false, receiving_ = false, sent_ = false, waiting_ = false, resting_ = false;
    TSteadyTime silenceStart_{}, replyStart_{}, restStart_{};
    TComEventLamps lamps_;
    TSteadyTime lampLastTick_{};   // the lamps' last decay tick (1 ms steps)
    int lastErrorCode_ = 0;
    TDeviceRegisterMap* inFlight_ = nullptr;
    // The request in tx_ left the transmitter at txWall_ and the main thread
    // has not been told yet; it is told with the transaction's end. tx_ and
    // txWall_ stay as they are until that end has been handled.
    bool sentPending_ = false;
    // The transaction's end as the main thread reads it: written by the port
    // thread only while no end is with the main thread (handedOver_ clear).
    struct THandOverRecord {
        TFrameBuffer frame;
        TWallTime when{};
        bool reply = false, accepted = false, sent = false;
    };
    THandOverRecord handOver_;
};

}  // namespace kelvora
