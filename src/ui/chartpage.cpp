/*
 * Draws line charts over a time axis, with a status bar for the time and values under the pointer.
 * Points, scales and colours live in a TChartState per chart, either the page's own or one of a
 * shared history, and the page turns that state into lines. A data or scale change marks the chart
 * dirty and starts a timer whose tick redraws it, whereas a zoom or scroll redraws at once. Each
 * redraw records the range on the screen, which mouse events use to convert pixels. Lines must be
 * created, by SetupCharts or CreateChartSeries, before a curve can show.
 */
#include "ui/chartpage.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QRubberBand>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "common/datetimeformat.h"
#include "platform/sharedwake.h"

namespace kelvora {

namespace {

constexpr int kStatusBarHeight = 20;
constexpr int kTimePanelWidth = 75;
constexpr int kSeriesPanelMaxWidth = 50;
constexpr int kOtherPanelWidth = 4;
constexpr int kDefaultRefreshMs = 200;
// Legend: right of the plot, 220 pixels from the chart's right edge.
constexpr int kLegendFromRight = 220;
constexpr int kLegendTop = 20;
constexpr int kLegendWidth = 210;
constexpr int kLegendRowHeight = 26;
constexpr int kLegendPadding = 20;
// A legend below the plot: two rows of titles.
constexpr int kBelowLegendHeight = 2 * kLegendRowHeight + 4;
// A drag shorter than this is a click.
constexpr int kDragThreshold = 3;

const QString kNoValue = QStringLiteral("Нет");

QString AxisTimeFormat() {
    // "hh:nn.ss" with the regional time separator, in the axis' own syntax.
    QString sep = LocaleTimeSeparator();
    // A letter would be read as a format code and an apostrophe would open quoted text in Qt's
    // date format, so either is replaced by a colon.
    if (sep.front().isLetter() || sep == QLatin1String("'")) sep = QLatin1Char(':');
    // Qt writes minutes as "mm", where the pattern for the status bar's time uses "nn".
    return QStringLiteral("hh") + sep + QStringLiteral("mm.ss");
}

}  // namespace

// One chart of the page: its data, the chart control and what was drawn.
struct TChartPage::TChartItem {
    // The state pointer aims at this object's own member by default, so an item must keep its
    // address; the page holds each one through a unique_ptr.
    explicit TChartItem(size_t capacity) : own(capacity) {}
    TChartState own;             // the page's own data, when no history was given
    TChartState* state = &own;   // the data drawn
    TChartDef def;
    TChartCanvas* view = nullptr;
    QChart* chart = nullptr;
    QDateTimeAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    // Indexed by series number, in step with drawn. An entry stays null until CreateChartLines
    // fills it.
    std::vector<QLineSeries*> lines;
    std::vector<int> drawn;
    // The ranges on the screen, for mapping the pointer to time and value.
    double shownX0 = 0.0, shownX1 = 1.0, shownY0 = 0.0, shownY1 = 1.0;
    // Starts true, so that the first showing draws the chart even when no point has come yet.
    bool dirty = true;
    // Scratch space for Redraw, kept between calls so that its memory is reused for each series.
    std::vector<TChartPoint> buffer;
    // A legend beside the plot: as wide as its widest title needs.
    int legendWidth = kLegendWidth;
};

// The chart control: mouse zoom, scroll and read-out, focus on entering,
// resize.
class TChartCanvas : public QChartView {
public:
    TChartCanvas(QChart* chart, TChartPage* page, int index) : QChartView(chart, page), page_(page), index_(index) {
        // The view's built-in zoom is off because it would change the axes without the chart state
        // knowing; the band below is drawn by this class and the page does the zoom.
        setRubberBand(QChartView::NoRubberBand);
        // Moves are reported with no button held as well, which the read-out in the status bar
        // depends on.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
        band_->hide();
    }

