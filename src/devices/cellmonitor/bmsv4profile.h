// The device table's row of the cell monitor, version 4: not offered in the
// settings dialog, its tool button stays hidden.
#pragma once

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsv4.h"
#include "link/deviceprofile.h"

namespace kelvora {

inline constexpr TDeviceProfile kBmsv4Profile{
    .slot = kSlotCellMonitorV4,
    .kind = kKindCellMonitor,
    .defaultAddress = 8,
    .identifier = "BMSv4",
    .displayName = "КМУv4",
    .section = "BMSv4_Settings",
    .bootLoader = true,
    .loaderListed = false,
    .logChannels = 0x1FFF,   // the 13 channels of its log
    .settingsCaption = "КМУ версия 4",
    .settingsCheck = "chbBmsv4",
    .settingsEdit = "eBmsv4Rs485Addr",
    .settingsUpDown = "udBmsv4Rs485Addr",
    .settingsShown = false,
    .panelForm = "FormKmu_v4",
    .panelCaption = "КМУ (версия 4)",
    .toolButton = "tbtnKmuv4",
    .toolCaption = "КМУ v4",
    .toolSign = "К4",
    .toolColor = 0x784696,
    .toolShown = TToolShown::Never,
    .unit = {},   // the framework's routines on the row's kind, blocks and boot-loader flag
    .blocks = kBmsv4Blocks,
    .exchange = {},   // its panel sends nothing
    .versionOfKind = true,   // the cell monitor's kind, as the earlier version's
};

}  // namespace kelvora
