/*
 * Builds the two groups of the sheet and keeps the edited mask and limit behind them. The members
 * hold the truth and the widgets only mirror them: Show fills both without a signal, while a
 * user's click or choice changes the member first and then emits the whole pair.
 */
#include "ui/loggingsheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "link/devicevocabulary.h"

namespace kelvora {

TLoggingSheet::TLoggingSheet(std::span<const TLogBoxDef> boxes, int columns, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* gbLoggingEnable = new QGroupBox(QStringLiteral("Разрешение логгинга"), this);
    gbLoggingEnable->setObjectName(QStringLiteral("gbLoggingEnable"));
    auto* grid = new QGridLayout(gbLoggingEnable);
    const int count = int(boxes.size());
    // Rounded up, and boxes fill column by column: 7 boxes in 3 columns give (7 + 2) / 3 = 3 rows,
    // so box 4 lands in row 1, column 1. With no boxes rows is 0, but the loop that divides by it
    // does not run.
    const int rows = (count + std::max(columns, 1) - 1) / std::max(columns, 1);
    for (int k = 0; k < count; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(boxes[size_t(k)].caption), gbLoggingEnable);
        box->setObjectName(QString::fromLatin1(boxes[size_t(k)].name));
        grid->addWidget(box, k % rows, k / rows);
        boxes_.push_back(box);
        // clicked, unlike toggled, does not fire on setChecked.
        connect(box, &QCheckBox::clicked, this, [this, k] { BoxClick(k); });
    }
    grid->setColumnStretch(grid->columnCount(), 1);
    column->addWidget(gbLoggingEnable);

    auto* gbLoggingFile = new QGroupBox(QStringLiteral("Файл логгинга"), this);
    gbLoggingFile->setObjectName(QStringLiteral("gbLoggingFile"));
    auto* row = new QHBoxLayout(gbLoggingFile);
    auto* label = new QLabel(QStringLiteral("Ограничение, число записей"), gbLoggingFile);
    label->setObjectName(QStringLiteral("labLoggingFileSizeLim"));
    limitBox_ = new QComboBox(gbLoggingFile);
    limitBox_->setObjectName(QStringLiteral("cbLoggingFileSizeLim"));
    for (int k = 0; k < kLogLimitCount; ++k) limitBox_->addItem(LogLimitText(k));
    limitBox_->setCurrentIndex(0);
    row->addWidget(label);
    row->addWidget(limitBox_);
    row->addStretch(1);
    column->addWidget(gbLoggingFile);
    column->addStretch(1);
    // Connected only after the list is filled, since adding items and setting the index would
    // already report a change.
    connect(limitBox_, &QComboBox::currentIndexChanged, this, &TLoggingSheet::LimitChange);
}

void TLoggingSheet::Show(uint32_t mask, uint32_t limit) {
    mask_ = mask;
    limit_ = limit;
    ShowBoxes();
    // Unblocked, the index change would run LimitChange and replace a limit the list does not
    // offer with the item's value.
    const QSignalBlocker block(limitBox_);
    limitBox_->setCurrentIndex(LogLimitItem(limit));
}

void TLoggingSheet::ShowBoxes() {
    for (size_t k = 0; k < boxes_.size(); ++k) {
        const QSignalBlocker block(boxes_[k]);
        boxes_[k]->setChecked((mask_ >> k) & 1u);
    }
}

void TLoggingSheet::BoxClick(int channel) {
    // Flips one bit: mask 0b0101 and channel 1 give 0b0111. Bits beyond the last box stay as Show
    // received them.
    mask_ ^= 1u << channel;
    ShowBoxes();
    emit Edited(mask_, limit_);
}

void TLoggingSheet::LimitChange(int index) {
    // A combo box reports -1 when it has no current item.
    if (index < 0 || index >= kLogLimitCount) return;
    limit_ = LogLimitValue(index);
    emit Edited(mask_, limit_);
}

}  // namespace kelvora
