// The inverter panel's statistics page: mains voltages, mains currents,
// mains powers, battery voltage and battery current on five stacked charts,
// drawn from the inverter's history (TVk5170Recorder), which takes every
// measurement reply whether or not the panel or the page is shown.
#include <QDateTime>
#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "ui/chartpage.h"

namespace kelvora {

namespace {

TChartPageDef DcacBoxChartPage() {
    TChartPageDef def;
    def.statusBarName = QStringLiteral("sbChartDcacBox");
    def.menuName = QStringLiteral("pmenuChartDcacBox");
    def.colourSeriesName = QStringLiteral("pmenuChartDcacBoxColorSeries");
    def.colourTextName = QStringLiteral("pmenuChartDcacBoxColorText");
    def.charts = {
        {QStringLiteral("chartAcVoltage"),
         QStringLiteral("Напряжение сети"),
         {QStringLiteral("Входное напряжение"), QStringLiteral("Выходное напряжение")},
         kVk5170Charts[0].defaultMaximum},
        {QStringLiteral("chartAcCurrent"),
         QStringLiteral("Ток сети"),
         {QStringLiteral("Входной ток"), QStringLiteral("Выходной ток")},
         kVk5170Charts[1].defaultMaximum},
        {QStringLiteral("chartAcPower"),
         QStringLiteral("Мощность сети"),
         {QStringLiteral("Входная мощность"), QStringLiteral("Выходная мощность")},
         kVk5170Charts[2].defaultMaximum},
        {QStringLiteral("chartBatteryVoltage"),
         QStringLiteral("Напряжение АБ"),
         {QStringLiteral("Напряжение АБ")},
         kVk5170Charts[3].defaultMaximum},
        {QStringLiteral("chartBatteryCurrent"),
         QStringLiteral("Ток АБ"),
         {QStringLiteral("Ток АБ")},
         kVk5170Charts[4].defaultMaximum},
    };
    // Panel kinds 1, 2, 2, 2, 2, 2, 2, 2, 2: the time, then every series.
    def.panels = {{kChartPanelTime, 0, 0},   {kChartPanelSeries, 0, 0}, {kChartPanelSeries, 0, 1},
                  {kChartPanelSeries, 1, 0}, {kChartPanelSeries, 1, 1}, {kChartPanelSeries, 2, 0},
                  {kChartPanelSeries, 2, 1}, {kChartPanelSeries, 3, 0}, {kChartPanelSeries, 4, 0}};
    return def;
}

}  // namespace

void TFormDcacBox::BuildStatPage() {
    pnlStat = MakePage("pnlStat");
    SetPage(kPageStat, pnlStat);
    auto* column = new QVBoxLayout(pnlStat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The charts show the inverter's history, set up (ten minutes from its
    // start, follow on, both scales 1000) and filled by the inverter. On a
    // low screen they scroll; the read-out bar under them stays in sight.
    TChartPageDef def = DcacBoxChartPage();
    def.placeStatusBar = false;
    auto* charts = new QScrollArea(pnlStat);
    charts->setObjectName(QStringLiteral("sbxChartDcacBox"));
    charts->setFrameShape(QFrame::NoFrame);
    charts->setWidgetResizable(true);
    charts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chartPage_ = new TChartPage(std::move(def), recorder_.History(), charts);
    chartPage_->setObjectName(QStringLiteral("pgChartDcacBox"));
    charts->setWidget(chartPage_);
    column->addWidget(charts, 1);
    TChartStatusBar* readOut = chartPage_->StatusBar();
    readOut->setParent(pnlStat);
    readOut->setFixedHeight(readOut->sizeHint().height());
    column->addWidget(readOut);
    chartPage_->SetupCharts(double(QDateTime::currentDateTime().toMSecsSinceEpoch()));
}

// The inverter's history took the points of a measurement reply.
void TFormDcacBox::AddChartPoints() { chartPage_->PointsAdded(); }

}  // namespace kelvora
