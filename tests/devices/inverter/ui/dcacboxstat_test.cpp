// The inverter panel's logging sheet (channel boxes, limit, options made
// active by a send) and its statistics page over the inverter's history:
// five charts fed by the slot handler with every measurement reply, the
// status bar, zoom, scroll, the cursor read-out and the series colours;
// closing the panel leaves the log running.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "dcacboxfixture.h"
#include "devices/inverter/vk5170slot.h"
#include "testutil.h"
#include "ui/chartpage.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// The panel over the history and log of a slot handler, as the program
// wires it; the test gives the measurement replies.
class DcacBoxStat : public test::DcacBoxPanel {
protected:
    void SetUp() override {
        DcacBoxPanel::SetUp();
        ASSERT_TRUE(dir.isValid());
        form->storeSettings = [this] { ++stores; };
        slot->panel = form.get();
        form->Log().SetFolder(dir.path());
        form->Recorder().now = [this] { return time; };
        MakeAvailable();
    }
    // One measurement reply: input and output voltage, battery current.
    void Measure(uint16_t inputVoltage, uint16_t batteryCurrent = 0, uint16_t outputVoltage = 22000) {
        TRegisterBlock& b = map->blocks[kVk5170Measure];
        for (uint16_t k = 0; k < kVk5170MeasureCount; ++k) BitSet(b.received, k);
        b.valuesRead[kVk5170InputAcVoltage] = inputVoltage;
        b.valuesRead[kVk5170OutputAcVoltage] = outputVoltage;
        b.valuesRead[kVk5170BatteryCurrent] = batteryCurrent;
        map->currentBlock = kVk5170Measure;
        map->transactionKind = kTransRead;
        map->exchange.exceptionCode = 0;
        KeepArrivals(*map, true);   // the dispatch's arrival record
        slot->ReadDone(*map, true);
        time = time.addSecs(1);
    }
    QStringList Files() const { return QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files); }
    TChartPage& Page() { return *form->ChartPage(); }
    // The page shown, with its charts drawn at once.
    void ShowPage() {
        form->show();
        form->tbtnDeviceStatClick();
        Page().SetRefreshInterval(0);
        test::SpinFor(50ms);
        Page().RefreshNow();
    }

    QTemporaryDir dir;
    // The bundle's slot handler, as in the program.
    TVk5170Slot* const slot = &bundle->slot;
    int stores = 0;
    QDateTime time{QDate(2024, 5, 1), QTime(12, 0)};
};

// ---------------------------------------------------------------------------
// Logging sheet

