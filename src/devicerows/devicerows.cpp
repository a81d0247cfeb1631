/*
 * Answers slot lookups from the constant row table: a profile pointer after a range check, or the
 * default addresses gathered into an array by slot.
 */
#include "devicerows/devicerows.h"

namespace kelvora {

const TDeviceProfile* FindDeviceProfile(int slot) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    return &kDeviceRows[size_t(slot)].profile;
}

std::array<uint16_t, kSlotCount> DefaultDeviceAddresses() {
    std::array<uint16_t, kSlotCount> addresses{};
    for (const TDeviceRow& row : kDeviceRows) addresses[row.profile.slot] = row.profile.defaultAddress;
    return addresses;
}

}  // namespace kelvora
