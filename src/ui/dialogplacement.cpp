#include "ui/dialogplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "common/textformat.h"

namespace kelvora {

bool GetWindowMonitorRect(const QWidget* window, unsigned flags, QRect& rect) {
    if (!window || !(flags & (kMonitorWhole | kMonitorWorkArea))) return false;
    const QWidget* top = window->window();
    QScreen* screen = QGuiApplication::screenAt(top->frameGeometry().center());
    if (!screen) screen = top->screen();
    if (!screen) return false;
    rect = (flags & kMonitorWhole) ? screen->geometry() : screen->availableGeometry();
    return true;
}

QPoint PlaceInWorkArea(const QWidget* owner, QPoint corner, QSize size) {
    QRect area;
    if (!GetWindowMonitorRect(owner, kMonitorWorkArea, area)) return corner;
    return KeepInsideArea(corner, size, area);
}

}  // namespace kelvora
