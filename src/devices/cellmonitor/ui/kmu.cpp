// The cell-monitor panel's frame on the device-panel base: the tool bar, the
// register table with the rows of every block, the settings page with its
// sheets, the journal and statistics pages, and the layout of the table.
#include "devices/cellmonitor/ui/kmu.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFrame>
#include <QTabWidget>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/cellmonitor/bmstexts.h"
#include "devices/cellmonitor/ui/kmucelldialogs.h"
#include "ui/images.h"
#include "ui/registertable.h"
#include "ui/statuspanels.h"

namespace kelvora {

namespace {

// The register table's blocks 0 to 8 (the command block has no rows).
std::vector<TRegisterTableBlock> TableBlocks() {
    const QStringList& captions = BmsRegisterCaptions();
    auto names = [&](int from, int count) { return std::span<const QString>(captions.data() + from, size_t(count)); };
    auto numbered = [&](const QString& prefix, int count) {
        QStringList list;
        list.reserve(count);
        for (int i = 0; i < count; ++i) list << prefix + QString::number(i);
        return list;
    };
    std::vector<TRegisterTableBlock> blocks;
    const auto& d = BmsRegisterDescriptors;
    blocks.push_back(RegisterTableBlock(kBmsBlocks[0].firstRegister, 50, d[0].data(), names(0, 50)));
    for (int b = 1; b <= 3; ++b)
        blocks.push_back(RegisterTableBlockAlike(kBmsBlocks[b].firstRegister, kBmsCellCapacity, d[b][0],
                                                 numbered(captions[50 + b - 1], kBmsCellCapacity)));
    blocks.push_back(RegisterTableBlock(kBmsBlocks[4].firstRegister, 3, d[4].data(), names(53, 3)));
    blocks.push_back(RegisterTableBlock(kBmsBlocks[5].firstRegister, 46, d[5].data(), names(56, 46)));
    blocks.push_back(RegisterTableBlock(kBmsBlocks[6].firstRegister, 50, d[6].data(), names(102, 50)));
    blocks.push_back(RegisterTableBlock(kBmsBlocks[7].firstRegister, 3, d[7].data(), names(152, 3)));
    // The journal: record i div 4, field i mod 4, each field with its row.
    TRegisterTableBlock journal;
    journal.firstRegister = kBmsBlocks[8].firstRegister;
    journal.descriptors.reserve(kBmsJournalWords);
    journal.captions.reserve(kBmsJournalWords);
    for (int i = 0; i < kBmsJournalWords; ++i) {
        journal.descriptors.push_back(&d[8][size_t(i % 4)]);
        journal.captions << captions[155 + i % 4] + QString::number(i / 4);
    }
    blocks.push_back(std::move(journal));
    return blocks;
}

}  // namespace

TFormKmu::TFormKmu(TBmsBundle& device, TPictureLoader pictures, QWidget* parent)
    : TFormKmu(device, device.slot.Recorder(), std::move(pictures), parent) {}

TFormKmu::TFormKmu(TBmsBundle& bundle, TBmsRecorder& recorder, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormKmu"), QStringLiteral("КМУ"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(bundle.data), state_(bundle.panel), recorder_(recorder) {
    device = &bundle;
    cellSettings_ = std::make_unique<TFormKmuCellSettings>(this);
    cellStatus_ = std::make_unique<TFormKmuCellStatus>(this);
    FormCreate();
    UseKmuSettingsExchange();
}

TFormKmu::~TFormKmu() = default;

void TFormKmu::FormCreate() {
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageErrorStatus};
    static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsCompare, kSettingsUndo};
    BuildToolBar("tbKmuDevice", kPages, kServicePages, kServiceSettings);
    // The protected-mode button after a second separator.
    tbtnDeviceKeyMode = AddKeyModeButton();
    connect(tbtnDeviceKeyMode, &QToolButton::clicked, this, &TFormKmu::btnSetCommandPasswordInOutClick);
    BuildTablePage();
    BuildMeasurementPages();
    BuildSettingsPageFrame();
    BuildErrorListPage();
    BuildStatPage();
    BuildStatusBar("sbBms", 0, 0);
    InitCellView();
    RebuildCellSlots();
    keyModeImage_ = kKmuKeyModeOn;   // so that the next line draws the "off" state
    state_.batteryModeChanged |= 1;
    ShowProtectedMode();
    FinishCreation(kPageGeneral, 668, 704);
    // The settings page opens on "Аварии".
    SettingsSheets()->setCurrentIndex(2);
}

