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
#include <memory>

#include <QHash>
#include <QImage>
#include <QProxyStyle>
#include <QRegion>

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
    bool DrawPanelCopy(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    mutable QHash<QByteArray, std::shared_ptr<const TPanelCopy>> copies_;
    mutable uint64_t copied_ = 0;
};

}  // namespace kelvora
