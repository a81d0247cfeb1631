// The inverter's settings file: the shared device settings file with the
// inverter's title, keys, descriptions and the descriptors of its settings
// block (0x3600, 64 registers). RS-485 and hidden settings are not in it.
#pragma once

#include "common/devicesettingsfile.h"

namespace kelvora {

const DeviceSettingsFile& Vk5170SettingsFile();

}  // namespace kelvora
