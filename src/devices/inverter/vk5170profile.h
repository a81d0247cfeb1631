// The device table's row of the inverter.
#pragma once

#include "link/deviceprofile.h"

namespace kelvora {

inline constexpr TDeviceProfile kVk5170Profile{
    .slot = kSlotInverter,
    .kind = kKindInverter,
    .defaultAddress = 3,
    .identifier = "VK_5170",
    .displayName = "ВК-5170",
    .section = "VK_5170_Settings",
    .bootLoader = true,
    .loaderListed = true,
    .logChannels = 0x1FFFFFF,   // the 25 channels of its log
    .settingsCaption = "ВК-5170",
    .settingsCheck = "chbDcacBox",
    .settingsEdit = "eDcacBoxRs485Addr",
    .settingsUpDown = "udDcacBoxRs485Addr",
    .settingsShown = true,
    .panelForm = "FormDcacBox",
    .panelCaption = "ВК-5170",
    .toolButton = "tbtnDcacBox",
    .toolCaption = "ВК",
    .toolSign = "ВК",
    .toolColor = 0x1E78AA,
    .toolShown = TToolShown::Always,
};

}  // namespace kelvora
