// The device table's row of the cell monitor (earlier model).
#pragma once

#include "link/deviceprofile.h"

namespace kelvora {

inline constexpr TDeviceProfile kBmsProfile{
    .slot = kSlotCellMonitor,
    .kind = kKindCellMonitor,
    .defaultAddress = 238,
    .identifier = "BMS",
    .displayName = "КМУ",
    .section = "BMS_Settings",
    .bootLoader = true,
    .loaderListed = true,
    .logChannels = 0x1FFF,   // the 13 channels of its log
    .settingsCaption = "КМУ",
    .settingsCheck = "chbBms",
    .settingsEdit = "eBmsRs485Addr",
    .settingsUpDown = "udBmsRs485Addr",
    .settingsShown = true,
    .panelForm = "FormKmu",
    .panelCaption = "КМУ",
    .toolButton = "tbtnKmu",
    .toolCaption = "КМУ",
    .toolSign = "К",
    .toolColor = 0x8C5AAA,
    .toolShown = TToolShown::Always,
};

}  // namespace kelvora
