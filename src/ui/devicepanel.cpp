#include "ui/devicepanel.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "link/deviceprofile.h"
#include "platform/programfolder.h"
#include "ui/aboutdevice.h"
#include "ui/ask.h"
#include "ui/dialogplacement.h"
#include "ui/namedcolors.h"
#include "ui/passworddialog.h"
#include "ui/statuspanels.h"

namespace kelvora {

namespace {

// The height below which a panel's pages scroll rather than shrink further.
constexpr int kLeastPageHeight = 240;

const QString kSettingsFromDeviceText = QStringLiteral("Настройки из устройства");

// The page buttons: object name, text and hint.
struct TButtonDef {
    const char* name;
    const char* text;
    const char* hint;
};
constexpr std::array<TButtonDef, kPageCount> kPageButtons{{
    {"tbtnTable", "Таблица", "Таблица"},
    {"tbtnDeviceGeneral", "Главная", "Рабочий режим"},
    {"tbtnInner", "Внутренний", "Внутренний режим"},
    {"tbtnDeviceSettings", "Настройки", "Настройки"},
    {"tbtnDeviceErrorList", "Журнал аварий", "Журнал аварий"},
    {"tbtnDeviceErrorStatus", "Аварии", "Аварии"},
    {"tbtnDeviceStat", "Статистика", "Статистика"},
}};
constexpr std::array<TButtonDef, kSettingsButtonCount> kSettingsButtons{{
    {"tbtnSettingsOpen", "Открыть", "Открыть"},
    {"tbtnSettingsSave", "Сохранить", "Сохранить"},
    {"tbtnSettingsCompare", "Сравнить", "Сравнить"},
    {"tbtnSettingsReceive", "Прочитать", "Прочитать"},
    {"tbtnSettingsSend", "Передать", "Передать"},
    {"tbtnSettingsDefault", "По умолчанию", "По умолчанию"},
    {"tbtnSettingsUndo", "Отмена", "Отмена"},
}};
constexpr std::array<QStyle::StandardPixmap, kSettingsButtonCount> kSettingsPictures{
    QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_FileDialogContentsView,
    QStyle::SP_ArrowDown,        QStyle::SP_ArrowUp,          QStyle::SP_DialogResetButton,
    QStyle::SP_ArrowBack};

QToolButton* MakeToolButton(QWidget* parent, const TButtonDef& def, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(def.name));
    b->setText(QString::fromUtf8(def.text));
    b->setToolTip(QString::fromUtf8(def.hint));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

template <class T>
bool Contains(std::span<const T> list, T item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TDevicePanel::TDevicePanel(const QString& name, const QString& caption, TPictureLoader pictures, QWidget* parent)
    : QWidget(parent), pictures_(std::move(pictures)) {
    setObjectName(name);
    setWindowTitle(caption);
}

TDevicePanel::~TDevicePanel() = default;

// ---------------------------------------------------------------------------
// Creation

QWidget* TDevicePanel::MakePage(const char* name) {
    auto* page = new QWidget(this);
    page->setObjectName(QString::fromLatin1(name));
    page->hide();
    return page;
}

QToolButton* TDevicePanel::AddKeyModeButton() {
    auto* separator = new QFrame(ToolBar());
    separator->setObjectName(QStringLiteral("tbtnSeparator2"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* button = new QToolButton(ToolBar());
    button->setObjectName(QStringLiteral("tbtnDeviceKeyMode"));
    button->setToolTip(QStringLiteral("Защищённый режим"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // Before the stretch at the end of the row.
    if (auto* row = qobject_cast<QBoxLayout*>(ToolBar()->layout())) {
        const int at = std::max(0, row->count() - 1);
        row->insertWidget(at, separator);
        row->insertWidget(at + 1, button);
    }
    return button;
}

void TDevicePanel::SetPage(TPanelPage page, QWidget* widget) {
    if (!pageScroll_) {
        pageScroll_ = new QScrollArea(this);
        pageScroll_->setObjectName(QStringLiteral("sbxPages"));
        pageScroll_->setFrameShape(QFrame::NoFrame);
        pageScroll_->setWidgetResizable(false);
        pageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        pageScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        pageHost_ = new QWidget;
        pageHost_->setObjectName(QStringLiteral("pnlPages"));
        pageScroll_->setWidget(pageHost_);
        pageScroll_->lower();
    }
    const bool hidden = widget->isHidden();
    widget->setParent(pageHost_);
    widget->setHidden(hidden);
    pages_[size_t(page)] = widget;
    widget->installEventFilter(this);
}

void TDevicePanel::SetControlPanel(QWidget* panel) {
    controlPanel_ = panel;
    panel->installEventFilter(this);
}

void TDevicePanel::BuildToolBar(const char* name, std::span<const TPanelPage> pages,
                                std::span<const TPanelPage> servicePages,
                                std::span<const TPanelSettingsButton> serviceSettings) {
    toolBar_ = new QWidget(this);
    toolBar_->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(toolBar_);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);

    pageGroup_ = new QButtonGroup(this);
    pageGroup_->setExclusive(true);
    for (TPanelPage page : pages) {
        QToolButton* b = MakeToolButton(toolBar_, kPageButtons[size_t(page)], true);
        pageButtons_[size_t(page)] = b;
        pageGroup_->addButton(b);
        row->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, page] { PageClick(page); });
        if (Contains(servicePages, page)) AddServiceControl(b);
    }
    static constexpr TButtonDef kAbout{"tbtnAboutDevice", "Об устройстве", "Об устройстве"};
    aboutButton_ = MakeToolButton(toolBar_, kAbout, false);
    aboutButton_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    aboutButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(aboutButton_);
    connect(aboutButton_, &QToolButton::clicked, this, &TDevicePanel::tbtnAboutDeviceClick);

    auto* separator = new QFrame(toolBar_);
    separator->setObjectName(QStringLiteral("tbtnSeparator"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    row->addWidget(separator);

    using THandler = void (TDevicePanel::*)();
    const std::array<THandler, kSettingsButtonCount> kHandlers{
        &TDevicePanel::tbtnSettingsOpenClick,    &TDevicePanel::tbtnSettingsSaveClick,
        &TDevicePanel::tbtnSettingsCompareClick, &TDevicePanel::tbtnSettingsReceiveClick,
        &TDevicePanel::tbtnSettingsSendClick,    &TDevicePanel::tbtnSettingsDefaultClick,
        &TDevicePanel::tbtnSettingsUndoClick};
    for (int k = 0; k < kSettingsButtonCount; ++k) {
        QToolButton* b = MakeToolButton(toolBar_, kSettingsButtons[size_t(k)], false);
        // The settings buttons show pictures with their hints.
        b->setIcon(style()->standardIcon(kSettingsPictures[size_t(k)]));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setEnabled(false);
        settingsButtons_[size_t(k)] = b;
        row->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, handler = kHandlers[size_t(k)]] { (this->*handler)(); });
        if (Contains(serviceSettings, TPanelSettingsButton(k))) AddServiceControl(b);
    }
    row->addStretch(1);
}

QWidget* TDevicePanel::BuildTablePage(const QStringList& headers, std::vector<TRegisterTableBlock> blocks) {
    QWidget* page = MakePage("pnlTable");
    page->setFocusPolicy(Qt::ClickFocus);
    tableModel_ = new TRegisterTableModel(headers, std::move(blocks), this);
    sgTable_ = new TRegisterTableView(QStringLiteral("sgTable"), page);
    sgTable_->setModel(tableModel_);
    sgTable_->SetLeaveFocus(page);
    sgTable_->verticalHeader()->setDefaultSectionSize(16);
    sgTable_->horizontalHeader()->setStretchLastSection(false);
    sgTable_->horizontalHeader()->setMinimumSectionSize(1);
    SetPage(kPageTable, page);
    return page;
}

QWidget* TDevicePanel::BuildSettingsPage() {
    QWidget* page = MakePage("pnlSettings");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    auto* source = new QHBoxLayout;
    imgStatusSettings_ = new TSettingsSourceIcon(QStringLiteral("imgStatusSettings"), pictures_, page);
    eFileSettingsName_ = new QLineEdit(page);
    eFileSettingsName_->setObjectName(QStringLiteral("eFileSettingsName"));
    eFileSettingsName_->setReadOnly(true);
    source->addWidget(imgStatusSettings_);
    source->addWidget(eFileSettingsName_, 1);
    column->addLayout(source);
    sheets_ = new QTabWidget(page);
    sheets_->setObjectName(QStringLiteral("pcDeviceSettings"));
    // The sheets are never narrower than their shown tabs, so that no tab
    // hides behind scroll arrows; a narrow window scrolls the page instead.
    sheets_->setUsesScrollButtons(false);
    column->addWidget(sheets_, 1);
    // No source until the page holds settings.
    ShowSettingsSourceNone();
    SetPage(kPageSettings, page);
    return page;
}

QWidget* TDevicePanel::AddSettingsSheet(const char* name, const QString& caption, bool serviceOnly) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    sheets_->addTab(sheet, caption);
    if (serviceOnly) {
        sheets_->setTabVisible(sheets_->indexOf(sheet), false);
        serviceSheets_.push_back(sheet);
    }
    return sheet;
}

void TDevicePanel::BuildStatusBar(const char* name, int count, int width) {
    statusBar_ = new TPanelStatusBar(QString::fromLatin1(name), count, width, this);
    statusBar_->setSizeGripEnabled(false);
}

void TDevicePanel::FitCommandTexts(const QStringList& texts) {
    if (!statusBar_ || statusBar_->PanelCount() <= 4) return;
    QLabel* panel = statusBar_->Panel(4);
    const QFontMetrics fm(panel->font());
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, fm.horizontalAdvance(text));
    // The sunken frame on either side, and a few pixels of air.
    panel->setMinimumWidth(std::max(panel->minimumWidth(), widest + 2 * panel->frameWidth() + 6));
    // A panel not yet shown does not tell the bar's layouts that it grew.
    for (QLayout* layout : statusBar_->findChildren<QLayout*>()) layout->invalidate();
    if (statusBar_->layout()) statusBar_->layout()->invalidate();
}

TLinkIcon* TDevicePanel::MakeLinkIcon(const char* name, QWidget* parent) {
    linkIcon_ = new TLinkIcon(QString::fromLatin1(name), pictures_, parent);
    return linkIcon_;
}

void TDevicePanel::FinishCreation(TPanelPage start, int width, int height) {
    ShowLinkIdle();
    for (QWidget* control : serviceControls_) control->hide();
    ShowPage(start);
    if (sheets_) sheets_->setCurrentIndex(0);
    {
        const QScreen* s = screen();
        resize(width, s ? std::min(height, s->availableGeometry().height()) : height);
    }
    // The pages' height at the size the panel was made for: below it they
    // scroll.
    // (With the tool bar, also when only the service view shows it.)
    const int toolBar = toolBar_ ? toolBar_->sizeHint().height() : 0;
    const int status = statusBar_ ? statusBar_->sizeHint().height() : 0;
    const int control = controlPanel_ ? controlPanel_->height() : 0;
    pageLeast_ = std::max(0, height - toolBar - status - control);
    frameHeight_ = height - pageLeast_;
    partWidth_ = width;
    partHeight_ = height;
    KeepLeastSize(true);
    FormResize();
}

void TDevicePanel::OpenAtLeast(int width, int height) {
    const QScreen* s = screen();
    const QSize area = s ? s->availableGeometry().size() : QSize(width, height);
    resize(std::max(this->width(), std::min(width, area.width())), std::max(this->height(), std::min(height, area.height())));
}

QSize TDevicePanel::PagesNeed() const {
    // A sheet or page that scrolls its own content is as wide as that
    // content needs (with room for its vertical scroll bar): it scrolls
    // down, never sideways.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (pageHost_)
        for (QScrollArea* inner : pageHost_->findChildren<QScrollArea*>()) {
            if (!inner->widget() || !inner->widgetResizable()) continue;
            const int content = inner->widget()->minimumSizeHint().width();
            if (content > 0) inner->setMinimumWidth(content + 2 * inner->frameWidth() + bar);
        }
    QSize need(0, pageLeast_);
    for (QWidget* p : pages_)
        if (p && p->layout()) need = need.expandedTo(p->minimumSizeHint()).expandedTo(p->minimumSize());
    return need;
}

void TDevicePanel::KeepLeastSize(bool grow) {
    const QScreen* s = screen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize pages = PagesNeed();
    // As high as the tallest page needs, within the work area; below that
    // the pages scroll, and then the vertical scroll bar takes its room
    // beside the widest page.
    const int high = std::min(std::max(height(), frameHeight_ + pages.height()), area.height());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool scrolls = high - frameHeight_ < pages.height();
    const int tools = toolBar_ ? toolBar_->minimumSizeHint().width() : 0;
    const int status = statusBar_ ? statusBar_->minimumSizeHint().width() : 0;
    const int wide =
        std::min(std::max({partWidth_, tools, status, pages.width() + (scrolls ? bar : 0)}), area.width());
    // Never smaller than the maker drew the window, as far as the work area
    // allows.
    const QSize part = LeastClientSize(QSize(partWidth_, partHeight_), s ? s->geometry() : area, area);
    setMinimumSize(std::max(minimumWidth(), wide),
                   std::max({0, frameHeight_ + std::min(pageLeast_, kLeastPageHeight), part.height()}));
    if (grow)
        resize(std::max(width(), minimumWidth()), std::max(height(), high));
    else if (width() < minimumWidth())
        resize(minimumWidth(), height());
}

// ---------------------------------------------------------------------------
// Pages

void TDevicePanel::ShowPage(TPanelPage page) {
    QWidget* shown = pages_[size_t(page)];
    if (shown) {
        for (QWidget* p : pages_)
            if (p) p->setVisible(p == shown);
    }
    if (controlPanel_) controlPanel_->show();
    if (QToolButton* b = pageButtons_[size_t(page)]) b->setChecked(true);
    const bool settings = page == kPageSettings;
    for (QToolButton* b : settingsButtons_)
        if (b) b->setEnabled(settings);
    // The shown page's least size sets the scrolled room.
    FormResize();
}

void TDevicePanel::PageClick(TPanelPage page) {
    ShowPage(page);
    if (page == kPageSettings) SettingsPageOpened();
}

void TDevicePanel::ShowServiceView() {
    serviceView_ = true;
    if (toolBar_) toolBar_->show();
    for (QWidget* control : serviceControls_) control->show();
    for (QWidget* sheet : serviceSheets_) sheets_->setTabVisible(sheets_->indexOf(sheet), true);
    // A tab bar of a hidden panel does not tell its tab widget that it grew:
    // the page's layout is to ask it anew.
    if (sheets_ && !serviceSheets_.empty()) sheets_->updateGeometry();
    ServiceViewShown();
    KeepLeastSize(true);
    FormResize();
}

void TDevicePanel::PageContentChanged(QWidget* changed) {
    // A hidden page's layouts do not hear of it by themselves.
    for (QWidget* w = changed; w && w != this; w = w->parentWidget()) {
        w->updateGeometry();
        if (QLayout* layout = w->layout()) layout->invalidate();
    }
    KeepLeastSize(true);
    FormResize();
}

// ---------------------------------------------------------------------------
// Link icon and status bar

void TDevicePanel::ShowLinkIdle() {
    if (linkIcon_) linkIcon_->ShowLinkIdle();
}

void TDevicePanel::ShowLinkLost() {
    if (linkIcon_) linkIcon_->ShowLinkLost();
}

void TDevicePanel::ShowLinkHeld() {
    if (linkIcon_) linkIcon_->ShowLinkHeld();
}

void TDevicePanel::ShowLinkState(uint8_t linkChanged) {
    if (linkIcon_) linkIcon_->ShowLinkState(linkChanged, Unavailable());
}

void TDevicePanel::ColorLiveValues(QWidget* page, bool unavailable) {
    if (!page) return;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        if (!edit->isReadOnly() || !edit->objectName().startsWith(QLatin1String("eDevice"))) continue;
        ColorLiveValue(edit, unavailable);
    }
}

void TDevicePanel::ColorLiveValue(QLineEdit* edit, bool unavailable) {
    if (!edit) return;
    const QColor base(unavailable ? clRed : clWindow);
    const QColor text(clBlack);
    QPalette p = edit->palette();
    if (p.color(QPalette::Base) == base && p.color(QPalette::Text) == text &&
        p.color(QPalette::Disabled, QPalette::Text) == text)
        return;
    p.setColor(QPalette::Base, base);
    // All colour groups: a field that is disabled or in an inactive window
    // keeps its text black on red.
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Disabled, QPalette::Text, text);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    edit->setPalette(p);
}

