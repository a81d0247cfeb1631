// The charger's measurement history (three charts: charge current, battery
// voltage, the three temperatures) and its CSV measurement log. Both belong
// to the charger, not to its panel: the slot handler feeds them with every
// measurement reply whether or not the panel was ever opened, and the log
// ends (its last lines written) when the port closes or the program quits.
// The panel's statistics page shows the history.
#pragma once

#include <array>
#include <functional>

#include <QDateTime>

#include "common/charthistory.h"
#include "common/csvlog.h"
#include "devices/charger/ferrant.h"

namespace kelvora {

// Channel bits of the charger's log (current, voltage, three temperatures).
constexpr uint32_t kChrgNetLogChannels = 0x1F;

class TFerrantRecorder {
public:
    TFerrantRecorder();

    // The clock of the points and log lines (the system's when unset).
    std::function<QDateTime()> now;

    // The five logged and charted measurements of the measurement image,
    // scaled: charge current, battery voltage, battery temperature, device
    // temperatures 1 and 2.
    static std::array<double, 5> Measurements(const TFerrantData& data);

    // One point per series (chart 0 the current, 1 the voltage, 2 the three
    // temperatures).
    void AddChartPoints(const TFerrantData& data);
    // One log line by the panel state's active mask and limit (nothing
    // without a panel state or with none of the channels); the state's log
    // counters and running bit follow the log.
    void LogMeasurement(const TFerrantData& data);
    // The port closed: the waiting lines are written and the run ends.
    void StopLogging(const TFerrantData& data);

    DeviceLogFile& Log() { return log_; }
    TChartHistory& History() { return history_; }

private:
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void SyncLogState(const TFerrantData& data);

    DeviceLogFile log_;
    TChartHistory history_;
};

}  // namespace kelvora
