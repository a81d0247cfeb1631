#include "ui/valuefield.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QWidget>

#include "link/registercodec.h"
#include "ui/fieldstyle.h"

namespace kelvora {

namespace {
// QLineEdit keeps two pixels on either side of its text inside the frame.
constexpr int kInnerMargin = 2;
// One more pixel either side, so that the last digit never touches the frame.
constexpr int kSlack = 2;
}  // namespace

namespace {
// The inside of a field's frame (the whole field without one).
QRect FrameInside(const QLineEdit* edit) {
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    return edit->rect().marginsRemoved(QMargins(frame, frame, frame, frame));
}

// The inside of a field's frame less its four corner pixels.
QRegion InsideLessCorners(const QRect& inside) {
    QRegion area(inside.adjusted(1, 0, -1, 0));
    area += inside.adjusted(0, 1, 0, -1);
    return area;
}

constexpr uint64_t kEveryGroup = uint64_t(1) << 62;
}  // namespace

bool TFieldColorMemo::Holds(const QWidget* field, uint64_t colors) const {
    const auto found = colors_.constFind(field);
    if (found == colors_.cend()) return false;
    return found.value() == (colors | kEveryGroup) || (found.value() == colors && field->isEnabled());
}

void TFieldColorMemo::Remember(QWidget* field, uint64_t colors, bool everyGroup) {
    if (everyGroup) colors |= kEveryGroup;
    auto found = colors_.find(field);
    if (found != colors_.end()) {
        found.value() = colors;
        return;
    }
    colors_.insert(field, colors);
    QObject::connect(field, &QObject::destroyed, context_.get(), [this, field] { colors_.remove(field); });
}

QRegion TextArea(const QLineEdit* edit) {
    const QRect inside = FrameInside(edit);
    QRegion area(inside);
    // The line edit centres its line of text between the top and bottom
    // of its text margins, one font height tall. When that leaves two
    // pixels above and below it, no glyph reaches the inside's top or
    // bottom row, and the four corner pixels there (where the frame's
    // rounded corners blend into what lies under the field) never change
    // with the text.
    const Qt::Alignment vertical = edit->alignment() & Qt::AlignVertical_Mask;
    const QRect lines = inside.marginsRemoved(edit->textMargins());
    const bool framed = inside != edit->rect();
    if (framed && (vertical == 0 || vertical == Qt::AlignVCenter) && lines.top() >= inside.top() &&
        lines.bottom() <= inside.bottom() && lines.height() >= edit->fontMetrics().height() + 4) {
        area = InsideLessCorners(inside);
    }
    return area;
}

namespace {

// Paints a read-only value field without what lies under it.
//
// Qt paints a window's widgets from the back: under a field, the window's
// background, the tab page's panel and the group box's tinted frame are
// painted first, each whole, for every repaint of the field's text. An
// opaque widget is painted alone. The program's style covers a field's
// inside with its base colour; only the field's rim (its rounded frame and
// the pixels inside the frame's corners) blends into what lies under it.
// So the field is painted as opaque, and puts the pixels that lie under its
// rim back itself before it paints: they are read from the window's
// backing store the first time the field is painted whole over what lies
// under it, and read again after anything under it may have changed (the
// field or a widget it lies in moved or was resized, a colour, style, font,
// direction or state changed, the window was activated). A field that
// another widget of its window lies under is left to Qt.
class TOpaqueField : public QObject {
public:
    explicit TOpaqueField(QLineEdit* field);
    ~TOpaqueField() override;

    // A read-only framed field on a window painted through a raster backing
    // store at one device pixel per pixel, whose inside the program's
    // style covers whole in every colour group, and with no other widget
    // under it.
    static bool Usable(const QLineEdit* field) {
        if (!field->hasFrame() || !field->isReadOnly() || !dynamic_cast<const TFieldStyle*>(field->style()) ||
            field->devicePixelRatio() != 1.0)
            return false;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QBrush& base = field->palette().brush(group, QPalette::Base);
            if (base.style() != Qt::SolidPattern || base.color().alpha() != 255) return false;
        }
        // No earlier sibling of the field or of a widget it lies in
        // overlaps it.
        for (const QWidget* w = field; !w->isWindow(); w = w->parentWidget()) {
            const QWidget* parent = w->parentWidget();
            if (!parent) return false;
            const QRect area(field->mapTo(parent, QPoint(0, 0)), field->size());
            for (const QObject* child : parent->children()) {
                if (child == w) break;
                const auto* sibling = qobject_cast<const QWidget*>(child);
                if (sibling && !sibling->isWindow() && sibling->isVisible() && sibling->geometry().intersects(area))
                    return false;
            }
        }
        return true;
    }

