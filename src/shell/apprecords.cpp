/*
 * Wires the link, the device bundles and the shell services together and carries them from
 * start-up to shutdown. The constructor joins them by pointers and callbacks, StartUpRecords loads
 * the settings and builds the register maps from them, and ApplyDeviceSettings carries later
 * changes of busSettings into the maps. Logging options live in the bundles while the program runs
 * and are collected for each save. The maps are created and destroyed under RegisterMapLock(), and
 * the destructor ends the port thread before it undoes the wiring.
 */
#include "shell/apprecords.h"

#include <mutex>

namespace kelvora {

// The callbacks capture this, and the dispatcher keeps plain pointers to services and the
// handlers, so the records have to stay at one address; the deleted copy operations see to that.
TApplicationRecords::TApplicationRecords() {
    link.dispatcher.services = &services;
    for (const TDeviceRow& row : DeviceRows()) {
        // The slot number is the common index of maps, devices and handlers, so the three have to
        // agree on it.
        const uint16_t slot = row.profile.slot;
        devices[slot] = row.makeBundle(link.deviceTable.maps[slot], services);
        devices[slot]->wakePolling = [this] { link.WakePolling(); };
        link.dispatcher.handlers[slot] = &devices[slot]->Handler();
    }
    link.poll.onStart = [this] {
        // The bundles are used without a null check, so the rows have to fill every slot.
        for (auto& device : devices) device->PollStarted();
    };
    // Line settings equal to those in use change nothing: Settings.ini is
    // not rewritten.
    services.adoptRs485 = [this](const TRs485Adoption& adoption) {
        if (AdoptRs485Settings(busSettings, adoption)) StoreProgramSettings(*this);
    };
}

TApplicationRecords::~TApplicationRecords() {
    // Nothing the port thread reaches may go before it has ended.
    if (link.portThread.Alive()) link.portThread.StopAndWait(std::chrono::seconds(10));
    // These pointers and the callback lead into the bundles and services; they are cleared while
    // their targets still exist.
    for (TSlotHandler*& handler : link.dispatcher.handlers) handler = nullptr;
    link.dispatcher.services = nullptr;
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
    // The file is written from the values in records, so defaults have to be set before this call.
    // The result stays that of the load, whatever the save does.
    if (result == kSettingsNotOpened)
        SaveSettingsFile(path, records.busSettings, records.link.portSettings, records.message);
    return result;
}

void SlotSetEnabled(TApplicationRecords& records, int slot, bool enabled) {
    auto& maps = records.link.deviceTable.maps;
    // Negative and too large slots are ignored, and a slot without a map is left alone below. No
    // lock is taken here because callers such as BuildDeviceTable already hold it.
    if (slot < 0 || size_t(slot) >= maps.size() || size_t(slot) >= records.devices.size()) return;
    if (TDeviceRegisterMap* map = maps[size_t(slot)].get()) records.devices[size_t(slot)]->SetEnabled(map, enabled);
}

void SlotSetAddress(TApplicationRecords& records, int slot, uint8_t address) {
    auto& maps = records.link.deviceTable.maps;
    if (slot < 0 || size_t(slot) >= maps.size() || size_t(slot) >= records.devices.size()) return;
    records.devices[size_t(slot)]->SetAddress(maps[size_t(slot)], address);
}

void BuildDeviceTable(TApplicationRecords& records) {
    TDeviceBusSettings& bus = records.busSettings;
    auto& maps = records.link.deviceTable.maps;
    {
        // Creation and enable flag share one locked stretch, so whoever takes the lock next finds
        // no new map without its flag.
        std::lock_guard lock(RegisterMapLock());
        for (auto& device : records.devices) {
            const uint16_t slot = device->profile.slot;
            device->Create(maps[slot], uint8_t(bus.address[slot]));
            // Only the value 1 enables a slot; any other number counts as off.
            SlotSetEnabled(records, slot, bus.enabled[slot] == 1);
        }
    }
    // Binding and the panels' options come after the lock is released, since they may reach the
    // user interface.
    for (auto& device : records.devices) device->BindData();
    HandLoggingToPanels(records, PanelLoggingFromSettings(bus));
}

void StartUpRecords(TApplicationRecords& records) {
    // The order matters: the load overlays the defaults, and the table is built from the result.
    SetDefaultSettings(records);
    LoadProgramSettings(records);
    BuildDeviceTable(records);
    records.link.client.scanActive = false;
}

void DestroyDeviceTable(TApplicationRecords& records) {
    // A port thread that still runs may be using the maps, so nothing is freed under it.
    if (records.link.portThread.Alive()) return;
    auto& maps = records.link.deviceTable.maps;
    if (maps.size() < kSlotCount) return;
    std::lock_guard lock(RegisterMapLock());
    for (auto& device : records.devices)
        if (maps[device->profile.slot]) device->Destroy(maps[device->profile.slot]);
    // Takes the maps that are still set after the bundles' turn; empty ones are skipped, which
    // makes a second call harmless.
    for (TRegisterMapRef& map : maps)
        if (map) RegisterMapDestroy(map);
}

TLoggingOptions CollectLogging(const TApplicationRecords& records) {
    TLoggingOptions logging;
    // Devices without log channels keep the default entry of the options.
    for (const auto& device : records.devices)
        if (device->profile.logChannels != 0) logging[device->profile.slot] = device->Logging();
    return logging;
}

void HandLoggingToPanels(TApplicationRecords& records, const TLoggingOptions& logging) {
    for (auto& device : records.devices)
        if (device->profile.logChannels != 0) device->SetLogging(logging[device->profile.slot]);
}

bool StoreProgramSettings(TApplicationRecords& records) {
    return StoreSettings(records.busSettings, records.link.portSettings, CollectLogging(records), records.message);
}

void ApplyDeviceSettings(TApplicationRecords& records) {
    TDeviceBusSettings& bus = records.busSettings;
    // With enabled 1 a toggle of 1 gives 0, and a toggle of 0 keeps the 1. The toggles are not
    // cleared here, so applying the same ones twice restores the old flags.
    for (size_t slot = 0; slot < kSlotCount; ++slot) bus.enabled[slot] ^= bus.enableToggles[slot];
    std::lock_guard lock(RegisterMapLock());
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotSetEnabled(records, slot, bus.enabled[size_t(slot)] == 1);
        SlotSetAddress(records, slot, uint8_t(bus.address[size_t(slot)]));
    }
    records.link.WakePolling();
}

uint16_t* Rs485WrittenImage(TApplicationRecords& records, uint16_t slot) {
    if (slot >= records.devices.size()) return nullptr;
    return records.devices[slot]->Rs485Written();
}

bool AdoptWaitReplySettings(TApplicationRecords& records) {
    TRs485Wait& wait = records.waitReply;
    bool taken = false;
    if (wait.pending && wait.slot < kSlotCount) {
        // Cleared before the adoption, so a repeated answer cannot adopt the same settings twice.
        wait.pending = false;
        taken = AdoptRs485(records.services, wait.slot, Rs485WrittenImage(records, wait.slot),
                           records.link.deviceTable.maps[wait.slot]);
    }
    // Taken settings were saved with the adoption.
    if (!taken) StoreProgramSettings(records);
    return taken;
}

}  // namespace kelvora
