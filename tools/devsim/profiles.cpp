/*
 * Keeps the table of device kinds and builds devices from it by name. The table is filled on first
 * use and guarded by one mutex, so kinds can be added and devices made from several threads.
 */
#include "devsim/profiles.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kelvora::devsim {

namespace {

constexpr TRegisterBlockDef kGenericBlocks[] = {
    {kBlockReadWrite, kBlockCyclic, 0x0000, 0x0040, 0x0040, 0x0040},
};

// The kinds built into devsim are registered when the registry is first
// used, so that no registration depends on a static initialiser that the
// linker may drop from the library.
struct Registry {
    Registry() {
        factories["generic"] = MakeGenericDevice;
        // Gets the map itself: a call to RegisterProfile from there would enter Profiles() again
        // while its static is still being constructed.
        AddDeviceTwins(factories);
    }

    std::mutex mutex;
    TwinKinds factories;
};

Registry& Profiles() {
    static Registry registry;
    return registry;
}

}  // namespace

bool RegisterProfile(const std::string& name, ProfileFactory factory) {
    if (name.empty() || !factory) return false;
    Registry& r = Profiles();
    std::lock_guard lock(r.mutex);
    // emplace leaves an existing entry alone, so the first registration of a name wins.
    return r.factories.emplace(name, std::move(factory)).second;
}

bool HasProfile(const std::string& name) {
    Registry& r = Profiles();
    std::lock_guard lock(r.mutex);
    return r.factories.count(name) != 0;
}

std::vector<std::string> ProfileNames() {
    Registry& r = Profiles();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& [name, factory] : r.factories) names.push_back(name);
    return names;
}

std::shared_ptr<SimDevice> MakeDevice(const std::string& kind, uint8_t address) {
    // Copied out and called after the lock is released, so a factory may itself use the registry
    // without a deadlock.
    ProfileFactory factory;
    {
        Registry& r = Profiles();
        std::lock_guard lock(r.mutex);
        const auto it = r.factories.find(kind);
        if (it == r.factories.end()) return nullptr;
        factory = it->second;
    }
    return factory(address);
}

std::shared_ptr<SimDevice> MakeGenericDevice(uint8_t address) {
    auto device = std::make_shared<SimDevice>(address);
    device->AddBlocks(kGenericBlocks, std::size(kGenericBlocks));
    return device;
}

}  // namespace kelvora::devsim
