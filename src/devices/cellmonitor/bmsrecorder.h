// The cell monitor's recorder (TDeviceRecorder): six charts with fourteen
// series and the CSV log, read from the device's record. Its panel's logging
// options set the panel state's active column mask and size limit, which the
// log follows line by line.
//
// Log columns: "DateTime", ten pack values (mask bits 0 to 9), then for every
// cell of the cell count the device reports (at most 200) its voltage (bit
// 10), temperature (bit 11) and status word (bit 12). The header names every
// column whatever the mask and is built when it is written, from the cell
// count at that moment; a line has the cells of the count when it was built.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "common/devicerecorder.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/kmupanelstate.h"

namespace kelvora {

// The log's column bits and the panel state's log flags: kmupanelstate.h.

// The six charts: series counts and default value maxima.
inline constexpr std::array<TChartHistoryDef, 6> kKmuCharts{{{1, 42.0}, {2, 10.0}, {3, 4.2}, {4, 40.0}, {2, 100.0},
                                                             {2, 100.0}}};
constexpr int kKmuChartSeries = 14;

class TBmsRecorder : public TDeviceRecorder {
public:
    // data: the device's record, read when a point, a line or the header is
    // built; capacity: points kept per series.
    explicit TBmsRecorder(const TBmsData& data, size_t capacity = kChartDefaultCapacity);
    // The program quits: the last lines are written.
    ~TBmsRecorder() override;

    // The fourteen charted values, scaled, in chart order: pack voltage;
    // pack current, average current; average, highest, lowest cell voltage;
    // average, highest, lowest cell temperature, ambient temperature;
    // relative and absolute state of charge; remaining and full charge.
    static std::array<double, kKmuChartSeries> ChartValues(const TBmsData& data);
    // Chart and series of value k of ChartValues.
    static std::pair<int, int> ChartSeriesOf(int k);

    const TBmsData& Data() const { return data_; }

protected:
    TRecorderLogState LogState() const override;
    TRecorderValue Value(size_t channel, uint16_t element) const override;
    double ChartValue(size_t feed) const override;
    uint16_t Elements() const override;

private:
    const TBmsData& data_;
};

}  // namespace kelvora
