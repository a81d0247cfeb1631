// The statistics page of a device panel: stacked line charts with date-time
// time axes over an owner-drawn status bar (the time under the mouse pointer
// and the value of every series there, each on its series' colour).
//
// Points live in bounded rings per series (common/charthistory.h), the
// page's own or those of a device's TChartHistory, which the device fills
// whether or not the page exists; the page draws only the time window of
// each chart, thinned to the lowest and highest point of each pixel column,
// and redraws on a timer after points arrived, never while it is hidden.
//
// The user zooms by dragging a rectangle with the left button from its
// top-left corner to the bottom-right one; a left drag towards the left
// undoes the zoom; a drag with the right button scrolls. Moving the pointer
// over a chart shows the time and the values of all series of the page at
// that time. A right click on a series' status panel offers "Цвет серии" and
// "Цвет текста".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "common/charthistory.h"

QT_BEGIN_NAMESPACE
class QAction;
class QChartView;
class QMenu;
class QTimer;
QT_END_NAMESPACE

namespace kelvora {

class TChartStatusBar;
class TChartCanvas;

// One chart of a page.
struct TChartDef {
    QString name;              // object name of the chart view ("chartCurrentCharge")
    QString title;             // "Ток АБ"
    QStringList legendTitles;  // one per series
    double defaultMaximum = 10.0;
    // The legend below the plot, in one line, each title in its series'
    // colour (else beside the plot on the right, one row per series).
    bool legendBelow = false;
    // The legend lists the series from the last one.
    bool legendReversed = false;
};

// Kinds of the status panels.
constexpr uint16_t kChartPanelTime = 1;
constexpr uint16_t kChartPanelSeries = 2;

// One status panel: its kind, and for a series panel the (chart, series) it
// shows.
struct TChartPanelDef {
    uint16_t kind = kChartPanelSeries;
    int chart = 0;
    int series = 0;
};

struct TChartPageDef {
    QString statusBarName;       // "sbChartChrgNet"
    QString menuName;            // "pmenuChartChrgNet"
    QString colourSeriesName;    // "pmenuChartChrgNetColorSeries"
    QString colourTextName;      // "pmenuChartChrgNetColorText"
    std::vector<TChartDef> charts;
    std::vector<TChartPanelDef> panels;
    size_t pointsPerSeries = kChartDefaultCapacity;
    // Width of the time panel (0: 75 pixels).
    int timePanelWidth = 0;
    // Width of every series panel (0: shared between them, at most 50).
    int seriesPanelWidth = 0;
    // The status bar below the charts; false: its owner places it (the
    // page only fills and draws it).
    bool placeStatusBar = true;
    // A right click on a series panel offers the colour items.
    bool panelMenu = true;
};

class TChartPage : public QWidget {
    Q_OBJECT
public:
    // A page with points of its own.
    explicit TChartPage(TChartPageDef def, QWidget* parent = nullptr);
    // A page that shows a device's history (its chart k is chart k of the
    // page; the history outlives the page). Points are added to the history
    // by its owner; PointsAdded tells the page to redraw.
    TChartPage(TChartPageDef def, TChartHistory& history, QWidget* parent = nullptr);
    ~TChartPage() override;

    int ChartCount() const { return int(charts_.size()); }

    // The usual set-up of every chart: InitScales (flags, series count from
    // the legend titles, both scales), InitSeriesSlot with kChartSeriesAccept
    // for every series, CreateChartSeries, SetupChartLegend,
    // PlaceChartLegend, SetChartTimeWindow (span ms from startMs) and
    // SetChartValueRange with the chart's default maximum.
    void SetupCharts(double startMs, double spanMs = 10 * 60000.0, uint16_t flags = kChartFollow,
                     uint16_t xScale = 1000, uint16_t yScale = 1000);

    // Chart operations. A chart index outside the page selects chart 0.
    void InitScales(int chart, uint16_t flags, uint16_t seriesCount, uint16_t xScale, uint16_t yScale);
    uint16_t InitSeriesSlot(int chart, uint16_t flags, int16_t word1, int16_t word2, uint16_t index);
    void CreateChartSeries(int chart, uint16_t first, uint16_t end);
    void SetupChartLegend(int chart);
    void PlaceChartLegend(int chart);
    void SetChartTimeWindow(int chart, double span, double start);
    void SetChartValueRange(int chart, double maximum);
    // Adds a point (time in ms since the epoch); true when the value is a new
    // extreme, after which the caller calls ApplyScaleY before the next one.
    bool AddChartPoint(int chart, uint16_t series, double t, double y);
    // AddChartPoint and, when it asks for it, ApplyScaleY.
    void AddPoint(int chart, uint16_t series, double t, double y);
    void ApplyScaleX(int chart);
    void ApplyScaleY(int chart);
    // Cursor read-out: panel 0 the time "hh:nn.ss.zzz", each series panel
    // the value at t ("0.0") or "Нет" outside the series' points.
    void ShowCursorTime(double t);
    void ShowCursorValues(int chart, double t);
    // kind 0: the series colour, 1: its text colour. Asks the colour picker;
    // false when it was cancelled (nothing changes).
    bool PickColour(int chart, int kind, int series);
    // Removes every series of the chart (lines and points); its series
    // count becomes 0, so points, colours and scales no longer act on it.
    void RemoveChartSeries(int chart);

