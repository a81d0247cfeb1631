/*
 * Draws the selected item's name cut in the middle while the item itself keeps the full text.
 * ShownText measures the edit field the current style leaves through TextWidth, and paintEvent
 * puts that shortened text into the style option. The tooltip and the popup width work from the
 * unshortened names.
 */
#include "ui/portnamebox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QEvent>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kelvora {

TPortNameBox::TPortNameBox(QWidget* parent) : QComboBox(parent) {
    view()->setTextElideMode(Qt::ElideMiddle);
}

int TPortNameBox::TextWidth() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
}

QString TPortNameBox::ShownText() const {
    // The edit field can come out with a negative width in a very narrow box, so the width is held
    // at 0 or more.
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, std::max(0, TextWidth()));
}

bool TPortNameBox::event(QEvent* event) {
    // The hint is the whole name of the port shown, whatever chose it.
    if (event->type() == QEvent::ToolTip) setToolTip(currentIndex() >= 0 ? currentText() : QString());
    return QComboBox::event(event);
}

void TPortNameBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // Only the option's copy of the text is replaced, so currentText() still returns the whole
    // name.
    opt.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void TPortNameBox::showPopup() {
    // The list as wide as its longest name, within the screen.
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    // With a widest name of 300 pixels and a frame of 1, the list asks for 300 + 2 + 24 = 326
    // pixels. The screen limits that, but the box's own width remains the lower bound.
    int wanted = widest + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 24;
    if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
    view()->setMinimumWidth(std::max(wanted, width()));
    QComboBox::showPopup();
}

}  // namespace kelvora
