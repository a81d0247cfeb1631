/*
 * Runs the main window: the choice, opening and closing of the port, the tool buttons that show
 * the other windows, the summaries of charger and inverter, and the port status page. The
 * constructor makes the widgets; FormCreate must follow, since it fills in the texts, lists the
 * ports and installs the link listeners. From then on the listeners report port state, status
 * lines and lamps, while the user's choices go into the shared port settings and the commands into
 * the register maps. The service code, asked for after a double click on the logo, brings out the
 * service tools.
 */
#include "shell/loaderwindow.h"
#include "shell/mainwindow.h"

#include <algorithm>
#include <mutex>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "link/serialport.h"
#include "link/devicevocabulary.h"
#include "link/devicescan.h"
#include "shell/about.h"
#include "shell/apprecords.h"
#include "common/datetimeformat.h"
#include "common/textformat.h"
#include "common/wipe.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "ui/ask.h"
#include "ui/dialogplacement.h"
#include "ui/passworddialog.h"
#include "shell/splash.h"
#include "shell/servicecode.h"
#include "shell/settingsdialog.h"
#include "shell/startup.h"
#include "shell/summaries.h"
#include "ui/images.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/portnamebox.h"
#include "ui/valuefield.h"

namespace kelvora {

namespace {

// The captions are plain UTF-8 bytes; U turns them into a QString where they are used.
const char kCaptionMessage[] = "Сообщение";
const char kCaptionWarning[] = "Предупреждение";

QString U(const char* text) { return QString::fromUtf8(text); }

// The first item of the speed box, which asks for a choice.
const QString kChooseBaudrate = QStringLiteral("Выберете скорость порта");

// The width of the port column's controls: 164 pixels, or what the speed
// box needs to show its first item whole at this platform's font.
int PortColumnWidth(const QComboBox* box) {
    // The text is measured, not the items, so the width can be asked for before the box is filled.
    // The style then adds its frame and arrow to the text size; the result is at least 164.
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    const QFontMetrics fm(box->font());
    const QSize text(fm.horizontalAdvance(kChooseBaudrate) + 4, fm.height());
    return std::max(164, box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, box).width());
}

// The port lamps are painted at most this often by their timer.
constexpr int kPortLampTickMs = 40;

// The pictures of the tool buttons: a rounded tile with a short sign.
QPixmap ToolPixmap(const QColor& color, const QString& sign) {
    // The tile runs from 1.5 to 22.5, so its one-pixel outline falls on whole pixels and stays
    // inside the 24-pixel picture. A sign of more than one character is drawn at 10 pixels instead
    // of 14 to fit.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    QFont font = p.font();
    font.setPixelSize(sign.size() > 1 ? 10 : 14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, sign);
    return pixmap;
}

// Tahoma where it exists; a narrow face of the same size elsewhere.
QFont SummaryFont(int pixelSize) {
    // The families are tried in this order. A size of 0 leaves the application's default size, as
    // the command buttons use it.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow")});
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

QString StatusTimeText(TWallTime when) {
    // A count of milliseconds since the epoch is far below 2 to the power of 53, so the double
    // holds it exactly.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return FormatMsecsPattern(double(ms), u"hh:nn.ss.zzz");
}

TFormGeneral::TFormGeneral(TKelvora& app, QWidget* parent)
    : QMainWindow(parent), app_(app), records_(app.records) {
    // The signals are connected here already, but the boxes are still empty and the listeners not
    // installed until FormCreate.
    setObjectName(QStringLiteral("FormGeneral"));
    CreateControls();
    CreateSummaries();
}

TFormGeneral::~TFormGeneral() {
    // The listeners capture this window, while the link lives in the records outside it. Each is
    // cleared so that no later call of the link reaches a destroyed window.
    TLinkListeners& l = records_.link.client.listeners;
    l.statusLine = nullptr;
    l.errorLine = nullptr;
    l.message = nullptr;
    l.portOpened = nullptr;
    l.portClosed = nullptr;
    l.lamps = nullptr;
}

void TFormGeneral::CreateControls() {
    // Menu.
    menuGeneral = menuBar();
    menuGeneral->setObjectName(QStringLiteral("menuGeneral"));
    menuFile = menuGeneral->addMenu(QStringLiteral("Файл"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuFileExit = menuFile->addAction(QStringLiteral("Выход"));
    menuFileExit->setObjectName(QStringLiteral("menuFileExit"));
    menuEdit = menuGeneral->addMenu(QStringLiteral("Правка"));
    menuEdit->setObjectName(QStringLiteral("menuEdit"));
    menuMode = menuGeneral->addMenu(QStringLiteral("Режим"));
    menuMode->setObjectName(QStringLiteral("menuMode"));
    menuSettings = menuGeneral->addAction(QStringLiteral("Настройки"));
    menuSettings->setObjectName(QStringLiteral("menuSettings"));
    menuHelp = menuGeneral->addMenu(QStringLiteral("Справка"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelpCreator = menuHelp->addAction(QStringLiteral("О разработчике"));
    menuHelpCreator->setObjectName(QStringLiteral("menuHelpCreator"));
    menuHelpAbout = menuHelp->addAction(QStringLiteral("О программе"));
    menuHelpAbout->setObjectName(QStringLiteral("menuHelpAbout"));
    connect(menuFileExit, &QAction::triggered, this, [this] { menuFileExitClick(); });
    connect(menuSettings, &QAction::triggered, this, [this] { menuSettingsClick(); });
    connect(menuHelpCreator, &QAction::triggered, this, [this] { menuHelpCreatorClick(); });
    connect(menuHelpAbout, &QAction::triggered, this, [this] { menuHelpAboutClick(); });

    // Tool bar: its rows. The first is the tool bar of the window; a button
    // that would make a row wider than the least screen starts the next.
    auto newToolRow = [this](const QString& name) {
        // Makes one row and starts its width account with the frame of the bar; addTool then adds
        // each button to the last row.
        auto* bar = new QToolBar(name, this);
        bar->setObjectName(name);
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setIconSize(QSize(24, 24));
        // The main window's context menu lists the bars by their toggle actions; with the action
        // hidden the user cannot switch a row off there.
        bar->toggleViewAction()->setVisible(false);
        // The break has to be added before the bar, otherwise the bar would share the line of the
        // previous one.
        if (!toolRows_.empty()) addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, bar);
        toolRows_.push_back(bar);
        toolRowWidths_.push_back(ToolRowFrame(bar));
        return bar;
    };
    tbGeneral = newToolRow(QStringLiteral("tbGeneral"));
    // One entry of the tool bar. A null button pointer stands for a separator, and the other
    // fields are then not read.
    struct TTool {
        QToolButton** button;
        const char* name;
        const char* caption;
        QRgb color;
        const char* sign;
        // The button can be shown (in the service mode at least): it takes
        // room in its row.
        bool shown = true;
    };
    // Puts a tool into the last row and keeps toolRowWidths_ in step with it. The width is
    // reckoned from fixed sizes, because the bars have no layout to measure while the window is
    // being built.
    auto addTool = [this, newToolRow](const TTool& t) {
        QToolBar* bar = toolRows_.back();
        const int spacing = ToolRowSpacing(bar);
        if (!t.button) {
            // A separator never begins a row.
            if (bar->actions().isEmpty()) return;
            bar->addSeparator();
            toolRowWidths_.back() += bar->style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, bar) + spacing;
            return;
        }
        const int room = kToolButtonSize.width() + spacing;
        // A button that is not shown takes no room and so never opens a row. An empty row takes
        // its first button even if that is too wide, since another empty row would be no better.
        if (t.shown && toolRowWidths_.back() + room > kToolStripWidth && !bar->actions().isEmpty()) {
            // A row that ends in a separator gives it up.
            const QList<QAction*> actions = bar->actions();
            if (actions.back()->isSeparator()) {
                bar->removeAction(actions.back());
                // The width of the removed separator is taken back too, so that the account
                // matches what stands in the row.
                toolRowWidths_.back() -=
                    bar->style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, bar) + spacing;
            }
            // The rows are numbered from the second on: with one row present the new one is named
            // tbGeneral2.
            bar = newToolRow(QStringLiteral("tbGeneral%1").arg(toolRows_.size() + 1));
        }
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(t.name));
        b->setText(U(t.caption));
        b->setIcon(ToolPixmap(QColor(t.color), U(t.sign)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The fixed size is what the room reckoned above relies on; a long caption cannot widen
        // the row.
        b->setFixedSize(kToolButtonSize);
        *t.button = b;
        // A widget in a QToolBar is shown and hidden through the action that addWidget returns, so
        // the action is kept for SetToolVisible.
        toolActions_[b] = bar->addWidget(b);
        if (t.shown) toolRowWidths_.back() += room;
    };
    // The monitor and the solar charger, the device panels in the order of
    // the slots, then the program's own pages.
    addTool({&tbtnMonitor, "tbtnMonitor", "Монитор", qRgb(70, 110, 150), "М"});
    addTool({&tbtnChrgSun, "tbtnChrgSun", "Тайрен", qRgb(230, 160, 20), "☀"});
    for (const TDeviceRow& row : DeviceRows()) {
        // A device without a tool leaves its pointer in tbtnDevices as it was; FormCreate tests it
        // for null before use.
        const TDeviceProfile& p = row.profile;
        if (p.toolShown == TToolShown::None || !p.toolButton) continue;
        // The profile's colour has no alpha of its own to rely on: the top byte is set to FF,
        // which makes it opaque.
        addTool({&tbtnDevices[p.slot], p.toolButton, p.toolCaption, QRgb(0xFF000000u | p.toolColor), p.toolSign,
                 p.toolShown != TToolShown::Never});
        // The slot is captured by value, since the loop moves on. The panel's form is looked up at
        // the click, so it may be created after this window.
        connect(tbtnDevices[p.slot], &QToolButton::clicked, this,
                [this, slot = p.slot] { ShowForm(app_.panels[slot].form.get()); });
    }
    // The first entry is the separator between the device panels and the program's own pages.
    const TTool tail[] = {
        {nullptr, nullptr, nullptr, 0, nullptr},
        {&tbtnStatusPort, "tbtnStatusPort", "Статус порта", qRgb(90, 100, 110), "С"},
        {&tbtnStat, "tbtnStat", "Статистика", qRgb(60, 140, 140), "Σ"},
        {&tbtnBootLoader, "tbtnBootLoader", "Загрузчик", qRgb(110, 110, 60), "З"},
    };
    for (const TTool& t : tail) addTool(t);
    connect(tbtnMonitor, &QToolButton::clicked, this, [this] { ShowForm(app_.FormMonitorPort.form.get()); });
    connect(tbtnChrgSun, &QToolButton::clicked, this, [this] { ShowForm(app_.FormChrgSun.form.get()); });
    connect(tbtnStatusPort, &QToolButton::clicked, this, [this] { tbtnStatusPortClick(); });
    connect(tbtnStat, &QToolButton::clicked, this, [this] { ShowForm(app_.FormStat.form.get()); });
    connect(tbtnBootLoader, &QToolButton::clicked, this, [this] { ShowForm(app_.FormBootLoader.form.get()); });

    // Status bar with its three panels.
    sbGeneral = statusBar();
    sbGeneral->setObjectName(QStringLiteral("sbGeneral"));
    sbGeneral->setSizeGripEnabled(false);
    for (int i = 0, widths[] = {180, 150, 150}; i < 3; ++i) {
        auto* panel = new QLabel(sbGeneral);
        panel->setObjectName(QStringLiteral("sbGeneralPanel%1").arg(i));
        panel->setFixedWidth(widths[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        sbGeneral->addWidget(panel);
    }

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setCentralWidget(central);

    // Port panel.
    pnlPort = new QWidget(central);
    pnlPort->setObjectName(QStringLiteral("pnlPort"));
    cbBaudratePort = new QComboBox(pnlPort);
    cbBaudratePort->setObjectName(QStringLiteral("cbBaudratePort"));
    // The speed box is made first because its style and font decide the width of the whole column,
    // which the controls below then share.
    const int column = PortColumnWidth(cbBaudratePort);
    pnlPort->setFixedWidth(column + 16);
    labNameBaudratePort = new QLabel(pnlPort);
    labNameBaudratePort->setObjectName(QStringLiteral("labNameBaudratePort"));
    labNameBaudratePort->setGeometry(8, 4, column, 36);
    labNameBaudratePort->setWordWrap(true);
    cbNamePort = new TPortNameBox(pnlPort);
    cbNamePort->setObjectName(QStringLiteral("cbNamePort"));
    cbNamePort->setGeometry(8, 42, column, 26);
    // The filter notices when the box gets the focus, which is the moment to look for ports that
    // came or went.
    cbNamePort->installEventFilter(this);
    cbBaudratePort->setGeometry(8, 72, column, 26);
    btnActionPort = new QPushButton(pnlPort);
    btnActionPort->setObjectName(QStringLiteral("btnActionPort"));
    btnActionPort->setGeometry(8, 104, column, 30);
    btnScanDevice = new QPushButton(pnlPort);
    btnScanDevice->setObjectName(QStringLiteral("btnScanDevice"));
    btnScanDevice->setGeometry(8, 138, column, 30);
    gbEventPort = new QGroupBox(pnlPort);
    gbEventPort->setObjectName(QStringLiteral("gbEventPort"));
    // Nine rows of 22 pixels and 28 for the title and margins make 226. The last lamp begins at 25
    // + 8 * 22 = 201 and ends at 217.
    gbEventPort->setGeometry(8, 174, column, 9 * 22 + 28);
    // The index is shared: lamp i, the label text i set in FormCreate and the event mask
    // kLampEvents[i] in PaintPortLamps must mean the same event, so an order changed here must
    // change there too.
    const char* lampNames[9] = {"Break", "Cts", "Dsr", "Err", "Ring", "Rlsd", "Rxchar", "Rxflag", "Txempty"};
    for (int i = 0; i < 9; ++i) {
        shpPortEv[size_t(i)] =
            new TLamp(QStringLiteral("shpPortEv%1").arg(QString::fromLatin1(lampNames[i])), gbEventPort);
        shpPortEv[size_t(i)]->setGeometry(13, 25 + i * 22, 16, 16);
        labPortEv[size_t(i)] = new QLabel(gbEventPort);
        labPortEv[size_t(i)]->setObjectName(QStringLiteral("labPortEv%1").arg(QString::fromLatin1(lampNames[i])));
        labPortEv[size_t(i)]->setGeometry(38, 23 + i * 22, column - 46, 20);
    }
    // Connected before the boxes are filled; whoever refills them blocks their signals, or these
    // handlers would take the refill for a choice of the user.
    connect(cbNamePort, &QComboBox::currentIndexChanged, this, [this](int i) { cbNamePortChange(i); });
    connect(cbBaudratePort, &QComboBox::currentIndexChanged, this, [this](int i) { cbBaudratePortChange(i); });
    connect(btnActionPort, &QPushButton::clicked, this, [this] { btnActionPortClick(); });
    connect(btnScanDevice, &QPushButton::clicked, this, [this] { btnScanDeviceClick(); });

    // The summaries' panel with the logo in its bottom-right corner.
    pnlVoid = new QWidget(central);
    pnlVoid->setObjectName(QStringLiteral("pnlVoid"));
    pnlVoid->installEventFilter(this);
    imgMyLogo = new QLabel(pnlVoid);
    imgMyLogo->setObjectName(QStringLiteral("imgMyLogo"));
    imgMyLogo->setFixedSize(16, 16);
    imgMyLogo->setPixmap(ShellEmblemPixmap(16));
    imgMyLogo->installEventFilter(this);

    // The port status page.
    pnlStatusPort = new QWidget(central);
    pnlStatusPort->setObjectName(QStringLiteral("pnlStatusPort"));
    pnlStatusPort->installEventFilter(this);
    reStatusPort = new QPlainTextEdit(pnlStatusPort);
    reStatusPort->setObjectName(QStringLiteral("reStatusPort"));
    reStatusPort->move(8, 6);
    btnStatusPortClipboard = new QPushButton(pnlStatusPort);
    btnStatusPortClipboard->setObjectName(QStringLiteral("btnStatusPortClipboard"));
    btnStatusPortClipboard->setFixedSize(140, 30);
    btnStatusPortClear = new QPushButton(pnlStatusPort);
    btnStatusPortClear->setObjectName(QStringLiteral("btnStatusPortClear"));
    btnStatusPortClear->setFixedSize(140, 30);
    connect(btnStatusPortClipboard, &QPushButton::clicked, this, [this] { btnStatusPortClipboardClick(); });
    connect(btnStatusPortClear, &QPushButton::clicked, this, [this] { btnStatusPortClearClick(); });

    // The summaries and the status page have the same stretch and are shown in turn, so each takes
    // the whole room beside the port column.
    row->addWidget(pnlPort);
    row->addWidget(pnlVoid, 1);
    row->addWidget(pnlStatusPort, 1);

    // Set up here but not started; it repeats until its handler stops it.
    tmrWaitReply = new QTimer(this);
    tmrWaitReply->setObjectName(QStringLiteral("tmrWaitReply"));
    tmrWaitReply->setInterval(kWaitReplyMs);
    connect(tmrWaitReply, &QTimer::timeout, this, [this] { tmrWaitReplyTimer(); });
    // The port thread keeps its lit lamps in an atomic word: they are painted
    // after each transaction, and by this timer when one goes dark.
    tmrLamps = new QTimer(this);
    tmrLamps->setObjectName(QStringLiteral("tmrLamps"));
    tmrLamps->setSingleShot(true);
    tmrLamps->setInterval(kPortLampTickMs);
    connect(tmrLamps, &QTimer::timeout, this, [this] { PaintPortLamps(); });
}

void TFormGeneral::CreateSummaries() {
    const QFont font = SummaryFont(16);
    const QFont buttonFont = SummaryFont(0);
    // The small builders below take the fonts by reference and are used only within this function.
    auto valueEdit = [&](QWidget* parent, const char* name, int x, int y, int w) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 26);
        e->setFont(font);
        e->setReadOnly(true);
        // The value edits take no focus: no caret is ever shown in them.
        e->setFocusPolicy(Qt::NoFocus);
        e->setFrame(true);
        e->clear();
        return e;
    };
    auto valueLabel = [&](QWidget* parent, const char* text, int x, int y) {
        auto* l = new QLabel(U(text), parent);
        l->setFont(font);
        l->setGeometry(x, y, 146, 26);
        return l;
    };
    // Makes the narrow group with the link picture above and a second picture below, and hands
    // both back through the reference parameters, which are members of the window.
    auto iconGroup = [&](QWidget* parent, const char* name, TLinkIcon*& link, const char* linkName, QLabel*& second,
                         const char* secondName, int height) {
        auto* g = new QGroupBox(parent);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(6, 20, 40, height);
        link = new TLinkIcon(QString::fromLatin1(linkName), ImageByName, g);
        link->move(8, 8);
        second = new QLabel(g);
        second->setObjectName(QString::fromLatin1(secondName));
        second->setGeometry(8, 40, 24, 24);
    };
    auto buttonGroup = [&](QWidget* parent, const char* name, int height) {
        auto* g = new QGroupBox(parent);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(350, 20, 88, height);
        return g;
    };

    gbChrgNet = new QGroupBox(pnlVoid);
    gbChrgNet->setObjectName(QStringLiteral("gbChrgNet"));
    gbChrgNet->setGeometry(6, 8, 444, 100);
    iconGroup(gbChrgNet, "gbChrgNetPgModbus", imgChrgNetPgModbus, "imgChrgNetPgModbus", imgChrgNetPgChargeStage,
              "imgChrgNetPgChargeStage", 72);
    // The label is returned by the builder merely to get its object name; its parent group owns
    // it.
    valueLabel(gbChrgNet, "Напряжение АБ", 52, 24)->setObjectName(QStringLiteral("labChrgNetValueVoltageBatt"));
    eChrgNetValueVoltageBatt = valueEdit(gbChrgNet, "eChrgNetValueVoltageBatt", 200, 24, 144);
    valueLabel(gbChrgNet, "Ток АБ", 52, 60)->setObjectName(QStringLiteral("labChrgNetValueCurrentBatt"));
    eChrgNetValueCurrentBatt = valueEdit(gbChrgNet, "eChrgNetValueCurrentBatt", 200, 60, 144);
    QGroupBox* chrgButtons = buttonGroup(gbChrgNet, "gbChrgNetCommand", 72);
    btnChrgNetOn = new QPushButton(QStringLiteral("Включить"), chrgButtons);
    btnChrgNetOn->setObjectName(QStringLiteral("btnChrgNetOn"));
    btnChrgNetOn->setGeometry(4, 6, 80, 28);
    btnChrgNetOff = new QPushButton(QStringLiteral("Отключить"), chrgButtons);
    btnChrgNetOff->setObjectName(QStringLiteral("btnChrgNetOff"));
    btnChrgNetOff->setGeometry(4, 38, 80, 28);
    connect(btnChrgNetOn, &QPushButton::clicked, this, [this] { btnChrgNetOnClick(); });
    connect(btnChrgNetOff, &QPushButton::clicked, this, [this] { btnChrgNetOffClick(); });

    gbDcacBox = new QGroupBox(pnlVoid);
    gbDcacBox->setObjectName(QStringLiteral("gbDcacBox"));
    gbDcacBox->setGeometry(6, 112, 444, 190);
    iconGroup(gbDcacBox, "gbDcacBoxPgModbus", imgDcacBoxPgModbus, "imgDcacBoxPgModbus", imgDcacBoxPgState,
              "imgDcacBoxPgState", 72);
    // One line of the inverter summary: where the field's pointer is stored, the label text and
    // the field's object name.
    struct TRow {
        QLineEdit** edit;
        const char* label;
        const char* name;
    };
    const TRow rows[] = {
        {&eDcacBoxOperatingState, "Состояние ИБП", "eDcacBoxOperatingState"},
        {&eDcacBoxInputAcVoltage, "Вх. напряжение", "eDcacBoxInputAcVoltage"},
        {&eDcacBoxBatteryVoltage, "Напряжение АБ", "eDcacBoxBatteryVoltage"},
        {&eDcacBoxOutputAcVoltage, "Вых. напряжение", "eDcacBoxOutputAcVoltage"},
        {&eDcacBoxOutputAcPowerApparent, "Вых. мощность", "eDcacBoxOutputAcPowerApparent"},
    };
    // The five rows stand at 24, 56, 88, 120 and 152; the last field is 26 high and ends at 178,
    // inside the group's 190.
    int y = 24;
    for (const TRow& r : rows) {
        valueLabel(gbDcacBox, r.label, 52, y);
        *r.edit = valueEdit(gbDcacBox, r.name, 200, y, 144);
        y += 32;
    }
    QGroupBox* dcacButtons = buttonGroup(gbDcacBox, "gbDcacBoxCommand", 72);
    btnDcacBoxOnOff = new QPushButton(QStringLiteral("Включить"), dcacButtons);
    btnDcacBoxOnOff->setObjectName(QStringLiteral("btnDcacBoxOnOff"));
    btnDcacBoxOnOff->setGeometry(4, 6, 80, 28);
    btnDcacBoxNewCycle = new QPushButton(QStringLiteral("Новый цикл"), dcacButtons);
    btnDcacBoxNewCycle->setObjectName(QStringLiteral("btnDcacBoxNewCycle"));
    btnDcacBoxNewCycle->setGeometry(4, 38, 80, 28);
    for (QPushButton* b : {btnChrgNetOn, btnChrgNetOff, btnDcacBoxOnOff, btnDcacBoxNewCycle}) b->setFont(buttonFont);
    connect(btnDcacBoxOnOff, &QPushButton::clicked, this, [this] { btnDcacBoxOnOffClick(); });
    connect(btnDcacBoxNewCycle, &QPushButton::clicked, this, [this] { btnDcacBoxNewCycleClick(); });
}

void TFormGeneral::FormCreate() {
    std::vector<std::string> names;
    EnumComPorts(names);

    // These tools belong to the service mode and come back in EnableServiceMode.
    for (QToolButton* b : {tbtnMonitor, tbtnChrgSun, tbtnStat, tbtnBootLoader}) SetToolVisible(b, false);
    menuEdit->menuAction()->setVisible(false);
    menuMode->menuAction()->setVisible(false);

    // Hints: lime, shown on every tool button (the colour is the palette's).
    const std::pair<QToolButton*, const char*> hints[] = {
        {tbtnMonitor, "Монитор"},          {tbtnChrgSun, "ПДМ"},
        {tbtnStatusPort, "Статус порта"},  {tbtnStat, "Статистика"},
        {tbtnBootLoader, "Загрузчик"},
    };
    for (const auto& [button, hint] : hints) button->setToolTip(U(hint));
    for (const TDeviceRow& row : DeviceRows()) {
        QToolButton* b = tbtnDevices[row.profile.slot];
        // Null where CreateControls made no tool for the device.
        if (!b) continue;
        b->setToolTip(U(row.profile.panelCaption));
        // Tools of the kind Service start hidden here; only those marked Always are shown without
        // the service mode.
        SetToolVisible(b, row.profile.toolShown == TToolShown::Always);
    }
    labNameBaudratePort->setText(QStringLiteral("Выберете порт и скорость порта"));
    labNameBaudratePort->setToolTip(labNameBaudratePort->text());

    {
        // Filling the boxes changes their current items, which without the blockers would run the
        // change handlers.
        const QSignalBlocker b1(cbNamePort), b2(cbBaudratePort);
        ListPortNames(names);
        cbNamePort->setCurrentIndex(0);
        cbBaudratePort->clear();
        // Item 0 is the prompt, and the five speeds must keep the order of kRates in
        // cbBaudratePortChange: item 1 is 9600, item 5 is 115200.
        cbBaudratePort->addItems({kChooseBaudrate, "9600", "19200", "38400", "57600",
                                  "115200"});
        cbBaudratePort->setCurrentIndex(0);
    }

    btnActionPort->setText(QStringLiteral("Открыть порт"));
    btnScanDevice->setText(QStringLiteral("Поиск устройств"));
    gbEventPort->setTitle(QStringLiteral("Состояние порта"));
    // In the order of the lamp names in CreateControls.
    const char* lampTexts[9] = {"EV_BREAK", "EV_CTS",    "EV_DSR",    "EV_ERR",    "EV_RING",
                                "EV_RLSD",  "EV_RXCHAR", "EV_RXFLAG", "EV_TXEMPTY"};
    for (size_t i = 0; i < 9; ++i) labPortEv[i]->setText(QString::fromLatin1(lampTexts[i]));
    // Silver stands for a closed port; an open one has its own idle colour.
    PaintLamps(QColor(clSilver));

    gbChrgNet->setTitle(U(kFerrantProfile.displayName));
    gbDcacBox->setTitle(U(kVk5170Profile.displayName));

    reStatusPort->clear();
    reStatusPort->setReadOnly(true);
    QFont mono(QStringLiteral("Courier New"), 9);
    mono.setStyleHint(QFont::Monospace);
    reStatusPort->setFont(mono);
    reStatusPort->setLineWrapMode(QPlainTextEdit::NoWrap);
    reStatusPort->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reStatusPort->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    btnStatusPortClear->setText(QStringLiteral("Очистить"));
    btnStatusPortClipboard->setText(QStringLiteral("Копировать в буфер"));

    pnlVoid->show();
    pnlStatusPort->hide();
    // Shows the summary of each enabled device and moves them together when one is absent.
    PlaceSummaries();
    ShowChrgNetLinkIdle();
    ShowDcacBoxLinkIdle();

    // Installed after the texts and colours are set, so that a port report finds the finished
    // controls and is not overwritten by the starting state.
    InstallListeners();

    setWindowTitle(QStringLiteral("Кельвора"));
    setMinimumSize(OpeningWidth(), 495);
    resize(OpeningWidth(), 495);
    // Centred in the area free of task bars. The window's own screen is preferred, the primary one
    // is the fallback, and without either the position stays as it is.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TFormGeneral::InstallListeners() {
    TLinkListeners& l = records_.link.client.listeners;
    // Each line of the status page is the time, two blanks and the text; errors put their code
    // between, followed by two more blanks.
    l.statusLine = [this](int index, TWallTime when) {
        AddStatusLine(StatusTimeText(when) + QStringLiteral("  ") + ComStatusText(index));
    };
    l.errorLine = [this](int code, const QString& text, TWallTime when) {
        AddStatusLine(StatusTimeText(when) + QStringLiteral("  ") + QString::number(code) + QStringLiteral("  ") +
                      text);
    };
    // A box that the port thread raises is shown after its call returned:
    // the port thread does not wait while the user reads it.
    l.message = [this](const QString& text, const QString& caption) {
        // The texts are captured by value, because the caller's strings may be gone by the time
        // the timer fires. A window destroyed before that drops the call.
        QTimer::singleShot(0, this, [text, caption] { ShowMessage(text, caption); });
    };
    l.portOpened = [this] {
        // Bit 0x02 is the window's own note that the port is open; PaintPortLamps refuses to paint
        // without it.
        portOpenState_ |= 0x02;
        btnActionPort->setText(QStringLiteral("Закрыть порт"));
        PaintLamps(QColor(kPortLampIdle));
    };
    l.portClosed = [this] {
        // A transfer that was under way ends with the port (red gauge,
        // normal polling back).
        if (auto* loader = dynamic_cast<TFormBootLoader*>(app_.FormBootLoader.form.get()))
            loader->Control().PortClosed();
        // Cleared before the lamps are painted silver, so that a lamp call that still arrives does
        // not light them again.
        portOpenState_ &= ~0x02u;
        btnActionPort->setText(QStringLiteral("Открыть порт"));
        tmrLamps->stop();
        PaintLamps(QColor(clSilver));
    };
    // Runs after the port thread has changed its lamp word; the handler reads the word itself, so
    // the call carries no data.
    l.lamps = [this] { PaintPortLamps(); };
}

void TFormGeneral::SetToolVisible(QToolButton* button, bool visible) {
    // A null pointer or a button without an entry is not found and nothing happens, so callers
    // need not test for devices without a tool.
    if (const auto it = toolActions_.find(button); it != toolActions_.end()) it->second->setVisible(visible);
}

void TFormGeneral::EnableServiceMode() {
    // Brings out the service menus and tools. It may run more than once: each step sets a state
    // and does not toggle it.
    serviceMode_ = true;
    menuEdit->menuAction()->setVisible(true);
    menuMode->menuAction()->setVisible(true);
    for (QToolButton* b : {tbtnMonitor, tbtnChrgSun, tbtnStat, tbtnBootLoader}) SetToolVisible(b, true);
    for (const TDeviceRow& row : DeviceRows()) {
        const TToolShown shown = row.profile.toolShown;
        // A tool marked Never stays hidden even in the service mode.
        if (shown == TToolShown::Always || shown == TToolShown::Service)
            SetToolVisible(tbtnDevices[row.profile.slot], true);
    }
    // The buttons just shown make the rows wider, so the least window width is worked out again.
    KeepToolBarWhole();
}

int TFormGeneral::OpeningWidth() const {
    // The port column, then the summaries whole with their margins (6 px
    // on either side): their command buttons end at the window's right edge.
    return pnlPort->width() + 6 + gbChrgNet->width() + 6;
}

int TFormGeneral::ToolRowSpacing(const QToolBar* bar) {
    // The same spacing is used by addTool for the planned width and by KeepToolBarWhole for the
    // real one; a bar without a layout counts as 0.
    return bar->layout() ? bar->layout()->spacing() : 0;
}

int TFormGeneral::ToolRowFrame(const QToolBar* bar) {
    QStyle* style = bar->style();
    // What a row needs besides its buttons: frame and item margin on both sides, the handle, and
    // 16 pixels to spare.
    return 2 * style->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, bar) +
           2 * style->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, bar) +
           style->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, bar) + 16;
}

void TFormGeneral::KeepToolBarWhole() {
    // Every shown tool button of a row in that row: the window is at least
    // as wide as its widest row (a tool bar too narrow hides buttons behind
    // an extension that unfolds over the window's content).
    int need = 0;
    for (const QToolBar* bar : toolRows_) {
        QStyle* style = bar->style();
        const int spacing = ToolRowSpacing(bar);
        int row = ToolRowFrame(bar);
        for (QAction* a : bar->actions()) {
            // Hidden tools take no room, so the need is that of the tools shown now. It can
            // therefore be less than the width planned in addTool.
            if (!a->isVisible()) continue;
            const QWidget* w = bar->widgetForAction(a);
            // An action with a widget counts with the widget's width, one without as a separator.
            row += (w ? w->width() : style->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, bar)) + spacing;
        }
        need = std::max(need, row);
    }
    // The least width is set before the window is widened, and it does not fall below what the
    // summaries need.
    setMinimumWidth(std::max(OpeningWidth(), need));
    if (width() < minimumWidth()) resize(minimumWidth(), height());
    QRect area;
    // Widening can push the right edge off the monitor, so a visible window is moved back into the
    // work area. A hidden one has no place to correct yet.
    if (isVisible() && GetWindowMonitorRect(this, kMonitorWorkArea, area))
        move(KeepInsideArea(pos(), frameGeometry().size(), area));
}

