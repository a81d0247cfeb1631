// The UPS's own records in the device table: its data record, panel state
// and slot handler (TTrnBundle: with its profile row).
#pragma once

#include "devices/ups/trn.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "devices/ups/upsview.h"
#include "link/deviceprofile.h"

namespace kelvora {

// Keeps the record, the panel state and the handler together. The slot holds a reference to data
// and data a pointer to panel, so a copied or moved object would still refer to the old one.
struct TTrnRecords {
    static constexpr const TDeviceProfile& kProfile = kTrnProfile;
    static constexpr TDeviceSteps kSteps{.images = true, .encode = true, .command = true, .views = true};
    struct TViews {
        TUpsView* panel = nullptr;
    };

    TTrnRecords(TRegisterMapRef& map, TDispatchServices& services) : slot(map, data, services, kProfile.slot) {}

    TTrnData data;
    TUpsPanelState panel;
    TTrnSlot slot;

    void Bind() {
        // The order matters: TrnBindData clears the flags, so the unavailable bit has to be set
        // after it. The other way round the UPS would start out as available.
        TrnBindData(data, &panel);
        TrnSetUnavailable(data);
    }
    TBlockImages ImagesOf(uint16_t block) { return TrnImages(data, block); }
    void Encode(TDeviceRegisterMap& map) { TrnEncodeWrite(map, data); }
    bool Command(TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) {
        return TrnQueueCommand(map, data, code, parameter);
    }
    void SetViews(const TViews& views) { slot.SetView(views.panel); }
};

using TTrnBundle = TDeviceBundleOf<TTrnRecords>;

}  // namespace kelvora
