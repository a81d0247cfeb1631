// The device table of the program: one row per device, row i for slot i.
// The shell is the one layer that knows every device: this table is the
// only place where they are named together, and everything that walks the
// devices (the slots and their count, Settings.ini's device lines, the main
// window's tool buttons, the settings dialog, the firmware loader's list)
// walks its rows. Adding a device is its folder (profile row, own records,
// panel) and its row here.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/ups/trnbundle.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TApplicationRecords;
struct TPanelForm;
class TFormGeneral;

struct TDeviceRow {
    const TDeviceProfile& profile;
    // The device's live records on its slot's map.
    std::unique_ptr<TDeviceBundle> (*makeBundle)(TRegisterMapRef& map, TDispatchServices& services);
    // The device's panel, handed to its slot handler as its typed views
    // together with the main window's summaries; null: a window with the
    // panel's caption that tells what will be there (for a profile with a
    // panel form).
    TPanelForm (*makePanel)(TApplicationRecords& records, TFormGeneral& general);
};

// The bundle of a device's own records (TDeviceBundleOf<...>).
template <class TBundle>
std::unique_ptr<TDeviceBundle> MakeDeviceBundle(TRegisterMapRef& map, TDispatchServices& services) {
    return std::make_unique<TBundle>(map, services);
}

// The devices' panels on their records (devicetable.cpp).
TPanelForm ChrgNetPanel(TApplicationRecords& records, TFormGeneral& general);
TPanelForm DcacBoxPanel(TApplicationRecords& records, TFormGeneral& general);
TPanelForm KmuPanel(TApplicationRecords& records, TFormGeneral& general);
TPanelForm KmuV4Panel(TApplicationRecords& records, TFormGeneral& general);
TPanelForm UpsPanel(TApplicationRecords& records, TFormGeneral& general);

inline constexpr TDeviceRow kDeviceRows[] = {
    {kFerrantProfile, MakeDeviceBundle<TFerrantBundle>, ChrgNetPanel},
    {kVk5170Profile, MakeDeviceBundle<TVk5170Bundle>, DcacBoxPanel},
    {kBmsProfile, MakeDeviceBundle<TBmsBundle>, KmuPanel},
    {kBmsv4Profile, MakeDeviceBundle<TBmsv4Bundle>, KmuV4Panel},
    {kRcontrolProfile, MakeDeviceBundle<TRcontrolBundle>, nullptr},
    {kTrnProfile, MakeDeviceBundle<TTrnBundle>, UpsPanel},
};

// The slots of the device table: one per row.
inline constexpr uint16_t kSlotCount = uint16_t(std::size(kDeviceRows));

namespace detail {
constexpr bool RowsInSlotOrder() {
    for (size_t i = 0; i < std::size(kDeviceRows); ++i)
        if (kDeviceRows[i].profile.slot != i) return false;
    return true;
}
}  // namespace detail
static_assert(detail::RowsInSlotOrder(), "row i is the device of slot i");

// Every row, row i for slot i.
constexpr std::span<const TDeviceRow> DeviceRows() { return kDeviceRows; }
// The profile of a slot; null outside the table.
const TDeviceProfile* FindDeviceProfile(int slot);
// The Modbus addresses of a first start, by slot.
std::array<uint16_t, kSlotCount> DefaultDeviceAddresses();

}  // namespace kelvora
