// Slot 0 of the device table: what the reply dispatch does with the charger's
// transactions. Runs on the main thread inside the port thread's calls.
//
// The charger's own steps run here, with or without a panel: the command
// echo (shown once, the command register reset to 0), the alarm tracking,
// the measurement history and the CSV log (TFerrantRecorder), which ends
// when the port closes.
#pragma once

#include "devices/charger/chrgnetview.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantrecorder.h"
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

    // The charger's history and CSV log.
    TFerrantRecorder& Recorder() { return recorder_; }

    // A new command echo in the measurement image just decoded (the charger
    // answers): the echo and status are clamped to their tables, the last
    // echo taken, and the command registers queued for zero unless a newer
    // command waits to be sent. True when the echo is new and not 0.
    bool TrackCommandEcho(TDeviceRegisterMap& map);

private:
    void ReadBlock(TDeviceRegisterMap& map, bool answered);
    void TrackErrors();

    TRegisterMapRef& map_;
    TFerrantData& data_;
    TFerrantErrorTracker& tracker_;
    TDispatchServices& services_;
    uint16_t slot_;
    TChrgNetView* panel_ = nullptr;
    TChrgNetSummaryView* summary_ = nullptr;
    TFerrantRecorder recorder_;
    uint16_t lastEcho_ = 0;   // the last echo when the data has no panel state
};

}  // namespace kelvora