    // The pointer's position in the chart's coordinates.
    QPointF ChartPos(const QPoint& pos) const { return chart()->mapFromScene(mapToScene(pos)); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (event->button() == Qt::LeftButton) {
            zooming_ = true;
            start_ = pos;
            band_->setGeometry(QRect(start_, QSize()));
            band_->show();
        } else if (event->button() == Qt::RightButton) {
            scrolling_ = true;
            last_ = pos;
        }
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (zooming_) band_->setGeometry(QRect(start_, pos).normalized());
        if (scrolling_ && pos != last_) {
            page_->ChartScroll(index_, pos.x() - last_.x(), pos.y() - last_.y());
            last_ = pos;
        }
        // Comes after the scroll, which redraws at once and moves the shown range, so the read-out
        // matches what is now on the screen.
        page_->ChartMouseMove(index_, ChartPos(pos));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (event->button() == Qt::LeftButton && zooming_) {
            zooming_ = false;
            band_->hide();
            // A zoom needs a drag to the right and down, an undo a drag to the left at any height.
            // From (100, 50), releasing at (104, 54) zooms, x = 96 undoes, and (110, 40) does
            // neither.
            if (pos.x() > start_.x() + kDragThreshold && pos.y() > start_.y() + kDragThreshold) {
                page_->ChartZoom(index_, QRectF(ChartPos(start_), ChartPos(pos)));
            } else if (pos.x() < start_.x() - kDragThreshold) {
                page_->ChartUndoZoom(index_);
            }
        } else if (event->button() == Qt::RightButton) {
            scrolling_ = false;
        }
        event->accept();
    }
    // The second press of a double click arrives here instead of as a normal press, so it starts
    // no zoom; the release that follows finds zooming_ false.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    // Accepted without action, so the wheel neither scrolls the view nor passes on to a scrolling
    // parent.
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void enterEvent(QEnterEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        QChartView::enterEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        // The base class fits the chart to the new view size first; the page then places the
        // detached legend, which the chart no longer lays out itself.
        QChartView::resizeEvent(event);
        page_->ChartResized(index_);
    }

private:
    TChartPage* page_;
    int index_;
    QRubberBand* band_;
    bool zooming_ = false;
    bool scrolling_ = false;
    QPoint start_;
    QPoint last_;
};

// --- TChartPage ----------------------------------------------------------------

TChartPage::TChartPage(TChartPageDef def, QWidget* parent) : TChartPage(std::move(def), nullptr, parent) {}

TChartPage::TChartPage(TChartPageDef def, TChartHistory& history, QWidget* parent)
    : TChartPage(std::move(def), &history, parent) {}

TChartPage::TChartPage(TChartPageDef def, TChartHistory* history, QWidget* parent)
    : QWidget(parent), def_(std::move(def)), history_(history) {
    // At least one chart must exist, because Index falls back to chart 0 for a bad number and its
    // callers use the result without a further check.
    if (def_.charts.empty()) def_.charts.push_back(TChartDef{});
    for (size_t i = 0; i < def_.charts.size(); ++i) {
        // A history's charts have their own storage: the page keeps none.
        auto item = std::make_unique<TChartItem>(history_ && i < history_->ChartCount() ? 1 : def_.pointsPerSeries);
        // A plain pointer into the history: the history must outlive the page and its charts must
        // keep their addresses. Charts beyond the history's count draw the page's own state
        // instead.
        if (history_ && i < history_->ChartCount()) item->state = &history_->Chart(i);
        item->def = def_.charts[i];
        item->chart = new QChart();
        item->chart->setTitle(item->def.title);
        item->chart->legend()->hide();
        item->axisX = new QDateTimeAxis(item->chart);
        item->axisX->setFormat(AxisTimeFormat());
        item->axisY = new QValueAxis(item->chart);
        item->chart->addAxis(item->axisX, Qt::AlignBottom);
        item->chart->addAxis(item->axisY, Qt::AlignLeft);
        // The view takes ownership of the chart, and the page, as its parent, owns the view.
        item->view = new TChartCanvas(item->chart, this, int(i));
        item->view->setObjectName(item->def.name);
        charts_.push_back(std::move(item));
    }
    statusBar_ = new TChartStatusBar(this);
    statusBar_->setObjectName(def_.statusBarName);
    panelTexts_.assign(def_.panels.size(), QString());

    menu_ = new QMenu(this);
    menu_->setObjectName(def_.menuName);
    colourSeries_ = menu_->addAction(QStringLiteral("Цвет серии"));
    colourSeries_->setObjectName(def_.colourSeriesName);
    colourText_ = menu_->addAction(QStringLiteral("Цвет текста"));
    colourText_->setObjectName(def_.colourTextName);
    connect(colourSeries_, &QAction::triggered, this, [this] { PanelColourClick(0); });
    connect(colourText_, &QAction::triggered, this, [this] { PanelColourClick(1); });

    refresh_ = new QTimer(this);
    // One shot per change: MarkDirty starts the timer again when needed, so an idle page wakes
    // nothing.
    refresh_->setSingleShot(true);
    refresh_->setInterval(kDefaultRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshNow(); });

    // Returns false on cancel and leaves chosen untouched. PickColour calls through this function
    // object, so the dialog can be exchanged without changing PickColour.
    colourPicker_ = [this](const QColor& initial, QColor& chosen) {
        const QColor c = QColorDialog::getColor(initial, this);
        if (!c.isValid()) return false;
        chosen = c;
        return true;
    };
    LayoutCharts();
}

