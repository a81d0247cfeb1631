// The cell-monitor panel's measurement pages: pack values, the twelve cell
// slots with their scroll bar and dialogs, inputs and outputs, and the
// status and alarm lamps; the red marking of the values while the device
// has no link.
#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/cellmonitor/ui/kmu.h"
#include "devices/cellmonitor/ui/kmucelldialogs.h"
#include "devices/cellmonitor/ui/kmusheets.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/dialogplacement.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/valuefield.h"

namespace kelvora {

namespace {

using TLampDef = TKmuLampDef;
// These are references, not copies. The loops below walk them with fixed counts, 20 safety, 9
// battery and 8 charge lamps and 4 hints, so a table that gets shorter must have its loops changed
// with it.
constexpr const auto& kSafetyLamps = kKmuSafetyLamps;
constexpr const auto& kBatteryLamps = kKmuBatteryLamps;
constexpr const auto& kChargeLamps = kKmuChargeLamps;
constexpr const auto& kInOutHints = kKmuInOutHints;

// Measurement words.
constexpr uint16_t kDesignCapacity = 1, kPackVoltage = 9, kPackCurrent = 11, kPackCurrentAverage = 15;
// Each average is followed by its maximum and minimum: words 16, 17, 18 for voltages and 19, 20,
// 21 for temperatures. The code reaches the last two as the average's word plus 1 and plus 2.
constexpr uint16_t kCellVoltageAverage = 16, kCellTempAverage = 19, kTempAmbient = 22;
constexpr uint16_t kAbsoluteStateCharge = 24, kRemainingPackCapacity = 27, kAverageTimeEmpty = 31;
constexpr uint16_t kAverageTimeFull = 32, kBatteryStatus = 34, kSafetyStatus = 39, kChargeStatus = 41;
constexpr uint16_t kDinDoutStatus = 42;
// The ambient sensor is missing.
constexpr int16_t kNoAmbientSensor = -1000;

// Gauge bar colour of a cell status: an alarm or a flag that needs care
// (bits 0-11, 13) red, balancing (bit 12) yellow, else lime.
QRgb CellStatusColor(uint16_t status) {
    // The order of the tests is the priority: 0x1001, balancing together with flag 0, is red,
    // while 0x1000 alone is yellow. Bits 14 and 15 are in neither mask, so 0x4000 gives lime.
    if (status & 0x2FFF) return clRed;
    if (status & 0x1000) return clYellow;
    return clLime;
}

// The palette paints the bar, and the barColor property remembers the colour for ShowCellStatus,
// which compares against it to skip needless palette changes. Set both together, or that
// comparison goes stale.
void SetGaugeColor(QProgressBar* gauge, QRgb color) {
    QPalette p = gauge->palette();
    p.setColor(QPalette::Highlight, QColor(color));
    gauge->setPalette(p);
    gauge->setProperty("barColor", QColor(color));
}

QLabel* Caption(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

}  // namespace

// The parent owns the field. The object name is the handle by which the widget can be found from
// outside, so it is kept equal to the member's name.
QLineEdit* MakeKmuValueEdit(QWidget* parent, const QString& name) {
    // InitDisplayEdit: read-only and empty; the caret stays hidden.
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->clear();
    e->setCursor(Qt::ArrowCursor);
    e->setAlignment(Qt::AlignRight);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QColor(clWindow));
    e->setPalette(p);
    e->setMinimumWidth(70);
    return e;
}

TLamp* MakeKmuLamp(QWidget* parent, const QString& name) {
    auto* lamp = new TLamp(name, parent);
    lamp->setFixedSize(16, 16);
    InitLamp(*lamp);
    return lamp;
}

namespace {

// Builds the page without a parent; addTab in BuildKmuMeasureSheets hands it to the tab widget.
// The pointers stored in c do not own anything: the widgets belong to the page's object tree.
QWidget* BuildMeasurePage0(TKmuMeasureSheets& c) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsDeviceWork0"));
    auto* grid = new QGridLayout(page);

    // Left: device values, sensor states and the cell slots.
    auto* left = new QVBoxLayout;
    auto* values = new QGridLayout;
    c.eMeasDesignCapacity = MakeKmuValueEdit(page, QStringLiteral("eMeasDesignCapacity"));
    c.eMeasDesignCellNumber = MakeKmuValueEdit(page, QStringLiteral("eMeasDesignCellNumber"));
    c.eMeasTempAmbient = MakeKmuValueEdit(page, QStringLiteral("eMeasTempAmbient"));
    values->addWidget(Caption(page, QStringLiteral("Ёмкость АБ, А*ч")), 0, 0);
    values->addWidget(c.eMeasDesignCapacity, 0, 1);
    values->addWidget(Caption(page, QStringLiteral("Количество элементов")), 1, 0);
    values->addWidget(c.eMeasDesignCellNumber, 1, 1);
    values->addWidget(Caption(page, QStringLiteral("Темп. воздуха, °С")), 2, 0);
    values->addWidget(c.eMeasTempAmbient, 2, 1);
    left->addLayout(values);

