// Every window of the program, walked offscreen at this platform's font and
// in the program's own style: every label, button, check box, radio button,
// tab and combo-box item shows its whole text, no up-down is stretched
// beyond its two arrows, and no window is larger than a 1280x720 screen
// unless it scrolls. The walk takes the windows from the program's own
// records (the device table's rows give the device panels, so a panel added
// later is walked too) and each window's pages and tabs from its own
// controls; it runs without devices and with every device answering on the
// simulated line, so that what is filled from a device's data is walked
// too.
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsv4.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "shell/about.h"
#include "shell/devicetable.h"
#include "shell/mainwindow.h"
#include "shell/programsettings.h"
#include "shell/scandialog.h"
#include "shell/settingsdialog.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "ui/aboutdevice.h"
#include "ui/ask.h"
#include "ui/chartpage.h"
#include "ui/devicepanel.h"
#include "ui/passworddialog.h"
#include "ui/progresswindow.h"
#include "ui/updown.h"
#include "testutil.h"

namespace kelvora {
namespace {

// The least screen the program is used on.
constexpr QSize kSmallScreen(1280, 720);
// Its room for a window: less a task bar (40) and a title bar (30).
constexpr QSize kSmallWorkArea(1280, 650);

// A chart's plot is never lower than this: its value axis keeps at least
// three whole labels and its time axis its labels at the program's font.
constexpr int kLeastPlotHeight = 60;

// Where a widget sits: its window's name and the names up to it.
QString WidgetPath(const QWidget* w) {
    QStringList names;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        names.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
        if (p->isWindow()) break;
    }
    return names.join(QLatin1Char('/'));
}

// The widest line of a text as the widget's font draws it (mnemonics and
// tabs as drawn).
int TextWidth(const QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    int widest = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        widest = std::max(widest, fm.size(Qt::TextShowMnemonic, line).width());
    }
    return widest;
}

// Width a label has for its text: the contents less the margin and indent.
int LabelRoom(const QLabel* label) {
    int indent = label->indent();
    if (indent < 0) indent = label->frameWidth() > 0 ? QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return label->contentsRect().width() - 2 * label->margin() - indent;
}

// Width a button has for its text, after the style's frame, margins,
// indicator and icon.
int ButtonRoom(const QAbstractButton* b) {
    QStyle* style = b->style();
    const int iconPart = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    if (auto* check = qobject_cast<const QCheckBox*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.rect = check->rect();
        opt.text = check->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check).width() - iconPart;
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.rect = radio->rect();
        opt.text = radio->text();
        return style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio).width() - iconPart;
    }
    if (auto* push = qobject_cast<const QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.rect = push->rect();
        opt.text = push->text();
        if (push->menu()) opt.features |= QStyleOptionButton::HasMenu;
        int room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push).width() - iconPart;
        if (push->menu()) room -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push);
        return room;
    }
    if (auto* tool = qobject_cast<const QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) return INT_MAX;
        QStyleOptionToolButton opt;
        opt.initFrom(tool);
        opt.rect = tool->rect();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, tool);
        int room = tool->width() - 2 * frame;
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            room -= tool->iconSize().width() + 4;
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            room -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, tool);
        return room;
    }
    return b->contentsRect().width() - iconPart;
}

// A widget counts when it is shown within its window and has room on it.
bool Shown(const QWidget* w, const QWidget* window) {
    if (!w->isVisibleTo(window)) return false;
    // A control hidden by being moved out of its parent's sight is not seen.
    const QWidget* parent = w->parentWidget();
    return !parent || parent->rect().intersects(w->geometry());
}

class TWalk {
public:
    std::vector<std::string> faults;
    std::set<std::string> seen;

    void Fault(const QString& text) {
        const std::string s = text.toStdString();
        if (seen.insert(s).second) faults.push_back(s);
    }

    // The lines of a text need the font's height each (a control squeezed
    // by a window too low for it cuts them off).
    void CheckHeight(const QWidget* w, const QString& text, int room) {
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        const int need = QFontMetrics(w->font()).height() * lines;
        if (need > room)
            Fault(QStringLiteral("%1: «%2» needs %3 px high, has %4").arg(WidgetPath(w), text).arg(need).arg(room));
    }