void TFormKmu::BuildTablePage() {
    pnlTable = TDevicePanel::BuildTablePage(
        {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")}, TableBlocks());
}

void TFormKmu::BuildSettingsPageFrame() {
    pnlSettings = BuildSettingsPage();
    // The page holds no settings until Receive, Open or Default fills it.
    ShowSettingsSourceNone();
    // "По умолчанию" has a drop-down of two items that do nothing.
    auto* pabSettingsDefault = new QMenu(this);
    pabSettingsDefault->setObjectName(QStringLiteral("pabSettingsDefault"));
    pabSettingsDefault->addAction(QStringLiteral("1"));
    pabSettingsDefault->addAction(QStringLiteral("2"));
    SettingsButton(kSettingsDefault)->setMenu(pabSettingsDefault);
    SettingsButton(kSettingsDefault)->setPopupMode(QToolButton::MenuButtonPopup);
    // The settings sheets of the device's settings editor; the editor fills
    // the first ones, the command sheets are the panel's own.
    AddSettingsSheet("tsDeviceSettings0", QStringLiteral("Основные настройки"));
    AddSettingsSheet("tsDeviceSettings1", QStringLiteral("Заряд"));
    QWidget* alarms = AddSettingsSheet("tsDeviceSettings2", QStringLiteral("Аварии"));
    auto* alarmColumn = new QVBoxLayout(alarms);
    auto* PageControl3 = new QTabWidget(alarms);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    auto* a0 = new QWidget;
    a0->setObjectName(QStringLiteral("tsDeviceSettingsAlarm0"));
    auto* a1 = new QWidget;
    a1->setObjectName(QStringLiteral("tsDeviceSettingsAlarm1"));
    PageControl3->addTab(a0, QStringLiteral("Аварии 1"));
    PageControl3->addTab(a1, QStringLiteral("Аварии 2"));
    PageControl3->setCurrentIndex(1);
    alarmColumn->addWidget(PageControl3);
    BuildClockSheet(AddSettingsSheet("tsDeviceSettings3", QStringLiteral("Журнал аварий")));
    AddSettingsSheet("tsDeviceSettings4", QStringLiteral("Прочие настройки"));
    BuildCalibrationSheet(AddSettingsSheet("tsDeviceSettings5", QStringLiteral("Калибровка")));
    BuildPasswordSheet(AddSettingsSheet("tsDeviceSettings6", QStringLiteral("Защищённый режим")));
    AddSettingsSheet("tsDeviceSettings7", QStringLiteral("Логгинг"));
    BuildSettingsEditor();
}

// ---------------------------------------------------------------------------
// Device, table, about

TAboutDeviceInfo TFormKmu::AboutDeviceInfo() const {
    // This model reports no serial number: the dialog shows 1.
    return {0, MeasureValue(kBmsMeasureFrwVersion), 1};
}

void TFormKmu::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    const uint16_t* image = nullptr;
    size_t count = 0;
    auto take = [&](const auto& a) {
        image = a.data();
        count = a.size();
    };
    if (written) {
        switch (block) {
        case kBmsMode: take(data_.modeWritten); break;
        case kBmsConfig: take(data_.configWritten); break;
        case kBmsProtect: take(data_.protectWritten); break;
        case kBmsLink: take(data_.linkWritten); break;
        default: return;
        }
    } else {
        switch (block) {
        case kBmsMeasure: take(data_.measureRead); break;
        case kBmsCellVoltage: take(data_.cellVoltageRead); break;
        case kBmsCellTemp: take(data_.cellTempRead); break;
        case kBmsCellStatus: take(data_.cellStatusRead); break;
        case kBmsMode: take(data_.modeRead); break;
        case kBmsConfig: take(data_.configRead); break;
        case kBmsProtect: take(data_.protectRead); break;
        case kBmsLink: take(data_.linkRead); break;
        case kBmsJournal: take(data_.journalRead); break;
        default: return;
        }
    }
    ShowTableColumn(block, written, image, count, map);
}

// ---------------------------------------------------------------------------
// Layout

void TFormKmu::PageResized(QWidget* page) {
    if (page == pnlTable) pnlTableResize();
}

// Both cell monitors' tables: the value columns take up to 200 px each,
// the caption column the rest.
void LayoutCellMonitorTable(QWidget* pnlTable, TRegisterTableView* table) {
    const int w = pnlTable->width();
    const int v = std::min(200, (w - 440) / 2);
    table->setGeometry(8, 8, std::max(0, w - 16), std::max(0, pnlTable->height() - 32));
    table->setColumnWidth(0, std::max(0, w - 2 * v - 40));
    table->setColumnWidth(1, std::max(0, v));
    table->setColumnWidth(2, std::max(0, v));
}

void TFormKmu::pnlTableResize() { LayoutCellMonitorTable(pnlTable, Table()); }

}  // namespace kelvora