// Defined here because TChartItem is complete only in this source file, and destroying the
// unique_ptr items needs the complete type.
TChartPage::~TChartPage() = default;

// An out-of-range number, negative ones included, selects chart 0 instead of failing.
int TChartPage::Index(int chart) const { return chart >= 0 && chart < ChartCount() ? chart : 0; }

const TChartState& TChartPage::Chart(int chart) const { return *charts_[size_t(Index(chart))]->state; }

TChartState& TChartPage::State(int chart) { return *charts_[size_t(Index(chart))]->state; }

// For changes made directly through State, which hands out a writable reference and marks nothing
// dirty itself.
void TChartPage::Changed(int chart) { MarkDirty(Index(chart)); }

QChartView* TChartPage::ChartView(int chart) const { return charts_[size_t(Index(chart))]->view; }

int TChartPage::DrawnPointCount(int chart, int series) const {
    const TChartItem& item = *charts_[size_t(Index(chart))];
    return series >= 0 && size_t(series) < item.drawn.size() ? item.drawn[size_t(series)] : 0;
}

QString TChartPage::PanelText(int panel) const {
    return panel >= 0 && size_t(panel) < panelTexts_.size() ? panelTexts_[size_t(panel)] : QString();
}

// Sets up each chart from nothing, unless it draws a history that already has series. For such a
// chart only lines and legend are made, so its points, time window and value range stay as they
// are.
void TChartPage::SetupCharts(double startMs, double spanMs, uint16_t flags, uint16_t xScale, uint16_t yScale) {
    for (int c = 0; c < ChartCount(); ++c) {
        TChartItem& item = *charts_[size_t(c)];
        if (item.state != &item.own && item.state->HasSeries()) {
            // The device's history is set up already and may hold points:
            // the page only draws its series.
            CreateChartLines(c, 0, item.state->scale.seriesCount);
            SetupChartLegend(c);
            PlaceChartLegend(c);
            continue;
        }
        // A chart without legend titles still gets one series.
        const auto count = uint16_t(std::max<qsizetype>(charts_[size_t(c)]->def.legendTitles.size(), 1));
        InitScales(c, flags, count, xScale, yScale);
        // Series slots are prepared before the lines, since CreateChartLines writes each line's
        // colours into its slot.
        for (uint16_t k = 0; k < count; ++k) InitSeriesSlot(c, kChartSeriesAccept, 0, 0, k);
        CreateChartSeries(c, 0, count);
        SetupChartLegend(c);
        PlaceChartLegend(c);
        SetChartTimeWindow(c, spanMs, startMs);
        SetChartValueRange(c, charts_[size_t(c)]->def.defaultMaximum);
    }
}

void TChartPage::InitScales(int chart, uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale) {
    charts_[size_t(Index(chart))]->state->InitScales(flags, seriesCount, xScale, yScale);
}

uint16_t TChartPage::InitSeriesSlot(int chart, uint16_t flags, int16_t word1, int16_t word2, uint16_t index) {
    return charts_[size_t(Index(chart))]->state->InitSeriesSlot(flags, word1, word2, index);
}

// Creates the series in the state first, then the lines that draw them. The range is half open:
// first 0 and end 3 make series 0, 1 and 2.
void TChartPage::CreateChartSeries(int chart, uint16_t first, uint16_t end) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    item.chart->legend()->hide();
    item.state->CreateSeries(first, end);
    CreateChartLines(chart, first, end);
}

void TChartPage::CreateChartLines(int chart, uint16_t first, uint16_t end) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    const QRgb textColour = statusBar_->palette().color(QPalette::WindowText).rgba();
    // Grows but never shrinks the two lists, so existing lines stay valid when a later range is
    // added.
    if (item.lines.size() < end) {
        item.lines.resize(end, nullptr);
        item.drawn.resize(end, 0);
    }
    for (uint16_t k = first; k < end; ++k) {
        // A series that already has a line is skipped, so repeated calls add no duplicates and
        // keep its colour.
        if (item.lines[k] != nullptr) continue;
        auto* series = new QLineSeries(item.chart);
        item.chart->addSeries(series);
        series->attachAxis(item.axisX);
        series->attachAxis(item.axisY);
        // The pen is read after addSeries, when the chart's theme has given the line its colour.
        // Changing only the width keeps that colour, which is then copied to the slot for the
        // status bar.
        QPen pen = series->pen();
        pen.setWidth(2);
        series->setPen(pen);
        item.lines[k] = series;
        item.state->seriesSlots[k].seriesColour = series->color().rgba();
        item.state->seriesSlots[k].textColour = textColour;
    }
    MarkDirty(Index(chart));
}

