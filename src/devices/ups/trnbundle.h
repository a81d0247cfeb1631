// The UPS's records in the device table: its data record, panel state and
// slot handler.
#pragma once

#include "devices/ups/trn.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "link/deviceprofile.h"

namespace kelvora {

class TTrnBundle : public TDeviceBundle {
public:
    static constexpr const TDeviceProfile& kProfile = kTrnProfile;
    TTrnBundle(TRegisterMapRef& map, TDispatchServices& services);

    TTrnData data;
    TUpsPanelState panel;
    TTrnSlot slot;

    bool Create(TRegisterMapRef& map, uint8_t address) override { return TrnCreate(map, address); }
    bool Destroy(TRegisterMapRef& map) override { return TrnDestroy(map); }
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) override { return TrnSetEnabled(map, enabled); }
    bool SetAddress(TRegisterMapRef& map, uint8_t address) override { return TrnSetAddress(map, address); }
    void BindData() override;
    TSlotHandler& Handler() override { return slot; }
    const uint8_t& DataFlags() const override { return data.flags; }
    void AttachViews(QObject* panel, QObject* summary) override;
};

}  // namespace kelvora
