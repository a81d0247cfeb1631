/*
 * Finds the monitor a window is on and fits other windows into its work area. Both placement
 * functions get that area from GetWindowMonitorRect and change nothing when it fails.
 * LeastClientSize is plain arithmetic on rectangles the caller supplies.
 */
#include "ui/dialogplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "common/textformat.h"

namespace kelvora {

bool GetWindowMonitorRect(const QWidget* window, unsigned flags, QRect& rect) {
    if (!window || !(flags & (kMonitorWhole | kMonitorWorkArea))) return false;
    const QWidget* top = window->window();
    // The frame's centre decides for a window that spans two monitors; screenAt gives null when
    // that point is off every screen.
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

void PlaceOnOwnerScreen(QWidget* window, const QWidget* owner) {
    if (!window || !owner || window == owner) return;
    QRect area;
    if (!GetWindowMonitorRect(owner, kMonitorWorkArea, area)) return;
    // The frame the window manager adds: known once the window was shown,
    // before that a title bar and thin borders are allowed for.
    QSize frame = window->frameGeometry().size() - window->size();
    if (!window->testAttribute(Qt::WA_WState_Created) || frame.isEmpty())
        frame = QSize(8, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QSize room = (area.size() - frame).expandedTo(QSize(0, 0));
    // The minimum size is applied last, so it wins over the room available.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    QPoint corner = window->pos();
    // The move() below sets WA_Moved, so a later call keeps the position instead of centring
    // again.
    if (!window->testAttribute(Qt::WA_Moved)) {
        const QRect over = owner->window()->frameGeometry();
        corner = over.center() - QPoint(size.width() / 2, (size.height() + frame.height()) / 2);
    }
    corner = KeepInsideArea(corner, size + frame, area);
    // Left and top are clamped last: a window still too large runs over the right or bottom edge.
    corner.setX(std::max(corner.x(), area.left()));
    corner.setY(std::max(corner.y(), area.top()));
    window->move(corner);
}

QSize LeastClientSize(QSize part, const QRect& monitor, const QRect& workArea) {
    const int taskBar = workArea == monitor ? kTaskBarAllowance : 0;
    // With monitor and work area both 1080 high, a part of 1100 gives min(1100, 1040) - 30 = 1010.
    const int high = std::min(part.height(), workArea.height() - taskBar) - kTitleBarAllowance;
    return QSize(std::max(0, std::min(part.width(), workArea.width())), std::max(0, high));
}

}  // namespace kelvora
