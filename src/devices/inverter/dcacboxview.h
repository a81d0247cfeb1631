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

namespace kelvora {

class TDcacBoxView {
public:
    virtual ~TDcacBoxView() = default;

    // Port opened: the data record was marked unavailable and the link-changed
    // byte cleared; the panel shows the red link picture.
    virtual void SetDeviceUnavailable() {}
    // Port opened: relayLast and relayChanged of the panel state to 0.
    virtual void ResetRelayTracking() {}
    // Port closed: the last lines of the CSV log are written.
    virtual void StopLogging() {}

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

    // Block 0 read.
    virtual void ShowTableInfo() {}
    virtual void ShowOnOffCaption() {}
    // Block 1 read.
    virtual void ShowTableMeasure() {}
    virtual void ShowMeasurements() {}
    virtual void AddChartPoints() {}
    virtual void ShowSafetyStatus() {}
    virtual void ShowStateTexts() {}
    // relayLast XOR Relay_Status, kept as relayChanged; Relay_Status becomes
    // relayLast. ShowRelayStatus follows only when the result is not 0.
    virtual uint16_t RelayStatusChanged() { return 0; }
    virtual void ShowRelayStatus() {}
    virtual void LogMeasurement() {}
    // Blocks 2 to 7 read.
    virtual void ShowTableConfig() {}
    virtual void ShowTableConfigMin() {}
    virtual void ShowTableConfigMax() {}
    virtual void ShowTableLink() {}
    virtual void ShowTableInner() {}
    virtual void ShowInnerPage() {}
    virtual void ShowTableHidden() {}

    // Write acknowledgements: the "Мастер" column from the written echo.
    virtual void ShowTableInfoWritten() {}
    virtual void ShowTableConfigWritten() {}
    virtual void ShowTableLinkWritten() {}
    virtual void ShowTableHiddenWritten() {}
};

class TDcacBoxSummaryView {
public:
    virtual ~TDcacBoxSummaryView() = default;

    // Port opened: the data record was marked unavailable and the link-changed
    // byte cleared; the box shows the red link icon.
    virtual void SetDcacBoxUnavailable() {}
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
