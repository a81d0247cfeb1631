// The inverter's records in the device table: its data record, panel state
// and slot handler.
#pragma once

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "link/deviceprofile.h"

namespace kelvora {

class TVk5170Bundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kVk5170Profile;
    TVk5170Bundle(TRegisterMapRef& map, TDispatchServices& services);

    TVk5170Data data;
    TDcacBoxPanelState panel;
    TVk5170Slot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return Vk5170Create(map, address); }
    bool Destroy(TRegisterMapRef& map) override { return Vk5170Destroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return Vk5170SetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return Vk5170SetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    uint16_t* Rs485Written() override { return data.linkWritten.data(); }
    TPanelLogging Logging() const override { return {int32_t(panel.logging.active.mask), panel.logging.active.limit}; }
    void SetLogging(const TPanelLogging& logging) override;
    bool SuspendPolling(TDeviceRegisterMap* map) override { return Vk5170SuspendPolling(map); }
    bool ResumePolling(TDeviceRegisterMap* map) override { return Vk5170ResumePolling(map); }
    void AttachBootLoader(TBootLoaderView* view) override;
    void AttachViews(QObject* panel, QObject* summary) override;
};

// The step handling of the boot-loader protocol for the inverter's slot,
// shown by the view (the firmware loader; null: nothing shown): after the
// close step and after every failure normal polling resumes. Also plugs the
// boot-loader frames into the frame layer.
void BootLoaderAttachSlot(TVk5170Slot& slot, TBootLoaderView* view);

}  // namespace kelvora
