#include "devices/inverter/vk5170bundle.h"

#include <QObject>

#include "link/bootloaderprotocol.h"

namespace kelvora {

TVk5170Bundle::TVk5170Bundle(TRegisterMapRef& map, TDispatchServices& services)
    : TDeviceBundle(kProfile), slot(map, data, services, kProfile.slot) {}

void TVk5170Bundle::BindData() {
    Vk5170BindData(data, &panel);
    Vk5170SetUnavailable(data);
}

void TVk5170Bundle::SetLogging(const TPanelLogging& logging) {
    panel.logging.active.mask = uint32_t(logging.logMask);
    panel.logging.active.limit = logging.logLimit;
}

void TVk5170Bundle::AttachBootLoader(TBootLoaderView* view) { BootLoaderAttachSlot(slot, view); }

void BootLoaderAttachSlot(TVk5170Slot& slot, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    slot.bootLoaderStep = [view](TDeviceRegisterMap& map, TVk5170Data& record, bool answered) {
        if (BootLoaderStepHandling(map, answered, view, {record.bootDescriptor.data(), record.bootCpuInfo.data()}))
            Vk5170ResumePolling(&map);
    };
}

void TVk5170Bundle::AttachViews(QObject* panelView, QObject* summary) {
    slot.panel = dynamic_cast<TDcacBoxView*>(panelView);
    slot.summary = dynamic_cast<TDcacBoxSummaryView*>(summary);
}

}  // namespace kelvora
