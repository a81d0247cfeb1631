// The process-wide records of the program in one owning place: the link
// (port settings, device table, request ring, poll cycle, dispatcher, port
// thread), the bus settings of the six device slots, the data records and
// panel states of the devices, their slot handlers and the services the
// dispatcher asks of the shell.
//
// The functions take the records they work on, so that a test builds them
// alone. Everything runs on the main thread; functions that change register
// maps take RegisterMapLock() themselves and never hold it across a call
// into the user interface.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "devices/cellmonitor/kmupanelstate.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantslot.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170slot.h"
#include "devices/ups/trn.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "link/linkclient.h"
#include "shell/programsettings.h"
#include "devices/remotepanel/rcontrol.h"

namespace kelvora {

struct TApplicationRecords {
    TApplicationRecords();
    ~TApplicationRecords();
    TApplicationRecords(const TApplicationRecords&) = delete;
    TApplicationRecords& operator=(const TApplicationRecords&) = delete;

    TLink link;
    TDeviceBusSettings busSettings;

    // Slot 0: the charger.
    TFerrantData ferrantData;
    TChrgNetPanelState chrgNetPanel;
    TFerrantErrorTracker ferrantErrors;
    // Slot 1: the inverter.
    TVk5170Data vk5170Data;
    TDcacBoxPanelState dcacBoxPanel;
    // Slot 2: the cell monitor, earlier model.
    TBmsData bmsData;
    TKmuPanelState kmuPanel;
    // Slot 3: the cell monitor, version 4.
    TBmsv4Data bmsv4Data;
    TKmuV4PanelState kmuV4Panel;
    // Slot 4: the remote panel.
    TRcontrolData rcontrolData;
    // Slot 5: the UPS.
    TTrnData trnData;
    TUpsPanelState upsPanel;

    // What the slot handlers ask of the shell: the progress window, the
    // adoption of new line settings and the acknowledgement wait. The shell
    // fills in the progress window and the wait timer.
    TDispatchServices services;
    // The slot whose new RS-485 settings await their acknowledgement.
    uint16_t waitReplySlot = 0;
    // Messages of the settings file ("Сообщение").
    TFileMessage message;

    TFerrantSlot ferrantSlot;
    TVk5170Slot vk5170Slot;
    TBmsSlot bmsSlot;
    TBmsv4Slot bmsv4Slot;
    TRcontrolSlot rcontrolSlot;
    TTrnSlot trnSlot;
};

// Port settings and bus settings of a first start.
void SetDefaultSettings(TApplicationRecords& records);
// Loads Settings.ini of the program folder; a file that does not exist is
// written anew with the current values, one that exists but cannot be read
// is reported and left alone. Returns the load result.
int LoadProgramSettings(TApplicationRecords& records);
// The six register maps at their addresses, enabled as the bus settings
// say, bound to their data records, marked unavailable; the panels'
// logging options from the bus settings.
void BuildDeviceTable(TApplicationRecords& records);
// The start-up of the records: defaults, the settings file, the device table.
void StartUpRecords(TApplicationRecords& records);
// Frees the six maps (the port thread must have ended). Again: nothing.
void DestroyDeviceTable(TApplicationRecords& records);

// The logging options of the panels that log (slots 0 to 3).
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

// The RS-485 edit image of a slot that sends new line settings (charger,
// inverter, cell monitor); nullptr for the others.
uint16_t* Rs485EditImage(TApplicationRecords& records, uint16_t slot);
// The answer Yes to "the device does not answer, keep the new settings?":
// the slot's new address, baud rate, data bits, parity and stop bits from its
// RS-485 edit image (a baud code above 5 becomes 0 there first) into the bus
// settings and the map's address. An image with an address outside 1..247 or
// codes outside 0..2 is not taken. The settings file is saved in any case.
// True when the settings were taken.
bool AdoptWaitReplySettings(TApplicationRecords& records);

}  // namespace kelvora
