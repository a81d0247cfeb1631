#include "devices/cellmonitor/bmsv4slot.h"

namespace kelvora {

void TBmsv4Slot::ReadDone(TDeviceRegisterMap& map, bool answered) {
    const bool wasUnavailable = data_.flags & kDataUnavailable;
    Bmsv4DecodeRead(map, data_);
    if (answered) {
        heard_ = true;
    } else if (!heard_ && wasUnavailable) {
        // A time-out is no sign of the device: it stays without link until
        // it has answered once.
        data_.flags |= kDataUnavailable;
        if (data_.panelState) data_.panelState->linkChanged = 0;
    }
    TKmuV4View* v = view;
    if (!v) return;
    switch (map.currentBlock) {
    case kBmsv4Info: v->ShowTableInfo(); break;
    case kBmsv4Measure: v->ShowTableMeasure(); break;
    case kBmsv4CellVoltage: v->ShowTableCellVoltage(); break;
    case kBmsv4CellTemp: v->ShowTableCellTemp(); break;
    case kBmsv4CellStatus: v->ShowTableCellStatus(); break;
    case kBmsv4Config: v->ShowTableConfig(); break;
    case kBmsv4ConfigMin: v->ShowTableConfigMin(); break;
    case kBmsv4ConfigMax: v->ShowTableConfigMax(); break;
    case kBmsv4Link: v->ShowTableLink(); break;
    case kBmsv4Journal: v->ShowTableJournal(); break;
    default: break;
    }
}

void TBmsv4Slot::PortOpened() {
    // No link until the device answers after the port opened.
    heard_ = false;
    Bmsv4SetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
}

}  // namespace kelvora
