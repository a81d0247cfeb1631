/*
 * Keeps the record of each settings block: views of its images, the origin of the edit image and a
 * copy of it for finding edits. Add and AddExchanged declare the blocks; Take then records each
 * filling of an edit image, and Edited, SettingsReal and Source answer from that record. The spans
 * own nothing, so the memory they view must outlive this state.
 */
#include "common/settingsstate.h"

#include <algorithm>

namespace kelvora {

// A block without a file image gives true, as both sizes are 0.
bool TSettingsBlock::FileReal() const {
    return fileHeld.size() == file.size() && std::find(fileHeld.begin(), fileHeld.end(), false) == fileHeld.end();
}

bool TSettingsBlock::Edited() const {
    return taken.size() != edit.size() || !std::equal(edit.begin(), edit.end(), taken.begin());
}

// Call it after the edit image is filled, as it copies the image as it stands at that moment.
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
    b.taken.assign(edit.begin(), edit.end());
    b.fileHeld.assign(file.size(), false);
    blocks_.push_back(std::move(b));
    // The reference is valid only until the next Add, which may reallocate blocks_.
    return blocks_.back();
}

void TSettingsState::AddExchanged(const TExchangeBlock& row, const TBlockImages& images) {
    const TSettingsRole role = row.lineSettings ? TSettingsRole::Link
                               : row.onRequest  ? TSettingsRole::OnRequest
                                                : TSettingsRole::Settings;
    Add(row.block, role, images.read, images.edit, row.fileImage ? images.file : std::span<uint16_t>(), images.written)
        .sent = row.sent;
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

// Without any Settings block the answer is false, so an empty state never passes as real.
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
