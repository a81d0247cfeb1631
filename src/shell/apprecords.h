// The process-wide records of the program in one owning place: the link
// (port settings, device table, request ring, poll cycle, dispatcher, port
// thread), the bus settings of the device slots, one bundle per device of the
// device table (data record, panel state, slot handler) and the services the
// dispatcher asks of the shell.
//
// The functions take the records they work on, so that a test builds them
// alone. Everything runs on the main thread; functions that change register
// maps take RegisterMapLock() themselves and never hold it across a call
// into the user interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "link/deviceprofile.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"
#include "shell/programsettings.h"

namespace kelvora {

// The wait for the acknowledgement of new RS-485 settings: the slot that
// sent them, and whether the wait still stands (an acknowledgement or a
// refusal ends it).
struct TRs485Wait {
    uint16_t slot = 0;
    bool pending = false;
};

struct TApplicationRecords {
    TApplicationRecords();
    ~TApplicationRecords();
    TApplicationRecords(const TApplicationRecords&) = delete;
    TApplicationRecords& operator=(const TApplicationRecords&) = delete;

    TLink link{kSlotCount};
    TDeviceBusSettings busSettings;

    // What the slot handlers ask of the shell: the progress window, the
    // adoption of new line settings and the acknowledgement wait. The shell
    // fills in the progress window and the wait timer.
    TDispatchServices services;
    TRs485Wait waitReply;
    // Messages of the settings file ("Сообщение").
    TFileMessage message;

    // The devices, devices[slot] for each row of the device table.
    std::array<std::unique_ptr<TDeviceBundle>, kSlotCount> devices;
};

// The bundle of a device by its type.
template <class TBundle>
TBundle& Bundle(TApplicationRecords& records) {
    return static_cast<TBundle&>(*records.devices[TBundle::kProfile.slot]);
}
template <class TBundle>
const TBundle& Bundle(const TApplicationRecords& records) {
    return static_cast<const TBundle&>(*records.devices[TBundle::kProfile.slot]);
}

// Port settings and bus settings of a first start.
void SetDefaultSettings(TApplicationRecords& records);
// Loads Settings.ini of the program folder; a file that does not exist is
// written anew with the current values, one that exists but cannot be read
// is reported and left alone. Returns the load result.
int LoadProgramSettings(TApplicationRecords& records);
// The register maps at their addresses, enabled as the bus settings say,
// bound to their data records, marked unavailable; the panels' logging
// options from the bus settings.
void BuildDeviceTable(TApplicationRecords& records);
// The start-up of the records: defaults, the settings file, the device table.
void StartUpRecords(TApplicationRecords& records);
// Frees the maps (the port thread must have ended). Again: nothing.
void DestroyDeviceTable(TApplicationRecords& records);

// The logging options of the panels that log (devices with log channels).
TLoggingOptions CollectLogging(const TApplicationRecords& records);
void HandLoggingToPanels(TApplicationRecords& records, const TLoggingOptions& logging);
// StoreSettings with the panels' logging options.
bool StoreProgramSettings(TApplicationRecords& records);

// Enable flag and address of a slot's map (through the device's unit).
// The caller holds RegisterMapLock().
void SlotSetEnabled(TApplicationRecords& records, int slot, bool enabled);
void SlotSetAddress(TApplicationRecords& records, int slot, uint8_t address);

// After the settings dialog was applied: the toggles into the enabled flags
// (XOR), every map's enable flag and address, and a poll cycle started when
// the port is open and polling has stopped.
void ApplyDeviceSettings(TApplicationRecords& records);

// The RS-485 image last sent by a slot that takes new line settings
// (charger, inverter, cell monitor); nullptr for the others.
uint16_t* Rs485WrittenImage(TApplicationRecords& records, uint16_t slot);
// The answer Yes to "the device does not answer, keep the new settings?":
// the one adoption of the dispatcher (AdoptRs485) with the values sent to the
// waiting slot, unless the wait has ended meanwhile (the device refused them,
// or acknowledged them and they were taken then). The settings file is saved
// in any case. True when the settings were taken.
bool AdoptWaitReplySettings(TApplicationRecords& records);

}  // namespace kelvora
