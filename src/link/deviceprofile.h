// The device table's two halves for one device: its constant profile (where
// it sits, how it is named, what it has, its unit's routines and the blocks
// its panel exchanges) and its bundle (the live records: data record, panel
// state, slot handler). Each device folder defines its profile row and its
// own records; the one bundle type below is built from the two. The shell
// lists the rows and builds the bundles, and everything that walks the
// devices walks the rows.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "link/dispatch.h"
#include "link/exchangeblock.h"
#include "link/registermap.h"

namespace kelvora {

class TBootLoaderView;

// The unit's routines on the slot's map, as the register-map framework names
// them for every device. The caller holds RegisterMapLock(). Null for the
// first four: what the profile row says (UnitCreate and the others below: a
// map of the row's kind and block table, with a boot-loader session when the
// row has a boot loader); null for the last two: the unit has no such
// routine.
struct TDeviceUnit {
    bool (*create)(TRegisterMapRef& map, uint8_t address) = nullptr;
    bool (*destroy)(TRegisterMapRef& map) = nullptr;
    bool (*setEnabled)(TDeviceRegisterMap* map, bool enabled) = nullptr;
    bool (*setAddress)(TRegisterMapRef& map, uint8_t address) = nullptr;
    // Boot loader: every block off while the loader works, and back.
    bool (*suspendPolling)(TDeviceRegisterMap* map) = nullptr;
    bool (*resumePolling)(TDeviceRegisterMap* map) = nullptr;
};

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
    // The unit's routines and its register blocks as the map is built (none:
    // a map without blocks, such as the remote panel's).
    TDeviceUnit unit;
    std::span<const TRegisterBlockDef> blocks;
    // The blocks its panel exchanges, in the order Send writes them.
    std::span<const TExchangeBlock> exchange;
    // The map's kind is that of an earlier row: this row is a later version
    // of that device (every other row has a kind of its own).
    bool versionOfKind = false;

    // The exchanged block that holds the device's RS-485 settings and is
    // sent; null: the device takes no new line settings from the program.
    constexpr const TExchangeBlock* LineBlock() const {
        for (const TExchangeBlock& b : exchange)
            if (b.lineSettings && b.sent) return &b;
        return nullptr;
    }
};

// The unit's routines of a profile row: its own where the row names one,
// else the register-map framework's on the row's kind and blocks. The caller
// holds RegisterMapLock().
bool UnitCreate(const TDeviceProfile& profile, TRegisterMapRef& map, uint8_t address);
bool UnitDestroy(const TDeviceProfile& profile, TRegisterMapRef& map);
bool UnitSetEnabled(const TDeviceProfile& profile, TDeviceRegisterMap* map, bool enabled);
bool UnitSetAddress(const TDeviceProfile& profile, TRegisterMapRef& map, uint8_t address);

// The logging options a panel state keeps: the active mask and the active
// log-size limit in lines (0: no limit).
struct TPanelLogging {
    int32_t logMask = -1;
    uint32_t logLimit = 1000;
    bool operator==(const TPanelLogging&) const = default;
};

// The live records of one device and what the shell and its panel do with
// them, the same for every device. The unit's routines come from the
// profile row; the device's own records (TDeviceBundleOf below) give the rest.
class TDeviceBundle {
public:
    TDeviceBundle(const TDeviceProfile& profile, TRegisterMapRef& map, TDispatchServices* services = nullptr)
        : profile(profile), map_(map), services_(services) {}
    virtual ~TDeviceBundle() = default;
    TDeviceBundle(const TDeviceBundle&) = delete;
    TDeviceBundle& operator=(const TDeviceBundle&) = delete;

    const TDeviceProfile& profile;
    // Called with RegisterMapLock() held after blocks were queued for
    // writing: restarts an idle poll cycle while the port is open.
    std::function<void()> wakePolling;

