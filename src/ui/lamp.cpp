#include "ui/lamp.h"

#include <algorithm>

#include <QPainter>

#include "ui/namedcolors.h"

namespace kelvora {

TLamp::TLamp(const QString& name, QWidget* parent)
    : QWidget(parent), brush_(QColor(clSilver)), pen_(QColor(clSilver)) {
    setObjectName(name);
}

void TLamp::SetBrushColor(const QColor& color) { SetColors(color, pen_); }

void TLamp::SetPenColor(const QColor& color) { SetColors(brush_, color); }

void TLamp::SetColors(const QColor& brush, const QColor& pen) {
    if (brush == brush_ && pen == pen_) return;
    brush_ = brush;
    pen_ = pen;
    update();
}

QSize TLamp::sizeHint() const { return QSize(16, 16); }

void TLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(brush_);
    p.setPen(QPen(pen_, 1));
    // The circle fills the smaller side, centred, the pen inside the widget.
    const int side = std::min(width(), height());
    const QRectF r((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1.0, side - 1.0);
    p.drawEllipse(r);
}

void InitLamp(TLamp& lamp) { lamp.SetColor(QColor(clSilver)); }

void ShowLampBit(TLamp& lamp, bool set) { lamp.SetBrushColor(QColor(set ? clRed : clLime)); }

}  // namespace kelvora
