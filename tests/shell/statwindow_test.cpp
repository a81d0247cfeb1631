// The statistics window offscreen: its controls, the scale items and what
// they make of the chart's time window and value range, the colour panels
// and the status bar, the cursor read-out, the side panels, the pictures of
// the chart (clipboard, bitmap and SVG files, the chart-file items), closing
// and reopening, and the source-selection dialog.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>


#include <gtest/gtest.h>

#include "shell/statwindow.h"
#include "testutil.h"
#include "ui/ask.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// Drives a statistics window offscreen by its named controls and by mouse events sent straight to
// its widgets. Whatever would wait for a user is replaced by a hook: questions are recorded and
// answered, and the colour picker and the save dialog return what the test put into the fixture. A
// test acts, lets the event loop run through Settle where layout or drawing has to catch up, and
// then compares the chart page's records with what the Qt chart, the status bar or the files show.
// The hooks are installed before the window is shown and the global ones are removed after each
// test.
struct TAsked {
    QString text;
    QString caption;
    TAskButtons buttons;
};

// The hooks capture this fixture and share its fields: a test sets answer, pickerColour or chosen
// before it triggers an action and reads asked, pickerInitial or the dialog fields after it. The
// recordings are not cleared between the cases of a loop, so the loops that count them clear them
// themselves.
class StatWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        SetAsk([this](const QString& text, const QString& caption, TAskButtons buttons) {
            asked.push_back({text, caption, buttons});
            // Only a yes/no question gets the answer the test has set. Anything else is a plain
            // message and is confirmed with OK.
            return buttons == kAskYesNo ? answer : int(kAnswerOk);
        });
        form = std::make_unique<TFormStat>();
        form->ChartPage()->SetRefreshInterval(0);
        // An invalid pickerColour, which is the default, plays a cancelled picker: the colour
        // offered is recorded, false is returned and the output stays untouched.
        form->ChartPage()->SetColourPicker([this](const QColor& initial, QColor& chosen) {
            pickerInitial.push_back(initial);
            if (!pickerColour.isValid()) return false;
            // The parameter `chosen` is a colour and hides the field of the same name, which is
            // the path that the save dialog returns.
            chosen = pickerColour;
            return true;
        });
        // Returns the path in `chosen`; an empty one is a cancelled dialog. The arguments are
        // kept, so that a test can check the folder, the proposed name and the filter.
        form->chooseSaveFile = [this](const QString& dir, const QString& proposed, const QString& filter) {
            dialogFolder = dir;
            dialogProposed = proposed;
            dialogFilter = filter;
            ++dialogs;
            return chosen;
        };
        // Larger than the least size of 800 x 600. Settle then lets the layout take effect before
        // a test measures the panels.
        form->resize(1000, 700);
        form->show();
        Settle();
    }
    // Both hooks are global and may capture the fixture or a test's local variables. Clearing them
    // here also covers a test that an ASSERT ended early.
    void TearDown() override {
        SetAsk({});
        SetShowModal({});
    }
    // Runs the event loop for a moment, so that resizes, layouts and repaints that Qt delivers
    // later have happened before a test looks at them.
    void Settle() { test::SpinFor(30ms); }

    // Looks up any QObject by its name, so actions and timers are found as well as widgets. A miss
    // is recorded as a failure and null is returned.
    template <class T>
    T* Find(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QChartView* Chart() const { return Find<QChartView>("chartStat"); }
    const TChartState& State() const { return form->ChartPage()->Chart(0); }
    // The time axis counts milliseconds since the epoch. VisibleX gives the ends actually shown,
    // also while the axis follows the data.
    double SpanMs() const {
        double x0 = 0, x1 = 0;
        State().VisibleX(x0, x1);
        return x1 - x0;
    }
    // Sends press and release directly to the widget, at its middle, so neither the real pointer
    // nor the window's activation matters. The release names no button as still held, as Qt
    // reports it. The widget must already have its laid-out size.
    void Click(QWidget* w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
        Settle();
    }
    // A chart view is a scroll area, which takes its mouse events through its viewport, so the
    // move is sent there. It does not settle: the tests read the panel texts straight after it.
    void MoveOverChart(int x, int y) {
        QWidget* viewport = Chart()->viewport();
        const QPointF at(x, y);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // The colour of the status bar at x, halfway down.
    QColor StatusBarPixel(int x) const {
        auto* bar = Find<TChartStatusBar>("sbStat");
        return QColor(bar->grab().toImage().pixel(x, bar->height() - 3));
    }
    void Trigger(const char* action) { Find<QAction>(action)->trigger(); }

    // Declared before env, which is initialised with its path, and before form. Members are
    // destroyed in reverse order, so the window is gone before the environment is restored and the
    // folder is removed.
    QTemporaryDir folder;
    test::EnvGuard env{folder.path()};
    std::unique_ptr<TFormStat> form;
    std::vector<TAsked> asked;
    int answer = kAnswerYes;
    std::vector<QColor> pickerInitial;
    QColor pickerColour;
    QString chosen;
    QString dialogFolder, dialogProposed, dialogFilter;
    int dialogs = 0;
};

TEST_F(StatWindowTest, ControlsAreNamedAndTheChartHasTwelveSeries) {
    EXPECT_EQ(form->objectName(), "FormStat");
    EXPECT_EQ(Find<QComboBox>("cbStatScaleX")->parent(), Find<QComboBox>("cbStatScaleY")->parent());
    EXPECT_EQ(Find<QLabel>("labStatScaleX")->text(), "Масштаб по оси X");
    EXPECT_EQ(Find<QLabel>("labStatScaleY")->text(), "Масштаб по оси Y");
    for (int i = 0; i < 12; ++i) {
        auto* group = Find<QGroupBox>(QStringLiteral("gbStatSeries%1").arg(i).toLatin1().constData());
        EXPECT_EQ(group->title(), QStringLiteral("Серия %1").arg(i + 1));
        EXPECT_NE(group->findChild<TColourPanel*>(QStringLiteral("pnlColorSeries%1").arg(i)), nullptr) << i;
        EXPECT_NE(group->findChild<TColourPanel*>(QStringLiteral("pnlColorText%1").arg(i)), nullptr) << i;
        // findChildren returns the labels in the order of creation, so the comparison checks their
        // order as well as their texts.
        QStringList labels;
        for (QLabel* l : group->findChildren<QLabel*>()) labels << l->text();
        EXPECT_EQ(labels, QStringList({"Цвет серии", "Цвет текста"})) << i;
    }
    for (const char* name : {"pnlStatSet", "pnlStatChart", "pnlStatCalc", "pnlStat"})
        EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // Both side panels start closed. isHidden tells this from the panels themselves, whatever the
    // state of their parents.
    EXPECT_TRUE(Find<QWidget>("pnlStatSet")->isHidden());
    EXPECT_TRUE(Find<QWidget>("pnlStatCalc")->isHidden());
    EXPECT_EQ(Find<QPushButton>("btnStatLeft")->text(), "<<");
    EXPECT_EQ(Find<QPushButton>("btnStatRight")->text(), ">>");
    for (const char* name : {"btnParam", "btnAction", "BitBtn1"}) EXPECT_NE(Find<QPushButton>(name), nullptr);
    auto* timer = Find<QTimer>("Timer1");
    EXPECT_FALSE(timer->isActive());
    // The button toggles the timer. The second click matters beyond the check: the rest of the
    // test runs with the timer stopped.
    Find<QPushButton>("BitBtn1")->click();
    EXPECT_TRUE(timer->isActive());
    Find<QPushButton>("BitBtn1")->click();
    EXPECT_FALSE(timer->isActive());

    // The menu.
    auto* bar = Find<QMenuBar>("menuStat");
    EXPECT_EQ(form->menuBar(), bar);
    struct TItem { const char* name; const char* caption; };
    const TItem menus[] = {{"menuStatFile", "Файл"}, {"menuStatFileCopy", "Копировать"},
                           {"menuStatFileSave", "Сохранить"}, {"menuStatFileLoad", "Загрузить"}};
    for (const TItem& m : menus) EXPECT_EQ(Find<QMenu>(m.name)->title(), QString::fromUtf8(m.caption)) << m.name;
    const TItem actions[] = {{"menuStatFileCopyBmp", "*.bmp"}, {"menuStatFileCopyMeta", "*.svg"},
                             {"menuStatFileSaveBmp", "*.bmp"}, {"menuStatFileSaveFile", "*.tee"},
                             {"menuStatFileSaveMeta", "*.svg"}, {"menuStatFileLoadFile", "*.tee"}};
    for (const TItem& a : actions) EXPECT_EQ(Find<QAction>(a.name)->text(), QString::fromUtf8(a.caption)) << a.name;

    // Twelve series, pen width 2, titled in this order; the legend below.
    const auto series = Chart()->chart()->series();
    // The loops below index the series, so a wrong count has to end the test here.
    ASSERT_EQ(series.size(), 12);
    // The last two series have no title, but they exist and have their colours and status bar
    // panels like the others.
    const char* names[] = {"DC_Voltage", "DC_Current", "DC_Power",       "AC_Voltage",     "AC_Current", "AC_Power",
                           "AC_Harmonic", "AC_Freq",   "AC_PowerFactor", "AC_CrestFactor", "",           ""};
    for (int i = 0; i < 12; ++i) {
        auto* line = qobject_cast<QLineSeries*>(series[i]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->name(), QString::fromLatin1(names[i])) << i;
        EXPECT_EQ(line->pen().width(), 2) << i;
    }
    EXPECT_TRUE(Chart()->chart()->title().isEmpty());
    EXPECT_TRUE(Chart()->chart()->legend()->isVisible());
    // Below the plot, inside the chart.
    EXPECT_GE(Chart()->chart()->legend()->geometry().top(), Chart()->chart()->plotArea().bottom());
    EXPECT_LE(Chart()->chart()->legend()->geometry().bottom(), Chart()->height());
    EXPECT_EQ(Chart()->chart()->margins().right(), 15);
    EXPECT_EQ(Chart()->chart()->margins().top(), 10);

    // The records: flags 1, 12 series, both scales 1000; slot i: 0xC000, 0, 0, i
    // and the colours of the chart.
    EXPECT_EQ(State().scale.flags, 1);
    EXPECT_EQ(State().scale.seriesCount, 12);
    EXPECT_EQ(State().scale.xScale, 1000);
    EXPECT_EQ(State().scale.yScale, 1000);
    ASSERT_EQ(State().seriesSlots.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const TChartSeriesSlot& slot = State().seriesSlots[size_t(i)];
        EXPECT_EQ(slot.flags, 0xC000) << i;
        EXPECT_EQ(slot.word1, 0) << i;
        EXPECT_EQ(slot.word2, 0) << i;
        EXPECT_EQ(slot.index, i) << i;
        // A series colour lives in three places: the record, the drawn line and the colour panel.
        // They have to agree from the start, because a click on the panel offers the recorded
        // colour.
        EXPECT_EQ(QColor::fromRgba(slot.seriesColour), qobject_cast<QLineSeries*>(series[i])->color()) << i;
        EXPECT_EQ(Find<TColourPanel>(QStringLiteral("pnlColorSeries%1").arg(i).toLatin1().constData())->Colour(),
                  QColor::fromRgba(slot.seriesColour));
        EXPECT_EQ(Find<TColourPanel>(QStringLiteral("pnlColorText%1").arg(i).toLatin1().constData())->Colour(),
                  QColor::fromRgba(slot.textColour));
    }

    // The status bar: thirteen panels of 75 pixels.
    auto* sb = Find<TChartStatusBar>("sbStat");
    // Panel 0 holds the cursor time and panels 1 to 12 the values of series 0 to 11, so series i
    // belongs to panel i + 1.
    ASSERT_EQ(sb->PanelCount(), 13);
    // The time panel is wider where the cursor time needs it at this font.
    EXPECT_GE(sb->PanelWidth(0), 75);
    // The width of panel 0 depends on the font. Code that looks for another panel has to start
    // from PanelWidth(0) and not from 75.
    EXPECT_GE(sb->PanelWidth(0), sb->fontMetrics().horizontalAdvance(QStringLiteral("00:00.00.000")) + 2);
    for (int p = 1; p < 13; ++p) EXPECT_EQ(sb->PanelWidth(p), 75) << p;
    // Below the button panel, at the window's bottom.
    EXPECT_GE(sb->mapTo(form.get(), QPoint(0, 0)).y(),
              Find<QWidget>("pnlStat")->mapTo(form.get(), QPoint(0, Find<QWidget>("pnlStat")->height())).y());
}

TEST_F(StatWindowTest, ScaleBoxesHoldTheThirteenItems) {
    struct TItem { const char* text; int value; };
    // The value is 100000 divided by the percentage: 10000% gives 10, 100% gives 1000, 300% gives
    // 333 without the fraction. A larger percentage is therefore a smaller scale value. The 0 of
    // the last item is no divisor but stands for the whole screen.
    const TItem items[] = {{"10000%", 10}, {"4000%", 25},   {"2000%", 50}, {"1000%", 100},
                           {"500%", 200},  {"400%", 250},   {"300%", 333}, {"200%", 500},
                           {"100%", 1000}, {"50%", 2000},   {"25%", 4000}, {"10%", 10000},
                           {"во весь экран", 0}};
    for (const char* name : {"cbStatScaleX", "cbStatScaleY"}) {
        auto* box = Find<QComboBox>(name);
        ASSERT_EQ(box->count(), 13) << name;
        EXPECT_EQ(box->currentIndex(), 8) << name;
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(box->itemText(i), QString::fromUtf8(items[i].text)) << name << " " << i;
            EXPECT_EQ(box->itemData(i).toInt(), items[i].value) << name << " " << i;
        }
    }
}

