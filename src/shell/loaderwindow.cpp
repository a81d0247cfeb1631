/*
 * Builds and drives the window in which the user picks a device and an image file and starts the
 * boot loader steps. Button clicks go to the control as requests; results come back through the
 * view calls, which move the gauge, write to the transfer log and enable the buttons. The hex view
 * and the log share one rectangle of the form, and a check box switches between them. The layout
 * is computed by hand from the window size down to the inner panels.
 */
#include "shell/loaderwindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include "platform/programfolder.h"
#include "common/hexdumpmodel.h"

namespace kelvora {

namespace {

// Lime is the gauge of a step that runs or ended well. Red marks a failed one and stays until
// ResetGauge or StartGauge sets lime again.
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// The heading lines up with the columns of the list below it only in a fixed-pitch font, so both
// take ConsoleFont.
const QString kHexCaption = QStringLiteral("  Адрес   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
// BIN and BIN Enc select the same files and differ only in their text. DialogChooseFile tells them
// apart by comparing the whole text, so the two must stay different.
const QString kFilterBin = QStringLiteral("BIN Files (*.bin *.BIN)");
const QString kFilterBinEnc = QStringLiteral("BIN Enc Files (*.bin *.BIN)");
const QString kFilterHex = QStringLiteral("HEX Files (*.hex *.HEX)");

// Geometry of the form's controls.
constexpr int kMargin = 8;
constexpr int kGaugeHeight = 17;
constexpr int kLoaderGroupWidth = 177;
constexpr int kGroupTop = 4;
constexpr int kViewLeft = 8;
constexpr int kViewTop = 52;
constexpr int kEditLeft = 4;

// Where Lucida Console is not installed, the style hint makes Qt pick another monospaced face.
QFont ConsoleFont() {
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// The label is padded to 40 columns so that the values stand below each other. With 4 digits the
// value 0x1A prints as 0x001A. The digit count is a minimum: a larger value is printed whole, not
// cut, and any count other than 8 means 4.
QString ValueLine(const char* label, uint32_t value, int digits) {
    return QString::asprintf(digits == 8 ? "%-40s%s%.8X" : "%-40s%s%.4X", label, "0x", value);
}

// The hex view: a list that formats only the lines it shows.
QListView* HexView(QWidget* parent, const char* name, THexDumpModel* model) {
    auto* v = new QListView(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setModel(model);
    // With uniform sizes the view need not measure each row, which keeps a large image quick to
    // show.
    v->setUniformItemSizes(true);
    v->setLayoutMode(QListView::Batched);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setWordWrap(false);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setFont(ConsoleFont());
    return v;
}

QPlainTextEdit* ReadOnlyView(QWidget* parent, const char* name) {
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    // Without wrapping, the padded columns of ValueLine stay aligned, and a long line is reached
    // with the scroll bar.
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setFont(ConsoleFont());
    return e;
}

// A step by the caption of the button that asks for it.
QString StepButton(TBootLoaderStep step) {
    // The start of programming and the transfer of its blocks belong to the same button. A step
    // without a button gives an empty text.
    switch (step) {
    case TBootLoaderStep::Open: return QStringLiteral("Открыть устройство");
    case TBootLoaderStep::Descriptor: return QStringLiteral("Описатель");
    case TBootLoaderStep::CpuInfo: return QStringLiteral("О процессоре");
    case TBootLoaderStep::Erase: return QStringLiteral("Стереть Flash");
    case TBootLoaderStep::ProgramStart:
    case TBootLoaderStep::Blocks: return QStringLiteral("Программировать");
    case TBootLoaderStep::Close: return QStringLiteral("Закрыть устройство");
    default: return QString();
    }
}

}  // namespace

TFormBootLoader::TFormBootLoader(TLink& link, QWidget* parent)
    : QWidget(parent, Qt::Window), control_(link, this) {
    // The control already holds this window as its view while the widget pointers are not yet set,
    // so view calls may come only once the widgets below are made.
    setObjectName(QStringLiteral("FormBootLoader"));
    // Closing merely hides the window; its log, its image and the chosen device are there when it
    // is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    messageBox = [this](const QString& text, const QString& caption) {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    chooseFile = [this](QString& fileName, int& filterIndex) { return DialogChooseFile(fileName, filterIndex); };
    // The control's messages look up messageBox at the moment of the call, so a function put there
    // later is used, and an empty one drops the message.
    control_.message = [this](const QString& text, const QString& caption) {
        if (messageBox) messageBox(text, caption);
    };

    // FormCreate
    pnlBootLoader = new QFrame(this);
    pnlBootLoader->setObjectName(QStringLiteral("pnlBootLoader"));

    ggBootLoader = new QProgressBar(pnlBootLoader);
    ggBootLoader->setObjectName(QStringLiteral("ggBootLoader"));
    ggBootLoader->setTextVisible(false);

    gbBootLoader = new QGroupBox(QStringLiteral("Загрузчик"), pnlBootLoader);
    gbBootLoader->setObjectName(QStringLiteral("gbBootLoader"));
    Label1 = new QLabel(QStringLiteral("Список устройств"), gbBootLoader);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(kMargin, 20, kLoaderGroupWidth - 2 * kMargin, 16);
    cbDeviceList = new QComboBox(gbBootLoader);
    cbDeviceList->setObjectName(QStringLiteral("cbDeviceList"));
    cbDeviceList->setGeometry(kMargin, 38, kLoaderGroupWidth - 2 * kMargin, 22);
    // The signal activated comes from the user's choice and not from refilling the list in
    // FormActivate. It also comes when the same item is picked again, which puts the buttons back
    // to their starting state.
    connect(cbDeviceList, qOverload<int>(&QComboBox::activated), this, &TFormBootLoader::cbDeviceListChange);

    // One row of the button table: where the pointer is stored, the object name, the caption and
    // the handler.
    struct TButtonRow {
        QPushButton** button;
        const char* name;
        const char* caption;
        void (TFormBootLoader::*click)();
    };
    const TButtonRow rows[] = {
        {&btnDeviceOpen, "btnDeviceOpen", "Открыть устройство", &TFormBootLoader::btnDeviceOpenClick},
        {&btnDeviceClose, "btnDeviceClose", "Закрыть устройство", &TFormBootLoader::btnDeviceCloseClick},
        {&btnDescriptor, "btnDescriptor", "Описатель", &TFormBootLoader::btnDescriptorClick},
        {&btnCpuInfo, "btnCpuInfo", "О процессоре", &TFormBootLoader::btnCpuInfoClick},
        {&btnEraseFlash, "btnEraseFlash", "Стереть Flash", &TFormBootLoader::btnEraseFlashClick},
        {&btnProgramFlash, "btnProgramFlash", "Программировать", &TFormBootLoader::btnProgramFlashClick},
        {&btnAutoProgramFlash, "btnAutoProgramFlash", "Автопрограммирование",
         &TFormBootLoader::btnAutoProgramFlashClick},
    };
    // Seven buttons, 34 pixels apart: the last begins at 70 + 6 * 34 = 274 and ends at 301, inside
    // the group's 328 pixels at the least window height.
    int top = 70;
    for (const TButtonRow& row : rows) {
        auto* b = new QPushButton(QString::fromUtf8(row.caption), gbBootLoader);
        b->setObjectName(QString::fromLatin1(row.name));
        b->setGeometry(kMargin, top, kLoaderGroupWidth - 2 * kMargin, 27);
        // Disabled until cbDeviceListChange has accepted a device.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, row.click);
        *row.button = b;
        top += 34;
    }

    gbFileFlash = new QGroupBox(QStringLiteral("Flash"), pnlBootLoader);
    gbFileFlash->setObjectName(QStringLiteral("gbFileFlash"));
    eFileFlashName = new QLineEdit(gbFileFlash);
    eFileFlashName->setObjectName(QStringLiteral("eFileFlashName"));
    eFileFlashName->setReadOnly(true);
    eFileFlashName->setGeometry(kViewLeft, 20, 300, 24);
    btnFileFlashOpen = new QPushButton(QStringLiteral("Открыть"), gbFileFlash);
    btnFileFlashOpen->setObjectName(QStringLiteral("btnFileFlashOpen"));
    btnFileFlashOpen->setGeometry(kViewLeft + 306, 19, 80, 26);
    connect(btnFileFlashOpen, &QPushButton::clicked, this, &TFormBootLoader::btnFileFlashOpenClick);
    btnFileFlashReOpen = new QPushButton(QStringLiteral("!"), gbFileFlash);
    btnFileFlashReOpen->setObjectName(QStringLiteral("btnFileFlashReOpen"));
    btnFileFlashReOpen->setGeometry(kViewLeft + 390, 19, 26, 26);
    connect(btnFileFlashReOpen, &QPushButton::clicked, this, &TFormBootLoader::btnFileFlashReOpenClick);
    chbFileFlashVisible = new QCheckBox(gbFileFlash);
    chbFileFlashVisible->setObjectName(QStringLiteral("chbFileFlashVisible"));
    chbFileFlashVisible->setGeometry(kViewLeft + 424, 22, 20, 20);
    // Hidden until ShowServiceView, so without the service mode the log is what the user sees.
    chbFileFlashVisible->hide();
    connect(chbFileFlashVisible, &QCheckBox::clicked, this, &TFormBootLoader::chbFileFlashVisibleClick);

    pnBlFile = new QFrame(gbFileFlash);
    pnBlFile->setObjectName(QStringLiteral("pnBlFile"));
    eFileFlashCaption = new QLineEdit(kHexCaption, pnBlFile);
    eFileFlashCaption->setObjectName(QStringLiteral("eFileFlashCaption"));
    eFileFlashCaption->setReadOnly(true);
    eFileFlashCaption->setFont(ConsoleFont());
    hexModel_ = new THexDumpModel(this);
    reFileFlash = HexView(pnBlFile, "reFileFlash", hexModel_);
    pnBlFile->hide();

    pnlBlTransfer = new QFrame(gbFileFlash);
    pnlBlTransfer->setObjectName(QStringLiteral("pnlBlTransfer"));
    reFileTransfer = ReadOnlyView(pnlBlTransfer, "reFileTransfer");

    // The panels place their children when they are resized themselves; eventFilter catches these
    // events.
    for (QObject* o : {static_cast<QObject*>(pnlBootLoader), static_cast<QObject*>(pnBlFile),
                       static_cast<QObject*>(pnlBlTransfer)})
        o->installEventFilter(this);

    ResetGauge();
    setWindowTitle(QStringLiteral("Загрузчик"));
    // FormCanResize: the width stays, the height never goes below its start.
    setMinimumSize(kWidth, kMinHeight);
    setMaximumWidth(kWidth);
    resize(kWidth, kMinHeight);
    // A window not yet shown gets its resize event only when it is shown, so the first layout is
    // done here.
    FormResize();
}

// ---- Gauge and states ---------------------------------------------------

void TFormBootLoader::SetGaugeColor(const QColor& color) {
    // The colour is kept apart from the palette so that GaugeColor can report it. Styles that draw
    // the bar from the palette take its filled part from Highlight.
    gaugeColor_ = color;
    QPalette p = ggBootLoader->palette();
    p.setColor(QPalette::Highlight, color);
    ggBootLoader->setPalette(p);
}

void TFormBootLoader::ResetGauge() {
    ggBootLoader->setRange(0, 100);
    ggBootLoader->setValue(0);
    SetGaugeColor(kLime);
}

// On success the colour is left alone, so a red set by an earlier StepGauge is not covered up.
void TFormBootLoader::CompleteGauge(bool failed) {
    ggBootLoader->setValue(ggBootLoader->maximum());   // full: 100 of 100, or every block
    if (failed) SetGaugeColor(kRed);
}

// At least one block is assumed: a QProgressBar with the range 0 to 0 would show a busy indicator
// instead of an empty bar.
void TFormBootLoader::StartGauge(uint32_t blocks) {
    ggBootLoader->setRange(0, int(std::max<uint32_t>(blocks, 1)));
    ggBootLoader->setValue(0);
    SetGaugeColor(kLime);
}

// k counts from 0, so k + 1 blocks are done: with n = 10, k = 3 shows 4 and returns false, k = 9
// shows 10 and returns true. The sum is made in 64 bits so that the largest k does not wrap to 0.
bool TFormBootLoader::StepGauge(uint32_t n, uint32_t k, bool failed) {
    ggBootLoader->setValue(int(std::min<uint64_t>(n, uint64_t(k) + 1)));
    if (failed) SetGaugeColor(kRed);
    return uint64_t(k) + 1 >= n;
}

// Opening, the steps that need an opened device, and the automatic chain are enabled separately.
void TFormBootLoader::SetDeviceButtons(bool open, bool others, bool automatic) {
    btnDeviceOpen->setEnabled(open);
    for (QPushButton* b : {btnDeviceClose, btnDescriptor, btnCpuInfo, btnEraseFlash, btnProgramFlash})
        b->setEnabled(others);
    btnAutoProgramFlash->setEnabled(automatic);
}

// The automatic button keeps its present state here and in ShowClosedState; only the choice of a
// device or its absence changes it.
void TFormBootLoader::ShowOpenedState() { SetDeviceButtons(false, true, btnAutoProgramFlash->isEnabled()); }

void TFormBootLoader::ShowClosedState() { SetDeviceButtons(true, false, btnAutoProgramFlash->isEnabled()); }

void TFormBootLoader::AddTransferEntry(const QStringList& lines) {
    // Each entry stands between two rules and is appended as one block of text, so nothing can
    // come between its lines.
    const QString rule(49, QLatin1Char('='));
    QStringList entry;
    entry << rule << lines << rule;
    reFileTransfer->appendPlainText(entry.join(QLatin1Char('\n')));
    reFileTransfer->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TFormBootLoader::ShowDescriptor(const TBootLoaderDescriptor& d) {
    AddTransferEntry({ValueLine("Version", d.Version, 4), ValueLine("SkillEnc", d.SkillEnc, 4),
                      ValueLine("Encription", d.Encription, 4), ValueLine("Reserve_0", d.Reserve_0, 4),
                      ValueLine("Reserve_1", d.Reserve_1, 4), ValueLine("Reserve_2", d.Reserve_2, 4),
                      ValueLine("Reserve_3", d.Reserve_3, 4), ValueLine("Reserve_4", d.Reserve_4, 4)});
}

// IDreg2 and IDreg3 are printed with 8 digits, the other values with 4.
void TFormBootLoader::ShowCpuInfo(const TBootLoaderCpuInfo& c) {
    AddTransferEntry({ValueLine("IDreg0", c.IDreg0, 4), ValueLine("IDreg1", c.IDreg1, 4),
                      ValueLine("IDreg2", c.IDreg2, 8), ValueLine("IDreg3", c.IDreg3, 8),
                      ValueLine("Revision", c.Revision, 4), ValueLine("DeviceID", c.DeviceID, 4),
                      ValueLine("FlashSize", c.FlashSize, 4), ValueLine("FlashFree", c.FlashFree, 4),
                      ValueLine("AppIntegrityFalse", c.AppIntegrityFalse, 4)});
}

void TFormBootLoader::ShowLoaderError() {
    // The step handling runs inside a call of the port thread: the box opens
    // after it, so the port thread does not wait for the user.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // messageBox is read when the queued call runs. The window is the context of that
            // call, so Qt drops it if the window is destroyed first.
            if (messageBox) messageBox(bootmsg::LoaderVersion, bootmsg::Warning);
        },
        Qt::QueuedConnection);
}

// The log line is written at once and names the step; the box is queued as in ShowLoaderError.
void TFormBootLoader::ShowNoAnswer(TBootLoaderStep step) {
    reFileTransfer->appendPlainText(bootmsg::NoAnswer + QStringLiteral(": ") + StepButton(step));
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (messageBox) messageBox(bootmsg::NoAnswer, bootmsg::Warning);
        },
        Qt::QueuedConnection);
}

// The cut step is only logged, without a box; the scroll to the end makes the new line visible.
void TFormBootLoader::ShowPortClosed(TBootLoaderStep step) {
    reFileTransfer->appendPlainText(QStringLiteral("Порт закрыт, обмен с загрузчиком прерван: ") + StepButton(step));
    reFileTransfer->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
}

void TFormBootLoader::ShowServiceView() { chbFileFlashVisible->show(); }

// ---- Events -------------------------------------------------------------

void TFormBootLoader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; the list is
    // refilled only on gaining it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFormBootLoader::FormActivate() {
    // The item texts carry the marks for enabled and answering devices, which may have changed
    // while another window was active, so the list is built anew.
    const int remembered = cbDeviceList->currentIndex();
    {
        const QSignalBlocker blocker(cbDeviceList);
        cbDeviceList->clear();
        for (int item = 0; item < BootLoaderItemCount(); ++item) cbDeviceList->addItem(control_.ItemText(item));
        // Filling an emptied box selects its first item by itself. Setting the remembered index
        // undoes that, also when it is -1 for no choice.
        cbDeviceList->setCurrentIndex(remembered);
    }
    if (cbDeviceList->currentIndex() < 0) SetDeviceButtons(false, false, false);
}

