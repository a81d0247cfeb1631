// Slot 3 of the reply dispatcher: the version-4 cell monitor. Every read is
// decoded into TBmsv4Data and shown in the panel's register table; write
// acknowledgements and boot-loader steps of this slot do nothing (the
// program never writes to this device).
#pragma once

#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/kmuv4view.h"
#include "link/dispatch.h"

namespace kelvora {

class TBmsv4Slot : public TSlotHandler {
public:
    explicit TBmsv4Slot(TBmsv4Data& data) : data_(data) {}

    // The panel; null until it exists.
    TKmuV4View* view = nullptr;

    void ReadDone(TDeviceRegisterMap& map, bool answered) override;
    void PortOpened() override;
    void PortClosed() override;

private:
    TBmsv4Data& data_;
    // The device has answered since the port opened; until then time-outs
    // never make it available.
    bool heard_ = false;
};

}  // namespace kelvora