    // The unit's routines on the slot's map. The caller holds RegisterMapLock().
    bool Create(TRegisterMapRef& map, uint8_t address) const;
    bool Destroy(TRegisterMapRef& map) const;
    bool SetEnabled(TDeviceRegisterMap* map, bool enabled) const;
    bool SetAddress(TRegisterMapRef& map, uint8_t address) const;
    // Boot loader (devices whose profile says so): suspension and resumption
    // of normal polling. False for a unit without them.
    bool SuspendPolling(TDeviceRegisterMap* map) const;
    bool ResumePolling(TDeviceRegisterMap* map) const;

    // Binds the data record to its panel state and marks it unavailable.
    virtual void BindData() = 0;
    virtual TSlotHandler& Handler() = 0;
    // The data record's flags (bit 0, kDataUnavailable: no link).
    virtual const uint8_t& DataFlags() const = 0;
    // A poll cycle starts.
    virtual void PollStarted() {}
    // The panel state's logging options (devices whose profile has log channels).
    virtual TPanelLogging Logging() const { return {}; }
    virtual void SetLogging(const TPanelLogging& /*logging*/) {}
    // The step handling of the boot-loader protocol, shown by the loader's
    // view (devices whose profile says so).
    virtual void AttachBootLoader(TBootLoaderView* /*view*/) {}
    // The slot handler forgets its panel and summary views (they are going).
    virtual void DetachViews() {}

    // The slot has its register map (the device is in use). Main thread.
    bool HasMap() const { return map_ != nullptr; }

    // The slot's arrival record (link/registermap.h): every register of the
    // block, or registers first .. first + count - 1 of it, arrived in this
    // run. False without a map. Main thread.
    bool Arrived(uint16_t block) const;
    bool Arrived(uint16_t block, uint16_t first, uint16_t count) const;
    // The record's run count (0 without a map): a value taken from the
    // device is this run's while the count is the one it was taken under.
    uint32_t ArrivalRun() const;

    // Images(block): the images of a block in the data record (read, edit,
    // settings file, written), as the device's unit looks them up; an
    // image the device does not keep is empty. Image(block, written): the
    // values last read from the device (written false) or last sent to it
    // (written true). Main thread (the dispatcher fills the read and written
    // images in the port thread's calls into the main thread).
    virtual TBlockImages Images(uint16_t block) = 0;
    std::span<uint16_t> Image(uint16_t block, bool written) {
        const TBlockImages images = Images(block);
        return written ? images.written : images.read;
    }

    // The steps a panel takes on the slot's map. Each is one step under
    // RegisterMapLock() (the caller does not hold it); a step that queued
    // something then wakes the poll cycle. False (nothing done, no wake)
    // when the slot has no map or the map lacks the block.
    //
    // QueueWrite(blocks, fromFile): "queue these blocks for writing", in the
    // order given: each block is encoded from its edit image (from its
    // settings-file image when fromFile is true and the block has one), as
    // the device's unit encodes it, every register of it is marked to be
    // written and the block is set write-pending. The caller has checked
    // that the images hold real values and the device is available.
    bool QueueWrite(std::span<const uint16_t> blocks, bool fromFile = false);
    bool QueueWrite(std::initializer_list<uint16_t> blocks, bool fromFile = false) {
        return QueueWrite(std::span<const uint16_t>(blocks.begin(), blocks.size()), fromFile);
    }
    bool QueueWrite(uint16_t block, bool fromFile = false) { return QueueWrite({block}, fromFile); }
    // A write of the block was queued: the progress window shows at once
    // that it is under way (none of its acknowledgements yet, the range the
    // acknowledgements then fill), unless it shows a transfer already. The
    // poll cycle may reach the write only seconds later.
    void ShowWriteUnderWay(uint16_t block, const QString& caption);
    // QueueCommand(code, parameter): the device's command, as its unit
    // queues one (code and parameter into the command registers of the edit
    // image, those registers marked to be written). False also for a device
    // that takes no commands.
    bool QueueCommand(uint16_t code, uint32_t parameter);
    // ReadOnce(block): the next poll cycle reads the block once (a journal).
    bool ReadOnce(uint16_t block);
    // QueueRequested(block, mark): mark(requested) changes the block's edit
    // image and marks the registers it wants written in the block's
    // requested bitmap; those registers are queued for writing and encoded
    // from the edit image.
    bool QueueRequested(uint16_t block, const std::function<void(std::vector<uint8_t>& requested)>& mark);
    // MarkRequested(block, mark): as QueueRequested, but the marks wait for
    // the next write of the block (nothing is queued, no wake). Without the
    // block in the map mark still runs, on an empty bitmap, and false
    // is returned.
    bool MarkRequested(uint16_t block, const std::function<void(std::vector<uint8_t>& requested)>& mark);

