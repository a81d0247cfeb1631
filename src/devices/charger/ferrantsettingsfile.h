// The charger's settings file: the shared device settings file with the
// charger's title, keys, descriptions and the descriptors of its settings
// block (0x2800, 256 registers).
#pragma once

#include "common/devicesettingsfile.h"

namespace kelvora {

const DeviceSettingsFile& FerrantSettingsFile();

}  // namespace kelvora