    // The texts of one window as it shows now.
    void CheckTexts(QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!Shown(w, window)) continue;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                const QString text = label->text();
                if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text)) continue;
                const int need = TextWidth(label, text);
                const int room = LabelRoom(label);
                if (qEnvironmentVariableIsSet("KELVORA_TEXTFIT_DEBUG"))
                    qInfo("%s need %d room %d", qUtf8Printable(WidgetPath(label) + " " + text), need, room);
                if (need > room)
                    Fault(QStringLiteral("%1: «%2» needs %3 px, has %4").arg(WidgetPath(label), text).arg(need).arg(room));
                CheckHeight(label, text, label->contentsRect().height() - 2 * label->margin());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                const QString text = button->text();
                if (text.isEmpty()) continue;
                if (auto* tool = qobject_cast<QToolButton*>(button);
                    tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                    continue;
                const int need = TextWidth(button, text);
                const int room = ButtonRoom(button);
                if (qEnvironmentVariableIsSet("KELVORA_TEXTFIT_DEBUG"))
                    qInfo("%s need %d room %d", qUtf8Printable(WidgetPath(button) + " " + text), need, room);
                if (need > room)
                    Fault(QStringLiteral("%1: «%2» needs %3 px, has %4").arg(WidgetPath(button), text).arg(need).arg(room));
                CheckHeight(button, text, button->height());
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                // Whichever item is chosen shows whole in the closed box.
                QStyleOptionComboBox opt;
                opt.initFrom(combo);
                opt.rect = combo->rect();
                opt.editable = combo->isEditable();
                const int room = combo->style()
                                     ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                                     .width() -
                                 2;
                const QFontMetrics fm(combo->font());
                for (int i = 0; i < combo->count(); ++i) {
                    const QString text = combo->itemText(i);
                    const int need = fm.horizontalAdvance(text) + (combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4);
                    if (need > room)
                        Fault(QStringLiteral("%1: item «%2» needs %3 px, has %4").arg(WidgetPath(combo), text).arg(need).arg(room));
                }
            } else if (auto* upDown = qobject_cast<TUpDown*>(w)) {
                // An up-down keeps the size of its two arrows beside its field.
                const QSize own = upDown->sizeHint().expandedTo(upDown->minimumSizeHint());
                if (upDown->width() > own.width() + 2 || upDown->height() > own.height() + 2)
                    Fault(QStringLiteral("%1: stretched to %2x%3 (its own size %4x%5)")
                              .arg(WidgetPath(upDown))
                              .arg(upDown->width())
                              .arg(upDown->height())
                              .arg(own.width())
                              .arg(own.height()));
            } else if (auto* tools = qobject_cast<QToolBar*>(w)) {
                // A tool bar too narrow for its buttons hides the rest behind
                // its extension button, which unfolds over the window.
                auto* more = tools->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
                if (more && more->isVisibleTo(window))
                    Fault(QStringLiteral("%1: %2 px do not hold its buttons (%3 px)")
                              .arg(WidgetPath(tools))
                              .arg(tools->width())
                              .arg(tools->layout() ? tools->layout()->sizeHint().width() : 0));
            } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
                // Tabs hidden behind the bar's scroll arrows.
                for (QToolButton* arrow : bar->findChildren<QToolButton*>())
                    if (arrow->isVisibleTo(bar))
                        Fault(QStringLiteral("%1: its tabs need scroll arrows (%2 px wide)")
                                  .arg(WidgetPath(bar))
                                  .arg(bar->width()));
                for (int i = 0; i < bar->count(); ++i) {
                    if (!bar->isTabVisible(i)) continue;
                    const QRect tab = bar->tabRect(i);
                    const int need = TextWidth(bar, bar->tabText(i));
                    const bool whole = bar->rect().contains(tab);
                    if (need > tab.width() - 4 || !whole)
                        Fault(QStringLiteral("%1: tab «%2» needs %3 px, has %4%5")
                                  .arg(WidgetPath(bar), bar->tabText(i))
                                  .arg(need)
                                  .arg(tab.width() - 4)
                                  .arg(whole ? QString() : QStringLiteral(" (outside the tab bar)")));
                }
            }
        }
    }

    // A value field with its text on the right shows the widest value its
    // format can give (the field names it as its "widestValue") whole, and
    // the value it shows now.
    void CheckValueField(QLineEdit* edit) {
        if (!(edit->alignment() & Qt::AlignRight) || !edit->isReadOnly()) return;
        const QString widest = edit->property("widestValue").toString();
        if (widest.isEmpty()) {
            Fault(QStringLiteral("%1: a right-aligned value field that names no widest value").arg(WidgetPath(edit)));
            return;
        }
        const QMargins text = edit->textMargins();
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        // The line edit keeps 2 px on either side of its text inside the frame.
        const int room = edit->width() - 2 * frame - 4 - text.left() - text.right();
        const QFontMetrics fm(edit->font());
        for (const QString& value : {widest, edit->text()}) {
            const int need = fm.horizontalAdvance(value);
            if (need > room)
                Fault(QStringLiteral("%1: value «%2» needs %3 px, has %4").arg(WidgetPath(edit), value).arg(need).arg(room));
        }
    }

    // A chart's plot keeps its least height; the status bar under a chart
    // page is as high as its text and holds every panel.
    void CheckChart(QChartView* view) {
        const QRectF plot = view->chart()->plotArea();
        if (plot.height() < kLeastPlotHeight)
            Fault(QStringLiteral("%1: plot %2 px high, least %3")
                      .arg(WidgetPath(view))
                      .arg(int(plot.height()))
                      .arg(kLeastPlotHeight));
        // Every legend entry whole: the chart shortens a title that has no
        // room to "...".
        QList<QGraphicsItem*> items = view->chart()->legend()->childItems();
        while (!items.isEmpty()) {
            QGraphicsItem* item = items.takeFirst();
            items += item->childItems();
            if (!item->isVisible()) continue;
            QString text;
            if (auto* rich = dynamic_cast<QGraphicsTextItem*>(item)) text = rich->toPlainText();
            else if (auto* plain = dynamic_cast<QGraphicsSimpleTextItem*>(item)) text = plain->text();
            if (text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026)))
                Fault(QStringLiteral("%1: legend entry «%2» is cut").arg(WidgetPath(view), text));
        }
    }
    void CheckChartStatusBar(TChartPage* page) {
        TChartStatusBar* bar = page->StatusBar();
        if (!bar || !bar->isVisibleTo(page)) return;
        const QFontMetrics fm(bar->font());
        if (bar->height() < fm.height() + 2)
            Fault(QStringLiteral("%1: %2 px high, its text needs %3")
                      .arg(WidgetPath(bar))
                      .arg(bar->height())
                      .arg(fm.height() + 2));
        int total = 0;
        for (int i = 0; i < bar->PanelCount(); ++i) total += bar->PanelWidth(i);
        if (total > bar->width())
            Fault(QStringLiteral("%1: its panels need %2 px, has %3").arg(WidgetPath(bar)).arg(total).arg(bar->width()));
        // The time "hh:nn.ss.zzz" and a value or "Нет" in each series panel.
        const int time = fm.horizontalAdvance(QStringLiteral("00:00.00.000")) + 4;
        const int value = fm.horizontalAdvance(QStringLiteral("-000.0")) + 4;
        if (bar->PanelCount() > 0 && bar->PanelWidth(0) < time)
            Fault(QStringLiteral("%1: time panel %2 px, needs %3").arg(WidgetPath(bar)).arg(bar->PanelWidth(0)).arg(time));
        for (int i = 1; i < bar->PanelCount(); ++i)
            if (bar->PanelWidth(i) > 6 && bar->PanelWidth(i) < value)
                Fault(QStringLiteral("%1: panel %2 is %3 px, a value needs %4")
                          .arg(WidgetPath(bar))
                          .arg(i)
                          .arg(bar->PanelWidth(i))
                          .arg(value));
    }

    // No page scrolls sideways at its window's size, and none scrolls down
    // while its content's layout needs no more than the height it is given.
    void CheckSideways(QScrollArea* area) {
        if (area->horizontalScrollBar()->maximum() > 0)
            Fault(QStringLiteral("%1: scrolls sideways by %2 px at %3 px wide")
                      .arg(WidgetPath(area))
                      .arg(area->horizontalScrollBar()->maximum())
                      .arg(area->window()->width()));
        if (area->verticalScrollBar()->maximum() <= 0 || !area->widget()) return;
        // The content's need: its own layout's, or that of the shown pages
        // it holds (a page without a layout says nothing of its need).
        QWidget* content = area->widget();
        int need = content->layout() ? content->minimumSizeHint().height() : 0;
        if (!content->layout())
            for (QWidget* page : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!page->isVisibleTo(content)) continue;
                if (!page->layout()) return;
                need = std::max({need, page->minimumSizeHint().height(), page->minimumHeight()});
            }
        if (need > 0 && need <= area->viewport()->height())
            Fault(QStringLiteral("%1: scrolls down by %2 px though its content needs %3 px of %4")
                      .arg(WidgetPath(area))
                      .arg(area->verticalScrollBar()->maximum())
                      .arg(need)
                      .arg(area->viewport()->height()));
    }

    void CheckScrolled(QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!Shown(w, window)) continue;
            if (auto* edit = qobject_cast<QLineEdit*>(w)) CheckValueField(edit);
            else if (auto* view = qobject_cast<QChartView*>(w)) CheckChart(view);
            else if (auto* page = qobject_cast<TChartPage*>(w)) CheckChartStatusBar(page);
            else if (auto* area = qobject_cast<QScrollArea*>(w)) CheckSideways(area);
        }
    }

    // The window's size against the small screen: its least size fits the
    // work area of a 1280x720 screen (less a task bar and a title bar), and
    // a window larger than the screen scrolls.
    void CheckSize(QWidget* window) {
        const QSize least = window->minimumSize().isNull() && window->layout() ? window->minimumSizeHint()
                                                                                : window->minimumSize();
        if (least.width() > kSmallWorkArea.width() || least.height() > kSmallWorkArea.height())
            Fault(QStringLiteral("%1: its least size %2x%3 does not fit a 1280x720 screen's work area")
                      .arg(WidgetPath(window))
                      .arg(least.width())
                      .arg(least.height()));
        const QSize size = window->size().expandedTo(least);
        const bool tooLarge = size.width() > kSmallScreen.width() || size.height() > kSmallScreen.height();
        if (tooLarge && window->findChildren<QScrollArea*>().isEmpty())
            Fault(QStringLiteral("%1: %2x%3 is larger than a 1280x720 screen and does not scroll")
                      .arg(WidgetPath(window))
                      .arg(size.width())
                      .arg(size.height()));
    }

    void CheckNow(QWidget* window) {
        QCoreApplication::processEvents();
        CheckTexts(window);
        CheckScrolled(window);
        CheckSize(window);
    }

    // Every tab of every tab widget (nested ones included: each tab is
    // walked with the others as they stand).
    void CheckTabs(QWidget* window) {
        CheckNow(window);
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(window)) continue;
            const int was = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i)) continue;
                tabs->setCurrentIndex(i);
                CheckNow(window);
            }
            tabs->setCurrentIndex(was);
        }
    }

    // A window shown, then each of its pages: a device panel's pages are
    // the checkable buttons of its tool bar.
    void CheckWindow(QWidget* window) {
        window->show();
        QCoreApplication::processEvents();
        if (qEnvironmentVariableIsSet("KELVORA_TEXTFIT_DEBUG"))
            qInfo("window %s opens %dx%d, least %dx%d", qUtf8Printable(window->objectName()), window->width(),
                  window->height(), window->minimumWidth(), window->minimumHeight());
        // A window higher than the work area gets no more on a desktop (its
        // window manager holds it there): it is walked at that height.
        if (window->height() > kSmallWorkArea.height() && window->minimumHeight() <= kSmallWorkArea.height()) {
            window->resize(window->width(), kSmallWorkArea.height());
            QCoreApplication::processEvents();
        }
        CheckTabs(window);
        if (qobject_cast<TDevicePanel*>(window)) {
            for (QToolButton* page : window->findChildren<QToolButton*>()) {
                if (!page->isCheckable() || !page->isVisibleTo(window) || !page->isEnabled()) continue;
                page->click();
                CheckTabs(window);
            }
        }
        window->hide();
    }
};

class TextFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        qunsetenv("KELVORA_PORTS");
        SetAsk([](const QString&, const QString&, TAskButtons buttons) {
            return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
        });
        // The program's own style and palette, as main() sets them.
        oldStyle = QApplication::style()->name();
        oldPalette = QApplication::palette();
        ApplyEmeraldLightSlate(*qApp);
        app = StartUp();
        ASSERT_TRUE(app && app->FormGeneral);
    }

    void TearDown() override {
        app.reset();
        SetAsk({});
        qunsetenv("KELVORA_DIR");
        QApplication::setStyle(oldStyle);
        QApplication::setPalette(oldPalette);
    }

    // Every window the program opens, as it is in the current mode.
    void WalkEverything() {
        walk.CheckWindow(app->FormGeneral.get());
        walk.CheckWindow(app->FormSettings.get());
        walk.CheckWindow(app->FormScanDevice.get());
        walk.CheckWindow(app->FormPassword.get());
        walk.CheckWindow(app->FormAbout.get());
        walk.CheckWindow(app->FormAboutDevice.get());
        walk.CheckWindow(app->FormProcess.get());
        app->FormScreen->SetMode(1);
        walk.CheckWindow(app->FormScreen.get());
        app->FormScreen->SetMode(0);
        walk.CheckWindow(app->FormScreen.get());
        for (TPanelForm* panel : {&app->FormMonitorPort, &app->FormBootLoader, &app->FormStat, &app->FormChrgSun})
            if (panel->form) walk.CheckWindow(panel->form.get());
        // The statistics window also with both side panels open ("<<", ">>").
        if (QWidget* stat = app->FormStat.form.get()) {
            stat->show();
            const char* const sides[] = {"btnStatLeft", "btnStatRight"};
            for (const char* name : sides) stat->findChild<QPushButton*>(QString::fromLatin1(name))->click();
            walk.CheckNow(stat);
            for (const char* name : sides) stat->findChild<QPushButton*>(QString::fromLatin1(name))->click();
            stat->hide();
        }
        // The device panels, row by row of the device table.
        for (const TDeviceRow& row : DeviceRows()) {
            TPanelForm& panel = app->panels[row.profile.slot];
            if (panel.form) walk.CheckWindow(panel.form.get());
        }
    }

    void ExpectNoFaults() {
        std::string all;
        for (const std::string& f : walk.faults) all += "\n  " + f;
        EXPECT_TRUE(walk.faults.empty()) << walk.faults.size() << " faults:" << all;
    }

    QTemporaryDir dir;
    std::unique_ptr<TKelvora> app;
    TWalk walk;
    QString oldStyle;
    QPalette oldPalette;
};