    auto* gbInputState = new QGroupBox(QStringLiteral("Состояние датчиков"), page);
    gbInputState->setObjectName(QStringLiteral("gbInputState"));
    auto* io = new QGridLayout(gbInputState);
    io->addWidget(Caption(gbInputState, QStringLiteral("Входы")), 0, 0);
    io->addWidget(Caption(gbInputState, QStringLiteral("Выходы")), 1, 0);
    // Input k and output k share one hint and one column. Column 0 holds the row captions, hence k
    // + 1.
    for (int k = 0; k < 4; ++k) {
        c.shpInputState[size_t(k)] = MakeKmuLamp(gbInputState, QStringLiteral("shpInputState%1").arg(k));
        c.shpOutputState[size_t(k)] = MakeKmuLamp(gbInputState, QStringLiteral("shpOutputState%1").arg(k));
        c.shpInputState[size_t(k)]->setToolTip(QString::fromUtf8(kInOutHints[k]));
        c.shpOutputState[size_t(k)]->setToolTip(QString::fromUtf8(kInOutHints[k]));
        io->addWidget(c.shpInputState[size_t(k)], 0, k + 1);
        io->addWidget(c.shpOutputState[size_t(k)], 1, k + 1);
    }
    left->addWidget(gbInputState);

    auto* Panel1 = new QWidget(page);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* cells = new QGridLayout(Panel1);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setVerticalSpacing(2);
    for (int n = 0; n < kKmuSlotCount; ++n) {
        auto* gauge = new QProgressBar(Panel1);
        gauge->setObjectName(QStringLiteral("ggCellVoltage%1").arg(n));
        // The upper limit matches the clamp at 4200 in ShowCellVoltages; change the two together.
        gauge->setRange(0, 4200);   // InitCellGauge
        gauge->setValue(0);
        gauge->setTextVisible(false);
        gauge->setMinimumWidth(80);
        gauge->setMaximumHeight(18);
        c.ggCellVoltage[size_t(n)] = gauge;
        c.eMeasCellVoltage[size_t(n)] = MakeKmuValueEdit(Panel1, QStringLiteral("eMeasCellVoltage%1").arg(n));
        c.eMeasCellTemp[size_t(n)] = MakeKmuValueEdit(Panel1, QStringLiteral("eMeasCellTemp%1").arg(n));
        cells->addWidget(gauge, n, 0);
        cells->addWidget(c.eMeasCellVoltage[size_t(n)], n, 1);
        cells->addWidget(c.eMeasCellTemp[size_t(n)], n, 2);
    }
    c.scrbMeasCells = new QScrollBar(Qt::Vertical, Panel1);
    c.scrbMeasCells->setObjectName(QStringLiteral("scrbMeasCells"));
    // The bar stays disabled until RebuildCellSlots finds more cells than there are slots.
    c.scrbMeasCells->setEnabled(false);
    // The bar spans the rows of the slots, and the button takes the row just below it in the same
    // column.
    cells->addWidget(c.scrbMeasCells, 0, 3, kKmuSlotCount, 1);
    c.imgButton = new QToolButton(Panel1);
    c.imgButton->setObjectName(QStringLiteral("imgButton"));
    c.imgButton->setIcon(page->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    c.imgButton->setAutoRaise(true);
    cells->addWidget(c.imgButton, kKmuSlotCount, 3);
    left->addWidget(Panel1);
    left->addStretch(1);
    grid->addLayout(left, 0, 0);

    // Right: the groups of pack values.
    auto* right = new QVBoxLayout;
    // Takes the addresses of the sheet's fields and reads them while building the rows, so the
    // edits must already exist when a group is made. Adding an edit to the group's layout also
    // moves it from the page to the group box as its parent.
    auto group = [&](const char* name, const QString& title,
                     std::initializer_list<std::pair<QString, QLineEdit**>> rows) {
        auto* gb = new QGroupBox(title, page);
        gb->setObjectName(QString::fromLatin1(name));
        auto* g = new QGridLayout(gb);
        int r = 0;
        for (const auto& [caption, edit] : rows) {
            auto* label = Caption(gb, caption);
            g->addWidget(label, r, 0);
            g->addWidget(*edit, r, 1);
            // This one caption is kept because its unit changes at run time: ShowStateOfCharge
            // rewrites it. The edit is recognised by its pointer, so the field has to be assigned
            // before the group is built.
            if (*edit == c.eMeasRemainingPackCapacity) {
                c.labMeasRemainingPackCapacity = label;
                label->setObjectName(QStringLiteral("labMeasRemainingPackCapacity"));
            }
            ++r;
        }
        right->addWidget(gb);
    };
    auto make = [&](const char* name) { return MakeKmuValueEdit(page, QString::fromLatin1(name)); };
    c.eMeasCellVoltageAverage = make("eMeasCellVoltageAverage");
    c.eMeasCellVoltageMax = make("eMeasCellVoltageMax");
    c.eMeasCellVoltageMin = make("eMeasCellVoltageMin");
    c.eMeasPackVoltage = make("eMeasPackVoltage");
    c.eMeasPackCurrent = make("eMeasPackCurrent");
    c.eMeasPackCurrentAverage = make("eMeasPackCurrentAverage");
    c.eMeasAbsoluteStateCharge = make("eMeasAbsoluteStateCharge");
    c.eMeasRemainingPackCapacity = make("eMeasRemainingPackCapacity");
    c.eMeasAverageTimeEmpty = make("eMeasAverageTimeEmpty");
    c.eMeasAverageTimeFull = make("eMeasAverageTimeFull");
    c.eMeasCellTempAverage = make("eMeasCellTempAverage");
    c.eMeasCellTempMax = make("eMeasCellTempMax");
    c.eMeasCellTempMin = make("eMeasCellTempMin");
    group("gbMeasCellVoltage", QStringLiteral("Напряжение элементов"),
          {{QStringLiteral("Среднее, В"), &c.eMeasCellVoltageAverage},
           {QStringLiteral("Максимальное, В"), &c.eMeasCellVoltageMax},
           {QStringLiteral("Минимальное, В"), &c.eMeasCellVoltageMin}});
    group("gbMeasPack", QStringLiteral("Параметры АБ"),
          {{QStringLiteral("Напряжение АБ, В"), &c.eMeasPackVoltage},
           {QStringLiteral("Ток АБ, А"), &c.eMeasPackCurrent},
           {QStringLiteral("Ток АБ, средний, А"), &c.eMeasPackCurrentAverage}});
    group("gbMeasStateCharge", QStringLiteral("Состояние заряда"),
          {{QStringLiteral("Уровень заряда, %"), &c.eMeasAbsoluteStateCharge},
           {QStringLiteral("Уровень заряда, Вт*ч"), &c.eMeasRemainingPackCapacity},
           {QStringLiteral("Время до полного разряда, ч"), &c.eMeasAverageTimeEmpty},
           {QStringLiteral("Время до полного заряда, ч"), &c.eMeasAverageTimeFull}});
    group("gbMeasCellTemp", QStringLiteral("Температура элементов"),
          {{QStringLiteral("Средняя, °С"), &c.eMeasCellTempAverage},
           {QStringLiteral("Максимальная, °С"), &c.eMeasCellTempMax},
           {QStringLiteral("Минимальная, °С"), &c.eMeasCellTempMin}});
    right->addStretch(1);
    grid->addLayout(right, 0, 1);
    return page;
}

QWidget* BuildMeasurePage1(TKmuMeasureSheets& c) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsDeviceWork1"));
    auto* row = new QHBoxLayout(page);
    // Stores the lamp of table row k at lamps[k]. The Show methods rely on this when they take the
    // bit from the same row k, so defs and lamps must both hold at least count entries.
    auto lampGroup = [&](const char* name, const QString& title, const TLampDef* defs, int count, TLamp** lamps) {
        auto* gb = new QGroupBox(title, page);
        gb->setObjectName(QString::fromLatin1(name));
        auto* g = new QGridLayout(gb);
        for (int k = 0; k < count; ++k) {
            lamps[k] = MakeKmuLamp(gb, QString::fromLatin1(defs[k].name));
            g->addWidget(lamps[k], k, 0);
            g->addWidget(Caption(gb, QString::fromUtf8(defs[k].caption)), k, 1);
        }
        // An empty stretching row after the last lamp takes the spare height and keeps the lamps
        // together at the top.
        g->setRowStretch(count, 1);
        return gb;
    };
    row->addWidget(lampGroup("gbMeasBatteryStatus", QStringLiteral("Статус АБ"), kBatteryLamps, 9,
                             c.shpBatteryStatus.data()), 0, Qt::AlignTop);
    row->addWidget(lampGroup("gbMeasChargeStatus", QStringLiteral("Статус заряда"), kChargeLamps, 8,
                             c.shpChargeStatus.data()), 0, Qt::AlignTop);
    row->addStretch(1);
    return page;
}

QWidget* BuildMeasurePage2(TKmuMeasureSheets& c) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsDeviceWork2"));
    auto* row = new QHBoxLayout(page);
    auto* gb = new QGroupBox(QStringLiteral("Аварии"), page);
    gb->setObjectName(QStringLiteral("gbMeasSafetyStatus"));
    auto* g = new QGridLayout(gb);
    // Lamps fill the first column downwards, then the second. Each takes two grid columns, one for
    // the lamp and one for its caption: k = 13 goes to row 3, lamp in column 2, caption in column
    // 3.
    for (int k = 0; k < 20; ++k) {
        c.shpSafetyStatus[size_t(k)] = MakeKmuLamp(gb, QString::fromLatin1(kSafetyLamps[k].name));
        // Two columns of ten.
        g->addWidget(c.shpSafetyStatus[size_t(k)], k % 10, (k / 10) * 2);
        g->addWidget(Caption(gb, QString::fromUtf8(kSafetyLamps[k].caption)), k % 10, (k / 10) * 2 + 1);
    }
    row->addWidget(gb, 0, Qt::AlignTop);
    row->addStretch(1);
    return page;
}

