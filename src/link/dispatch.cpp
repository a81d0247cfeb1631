#include "link/dispatch.h"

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
    if (slot >= d.table->maps.size() || slot >= kSlotCount) return c;
    c.handler = d.handlers[slot];
    c.map = d.table->maps[slot].get();
    return c;
}
}  // namespace

bool ProgressStep(TDispatchServices& services, const TRegisterBlock& block, const QString& caption,
                  uint16_t code, uint16_t count) {
    const bool error = code == 4;
    if (TProgressView* p = services.progress) {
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

bool AdoptRs485(TDispatchServices& services, uint16_t slot, uint16_t* image, TRegisterMapRef& map) {
    if (services.stopWaitReply) services.stopWaitReply();
    if (image[1] > 5) image[1] = 0;
    TRs485Adoption a;
    a.slot = slot;
    a.address = uint8_t(image[0]);
    a.baudRate = DeviceBaudValue(image[1]);
    a.parity = uint8_t(image[2] >> 8);
    a.stopBits = uint8_t(image[2] & 0xFF);
    const bool valid = image[0] >= 1 && image[0] <= 247 && a.parity <= 2 && a.stopBits <= 2;
    if (valid) {
        if (services.adoptRs485) services.adoptRs485(a);
        RegisterMapSetAddress(map, a.address);
    }
    if (services.progress) services.progress->Finish();
    return valid;
}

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
