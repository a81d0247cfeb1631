#include "devices/cellmonitor/bmsbundle.h"

#include <QObject>

#include "link/bootloaderprotocol.h"
#include "link/devicevocabulary.h"

namespace kelvora {

TBmsBundle::TBmsBundle(TRegisterMapRef& map, TDispatchServices& services)
    : TDeviceBundle(kProfile), slot(map, data, services, kProfile.slot) {}

void TBmsBundle::BindData() {
    BmsBindData(data, &panel);
    BmsSetUnavailable(data);
}

void TBmsBundle::SetLogging(const TPanelLogging& logging) {
    panel.logMask = uint32_t(logging.logMask);
    // The log keeps at most the 16000 lines of its list.
    panel.logLimit = BoundedLogLimit(logging.logLimit);
}

void TBmsBundle::AttachBootLoader(TBootLoaderView* view) { BootLoaderAttachSlot(slot, data, view); }

void BootLoaderAttachSlot(TBmsSlot& slot, TBmsData& data, TBootLoaderView* view) {
    BootLoaderInstallFrameHandlers();
    // The slot's hook has no data record: the images are taken from the
    // record the slot was built with.
    slot.bootLoaderStep = [view, &data](TDeviceRegisterMap& map, bool answered) {
        return BootLoaderStepHandling(map, answered, view,
                                      {data.loaderDescriptorRead.data(), data.loaderCpuInfoRead.data()});
    };
}

void TBmsBundle::AttachViews(QObject* panelView, QObject* /*summary*/) {
    slot.view = dynamic_cast<TKmuView*>(panelView);
}

TBmsv4Bundle::TBmsv4Bundle(TRegisterMapRef& /*map*/, TDispatchServices& /*services*/)
    : TDeviceBundle(kProfile), slot(data) {}

void TBmsv4Bundle::BindData() {
    Bmsv4BindData(data, &panel);
    Bmsv4SetUnavailable(data);
}

void TBmsv4Bundle::SetLogging(const TPanelLogging& logging) {
    panel.logMask = uint32_t(logging.logMask);
    panel.logLimit = logging.logLimit;
}

void TBmsv4Bundle::AttachViews(QObject* panelView, QObject* /*summary*/) {
    slot.view = dynamic_cast<TKmuV4View*>(panelView);
}

}  // namespace kelvora
