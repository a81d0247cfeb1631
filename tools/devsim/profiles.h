// The twin registry: the device kinds of the simulated line, each with a
// profile that builds a device at an address (its register blocks from the
// device unit's block table, its start values and its hooks). This is all a
// twin needs; the walk over the program's device rows, which finds the
// twin of a row, and the devsim command are simulator/devsim, above the
// rows.
//
// The simulated twin of a device of the program lives in the device's own
// folder, src/devices/<device>/twin/<kind>.cpp, named by the kind its device
// row names (TDeviceRow::twin). The file defines
//     void AddTwins_<kind>(TwinKinds& kinds)
// which adds its kinds; the build finds every such file and devsim calls
// each when its kinds are first used. A new device is thus a new kind of
// the line without an edit here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devsim/simdevice.h"

namespace kelvora::devsim {

using ProfileFactory = std::function<std::shared_ptr<SimDevice>(uint8_t address)>;
// Kinds by name, as a twin's file adds them.
using TwinKinds = std::map<std::string, ProfileFactory>;
// Adds the kinds of every twin's file (the file the build writes).
void AddDeviceTwins(TwinKinds& kinds);

// Adds a kind. False (nothing changed) when the name is taken or empty.
bool RegisterProfile(const std::string& name, ProfileFactory factory);
bool HasProfile(const std::string& name);
// Sorted names of the kinds.
std::vector<std::string> ProfileNames();
// A new device of the kind; nullptr for an unknown kind.
std::shared_ptr<SimDevice> MakeDevice(const std::string& kind, uint8_t address);

// The kind "generic": registers 0x0000..0x003F, readable and writable.
std::shared_ptr<SimDevice> MakeGenericDevice(uint8_t address);

// The builders of the program's own twins, each in its device's folder
// (a test or a benchmark builds one by name or by its kind).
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

}  // namespace kelvora::devsim