TEST_F(TextFitTest, EveryWindowShowsItsTextsWholeAndFitsTheSmallScreen) {
    int panels = 0;
    for (const TDeviceRow& row : DeviceRows())
        if (app->panels[row.profile.slot].form) ++panels;
    EXPECT_GT(panels, 0);
    WalkEverything();
    ExpectNoFaults();
}

TEST_F(TextFitTest, EveryWindowInServiceModeShowsItsTextsWholeAndFitsTheSmallScreen) {
    app->FormGeneral->EnableServiceMode();
    for (TPanelForm& panel : app->panels)
        if (panel.showServiceView) panel.showServiceView();
    if (app->FormBootLoader.showServiceView) app->FormBootLoader.showServiceView();
    WalkEverything();
    ExpectNoFaults();
}

// The same walk with every device answering on the simulated line and each
// panel's settings read from its device: tabs, lists and fields that are
// filled from the device's data (the charger's charge stages among them)
// show whole too.
TEST_F(TextFitTest, EveryWindowWithItsDeviceAnsweringShowsItsTextsWhole) {
    using namespace std::chrono_literals;
    app.reset();
    devsim::PtyLine line;
    const std::array<uint16_t, kSlotCount> addresses = DefaultDeviceAddresses();
    const std::pair<uint16_t, std::shared_ptr<devsim::SimDevice> (*)(uint8_t)> devices[] = {
        {kSlotCharger, devsim::MakeChargerDevice},         {kSlotInverter, devsim::MakeInverterDevice},
        {kSlotCellMonitor, devsim::MakeCellMonitorDevice}, {kSlotCellMonitorV4, devsim::MakeCellMonitorV4Device},
        {kSlotRemotePanel, devsim::MakeRemotePanelDevice}, {kSlotUps, devsim::MakeUpsDevice}};
    TDeviceBusSettings bus;
    for (const auto& [slot, make] : devices) {
        auto device = make(uint8_t(addresses[slot]));
        device->SetTurnaround(500us);
        line.AddDevice(device);
        bus.enabled[slot] = 1;
    }
    line.Start();
    qputenv("KELVORA_PORTS", QByteArray::fromStdString(line.Path()));
    ASSERT_TRUE(SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings()));
    app = StartUp();
    ASSERT_TRUE(app && app->FormGeneral);
    TFormGeneral& general = *app->FormGeneral;
    general.show();
    auto* names = general.findChild<QComboBox*>(QStringLiteral("cbNamePort"));
    ASSERT_NE(names, nullptr);
    const int item = names->findText(QString::fromStdString(line.Path()));
    ASSERT_GT(item, 0);
    names->setCurrentIndex(item);
    app->records.link.portSettings.timeRest = 2000;
    app->records.link.portSettings.timeWait = 200000;
    general.findChild<QPushButton*>(QStringLiteral("btnActionPort"))->click();
    ASSERT_TRUE(test::WaitUntil([&] { return app->records.link.PortOpen(); }, 5s));

    // Each panel's settings read from its device ("Прочитать" on its
    // settings page), its questions answered yes.
    SetAsk([](const QString&, const QString&, TAskButtons buttons) {
        return buttons == kAskYesNo ? int(kAnswerYes) : int(kAnswerOk);
    });
    test::SpinFor(1500ms);
    for (const TDeviceRow& row : DeviceRows()) {
        QWidget* panel = app->panels[row.profile.slot].form.get();
        if (!panel) continue;
        panel->show();
        auto* settings = panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"));
        auto* receive = panel->findChild<QToolButton*>(QStringLiteral("tbtnSettingsReceive"));
        if (settings && receive && settings->isVisibleTo(panel)) {
            settings->click();
            receive->click();
        }
        test::SpinFor(300ms);
    }
    auto* stages = app->panels[kSlotCharger].form->findChild<QTabBar*>(QStringLiteral("tcSettingsStage"));
    ASSERT_NE(stages, nullptr);
    ASSERT_TRUE(test::WaitUntil([&] { return stages->count() > 0; }, 10s));
    test::SpinFor(2s);
    SetAsk([](const QString&, const QString&, TAskButtons buttons) {
        return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
    });
    for (const TDeviceRow& row : DeviceRows())
        if (QWidget* panel = app->panels[row.profile.slot].form.get()) panel->hide();

    WalkEverything();
    // And in the service mode, its hidden pages shown.
    general.EnableServiceMode();
    for (TPanelForm& panel : app->panels)
        if (panel.showServiceView) panel.showServiceView();
    WalkEverything();
    ExpectNoFaults();

    general.show();
    general.findChild<QPushButton*>(QStringLiteral("btnActionPort"))->click();
    EXPECT_TRUE(test::WaitUntil([&] { return !app->records.link.PortOpen(); }, 5s));
    app.reset();
    qunsetenv("KELVORA_PORTS");
}

