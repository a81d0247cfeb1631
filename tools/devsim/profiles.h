// Device kinds of the simulated line: each kind has a profile that builds a
// device at an address (its register blocks from the device unit's block
// table, its start values and its hooks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devsim/simdevice.h"
#include "link/deviceprofile.h"

namespace kelvora::devsim {

using ProfileFactory = std::function<std::shared_ptr<SimDevice>(uint8_t address)>;

// Adds a kind. False (nothing changed) when the name is taken or empty.
bool RegisterProfile(const std::string& name, ProfileFactory factory);
bool HasProfile(const std::string& name);
// Sorted names of the kinds.
std::vector<std::string> ProfileNames();
// A new device of the kind; nullptr for an unknown kind.
std::shared_ptr<SimDevice> MakeDevice(const std::string& kind, uint8_t address);

// The kind "generic": registers 0x0000..0x003F, readable and writable.
std::shared_ptr<SimDevice> MakeGenericDevice(uint8_t address);

// The device kinds of the Norvalt family, each in its own file
// (profile_<kind>.cpp), built from the block table of the device's profile
// row.
std::shared_ptr<SimDevice> MakeChargerDevice(uint8_t address);
std::shared_ptr<SimDevice> MakeInverterDevice(uint8_t address);
// The kind "inverter-own": the inverter with settings of its own, which
// differ from the factory values in the words of kInverterOwnSettings
// (settings word, value).
inline constexpr std::pair<uint16_t, uint16_t> kInverterOwnSettings[] = {{9, 7}, {10, 20}, {11, 25}, {35, 45}};
std::shared_ptr<SimDevice> MakeInverterDeviceWithOwnSettings(uint8_t address);
std::shared_ptr<SimDevice> MakeCellMonitorDevice(uint8_t address);
std::shared_ptr<SimDevice> MakeCellMonitorV4Device(uint8_t address);
std::shared_ptr<SimDevice> MakeRemotePanelDevice(uint8_t address);
std::shared_ptr<SimDevice> MakeUpsDevice(uint8_t address);

// A kind that simulates a device of the program's device table: its name
// on devsim's command line, the device's profile row and its builder.
struct SimulatedDevice {
    const char* kind;
    const TDeviceProfile& profile;
    std::shared_ptr<SimDevice> (*make)(uint8_t address);
};
// Every such kind, one per profile row. A new device of the table is its
// builder (profile_<kind>.cpp) and its entry here.
std::span<const SimulatedDevice> SimulatedDevices();
// The kind that simulates the device of a profile row; null: none does.
const SimulatedDevice* SimulatedDeviceOf(const TDeviceProfile& profile);

}  // namespace kelvora::devsim
