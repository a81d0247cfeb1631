/*
 * Builds the description of the charger's settings file once, on the first call, from the text
 * tables and the settings block's register descriptors; later calls return the same object.
 */
#include "devices/charger/ferrantsettingsfile.h"

#include "devices/charger/ferrant.h"

namespace kelvora {

const DeviceSettingsFile& FerrantSettingsFile() {
    static const DeviceSettingsFile file = [] {
        TDeviceSettingsLayout layout;
        layout.title = FerrantSettingsTitle();
        for (const QString& key : FerrantSettingsKeys()) layout.keys << key;
        for (const QString& text : FerrantSettingsDescriptions()) layout.descriptions << text;
        // The span refers to the descriptor table without copying it.
        layout.rows = std::span<const TRegisterDescriptor>(FerrantRegisterDescriptors[kFerrantSettings],
                                                           kFerrantSettingsCount);
        return DeviceSettingsFile(std::move(layout));
    }();
    return file;
}

}  // namespace kelvora