TEST_F(DcacBoxStat, TheLoggingSheetHasItsBoxesAndLimit) {
    auto* sheet = Find<QWidget>("tsDeviceSettings6");
    ASSERT_NE(sheet, nullptr);
    QString caption;
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
        if (tabs->indexOf(sheet) >= 0) caption = tabs->tabText(tabs->indexOf(sheet));
    EXPECT_EQ(caption, QStringLiteral("Логгинг"));
    auto* enable = Find<QGroupBox>("gbLoggingEnable");
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->title(), QStringLiteral("Разрешение логгинга"));
    EXPECT_TRUE(sheet->isAncestorOf(enable));
    const std::pair<const char*, const char*> boxes[25] = {
        {"chbLoggingEnableInputAcVoltage", "Входное напряжение"},
        {"chbLoggingEnableInputAcCurrent", "Входной ток"},
        {"chbLoggingEnableInputAcFrequency", "Частота входного напряжения"},
        {"chbLoggingEnableInputAcPowerApparent", "Входная мощность"},
        {"chbLoggingEnableInverterAcVoltage", "Напряжение инвертора"},
        {"chbLoggingEnableInverterAcCurrent", "Ток инвертора"},
        {"chbLoggingEnableInverterAcFrequency", "Частота инвертора"},
        {"chbLoggingEnableInverterAcPowerApparent", "Мощность инвертора"},
        {"chbLoggingEnableOutputAcVoltage", "Выходное напряжение"},
        {"chbLoggingEnableOutputAcCurrent", "Выходной ток"},
        {"chbLoggingEnableOutputAcFrequency", "Выходная частота"},
        {"chbLoggingEnableOutputAcPowerApparent", "Выходная мощность"},
        {"chbLoggingEnableInverterTemperature", "Температура инвертора"},
        {"chbLoggingEnableBatteryTemperature", "Температура АБ"},
        {"chbLoggingEnableBatteryVoltage", "Напряжение АБ"},
        {"chbLoggingEnableBatteryCurrent", "Ток АБ"},
        {"chbLoggingEnableOutputLoadPercent", "Уровень мощности нагрузки (% от номинальной)"},
        {"chbLoggingEnableChargeState", "Состояние заряда"},
        {"chbLoggingEnableOperatingState", "Состояние ИБП"},
        {"chbLoggingEnableSafetyStatus_0", "Флаги аварий 0"},
        {"chbLoggingEnableSafetyStatus_1", "Флаги аварий 1"},
        {"chbLoggingEnableRelayStatus", "Состояние реле"},
        {"chbLoggingEnableChargingCurrent", "Ток заряда АБ"},
        {"chbLoggingEnableChargingVoltage", "Напряжение заряда АБ"},
        {"chbLoggingEnableInverterState", "Состояние инвертора"},
    };
    for (int k = 0; k < 25; ++k) {
        auto* box = Find<QCheckBox>(boxes[k].first);
        ASSERT_NE(box, nullptr) << boxes[k].first;
        EXPECT_EQ(box->text(), QString::fromUtf8(boxes[k].second));
        EXPECT_TRUE(enable->isAncestorOf(box));
        EXPECT_FALSE(box->isChecked()) << "all boxes start cleared";
        EXPECT_EQ(DcacLoggingBoxName(k), QString::fromLatin1(boxes[k].first));
    }
    auto* file = Find<QGroupBox>("gbLoggingFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), QStringLiteral("Файл логгинга"));
    EXPECT_EQ(Find<QLabel>("labLoggingFileSizeLim")->text(), QStringLiteral("Ограничение, число записей"));
    auto* limit = Find<QComboBox>("cbLoggingFileSizeLim");
    ASSERT_NE(limit, nullptr);
    EXPECT_TRUE(file->isAncestorOf(limit));
    const char* items[] = {"Без ограничений", "1000", "2000", "4000", "8000", "16000"};
    ASSERT_EQ(limit->count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(limit->itemText(i), QString::fromUtf8(items[i]));
    EXPECT_EQ(limit->currentIndex(), 0);
}

TEST_F(DcacBoxStat, BoxesAndTheLimitEditTheEditedOptions) {
    auto* input = Find<QCheckBox>("chbLoggingEnableInputAcVoltage");
    auto* inverterState = Find<QCheckBox>("chbLoggingEnableInverterState");
    input->click();
    inverterState->click();
    EXPECT_EQ(state.logging.edited.mask, 0x1000001u);
    EXPECT_TRUE(state.logging.changed);
    EXPECT_EQ(state.logging.active.mask, 0u) << "active only after a send";
    // Twice: the mask as it was, the options still count as edited.
    state.flags = 0;
    input->click();
    input->click();
    EXPECT_EQ(state.logging.edited.mask, 0x1000001u);
    EXPECT_TRUE(input->isChecked());
    EXPECT_TRUE(state.logging.changed);

    const std::pair<int, int32_t> limits[] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {0, 0}};
    for (const auto& [item, lines] : limits) {
        state.flags = 0;
        Find<QComboBox>("cbLoggingFileSizeLim")->setCurrentIndex(item);
        EXPECT_EQ(state.logging.edited.limit, lines) << item;
        EXPECT_TRUE(state.logging.changed);
    }
}

// Receive copies the active options into the edited ones and shows them;
// a limit the list does not offer shows as item 4, "8000", and stays.
TEST_F(DcacBoxStat, ReceiveShowsTheActiveOptions) {
    data.info[kVk5170RegSoftwareVersion] = 2010;
    Find<QToolButton>("tbtnDeviceSettings")->click();
    const struct {
        uint32_t mask;
        uint32_t limit;
        int item;
    } cases[] = {{0x1FFFFFF, 8000, 4}, {0x4001, 16000, 5}, {0, 0, 0}, {0x2, 3000, 4}, {0x2, 7000, 4}, {0x2, 1500, 4}};
    for (const auto& c : cases) {
        state.logging.active.mask = c.mask;
        state.logging.active.limit = c.limit;
        Find<QToolButton>("tbtnSettingsReceive")->click();
        EXPECT_EQ(state.logging.edited.mask, c.mask);
        EXPECT_EQ(state.logging.edited.limit, int32_t(c.limit));
        EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentIndex(), c.item) << c.limit;
        for (int k = 0; k < 25; ++k)
            EXPECT_EQ(Find<QCheckBox>(DcacLoggingBoxName(k).toLatin1().constData())->isChecked(), bool(c.mask >> k & 1))
                << k;
        EXPECT_FALSE(state.logging.changed) << "showing is no edit";
    }
    EXPECT_TRUE(asked.empty());
}

