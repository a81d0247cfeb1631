// The device rows: one row per device, row i for slot i. A row is the model
// half of a device (no widgets): its profile (kind, address, blocks, the
// unit's routines, its settings file, the blocks its panel exchanges), how
// its bundle of live records is made, and the kind of its simulated twin.
// The rows sit below the widgets so that whatever walks the devices can walk
// them: the slots and their count, the simulator, the fuzzers, the
// benchmarks and the tests; the shell adds each row's panel half
// (shell/devicetable.h).
// Adding a device is its folder (its unit with its slot and map kind,
// profile row, own records, settings file, panel, simulated twin), its row
// here and its panel half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>

#include "common/devicesettingsfile.h"
#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmssettingsfile.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ferrantsettingsfile.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/inverter/vk5170settingsfile.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/trnsettingsfile.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TDeviceRow {
    const TDeviceProfile& profile;
    // The device's live records on its slot's map.
    std::unique_ptr<TDeviceBundle> (*makeBundle)(TRegisterMapRef& map, TDispatchServices& services);
    // The kind of the simulated device that answers as this one does: a
    // kind of devsim's line (devsim::MakeDevice(twin, address)), which the
    // device's folder adds (twin/<kind>.cpp, into the twin registry
    // tools/devsim/profiles.h; tools/devsim/rowtwins.h finds a row's twin).
    const char* twin;
    // The layout of the device's settings files (its panel's Open and Save);
    // null: the device has none.
    const DeviceSettingsFile& (*settingsFile)() = nullptr;
};

// The bundle of a device's own records (TDeviceBundleOf<...>).
template <class TBundle>
std::unique_ptr<TDeviceBundle> MakeDeviceBundle(TRegisterMapRef& map, TDispatchServices& services) {
    return std::make_unique<TBundle>(map, services);
}

// The row of a bundle type: its profile from the bundle, its twin by kind,
// its settings file where it has one.
template <class TBundle>
constexpr TDeviceRow DeviceRowOf(const char* twin, const DeviceSettingsFile& (*settingsFile)() = nullptr) {
    return {TBundle::kProfile, MakeDeviceBundle<TBundle>, twin, settingsFile};
}

inline constexpr TDeviceRow kDeviceRows[] = {
    DeviceRowOf<TFerrantBundle>("charger", FerrantSettingsFile),
    DeviceRowOf<TVk5170Bundle>("inverter", Vk5170SettingsFile),
    DeviceRowOf<TBmsBundle>("bms", BmsSettingsFile),
    DeviceRowOf<TBmsv4Bundle>("bmsv4"),
    DeviceRowOf<TRcontrolBundle>("rcontrol"),
    DeviceRowOf<TTrnBundle>("ups", TrnSettingsFile),
};

// The slots of the device table: one per row.
inline constexpr uint16_t kSlotCount = uint16_t(std::size(kDeviceRows));

// Row i is the device of slot i (a table of rows, such as a test's with one
// device more, checks itself with this).
constexpr bool RowsInSlotOrder(std::span<const TDeviceRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].profile.slot != i) return false;
    return true;
}
static_assert(RowsInSlotOrder(kDeviceRows), "row i is the device of slot i");

// The rows tell their devices apart on the line and among the maps: no two
// have the same default address (both would answer the first start's
// requests), and no two the same map kind, unless the later row is a
// version of the earlier device (TDeviceProfile::versionOfKind).
constexpr bool RowAddressesDiffer(std::span<const TDeviceRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (rows[i].profile.defaultAddress == rows[j].profile.defaultAddress) return false;
    return true;
}
constexpr bool RowKindsDiffer(std::span<const TDeviceRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (rows[i].profile.kind == rows[j].profile.kind && !rows[i].profile.versionOfKind) return false;
    return true;
}
static_assert(RowAddressesDiffer(kDeviceRows), "every row has a default address of its own");
static_assert(RowKindsDiffer(kDeviceRows), "every row has a map kind of its own, or is a version of a device");

// Every row of the program, row i for slot i.
constexpr std::span<const TDeviceRow> DeviceRows() { return kDeviceRows; }
// The profile of a slot; null outside the table.
const TDeviceProfile* FindDeviceProfile(int slot);
// The Modbus addresses of a first start, by slot.
std::array<uint16_t, kSlotCount> DefaultDeviceAddresses();

}  // namespace kelvora