// The time window spans chart width x 10 / X scale seconds, the value axis
// runs from 0 to chart height x 1000 / Y scale.
TEST_F(StatWindowTest, ScalesSizeTheAxesFromTheChartSize) {
    auto* x = Find<QComboBox>("cbStatScaleX");
    auto* y = Find<QComboBox>("cbStatScaleY");
    // For 700 x 400 at 10% the scale value is 10000: 700 x 10 / 10000 = 0.7 seconds and 400 x 1000
    // / 10000 = 40. At 300% a width of 500 gives 5000 / 333 = 15.015 seconds, which shows that the
    // cut value 333 is used and not a third.
    struct TCase { int width, height, item; double spanSeconds, yMaximum; };
    const TCase cases[] = {
        {700, 400, 8, 7.0, 400.0},          // 100%
        {700, 400, 0, 700.0, 40000.0},      // 10000%
        {700, 400, 11, 0.7, 40.0},          // 10%
        {500, 300, 6, 15.015015, 900.9009}, // 300%: scale 333
        {1000, 500, 3, 100.0, 5000.0},      // 1000%
    };
    for (const TCase& c : cases) {
        // Back to 100% before the resize, so that a case does not start from the scale of the one
        // before. For item 8 the selection below changes nothing, and the axes come from the
        // resize alone.
        x->setCurrentIndex(8);
        y->setCurrentIndex(8);
        Chart()->resize(c.width, c.height);
        Settle();
        // The expected span rests on this width, so the test stops if the layout did not leave the
        // chart at the size it was given.
        ASSERT_EQ(Chart()->width(), c.width);
        // Read after the resize and before the scale changes: this is the edge that has to stay.
        const double left = State().bottom.minimum;
        x->setCurrentIndex(c.item);
        y->setCurrentIndex(c.item);
        // Times since the epoch are above 10^12 milliseconds, where neighbouring doubles lie about
        // 0.0002 apart. The difference of two such values is not exact, hence the tolerance.
        EXPECT_NEAR(SpanMs(), c.spanSeconds * 1000.0, 0.01) << c.item;
        // No data: the window keeps its left edge.
        EXPECT_DOUBLE_EQ(State().bottom.minimum, left) << c.item;
        EXPECT_FALSE(State().bottom.autoMinimum || State().bottom.autoMaximum);
        EXPECT_DOUBLE_EQ(State().left.minimum, 0.0) << c.item;
        EXPECT_NEAR(State().left.maximum, c.yMaximum, 0.001) << c.item;
        EXPECT_FALSE(State().left.autoMinimum || State().left.autoMaximum);
    }
    // A resize of the chart sizes both axes again.
    x->setCurrentIndex(8);
    y->setCurrentIndex(8);
    Chart()->resize(600, 350);
    Settle();
    // 600 x 10 / 1000 = 6 seconds for the width, 350 x 1000 / 1000 = 350 for the height.
    EXPECT_NEAR(SpanMs(), 6000.0, 0.01);
    EXPECT_NEAR(State().left.maximum, 350.0, 0.001);
}

