/*
 * Builds the inverter's settings file on the first call from its title, keys, descriptions and
 * register rows; later calls return the same object.
 */
#include "devices/inverter/vk5170settingsfile.h"

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170texts.h"

namespace kelvora {

const DeviceSettingsFile& Vk5170SettingsFile() {
    static const DeviceSettingsFile file = [] {
        TDeviceSettingsLayout layout;
        layout.title = QString::fromUtf8(Vk5170SettingsTitle);
        for (const char* key : Vk5170SettingsKeys) layout.keys << QString::fromUtf8(key);
        for (const char* text : Vk5170SettingsDescriptions) layout.descriptions << QString::fromUtf8(text);
        // The descriptor table must hold at least 64 rows: first() on a shorter span is undefined.
        layout.rows = Vk5170RegisterDescriptors[kVk5170Config].first(kVk5170ConfigCount);
        return DeviceSettingsFile(std::move(layout));
    }();
    return file;
}

}  // namespace kelvora