// Names the lines, detaches the legend so that the page can place it, and reserves room for it
// through the chart margins. PlaceChartLegend must follow, as it uses the width worked out here.
// The lines must exist already: a missing one gets no name.
void TChartPage::SetupChartLegend(int chart) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    QLegend* legend = item.chart->legend();
    if (item.def.legendBelow) {
        for (size_t k = 0; k < item.lines.size() && k < item.state->scale.seriesCount; ++k) {
            if (item.lines[k] != nullptr && qsizetype(k) < item.def.legendTitles.size()) {
                item.lines[k]->setName(item.def.legendTitles[qsizetype(k)]);
            }
        }
        // Placed by the page below the plot, so that its titles wrap into a
        // second row instead of being cut short.
        legend->detachFromChart();
        legend->setAlignment(Qt::AlignTop);   // rows from the top down
        legend->setVisible(true);
        ColourLegend(chart);
        QMargins margins = item.chart->margins();
        margins.setRight(15);
        margins.setTop(10);
        // Reserves the legend's 56 pixels plus the 4 below it; LeastChartHeight counts the legend
        // through this margin.
        margins.setBottom(kBelowLegendHeight + 4);
        item.chart->setMargins(margins);
        return;
    }
    legend->setAlignment(Qt::AlignRight);
    legend->setReverseMarkers(item.def.legendReversed);
    legend->detachFromChart();
    legend->setVisible(true);
    for (size_t k = 0; k < item.lines.size() && k < item.state->scale.seriesCount; ++k) {
        if (item.lines[k] != nullptr && qsizetype(k) < item.def.legendTitles.size()) {
            item.lines[k]->setName(item.def.legendTitles[qsizetype(k)]);
        }
    }
    // Every title whole: the legend grows past its usual width for a long
    // one (its marker, and the legend's own margins and spacing, beside).
    const QFontMetrics fm(legend->font());
    int widest = 0;
    for (const QString& title : item.def.legendTitles) widest = std::max(widest, fm.horizontalAdvance(title));
    // With a widest title of 200 pixels and a font height of 16, the width becomes 246; titles of
    // up to about 160 pixels keep the usual 210.
    item.legendWidth = std::max(kLegendWidth, widest + fm.height() + 30);
    QMargins margins = item.chart->margins();
    margins.setLeft(5);
    // At the usual width of 210 the margin is 240 pixels: the legend, 10 to its right and 20 to
    // the plot. A legend of 246 pixels needs 276.
    margins.setRight(item.legendWidth + kLegendFromRight - kLegendWidth + 20);
    item.chart->setMargins(margins);
}

void TChartPage::PlaceChartLegend(int chart) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    QLegend* legend = item.chart->legend();
    if (item.def.legendBelow) {
        // In a view 400 pixels high the legend starts at 340 and ends at 396. The limits at zero
        // keep the rectangle valid in a tiny view.
        legend->setGeometry(QRectF(8, std::max(item.view->height() - kBelowLegendHeight - 4, 0),
                                   std::max(item.view->width() - 16, 0), kBelowLegendHeight));
        legend->update();
        return;
    }
    // The right edge stays 10 pixels inside the view whatever the width, so a wider legend grows
    // to the left. Three series give a height of 20 + 3 x 26 = 98 pixels.
    const int rows = std::max<int>(int(item.lines.size()), 1);
    // A row per series: a legend too low for its rows wraps them into
    // columns that run out of its left edge.
    legend->setGeometry(QRectF(item.view->width() - kLegendFromRight - (item.legendWidth - kLegendWidth), kLegendTop,
                               item.legendWidth,
                               kLegendPadding + rows * kLegendRowHeight));
    legend->update();
}

void TChartPage::SetChartTimeWindow(int chart, double span, double start) {
    charts_[size_t(Index(chart))]->state->SetChartTimeWindow(span, start);
    MarkDirty(Index(chart));
}

void TChartPage::SetChartValueRange(int chart, double maximum) {
    charts_[size_t(Index(chart))]->state->SetChartValueRange(maximum);
    MarkDirty(Index(chart));
}

// Adds the point without rescaling and returns the state's flag, so that a caller can add several
// points and apply the value scale once. AddPoint does both steps for a single point.
bool TChartPage::AddChartPoint(int chart, uint16_t series, double t, double y) {
    const int c = Index(chart);
    const bool extreme = charts_[size_t(c)]->state->AddChartPoint(series, t, y);
    MarkDirty(c);
    return extreme;
}

void TChartPage::AddPoint(int chart, uint16_t series, double t, double y) {
    if (AddChartPoint(chart, series, t, y)) ApplyScaleY(chart);
}

