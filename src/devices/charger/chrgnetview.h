// What the reply dispatch of the charger shows, and where: the charger panel
// (TChrgNetView) and the charger summary of the main window
// (TChrgNetSummaryView). The forms implement these; every method does
// nothing by default. All run on the main thread inside the port thread's
// calls; the data record TFerrantData has been decoded before they are called.
#pragma once

#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

class TChrgNetView {
public:
    virtual ~TChrgNetView() = default;

    // Every read reply or time-out, before the block's methods.
    virtual void ShowLinkState() {}
    virtual void ColorMeasurements() {}
    virtual void ColorChargeLevels() {}
    virtual void ColorCurrentStage() {}

    // Register table: the column of the values read (written false: every
    // read reply or time-out of the block) or written (written true: every
    // write acknowledgement, from the written echo), for the registers of
    // the transaction (the map's exchange holds its first register and count).
    virtual void ShowTable(uint16_t /*block*/, bool /*written*/, const TDeviceRegisterMap& /*map*/) {}

    // Measurement block. The slot handler has tracked the command echo
    // already: ShowCommandConfirmation follows only a new echo that came
    // with a reply (the clearing of the command is queued). AddChartPoints
    // follows the device's history and CSV log taking the measurement
    // (TFerrantRecorder).
    virtual void ShowCommandConfirmation() {}
    virtual void ShowCalibrationState() {}
    virtual void ShowCalibration() {}   // also after a read of the control block
    virtual void ShowErrorSummary() {}
    virtual void ShowMeasurements() {}
    virtual void AddChartPoints() {}
    virtual void ShowChargeLevels() {}

    // Capability block.
    virtual void ShowCapabilities() {}

    // Every read reply or time-out, after the block's methods.
    virtual void ShowCurrentStage() {}
    virtual void ShowInputOutputState() {}
    virtual void UpdateStateLights() {}
    virtual void ShowDeviceStatus() {}

    // Alarm lines: an error register changed to the given code.
    virtual void AppendErrorStartLine(uint16_t /*err*/) {}
    virtual void AppendErrorCloseLine(uint16_t /*errCloseChrg*/) {}
    virtual void AppendErrorBigLine(uint16_t /*errBig*/) {}
    virtual void AppendErrorSmallLine(uint16_t /*errSmall*/) {}

    // Write acknowledgements (after ShowTable of the block).
    virtual void ShowCalibrationWritten() {}
    // The device answered a command write with an exception: the command
    // confirmation panel of the status bar shows "Ошибка данных".
    virtual void ShowCommandDataError() {}

    // The port opened (the data record is already marked unavailable and its
    // link-changed byte cleared: the red link icon) or closed (the device's
    // CSV log has ended).
    virtual void SetDeviceUnavailable() {}
    virtual void StopLogging() {}
    // The port closed (by its button or lost): the data record is marked
    // unavailable; the panel shows no link (the idle link picture, its
    // values no longer live).
    virtual void ShowPortClosed() {}
};

// The charger box of the main window.
class TChrgNetSummaryView {
public:
    virtual ~TChrgNetSummaryView() = default;

    // Every read reply or time-out.
    virtual void ShowChrgNetLinkState() {}
    virtual void ColorChrgNetMeasurements() {}
    // Measurement block, before the panel's measurement methods.
    virtual void ShowChrgNetMeasurements() {}
    // The port opened (the data record is already marked unavailable: the red icon).
    virtual void SetChrgNetUnavailable() {}
    // The port closed (the data record is already marked unavailable): the
    // idle link picture and values no longer shown as live.
    virtual void ShowChrgNetPortClosed() {}
};

}  // namespace kelvora
