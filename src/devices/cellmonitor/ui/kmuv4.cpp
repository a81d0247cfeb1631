#include "devices/cellmonitor/ui/kmuv4.h"
#include "devices/cellmonitor/ui/kmu.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/cellmonitor/bmstexts.h"
#include "link/registercodec.h"
#include "ui/chartpage.h"
#include "ui/images.h"
#include "ui/registertable.h"

namespace kelvora {

namespace {

// The register table's blocks 0 to 9 with the version-4 names.
std::vector<TRegisterTableBlock> TableBlocks() {
    const QStringList& c = Bmsv4RegisterCaptions();
    const auto& d = Bmsv4RegisterDescriptors;
    auto names = [&](int from, int count) { return std::span<const QString>(c.data() + from, size_t(count)); };
    auto numbered = [&](const QString& prefix) {
        QStringList list;
        for (int i = 0; i < kBmsv4CellCapacity; ++i) list << prefix + QString::number(i);
        return list;
    };
    std::vector<TRegisterTableBlock> blocks;
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[0].firstRegister, 13, d[kBmsv4RowsInfo].data(), names(0, 13)));
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[1].firstRegister, 56, d[kBmsv4RowsMeasure].data(), names(13, 56)));
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[2].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellVoltage][0], numbered(c[69])));
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[3].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellTemp][0], numbered(c[70])));
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[4].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellStatus][0], numbered(c[71])));
    // Settings, minima and maxima are shown with the settings' formats.
    for (int k = 0; k < 3; ++k)
        blocks.push_back(RegisterTableBlock(kBmsv4Blocks[5 + k].firstRegister, kBmsv4ConfigCount,
                                            d[kBmsv4RowsConfig].data(), names(72 + 152 * k, 152)));
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[8].firstRegister, 3, d[kBmsv4RowsLink].data(), names(528, 3)));
    TRegisterTableBlock journal;
    journal.firstRegister = kBmsv4Blocks[9].firstRegister;
    journal.descriptors.reserve(kBmsv4JournalWords);
    for (int i = 0; i < kBmsv4JournalWords; ++i) {
        if (i < kBmsv4JournalHeaderWords) {
            journal.descriptors.push_back(&d[kBmsv4RowsJournalHeader][size_t(i)]);
            journal.captions << c[531 + i];
        } else {
            const int k = (i - kBmsv4JournalHeaderWords) / 4, j = (i - kBmsv4JournalHeaderWords) % 4;
            journal.descriptors.push_back(&d[kBmsv4RowsJournalRecord][size_t(j)]);
            journal.captions << c[535 + j] + QString::number(k);
        }
    }
    blocks.push_back(std::move(journal));
    return blocks;
}

}  // namespace