void TFormBootLoader::cbDeviceListChange(int index) {
    // The control decides whether the index is a device. A newly chosen device starts as closed:
    // of the steps, only opening and the automatic chain are offered.
    control_.Select(index);
    if (control_.Selected() >= 0) SetDeviceButtons(true, false, true);
}

void TFormBootLoader::chbFileFlashVisibleClick() {
    const bool hex = chbFileFlashVisible->isChecked();
    pnBlFile->setVisible(hex);
    pnlBlTransfer->setVisible(!hex);
}

bool TFormBootLoader::DialogChooseFile(QString& fileName, int& filterIndex) {
    // Built when first needed: a file dialog lists and watches its folder
    // from its creation on, work the main thread need not do while the
    // user never opens a file.
    if (!odlgOpenFile) {
        odlgOpenFile = new QFileDialog(this);
        odlgOpenFile->setObjectName(QStringLiteral("odlgOpenFile"));
        odlgOpenFile->setFileMode(QFileDialog::ExistingFile);
        odlgOpenFile->setAcceptMode(QFileDialog::AcceptOpen);
        odlgOpenFile->setOption(QFileDialog::DontUseNativeDialog, true);
        odlgOpenFile->setNameFilters({kFilterBin, kFilterBinEnc, kFilterHex});
    }
    // Set on each call, so the dialog starts in the program folder even if the user went elsewhere
    // the last time.
    odlgOpenFile->setDirectory(ProgramFolder());
    if (odlgOpenFile->exec() != QDialog::Accepted || odlgOpenFile->selectedFiles().isEmpty()) return false;
    fileName = odlgOpenFile->selectedFiles().constFirst();
    const QString filter = odlgOpenFile->selectedNameFilter();
    // The index counts from 1 in the order of the filters; anything but the two compared texts
    // counts as plain BIN.
    filterIndex = filter == kFilterBinEnc ? 2 : filter == kFilterHex ? 3 : 1;
    return true;
}

