/*
 * Carries one queued request through building, answering and parsing in memory, and gathers the
 * outcome in a NoWireExchange. A request that cannot be built is counted as unanswered, like a
 * time-out. NoWireAdvance goes by replied, not accepted, so a rejected reply still moves the poll
 * cycle on as a reply.
 */
#include "devsim/nowire.h"

#include "devsim/crc.h"
#include "link/rtuframe.h"

namespace kelvora::devsim {

NoWireExchange NoWireRequest(TRequestRing& ring, const NoWireAnswer& answer,
                             const std::function<void(TDeviceRegisterMap&)>& afterTransmit) {
    NoWireExchange ex;
    if (!RequestQueuePeek(ring)) return ex;
    RequestQueuePop(ring);
    ex.map = ring.currentDevice;
    TDeviceRegisterMap& map = *ex.map;
    TFrameBuffer tx;
    std::optional<Frame> reply;
    if (BuildRequest(map, tx)) {
        ex.request.assign(tx.data, tx.data + tx.length);
        if (afterTransmit) afterTransmit(map);
        if (answer) reply = answer(Frame(ex.request.begin(), ex.request.end() - 2));
    }
    // An empty frame is a simulated device's way of staying silent, so it counts as a time-out
    // just as nullopt does.
    if (reply && !reply->empty()) {
        AppendCrc(*reply);
        TFrameBuffer rx;
        AppendFrameBytes(rx, reply->data(), reply->size());
        ex.replied = true;
        CountNoReply(0, map);
        ex.accepted = ParseReply(map, rx);
    } else {
        CountNoReply(1, map);
    }
    // A write without an accepted reply goes back into the marks.
    if (!ex.accepted) RestoreUnacknowledgedWrite(map);
    return ex;
}

void NoWireAdvance(TPollCycle& poll, const NoWireExchange& exchange) {
    if (exchange.replied)
        PollNextAfterReply(poll);
    else
        PollNextAfterTimeout(poll);
}

}  // namespace kelvora::devsim
