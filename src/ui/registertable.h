// The register table of the device panels (sgTable): one row per register
// of the device, the blocks' runs of rows one after the other with an empty
// row between two runs. Columns: "Наименование" (the register's caption),
// "Мастер" (the value last written by the program) and "Устройство" (the
// value last read from the device); a panel may name more columns, which
// stay empty. The grid's header row is the view's header, so model row r is
// the grid's row r + 1.
//
// The reply dispatch calls the panel's table methods after every reply;
// each rewrites only the rows of the registers of the request that has just
// ended (first register and count of the map's exchange), so a reply costs
// the texts of its own registers and one change notice.
//
// The view draws the row marks: a left click toggles a yellow mark on the
// row (0x10), a right click a lime mark (0x20; lime wins over yellow), a
// double click clears every mark; the row under the mouse is drawn
// cl3DLight. The wheel scrolls one line per notch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include "link/registermap.h"

namespace kelvora {

enum TRegisterTableColumn : int {
    kColumnCaption = 0,  // "Наименование"
    kColumnMaster = 1,   // "Мастер"
    kColumnDevice = 2,   // "Устройство"
};

// One block's run of rows: register i of the block (firstRegister + i) is
// shown with descriptors[i] and captions[i].
struct TRegisterTableBlock {
    uint16_t firstRegister = 0;
    std::vector<const TRegisterDescriptor*> descriptors;  // one per register; null: no text
    QStringList captions;                                 // missing ones are empty
};

// A block whose registers have a descriptor row each (rows[0 .. count)).
TRegisterTableBlock RegisterTableBlock(uint16_t firstRegister, uint16_t count,
                                       const TRegisterDescriptor* rows,
                                       std::span<const QString> captions);
// A block of alike registers, all shown with the one descriptor row.
TRegisterTableBlock RegisterTableBlockAlike(uint16_t firstRegister, uint16_t count,
                                            const TRegisterDescriptor& row, QStringList captions);

class TRegisterTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TRegisterTableModel(QStringList headers, std::vector<TRegisterTableBlock> blocks,
                        QObject* parent = nullptr);

    int BlockCount() const { return int(blocks_.size()); }
    // Model row of register 0 of the block; -1 for a block the table lacks.
    int BlockFirstRow(int block) const;

    // Column "Устройство" (values read) or "Мастер" (written echo): the
    // registers firstRegister .. firstRegister + count - 1 of the block,
    // from an image indexed like the block's registers (imageCount slots).
    // Registers outside the block are passed over.
    void ShowDeviceValues(int block, const uint16_t* image, size_t imageCount,
                          uint32_t firstRegister, uint32_t count);
    void ShowMasterValues(int block, const uint16_t* image, size_t imageCount,
                          uint32_t firstRegister, uint32_t count);
    // The same for the request that has just ended: the map's exchange.
    void ShowDeviceValues(int block, const uint16_t* image, size_t imageCount,
                          const TDeviceRegisterMap& map) {
        ShowDeviceValues(block, image, imageCount, map.exchange.firstRegister, map.exchange.registerCount);
    }
    void ShowMasterValues(int block, const uint16_t* image, size_t imageCount,
                          const TDeviceRegisterMap& map) {
        ShowMasterValues(block, image, imageCount, map.exchange.firstRegister, map.exchange.registerCount);
    }
    template <size_t N>
    void ShowDeviceValues(int block, const std::array<uint16_t, N>& image, const TDeviceRegisterMap& map) {
        ShowDeviceValues(block, image.data(), N, map);
    }
    template <size_t N>
    void ShowMasterValues(int block, const std::array<uint16_t, N>& image, const TDeviceRegisterMap& map) {
        ShowMasterValues(block, image.data(), N, map);
    }

    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void ShowValues(std::vector<QString>& column, std::vector<uint64_t>& keys, int columnIndex, int block,
                    const uint16_t* image, size_t imageCount, uint32_t firstRegister, uint32_t count);

    QStringList headers_;
    std::vector<TRegisterTableBlock> blocks_;
    std::vector<int> firstRows_;
    std::vector<QString> captions_;
    std::vector<QString> master_;
    std::vector<QString> device_;
    // The key (RegisterValueTextKey) of each cell's text, 0 before its
    // first value: a reply mostly brings the values it brought before.
    std::vector<uint64_t> masterKeys_;
    std::vector<uint64_t> deviceKeys_;
};

// Row marks.
constexpr uint8_t kRowMarkYellow = 0x10;
constexpr uint8_t kRowMarkLime = 0x20;

// The grid of a register table (or of any table drawn the same way).
class TRegisterTableView : public QTableView {
    Q_OBJECT
public:
    explicit TRegisterTableView(const QString& name, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    uint8_t RowMark(int row) const;
    void ToggleRowMark(int row, uint8_t mark);
    void ClearRowMarks();
    // The cell under the mouse (model row and column); -1 at start and
    // while the mouse is over no cell (the header, the empty area).
    int HoverRow() const { return hoverRow_; }
    int HoverColumn() const { return hoverColumn_; }
    // The fill of a row's cells: lime (mark 0x20), else yellow (mark 0x10),
    // else cl3DLight for the row under the mouse, else the grid's colour.
    QColor RowBackground(int row) const;
    // Where the focus goes when the mouse leaves the grid (the panel of the
    // table page); none: the grid keeps it.
    void SetLeaveFocus(QWidget* widget) { leaveFocus_ = widget; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHover(int row, int column);
    void UpdateRow(int row);
    void FitMarks();

    std::vector<uint8_t> marks_;
    std::vector<QMetaObject::Connection> modelConnections_;
    int hoverRow_ = -1;
    int hoverColumn_ = -1;
    int wheelRest_ = 0;
    QPointer<QWidget> leaveFocus_;
};

}  // namespace kelvora