// Before any Receive the page holds no inverter settings, but the logging
// sheet shows the options in force; options edited and not sent stay shown.
TEST_F(DcacBoxStat, TheLoggingSheetShowsTheOptionsInForceBeforeAnyReceive) {
    state.logging.active.mask = 0x4001;
    state.logging.active.limit = 3000;
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_TRUE(Find<QCheckBox>("chbLoggingEnableInputAcVoltage")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbLoggingEnableInverterState")->isChecked());
    EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentText(), "8000");
    EXPECT_EQ(state.logging.edited.limit, 3000);
    EXPECT_FALSE(state.logging.changed);
    Find<QCheckBox>("chbLoggingEnableInverterState")->click();
    Find<QToolButton>("tbtnDeviceGeneral")->click();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_TRUE(Find<QCheckBox>("chbLoggingEnableInverterState")->isChecked());
    EXPECT_EQ(state.logging.active.mask, 0x4001u);
}

// A send makes the edited options active (and stores Settings.ini) only
// when they were edited; a running log goes on with them.
TEST_F(DcacBoxStat, ASendMakesEditedOptionsActive) {
    state.logging.active.mask = 0x1;
    state.logging.active.limit = 0;
    Measure(23000);
    ASSERT_TRUE(form->Log().Running());
    EXPECT_FALSE(state.logging.Commit());
    EXPECT_EQ(stores, 0);
    Find<QCheckBox>("chbLoggingEnableOutputAcVoltage")->click();
    Find<QComboBox>("cbLoggingFileSizeLim")->setCurrentIndex(5);
    EXPECT_TRUE(state.logging.Commit());
    EXPECT_EQ(state.logging.active.mask, 0x100u);
    EXPECT_EQ(state.logging.active.limit, 16000u);
    EXPECT_FALSE(state.logging.changed);
    Measure(23100, 0, 22100);
    slot->PortClosed();
    slot->Recorder().Log().WaitForWriter();
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = test::ReadAll(QDir(dir.path()).filePath(files[0])).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "2024_05_01_12:00.00.00;230,000;;;;;;;;;;;;;;;;;;;;;;;;;\r");
    EXPECT_EQ(lines[2], "2024_05_01_12:00.01.00;;;;;;;;;221,000;;;;;;;;;;;;;;;;;\r");
}

// The Send button commits the options after it queued the settings; a send
// that is refused commits nothing.
TEST_F(DcacBoxStat, TheSendButtonCommitsTheEditedOptions) {
    data.info[kVk5170RegSoftwareVersion] = 2010;
    Find<QToolButton>("tbtnDeviceSettings")->click();
    Find<QCheckBox>("chbLoggingEnableBatteryVoltage")->click();
    Find<QComboBox>("cbLoggingFileSizeLim")->setCurrentIndex(2);
    // Nothing real to send yet: refused, the options wait.
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(state.logging.active.mask, 0u);
    EXPECT_TRUE(state.logging.changed);
    EXPECT_EQ(stores, 0);
    answers = {true};
    Find<QToolButton>("tbtnSettingsDefault")->click();
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_TRUE(map->blocks[kVk5170Config].flags & kBlockWritePending);
    EXPECT_EQ(state.logging.active.mask, 0x4000u);
    EXPECT_EQ(state.logging.active.limit, 2000u);
    EXPECT_FALSE(state.logging.changed);
    EXPECT_EQ(stores, 1);
}

// ---------------------------------------------------------------------------
// Closing the panel

TEST_F(DcacBoxStat, ClosingThePanelKeepsTheLogAndTheChartsGoing) {
    state.logging.active.mask = 0x1;
    form->show();
    Measure(23000);
    form->close();
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->Log().Running());
    Measure(23100);
    Measure(23200);
    EXPECT_EQ(form->Log().Lines(), 3u);
    EXPECT_EQ(Page().Chart(0).series[0].Size(), 3u);
    slot->PortClosed();
    slot->Recorder().Log().WaitForWriter();
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(test::ReadAll(QDir(dir.path()).filePath(files[0])).count("\r\n"), 4);
    // Without any panel the slot logs all the same.
    slot->panel = nullptr;
    form.reset();
    Measure(23300);
    EXPECT_TRUE(slot->Recorder().Log().Running());
    slot->PortClosed();
    slot->Recorder().Log().WaitForWriter();
    EXPECT_EQ(Files().size(), 2);
}

