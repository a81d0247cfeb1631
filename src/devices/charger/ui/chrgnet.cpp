// The charger panel's frame: tool bar and pages, the register table, the
// Modbus link icon, the service view, the device-information dialog and the
// layout.
#include "devices/charger/ui/chrgnet.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "ui/aboutdevice.h"
#include "ui/ask.h"
#include "ui/dialogplacement.h"
#include "common/csvlog.h"
#include "ui/images.h"
#include "ui/lamp.h"
#include "ui/numberedit.h"
#include "ui/registertable.h"
#include "ui/updown.h"
#include "ui/statuspanels.h"

namespace kelvora {

namespace {

const QString kUnavailableText = QStringLiteral("Устройство не доступно");
const QString kSettingsFromDeviceText = QStringLiteral("Настройки из устройства");

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                            bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->clear();
    e->setReadOnly(true);
    return e;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The register table's blocks, in block order, with the charger's captions.
std::vector<TRegisterTableBlock> TableBlocks() {
    std::vector<TRegisterTableBlock> blocks;
    const auto& captions = FerrantRegisterCaptions();
    size_t at = 0;
    for (uint16_t b = 0; b < kFerrantBlockCount; ++b) {
        const TRegisterBlockDef& def = kFerrantBlocks[b];
        blocks.push_back(RegisterTableBlock(def.firstRegister, def.count, FerrantRegisterDescriptors[b],
                                            std::span<const QString>(captions.data() + at, def.count)));
        at += def.count;
    }
    return blocks;
}

}  // namespace

TFormChrgNet::TFormChrgNet(TFerrantData& data, TRegisterMapRef& map, TPictureLoader pictures, QWidget* parent)
    : QWidget(parent), data_(data), map_(map), pictures_(pictures ? std::move(pictures) : TPictureLoader(&ImageByName)) {
    state_ = data_.panelState ? data_.panelState : &ownState_;
    FormCreate();
}

TFormChrgNet::~TFormChrgNet() = default;

// ---------------------------------------------------------------------------
// Creation

void TFormChrgNet::FormCreate() {
    setObjectName(QStringLiteral("FormChrgNet"));
    FerrantInitTexts();

    BuildToolBar();
    BuildTablePage();

    BuildLivePage();
    BuildSettingsPageFrame();
    BuildErrorPages();

    BuildStatPage();

    BuildControlPanel();
    sbChrgNet = new TPanelStatusBar(QStringLiteral("sbChrgNet"), 5, 100, this);
    sbChrgNet->setSizeGripEnabled(false);

    ShowLinkIdle();

    // Visibility for normal use.
    tbtnTable->hide();
    tbtnDeviceErrorList->hide();
    tbtnSettingsCompare->hide();
    tbtnSettingsDefault->hide();
    Edit10->hide();
    Panel1->hide();
    pcDeviceSettings->setTabVisible(pcDeviceSettings->indexOf(tsDeviceSettings2), false);
    pcDeviceSettings->setTabVisible(pcDeviceSettings->indexOf(tsDeviceSettings3), false);
    tbtnDeviceGeneral->setChecked(true);
    for (QToolButton* b : {tbtnSettingsOpen, tbtnSettingsSave, tbtnSettingsCompare, tbtnSettingsReceive,
                           tbtnSettingsSend, tbtnSettingsDefault, tbtnSettingsUndo})
        b->setEnabled(false);
    for (QWidget* p : {pnlTable, pnlSettings, pnlErrorList, pnlErrorStatus, pnlStat}) p->hide();
    pnlGeneral->show();
    pnlControlDevice->show();
    pcDeviceSettings->setCurrentIndex(0);

    setWindowTitle(QStringLiteral("Феррант"));
    setMinimumSize(668, 704);   // FormCanResize
    resize(668, 704);
    FormResize();
}

void TFormChrgNet::BuildToolBar() {
    tbChrgNet = new QWidget(this);
    tbChrgNet->setObjectName(QStringLiteral("tbChrgNet"));
    auto* row = new QHBoxLayout(tbChrgNet);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);