void TFormGeneral::PlaceSummaries() {
    // Both are hidden first, so a device switched off in the settings disappears without a case of
    // its own.
    gbChrgNet->hide();
    gbDcacBox->hide();
    // The inverter goes to the top at 8 when the charger is absent, otherwise below it at 100 + 12
    // = 112.
    int y = 8;
    if (records_.busSettings.enabled[kFerrantProfile.slot] == 1) {
        gbChrgNet->move(gbChrgNet->x(), 8);
        gbChrgNet->show();
        y = gbChrgNet->height() + 12;
    }
    if (records_.busSettings.enabled[kVk5170Profile.slot] == 1) {
        gbDcacBox->move(gbDcacBox->x(), y);
        gbDcacBox->show();
    }
}

void TFormGeneral::ShowForm(QWidget* form) {
    // A panel whose form was not created is passed as null and its button does nothing.
    if (!form) return;
    // On this window's monitor, inside its work area.
    const bool placed = !form->isVisible();
    // A form that is already visible keeps the place the user gave it; it is only brought to the
    // front.
    if (placed) PlaceOnOwnerScreen(form, this);
    form->show();
    // Once shown its frame is known: placed again, now to the pixel.
    if (placed) PlaceOnOwnerScreen(form, this);
    form->raise();
    // Besides the focus this gives the form its activation event, on which the loader window, for
    // one, refills its device list.
    form->activateWindow();
}