TEST_F(StatWindowTest, FullScreenLetsEitherAxisFollowTheData) {
    auto* x = Find<QComboBox>("cbStatScaleX");
    auto* y = Find<QComboBox>("cbStatScaleY");
    Chart()->resize(700, 400);
    Settle();
    // Some points, as a source would add them.
    const double t0 = State().bottom.minimum + 1000.0;
    TChartPage* page = form->ChartPage();
    // The extremes are spread over two series: the largest value is in series 0 and the newest
    // time in series 3. An axis that followed one series only would fail below.
    page->AddPoint(0, 0, t0, 120.0);
    page->AddPoint(0, 0, t0 + 30000.0, 180.0);
    page->AddPoint(0, 3, t0 + 60000.0, 150.0);

    // Item 12 is the whole screen. On the time axis it frees both ends, so the window runs exactly
    // from the first point to the last.
    x->setCurrentIndex(12);
    EXPECT_TRUE(State().bottom.autoMinimum);
    EXPECT_TRUE(State().bottom.autoMaximum);
    double x0 = 0, x1 = 0;
    State().VisibleX(x0, x1);
    EXPECT_DOUBLE_EQ(x0, t0);
    EXPECT_DOUBLE_EQ(x1, t0 + 60000.0);

    y->setCurrentIndex(12);
    // The value axis differs from the time axis here: only its maximum is freed, and the minimum
    // stays fixed.
    EXPECT_FALSE(State().left.autoMinimum);
    EXPECT_TRUE(State().left.autoMaximum);
    double y0 = 0, y1 = 0;
    State().VisibleY(y0, y1);
    EXPECT_DOUBLE_EQ(y0, 0.0);     // the minimum stays
    EXPECT_DOUBLE_EQ(y1, 180.0);   // the maximum follows the data

    // Back to 100%: 7 seconds ending at the newest point, values 0..400.
    x->setCurrentIndex(8);
    y->setCurrentIndex(8);
    State().VisibleX(x0, x1);
    // With data present the window is anchored at its right end, at the newest point, and no
    // longer at its left edge: it runs from t0 + 53000 to t0 + 60000.
    EXPECT_DOUBLE_EQ(x1, t0 + 60000.0);
    EXPECT_NEAR(x1 - x0, 7000.0, 0.01);
    EXPECT_DOUBLE_EQ(State().left.maximum, 400.0);
}