void TChartPage::ApplyScaleX(int chart) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    item.state->ApplyScaleX(item.view->width());
    MarkDirty(Index(chart));
}

void TChartPage::ApplyScaleY(int chart) {
    charts_[size_t(Index(chart))]->state->ApplyScaleY();
    MarkDirty(Index(chart));
}

void TChartPage::ShowCursorTime(double t) {
    // The time goes to panel 0 whatever its kind; a page without panels shows none.
    if (panelTexts_.empty()) return;
    panelTexts_[0] = FormatMsecsPattern(t, u"hh:nn.ss.zzz");
    statusBar_->update();
}

void TChartPage::ShowCursorValues(int chart, double t) {
    const int c = Index(chart);
    const TChartState& state = *charts_[size_t(c)]->state;
    for (size_t p = 0; p < def_.panels.size(); ++p) {
        const TChartPanelDef& panel = def_.panels[p];
        // Panels of other charts keep their text, so ChartMouseMove calls this once per chart to
        // fill them all.
        if (panel.kind != kChartPanelSeries || Index(panel.chart) != c || panel.series < 0) continue;
        const auto k = size_t(panel.series);
        // A panel whose series does not exist keeps its last text. "Нет" appears only for an
        // existing series that has no value at this time.
        if (k >= state.scale.seriesCount || k >= state.series.size()) continue;
        double value = 0.0;
        panelTexts_[p] = state.series[k].ValueAt(t, value) ? FormatFixed(value, 1) : kNoValue;
    }
    statusBar_->update();
}

// Kind 0 changes the line colour, other kinds the text colour. Returns true only if a colour was
// applied; a bad series number, a cancelled choice or an invalid colour leaves everything as it
// was.
bool TChartPage::PickColour(int chart, int kind, int series) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    if (series < 0 || size_t(series) >= item.state->seriesSlots.size()) return false;
    TChartSeriesSlot& slot = item.state->seriesSlots[size_t(series)];
    const QColor initial = QColor::fromRgb(kind == 0 ? slot.seriesColour : slot.textColour);
    QColor chosen;
    if (!colourPicker_ || !colourPicker_(initial, chosen) || !chosen.isValid()) return false;
    if (kind == 0) {
        if (size_t(series) < item.lines.size() && item.lines[size_t(series)] != nullptr) {
            item.lines[size_t(series)]->setColor(chosen);
        }
        // The slot carries the colour to the status bar, while the line and the legend hold their
        // own copies, so all three are updated together.
        slot.seriesColour = chosen.rgba();
        ColourLegend(Index(chart));
    } else {
        slot.textColour = chosen.rgba();
    }
    statusBar_->update();
    return true;
}

void TChartPage::ColourLegend(int chart) {
    TChartItem& item = *charts_[size_t(Index(chart))];
    if (!item.def.legendBelow) return;
    for (QLineSeries* line : item.lines) {
        if (line == nullptr) continue;
        // A legend below the plot has its titles in the colours of their lines; the legend beside
        // the plot keeps its normal text colour.
        for (QLegendMarker* marker : item.chart->legend()->markers(line)) marker->setLabelBrush(line->color());
    }
}

void TChartPage::RemoveChartSeries(int chart) {
    const int c = Index(chart);
    TChartItem& item = *charts_[size_t(c)];
    for (QLineSeries*& line : item.lines) {
        if (line == nullptr) continue;
        // removeSeries hands ownership back to the caller, so the line must be deleted here.
        item.chart->removeSeries(line);
        delete line;
        line = nullptr;
    }
    // With both lists empty, a later CreateChartLines builds new lines from scratch.
    item.lines.clear();
    item.drawn.clear();
    item.state->RemoveSeries();
    MarkDirty(c);
}

void TChartPage::SetRefreshInterval(int ms) { refresh_->setInterval(std::max(ms, 0)); }

// For points that reached the state without passing through AddChartPoint; every chart is marked,
// since the page cannot tell which of them changed.
void TChartPage::PointsAdded() {
    for (int c = 0; c < ChartCount(); ++c) MarkDirty(c);
}

void TChartPage::MarkDirty(int chart) {
    charts_[size_t(chart)]->dirty = true;
    // A hidden page is drawn when it is shown again: no timer for it.
    if (isVisible() && !refresh_->isActive()) StartSharingWake(refresh_, refresh_->interval());
}

void TChartPage::RefreshNow() {
    if (!isVisible()) return;   // drawn when shown again
    for (int c = 0; c < ChartCount(); ++c) {
        if (charts_[size_t(c)]->dirty) Redraw(c);
    }
}

