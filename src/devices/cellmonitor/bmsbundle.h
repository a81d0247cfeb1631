// The cell monitors' records in the device table (the earlier model and
// version 4): data record, panel state and slot handler of each.
#pragma once

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "devices/cellmonitor/kmupanelstate.h"
#include "link/deviceprofile.h"

namespace kelvora {

class TBmsBundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kBmsProfile;
    TBmsBundle(TRegisterMapRef& map, TDispatchServices& services);

    TBmsData data;
    TKmuPanelState panel;
    TBmsSlot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return BmsCreate(map, address); }
    bool Destroy(TRegisterMapRef& map) override { return BmsDestroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return BmsSetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return BmsSetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    uint16_t* Rs485Written() override { return data.linkWritten.data(); }
    TPanelLogging Logging() const override { return {int32_t(panel.logMask), panel.logLimit}; }
    void SetLogging(const TPanelLogging& logging) override;
    bool SuspendPolling(TDeviceRegisterMap* map) override { return BmsSuspendPolling(map); }
    bool ResumePolling(TDeviceRegisterMap* map) override { return BmsResumePolling(map); }
    void AttachBootLoader(TBootLoaderView* view) override;
    void AttachViews(QObject* panel, QObject* summary) override;
};

class TBmsv4Bundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kBmsv4Profile;
    TBmsv4Bundle(TRegisterMapRef& map, TDispatchServices& services);

    TBmsv4Data data;
    TKmuV4PanelState panel;
    TBmsv4Slot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return Bmsv4Create(map, address); }
    // The version-4 map goes with the earlier model's routine.
    bool Destroy(TRegisterMapRef& map) override { return BmsDestroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return Bmsv4SetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return Bmsv4SetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    TPanelLogging Logging() const override { return {int32_t(panel.logMask), panel.logLimit}; }
    void SetLogging(const TPanelLogging& logging) override;
    void AttachViews(QObject* panel, QObject* summary) override;
};

// The step handling of the boot-loader protocol for the cell monitor's slot
// with the reply images of its data record, shown by the view (null: nothing
// shown); the slot resumes its polling itself when the handling says so.
// Also plugs the boot-loader frames into the frame layer.
void BootLoaderAttachSlot(TBmsSlot& slot, TBmsData& data, TBootLoaderView* view);

}  // namespace kelvora
