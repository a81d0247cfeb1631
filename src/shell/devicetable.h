// The device table of the program: one row per device, in the order of the
// slots. The shell is the one layer that knows every device: this list is
// the only place where they are named together. Adding a device is its
// folder (profile row, own records, panel) and its row here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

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

// Every row, row i for slot i.
std::span<const TDeviceRow> DeviceRows();
// The profile of a slot; null outside the table.
const TDeviceProfile* FindDeviceProfile(int slot);
// The Modbus addresses of a first start, by slot.
std::array<uint16_t, kSlotCount> DefaultDeviceAddresses();

}  // namespace kelvora
