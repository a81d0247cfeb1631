/*
 * Holds register values as ready-made texts and paints them in a grid with row marks and a hover
 * row. The model lays its blocks out as runs of rows once, in the constructor; after that
 * ShowValues rewrites single cells and reports the changed span in one signal. The view keeps
 * marks and hover by row number, outside the model, and its delegate asks RowBackground for the
 * fill on every paint. Mouse handlers change that state and then request repaints, while a filter
 * on the header's viewport ends the hover there.
 */
#include "ui/registertable.h"

#include <algorithm>

#include <QEnterEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "link/registercodec.h"
#include "ui/namedcolors.h"

namespace kelvora {

// The block stores pointers into rows, not copies, so that array has to outlive any model built
// from the block. With null rows the descriptors stay null and the cells stay empty. Captions
// beyond count are dropped.
TRegisterTableBlock RegisterTableBlock(uint16_t firstRegister, uint16_t count,
                                       const TRegisterDescriptor* rows,
                                       std::span<const QString> captions) {
    TRegisterTableBlock b;
    b.firstRegister = firstRegister;
    b.descriptors.resize(count, nullptr);
    if (rows)
        for (uint16_t i = 0; i < count; ++i) b.descriptors[i] = &rows[i];
    for (size_t i = 0; i < captions.size() && i < count; ++i) b.captions << captions[i];
    return b;
}

// Each register points at the same row object, so the caller must pass one that outlives the
// block, not a temporary.
TRegisterTableBlock RegisterTableBlockAlike(uint16_t firstRegister, uint16_t count,
                                            const TRegisterDescriptor& row, QStringList captions) {
    TRegisterTableBlock b;
    b.firstRegister = firstRegister;
    b.descriptors.assign(count, &row);
    b.captions = std::move(captions);
    return b;
}

// ---------------------------------------------------------------------------
// Model

TRegisterTableModel::TRegisterTableModel(QStringList headers, std::vector<TRegisterTableBlock> blocks,
                                         QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), blocks_(std::move(blocks)) {
    // Runs of rows one after the other, an empty row between two runs.
    int row = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        // Blocks of 3 and 2 registers get first rows 0 and 4 and make 6 rows in all; row 3 is the
        // empty one between them.
        if (b > 0) ++row;
        firstRows_.push_back(row);
        row += int(blocks_[b].descriptors.size());
    }
    // These five vectors share one length and are indexed by model row, so they must be resized
    // together.
    captions_.resize(size_t(row));
    master_.resize(size_t(row));
    device_.resize(size_t(row));
    masterKeys_.resize(size_t(row));
    deviceKeys_.resize(size_t(row));
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const TRegisterTableBlock& block = blocks_[b];
        // Surplus captions are cut here, otherwise they would run into the empty row and the next
        // block's rows.
        const int n = std::min<int>(int(block.captions.size()), int(block.descriptors.size()));
        for (int i = 0; i < n; ++i) captions_[size_t(firstRows_[b] + i)] = block.captions[i];
    }
}

int TRegisterTableModel::BlockFirstRow(int block) const {
    return block >= 0 && block < BlockCount() ? firstRows_[size_t(block)] : -1;
}

void TRegisterTableModel::ShowDeviceValues(int block, const uint16_t* image, size_t imageCount,
                                           uint32_t firstRegister, uint32_t count) {
    ShowValues(device_, deviceKeys_, kColumnDevice, block, image, imageCount, firstRegister, count);
}

void TRegisterTableModel::ShowMasterValues(int block, const uint16_t* image, size_t imageCount,
                                           uint32_t firstRegister, uint32_t count) {
    ShowValues(master_, masterKeys_, kColumnMaster, block, image, imageCount, firstRegister, count);
}

