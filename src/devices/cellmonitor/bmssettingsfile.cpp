/*
 * Describes the settings file once, on first use, and converts between the three register blocks
 * and the single 99-word image. Descriptor rows, keys, descriptions and image words share one
 * index, so the block order mode, settings, protections must be the same everywhere.
 */
#include "devices/cellmonitor/bmssettingsfile.h"

#include <algorithm>
#include <vector>

#include "devices/cellmonitor/bmstexts.h"

namespace kelvora {

const DeviceSettingsFile& BmsSettingsFile() {
    // The layout's span points into this vector, so it is static and built before the file object.
    static const std::vector<TRegisterDescriptor> rows = [] {
        std::vector<TRegisterDescriptor> all;
        for (uint16_t block : {kBmsMode, kBmsConfig, kBmsProtect}) {
            const auto& d = BmsRegisterDescriptors[block];
            all.insert(all.end(), d.begin(), d.end());
        }
        return all;
    }();
    static const DeviceSettingsFile file = [] {
        TDeviceSettingsLayout layout;
        layout.title = BmsSettingsTitle();
        layout.keys = BmsSettingsKeys();
        layout.descriptions = BmsSettingsDescriptions();
        layout.rows = std::span<const TRegisterDescriptor>(rows.data(), rows.size());
        // An empty line before the settings and before the protection lines.
        return DeviceSettingsFile(std::move(layout), {3, 3 + 46});
    }();
    return file;
}

TBmsSettingsFileImage BmsJoinSettings(const std::array<uint16_t, 3>& mode, const std::array<uint16_t, 46>& config,
                                      const std::array<uint16_t, 50>& protect) {
    // Each copy starts where the last one ended: settings at word 3, protections at 3 + 46 = 49,
    // and 49 + 50 fills the image exactly.
    TBmsSettingsFileImage image{};
    auto at = std::copy(mode.begin(), mode.end(), image.begin());
    at = std::copy(config.begin(), config.end(), at);
    std::copy(protect.begin(), protect.end(), at);
    return image;
}

void BmsSplitSettings(const TBmsSettingsFileImage& image, std::array<uint16_t, 3>& mode,
                      std::array<uint16_t, 46>& config, std::array<uint16_t, 50>& protect) {
    // Must use the same offsets as BmsJoinSettings, or registers would land in the wrong block.
    auto from = image.begin();
    std::copy(from, from + 3, mode.begin());
    std::copy(from + 3, from + 49, config.begin());
    std::copy(from + 49, image.end(), protect.begin());
}

}  // namespace kelvora