    // What lies under the field may have changed.
    void ForgetIfHeld() {
        if (held_) Forget();
    }

    // The events after which what lies under a field (or the field's own
    // look) may have changed, when they reach it or a widget it lies in.
    static bool Unsettles(QEvent::Type type) {
        switch (type) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::EnabledChange:
        case QEvent::ReadOnlyChange:
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
        case QEvent::ZOrderChange:
            return true;
        default:
            return false;
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) Paint(static_cast<QPaintEvent*>(event)->region());
        else if (Unsettles(event->type())) ForgetIfHeld();
        return false;
    }

private:
    // Back to Qt's own way until the next whole paint reads the rim again.
    void Forget() {
        held_ = false;
        field_->setAttribute(Qt::WA_OpaquePaintEvent, false);
        field_->update();
    }

    // The field's rim: all of it but the inside of its frame less the
    // inside's corner pixels.
    QRect Inside() const { return FrameInside(field_); }
    QRegion Rim() const { return QRegion(field_->rect()) - InsideLessCorners(Inside()); }

    void Paint(const QRegion& region) {
        if (held_) {
            // Put back what lies under the rim, then the field paints over it.
            const QRegion under = region & rim_;
            if (under.isEmpty()) return;
            QPainter painter(field_);
            painter.setClipRegion(under);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const TBand& band : bands_)
                if (under.intersects(band.area)) painter.drawImage(band.area.topLeft(), band.pixels);
            return;
        }
        // Painted over what lies under it: read the rim from the backing
        // store, before the field paints there.
        if (!Usable(field_)) return;
        const QRegion rim = Rim();
        if (!(rim - region).isEmpty()) return;
        QBackingStore* store = field_->window()->backingStore();
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image || field_->window()->devicePixelRatio() != 1.0) return;
        const auto* image = static_cast<const QImage*>(device);
        const QRect area(field_->mapTo(field_->window(), QPoint(0, 0)), field_->size());
        if (!image->rect().contains(area) || Inside().width() < 3 || Inside().height() < 3) return;
        // Kept: the bands around the inside of the frame less one pixel, in
        // which the rim lies (rows above and below it, columns beside it).
        const QRect outer = field_->rect();
        const QRect inner = Inside().adjusted(1, 1, -1, -1);
        const QRect areas[4] = {QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
                                QRect(QPoint(outer.left(), inner.bottom() + 1), outer.bottomRight()),
                                QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
                                QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom()))};
        for (int k = 0; k < 4; ++k) {
            bands_[k].area = areas[k];
            bands_[k].pixels =
                image->copy(areas[k].translated(area.topLeft())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        rim_ = rim;
        held_ = true;
        field_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

    QLineEdit* const field_;
    QList<QPointer<QWidget>> ancestors_;
    bool held_ = false;
    // The window's pixels around the field's inside, before it painted.
    struct TBand {
        QRect area;
        QImage pixels;
    };
    TBand bands_[4];
    QRegion rim_;
};

// Watches the widgets value fields lie in, for all of them at once: one
// filter on a group box, however many fields it holds.
class TUnderWatch : public QObject {
public:
    static TUnderWatch& Instance() {
        // Kept for as long as the program runs, as the panels are.
        static TUnderWatch* const watch = new TUnderWatch;
        return *watch;
    }
    void Add(QWidget* widget, TOpaqueField* field) {
        auto found = fields_.find(widget);
        if (found == fields_.end()) {
            widget->installEventFilter(this);
            connect(widget, &QObject::destroyed, this, [this, widget] { fields_.remove(widget); });
            found = fields_.insert(widget, {});
        }
        found.value().push_back(field);
    }
    void Remove(QWidget* widget, TOpaqueField* field) {
        auto found = fields_.find(widget);
        if (found != fields_.end()) found.value().removeOne(field);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!TOpaqueField::Unsettles(event->type())) return false;
        const auto found = fields_.constFind(watched);
        if (found != fields_.cend())
            for (TOpaqueField* field : found.value()) field->ForgetIfHeld();
        return false;
    }

private:
    QHash<QObject*, QList<TOpaqueField*>> fields_;
};