// Every value field is as wide as the widest value its register's format can
// show, so that no digit is cut off.
void FitMeasureFields(TKmuMeasureSheets& c) {
    // The descriptor table is indexed by the register's word number, so the pairs below tie each
    // field to the format of the word it displays.
    const auto& rows = BmsRegisterDescriptors[kBmsMeasure];
    const std::pair<QLineEdit*, uint16_t> fields[] = {
        {c.eMeasDesignCapacity, kDesignCapacity},
        {c.eMeasDesignCellNumber, kBmsMeasureDesignCellNumber},
        {c.eMeasCellVoltageAverage, kCellVoltageAverage},
        {c.eMeasCellVoltageMax, uint16_t(kCellVoltageAverage + 1)},
        {c.eMeasCellVoltageMin, uint16_t(kCellVoltageAverage + 2)},
        {c.eMeasCellTempAverage, kCellTempAverage},
        {c.eMeasCellTempMax, uint16_t(kCellTempAverage + 1)},
        {c.eMeasCellTempMin, uint16_t(kCellTempAverage + 2)},
        {c.eMeasPackVoltage, kPackVoltage},
        {c.eMeasPackCurrent, kPackCurrent},
        {c.eMeasPackCurrentAverage, kPackCurrentAverage},
        {c.eMeasAbsoluteStateCharge, kAbsoluteStateCharge},
        {c.eMeasRemainingPackCapacity, kRemainingPackCapacity},
        {c.eMeasAverageTimeEmpty, kAverageTimeEmpty},
        {c.eMeasAverageTimeFull, kAverageTimeFull},
    };
    for (const auto& [edit, word] : fields) FitValueField(edit, WidestRegisterText(rows[word]));
    // This field can show a phrase instead of a number, so both texts are offered as candidates
    // for the width.
    FitValueField(c.eMeasTempAmbient, QStringList{WidestRegisterText(rows[kTempAmbient]), QStringLiteral("Нет датчика")});
    // The cell slots show the value with its unit.
    const QString volts = WidestRegisterText(BmsRegisterDescriptors[kBmsCellVoltage][0]) + QStringLiteral(" ") + UnitSymbol(0);
    // Row 0 of the block's descriptors stands for the format of each cell's register. The unit is
    // part of the text in the slots, so it has to be part of the measured width too.
    const QString degrees = WidestRegisterText(BmsRegisterDescriptors[kBmsCellTemp][0]) + QStringLiteral(" ") + UnitSymbol(5);
    for (QLineEdit* edit : c.eMeasCellVoltage) FitValueField(edit, volts);
    for (QLineEdit* edit : c.eMeasCellTemp) FitValueField(edit, degrees);
}

}  // namespace