    // The RS-485 image last sent to the device (word 0 address, word 1 baud
    // code, word 2 parity and stop bits): the written image of the profile's
    // line-settings block; null when the device takes no new line settings
    // from the program.
    uint16_t* Rs485Written();

protected:
    // The unit's EncodeWrite: the map's encodeBlock from the image its
    // encodeSource names into the block's values to write.
    virtual void EncodeWrite(TDeviceRegisterMap& map) = 0;
    // The unit's command queueing on the map (RegisterMapLock() held).
    virtual bool DeviceCommand(TDeviceRegisterMap& /*map*/, uint16_t /*code*/, uint32_t /*parameter*/) { return false; }

private:
    // The map when it holds the block (RegisterMapLock() held); else null.
    TDeviceRegisterMap* MapWith(uint16_t block) const;
    void Wake() const {
        if (wakePolling) wakePolling();
    }

    TRegisterMapRef& map_;
    TDispatchServices* services_ = nullptr;
};

// A log-size limit as a panel state keeps it: at most the 16000 lines of the
// log list (BoundedLogLimit).
uint32_t PanelLogLimit(uint32_t limit);

// The optional steps of a device's own records. Each device declares the
// ones it has (kSteps), and the bundle checks the declaration against the
// records and the row: a declared step whose member is missing or misspelt,
// a member that is there but not declared, and a row that needs a step its
// records do not declare all fail to compile.
struct TDeviceSteps {
    bool images = false;     // ImagesOf(block): its unit's images of a block (<Unit>Images)
    bool encode = false;     // Encode(map): its unit's EncodeWrite (every device that exchanges blocks)
    bool command = false;    // Command(map, code, parameter): its unit's command queueing
    bool logging = false;    // panel, kLogging: its panel state's logging pair (active/edited;
                             // the bundle reads and writes .active); every device with log channels
    bool pollStart = false;  // OnPollStart(): what a poll start does
    bool loader = false;     // AttachLoader(view): its boot-loader step handling
    bool views = false;      // TViews, SetViews(views): its typed views (the shell hands them over; {} detaches)
};

// The device's own records, as the one bundle type takes them: a class with
//   kProfile                its profile row;
//   kSteps                  the optional steps it has (TDeviceSteps);
//   a constructor           (TRegisterMapRef& map, TDispatchServices& services);
//   data, slot              its data record (with its flags byte) and slot handler;
//   Bind()                  binds the data record (and panel state), marks it unavailable;
// and the members of the steps it declares.
template <class T>
concept CDeviceRecords = requires(T& r) {
    { T::kProfile } -> std::convertible_to<const TDeviceProfile&>;
    { T::kSteps } -> std::convertible_to<const TDeviceSteps&>;
    { r.data.flags } -> std::convertible_to<uint8_t>;
    { r.slot } -> std::convertible_to<TSlotHandler&>;
    r.Bind();
};

