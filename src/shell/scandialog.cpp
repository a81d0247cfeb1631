/*
 * Runs the modal search for devices on the serial port and shows what it finds. ShowScanDevice
 * registers the dialog with the scan driver, shows it and ends the scan afterwards. Each show
 * loads the controls from settings_ and mode_, which also yield the start codes for speed, parity
 * and stop bits. RequestScan writes those codes back into settings_ and starts the driver's port
 * thread, and a timer then watches whether the thread is still alive. Progress, line settings and
 * found devices arrive through the Show and Add methods, while every way out of the dialog passes
 * through StopScan.
 */
#include "shell/scandialog.h"

#include <algorithm>

#include <QFontMetrics>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include "link/devicevocabulary.h"
#include "ui/ask.h"

namespace kelvora {

namespace {

constexpr int kColumns = 9;
// The column of the device type names, and the type codes whose names it
// must hold (beyond the known ones the name is "Не опознано").
constexpr int kTypeColumn = 4;
// The last code tried, itself included: the constructor measures the names of codes 0 to 32.
constexpr int kScanTypeNamesTried = 32;
// The width of the dialog's body at the least.
constexpr int kBodyWidth = 620;

// The note under the list: the scan works on the port alone.
constexpr int kPortNoteHeight = 40;
constexpr char kScanPortNote[] =
    "Порт, открытый в главном окне, закрыт на время поиска (опрос устройств и чтение журналов прерваны). "
    "После поиска порт остаётся закрытым: откройте его снова кнопкой \"Открыть порт\".";

// Baud rate of a speed-list item, and the item of a baud rate.
int32_t ItemBaud(int item) {
    // Item 0 is the prompt to choose a speed. It yields 9600 as item 1 does, whereas BaudItem
    // turns 9600 into item 1, so the prompt does not survive a round trip.
    switch (item) {
    case 2: return 19200;
    case 3: return 38400;
    case 4: return 57600;
    case 5: return 115200;
    default: return 9600;   // items 0 and 1
    }
}

// A speed that the list does not offer, such as 300, selects the prompt item 0.
int BaudItem(int32_t baud) {
    switch (baud) {
    case 9600: return 1;
    case 19200: return 2;
    case 38400: return 3;
    case 57600: return 4;
    case 115200: return 5;
    default: return 0;
    }
}

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <class T>
T* Named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

// Keeps a reference to driver, which must therefore outlive the dialog. The widgets are owned by
// their Qt parents. The grid is built before the note and the progress bars because its columns
// decide bodyWidth_, which those take as their width.
TFormScanDevice::TFormScanDevice(TScanDriver& driver, QWidget* parent) : QDialog(parent), driver_(driver) {
    setObjectName("FormScanDevice");
    setWindowTitle(QStringLiteral("Поиск устройств"));
    setFixedSize(636, 435 + kPortNoteHeight);

    gbModeScan_ = Named(new QGroupBox(QStringLiteral("Поиск устройств"), this), "gbModeScan");
    gbModeScan_->setGeometry(8, 4, kBodyWidth, 116);
    chbScanDeviceBaudrate_ =
        Named(new QCheckBox(QStringLiteral("Перебор скоростей"), gbModeScan_), "chbScanDeviceBaudrate");
    chbScanDeviceBaudrate_->setGeometry(12, 22, 170, 22);
    cbBaudratePort_ = Named(new QComboBox(gbModeScan_), "cbBaudratePort");
    cbBaudratePort_->addItems({QStringLiteral("Выберете скорость порта"), QStringLiteral("9600"),
                               QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                               QStringLiteral("115200")});
    cbBaudratePort_->setGeometry(186, 20, 190, 26);
    chbScanDeviceParity_ = Named(new QCheckBox(QStringLiteral("Перебор чётности"), gbModeScan_), "chbScanDeviceParity");
    chbScanDeviceParity_->setGeometry(12, 52, 170, 22);
    chbScanDeviceStopBits_ =
        Named(new QCheckBox(QStringLiteral("Перебор стоп-бит"), gbModeScan_), "chbScanDeviceStopBits");
    chbScanDeviceStopBits_->setGeometry(12, 82, 170, 22);
    labScanDeviceBaudrate_ = Named(new QLabel(gbModeScan_), "labScanDeviceBaudrate");
    labScanDeviceBaudrate_->setGeometry(390, 22, 110, 22);
    labScanDeviceParity_ = Named(new QLabel(gbModeScan_), "labScanDeviceParity");
    labScanDeviceParity_->setGeometry(390, 52, 110, 22);
    labScanDeviceStopBits_ = Named(new QLabel(gbModeScan_), "labScanDeviceStopBits");
    labScanDeviceStopBits_->setGeometry(390, 82, 110, 22);
    label1_ = Named(new QLabel(gbModeScan_), "Label1");
    label1_->setGeometry(186, 52, 60, 22);
    // Stays hidden; FormActivate still writes the port number into it.
    label1_->hide();
    btnScanDeviceStart_ = Named(new QPushButton(QStringLiteral("Старт"), gbModeScan_), "btnScanDeviceStart");
    btnScanDeviceStart_->setGeometry(512, 20, 96, 28);
    btnScanDeviceStop_ = Named(new QPushButton(QStringLiteral("Стоп"), gbModeScan_), "btnScanDeviceStop");
    btnScanDeviceStop_->setGeometry(512, 56, 96, 28);
    btnScanDeviceStop_->setEnabled(false);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one. With this off, Enter neither starts nor stops a scan.
    btnScanDeviceStart_->setAutoDefault(false);
    btnScanDeviceStop_->setAutoDefault(false);

    sgScanDeviceNote_ = Named(new QTableWidget(1, kColumns, this), "sgScanDeviceNote");
    sgScanDeviceNote_->setGeometry(8, 126, kBodyWidth, 250);
    sgScanDeviceNote_->setHorizontalHeaderLabels(
        {QStringLiteral("Скорость"), QStringLiteral("Чётность"), QStringLiteral("Стоп-бит"), QStringLiteral("Адрес"),
         QStringLiteral("Тип у-ва"), QStringLiteral("Номер у-ва"), QStringLiteral("Версия ПО"),
         QStringLiteral("Компиляция"), QStringLiteral("Сер. номер")});
    for (int c = 0; c < kColumns; ++c) sgScanDeviceNote_->setColumnWidth(c, c < 8 ? 80 : 114);
    {
        // The type column holds the longest device type name whole.
        const QFontMetrics fm(sgScanDeviceNote_->font());
        int widest = 0;
        // The names are measured in the grid's own font, so a longer name or a larger font widens
        // the column by itself.
        for (int type = 0; type <= kScanTypeNamesTried; ++type)
            widest = std::max(widest, fm.horizontalAdvance(ScanDeviceTypeName(type)));
        sgScanDeviceNote_->setColumnWidth(kTypeColumn, std::max(80, widest + 12));
        // The dialog is as wide as all columns need, so that the grid does
        // not scroll sideways.
        int columns = 2 * sgScanDeviceNote_->frameWidth();
        // With a widest name of 150 pixels the type column is 162, and the sum is 7 * 80 + 162 +
        // 114 = 836 plus both frame edges. That exceeds kBodyWidth, so the grid sets the body
        // width.
        for (int c = 0; c < kColumns; ++c) columns += sgScanDeviceNote_->columnWidth(c);
        const int body = std::max(kBodyWidth, columns);
        // The 16 are the margins of 8 pixels on the left and right. The height set at the top of
        // the constructor is kept.
        setFixedSize(body + 16, height());
        sgScanDeviceNote_->resize(body, sgScanDeviceNote_->height());
        // The note label is created only further down, where it takes bodyWidth_ directly; the
        // null check passes over it here.
        for (QWidget* w : {static_cast<QWidget*>(gbModeScan_), static_cast<QWidget*>(labScanPortNote_)})
            if (w) w->resize(body, w->height());
        bodyWidth_ = body;
    }
    sgScanDeviceNote_->verticalHeader()->hide();
    sgScanDeviceNote_->verticalHeader()->setMinimumSectionSize(16);
    sgScanDeviceNote_->verticalHeader()->setDefaultSectionSize(16);
    sgScanDeviceNote_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The scan takes the port: what that means for the polling, where the
    // user chooses the scan.
    labScanPortNote_ = Named(new QLabel(QString::fromUtf8(kScanPortNote), this), "labScanPortNote");
    labScanPortNote_->setWordWrap(true);
    labScanPortNote_->setGeometry(8, 380, bodyWidth_, kPortNoteHeight);
    ggScanProgressBdr_ = Named(new QProgressBar(this), "ggScanProgressBdr");
    ggScanProgressBdr_->setGeometry(8, 384 + kPortNoteHeight, bodyWidth_, 20);
    ggScanProgressBdr_->setRange(0, kScanLastAddress);
    ggScanProgressBdr_->setValue(0);
    ggScanProgressAddr_ = Named(new QProgressBar(this), "ggScanProgressAddr");
    ggScanProgressAddr_->setGeometry(8, 408 + kPortNoteHeight, bodyWidth_, 20);
    ggScanProgressAddr_->setRange(0, kScanLastAddress);
    ggScanProgressAddr_->setValue(0);

    watch_ = new QTimer(this);
    watch_->setInterval(100);

    // The check boxes are connected by clicked and the speed list by activated, which Qt emits for
    // user actions only. Setting these controls from code therefore cannot flip a mode bit or
    // change the speed.
    connect(btnScanDeviceStart_, &QPushButton::clicked, this, &TFormScanDevice::btnScanDeviceStartClick);
    connect(btnScanDeviceStop_, &QPushButton::clicked, this, &TFormScanDevice::btnScanDeviceStopClick);
    connect(chbScanDeviceBaudrate_, &QCheckBox::clicked, this, &TFormScanDevice::chbScanDeviceBaudrateClick);
    connect(chbScanDeviceParity_, &QCheckBox::clicked, this, &TFormScanDevice::chbScanDeviceParityClick);
    connect(chbScanDeviceStopBits_, &QCheckBox::clicked, this, &TFormScanDevice::chbScanDeviceStopBitsClick);
    connect(cbBaudratePort_, &QComboBox::activated, this, &TFormScanDevice::cbBaudratePortChange);
    connect(watch_, &QTimer::timeout, this, &TFormScanDevice::WatchPortThread);
}

TFormScanDevice::~TFormScanDevice() {
    // The driver must not keep a pointer to a destroyed dialog. If another view has been
    // registered since, it is left in place.
    if (driver_.view == this) driver_.view = nullptr;
}

// Stores a copy, so the scan's own changes do not reach the caller's settings. Call it before the
// dialog is shown: the controls and start codes are derived from the copy in FormActivate.
void TFormScanDevice::SetPortSettings(const TPortSettings& settings, uint32_t portState) {
    settings_ = settings;
    portState_ = portState;
}

void TFormScanDevice::SetScanMode(uint16_t mode) { mode_ = mode; }
uint16_t TFormScanDevice::GetScanMode() const { return mode_; }
// Showing the dialog or clicking the speed check box computes this code anew in ApplyBaudMode, so
// a value set before the show does not last.
void TFormScanDevice::SetBaudCode(uint16_t code) { startBaud_ = code; }
uint16_t TFormScanDevice::GetBaudCode() const { return startBaud_; }
uint16_t TFormScanDevice::GetParityCode() const { return startParity_; }
uint16_t TFormScanDevice::GetStopBitsCode() const { return startStop_; }

void TFormScanDevice::ShowScanPortSettings(int baudCode, int parityCode, int stopBitsCode) {
    // Codes above the last one looked up show that one's text: a speed code of 9 is shown as code
    // 6.
    labScanDeviceBaudrate_->setText(DeviceBaudText(std::min(baudCode, 6)));
    labScanDeviceParity_->setText(PortParityText(std::min(parityCode, 3)));
    labScanDeviceStopBits_->setText(PortStopBitsText(std::min(stopBitsCode, 3)));
}

void TFormScanDevice::ShowScanProgress(int baudCode, int parityCode, int address, int stopBitsCode) {
    const int position = ScanProgressPosition(mode_, baudCode, parityCode, address, stopBitsCode);
    // QProgressBar ignores a value outside its range and would keep the old position. Clamping
    // moves the bar to the nearer end instead.
    ggScanProgressBdr_->setValue(std::clamp(position, ggScanProgressBdr_->minimum(), ggScanProgressBdr_->maximum()));
    ggScanProgressAddr_->setValue(std::clamp(address, 0, kScanLastAddress));
}

void TFormScanDevice::AddScanResultRow(int row, int baudCode, const uint16_t* identity, int address,
                                       int stopBitsCode, int parityCode) {
    // Rows count from 1, and result row 1 fills grid row 0, the blank row left by RequestScan. The
    // grid only grows here, and a repeated row number overwrites the earlier texts.
    if (row < 1) return;
    // Row 0 is the title row; the grid's rows below it are counted from 1.
    if (sgScanDeviceNote_->rowCount() < row) sgScanDeviceNote_->setRowCount(row);
    const QStringList cells = ScanResultRowTexts(baudCode, parityCode, stopBitsCode, address, identity);
    for (int c = 0; c < kColumns && c < cells.size(); ++c) {
        QTableWidgetItem* item = sgScanDeviceNote_->item(row - 1, c);
        // Cells have no item at first, nor after clearContents, which deletes the items. The table
        // owns the new item once it is set.
        if (!item) {
            item = new QTableWidgetItem;
            sgScanDeviceNote_->setItem(row - 1, c, item);
        }
        item->setText(cells[c]);
    }
}

// Reached from the Stop button, from done, from Finish and from the thread watch, so it runs more
// than once for one dialog and also when no scan was started.
void TFormScanDevice::StopScan() {
    btnScanDeviceStart_->setEnabled(true);
    btnScanDeviceStop_->setEnabled(false);
    watch_->stop();
    ScanStop(driver_);
}

void TFormScanDevice::ShowMessage(const QString& text, const QString& caption) {
    if (message) return message(text, caption);
    // A handler in message receives the text with its CRLF line ends; only the message boxes get
    // plain LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (caption == QStringLiteral("Предупреждение"))
        QMessageBox::warning(this, caption, shown);
    else
        QMessageBox::information(this, caption, shown);
}

void TFormScanDevice::RequestScan() {
    // A speed of 0 is refused only when the speed is fixed. While speeds are searched, the start
    // comes from startBaud_ and the chosen speed is not needed.
    if (settings_.portNumber == 0 || (settings_.baudRate == 0 && !(mode_ & kScanBaud))) {
        ShowMessage(QStringLiteral("Порт не выбран или не установлена скорость работы.\r\n"
                                   "Выберете порт и установите скорость работы"),
                    QStringLiteral("Сообщение"));
        return;
    }
    sgScanDeviceNote_->clearContents();
    sgScanDeviceNote_->setRowCount(1);
    mode_ |= kScanStartRequested;
    ggScanProgressAddr_->setRange(0, kScanLastAddress);
    ggScanProgressAddr_->setValue(0);
    // The number of steps depends on which settings are searched, so the range is set anew from
    // mode_ at each start.
    ggScanProgressBdr_->setRange(0, ScanProgressMaximum(mode_));
    ggScanProgressBdr_->setValue(0);
    // From here settings_ holds the values the scan starts with. Switching a search off later
    // takes its start code from these, not from what SetPortSettings gave.
    settings_.baudRate = CodeToBaud(startBaud_);
    settings_.parity = startParity_;
    settings_.stopBits = startStop_;
    // A thread of an earlier start that is still closing is waited for (in
    // the event loop) before the new one starts.
    TThreadSyncComPort& port = driver_.link.portThread;
    if (port.Alive()) port.StopAndWait();
    // On failure the buttons are still as they were, with Start enabled, and the watch timer has
    // not been started.
    if (!port.Start(settings_)) {
        ShowMessage(QStringLiteral("Ошибка при открытии порта"), QStringLiteral("Предупреждение"));
        return;
    }
    btnScanDeviceStart_->setEnabled(false);
    btnScanDeviceStop_->setEnabled(true);
    watch_->start();
}

// The port thread ended without the scan's end (the port could not be opened
// or was lost): the buttons come back.
void TFormScanDevice::WatchPortThread() {
    if (driver_.link.portThread.Alive()) return;
    // A disabled Start button marks a scan that has not been wound up. If it is enabled, StopScan
    // has already run and only the timer needs stopping.
    if (!btnScanDeviceStart_->isEnabled()) StopScan();
    watch_->stop();
}

void TFormScanDevice::btnScanDeviceStartClick() { RequestScan(); }
void TFormScanDevice::btnScanDeviceStopClick() { StopScan(); }

// QDialog sends accept, reject, Esc and the window's close button through done, so none of them
// leaves the scan running.
void TFormScanDevice::done(int result) {
    StopScan();
    QDialog::done(result);
}

void TFormScanDevice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Brings check box, start code and speed list in line with mode_. A search starts at code 0. The
// chosen speed stays in settings_, so ticking and unticking the box before a start brings it back.
void TFormScanDevice::ApplyBaudMode() {
    const bool searched = mode_ & kScanBaud;
    const QSignalBlocker block(chbScanDeviceBaudrate_);
    chbScanDeviceBaudrate_->setChecked(searched);
    startBaud_ = searched ? 0 : uint16_t(BaudToCode(settings_.baudRate));
    cbBaudratePort_->setEnabled(!searched);
}

void TFormScanDevice::ApplyParityMode() {
    const bool searched = mode_ & kScanParity;
    const QSignalBlocker block(chbScanDeviceParity_);
    chbScanDeviceParity_->setChecked(searched);
    // Clamped before the cast: a parity of -1 becomes 0, where the cast alone would make it 65535.
    startParity_ = searched ? 0 : uint16_t(std::clamp(settings_.parity, 0, kScanLastParityCode));
}

void TFormScanDevice::ApplyStopBitsMode() {
    const bool searched = mode_ & kScanStopBits;
    const QSignalBlocker block(chbScanDeviceStopBits_);
    chbScanDeviceStopBits_->setChecked(searched);
    startStop_ = searched ? 0 : uint16_t(std::clamp(settings_.stopBits, 0, kScanTwoStopBits));
}

void TFormScanDevice::FormActivate() {
    label1_->setText(QString::number(settings_.portNumber));
    {
        const QSignalBlocker block(cbBaudratePort_);
        // An unlisted speed shows the prompt, but settings_ keeps the speed itself and
        // ApplyBaudMode takes the start code from it.
        cbBaudratePort_->setCurrentIndex(BaudItem(settings_.baudRate));
    }
    ApplyBaudMode();
    ApplyParityMode();
    ApplyStopBitsMode();
}

void TFormScanDevice::chbScanDeviceBaudrateClick() {
    // The bit in mode_ decides, not the box: the click flips the bit, and ApplyBaudMode then sets
    // the box from it. The parity and stop bit handlers work the same way.
    mode_ ^= kScanBaud;
    ApplyBaudMode();
}

void TFormScanDevice::chbScanDeviceParityClick() {
    mode_ ^= kScanParity;
    ApplyParityMode();
}

void TFormScanDevice::chbScanDeviceStopBitsClick() {
    mode_ ^= kScanStopBits;
    ApplyStopBitsMode();
}

void TFormScanDevice::cbBaudratePortChange(int index) {
    settings_.baudRate = ItemBaud(index);
    // While speeds are searched the start code must stay 0, so only the chosen speed is
    // remembered.
    if (!(mode_ & kScanBaud)) startBaud_ = uint16_t(BaudToCode(settings_.baudRate));
}

// The view is registered before ScanBegin, so the driver already has its dialog when the scan
// session opens.
void TFormScanDevice::Prepare() {
    driver_.view = this;
    ScanBegin(driver_);
}

// Stops once more, although done has normally done so, so that ScanEnd always follows a StopScan.
void TFormScanDevice::Finish() {
    StopScan();
    ScanEnd(driver_);
}

// ShowModal returns only after the dialog is closed, which keeps Prepare and Finish paired around
// it. The form remains the caller's.
void ShowScanDevice(TFormScanDevice& form) {
    form.Prepare();
    ShowModal(form);
    form.Finish();
}

}  // namespace kelvora