bool TFormGeneral::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbNamePort && event->type() == QEvent::FocusIn) {
        // The box gets the focus back when its own drop-down list closes,
        // before the item clicked in the list is taken: that is no new
        // entry, and collecting the list then would lose the choice.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && !cbNamePort->view()->isVisible())
            cbNamePortEnter();
    } else if (watched == pnlVoid && event->type() == QEvent::Resize) {
        pnlVoidResize();
    } else if (watched == pnlStatusPort && event->type() == QEvent::Resize) {
        pnlStatusPortResize();
    } else if (watched == imgMyLogo && event->type() == QEvent::MouseButtonDblClick) {
        imgMyLogoDblClick();
        // The double click is consumed here; the other watched events go on to their widgets.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormGeneral::mousePressEvent(QMouseEvent* event) {
    // The window can be dragged by any free area.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        // The window system takes over the drag from here, so no mouse moves have to be followed.
        // A press on a control that handles it itself does not arrive here.
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void TFormGeneral::pnlVoidResize() {
    // Keeps the logo 8 pixels away from the right and bottom edges.
    imgMyLogo->move(pnlVoid->width() - imgMyLogo->width() - 8, pnlVoid->height() - imgMyLogo->height() - 8);
}

void TFormGeneral::pnlStatusPortResize() {
    const int w = pnlStatusPort->width();
    // The text leaves 140 + 24 = 164 pixels on the right: 8 before it, 8 between it and the
    // buttons, and 8 behind them. The max calls keep the size from going negative in a very small
    // window.
    reStatusPort->resize(std::max(0, w - btnStatusPortClear->width() - 24), std::max(0, pnlStatusPort->height() - 12));
    btnStatusPortClipboard->move(w - btnStatusPortClipboard->width() - 8, 6);
    // The second button stands at 6 + 30 + 6 = 42, below the first.
    btnStatusPortClear->move(w - btnStatusPortClear->width() - 8, 6 + btnStatusPortClipboard->height() + 6);
}

void TFormGeneral::tbtnStatusPortClick() {
    // isHidden tells the state set for the page itself. isVisible would also be false while the
    // whole window is hidden and would turn the switch the wrong way.
    const bool status = !pnlStatusPort->isHidden();
    pnlStatusPort->setVisible(!status);
    pnlVoid->setVisible(status);
}

void TFormGeneral::btnStatusPortClearClick() { reStatusPort->clear(); }

void TFormGeneral::btnStatusPortClipboardClick() {
    // The copy takes the current selection, so everything is selected for it and the selection is
    // removed afterwards. A selection the user had made is lost.
    reStatusPort->selectAll();
    reStatusPort->copy();
    QTextCursor cursor = reStatusPort->textCursor();
    cursor.clearSelection();
    reStatusPort->setTextCursor(cursor);
}

void TFormGeneral::AddStatusLine(const QString& line) {
    reStatusPort->appendPlainText(line);
    // Follows the newest line even if the user had scrolled up.
    reStatusPort->verticalScrollBar()->setValue(reStatusPort->verticalScrollBar()->maximum());
}

void TFormGeneral::PaintLamps(const QColor& color) {
    // The remembered lamp word no longer matches what is on the screen. An empty value equals no
    // word, so the next PaintPortLamps paints every lamp anew.
    paintedLamps_.reset();
    for (TLamp* lamp : shpPortEv) {
        lamp->SetPenColor(Qt::black);
        lamp->SetBrushColor(color);
    }
}

// Painted after every transaction and every lamp lit between transactions;
// the timer runs only while the port is open and a lamp is lit, and wakes
// when the first lit lamp goes dark (at the soonest after 40 ms): on a
// polled line, whose transactions light the lamps again, it never fires.
void TFormGeneral::PaintPortLamps() {
    // A timer or listener call can still come after the port closed; the silver lamps must then
    // stay.
    if (!(portOpenState_ & 0x02)) {
        tmrLamps->stop();
        return;
    }
    const uint16_t lit = records_.link.portThread.LitLamps();
    // The lamps are touched only when the word differs from the one painted last, as this runs
    // after every transaction.
    if (lit != paintedLamps_) {
        for (size_t i = 0; i < 9; ++i)
            shpPortEv[i]->SetBrushColor(QColor(lit & kLampEvents[i] ? clLime : kPortLampIdle));
        paintedLamps_ = lit;
    }
    if (!lit) {
        // With all lamps dark there is nothing to wait for until the next lamp call.
        tmrLamps->stop();
        return;
    }
    const auto dark = records_.link.portThread.LampsDarkAt() - std::chrono::steady_clock::now();
    // The conversion cuts off the fraction, so 1 is added: 12.7 ms becomes 13. At 12 the timer
    // could fire while the lamp still counts as lit.
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(dark).count() + 1;
    // A timer that fires no later than the first lamp goes dark, and not
    // soon, is left to run: starting it again on every transaction (which
    // takes it out of the event loop and puts it back) would cost more than
    // the rest of the lamps' work. Restarted when it comes within 200 ms, it
    // never fires on a polled line.
    const int left = tmrLamps->remainingTime();   // -1 when it does not run
    // With 350 ms left and 600 ms until dark the timer keeps running; with 150 ms left it is
    // started again. If it fires while a lamp is still lit, this method simply arms it once more.
    if (left > 200 && left <= ms) return;
    // Held between 40 and 1000 ms: a time of 5, or a negative one for a lamp already due, becomes
    // 40, and 3000 becomes 1000.
    tmrLamps->start(int(std::clamp<int64_t>(ms, kPortLampTickMs, 1000)));
}

// ---------------------------------------------------------------------------
// Port selection, opening and closing, the scan.

void TFormGeneral::cbNamePortChange(int index) {
    // Item 0 is the prompt and -1 an empty box; neither names a port, and the settings keep what
    // they had.
    if (index <= 0) return;
    // The port number is the port's position in the port list.
    records_.link.portSettings.portNumber = index;
    // Choosing a port also resets the speed to 115200, item 5 of the speed box.
    cbBaudratePort->setCurrentIndex(5);
    // Written directly as well: if item 5 was already current, the box sends no change signal and
    // cbBaudratePortChange does not run.
    records_.link.portSettings.baudRate = 115200;
}

void TFormGeneral::cbBaudratePortChange(int index) {
    static constexpr int32_t kRates[] = {9600, 19200, 38400, 57600, 115200};
    // The prompt at item 0 sets nothing; item 1 takes kRates[0], which is 9600.
    if (index >= 1 && index <= 5) records_.link.portSettings.baudRate = kRates[index - 1];
    // An item after those five is a speed the settings dialog chose; the
    // port settings hold it already.
}

void TFormGeneral::ShowPortChoice() {
    const TPortSettings& port = records_.link.portSettings;
    // The blockers are essential: without them the selection of the port would run
    // cbNamePortChange and replace the speed from the settings with 115200.
    const QSignalBlocker b1(cbNamePort), b2(cbBaudratePort);
    // The port number is the port's position in the list; a number beyond
    // the list names no port here, and nothing is chosen.
    cbNamePort->setCurrentIndex(port.portNumber >= 1 && port.portNumber < cbNamePort->count() ? port.portNumber : 0);
    while (cbBaudratePort->count() > 6) cbBaudratePort->removeItem(6);
    const QString rate = QString::number(port.baudRate);
    // A result below 1 means not found. A speed of 4800, for example, is then appended as item 6.
    // The extra item of an earlier call was removed above, so there is at most one.
    int item = cbBaudratePort->findText(rate);
    if (item < 1) {
        // The dialog offers slower speeds than this list: the speed used is
        // shown as one more item.
        cbBaudratePort->addItem(rate);
        item = cbBaudratePort->count() - 1;
    }
    cbBaudratePort->setCurrentIndex(item);
}

void TFormGeneral::cbNamePortEnter() {
    std::vector<std::string> names;
    EnumComPorts(names);
    // The same ports as listed: the box stays as it is.
    bool same = cbNamePort->count() == int(names.size()) + 1;
    for (size_t i = 0; same && i < names.size(); ++i)
        same = cbNamePort->itemText(int(i + 1)) == QString::fromStdString(names[i]);
    // Leaving the box untouched keeps the user's choice and avoids a needless refill each time the
    // focus comes.
    if (same) return;
    // The port is remembered by its name, because its position may differ in the new list.
    const QString remembered = cbNamePort->currentIndex() > 0 ? cbNamePort->currentText() : QString();
    // Selecting the port again is no new choice; a signal here would set the speed back to 115200.
    const QSignalBlocker blocker(cbNamePort);
    ListPortNames(names);
    int found = 0;   // "Выберете порт": the port chosen is gone, or none was
    for (int i = 1; i < cbNamePort->count() && found == 0 && !remembered.isEmpty(); ++i)
        if (cbNamePort->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0) found = i;
    // If the port is gone the prompt is selected, and PortChosen then refuses to open anything
    // until the user chooses again.
    cbNamePort->setCurrentIndex(found);
    // The list may have moved: the port keeps its number by its new position.
    if (found > 0) records_.link.portSettings.portNumber = found;
}

void TFormGeneral::ListPortNames(const std::vector<std::string>& names) {
    // The prompt takes item 0, so the first port is item 1 and an item's index is at the same time
    // its port number. Callers block the box's signals and set the current item afterwards.
    cbNamePort->clear();
    cbNamePort->addItem(QStringLiteral("Выберете порт"));
    for (const std::string& name : names) cbNamePort->addItem(QString::fromStdString(name));
}

// Item 0 of either box is only a prompt, so both must be beyond it.
bool TFormGeneral::PortChosen() const { return cbNamePort->currentIndex() > 0 && cbBaudratePort->currentIndex() > 0; }

void TFormGeneral::WarnPortNotChosen() {
    ShowMessage(QStringLiteral("Порт не выбран или не установлена скорость работы.\r\n"
                               "Выберете порт и установите скорость работы"),
                U(kCaptionWarning));
}

void TFormGeneral::btnActionPortClick() {
    TLink& link = records_.link;
    // The link's own state decides between opening and closing, not the caption of the button.
    if (link.PortOpen()) {
        // The port-closed call of the port thread restores the button.
        link.portThread.Stop();
        return;
    }
    if (!PortChosen()) {
        WarnPortNotChosen();
        return;
    }
    // Ports may have come or gone since the list was filled: the number is
    // the chosen port's position in the list as it is now.
    std::vector<std::string> names;
    EnumComPorts(names);
    const QString chosen = cbNamePort->currentText();
    for (size_t i = 0; i < names.size(); ++i)
        if (QString::fromStdString(names[i]) == chosen) {
            // The number counts from 1: with COM3 and COM7 present, COM7 gets the number 2.
            link.portSettings.portNumber = int32_t(i + 1);
            break;
        }
    // Only a failure is told here. On success the portOpened listener changes the button and the
    // lamps.
    if (!link.portThread.Start(link.portSettings))
        ShowMessage(QStringLiteral("Ошибка при открытии порта"), U(kCaptionWarning));
}

bool TFormGeneral::StopPortAndWait() {
    TThreadSyncComPort& thread = records_.link.portThread;
    // A thread that does not run needs no stop. Otherwise this call waits up to 30 seconds for it,
    // and callers go on only when it returns true.
    if (!thread.Alive()) return true;
    return thread.StopAndWait(std::chrono::seconds(30));
}

void TFormGeneral::btnScanDeviceClick() {
    // The scan uses the same port and speed as the button that opens the port, so both must be
    // chosen first.
    if (!PortChosen()) {
        WarnPortNotChosen();
        return;
    }
    // The port thread must have ended before the scan starts, since the scan needs the port for
    // itself.
    if (!StopPortAndWait()) return;
    if (app_.showScanDevice) app_.showScanDevice();
}

// ---------------------------------------------------------------------------
// Menus, dialogs, the service mode.

void TFormGeneral::menuSettingsClick() {
    if (!app_.FormSettings) return;
    const int result = ShowModal(*app_.FormSettings);
    // Both results apply the new settings to the running program; only mrOk also stores them. Any
    // other result changes nothing here.
    if (result == mrYes || result == mrOk) {
        // The port the dialog chose is the one "Открыть порт" opens: the
        // combo boxes show it.
        if (app_.FormSettings->DialogFlags() & 0x01) ShowPortChoice();
        ApplyDeviceSettings(records_);
        // The enabled slots may have changed, so the summaries are placed again after the settings
        // are applied.
        PlaceSummaries();
    }
    if (result == mrOk) StoreProgramSettings(records_);
}

void TFormGeneral::menuHelpCreatorClick() {
    if (!app_.FormScreen) return;
    // The mode is set before the form is shown, because the same form may have been used in
    // another mode.
    app_.FormScreen->SetMode(1);
    ShowModal(*app_.FormScreen);
}

void TFormGeneral::menuHelpAboutClick() {
    if (app_.FormAbout) ShowModal(*app_.FormAbout);
}

void TFormGeneral::imgMyLogoDblClick() {
    // The way into the service mode: ask for the code, check it, then show the service tools and
    // views.
    TFormPassword* password = app_.FormPassword.get();
    if (!password) return;
    // Without a stored code there is nothing to type: say so at once.
    if (!ServiceCodeConfigured()) {
        ShowMessage(QStringLiteral("Код доступа к сервисному режиму не задан.\r\n"
                                   "Его задаёт команда kelvora --set-service-code"),
                    U(kCaptionWarning));
        return;
    }
    const QPoint logo = imgMyLogo->mapToGlobal(QPoint(0, 0));
    // Puts the lower right corner of the dialog at the upper left corner of the logo.
    password->SetFormPosition(logo.x() - password->width(), logo.y() - password->height());
    // The form also serves other passwords, so its character set and length are set for the
    // service code before each use.
    password->SetAllowAllChars(true);
    password->SetMaxLength(uint8_t(kServiceCodeMaxLength));
    if (ShowModal(*password) != QDialog::Accepted) return;
    QString text;
    int length = 0;
    password->GetPassword(text, length);
    // The form keeps nothing of the code (it also asks device passwords).
    password->ForgetPassword();
    const bool accepted = CheckServiceCode(text);
    // The code is wiped right after the check, before the answer is acted on, so both the accepted
    // and the refused path leave no text behind.
    WipeText(text);
    if (!accepted) {
        // A wrong code: the next try waits a moment (the entry is disabled
        // meanwhile, the program goes on), and the user is told why.
        password->HoldEntry(kWrongServiceCodePauseMs);
        // Asked again because the stored code may have gone while the dialog was open; the message
        // then names that reason instead of a wrong code.
        ShowMessage(ServiceCodeConfigured() ? QStringLiteral("Неверный код доступа")
                                            : QStringLiteral("Код доступа к сервисному режиму не задан.\r\n"
                                                             "Его задаёт команда kelvora --set-service-code"),
                    U(kCaptionWarning));
        return;
    }
    EnableServiceMode();
    // The device panels in the order of the slots, then the firmware loader.
    for (TPanelForm& panel : app_.panels)
        if (panel.showServiceView) panel.showServiceView();
    // Gives the loader window its switch between the transfer log and the hex view.
    if (app_.FormBootLoader.showServiceView) app_.FormBootLoader.showServiceView();
}

// ---------------------------------------------------------------------------
// Closing.

bool TFormGeneral::ClosePortForExit() {
    // A closed port whose thread is still running goes on to the wait below, but without the
    // question, since the user has nothing to decide.
    if (!records_.link.PortOpen() && !records_.link.portThread.Alive()) return true;
    if (records_.link.PortOpen() &&
        Ask(QStringLiteral("Порт не закрыт\r\nЖелаете закрыть порт и выйти из программы"), U(kCaptionWarning),
            kAskYesNo) != kAnswerYes)
        return false;
    // When the thread does not end in time this is false and the program stays open, because the
    // exit would destroy the device table the thread works with.
    return StopPortAndWait();
}

void TFormGeneral::menuFileExitClick() {
    // The close that follows runs the same check again in closeEvent; the port is closed by then,
    // so the user is not asked twice.
    if (!ClosePortForExit()) return;
    close();
}

void TFormGeneral::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps the window open when the user declines or the port thread does not
    // stop.
    if (!closed_ && !ClosePortForExit()) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    // A window closed before accepts a further close event but does not tear anything down again.
    if (closed_) return;
    // Set before the teardown, so that a close event arriving during it is taken as already
    // handled.
    closed_ = true;
    FormClose();
    if (app_.onClosed) app_.onClosed();
}

