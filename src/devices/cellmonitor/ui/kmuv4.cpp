/*
 * Builds the panel of a version-4 cell monitor and shows the register images read from the device
 * in its table. The constructor creates the tool bar and then the pages one by one: register
 * table, measurements, settings, alarm journal and charts; FinishCreation closes the sequence. One
 * flat list of register captions feeds both the table blocks and the numeric settings, so fixed
 * offsets into that list hold the two together. At run time ShowTable picks the image that belongs
 * to a block number and passes it on to the table without changing it. The controls carry object
 * names made of a fixed prefix and a stem, which is how an edit and its up-down belong together.
 */
#include "devices/cellmonitor/ui/kmuv4.h"
#include "devices/cellmonitor/ui/kmu.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/cellmonitor/bmstexts.h"
#include "devices/cellmonitor/ui/kmusheets.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/chartpage.h"
#include "ui/images.h"
#include "ui/numberedit.h"
#include "ui/registertable.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// Index of the first settings name among the register names.
constexpr int kBmsv4ConfigNames = 72;

// The register table's blocks 0 to 9 with the version-4 names.
std::vector<TRegisterTableBlock> TableBlocks() {
    // The caption list is flat: 0 to 12 info, 13 to 68 measurements, 69 to 71 the prefixes of the
    // three cell blocks, 72 to 527 three runs of 152 settings names, 528 to 530 link, from 531 the
    // journal header and from 535 the journal record. A name inserted in the middle shifts all the
    // offsets used below.
    const QStringList& c = Bmsv4RegisterCaptions();
    const auto& d = Bmsv4RegisterDescriptors;
    // Returns a view into the caption list without copying or checking bounds, so from + count
    // must stay within the list, and the list must not change while the view is in use.
    auto names = [&](int from, int count) { return std::span<const QString>(c.data() + from, size_t(count)); };
    // Makes the captions of a per-cell block by adding a zero-based cell number to the prefix,
    // from 0 to kBmsv4CellCapacity - 1.
    auto numbered = [&](const QString& prefix) {
        QStringList list;
        for (int i = 0; i < kBmsv4CellCapacity; ++i) list << prefix + QString::number(i);
        return list;
    };
    // The blocks are appended in the order of kBmsv4Blocks, so that a block's position in the
    // vector equals its index there. Keep that order when adding a block.
    std::vector<TRegisterTableBlock> blocks;
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[0].firstRegister, 13, d[kBmsv4RowsInfo].data(), names(0, 13)));
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[1].firstRegister, 56, d[kBmsv4RowsMeasure].data(), names(13, 56)));
    // All cells of a block share one format, therefore a single descriptor is passed for the whole
    // run of registers instead of one per register.
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[2].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellVoltage][0], numbered(c[69])));
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[3].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellTemp][0], numbered(c[70])));
    blocks.push_back(RegisterTableBlockAlike(kBmsv4Blocks[4].firstRegister, kBmsv4CellCapacity,
                                             d[kBmsv4RowsCellStatus][0], numbered(c[71])));
    // Settings, minima and maxima are shown with the settings' formats.
    for (int k = 0; k < 3; ++k)
        blocks.push_back(RegisterTableBlock(kBmsv4Blocks[5 + k].firstRegister, kBmsv4ConfigCount,
                                            d[kBmsv4RowsConfig].data(), names(kBmsv4ConfigNames + 152 * k, 152)));
    // The three settings runs end at 72 + 3 * 152 = 528, which is where the link names start.
    blocks.push_back(RegisterTableBlock(kBmsv4Blocks[8].firstRegister, 3, d[kBmsv4RowsLink].data(), names(528, 3)));
    // The journal is filled by hand because its descriptors are not one contiguous run: a header
    // comes first, then the same four record descriptors repeat for each record.
    TRegisterTableBlock journal;
    journal.firstRegister = kBmsv4Blocks[9].firstRegister;
    journal.descriptors.reserve(kBmsv4JournalWords);
    for (int i = 0; i < kBmsv4JournalWords; ++i) {
        if (i < kBmsv4JournalHeaderWords) {
            // Stores the address of the table's own descriptor. That stays valid because d refers
            // to the shared descriptor table and not to a local copy.
            journal.descriptors.push_back(&d[kBmsv4RowsJournalHeader][size_t(i)]);
            journal.captions << c[531 + i];
        } else {
            // Splits the position after the header into record k and word j of that record. The
            // tenth word after the header has offset 9, giving k = 2 and j = 1, so its caption is
            // c[536] followed by 2.
            const int k = (i - kBmsv4JournalHeaderWords) / 4, j = (i - kBmsv4JournalHeaderWords) % 4;
            journal.descriptors.push_back(&d[kBmsv4RowsJournalRecord][size_t(j)]);
            journal.captions << c[535 + j] + QString::number(k);
        }
    }
    blocks.push_back(std::move(journal));
    return blocks;
}

