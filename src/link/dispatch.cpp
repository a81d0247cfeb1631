/*
 * Hands each finished transaction to the handler of the table's current slot and carries out the
 * progress and line-setting steps after an acknowledged write. The handler's method is chosen by
 * the map's transactionKind, so dispatch has to run before the poll cycle moves the current slot
 * or queues another request. Port events go to every registered handler instead, whichever slot is
 * current.
 */
#include "link/dispatch.h"

#include <algorithm>
#include <mutex>

#include "link/devicevocabulary.h"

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
    // The handler list is sized once in DispatcherCreate and does not follow a later change of
    // maps, so both bounds are checked. Either pointer in the result may be null.
    if (slot >= d.table->maps.size() || slot >= d.handlers.size()) return c;
    c.handler = d.handlers[slot];
    c.map = d.table->maps[slot].get();
    return c;
}
}  // namespace

void DispatcherCreate(TDispatcher& dispatcher, TDeviceTable& table) {
    dispatcher.table = &table;
    dispatcher.handlers.assign(table.maps.size(), nullptr);
}

bool ProgressStep(TDispatchServices& services, const TRegisterBlock& block, const QString& caption,
                  uint16_t code, uint16_t count) {
    const bool error = code == 4;
    if (TProgressView* p = services.progress) {
        // Only the first acknowledged part prepares the window; later parts just move its
        // position. With bitmapBytes 20, a count of 10 returns false and 20 returns true, unless
        // the code is 4.
        if (!p->Running()) {
            p->Prepare(0, block.bitmapBytes, caption, 0);
            p->UpdateView();
            p->Start();
        }
        p->SetResult(count, error, error ? QStringLiteral("Ошибка данных") : QString());
        p->UpdateView();
    }
    return !error && count >= block.bitmapBytes;
}

bool AdoptRs485(TDispatchServices& services, uint16_t slot, uint16_t* written, TRegisterMapRef& map) {
    if (!written) return false;
    // This changes the sent image even if the settings are refused below. Code 7 becomes 0, which
    // gives 9600 baud.
    if (written[1] > 5) written[1] = 0;
    TRs485Adoption a;
    a.slot = slot;
    a.address = uint8_t(written[0]);
    a.baudRate = DeviceBaudValue(written[1]);
    // A word of 0x0201 gives parity code 2 (odd) and stop-bit code 1 (two bits).
    a.parity = uint8_t(written[2] >> 8);
    a.stopBits = uint8_t(written[2] & 0xFF);
    // The address is tested as the whole word, because the cast to eight bits would turn 257 into
    // a valid 1.
    if (written[0] < 1 || written[0] > 247 || a.parity > 2 || a.stopBits > 2) return false;
    if (services.adoptRs485) services.adoptRs485(a);
    std::lock_guard lock(RegisterMapLock());
    RegisterMapSetAddress(map, a.address);
    return true;
}

bool Rs485Acknowledged(TDispatchServices& services, uint16_t slot, uint16_t* written, TRegisterMapRef& map) {
    if (services.stopWaitReply) services.stopWaitReply();
    const bool taken = AdoptRs485(services, slot, written, map);
    if (services.progress) services.progress->Finish();
    return taken;
}

void KeepArrivals(TDeviceRegisterMap& map, bool answered) {
    // A device declared unavailable (its run of time-outs) is read anew once
    // it answers again; a read reply counts its registers before the
    // device's decoding takes the received bits.
    if (map.exchange.flags & kExchNoLink) ForgetArrivals(map);
    // Noting comes after forgetting, so the registers of this very reply stay on record.
    if (map.transactionKind == kTransRead) NoteArrivals(map, answered);
}

void DispatchReply(TDispatcher& dispatcher, bool answered) {
    const TCurrent c = Current(dispatcher);
    if (!c.map) return;
    KeepArrivals(*c.map, answered);
    if (!c.handler) return;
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
    if (dispatcher.table)
        for (TRegisterMapRef& map : dispatcher.table->maps)
            if (map) ForgetArrivals(*map);
    for (TSlotHandler* h : dispatcher.handlers)
        if (h) h->PortOpened();
}

void DispatchPortClosed(TDispatcher& dispatcher) {
    for (TSlotHandler* h : dispatcher.handlers)
        if (h) h->PortClosed();
}

}  // namespace kelvora
