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
    // A field as it was last painted: the widget, its palette (by its key)
    // and state, and the painter's pen, brush and hints.
    struct TFastKey {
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
        quint64 brush;
        int brushStyle;
        uint hints;
        QPoint origin;
        friend bool operator==(const TFastKey& a, const TFastKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
        friend size_t qHash(const TFastKey& key, size_t seed = 0) { return qHashBits(&key, sizeof key, seed); }
    };
    bool DrawPanelCopy(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    std::shared_ptr<const TPanelCopy> CopyOf(const QStyleOption* option, const QStyleOptionFrame* frame,
                                             QPainter* painter, const QWidget* widget, QImage::Format format) const;

    // Copies by what the panel's look depends on (the palette by its
    // colours: fields of one size and colours share a copy), and by field.
    mutable QHash<QByteArray, std::shared_ptr<const TPanelCopy>> copies_;
    mutable QHash<TFastKey, std::shared_ptr<const TPanelCopy>> known_;
    mutable uint64_t copied_ = 0;
};

}  // namespace kelvora