TOpaqueField::TOpaqueField(QLineEdit* field) : QObject(field), field_(field) {
    field->installEventFilter(this);
    for (QWidget* w = field; !w->isWindow() && w->parentWidget();) {
        w = w->parentWidget();
        TUnderWatch::Instance().Add(w, this);
        ancestors_.push_back(w);
    }
    Forget();
}

TOpaqueField::~TOpaqueField() {
    // The widgets the field lies in outlive it (their children go after
    // them) or are being destroyed with it.
    for (QWidget* w : ancestors_) TUnderWatch::Instance().Remove(w, this);
}

}  // namespace

void ShowValueText(QLineEdit* edit, const QString& text) {
    if (edit->text() == text) return;
    if (!edit->isVisible() || !edit->updatesEnabled()) {
        edit->setText(text);
        return;
    }
    // A new text changes only the pixels inside the field's frame, where
    // the line edit draws and clips its text: that is all it repaints. Its
    // own update would take the whole field, and its rounded frame, and
    // the group box and page under the frame's corners with it.
    if (!edit->property("paintedOpaque").toBool() && TOpaqueField::Usable(edit)) {
        edit->setProperty("paintedOpaque", true);
        new TOpaqueField(edit);
    }
    edit->setAttribute(Qt::WA_UpdatesDisabled, true);
    edit->setText(text);
    edit->setAttribute(Qt::WA_UpdatesDisabled, false);
    edit->update(TextArea(edit));
}

void ShowHint(QWidget* widget, const QString& hint) {
    if (widget->toolTip() != hint) widget->setToolTip(hint);
}

namespace {
// Holds back the repaint a widget asks for at once (QWidget::repaint sends
// its window an update request): the region stays marked, and a posted
// request paints it with the window's other changes.
class TRepaintHold : public QObject {
public:
    bool held = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return false;
        held = true;
        return true;
    }
};
}  // namespace

void ShowGaugeValue(QProgressBar* gauge, int value) {
    if (gauge->value() == value) return;
    // Kept for as long as the program runs, as the gauges are.
    static TRepaintHold* const hold = new TRepaintHold;
    QWidget* window = gauge->window();
    window->installEventFilter(hold);
    gauge->setValue(value);
    window->removeEventFilter(hold);
    if (!hold->held) return;
    hold->held = false;
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

int ValueFieldWidth(const QLineEdit* edit, const QString& text) {
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    const QMargins margins = edit->textMargins();
    return QFontMetrics(edit->font()).horizontalAdvance(text) + 2 * (frame + kInnerMargin) + margins.left() +
           margins.right() + kSlack;
}

void FitValueField(QLineEdit* edit, const QString& widest) {
    edit->setProperty("widestValue", widest);
    edit->setMinimumWidth(std::max(edit->minimumWidth(), ValueFieldWidth(edit, widest)));
}

void FitValueField(QLineEdit* edit, const QStringList& texts) {
    const QFontMetrics fm(edit->font());
    QString widest;
    for (const QString& text : texts)
        if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest)) widest = text;
    FitValueField(edit, widest);
}

QString WidestRegisterText(const TRegisterDescriptor& row) {
    // Every digit is as wide as the others in the fonts used: the longest
    // number is the widest.
    switch (row.valueType) {
    case kTypeS16:
        return SignedScaledText(std::numeric_limits<int16_t>::min(), row.decimals);
    case kTypeU32:
        return UnsignedScaledText(std::numeric_limits<uint32_t>::max(), row.decimals);
    case kTypeS32:
        return SignedScaledText(std::numeric_limits<int32_t>::min(), row.decimals);
    default:
        return UnsignedScaledText(std::numeric_limits<uint16_t>::max(), row.decimals);
    }
}

}  // namespace kelvora
