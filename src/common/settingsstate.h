// The settings a device panel edits, kept the same way for every device.
//
// TSettingsState holds one TSettingsBlock per settings block of the device
// (the charge profile, the RS-485 settings, hidden settings ...): views of
// the block's read, edit, file and written images in the device's data
// record, what the block is to the exchange (its role), where the edit image
// came from and whether it holds real values (received from the device,
// loaded from a file or set to defaults). Only an image with real values is
// ever sent. Which registers of a block arrived from the device in this run
// is not kept here: the reply dispatch keeps that for the slot.
//
// TPanelLoggingOptions is the pair of logging options every panel state keeps:
// the active ones (used by the CSV log, stored in Settings.ini) and the
// edited ones (the logging sheet), which Send makes active.
//
// The settings exchange of the panel base (TDevicePanel, ui/devicepanel.h)
// works on these; a panel only declares its blocks and writes its pages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/exchangeblock.h"

namespace kelvora {

// Where the values of a settings edit image came from.
enum class TSettingsSource : uint8_t {
    None,       // nothing yet: the image holds no real values
    Device,     // the device's read image (Receive)
    File,       // a settings file (Open)
    Defaults,   // the factory defaults (Default)
};

// What a block is to the exchange.
enum class TSettingsRole : uint8_t {
    // Settings carried by the settings file: Open takes them from the file,
    // Send always writes them.
    Settings,
    // The RS-485 settings (address, baud code, parity and stop-bit codes):
    // no file carries them, so Open takes the device's; Send writes them only
    // when they are valid, and an image nobody edited goes out with the
    // device's current values.
    Link,
    // Settings sent only after an edit marked them (hidden settings): Open
    // and Default leave them as they are, the mark survives until a Send
    // takes it.
    OnRequest,
};

struct TSettingsBlock {
    uint16_t block = 0;               // the block's index in the device's register map
    TSettingsRole role = TSettingsRole::Settings;
    bool sent = true;                 // Send writes it (some devices never send their RS-485 block)
    std::span<uint16_t> read;         // decoded from the device
    std::span<uint16_t> edit;         // what the page shows and Send writes
    std::span<uint16_t> file;         // the last settings file (empty: files carry no such block)
    std::span<uint16_t> written;      // last sent (empty: not kept)
    TSettingsSource source = TSettingsSource::None;
    bool real = false;                // the edit image holds real values
    bool marked = false;              // OnRequest: edited since the last Send
    // The edit image as it was when it was last filled (Receive, Open,
    // Default, Undo): an image still equal to it was not edited.
    std::vector<uint16_t> taken;
    // Words of the file image that a settings file gave (one flag per word
    // of `file`): a row no file opened so far has named holds no real value.
    std::vector<bool> fileHeld;

    // Every word of the file image was given by a settings file.
    bool FileReal() const;
    // The edit image differs from what it was filled with.
    bool Edited() const;
    // The edit image was filled: remember it as taken.
    void Take(TSettingsSource from, bool holdsReal);
};

class TSettingsState {
public:
    // Declares a block (in the order Send writes the blocks). read and edit
    // must have the same size; file and written are that size or empty.
    TSettingsBlock& Add(uint16_t block, TSettingsRole role, std::span<uint16_t> read, std::span<uint16_t> edit,
                        std::span<uint16_t> file = {}, std::span<uint16_t> written = {});

    // Declares the blocks of a device's exchange row, in its order: each
    // block's role and whether Send writes it as the row says, its images as
    // images(block) gives them (its file image only where the row gives the
    // block one).
    template <class TImagesOf>
    void AddExchange(std::span<const TExchangeBlock> row, TImagesOf images) {
        for (const TExchangeBlock& b : row) AddExchanged(b, images(b.block));
    }

    std::vector<TSettingsBlock>& Blocks() { return blocks_; }
    const std::vector<TSettingsBlock>& Blocks() const { return blocks_; }
    // The block of that map index; null when the panel did not declare it.
    TSettingsBlock* Find(uint16_t block);
    const TSettingsBlock* Find(uint16_t block) const;

    // Every Settings block holds real values.
    bool SettingsReal() const;
    // Where the Settings blocks came from (that of the first one).
    TSettingsSource Source() const;

private:
    void AddExchanged(const TExchangeBlock& row, const TBlockImages& images);

    std::vector<TSettingsBlock> blocks_;
};

// One set of logging options: the channel mask (bit k: channel k is logged)
// and the log-size limit in lines (0: no limit).
struct TLogOptions {
    uint32_t mask = 0;
    uint32_t limit = 0;
    bool operator==(const TLogOptions&) const = default;
};

// The logging options of a panel state.
struct TPanelLoggingOptions {
    TLogOptions active;   // in force: the CSV log, Settings.ini
    TLogOptions edited;   // the logging sheet
    bool changed = false; // the sheet changed the edited options since they were taken

    // The sheet shows the active options again (Receive, Open).
    void TakeActive() {
        edited = active;
        changed = false;
    }
    void EditMask(uint32_t mask) {
        edited.mask = mask;
        changed = true;
    }
    void EditLimit(uint32_t limit) {
        edited.limit = limit;
        changed = true;
    }
    // Send: the edited options become active; false when none were changed
    // (then nothing is to be stored).
    bool Commit() {
        if (!changed) return false;
        active = edited;
        changed = false;
        return true;
    }
};

}  // namespace kelvora
