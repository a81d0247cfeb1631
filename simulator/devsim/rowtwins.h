// The walk over a table of device rows (by default the program's) that
// finds each row's simulated twin among the kinds of the line
// (devsim/profiles.h). It sits above the rows; the twins, in the devices'
// folders, see only the registry below them.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "devicerows/devicerows.h"
#include "devsim/profiles.h"
#include "link/deviceprofile.h"

namespace kelvora::devsim {

// A kind that simulates a device of a table of device rows: its name on
// devsim's command line (the row's twin) and the device's profile row.
struct SimulatedDevice {
    const char* kind;
    const TDeviceProfile& profile;
};
// The kinds that simulate the devices of a table of rows (by default the
// program's), one per row, in slot order; a row whose twin is no kind of
// the line has none.
std::vector<SimulatedDevice> SimulatedDevices(std::span<const TDeviceRow> rows = DeviceRows());
// The kind that simulates the device of a profile row among a table of
// rows; none: no row has the profile, or its twin is no kind of the line.
std::optional<SimulatedDevice> SimulatedDeviceOf(const TDeviceProfile& profile,
                                                 std::span<const TDeviceRow> rows = DeviceRows());

}  // namespace kelvora::devsim
