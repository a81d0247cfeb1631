#include "shell/apprecords.h"

#include <mutex>

#include "link/devicevocabulary.h"

namespace kelvora {

TApplicationRecords::TApplicationRecords()
    : ferrantSlot(link.deviceTable.maps[kSlotCharger], ferrantData, ferrantErrors, services),
      vk5170Slot(link.deviceTable.maps[kSlotInverter], vk5170Data, services),
      bmsSlot(link.deviceTable.maps[kSlotCellMonitor], bmsData, services),
      bmsv4Slot(bmsv4Data),
      rcontrolSlot(link.deviceTable.maps[kSlotRemotePanel], rcontrolData, services),
      trnSlot(link.deviceTable.maps[kSlotUps], trnData, services) {
    link.dispatcher.handlers[kSlotCharger] = &ferrantSlot;
    link.dispatcher.handlers[kSlotInverter] = &vk5170Slot;
    link.dispatcher.handlers[kSlotCellMonitor] = &bmsSlot;
    link.dispatcher.handlers[kSlotCellMonitorV4] = &bmsv4Slot;
    link.dispatcher.handlers[kSlotRemotePanel] = &rcontrolSlot;
    link.dispatcher.handlers[kSlotUps] = &trnSlot;
    // Every poll start begins the charger's error tracking afresh.
    link.poll.onStart = [this] { FerrantErrorTrackerReset(ferrantErrors); };
    services.adoptRs485 = [this](const TRs485Adoption& adoption) {
        AdoptRs485Settings(busSettings, adoption);
        StoreProgramSettings(*this);
    };
}

TApplicationRecords::~TApplicationRecords() {
    // Nothing the port thread reaches may go before it has ended.
    if (link.portThread.Alive()) link.portThread.StopAndWait(std::chrono::seconds(10));
    for (TSlotHandler*& handler : link.dispatcher.handlers) handler = nullptr;
    link.poll.onStart = nullptr;
    DestroyDeviceTable(*this);
}

void SetDefaultSettings(TApplicationRecords& records) {
    records.link.portSettings = DefaultPortSettings();
    records.busSettings = TDeviceBusSettings{};
}

int LoadProgramSettings(TApplicationRecords& records) {
    const QString path = SettingsFilePath();
    const int result = LoadSettingsFile(path, records.busSettings, records.link.portSettings, records.message);
    if (result == kSettingsNotOpened)
        SaveSettingsFile(path, records.busSettings, records.link.portSettings, records.message);
    return result;
}

void SlotSetEnabled(TApplicationRecords& records, int slot, bool enabled) {
    auto& maps = records.link.deviceTable.maps;
    if (slot < 0 || size_t(slot) >= maps.size()) return;
    TDeviceRegisterMap* map = maps[size_t(slot)].get();
    if (!map) return;
    switch (slot) {
    case kSlotCharger: FerrantSetEnabled(map, enabled); break;
    case kSlotInverter: Vk5170SetEnabled(map, enabled); break;
    case kSlotCellMonitor: BmsSetEnabled(map, enabled); break;
    case kSlotCellMonitorV4: Bmsv4SetEnabled(map, enabled); break;
    case kSlotRemotePanel: RcontrolSetEnabled(map, enabled); break;
    case kSlotUps: TrnSetEnabled(map, enabled); break;
    default: RegisterMapSetEnabled(map, enabled); break;
    }
}

void SlotSetAddress(TApplicationRecords& records, int slot, uint8_t address) {
    auto& maps = records.link.deviceTable.maps;
    if (slot < 0 || size_t(slot) >= maps.size()) return;
    TRegisterMapRef& map = maps[size_t(slot)];
    switch (slot) {
    case kSlotCharger: FerrantSetAddress(map, address); break;
    case kSlotInverter: Vk5170SetAddress(map, address); break;
    case kSlotCellMonitor: BmsSetAddress(map, address); break;
    case kSlotCellMonitorV4: Bmsv4SetAddress(map, address); break;
    case kSlotRemotePanel: RcontrolSetAddress(map, address); break;
    case kSlotUps: TrnSetAddress(map, address); break;
    default: RegisterMapSetAddress(map, address); break;
    }
}

void BuildDeviceTable(TApplicationRecords& records) {
    TDeviceBusSettings& bus = records.busSettings;
    auto& maps = records.link.deviceTable.maps;
    {
        std::lock_guard lock(RegisterMapLock());
        FerrantCreate(maps[kSlotCharger], uint8_t(bus.address[kSlotCharger]));
        Vk5170Create(maps[kSlotInverter], uint8_t(bus.address[kSlotInverter]));
        BmsCreate(maps[kSlotCellMonitor], uint8_t(bus.address[kSlotCellMonitor]));
        Bmsv4Create(maps[kSlotCellMonitorV4], uint8_t(bus.address[kSlotCellMonitorV4]));
        RcontrolCreate(maps[kSlotRemotePanel], uint8_t(bus.address[kSlotRemotePanel]));
        TrnCreate(maps[kSlotUps], uint8_t(bus.address[kSlotUps]));
        for (int slot = 0; slot < kSlotCount; ++slot) SlotSetEnabled(records, slot, bus.enabled[size_t(slot)] == 1);
    }
    FerrantBindData(records.ferrantData, &records.chrgNetPanel);
    FerrantSetUnavailable(records.ferrantData);
    Vk5170BindData(records.vk5170Data, &records.dcacBoxPanel);
    Vk5170SetUnavailable(records.vk5170Data);
    BmsBindData(records.bmsData, &records.kmuPanel);
    BmsSetUnavailable(records.bmsData);
    Bmsv4BindData(records.bmsv4Data, &records.kmuV4Panel);
    Bmsv4SetUnavailable(records.bmsv4Data);
    RcontrolBindData(records.rcontrolData);
    RcontrolSetUnavailable(records.rcontrolData);
    TrnBindData(records.trnData, &records.upsPanel);
    TrnSetUnavailable(records.trnData);
    HandLoggingToPanels(records, PanelLoggingFromSettings(bus));
}

void StartUpRecords(TApplicationRecords& records) {
    SetDefaultSettings(records);
    LoadProgramSettings(records);
    BuildDeviceTable(records);
    records.link.client.scanActive = false;
}

void DestroyDeviceTable(TApplicationRecords& records) {
    if (records.link.portThread.Alive()) return;
    auto& maps = records.link.deviceTable.maps;
    if (maps.size() < kSlotCount) return;
    std::lock_guard lock(RegisterMapLock());
    if (maps[kSlotCharger]) FerrantDestroy(maps[kSlotCharger]);
    if (maps[kSlotInverter]) Vk5170Destroy(maps[kSlotInverter]);
    // Both cell-monitor maps go with the earlier model's routine.
    if (maps[kSlotCellMonitor]) BmsDestroy(maps[kSlotCellMonitor]);
    if (maps[kSlotCellMonitorV4]) BmsDestroy(maps[kSlotCellMonitorV4]);
    if (maps[kSlotRemotePanel]) RcontrolDestroy(maps[kSlotRemotePanel]);
    if (maps[kSlotUps]) TrnDestroy(maps[kSlotUps]);
    for (TRegisterMapRef& map : maps)
        if (map) RegisterMapDestroy(map);
}

TLoggingOptions CollectLogging(const TApplicationRecords& records) {
    TLoggingOptions logging;
    logging[kSlotCharger] = {int32_t(records.chrgNetPanel.activeLogMask), records.chrgNetPanel.activeLogLimit};
    logging[kSlotInverter] = {int32_t(records.dcacBoxPanel.logMask), records.dcacBoxPanel.logLimit};
    logging[kSlotCellMonitor] = {int32_t(records.kmuPanel.logMask), records.kmuPanel.logLimit};
    logging[kSlotCellMonitorV4] = {int32_t(records.kmuV4Panel.logMask), records.kmuV4Panel.logLimit};
    return logging;
}

void HandLoggingToPanels(TApplicationRecords& records, const TLoggingOptions& logging) {
    records.chrgNetPanel.activeLogMask = uint32_t(logging[kSlotCharger].logMask);
    records.chrgNetPanel.activeLogLimit = logging[kSlotCharger].logLimit;
    records.dcacBoxPanel.logMask = uint32_t(logging[kSlotInverter].logMask);
    records.dcacBoxPanel.logLimit = logging[kSlotInverter].logLimit;
    records.kmuPanel.logMask = uint32_t(logging[kSlotCellMonitor].logMask);
    records.kmuPanel.logLimit = logging[kSlotCellMonitor].logLimit;
    records.kmuV4Panel.logMask = uint32_t(logging[kSlotCellMonitorV4].logMask);
    records.kmuV4Panel.logLimit = logging[kSlotCellMonitorV4].logLimit;
}

bool StoreProgramSettings(TApplicationRecords& records) {
    return StoreSettings(records.busSettings, records.link.portSettings, CollectLogging(records), records.message);
}

void ApplyDeviceSettings(TApplicationRecords& records) {
    TDeviceBusSettings& bus = records.busSettings;
    for (size_t slot = 0; slot < kSlotCount; ++slot) bus.enabled[slot] ^= bus.enableToggles[slot];
    std::lock_guard lock(RegisterMapLock());
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotSetEnabled(records, slot, bus.enabled[size_t(slot)] == 1);
        SlotSetAddress(records, slot, uint8_t(bus.address[size_t(slot)]));
    }
    records.link.WakePolling();
}

