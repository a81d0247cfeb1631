// The up-down of a numeric settings field: two arrow buttons over a range
// (minimum, maximum), a step (increment) and a position. A click on an arrow
// first moves the position one increment up or down, kept within the range,
// and then reports the click: the handler reads the new position. A click at
// the end of the range leaves the position where it is (and is reported).
#pragma once

#include <cstdint>

#include <QWidget>

class QToolButton;

namespace kelvora {

enum class TUpDownButton : uint8_t {
    Next,  // the upper arrow: position + increment
    Prev,  // the lower arrow: position - increment
};

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(const QString& name, QWidget* parent = nullptr);

    int32_t Minimum() const { return minimum_; }
    int32_t Maximum() const { return maximum_; }
    int32_t Increment() const { return increment_; }
    int32_t Position() const { return position_; }

    // The position is always kept within the range: a new range or position
    // outside it is clamped to its nearer end.
    void SetRange(int32_t minimum, int32_t maximum);
    void SetMinimum(int32_t minimum) { SetRange(minimum, maximum_); }
    void SetMaximum(int32_t maximum) { SetRange(minimum_, maximum); }
    void SetIncrement(int32_t increment) { increment_ = increment; }
    void SetPosition(int32_t position);

    // A click on an arrow, as the user's: move, then report.
    void ClickButton(TUpDownButton button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // After the position moved (or stayed at the end of the range).
    void Click(kelvora::TUpDownButton button);

private:
    int32_t Clamp(int64_t value) const;

    QToolButton* up_;
    QToolButton* down_;
    int32_t minimum_ = 0;
    int32_t maximum_ = 100;
    int32_t increment_ = 1;
    int32_t position_ = 0;
};

}  // namespace kelvora