// ---------------------------------------------------------------------------
// Statistics page

TEST_F(DcacBoxStat, FiveChartsWithTheirTitlesSeriesAndRanges) {
    const TChartPage& page = Page();
    ASSERT_EQ(page.ChartCount(), 5);
    const struct {
        const char* name;
        const char* title;
        std::vector<const char*> legend;
        double maximum;
    } charts[] = {
        {"chartAcVoltage", "Напряжение сети", {"Входное напряжение", "Выходное напряжение"}, 250.0},
        {"chartAcCurrent", "Ток сети", {"Входной ток", "Выходной ток"}, 15.0},
        {"chartAcPower", "Мощность сети", {"Входная мощность", "Выходная мощность"}, 1000.0},
        {"chartBatteryVoltage", "Напряжение АБ", {"Напряжение АБ"}, 35.0},
        {"chartBatteryCurrent", "Ток АБ", {"Ток АБ"}, 10.0},
    };
    for (int c = 0; c < 5; ++c) {
        auto* view = Find<QChartView>(charts[c].name);
        ASSERT_NE(view, nullptr) << charts[c].name;
        EXPECT_EQ(view, page.ChartView(c));
        EXPECT_EQ(view->chart()->title(), QString::fromUtf8(charts[c].title));
        const auto series = view->chart()->series();
        ASSERT_EQ(size_t(series.size()), charts[c].legend.size());
        for (size_t k = 0; k < charts[c].legend.size(); ++k) {
            EXPECT_EQ(series[qsizetype(k)]->name(), QString::fromUtf8(charts[c].legend[k]));
            EXPECT_EQ(page.Chart(c).seriesSlots[k].flags, kChartSeriesAccept);
        }
        EXPECT_EQ(page.Chart(c).scale.seriesCount, charts[c].legend.size());
        EXPECT_EQ(page.Chart(c).scale.xScale, 1000);
        EXPECT_EQ(page.Chart(c).scale.yScale, 1000);
        EXPECT_TRUE(page.Chart(c).scale.flags & kChartFollow);
        EXPECT_EQ(page.Chart(c).left.maximum, charts[c].maximum);
        EXPECT_EQ(page.Chart(c).left.minimum, 0.0);
    }
    EXPECT_NE(Find<QWidget>("sbChartDcacBox"), nullptr);
    EXPECT_TRUE(Find<QWidget>("pnlStat")->isAncestorOf(Find<QWidget>("sbChartDcacBox")));
}

// On a panel lower than the five charts need, the charts scroll and the
// read-out bar under them stays in sight at the bottom of the page.
TEST_F(DcacBoxStat, TheReadOutBarStaysInSightWhileTheChartsScroll) {
    ShowPage();
    form->resize(form->width(), form->minimumHeight());
    test::SpinFor(50ms);
    auto* pages = Find<QScrollArea>("sbxPages");
    auto* charts = Find<QScrollArea>("sbxChartDcacBox");
    auto* bar = Find<QWidget>("sbChartDcacBox");
    ASSERT_TRUE(pages && charts && bar);
    // The charts need more than the room: they scroll, the page does not.
    ASSERT_GT(charts->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(pages->verticalScrollBar()->maximum(), 0);
    const auto barOnPanel = [&] { return QRect(bar->mapTo(form.get(), QPoint(0, 0)), bar->size()); };
    const QRect viewport(pages->viewport()->mapTo(form.get(), QPoint(0, 0)), pages->viewport()->size());
    const QRect before = barOnPanel();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(viewport.contains(before)) << before.y() << "+" << before.height() << " in " << viewport.y() << "+"
                                           << viewport.height();
    EXPECT_LE(viewport.bottom() - before.bottom(), 2);
    // Scrolled to the last chart: the bar has not moved.
    charts->verticalScrollBar()->setValue(charts->verticalScrollBar()->maximum());
    test::SpinFor(20ms);
    EXPECT_EQ(barOnPanel(), before);
    EXPECT_FALSE(charts->isAncestorOf(bar));
}

// Each reply reaches the charts through the history, also while the page
// is hidden; the page draws them when shown.
TEST_F(DcacBoxStat, RepliesReachTheChartsAndTheAxesWiden) {
    Measure(26000, uint16_t(-500));
    Measure(25500, uint16_t(-300));
    EXPECT_NEAR(Page().Chart(0).left.maximum, 286.0, 1e-9);
    EXPECT_NEAR(Page().Chart(4).left.minimum, -5.5, 1e-9);
    Measure(30000);
    EXPECT_NEAR(Page().Chart(0).left.maximum, 330.0, 1e-9);
    ShowPage();
    for (int c = 0; c < 5; ++c)
        for (int s = 0; s < int(Page().Chart(c).series.size()); ++s) {
            EXPECT_EQ(Page().Chart(c).series[size_t(s)].Size(), 3u) << c << "/" << s;
            EXPECT_EQ(Page().DrawnPointCount(c, s), 3) << c << "/" << s;
        }
}

// 483 pixels: (483 - 75) / 8 = 51, at most 50; 395 pixels: 40.
TEST_F(DcacBoxStat, NineStatusPanelsShareTheBarWidth) {
    ShowPage();
    TChartStatusBar* bar = Page().StatusBar();
    ASSERT_EQ(bar->PanelCount(), 9);
    // The time panel: 75 px, or what "00:00.00.000" needs at this font.
    const int time = std::max(75, QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("00:00.00.000")) + 6);
    for (auto [width, panel] : {std::pair{time + 408, 50}, std::pair{time + 320, 40}}) {
        bar->resize(width, bar->height());
        EXPECT_EQ(bar->PanelWidth(0), time);
        for (int p = 1; p < 9; ++p) EXPECT_EQ(bar->PanelWidth(p), panel) << width;
    }
}

