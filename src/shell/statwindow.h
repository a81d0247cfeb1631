// The statistics window: one line chart of up to twelve time series of
// electrical quantities (the service engineer's scratch chart), its time and
// value scales, a colour for each series and for the text of its status
// panel, the time and the series' values under the mouse pointer in the
// status bar, and the chart as a picture: to the clipboard, to a bitmap file
// or to an SVG drawing. Its parameter button opens the choice of the source
// device and of the quantities (TFormEnableStat).
//
// The chart is a shared chart page (ui/chartpage.h) with its own scale rules:
// the time window spans (chart width in pixels x 10 / X scale) seconds, the
// value axis runs from 0 to (chart height in pixels x 1000 / Y scale), and
// the scale item "во весь экран" lets the axis follow the data.
//
// Closing the window removes the series for the rest of the run: from then on
// the colour panels and the scale boxes do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QString>

QT_BEGIN_NAMESPACE
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;
QT_END_NAMESPACE

namespace kelvora {

class TChartPage;
class TChartStatusBar;

// --- The scale items --------------------------------------------------------------

struct TStatScaleItem {
    const char* text;
    uint16_t value;   // 0: the axis sizes itself
};
// The thirteen items of both scale boxes, item 8 ("100%") at the start.
constexpr int kStatScaleItemCount = 13;
constexpr int kStatScaleStartItem = 8;
extern const std::array<TStatScaleItem, kStatScaleItemCount> kStatScaleItems;

// The file name the user chose with its extension replaced by ext (".bmp"),
// or ext appended when it has none.
QString ForceFileExtension(const QString& path, const QString& ext);

// --- The source-selection dialog ---------------------------------------------------

class TFormEnableStat : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnableStat(QWidget* parent = nullptr);
    // The chosen source device (item of rgSelDevice).
    int ItemIndex() const;

private:
    void FormCreate();
    void btnOkClick();
    void btnCancelClick();

    QGroupBox* rgSelDevice = nullptr;
    QButtonGroup* rgSelDeviceButtons = nullptr;
    QGroupBox* gbSelValue = nullptr;
    std::array<QCheckBox*, 12> checkBoxes{};
    QPushButton* btnEnableAll = nullptr;
    QPushButton* btnDisableAll = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// A colour swatch that reports a click.
class TColourPanel : public QFrame {
    Q_OBJECT
public:
    explicit TColourPanel(QWidget* parent = nullptr);
    void SetColour(const QColor& colour);
    QColor Colour() const;
    QSize sizeHint() const override;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// --- The statistics window -----------------------------------------------------------

class TFormStat : public QMainWindow {
    Q_OBJECT
public:
    // The series names, one per series; the last two have none.
    static constexpr int kSeriesCount = 12;
    static const std::array<const char*, kSeriesCount> kSeriesNames;

    explicit TFormStat(QWidget* parent = nullptr);
    ~TFormStat() override;

    TChartPage* ChartPage() const { return pnlStatChart; }
    TFormEnableStat* FormEnableStat() const { return formEnableStat_.get(); }

    // The picture of the chart as it is shown now.
    QImage ChartImage() const;
    QByteArray ChartSvg() const;

    // The save dialog: folder, the proposed file name and the filter; the
    // chosen path or an empty text (cancelled). Tests put their own here.
    using TChooseSaveFile = std::function<QString(const QString& folder, const QString& proposed, const QString& filter)>;
    TChooseSaveFile chooseSaveFile;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TExport { Bitmap, Svg };

    void FormCreate();
    void InitScales();
    void ApplyScaleX();
    void ApplyScaleY();
    void PickColour(int kind, int series);
    void btnStatLeftClick();
    void btnStatRightClick();
    void BitBtn1Click();
    void btnParamClick();
    void cbStatScaleXChange();
    void cbStatScaleYChange();
    void menuStatFileCopyBmpClick();
    void menuStatFileCopyMetaClick();
    void menuStatFileSaveBmpClick();
    void menuStatFileSaveFileClick();
    void menuStatFileSaveMetaClick();
    void menuStatFileLoadFileClick();
    void SaveChart(TExport format);
    bool HasSeries() const;

    std::unique_ptr<TFormEnableStat> formEnableStat_;

    QMenuBar* menuStat = nullptr;
    QMenu* menuStatFile = nullptr;
    QMenu* menuStatFileCopy = nullptr;
    QAction* menuStatFileCopyBmp = nullptr;
    QAction* menuStatFileCopyMeta = nullptr;
    QMenu* menuStatFileSave = nullptr;
    QAction* menuStatFileSaveBmp = nullptr;
    QAction* menuStatFileSaveFile = nullptr;
    QAction* menuStatFileSaveMeta = nullptr;
    QMenu* menuStatFileLoad = nullptr;
    QAction* menuStatFileLoadFile = nullptr;

    QScrollArea* pnlStatSet = nullptr;
    QLabel* labStatScaleX = nullptr;
    QLabel* labStatScaleY = nullptr;
    QComboBox* cbStatScaleX = nullptr;
    QComboBox* cbStatScaleY = nullptr;
    std::array<QGroupBox*, kSeriesCount> gbSeries{};
    std::array<TColourPanel*, kSeriesCount> pnlColorSeries{};
    std::array<TColourPanel*, kSeriesCount> pnlColorText{};
    TChartPage* pnlStatChart = nullptr;
    QFrame* pnlStatCalc = nullptr;
    QFrame* pnlStat = nullptr;
    QPushButton* btnStatLeft = nullptr;
    QPushButton* btnParam = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* btnStatRight = nullptr;
    TChartStatusBar* sbStat = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace kelvora
