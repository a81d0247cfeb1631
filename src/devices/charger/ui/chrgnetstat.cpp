// The charger panel's statistics page (charge current, battery voltage and
// the three temperatures on three charts) and its CSV measurement log. Both
// take every measurement reply, also while the page or the panel is hidden;
// the log ends only when the port closes or the program quits.
#include <QVBoxLayout>

#include "devices/charger/ui/chrgnet.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "common/csvlog.h"
#include "ui/chartpage.h"

namespace kelvora {

namespace {

namespace r = ferrant;

// Channel bits of the charger's log (current, voltage, three temperatures).
constexpr uint32_t kChrgNetLogChannels = 0x1F;

TChartPageDef ChrgNetChartPage() {
    TChartPageDef def;
    def.statusBarName = QStringLiteral("sbChartChrgNet");
    def.menuName = QStringLiteral("pmenuChartChrgNet");
    def.colourSeriesName = QStringLiteral("pmenuChartChrgNetColorSeries");
    def.colourTextName = QStringLiteral("pmenuChartChrgNetColorText");
    def.charts = {
        {QStringLiteral("chartCurrentCharge"), QStringLiteral("Ток АБ"), {QStringLiteral("Ток заряда АБ")}, 10.0},
        {QStringLiteral("chartVoltageBatt"), QStringLiteral("Напряжение АБ"), {QStringLiteral("Напряжение АБ")}, 15.0},
        {QStringLiteral("chartTemp"),
         QStringLiteral("Температура"),
         {QStringLiteral("Температура АБ"), QStringLiteral("Температура прибора 1"),
          QStringLiteral("Температура прибора 2")},
         40.0},
    };
    // Panel kinds 1, 2, 2, 2, 2, 2: the time, then every series.
    def.panels = {{kChartPanelTime, 0, 0},   {kChartPanelSeries, 0, 0}, {kChartPanelSeries, 1, 0},
                  {kChartPanelSeries, 2, 0}, {kChartPanelSeries, 2, 1}, {kChartPanelSeries, 2, 2}};
    return def;
}

}  // namespace

void TFormChrgNet::BuildStatPage() {
    pnlStat = new QWidget(this);
    pnlStat->setObjectName(QStringLiteral("pnlStat"));
    auto* column = new QVBoxLayout(pnlStat);
    column->setContentsMargins(0, 0, 0, 0);
    chartPage_ = new TChartPage(ChrgNetChartPage(), pnlStat);
    chartPage_->setObjectName(QStringLiteral("pgChartChrgNet"));
    column->addWidget(chartPage_);
    // Ten minutes from now, follow on, both scales 1000.
    chartPage_->SetupCharts(double(Now().toMSecsSinceEpoch()));

    QStringList columns;
    for (const QString& key : FerrantLogColumns()) columns << key;
    log_ = std::make_unique<DeviceLogFile>(DeviceIdentifier(kSlotCharger), columns);
}

std::array<double, 5> TFormChrgNet::Measurements() const {
    const auto& m = data_.readMeasure;
    return {SignedScaledValue(FerrantSignedPairValue(m, r::kChargeCurrent), 2), SignedScaledValue(FerrantSignedPairValue(m, r::kBatteryVoltage), 3),
            SignedScaledValue(int16_t(m[r::kBatteryTemp]), 1), SignedScaledValue(int16_t(m[r::kDeviceTemp1]), 1),
            SignedScaledValue(int16_t(m[r::kDeviceTemp2]), 1)};
}

void TFormChrgNet::AddChartPoints() {
    const double t = double(Now().toMSecsSinceEpoch());
    const std::array<double, 5> v = Measurements();
    chartPage_->AddPoint(0, 0, t, v[0]);
    chartPage_->AddPoint(1, 0, t, v[1]);
    chartPage_->AddPoint(2, 0, t, v[2]);
    chartPage_->AddPoint(2, 1, t, v[3]);
    chartPage_->AddPoint(2, 2, t, v[4]);
}

void TFormChrgNet::SyncLogState() {
    state_->logLines = log_->Lines();
    state_->newLogLines = log_->NewLines();
    if (log_->Running())
        state_->flags |= kChrgNetLogRunning;
    else
        state_->flags &= uint16_t(~kChrgNetLogRunning);
}

void TFormChrgNet::LogMeasurement() {
    const uint32_t mask = state_->activeLogMask & kChrgNetLogChannels;
    if (mask == 0) return;
    const std::array<double, 5> v = Measurements();
    log_->LogMeasurement(Now(), mask, state_->activeLogLimit, v);
    SyncLogState();
}

void TFormChrgNet::StopLogging() {
    if (log_->Running()) log_->StopLogging(state_->activeLogLimit);
    SyncLogState();
}

}  // namespace kelvora
