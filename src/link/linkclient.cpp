/*
 * Turns the port thread's calls into work for the dispatcher, the poll cycle and the optional
 * listeners. While scanActive is set, replies and time-outs go to the scan hooks and the poll
 * cycle does not advance. Otherwise the finished transaction is dispatched first and the next
 * request chosen after it.
 */
#include "link/linkclient.h"

#include <cstdio>

namespace kelvora {

void TLinkClient::StatusLine(int index, TWallTime when) {
    if (listeners.statusLine) listeners.statusLine(index, when);
}

void TLinkClient::ErrorLine(int code, const QString& text, TWallTime when) {
    if (listeners.errorLine) listeners.errorLine(code, text, when);
}

void TLinkClient::PortOpened() {
    // After the port opens a device has no link until a frame of its own
    // ends within a reply wait: time-outs alone never show it as answering.
    for (TRegisterMapRef& map : poll_.table->maps)
        if (map) map->exchange.flags |= kExchNoLink;
    DispatchPortOpened(dispatcher_);
    if (listeners.portOpened) listeners.portOpened();
    if (scanActive) {
        if (scan.start) scan.start();
    } else {
        PollStart(poll_);
    }
}

void TLinkClient::PortClosed() {
    DispatchPortClosed(dispatcher_);
    if (listeners.portClosed) listeners.portClosed();
}

void TLinkClient::Message(const QString& text, const QString& caption) {
    if (listeners.message)
        listeners.message(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void TLinkClient::FrameSent(const TFrameEvent& frame) {
    if (listeners.frame) listeners.frame(TFrameKind::Sent, frame);
    // During a scan the current slot's map may still describe an earlier poll write, so its
    // handler is not told of the scan's frames.
    if (!scanActive) AfterTransmit(dispatcher_);
}

void TLinkClient::Reply(const TFrameEvent& frame, bool accepted) {
    if (listeners.frame) listeners.frame(TFrameKind::Received, frame);
    if (scanActive) {
        if (scan.reply) scan.reply(frame, accepted);
        LampsLit();
        return;
    }
    // The handler needs the transaction kind and block before the next choice overwrites them, and
    // a write it marks here can be picked up by that choice.
    DispatchReply(dispatcher_, accepted);
    PollNextAfterReply(poll_);
    LampsLit();
}

void TLinkClient::StaleFrame(const TFrameEvent& frame) {
    if (listeners.frame) listeners.frame(TFrameKind::Stale, frame);
}

void TLinkClient::UnsolicitedFrame(const TFrameEvent& frame) {
    if (listeners.frame) listeners.frame(TFrameKind::Unsolicited, frame);
    LampsLit();
}

void TLinkClient::Timeout() {
    if (scanActive) {
        if (scan.timeout) scan.timeout();
    } else {
        DispatchReply(dispatcher_, false);
        PollNextAfterTimeout(poll_);
    }
    LampsLit();
}

void TLinkClient::LampsLit() {
    if (listeners.lamps) listeners.lamps();
}

TLink::TLink(uint16_t slotCount)
    : client(poll, dispatcher), portThread(requestRing, caller, client) {
    DeviceTableCreate(deviceTable, slotCount);
    poll.table = &deviceTable;
    poll.ring = &requestRing;
    // The handler list takes its size from the table's maps, so the table has to be created first.
    DispatcherCreate(dispatcher, deviceTable);
}

void TLink::WakePolling() {
    // A running cycle is left alone, because PollStart empties the request ring and begins again
    // at the first enabled device.
    if (!PortOpen() || client.scanActive || PollActive(poll)) return;
    PollStart(poll);
    portThread.Wake();
}

}  // namespace kelvora
