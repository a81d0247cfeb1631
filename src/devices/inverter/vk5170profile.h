// The device table's row of the inverter.
#pragma once

#include "devices/inverter/vk5170.h"
#include "link/deviceprofile.h"

namespace kelvora {

// The settings (its settings file too), the RS-485 settings and the hidden settings.
inline constexpr TExchangeBlock kVk5170Exchange[] = {
    {.block = kVk5170Config, .fileImage = true},
    {.block = kVk5170Link, .lineSettings = true},
    {.block = kVk5170Hidden, .onRequest = true},
};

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
    .unit = {
        .destroy = Vk5170Destroy,
        .setEnabled = Vk5170SetEnabled,
        .suspendPolling = Vk5170SuspendPolling,
        .resumePolling = Vk5170ResumePolling,
    },
    .blocks = kVk5170Blocks,
    .exchange = kVk5170Exchange,
};

}  // namespace kelvora
