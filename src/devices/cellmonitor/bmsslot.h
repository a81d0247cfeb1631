// Slot 2 of the reply dispatcher: the cell monitor, earlier model. Decodes
// every finished transaction into TBmsData and calls the panel in the order
// the panel relies on; after write acknowledgements it drives the progress
// window and takes over new line settings. It feeds the device's chart
// history and CSV log (TBmsRecorder) with every reply to a read of the
// measurement block, panel or no panel (a time-out records nothing), and ends
// the log when the port closes.
#pragma once

#include <functional>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsrecorder.h"
#include "devices/cellmonitor/kmuview.h"
#include "link/dispatch.h"

namespace kelvora {

class TBmsSlot : public TSlotHandler {
public:
    TBmsSlot(TRegisterMapRef& map, TBmsData& data, TDispatchServices& services,
             uint16_t slot = kSlotCellMonitor)
        : map_(map), data_(data), services_(services), slot_(slot), recorder_(data) {}

    // The panel; null until it exists.
    TKmuView* view = nullptr;
    // The firmware loader's handling of a boot-loader step (reply or
    // time-out). True when the close step has been handled: normal polling
    // of the device then resumes.
    std::function<bool(TDeviceRegisterMap& map, bool answered)> bootLoaderStep;

    void ReadDone(TDeviceRegisterMap& map, bool answered) override;
    void WriteDone(TDeviceRegisterMap& map, bool answered) override;
    void BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) override;
    void AfterTransmit(TDeviceRegisterMap& map) override;
    void PortOpened() override;
    void PortClosed() override;

    // The device's chart history and CSV log.
    TBmsRecorder& Recorder() { return recorder_; }

private:
    void Decode(TDeviceRegisterMap& map, bool answered);
    void StayUnavailableUntilHeard(bool wasUnavailable);
    // A read of the measurement block brought values, and the cell blocks
    // that the log line and the chart points also carry have arrived in
    // this run (the dispatch's arrival record): it is recorded.
    bool Measured(const TDeviceRegisterMap& map, bool answered) const;
    // measured: the read is recorded.
    void ShowMeasurement(const TDeviceRegisterMap& map, bool measured);
    // The measurement into the chart history and the log, without a panel.
    void Record();
    // A request of the journal read ended: exceptionCode is the reply's,
    // kBmsJournalNoReply for a request without reply.
    void JournalRead(const TDeviceRegisterMap& map, uint8_t exceptionCode);
    void SettingsWritten(TDeviceRegisterMap& map, uint16_t block);
    void LinkWritten(TDeviceRegisterMap& map, bool answered);

    TRegisterMapRef& map_;
    TBmsData& data_;
    TDispatchServices& services_;
    uint16_t slot_;
    // The device refused a register of the RS-485 block being sent: its new
    // line settings are not taken over, even when later requests of the same
    // send are acknowledged.
    bool linkRefused_ = false;
    // The device has answered since the port opened; until then time-outs
    // never make it available.
    bool heard_ = false;
    TBmsRecorder recorder_;
};

}  // namespace kelvora
