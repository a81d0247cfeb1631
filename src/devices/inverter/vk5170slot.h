// The reply dispatch of the inverter's slot: after every finished transaction
// of the inverter the unit decodes what arrived into TVk5170Data, then the
// main window's summary box and the inverter panel show it, in a fixed order.
// Write acknowledgements drive the progress window; the RS-485 block's
// acknowledgements take the new line settings over. The slot owns the
// inverter's measurement history and CSV log (TVk5170Recorder): every
// measurement reply feeds them, whether or not the panel exists, and the
// log ends when the port closes.
#pragma once

#include <functional>

#include "devices/inverter/dcacboxview.h"
#include "devices/inverter/vk5170recorder.h"
#include "devices/inverter/vk5170.h"
#include "link/dispatch.h"

namespace kelvora {

class TVk5170Slot : public TSlotHandler {
public:
    TVk5170Slot(TRegisterMapRef& map, TVk5170Data& data, TDispatchServices& services,
                uint16_t slot = kSlotInverter);

    // The forms; null until they exist (their calls are skipped).
    TDcacBoxView* panel = nullptr;
    TDcacBoxSummaryView* summary = nullptr;
    // The step handling of the boot-loader protocol, run after the decode and
    // the link pictures of every boot-loader reply or time-out: it checks the
    // step's status, requests the next step or repeats it, and after the close
    // step resumes normal polling with Vk5170ResumePolling. Unset: nothing.
    std::function<void(TDeviceRegisterMap& map, TVk5170Data& data, bool answered)> bootLoaderStep;

    void ReadDone(TDeviceRegisterMap& map, bool answered) override;
    void WriteDone(TDeviceRegisterMap& map, bool answered) override;
    void BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) override;
    void AfterTransmit(TDeviceRegisterMap& map) override;
    void PortOpened() override;
    void PortClosed() override;

    // The relay word of the measurement image just decoded against the last
    // one: the changed bits become the panel state's relayChanged and the
    // word its relayLast. True when a bit changed.
    bool TrackRelayStatus();

    // The inverter's history and log.
    TVk5170Recorder& Recorder() { return recorder_; }

private:
    void SettingsAcknowledged(TDeviceRegisterMap& map, uint16_t block, bool answered);
    void LinkAcknowledged(TDeviceRegisterMap& map, bool answered);
    // A refusal ends the send: the settings, RS-485 and hidden registers not
    // yet written stay unsent.
    void StopSend(TDeviceRegisterMap& map);

    TRegisterMapRef& map_;
    TVk5170Data& data_;
    TDispatchServices& services_;
    uint16_t slot_;
    // The device refused a register of the RS-485 send in progress: its line
    // settings are not taken over until a new send begins.
    bool linkRefused_ = false;
    // The port opened: the first measurement reply redraws the relay pictures.
    bool relayRedraw_ = false;
    TVk5170Recorder recorder_;
};

}  // namespace kelvora
