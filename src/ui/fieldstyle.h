// The program's widget style: Fusion, with the panels of line edits painted
// from a copy when only their inside is repainted.
//
// A value field's new text repaints the inside of its frame (see
// ShowValueText). Fusion draws the whole panel for it every time: the
// antialiased rounded frame, its inner lines and shadow, and the base
// colour, all clipped to that inside at the end. Inside the frame the
// panel's pixels do not depend on what lies under the field: Fusion covers
// them with the base colour before it draws the lines over it. The style
// keeps those pixels, as Fusion painted them, for each look of a panel
// (size, state, palette and pen), and copies them into a repaint that lies
// within them; any other repaint is Fusion's own. The pixels kept are
// those that came out the same when the panel was painted once over black
// and once over white: a panel whose inside is not fully covered (no frame,
// a see-through base) keeps nothing and is always painted by Fusion.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include <QHash>
#include <QImage>
#include <QProxyStyle>
#include <QRegion>

class QStyleOptionFrame;

namespace kelvora {

class TFieldStyle : public QProxyStyle {
public:
    // Takes the style it paints with (Fusion in the program).
    explicit TFieldStyle(QStyle* base);
    ~TFieldStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Panels painted from a kept copy so far (the tests' look inside).
    uint64_t CopiedPanels() const { return copied_; }

private:
    struct TPanelCopy {
        QImage pixels;      // the panel painted over black
        QRegion opaque;     // the pixels that do not depend on what lies under it
    };
    // A field as it is painted: the widget, its palette (by its cache key)
    // and state, its size and frame, and the painter's pen, brush and hints.
    // A copy's own key is the same with the widget's class in place of the
    // widget and no palette key, followed by the palette's colours.
    struct TPaintKey {
        const void* widget;
        const void* parentClass;
        qint64 palette;
        int group;
        uint state;
        int width, height, lineWidth, midLineWidth;
        uint features;
        int shape, direction, format;
        quint64 pen;
        double penWidth;
        uint penStyle;
        int penBrushStyle;
        quint64 brush;
        int brushStyle;
        uint hints;
        QPoint origin;
        friend bool operator==(const TPaintKey& a, const TPaintKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
        friend size_t qHash(const TPaintKey& key, size_t seed = 0) { return qHashBits(&key, sizeof key, seed); }
    };
    bool DrawPanelCopy(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    std::shared_ptr<const TPanelCopy> CopyOf(const TPaintKey& paint, const QStyleOption* option, QPainter* painter,
                                             const QWidget* widget) const;

    // Copies by what the panel's look depends on (the palette by its
    // colours: fields of one size and colours share a copy), and by field.
    mutable QHash<QByteArray, std::shared_ptr<const TPanelCopy>> copies_;
    mutable QHash<TPaintKey, std::shared_ptr<const TPanelCopy>> known_;
    mutable uint64_t copied_ = 0;
};

}  // namespace kelvora
