#include "ui/fieldstyle.h"

#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOption>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelvora {

namespace {

// Copies kept at most: one per size, colours and state of the program's
// fields is a few hundred; a program that makes more starts afresh.
constexpr qsizetype kMaxCopies = 1024;

bool IsWholePixelShift(const QTransform& t) {
    return t.type() <= QTransform::TxTranslate && t.dx() == qRound(t.dx()) && t.dy() == qRound(t.dy());
}

// The pixels of a painted image that came out the same over black and over
// white: what the painting covered fully.
QRegion SamePixels(const QImage& overBlack, const QImage& overWhite) {
    // Rows with the same runs of such pixels make one band.
    std::vector<QRect> rects, row;
    size_t band = 0;   // where the last band's rects begin
    for (int y = 0; y < overBlack.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(overBlack.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(overWhite.constScanLine(y));
        row.clear();
        for (int x = 0; x < overBlack.width();) {
            while (x < overBlack.width() && a[x] != b[x]) ++x;
            const int start = x;
            while (x < overBlack.width() && a[x] == b[x]) ++x;
            if (x > start) row.emplace_back(start, y, x - start, 1);
        }
        if (row.empty()) continue;
        const bool sameAsAbove = rects.size() - band == row.size() && rects[band].bottom() == y - 1 &&
                                 std::equal(row.begin(), row.end(), rects.begin() + qsizetype(band),
                                            [](const QRect& r, const QRect& above) {
                                                return r.left() == above.left() && r.width() == above.width();
                                            });
        if (sameAsAbove) {
            for (size_t k = band; k < rects.size(); ++k) rects[k].setBottom(y);
        } else {
            band = rects.size();
            rects.insert(rects.end(), row.begin(), row.end());
        }
    }
    QRegion same;
    same.setRects(rects.data(), int(rects.size()));
    return same;
}

}  // namespace

TFieldStyle::TFieldStyle(QStyle* base) : QProxyStyle(base) {}

TFieldStyle::~TFieldStyle() = default;

void TFieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == PE_PanelLineEdit && qobject_cast<const QLineEdit*>(widget) &&
        DrawPanelCopy(option, painter, widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool TFieldStyle::DrawPanelCopy(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    QPaintEngine* engine = painter->paintEngine();
    if (!frame || !engine || option->rect.topLeft() != QPoint(0, 0) || option->rect.isEmpty()) return false;
    // Only a repaint of part of the field, in whole device pixels, drawn
    // over what is there.
    const QRegion clip = engine->systemClip();
    const QTransform toDevice = painter->deviceTransform();
    if (clip.isEmpty() || !IsWholePixelShift(toDevice) || !IsWholePixelShift(painter->worldTransform()) ||
        painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->hasClipping())
        return false;
    const QRegion inField = clip.translated(-qRound(toDevice.dx()), -qRound(toDevice.dy()));
    // A whole panel is Fusion's to paint (it is never all covered).
    if (!option->rect.contains(inField.boundingRect()) || (QRegion(option->rect) - inField).isEmpty())
        return false;
    const QPaintDevice* device = painter->device();
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (device && device->devType() == QInternal::Image) format = static_cast<const QImage*>(device)->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) return false;
    const QBrush brush = painter->brush();
    if (brush.style() != Qt::NoBrush && brush.style() != Qt::SolidPattern) return false;

    // The same field painted in the same state as before: its copy is
    // found without reading its palette.
    TPaintKey fast;
    std::memset(static_cast<void*>(&fast), 0, sizeof fast);   // padding too: the key is compared bytewise
    fast.widget = widget;
    fast.parentClass = widget->parentWidget() ? widget->parentWidget()->metaObject() : nullptr;
    fast.palette = option->palette.cacheKey();
    fast.group = option->palette.currentColorGroup();
    fast.state = uint(option->state);
    fast.width = option->rect.width();
    fast.height = option->rect.height();
    fast.lineWidth = frame->lineWidth;
    fast.midLineWidth = frame->midLineWidth;
    fast.features = uint(frame->features);
    fast.shape = frame->frameShape;
    fast.direction = option->direction;
    fast.format = format;
    const QPen pen = painter->pen();
    fast.pen = pen.color().rgba64();
    fast.penWidth = pen.widthF();
    fast.penStyle = pen.style() | (pen.capStyle() << 8) | (pen.joinStyle() << 16) | (pen.isCosmetic() << 24);
    fast.penBrushStyle = pen.brush().style();
    fast.brush = brush.color().rgba64();
    fast.brushStyle = brush.style();
    fast.hints = uint(painter->renderHints());
    fast.origin = painter->brushOrigin();
    auto known = known_.constFind(fast);
    if (known == known_.cend()) {
        const std::shared_ptr<const TPanelCopy> copy = CopyOf(fast, option, painter, widget);
        if (!copy) return false;
        if (known_.size() >= kMaxCopies) known_.clear();
        known = known_.insert(fast, copy);
    }
    const TPanelCopy& copy = **known;
    if (!(inField - copy.opaque).isEmpty()) return false;
    // Every pixel repainted is one the panel covers fully: its kept value
    // is what Fusion would paint there.
    painter->drawImage(QPoint(0, 0), copy.pixels);
    ++copied_;
    return true;
}

std::shared_ptr<const TFieldStyle::TPanelCopy> TFieldStyle::CopyOf(const TPaintKey& paint,
                                                                   const QStyleOption* option, QPainter* painter,
                                                                   const QWidget* widget) const {
    // Only solid colours are kept by their values.
    const QPen pen = painter->pen();
    if (pen.brush().style() != Qt::SolidPattern && pen.style() != Qt::NoPen) return nullptr;
    // What the panel's look depends on: the field's key with its class in
    // place of the field, and the colours of the palette's group the panel
    // is painted in (fields of the same size and colours share one copy).
    TPaintKey look = paint;
    look.widget = widget->metaObject();
    look.palette = 0;
    QByteArray key(reinterpret_cast<const char*>(&look), sizeof look);
    const QPalette::ColorGroup group = option->palette.currentColorGroup();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const QBrush& b = option->palette.brush(group, QPalette::ColorRole(role));
        if (b.style() != Qt::SolidPattern && b.style() != Qt::NoBrush) return nullptr;
        const quint64 color = b.color().rgba64();
        key.append(reinterpret_cast<const char*>(&color), sizeof color);
    }

    auto found = copies_.constFind(key);
    if (found == copies_.cend()) {
        // Paint the panel twice, over black and over white, with the
        // painter's own pen, brush and hints.
        QImage over[2];
        for (int k = 0; k < 2; ++k) {
            over[k] = QImage(option->rect.size(), QImage::Format(paint.format));
            over[k].fill(k == 0 ? Qt::black : Qt::white);
            QPainter p(&over[k]);
            p.setPen(pen);
            p.setBrush(painter->brush());
            p.setBrushOrigin(painter->brushOrigin());
            p.setBackground(painter->background());
            p.setBackgroundMode(painter->backgroundMode());
            p.setFont(painter->font());
            p.setRenderHints(painter->renderHints(), true);
            p.setRenderHints(~painter->renderHints(), false);
            QProxyStyle::drawPrimitive(PE_PanelLineEdit, option, &p, widget);
        }
        if (copies_.size() >= kMaxCopies) {
            copies_.clear();
            known_.clear();
        }
        auto copy = std::make_shared<TPanelCopy>();
        copy->opaque = SamePixels(over[0], over[1]);
        copy->pixels = std::move(over[0]);
        found = copies_.insert(key, std::move(copy));
    }
    return *found;
}

}  // namespace kelvora
