// The charger panel's frame on the device-panel base: its pages, the table
// page's device lines, the control panel with the state lights and command
// buttons, and the layout of its own pages.
#include "devices/charger/ui/chrgnet.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantsettingsfile.h"
#include "ui/images.h"
#include "ui/lamp.h"
#include "ui/numberedit.h"
#include "ui/registertable.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// The field belongs to its parent widget, so the callers keep a plain pointer and never delete it.
QLineEdit* MakeReadOnlyEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->clear();
    e->setReadOnly(true);
    return e;
}

// The object name is an ASCII literal taken as Latin-1; the text comes as a QString because the
// captions are Cyrillic.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The register table's blocks, in block order, with the charger's captions.
std::vector<TRegisterTableBlock> TableBlocks() {
    // The captions form one flat list over the blocks, without separators. The running offset `at`
    // is the sum of the counts of the blocks already taken: blocks of 10 and 30 registers would
    // use captions 0..9 and 10..39. The order of captions must therefore follow kFerrantBlocks,
    // and a count changed there needs the same change in the captions, or every later block shows
    // shifted names.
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

// Takes the recorder from the bundle's own slot; the other constructor does the work and lets the
// caller pass a different recorder.
TFormChrgNet::TFormChrgNet(TFerrantBundle& device, TPictureLoader pictures, QWidget* parent)
    : TFormChrgNet(device, device.slot.Recorder(), std::move(pictures), parent) {}

TFormChrgNet::TFormChrgNet(TFerrantBundle& bundle, TFerrantRecorder& recorder, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormChrgNet"), QStringLiteral("Феррант"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(bundle.data), state_(bundle.panel), recorder_(recorder) {
    // Only a pointer is kept, so the bundle has to outlive the panel's use of it.
    device = &bundle;
    FormCreate();
    UseChargerSettingsExchange();
}

// The charger's settings: the charge profile (in its settings file) and the
// RS-485 settings. Default asks but changes nothing; Undo fills the editor
// again from the file or the device.
void TFormChrgNet::UseChargerSettingsExchange() {
    // The images are looked up when the exchange asks for a block, not now. The lambda holds
    // `this`, so it is valid only while the panel exists.
    SettingsStateRef().AddExchange(kFerrantProfile.exchange,
                                   [this](uint16_t block) { return FerrantImages(data_, block); });
    TSettingsExchangeRow row;
    row.file = &FerrantSettingsFile();
    row.defaults = false;
    row.undo = true;
    row.nothingToSend = QStringLiteral("Нет настроек для передачи: прочитайте их из устройства или откройте файл");
    // %1 takes the list of changed values. The question comes up because the check can replace
    // what the user entered with the values that apply to the battery type and voltage.
    row.checkedQuestion = QStringLiteral(
        "Проверка настроек перед передачей изменила значений: %1.\r\n"
        "Для выбранного типа и напряжения АБ действуют значения,\r\n"
        "которые теперь показаны на странице.\r\n"
        "Передать показанные настройки в устройство?");
    UseSettingsExchange(row, &state_.logging);
}

TFormChrgNet::~TFormChrgNet() = default;

// ---------------------------------------------------------------------------
// Creation

void TFormChrgNet::FormCreate() {
    // Comes before the page builders, which read the charger's texts: the register captions for
    // the table, and the command and status names for the confirmation panel below.
    FerrantInitTexts();

    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    // Both pages are also in kPages: this list marks a part of the pages and adds none.
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageErrorList};
    static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsCompare, kSettingsDefault};
    BuildToolBar("tbChrgNet", kPages, kServicePages, kServiceSettings);
    BuildTablePage();

    BuildLivePage();
    BuildSettingsPageFrame();
    BuildErrorPages();

    BuildStatPage();

    BuildControlPanel();
    BuildStatusBar("sbChrgNet", 5, 100);
    {
        // Every command confirmation fits its panel whole.
        QStringList confirmations;
        // Every command is paired with every status, since the longest confirmation need not come
        // from the longest command or the longest status alone. Three commands and four statuses
        // would give twelve strings to measure.
        for (const QString& command : FerrantCommandNames())
            for (const QString& status : FerrantCommandStatusNames())
                confirmations << QStringLiteral("Команда ") + command + QLatin1Char(' ') + status;
        FitCommandTexts(confirmations);
    }

    // Service-only controls of the live page.
    AddServiceControl(Edit10);
    AddServiceControl(Panel1);
    FinishCreation(kPageGeneral, 668, 704);
}