// The settings that are numbers (79: the settings proper, then the
// protections): the settings registers less the low words, the reserves,
// the bit words, the cell circuit and the relay outputs.
bool NumericSetting(const QString& name) {
    // Exact names that no prefix or suffix rule catches. The list is static, so it is built on the
    // first call and reused for each further register.
    static const QStringList notNumbers = {QStringLiteral("UsableCircuitCell"), QStringLiteral("ParallelCountCell"),
                                           QStringLiteral("SerialCountCell"), QStringLiteral("BatteryMode"),
                                           QStringLiteral("SafetyStatusSave_0"), QStringLiteral("SafetyStatusSave_1")};
    // An empty name is refused first, which also covers an index beyond the caption list. Dropping
    // the names that end in Lsb leaves one edit for a value kept in two registers, named after its
    // other word.
    return !name.isEmpty() && !name.endsWith(QLatin1String("Lsb")) && !name.startsWith(QLatin1String("Reserv")) &&
           !name.startsWith(QLatin1String("ExcludeCellFlag_")) && !name.startsWith(QLatin1String("ReleOut")) &&
           !notNumbers.contains(name);
}

// The settings of the charge sheet; the other settings proper are on the
// second main sheet.
bool ChargeSetting(const QString& name) {
    // Matched by exact, case-sensitive name. A charge setting that is renamed in the caption list
    // and not here would move silently to the second main sheet.
    static const QStringList charge = {
        QStringLiteral("CfVoltage"),       QStringLiteral("CfVoltageTolerance"),   QStringLiteral("OvcfTime"),
        QStringLiteral("CfCurrent"),       QStringLiteral("CurrentTolerance"),     QStringLiteral("OccfTime"),
        QStringLiteral("CfTime"),          QStringLiteral("CurrentDelta"),         QStringLiteral("PrechVoltageTrh"),
        QStringLiteral("PrechVoltageRecovery"), QStringLiteral("PrechCurrent"),    QStringLiteral("ChargeVoltage"),
        QStringLiteral("ChargeCurrent"),   QStringLiteral("ChargeDisableCurrent"), QStringLiteral("BalanceCurrent")};
    return charge.contains(name);
}

// Settings index of the first protection (CovTrh) and of the first on the
// second protection sheet (OccTrhLsb).
constexpr int kFirstProtection = 0x50;
// As decimal indexes, 80 to 109 go to the first protection sheet and 110 onwards to the second.
// The register at the boundary itself is a low word, so it gets no edit of its own.
constexpr int kSecondProtectionSheet = 0x6E;

// The description of a setting of the same name of the earlier model (with
// its unit), else the name.
QString SettingCaption(const QString& name) {
    // indexOf gives -1 for a name the earlier model does not have. The size check covers a
    // description list shorter than the key list, and an empty description falls back to the name
    // as well, so that no edit is left without a caption.
    const int k = BmsSettingsKeys().indexOf(name);
    if (k >= 0 && k < BmsSettingsDescriptions().size() && !BmsSettingsDescriptions()[k].isEmpty())
        return BmsSettingsDescriptions()[k];
    return name;
}

// The caption is read as UTF-8 and the object name as Latin-1. The button belongs to the parent,
// so callers need not keep the pointer.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* title) {
    auto* gb = new QGroupBox(QString::fromUtf8(title), parent);
    gb->setObjectName(QString::fromLatin1(name));
    return gb;
}

