/*
 * Describes the UPS's settings file once, on the first call, and returns that same object to every
 * later caller. Keys, descriptions and descriptor rows are three parallel lists, all in register
 * order from 0 to 151.
 */
#include "devices/ups/trnsettingsfile.h"

#include "devices/ups/trn.h"
#include "devices/ups/trntexts.h"

namespace kelvora {

const DeviceSettingsFile& TrnSettingsFile() {
    static const DeviceSettingsFile file = [] {
        TDeviceSettingsLayout layout;
        layout.title = TrnSettingsTitle();
        for (const QString& key : TrnSettingsKeys()) layout.keys << key;
        for (const QString& text : TrnSettingsDescriptions()) layout.descriptions << text;
        layout.rows = std::span<const TRegisterDescriptor>(TrnSdsDescriptors.data(), TrnSdsDescriptors.size());
        layout.refuseOutOfRange = true;
        return DeviceSettingsFile(std::move(layout));
    }();
    return file;
}

}  // namespace kelvora
