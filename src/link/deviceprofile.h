// The device table's two halves for one device: its constant profile (where
// it sits, how it is named, what it has) and its bundle (the live records:
// data record, panel state, slot handler). Each device folder defines its
// profile row and its bundle; the shell lists the rows and builds the
// bundles, and everything that walks the devices walks the rows.
#pragma once

#include <cstdint>
#include <memory>

#include "link/dispatch.h"
#include "link/registermap.h"

class QObject;

namespace kelvora {

class TBootLoaderView;

// Where a device's tool button is shown in the main window.
enum class TToolShown : uint8_t {
    None,      // no tool button (the device has no panel)
    Always,
    Service,   // only in the service mode
    Never,     // the button exists but stays hidden
};

struct TDeviceProfile {
    uint16_t slot;                 // the fixed slot of the device table
    TDeviceKind kind;              // the kind the register map carries
    uint16_t defaultAddress;       // Modbus address of a first start
    const char* identifier;        // key in "SupportDevices", CSV file names: "FERRANT"
    const char* displayName;       // the vocabulary's name: summaries, firmware loader list
    const char* section;           // section of Settings.ini: "FERRANT_Settings"
    bool bootLoader;               // the register map has a boot-loader session
    bool loaderListed;             // the firmware loader lists the device
    uint32_t logChannels;          // the channels its panel logs; 0: it keeps no log
    // The settings dialog: group caption, its three controls, and whether the
    // group is shown at all.
    const char* settingsCaption;
    const char* settingsCheck;
    const char* settingsEdit;
    const char* settingsUpDown;
    bool settingsShown;
    // The panel and its tool button in the main window (form null: none).
    const char* panelForm;         // "FormChrgNet"
    const char* panelCaption;      // caption of a panel still to come, hint of the tool button
    const char* toolButton;        // "tbtnChrgNet"
    const char* toolCaption;
    const char* toolSign;          // the short sign drawn on the button's picture
    uint32_t toolColor;            // 0xRRGGBB of the picture
    TToolShown toolShown;
};

// The logging options a panel state keeps: the active mask and the active
// log-size limit in lines (0: no limit).
struct TPanelLogging {
    int32_t logMask = -1;
    uint32_t logLimit = 1000;
    bool operator==(const TPanelLogging&) const = default;
};

// The live records of one device and what the shell does with them, the same
// for every device.
class TDeviceBundle {
public:
    explicit TDeviceBundle(const TDeviceProfile& profile) : profile(profile) {}
    virtual ~TDeviceBundle() = default;
    TDeviceBundle(const TDeviceBundle&) = delete;
    TDeviceBundle& operator=(const TDeviceBundle&) = delete;

    const TDeviceProfile& profile;

    // The unit's routines on the slot's map. The caller holds RegisterMapLock().
    virtual bool Create(TRegisterMapRef& map, uint8_t address) = 0;
    virtual bool Destroy(TRegisterMapRef& map) = 0;
    virtual bool SetEnabled(TDeviceRegisterMap* map, bool enabled) = 0;
    virtual bool SetAddress(TRegisterMapRef& map, uint8_t address) = 0;
    // Binds the data record to its panel state and marks it unavailable.
    virtual void BindData() = 0;
    virtual TSlotHandler& Handler() = 0;
    // The data record's flags (bit 0, kDataUnavailable: no link).
    virtual const uint8_t& DataFlags() const = 0;

    // A poll cycle starts.
    virtual void PollStarted() {}
    // The RS-485 image last sent to the device (word 0 address, word 1 baud
    // code, word 2 parity and stop bits); null: the device takes no new line
    // settings from the program.
    virtual uint16_t* Rs485Written() { return nullptr; }
    // The panel state's logging options (devices whose profile has log channels).
    virtual TPanelLogging Logging() const { return {}; }
    virtual void SetLogging(const TPanelLogging& /*logging*/) {}

    // Boot loader (devices whose profile says so): suspension and resumption
    // of normal polling, and the step handling shown by the loader's view.
    virtual bool SuspendPolling(TDeviceRegisterMap* /*map*/) { return false; }
    virtual bool ResumePolling(TDeviceRegisterMap* /*map*/) { return false; }
    virtual void AttachBootLoader(TBootLoaderView* /*view*/) {}

    // The device's views: its panel and the main window's summaries. Each
    // device takes the view interfaces it knows from them; null detaches.
    virtual void AttachViews(QObject* panel, QObject* summary) = 0;
};

}  // namespace kelvora
