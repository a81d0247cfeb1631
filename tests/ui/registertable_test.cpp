// The register table: rows of the blocks, the rows a reply rewrites, row
// marks and the hover row.
#include <cstring>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "link/registercodec.h"
#include "ui/registertable.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

// Block A: three registers from 0x0000; block B: four registers from 0x0600,
// the first two a signed 32-bit pair (the value in the row of the second).
const TRegisterDescriptor kRowsA[] = {
    {0x0000, 0, 1, kTypeU16, 0},
    {0x0001, 1, 1, kTypeS16, 1},
    {0x0002, 2, 1, kTypeU16, 2},
};
const TRegisterDescriptor kRowsB[] = {
    {0x0600, 0, 1, kTypePairFirst, 0},
    {0x0601, 1, 1, kTypeS32, 2},
    {0x0602, 2, 1, kTypeU16, 0},
    {0x0603, 3, 1, kTypeU16, 1},
};
const QString kCaptions[] = {QStringLiteral("A0"), QStringLiteral("A1"), QStringLiteral("A2"),
                             QStringLiteral("B0"), QStringLiteral("B1"), QStringLiteral("B2"),
                             QStringLiteral("B3")};

QStringList Headers() {
    return {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")};
}

std::vector<TRegisterTableBlock> TwoBlocks() {
    std::vector<TRegisterTableBlock> blocks;
    blocks.push_back(RegisterTableBlock(0x0000, 3, kRowsA, std::span<const QString>(kCaptions, 3)));
    blocks.push_back(RegisterTableBlock(0x0600, 4, kRowsB, std::span<const QString>(kCaptions + 3, 4)));
    return blocks;
}

struct TChange {
    int top, left, bottom, right;
    bool operator==(const TChange&) const = default;
};

class RegisterTableModelTest : public ::testing::Test {
protected:
    RegisterTableModelTest() : model(Headers(), TwoBlocks()) {
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& tl, const QModelIndex& br) {
                             changes.push_back({tl.row(), tl.column(), br.row(), br.column()});
                         });
        const int32_t pair = -1234;  // -12,34 with 2 decimals
        std::memcpy(imageB.data(), &pair, sizeof pair);
        imageB[2] = 7;
        imageB[3] = 65535;
        imageA = {40000, uint16_t(-15), 1234};
    }
    std::vector<QString> Column(int column) {
        std::vector<QString> texts;
        for (int r = 0; r < model.rowCount(); ++r) texts.push_back(model.Text(r, column));
        return texts;
    }
    TDeviceRegisterMap Exchange(uint32_t first, uint16_t count) {
        TDeviceRegisterMap map;
        map.exchange.firstRegister = first;
        map.exchange.registerCount = count;
        return map;
    }

    TRegisterTableModel model;
    std::vector<TChange> changes;
    std::array<uint16_t, 3> imageA{};
    std::array<uint16_t, 4> imageB{};
};

TEST_F(RegisterTableModelTest, BlocksHaveRunsOfRowsWithAnEmptyRowBetween) {
    EXPECT_EQ(model.rowCount(), 3 + 1 + 4);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.BlockFirstRow(0), 0);
    EXPECT_EQ(model.BlockFirstRow(1), 4);
    EXPECT_EQ(model.BlockFirstRow(2), -1);
    EXPECT_EQ(Column(kColumnCaption),
              (std::vector<QString>{"A0", "A1", "A2", "", "B0", "B1", "B2", "B3"}));
    EXPECT_EQ(Column(kColumnMaster), std::vector<QString>(8));
    EXPECT_EQ(Column(kColumnDevice), std::vector<QString>(8));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Наименование");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Мастер");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Устройство");

    // A panel with more columns (the charger's device columns) leaves them empty.
    TRegisterTableModel wide(Headers() << QStringLiteral("Устройство 1 (0x41)"), TwoBlocks());
    EXPECT_EQ(wide.columnCount(), 4);
    wide.ShowDeviceValues(0, imageA.data(), imageA.size(), 0x0000, 3);
    EXPECT_EQ(wide.Text(0, 2), "40000");
    EXPECT_EQ(wide.Text(0, 3), "");
}

TEST_F(RegisterTableModelTest, AReplyRewritesOnlyTheRowsOfItsRegisters) {
    // Registers 0x0601 and 0x0602: the pair's value and the next word.
    model.ShowDeviceValues(1, imageB, Exchange(0x0601, 2));
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"", "", "", "", "", "-12,34", "7", ""}));
    EXPECT_EQ(Column(kColumnMaster), std::vector<QString>(8));
    EXPECT_EQ(changes, (std::vector<TChange>{{5, kColumnDevice, 6, kColumnDevice}}));

    // The whole block: the pair's first row stays empty.
    changes.clear();
    model.ShowDeviceValues(1, imageB, Exchange(0x0600, 4));
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"", "", "", "", "", "-12,34", "7", "6553,5"}));
    EXPECT_EQ(changes, (std::vector<TChange>{{7, kColumnDevice, 7, kColumnDevice}}));

    // The same values again: nothing to repaint.
    changes.clear();
    model.ShowDeviceValues(1, imageB, Exchange(0x0600, 4));
    EXPECT_TRUE(changes.empty());

    // The written echo goes into "Мастер", one register of block A.
    model.ShowMasterValues(0, imageA, Exchange(0x0001, 1));
    EXPECT_EQ(Column(kColumnMaster), (std::vector<QString>{"", "-1,5", "", "", "", "", "", ""}));
    EXPECT_EQ(changes, (std::vector<TChange>{{1, kColumnMaster, 1, kColumnMaster}}));
}