void TFormGeneral::FormClose() {
    // The timers go first: the handlers of both work on the records, whose device table is
    // destroyed next.
    tmrLamps->stop();
    tmrWaitReply->stop();
    DestroyDeviceTable(records_);
    // The probes of the scan are freed only when the port thread no longer runs and so cannot
    // still be using them.
    if (app_.scanDriver && !records_.link.portThread.Alive()) ScanFreeProbes(*app_.scanDriver);
}

// ---------------------------------------------------------------------------
// Commands of the summaries.

void TFormGeneral::ChrgNetCommand(uint16_t code) {
    // The lock covers both the look-up of the map and the queueing, so the map cannot be replaced
    // between the two by code that takes the same lock.
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = records_.link.deviceTable.maps[kFerrantProfile.slot].get();
    // Without a map for the charger's slot there is no queue, and the command is dropped.
    if (!map) return;
    FerrantQueueCommand(*map, ChargerData(), code, 0);
    // Wakes the polling so that the command need not wait for the next regular cycle.
    records_.link.WakePolling();
}

void TFormGeneral::DcacBoxCommand(uint16_t code) {
    std::lock_guard lock(RegisterMapLock());
    // The polling is woken only when the command was really queued.
    if (Vk5170QueueCommand(records_.link.deviceTable.maps[kVk5170Profile.slot].get(), InverterData(), code, 0))
        records_.link.WakePolling();
}

