// The cell monitors' own records in the device table (the earlier model and
// version 4): data record, panel state and slot handler of each
// (TBmsBundle, TBmsv4Bundle: with their profile rows).
#pragma once

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "devices/cellmonitor/kmupanelstate.h"
#include "devices/cellmonitor/kmuv4view.h"
#include "devices/cellmonitor/kmuview.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TBmsRecords {
    static constexpr const TDeviceProfile& kProfile = kBmsProfile;
    static constexpr auto kLogging = &TKmuPanelState::logging;
    static constexpr TDeviceSteps kSteps{
        .images = true, .encode = true, .command = true, .logging = true, .loader = true, .views = true};
    struct TViews {
        TKmuView* panel = nullptr;
    };

    TBmsRecords(TRegisterMapRef& map, TDispatchServices& services) : slot(map, data, services, kProfile.slot) {}

    TBmsData data;
    TKmuPanelState panel;
    TBmsSlot slot;

    void Bind() {
        BmsBindData(data, &panel);
        BmsSetUnavailable(data);
    }
    TBlockImages ImagesOf(uint16_t block) { return BmsImages(data, block); }
    void Encode(TDeviceRegisterMap& map) { BmsEncodeWrite(map, data); }
    bool Command(TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) {
        return QueueKmuCommand(map, data, code, parameter);
    }
    void AttachLoader(TBootLoaderView* view);
    void SetViews(const TViews& views) { slot.view = views.panel; }
};

using TBmsBundle = TDeviceBundleOf<TBmsRecords>;

// Version 4 writes nothing: no encoding, no commands, no written images.
struct TBmsv4Records {
    static constexpr const TDeviceProfile& kProfile = kBmsv4Profile;
    static constexpr auto kLogging = &TKmuV4PanelState::logging;
    static constexpr TDeviceSteps kSteps{.images = true, .logging = true, .views = true};
    struct TViews {
        TKmuV4View* panel = nullptr;
    };

    TBmsv4Records(TRegisterMapRef& /*map*/, TDispatchServices& /*services*/) : slot(data) {}

    TBmsv4Data data;
    TKmuV4PanelState panel;
    TBmsv4Slot slot;

    void Bind() {
        Bmsv4BindData(data, &panel);
        Bmsv4SetUnavailable(data);
    }
    TBlockImages ImagesOf(uint16_t block) { return Bmsv4Images(data, block); }
    void SetViews(const TViews& views) { slot.view = views.panel; }
};

using TBmsv4Bundle = TDeviceBundleOf<TBmsv4Records>;

// The step handling of the boot-loader protocol for the cell monitor's slot
// with the reply images of its data record, shown by the view (null: nothing
// shown); the slot resumes its polling itself when the handling says so.
// Also plugs the boot-loader frames into the frame layer.
void BootLoaderAttachSlot(TBmsSlot& slot, TBmsData& data, TBootLoaderView* view);

}  // namespace kelvora
