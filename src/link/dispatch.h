// Reply dispatch: connects the bus side to the application side.
//
// After every finished transaction of the poll cycle, answered or timed out,
// DispatchReply hands the transaction of the device table's current slot to
// that slot's handler (the device unit decodes what arrived into the data
// record, the panels show it). AfterTransmit runs when a request frame has
// left the transmitter. Both run on the main thread inside the port thread's
// calls, before the poll cycle chooses the next request.
#pragma once

#include "link/regmap.h"

namespace kelvora {

// What one device slot does with its transactions; each device fills it in.
class TSlotHandler {
public:
    virtual ~TSlotHandler() = default;
    // answered: a reply was accepted for the request (false after a
    // time-out, a rejected frame or a request that could not be sent).
    virtual void ReadDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    virtual void WriteDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    virtual void BootLoaderStepDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    // A write frame of the slot has left the transmitter.
    virtual void AfterTransmit(TDeviceRegisterMap& /*map*/) {}
    // The port has opened (the device shows no link until it answers) or closed.
    virtual void PortOpened() {}
    virtual void PortClosed() {}
};

struct TDispatcher {
    TDeviceTable* table = nullptr;
    TSlotHandler* handlers[kSlotCount] = {};
};

void DispatchReply(TDispatcher& dispatcher, bool answered);
void AfterTransmit(TDispatcher& dispatcher);
void DispatchPortOpened(TDispatcher& dispatcher);
void DispatchPortClosed(TDispatcher& dispatcher);

}  // namespace kelvora
