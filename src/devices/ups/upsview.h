// What the UPS slot's handler asks of the UPS panel (TFormUps_7_900).
//
// The panel implements these methods; every one has an empty default, and
// a handler without a panel skips them. The panel steps that only keep state
// (RelayStatusChanged, TrackProtectedMode, ResetRelayTracking, the journal
// header and record steps, the command-answer tracking) are core functions
// on TUpsPanelState (upspanelstate.h) that the handler runs itself; the
// panel is called to show what they found, only when there is something:
// ShowProtectedMode after a change of the protected-mode bit,
// ShowCommandConfirmation after a new command answer (the command reset is
// already queued), ShowRelayStatus after a change of the relay word, the
// journal methods after their step was true. Core header: no widgets.
#pragma once

#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

class TUpsView {
public:
    virtual ~TUpsView() = default;

    // Link icon by LinkChanged and Unavailable.
    virtual void ShowLinkState() {}
    // The port has opened: red link icon (the state was already reset).
    virtual void SetDeviceUnavailable() {}
    // The port has closed (by its button or lost): the record is marked
    // unavailable; the panel shows no link (the idle link picture, its values
    // and lamps no longer live).
    virtual void ShowPortClosed() {}
    virtual void ColorMeasurements() {}

    // Register table: the column of the values read (written false) or
    // written (written true, from the written echo) of the block, for the
    // registers of the transaction just ended (the map's exchange).
    virtual void ShowTable(uint16_t /*block*/, bool /*written*/, const TDeviceRegisterMap& /*map*/) {}

    // The protected mode (status bit 0x10) changed: indicator and caption.
    virtual void ShowProtectedMode() {}
    // A new command answer: name and outcome in the status bar.
    virtual void ShowCommandConfirmation() {}
    // The device answered a command write with an exception: "Ошибка данных"
    // where the confirmations are shown.
    virtual void ShowCommandWriteError() {}
    virtual void ShowWorkingPage() {}
    virtual void ShowRelayStatus() {}

    // Error list (journal) page.
    virtual void ShowJournalCount() {}
    virtual void ShowJournalForward() {}
    virtual void ShowJournalLast() {}
    virtual void ShowJournalRecord() {}
    virtual void ShowJournalProgress() {}

    // Service access accepted: the service buttons and page appear.
    virtual void ShowServiceView() {}
};

}  // namespace kelvora
