// The charger's own records in the device table: its data record, panel
// state, error tracker and slot handler (TFerrantBundle: with its profile row).
#pragma once

#include "devices/charger/chrgnetview.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "link/deviceprofile.h"

namespace kelvora {

struct TFerrantRecords {
    static constexpr const TDeviceProfile& kProfile = kFerrantProfile;
    static constexpr auto kLogging = &TChrgNetPanelState::logging;
    static constexpr TDeviceSteps kSteps{
        .images = true, .encode = true, .command = true, .logging = true, .pollStart = true, .views = true};
    // The panel and the main window's summary.
    struct TViews {
        TChrgNetView* panel = nullptr;
        TChrgNetSummaryView* summary = nullptr;
    };

    TFerrantRecords(TRegisterMapRef& map, TDispatchServices& services)
        : slot(map, data, errors, services, kProfile.slot) {}

    TFerrantData data;
    TChrgNetPanelState panel;
    TFerrantErrorTracker errors;
    TFerrantSlot slot;

    void Bind() {
        FerrantBindData(data, &panel);
        FerrantSetUnavailable(data);
    }
    TBlockImages ImagesOf(uint16_t block) { return FerrantImages(data, block); }
    void Encode(TDeviceRegisterMap& map) { FerrantEncodeWrite(map, data); }
    bool Command(TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) {
        FerrantQueueCommand(map, data, code, parameter);
        return true;
    }
    // Every poll start begins the error tracking afresh.
    void OnPollStart() { FerrantErrorTrackerReset(errors); }
    void SetViews(const TViews& views) { slot.SetViews(views.panel, views.summary); }
};

using TFerrantBundle = TDeviceBundleOf<TFerrantRecords>;

}  // namespace kelvora
