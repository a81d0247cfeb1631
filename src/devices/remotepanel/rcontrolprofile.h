// The device table's row of the remote panel: no panel of its own, only its
// boot loader is used.
#pragma once

#include "devices/remotepanel/rcontrol.h"
#include "link/deviceprofile.h"

namespace kelvora {

inline constexpr TDeviceProfile kRcontrolProfile{
    .slot = kSlotRemotePanel,
    .kind = kKindRemotePanel,
    .defaultAddress = 16,
    .identifier = "RCONTROL",
    .displayName = "ЛК-5",
    .section = "RCONTROL_Settings",
    .bootLoader = true,
    .loaderListed = true,
    .logChannels = 0,   // no log
    .settingsCaption = "ЛК-5",
    .settingsCheck = "chbRc",
    .settingsEdit = "eRcRs485Addr",
    .settingsUpDown = "udRcRs485Addr",
    .settingsShown = true,
    .panelForm = nullptr,
    .panelCaption = nullptr,
    .toolButton = nullptr,
    .toolCaption = nullptr,
    .toolSign = nullptr,
    .toolColor = 0,
    .toolShown = TToolShown::None,
    .unit = {
        .setEnabled = RcontrolSetEnabled,
        .suspendPolling = RcontrolSuspendPolling,
        .resumePolling = RcontrolResumePolling,
    },
    .blocks = {},
    .exchange = {},
};

}  // namespace kelvora
