/*
 * Carries out a device's operations on its slot's register map. The Unit functions choose between
 * a routine named in the profile row and the framework's default, and the bundle's methods of the
 * same purpose forward to them with the caller already holding RegisterMapLock(). The queueing
 * methods take that lock themselves, check the map and block, change the block's state and then
 * wake the poll cycle. map_ is a reference to the slot's own map reference, so a map created or
 * destroyed later is seen here without rebinding.
 */
#include "link/deviceprofile.h"

#include <mutex>

#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora {

bool UnitCreate(const TDeviceProfile& profile, TRegisterMapRef& map, uint8_t address) {
    if (profile.unit.create) return profile.unit.create(map, address);
    return RegisterMapCreate(map, profile.kind, address, profile.blocks.data(), uint16_t(profile.blocks.size()),
                             profile.bootLoader);
}

bool UnitDestroy(const TDeviceProfile& profile, TRegisterMapRef& map) {
    return profile.unit.destroy ? profile.unit.destroy(map) : RegisterMapDestroy(map);
}

bool UnitSetEnabled(const TDeviceProfile& profile, TDeviceRegisterMap* map, bool enabled) {
    return profile.unit.setEnabled ? profile.unit.setEnabled(map, enabled) : RegisterMapSetEnabled(map, enabled);
}

bool UnitSetAddress(const TDeviceProfile& profile, TRegisterMapRef& map, uint8_t address) {
    return profile.unit.setAddress ? profile.unit.setAddress(map, address) : RegisterMapSetAddress(map, address);
}

bool TDeviceBundle::Create(TRegisterMapRef& map, uint8_t address) const { return UnitCreate(profile, map, address); }

bool TDeviceBundle::Destroy(TRegisterMapRef& map) const { return UnitDestroy(profile, map); }

bool TDeviceBundle::SetEnabled(TDeviceRegisterMap* map, bool enabled) const {
    return UnitSetEnabled(profile, map, enabled);
}

bool TDeviceBundle::SetAddress(TRegisterMapRef& map, uint8_t address) const {
    return UnitSetAddress(profile, map, address);
}

bool TDeviceBundle::SuspendPolling(TDeviceRegisterMap* map) const {
    // A unit without the routine answers false through the short circuit, as there is no framework
    // default to fall back on.
    return profile.unit.suspendPolling && profile.unit.suspendPolling(map);
}

bool TDeviceBundle::ResumePolling(TDeviceRegisterMap* map) const {
    return profile.unit.resumePolling && profile.unit.resumePolling(map);
}

TDeviceRegisterMap* TDeviceBundle::MapWith(uint16_t block) const {
    TDeviceRegisterMap* map = map_.get();
    // A map with 4 blocks accepts 0 to 3; block 4 gives null, just as an empty slot does.
    return map && block < map->blocks.size() ? map : nullptr;
}

bool TDeviceBundle::QueueWrite(std::span<const uint16_t> blocks, bool fromFile) {
    // Held until return, because Wake() must run wakePolling under this lock.
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = map_.get();
    if (!map) return false;
    // All blocks are checked before the first is touched, so a bad number late in the list leaves
    // nothing half queued. An empty list passes, wakes the poll cycle and returns true.
    for (uint16_t block : blocks)
        if (!MapWith(block)) return false;
    for (uint16_t block : blocks) {
        // encodeBlock and encodeSource are the inputs of EncodeWrite, so they are set again for
        // each block before it runs.
        map->encodeBlock = block;
        map->encodeSource = fromFile ? 1 : 0;
        EncodeWrite(*map);
        MarkBlockForWrite(map->blocks[block]);
    }
    Wake();
    return true;
}

void TDeviceBundle::ShowWriteUnderWay(uint16_t block, const QString& caption) {
    TProgressView* progress = services_ ? services_->progress : nullptr;
    if (!progress || progress->Running()) return;
    int acknowledgements = 0;
    {
        std::lock_guard lock(RegisterMapLock());
        const TDeviceRegisterMap* map = MapWith(block);
        if (!map) return;
        // Only this number is read under the lock; the scope ends before the progress view is
        // called, so its drawing does not hold up other users of the map.
        acknowledgements = map->blocks[block].bitmapBytes;
    }
    progress->Prepare(0, acknowledgements, caption, 0);
    progress->UpdateView();
    progress->Start();
}

bool TDeviceBundle::QueueCommand(uint16_t code, uint32_t parameter) {
    std::lock_guard lock(RegisterMapLock());
    // The map is tested first, since DeviceCommand takes it by reference. A refused command
    // returns before the wake.
    if (!map_ || !DeviceCommand(*map_, code, parameter)) return false;
    Wake();
    return true;
}

bool TDeviceBundle::ReadOnce(uint16_t block) {
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = MapWith(block);
    if (!map) return false;
    SetBlockReadOnce(map->blocks[block]);
    Wake();
    return true;
}

bool TDeviceBundle::QueueRequested(uint16_t block,
                                   const std::function<void(std::vector<uint8_t>& requested)>& mark) {
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = MapWith(block);
    if (!map) return false;
    // The callback runs with the lock held and must finish before the next step, which works from
    // the bits it set.
    mark(map->blocks[block].requested);
    MarkRequestedForWrite(*map, block);
    EncodeWrite(*map);
    Wake();
    return true;
}

bool TDeviceBundle::MarkRequested(uint16_t block, const std::function<void(std::vector<uint8_t>& requested)>& mark) {
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap* map = MapWith(block);
    std::vector<uint8_t> none;
    // Both operands are lvalues of the same type, so mark gets the block's own bitmap and not a
    // copy. Without the block its marks go into the local vector and are lost; that vector has
    // size 0, so mark must check the size before indexing.
    mark(map ? map->blocks[block].requested : none);
    return map != nullptr;
}

uint16_t* TDeviceBundle::Rs485Written() {
    const TExchangeBlock* line = profile.LineBlock();
    if (!line) return nullptr;
    const std::span<uint16_t> image = Image(line->block, true);
    // Callers use words 0 to 2, so an image that is empty or shorter than three words counts as
    // none. The pointer leads into the image itself: writing through it changes the record.
    return image.size() >= 3 ? image.data() : nullptr;
}

uint32_t PanelLogLimit(uint32_t limit) { return BoundedLogLimit(limit); }

bool TDeviceBundle::Arrived(uint16_t block) const { return map_ && BlockArrived(*map_, block); }

bool TDeviceBundle::Arrived(uint16_t block, uint16_t first, uint16_t count) const {
    // Like its neighbours this takes no lock, and an empty slot answers false before the map is
    // dereferenced.
    return map_ && RegistersArrived(*map_, block, first, count);
}

uint32_t TDeviceBundle::ArrivalRun() const { return map_ ? map_->arrivalRun : 0; }

}  // namespace kelvora