// "во весь экран" on the value axis: a larger value that arrives afterwards
// lifts the maximum (also above the chart's usual range), the minimum stays;
// the drawn axis follows too. With the time axis at 100% or following the data.
TEST_F(StatWindowTest, FullScreenValuesFollowALargerValueThatArrivesLater) {
    auto* x = Find<QComboBox>("cbStatScaleX");
    auto* y = Find<QComboBox>("cbStatScaleY");
    Chart()->resize(700, 400);
    Settle();
    TChartPage* page = form->ChartPage();
    // Goes on rising through both passes, so a new point is later than the ones already there.
    double t = State().bottom.minimum + 1000.0;
    page->AddPoint(0, 0, t, 120.0);
    page->AddPoint(0, 0, t + 500.0, 180.0);
    t += 500.0;
    // First with the time axis following the data, then with a fixed window of 7 seconds. The
    // points of a pass are 500 milliseconds apart, so the newest ones lie well within that
    // window's length.
    for (const int xItem : {12, 8}) {
        SCOPED_TRACE(xItem);
        // The first pass adds 400, 2500 and 7300, the second 40000, 250000 and 730000. A value is
        // thus larger than those before it, starting with the 180 above, and has to lift the
        // maximum.
        const double scale = xItem == 12 ? 10.0 : 1000.0;   // above every value of the pass before
        x->setCurrentIndex(xItem);
        // By way of 100%, because in the second pass the box already stands on item 12 and
        // selecting it again would change nothing.
        y->setCurrentIndex(8);
        y->setCurrentIndex(12);
        const double minimum = State().left.minimum;
        double y0 = 0, y1 = 0;
        for (const double value : {40.0 * scale, 250.0 * scale, 730.0 * scale}) {
            t += 500.0;
            page->AddPoint(0, 2, t, value);
            Settle();
            State().VisibleY(y0, y1);
            EXPECT_DOUBLE_EQ(y0, minimum) << value;
            EXPECT_DOUBLE_EQ(y1, value) << value;
            // The chart page's record and the Qt axis are separate. The Settle above gives the
            // drawn axis time to catch up before the two are compared.
            const auto axes = Chart()->chart()->axes(Qt::Vertical);
            ASSERT_FALSE(axes.isEmpty());
            auto* axis = qobject_cast<QValueAxis*>(axes.first());
            ASSERT_NE(axis, nullptr);
            EXPECT_DOUBLE_EQ(axis->min(), minimum) << value;
            EXPECT_DOUBLE_EQ(axis->max(), value) << value;
        }
    }
}

