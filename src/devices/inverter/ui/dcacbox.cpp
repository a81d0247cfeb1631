// The inverter panel's frame on the device-panel base: its pages, the
// register table, the control panel with the on/off and new-cycle buttons,
// the link icon and the layout of its own pages.
#include "devices/inverter/ui/dcacbox.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include "devices/inverter/vk5170texts.h"
#include "ui/images.h"
#include "ui/registertable.h"
#include "ui/statuspanels.h"

namespace kelvora {

namespace {

// The register table's blocks, in block order, with the inverter's captions.
std::vector<TRegisterTableBlock> TableBlocks() {
    std::vector<TRegisterTableBlock> blocks;
    const QStringList& captions = Vk5170RegisterCaptions();
    qsizetype at = 0;
    for (uint16_t b = 0; b < kVk5170BlockCount; ++b) {
        const TRegisterBlockDef& def = kVk5170Blocks[b];
        blocks.push_back(RegisterTableBlock(def.firstRegister, def.count, Vk5170RegisterDescriptors[b].data(),
                                            std::span<const QString>(captions.data() + at, def.count)));
        at += def.count;
    }
    return blocks;
}

}  // namespace

TFormDcacBox::TFormDcacBox(TVk5170Bundle& device, TPictureLoader pictures, QWidget* parent)
    : TFormDcacBox(device, device.slot.Recorder(), std::move(pictures), parent) {}

TFormDcacBox::TFormDcacBox(TVk5170Bundle& bundle, TVk5170Recorder& recorder, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormDcacBox"), QStringLiteral("ВК-5170"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(bundle.data), state_(bundle.panel), recorder_(recorder) {
    device = &bundle;
    FormCreate();
    UseInverterSettingsExchange();
}

TFormDcacBox::~TFormDcacBox() = default;

// ---------------------------------------------------------------------------
// Creation

void TFormDcacBox::FormCreate() {
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageInner, kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageInner, kPageErrorList, kPageErrorStatus};
    static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsCompare, kSettingsDefault};
    BuildToolBar("tbDcacBoxDevice", kPages, kServicePages, kServiceSettings);
    // The inverter's undo button is hinted "Отменить".
    SettingsButton(kSettingsUndo)->setToolTip(QStringLiteral("Отменить"));

    pnlTable = BuildTablePage(
        {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")}, TableBlocks());

    BuildGeneralPage();
    BuildInnerPage();
    BuildSettingsPages();
    // The parallel-operation switches are not offered: their group stays hidden.
    if (auto* multiMode = findChild<QWidget*>(QStringLiteral("gbSetMultiMode"))) multiMode->hide();
    BuildStatPage();

    BuildControlPanel();
    // A status bar without panels: a command's error shows as its message.
    BuildStatusBar("sbDcacBox", 0, 0);

    // Least size 600 x 500; the window opens at 670 x 746 (the pages scroll
    // where the screen is smaller).
    FinishCreation(kPageGeneral, 600, 500);
    FitToolBar();
    OpenAtLeast(670, 746);
}

// The window is never narrower than its tool bar: every button's text shows.
void TFormDcacBox::FitToolBar() {
    const int need = ToolBar()->sizeHint().width();
    setMinimumWidth(std::max(600, need));
    if (width() < minimumWidth()) resize(minimumWidth(), height());
}

void TFormDcacBox::ServiceViewShown() { FitToolBar(); }

void TFormDcacBox::BuildSettingsPages() {
    pnlSettings = BuildSettingsPage();
    const char* names[7] = {"tsDeviceSettings0", "tsDeviceSettings1", "tsDeviceSettings2", "tsDeviceSettings3",
                            "tsDeviceSettings4", "tsDeviceSettings5", "tsDeviceSettings6"};
    const char* captions[7] = {"Управление и инвертор", "Аварии", "Батарея", "Прочие настройки",
                               "Команды",               "Скрытые настройки", "Логгинг"};
    for (int k = 0; k < 7; ++k)
        sheets_[size_t(k)] = AddSettingsSheet(names[k], QString::fromUtf8(captions[k]), k == 5);
    BuildSettingsEditor();
    BuildCommandsSheet(sheets_[4]);
    BuildLoggingSheet(sheets_[6]);
}

void TFormDcacBox::BuildControlPanel() {
    pnlControlDevice = new QWidget(this);
    pnlControlDevice->setObjectName(QStringLiteral("pnlControlDevice"));
    pnlControlDevice->setFixedHeight(43);
    SetControlPanel(pnlControlDevice);
    btnDeviceOnOff = new QPushButton(QStringLiteral("Включить"), pnlControlDevice);
    btnDeviceOnOff->setObjectName(QStringLiteral("btnDeviceOnOff"));
    btnDeviceNewCycle = new QPushButton(QStringLiteral("Новый цикл"), pnlControlDevice);
    btnDeviceNewCycle->setObjectName(QStringLiteral("btnDeviceNewCycle"));
    // Least widths 80 and 150; wider where the font needs it.
    const int onOffWidth = std::max({80, btnDeviceOnOff->sizeHint().width(),
                                     btnDeviceOnOff->fontMetrics().horizontalAdvance(QStringLiteral("Выключить")) + 24});
    btnDeviceOnOff->resize(onOffWidth, 28);
    btnDeviceNewCycle->resize(std::max(150, btnDeviceNewCycle->sizeHint().width()), 28);
    connect(btnDeviceOnOff, &QPushButton::clicked, this, &TFormDcacBox::btnDeviceOnOffClick);
    connect(btnDeviceNewCycle, &QPushButton::clicked, this, &TFormDcacBox::btnDeviceNewCycleClick);
}

// ---------------------------------------------------------------------------
// Device side

TAboutDeviceInfo TFormDcacBox::AboutDeviceInfo() const {
    // Type (0x0000), software version (0x0002) and the serial number of the
    // pair 0x0005-0x0006.
    const auto& info = data_.info;
    return {info[0], info[kVk5170RegSoftwareVersion], uint32_t(info[5]) | (uint32_t(info[6]) << 16)};
}

// ---------------------------------------------------------------------------
// Register table and link icon

void TFormDcacBox::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    if (block >= kVk5170BlockCount) return;
    // The fields take the device's limits as they arrive.
    if (!written && (block == kVk5170ConfigMin || block == kVk5170ConfigMax)) TakeSettingLimits();
    const std::span<uint16_t> image = written ? Vk5170WrittenEcho(data_, block) : Vk5170ReadImage(data_, block);
    if (image.empty()) return;
    ShowTableColumn(block, written, image.data(), image.size(), map);
}

