// The combo box of serial port names. A port's name is often a long path
// (a USB adapter by its id, a pseudo-terminal in a test folder): the box
// shows it whole where it fits and otherwise cut in the middle, so that both
// its beginning and its end stay readable, with the whole name as its hint;
// the drop-down list is as wide as its longest name.
#pragma once

#include <QComboBox>

namespace kelvora {

class TPortNameBox : public QComboBox {
public:
    explicit TPortNameBox(QWidget* parent = nullptr);

    // The text the box shows for the current item (cut in the middle when
    // it does not fit).
    QString ShownText() const;

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int TextWidth() const;
};

}  // namespace kelvora