TEST_F(StatWindowTest, ColourPanelsColourTheSeriesAndTheStatusBar) {
    // Opens the left side panel and lets it be laid out, so that the colour panels have their size
    // when Click aims at their middle.
    Find<QPushButton>("btnStatLeft")->click();
    Settle();
    struct TCase { int series; bool text; QColor colour; bool confirm; };
    // Series 3 gets both colours, because the status bar check at the end needs a known background
    // and a known text colour in one panel. The cancelled cases use series 0, which keeps its own
    // colours.
    const TCase cases[] = {
        {3, false, QColor(200, 10, 30), true},
        {3, true, QColor(250, 240, 20), true},
        {11, false, QColor(10, 120, 10), true},
        {0, false, QColor(1, 2, 3), false},   // cancelled
        {0, true, QColor(4, 5, 6), false},
    };
    for (const TCase& c : cases) {
        const QString name = QString::fromLatin1(c.text ? "pnlColorText%1" : "pnlColorSeries%1").arg(c.series);
        auto* panel = Find<TColourPanel>(name.toLatin1().constData());
        // A copy and not a reference: State() shows the live records, which the click is about to
        // change.
        const TChartSeriesSlot before = State().seriesSlots[size_t(c.series)];
        const QColor old = QColor::fromRgba(c.text ? before.textColour : before.seriesColour);
        pickerInitial.clear();
        pickerColour = c.confirm ? c.colour : QColor();
        Click(panel);
        // One click opens the picker exactly once, and the picker has to start from the present
        // colour.
        ASSERT_EQ(pickerInitial.size(), 1u) << name.toStdString();
        EXPECT_EQ(pickerInitial[0], old) << name.toStdString();
        const QColor expect = c.confirm ? c.colour : old;
        const TChartSeriesSlot& slot = State().seriesSlots[size_t(c.series)];
        EXPECT_EQ(panel->Colour(), expect) << name.toStdString();
        auto* line = qobject_cast<QLineSeries*>(Chart()->chart()->series()[c.series]);
        // The two colours are independent: setting one must leave the other as it was. Only the
        // series colour goes on to the drawn line and the legend.
        if (c.text) {
            EXPECT_EQ(QColor::fromRgba(slot.textColour), expect);
            EXPECT_EQ(slot.seriesColour, before.seriesColour);
        } else {
            EXPECT_EQ(QColor::fromRgba(slot.seriesColour), expect);
            EXPECT_EQ(line->color(), expect);
            EXPECT_EQ(slot.textColour, before.textColour);
            // The legend writes the title in the series' colour.
            const auto markers = Chart()->chart()->legend()->markers(line);
            ASSERT_EQ(markers.size(), 1);
            EXPECT_EQ(markers[0]->labelBrush().color(), expect);
        }
    }
    // Panel 4 of the status bar (series 3) in its new colours: the background
    // at its right end, the text's colour somewhere in it once it has text.
    const int first = Find<TChartStatusBar>("sbStat")->PanelWidth(0);   // left of panel 1
    // Panel 4 begins at first + 225. Column 72 of its 75 lies near the right end, beyond the text,
    // so the pixel shows the plain background. Series 11 is found in the same way in panel 12.
    EXPECT_EQ(StatusBarPixel(first + 3 * 75 + 72), QColor(200, 10, 30));
    EXPECT_EQ(StatusBarPixel(first + 11 * 75 + 72), QColor(10, 120, 10));
    // The panels stay empty until the pointer has been over the chart. Without this move there
    // would be no text whose colour could be looked for.
    MoveOverChart(Chart()->width() / 2, Chart()->height() / 2);
    const QImage bar = Find<TChartStatusBar>("sbStat")->grab().toImage();
    EXPECT_EQ(form->ChartPage()->PanelText(4), "Нет");
    // The text in its colour: the pixel nearest to it is much nearer than the background.
    int nearest = 1 << 30;
    // Smoothed glyphs may have no pixel in the exact text colour, so the nearest one is taken, by
    // the sum of the three channel differences. The background (200, 10, 30) is 50 + 230 + 10 =
    // 290 away from the text colour (250, 240, 20), so a distance below 120 can only come from
    // text.
    for (int px = first + 3 * 75; px < first + 4 * 75; ++px) {
        for (int py = 0; py < bar.height(); ++py) {
            const QColor p(bar.pixel(px, py));
            const int d = std::abs(p.red() - 250) + std::abs(p.green() - 240) + std::abs(p.blue() - 20);
            nearest = std::min(nearest, d);
        }
    }
    EXPECT_LT(nearest, 120);
}

TEST_F(StatWindowTest, CursorShowsTheTimeAndNoValueOverTheEmptyChart) {
    auto* sb = Find<TChartStatusBar>("sbStat");
    ASSERT_NE(sb, nullptr);
    TChartPage* page = form->ChartPage();
    // Nothing is read out before the pointer has moved over the chart.
    for (int p = 0; p < 13; ++p) EXPECT_TRUE(page->PanelText(p).isEmpty()) << p;
    MoveOverChart(Chart()->width() / 2, Chart()->height() / 2);
    const QString time = page->PanelText(0);
    // Hours and minutes are parted by a colon, the rest by dots, as in 12:34.56.789. The fixed
    // width also lets the times be compared as strings below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d\\.\\d\\d\\d$")).match(time).hasMatch())
        << time.toStdString();
    // The time lies in the window shown.
    double x0 = 0, x1 = 0;
    State().VisibleX(x0, x1);
    const QString low = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(x0))).toString(QStringLiteral("HH:mm.ss.zzz"));
    const QString high = QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(x1))).toString(QStringLiteral("HH:mm.ss.zzz"));
    // The texts carry no date. A window that runs over midnight has a lower end that reads later
    // than its upper end, and the comparison is left out then.
    if (low < high) {
        EXPECT_GE(time, low);
        EXPECT_LE(time, high);
    }
    for (int p = 1; p <= 12; ++p) EXPECT_EQ(page->PanelText(p), "Нет") << p;
    // The chart takes the focus when the pointer enters it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), Chart()->mapToGlobal(QPointF(5, 5)));
    // The event is made by hand, because offscreen no real pointer enters the chart.
    QApplication::sendEvent(Chart(), &enter);
    // Asks the window for its own focus widget, which does not depend on the window being the
    // active one.
    EXPECT_EQ(form->focusWidget(), Chart());
}

