// The device table's row of the network charger.
#pragma once

#include "devices/charger/ferrant.h"
#include "link/deviceprofile.h"

namespace kelvora {

// The charge profile (its settings file too) and the RS-485 settings.
inline constexpr TExchangeBlock kFerrantExchange[] = {
    {.block = kFerrantSettings, .fileImage = true},
    {.block = kFerrantLink, .lineSettings = true},
};

inline constexpr TDeviceProfile kFerrantProfile{
    .slot = kSlotCharger,
    .kind = kKindCharger,
    .defaultAddress = 64,
    .identifier = "FERRANT",
    .displayName = "Феррант",
    .section = "FERRANT_Settings",
    .bootLoader = false,
    .loaderListed = true,
    .logChannels = 0x1F,   // the five channels of its log
    .settingsCaption = "Феррант",
    .settingsCheck = "chbFerRant",
    .settingsEdit = "eFerRantRs485Addr",
    .settingsUpDown = "udFerRantRs485Addr",
    .settingsShown = true,
    .panelForm = "FormChrgNet",
    .panelCaption = "Феррант",
    .toolButton = "tbtnChrgNet",
    .toolCaption = "Феррант",
    .toolSign = "Ф",
    .toolColor = 0x28965A,
    .toolShown = TToolShown::Always,
    .unit = {},   // the framework's routines on the row's kind, blocks and boot-loader flag
    .blocks = kFerrantBlocks,
    .exchange = kFerrantExchange,
};

}  // namespace kelvora
