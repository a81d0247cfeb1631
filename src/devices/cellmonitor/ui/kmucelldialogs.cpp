/*
 * Builds two fixed-size dialogs, one editing a cell map that belongs to the caller, the other
 * turning a status word into lamp colours. For the first, the caller takes the row table with
 * BindSlots and hands it back with the map and cell count through SetSlotData; FillSlotCombos and
 * UpdateSlotsEnabled then bring the rows up to date. From there a choice in a combo box goes
 * through ReadSlotCombo straight into the map, without waiting for OK. Code that changes the
 * widgets itself blocks their signals, so that filling a box is not taken for a choice.
 */
#include "devices/cellmonitor/ui/kmucelldialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devices/cellmonitor/bms.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"

namespace kelvora {

// ---------------------------------------------------------------------------
// Cell view

TFormKmuCellSettings::TFormKmuCellSettings(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormKmuCellSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* column = new QVBoxLayout(this);
    auto* gbKmuCell = new QGroupBox(QStringLiteral("Ячейки"), this);
    gbKmuCell->setObjectName(QStringLiteral("gbKmuCell"));
    auto* grid = new QGridLayout(gbKmuCell);
    for (int n = 0; n < 12; ++n) {
        auto* label = new QLabel(QStringLiteral("Группа %1").arg(n), gbKmuCell);
        label->setObjectName(QStringLiteral("labGroup%1").arg(n));
        auto* combo = new QComboBox(gbKmuCell);   // a drop-down list: no free text
        combo->setObjectName(QStringLiteral("cbGroup%1").arg(n));
        grid->addWidget(label, n, 0);
        grid->addWidget(combo, n, 1);
        rows_[size_t(n)] = {label, combo};
        // This signal also comes from changes made by code, which is why the filling methods block
        // it. Before SetSlotData has been called, ReadSlotCombo finds null pointers and does
        // nothing.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, n] { ReadSlotCombo(n); });
    }
    column->addWidget(gbKmuCell);
    chbCellSerial = new QCheckBox(QStringLiteral("Последовательно"), this);
    chbCellSerial->setObjectName(QStringLiteral("chbCellSerial"));
    column->addWidget(chbCellSerial);
    // clicked, unlike toggled, is not emitted by setChecked, so the handler may set the box itself
    // without being called again.
    connect(chbCellSerial, &QCheckBox::clicked, this, &TFormKmuCellSettings::chbCellSerialClick);
    auto* buttons = new QHBoxLayout;
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    column->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // 230 x 390 at the least (more when the texts need it); not resizable.
    setFixedSize(sizeHint().expandedTo(QSize(230, 390)));
}

void TFormKmuCellSettings::ShowAt(int x, int y) {
    setWindowTitle(QStringLiteral("Настройки"));
    move(x, y);
}

// Copies pointers only: the labels and combo boxes stay children of the dialog, and the table must
// not be used after it is gone. Entries from n on keep what they held, and n = 0 succeeds without
// touching the table.
bool TFormKmuCellSettings::BindSlots(int n, std::array<TKmuGroupSlot, 12>& slotTable) {
    if (n > 12 || n < 0) return false;
    for (int k = 0; k < n; ++k) slotTable[size_t(k)] = rows_[size_t(k)];
    return true;
}

// Both pointers are kept, not their contents, so the arrays must live as long as the dialog uses
// them. Nothing on screen changes here; the rows follow with FillSlotCombos and
// UpdateSlotsEnabled.
void TFormKmuCellSettings::SetSlotData(uint16_t cellCount, std::array<uint16_t, 12>* map,
                                       std::array<TKmuGroupSlot, 12>* slotTable) {
    // The device's records hold at most this many cells.
    cellCount_ = std::min<uint16_t>(cellCount, kBmsCellCapacity);
    map_ = map;
    slots_ = slotTable;
}

void TFormKmuCellSettings::UpdateSlotsEnabled() {
    if (!slots_) return;
    // With 8 cells, rows 0 to 7 are enabled and 8 to 11 greyed; with the serial flag set the limit
    // is 0 and the whole table is greyed. The map is left alone either way.
    const int enabled = serial_ ? 0 : std::min<int>(cellCount_, 12);
    for (int n = 0; n < 12; ++n) {
        const TKmuGroupSlot& s = (*slots_)[size_t(n)];
        if (s.label) s.label->setEnabled(n < enabled);
        if (s.combo) s.combo->setEnabled(n < enabled);
    }
}

void TFormKmuCellSettings::FillCellChoices(QComboBox* combo) {
    if (!combo) return;
    // clear() and addItems() move the current index. Unblocked, that would make ReadSlotCombo
    // write 0xFFFF into the map before FillSlotCombos has read the slot's cell from it.
    QSignalBlocker block(combo);
    combo->clear();
    QStringList items{QStringLiteral("Не отображается")};
    for (int n = 1; n <= cellCount_; ++n) items << QString::number(n);
    combo->addItems(items);
}

void TFormKmuCellSettings::FillSlotCombos() {
    if (!slots_ || !map_) return;
    for (int n = 0; n < 12; ++n) {
        QComboBox* combo = (*slots_)[size_t(n)].combo;
        if (!combo) continue;
        FillCellChoices(combo);
        const uint16_t cell = (*map_)[size_t(n)];
        QSignalBlocker block(combo);
        // Item 0 means no cell and item n + 1 is cell n, so cell 3 of 8 selects item 4, captioned
        // "4". A cell number at or above the count, 0xFFFF included, selects item 0, while the map
        // keeps the old number until the user chooses.
        combo->setCurrentIndex(cell < cellCount_ ? cell + 1 : 0);
    }
}

// The reverse of FillSlotCombos: item 4 stores cell 3. Item 0, and the index -1 of an empty box,
// store 0xFFFF.
void TFormKmuCellSettings::ReadSlotCombo(int n) {
    if (!slots_ || !map_ || n < 0 || n >= 12) return;
    QComboBox* combo = (*slots_)[size_t(n)].combo;
    if (!combo) return;
    const int item = combo->currentIndex();
    (*map_)[size_t(n)] = item > 0 ? uint16_t(item - 1) : uint16_t(0xFFFF);
}

void TFormKmuCellSettings::SyncSerialCheckBox() {
    QSignalBlocker block(chbCellSerial);
    chbCellSerial->setChecked(serial_ != 0);
}

void TFormKmuCellSettings::chbCellSerialClick() {
    // The flag is the master and the box follows it: a click flips the flag, whatever the box
    // shows, and the sync then makes both agree. SetSerial changes the flag alone, so its caller
    // needs the same two updates.
    serial_ = serial_ ? 0 : 1;
    SyncSerialCheckBox();
    UpdateSlotsEnabled();
}

void TFormKmuCellSettings::showEvent(QShowEvent* event) {
    shown_ = 1;
    QDialog::showEvent(event);
}

void TFormKmuCellSettings::hideEvent(QHideEvent* event) {
    shown_ = 0;
    QDialog::hideEvent(event);
}

// ---------------------------------------------------------------------------
// Cell status

namespace {
struct TCellFlag {
    const char* name;
    const char* caption;
};
// The position in the table is the bit number in the status word, and also the grid row and the
// lamp index, so entries can't be reordered freely.
constexpr TCellFlag kCellFlags[14] = {
    {"shpCellStatusOv", "OV (высокое напряжение элемента)"},
    {"shpCellStatusUv", "UV (низкое напряжение элемента)"},
    {"shpCellStatusOva", "OVA (напряжение элемента выше среднего)"},
    {"shpCellStatusUva", "UVA (напряжение элемента ниже среднего)"},
    {"shpCellStatusOt", "OT (высокая температура элемента)"},
    {"shpCellStatusUt", "UT (низкая температура элемента)"},
    {"shpCellStatusOta", "OTA (температура элемента выше средней)"},
    {"shpCellStatusBalanceFail", "BALANCE FAIL (ошибка схемы балансировки)"},
    {"shpCellStatusTmax", "TMAX (максимальная температура элемента в АБ)"},
    {"shpCellStatusTmin", "TMIN (минимальная температура элемента в АБ)"},
    {"shpCellStatusVmax", "VMAX (максимальное напряжение элемента в АБ)"},
    {"shpCellStatusVmin", "VMIN (минимальное напряжение элемента в АБ)"},
    {"shpCellStatusBalance", "BALANCE (элемент балансируется)"},
    {"shpCellStatusPch", "PCH (элемент нуждается в предзаряде)"},
};
}  // namespace

TFormKmuCellStatus::TFormKmuCellStatus(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormKmuCellStatus"));
    auto* column = new QVBoxLayout(this);
    auto* gbCellStatus = new QGroupBox(QStringLiteral("CellStatus"), this);
    gbCellStatus->setObjectName(QStringLiteral("gbCellStatus"));
    auto* grid = new QGridLayout(gbCellStatus);
    for (int bit = 0; bit < 14; ++bit) {
        auto* lamp = new TLamp(QString::fromLatin1(kCellFlags[bit].name), gbCellStatus);
        lamp->setFixedSize(16, 16);
        InitLamp(*lamp);
        auto* label = new QLabel(QString::fromUtf8(kCellFlags[bit].caption), gbCellStatus);
        // mid(3) drops the "shp" prefix: "shpCellStatusOv" gives the label name "labCellStatusOv".
        label->setObjectName(QStringLiteral("lab") + QString::fromLatin1(kCellFlags[bit].name).mid(3));
        grid->addWidget(lamp, bit, 0);
        grid->addWidget(label, bit, 1);
        lamps_[size_t(bit)] = lamp;
    }
    column->addWidget(gbCellStatus);
    auto* btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    column->addWidget(btnOk, 0, Qt::AlignHCenter);
    connect(btnOk, &QPushButton::clicked, this, &TFormKmuCellStatus::CloseCell);
    setFixedSize(sizeHint().expandedTo(QSize(344, 385)));
}

void TFormKmuCellStatus::ShowCell(uint16_t cell, int x, int y) {
    shown_ = 1;
    setWindowTitle(QStringLiteral("Ячейка ") + QString::number(cell));
    move(x, y);
}

// The flag is cleared even when the dialog is not visible, because ShowCell sets it before the
// dialog appears.
void TFormKmuCellStatus::CloseCell() {
    shown_ = 0;
    if (isVisible()) done(QDialog::Accepted);
}

void TFormKmuCellStatus::ShowCellFlags(uint16_t status) {
    // Bits 14 and 15 have no lamp and are ignored. A status of 0x0005 turns lamps 0 and 2 red and
    // the other twelve lime.
    for (int bit = 0; bit < 14; ++bit) lamps_[size_t(bit)]->SetBrushColor(QColor((status >> bit) & 1 ? clRed : clLime));
}

// Closing by the window frame does not pass through CloseCell, so the flag is cleared here as
// well.
void TFormKmuCellStatus::closeEvent(QCloseEvent* event) {
    shown_ = 0;
    QDialog::closeEvent(event);
}

}  // namespace kelvora
