/*
 * Pairs device rows with the kinds devsim can simulate, testing twin for null before HasProfile
 * sees it.
 */
#include "devsim/rowtwins.h"

namespace kelvora::devsim {

std::vector<SimulatedDevice> SimulatedDevices(std::span<const TDeviceRow> rows) {
    std::vector<SimulatedDevice> devices;
    for (const TDeviceRow& row : rows)
        if (row.twin && HasProfile(row.twin)) devices.push_back({row.twin, row.profile});
    return devices;
}

// Matches by the profile's address, so an equal copy of a row's profile finds nothing.
std::optional<SimulatedDevice> SimulatedDeviceOf(const TDeviceProfile& profile, std::span<const TDeviceRow> rows) {
    for (const TDeviceRow& row : rows)
        if (&row.profile == &profile && row.twin && HasProfile(row.twin)) return SimulatedDevice{row.twin, row.profile};
    return std::nullopt;
}

}  // namespace kelvora::devsim