// The fields are fitted only after the first page is built, because that page creates them; before
// that the pointers in c would not be set. The other two pages hold lamps and need no fitting.
void BuildKmuMeasureSheets(QTabWidget* pageControl, TKmuMeasureSheets& c) {
    pageControl->addTab(BuildMeasurePage0(c), QStringLiteral("Измерения"));
    FitMeasureFields(c);
    pageControl->addTab(BuildMeasurePage1(c), QStringLiteral("Статус"));
    pageControl->addTab(BuildMeasurePage2(c), QStringLiteral("Аварии"));
    pageControl->setCurrentIndex(0);
}

void TFormKmu::BuildMeasurementPages() {
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    auto* column = new QVBoxLayout(pnlGeneral);
    column->setContentsMargins(4, 4, 4, 4);
    gbDevicesPg = new QGroupBox(pnlGeneral);
    gbDevicesPg->setObjectName(QStringLiteral("gbDevicesPg"));
    auto* linkRow = new QHBoxLayout(gbDevicesPg);
    linkRow->setContentsMargins(4, 4, 4, 4);
    linkRow->addWidget(MakeLinkIcon("imgDevicePgModbus", gbDevicesPg));
    linkRow->addStretch(1);
    column->addWidget(gbDevicesPg);
    PageControl1 = new QTabWidget(pnlGeneral);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The panel itself is the sheet structure, so the builders fill the very members that the Show
    // and Color methods use later.
    TKmuMeasureSheets& c = *this;
    BuildKmuMeasureSheets(PageControl1, c);
    column->addWidget(PageControl1, 1);
    for (int n = 0; n < kKmuSlotCount; ++n) {
        // A slot is a fixed row of widgets whose cell number changes with scrolling or with the
        // user's choice. Here it gets its widgets and cell 0; RebuildCellSlots and ScrollCellSlots
        // assign the cells afterwards.
        cellView_.Slots[size_t(n)] = {0, c.eMeasCellVoltage[size_t(n)], c.eMeasCellTemp[size_t(n)],
                                      c.ggCellVoltage[size_t(n)]};
        // A line edit has no double-click signal, so the panel watches its events; eventFilter
        // turns the double click into the cell's status dialog.
        c.eMeasCellVoltage[size_t(n)]->installEventFilter(this);
    }
    connect(scrbMeasCells, &QScrollBar::valueChanged, this, &TFormKmu::scrbMeasCellsChange);
    // The clicked signal carries no position, so the cursor's place is taken to put the dialog
    // near the button.
    connect(imgButton, &QToolButton::clicked, this, [this] { imgButtonClick(QCursor::pos()); });
}

// ---------------------------------------------------------------------------
// Link icon and colours