void TDevicePanel::ShowCommandText(const QString& text) {
    if (!statusBar_) return;
    // A status bar without a fifth panel shows the text as its message.
    if (statusBar_->PanelCount() > 4)
        statusBar_->SetPanelText(4, text);
    else
        statusBar_->showMessage(text);
}

// ---------------------------------------------------------------------------
// Register table

void TDevicePanel::ShowTableColumn(uint16_t block, bool written, const uint16_t* image, size_t count,
                                   const TDeviceRegisterMap& map) {
    if (!image || !tableModel_) return;
    if (written)
        tableModel_->ShowMasterValues(block, image, count, map);
    else
        tableModel_->ShowDeviceValues(block, image, count, map);
}

// ---------------------------------------------------------------------------
// Settings source and file

void TDevicePanel::ShowSettingsFromDevice() {
    if (!imgStatusSettings_) return;
    imgStatusSettings_->ShowFromDevice();
    eFileSettingsName_->setText(kSettingsFromDeviceText);
}

void TDevicePanel::ShowSettingsSourceNone() {
    if (!imgStatusSettings_) return;
    imgStatusSettings_->ShowNoPicture();
    eFileSettingsName_->clear();
}

void TDevicePanel::ShowSettingsFromFile(const QString& path) {
    if (!imgStatusSettings_) return;
    imgStatusSettings_->ShowFromFile();
    eFileSettingsName_->setText(QFileInfo(path).absoluteFilePath());
}

