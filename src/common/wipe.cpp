#include "common/wipe.h"

namespace kelvora {

namespace {

template <class TPointer>
void WipeBuffer(TPointer& d) {
    if (!d.isMutable() || d.isShared()) return;
    // Through a volatile pointer: the stores are not dropped as dead.
    volatile auto* p = d.data() - d.freeSpaceAtBegin();
    for (qsizetype i = 0; i < d.constAllocatedCapacity(); ++i) p[i] = 0;
}

}  // namespace

void WipeText(QString& text) {
    WipeBuffer(text.data_ptr());
    text.clear();
}

void WipeBytes(QByteArray& bytes) {
    WipeBuffer(bytes.data_ptr());
    bytes.clear();
}

}  // namespace kelvora
