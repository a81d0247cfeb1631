// Slot 0 of the device table: what the reply dispatch does with the charger's
// transactions. Runs on the main thread inside the port thread's calls.
#pragma once

#include "devices/charger/chrgnetview.h"
#include "devices/charger/ferrant.h"
#include "link/dispatch.h"

namespace kelvora {

class TFerrantSlot : public TSlotHandler {
public:
    // map: the slot's map reference (an adopted RS-485 address goes there);
    // tracker: the error tracker that the poll start resets.
    TFerrantSlot(TRegisterMapRef& map, TFerrantData& data, TFerrantErrorTracker& tracker,
                 TDispatchServices& services, uint16_t slot = kSlotCharger);

    // The forms, once they exist; null views are skipped.
    void SetViews(TChrgNetView* panel, TChrgNetSummaryView* summary);

    void ReadDone(TDeviceRegisterMap& map, bool answered) override;
    void WriteDone(TDeviceRegisterMap& map, bool answered) override;
    void AfterTransmit(TDeviceRegisterMap& map) override;
    void PortOpened() override;
    void PortClosed() override;

private:
    void ReadBlock(TDeviceRegisterMap& map);
    void TrackErrors();

    TRegisterMapRef& map_;
    TFerrantData& data_;
    TFerrantErrorTracker& tracker_;
    TDispatchServices& services_;
    uint16_t slot_;
    TChrgNetView* panel_ = nullptr;
    TChrgNetSummaryView* summary_ = nullptr;
};

}  // namespace kelvora