void TFormKmu::SetDeviceUnavailable() {
    BmsSetUnavailable(data_);
    // Resets the value that ShowLinkState passes to the base panel, so that a change noted before
    // the loss is not carried over into its next call.
    state_.linkChanged = 0;
    ShowLinkLost();
}

void TFormKmu::ShowPortClosed() {
    // No link without a port: the idle picture, the values no longer live
    // (red); the lamps keep their last colours.
    BmsSetUnavailable(data_);
    state_.linkChanged = 0;
    ShowLinkIdle();
    ColorLiveState();
}

void TFormKmu::ShowPollingHeld() {
    ShowLinkHeld();
    ColorLiveState();
}

// Recolours the value fields without touching their texts, so the last values stay readable when
// the link is gone. The cell slots are included whether or not they hold a cell at the moment.
void TFormKmu::ColorLiveState() {
    ColorAmbientTemp();
    ColorCellCount();
    ColorDesignCapacity();
    ColorCellVoltageStats();
    ColorCellTempStats();
    ColorPackValues();
    ColorStateOfCharge();
    for (const TKmuCellSlot& slot : cellView_.Slots) ColorEdits({slot.voltageEdit, slot.tempEdit});
}

void TFormKmu::ShowLinkState() { TDevicePanel::ShowLinkState(state_.linkChanged); }

// The single place where a field's live state is decided. It looks at the measurement block even
// for the cell voltages and temperatures, although those values come from blocks of their own.
void TFormKmu::ColorEdits(std::initializer_list<QLineEdit*> edits) {
    for (QLineEdit* e : edits) ColorLiveValue(e, NotLive(kBmsMeasure));
}

void TFormKmu::ColorAmbientTemp() { ColorEdits({eMeasTempAmbient}); }
void TFormKmu::ColorCellCount() { ColorEdits({eMeasDesignCellNumber}); }
void TFormKmu::ColorDesignCapacity() { ColorEdits({eMeasDesignCapacity}); }
void TFormKmu::ColorCellVoltageStats() { ColorEdits({eMeasCellVoltageAverage, eMeasCellVoltageMax, eMeasCellVoltageMin}); }
void TFormKmu::ColorCellTempStats() { ColorEdits({eMeasCellTempAverage, eMeasCellTempMax, eMeasCellTempMin}); }
void TFormKmu::ColorPackValues() { ColorEdits({eMeasPackVoltage, eMeasPackCurrent, eMeasPackCurrentAverage}); }
void TFormKmu::ColorStateOfCharge() {
    ColorEdits({eMeasAbsoluteStateCharge, eMeasRemainingPackCapacity, eMeasAverageTimeEmpty, eMeasAverageTimeFull});
}

// ---------------------------------------------------------------------------
// Values

uint32_t TFormKmu::MeasureValue(uint16_t word) const {
    // The descriptor tells the decoder how to read the value that starts at this word. The zero
    // here and the bounds test below make an unknown word read as 0 instead of indexing past the
    // table.
    uint64_t value = 0;
    const auto& rows = BmsRegisterDescriptors[kBmsMeasure];
    if (word >= rows.size()) return 0;
    GetRegisterValue(data_.measureRead.data(), data_.measureRead.size(), word, rows[word], value);
    // Only the low 32 bits are handed on, without a sign; a caller with a signed quantity casts
    // the result to int32_t itself.
    return uint32_t(value);
}

namespace {
// Unlike MeasureValue this does not check the word, so pass only words that the descriptor table
// holds.
unsigned Decimals(uint16_t word) { return BmsRegisterDescriptors[kBmsMeasure][word].decimals; }
}  // namespace

void TFormKmu::ShowAmbientTemp() {
    // The register is a signed 16-bit number: raw 0xFC18 becomes -1000, the mark for a missing
    // sensor. The comparison uses this raw value, before any decimal scaling.
    const int16_t t = int16_t(data_.measureRead[kTempAmbient]);
    ShowValueText(eMeasTempAmbient,
                  t == kNoAmbientSensor ? QStringLiteral("Нет датчика") : SignedScaledText(t, Decimals(kTempAmbient)));
}

void TFormKmu::ShowCellCount() {
    ShowValueText(eMeasDesignCellNumber, UnsignedScaledText(data_.measureRead[kBmsMeasureDesignCellNumber], 0));
}

void TFormKmu::ShowDesignCapacity() {
    ShowValueText(eMeasDesignCapacity, UnsignedScaledText(MeasureValue(kDesignCapacity), Decimals(kDesignCapacity)));
}

void TFormKmu::ShowCellVoltageStats() {
    // The edits stand in the order of the registers, average, maximum, minimum, because k serves
    // both as index here and as offset from the average's word.
    QLineEdit* edits[3] = {eMeasCellVoltageAverage, eMeasCellVoltageMax, eMeasCellVoltageMin};
    for (int k = 0; k < 3; ++k)
        ShowValueText(edits[k], UnsignedScaledText(data_.measureRead[size_t(kCellVoltageAverage + k)],
                                                   Decimals(uint16_t(kCellVoltageAverage + k))));
}