// The data record lives in the charger's bundle inside the records; this window holds no copy of
// it.
TFerrantData& TFormGeneral::ChargerData() const { return Bundle<TFerrantBundle>(records_).data; }

TVk5170Data& TFormGeneral::InverterData() const { return Bundle<TVk5170Bundle>(records_).data; }

bool TFormGeneral::Arrived(uint16_t slot, uint16_t block) const {
    // A slot beyond the table and a slot without a map both count as not arrived.
    const auto& maps = records_.link.deviceTable.maps;
    const TDeviceRegisterMap* map = slot < maps.size() ? maps[slot].get() : nullptr;
    return map && BlockArrived(*map, block);
}

bool TFormGeneral::RefuseUnavailable(bool unavailable) {
    // Returns its argument unchanged, so a handler can tell the user and leave in a single
    // condition.
    if (unavailable) ShowMessage(QStringLiteral("Устройство не доступно"), U(kCaptionMessage));
    return unavailable;
}

void TFormGeneral::btnChrgNetOnClick() {
    // Refused before the question is asked, so the user does not confirm something that cannot be
    // sent.
    if (RefuseUnavailable(ChargerData().flags & kDataUnavailable)) return;
    if (Ask(QStringLiteral("Вы уверены, что хотите выполнить\r\nвключение заряда"), U(kCaptionMessage), kAskYesNo) ==
        kAnswerNo)
        return;
    ChrgNetCommand(kFerrantCmdChargeOn);
}

