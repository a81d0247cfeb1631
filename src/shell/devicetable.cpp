#include "shell/devicetable.h"

#include <array>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devices/cellmonitor/ui/kmuv4.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ui/chrgnet.h"
#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/ui/ups.h"
#include "shell/apprecords.h"
#include "shell/startup.h"

namespace kelvora {

namespace {

template <class TBundle>
std::unique_ptr<TDeviceBundle> Make(TRegisterMapRef& map, TDispatchServices& services) {
    return std::make_unique<TBundle>(map, services);
}

// A panel on its device's records: it wakes the poll cycle after queuing a
// write and stores Settings.ini after an adopted RS-485 change.
TPanelForm Wire(TApplicationRecords& records, TDevicePanel* form) {
    form->wakePolling = [&records] { records.link.WakePolling(); };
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

TPanelForm ChrgNetPanel(TApplicationRecords& records) {
    TFerrantBundle& charger = Bundle<TFerrantBundle>(records);
    // The charts show the charger's history; its log runs in the slot handler.
    return Wire(records, new TFormChrgNet(charger.data, MapOf(records, charger), &charger.slot.Recorder()));
}

TPanelForm KmuPanel(TApplicationRecords& records) {
    TBmsBundle& bms = Bundle<TBmsBundle>(records);
    return Wire(records, new TFormKmu(bms.data, MapOf(records, bms), &bms.slot.Recorder()));
}

TPanelForm KmuV4Panel(TApplicationRecords& records) {
    TBmsv4Bundle& bms = Bundle<TBmsv4Bundle>(records);
    return Wire(records, new TFormKmu_v4(bms.data, MapOf(records, bms)));
}

TPanelForm DcacBoxPanel(TApplicationRecords& records) {
    TVk5170Bundle& inverter = Bundle<TVk5170Bundle>(records);
    // The charts show the inverter's history; its log runs in the slot handler.
    return Wire(records, new TFormDcacBox(inverter.data, MapOf(records, inverter), &inverter.slot.Recorder()));
}

TPanelForm UpsPanel(TApplicationRecords& records) {
    TTrnBundle& ups = Bundle<TTrnBundle>(records);
    return Wire(records, new TFormUps_7_900(ups.data, MapOf(records, ups)));
}

constexpr std::array<TDeviceRow, kSlotCount> kRows{{
    {kFerrantProfile, Make<TFerrantBundle>, ChrgNetPanel},
    {kVk5170Profile, Make<TVk5170Bundle>, DcacBoxPanel},
    {kBmsProfile, Make<TBmsBundle>, KmuPanel},
    {kBmsv4Profile, Make<TBmsv4Bundle>, KmuV4Panel},
    {kRcontrolProfile, Make<TRcontrolBundle>, nullptr},
    {kTrnProfile, Make<TTrnBundle>, UpsPanel},
}};

constexpr bool InSlotOrder() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].profile.slot != i) return false;
    return true;
}
static_assert(InSlotOrder(), "row i is the device of slot i");

}  // namespace

std::span<const TDeviceRow> DeviceRows() { return kRows; }

const TDeviceProfile* FindDeviceProfile(int slot) {
    if (slot < 0 || size_t(slot) >= kRows.size()) return nullptr;
    return &kRows[size_t(slot)].profile;
}

std::array<uint16_t, kSlotCount> DefaultDeviceAddresses() {
    std::array<uint16_t, kSlotCount> addresses{};
    for (const TDeviceRow& row : kRows) addresses[row.profile.slot] = row.profile.defaultAddress;
    return addresses;
}

}  // namespace kelvora