TEST_F(StatWindowTest, SidePanelsOpenAndCloseWithTheirCaptions) {
    auto* set = Find<QWidget>("pnlStatSet");
    auto* calc = Find<QWidget>("pnlStatCalc");
    auto* chartPanel = Find<QWidget>("pnlStatChart");
    auto* left = Find<QPushButton>("btnStatLeft");
    auto* right = Find<QPushButton>("btnStatRight");
    // The width with both side panels closed. The later widths have to add up to it, so the panels
    // take their space from the chart and leave no gap.
    const int fullWidth = chartPanel->width();
    EXPECT_EQ(chartPanel->x(), 0);

    left->click();
    Settle();
    EXPECT_TRUE(set->isVisible());
    EXPECT_EQ(left->text(), ">>");
    EXPECT_EQ(set->x(), 0);
    EXPECT_EQ(chartPanel->x(), set->width());
    EXPECT_EQ(chartPanel->width(), fullWidth - set->width());

    right->click();
    Settle();
    EXPECT_TRUE(calc->isVisible());
    EXPECT_EQ(right->text(), "<<");
    // QRect::right() is the last column inside the rectangle, x + width - 1, hence the 1 taken
    // off.
    EXPECT_EQ(calc->geometry().right(), form->centralWidget()->width() - 1);
    EXPECT_EQ(chartPanel->width(), fullWidth - set->width() - calc->width());
    // The side panels and the chart panel are equally high, above the button panel.
    EXPECT_EQ(set->height(), chartPanel->height());
    EXPECT_EQ(calc->height(), chartPanel->height());

    // Both panels are closed in one go, before the layout runs, and the chart panel must get back
    // exactly the width it had.
    left->click();
    right->click();
    Settle();
    EXPECT_FALSE(set->isVisible());
    EXPECT_FALSE(calc->isVisible());
    EXPECT_EQ(left->text(), "<<");
    EXPECT_EQ(right->text(), ">>");
    EXPECT_EQ(chartPanel->width(), fullWidth);
    // The chart 8 pixels narrower and lower than its panel; btnStatRight 8
    // pixels from the right edge.
    EXPECT_EQ(Chart()->width(), chartPanel->width() - 8);
    EXPECT_EQ(Chart()->height(), chartPanel->height() - 8);
    // right() + 1 is the first column after the button, so this is the free space between it and
    // the panel's edge.
    EXPECT_EQ(Find<QWidget>("pnlStat")->width() - right->geometry().right() - 1, 8);
}

TEST_F(StatWindowTest, WindowIsAtLeast800By600) {
    EXPECT_GE(form->minimumWidth(), 800);
    EXPECT_GE(form->minimumHeight(), 600);
    // Asks for less than the minimum. Qt holds the window at its minimum size.
    form->resize(300, 200);
    Settle();
    EXPECT_GE(form->width(), 800);
    EXPECT_GE(form->height(), 600);
    // With the settings panel open everything still fits in the least size.
    Find<QPushButton>("btnStatLeft")->click();
    Find<QPushButton>("btnStatRight")->click();
    form->resize(800, 600);
    Settle();
    EXPECT_GE(Chart()->width(), 100);
    // With both side panels open the contents may ask for at most 1280 x 720, so that the window
    // still fits on a screen of that size.
    EXPECT_LE(form->minimumSizeHint().width(), 1280);
    EXPECT_LE(form->minimumSizeHint().height(), 720);
}

TEST(StatFileName, ExtensionIsForcedToTheFormats) {
    struct TCase { const char* chosen; const char* ext; const char* written; };
    // Only the last extension is replaced: chart.tar.gz becomes chart.tar.svg. A dot in a folder
    // name does not count, a leading dot belongs to the name, a trailing dot is not doubled, and
    // .BMP is written in lower case.
    const TCase cases[] = {
        {"/tmp/a/chart.txt", ".bmp", "/tmp/a/chart.bmp"},
        {"/tmp/a/chart", ".bmp", "/tmp/a/chart.bmp"},
        {"/tmp/a/chart.bmp", ".bmp", "/tmp/a/chart.bmp"},
        {"/tmp/a/chart.BMP", ".bmp", "/tmp/a/chart.bmp"},
        {"/tmp/a/chart.bmp", ".svg", "/tmp/a/chart.svg"},
        {"/tmp/a/chart.tar.gz", ".svg", "/tmp/a/chart.tar.svg"},
        {"/tmp/a.b/chart", ".svg", "/tmp/a.b/chart.svg"},
        {"/tmp/a/.chart", ".bmp", "/tmp/a/.chart.bmp"},
        {"/tmp/a/chart.", ".bmp", "/tmp/a/chart.bmp"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ForceFileExtension(QString::fromUtf8(c.chosen), QString::fromUtf8(c.ext)), QString::fromUtf8(c.written))
            << c.chosen;
}

TEST_F(StatWindowTest, BitmapAndSvgAreSavedUnderTheFormatsExtension) {
    // `typed` is what the dialog returns and `written` the file that has to appear. The typed
    // names have a foreign extension or none, so the files prove that the format sets the
    // extension.
    struct TCase { const char* action; const char* typed; const char* written; const char* filter; const char* format; };
    const TCase cases[] = {
        {"menuStatFileSaveBmp", "chart.txt", "chart.bmp", "Изображение (*.bmp)", "bmp"},
        {"menuStatFileSaveMeta", "drawing.txt", "drawing.svg", "Векторный рисунок (*.svg)", "svg"},
        {"menuStatFileSaveBmp", "plain", "plain.bmp", "Изображение (*.bmp)", "bmp"},
    };
    const QSize size = Chart()->size();
    for (const TCase& c : cases) {
        dialogs = 0;
        asked.clear();
        chosen = QDir(folder.path()).filePath(QString::fromUtf8(c.typed));
        Trigger(c.action);
        ASSERT_EQ(dialogs, 1) << c.action;
        EXPECT_EQ(dialogFolder, folder.path());
        const QString ext = QStringLiteral(".") + QString::fromLatin1(c.format);
        // Eight digits, an underscore and six digits, then the extension. The backslash at the end
        // of the literal escapes the dot that ext begins with.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\") + ext + QStringLiteral("$"))
                        .match(dialogProposed)
                        .hasMatch())
            << dialogProposed.toStdString();
        EXPECT_EQ(dialogFilter, QString::fromUtf8(c.filter));
        // The streamed text is evaluated only when the check fails, so asked[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(asked.empty()) << asked[0].text.toStdString();
        const QString written = QDir(folder.path()).filePath(QString::fromUtf8(c.written));
        // The file must not appear under the name as typed, neither instead of the right one nor
        // beside it.
        if (QString::fromUtf8(c.typed) != QString::fromUtf8(c.written)) {
            EXPECT_FALSE(QFileInfo::exists(chosen)) << c.typed;
        }
        QImageReader reader(written);
        // The reader has to recognise the format itself. This comes before the picture is read, so
        // a wrong format shows up under its own name.
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.written;
        if (ext == ".svg") {
            // Drawn in the chart's pixels; readers scale it by their resolution.
            const QByteArray svg = test::ReadAll(written);
            EXPECT_TRUE(svg.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(size.width()).arg(size.height()).toLatin1()))
                << svg.left(600).toStdString();
            // Has to be set before the read. With it the drawing comes out in the chart's pixels
            // and the size check below holds for both formats.
            reader.setScaledSize(size);
        }
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.written << " " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), size) << c.written;
    }
    // Nothing else in the folder: no temporary files left.
    EXPECT_EQ(test::Entries(folder.path()), QStringList({"chart.bmp", "drawing.svg", "plain.bmp"}));
}