void TFormGeneral::btnChrgNetOffClick() {
    // Switching the charge off is sent without a question, unlike switching it on.
    if (RefuseUnavailable(ChargerData().flags & kDataUnavailable)) return;
    ChrgNetCommand(kFerrantCmdChargeOff);
}

void TFormGeneral::btnDcacBoxOnOffClick() {
    if (RefuseUnavailable(Vk5170Unavailable(InverterData()))) return;
    // The state is read once. The question and the command follow the same value even if the
    // device changes its state while the box is open, so what is sent is what the user confirmed.
    const bool on = DcacBoxSwitchedOn(InverterData());
    const QString question = on ? QStringLiteral("Вы уверены, что хотите выполнить\r\nвыключение устройства")
                                : QStringLiteral("Вы уверены, что хотите выполнить\r\nвключение устройства");
    if (Ask(question, U(kCaptionMessage), kAskYesNo) == kAnswerNo) return;
    DcacBoxCommand(on ? kDcacSwitchOff : kDcacSwitchOn);
}

void TFormGeneral::btnDcacBoxNewCycleClick() {
    if (RefuseUnavailable(Vk5170Unavailable(InverterData()))) return;
    DcacBoxCommand(kDcacNewCycle);
}

void TFormGeneral::tmrWaitReplyTimer() {
    // The timer repeats, and the question box runs its own event loop; left running, it would open
    // a second box over the first.
    tmrWaitReply->stop();
    if (Ask(QStringLiteral("Устройство не отвечает.\r\nВы хотите сохранить новые настройки"), U(kCaptionMessage),
            kAskYesNo) != kAnswerYes)
        return;
    // Reached only by an explicit yes; any other answer leaves the settings as they are.
    AdoptWaitReplySettings(records_);
}

