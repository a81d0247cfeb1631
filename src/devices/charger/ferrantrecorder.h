// The charger's recorder (TDeviceRecorder): three charts (charge current,
// battery voltage, the three temperatures) and the CSV log of the same five
// measurements, read from the charger's measurement image.
#pragma once

#include <array>

#include "common/devicerecorder.h"
#include "devices/charger/ferrant.h"

namespace kelvora {

// Channel bits of the charger's log (current, voltage, three temperatures).
constexpr uint32_t kChrgNetLogChannels = 0x1F;

class TFerrantRecorder : public TDeviceRecorder {
public:
    // data: the charger's record, read when a point or a line is built.
    explicit TFerrantRecorder(const TFerrantData& data);
    ~TFerrantRecorder() override;

    // The five logged and charted measurements of the measurement image,
    // scaled: charge current, battery voltage, battery temperature, device
    // temperatures 1 and 2.
    static std::array<double, 5> Measurements(const TFerrantData& data);

protected:
    TRecorderLogState LogState() const override;
    TRecorderValue Value(size_t channel, uint16_t element) const override;
    double ChartValue(size_t feed) const override { return Value(feed, 0).Scaled(); }

private:
    static TRecorderValue ValueOf(const TFerrantData& data, size_t channel);
    const TFerrantData& data_;
};

}  // namespace kelvora