// A read-only text box is used so that the warning wraps and can scroll; the height limit keeps it
// from taking room from the controls beside it.
QPlainTextEdit* Notice(QWidget* parent, const char* name, const char* text) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setPlainText(QString::fromUtf8(text));
    memo->setMaximumHeight(70);
    return memo;
}

// An empty numeric edit with its up-down, under its caption in the grid.
void AddNumberEdit(QGridLayout* grid, QWidget* parent, const QString& stem, const QString& caption) {
    // Appends below whatever the grid already holds. An empty QGridLayout reports one row, so the
    // first edit lands in row 1 and row 0 stays empty and without height.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto* edit = new TNumberEdit(QStringLiteral("eSet") + stem, parent);
    edit->clear();
    edit->setMinimumWidth(70);
    grid->addWidget(edit, row, 1);
    // The up-down is given no pointer to the edit. What the two share is the parent and the stem,
    // as in eSetCfTime and udSetCfTime, so both names must change together.
    grid->addWidget(new TUpDown(QStringLiteral("udSet") + stem, parent), row, 2);
}

QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// Columns of a sheet's content that scrolls vertically when it is taller
// than the screen.
QGridLayout* SheetGrid(QWidget* sheet) {
    // Installs a layout on the sheet, and a widget can have just one. Call this once per sheet and
    // not for a sheet that already has a layout, such as the alarm sheet with its inner tabs.
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    // Lets the content follow the width of the viewport. Without it the content would keep its own
    // size and the stretch of the last column would have no effect.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget hands it over to the scroll area.
    auto* content = new QWidget;
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // The grid sits on the content widget, not on the sheet. Callers reach that widget through the
    // grid's parentWidget and use it as the parent of their controls.
    auto* grid = new QGridLayout(content);
    // Columns 0 to 2 hold caption, edit and up-down; the empty column 3 takes the spare width, so
    // the edits stay narrow and to the left.
    grid->setColumnStretch(3, 1);
    return grid;
}

// The mode switches of BatteryMode.
constexpr std::pair<const char*, const char*> kModeBoxes[4] = {
    {"chbSetCapacityMode", "Заряд АБ (А*ч/Вт*ч)"},
    {"chbSetOperationMode", "Режим (циклический/буферный)"},
    {"chbSetCellOrder", "Нумерация элементов (с плюса/с минуса)"},
    {"chbSetBalanceAlgorithm", "Балансировка (по разности/по уровню)"},
};

}  // namespace