// ---------------------------------------------------------------------------
// Summaries.

void TFormGeneral::SetEditColor(QLineEdit* edit, bool unavailable) {
    // A field coloured through the memo is not read back (see TFieldColorMemo).
    const QColor color = unavailable ? QColor(clRed) : QApplication::palette().color(QPalette::Base);
    // Bit 32 marks the key as set, whatever the colour is: an opaque red 0xFFFF0000 becomes
    // 0x1FFFF0000.
    const uint64_t key = (uint64_t(1) << 32) | color.rgba();
    if (editColors_.Holds(edit, key)) return;
    QPalette palette = edit->palette();
    // The field has the colour already, so its palette is not set again. It goes into the memo
    // only when the active and the inactive group agree, with a note whether the disabled group
    // does too.
    if (palette.color(QPalette::Base) == color) {
        if (palette.color(QPalette::Active, QPalette::Base) == color &&
            palette.color(QPalette::Inactive, QPalette::Base) == color)
            editColors_.Remember(edit, key, palette.color(QPalette::Disabled, QPalette::Base) == color);
        return;
    }
    // Without a group named, setColor changes the active, inactive and disabled groups together,
    // hence the plain true in the memo call.
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
    editColors_.Remember(edit, key, true);
}

void TFormGeneral::ShowChrgNetLinkIdle() { imgChrgNetPgModbus->ShowLinkIdle(); }

