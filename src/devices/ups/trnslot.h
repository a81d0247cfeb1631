// The UPS's slot (5) of the reply dispatcher: what happens after each
// transaction with the UPS, in this order.
//
// Read (reply or time-out): TrnDecodeRead, ShowLinkState, ColorMeasurements,
// then by block the block's table column (ShowTable) followed by: 0
// TrackProtectedMode, ShowProtectedMode; 1 the command confirmation,
// ShowWorkingPage, RelayStatusChanged and ShowRelayStatus; 2 to 6 nothing
// more; 7 the journal header and record steps.
// Write acknowledgement: block 2 its table column written and the progress
// window "Сохранение настроек"; block 0 (a command) only an exception reply
// is shown, and a command taken awaits its echo afresh; block 6 nothing. The UPS's new line settings are never adopted
// and its writeAwaiting bits are not used.
// After a write frame: TrnDecodeWritten.
// Port opened: the UPS counts as without link until a frame of it has ended
// within a reply wait; relay tracking starts afresh.
#pragma once

#include "devices/ups/trn.h"
#include "devices/ups/upsview.h"
#include "link/dispatch.h"

namespace kelvora {

class TTrnSlot : public TSlotHandler {
public:
    TTrnSlot(TRegisterMapRef& map, TTrnData& data, TDispatchServices& services,
             uint16_t slot = kSlotUps)
        : map_(map), data_(data), services_(services), slot_(slot) {}

    // The panel, once it exists (main thread).
    void SetView(TUpsView* view) { view_ = view; }
    TUpsView* View() const { return view_; }
    TRegisterMapRef& MapSlot() const { return map_; }
    uint16_t Slot() const { return slot_; }

    void ReadDone(TDeviceRegisterMap& map, bool answered) override;
    void WriteDone(TDeviceRegisterMap& map, bool answered) override;
    void AfterTransmit(TDeviceRegisterMap& map) override;
    void PortOpened() override;
    void PortClosed() override;

private:
    void Call(void (TUpsView::*method)()) {
        if (view_) (view_->*method)();
    }
    void ShowTable(const TDeviceRegisterMap& map, bool written) {
        if (view_) view_->ShowTable(map.currentBlock, written, map);
    }
    void MeasurementRead(TDeviceRegisterMap& map, bool carried);
    void JournalRead(TDeviceRegisterMap& map, bool carried);
    // The acknowledged frame held a command code other than the reset.
    bool CommandWritten(const TDeviceRegisterMap& map) const;

    TRegisterMapRef& map_;
    TTrnData& data_;
    TDispatchServices& services_;
    uint16_t slot_;
    TUpsView* view_ = nullptr;
};

}  // namespace kelvora
