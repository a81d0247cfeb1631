// What the reply dispatcher, the port callbacks and the main window call of
// the cell-monitor panel (КМУ, earlier model). The panel implements it; every
// method has an empty default, so a handler without a panel (tests, the
// start-up before the forms exist) simply skips it.
#pragma once

#include <cstdint>

#include <QString>

#include "link/registermap.h"

namespace kelvora {

class TKmuView {
public:
    virtual ~TKmuView() = default;

    // Link icon after every dispatched reply and time-out (when the panel
    // state's LinkChanged is set).
    virtual void ShowLinkState() {}
    // The port has opened: the record is already marked unavailable and
    // LinkChanged cleared; the panel shows the no-link icon.
    virtual void SetDeviceUnavailable() {}
    // The port has closed; the device has written its buffered CSV lines
    // and ended its log run.
    virtual void StopLogging() {}
    // The port has closed (by its button or lost), after StopLogging: the
    // record is marked unavailable; the panel shows no link (the idle link
    // picture, its values and lamps no longer live).
    virtual void ShowPortClosed() {}
    // A boot-loader step while the loader holds the slot (its polling
    // suspended, its arrivals forgotten): the idle link picture, the values
    // no longer live.
    virtual void ShowPollingHeld() {}

    // Measurement groups red while the device is unavailable.
    virtual void ColorAmbientTemp() {}
    virtual void ColorCellCount() {}
    virtual void ColorDesignCapacity() {}
    virtual void ColorCellVoltageStats() {}
    virtual void ColorCellTempStats() {}
    virtual void ColorPackValues() {}
    virtual void ColorStateOfCharge() {}

    // Register table: the column of the values read (written false) or
    // written (written true, from the written echo) of the block, for the
    // registers of the transaction just ended (the map's exchange).
    virtual void ShowTable(uint16_t /*block*/, bool /*written*/, const TDeviceRegisterMap& /*map*/) {}

    // Measurement page.
    virtual bool CellCountChanged() { return false; }
    virtual void RebuildCellSlots() {}
    virtual void ShowAmbientTemp() {}
    virtual void ShowCellCount() {}
    virtual void ShowDesignCapacity() {}
    virtual void ShowInputOutputState() {}
    virtual void ShowCellVoltageStats() {}
    virtual void ShowCellTempStats() {}
    virtual void ShowPackValues() {}
    virtual void ShowStateOfCharge() {}
    virtual void ShowSafetyStatus() {}
    virtual void ShowBatteryStatus() {}
    virtual void ShowChargeStatus() {}
    virtual void ShowCellVoltages() {}
    virtual void ShowCellTemps() {}
    virtual void ShowCellStatus() {}

    // After the device's history and log took the measurement.
    virtual void AddChartPoints() {}
    virtual void TrackProtectedMode() {}
    virtual void ShowProtectedMode() {}
    virtual void LogMeasurement() {}

    // The journal read started again at its first record: the list starts
    // again with its header line.
    virtual void RestartJournalList() {}
    // The line of the journal record a request of the read brought.
    virtual void AppendJournalLine(const QString& /*line*/) {}
    // The device acknowledged a command (0) or refused it (exception code).
    virtual void ShowCommandConfirmation(uint8_t /*exceptionCode*/) {}

    // The service access code was accepted.
    virtual void ShowServiceView() {}
};

}  // namespace kelvora