void TFormKmu::ShowCellTempStats() {
    // Same order as the registers, as for the voltages. The cast to int16_t below keeps
    // temperatures under zero right: 0xFFF6 reads as -10, not 65526.
    QLineEdit* edits[3] = {eMeasCellTempAverage, eMeasCellTempMax, eMeasCellTempMin};
    for (int k = 0; k < 3; ++k)
        ShowValueText(edits[k], SignedScaledText(int16_t(data_.measureRead[size_t(kCellTempAverage + k)]),
                                                 Decimals(uint16_t(kCellTempAverage + k))));
}

void TFormKmu::ShowPackValues() {
    ShowValueText(eMeasPackVoltage, UnsignedScaledText(MeasureValue(kPackVoltage), Decimals(kPackVoltage)));
    // The current has a direction, so the 32 bits are taken as signed before scaling: 0xFFFFFF9C
    // becomes -100 instead of a huge positive number. The pack voltage above stays unsigned.
    ShowValueText(eMeasPackCurrent, SignedScaledText(int32_t(MeasureValue(kPackCurrent)), Decimals(kPackCurrent)));
    ShowValueText(eMeasPackCurrentAverage,
                  SignedScaledText(int32_t(MeasureValue(kPackCurrentAverage)), Decimals(kPackCurrentAverage)));
}

void TFormKmu::ShowStateOfCharge() {
    ShowValueText(eMeasAbsoluteStateCharge, UnsignedScaledText(data_.measureRead[kAbsoluteStateCharge], 0));
    // The unit follows the mode block's BatteryMode, not the copy in the
    // measurement block.
    const QString label = QStringLiteral("Уровень заряда, ") + ((data_.modeRead[0] & 1) ? UnitSymbol(6) : UnitSymbol(7));
    // The caption is set only when the unit really changes, which spares the layout a new pass on
    // each refresh.
    if (labMeasRemainingPackCapacity->text() != label) labMeasRemainingPackCapacity->setText(label);
    ShowValueText(eMeasRemainingPackCapacity,
                  UnsignedScaledText(MeasureValue(kRemainingPackCapacity), Decimals(kRemainingPackCapacity)));
    ShowValueText(eMeasAverageTimeEmpty, UnsignedScaledText(data_.measureRead[kAverageTimeEmpty], 0));
    ShowValueText(eMeasAverageTimeFull, UnsignedScaledText(data_.measureRead[kAverageTimeFull], 0));
}

void TFormKmu::ShowInputOutputState() {
    // Inputs are bits 8 to 11 and outputs bits 0 to 3, with opposite senses: an input is lime when
    // its bit is set, an output when its bit is clear. For 0x0101, input 0 is lime and output 0
    // silver, while inputs 1 to 3 are silver and outputs 1 to 3 lime.
    const uint16_t w = data_.measureRead[kDinDoutStatus];
    for (int k = 0; k < 4; ++k) {
        shpInputState[size_t(k)]->SetBrushColor(QColor((w >> (8 + k)) & 1 ? clLime : clSilver));
        shpOutputState[size_t(k)]->SetBrushColor(QColor((w >> k) & 1 ? clSilver : clLime));
    }
}

void TFormKmu::ShowSafetyStatus() {
    // Twenty lamps do not fit in one 16-bit word, so this status is read through MeasureValue
    // rather than straight from measureRead. The bit comes from the lamp's table row, so the order
    // on screen need not follow the bit order.
    const uint32_t w = MeasureValue(kSafetyStatus);
    for (int k = 0; k < 20; ++k) ShowLampBit(*shpSafetyStatus[size_t(k)], (w >> kSafetyLamps[k].bit) & 1);
}

void TFormKmu::ShowBatteryStatus() {
    // One 16-bit word holds this status, so the bits named in the lamp table must be 15 or lower
    // for a lamp to light.
    const uint16_t w = data_.measureRead[kBatteryStatus];
    for (int k = 0; k < 9; ++k) ShowLampBit(*shpBatteryStatus[size_t(k)], (w >> kBatteryLamps[k].bit) & 1);
}

void TFormKmu::ShowChargeStatus() {
    const uint16_t w = data_.measureRead[kChargeStatus];
    for (int k = 0; k < 8; ++k) ShowLampBit(*shpChargeStatus[size_t(k)], (w >> kChargeLamps[k].bit) & 1);
}

// ---------------------------------------------------------------------------
// Cell slots

void TFormKmu::InitCellView() {
    // Bit 0 selects how the slots get their cells: clear means consecutive cells moved by the
    // scroll bar, set means cells picked by hand in the settings dialog.
    cellView_.manualSelection = 0;
    cellView_.cellCount = 0;
    cellView_.firstCell = 0;
    cellView_.lastCell = 0;
    // kKmuNoCell marks that no dialog follows a cell. The readers test for a number below
    // kBmsCellCapacity, so the mark has to lie outside that range.
    cellView_.statusDialogCell = kKmuNoCell;
    for (TKmuCellSlot& s : cellView_.Slots) s.cell = 0;
}

void TFormKmu::SetSlotVisible(TKmuCellSlot& slot, bool visible) {
    slot.voltageEdit->setVisible(visible);
    slot.tempEdit->setVisible(visible);
    slot.gauge->setVisible(visible);
}