TEST_F(RegisterTableModelTest, ARowIsRewrittenWhenItsValueOrTheDecimalSeparatorChanged) {
    model.ShowDeviceValues(0, imageA, Exchange(0x0000, 3));
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"40000", "-1,5", "12,34", "", "", "", "", ""}));

    // One word changed: only its row.
    changes.clear();
    imageA[2] = 1235;
    model.ShowDeviceValues(0, imageA, Exchange(0x0000, 3));
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"40000", "-1,5", "12,35", "", "", "", "", ""}));
    EXPECT_EQ(changes, (std::vector<TChange>{{2, kColumnDevice, 2, kColumnDevice}}));

    // The same words under a locale with a point: the rows with decimals.
    changes.clear();
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    model.ShowDeviceValues(0, imageA, Exchange(0x0000, 3));
    QLocale::setDefault(saved);
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"40000", "-1.5", "12.35", "", "", "", "", ""}));
    EXPECT_EQ(changes, (std::vector<TChange>{{1, kColumnDevice, 2, kColumnDevice}}));

    // The other column keeps texts of its own: the same words show there too.
    changes.clear();
    model.ShowMasterValues(0, imageA, Exchange(0x0000, 3));
    EXPECT_EQ(Column(kColumnMaster), (std::vector<QString>{"40000", "-1,5", "12,35", "", "", "", "", ""}));
    EXPECT_EQ(changes, (std::vector<TChange>{{0, kColumnMaster, 2, kColumnMaster}}));
}

TEST_F(RegisterTableModelTest, RangesOutsideTheBlockNeverReachOtherRows) {
    // Starting before the block (16-bit wrap in a naive loop) and running
    // past its end: only the block's own rows are written.
    model.ShowDeviceValues(1, imageB, Exchange(0x05FE, 4));
    model.ShowDeviceValues(0, imageA, Exchange(0x0002, 200));
    EXPECT_EQ(Column(kColumnDevice), (std::vector<QString>{"", "", "12,34", "", "", "-12,34", "", ""}));
    // Wholly outside, an unknown block, no image: nothing.
    changes.clear();
    model.ShowDeviceValues(0, imageA, Exchange(0x0600, 3));
    model.ShowDeviceValues(5, imageA, Exchange(0x0000, 3));
    model.ShowDeviceValues(-1, imageA, Exchange(0x0000, 3));
    model.ShowDeviceValues(0, nullptr, 3, 0x0000, 3);
    EXPECT_TRUE(changes.empty());
    // An image shorter than the block gives empty texts beyond its end.
    model.ShowMasterValues(1, imageB.data(), 2, 0x0600, 4);
    EXPECT_EQ(Column(kColumnMaster), (std::vector<QString>{"", "", "", "", "", "-12,34", "", ""}));
}

TEST(RegisterTableBlock, AlikeRegistersShareOneDescriptor) {
    const TRegisterDescriptor cell{0x0032, 0, 1, kTypeS16, 0};
    QStringList captions;
    for (int i = 0; i < 3; ++i) captions << QStringLiteral("CellTemp_%1").arg(i);
    std::vector<TRegisterTableBlock> blocks;
    blocks.push_back(RegisterTableBlockAlike(50, 3, cell, captions));
    TRegisterTableModel model(Headers(), std::move(blocks));
    const std::array<uint16_t, 3> image{uint16_t(-3), 0, 25};
    model.ShowDeviceValues(0, image.data(), image.size(), 50, 3);
    EXPECT_EQ(model.Text(2, kColumnCaption), "CellTemp_2");
    EXPECT_EQ(model.Text(0, kColumnDevice), "-3");
    EXPECT_EQ(model.Text(2, kColumnDevice), "25");
}

// ---------------------------------------------------------------------------
// The view: marks and hover.

