#include "shell/loadercontrol.h"

#include <mutex>

#include "devices/cellmonitor/bmsslot.h"
#include "devices/inverter/vk5170slot.h"
#include "link/devicevocabulary.h"
#include "devices/remotepanel/rcontrol.h"

namespace kelvora {

namespace {

constexpr uint16_t kItemSlots[kBootLoaderItemCount] = {kSlotCharger, kSlotInverter, kSlotCellMonitor,
                                                        kSlotRemotePanel};

bool HasImage(const TBootLoaderSession& s) { return s.blockCount > 0 && !s.image.empty(); }

uint16_t ReplyWord(const TBootLoaderSession& s, size_t i) {
    return i < s.descriptorReply.size() ? s.descriptorReply[i] : 0;
}

}  // namespace

uint16_t BootLoaderItemSlot(int item) {
    if (item < 0 || item >= kBootLoaderItemCount) return kSlotCount;
    return kItemSlots[item];
}

TBootLoaderControl::TBootLoaderControl(TLink& link, TBootLoaderView* v) : view(v), link_(link) {}

void TBootLoaderControl::Tell(const QString& text) const {
    if (message) message(text, bootmsg::Warning);
}

QString TBootLoaderControl::ItemText(int item) const {
    const uint16_t slot = BootLoaderItemSlot(item);
    if (slot >= kSlotCount) return QString();
    QString text = DeviceDisplayName(slot) + QLatin1Char(' ');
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
    if (slot >= link_.deviceTable.maps.size()) return nullptr;
    return link_.deviceTable.maps[slot].get();
}

TDeviceRegisterMap* TBootLoaderControl::SelectedMap() const { return ItemMap(selected_); }

bool TBootLoaderControl::AnyTransferActive() const {
    for (int item = 0; item < kBootLoaderItemCount; ++item) {
        const TDeviceRegisterMap* map = ItemMap(item);
        if (map && BootLoaderTransferActive(*map)) return true;
    }
    return false;
}

bool TBootLoaderControl::Press(TBootButton button) {
    QString refusal;
    {
        std::lock_guard lock(RegisterMapLock());
        TDeviceRegisterMap* map = SelectedMap();
        if (!map || !map->bootLoader) return false;   // the charger has no boot loader
        TBootLoaderSession& s = *map->bootLoader;
        const TBootLoaderDevice& device = devices[size_t(selected_)];
        auto suspend = [&] {
            if (device.suspendPolling) device.suspendPolling(map);
        };
        auto request = [&](bool (*op)(TDeviceRegisterMap&), uint8_t retries, bool resetGauge) {
            op(*map);
            BootLoaderSetRetries(*map, retries);
            if (resetGauge && view) view->ResetGauge();
        };

        if (AnyTransferActive()) {
            refusal = bootmsg::Busy;
        } else if (!(map->exchange.flags & kExchEnabled)) {
            // The poll cycle never visits the slot: the steps would wait for
            // ever with the device's polling suspended.
            refusal = bootmsg::NotPolled;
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
                if (!HasImage(s))
                    refusal = bootmsg::ChooseFile;
                else if (!IsEncryptionSupported(s.encryptionKind, ReplyWord(s, 1), ReplyWord(s, 2)))
                    refusal = bootmsg::NoEncryption;
                else
                    request(BootLoaderRequestProgramStart, kBootRetriesProgram, false);
                break;
            case TBootButton::AutoProgram:
                if (!HasImage(s)) {
                    refusal = bootmsg::ChooseFile;
                    break;
                }
                suspend();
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
    fileName_ = fileName;
    fileFormat_ = format;
    return Load();
}

TFirmwareLoad TBootLoaderControl::Reload() {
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
    TFirmwareLoad load = LoadFirmwareFile(map, fileName_, fileFormat_, message);
    if (load.loaded) imageLoaded_ = true;
    return load;
}

void TBootLoaderControl::PortClosed() {
    std::lock_guard lock(RegisterMapLock());
    for (int item = 0; item < kBootLoaderItemCount; ++item) {
        TDeviceRegisterMap* map = ItemMap(item);
        if (!map || !BootLoaderTransferActive(*map)) continue;
        if (view) view->CompleteGauge(true);
        BootLoaderReset(*map);
        if (devices[size_t(item)].resumePolling) devices[size_t(item)].resumePolling(map);
    }
}

void BootLoaderAttachSlot(TRcontrolSlot& slot, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    slot.SetStepHandling([view](TDeviceRegisterMap& map, TRcontrolData& data, bool answered) {
        if (BootLoaderStepHandling(map, answered, view, {data.descriptor.data(), data.cpuInfo.data()}))
            RcontrolResumePolling(&map);
    });
}

void BootLoaderAttachSlot(TVk5170Slot& slot, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    slot.bootLoaderStep = [view](TDeviceRegisterMap& map, TVk5170Data& data, bool answered) {
        if (BootLoaderStepHandling(map, answered, view, {data.bootDescriptor.data(), data.bootCpuInfo.data()}))
            Vk5170ResumePolling(&map);
    };
}

void BootLoaderAttachSlot(TBmsSlot& slot, TBmsData& data, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    // The slot's hook has no data record: the images are taken from the
    // record the slot was built with.
    slot.bootLoaderStep = [view, &data](TDeviceRegisterMap& map, bool answered) {
        return BootLoaderStepHandling(map, answered, view,
                                      {data.loaderDescriptorRead.data(), data.loaderCpuInfoRead.data()});
    };
}

}  // namespace kelvora
