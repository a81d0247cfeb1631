/*
 * Gives the inverter's slot a step handler that passes boot-loader replies to the protocol code
 * and resumes polling when that returns true.
 */
#include "devices/inverter/vk5170bundle.h"

#include "link/bootloaderprotocol.h"

namespace kelvora {

void TVk5170Records::AttachLoader(TBootLoaderView* view) { BootLoaderAttachSlot(slot, view); }

void BootLoaderAttachSlot(TVk5170Slot& slot, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    // The view is held as a bare pointer, so it must outlive this handler.
    slot.bootLoaderStep = [view](TDeviceRegisterMap& map, TVk5170Data& record, bool answered) {
        if (BootLoaderStepHandling(map, answered, view, {record.bootDescriptor.data(), record.bootCpuInfo.data()}))
            Vk5170ResumePolling(&map);
    };
}

}  // namespace kelvora
