// The inverter's second form (TFormDcacBoxOrv): a bare frame kept beside the
// panel, built once at start-up and never shown. It has the panel's tool bar
// (the same sixteen buttons) and a table page with an empty three-column
// grid. Showing the table is the only thing its buttons do; it reaches no
// device.
#pragma once

#include <QWidget>

#include "ui/devicepanel.h"

namespace kelvora {

class TFormDcacBoxOrv : public TDevicePanel {
    Q_OBJECT
public:
    explicit TFormDcacBoxOrv(QWidget* parent = nullptr);
    ~TFormDcacBoxOrv() override;

    // No device stands behind the form.
    bool Unavailable() const override { return true; }

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override { return {}; }

    // The form is not dragged by its body and lays out nothing itself.
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kelvora