uint16_t* Rs485EditImage(TApplicationRecords& records, uint16_t slot) {
    switch (slot) {
    case kSlotCharger: return records.ferrantData.editLink.data();
    case kSlotInverter: return records.vk5170Data.linkEdit.data();
    case kSlotCellMonitor: return records.bmsData.linkEdit.data();
    default: return nullptr;
    }
}

bool AdoptWaitReplySettings(TApplicationRecords& records) {
    const uint16_t slot = records.waitReplySlot;
    bool taken = false;
    if (uint16_t* image = Rs485EditImage(records, slot)) {
        if (image[1] > 5) image[1] = 0;
        TRs485Adoption a;
        a.slot = slot;
        a.address = uint8_t(image[0]);
        a.baudRate = DeviceBaudValue(image[1]);
        a.parity = uint8_t(image[2] >> 8);
        a.stopBits = uint8_t(image[2] & 0xFF);
        if (image[0] >= 1 && image[0] <= 247 && a.parity <= 2 && a.stopBits <= 2) {
            AdoptRs485Settings(records.busSettings, a);
            std::lock_guard lock(RegisterMapLock());
            SlotSetAddress(records, slot, a.address);
            taken = true;
        }
    }
    StoreProgramSettings(records);
    return taken;
}

}  // namespace kelvora