void TFormChrgNet::BuildTablePage() {
    // The qualified name selects the base class's builder, which takes the headings and blocks;
    // this method has the same name but no parameters. The six headings fix the column order that
    // pnlTableResize relies on: name, master, then devices 0..3.
    pnlTable = TDevicePanel::BuildTablePage(
        {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство 0 (0x40)"),
         QStringLiteral("Устройство 1 (0x41)"), QStringLiteral("Устройство 2 (0x42)"),
         QStringLiteral("Устройство 3 (0x43)")},
        TableBlocks());

    // The widgets made here get no geometry; pnlTableResize places them.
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
    // The suffix is the index in binary: labErr_10 is element 2, not 10.
    const char* errNames[4] = {"labErr_00", "labErr_01", "labErr_10", "labErr_11"};
    for (int k = 0; k < 4; ++k) labErr[size_t(k)] = MakeLabel(pnlTable, errNames[k], QStringLiteral("Нет ошибки"));
}

void TFormChrgNet::BuildSettingsPageFrame() {
    pnlSettings = BuildSettingsPage();
    tsDeviceSettings0 = AddSettingsSheet("tsDeviceSettings0", QStringLiteral("Главные настройки"));
    tsDeviceSettings1 = AddSettingsSheet("tsDeviceSettings1", QStringLiteral("Дополнительные настройки"));
    tsDeviceSettings2 = AddSettingsSheet("tsDeviceSettings2", QStringLiteral("Логгинг"), true);
    tsDeviceSettings3 = AddSettingsSheet("tsDeviceSettings3", QStringLiteral("Скрытые настройки"), true);
    // The sheets have to exist before this point, because the builders below receive
    // tsDeviceSettings3 as the place for their controls.
    BuildSettingsSheets();
    BuildServiceCommands(tsDeviceSettings3);
    BuildCalibration(tsDeviceSettings3);
    BuildCapabilities(tsDeviceSettings3);
}

void TFormChrgNet::BuildErrorPages() {
    pnlErrorList = MakePage("pnlErrorList");
    SetPage(kPageErrorList, pnlErrorList);
    pnlErrorStatus = MakePage("pnlErrorStatus");
    SetPage(kPageErrorStatus, pnlErrorStatus);
    reDeviceErrorStatus = new QPlainTextEdit(pnlErrorStatus);
    reDeviceErrorStatus->setObjectName(QStringLiteral("reDeviceErrorStatus"));
    reDeviceErrorStatus->clear();
    reDeviceErrorStatus->setReadOnly(true);
    // Unwrapped lines and a fixed-width font keep text columns aligned; long lines are reached by
    // scrolling.
    reDeviceErrorStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    reDeviceErrorStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reDeviceErrorStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"), 9);
    // Lets Qt choose another fixed-width font where Courier New is not installed.
    font.setStyleHint(QFont::Monospace);
    reDeviceErrorStatus->setFont(font);
}

void TFormChrgNet::BuildControlPanel() {
    pnlControlDevice = new QWidget(this);
    pnlControlDevice->setObjectName(QStringLiteral("pnlControlDevice"));
    pnlControlDevice->setFixedHeight(44);
    SetControlPanel(pnlControlDevice);
    btnDeviceOn = new QPushButton(QStringLiteral("Включить"), pnlControlDevice);
    btnDeviceOn->setObjectName(QStringLiteral("btnDeviceOn"));
    btnDeviceOff = new QPushButton(QStringLiteral("Отключить"), pnlControlDevice);
    btnDeviceOff->setObjectName(QStringLiteral("btnDeviceOff"));
    btnDeviceClearError = new QPushButton(QStringLiteral("Сброс ошибок"), pnlControlDevice);
    btnDeviceClearError->setObjectName(QStringLiteral("btnDeviceClearError"));
    btnDeviceClearError->hide();
    // Sets the size only. pnlControlDeviceResize derives the positions from these sizes, so a
    // button of another width needs no change there.
    for (QPushButton* b : {btnDeviceOn, btnDeviceOff, btnDeviceClearError}) b->resize(100, 28);

    // State lights and the error picture.
    shDeviceActive = new TLamp(QStringLiteral("shDeviceActive"), pnlControlDevice);
    shDeviceSleep = new TLamp(QStringLiteral("shDeviceSleep"), pnlControlDevice);
    shDeviceError = new TLamp(QStringLiteral("shDeviceError"), pnlControlDevice);
    // Lights are 20 pixels wide with gaps of 8, so they stand at x = 8, 36 and 64, and x is left
    // at 92 for the error picture. All are centred on y = 22, the middle of the 44-pixel panel.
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

    // The lights blink from the tick counter (bit 5 slow, bit 4 fast); the
    // timer wakes only for a blinking light's next change.
    tmrLight = new QTimer(this);
    tmrLight->setObjectName(QStringLiteral("tmrLight"));
    // Fires once per start, so blinking goes on only while each run starts the timer again.
    tmrLight->setSingleShot(true);
    connect(tmrLight, &QTimer::timeout, this, &TFormChrgNet::RunStateLights);
    // Bit 5 of the counter changes every 32 ticks and bit 4 every 16, so a slow blink takes 64
    // ticks and a fast one 32.
    lightClock_.start();
}

void TFormChrgNet::showEvent(QShowEvent* event) {
    TDevicePanel::showEvent(event);
    // hideEvent stopped the timer, so the lights need a run here to start blinking again.
    RunStateLights();
}

