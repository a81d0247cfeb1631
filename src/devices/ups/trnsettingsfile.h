// The UPS's settings file: the shared device settings file with the UPS's
// title, the keys, descriptions and descriptors of its 152 settings
// registers (0x3800 to 0x3897). Every register has its line, so every file
// is the title and 152 lines of the same length, whatever the values.
// A value that the register's word cannot hold (below 0 or above 65535 for
// an unsigned word, outside -32768..32767 for a signed one) refuses the
// whole file.
#pragma once

#include "common/devicesettingsfile.h"

namespace kelvora {

const DeviceSettingsFile& TrnSettingsFile();

}  // namespace kelvora
