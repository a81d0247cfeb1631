#include "link/dispatch.h"

namespace kelvora {

namespace {
struct TCurrent {
    TSlotHandler* handler = nullptr;
    TDeviceRegisterMap* map = nullptr;
};

TCurrent Current(TDispatcher& d) {
    TCurrent c;
    if (!d.table) return c;
    const uint16_t slot = d.table->current;
    if (slot >= d.table->maps.size() || slot >= kSlotCount) return c;
    c.handler = d.handlers[slot];
    c.map = d.table->maps[slot].get();
    return c;
}
}  // namespace

void DispatchReply(TDispatcher& dispatcher, bool answered) {
    const TCurrent c = Current(dispatcher);
    if (!c.handler || !c.map) return;
    switch (c.map->transactionKind) {
    case kTransRead: c.handler->ReadDone(*c.map, answered); break;
    case kTransWrite: c.handler->WriteDone(*c.map, answered); break;
    case kTransSpecial: c.handler->BootLoaderStepDone(*c.map, answered); break;
    default: break;
    }
}

void AfterTransmit(TDispatcher& dispatcher) {
    const TCurrent c = Current(dispatcher);
    if (!c.handler || !c.map || c.map->transactionKind != kTransWrite) return;
    c.handler->AfterTransmit(*c.map);
}

void DispatchPortOpened(TDispatcher& dispatcher) {
    for (TSlotHandler* h : dispatcher.handlers)
        if (h) h->PortOpened();
}

void DispatchPortClosed(TDispatcher& dispatcher) {
    for (TSlotHandler* h : dispatcher.handlers)
        if (h) h->PortClosed();
}

}  // namespace kelvora