void TFormChrgNet::hideEvent(QHideEvent* event) {
    TDevicePanel::hideEvent(event);
    // A hidden panel needs no wake-ups. Only the timer stops; lightClock_ runs on.
    tmrLight->stop();
}

// ---------------------------------------------------------------------------
// Pages, commands and the device information

// Opening the settings page takes the device's settings, as Receive does.
void TFormChrgNet::SettingsPageOpened() { tbtnSettingsReceiveClick(); }

TAboutDeviceInfo TFormChrgNet::AboutDeviceInfo() const {
    // Answers from the last identity image and sends no request. The serial number needs two
    // registers: 21040077 is 321 * 65536 + 3021, more than one 16-bit word can hold.
    return {data_.readIdentity[ferrant::kDeviceType], data_.readIdentity[ferrant::kSoftwareVersion],
            FerrantPairValue(data_.readIdentity, ferrant::kSerialNumber)};
}

// ---------------------------------------------------------------------------
// Register table

void TFormChrgNet::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    // `block` indexes kFerrantBlocks below, so a number past the last block must stop here.
    if (block >= kFerrantBlockCount) return;
    const uint16_t* image = written ? FerrantWrittenEcho(data_, block) : FerrantReadImage(data_, block);
    ShowTableColumn(block, written, image, kFerrantBlocks[block].count, map);
}

// ---------------------------------------------------------------------------
// Link icon

void TFormChrgNet::SetDeviceUnavailable() {
    FerrantSetUnavailable(data_);
    // Drops a link change still noted, which ShowLinkState would otherwise hand to the base class.
    state_.linkChanged = 0;
    ShowLinkLost();
}

void TFormChrgNet::ShowPortClosed() {
    // The data are marked first, so that the colouring and light updates below already run on the
    // unavailable state.
    FerrantSetUnavailable(data_);
    state_.linkChanged = 0;
    ShowLinkIdle();
    ColorMeasurements();
    ColorChargeLevels();
    ColorCurrentStage();
    ShowInputOutputState();
    UpdateStateLights();
    PaintStateLights();
}

void TFormChrgNet::ShowLinkState() { TDevicePanel::ShowLinkState(state_.linkChanged); }

// ---------------------------------------------------------------------------
// Layout

void TFormChrgNet::PageResized(QWidget* page) {
    if (page == pnlTable) pnlTableResize();
    if (page == pnlErrorStatus) pnlErrorStatusResize();
    if (page == pnlControlDevice) pnlControlDeviceResize();
}

void TFormChrgNet::pnlTableResize() {
    const int pw = pnlTable->width();
    const int ph = pnlTable->height();
    // The 293 is 250 pixels for the name column plus the 43 subtracted for column 0 below. At pw =
    // 1000, w is 141 and column 0 gets 252; from pw = 1543 on, w stays at 250 and column 0 takes
    // the rest. The lower bound keeps a narrow page from giving negative widths.
    const int w = std::max(0, std::min(250, (pw - 293) / 5));
    // Puts the device fields roughly above table columns 2..5. At pw = 1000 they start at 403,
    // 545, 687 and 829, one pixel apart, and the last ends at 970.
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
    // The 188 is gridTop plus 88 for the error lines: a gap of 5, three steps of 22 and a height
    // of 17. At ph = 600 the grid is 412 high and the last line ends exactly at 600. Change these
    // numbers together.
    const int gridHeight = std::max(0, ph - 188);
    Table()->setGeometry(8, gridTop, std::max(0, pw - 16), gridHeight);
    Table()->setColumnWidth(0, std::max(0, pw - 5 * w - 43));
    for (int c = 1; c < kChrgNetTableColumns; ++c) Table()->setColumnWidth(c, w);
    for (int k = 0; k < 4; ++k) labErr[size_t(k)]->setGeometry(8, gridTop + gridHeight + 5 + 22 * k, 300, 17);
}

void TFormChrgNet::pnlErrorStatusResize() {
    reDeviceErrorStatus->setGeometry(4, 4, std::max(0, pnlErrorStatus->width() - 8),
                                     std::max(0, pnlErrorStatus->height() - 8));
}

void TFormChrgNet::pnlControlDeviceResize() {
    const int pw = pnlControlDevice->width();
    const int top = (pnlControlDevice->height() - btnDeviceOff->height()) / 2;
    // The buttons are placed from the right edge, each from the position the line before has just
    // set, so the order matters. At pw = 668 they stand at 560, 452 and 344. The clear button is
    // moved even while hidden, so it is in place when shown.
    btnDeviceOff->move(pw - 8 - btnDeviceOff->width(), top);
    btnDeviceOn->move(btnDeviceOff->x() - 8 - btnDeviceOn->width(), top);
    btnDeviceClearError->move(btnDeviceOn->x() - 8 - btnDeviceClearError->width(), top);
}

}  // namespace kelvora
