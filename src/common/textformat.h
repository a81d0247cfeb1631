// Duration and hexadecimal texts of the panels, and the placement of a small
// dialog inside a monitor's work area. No widgets: the monitor query itself
// is GetWindowMonitorRect in shell/compilui.h.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace kelvora {

// A time span in days (a date-time value: minutes / 1440.0, seconds /
// 86400.0) as "dd.hh:nn": whole days, hours within the day, minutes within
// the hour, each at least two digits. 1.5 gives "01.12:00".
QString FormatDurationDHM(double days);

// A time span in days as "nn.ss": minutes within the hour and seconds within
// the minute; hours and days are not shown. 75 s gives "01.15".
QString FormatDurationMS(double days);

// "0x" and the value in upper-case hexadecimal, at least two digits: 10 gives
// "0x0A", 300 "0x12C".
QString ByteToHexText(uint16_t value);

// Top-left corner of a window of the given size opened at corner: moved left
// or up just as far as needed so that it does not pass the right or bottom
// edge of area. The left and top edges are not looked at.
QPoint KeepInsideArea(QPoint corner, QSize size, const QRect& area);

}  // namespace kelvora
