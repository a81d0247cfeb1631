#include "shell/devicetable.h"

#include "devices/cellmonitor/ui/kmu.h"
#include "devices/cellmonitor/ui/kmuv4.h"
#include "devices/charger/ui/chrgnet.h"
#include "devices/inverter/ui/dcacbox.h"
#include "devices/ups/ui/ups.h"
#include "shell/apprecords.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"

namespace kelvora {

namespace {

// What a panel takes besides its data record and map.
enum TPanelParts : unsigned {
    kPanelOnly = 0,
    kRecorder = 1,   // the charts and log of the slot handler's recorder
    kSummary = 2,    // the main window's summary of the device, a view of its slot handler
};

// A device's panel on its bundle: every step it takes on the register map
// goes through the bundle (which wakes the poll cycle), its slot handler
// shows into it (and into the main window's summary where it has one), and
// it stores Settings.ini after an adopted RS-485 change.
template <class TBundle, class TForm, unsigned parts>
TPanelForm PanelOf(TApplicationRecords& records, TFormGeneral& general) {
    TBundle& device = Bundle<TBundle>(records);
    TRegisterMapRef& map = records.link.deviceTable.maps[TBundle::kProfile.slot];
    TForm* form = nullptr;
    if constexpr ((parts & kRecorder) != 0)
        form = new TForm(device.data, map, &device.slot.Recorder());
    else
        form = new TForm(device.data, map);
    if constexpr ((parts & kSummary) != 0)
        device.SetViews({form, &general});
    else
        device.SetViews({form});
    form->device = &device;
    form->storeSettings = [&records] { StoreProgramSettings(records); };
    TPanelForm panel;
    panel.form.reset(form);
    panel.showServiceView = [form] { form->ShowServiceView(); };
    return panel;
}

constexpr TDevicePanelRow kDevicePanelRows[] = {
    {kFerrantProfile, PanelOf<TFerrantBundle, TFormChrgNet, kRecorder | kSummary>},
    {kVk5170Profile, PanelOf<TVk5170Bundle, TFormDcacBox, kRecorder | kSummary>},
    {kBmsProfile, PanelOf<TBmsBundle, TFormKmu, kRecorder>},
    {kBmsv4Profile, PanelOf<TBmsv4Bundle, TFormKmu_v4, kPanelOnly>},
    {kRcontrolProfile, nullptr},
    {kTrnProfile, PanelOf<TTrnBundle, TFormUps_7_900, kPanelOnly>},
};

constexpr bool PanelsBesideRows() {
    if (std::size(kDevicePanelRows) != std::size(kDeviceRows)) return false;
    for (size_t i = 0; i < std::size(kDeviceRows); ++i)
        if (&kDevicePanelRows[i].profile != &kDeviceRows[i].profile) return false;
    return true;
}
static_assert(PanelsBesideRows(), "the panel half of row i is the device of row i");

}  // namespace

std::span<const TDevicePanelRow> DevicePanelRows() { return kDevicePanelRows; }

}  // namespace kelvora
