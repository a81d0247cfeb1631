/*
 * Shows a chart window with scale boxes, colour panels and picture export, plus a fixed-size
 * dialog for choosing a device and values. FormCreate builds the whole window once: the chart page
 * first, then the axes, the scale boxes and the colour panels, which read the state the page
 * holds. A choice in a scale box is written into the chart's state as a number, from which the two
 * axis methods compute the visible range and the view's pixel size. Closing the window removes the
 * chart's series, and the handlers that change scales or colours check for that before they touch
 * the state. Copying and saving share the same two renderers, one for bitmaps and one for SVG.
 */
#include "shell/statwindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include "common/charthistory.h"
#include "common/datetimeformat.h"
#include "platform/atomicfile.h"
#include "platform/programfolder.h"
#include "ui/ask.h"
#include "ui/chartpage.h"

namespace kelvora {

// The number is 1000 x 100 / percent, so 200% gives 500 and 300% gives 333, rounded down. The axis
// methods divide by it, so a larger percentage shows a longer range in the same pixels. 0 is no
// divisor but the mark for fitting the axis to the data. The scale boxes list the rows in this
// order and the handlers use the box row as an index here.
const std::array<TStatScaleItem, kStatScaleItemCount> kStatScaleItems = {{
    {"10000%", 10},
    {"4000%", 25},
    {"2000%", 50},
    {"1000%", 100},
    {"500%", 200},
    {"400%", 250},
    {"300%", 333},
    {"200%", 500},
    {"100%", 1000},
    {"50%", 2000},
    {"25%", 4000},
    {"10%", 10000},
    {"во весь экран", 0},
}};

// Indexed by series number: the same entry names the series in the legend and labels its check box
// in the source dialog, so the order has to match the order of the chart's series.
const std::array<const char*, TFormStat::kSeriesCount> TFormStat::kSeriesNames = {
    "DC_Voltage", "DC_Current", "DC_Power",       "AC_Voltage",     "AC_Current", "AC_Power",
    "AC_Harmonic", "AC_Freq",   "AC_PowerFactor", "AC_CrestFactor", "",           "",
};

namespace {

constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
// The exact width of a series panel in the status bar, and the least width of its time panel.
constexpr int kStatusPanelWidth = 75;
constexpr int kCalcPanelWidth = 200;
// In milliseconds as a double, the unit and type of the chart's time axis.
constexpr double kTenMinutesMs = 10 * 60000.0;
// The chart's first value range, before the first resize sizes it.
constexpr double kStartValueMaximum = 1000.0;
// The kind of colour of PickColour.
constexpr int kSeriesColour = 0;
// Both kinds are handed on unchanged to the chart page's own PickColour, so the numbers have to
// agree with what it expects.
constexpr int kTextColour = 1;

const QString kWarning = QStringLiteral("Предупреждение");

// The chart component's own chart files (*.tee) hold its objects in its own
// text form; nothing here can write or read them.
const QString kChartFileSaveText = QStringLiteral(
    "Файлы графиков (*.tee) эта программа не записывает.\r\n"
    "Сохраните график как изображение (*.bmp) или как векторный рисунок (*.svg).");
const QString kChartFileLoadText = QStringLiteral(
    "Файлы графиков (*.tee) эта программа не читает.");

// The extension carries its dot, because it is appended as it stands both to the proposed name and
// in ForceFileExtension.
struct TExportFormat {
    QString ext;
    QString filter;
};

TExportFormat BitmapFormat() { return {QStringLiteral(".bmp"), QStringLiteral("Изображение (*.bmp)")}; }
TExportFormat SvgFormat() { return {QStringLiteral(".svg"), QStringLiteral("Векторный рисунок (*.svg)")}; }

const char* const kSvgMime = "image/svg+xml";

}  // namespace

// Swaps the last extension for ext, or appends ext where there is none: "chart.txt" becomes
// "chart.bmp", "a.b.c" becomes "a.b.bmp", and "my.dir/chart" becomes "my.dir/chart.bmp". A missing
// slash or dot counts as position -1, so for a bare ".name" the test is 0 > 0 and the extension is
// appended. Folders are recognised by "/" alone, the separator Qt uses in paths.
QString ForceFileExtension(const QString& path, const QString& ext) {
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // A dot in a folder's name or the leading dot of a hidden file's name
    // is no extension.
    if (dot > slash + 1) return path.left(dot) + ext;
    return path + ext;
}

// --- TColourPanel ------------------------------------------------------------------

TColourPanel::TColourPanel(QWidget* parent) : QFrame(parent) {
    // Filled with its own colour, not the style's or the parent's.
    setAutoFillBackground(true);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(32, 18);
}

// The palette's Window entry is both what the frame fills itself with and the only place the
// colour is kept. Colour() reads it back from there, so no second copy can drift from what is
// painted.
void TColourPanel::SetColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    update();
}