// An empty picture loader is replaced by ImageByName before the base class gets it, so a caller
// may pass none.
TFormKmu_v4::TFormKmu_v4(TBmsv4Bundle& bundle, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormKmu_v4"), QStringLiteral("КМУ (версия 4)"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(bundle.data) {
    // Keeps the address of the caller's bundle, which therefore has to outlive the panel.
    device = &bundle;
    // Runs ahead of TableBlocks and BuildSettingsSheets, which both read the version-4 captions;
    // keep it before them.
    Bmsv4InitTexts();
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageErrorStatus};
    static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsCompare, kSettingsUndo};
    BuildToolBar("tbKmuDevice", kPages, kServicePages, kServiceSettings);
    // The protected-mode button after a second separator; it does nothing
    // in this model.
    AddKeyModeButton()->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // The drop-down of two items the earlier model's "По умолчанию" has is
    // there, but no button opens it.
    auto* pabSettingsDefault = new QMenu(this);
    pabSettingsDefault->setObjectName(QStringLiteral("pabSettingsDefault"));
    pabSettingsDefault->addAction(QStringLiteral("1"));
    pabSettingsDefault->addAction(QStringLiteral("2"));
    pnlTable = BuildTablePage({QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")},
                              TableBlocks());

    // Measurement pages: the link icon (grey for good), the charge-stage
    // picture and the three sheets, all in their empty state.
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    auto* column = new QVBoxLayout(pnlGeneral);
    auto* gbDevicesPg = new QGroupBox(pnlGeneral);
    gbDevicesPg->setObjectName(QStringLiteral("gbDevicesPg"));
    auto* linkRow = new QHBoxLayout(gbDevicesPg);
    linkRow->addWidget(MakeLinkIcon("imgDevicePgModbus", gbDevicesPg));
    auto* stage = new QLabel(gbDevicesPg);
    stage->setObjectName(QStringLiteral("imgDevicePgChargeStage"));
    // The label has no picture yet and would shrink to nothing; the minimum size reserves its
    // place in the row.
    stage->setMinimumSize(24, 24);
    linkRow->addWidget(stage);
    linkRow->addStretch(1);
    column->addWidget(gbDevicesPg);
    PageControl1 = new QTabWidget(pnlGeneral);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Needed just for the call. When the constructor ends the pointers are gone, while the sheets
    // live on in PageControl1.
    TKmuMeasureSheets measure;
    BuildKmuMeasureSheets(PageControl1, measure);
    // The stretch factor gives the tabs all the remaining height and leaves the link box at its
    // natural size.
    column->addWidget(PageControl1, 1);

    BuildSettingsSheets();

    pnlErrorList = MakePage("pnlErrorList");
    SetPage(kPageErrorList, pnlErrorList);
    auto* jc = new QVBoxLayout(pnlErrorList);
    reErrorList = new QPlainTextEdit(pnlErrorList);
    reErrorList->setObjectName(QStringLiteral("reErrorList"));
    reErrorList->setReadOnly(true);
    // A wrapped line would break the columns under the header, so long journal lines run on and
    // are reached by the horizontal scroll bar.
    reErrorList->setLineWrapMode(QPlainTextEdit::NoWrap);
    reErrorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reErrorList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Lucida Console"), 9);
    // The style hint makes Qt look for another fixed-width font where Lucida Console is not
    // installed; with a proportional font the journal's columns would not line up.
    font.setStyleHint(QFont::Monospace);
    reErrorList->setFont(font);
    // The column header is shown from the start, before any journal has been read.
    reErrorList->setPlainText(KmuJournalHeader());
    jc->addWidget(reErrorList, 1);
    auto* jr = new QHBoxLayout;
    // The pairs are deduced as pairs of const char pointers whatever the length of each literal.
    // That gives all three the same type, which the braced list of a range-for requires.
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
    // One list of legends per chart; the length of the list decides how many series the chart
    // gets.
    const auto& legends = KmuLegendNames();
    const char* names[6] = {"chartVoltageBatt", "chartCurrentBatt", "chartCellVoltage",
                            "chartCellTemp",    "chartStateCharge", "chartChargeCapacity"};
    const char* titles[6] = {"Напряжение АБ", "Ток АБ", "Напряжение ячеек", "Температура", "Степень заряда", "Заряд"};
    // Names, titles, legends and maxima are parallel: index 2 joins chartCellVoltage, its title,
    // its legends and 4.2. A new chart needs an entry in each of them and a higher loop limit
    // below.
    const double maxima[6] = {42, 10, 4.2, 40, 100, 100};
    // The time panel comes first, then one panel per series, chart by chart. If the first chart
    // had two legends, the order would be time, (0, 0), (0, 1), (1, 0) and so on.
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
    // The charts start at the current time in milliseconds since the epoch; a double holds such a
    // number exactly.
    chartPage->SetupCharts(double(Now().toMSecsSinceEpoch()));

    BuildStatusBar("sbBms", 0, 0);
    // Comes last, when the pages and the status bar exist, since it is given kPageGeneral, which
    // must have been set by then.
    FinishCreation(kPageGeneral, 668, 704);
}

TFormKmu_v4::~TFormKmu_v4() = default;

