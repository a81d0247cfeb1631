// The device table's row of the cell monitor (earlier model).
#pragma once

#include "devices/cellmonitor/bms.h"
#include "link/deviceprofile.h"

namespace kelvora {

// Mode, settings and protections (a settings file is copied into their edit
// images) and the RS-485 settings.
inline constexpr TExchangeBlock kBmsExchange[] = {
    {.block = kBmsMode, .fileImage = true},
    {.block = kBmsConfig, .fileImage = true},
    {.block = kBmsProtect, .fileImage = true},
    {.block = kBmsLink, .lineSettings = true},
};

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
    .unit = {
        .suspendPolling = BmsSuspendPolling,
        .resumePolling = BmsResumePolling,
    },
    .blocks = kBmsBlocks,
    .exchange = kBmsExchange,
};

}  // namespace kelvora