// Each panel keeps the least size it was drawn with (title bar included),
// within the work area: on a 1280x720 screen a window gets 650 pixels of
// height below a task bar and its title bar.
TEST_F(TextFitTest, EveryPanelKeepsItsDrawnLeastSizeWithinTheWorkArea) {
    const struct {
        uint16_t slot;
        int width, height;
    } least[] = {{kSlotCharger, 668, 650}, {kSlotInverter, 600, 470}, {kSlotCellMonitor, 668, 650},
                 {kSlotCellMonitorV4, 668, 650}, {kSlotUps, 670, 650}};
    for (const auto& l : least) {
        QWidget* panel = app->panels[l.slot].form.get();
        ASSERT_NE(panel, nullptr) << l.slot;
        panel->show();
        QCoreApplication::processEvents();
        EXPECT_GE(panel->minimumWidth(), l.width) << panel->objectName().toStdString();
        EXPECT_EQ(panel->minimumHeight(), l.height) << panel->objectName().toStdString();
        panel->resize(300, 200);
        QCoreApplication::processEvents();
        EXPECT_GE(panel->width(), l.width) << panel->objectName().toStdString();
        EXPECT_EQ(panel->height(), l.height) << panel->objectName().toStdString();
        panel->hide();
    }
}

// The charger's main settings sheet on a 1280x720 screen: its up-downs as
// high as their fields and no wider than their arrows, and the relay
// outputs in sight without scrolling.
TEST_F(TextFitTest, TheChargerSettingsSheetShowsItsRelayOutputsOnTheSmallScreen) {
    QWidget* panel = app->panels[kSlotCharger].form.get();
    panel->show();
    panel->resize(panel->width(), kSmallWorkArea.height());
    panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    QCoreApplication::processEvents();
    auto* sheets = panel->findChild<QTabWidget*>(QStringLiteral("pcDeviceSettings"));
    ASSERT_NE(sheets, nullptr);
    const struct {
        int sheet;
        const char* name;
    } upDowns[] = {{0, "udSettingsStageCurr"}, {0, "udSettingsBattCapacity"}, {0, "udSettingsReleOutCriterion"},
                   {1, "udSettingsRs485Addr"}, {1, "udSettingsRs485StopBits"}};
    for (const auto& [sheet, name] : upDowns) {
        sheets->setCurrentIndex(sheet);
        QCoreApplication::processEvents();
        auto* upDown = panel->findChild<TUpDown*>(QString::fromLatin1(name));
        ASSERT_NE(upDown, nullptr) << name;
        auto* edit = panel->findChild<QLineEdit*>(QString::fromLatin1(name).replace(0, 2, QStringLiteral("e")));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_LE(upDown->width(), 24) << name;
        EXPECT_LE(upDown->height(), edit->sizeHint().height() + 2) << name;
    }
    sheets->setCurrentIndex(0);
    auto* pages = panel->findChild<QScrollArea*>(QStringLiteral("sbxPages"));
    auto* relays = panel->findChild<QWidget*>(QStringLiteral("gbSettingsReleOut"));
    ASSERT_TRUE(pages && relays);
    pages->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QRect shown(relays->mapTo(pages->viewport(), QPoint(0, 0)), relays->size());
    EXPECT_TRUE(pages->viewport()->rect().contains(shown))
        << shown.y() << "+" << shown.height() << " in " << pages->viewport()->height();
    panel->hide();
}

