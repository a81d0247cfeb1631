#include "ui/updown.h"

#include <algorithm>

#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

TUpDown::TUpDown(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    // As large as its two arrows need beside its field, never stretched by
    // the row or the column it sits in.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setObjectName(name + QStringLiteral("Up"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(name + QStringLiteral("Down"));
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // Held down, the arrow repeats like the system's up-down.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The arrows share the up-down's own size (that of its field),
        // whatever a tool button would ask for itself.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { ClickButton(TUpDownButton::Next); });
    connect(down_, &QToolButton::clicked, this, [this] { ClickButton(TUpDownButton::Prev); });
}

int32_t TUpDown::Clamp(int64_t value) const {
    const int64_t lo = std::min(minimum_, maximum_);
    const int64_t hi = std::max(minimum_, maximum_);
    return int32_t(std::clamp(value, lo, hi));
}

void TUpDown::SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = Clamp(position_);
}

void TUpDown::SetPosition(int32_t position) { position_ = Clamp(position); }

void TUpDown::ClickButton(TUpDownButton button) {
    const int64_t delta = button == TUpDownButton::Next ? int64_t(increment_) : -int64_t(increment_);
    position_ = Clamp(int64_t(position_) + delta);
    emit Click(button);
}

// 17 x 21 pixels, or as high as a one-line field at this platform's font.
QSize TUpDown::sizeHint() const { return QSize(17, std::max(21, fontMetrics().height() + 6)); }

QSize TUpDown::minimumSizeHint() const { return sizeHint(); }

}  // namespace kelvora
