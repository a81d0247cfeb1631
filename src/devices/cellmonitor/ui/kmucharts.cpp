// The cell-monitor panel's statistics page: six charts of the device's
// measurement history (TBmsRecorder), stacked in pnlStat over the status bar
// sbChartStat with the time under the mouse pointer and the value of every
// one of the fourteen series there, and the cell-view button imgStatButton
// in the lower right corner. The device adds the points with every read of
// its measurement block, whether or not the page is shown; the page draws
// the time window of each chart.
#include <algorithm>

#include <QBoxLayout>
#include <QGraphicsLayout>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>
#include <QCursor>
#include <QStyle>
#include <QToolButton>

#include "devices/cellmonitor/bmstexts.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "ui/chartpage.h"

namespace kelvora {

namespace {

TChartPageDef KmuChartPage() {
    TChartPageDef def;
    def.statusBarName = QStringLiteral("sbChartStat");
    def.menuName = QStringLiteral("pmenuChartKmu");
    def.colourSeriesName = QStringLiteral("pmenuChartColorSeriesKmu");
    def.colourTextName = QStringLiteral("pmenuChartColorTextKmu");
    const auto& legends = KmuLegendNames();
    static const char* const names[6] = {"chartVoltageBatt", "chartCurrentBatt", "chartCellVoltage",
                                         "chartCellTemp",    "chartStateCharge", "chartChargeCapacity"};
    static const char* const titles[6] = {"Напряжение АБ", "Ток АБ",         "Напряжение ячеек",
                                          "Температура",   "Степень заряда", "Заряд"};
    // Panel 0 the time, panels 1 to 14 the series chart by chart.
    def.panels.push_back({kChartPanelTime, 0, 0});
    for (int c = 0; c < 6; ++c) {
        TChartDef chart;
        chart.name = QString::fromLatin1(names[c]);
        chart.title = QString::fromUtf8(titles[c]);
        chart.legendTitles = legends[size_t(c)];
        chart.defaultMaximum = kKmuCharts[size_t(c)].defaultMaximum;
        // The charge chart lists its series from the last one.
        chart.legendReversed = c == 5;
        def.charts.push_back(chart);
        for (int s = 0; s < legends[size_t(c)].size(); ++s) def.panels.push_back({kChartPanelSeries, c, s});
    }
    return def;
}

// Six charts share the page: margins of 2 pixels above and below, the texts
// a size smaller and three values on the value axis, so that each keeps a
// readable plot and its legend of up to four rows.
void CompactCharts(TChartPage& page) {
    for (int c = 0; c < page.ChartCount(); ++c) {
        QChart* chart = page.ChartView(c)->chart();
        chart->setBackgroundRoundness(0);
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        QMargins margins = chart->margins();
        margins.setTop(2);
        margins.setBottom(2);
        chart->setMargins(margins);
        auto smaller = [](QFont font) {
            font.setPointSizeF(std::max(font.pointSizeF() * 0.85, 6.0));
            return font;
        };
        chart->setTitleFont(smaller(chart->titleFont()));
        chart->legend()->setFont(smaller(chart->legend()->font()));
        for (QAbstractAxis* axis : chart->axes()) axis->setLabelsFont(smaller(axis->labelsFont()));
        // Three values on a plot this low, so that none is cut short.
        for (QAbstractAxis* axis : chart->axes(Qt::Vertical))
            if (auto* values = qobject_cast<QValueAxis*>(axis)) values->setTickCount(3);
    }
}

}  // namespace

void TFormKmu::BuildStatPage() {
    pnlStat = MakePage("pnlStat");
    SetPage(kPageStat, pnlStat);
    auto* column = new QVBoxLayout(pnlStat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The charts show the device's history, set up by the device (ten
    // minutes from its start, follow on, both scales 1000).
    chartPage = new TChartPage(KmuChartPage(), recorder_.History(), pnlStat);
    chartPage->setObjectName(QStringLiteral("pgChartKmu"));
    column->addWidget(chartPage, 1);
    chartPage->SetupCharts(double(Now().toMSecsSinceEpoch()));
    CompactCharts(*chartPage);

    auto* corner = new QHBoxLayout;
    corner->setContentsMargins(0, 0, 2, 2);
    corner->addStretch(1);
    imgStatButton = new QToolButton(pnlStat);
    imgStatButton->setObjectName(QStringLiteral("imgStatButton"));
    imgStatButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    imgStatButton->setAutoRaise(true);
    corner->addWidget(imgStatButton);
    column->addLayout(corner);
    connect(imgStatButton, &QToolButton::clicked, this, [this] { imgButtonClick(QCursor::pos()); });
}

// The device's history took the points of a measurement read.
void TFormKmu::AddChartPoints() {
    chartPage->PointsAdded();
}

}  // namespace kelvora
