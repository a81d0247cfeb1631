#include "devices/charger/ferrantrecorder.h"

#include "devices/charger/ferrantprofile.h"

#include <QStringList>

#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

namespace r = ferrant;

QStringList LogColumns() {
    QStringList columns;
    for (const QString& key : FerrantLogColumns()) columns << key;
    return columns;
}

// Charge current (10 A), battery voltage (15 V), three temperatures (40 °C).
constexpr std::array<TChartHistoryDef, 3> kCharts{{{1, 10.0}, {1, 15.0}, {3, 40.0}}};

}  // namespace

// Ten minutes from now, follow on, both scales 1000.
TFerrantRecorder::TFerrantRecorder()
    : log_(kFerrantProfile.identifier, LogColumns()),
      history_(kCharts, double(QDateTime::currentDateTime().toMSecsSinceEpoch())) {}

std::array<double, 5> TFerrantRecorder::Measurements(const TFerrantData& data) {
    const auto& m = data.readMeasure;
    return {SignedScaledValue(FerrantSignedPairValue(m, r::kChargeCurrent), 2),
            SignedScaledValue(FerrantSignedPairValue(m, r::kBatteryVoltage), 3),
            SignedScaledValue(int16_t(m[r::kBatteryTemp]), 1), SignedScaledValue(int16_t(m[r::kDeviceTemp1]), 1),
            SignedScaledValue(int16_t(m[r::kDeviceTemp2]), 1)};
}

void TFerrantRecorder::AddChartPoints(const TFerrantData& data) {
    const double t = double(Now().toMSecsSinceEpoch());
    const std::array<double, 5> v = Measurements(data);
    history_.AddPoint(0, 0, t, v[0]);
    history_.AddPoint(1, 0, t, v[1]);
    history_.AddPoint(2, 0, t, v[2]);
    history_.AddPoint(2, 1, t, v[3]);
    history_.AddPoint(2, 2, t, v[4]);
}

void TFerrantRecorder::SyncLogState(const TFerrantData& data) {
    TChrgNetPanelState* state = data.panelState;
    if (!state) return;
    state->logLines = log_.Lines();
    state->newLogLines = log_.NewLines();
    if (log_.Running())
        state->flags |= kChrgNetLogRunning;
    else
        state->flags &= uint16_t(~kChrgNetLogRunning);
}

void TFerrantRecorder::LogMeasurement(const TFerrantData& data) {
    const TChrgNetPanelState* state = data.panelState;
    if (!state) return;
    const uint32_t mask = state->logging.active.mask & kChrgNetLogChannels;
    if (mask == 0) return;
    log_.LogMeasurement(Now(), mask, state->logging.active.limit, Measurements(data));
    SyncLogState(data);
}

void TFerrantRecorder::StopLogging(const TFerrantData& data) {
    if (log_.Running()) log_.StopLogging(data.panelState ? data.panelState->logging.active.limit : 0);
    SyncLogState(data);
}

}  // namespace kelvora
