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

// A device's panel on its bundle: the panel takes its records and every
// step on the register map from the bundle (which wakes the poll cycle),
// its slot handler shows into it (and into the main window's summary where
// its views have one), and it stores Settings.ini after an adopted RS-485
// change.
template <class TBundle, class TForm>
TPanelForm PanelOf(TApplicationRecords& records, TFormGeneral& general) {
    TBundle& device = Bundle<TBundle>(records);
    auto* form = new TForm(device);
    if constexpr (requires { &TBundle::TViews::summary; })
        device.SetViews({form, &general});
    else
        device.SetViews({form});
    form->storeSettings = [&records] { StoreProgramSettings(records); };
    TPanelForm panel;
    panel.form.reset(form);
    panel.showServiceView = [form] { form->ShowServiceView(); };
    return panel;
}

constexpr TDevicePanelRow kDevicePanelRows[] = {
    {kFerrantProfile, PanelOf<TFerrantBundle, TFormChrgNet>},
    {kVk5170Profile, PanelOf<TVk5170Bundle, TFormDcacBox>},
    {kBmsProfile, PanelOf<TBmsBundle, TFormKmu>},
    {kBmsv4Profile, PanelOf<TBmsv4Bundle, TFormKmu_v4>},
    {kRcontrolProfile, nullptr},
    {kTrnProfile, PanelOf<TTrnBundle, TFormUps_7_900>},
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