namespace detail {
// Which optional members a device's records have, each by its one name.
template <class T>
inline constexpr bool kHasImages = requires(T& r, uint16_t block) {
    { r.ImagesOf(block) } -> std::same_as<TBlockImages>;
};
template <class T>
inline constexpr bool kHasEncode = requires(T& r, TDeviceRegisterMap& map) { r.Encode(map); };
template <class T>
inline constexpr bool kHasCommand = requires(T& r, TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) {
    { r.Command(map, code, parameter) } -> std::same_as<bool>;
};
template <class T>
inline constexpr bool kHasLogging = requires(T& r) { (r.panel.*T::kLogging).active; };
template <class T>
inline constexpr bool kHasPollStart = requires(T& r) { r.OnPollStart(); };
template <class T>
inline constexpr bool kHasLoader = requires(T& r, TBootLoaderView* view) { r.AttachLoader(view); };
template <class T>
inline constexpr bool kHasViews = requires(T& r) {
    typename T::TViews;
    r.SetViews(typename T::TViews{});
};
}  // namespace detail

// The bundle of a device: its profile row plus its own records.
template <CDeviceRecords TRecords>
class TDeviceBundleOf final : public TDeviceBundle, public TRecords {
public:
    static constexpr const TDeviceProfile& kProfile = TRecords::kProfile;
    static constexpr TDeviceSteps kSteps = TRecords::kSteps;

    static_assert(kSteps.images == detail::kHasImages<TRecords>, "kSteps.images: ImagesOf(block) declared and present");
    static_assert(kSteps.encode == detail::kHasEncode<TRecords>, "kSteps.encode: Encode(map) declared and present");
    static_assert(kSteps.command == detail::kHasCommand<TRecords>,
                  "kSteps.command: Command(map, code, parameter) declared and present");
    static_assert(kSteps.logging == detail::kHasLogging<TRecords>, "kSteps.logging: panel and kLogging declared and present");
    static_assert(kSteps.pollStart == detail::kHasPollStart<TRecords>, "kSteps.pollStart: OnPollStart() declared and present");
    static_assert(kSteps.loader == detail::kHasLoader<TRecords>, "kSteps.loader: AttachLoader(view) declared and present");
    static_assert(kSteps.views == detail::kHasViews<TRecords>, "kSteps.views: TViews and SetViews(views) declared and present");
    // What the row says the records must do.
    static_assert(kProfile.exchange.empty() || (kSteps.encode && kSteps.images),
                  "a device whose panel exchanges blocks has their images and encodes them");
    static_assert((kProfile.logChannels != 0) == kSteps.logging, "a device with log channels keeps its logging options");

    TDeviceBundleOf(TRegisterMapRef& map, TDispatchServices& services)
        : TDeviceBundle(kProfile, map, &services), TRecords(map, services) {}

    void BindData() override { TRecords::Bind(); }
    TSlotHandler& Handler() override { return this->slot; }
    const uint8_t& DataFlags() const override { return this->data.flags; }
    void PollStarted() override {
        if constexpr (kSteps.pollStart) TRecords::OnPollStart();
    }
    TPanelLogging Logging() const override {
        if constexpr (kSteps.logging) {
            const auto& active = (this->panel.*TRecords::kLogging).active;
            return {int32_t(active.mask), active.limit};
        } else {
            return {};
        }
    }
    void SetLogging(const TPanelLogging& logging) override {
        if constexpr (kSteps.logging) {
            auto& active = (this->panel.*TRecords::kLogging).active;
            active.mask = uint32_t(logging.logMask);
            active.limit = PanelLogLimit(logging.logLimit);
        }
    }
    void AttachBootLoader(TBootLoaderView* view) override {
        if constexpr (kSteps.loader) TRecords::AttachLoader(view);
    }
    void DetachViews() override {
        if constexpr (kSteps.views) TRecords::SetViews({});
    }
    TBlockImages Images(uint16_t block) override {
        if constexpr (kSteps.images)
            return TRecords::ImagesOf(block);
        else
            return {};
    }

protected:
    void EncodeWrite(TDeviceRegisterMap& map) override {
        if constexpr (kSteps.encode) TRecords::Encode(map);
    }
    bool DeviceCommand(TDeviceRegisterMap& map, uint16_t code, uint32_t parameter) override {
        if constexpr (kSteps.command)
            return TRecords::Command(map, code, parameter);
        else
            return false;
    }
};

}  // namespace kelvora
