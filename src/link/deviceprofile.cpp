#include "link/deviceprofile.h"

#include <mutex>

#include "link/devicevocabulary.h"

namespace kelvora {

bool TDeviceBundle::Create(TRegisterMapRef& map, uint8_t address) const {
    return profile.unit.create && profile.unit.create(map, address);
}

bool TDeviceBundle::Destroy(TRegisterMapRef& map) const {
    return profile.unit.destroy && profile.unit.destroy(map);
}

bool TDeviceBundle::SetEnabled(TDeviceRegisterMap* map, bool enabled) const {
    return profile.unit.setEnabled && profile.unit.setEnabled(map, enabled);
}

bool TDeviceBundle::SetAddress(TRegisterMapRef& map, uint8_t address) const {
    return profile.unit.setAddress && profile.unit.setAddress(map, address);
}

bool TDeviceBundle::SuspendPolling(TDeviceRegisterMap* map) const {
    return profile.unit.suspendPolling && profile.unit.suspendPolling(map);
}

bool TDeviceBundle::ResumePolling(TDeviceRegisterMap* map) const {
    return profile.unit.resumePolling && profile.unit.resumePolling(map);
}

bool TDeviceBundle::QueueWrite(std::initializer_list<uint16_t> blocks, bool fromFile) {
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = map_.get();
    if (!map) return false;
    for (uint16_t block : blocks)
        if (block >= map->blocks.size()) return false;
    for (uint16_t block : blocks) {
        map->encodeBlock = block;
        map->encodeSource = fromFile ? 1 : 0;
        EncodeWrite(*map);
        MarkBlockForWrite(map->blocks[block]);
    }
    if (wakePolling) wakePolling();
    return true;
}

uint16_t* TDeviceBundle::Rs485Written() {
    const TExchangeBlock* line = profile.LineBlock();
    if (!line) return nullptr;
    const std::span<uint16_t> image = Image(line->block, true);
    return image.size() >= 3 ? image.data() : nullptr;
}

uint32_t PanelLogLimit(uint32_t limit) { return BoundedLogLimit(limit); }

}  // namespace kelvora