QString TDevicePanel::ChooseSettingsFile(bool save, const QString& filter) {
    if (chooseFile) return chooseFile(save, ProgramFolder(), filter);
    if (save)
        return QFileDialog::getSaveFileName(this, QString(), ProgramFolder(), filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(this, QString(), ProgramFolder(), filter);
}

// ---------------------------------------------------------------------------
// Messages, commands and the device information

bool TDevicePanel::Ask(const QString& text, TPanelButtons buttons, const QString& caption) {
    if (ask) return ask(text, caption, buttons);
    // The program's message boxes (replaceable as a whole by the shell's tests).
    const int answer = kelvora::Ask(text, caption, buttons == TPanelButtons::YesNo ? kAskYesNo : kAskOk);
    return answer == kAnswerYes || answer == kAnswerOk;
}

bool TDevicePanel::RefuseUnavailable() {
    if (!Unavailable()) return false;
    Message(kUnavailableText);
    return true;
}

bool TDevicePanel::QueueCommand(uint16_t code, uint32_t parameter) {
    return device && device->QueueCommand(code, parameter);
}

void TDevicePanel::SendCommand(uint16_t code, uint32_t parameter, const QString& question) {
    if (RefuseUnavailable()) return;
    if (!question.isEmpty() && !Ask(question, TPanelButtons::YesNo)) return;
    QueueCommand(code, parameter);
}

int TDevicePanel::ShowDialog(QDialog& dialog) { return showModal ? showModal(dialog) : ShowModal(dialog); }

std::optional<QString> TDevicePanel::AskDevicePassword(const QWidget* button, bool allowAllChars, uint8_t maxLength) {
    if (!passwordDialog_) {
        passwordDialog_ = new TFormPassword(this);
        passwordDialog_->setObjectName(QStringLiteral("FormPassword"));
    }
    TFormPassword& dialog = *passwordDialog_;
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    dialog.SetFormPosition(corner.x(), corner.y());
    dialog.SetAllowAllChars(allowAllChars);
    dialog.SetMaxLength(maxLength);
    std::optional<QString> typed;
    if (ShowDialog(dialog) == QDialog::Accepted) {
        QString text;
        int length = 0;
        dialog.GetPassword(text, length);
        typed = std::move(text);
    }
    dialog.ForgetPassword();
    return typed;
}

void TDevicePanel::tbtnAboutDeviceClick() {
    if (RefuseUnavailable()) return;
    TFormAboutDevice dialog(this);
    const TAboutDeviceInfo info = AboutDeviceInfo();
    dialog.SetDeviceInfo(info.typeIndex, info.firmwareVersion, info.serialNumber);
    const QPoint corner = PlaceInWorkArea(this, QCursor::pos(), dialog.size());
    dialog.SetFormPosition(corner.x(), corner.y());
    ShowDialog(dialog);
}

// ---------------------------------------------------------------------------
// Layout

void TDevicePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TDevicePanel::FormResize() {
    if (!statusBar_ || !toolBar_) return;
    const int w = width();
    const int toolBar = toolBar_->isHidden() ? 0 : toolBar_->sizeHint().height();
    toolBar_->setGeometry(0, 0, w, toolBar);
    const int status = statusBar_->sizeHint().height();
    statusBar_->setGeometry(0, height() - status, w, status);
    const int control = controlPanel_ ? controlPanel_->height() : 0;
    const int pageHeight = std::max(0, height() - toolBar - status - control);
    if (pageScroll_) {
        // The pages get the room there is, but never less than their least
        // size: what the shown page's layout needs, or for a page placed
        // without a layout the height the panel was made with. Beyond the
        // room they scroll.
        pageScroll_->setGeometry(0, toolBar, w, pageHeight);
        QSize least(0, 0);
        for (QWidget* p : pages_)
            if (p && !p->isHidden())
                least = least.expandedTo(p->layout() ? p->minimumSizeHint() : QSize(0, pageLeast_));
        const int bar = pageScroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pageScroll_);
        const bool down = pageHeight < least.height();
        const bool across = w - (down ? bar : 0) < least.width();
        const int pageWidth = std::max(w - (down ? bar : 0), least.width());
        const int height = std::max(pageHeight - (across ? bar : 0), least.height());
        pageHost_->resize(pageWidth, height);
        for (QWidget* p : pages_)
            if (p) p->setGeometry(0, 0, pageWidth, height);
    }
    if (controlPanel_) controlPanel_->setGeometry(0, toolBar + pageHeight, w, control);
    for (QWidget* p : pages_)
        if (p) PageResized(p);
    if (controlPanel_) PageResized(controlPanel_);
}

bool TDevicePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched->isWidgetType()) PageResized(static_cast<QWidget*>(watched));
    return QWidget::eventFilter(watched, event);
}

void TDevicePanel::mousePressEvent(QMouseEvent* event) {
    // The panel can be dragged by its body.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

QWidget* ScrolledContent(QWidget* sheet) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName(sheet->objectName() + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(sheet->objectName() + QStringLiteral("Content"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return content;
}

}  // namespace kelvora