TEST_F(StatWindowTest, AnExistingFileIsReplacedOnlyAfterTheQuestion) {
    const QString old = QDir(folder.path()).filePath(QStringLiteral("old.bmp"));
    // Not a picture, so the bytes alone tell whether the file was replaced.
    test::WriteRaw(old, "keep");
    struct TCase { const char* typed; int answer; bool replaced; };
    // The refusals come first, because they leave the file as it is for the next case. The
    // confirmed case overwrites it and has to be the last.
    const TCase cases[] = {
        {"old.txt", kAnswerNo, false},   // the user chose another name: asked
        {"old.bmp", kAnswerNo, false},   // the user chose this one: asked as well
        {"old.txt", kAnswerYes, true},
    };
    for (const TCase& c : cases) {
        asked.clear();
        answer = c.answer;
        chosen = QDir(folder.path()).filePath(QString::fromUtf8(c.typed));
        Trigger("menuStatFileSaveBmp");
        ASSERT_EQ(asked.size(), 1u) << c.typed;
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_EQ(asked[0].buttons, kAskYesNo);
        // The question names the file that would be overwritten. For old.txt that is old.bmp, a
        // name the user did not type.
        EXPECT_TRUE(asked[0].text.contains(old)) << asked[0].text.toStdString();
        EXPECT_EQ(test::ReadAll(old) != "keep", c.replaced) << c.typed;
    }
    // The file was not just changed: it now holds a picture that can be read.
    EXPECT_FALSE(QImage(old).isNull());
    // A cancelled dialog writes and asks nothing.
    asked.clear();
    // An empty path is what the save dialog returns when it is cancelled.
    chosen.clear();
    Trigger("menuStatFileSaveMeta");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(test::Entries(folder.path()), QStringList({"old.bmp"}));
}

TEST_F(StatWindowTest, AFailedWriteIsReportedAndLeavesNoFile) {
    chosen = QDir(folder.path()).filePath(QStringLiteral("chart.bmp"));
    {
        // Makes the write step fail and lets the others through. The guard lives only in this
        // block, so the hook is gone before the checks look into the folder.
        test::HookGuard fail([](TFileStep step) { return step == TFileStep::Write; });
        Trigger("menuStatFileSaveBmp");
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Предупреждение");
    EXPECT_TRUE(asked[0].text.startsWith("Не удалось сохранить файл")) << asked[0].text.toStdString();
    // Neither the target nor a partly written temporary file may remain.
    EXPECT_TRUE(test::Entries(folder.path()).isEmpty());
}

TEST_F(StatWindowTest, ChartFileItemsSayTheFormatIsNotSupported) {
    for (const char* action : {"menuStatFileSaveFile", "menuStatFileLoadFile"}) {
        asked.clear();
        Trigger(action);
        ASSERT_EQ(asked.size(), 1u) << action;
        EXPECT_EQ(asked[0].caption, "Предупреждение");
        EXPECT_TRUE(asked[0].text.contains("*.tee")) << asked[0].text.toStdString();
    }
    // The refusal comes before the save dialog, so the user is not asked for a file name in vain.
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(test::Entries(folder.path()).isEmpty());
}

TEST_F(StatWindowTest, ChartIsCopiedAsBitmapAndAsSvg) {
    QClipboard* clipboard = QApplication::clipboard();
    // Emptied before each copy, so that the picture of an earlier one cannot pass for the new one.
    clipboard->clear();
    Trigger("menuStatFileCopyBmp");
    const QImage image = clipboard->image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), Chart()->size());

    clipboard->clear();
    Trigger("menuStatFileCopyMeta");
    const QMimeData* mime = clipboard->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat("image/svg+xml"));
    const QByteArray svg = mime->data("image/svg+xml");
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(200).toStdString();
    EXPECT_TRUE(svg.contains("DC_Voltage"));   // the legend as text
    // The drawing is offered as an image too, so that a program that does not take SVG can still
    // paste it.
    EXPECT_TRUE(mime->hasImage());
}

TEST_F(StatWindowTest, AfterClosingThePanelsDoNothingAndReopeningIsSafe) {
    Find<QPushButton>("btnStatLeft")->click();
    Settle();
    // The limits of the time axis before closing. Closing drops the series but has to keep these.
    const double left = State().bottom.minimum;
    const double right = State().bottom.maximum;
    form->close();
    Settle();
    EXPECT_FALSE(form->isVisible());
    // Closing empties the records and the Qt chart together, so the code behind the controls must
    // cope with no series from here on.
    EXPECT_EQ(State().scale.seriesCount, 0);
    EXPECT_TRUE(Chart()->chart()->series().isEmpty());

    form->show();
    Settle();
    // A valid colour, so a picker that was opened after all would confirm and visibly change the
    // panel. An invalid one would hide such a mistake behind a cancel.
    pickerColour = QColor(1, 200, 3);
    for (int i : {0, 5, 11}) {
        const QColor series = Find<TColourPanel>(QStringLiteral("pnlColorSeries%1").arg(i).toLatin1().constData())->Colour();
        Click(Find<TColourPanel>(QStringLiteral("pnlColorSeries%1").arg(i).toLatin1().constData()));
        Click(Find<TColourPanel>(QStringLiteral("pnlColorText%1").arg(i).toLatin1().constData()));
        EXPECT_EQ(Find<TColourPanel>(QStringLiteral("pnlColorSeries%1").arg(i).toLatin1().constData())->Colour(), series);
    }
    // The picker was not even opened, for the series colours or for the text colours.
    EXPECT_TRUE(pickerInitial.empty());
    Find<QComboBox>("cbStatScaleX")->setCurrentIndex(0);
    Find<QComboBox>("cbStatScaleY")->setCurrentIndex(12);
    // The boxes can still be moved, but with no series the scales in the records stay at 1000.
    EXPECT_EQ(State().scale.xScale, 1000);
    EXPECT_EQ(State().scale.yScale, 1000);
    form->resize(1100, 750);
    Settle();
    MoveOverChart(20, 20);
    // Ten milliseconds after the left edge, so the time lies inside the window and cannot be the
    // reason for the refusal.
    form->ChartPage()->AddPoint(0, 0, left + 10.0, 5.0);   // refused: no series
    EXPECT_FALSE(State().HasPoints());
    EXPECT_DOUBLE_EQ(State().bottom.minimum, left);
    EXPECT_DOUBLE_EQ(State().bottom.maximum, right);
    Trigger("menuStatFileCopyBmp");
    // An empty chart can still be copied as a picture.
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
    // Closes a window whose records are already empty and shows it again, which has to work as
    // well.
    form->close();
    form->show();
    Settle();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(StatWindowTest, SourceDialogShowsItsItemsAndClosesWithOkAndCancel) {
    std::vector<int> results;
    QDialog* shown = nullptr;
    bool ok = true;
    // Takes the place of the modal loop: shows the dialog, clicks one of its buttons and hands
    // back the result. `ok` is captured by reference, so the same hook presses OK the first time
    // and Cancel the second.
    SetShowModal([&](QDialog& d) {
        shown = &d;
        d.show();
        test::SpinFor(10ms);
        d.findChild<QPushButton*>(ok ? "btnOk" : "btnCancel")->click();
        results.push_back(d.result());
        return d.result();
    });
    Find<QPushButton>("btnParam")->click();
    ok = false;
    Find<QPushButton>("btnParam")->click();
    ASSERT_NE(shown, nullptr);
    // The window shows its own dialog object, which outlives the showing, so the checks below can
    // go on using it.
    EXPECT_EQ(shown, form->FormEnableStat());
    EXPECT_EQ(results, std::vector<int>({QDialog::Accepted, QDialog::Rejected}));
    EXPECT_FALSE(shown->isVisible());

    TFormEnableStat& d = *form->FormEnableStat();
    EXPECT_EQ(d.objectName(), "FormEnableStat");
    const char* items[] = {"Солнечное ЗУ (Тайрен)",    "Сетевое ЗУ (Феррант)", "Плата измерений",
                           "Инвертор напряжения (ВК)", "Плата индикации",      "Система БМС",
                           "Стенд ДВЛ-6"};
    auto* group = d.findChild<QGroupBox*>("rgSelDevice");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isEnabled());
    // The radio buttons come in the order of creation, which has to be the order of the items,
    // because ItemIndex counts by it.
    const auto radios = group->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(radios[i]->text(), QString::fromUtf8(items[i])) << i;
        // The last item is the one chosen at the start.
        EXPECT_EQ(radios[i]->isChecked(), i == 6) << i;
    }
    EXPECT_EQ(d.ItemIndex(), 6);
    radios[1]->click();
    EXPECT_EQ(d.ItemIndex(), 1);

    auto* values = d.findChild<QGroupBox*>("gbSelValue");
    ASSERT_NE(values, nullptr);
    EXPECT_TRUE(values->isEnabled());
    // The check boxes are numbered from 1, unlike the series widgets, which count from 0. They are
    // disabled themselves, while the group around them is enabled.
    for (int i = 1; i <= 12; ++i) {
        auto* check = d.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(i));
        ASSERT_NE(check, nullptr) << i;
        EXPECT_FALSE(check->isEnabled()) << i;
        EXPECT_FALSE(check->isChecked()) << i;
    }
    struct TButton { const char* name; const char* caption; };
    for (const TButton& b : {TButton{"btnEnableAll", "Разрешить всё"}, TButton{"btnDisableAll", "Запретить всё"},
                             TButton{"btnOk", "OK"}, TButton{"btnCancel", "Отмена"}}) {
        auto* button = d.findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    }
    // The group buttons do nothing.
    d.findChild<QPushButton*>("btnEnableAll")->click();
    EXPECT_FALSE(d.findChild<QCheckBox*>("CheckBox1")->isChecked());
    EXPECT_FALSE(d.findChild<QCheckBox*>("CheckBox1")->isEnabled());
    // At least 232 x 584, a single border without the maximize button.
    EXPECT_GE(d.width(), 232);
    EXPECT_GE(d.height(), 584);
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
}

// The picture of the documentation: the window with its settings panel open,
// into the folder named by KELVORA_SHOT_DIR (docs/statistics.png).
TEST_F(StatWindowTest, WindowRendersWithItsSettingsPanel) {
    Find<QPushButton>("btnStatLeft")->click();
    form->resize(form->minimumSize());   // the size the window opens with
    Settle();
    MoveOverChart(Chart()->width() / 3, Chart()->height() / 2);
    form->ChartPage()->RefreshNow();
    Settle();
    const QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // grab() renders in device pixels, so the sizes agree only at a pixel ratio of 1.
    EXPECT_EQ(image.size(), form->size());
    // Without the variable the test only checks that the window renders and writes no file.
    if (qEnvironmentVariableIsSet("KELVORA_SHOT_DIR")) {
        EXPECT_TRUE(image.save(QDir(qEnvironmentVariable("KELVORA_SHOT_DIR")).filePath(QStringLiteral("statistics.png"))));
    }
}

}  // namespace
}  // namespace kelvora
