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
    // Every read block has its rows in the register table (blocks 0 to 9;
    // the command block is only written).
    if (map.currentBlock <= kBmsv4Journal) v->ShowTable(map.currentBlock, false, map);
}

void TBmsv4Slot::PortOpened() {
    // No link until the device answers after the port opened.
    heard_ = false;
    Bmsv4SetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
}

void TBmsv4Slot::PortClosed() {
    // A closed port carries no link.
    heard_ = false;
    Bmsv4SetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
}

}  // namespace kelvora
