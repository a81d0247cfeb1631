// The device table of the program: the device rows (devicerows/devicerows.h,
// the model half every part below the widgets walks) and, here, each row's
// panel half: how the device's panel is made on its bundle. The shell is the
// one layer that knows every device's panel: everything that walks the
// devices (the slots and their count, Settings.ini's device lines, the main
// window's tool buttons, the settings dialog, the firmware loader's list)
// walks the rows, and the panels are made from this table.
#pragma once

#include <cstdint>
#include <span>

#include "devicerows/devicerows.h"

namespace kelvora {

struct TApplicationRecords;
struct TPanelForm;
class TFormGeneral;

struct TDevicePanelRow {
    const TDeviceProfile& profile;
    // The device's panel, built on its bundle and handed to its slot handler
    // as its typed views together with the main window's summaries; null: a
    // window with the panel's caption that tells what will be there (for a
    // profile with a panel form).
    TPanelForm (*makePanel)(TApplicationRecords& records, TFormGeneral& general);
};

// The panel half of every row, row i for slot i (devicetable.cpp).
std::span<const TDevicePanelRow> DevicePanelRows();

}  // namespace kelvora
