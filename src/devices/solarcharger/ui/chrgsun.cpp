#include "devices/solarcharger/ui/chrgsun.h"

#include <QMouseEvent>
#include <QWindow>

namespace kelvora {

TFormChrgSun::TFormChrgSun(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormChrgSun"));
    setWindowTitle(QStringLiteral("FormChrgSun"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // FormCanResize: never below 600 x 500.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(800, 600);
}

void TFormChrgSun::mousePressEvent(QMouseEvent* event) {
    // The window is dragged by its body with the left button; other buttons do nothing.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace kelvora
