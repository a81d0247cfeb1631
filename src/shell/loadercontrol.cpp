/*
 * Drives firmware loading for the listed devices: it keeps the selected item, turns button presses
 * into boot loader requests on that device's register map, and loads the image file. Items are
 * positions in the list, and BootLoaderItemSlot translates them to slots, with kSlotCount standing
 * for none. Press only places a request and wakes the poll cycle, which carries it out later.
 * Press and PortClosed hold RegisterMapLock() while they work on the maps, and one active transfer
 * on any listed device blocks further requests and a new image.
 */
#include "shell/loadercontrol.h"

#include <mutex>

#include "shell/devicetable.h"

namespace kelvora {

namespace {

// The slots of the listed devices, in the order of the device table.
const std::vector<uint16_t>& ListedSlots() {
    // Built once on first use and kept, so item numbers stay stable. If slots 0 and 2 are listed,
    // item 1 means slot 2.
    static const std::vector<uint16_t> listedSlots = [] {
        std::vector<uint16_t> listed;
        for (const TDeviceRow& row : DeviceRows())
            if (row.profile.loaderListed) listed.push_back(row.profile.slot);
        return listed;
    }();
    return listedSlots;
}

bool HasImage(const TBootLoaderSession& s) { return s.blockCount > 0 && !s.image.empty(); }

// The step a closing port cut: the first one still waiting for its turn,
// else the one last sent.
TBootLoaderStep CutStep(const TBootLoaderSession& s) {
    // The lowest pending bit wins: with bits 1 and 2 set, step 1 is returned. The loop stops
    // before the auto bit, which marks the automatic run and is no step.
    for (uint16_t bit = 0; bit < kBootLoaderAutoBit; ++bit)
        if (s.pendingSteps & (1u << bit)) return TBootLoaderStep(bit);
    return TBootLoaderStep(s.currentStep);
}

uint16_t ReplyWord(const TBootLoaderSession& s, size_t i) {
    // A reply that is missing or too short reads as 0 instead of past its end.
    return i < s.descriptorReply.size() ? s.descriptorReply[i] : 0;
}

}  // namespace

uint16_t BootLoaderItemSlot(int item) {
    // The value -1 for "nothing selected" ends here as well, so callers need only compare the
    // result with kSlotCount.
    if (item < 0 || item >= BootLoaderItemCount()) return kSlotCount;
    return ListedSlots()[size_t(item)];
}

int BootLoaderItemCount() { return int(ListedSlots().size()); }

TBootLoaderDevice BootLoaderDeviceOf(TDeviceBundle& device) {
    TBootLoaderDevice d;
    d.dataFlags = &device.DataFlags();
    // Without a boot loader the two callbacks stay empty, which is why callers test them before
    // use. The ones set below refer to the bundle, so it has to outlive them.
    if (!device.profile.bootLoader) return d;
    d.suspendPolling = [&device](TDeviceRegisterMap* map) { return device.SuspendPolling(map); };
    d.resumePolling = [&device](TDeviceRegisterMap* map) { return device.ResumePolling(map); };
    return d;
}

TBootLoaderControl::TBootLoaderControl(TLink& link, TBootLoaderView* v)
    : devices(size_t(BootLoaderItemCount())), view(v), portOpen([&link] { return link.PortOpen(); }), link_(link) {}

void TBootLoaderControl::Tell(const QString& text) const {
    if (message) message(text, bootmsg::Warning);
}

QString TBootLoaderControl::ItemText(int item) const {
    const uint16_t slot = BootLoaderItemSlot(item);
    if (slot >= kSlotCount) return QString();
    // An enabled device with data available reads as its name, a space and "[R][C]"; either mark
    // can appear alone.
    QString text = QString::fromUtf8(DeviceRows()[slot].profile.displayName) + QLatin1Char(' ');
    if (busSettings && busSettings->enabled[slot]) text += QStringLiteral("[R]");
    const uint8_t* flags = devices[size_t(item)].dataFlags;
    if (flags && !(*flags & kDataUnavailable)) text += QStringLiteral("[C]");
    return text;
}

void TBootLoaderControl::Select(int item) {
    selected_ = BootLoaderItemSlot(item) < kSlotCount ? item : -1;
}

TDeviceRegisterMap* TBootLoaderControl::ItemMap(int item) const {
    const uint16_t slot = BootLoaderItemSlot(item);
    // Besides slots beyond the table, this turns away kSlotCount, the answer for an invalid item.
    if (slot >= link_.deviceTable.maps.size()) return nullptr;
    return link_.deviceTable.maps[slot].get();
}

TDeviceRegisterMap* TBootLoaderControl::SelectedMap() const { return ItemMap(selected_); }

// Looks at all listed devices, not just the selected one. Press, for example, calls it with
// RegisterMapLock() held.
bool TBootLoaderControl::AnyTransferActive() const {
    for (int item = 0; item < BootLoaderItemCount(); ++item) {
        const TDeviceRegisterMap* map = ItemMap(item);
        if (map && BootLoaderTransferActive(*map)) return true;
    }
    return false;
}

bool TBootLoaderControl::Press(TBootButton button) {
    // The refusal is only noted under the lock and told after its release, because the message
    // callback may run user interface code. True means a request was placed; without a selection
    // or a boot loader session the answer is a silent false.
    QString refusal;
    {
        std::lock_guard lock(RegisterMapLock());
        const uint16_t slot = BootLoaderItemSlot(selected_);
        if (slot >= kSlotCount) return false;
        TDeviceRegisterMap* map = SelectedMap();
        const TBootLoaderDevice& device = devices[size_t(selected_)];
        auto suspend = [&] {
            if (device.suspendPolling) device.suspendPolling(map);
        };
        auto request = [&](bool (*op)(TDeviceRegisterMap&), uint8_t retries, bool resetGauge) {
            op(*map);
            BootLoaderSetRetries(*map, retries);
            if (resetGauge && view) view->ResetGauge();
        };

        // These checks come before any suspend, so a refused press leaves the device's polling as
        // it was.
        if (!DeviceRows()[slot].profile.bootLoader) {
            refusal = bootmsg::NoLoader;   // the charger has no boot loader
        } else if (!map || !map->bootLoader) {
            return false;
        } else if (AnyTransferActive()) {
            refusal = bootmsg::Busy;
        } else if (!(map->exchange.flags & kExchEnabled)) {
            // The poll cycle never visits the slot: the steps would wait for
            // ever with the device's polling suspended.
            refusal = bootmsg::NotPolled;
        } else if (portOpen && !portOpen()) {
            // Nothing goes out before the port opens, and a step that went
            // out unasked at a later open would surprise the user.
            refusal = bootmsg::PortClosed;
        } else {
            switch (button) {
            case TBootButton::Open:
                suspend();
                request(BootLoaderRequestOpen, kBootRetriesWindow, true);
                break;
            case TBootButton::Close: request(BootLoaderRequestClose, kBootRetriesWindow, true); break;
            case TBootButton::Descriptor: request(BootLoaderRequestDescriptor, kBootRetriesWindow, true); break;
            case TBootButton::CpuInfo: request(BootLoaderRequestCpuInfo, kBootRetriesWindow, true); break;
            case TBootButton::Erase: request(BootLoaderRequestErase, kBootRetriesWindowErase, true); break;
            case TBootButton::Program:
                // The image is checked first, then its encryption against words 1 and 2 of the
                // descriptor reply. The gauge is not reset on this path.
                if (const TBootLoaderSession& s = *map->bootLoader; !HasImage(s))
                    refusal = bootmsg::ChooseFile;
                else if (!IsEncryptionSupported(s.encryptionKind, ReplyWord(s, 1), ReplyWord(s, 2)))
                    refusal = bootmsg::NoEncryption;
                else
                    request(BootLoaderRequestProgramStart, kBootRetriesProgram, false);
                break;
            case TBootButton::AutoProgram:
                // Checked before suspend(), since leaving after it would keep the polling
                // suspended with no transfer to end it.
                if (!HasImage(*map->bootLoader)) {
                    refusal = bootmsg::ChooseFile;
                    break;
                }
                suspend();
                // Only the opening is requested here; the auto mark set next makes the session go
                // on by itself.
                BootLoaderRequestOpen(*map);
                BootLoaderSetAuto(*map);
                BootLoaderSetRetries(*map, kBootRetriesWindow);
                if (view) view->ResetGauge();
                break;
            }
        }
        if (refusal.isEmpty()) link_.WakePolling();
    }
    if (!refusal.isEmpty()) {
        Tell(refusal);
        return false;
    }
    return true;
}

TFirmwareLoad TBootLoaderControl::ChooseFile(const QString& fileName, uint16_t format) {
    if (BootLoaderItemSlot(selected_) >= kSlotCount) {
        Tell(bootmsg::NoDevice);
        return {};
    }
    // Name and format are kept before the load, as Reload reads the file again from them.
    fileName_ = fileName;
    fileFormat_ = format;
    return Load();
}

TFirmwareLoad TBootLoaderControl::Reload() {
    // Set by the first successful load; a later failed load does not clear it.
    if (!imageLoaded_) {
        Tell(bootmsg::NotOpened);
        return {};
    }
    return Load();
}

TFirmwareLoad TBootLoaderControl::Load() {
    bool busy = false;
    TDeviceRegisterMap* map = nullptr;
    {
        std::lock_guard lock(RegisterMapLock());
        map = SelectedMap();
        busy = AnyTransferActive();
    }
    // The port thread may be reading the image for a block frame: a new
    // image waits until the boot loader has finished.
    if (busy) {
        Tell(bootmsg::Busy);
        return {};
    }
    // Runs without the lock, since it is handed the message callback and reads a file.
    TFirmwareLoad load = LoadFirmwareFile(map, fileName_, fileFormat_, message);
    if (load.loaded) imageLoaded_ = true;
    return load;
}

void TBootLoaderControl::PortClosed() {
    std::lock_guard lock(RegisterMapLock());
    for (int item = 0; item < BootLoaderItemCount(); ++item) {
        TDeviceRegisterMap* map = ItemMap(item);
        if (!map || !BootLoaderTransferActive(*map)) continue;
        // The cut step is read from the session, so this has to come before BootLoaderReset.
        const TBootLoaderStep cut = CutStep(*map->bootLoader);
        if (view) {
            view->CompleteGauge(true);
            view->ShowPortClosed(cut);
        }
        BootLoaderReset(*map);
        // Gives back the polling that Open or AutoProgram suspended.
        if (devices[size_t(item)].resumePolling) devices[size_t(item)].resumePolling(map);
    }
}

}  // namespace kelvora
