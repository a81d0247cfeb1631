/*
 * Joins the charger's data record, panel state and error tracker to its slot handler, and carries
 * logging options and views to where they are kept.
 */
#include "devices/charger/ferrantbundle.h"

#include <QObject>

namespace kelvora {

TFerrantBundle::TFerrantBundle(TRegisterMapRef& map, TDispatchServices& services)
    : TDeviceBundle(kProfile), slot(map, data, errors, services, kProfile.slot) {}

void TFerrantBundle::BindData() {
    FerrantBindData(data, &panel);
    FerrantSetUnavailable(data);
}

TPanelLogging TFerrantBundle::Logging() const { return {int32_t(panel.logging.active.mask), panel.logging.active.limit}; }

void TFerrantBundle::SetLogging(const TPanelLogging& logging) {
    panel.logging.active.mask = uint32_t(logging.logMask);
    panel.logging.active.limit = logging.logLimit;
}

void TFerrantBundle::AttachViews(QObject* panelView, QObject* summary) {
    // A view of another class becomes null in the cast, so the slot handler can be given null.
    slot.SetViews(dynamic_cast<TChrgNetView*>(panelView), dynamic_cast<TChrgNetSummaryView*>(summary));
}

}  // namespace kelvora
