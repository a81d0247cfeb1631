// The inverter's recorder (TDeviceRecorder): five charts (mains voltages,
// mains currents, mains powers, battery voltage, battery current) and the CSV
// log of the 25 words of the measurement block, read from the inverter's
// measurement image. The panel's logging page edits the mask and limit that
// the log takes from the panel state.
#pragma once

#include <array>

#include "common/devicerecorder.h"
#include "devices/inverter/vk5170.h"

namespace kelvora {

// The 25 channels of the log: channel k is word k of the measurement block.
constexpr int kVk5170LogChannelCount = 25;
constexpr uint32_t kVk5170LogChannels = 0x1FFFFFF;
// Panel state flags.
constexpr uint16_t kDcacLogRunning = 0x0001;

// The charts: series count and default value maximum.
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

class TVk5170Recorder : public TDeviceRecorder {
public:
    // data: the inverter's record, read when a point or a line is built.
    explicit TVk5170Recorder(const TVk5170Data& data);
    ~TVk5170Recorder() override;

protected:
    TRecorderLogState LogState() const override;
    TRecorderValue Value(size_t channel, uint16_t element) const override;
    double ChartValue(size_t feed) const override;

private:
    static TRecorderValue WordValue(const TVk5170Data& data, uint16_t word);
    // Word k of the measurement image divided by ten to the power of its
    // descriptor's decimals, signed where the descriptor says so.
    static double MeasureValue(const TVk5170Data& data, uint16_t word);
    const TVk5170Data& data_;
};

}  // namespace kelvora