// Converts the state's visible range into line points and axis ranges. On a hidden page it only
// leaves the chart dirty, and showEvent brings the drawing about later.
void TChartPage::Redraw(int chart) {
    TChartItem& item = *charts_[size_t(chart)];
    if (!isVisible()) {
        item.dirty = true;
        return;
    }
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
    item.state->VisibleX(x0, x1);
    item.state->VisibleY(y0, y1);
    const QRectF plot = item.chart->plotArea();
    int columns = int(plot.width());
    // Before the first layout the plot area can be nearly empty. With a plot width of 0 and a view
    // width of 640, the curve is thinned for 640 columns instead.
    if (columns < 16) columns = std::max(item.view->width(), 16);
    const int rows = plot.height() >= 16 ? int(plot.height()) : std::max(item.view->height(), 16);
    // The value covered by one pixel row: a range of 0 to 100 on 400 rows gives 0.25.
    const double rowHeight = (y1 - y0) / rows;
    for (size_t k = 0; k < item.lines.size(); ++k) {
        // The state may hold fewer series than there are lines; the surplus lines are left as they
        // are.
        if (item.lines[k] == nullptr || k >= item.state->series.size()) continue;
        item.state->series[k].Decimate(x0, x1, columns, item.buffer, rowHeight);
        QList<QPointF> points;
        points.reserve(qsizetype(item.buffer.size()));
        for (const TChartPoint& p : item.buffer) points.append(QPointF(p.x, p.y));
        // replace swaps all points in one step, which is much cheaper than appending to a visible
        // line one by one.
        item.lines[k]->replace(points);
        item.drawn[k] = int(points.size());
    }
    // QDateTime holds whole milliseconds, so the range is rounded outwards: 1000.4 to 2000.2
    // becomes 1000 to 2001 and cuts off no point.
    item.axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(x0))),
                         QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(x1))));
    item.axisY->setRange(y0, y1);
    // The unrounded ranges are kept for the pointer. Zoom, scroll and read-out must use what is on
    // the screen, not the state's range, which may have moved on since this redraw.
    item.shownX0 = x0;
    item.shownX1 = x1;
    item.shownY0 = y0;
    item.shownY1 = y1;
    item.dirty = false;
    ++redraws_;
}

int TChartPage::StatusBarHeight() const { return def_.placeStatusBar ? statusBar_->sizeHint().height() : 0; }

// Adds up all that surrounds the plot and the least plot height, so that a layout cannot squeeze
// the plot away.
int TChartPage::LeastChartHeight(int chart) const {
    const TChartItem& item = *charts_[size_t(Index(chart))];
    const QMargins margins = item.chart->margins();
    qreal layoutTop = 0, layoutBottom = 0;
    if (QGraphicsLayout* layout = item.chart->layout()) layout->getContentsMargins(nullptr, &layoutTop, nullptr, &layoutBottom);
    const int title = item.def.title.isEmpty() ? 0 : QFontMetrics(item.chart->titleFont()).height() + 4;
    // The time labels under the plot, with their gap to it.
    const int labels = QFontMetrics(item.axisX->labelsFont()).height() * 2;
    const int plot = margins.top() + margins.bottom() + int(layoutTop + layoutBottom) + title + labels +
                     kLeastPlotHeight;
    // A legend below the plot is already counted in the bottom margin set by SetupChartLegend.
    if (item.def.legendBelow) return plot;
    // A legend beside the plot holds a row per series.
    const int rows = std::max<int>(int(item.lines.size()), 1);
    // Three series need at least 20 + 20 + 3 x 26 = 118 pixels, even if the plot could do with
    // less.
    return std::max(plot, kLegendTop + kLegendPadding + rows * kLegendRowHeight);
}

QSize TChartPage::minimumSizeHint() const {
    // Starts with the 4 pixels that LayoutCharts leaves above the first chart; the width stays
    // unrestricted.
    int charts = 4;
    for (int c = 0; c < ChartCount(); ++c) charts += LeastChartHeight(c);
    return QSize(0, charts + StatusBarHeight());
}

void TChartPage::LayoutCharts() {
    const int n = ChartCount();
    int barTop = height();
    if (def_.placeStatusBar) {
        const int barHeight = StatusBarHeight();
        barTop = std::max(height() - barHeight, 0);
        statusBar_->setGeometry(0, barTop, width(), barHeight);
    }
    const int available = barTop - 4;
    // A page 424 pixels high with a 20-pixel bar has 400 available. Two charts get 200 from 4 and
    // 196 from 204, ending at 400, as long as their least heights allow it.
    const int h = std::max(available / std::max(n, 1), 0);
    const int w = std::max(width() - 8, 0);
    int top = 4;
    for (int c = 0; c < n; ++c) {
        // Each chart keeps its least height; the last takes the rest.
        const int height = std::max(c == n - 1 ? available - top : h, LeastChartHeight(c));
        charts_[size_t(c)]->view->setGeometry(4, top, w, height);
        top += height;
    }
}

void TChartPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutCharts();
}

void TChartPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fonts and margins may have changed since the owner's layout asked.
    updateGeometry();
    // Points that came while hidden are drawn now, once.
    QTimer::singleShot(0, this, [this] { RefreshNow(); });
}

// --- Chart events -----------------------------------------------------------------

void TChartPage::ChartResized(int chart) {
    TChartItem& item = *charts_[size_t(chart)];
    // Resize events can come before the series exist; there is then no legend to place and no
    // scale to apply.
    if (!item.state->HasSeries()) return;
    PlaceChartLegend(chart);
    // An owner's scale rule replaces the state's own resizing altogether. It gets the chart number
    // and has to set the scales itself.
    if (scaleRule_) scaleRule_(chart);
    else item.state->Resize(item.view->width());
    MarkDirty(chart);
}

void TChartPage::ChartZoom(int chart, const QRectF& pixels) {
    TChartItem& item = *charts_[size_t(chart)];
    const QRectF plot = item.chart->plotArea();
    // Guards the divisions below against a plot that has no area yet.
    if (plot.width() <= 0 || plot.height() <= 0) return;
    auto timeAt = [&](double x) {
        // With the plot starting at x = 50, 400 wide and showing 0 to 1000, x = 150 gives 250.
        return item.shownX0 + (x - plot.left()) / plot.width() * (item.shownX1 - item.shownX0);
    };
    auto valueAt = [&](double y) {
        // Pixels grow downwards and values upwards, hence the subtraction: in a plot from y = 10,
        // 200 high and showing 0 to 100, y = 60 gives 75.
        return item.shownY1 - (y - plot.top()) / plot.height() * (item.shownY1 - item.shownY0);
    };
    const QRectF r = pixels.normalized();
    // The rectangle's bottom edge is the lower value, so it is passed before the top one.
    item.state->Zoom(timeAt(r.left()), timeAt(r.right()), valueAt(r.bottom()), valueAt(r.top()));
    Redraw(chart);
}

void TChartPage::ChartUndoZoom(int chart) {
    TChartItem& item = *charts_[size_t(chart)];
    // With a scale rule the unzoomed view is whatever the rule sets, so it is applied again;
    // otherwise the state works out its view from the chart width.
    if (scaleRule_) {
        if (item.state->HasSeries()) scaleRule_(chart);
    } else {
        item.state->UndoZoom(item.view->width());
    }
    Redraw(chart);
}

void TChartPage::ChartScroll(int chart, double dxPixels, double dyPixels) {
    TChartItem& item = *charts_[size_t(chart)];
    if (!item.state->HasSeries()) return;
    const QRectF plot = item.chart->plotArea();
    if (plot.width() <= 0 || plot.height() <= 0) return;
    // Must come before Scroll, so that the state is ready to take the shift.
    item.state->AllowScroll();
    // Dragging the curve to the right shows earlier times; down, higher values.
    const double dx = -dxPixels / plot.width() * (item.shownX1 - item.shownX0);
    // In a plot 200 pixels high showing 0 to 50, a drag of 20 pixels down moves the range up by 5.
    const double dy = dyPixels / plot.height() * (item.shownY1 - item.shownY0);
    item.state->Scroll(dx, dy);
    Redraw(chart);
}

void TChartPage::ChartMouseMove(int chart, const QPointF& pos) {
    const TChartItem& item = *charts_[size_t(chart)];
    const QRectF plot = item.chart->plotArea();
    // Only the horizontal position is used, so the height needs no check. Left or right of the
    // plot the time is simply extrapolated beyond the shown range.
    if (plot.width() <= 0) return;
    const double t = item.shownX0 + (pos.x() - plot.left()) / plot.width() * (item.shownX1 - item.shownX0);
    ShowCursorTime(t);
    // One time serves all charts, so pointing at one chart also shows the values of the others at
    // that moment.
    for (int c = 0; c < ChartCount(); ++c) ShowCursorValues(c, t);
}

// --- Status bar ---------------------------------------------------------------------

const TChartSeriesSlot* TChartPage::PanelSlot(int panel) const {
    if (panel < 0 || size_t(panel) >= def_.panels.size()) return nullptr;
    const TChartPanelDef& p = def_.panels[size_t(panel)];
    if (p.kind != kChartPanelSeries || p.chart < 0 || p.chart >= ChartCount() || p.series < 0) return nullptr;
    const TChartState& state = *charts_[size_t(p.chart)]->state;
    // Null also when the state has no such slot, so callers need a single check. The pointer goes
    // into the state's list: use it at once and do not keep it.
    return size_t(p.series) < state.seriesSlots.size() ? &state.seriesSlots[size_t(p.series)] : nullptr;
}

