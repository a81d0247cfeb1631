// A block a device's panel exchanges as a whole (Receive, Default, Open,
// Save, Send), as the device's profile row declares it, and the images of a
// block in the device's data record.
#pragma once

#include <cstdint>
#include <span>

namespace kelvora {

// One block of the exchange, in the order Send writes them. What the block
// is to the exchange follows from it: the RS-485 settings (lineSettings),
// settings sent only after an edit marked them (onRequest), else settings
// that Open takes from the settings file and Send always writes.
struct TExchangeBlock {
    uint16_t block = 0;          // index in the device's map
    bool fileImage = false;      // the block has a settings-file image (Open, Save, Send of an opened file)
    bool lineSettings = false;   // the device's RS-485 settings (word 0 address, word 1 baud
                                 // code, word 2 parity and stop bits); when sent, taken over
                                 // by the program after their write
    bool onRequest = false;      // sent only after an edit marked it (hidden settings)
    bool sent = true;            // Send writes it (some devices never send their RS-485 block)
};

// The images of one block in a device's data record: decoded from the
// device, edited (what the page shows and Send writes), from the last
// settings file, last sent. An image the record does not keep is empty.
// Each device has one lookup of them (<Unit>Images), which its decoding,
// its encoding, its bundle and its panel's exchange all use.
struct TBlockImages {
    std::span<uint16_t> read;
    std::span<uint16_t> edit;
    std::span<uint16_t> file;
    std::span<uint16_t> written;

    // The image a write of the block is encoded from: the settings-file
    // image when the write sends an opened file and the block has one,
    // else the edit image.
    std::span<uint16_t> Source(bool fromFile) const { return fromFile && !file.empty() ? file : edit; }
};

}  // namespace kelvora
