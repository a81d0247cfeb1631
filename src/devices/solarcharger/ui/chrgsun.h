// The panel reserved for the solar charge controller "Тайрен" (TFormChrgSun):
// an empty window, shown from the main window's solar-charger button in the
// service mode. It has no controls, no register map and no data.
#pragma once

#include <QWidget>

namespace kelvora {

class TFormChrgSun : public QWidget {
    Q_OBJECT
public:
    explicit TFormChrgSun(QWidget* parent = nullptr);

    // The smallest size the window may be given.
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 500;

protected:
    void mousePressEvent(QMouseEvent* event) override;   // FormMouseDown
};

}  // namespace kelvora
