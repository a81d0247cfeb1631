// The charger panel's statistics page: charge current, battery voltage and
// the three temperatures on three charts, drawn from the charger's history
// (TFerrantRecorder), which takes every measurement reply whether or not the
// panel or the page is shown.
#include <QVBoxLayout>

#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ui/chrgnet.h"
#include "ui/chartpage.h"

namespace kelvora {

namespace {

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
    pnlStat = MakePage("pnlStat");
    SetPage(kPageStat, pnlStat);
    auto* column = new QVBoxLayout(pnlStat);
    column->setContentsMargins(0, 0, 0, 0);
    // The charts show the charger's history, set up (ten minutes from its
    // start, follow on, both scales 1000) and filled by the charger.
    chartPage_ = new TChartPage(ChrgNetChartPage(), recorder_.History(), pnlStat);
    chartPage_->setObjectName(QStringLiteral("pgChartChrgNet"));
    column->addWidget(chartPage_);
    chartPage_->SetupCharts(double(Now().toMSecsSinceEpoch()));
}

// The charger's history took the points of a measurement reply.
void TFormChrgNet::AddChartPoints() { chartPage_->PointsAdded(); }

}  // namespace kelvora
