// A lamp repainted from its kept look shows the same pixels as the disc
// painted afresh: over the panels' backgrounds, in every size, after a
// colour change, in a partial repaint and over a background of many
// colours.
#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/lamp.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

// The lamp as a disc painted on every paint: an antialiased ellipse with a
// one-pixel pen, filling the smaller side, centred.
class TDiscLamp : public QWidget {
public:
    TDiscLamp(const QString& name, QWidget* parent) : QWidget(parent) { setObjectName(name); }
    void SetColors(const QColor& brush, const QColor& pen) {
        brush_ = brush;
        pen_ = pen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(brush_);
        p.setPen(QPen(pen_, 1));
        const int side = std::min(width(), height());
        p.drawEllipse(QRectF((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1.0, side - 1.0));
    }

private:
    QColor brush_{clSilver}, pen_{clSilver};
};

// A widget painted in a gradient: no lamp on it sees one colour under it.
class TGradient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Qt::yellow);
        g.setColorAt(1, Qt::darkBlue);
        p.fillRect(rect(), g);
    }
};

// Lamps of the panels' sizes and of odd ones, at odd places: on a tab
// page, in a group box, on a coloured widget and on a gradient.
const QRect kPlaces[] = {{7, 25, 16, 16}, {30, 25, 17, 16}, {52, 24, 16, 21}, {75, 27, 13, 13},
                         {95, 25, 30, 12}, {131, 22, 15, 15}, {150, 25, 21, 20}};

template <typename Lamp>
struct TLampWindow {
    explicit TLampWindow(QStyle* style) {
        auto* tabs = new QTabWidget(&window);
        auto* page = new QWidget;
        tabs->addTab(page, QStringLiteral("Работа"));
        auto* box = new QGroupBox(QStringLiteral("Входы"), page);
        box->setFixedSize(190, 60);
        box->move(4, 4);
        auto* tinted = new QWidget(page);
        tinted->setGeometry(4, 70, 190, 50);
        QPalette tint = tinted->palette();
        tint.setColor(QPalette::Window, QColor(200, 120, 40));
        tinted->setPalette(tint);
        tinted->setAutoFillBackground(true);
        auto* gradient = new TGradient(page);
        gradient->setGeometry(4, 124, 190, 50);
        for (QWidget* under : std::vector<QWidget*>{box, tinted, gradient}) {
            for (const QRect& place : kPlaces) {
                auto* lamp = new Lamp(QStringLiteral("shLamp%1").arg(lamps.size()), under);
                lamp->setGeometry(place.translated(0, under == box ? 0 : -18));
                lamps.push_back(lamp);
            }
        }
        (new QVBoxLayout(&window))->addWidget(tabs);
        for (QWidget* w : window.findChildren<QWidget*>()) w->setStyle(style);
        window.setStyle(style);
        window.resize(240, 240);
        window.show();
    }
    QImage Shown() const {
        return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_ARGB32);
    }
    QWidget window;
    std::vector<Lamp*> lamps;
};

void Settle() {
    for (int k = 0; k < 5; ++k) QApplication::processEvents();
}

TEST(LampLook, ShowsThePixelsOfItsDiscPaintedAfresh) {
    const std::unique_ptr<QStyle> fusion{QStyleFactory::create(QStringLiteral("Fusion"))};
    ASSERT_TRUE(fusion);
    TLampWindow<TLamp> kept(fusion.get());
    TLampWindow<TDiscLamp> disc(fusion.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&disc.window));
    Settle();
    ASSERT_EQ(kept.Shown(), disc.Shown());
    // The panels' colours (an input set and clear, alarm bits, a lamp of
    // the port) and a see-through one; silver again at the end, its look
    // already kept.
    const struct {
        QColor brush, pen;
    } looks[] = {{clLime, clGreen}, {clRed, clMaroon}, {clRed, clGreen},   {clYellow, QColor(0x80, 0x80, 0x00)},
                 {clLime, clLime},  {QColor(0, 0, 255, 120), QColor(0x00, 0x00, 0x80)},      {clSilver, clSilver}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.brush.name(QColor::HexArgb).toStdString() + " " + look.pen.name().toStdString());
        for (size_t k = 0; k < kept.lamps.size(); ++k) {
            // Neighbours differ, so a lamp's look is not its neighbour's.
            const bool other = k % 2 == 1;
            kept.lamps[k]->SetColors(other ? look.pen : look.brush, other ? look.brush : look.pen);
            disc.lamps[k]->SetColors(other ? look.pen : look.brush, other ? look.brush : look.pen);
        }
        Settle();
        EXPECT_EQ(kept.Shown(), disc.Shown());
    }
    // A repaint of part of a lamp, and of the window whole, larger.
    for (size_t k = 0; k < kept.lamps.size(); ++k) {
        kept.lamps[k]->update(QRect(3, 2, 5, 7));
        disc.lamps[k]->update(QRect(3, 2, 5, 7));
    }
    Settle();
    EXPECT_EQ(kept.Shown(), disc.Shown());
    kept.window.resize(260, 250);
    disc.window.resize(260, 250);
    Settle();
    EXPECT_EQ(kept.Shown(), disc.Shown());
}

}  // namespace
}  // namespace kelvora