bool TFormKmu::CellCountChanged() {
    // The records hold 200 cells: a larger count is taken as 200.
    const uint16_t count = BmsCellCount(data_);
    if (count == state_.cellCountLast) return false;
    // The new count is stored before answering, so a change is reported once. Whoever gets true
    // must rebuild the slots then; RebuildCellSlots takes its count from this field.
    state_.cellCountLast = count;
    return true;
}

void TFormKmu::RebuildCellSlots() {
    const uint16_t count = std::min<uint16_t>(state_.cellCountLast, kBmsCellCapacity);
    cellView_.cellCount = count;
    cellView_.firstCell = 0;
    // With twelve slots, 5 cells give last cell 4 and 30 cells give 11. Zero is handled apart
    // because count - 1 would be -1 and turn into 65535 as an unsigned 16-bit number.
    cellView_.lastCell = count == 0 ? 0 : uint16_t(std::min(count - 1, kKmuSlotCount - 1));
    // Hand-picked cells survive a change of the count: only the stored range is updated, and the
    // slots keep their cells and visibility.
    if (cellView_.manualSelection & 1) {
        scrbMeasCells->setEnabled(false);
        return;
    }
    for (uint16_t n = 0; n < kKmuSlotCount; ++n) {
        TKmuCellSlot& s = cellView_.Slots[n];
        const bool used = n <= cellView_.lastCell;
        s.cell = used ? n : kKmuNoCell;
        SetSlotVisible(s, used);
    }
    // Setting the range or value could emit valueChanged and run scrbMeasCellsChange in the middle
    // of the rebuild. The slots are already assigned above, and the caller draws the values
    // afterwards.
    QSignalBlocker block(scrbMeasCells);
    if (count <= kKmuSlotCount) {
        scrbMeasCells->setEnabled(false);
    } else {
        // The position is the number of the first visible cell. With 30 cells and twelve slots it
        // runs from 0 to 18, and at 18 the slots show cells 18 to 29.
        scrbMeasCells->setRange(0, count - kKmuSlotCount);
        scrbMeasCells->setValue(0);
        scrbMeasCells->setEnabled(true);
    }
}

void TFormKmu::ScrollCellSlots(uint16_t first, uint16_t last) {
    // In manual mode both arguments are ignored: the cells come from chosenCells_, and the scroll
    // bar is switched off since there is no consecutive range to move.
    if (cellView_.manualSelection & 1) {
        const uint16_t count = cellView_.cellCount;
        cellView_.firstCell = 0;
        cellView_.lastCell = count == 0 ? 0 : uint16_t(std::min(count - 1, kKmuSlotCount - 1));
        for (uint16_t n = 0; n < kKmuSlotCount; ++n) {
            TKmuCellSlot& s = cellView_.Slots[n];
            // A choice outside the records empties the slot and hides it. The limit is the
            // capacity of the records, not the current cell count.
            s.cell = chosenCells_[n] < kBmsCellCapacity ? chosenCells_[n] : kKmuNoCell;
            SetSlotVisible(s, s.cell != kKmuNoCell);
        }
        scrbMeasCells->setEnabled(false);
        return;
    }
    // No slot ever names a cell beyond the records' 200.
    if (last >= kBmsCellCapacity) last = kBmsCellCapacity - 1;
    // Runs after last has been limited, so first ends up within the records too. For 195 to 206,
    // last becomes 199: slots 0 to 4 show cells 195 to 199 and the remaining ones are hidden.
    if (first > last) first = last;
    cellView_.firstCell = first;
    cellView_.lastCell = last;
    for (uint16_t n = 0; n < kKmuSlotCount; ++n) {
        TKmuCellSlot& s = cellView_.Slots[n];
        const uint32_t cell = uint32_t(first) + n;
        s.cell = cell <= last ? uint16_t(cell) : kKmuNoCell;
        SetSlotVisible(s, s.cell != kKmuNoCell);
    }
}

void TFormKmu::scrbMeasCellsChange(int position) {
    // A negative position would become a large number in the cast to uint16_t below.
    if (position < 0) position = 0;
    ScrollCellSlots(uint16_t(position), uint16_t(position + kKmuSlotCount - 1));
    // The slots now stand for other cells, so text, bar and colour all have to be drawn again from
    // the stored data; waiting for the next reading would show old values beside new cells.
    ShowCellVoltages();
    ShowCellTemps();
    ShowCellStatus();
}

void TFormKmu::ShowCellVoltages() {
    const unsigned decimals = BmsRegisterDescriptors[kBmsCellVoltage][0].decimals;
    for (TKmuCellSlot& s : cellView_.Slots) {
        // Skips slots without a cell and at the same time keeps the index inside the records.
        if (s.cell >= kBmsCellCapacity) continue;
        const uint16_t mv = data_.cellVoltageRead[s.cell];
        ShowValueText(s.voltageEdit, UnsignedScaledText(mv, decimals) + QStringLiteral(" ") + UnitSymbol(0));
        ColorEdits({s.voltageEdit});
        // Only the bar is limited: a reading of 4350 fills it at 4200, while the text beside it
        // still shows the full value.
        ShowGaugeValue(s.gauge, std::min<int>(mv, 4200));
    }
}

