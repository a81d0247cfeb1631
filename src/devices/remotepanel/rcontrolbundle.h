// The remote panel's records in the device table: its data record and slot
// handler (it has no panel; only its boot loader is used).
#pragma once

#include "devices/remotepanel/rcontrol.h"
#include "devices/remotepanel/rcontrolprofile.h"
#include "link/deviceprofile.h"

namespace kelvora {

class TRcontrolBundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kRcontrolProfile;
    TRcontrolBundle(TRegisterMapRef& map, TDispatchServices& services);

    TRcontrolData data;
    TRcontrolSlot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return RcontrolCreate(map, address); }
    bool Destroy(TRegisterMapRef& map) override { return RcontrolDestroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return RcontrolSetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return RcontrolSetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    bool SuspendPolling(TDeviceRegisterMap* map) override { return RcontrolSuspendPolling(map); }
    bool ResumePolling(TDeviceRegisterMap* map) override { return RcontrolResumePolling(map); }
    void AttachBootLoader(TBootLoaderView* view) override;
    void AttachViews(QObject* /*panel*/, QObject* /*summary*/) override {}
};

// The step handling of the boot-loader protocol for the remote panel's slot,
// shown by the view (null: nothing shown): after the close step and after
// every failure normal polling resumes. Also plugs the boot-loader frames
// into the frame layer.
void BootLoaderAttachSlot(TRcontrolSlot& slot, TBootLoaderView* view);

}  // namespace kelvora