    // A window that sizes its charts by rules of its own: on resize and
    // undo zoom of a chart that has series the rule runs in place of the
    // shared ApplyScaleX and ApplyScaleY; it changes the chart's State and
    // calls Changed.
    using TScaleRule = std::function<void(int chart)>;
    void SetScaleRule(TScaleRule rule) { scaleRule_ = std::move(rule); }
    TChartState& State(int chart);
    // The chart's records changed: it is redrawn (batched).
    void Changed(int chart);

    // The chart's records and points.
    const TChartState& Chart(int chart) const;
    QChartView* ChartView(int chart) const;
    // The points the series shows now (after the last redraw).
    int DrawnPointCount(int chart, int series) const;
    int Redraws() const { return redraws_; }

    // Status bar.
    TChartStatusBar* StatusBar() const { return statusBar_; }
    QString PanelText(int panel) const;
    int SelectedPanel() const { return selectedPanel_; }
    QMenu* PanelMenu() const { return menu_; }

    // The colour dialog; tests put their own in its place.
    using TColourPicker = std::function<bool(const QColor& initial, QColor& chosen)>;
    void SetColourPicker(TColourPicker picker) { colourPicker_ = std::move(picker); }

    // The history has new points: every chart is redrawn (batched).
    void PointsAdded();
    // Redraw period after points arrived (ms).
    void SetRefreshInterval(int ms);
    // Draws what is pending now, when the page is shown.
    void RefreshNow();

    // A chart's plot is never lower than this many pixels: its axes keep
    // whole labels. A page lower than its charts need at that height is
    // scrolled by its owner.
    static constexpr int kLeastPlotHeight = 80;
    // The height a chart needs for a plot of kLeastPlotHeight with its
    // title, time labels, margins and legend.
    int LeastChartHeight(int chart) const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TChartCanvas;
    friend class TChartStatusBar;
    struct TChartItem;

    TChartPage(TChartPageDef def, TChartHistory* history, QWidget* parent);
    int StatusBarHeight() const;
    int Index(int chart) const;
    // The chart's line series first .. end - 1 with their colours.
    void CreateChartLines(int chart, uint16_t first, uint16_t end);
    void LayoutCharts();
    // A legend below the plot writes each title in its series' colour.
    void ColourLegend(int chart);
    void MarkDirty(int chart);
    void Redraw(int chart);
    // Events of a chart's canvas.
    void ChartResized(int chart);
    void ChartZoom(int chart, const QRectF& pixels);
    void ChartUndoZoom(int chart);
    void ChartScroll(int chart, double dxPixels, double dyPixels);
    void ChartMouseMove(int chart, const QPointF& pos);
    // Status bar events.
    void PanelContextPopup(const QPoint& pos, const QPoint& globalPos);
    // The menu's colour item (kind as for PickColour) for the selected panel.
    void PanelColourClick(int kind);
    const TChartSeriesSlot* PanelSlot(int panel) const;

    TChartPageDef def_;
    TChartHistory* history_ = nullptr;
    std::vector<std::unique_ptr<TChartItem>> charts_;
    TChartStatusBar* statusBar_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* colourSeries_ = nullptr;
    QAction* colourText_ = nullptr;
    QTimer* refresh_ = nullptr;
    std::vector<QString> panelTexts_;
    int selectedPanel_ = 0;
    int redraws_ = 0;
    TColourPicker colourPicker_;
    TScaleRule scaleRule_;
};

// The owner-drawn status bar of a chart page.
class TChartStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TChartStatusBar(TChartPage* page);
    int PanelCount() const { return int(widths_.size()); }
    int PanelWidth(int panel) const;
    // The panel whose span [left, left + width] holds x; -1 for none.
    int PanelAt(int x) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TChartPage;
    void UpdateWidths();
    TChartPage* page_;
    std::vector<int> widths_;
};

}  // namespace kelvora
