// The charger's records in the device table: its data record, panel state,
// error tracker and slot handler.
#pragma once

#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "link/deviceprofile.h"

namespace kelvora {

class TFerrantBundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kFerrantProfile;
    TFerrantBundle(TRegisterMapRef& map, TDispatchServices& services);

    TFerrantData data;
    TChrgNetPanelState panel;
    TFerrantErrorTracker errors;
    TFerrantSlot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return FerrantCreate(map, address); }
    bool Destroy(TRegisterMapRef& map) override { return FerrantDestroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return FerrantSetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return FerrantSetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    // Every poll start begins the error tracking afresh.
    void PollStarted() override { FerrantErrorTrackerReset(errors); }
    uint16_t* Rs485Written() override { return data.writtenLink.data(); }
    TPanelLogging Logging() const override;
    void SetLogging(const TPanelLogging& logging) override;
    void AttachViews(QObject* panel, QObject* summary) override;
};

}  // namespace kelvora