void TChartPage::PanelContextPopup(const QPoint& pos, const QPoint& globalPos) {
    if (!def_.panelMenu) return;
    const int panel = statusBar_->PanelAt(pos.x());
    // A click beyond the last panel keeps the panel selected before.
    if (panel >= 0) selectedPanel_ = panel;
    const bool series = size_t(selectedPanel_) < def_.panels.size() &&
                        def_.panels[size_t(selectedPanel_)].kind == kChartPanelSeries;
    colourSeries_->setEnabled(series);
    colourText_->setEnabled(series);
    menu_->popup(globalPos);
}

void TChartPage::PanelColourClick(int kind) {
    // A slot proves that the panel number is valid and belongs to a series, which makes the
    // unchecked index below correct.
    if (PanelSlot(selectedPanel_) == nullptr) return;
    const TChartPanelDef& p = def_.panels[size_t(selectedPanel_)];
    PickColour(p.chart, kind, p.series);
}

TChartStatusBar::TChartStatusBar(TChartPage* page) : QWidget(page), page_(page) {
    // Sized once from the page's panels, so def_ must be filled before the bar is created and its
    // panel count must not change later.
    widths_.assign(page_->def_.panels.size(), 0);
    UpdateWidths();
}

QSize TChartStatusBar::sizeHint() const {
    // A line of text with its two-pixel inset above and below.
    return QSize(400, std::max(kStatusBarHeight, fontMetrics().height() + 6));
}

int TChartStatusBar::PanelWidth(int panel) const {
    return panel >= 0 && size_t(panel) < widths_.size() ? widths_[size_t(panel)] : 0;
}

int TChartStatusBar::PanelAt(int x) const {
    int left = 0;
    for (size_t i = 0; i < widths_.size(); ++i) {
        // A shared edge belongs to the left panel: with widths 75 and 50, x = 75 is panel 0 and x
        // = 76 is panel 1.
        if (x >= left && x <= left + widths_[i]) return int(i);
        left += widths_[i];
    }
    return -1;
}

void TChartStatusBar::UpdateWidths() {
    const auto& panels = page_->def_.panels;
    const int n = int(std::count_if(panels.begin(), panels.end(),
                                    [](const TChartPanelDef& p) { return p.kind == kChartPanelSeries; }));
    // The time "hh:nn.ss.zzz" whole.
    const int time = std::max(page_->def_.timePanelWidth > 0 ? page_->def_.timePanelWidth : kTimePanelWidth,
                              fontMetrics().horizontalAdvance(QStringLiteral("00:00.00.000")) + 6);
    for (size_t i = 0; i < panels.size(); ++i) {
        switch (panels[i].kind) {
        case kChartPanelTime:
            widths_[i] = time;
            break;
        case kChartPanelSeries:
            if (page_->def_.seriesPanelWidth > 0) {
                widths_[i] = page_->def_.seriesPanelWidth;
                break;
            }
            // The space left by the time panel is shared out, at most 50 pixels each. With 400
            // pixels left, ten series get 40 each, while four get 50 instead of 100. A bar
            // narrower than the time panel gives 0.
            widths_[i] = std::max(std::min((width() - time) / std::max(n, 1), kSeriesPanelMaxWidth), 0);
            break;
        default:
            widths_[i] = kOtherPanelWidth;
            break;
        }
    }
}

void TChartStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateWidths();
}

void TChartStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int left = 0;
    for (size_t i = 0; i < widths_.size(); ++i) {
        const QRect rect(left, 0, widths_[i], height());
        // Advanced before the skip below, so a panel that is not painted still takes up its width
        // and PanelAt agrees with the picture.
        left += widths_[i];
        const TChartSeriesSlot* slot = page_->PanelSlot(int(i));
        // Panel 0 is painted even without a series, in button colours, because it shows the time.
        if (i != 0 && slot == nullptr) continue;
        QColor back = palette().color(QPalette::Button);
        QColor text = palette().color(QPalette::ButtonText);
        if (slot != nullptr) {
            back = QColor::fromRgb(slot->seriesColour);
            text = QColor::fromRgb(slot->textColour);
        }
        painter.fillRect(rect, back);
        painter.setPen(text);
        painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, page_->PanelText(int(i)));
    }
}

void TChartStatusBar::contextMenuEvent(QContextMenuEvent* event) {
    page_->PanelContextPopup(event->pos(), event->globalPos());
    event->accept();
}

}  // namespace kelvora
