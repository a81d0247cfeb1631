// The named colours of the panels (lamps, table marks, value edits), with
// the values the system gives them.
#pragma once

#include <QColor>

namespace kelvora {

inline constexpr QRgb clBlack = qRgb(0x00, 0x00, 0x00);
inline constexpr QRgb clMaroon = qRgb(0x80, 0x00, 0x00);
inline constexpr QRgb clGreen = qRgb(0x00, 0x80, 0x00);
inline constexpr QRgb clSilver = qRgb(0xC0, 0xC0, 0xC0);
inline constexpr QRgb clRed = qRgb(0xFF, 0x00, 0x00);
inline constexpr QRgb clLime = qRgb(0x00, 0xFF, 0x00);
inline constexpr QRgb clYellow = qRgb(0xFF, 0xFF, 0x00);
inline constexpr QRgb clWhite = qRgb(0xFF, 0xFF, 0xFF);
inline constexpr QRgb clMoneyGreen = qRgb(0xC0, 0xDC, 0xC0);
// System colours at their usual values: the background of value edits and
// the light face of 3-D elements (the hover row of the register tables).
inline constexpr QRgb clWindow = qRgb(0xFF, 0xFF, 0xFF);
inline constexpr QRgb cl3DLight = qRgb(0xE3, 0xE3, 0xE3);

}  // namespace kelvora