void TFormKmu::ShowCellTemps() {
    for (TKmuCellSlot& s : cellView_.Slots) {
        if (s.cell >= kBmsCellCapacity) continue;
        ShowValueText(s.tempEdit,
                      SignedScaledText(int16_t(data_.cellTempRead[s.cell]), 0) + QStringLiteral(" ") + UnitSymbol(5));
        ColorEdits({s.tempEdit});
    }
}

void TFormKmu::ShowCellStatus() {
    for (TKmuCellSlot& s : cellView_.Slots) {
        if (s.cell >= kBmsCellCapacity) continue;
        const QRgb color = CellStatusColor(data_.cellStatusRead[s.cell]);
        // A new bar has no barColor yet, so its first status sets the colour; after that the
        // palette is touched only when the colour differs.
        if (s.gauge->property("barColor").value<QColor>() != QColor(color)) SetGaugeColor(s.gauge, color);
    }
    // Keeps an open status dialog current. It follows its own cell number, so it goes on updating
    // even if that cell has been scrolled out of the slots.
    if (cellView_.statusDialogCell < kBmsCellCapacity)
        cellStatus_->ShowCellFlags(data_.cellStatusRead[cellView_.statusDialogCell]);
}

// ---------------------------------------------------------------------------
// Cell dialogs

bool TFormKmu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int n = 0; n < kKmuSlotCount; ++n) {
            if (watched == cellView_.Slots[size_t(n)].voltageEdit) {
                eMeasCellVoltageDblClick(n, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                // The event ends here, so the line edit does not also carry out its own
                // double-click action, selecting a word. Other events go on to the base panel.
                return true;
            }
        }
    }
    return TDevicePanel::eventFilter(watched, event);
}

void TFormKmu::eMeasCellVoltageDblClick(int slot, QPoint at) {
    if (slot < 0 || slot >= kKmuSlotCount) return;
    ShowCellStatusDialog(cellView_.Slots[size_t(slot)].cell, at);
    // ShowDialog returns when the dialog is closed, so clearing the cell here stops ShowCellStatus
    // from feeding a dialog that is no longer open.
    ClearCellStatusDialogCell();
}

void TFormKmu::ShowCellStatusDialog(uint16_t cell, QPoint at) {
    if (cell >= kBmsCellCapacity) {
        cellView_.statusDialogCell = kKmuNoCell;
        return;
    }
    // Set before the dialog opens, because ShowCellStatus finds the cell through this field while
    // the dialog is up.
    cellView_.statusDialogCell = cell;
    if (cellStatus_->IsShown()) return;
    const QPoint corner = PlaceInWorkArea(this, at, cellStatus_->size());
    cellStatus_->ShowCell(cell, corner.x(), corner.y());
    // Fills the flags from the stored status at once, so the dialog does not open blank until the
    // next reading.
    cellStatus_->ShowCellFlags(data_.cellStatusRead[cell]);
    ShowDialog(*cellStatus_);
    cellStatus_->CloseCell();
}

void TFormKmu::imgButtonClick(QPoint at) {
    if (RefuseUnavailable()) return;
    // The dialog starts from what the slots show now and works on chosenCells_, not on the slots.
    // After a cancel the slots keep their cells, and the next opening loads this array afresh.
    for (int n = 0; n < kKmuSlotCount; ++n) chosenCells_[size_t(n)] = cellView_.Slots[size_t(n)].cell;
    TFormKmuCellSettings& dialog = *cellSettings_;
    dialog.BindSlots(12, groupSlots_);
    // The dialog's flag is the inverse of bit 0: serial means consecutive cells, the state in
    // which the manual bit is clear.
    dialog.SetSerial(!(cellView_.manualSelection & 1));
    dialog.SetSlotData(cellView_.cellCount, &chosenCells_, &groupSlots_);
    dialog.SyncSerialCheckBox();
    dialog.UpdateSlotsEnabled();
    dialog.FillSlotCombos();
    if (dialog.IsShown()) return;
    const QPoint corner = PlaceInWorkArea(this, at, dialog.size());
    dialog.ShowAt(corner.x(), corner.y());
    if (ShowDialog(dialog) != QDialog::Accepted) return;
    // Sets the manual bit and then clears it again if serial was chosen, so just bit 0 changes and
    // the other bits of the field are kept.
    cellView_.manualSelection |= 1;
    if (dialog.GetSerial()) cellView_.manualSelection &= uint16_t(~1u);
    if (cellView_.manualSelection & 1) {
        // The zeros carry no meaning: with the manual bit set, ScrollCellSlots takes the cells
        // from chosenCells_.
        ScrollCellSlots(0, 0);
    } else {
        // Going back to serial starts again at cell 0 and enables the scroll bar if there are more
        // cells than slots.
        RebuildCellSlots();
    }
    // Neither branch draws any values, it only assigns cells to slots, so the three refreshes are
    // needed after both.
    ShowCellVoltages();
    ShowCellTemps();
    ShowCellStatus();
}

}  // namespace kelvora
