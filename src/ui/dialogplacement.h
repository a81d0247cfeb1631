// Monitor of a window and placement of small dialogs near the mouse pointer.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kelvora {

// Flags of GetWindowMonitorRect.
enum : unsigned {
    kMonitorWhole = 1,      // the whole monitor
    kMonitorWorkArea = 2,   // its work area (without panels and docks)
};

// The monitor nearest to window: with bit 0 of flags its whole area, else
// with bit 1 its work area, in global coordinates. False, with rect
// untouched, when there is no window, no monitor or neither bit is set.
bool GetWindowMonitorRect(const QWidget* window, unsigned flags, QRect& rect);

// Where a dialog of the given size opens for the panel owner: at corner (the
// mouse pointer), pulled left and up into the work area of the owner's
// monitor when it would pass its right or bottom edge; corner as it is when
// the work area cannot be had.
QPoint PlaceInWorkArea(const QWidget* owner, QPoint corner, QSize size);

// Places a window that opens for owner (the main window, a panel) on the
// monitor that holds the owner, inside its work area: a window that has
// not been placed yet opens centred over the owner, one that was shown
// before keeps its place as far as the work area allows; a window larger
// than the work area is made smaller, down to its least size (its pages
// scroll). Nothing when there is no owner or the work area cannot be had.
void PlaceOnOwnerScreen(QWidget* window, const QWidget* owner);

// The least client size of a window drawn `part` large on the original
// platform (its title bar included), within a monitor's work area: a title
// bar of kTitleBarAllowance less in each case. A work area that is the whole
// monitor tells nothing of a task bar that hides itself: the window then
// leaves kTaskBarAllowance at the bottom free too.
inline constexpr int kTitleBarAllowance = 30;
inline constexpr int kTaskBarAllowance = 40;
QSize LeastClientSize(QSize part, const QRect& monitor, const QRect& workArea);

}  // namespace kelvora
