// A lamp: a round shape with a fill (brush) and an outline (pen) colour.
// The panels show bits with them (for example clLime with a clGreen outline
// for a set input, clSilver for a clear one; clRed / clLime for alarm bits)
// and start every lamp silver (InitLamp).
#pragma once

#include <QColor>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace kelvora {

class TLamp : public QWidget {
    Q_OBJECT
public:
    explicit TLamp(const QString& name, QWidget* parent = nullptr);

    QColor BrushColor() const { return brush_; }
    QColor PenColor() const { return pen_; }
    void SetBrushColor(const QColor& color);
    void SetPenColor(const QColor& color);
    // Brush and pen.
    void SetColors(const QColor& brush, const QColor& pen);
    // Brush and pen in one colour.
    void SetColor(const QColor& color) { SetColors(color, color); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Paints the lamp from a kept picture of its look over the colour under
    // it, when what lies under the painted region is one colour; false
    // when the disc must be painted.
    bool PaintLook(QPainter& p, const QRegion& region) const;

    QColor brush_;
    QColor pen_;
};

// Brush and pen clSilver: the lamp before the first reply.
void InitLamp(TLamp& lamp);
// A bit as the alarm lamps show it: brush clRed when set, clLime when clear
// (the pen stays).
void ShowLampBit(TLamp& lamp, bool set);

}  // namespace kelvora