    tbtnTable = MakeToolButton(tbChrgNet, "tbtnTable", QStringLiteral("Таблица"), QStringLiteral("Таблица"), true);
    tbtnDeviceGeneral = MakeToolButton(tbChrgNet, "tbtnDeviceGeneral", QStringLiteral("Главная"),
                                       QStringLiteral("Рабочий режим"), true);
    tbtnDeviceSettings = MakeToolButton(tbChrgNet, "tbtnDeviceSettings", QStringLiteral("Настройки"),
                                        QStringLiteral("Настройки"), true);
    tbtnDeviceErrorList = MakeToolButton(tbChrgNet, "tbtnDeviceErrorList", QStringLiteral("Журнал аварий"),
                                         QStringLiteral("Журнал аварий"), true);
    tbtnDeviceErrorStatus = MakeToolButton(tbChrgNet, "tbtnDeviceErrorStatus", QStringLiteral("Аварии"),
                                           QStringLiteral("Аварии"), true);
    tbtnDeviceStat = MakeToolButton(tbChrgNet, "tbtnDeviceStat", QStringLiteral("Статистика"),
                                    QStringLiteral("Статистика"), true);
    tbtnAboutDevice = MakeToolButton(tbChrgNet, "tbtnAboutDevice", QStringLiteral("Об устройстве"),
                                     QStringLiteral("Об устройстве"), false);
    pageButtons_ = new QButtonGroup(this);
    pageButtons_->setExclusive(true);
    for (QToolButton* b : {tbtnTable, tbtnDeviceGeneral, tbtnDeviceSettings, tbtnDeviceErrorList,
                           tbtnDeviceErrorStatus, tbtnDeviceStat}) {
        pageButtons_->addButton(b);
        row->addWidget(b);
    }
    row->addWidget(tbtnAboutDevice);
    auto* separator = new QFrame(tbChrgNet);
    separator->setObjectName(QStringLiteral("tbtnSeparator"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    row->addWidget(separator);

    tbtnSettingsOpen = MakeToolButton(tbChrgNet, "tbtnSettingsOpen", QStringLiteral("Открыть"),
                                      QStringLiteral("Открыть"), false);
    tbtnSettingsSave = MakeToolButton(tbChrgNet, "tbtnSettingsSave", QStringLiteral("Сохранить"),
                                      QStringLiteral("Сохранить"), false);
    tbtnSettingsCompare = MakeToolButton(tbChrgNet, "tbtnSettingsCompare", QStringLiteral("Сравнить"),
                                         QStringLiteral("Сравнить"), false);
    tbtnSettingsReceive = MakeToolButton(tbChrgNet, "tbtnSettingsReceive", QStringLiteral("Прочитать"),
                                         QStringLiteral("Прочитать"), false);
    tbtnSettingsSend = MakeToolButton(tbChrgNet, "tbtnSettingsSend", QStringLiteral("Передать"),
                                      QStringLiteral("Передать"), false);
    tbtnSettingsDefault = MakeToolButton(tbChrgNet, "tbtnSettingsDefault", QStringLiteral("По умолчанию"),
                                         QStringLiteral("По умолчанию"), false);
    tbtnSettingsUndo = MakeToolButton(tbChrgNet, "tbtnSettingsUndo", QStringLiteral("Отмена"),
                                      QStringLiteral("Отмена"), false);
    // The about and settings buttons show pictures with their hints.
    const std::pair<QToolButton*, QStyle::StandardPixmap> pictures[] = {
        {tbtnAboutDevice, QStyle::SP_MessageBoxInformation}, {tbtnSettingsOpen, QStyle::SP_DialogOpenButton},
        {tbtnSettingsSave, QStyle::SP_DialogSaveButton},     {tbtnSettingsCompare, QStyle::SP_FileDialogContentsView},
        {tbtnSettingsReceive, QStyle::SP_ArrowDown},         {tbtnSettingsSend, QStyle::SP_ArrowUp},
        {tbtnSettingsDefault, QStyle::SP_DialogResetButton}, {tbtnSettingsUndo, QStyle::SP_ArrowBack}};
    for (const auto& [button, picture] : pictures) {
        button->setIcon(style()->standardIcon(picture));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    for (QToolButton* b : {tbtnSettingsOpen, tbtnSettingsSave, tbtnSettingsCompare, tbtnSettingsReceive,
                           tbtnSettingsSend, tbtnSettingsDefault, tbtnSettingsUndo})
        row->addWidget(b);
    row->addStretch(1);

    connect(tbtnTable, &QToolButton::clicked, this, &TFormChrgNet::tbtnTableClick);
    connect(tbtnDeviceGeneral, &QToolButton::clicked, this, &TFormChrgNet::tbtnDeviceGeneralClick);
    connect(tbtnDeviceSettings, &QToolButton::clicked, this, &TFormChrgNet::tbtnDeviceSettingsClick);
    connect(tbtnDeviceErrorList, &QToolButton::clicked, this, &TFormChrgNet::tbtnDeviceErrorListClick);
    connect(tbtnDeviceErrorStatus, &QToolButton::clicked, this, &TFormChrgNet::tbtnDeviceErrorStatusClick);
    connect(tbtnDeviceStat, &QToolButton::clicked, this, &TFormChrgNet::tbtnDeviceStatClick);
    connect(tbtnAboutDevice, &QToolButton::clicked, this, &TFormChrgNet::tbtnAboutDeviceClick);
    connect(tbtnSettingsReceive, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsReceiveClick);
    connect(tbtnSettingsSend, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsSendClick);
    connect(tbtnSettingsUndo, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsUndoClick);
    connect(tbtnSettingsDefault, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsDefaultClick);
    connect(tbtnSettingsCompare, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsCompareClick);
    connect(tbtnSettingsSave, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsSaveClick);
    connect(tbtnSettingsOpen, &QToolButton::clicked, this, &TFormChrgNet::tbtnSettingsOpenClick);
}

void TFormChrgNet::BuildTablePage() {
    pnlTable = new QWidget(this);
    pnlTable->setObjectName(QStringLiteral("pnlTable"));
    pnlTable->setFocusPolicy(Qt::ClickFocus);
    pnlTable->installEventFilter(this);

    labChrgNet = MakeLabel(pnlTable, "labChrgNet", QStringLiteral("Феррант"));
    labAction = MakeLabel(pnlTable, "labAction", QStringLiteral("Неизвестно"));
    labStatus = MakeLabel(pnlTable, "labStatus", QStringLiteral("Статус устройства"));
    labVersion = MakeLabel(pnlTable, "labVersion", QStringLiteral("Версия ПО"));
    labSerialNum = MakeLabel(pnlTable, "labSerialNum", QStringLiteral("Серийный номер"));
    for (int k = 0; k < 4; ++k) {
        eStatusDev[size_t(k)] = MakeReadOnlyEdit(pnlTable, QStringLiteral("eStatusDev%1").arg(k));
        eVersionDev[size_t(k)] = MakeReadOnlyEdit(pnlTable, QStringLiteral("eVersionDev%1").arg(k));
        eSNDev[size_t(k)] = MakeReadOnlyEdit(pnlTable, QStringLiteral("eSNDev%1").arg(k));
    }
    const char* errNames[4] = {"labErr_00", "labErr_01", "labErr_10", "labErr_11"};
    for (int k = 0; k < 4; ++k) labErr[size_t(k)] = MakeLabel(pnlTable, errNames[k], QStringLiteral("Нет ошибки"));

    tableModel_ = new TRegisterTableModel(
        {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство 0 (0x40)"),
         QStringLiteral("Устройство 1 (0x41)"), QStringLiteral("Устройство 2 (0x42)"),
         QStringLiteral("Устройство 3 (0x43)")},
        TableBlocks(), this);
    sgTable = new TRegisterTableView(QStringLiteral("sgTable"), pnlTable);
    sgTable->setModel(tableModel_);
    sgTable->SetLeaveFocus(pnlTable);
    sgTable->verticalHeader()->setDefaultSectionSize(16);
    sgTable->horizontalHeader()->setStretchLastSection(false);
    sgTable->horizontalHeader()->setMinimumSectionSize(1);
}

void TFormChrgNet::BuildSettingsPageFrame() {
    pnlSettings = new QWidget(this);
    pnlSettings->setObjectName(QStringLiteral("pnlSettings"));
    auto* column = new QVBoxLayout(pnlSettings);
    column->setContentsMargins(4, 4, 4, 4);
    auto* source = new QHBoxLayout;
    imgStatusSettings = new TSettingsSourceIcon(QStringLiteral("imgStatusSettings"), pictures_, pnlSettings);
    eFileSettingsName = MakeReadOnlyEdit(pnlSettings, QStringLiteral("eFileSettingsName"));
    source->addWidget(imgStatusSettings);
    source->addWidget(eFileSettingsName, 1);
    column->addLayout(source);
    pcDeviceSettings = new QTabWidget(pnlSettings);
    pcDeviceSettings->setObjectName(QStringLiteral("pcDeviceSettings"));
    column->addWidget(pcDeviceSettings, 1);
    auto sheet = [&](const char* name, const QString& caption) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        pcDeviceSettings->addTab(w, caption);
        return w;
    };
    tsDeviceSettings0 = sheet("tsDeviceSettings0", QStringLiteral("Главные настройки"));
    tsDeviceSettings1 = sheet("tsDeviceSettings1", QStringLiteral("Дополнительные настройки"));
    tsDeviceSettings2 = sheet("tsDeviceSettings2", QStringLiteral("Логгинг"));
    tsDeviceSettings3 = sheet("tsDeviceSettings3", QStringLiteral("Скрытые настройки"));
    BuildSettingsSheets();
    BuildServiceCommands(tsDeviceSettings3);
    BuildCalibration(tsDeviceSettings3);
    BuildCapabilities(tsDeviceSettings3);

    imgStatusSettings->ShowFromDevice();
    eFileSettingsName->setText(kSettingsFromDeviceText);
}

void TFormChrgNet::BuildErrorPages() {
    pnlErrorList = new QWidget(this);
    pnlErrorList->setObjectName(QStringLiteral("pnlErrorList"));

    pnlErrorStatus = new QWidget(this);
    pnlErrorStatus->setObjectName(QStringLiteral("pnlErrorStatus"));
    reDeviceErrorStatus = new QPlainTextEdit(pnlErrorStatus);
    reDeviceErrorStatus->setObjectName(QStringLiteral("reDeviceErrorStatus"));
    reDeviceErrorStatus->clear();
    reDeviceErrorStatus->setReadOnly(true);
    reDeviceErrorStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    reDeviceErrorStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reDeviceErrorStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::Monospace);
    reDeviceErrorStatus->setFont(font);
}

void TFormChrgNet::BuildControlPanel() {
    pnlControlDevice = new QWidget(this);
    pnlControlDevice->setObjectName(QStringLiteral("pnlControlDevice"));
    pnlControlDevice->setFixedHeight(44);
    pnlControlDevice->installEventFilter(this);
    btnDeviceOn = new QPushButton(QStringLiteral("Включить"), pnlControlDevice);
    btnDeviceOn->setObjectName(QStringLiteral("btnDeviceOn"));
    btnDeviceOff = new QPushButton(QStringLiteral("Отключить"), pnlControlDevice);
    btnDeviceOff->setObjectName(QStringLiteral("btnDeviceOff"));
    btnDeviceClearError = new QPushButton(QStringLiteral("Сброс ошибок"), pnlControlDevice);
    btnDeviceClearError->setObjectName(QStringLiteral("btnDeviceClearError"));
    btnDeviceClearError->hide();
    for (QPushButton* b : {btnDeviceOn, btnDeviceOff, btnDeviceClearError}) b->resize(100, 28);

    // State lights and the error picture.
    shDeviceActive = new TLamp(QStringLiteral("shDeviceActive"), pnlControlDevice);
    shDeviceSleep = new TLamp(QStringLiteral("shDeviceSleep"), pnlControlDevice);
    shDeviceError = new TLamp(QStringLiteral("shDeviceError"), pnlControlDevice);
    int x = 8;
    for (TLamp* lamp : {shDeviceActive, shDeviceSleep, shDeviceError}) {
        lamp->setGeometry(x, 12, 20, 20);
        InitLamp(*lamp);
        x += 28;
    }
    imgDeviceError = new QLabel(pnlControlDevice);
    imgDeviceError->setObjectName(QStringLiteral("imgDeviceError"));
    imgDeviceError->setGeometry(x, 10, 24, 24);
    imgDeviceError->setAlignment(Qt::AlignCenter);
    imgDeviceError->setText(QStringLiteral("⚠"));
    imgDeviceError->setToolTip(QStringLiteral("Не известно"));

    connect(btnDeviceOn, &QPushButton::clicked, this, &TFormChrgNet::btnDeviceOnClick);
    connect(btnDeviceOff, &QPushButton::clicked, this, &TFormChrgNet::btnDeviceOffClick);
    connect(btnDeviceClearError, &QPushButton::clicked, this, &TFormChrgNet::btnDeviceClearErrorClick);

    // The lights blink from the tick counter (bit 5 slow, bit 4 fast).
    tmrLight = new QTimer(this);
    tmrLight->setObjectName(QStringLiteral("tmrLight"));
    tmrLight->setInterval(kChrgNetLightTickMs);
    connect(tmrLight, &QTimer::timeout, this, &TFormChrgNet::PaintStateLights);
    tmrLight->start();
}

// ---------------------------------------------------------------------------
// Messages

bool TFormChrgNet::Ask(const QString& text, TChrgNetButtons buttons, const QString& caption) {
    if (ask) return ask(text, caption, buttons);
    // The program's message boxes (replaceable as a whole by the shell's tests).
    const int answer = kelvora::Ask(text, caption, buttons == TChrgNetButtons::YesNo ? kAskYesNo : kAskOk);
    return answer == kAnswerYes || answer == kAnswerOk;
}

bool TFormChrgNet::RefuseUnavailable() {
    if (!Unavailable()) return false;
    Message(kUnavailableText);
    return true;
}

// ---------------------------------------------------------------------------
// Pages

void TFormChrgNet::ShowPage(QWidget* page, QToolButton* button) {
    for (QWidget* p : {pnlTable, pnlGeneral, pnlSettings, pnlErrorList, pnlErrorStatus, pnlStat})
        p->setVisible(p == page);
    pnlControlDevice->show();
    if (button) button->setChecked(true);
    const bool settings = page == pnlSettings;
    for (QToolButton* b : {tbtnSettingsOpen, tbtnSettingsSave, tbtnSettingsCompare, tbtnSettingsReceive,
                           tbtnSettingsSend, tbtnSettingsDefault, tbtnSettingsUndo})
        b->setEnabled(settings);
}

void TFormChrgNet::tbtnTableClick() { ShowPage(pnlTable, tbtnTable); }
void TFormChrgNet::tbtnDeviceGeneralClick() { ShowPage(pnlGeneral, tbtnDeviceGeneral); }
void TFormChrgNet::tbtnDeviceErrorListClick() { ShowPage(pnlErrorList, tbtnDeviceErrorList); }
void TFormChrgNet::tbtnDeviceErrorStatusClick() { ShowPage(pnlErrorStatus, tbtnDeviceErrorStatus); }
void TFormChrgNet::tbtnDeviceStatClick() { ShowPage(pnlStat, tbtnDeviceStat); }

void TFormChrgNet::tbtnDeviceSettingsClick() {
    ShowPage(pnlSettings, tbtnDeviceSettings);
    if (RefuseUnavailable()) return;
    TakeSettingsFromDevice();
}

// The device's settings into the edit images (the settings page opened, Receive).
void TFormChrgNet::TakeSettingsFromDevice() {
    data_.editSettings = data_.readSettings;
    data_.editLink = data_.readLink;
    settingsReal_ = SettingsReceived();
    linkReal_ = LinkReceived();
    state_->editedLogMask = state_->activeLogMask;
    state_->editedLogLimit = state_->activeLogLimit;
    data_.settingsSource = 0;
    RefreshSettingsPage();
    imgStatusSettings->ShowFromDevice();
    eFileSettingsName->setText(kSettingsFromDeviceText);
}

// Registers of the block that arrived with the reply just decoded (not after
// a time-out or an exception reply).
void TFormChrgNet::CountReceived(const TDeviceRegisterMap& map, uint16_t block) {
    if (map.noReplyCount != 0 || (map.exchange.flags & kExchNoLink) || map.exchange.exceptionCode != 0) return;
    const int64_t first = int64_t(map.exchange.firstRegister) - kFerrantBlocks[block].firstRegister;
    for (int64_t i = std::max<int64_t>(first, 0); i < first + map.exchange.registerCount; ++i) {
        if (block == kFerrantSettings && i < kFerrantSettingsCount) settingsRx_.set(size_t(i));
        if (block == kFerrantLink && i < kFerrantLinkCount) linkRx_.set(size_t(i));
    }
}

void TFormChrgNet::ShowServiceView() {
    serviceView_ = true;
    tbChrgNet->show();
    tbtnTable->show();
    tbtnDeviceErrorList->show();
    tbtnSettingsCompare->show();
    tbtnSettingsDefault->show();
    Edit10->show();
    Panel1->show();
    pcDeviceSettings->setTabVisible(pcDeviceSettings->indexOf(tsDeviceSettings2), true);
    pcDeviceSettings->setTabVisible(pcDeviceSettings->indexOf(tsDeviceSettings3), true);
    FormResize();
}

void TFormChrgNet::tbtnAboutDeviceClick() {
    if (RefuseUnavailable()) return;
    TFormAboutDevice dialog(this);
    dialog.SetDeviceInfo(data_.readIdentity[ferrant::kDeviceType], data_.readIdentity[ferrant::kSoftwareVersion],
                         FerrantPairValue(data_.readIdentity, ferrant::kSerialNumber));
    const QPoint corner = PlaceInWorkArea(this, QCursor::pos(), dialog.size());
    dialog.SetFormPosition(corner.x(), corner.y());
    if (showModal)
        showModal(dialog);
    else
        ShowModal(dialog);
}

// ---------------------------------------------------------------------------
// Register table

void TFormChrgNet::ShowTableColumn(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    const uint16_t* image = written ? FerrantWrittenEcho(data_, block) : FerrantReadImage(data_, block);
    if (!image) return;
    const size_t count = kFerrantBlocks[block].count;
    if (written)
        tableModel_->ShowMasterValues(block, image, count, map);
    else
        tableModel_->ShowDeviceValues(block, image, count, map);
}

void TFormChrgNet::ShowTableInfo(const TDeviceRegisterMap& map) { ShowTableColumn(kFerrantIdentity, false, map); }
void TFormChrgNet::ShowTableMeasure(const TDeviceRegisterMap& map) { ShowTableColumn(kFerrantMeasure, false, map); }
void TFormChrgNet::ShowTableConfig(const TDeviceRegisterMap& map) {
    CountReceived(map, kFerrantSettings);
    ShowTableColumn(kFerrantSettings, false, map);
}
void TFormChrgNet::ShowTableControl(const TDeviceRegisterMap& map) { ShowTableColumn(kFerrantControl, false, map); }
void TFormChrgNet::ShowTableLink(const TDeviceRegisterMap& map) {
    CountReceived(map, kFerrantLink);
    ShowTableColumn(kFerrantLink, false, map);
}
void TFormChrgNet::ShowTableParams(const TDeviceRegisterMap& map) { ShowTableColumn(kFerrantParams, false, map); }
void TFormChrgNet::ShowTableInfoWritten(const TDeviceRegisterMap& map) {
    ShowTableColumn(kFerrantIdentity, true, map);
}
void TFormChrgNet::ShowTableConfigWritten(const TDeviceRegisterMap& map) {
    ShowTableColumn(kFerrantSettings, true, map);
}
void TFormChrgNet::ShowTableControlWritten(const TDeviceRegisterMap& map) {
    ShowTableColumn(kFerrantControl, true, map);
}
void TFormChrgNet::ShowTableLinkWritten(const TDeviceRegisterMap& map) {
    ShowTableColumn(kFerrantLink, true, map);
}

// ---------------------------------------------------------------------------
// Link icon

void TFormChrgNet::ShowLinkIdle() { imgDevicePgModbus->ShowLinkIdle(); }

void TFormChrgNet::SetDeviceUnavailable() {
    FerrantSetUnavailable(data_);
    state_->linkChanged = 0;
    imgDevicePgModbus->ShowLinkLost();
    // The port opened: the device's settings are read anew.
    settingsRx_.reset();
    linkRx_.reset();
}

void TFormChrgNet::ShowLinkState() { imgDevicePgModbus->ShowLinkState(state_->linkChanged, Unavailable()); }

// ---------------------------------------------------------------------------
// Layout

void TFormChrgNet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormChrgNet::FormResize() {
    if (!sbChrgNet) return;
    const int w = width();
    const int toolBar = tbChrgNet->isHidden() ? 0 : tbChrgNet->sizeHint().height();
    tbChrgNet->setGeometry(0, 0, w, toolBar);
    const int status = sbChrgNet->sizeHint().height();
    sbChrgNet->setGeometry(0, height() - status, w, status);
    const int control = pnlControlDevice->height();
    const int pageHeight = std::max(0, height() - toolBar - status - control);
    for (QWidget* p : {pnlTable, pnlGeneral, pnlSettings, pnlErrorList, pnlErrorStatus, pnlStat})
        p->setGeometry(0, toolBar, w, pageHeight);
    pnlControlDevice->setGeometry(0, toolBar + pageHeight, w, control);
    pnlTableResize();
    pnlErrorStatusResize();
    pnlControlDeviceResize();
}

void TFormChrgNet::pnlTableResize() {
    const int pw = pnlTable->width();
    const int ph = pnlTable->height();
    const int w = std::max(0, std::min(250, (pw - 293) / 5));
    const int left = pw - 4 * w - 33;
    const int tops[3] = {20, 44, 68};
    for (int k = 0; k < 4; ++k) {
        const int x = left + k * (w + 1);
        eStatusDev[size_t(k)]->setGeometry(x, tops[0], w, 21);
        eVersionDev[size_t(k)]->setGeometry(x, tops[1], w, 21);
        eSNDev[size_t(k)]->setGeometry(x, tops[2], w, 21);
    }
    labChrgNet->setGeometry(8, 2, 120, 16);
    labAction->setGeometry(8, 22, 120, 16);
    labStatus->setGeometry(std::max(0, left - 130), tops[0] + 2, 126, 16);
    labVersion->setGeometry(std::max(0, left - 130), tops[1] + 2, 126, 16);
    labSerialNum->setGeometry(std::max(0, left - 130), tops[2] + 2, 126, 16);
    const int gridTop = 100;
    const int gridHeight = std::max(0, ph - 188);
    sgTable->setGeometry(8, gridTop, std::max(0, pw - 16), gridHeight);
    sgTable->setColumnWidth(0, std::max(0, pw - 5 * w - 43));
    for (int c = 1; c < kChrgNetTableColumns; ++c) sgTable->setColumnWidth(c, w);
    for (int k = 0; k < 4; ++k) labErr[size_t(k)]->setGeometry(8, gridTop + gridHeight + 5 + 22 * k, 300, 17);
}

void TFormChrgNet::pnlErrorStatusResize() {
    reDeviceErrorStatus->setGeometry(4, 4, std::max(0, pnlErrorStatus->width() - 8),
                                     std::max(0, pnlErrorStatus->height() - 8));
}

void TFormChrgNet::pnlControlDeviceResize() {
    const int pw = pnlControlDevice->width();
    const int top = (pnlControlDevice->height() - btnDeviceOff->height()) / 2;
    btnDeviceOff->move(pw - 8 - btnDeviceOff->width(), top);
    btnDeviceOn->move(btnDeviceOff->x() - 8 - btnDeviceOn->width(), top);
    btnDeviceClearError->move(btnDeviceOn->x() - 8 - btnDeviceClearError->width(), top);
}

void TFormChrgNet::mousePressEvent(QMouseEvent* event) {
    // The panel can be dragged by its body.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool TFormChrgNet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == pnlTable) pnlTableResize();
        if (watched == pnlControlDevice) pnlControlDeviceResize();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvora
