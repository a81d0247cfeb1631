/*
 * Builds a row of sunken labels inside a status bar and reads or writes their texts by index. The
 * labels are children of the bar, which deletes them; panels_ only points to them, in the order of
 * the widths.
 */
#include "ui/statuspanels.h"

#include <algorithm>

#include <QLabel>

namespace kelvora {

TPanelStatusBar::TPanelStatusBar(const QString& name, const std::vector<int>& widths, QWidget* parent)
    : QStatusBar(parent) {
    setObjectName(name);
    setSizeGripEnabled(false);
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(name + QStringLiteral("Panel") + QString::number(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Plain text shows a message containing markup characters literally.
        label->setTextFormat(Qt::PlainText);
        // The last panel reaches to the bar's right end.
        const bool last = i + 1 == widths.size();
        if (last)
            label->setMinimumWidth(widths[i]);
        else
            label->setFixedWidth(widths[i]);
        addWidget(label, last ? 1 : 0);
        panels_.push_back(label);
    }
}

// A negative count becomes 0 panels; cast to size_t unclamped, -1 would ask for a huge vector.
TPanelStatusBar::TPanelStatusBar(const QString& name, int count, int width, QWidget* parent)
    : TPanelStatusBar(name, std::vector<int>(size_t(std::max(count, 0)), width), parent) {}

// The range check for SetPanelText and PanelText lives here: both rely on nullptr for a bad index.
QLabel* TPanelStatusBar::Panel(int panel) const {
    return panel >= 0 && panel < PanelCount() ? panels_[size_t(panel)] : nullptr;
}

void TPanelStatusBar::SetPanelText(int panel, const QString& text) {
    if (QLabel* label = Panel(panel)) label->setText(text);
}

QString TPanelStatusBar::PanelText(int panel) const {
    const QLabel* label = Panel(panel);
    return label ? label->text() : QString();
}

}  // namespace kelvora