void TFormBootLoader::ShowLoad(const TFirmwareLoad& load) {
    // The name may change although the load failed; the hex view then keeps the image it had.
    if (!load.shownName.isEmpty()) eFileFlashName->setText(load.shownName);
    if (!load.loaded) return;
    hexModel_->SetImage(load.image);
}

void TFormBootLoader::btnFileFlashOpenClick() {
    // Checked before the dialog opens, so the user does not pick a file that could not be loaded
    // for lack of a device.
    if (control_.Selected() < 0) {
        if (messageBox) messageBox(bootmsg::NoDevice, bootmsg::Warning);
        return;
    }
    QString name;
    int filterIndex = 1;
    // A cancelled dialog leaves the name, the format and the shown image as they were.
    if (!chooseFile || !chooseFile(name, filterIndex)) return;
    const uint16_t format = filterIndex == 2 ? kFirmwareBinEnc : filterIndex == 3 ? kFirmwareHex : kFirmwareBin;
    ShowLoad(control_.ChooseFile(name, format));
}

void TFormBootLoader::btnFileFlashReOpenClick() { ShowLoad(control_.Reload()); }

// The result of Press is not needed in these handlers: a refusal is told through the control's
// message, and an accepted step shows itself through the view calls.
void TFormBootLoader::btnDeviceOpenClick() { control_.Press(TBootButton::Open); }
void TFormBootLoader::btnDeviceCloseClick() { control_.Press(TBootButton::Close); }
void TFormBootLoader::btnDescriptorClick() { control_.Press(TBootButton::Descriptor); }
void TFormBootLoader::btnCpuInfoClick() { control_.Press(TBootButton::CpuInfo); }
void TFormBootLoader::btnEraseFlashClick() { control_.Press(TBootButton::Erase); }
void TFormBootLoader::btnProgramFlashClick() { control_.Press(TBootButton::Program); }
void TFormBootLoader::btnAutoProgramFlashClick() { control_.Press(TBootButton::AutoProgram); }

