/*
 * Builds the UPS's bundle, binds its data record to the panel state as unavailable at first, and
 * passes the panel's view to the slot.
 */
#include "devices/ups/trnbundle.h"

#include <QObject>

namespace kelvora {

TTrnBundle::TTrnBundle(TRegisterMapRef& map, TDispatchServices& services)
    : TDeviceBundle(kProfile), slot(map, data, services, kProfile.slot) {}

void TTrnBundle::BindData() {
    TrnBindData(data, &panel);
    TrnSetUnavailable(data);
}

void TTrnBundle::AttachViews(QObject* panelView, QObject* /*summary*/) {
    slot.SetView(dynamic_cast<TUpsView*>(panelView));
}

}  // namespace kelvora