QColor TColourPanel::Colour() const { return palette().color(QPalette::Window); }

QSize TColourPanel::sizeHint() const { return QSize(40, 20); }

// Counts as a click only when the left button is released inside the panel, so pressing and
// dragging away cancels it, as with an ordinary button.
void TColourPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QFrame::mouseReleaseEvent(event);
}

// --- TFormEnableStat ------------------------------------------------------------

TFormEnableStat::TFormEnableStat(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormEnableStat"));
    setWindowTitle(QStringLiteral("Источник статистики"));
    FormCreate();
}

// Runs once, from the constructor. The statistics window keeps the dialog for its whole life, and
// nothing here resets the widgets on closing, so a choice is still there at the next showing.
void TFormEnableStat::FormCreate() {
    // A single border without the maximize button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* box = new QVBoxLayout(this);

    rgSelDevice = new QGroupBox(QStringLiteral("Устройство"), this);
    rgSelDevice->setObjectName(QStringLiteral("rgSelDevice"));
    rgSelDeviceButtons = new QButtonGroup(rgSelDevice);
    auto* devices = new QVBoxLayout(rgSelDevice);
    const char* const items[] = {
        "Солнечное ЗУ (Тайрен)", "Сетевое ЗУ (Феррант)", "Плата измерений", "Инвертор напряжения (ВК)",
        "Плата индикации",       "Система БМС",          "Стенд ДВЛ-6",
    };
    int id = 0;
    // The ids count up from 0 in list order and are what ItemIndex returns. Inserting or moving a
    // text therefore changes the meaning of the numbers after it.
    for (const char* text : items) {
        auto* radio = new QRadioButton(QString::fromUtf8(text), rgSelDevice);
        radio->setObjectName(QStringLiteral("rgSelDeviceItem%1").arg(id));
        rgSelDeviceButtons->addButton(radio, id++);
        devices->addWidget(radio);
    }
    // Id 6 is the last of the seven texts. With a shorter list button(6) would be null and this
    // call would crash.
    rgSelDeviceButtons->button(6)->setChecked(true);
    rgSelDevice->setEnabled(true);
    box->addWidget(rgSelDevice);

    gbSelValue = new QGroupBox(QStringLiteral("Величины"), this);
    gbSelValue->setObjectName(QStringLiteral("gbSelValue"));
    auto* values = new QVBoxLayout(gbSelValue);
    // The boxes share their index with kSeriesNames, so there may be no more of them than names.
    // Object names count from 1: index 0 is CheckBox1.
    for (int i = 0; i < int(checkBoxes.size()); ++i) {
        const QString name = QString::fromLatin1(TFormStat::kSeriesNames[size_t(i)]);
        // A series without a name is labelled with its number, counted from 1.
        auto* check = new QCheckBox(name.isEmpty() ? QStringLiteral("Серия %1").arg(i + 1) : name, gbSelValue);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        check->setEnabled(false);
        checkBoxes[size_t(i)] = check;
        values->addWidget(check);
    }
    auto* groupButtons = new QHBoxLayout();
    btnEnableAll = new QPushButton(QStringLiteral("Разрешить всё"), gbSelValue);
    btnEnableAll->setObjectName(QStringLiteral("btnEnableAll"));
    btnDisableAll = new QPushButton(QStringLiteral("Запретить всё"), gbSelValue);
    btnDisableAll->setObjectName(QStringLiteral("btnDisableAll"));
    groupButtons->addWidget(btnEnableAll);
    groupButtons->addWidget(btnDisableAll);
    values->addLayout(groupButtons);
    gbSelValue->setEnabled(true);
    box->addWidget(gbSelValue, 1);

    auto* buttons = new QHBoxLayout();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    box->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // At least 232 x 584, more where the texts need it; not resizable.
    setFixedSize(sizeHint().expandedTo(QSize(232, 584)));
}