void TFormDcacBox::SetDeviceUnavailable() {
    Vk5170SetUnavailable(data_);
    state_.linkChanged = 0;
    ShowLinkLost();
}

// A closed port (by its button or lost) carries no link: the icon shows the
// idle picture and the values and lamps turn to their no-link colours.
void TFormDcacBox::ShowPortClosed() {
    state_.linkChanged = 0;
    ShowLinkIdle();
    ColorLiveState();
}

void TFormDcacBox::ShowPollingHeld() {
    ShowLinkHeld();
    ColorLiveState();
}

void TFormDcacBox::ColorLiveState() {
    ColorMeasurements();
    ColorStateTexts();
    ColorSafetyStatus();
    ColorInnerSafetyStatus();
    ColorInnerSyncFlags();
    ColorDoutStatus();
    ColorInnerDinStatus();
    ColorInnerChargeManageAlert();
    ColorInnerChargeManageStatus();
    ColorInnerWorkingFlags();
}

void TFormDcacBox::ShowLinkState() { TDevicePanel::ShowLinkState(state_.linkChanged); }

void TFormDcacBox::ShowCommandDataError() { ShowCommandText(QStringLiteral("Ошибка данных")); }

// ---------------------------------------------------------------------------
// Layout

void TFormDcacBox::PageResized(QWidget* page) {
    if (page == pnlTable) pnlTableResize();
    if (page == pnlControlDevice) pnlControlDeviceResize();
}

void TFormDcacBox::pnlTableResize() {
    const int w = pnlTable->width();
    const int h = pnlTable->height();
    Table()->setGeometry(8, 24, std::max(0, w - 16), std::max(0, h - 32));
    const int v = std::max(0, std::min(200, (w - 440) / 2));
    Table()->setColumnWidth(0, std::max(0, w - 40 - 2 * v));
    Table()->setColumnWidth(1, v);
    Table()->setColumnWidth(2, v);
}

void TFormDcacBox::pnlControlDeviceResize() {
    const int p = pnlControlDevice->width();
    const int top = (pnlControlDevice->height() - btnDeviceNewCycle->height()) / 2;
    btnDeviceNewCycle->move(p - btnDeviceNewCycle->width() - 8, top);
    btnDeviceOnOff->move(p - btnDeviceOnOff->width() - btnDeviceNewCycle->width() - 16, top);
}

}  // namespace kelvora