class RegisterTableViewTest : public ::testing::Test {
protected:
    RegisterTableViewTest() : model(Headers(), TwoBlocks()), view(QStringLiteral("sgTable")) {
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        QApplication::processEvents();
    }
    QPoint CellCentre(int row, int column = 0) { return view.visualRect(model.index(row, column)).center(); }
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void Click(int row, Qt::MouseButton button) {
        Mouse(QEvent::MouseButtonPress, CellCentre(row), button);
        Mouse(QEvent::MouseButtonRelease, CellCentre(row), button);
    }
    void DoubleClick(int row, Qt::MouseButton button = Qt::LeftButton) {
        Click(row, button);
        Mouse(QEvent::MouseButtonDblClick, CellCentre(row), button);
        Mouse(QEvent::MouseButtonRelease, CellCentre(row), button);
    }
    QColor Pixel(int row, int column) {
        const QImage image = view.viewport()->grab().toImage();
        const QRect r = view.visualRect(model.index(row, column));
        return image.pixelColor(r.right() - 1, r.bottom() - 1);
    }

    TRegisterTableModel model;
    TRegisterTableView view;
};

TEST_F(RegisterTableViewTest, ClicksToggleMarksAndADoubleClickClearsThem) {
    EXPECT_EQ(view.objectName(), "sgTable");
    const QColor grid = view.palette().color(QPalette::Base);
    EXPECT_EQ(view.RowBackground(1), grid);

    Click(1, Qt::LeftButton);
    EXPECT_EQ(view.RowMark(1), kRowMarkYellow);
    EXPECT_EQ(view.RowBackground(1), QColor(clYellow));
    // Right then left on one row: both marks, lime wins.
    Click(5, Qt::RightButton);
    Click(5, Qt::LeftButton);
    EXPECT_EQ(view.RowMark(5), kRowMarkYellow | kRowMarkLime);
    EXPECT_EQ(view.RowBackground(5), QColor(clLime));
    // A second click of a button takes its mark away again.
    Click(1, Qt::LeftButton);
    EXPECT_EQ(view.RowMark(1), 0);
    Click(1, Qt::LeftButton);
    // The marks are drawn.
    EXPECT_EQ(Pixel(5, 2), QColor(clLime));
    EXPECT_EQ(Pixel(1, 0), QColor(clYellow));
    EXPECT_EQ(Pixel(0, 0), grid);

    // A press below the last row marks nothing.
    const QPoint below(10, view.visualRect(model.index(7, 0)).bottom() + 20);
    ASSERT_FALSE(view.indexAt(below).isValid());
    Mouse(QEvent::MouseButtonPress, below, Qt::LeftButton);
    for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(view.RowMark(r), r == 1 ? kRowMarkYellow : r == 5 ? 0x30 : 0) << r;

    // A double click (of another row) clears every mark.
    DoubleClick(6);
    for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(view.RowMark(r), 0) << r;
    EXPECT_EQ(Pixel(5, 2), grid);
}

TEST_F(RegisterTableViewTest, TheRowUnderTheMouseIsDrawnLight) {
    EXPECT_EQ(view.HoverRow(), -1);  // at start no row is lit
    Mouse(QEvent::MouseMove, CellCentre(2, 1), Qt::NoButton);
    EXPECT_EQ(view.HoverRow(), 2);
    EXPECT_EQ(view.HoverColumn(), 1);
    EXPECT_EQ(view.RowBackground(2), QColor(cl3DLight));
    EXPECT_EQ(Pixel(2, 0), QColor(cl3DLight));
    EXPECT_EQ(Pixel(2, 2), QColor(cl3DLight));
    EXPECT_EQ(Pixel(3, 0), view.palette().color(QPalette::Base));
    // A mark is drawn over the hover colour.
    Click(2, Qt::RightButton);
    EXPECT_EQ(view.RowBackground(2), QColor(clLime));
    // Moving on lights the new row only.
    Mouse(QEvent::MouseMove, CellCentre(4), Qt::NoButton);
    EXPECT_EQ(view.HoverRow(), 4);
    EXPECT_EQ(Pixel(4, 1), QColor(cl3DLight));
    EXPECT_EQ(Pixel(3, 1), view.palette().color(QPalette::Base));
}

TEST(RegisterTableView, TheWheelScrollsOneLinePerNotch) {
    QStringList captions;
    for (int i = 0; i < 200; ++i) captions << QString::number(i);
    const TRegisterDescriptor row{0, 0, 1, kTypeU16, 0};
    std::vector<TRegisterTableBlock> blocks;
    blocks.push_back(RegisterTableBlockAlike(0, 200, row, captions));
    TRegisterTableModel model(Headers(), std::move(blocks));
    TRegisterTableView view(QStringLiteral("sgTable"));
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.rowHeight(0), 16);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    auto wheel = [&](int delta) {
        const QPoint pos(20, 20);
        QWheelEvent e(QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
        EXPECT_TRUE(e.isAccepted());
    };
    wheel(-120);
    EXPECT_EQ(bar->value(), 1);
    wheel(-120);
    wheel(-60);  // half a notch: not yet
    EXPECT_EQ(bar->value(), 2);
    wheel(-60);
    EXPECT_EQ(bar->value(), 3);
    wheel(120);
    EXPECT_EQ(bar->value(), 2);
}

}  // namespace
}  // namespace kelvora