// The id of the checked radio button, 0 to 6. The group is exclusive and starts with one button
// checked, so the -1 that Qt gives for no selection does not come up in normal use.
int TFormEnableStat::ItemIndex() const { return rgSelDeviceButtons->checkedId(); }

void TFormEnableStat::btnOkClick() { done(QDialog::Accepted); }

void TFormEnableStat::btnCancelClick() { done(QDialog::Rejected); }

// --- TFormStat ----------------------------------------------------------------------

TFormStat::TFormStat(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormStat"));
    setWindowTitle(QStringLiteral("Статистика"));
    FormCreate();
}

TFormStat::~TFormStat() = default;

// The order matters from the chart page on: the status bar is taken from the page, the axes need
// the page, and the colour panels read the series slots after the series have been set up. The
// window's width comes last because it is summed from the finished status bar.
void TFormStat::FormCreate() {
    // --- Menu
    menuStat = new QMenuBar(this);
    menuStat->setObjectName(QStringLiteral("menuStat"));
    setMenuBar(menuStat);
    // The item is a reference to the member pointer, so the helper creates the submenu and fills
    // in the field in one step.
    auto menu = [](QMenu* parent, QMenu*& item, const char* name, const char* caption) {
        item = parent->addMenu(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
    };
    // The lambda between signal and slot drops the checked flag that triggered() carries, since
    // the handlers take no arguments.
    auto action = [this](QMenu* parent, QAction*& item, const char* name, const char* caption, void (TFormStat::*slot)()) {
        item = parent->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    menuStatFile = menuStat->addMenu(QStringLiteral("Файл"));
    menuStatFile->setObjectName(QStringLiteral("menuStatFile"));
    menu(menuStatFile, menuStatFileCopy, "menuStatFileCopy", "Копировать");
    action(menuStatFileCopy, menuStatFileCopyBmp, "menuStatFileCopyBmp", "*.bmp", &TFormStat::menuStatFileCopyBmpClick);
    action(menuStatFileCopy, menuStatFileCopyMeta, "menuStatFileCopyMeta", "*.svg", &TFormStat::menuStatFileCopyMetaClick);
    menu(menuStatFile, menuStatFileSave, "menuStatFileSave", "Сохранить");
    action(menuStatFileSave, menuStatFileSaveBmp, "menuStatFileSaveBmp", "*.bmp", &TFormStat::menuStatFileSaveBmpClick);
    action(menuStatFileSave, menuStatFileSaveFile, "menuStatFileSaveFile", "*.tee", &TFormStat::menuStatFileSaveFileClick);
    action(menuStatFileSave, menuStatFileSaveMeta, "menuStatFileSaveMeta", "*.svg", &TFormStat::menuStatFileSaveMetaClick);
    menu(menuStatFile, menuStatFileLoad, "menuStatFileLoad", "Загрузить");
    action(menuStatFileLoad, menuStatFileLoadFile, "menuStatFileLoadFile", "*.tee", &TFormStat::menuStatFileLoadFileClick);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlStatClient"));
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    // --- Settings panel (left)
    pnlStatSet = new QScrollArea(central);
    pnlStatSet->setObjectName(QStringLiteral("pnlStatSet"));
    pnlStatSet->setWidgetResizable(true);
    pnlStatSet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* set = new QWidget();
    set->setObjectName(QStringLiteral("pnlStatSetInner"));
    auto* setBox = new QVBoxLayout(set);
    auto* scales = new QGridLayout();
    labStatScaleX = new QLabel(QStringLiteral("Масштаб по оси X"), set);
    labStatScaleX->setObjectName(QStringLiteral("labStatScaleX"));
    labStatScaleY = new QLabel(QStringLiteral("Масштаб по оси Y"), set);
    labStatScaleY->setObjectName(QStringLiteral("labStatScaleY"));
    cbStatScaleX = new QComboBox(set);
    cbStatScaleX->setObjectName(QStringLiteral("cbStatScaleX"));
    cbStatScaleY = new QComboBox(set);
    cbStatScaleY->setObjectName(QStringLiteral("cbStatScaleY"));
    scales->addWidget(labStatScaleX, 0, 0);
    scales->addWidget(cbStatScaleX, 0, 1);
    scales->addWidget(labStatScaleY, 1, 0);
    scales->addWidget(cbStatScaleY, 1, 1);
    setBox->addLayout(scales);
    auto* seriesGrid = new QGridLayout();
    // Two groups to a row: index 5 goes to row 2, column 1. The caption counts from 1, the object
    // names from 0.
    for (int i = 0; i < kSeriesCount; ++i) {
        auto* group = new QGroupBox(QStringLiteral("Серия %1").arg(i + 1), set);
        group->setObjectName(QStringLiteral("gbStatSeries%1").arg(i));
        auto* g = new QGridLayout(group);
        g->setContentsMargins(6, 4, 6, 4);
        auto* labSeries = new QLabel(QStringLiteral("Цвет серии"), group);
        labSeries->setObjectName(QStringLiteral("labColorSeries%1").arg(i));
        auto* labText = new QLabel(QStringLiteral("Цвет текста"), group);
        labText->setObjectName(QStringLiteral("labColorText%1").arg(i));
        auto* series = new TColourPanel(group);
        series->setObjectName(QStringLiteral("pnlColorSeries%1").arg(i));
        auto* text = new TColourPanel(group);
        text->setObjectName(QStringLiteral("pnlColorText%1").arg(i));
        g->addWidget(labSeries, 0, 0);
        g->addWidget(series, 0, 1);
        g->addWidget(labText, 1, 0);
        g->addWidget(text, 1, 1);
        gbSeries[size_t(i)] = group;
        pnlColorSeries[size_t(i)] = series;
        pnlColorText[size_t(i)] = text;
        seriesGrid->addWidget(group, i / 2, i % 2);
        // The index is captured by value, because the loop variable is gone by the time a panel is
        // clicked.
        connect(series, &TColourPanel::clicked, this, [this, i] { PickColour(kSeriesColour, i); });
        connect(text, &TColourPanel::clicked, this, [this, i] { PickColour(kTextColour, i); });
    }
    setBox->addLayout(seriesGrid);
    setBox->addStretch(1);
    pnlStatSet->setWidget(set);
    // The horizontal scroll bar is switched off, so the width has to hold the contents, the
    // vertical scroll bar and the frame on both sides. Anything less would cut off the right-hand
    // column with no way to scroll to it.
    pnlStatSet->setFixedWidth(set->sizeHint().width() + pnlStatSet->verticalScrollBar()->sizeHint().width() +
                              2 * pnlStatSet->frameWidth());
    row->addWidget(pnlStatSet);

    // --- Chart panel
    TChartPageDef def;
    def.statusBarName = QStringLiteral("sbStat");
    def.menuName = QStringLiteral("pmenuStat");
    def.colourSeriesName = QStringLiteral("pmenuStatColorSeries");
    def.colourTextName = QStringLiteral("pmenuStatColorText");
    TChartDef chart;
    chart.name = QStringLiteral("chartStat");
    for (const char* name : kSeriesNames) chart.legendTitles << QString::fromLatin1(name);
    chart.defaultMaximum = kStartValueMaximum;
    chart.legendBelow = true;
    def.charts = {chart};
    // The time panel comes first, then one panel for each series in series order.
    def.panels.push_back({kChartPanelTime, 0, 0});
    for (int i = 0; i < kSeriesCount; ++i) def.panels.push_back({kChartPanelSeries, 0, i});
    def.seriesPanelWidth = kStatusPanelWidth;
    // 75 pixels, or what the cursor time needs at this font.
    def.timePanelWidth =
        std::max(kStatusPanelWidth, fontMetrics().horizontalAdvance(QStringLiteral("00") + LocaleTimeSeparator() +
                                                                     QStringLiteral("00.00.000")) + 8);
    // The page leaves its status bar out of its own layout, because the bar is placed below at the
    // full width of the window.
    def.placeStatusBar = false;
    def.panelMenu = false;   // the colours are chosen on the settings panel
    // Nothing adds points to this chart: keep the storage small.
    def.pointsPerSeries = 4096;
    pnlStatChart = new TChartPage(def, central);
    pnlStatChart->setObjectName(QStringLiteral("pnlStatChart"));
    row->addWidget(pnlStatChart, 1);

    // --- Calculation panel (right), empty
    pnlStatCalc = new QFrame(central);
    pnlStatCalc->setObjectName(QStringLiteral("pnlStatCalc"));
    pnlStatCalc->setFrameShape(QFrame::StyledPanel);
    pnlStatCalc->setFixedWidth(kCalcPanelWidth);
    row->addWidget(pnlStatCalc);

    // --- Button panel
    pnlStat = new QFrame(central);
    pnlStat->setObjectName(QStringLiteral("pnlStat"));
    pnlStat->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QHBoxLayout(pnlStat);
    // btnStatRight 8 pixels from the right edge.
    buttons->setContentsMargins(8 - pnlStat->frameWidth(), 4, 8 - pnlStat->frameWidth(), 4);
    auto button = [this](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(QString::fromUtf8(caption), pnlStat);
        b->setObjectName(QString::fromLatin1(name));
    };
    button(btnStatLeft, "btnStatLeft", "<<");
    button(btnParam, "btnParam", "Параметры");
    button(btnAction, "btnAction", "Действие");
    button(BitBtn1, "BitBtn1", "Таймер");
    button(btnStatRight, "btnStatRight", ">>");
    buttons->addWidget(btnStatLeft);
    buttons->addWidget(btnParam);
    buttons->addWidget(btnAction);
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    buttons->addWidget(btnStatRight);
    column->addWidget(pnlStat);
    connect(btnStatLeft, &QPushButton::clicked, this, [this] { btnStatLeftClick(); });
    connect(btnStatRight, &QPushButton::clicked, this, [this] { btnStatRightClick(); });
    connect(btnParam, &QPushButton::clicked, this, [this] { btnParamClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    // --- Status bar: the time panel and one panel per series
    sbStat = pnlStatChart->StatusBar();
    // Moved from the chart page to the central widget, so that the bar runs under the button panel
    // and the side panels too and not just under the chart. The page still supplies its contents.
    sbStat->setParent(central);
    sbStat->setFixedHeight(sbStat->sizeHint().height());
    column->addWidget(sbStat);

    // A timer of its own that does nothing yet; BitBtn1 switches it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // Held by the unique_ptr and also a child of this window. That is no double deletion: the
    // member is destroyed before QObject deletes the children, and a deleted child takes itself
    // off its parent's list.
    formEnableStat_ = std::make_unique<TFormEnableStat>(this);

    // The chart: twelve series, a ten-minute window from now, values 0..1000.
    InitScales();
    pnlStatChart->SetScaleRule([this](int) {
        ApplyScaleX();
        ApplyScaleY();
    });

    // One list fills both boxes, row for row from kStatScaleItems, which the change handlers rely
    // on. Signals are blocked because the first item added already changes the current index.
    for (QComboBox* box : {cbStatScaleX, cbStatScaleY}) {
        const QSignalBlocker block(box);
        for (const TStatScaleItem& item : kStatScaleItems) box->addItem(QString::fromUtf8(item.text), int(item.value));
        box->setCurrentIndex(kStatScaleStartItem);
    }
    connect(cbStatScaleX, &QComboBox::currentIndexChanged, this, [this] { cbStatScaleXChange(); });
    connect(cbStatScaleY, &QComboBox::currentIndexChanged, this, [this] { cbStatScaleYChange(); });

    // The panels copy the colours once here. Later changes reach them through PickColour, which
    // updates chart and panel together.
    const TChartState& state = pnlStatChart->Chart(0);
    for (int i = 0; i < kSeriesCount; ++i) {
        pnlColorSeries[size_t(i)]->SetColour(QColor::fromRgba(state.seriesSlots[size_t(i)].seriesColour));
        pnlColorText[size_t(i)]->SetColour(QColor::fromRgba(state.seriesSlots[size_t(i)].textColour));
    }

    // Hidden explicitly, before the window is first shown: the two arrow buttons toggle on
    // isHidden(), so this sets their starting state as well.
    pnlStatSet->hide();
    pnlStatCalc->hide();
    btnStatLeft->setText(QStringLiteral("<<"));
    btnStatRight->setText(QStringLiteral(">>"));

    // At least 800 x 600, and as wide as the status bar's thirteen panels
    // need (which also gives the legend its two rows), within the screen.
    int panels = 0;
    // With thirteen panels of 75 pixels the sum is 975, and two more make 977, which beats the 800
    // minimum. The screen's available width caps the result, even below 800, so the window never
    // demands more than fits. Without a known screen it stays at 800.
    for (int i = 0; i < sbStat->PanelCount(); ++i) panels += sbStat->PanelWidth(i);
    const QScreen* s = screen();
    const int wide = std::min(std::max(kMinWidth, panels + 2), s ? s->availableGeometry().width() : kMinWidth);
    setMinimumSize(wide, kMinHeight);
    resize(wide, kMinHeight);
}

// Sets up the chart's series and starting axes, so it has to run before anything that reads the
// series count or the slots. The start time is in milliseconds since the epoch, far below 2^53, so
// the conversion to double loses nothing.
void TFormStat::InitScales() {
    pnlStatChart->SetupCharts(double(QDateTime::currentMSecsSinceEpoch()), kTenMinutesMs, kChartFollow, 1000, 1000);
}

// False once closeEvent has removed the series. The scale handlers ask this first, so that a
// choice made after that changes nothing.
bool TFormStat::HasSeries() const { return pnlStatChart->Chart(0).scale.seriesCount > 0; }

// Sets the visible time span from the view's width, so the seconds per pixel stay the same when
// the window is resized. At a width of 600, 100% (1000) gives 600 x 10 / 1000 = 6 s, passed on as
// 6000 ms, and 200% (500) gives 12 s. The fit mark 0 is handled first, which also keeps it out of
// the division.
void TFormStat::ApplyScaleX() {
    TChartState& state = pnlStatChart->State(0);
    if (!state.HasSeries()) return;
    if (state.scale.xScale == 0) {
        // The time axis follows the data at both ends.
        state.bottom.autoMinimum = true;
        state.bottom.autoMaximum = true;
    } else {
        // A view that has no width yet would give an empty span, so the axis keeps its last range
        // until there is one.
        const int width = pnlStatChart->ChartView(0)->width();
        if (width <= 0) return;
        // width x 10 / X scale seconds: with 100% a second per 100 pixels.
        state.ApplyTimeSpan(double(width) * 10.0 / state.scale.xScale * 1000.0);
    }
    // The state is plain data that was changed directly, so the page has to be told, and only
    // after both ends of the axis are set.
    pnlStatChart->Changed(0);
}

// At 100% one pixel stands for one unit of value: a view 400 pixels high shows 0 to 400, and at
// 200% (500) it shows 0 to 800.
void TFormStat::ApplyScaleY() {
    TChartState& state = pnlStatChart->State(0);
    if (!state.HasSeries()) return;
    if (state.scale.yScale == 0) {
        // The minimum stays, the maximum follows the data.
        state.left.autoMinimum = false;
        state.left.autoMaximum = true;
    } else {
        const int height = pnlStatChart->ChartView(0)->height();
        // The whole axis is replaced, not just its maximum. That resets the minimum to 0 and
        // clears both automatic flags, so leaving the fitted mode needs no step of its own.
        state.left = TChartAxis{0.0, double(height) * 1000.0 / state.scale.yScale, false, false};
    }
    pnlStatChart->Changed(0);
}

void TFormStat::cbStatScaleXChange() {
    if (!HasSeries()) return;
    const int item = cbStatScaleX->currentIndex();
    // A combo box reports -1 when nothing is selected. The row is used directly as an index, so
    // both ends are checked.
    if (item < 0 || item >= kStatScaleItemCount) return;
    pnlStatChart->State(0).scale.xScale = kStatScaleItems[size_t(item)].value;
    ApplyScaleX();
}

// Stores the number first and then applies it: ApplyScaleY takes the scale from the state, not
// from the box, so a later resize works with the same value.
void TFormStat::cbStatScaleYChange() {
    if (!HasSeries()) return;
    const int item = cbStatScaleY->currentIndex();
    if (item < 0 || item >= kStatScaleItemCount) return;
    pnlStatChart->State(0).scale.yScale = kStatScaleItems[size_t(item)].value;
    ApplyScaleY();
}

// Lets the page change the colour and then copies the result to the panel on the left. When the
// page returns false, the panels and the status bar are left as they were.
void TFormStat::PickColour(int kind, int series) {
    if (series < 0 || series >= kSeriesCount) return;
    if (series >= pnlStatChart->Chart(0).scale.seriesCount) return;   // the window was closed
    if (!pnlStatChart->PickColour(0, kind, series)) return;
    // Read after the page's PickColour has returned, so the slot already holds the new colour.
    const TChartSeriesSlot& slot = pnlStatChart->Chart(0).seriesSlots[size_t(series)];
    if (kind == kSeriesColour) pnlColorSeries[size_t(series)]->SetColour(QColor::fromRgba(slot.seriesColour));
    else pnlColorText[size_t(series)]->SetColour(QColor::fromRgba(slot.textColour));
    sbStat->update();
}

// isHidden() tells whether the panel itself was hidden, while isVisible() would also be false
// whenever the window is off the screen. The toggle therefore works in either case.
void TFormStat::btnStatLeftClick() {
    const bool show = pnlStatSet->isHidden();
    pnlStatSet->setVisible(show);
    btnStatLeft->setText(show ? QStringLiteral(">>") : QStringLiteral("<<"));
}

// The mirror image of the left button: the arrows are ">>" while the panel is hidden and "<<"
// while it is open.
void TFormStat::btnStatRightClick() {
    const bool show = pnlStatCalc->isHidden();
    pnlStatCalc->setVisible(show);
    btnStatRight->setText(show ? QStringLiteral("<<") : QStringLiteral(">>"));
}

// Restarting uses the interval set in FormCreate and begins a full second afresh.
void TFormStat::BitBtn1Click() {
    if (Timer1->isActive()) Timer1->stop();
    else Timer1->start();
}

void TFormStat::btnParamClick() { ShowModal(*formEnableStat_); }

// Closing only hides the window; the object lives on with an empty chart. From here on HasSeries
// is false and the scale boxes and colour panels have no effect.
void TFormStat::closeEvent(QCloseEvent* event) {
    // The series go for the rest of the run (and Timer1 with them).
    pnlStatChart->RemoveChartSeries(0);
    Timer1->stop();
    QMainWindow::closeEvent(event);
}

// --- Pictures of the chart ---------------------------------------------------------

QImage TFormStat::ChartImage() const {
    // Brings the chart up to date first, so the picture shows the latest state and not the last
    // one painted.
    pnlStatChart->RefreshNow();
    return pnlStatChart->ChartView(0)->grab().toImage();
}

// Draws the visible part of the chart as vectors into memory. The size, the view box and the
// source rectangle are all the viewport's, so one SVG unit is one pixel of the view and nothing is
// scaled.
QByteArray TFormStat::ChartSvg() const {
    pnlStatChart->RefreshNow();
    QChartView* view = pnlStatChart->ChartView(0);
    const QSize size = view->viewport()->size();
    QByteArray data;
    QBuffer buffer(&data);
    // The generator writes to a device that is already open, so this comes before the painter
    // starts.
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(windowTitle());
    // The usual screen resolution of drawings: a viewer shows the chart in
    // its own pixels.
    generator.setResolution(96);
    {
        // The painter has a scope of its own because the generator writes out the document when
        // painting ends. Closing the buffer while the painter still lived would leave the data
        // incomplete.
        QPainter painter(&generator);
        view->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), view->viewport()->rect());
    }
    buffer.close();
    return data;
}

void TFormStat::menuStatFileCopyBmpClick() { QApplication::clipboard()->setImage(ChartImage()); }

void TFormStat::menuStatFileCopyMetaClick() {
    auto* mime = new QMimeData();
    mime->setData(QString::fromLatin1(kSvgMime), ChartSvg());
    // Programs that take no vector drawings paste the bitmap.
    mime->setImageData(ChartImage());
    // One clipboard entry offers both formats and the receiving program picks. The clipboard takes
    // ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TFormStat::menuStatFileSaveBmpClick() { SaveChart(TExport::Bitmap); }

void TFormStat::menuStatFileSaveMetaClick() { SaveChart(TExport::Svg); }

void TFormStat::menuStatFileSaveFileClick() { Ask(kChartFileSaveText, kWarning, kAskOk); }

void TFormStat::menuStatFileLoadFileClick() { Ask(kChartFileLoadText, kWarning, kAskOk); }

// Settles the file name, builds the picture in memory and only then writes it. A cancelled dialog
// or a refused overwrite ends quietly; a failed drawing and a failed write both reach the one
// message at the end.
void TFormStat::SaveChart(TExport format) {
    const TExportFormat f = format == TExport::Bitmap ? BitmapFormat() : SvgFormat();
    // Running from the year down to the second, the names sort by time and seldom collide.
    const QString proposed = FormatDateTimePattern(QDateTime::currentDateTime(), u"yyyymmdd_hhnnss") + f.ext;
    QString chosen;
    // When set, this function takes the place of the file dialog. Like the dialog, it has to
    // return an empty string for a cancelled choice.
    if (chooseSaveFile) {
        chosen = chooseSaveFile(ProgramFolder(), proposed, f.filter);
    } else {
        // The overwrite question is asked below, for the name that is written.
        chosen = QFileDialog::getSaveFileName(this, QString(), ProgramFolder() + QLatin1Char('/') + proposed, f.filter,
                                              nullptr, QFileDialog::DontConfirmOverwrite);
    }
    if (chosen.isEmpty()) return;
    // Done before the existence check, so the question is about the file that will really be
    // replaced: for a typed "chart" that is "chart.bmp".
    const QString path = ForceFileExtension(chosen, f.ext);
    if (QFileInfo::exists(path)) {
        const QString question = QStringLiteral("Файл \"%1\" уже существует.\r\nЗаменить его?").arg(path);
        // Any answer but yes gives up the save before the picture is drawn.
        if (Ask(question, QStringLiteral("Сообщение"), kAskYesNo) != kAnswerYes) return;
    }
    QByteArray data;
    if (format == TExport::Bitmap) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // A failed conversion may leave some bytes behind. Clearing them sends the case to the
        // empty-data branch below instead of writing a broken file.
        if (!ChartImage().save(&buffer, "BMP")) data.clear();
    } else {
        data = ChartSvg();
    }
    QString error;
    // Success returns from inside the condition, so the message below is reached only with an
    // error: either the text set here or the one AtomicWriteFile was given to fill in.
    if (data.isEmpty()) error = QStringLiteral("не удалось построить рисунок графика");
    else if (AtomicWriteFile(path, data, &error)) return;
    Ask(QStringLiteral("Не удалось сохранить файл \"%1\":\r\n%2").arg(path, error), kWarning, kAskOk);
}

}  // namespace kelvora