// ---- Layout -------------------------------------------------------------

void TFormBootLoader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

bool TFormBootLoader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == pnlBootLoader) pnlBootLoaderResize();
        else if (watched == pnBlFile) pnBlFileResize();
        else if (watched == pnlBlTransfer) pnlBlTransferResize();
    }
    // The event is passed on, since the filter only adds the layout to the panels' own handling.
    return QWidget::eventFilter(watched, event);
}

void TFormBootLoader::FormResize() {
    pnlBootLoader->setGeometry(0, 0, width(), height());
    // Called directly as well, because a hidden panel gets no resize event at once and an
    // unchanged size gives none.
    pnlBootLoaderResize();
}

void TFormBootLoader::pnlBootLoaderResize() {
    const int w = pnlBootLoader->width();
    const int h = pnlBootLoader->height();
    // Worked out from the bottom up. At 700 by 365 the gauge begins at 365 - 17 - 10 = 338 and the
    // groups are 338 - 4 - 6 = 328 high. The device group begins at 700 - 177 - 8 = 515, and the
    // file group spans 8 to 507, which leaves 8 pixels between them. The max calls keep sizes from
    // going negative.
    const int gaugeTop = h - kGaugeHeight - 10;
    ggBootLoader->setGeometry(kMargin, gaugeTop, std::max(0, w - kMargin - 8), kGaugeHeight);
    const int groupHeight = std::max(0, gaugeTop - kGroupTop - 6);
    gbBootLoader->setGeometry(w - kLoaderGroupWidth - kMargin, kGroupTop, kLoaderGroupWidth, groupHeight);
    gbFileFlash->setGeometry(kMargin, kGroupTop, std::max(0, w - kMargin - kLoaderGroupWidth - 16), groupHeight);
    const int viewWidth = std::max(0, gbFileFlash->width() - 2 * kViewLeft);
    const int viewHeight = std::max(0, gbFileFlash->height() - kViewTop - 4);
    pnBlFile->setGeometry(kViewLeft, kViewTop, viewWidth, viewHeight);
    pnlBlTransfer->setGeometry(kViewLeft, kViewTop, viewWidth, viewHeight);
    pnBlFileResize();
    pnlBlTransferResize();
}

void TFormBootLoader::pnBlFileResize() {
    const int w = std::max(0, pnBlFile->width() - 2 * kEditLeft);
    eFileFlashCaption->setGeometry(kEditLeft, kEditLeft, w, 22);
    // The heading takes 22 pixels from 4 on; the list begins at 28, two pixels below it.
    const int top = kEditLeft + 24;
    reFileFlash->setGeometry(kEditLeft, top, w, std::max(0, pnBlFile->height() - top - 4));
}

void TFormBootLoader::pnlBlTransferResize() {
    reFileTransfer->setGeometry(kEditLeft, kEditLeft, std::max(0, pnlBlTransfer->width() - 2 * kEditLeft),
                                std::max(0, pnlBlTransfer->height() - kEditLeft - 4));
}

}  // namespace kelvora
