// What the reply dispatcher of the inverter's slot calls on the screen: the
// inverter panel (TDcacBoxView) and the inverter's summary box of the main
// window (TDcacBoxSummaryView). The forms implement these; every method has an
// empty default body, so a form overrides only what it shows.
//
// All methods run on the main thread inside the port thread's calls. They read
// the inverter's data record and panel state (TVk5170Data, TDcacBoxPanelState)
// and the register map's exchange (first register and count of the
// transaction just finished).
#pragma once

#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

class TDcacBoxView {
public:
    virtual ~TDcacBoxView() = default;

    // Port opened: the data record was marked unavailable and the link-changed
    // byte cleared; the panel shows the red link picture.
    virtual void SetDeviceUnavailable() {}
    // Port closed: the last lines of the CSV log are written.
    virtual void StopLogging() {}
    // Port closed (by its button or lost), after StopLogging: the data record
    // was marked unavailable; the panel shows no link (the idle link picture,
    // its values and lamps no longer live).
    virtual void ShowPortClosed() {}
    // A boot-loader step while the loader holds the slot (its polling
    // suspended, its arrivals forgotten): the idle link picture, the values
    // no longer live.
    virtual void ShowPollingHeld() {}

    // After every read transaction and boot-loader step.
    virtual void ShowLinkState() {}
    // After every read transaction: the unavailable colours.
    virtual void ColorSafetyStatus() {}
    virtual void ColorStateTexts() {}
    virtual void ColorMeasurements() {}
    virtual void ColorInnerSafetyStatus() {}
    virtual void ColorInnerSyncFlags() {}
    virtual void ColorDoutStatus() {}
    virtual void ColorInnerDinStatus() {}
    virtual void ColorInnerChargeManageAlert() {}
    virtual void ColorInnerChargeManageStatus() {}
    virtual void ColorInnerWorkingFlags() {}

    // Register table: the column of the values read (written false) or
    // written (written true, from the written echo) of the block, for the
    // registers of the transaction just ended (the map's exchange).
    virtual void ShowTable(uint16_t /*block*/, bool /*written*/, const TDeviceRegisterMap& /*map*/) {}

    // Block 0 read.
    virtual void ShowOnOffCaption() {}
    // The device answered a command write with an exception.
    virtual void ShowCommandDataError() {}
    // Block 1 read.
    virtual void ShowMeasurements() {}
    virtual void AddChartPoints() {}
    virtual void ShowSafetyStatus() {}
    virtual void ShowStateTexts() {}
    // The slot handler tracks the relay word (relayLast, relayChanged of the
    // panel state): ShowRelayStatus follows only when a bit changed.
    virtual void ShowRelayStatus() {}
    // Block 6 read.
    virtual void ShowInnerPage() {}
};

class TDcacBoxSummaryView {
public:
    virtual ~TDcacBoxSummaryView() = default;

    // Port opened: the data record was marked unavailable and the link-changed
    // byte cleared; the box shows the red link icon.
    virtual void SetDcacBoxUnavailable() {}
    // Port closed: the data record was marked unavailable; the box shows the
    // idle link icon and its values no longer as live.
    virtual void ShowDcacBoxPortClosed() {}
    // A boot-loader step while the loader holds the slot: the idle link
    // icon, the values no longer live.
    virtual void ShowDcacBoxPollingHeld() {}
    // After every read transaction and boot-loader step.
    virtual void ShowDcacBoxLinkState() {}
    // After every read transaction.
    virtual void ColorDcacBoxStateText() {}
    virtual void ColorDcacBoxMeasurements() {}
    // Block 0 read: "Выключить" / "Включить" by bit 3 of register 0x0007.
    virtual void ShowDcacBoxOnOffCaption() {}
    // Block 1 read.
    virtual void ShowDcacBoxStateText() {}
    virtual void ShowDcacBoxMeasurements() {}
};

}  // namespace kelvora