void TRegisterTableModel::ShowValues(std::vector<QString>& column, std::vector<uint64_t>& keys, int columnIndex,
                                     int block, const uint16_t* image, size_t imageCount, uint32_t firstRegister,
                                     uint32_t count) {
    if (block < 0 || block >= BlockCount() || image == nullptr) return;
    const TRegisterTableBlock& b = blocks_[size_t(block)];
    // The request's registers as indices into the block, cut to the block:
    // a range reaching outside it (a corrupt exchange record) is passed over
    // there rather than written into other rows.
    const int64_t size = int64_t(b.descriptors.size());
    // Signed 64-bit arithmetic keeps a start below the block negative instead of letting it wrap.
    // For a block of 10 registers from 100, a request for 5 registers from 98 gives begin -2,
    // clamped to 0, and end 3, so registers 100 to 102 are updated.
    const int64_t begin = std::clamp<int64_t>(int64_t(firstRegister) - b.firstRegister, 0, size);
    const int64_t end = std::clamp<int64_t>(int64_t(firstRegister) - b.firstRegister + count, 0, size);
    const int base = firstRows_[size_t(block)];
    int changedFirst = -1;
    int changedLast = -1;
    const uint64_t separator = DecimalSeparatorKey();
    for (int64_t i = begin; i < end; ++i) {
        const TRegisterDescriptor* row = b.descriptors[size_t(i)];
        // A text is made only when what it is made of changed.
        const uint64_t key = row ? RegisterValueTextKey(image, imageCount, size_t(i), *row, separator) : 1;
        // A register without a descriptor has the key 1, which differs from the initial 0: it
        // passes this test once, leaves its empty cell alone and is skipped from then on.
        uint64_t& shownKey = keys[size_t(base + i)];
        if (shownKey == key) continue;
        shownKey = key;
        QString text = row ? RegisterValueText(image, imageCount, size_t(i), *row) : QString();
        QString& cell = column[size_t(base + i)];
        // Different keys can still lead to the same text. The new key is already stored, so the
        // cell is neither rewritten nor reported, and the next call with that key stops earlier.
        if (cell == text) continue;
        cell = std::move(text);
        if (changedFirst < 0) changedFirst = base + int(i);
        changedLast = base + int(i);
    }
    // One signal covers the first to the last changed row, including unchanged rows between them.
    // When nothing changed, no signal goes out and no repaint follows.
    if (changedFirst >= 0)
        emit dataChanged(index(changedFirst, columnIndex), index(changedLast, columnIndex), {Qt::DisplayRole});
}

// Rows between blocks hold empty strings, and columns past the third have no storage, so both come
// out as empty text.
QString TRegisterTableModel::Text(int row, int column) const {
    if (row < 0 || row >= int(captions_.size())) return QString();
    switch (column) {
    case kColumnCaption: return captions_[size_t(row)];
    case kColumnMaster: return master_[size_t(row)];
    case kColumnDevice: return device_[size_t(row)];
    default: return QString();
    }
}

// A valid parent has no rows: the table is flat, and Qt's model rules expect 0 for the children of
// a cell.
int TRegisterTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(captions_.size());
}

int TRegisterTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(headers_.size());
}

QVariant TRegisterTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (index.column() == kColumnCaption ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop));
    default: return QVariant();
    }
}

QVariant TRegisterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A horizontal caption is its own hint (a narrow column elides it).
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return section >= 0 && section < headers_.size() ? headers_[section] : QVariant();
    // Vertical sections are numbered from 1, though TRegisterTableView hides that header.
    return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
}

// Cells are enabled but neither selectable nor editable, so a click serves only the row marks.
Qt::ItemFlags TRegisterTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------
// View

namespace {

// A caption wider than its column keeps its beginning and its end (the
// device and its address) around a "…", instead of losing both ends around
// the centre; its hint has it whole.
class TElidingHeader : public QHeaderView {
public:
    explicit TElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // The shortening touches only the paint option. The model's header text stays whole, which is
    // what the tooltip role returns. A section of 100 pixels with a style margin of 4 leaves 92
    // for the text.
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideMiddle,
                                                      sectionSize(logicalIndex) - margin);
    }
};

