#include "common/settingsstate.h"

#include <algorithm>

namespace kelvora {

bool TSettingsBlock::Received() const {
    return !received.empty() && std::all_of(received.begin(), received.end(), [](bool r) { return r; });
}

bool TSettingsBlock::Edited() const {
    return taken.size() != edit.size() || !std::equal(edit.begin(), edit.end(), taken.begin());
}

void TSettingsBlock::Take(TSettingsSource from, bool holdsReal) {
    source = from;
    real = holdsReal;
    taken.assign(edit.begin(), edit.end());
}

TSettingsBlock& TSettingsState::Add(uint16_t block, TSettingsRole role, std::span<uint16_t> read,
                                    std::span<uint16_t> edit, std::span<uint16_t> file,
                                    std::span<uint16_t> written) {
    TSettingsBlock b;
    b.block = block;
    b.role = role;
    b.read = read;
    b.edit = edit;
    b.file = file;
    b.written = written;
    b.received.assign(read.size(), false);
    b.taken.assign(edit.begin(), edit.end());
    blocks_.push_back(std::move(b));
    return blocks_.back();
}

TSettingsBlock* TSettingsState::Find(uint16_t block) {
    for (TSettingsBlock& b : blocks_)
        if (b.block == block) return &b;
    return nullptr;
}

const TSettingsBlock* TSettingsState::Find(uint16_t block) const {
    for (const TSettingsBlock& b : blocks_)
        if (b.block == block) return &b;
    return nullptr;
}

void TSettingsState::CountReceived(uint16_t block, int64_t first, int64_t count) {
    TSettingsBlock* b = Find(block);
    if (!b) return;
    const int64_t size = int64_t(b->received.size());
    for (int64_t i = std::max<int64_t>(first, 0); i < first + count && i < size; ++i) b->received[size_t(i)] = true;
}

void TSettingsState::ForgetReceived() {
    for (TSettingsBlock& b : blocks_) std::fill(b.received.begin(), b.received.end(), false);
}

bool TSettingsState::Received(uint16_t block) const {
    const TSettingsBlock* b = Find(block);
    return b && b->Received();
}

bool TSettingsState::SettingsReal() const {
    bool any = false;
    for (const TSettingsBlock& b : blocks_) {
        if (b.role != TSettingsRole::Settings) continue;
        if (!b.real) return false;
        any = true;
    }
    return any;
}

TSettingsSource TSettingsState::Source() const {
    for (const TSettingsBlock& b : blocks_)
        if (b.role == TSettingsRole::Settings) return b.source;
    return TSettingsSource::None;
}

}  // namespace kelvora