// A panel opens on the main window's monitor, inside its work area, also
// when it is larger than the work area; a panel lower than its pages need
// scrolls them.
TEST_F(TextFitTest, APanelOpensInsideTheWorkAreaAndItsPagesScroll) {
    TFormGeneral& general = *app->FormGeneral;
    general.show();
    general.move(40, 30);
    QCoreApplication::processEvents();
    const QRect area = general.screen()->availableGeometry();
    QWidget* panel = app->panels[kSlotCharger].form.get();
    // Left where it would run off the screen, and taller than the screen.
    panel->move(area.right() - 100, area.bottom() - 100);
    panel->resize(panel->width(), area.height() + 200);
    auto* button = general.findChild<QToolButton*>(QStringLiteral("tbtnChrgNet"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(panel->isVisible());
    QCoreApplication::processEvents();
    const QRect frame = panel->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " in " << area.x() << "," << area.y() << " "
                                      << area.width() << "x" << area.height();
    EXPECT_LE(panel->height(), area.height());

    EXPECT_LE(panel->minimumHeight(), kSmallWorkArea.height());

    // Lower than the pages need (the settings page, whose second sheet is
    // higher than the panel at its least height): they keep their height
    // and scroll.
    panel->findChild<QToolButton*>(QStringLiteral("tbtnDeviceSettings"))->click();
    panel->resize(panel->width(), panel->minimumHeight());
    QCoreApplication::processEvents();
    auto* pages = panel->findChild<QScrollArea*>(QStringLiteral("sbxPages"));
    ASSERT_NE(pages, nullptr);
    auto* live = panel->findChild<QWidget*>(QStringLiteral("pnlSettings"));
    ASSERT_NE(live, nullptr);
    EXPECT_GT(live->height(), pages->viewport()->height());
    EXPECT_EQ(pages->verticalScrollBar()->maximum(), live->height() - pages->viewport()->height());
    EXPECT_LE(panel->minimumHeight(), kSmallWorkArea.height());
}

// Pictures for the documentation, into the folder named by KELVORA_SHOT_DIR:
// the settings dialog, the main window in service mode and, on a 1280x720
// screen (xvfb-run -s "-screen 0 1280x720x24" with QT_QPA_PLATFORM=xcb), the
// whole screen with the main window and the charger panel as they open.
TEST_F(TextFitTest, PicturesForTheDocumentation) {
    if (!qEnvironmentVariableIsSet("KELVORA_SHOT_DIR")) GTEST_SKIP() << "KELVORA_SHOT_DIR names no folder";
    const QDir folder(qEnvironmentVariable("KELVORA_SHOT_DIR"));
    TFormGeneral& general = *app->FormGeneral;
    general.move(0, 0);
    general.show();
    test::SpinFor(std::chrono::milliseconds(300));
    if (QScreen* screen = general.screen(); screen->size() == kSmallScreen) {
        general.findChild<QToolButton*>(QStringLiteral("tbtnChrgNet"))->click();
        test::SpinFor(std::chrono::milliseconds(500));
        EXPECT_TRUE(screen->grabWindow(0).save(folder.filePath(QStringLiteral("charger-1280x720.png"))));
        app->panels[kSlotCharger].form->hide();
    }

    general.EnableServiceMode();
    test::SpinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(general.grab().save(folder.filePath(QStringLiteral("main-window-service.png"))));

    app->FormSettings->show();
    test::SpinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(app->FormSettings->grab().save(folder.filePath(QStringLiteral("settings-dialog.png"))));
    app->FormSettings->hide();
}

// The walk itself finds a cut text, a cut tab and a large window.
TEST(TextFitWalk, FindsCutTextsAndLargeWindows) {
    TWalk walk;
    QWidget window;
    window.setObjectName(QStringLiteral("wndProbe"));
    window.resize(300, 200);
    auto* label = new QLabel(QStringLiteral("Напряжение элемента, В"), &window);
    label->setObjectName(QStringLiteral("labCut"));
    label->setGeometry(0, 0, 40, 20);
    auto* fits = new QLabel(QStringLiteral("В"), &window);
    fits->setObjectName(QStringLiteral("labFits"));
    fits->setGeometry(0, 30, 40, 20);
    auto* button = new QPushButton(QStringLiteral("Журнал аварий"), &window);
    button->setObjectName(QStringLiteral("btnCut"));
    button->setGeometry(0, 60, 40, 24);
    auto* check = new QCheckBox(QStringLiteral("Разрешение"), &window);
    check->setObjectName(QStringLiteral("cbCut"));
    check->setGeometry(0, 90, 40, 20);
    auto* low = new QCheckBox(QStringLiteral("Адрес"), &window);
    low->setObjectName(QStringLiteral("cbLow"));
    low->setGeometry(0, 120, 200, 6);
    walk.CheckWindow(&window);
    ASSERT_EQ(walk.faults.size(), 4u);
    EXPECT_NE(walk.faults[3].find("cbLow"), std::string::npos);
    EXPECT_NE(walk.faults[0].find("labCut"), std::string::npos);
    EXPECT_NE(walk.faults[1].find("btnCut"), std::string::npos);
    EXPECT_NE(walk.faults[2].find("cbCut"), std::string::npos);

    // A tool bar that hides buttons behind its extension.
    TWalk bar;
    QWidget narrow;
    narrow.setObjectName(QStringLiteral("wndNarrow"));
    narrow.resize(200, 100);
    auto* tools = new QToolBar(&narrow);
    tools->setObjectName(QStringLiteral("tbNarrow"));
    tools->setGeometry(0, 0, 200, 34);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(tools);
        b->setText(QStringLiteral("Кнопка %1").arg(i));
        b->setFixedSize(115, 30);
        tools->addWidget(b);
    }
    bar.CheckWindow(&narrow);
    ASSERT_EQ(bar.faults.size(), 1u);
    EXPECT_NE(bar.faults[0].find("tbNarrow"), std::string::npos) << bar.faults[0];

    // Least size beyond the work area; larger than the screen without a
    // scroll area.
    TWalk big;
    QWidget large;
    large.setObjectName(QStringLiteral("wndLarge"));
    large.setMinimumSize(668, 704);
    big.CheckWindow(&large);
    large.setMinimumSize(0, 0);
    large.resize(1300, 600);
    big.CheckWindow(&large);
    ASSERT_EQ(big.faults.size(), 2u);
    EXPECT_NE(big.faults[0].find("least size 668x704"), std::string::npos) << big.faults[0];
    EXPECT_NE(big.faults[1].find("1300x600 is larger"), std::string::npos) << big.faults[1];
    // The same in a scroll area is fine.
    TWalk scrolled;
    new QScrollArea(&large);
    scrolled.CheckWindow(&large);
    EXPECT_TRUE(scrolled.faults.empty());
}

// The walk finds a page that scrolls sideways, a value field narrower than
// its widest value or without one, and a chart plot below its least height.
TEST(TextFitWalk, FindsSidewaysPagesNarrowFieldsAndLowCharts) {
    TWalk walk;
    QWidget window;
    window.setObjectName(QStringLiteral("wndProbe"));
    window.resize(400, 300);
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("sbxWide"));
    area->setGeometry(0, 0, 200, 100);
    auto* page = new QWidget;
    page->resize(500, 80);
    area->setWidget(page);
    auto* narrow = new QLineEdit(&window);
    narrow->setObjectName(QStringLiteral("eNarrow"));
    narrow->setReadOnly(true);
    narrow->setAlignment(Qt::AlignRight);
    narrow->setProperty("widestValue", QStringLiteral("4294967.295"));
    narrow->setGeometry(0, 110, 40, 22);
    auto* unnamed = new QLineEdit(&window);
    unnamed->setObjectName(QStringLiteral("eNoWidest"));
    unnamed->setReadOnly(true);
    unnamed->setAlignment(Qt::AlignRight);
    unnamed->setGeometry(0, 140, 200, 22);
    auto* wide = new QLineEdit(&window);
    wide->setObjectName(QStringLiteral("eWide"));
    wide->setReadOnly(true);
    wide->setAlignment(Qt::AlignRight);
    wide->setProperty("widestValue", QStringLiteral("65535"));
    wide->setGeometry(200, 110, 150, 22);
    auto* view = new QChartView(new QChart, &window);
    view->setObjectName(QStringLiteral("chartLow"));
    view->setGeometry(0, 170, 300, 60);
    walk.CheckWindow(&window);
    std::string all;
    for (const std::string& f : walk.faults) all += f + "\n";
    ASSERT_EQ(walk.faults.size(), 4u) << all;
    EXPECT_NE(all.find("eNarrow: value «4294967.295»"), std::string::npos) << all;
    EXPECT_NE(all.find("eNoWidest: a right-aligned value field that names no widest value"), std::string::npos) << all;
    EXPECT_NE(all.find("chartLow: plot"), std::string::npos) << all;
    EXPECT_NE(all.find("sbxWide: scrolls sideways"), std::string::npos) << all;
}