// Draws a cell as the register tables do: the row's fill, the text 2 pixels
// below the top, in column 0 2 pixels right of the left edge, in the other
// columns ending 2 pixels left of the right edge (a text wider than the cell
// starts 2 pixels left of the cell and is cut).
class TRegisterCellDelegate : public QStyledItemDelegate {
public:
    explicit TRegisterCellDelegate(TRegisterTableView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        painter->save();
        // The clip keeps an overlong text out of the neighbouring cells; save and restore stop it
        // from reaching the next cell painted.
        painter->setClipRect(r);
        painter->fillRect(r, view_->RowBackground(index.row()));
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            painter->setFont(option.font);
            painter->setPen(view_->palette().color(QPalette::Text));
            const QFontMetrics fm(option.font);
            int x = r.left() + 2;
            if (index.column() != kColumnCaption) {
                // QRect::right() is one less than left plus width, so the edge is computed here.
                const int right = r.left() + r.width();
                // In a cell at 100 and 80 wide, a 50-pixel text starts at 180 - 50 - 2 = 128. A
                // 100-pixel text is counted as 80 and starts at 98, so its beginning stays visible
                // and its end is clipped.
                x = right - std::min(r.width(), fm.horizontalAdvance(text)) - 2;
            }
            // drawText takes the baseline, so the ascent is added to put the top of the text 2
            // pixels below the cell's top.
            painter->drawText(QPoint(x, r.top() + 2 + fm.ascent()), text);
        }
        painter->restore();
    }

private:
    TRegisterTableView* view_;
};

}  // namespace

TRegisterTableView::TRegisterTableView(const QString& name, QWidget* parent) : QTableView(parent) {
    setObjectName(name);
    setItemDelegate(new TRegisterCellDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(false);
    // Without tracking, move events arrive only while a button is held, and the hover row would
    // not follow the mouse.
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(16);
    setHorizontalHeader(new TElidingHeader(this));
    horizontalHeader()->setHighlightSections(false);
    // Over the header the mouse is over no cell.
    horizontalHeader()->setMouseTracking(true);
    // The header's viewport receives its own mouse events, which do not reach the table's
    // mouseMoveEvent; the filter catches them.
    horizontalHeader()->viewport()->installEventFilter(this);
}

void TRegisterTableView::setModel(QAbstractItemModel* model) {
    // The former model may live on, and its signals must no longer resize the marks of the new
    // one.
    for (const QMetaObject::Connection& c : modelConnections_) disconnect(c);
    modelConnections_.clear();
    QTableView::setModel(model);
    if (model) {
        modelConnections_ = {
            connect(model, &QAbstractItemModel::modelReset, this, &TRegisterTableView::FitMarks),
            connect(model, &QAbstractItemModel::rowsInserted, this, &TRegisterTableView::FitMarks),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &TRegisterTableView::FitMarks),
        };
    }
    FitMarks();
}

void TRegisterTableView::FitMarks() {
    // Existing marks keep their row numbers, added rows start unmarked and marks past the new end
    // are lost. Without a model the list becomes empty.
    marks_.resize(model() ? size_t(std::max(model()->rowCount(), 0)) : 0, 0);
}

uint8_t TRegisterTableView::RowMark(int row) const {
    return row >= 0 && size_t(row) < marks_.size() ? marks_[size_t(row)] : 0;
}

void TRegisterTableView::ToggleRowMark(int row, uint8_t mark) {
    if (row < 0 || size_t(row) >= marks_.size()) return;
    // The bits toggle independently: yellow then lime gives 0x30, drawn lime, and a second right
    // click takes it back to 0x10, drawn yellow.
    marks_[size_t(row)] ^= mark;
    UpdateRow(row);
}