// Creates nine sheets first and fills them afterwards by index. The controls are left empty or
// unchecked here; no setting is read from the device's data.
void TFormKmu_v4::BuildSettingsSheets() {
    pnlSettings = BuildSettingsPage();
    // The position in this array is the sheet's number in the code below: 0 and 1 main, 2 charge,
    // 3 alarms, 4 journal, 5 other, 6 calibration, 7 protected mode, 8 logging. Reordering the
    // captions alone would put them over the wrong contents.
    const char* captions[9] = {"Основные настройки 1", "Основные настройки 2", "Заряд",     "Аварии", "Журнал аварий",
                               "Прочие настройки",     "Калибровка",          "Защищённый режим", "Логгинг"};
    std::array<QWidget*, 9> sheets{};
    for (int k = 0; k < 9; ++k) {
        // A named array keeps the characters alive while constData is in use. The names run from
        // tsDeviceSettings0 to tsDeviceSettings8.
        const QByteArray name = "tsDeviceSettings" + QByteArray::number(k);
        sheets[size_t(k)] = AddSettingsSheet(name.constData(), QString::fromUtf8(captions[k]));
    }
    // The alarm sheet gets a plain layout with inner tabs. Scrolling is added to each inner tab
    // later, so that the tab bar itself stays in view.
    auto* inner = new QVBoxLayout(sheets[3]);
    auto* PageControl3 = new QTabWidget(sheets[3]);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    auto* alarm0 = new QWidget;
    alarm0->setObjectName(QStringLiteral("tsDeviceSettingsAlarm0"));
    auto* alarm1 = new QWidget;
    alarm1->setObjectName(QStringLiteral("tsDeviceSettingsAlarm1"));
    PageControl3->addTab(alarm0, QStringLiteral("Аварии 1"));
    PageControl3->addTab(alarm1, QStringLiteral("Аварии 2"));
    inner->addWidget(PageControl3);

    // Main sheet 1: the pack's cell circuit and the mode switches.
    QGridLayout* main1 = SheetGrid(sheets[0]);
    // The variable is used again for the journal, other and calibration sheets and has to be set
    // anew for each before its groups are created.
    QWidget* content = main1->parentWidget();
    auto* gbCircuit = Group(content, "gbSetCircuitCell", "Схема АБ");
    auto* circuit = new QGridLayout(gbCircuit);
    // Qt makes radio buttons with the same parent exclude each other, so no button group is
    // needed. Neither is checked at the start.
    auto* serial = new QRadioButton(QStringLiteral("Последовательная"), gbCircuit);
    serial->setObjectName(QStringLiteral("rbtnCircuitCellSerial"));
    auto* combined = new QRadioButton(QStringLiteral("Комбинированная"), gbCircuit);
    combined->setObjectName(QStringLiteral("rbtnCircuitCellCombine"));
    circuit->addWidget(serial, 0, 0, 1, 2);
    circuit->addWidget(combined, 1, 0, 1, 2);
    const std::pair<const char*, const char*> counts[2] = {{"leSetSerialCellCount", "Последовательно, шт"},
                                                           {"leSetParallelCellCount", "Параллельно, шт"}};
    for (int k = 0; k < 2; ++k) {
        auto* edit = new QLineEdit(gbCircuit);
        edit->setObjectName(QString::fromLatin1(counts[k].first));
        circuit->addWidget(new QLabel(QString::fromUtf8(counts[k].second), gbCircuit), 2 + k, 0);
        circuit->addWidget(edit, 2 + k, 1);
    }
    auto* DrawGrid1 = new QTableWidget(13, 16, gbCircuit);
    DrawGrid1->setObjectName(QStringLiteral("DrawGrid1"));
    DrawGrid1->setMinimumHeight(120);
    circuit->addWidget(DrawGrid1, 4, 0, 1, 2);
    main1->addWidget(gbCircuit, 0, 0);
    auto* gbMode = Group(content, "gbSetBatteryMode", "Режим АБ");
    auto* mode = new QVBoxLayout(gbMode);
    for (const auto& [name, caption] : kModeBoxes)
        mode->addWidget(CheckBox(gbMode, QString::fromLatin1(name), QString::fromUtf8(caption)));
    main1->addWidget(gbMode, 0, 1, Qt::AlignTop);
    // Row 1 is empty and takes the spare height, which keeps the groups at the top; the later
    // sheets use the same means.
    main1->setRowStretch(1, 1);

    // The 79 numeric settings: main sheet 2, charge, protections 1 and 2.
    QGridLayout* grids[4] = {SheetGrid(sheets[1]), SheetGrid(sheets[2]), SheetGrid(alarm0), SheetGrid(alarm1)};
    const QStringList& names = Bmsv4RegisterCaptions();
    for (int i = 0; i < kBmsv4ConfigCount; ++i) {
        // value returns an empty string for an index outside the list, where the subscript
        // operator would not check. NumericSetting then rejects it and the register is skipped.
        const QString name = names.value(kBmsv4ConfigNames + i);
        if (!NumericSetting(name)) continue;
        // The two index limits are tested before the name: index 120 goes to grid 3 and index 100
        // to grid 2, whatever they are called. Below 80 the name decides between charge (1) and
        // main sheet 2 (0).
        const int sheet = i >= kSecondProtectionSheet ? 3 : i >= kFirstProtection ? 2 : ChargeSetting(name) ? 1 : 0;
        AddNumberEdit(grids[sheet], grids[sheet]->parentWidget(), name, SettingCaption(name));
    }
    // How many rows each grid has depends on the filter above, so the stretch is given to the row
    // just after the last one in use.
    for (QGridLayout* g : grids) g->setRowStretch(g->rowCount(), 1);

    // Alarm journal: the device clock, the erase command and which alarms
    // the device keeps.
    QGridLayout* journal = SheetGrid(sheets[4]);
    content = journal->parentWidget();
    auto* gbDateTime = Group(content, "gbSetCmdDateTime", "Дата/время");
    auto* dt = new QGridLayout(gbDateTime);
    const std::pair<const char*, const char*> dateFields[6] = {
        {"Day", "День"}, {"Month", "Месяц"}, {"Year", "Год"}, {"Hour", "Часы"}, {"Minute", "Минуты"}, {"Second", "Секунды"}};
    // Lays the six fields out in two bands of three; each band takes a caption row and an edit
    // row, each field two columns. For k = 4, Minute, the caption is at row 2, column 2, the edit
    // at row 3, column 2 and the up-down at row 3, column 3.
    for (int k = 0; k < 6; ++k) {
        auto* edit = new TNumberEdit(QStringLiteral("eSetCmdDateTime") + QString::fromLatin1(dateFields[k].first), gbDateTime);
        edit->clear();
        dt->addWidget(new QLabel(QString::fromUtf8(dateFields[k].second), gbDateTime), (k / 3) * 2, (k % 3) * 2);
        dt->addWidget(edit, (k / 3) * 2 + 1, (k % 3) * 2);
        dt->addWidget(new TUpDown(QStringLiteral("udSetCmdDateTime") + QString::fromLatin1(dateFields[k].first), gbDateTime),
                      (k / 3) * 2 + 1, (k % 3) * 2 + 1);
    }
    // The fields end in row 3, so the check box takes row 4 over all six columns and the two
    // buttons share row 5, three columns each.
    dt->addWidget(CheckBox(gbDateTime, QStringLiteral("chbSetCmdDateTimeSystemTime"), QStringLiteral("Системное время")),
                  4, 0, 1, 6);
    dt->addWidget(Button(gbDateTime, "btnSetCommandGetDateTime", "Прочитать из устройства"), 5, 0, 1, 3);
    dt->addWidget(Button(gbDateTime, "btnSetCommandSetDateTime", "Записать в устройство"), 5, 3, 1, 3);
    journal->addWidget(gbDateTime, 0, 0, Qt::AlignTop);
    auto* gbJournal = Group(content, "gbSetCmdJournal", "Журнал аварий");
    auto* gj = new QVBoxLayout(gbJournal);
    gj->addWidget(Notice(gbJournal, "Memo1",
                         "Внимание!!! Журнал аварий ведётся в приборе. Для \nстирания журнала аварий необходимо "
                         "выполнить \nсоответствующую команду."));
    gj->addWidget(Button(gbJournal, "btnSetCommandAlarmDataErase", "Очистить журнал аварий"));
    journal->addWidget(gbJournal, 1, 0, Qt::AlignTop);
    auto* gbSafety = Group(content, "gbSetSafetyStatus", "SafetyStatus");
    auto* safety = new QVBoxLayout(gbSafety);
    // The boxes are made from the lamp table, so a safety bit and its check box keep the same
    // order and caption. The name shpDeviceSafetyStatusCov becomes chbSetSafetyStatusAlarmCov.
    for (const TKmuLampDef& lamp : kKmuSafetyLamps)
        safety->addWidget(CheckBox(gbSafety,
                                   QString::fromLatin1(lamp.name).replace(QLatin1String("shpDeviceSafetyStatus"),
                                                                           QLatin1String("chbSetSafetyStatusAlarm")),
                                   QString::fromUtf8(lamp.caption)));
    // Spans both rows, so that this long list stands beside the clock and the erase command
    // instead of below them.
    journal->addWidget(gbSafety, 0, 1, 2, 1, Qt::AlignTop);
    journal->setRowStretch(2, 1);

    // Other settings: RS-485 and the buzzer.
    QGridLayout* other = SheetGrid(sheets[5]);
    content = other->parentWidget();
    auto* gbLink = Group(content, "gbSetRs485", "Настройки связи");
    auto* link = new QGridLayout(gbLink);
    const std::pair<const char*, const char*> linkFields[4] = {
        {"Addr", "Адрес"}, {"Baudrate", "Скорость"}, {"Parity", "Чётность"}, {"StopBits", "Стоп-биты"}};
    // These edits use the prefix eSettingsRs485, not the eSet of the numeric settings, as in
    // eSettingsRs485Addr; a search by the eSet stem plus a register name will not find them.
    for (int k = 0; k < 4; ++k) {
        auto* edit = new TNumberEdit(QStringLiteral("eSettingsRs485") + QString::fromLatin1(linkFields[k].first), gbLink);
        edit->clear();
        link->addWidget(new QLabel(QString::fromUtf8(linkFields[k].second), gbLink), k, 0);
        link->addWidget(edit, k, 1);
        link->addWidget(new TUpDown(QStringLiteral("udSettingsRs485") + QString::fromLatin1(linkFields[k].first), gbLink),
                        k, 2);
    }
    other->addWidget(gbLink, 0, 0, Qt::AlignTop);
    auto* gbBuzzer = Group(content, "gbSetBuzzer", "Зуммер");
    auto* buzzer = new QVBoxLayout(gbBuzzer);
    buzzer->addWidget(CheckBox(gbBuzzer, QStringLiteral("chbSetBuzzer"), QStringLiteral("Зуммер включён")));
    other->addWidget(gbBuzzer, 0, 1, Qt::AlignTop);
    other->setRowStretch(1, 1);

    // Calibration and charge commands.
    QGridLayout* calibration = SheetGrid(sheets[6]);
    content = calibration->parentWidget();
    const struct {
        const char* group;
        const char* title;
        const char* edit;
        const char* label;
        // The arrays behind these lists live as long as commandGroups, because it is initialised
        // in place with braces. A copy of an entry kept beyond this function would point to dead
        // storage.
        std::initializer_list<std::pair<const char*, const char*>> buttons;
    } commandGroups[3] = {
        {"gbSetCmdCaliberCurrent", "Калибровка датчика тока", "CaliberCurrent", "Ток АБ, А",
         {{"btnSetCommandCaliberCurrentNull", "Установить ноль датчика тока"},
          {"btnSetCommandCaliberCurrent", "Установить ток"}}},
        {"gbSetCmdCharge", "Уровень заряда", "SetFcc", "Полный заряд АБ, А*ч",
         {{"btnSetCommandSetFcc", "Установить полный заряд"}}},
        {"gbSetCmdCycle", "Количество циклов заряда", "SetCycle", "Количество циклов",
         {{"btnSetCommandSetCycle", "Установить количество циклов"}}},
    };
    // The index is both the row of the group on the sheet and the key for the extra controls of
    // groups 0 and 1 below, so the order of the table matters.
    for (int k = 0; k < 3; ++k) {
        auto* gb = Group(content, commandGroups[k].group, commandGroups[k].title);
        auto* g = new QGridLayout(gb);
        // Appends a caption and an edit to the current group and returns the row used, so that a
        // button can be set beside it.
        auto addEdit = [&](const char* stem, const char* label) {
            const int row = g->rowCount();
            auto* edit = new TNumberEdit(QStringLiteral("eSetCmd") + QString::fromLatin1(stem), gb);
            edit->clear();
            g->addWidget(new QLabel(QString::fromUtf8(label), gb), row, 0);
            g->addWidget(edit, row, 1);
            return row;
        };
        int row = addEdit(commandGroups[k].edit, commandGroups[k].label);
        // The first button goes next to the edit and further ones below it. For the current
        // calibration the edit is in row 1, the buttons are in rows 1 and 2, and row ends as 3.
        for (const auto& [name, text] : commandGroups[k].buttons) g->addWidget(Button(gb, name, text), row++, 2);
        // The charge group has a second edit with its own button. addEdit runs as an argument and
        // so is complete before addWidget places the button: the full charge is in row 1, the
        // present charge in row 2.
        if (k == 1) g->addWidget(Button(gb, "btnSetCommandSetSoc", "Установить текущий заряд"),
                                 addEdit("SetSoc", "Текущий заряд АБ, А*ч"), 2);
        // Here row serves as the number of rows to span: after the two buttons it is 3, so the
        // notice covers rows 0 to 2 in column 3. This has to stay after the button loop.
        if (k == 0)
            g->addWidget(Notice(gb, "Memo2",
                                "Внимание!!!\nПри калибровке нуля датчика тока ток через АБ должен быть равен нулю."),
                         0, 3, row, 1);
        calibration->addWidget(gb, k, 0);
    }
    // The three groups fill rows 0 to 2, and row 3 takes the rest of the height.
    calibration->setRowStretch(3, 1);

    // Protected mode.
    QGridLayout* password = SheetGrid(sheets[7]);
    auto* gbPassword = Group(password->parentWidget(), "gbSetCmdPassword", "Пароль");
    auto* pr = new QHBoxLayout(gbPassword);
    pr->addWidget(Button(gbPassword, "btnSetCommandPasswordInOut", "Войти"));
    pr->addWidget(Button(gbPassword, "btnSetCommandPasswordNew", "Новый пароль"));
    password->addWidget(gbPassword, 0, 0, Qt::AlignTop);
    password->setRowStretch(1, 1);

    // Logging: the columns of a log this panel never writes; the sheet
    // reports its changes to nobody.
    QGridLayout* logging = SheetGrid(sheets[8]);
    logging->addWidget(new TLoggingSheet(kKmuLogBoxes, 1, logging->parentWidget()), 0, 0, Qt::AlignTop);
    logging->setRowStretch(1, 1);
}

