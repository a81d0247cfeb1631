// The cell monitor's measurement history (six charts, fourteen series) and
// its CSV measurement log. Both belong to the device, not to its panel: the
// slot handler feeds them after every read of the measurement block (a read
// that timed out repeats the values last decoded) whether or not the panel
// was ever opened, and the log ends, its last lines written, when the port
// closes or the program quits. The panel's statistics page shows the
// history; its logging options set the panel state's active column mask and
// size limit, which the log follows line by line.
//
// Log columns: "DateTime", ten pack values (mask bits 0 to 9), then for every
// cell of the cell count the device reports (at most 200) its voltage (bit
// 10), temperature (bit 11) and status word (bit 12). The header names every
// column whatever the mask and is built when it is written, from the cell
// count at that moment; a line has the cells of the count when it was built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QDateTime>

#include "common/charthistory.h"
#include "common/csvlog.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/kmupanelstate.h"

namespace kelvora {

// The log's column bits and the panel state's log flags: kmupanelstate.h.

// The six charts: series counts and default value maxima.
inline constexpr std::array<TChartHistoryDef, 6> kKmuCharts{{{1, 42.0}, {2, 10.0}, {3, 4.2}, {4, 40.0}, {2, 100.0},
                                                             {2, 100.0}}};
constexpr int kKmuChartSeries = 14;

class TBmsRecorder {
public:
    // data: the device's record, read when a point, a line or the header is
    // built; capacity: points kept per series.
    explicit TBmsRecorder(const TBmsData& data, size_t capacity = kChartDefaultCapacity);
    // The program quits: the last lines are written.
    ~TBmsRecorder();
    TBmsRecorder(const TBmsRecorder&) = delete;
    TBmsRecorder& operator=(const TBmsRecorder&) = delete;

    // The clock of the points and log lines (the system's when unset).
    std::function<QDateTime()> now;

    // The fourteen charted values, scaled, in chart order: pack voltage;
    // pack current, average current; average, highest, lowest cell voltage;
    // average, highest, lowest cell temperature, ambient temperature;
    // relative and absolute state of charge; remaining and full charge.
    static std::array<double, kKmuChartSeries> ChartValues(const TBmsData& data);
    // Chart and series of value k of ChartValues.
    static std::pair<int, int> ChartSeriesOf(int k);

    // One point per series, all with one time.
    void AddChartPoints();
    // The header and a line by the mask (bits of kKmuLogColumnMask).
    QByteArray BuildLogHeader() const;
    QByteArray BuildLogLine(const QDateTime& time, uint32_t mask) const;
    // One log line by the panel state's active mask and limit (nothing
    // without a panel state or while the mask has no column); the state's
    // line counters and running bit follow the log.
    void LogMeasurement();
    // The port closed: the waiting lines are written and the run ends.
    void StopLogging();

    DeviceLogFile& Log() { return log_; }
    TChartHistory& History() { return history_; }
    const TBmsData& Data() const { return data_; }

private:
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void SyncLogState();

    const TBmsData& data_;
    DeviceLogFile log_;
    TChartHistory history_;
};

}  // namespace kelvora
