// The inverter's measurement history (five charts: mains voltages, mains
// currents, mains powers, battery voltage, battery current) and its CSV
// measurement log of the 25 words of the measurement block. Both belong to
// the inverter, not to its panel: the slot handler feeds them with every
// measurement reply whether or not the panel was ever opened, and the log
// ends (its last lines written) when the port closes or the program quits.
// The panel's statistics page shows the history; its logging page edits the
// mask and limit that the log takes from the panel state.
#pragma once

#include <array>
#include <functional>

#include <QDateTime>

#include "common/charthistory.h"
#include "common/csvlog.h"
#include "devices/inverter/vk5170.h"

namespace kelvora {

// The 25 channels of the log: channel k is word k of the measurement block.
constexpr int kVk5170LogChannelCount = 25;
constexpr uint32_t kVk5170LogChannels = 0x1FFFFFF;
// Panel state flags.
constexpr uint16_t kDcacLogRunning = 0x0001;

// The charts: index, series count and default value maximum.
constexpr int kVk5170ChartCount = 5;
inline constexpr std::array<TChartHistoryDef, kVk5170ChartCount> kVk5170Charts{{
    {2, 250.0},    // mains voltage: input, output
    {2, 15.0},     // mains current: input, output
    {2, 1000.0},   // mains power: input, output
    {1, 35.0},     // battery voltage
    {1, 10.0},     // battery current
}};

// One chart point of a measurement reply: the word, and the chart and
// series it goes to (in the order the points are added).
struct TVk5170ChartFeed {
    uint16_t word;
    uint16_t chart;
    uint16_t series;
};
inline constexpr std::array<TVk5170ChartFeed, 8> kVk5170ChartFeeds{{
    {kVk5170InputAcVoltage, 0, 0},
    {kVk5170InputAcCurrent, 1, 0},
    {kVk5170InputAcPower, 2, 0},
    {kVk5170OutputAcVoltage, 0, 1},
    {kVk5170OutputAcCurrent, 1, 1},
    {kVk5170OutputAcPower, 2, 1},
    {kVk5170BatteryVoltage, 3, 0},
    {kVk5170BatteryCurrent, 4, 0},
}};

class TVk5170Recorder {
public:
    TVk5170Recorder();

    // The clock of the points and log lines (the system's when unset).
    std::function<QDateTime()> now;

    // Word k of the measurement image divided by ten to the power of its
    // descriptor's decimals, signed where the descriptor says so.
    static double MeasureValue(const TVk5170Data& data, uint16_t word);
    // The 25 logged values.
    static std::array<double, kVk5170LogChannelCount> LogValues(const TVk5170Data& data);

    // One point per series, all at the same time.
    void AddChartPoints(const TVk5170Data& data);
    // One log line by the panel state's active mask and limit (nothing
    // without a panel state or with none of the 25 channels); the state's
    // line counters and running bit follow the log.
    void LogMeasurement(const TVk5170Data& data);
    // The port closed: the waiting lines are written and the run ends.
    void StopLogging(const TVk5170Data& data);

    DeviceLogFile& Log() { return log_; }
    TChartHistory& History() { return history_; }

private:
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void SyncLogState(const TVk5170Data& data);

    DeviceLogFile log_;
    TChartHistory history_;
};

}  // namespace kelvora