void TFormGeneral::SetChrgNetUnavailable() {
    // The flag comes first, since ColorChrgNetMeasurements reads it at the end to mark the fields.
    FerrantSetUnavailable(ChargerData());
    // The panel state is optional; where it exists, its change mark is cleared because the lost
    // link is shown directly below.
    if (ChargerData().panelState) ChargerData().panelState->linkChanged = 0;
    imgChrgNetPgModbus->ShowLinkLost();
    // Empty or of an earlier run, the fields are not live from the start.
    ColorChrgNetMeasurements();
}

void TFormGeneral::ShowChrgNetPortClosed() {
    // No port, no link: the idle picture and the values no longer live.
    imgChrgNetPgModbus->ShowLinkIdle();
    ColorChrgNetMeasurements();
}

void TFormGeneral::ShowChrgNetLinkState() {
    const TChrgNetPanelState* state = ChargerData().panelState;
    // Without a panel state there is no change mark to show, and the picture stays as it is.
    if (!state) return;
    imgChrgNetPgModbus->ShowLinkState(state->linkChanged, ChargerData().flags & kDataUnavailable);
}

void TFormGeneral::ShowChrgNetMeasurements() {
    // Only the texts change here; whether they are marked as live is decided separately in
    // ColorChrgNetMeasurements.
    ShowValueText(eChrgNetValueVoltageBatt, ChrgNetBatteryVoltageText(ChargerData()));
    ShowValueText(eChrgNetValueCurrentBatt, ChrgNetBatteryCurrentText(ChargerData()));
}

void TFormGeneral::ColorChrgNetMeasurements() {
    // Values that did not arrive in this run (the port opened since, or the
    // charger came back after its time-outs) are not the device's present
    // ones: they stay marked until the whole measurement block came.
    const bool unavailable =
        (ChargerData().flags & kDataUnavailable) || !Arrived(kFerrantProfile.slot, kFerrantMeasure);
    SetEditColor(eChrgNetValueVoltageBatt, unavailable);
    SetEditColor(eChrgNetValueCurrentBatt, unavailable);
}

void TFormGeneral::ShowDcacBoxLinkIdle() { imgDcacBoxPgModbus->ShowLinkIdle(); }

void TFormGeneral::SetDcacBoxUnavailable() {
    // The same order as for the charger: the flag first, then the picture, then the colours that
    // depend on the flag.
    Vk5170SetUnavailable(InverterData());
    if (InverterData().panel) InverterData().panel->linkChanged = 0;
    imgDcacBoxPgModbus->ShowLinkLost();
    ColorDcacBoxStateText();
    ColorDcacBoxMeasurements();
}

void TFormGeneral::ShowDcacBoxPortClosed() {
    imgDcacBoxPgModbus->ShowLinkIdle();
    ColorDcacBoxStateText();
    ColorDcacBoxMeasurements();
}

void TFormGeneral::ShowDcacBoxPollingHeld() {
    // The link picture shows that polling is held, while the fields are marked by the same rule as
    // elsewhere, by availability and arrival.
    imgDcacBoxPgModbus->ShowLinkHeld();
    ColorDcacBoxStateText();
    ColorDcacBoxMeasurements();
}

void TFormGeneral::ShowDcacBoxLinkState() {
    const TDcacBoxPanelState* state = InverterData().panel;
    if (!state) return;
    imgDcacBoxPgModbus->ShowLinkState(state->linkChanged, Vk5170Unavailable(InverterData()));
}

void TFormGeneral::ShowDcacBoxOnOffCaption() {
    // The caption names what a click will do, not the present state: an inverter that is switched
    // on offers to switch it off.
    const QString caption =
        DcacBoxSwitchedOn(InverterData()) ? QStringLiteral("Выключить") : QStringLiteral("Включить");
    // Setting the same text again would make the button lay itself out and repaint for nothing.
    if (btnDcacBoxOnOff->text() != caption) btnDcacBoxOnOff->setText(caption);
}

void TFormGeneral::ShowDcacBoxStateText() {
    ShowValueText(eDcacBoxOperatingState, DcacBoxStateText(InverterData()));
}

bool TFormGeneral::DcacBoxNotLive() const {
    // As the charger's: only the measurement block of this run is live.
    return Vk5170Unavailable(InverterData()) || !Arrived(kVk5170Profile.slot, kVk5170Measure);
}

// The state text follows the arrival of the measurement block too, so it changes colour together
// with the measured values.
void TFormGeneral::ColorDcacBoxStateText() { SetEditColor(eDcacBoxOperatingState, DcacBoxNotLive()); }

void TFormGeneral::ShowDcacBoxMeasurements() {
    const TVk5170Data& d = InverterData();
    ShowValueText(eDcacBoxInputAcVoltage, DcacBoxMeasurementText(d, kVk5170InputAcVoltage));
    ShowValueText(eDcacBoxOutputAcVoltage, DcacBoxMeasurementText(d, kVk5170OutputAcVoltage));
    ShowValueText(eDcacBoxOutputAcPowerApparent, DcacBoxMeasurementText(d, kVk5170OutputAcPower));
    ShowValueText(eDcacBoxBatteryVoltage, DcacBoxMeasurementText(d, kVk5170BatteryVoltage));
}

void TFormGeneral::ColorDcacBoxMeasurements() {
    // Decided once for the four fields, so they cannot differ in colour within one call.
    const bool unavailable = DcacBoxNotLive();
    for (QLineEdit* e : {eDcacBoxInputAcVoltage, eDcacBoxBatteryVoltage, eDcacBoxOutputAcVoltage,
                         eDcacBoxOutputAcPowerApparent})
        SetEditColor(e, unavailable);
}

}  // namespace kelvora