// The walk finds a page that scrolls down though its layout needs less than
// its room, and a legend entry the chart had to shorten.
TEST(TextFitWalk, FindsNeedlessDownScrollingAndCutLegendEntries) {
    TWalk walk;
    QWidget window;
    window.setObjectName(QStringLiteral("wndProbe"));
    window.resize(400, 400);
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("sbxTall"));
    area->setGeometry(0, 0, 300, 150);
    auto* host = new QWidget;
    auto* page = new QWidget(host);
    auto* column = new QVBoxLayout(page);
    column->addWidget(new QLabel(QStringLiteral("В")));
    host->resize(250, 400);
    page->setGeometry(0, 0, 250, 400);
    area->setWidget(host);
    auto* chart = new QChart;
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("Напряжение батареи при полной нагрузке, В"));
    series->append(0, 0);
    series->append(1, 1);
    chart->addSeries(series);
    auto* view = new QChartView(chart, &window);
    view->setObjectName(QStringLiteral("chartNarrow"));
    view->setGeometry(0, 160, 160, 230);
    walk.CheckWindow(&window);
    std::string all;
    for (const std::string& f : walk.faults) all += f + "\n";
    ASSERT_EQ(walk.faults.size(), 2u) << all;
    EXPECT_NE(all.find("sbxTall: scrolls down"), std::string::npos) << all;
    EXPECT_NE(all.find("chartNarrow: legend entry"), std::string::npos) << all;
}

}  // namespace
}  // namespace kelvora