TFormKmu_v4::TFormKmu_v4(TBmsv4Data& data, TRegisterMapRef& map, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormKmu_v4"), QStringLiteral("КМУ (версия 4)"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(data), map_(map) {
    Bmsv4InitTexts();
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageErrorStatus};
    static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsCompare, kSettingsUndo};
    BuildToolBar("tbKmuDevice", kPages, kServicePages, kServiceSettings);
    if (auto* row = qobject_cast<QBoxLayout*>(ToolBar()->layout())) {
        auto* key = new QToolButton(ToolBar());
        key->setObjectName(QStringLiteral("tbtnDeviceKeyMode"));
        key->setToolTip(QStringLiteral("Защищённый режим"));
        key->setAutoRaise(true);
        key->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
        row->insertWidget(row->count() - 1, key);
    }
    pnlTable = BuildTablePage({QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")},
                              TableBlocks());

    // Measurement pages: the link icon (grey for good) and the three sheets.
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    auto* column = new QVBoxLayout(pnlGeneral);
    auto* gbDevicesPg = new QGroupBox(pnlGeneral);
    gbDevicesPg->setObjectName(QStringLiteral("gbDevicesPg"));
    auto* linkRow = new QHBoxLayout(gbDevicesPg);
    linkRow->addWidget(MakeLinkIcon("imgDevicePgModbus", gbDevicesPg));
    linkRow->addStretch(1);
    column->addWidget(gbDevicesPg);
    PageControl1 = new QTabWidget(pnlGeneral);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    const char* work[3] = {"tsDeviceWork0", "tsDeviceWork1", "tsDeviceWork2"};
    const char* workCaptions[3] = {"Измерения", "Статус", "Аварии"};
    for (int k = 0; k < 3; ++k) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(work[k]));
        PageControl1->addTab(sheet, QString::fromUtf8(workCaptions[k]));
    }
    column->addWidget(PageControl1, 1);

    pnlSettings = BuildSettingsPage();
    const char* sheets[9] = {"Основные настройки 1", "Основные настройки 2", "Заряд",     "Аварии", "Журнал аварий",
                             "Прочие настройки",     "Калибровка",          "Защищённый режим", "Логгинг"};
    for (int k = 0; k < 9; ++k) {
        const QByteArray name = "tsDeviceSettings" + QByteArray::number(k);
        QWidget* sheet = AddSettingsSheet(name.constData(), QString::fromUtf8(sheets[k]));
        if (k == 3) {
            auto* inner = new QVBoxLayout(sheet);
            auto* PageControl3 = new QTabWidget(sheet);
            PageControl3->setObjectName(QStringLiteral("PageControl3"));
            auto* a0 = new QWidget;
            a0->setObjectName(QStringLiteral("tsDeviceSettingsAlarm0"));
            auto* a1 = new QWidget;
            a1->setObjectName(QStringLiteral("tsDeviceSettingsAlarm1"));
            PageControl3->addTab(a0, QStringLiteral("Аварии 1"));
            PageControl3->addTab(a1, QStringLiteral("Аварии 2"));
            inner->addWidget(PageControl3);
        }
    }

    pnlErrorList = MakePage("pnlErrorList");
    SetPage(kPageErrorList, pnlErrorList);
    auto* jc = new QVBoxLayout(pnlErrorList);
    reErrorList = new QPlainTextEdit(pnlErrorList);
    reErrorList->setObjectName(QStringLiteral("reErrorList"));
    reErrorList->setReadOnly(true);
    QFont font(QStringLiteral("Lucida Console"), 9);
    font.setStyleHint(QFont::Monospace);
    reErrorList->setFont(font);
    reErrorList->setPlainText(KmuJournalHeader());
    jc->addWidget(reErrorList, 1);
    auto* jr = new QHBoxLayout;
    for (auto [name, text] : {std::pair{"btnErrorListReceive", "Прочитать"}, std::pair{"btnErrorListClear", "Очистить поле"},
                              std::pair{"btnErrorListErase", "Очистить журнал"}}) {
        auto* b = new QPushButton(QString::fromUtf8(text), pnlErrorList);
        b->setObjectName(QString::fromLatin1(name));
        jr->addWidget(b);
    }
    jr->addStretch(1);
    jc->addLayout(jr);

    pnlStat = MakePage("pnlStat");
    SetPage(kPageStat, pnlStat);
    TChartPageDef def;
    def.statusBarName = QStringLiteral("sbChartStat");
    def.menuName = QStringLiteral("pmenuChartKmu");
    def.colourSeriesName = QStringLiteral("pmenuChartColorSeriesKmu");
    def.colourTextName = QStringLiteral("pmenuChartColorTextKmu");
    const auto& legends = KmuLegendNames();
    const char* names[6] = {"chartVoltageBatt", "chartCurrentBatt", "chartCellVoltage",
                            "chartCellTemp",    "chartStateCharge", "chartChargeCapacity"};
    const char* titles[6] = {"Напряжение АБ", "Ток АБ", "Напряжение ячеек", "Температура", "Степень заряда", "Заряд"};
    const double maxima[6] = {42, 10, 4.2, 40, 100, 100};
    def.panels.push_back({kChartPanelTime, 0, 0});
    for (int c = 0; c < 6; ++c) {
        def.charts.push_back({QString::fromLatin1(names[c]), QString::fromUtf8(titles[c]), legends[size_t(c)], maxima[c]});
        for (int s = 0; s < legends[size_t(c)].size(); ++s) def.panels.push_back({kChartPanelSeries, c, s});
    }
    auto* sc = new QVBoxLayout(pnlStat);
    sc->setContentsMargins(0, 0, 0, 0);
    chartPage = new TChartPage(def, pnlStat);
    chartPage->setObjectName(QStringLiteral("pgChartKmu"));
    sc->addWidget(chartPage);
    chartPage->SetupCharts(double(Now().toMSecsSinceEpoch()));

    BuildStatusBar("sbBms", 0, 0);
    FinishCreation(kPageGeneral, 668, 704);
}

TFormKmu_v4::~TFormKmu_v4() = default;

bool TFormKmu_v4::QueueDeviceCommand(uint16_t, uint32_t) {
    // This model is only read.
    return false;
}

TAboutDeviceInfo TFormKmu_v4::AboutDeviceInfo() const {
    uint64_t serial = 0;
    GetRegisterValue(data_.infoRead.data(), data_.infoRead.size(), 6, Bmsv4RegisterDescriptors[kBmsv4RowsInfo][6], serial);
    return {data_.infoRead[0], data_.infoRead[2], uint32_t(serial)};
}

void TFormKmu_v4::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    if (written) return;
    const uint16_t* image = nullptr;
    size_t count = 0;
    auto take = [&](const auto& a) {
        image = a.data();
        count = a.size();
    };
    switch (block) {
    case kBmsv4Info: take(data_.infoRead); break;
    case kBmsv4Measure: take(data_.measureRead); break;
    case kBmsv4CellVoltage: take(data_.cellVoltageRead); break;
    case kBmsv4CellTemp: take(data_.cellTempRead); break;
    case kBmsv4CellStatus: take(data_.cellStatusRead); break;
    case kBmsv4Config: take(data_.configRead); break;
    case kBmsv4ConfigMin: take(data_.configMinRead); break;
    case kBmsv4ConfigMax: take(data_.configMaxRead); break;
    case kBmsv4Link: take(data_.linkRead); break;
    case kBmsv4Journal: take(data_.journalRead); break;
    default: return;
    }
    ShowTableColumn(block, false, image, count, map);
}

void TFormKmu_v4::PageResized(QWidget* page) {
    if (page == pnlTable) pnlTableResize();
}

void TFormKmu_v4::pnlTableResize() { LayoutCellMonitorTable(pnlTable, Table()); }

}  // namespace kelvora
