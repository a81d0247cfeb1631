// One transaction of the poll cycle without a wire, as the port thread makes
// it on a line: the next queued request is built into its frame, a simulated
// device answers it (or nobody does: a time-out) and the reply is checked
// into the register map. The caller then hands the transaction to the
// dispatcher or a slot handler and moves the poll cycle on (NoWireAdvance),
// as the link client does. For tests and benchmarks of device units and
// panels that need many transactions quickly and exactly repeatable.
#pragma once

#include <functional>
#include <optional>

#include "devsim/simdevice.h"
#include "link/pollcycle.h"
#include "link/registermap.h"
#include "link/requestring.h"

namespace kelvora::devsim {

struct NoWireExchange {
    TDeviceRegisterMap* map = nullptr;   // the request's device; null when nothing was queued
    Frame request;                       // the frame with its CRC; empty when none could be built
    bool replied = false;                // a device answered
    bool accepted = false;               // and its reply was taken into the map
};

// answer: gets the request without its CRC; nullopt leaves it unanswered.
// afterTransmit: runs once the frame is built, before the answer (the
// dispatcher's AfterTransmit, or a slot handler's for its writes).
using NoWireAnswer = std::function<std::optional<Frame>(const Frame& request)>;
NoWireExchange NoWireRequest(TRequestRing& ring, const NoWireAnswer& answer,
                             const std::function<void(TDeviceRegisterMap&)>& afterTransmit = {});

// The poll cycle's next step after the dispatch: after a reply or a time-out.
void NoWireAdvance(TPollCycle& poll, const NoWireExchange& exchange);

}  // namespace kelvora::devsim
