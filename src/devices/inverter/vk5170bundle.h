// The inverter's own records in the device table: its data record, panel
// state and slot handler (TVk5170Bundle: with its profile row).
#pragma once

#include "devices/inverter/dcacboxview.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TVk5170Records {
    static constexpr const TDeviceProfile& kProfile = kVk5170Profile;
    static constexpr auto kLogging = &TDcacBoxPanelState::logging;
    static constexpr TDeviceSteps kSteps{
        .images = true, .encode = true, .command = true, .logging = true, .loader = true, .views = true};
    // The panel and the main window's summary.
    struct TViews {
        TDcacBoxView* panel = nullptr;
        TDcacBoxSummaryView* summary = nullptr;
    };

    TVk5170Records(TRegisterMapRef& map, TDispatchServices& services) : slot(map, data, services, kProfile.slot) {}

    TVk5170Data data;
    TDcacBoxPanelState panel;
    TVk5170Slot slot;

    void Bind() {
        Vk5170BindData(data, &panel);
        Vk5170SetUnavailable(data);
    }
    TBlockImages ImagesOf(uint16_t block) { return Vk5170Images(data, block); }
    void Encode(TDeviceRegisterMap& map) { Vk5170EncodeWrite(map, data); }
    bool Command(TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) {
        return Vk5170QueueCommand(&map, data, code, parameter);
    }
    void AttachLoader(TBootLoaderView* view);
    void SetViews(const TViews& views) {
        slot.panel = views.panel;
        slot.summary = views.summary;
    }
};

using TVk5170Bundle = TDeviceBundleOf<TVk5170Records>;

// The step handling of the boot-loader protocol for the inverter's slot,
// shown by the view (the firmware loader; null: nothing shown): after the
// close step and after every failure normal polling resumes. Also plugs the
// boot-loader frames into the frame layer.
void BootLoaderAttachSlot(TVk5170Slot& slot, TBootLoaderView* view);

}  // namespace kelvora
