// The device table's row of the UPS: its tool button only in the service mode.
#pragma once

#include "devices/ups/trn.h"
#include "link/deviceprofile.h"

namespace kelvora {

// The settings (its settings file too); the RS-485 block is not sent.
inline constexpr TExchangeBlock kTrnExchange[] = {
    {.block = kTrnSds, .fileImage = true},
    // The RS-485 block: Receive reads it and Default fills it, Send never writes it.
    {.block = kTrnSdsRs, .lineSettings = true, .sent = false},
};

inline constexpr TDeviceProfile kTrnProfile{
    .slot = kSlotUps,
    .kind = kKindUps,
    .defaultAddress = 32,
    .identifier = "TRN_7_900",
    .displayName = "ТРН-7-900",
    .section = "TRN_7_900_Settings",
    .bootLoader = false,
    .loaderListed = false,
    .logChannels = 0,   // no log
    .settingsCaption = "ТРН-7_900",
    .settingsCheck = "chbUps_7_900",
    .settingsEdit = "eUps_7_900_Rs485Addr",
    .settingsUpDown = "udUps_7_900_Rs485Addr",
    .settingsShown = true,
    .panelForm = "FormUps_7_900",
    .panelCaption = "ТРН-7-900",
    .toolButton = "tbtnUps7_900",
    .toolCaption = "ТРН",
    .toolSign = "Т",
    .toolColor = 0xBE503C,
    .toolShown = TToolShown::Service,
    .unit = {
        .setEnabled = TrnSetEnabled,
    },
    .blocks = kTrnBlocks,
    .exchange = kTrnExchange,
};

}  // namespace kelvora