class DcacBoxStatMouse : public DcacBoxStat {
protected:
    void SetUp() override {
        DcacBoxStat::SetUp();
        form->resize(900, 900);
        ShowPage();
    }
    QChartView* View(int chart) { return Page().ChartView(chart); }
    QPoint At(int chart, double t, double f = 0.5) {
        double x0, x1;
        Page().Chart(chart).VisibleX(x0, x1);
        const QRectF plot = View(chart)->chart()->plotArea();
        const QPointF p(plot.left() + (t - x0) / (x1 - x0) * plot.width(), plot.top() + f * plot.height());
        return View(chart)->mapFromScene(View(chart)->chart()->mapToScene(p));
    }
    void Mouse(int chart, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* viewport = View(chart)->viewport();
        QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    // A drag in steps moves: each step of a scroll first decides whether
    // the window follows (by where it was before the step).
    void Drag(int chart, QPoint from, QPoint to, Qt::MouseButton button, int steps = 1) {
        Mouse(chart, QEvent::MouseButtonPress, from, button, button);
        for (int i = 1; i <= steps; ++i) Mouse(chart, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, button);
        Mouse(chart, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        test::SpinFor(20ms);
    }
    double Low(int chart) {
        double x0, x1;
        Page().Chart(chart).VisibleX(x0, x1);
        return x0;
    }
    double High(int chart) {
        double x0, x1;
        Page().Chart(chart).VisibleX(x0, x1);
        return x1;
    }
    bool Following(int chart) { return Page().Chart(chart).scale.flags & kChartFollow; }
    double Ms(const QDateTime& t) const { return double(t.toMSecsSinceEpoch()); }
};

// A left drag down to the right zooms (follow off: new points do not move
// the window); a left drag to the left undoes it (the window of width * 10
// minutes per 1000 ends at the newest point, follow on).
TEST_F(DcacBoxStatMouse, ZoomAndUndoZoom) {
    const QDateTime start = time;
    for (int i = 0; i < 300; ++i) Measure(23000);
    Page().RefreshNow();
    const double from = Ms(start.addSecs(60)), to = Ms(start.addSecs(120));
    const double pixel = (High(2) - Low(2)) / View(2)->chart()->plotArea().width();
    Drag(2, At(2, from, 0.1), At(2, to, 0.9), Qt::LeftButton);
    EXPECT_FALSE(Following(2));
    EXPECT_TRUE(Following(0)) << "the other charts keep following";
    EXPECT_NEAR(Low(2), from, 2 * pixel);
    EXPECT_NEAR(High(2), to, 2 * pixel);
    for (int i = 0; i < 600; ++i) Measure(23000);
    EXPECT_NEAR(High(2), to, 2 * pixel) << "a zoomed window stays";

    Drag(2, At(2, to, 0.5), At(2, from, 0.5), Qt::LeftButton);
    EXPECT_TRUE(Following(2));
    EXPECT_DOUBLE_EQ(High(2), Ms(time.addSecs(-1)));
    EXPECT_NEAR(High(2) - Low(2), View(2)->width() * 10.0 / 1000.0 * 60000.0, 1.0);
}

// A right drag scrolls; the window follows again once it shows the newest
// point.
TEST_F(DcacBoxStatMouse, RightDragScrolls) {
    for (int i = 0; i < 900; ++i) Measure(23000);
    Page().RefreshNow();
    const double newest = Ms(time.addSecs(-1));
    ASSERT_DOUBLE_EQ(High(0), newest);
    const QPoint a = At(0, High(0) - 120000.0);
    Drag(0, a, a + QPoint(200, 0), Qt::RightButton, 2);
    EXPECT_LT(High(0), newest - 60000.0);
    EXPECT_FALSE(Following(0));
    Drag(0, a, a - QPoint(300, 0), Qt::RightButton);
    Drag(0, a, a - QPoint(10, 0), Qt::RightButton);
    EXPECT_TRUE(Following(0));
}

// The pointer over any chart reads the time and every series of the five
// charts at that time; "Нет" outside a series' points.
TEST_F(DcacBoxStatMouse, TheCursorReadsAllEightSeries) {
    const QDateTime start = time;
    for (int i = 0; i <= 120; ++i) Measure(uint16_t(20000 + i * 10), uint16_t(-100));   // 200.0 V .. 212.0 V
    Page().RefreshNow();
    Mouse(3, QEvent::MouseMove, At(3, Ms(start.addSecs(60))), Qt::NoButton, Qt::NoButton);
    const QRegularExpression minute(QStringLiteral("^12:0(0\\.59|1\\.00)\\.\\d\\d\\d$"));
    EXPECT_TRUE(minute.match(Page().PanelText(0)).hasMatch()) << Page().PanelText(0).toStdString();
    const QString in = Page().PanelText(1);
    EXPECT_TRUE(in == QStringLiteral("205,9") || in == QStringLiteral("206,0") || in == QStringLiteral("206,1"))
        << in.toStdString();
    EXPECT_EQ(Page().PanelText(2), QStringLiteral("220,0"));
    EXPECT_EQ(Page().PanelText(3), QStringLiteral("0,0"));
    EXPECT_EQ(Page().PanelText(8), QStringLiteral("-1,0"));
    Mouse(3, QEvent::MouseMove, At(3, Ms(start.addSecs(-120))), Qt::NoButton, Qt::NoButton);
    for (int p = 1; p < 9; ++p) EXPECT_EQ(Page().PanelText(p), QStringLiteral("Нет")) << p;
}

// A right click picks the panel under the pointer; the colour items act on
// its series only.
TEST_F(DcacBoxStatMouse, ColourItemsActOnThePanelsSeries) {
    TChartStatusBar* bar = Page().StatusBar();
    bar->resize(900, bar->height());
    auto rightClick = [&](int x) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, 5), bar->mapToGlobal(QPoint(x, 5)));
        QApplication::sendEvent(bar, &event);
        Page().PanelMenu()->hide();
    };
    auto* series = Find<QAction>("pmenuChartDcacBoxColorSeries");
    auto* text = Find<QAction>("pmenuChartDcacBoxColorText");
    ASSERT_NE(series, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(Find<QMenu>("pmenuChartDcacBox"), nullptr);
    rightClick(10);
    EXPECT_FALSE(series->isEnabled());
    EXPECT_FALSE(text->isEnabled());
    rightClick(Page().StatusBar()->PanelWidth(0) + 50 * 7 + 10);   // panel 8: the battery current
    EXPECT_EQ(Page().SelectedPanel(), 8);
    EXPECT_TRUE(series->isEnabled());
    rightClick(Page().StatusBar()->PanelWidth(0) + 50 * 8 + 100);   // beyond the last panel
    EXPECT_EQ(Page().SelectedPanel(), 8);
    Page().SetColourPicker([](const QColor&, QColor& chosen) {
        chosen = QColor(0x10, 0x20, 0x30);
        return true;
    });
    series->trigger();
    EXPECT_EQ(QColor(Page().Chart(4).seriesSlots[0].seriesColour), QColor(0x10, 0x20, 0x30));
    auto* line = qobject_cast<QLineSeries*>(View(4)->chart()->series()[0]);
    EXPECT_EQ(line->color(), QColor(0x10, 0x20, 0x30));
    EXPECT_NE(QColor(Page().Chart(3).seriesSlots[0].seriesColour), QColor(0x10, 0x20, 0x30));
}

}  // namespace
}  // namespace kelvora
