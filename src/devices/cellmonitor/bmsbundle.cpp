#include "devices/cellmonitor/bmsbundle.h"

#include "link/bootloaderprotocol.h"

namespace kelvora {

void TBmsRecords::AttachLoader(TBootLoaderView* view) { BootLoaderAttachSlot(slot, data, view); }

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
