#include "shell/devicetable.h"

#include <array>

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

// A panel on its device's records: every step it takes on the register map
// goes through the device's bundle (which wakes the poll cycle), and it
// stores Settings.ini after an adopted RS-485 change.
TPanelForm Wire(TApplicationRecords& records, TDeviceBundle& device, TDevicePanel* form) {
    form->device = &device;
    form->storeSettings = [&records] { StoreProgramSettings(records); };
    TPanelForm panel;
    panel.form.reset(form);
    panel.showServiceView = [form] { form->ShowServiceView(); };
    return panel;
}

template <class TBundle>
auto& MapOf(TApplicationRecords& records, const TBundle& bundle) {
    return records.link.deviceTable.maps[bundle.profile.slot];
}

}  // namespace

TPanelForm ChrgNetPanel(TApplicationRecords& records, TFormGeneral& general) {
    TFerrantBundle& charger = Bundle<TFerrantBundle>(records);
    // The charts show the charger's history; its log runs in the slot handler.
    auto* form = new TFormChrgNet(charger.data, MapOf(records, charger), &charger.slot.Recorder());
    charger.SetViews({form, &general});
    return Wire(records, charger, form);
}

TPanelForm KmuPanel(TApplicationRecords& records, TFormGeneral& /*general*/) {
    TBmsBundle& bms = Bundle<TBmsBundle>(records);
    auto* form = new TFormKmu(bms.data, MapOf(records, bms), &bms.slot.Recorder());
    bms.SetViews({form});
    return Wire(records, bms, form);
}

TPanelForm KmuV4Panel(TApplicationRecords& records, TFormGeneral& /*general*/) {
    TBmsv4Bundle& bms = Bundle<TBmsv4Bundle>(records);
    auto* form = new TFormKmu_v4(bms.data, MapOf(records, bms));
    bms.SetViews({form});
    return Wire(records, bms, form);
}

TPanelForm DcacBoxPanel(TApplicationRecords& records, TFormGeneral& general) {
    TVk5170Bundle& inverter = Bundle<TVk5170Bundle>(records);
    // The charts show the inverter's history; its log runs in the slot handler.
    auto* form = new TFormDcacBox(inverter.data, MapOf(records, inverter), &inverter.slot.Recorder());
    inverter.SetViews({form, &general});
    return Wire(records, inverter, form);
}

TPanelForm UpsPanel(TApplicationRecords& records, TFormGeneral& /*general*/) {
    TTrnBundle& ups = Bundle<TTrnBundle>(records);
    auto* form = new TFormUps_7_900(ups.data, MapOf(records, ups));
    ups.SetViews({form});
    return Wire(records, ups, form);
}

const TDeviceProfile* FindDeviceProfile(int slot) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    return &kDeviceRows[size_t(slot)].profile;
}

std::array<uint16_t, kSlotCount> DefaultDeviceAddresses() {
    std::array<uint16_t, kSlotCount> addresses{};
    for (const TDeviceRow& row : kDeviceRows) addresses[row.profile.slot] = row.profile.defaultAddress;
    return addresses;
}

}  // namespace kelvora