void TRegisterTableView::ClearRowMarks() {
    // Clears just the two colour bits; any other bits passed to ToggleRowMark stay.
    for (uint8_t& m : marks_) m &= uint8_t(~(kRowMarkYellow | kRowMarkLime));
    viewport()->update();
}

QColor TRegisterTableView::RowBackground(int row) const {
    const uint8_t mark = RowMark(row);
    if (mark & kRowMarkLime) return QColor(clLime);
    if (mark & kRowMarkYellow) return QColor(clYellow);
    // The check for row >= 0 matters because hoverRow_ is -1 when no row is hovered.
    if (row >= 0 && row == hoverRow_) return QColor(cl3DLight);
    return palette().color(QPalette::Base);
}

void TRegisterTableView::UpdateRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    const int y = rowViewportPosition(row);
    // Skips a row wholly above the viewport: 16 pixels high at -40 it ends at -24. At -10 its
    // lower part still shows, so it is repainted.
    if (y < 0 && y + rowHeight(row) < 0) return;
    viewport()->update(QRect(0, y, viewport()->width(), rowHeight(row)));
}

void TRegisterTableView::SetHover(int row, int column) {
    // The column is stored before the early return, so moving sideways within a row updates it
    // without a repaint.
    hoverColumn_ = column;
    if (row == hoverRow_) return;
    const int old = hoverRow_;
    hoverRow_ = row;
    // Both rows need repainting, the old one to lose the hover fill and the new one to gain it.
    UpdateRow(old);
    UpdateRow(row);
}

void TRegisterTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (cell.isValid()) {
        if (event->button() == Qt::LeftButton) ToggleRowMark(cell.row(), kRowMarkYellow);
        if (event->button() == Qt::RightButton) ToggleRowMark(cell.row(), kRowMarkLime);
    }
    QTableView::mousePressEvent(event);
}

void TRegisterTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button's double click clears; a right one is a second
    // right click.
    if (event->button() != Qt::LeftButton) {
        // Qt sends the second press of a fast pair as a double click. Passing it on as a press
        // makes two quick right clicks toggle lime twice, leaving the row as it was.
        mousePressEvent(event);
        return;
    }
    // The first click of the pair has already toggled yellow on its row; clearing removes that
    // mark along with the others.
    ClearRowMarks();
    QTableView::mouseDoubleClickEvent(event);
}

void TRegisterTableView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->position().toPoint());
    SetHover(cell.isValid() ? cell.row() : -1, cell.isValid() ? cell.column() : -1);
    QTableView::mouseMoveEvent(event);
}

void TRegisterTableView::enterEvent(QEnterEvent* event) {
    // Taking the focus on entry sends the keyboard to the table under the mouse without a click.
    setFocus(Qt::MouseFocusReason);
    QTableView::enterEvent(event);
}

void TRegisterTableView::leaveEvent(QEvent* event) {
    // The QPointer turns null when its widget is destroyed, and the grid then takes the focus
    // itself.
    if (leaveFocus_)
        leaveFocus_->setFocus(Qt::MouseFocusReason);
    else
        setFocus(Qt::MouseFocusReason);
    QTableView::leaveEvent(event);
}

void TRegisterTableView::wheelEvent(QWheelEvent* event) {
    // One line per notch (120 units; finer wheels add up to a notch).
    wheelRest_ += event->angleDelta().y();
    QScrollBar* bar = verticalScrollBar();
    // Three events of 50 units add up to 150: one line is scrolled and 30 units remain for the
    // next event. Negative turns work the same way in the other direction.
    while (wheelRest_ >= 120) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        wheelRest_ -= 120;
    }
    while (wheelRest_ <= -120) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        wheelRest_ += 120;
    }
    // Accepting the event even at the end of the range keeps a parent widget from scrolling
    // instead.
    event->accept();
}

bool TRegisterTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseMove) SetHover(-1, -1);
    // The event is passed on, so the header still handles the move itself.
    return QTableView::eventFilter(watched, event);
}

}  // namespace kelvora