TAboutDeviceInfo TFormKmu_v4::AboutDeviceInfo() const {
    // Starts at 0 so that the result is defined even if the decoding below leaves the variable
    // untouched.
    uint64_t serial = 0;
    // Decodes the value at index 6 of the info image by the same descriptor the register table
    // uses for that row, so both read the serial number in the same format.
    GetRegisterValue(data_.infoRead.data(), data_.infoRead.size(), 6, Bmsv4RegisterDescriptors[kBmsv4RowsInfo][6], serial);
    // Words 0 and 2 are passed on as read, while the serial number is cut to its low 32 bits. All
    // of it comes from the last read image in data_; nothing is requested from the device here.
    return {data_.infoRead[0], data_.infoRead[2], uint32_t(serial)};
}

// Shows one block of data read from the device. Calls for written data end at once and leave the
// table as it is.
void TFormKmu_v4::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    if (written) return;
    const uint16_t* image = nullptr;
    size_t count = 0;
    // A generic lambda, because the images may be arrays of different lengths and so of different
    // types. It takes pointer and size together, so the count cannot be that of another block.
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
    // An unknown block number leaves here, so ShowTableColumn is not reached with the null image
    // set above.
    default: return;
    }
    // The image is passed as a pointer into data_, without a copy. The flag is a plain false
    // because written data has already been turned away.
    ShowTableColumn(block, false, image, count, map);
}

// The register table is laid out by code whenever its page changes size. The measurement, journal
// and chart pages have Qt layouts that follow the size by themselves, so other pages are ignored.
void TFormKmu_v4::PageResized(QWidget* page) {
    if (page == pnlTable) pnlTableResize();
}

void TFormKmu_v4::pnlTableResize() { LayoutCellMonitorTable(pnlTable, Table()); }

}  // namespace kelvora
