#include "ui/valuefield.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QWidget>

#include "link/registercodec.h"

namespace kelvora {

namespace {
// QLineEdit keeps two pixels on either side of its text inside the frame.
constexpr int kInnerMargin = 2;
// One more pixel either side, so that the last digit never touches the frame.
constexpr int kSlack = 2;
}  // namespace

namespace {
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
    edit->setAttribute(Qt::WA_UpdatesDisabled, true);
    edit->setText(text);
    edit->setAttribute(Qt::WA_UpdatesDisabled, false);
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    edit->update(edit->rect().marginsRemoved(QMargins(frame, frame, frame, frame)));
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
