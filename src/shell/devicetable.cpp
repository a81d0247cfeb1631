#include "shell/devicetable.h"

#include <array>

#include "devices/cellmonitor/bmsbundle.h"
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

TPanelForm ChrgNetPanel(TApplicationRecords& records) {
    TFerrantBundle& charger = Bundle<TFerrantBundle>(records);
    // The charts show the charger's history; its log runs in the slot handler.
    auto* chrgnet = new TFormChrgNet(charger.data, records.link.deviceTable.maps[charger.profile.slot],
                                     &charger.slot.Recorder());
    chrgnet->wakePolling = [&records] { records.link.WakePolling(); };
    chrgnet->storeSettings = [&records] { StoreProgramSettings(records); };
    TPanelForm panel;
    panel.form.reset(chrgnet);
    panel.showServiceView = [chrgnet] { chrgnet->ShowServiceView(); };
    return panel;
}

TPanelForm DcacBoxPanel(TApplicationRecords& records) {
    TVk5170Bundle& inverter = Bundle<TVk5170Bundle>(records);
    auto* dcacbox = new TFormDcacBox(inverter.data, records.link.deviceTable.maps[inverter.profile.slot]);
    dcacbox->wakePolling = [&records] { records.link.WakePolling(); };
    dcacbox->storeSettings = [&records] { StoreProgramSettings(records); };
    TPanelForm panel;
    panel.form.reset(dcacbox);
    panel.showServiceView = [dcacbox] { dcacbox->ShowServiceView(); };
    return panel;
}

TPanelForm UpsPanel(TApplicationRecords& records) {
    TTrnBundle& ups = Bundle<TTrnBundle>(records);
    auto* form = new TFormUps_7_900(ups.data, records.link.deviceTable.maps[ups.profile.slot]);
    form->wakePolling = [&records] { records.link.WakePolling(); };
    TPanelForm panel;
    panel.form.reset(form);
    panel.showServiceView = [form] { form->ShowServiceView(); };
    return panel;
}

constexpr std::array<TDeviceRow, kSlotCount> kRows{{
    {kFerrantProfile, Make<TFerrantBundle>, ChrgNetPanel},
    {kVk5170Profile, Make<TVk5170Bundle>, DcacBoxPanel},
    {kBmsProfile, Make<TBmsBundle>, nullptr},
    {kBmsv4Profile, Make<TBmsv4Bundle>, nullptr},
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
