// The charger's recorder (TDeviceRecorder): three charts (charge current,
// battery voltage, the three temperatures) and the CSV log of the same five
// measurements, read from the charger's measurement image.
#pragma once

#include <array>

#include "common/devicerecorder.h"
#include "devices/charger/ferrant.h"

namespace kelvora {

class TFerrantRecorder : public TDeviceRecorder {
public:
    // data: the charger's record, read when a point or a line is built.
    explicit TFerrantRecorder(const TFerrantData& data);
    ~TFerrantRecorder() override;

protected:
    TRecorderLogState LogState() const override;
    TRecorderValue Value(size_t channel, uint16_t element) const override;
    double ChartValue(size_t feed) const override { return Value(feed, 0).Scaled(); }

private:
    static TRecorderValue ValueOf(const TFerrantData& data, size_t channel);
    const TFerrantData& data_;
};

}  // namespace kelvora
