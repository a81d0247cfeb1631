#include "ui/lamp.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>

#include "ui/namedcolors.h"

namespace kelvora {

namespace {

// The lamp's disc: antialiased, the circle filling the smaller side,
// centred, the pen inside the widget.
void PaintDisc(QPainter& p, const QColor& brush, const QColor& pen, QSize size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(brush);
    p.setPen(QPen(pen, 1));
    const int side = std::min(size.width(), size.height());
    const QRectF r((size.width() - side) / 2.0 + 0.5, (size.height() - side) / 2.0 + 0.5, side - 1.0, side - 1.0);
    p.drawEllipse(r);
}

// A lamp's look over one colour: the same pixels as its disc painted
// there. Each pixel the disc paints depends only on the pixel under it,
// so over a background of one colour the whole picture is known.
struct TLookKey {
    QRgba64 brush, pen;
    int width, height;
    uint under;   // the pixel under the lamp, as the window's image holds it
    int format;
    bool operator==(const TLookKey&) const = default;
};
size_t qHash(const TLookKey& k, size_t seed = 0) {
    return qHashMulti(seed, quint64(k.brush), quint64(k.pen), k.width, k.height, k.under, k.format);
}

// Looks kept at most: a handful of colours, sizes and backgrounds is what
// the panels have; a program that makes more starts afresh.
constexpr qsizetype kMaxLooks = 256;

// Main thread only (painting).
QHash<TLookKey, QImage>& Looks() {
    static QHash<TLookKey, QImage> looks;
    return looks;
}

bool IsWholePixelShift(const QTransform& t) {
    return t.type() <= QTransform::TxTranslate && t.dx() == qRound(t.dx()) && t.dy() == qRound(t.dy());
}

}  // namespace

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

void TLamp::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!PaintLook(p, event->region())) PaintDisc(p, brush_, pen_, size());
}

bool TLamp::PaintLook(QPainter& p, const QRegion& region) const {
    // Only onto the window's image, in whole pixels, where what lies under
    // the lamp is one colour.
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform toDevice = p.deviceTransform();
    if (image->devicePixelRatio() != 1.0 || !IsWholePixelShift(toDevice) || p.worldTransform().type() != QTransform::TxNone)
        return false;
    const QPoint at(qRound(toDevice.dx()), qRound(toDevice.dy()));
    const QRegion painted = region & rect();
    if (painted.isEmpty() || !image->rect().contains(painted.boundingRect().translated(at))) return false;
    // What the window painted under the lamp before it.
    const QPoint first = painted.begin()->topLeft() + at;
    const uint under = reinterpret_cast<const uint*>(image->constScanLine(first.y()))[first.x()];
    for (const QRect& r : painted) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uint* row = reinterpret_cast<const uint*>(image->constScanLine(y + at.y())) + at.x();
            for (int x = r.left(); x <= r.right(); ++x)
                if (row[x] != under) return false;
        }
    }
    const TLookKey key{brush_.rgba64(), pen_.rgba64(), width(), height(), under, int(image->format())};
    QHash<TLookKey, QImage>& looks = Looks();
    auto look = looks.constFind(key);
    if (look == looks.cend()) {
        QImage picture(size(), image->format());
        picture.fill(under);
        {
            QPainter painter(&picture);
            PaintDisc(painter, brush_, pen_, size());
        }
        if (looks.size() >= kMaxLooks) looks.clear();
        look = looks.insert(key, picture);
    }
    // The painted region only (the painter's clip): its pixels are those
    // checked above.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), *look);
    return true;
}

void InitLamp(TLamp& lamp) { lamp.SetColor(QColor(clSilver)); }

void ShowLampBit(TLamp& lamp, bool set) { lamp.SetBrushColor(QColor(set ? clRed : clLime)); }

}  // namespace kelvora
