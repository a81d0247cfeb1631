/*
 * Joins the panel's slot to the boot-loader protocol and its view.
 */
#include "devices/remotepanel/rcontrolbundle.h"

#include "link/bootloaderprotocol.h"

namespace kelvora {

void TRcontrolRecords::AttachLoader(TBootLoaderView* view) { BootLoaderAttachSlot(slot, view); }

void BootLoaderAttachSlot(TRcontrolSlot& slot, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    // The handler keeps the raw view pointer, so a non-null view must stay alive until another
    // handler replaces this one.
    slot.SetStepHandling([view](TDeviceRegisterMap& map, TRcontrolData& record, bool answered) {
        if (BootLoaderStepHandling(map, answered, view, {record.descriptor.data(), record.cpuInfo.data()}))
            RcontrolResumePolling(&map);
    });
}

}  // namespace kelvora
