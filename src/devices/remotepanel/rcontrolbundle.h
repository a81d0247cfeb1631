// The remote panel's own records in the device table: its data record and
// slot handler (it has no panel; only its boot loader is used).
#pragma once

#include "devices/remotepanel/rcontrol.h"
#include "devices/remotepanel/rcontrolprofile.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TRcontrolRecords {
    static constexpr const TDeviceProfile& kProfile = kRcontrolProfile;
    static constexpr TDeviceSteps kSteps{.loader = true};

    TRcontrolRecords(TRegisterMapRef& map, TDispatchServices& services) : slot(map, data, services, kProfile.slot) {}

    TRcontrolData data;
    TRcontrolSlot slot;

    void Bind() {
        RcontrolBindData(data);
        RcontrolSetUnavailable(data);
    }
    void AttachLoader(TBootLoaderView* view);
};

using TRcontrolBundle = TDeviceBundleOf<TRcontrolRecords>;

// The step handling of the boot-loader protocol for the remote panel's slot,
// shown by the view (null: nothing shown): after the close step and after
// every failure normal polling resumes. Also plugs the boot-loader frames
// into the frame layer.
void BootLoaderAttachSlot(TRcontrolSlot& slot, TBootLoaderView* view);

}  // namespace kelvora
