// The program's image library: the 24 x 24 pictures of the link and
// settings-source indicators, drawn for the program and kept in its
// resources. Each picture is loaded once, on first use, and kept.
//
// Names: "24_24_MODBUS_GREY" (port closed), "24_24_MODBUS_RED" (no link),
// "24_24_MODBUS_GREEN" (link), "24_24_RADIATION" and "24_24_NEW_3".
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kelvora {

// The names of the pictures.
inline constexpr char kModbusGreyPicture[] = "24_24_MODBUS_GREY";
inline constexpr char kModbusRedPicture[] = "24_24_MODBUS_RED";
inline constexpr char kModbusGreenPicture[] = "24_24_MODBUS_GREEN";
inline constexpr char kSettingsFromDevicePicture[] = "24_24_RADIATION";
inline constexpr char kSettingsFromFilePicture[] = "24_24_NEW_3";

// The picture of that name; a null pixmap for a name the library does not
// hold. Main thread only.
QPixmap ImageByName(const QString& name);
// Every name the library holds.
QStringList ImageNames();

}  // namespace kelvora
