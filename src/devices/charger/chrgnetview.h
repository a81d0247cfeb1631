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

    // Register table, column of the values read: the registers of the reply
    // (the map's exchange holds its first register and count).
    virtual void ShowTableInfo(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableMeasure(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableConfig(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableControl(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableLink(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableParams(const TDeviceRegisterMap& /*map*/) {}

    // Measurement block. ShowCommandConfirmation may queue the clearing of
    // the command in the map (the dispatcher holds the map meanwhile).
    virtual void ShowCommandConfirmation(TDeviceRegisterMap& /*map*/) {}
    virtual void ShowCalibrationState() {}
    virtual void ShowCalibration() {}   // also after a read of the control block
    virtual void ShowErrorSummary() {}
    virtual void ShowMeasurements() {}
    virtual void AddChartPoints() {}
    virtual void ShowChargeLevels() {}
    virtual void LogMeasurement() {}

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

    // Write acknowledgements: column of the values written, from the written
    // echo, for the registers of the write (the map's exchange).
    virtual void ShowTableInfoWritten(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableMeasureWritten() {}
    virtual void ShowTableConfigWritten(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableControlWritten(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowCalibrationWritten() {}
    virtual void ShowTableLinkWritten(const TDeviceRegisterMap& /*map*/) {}
    virtual void ShowTableParamsWritten() {}
    // The device answered a command write with an exception: the command
    // confirmation panel of the status bar shows "Ошибка данных".
    virtual void ShowCommandDataError() {}

    // The port opened (the data record is already marked unavailable and its
    // link-changed byte cleared: the red link icon) or closed (end the CSV log).
    virtual void SetDeviceUnavailable() {}
    virtual void StopLogging() {}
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
};

}  // namespace kelvora
