// The inverter panel's part of the settings exchange (the exchange itself is
// the panel base's): its blocks (the settings block 0x3600 in its settings
// file, the RS-485 block 0x2000, the hidden block 0x3680 sent only after an
// edit on the hidden sheet), the firmware gate of Receive and Send, the
// factory defaults and the check before sending.
//
// The battery presets are shown in the fields they lock and never copied
// into the settings words: the device applies the preset of its battery type
// itself, and Default then Send writes exactly the default words.
#include <algorithm>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170settingsfile.h"
#include "devices/inverter/vk5170texts.h"
#include "ui/rs485editor.h"

namespace kelvora {

void TFormDcacBox::UseInverterSettingsExchange() {
    SettingsStateRef().AddExchange(kVk5170Profile.exchange,
                                   [this](uint16_t block) { return Vk5170Images(data_, block); });
    TSettingsExchangeRow row;
    row.file = &Vk5170SettingsFile();
    row.nothingToSend = QString::fromUtf8(kDcacNothingToSend);
    row.nothingToSendWithoutDefaults = QString::fromUtf8(kDcacNothingToSendWithoutDefaults);
    row.checkedQuestion = QString::fromUtf8(kDcacAskCheckedSend);
    UseSettingsExchange(row, &state_.logging);
}

bool TFormDcacBox::HiddenSettingsMarked() const { return SettingsState().Find(kVk5170Hidden)->marked; }

void TFormDcacBox::SetHiddenSettingsMarked(bool marked) { SettingsStateRef().Find(kVk5170Hidden)->marked = marked; }

bool TFormDcacBox::RefuseOldFirmware() {
    // A device whose identity block was not read yet counts as version 0.
    if (data_.info[kVk5170RegSoftwareVersion] >= 2010) return false;
    Message(QString::fromUtf8(Vk5170FirmwareMessage));
    return true;
}

bool TFormDcacBox::RefuseSettingsAction(TSettingsAction action) {
    return action != TSettingsAction::Default && RefuseOldFirmware();
}

void TFormDcacBox::LoadSettingsDefaults() { Vk5170LoadDefaultSettings(data_.configEdit); }

int TFormDcacBox::CheckSettingsForSend(std::array<uint16_t, kVk5170ConfigCount>& image) const {
    // The device refuses a word outside its own limits: such a word becomes
    // the nearest limit, and the page shows it before anything is sent.
    if (!limitsTaken_ || !LimitBlocksRead()) return 0;
    int changed = 0;
    for (uint16_t w = 0; w < kVk5170ConfigCount; ++w) {
        const bool isSigned = DcacSignedSettingWord(w);
        auto value = [isSigned](uint16_t raw) { return isSigned ? int32_t(int16_t(raw)) : int32_t(raw); };
        const int32_t lo = value(limitsMin_[w]);
        const int32_t hi = value(limitsMax_[w]);
        if (lo > hi) continue;
        const int32_t v = value(image[w]);
        const int32_t c = std::clamp(v, lo, hi);
        if (c == v) continue;
        image[w] = uint16_t(c);
        ++changed;
    }
    return changed;
}

void TFormDcacBox::ShowSettingsBlock(uint16_t block) {
    if (block != kVk5170Link) return;
    rs485Editor_->Refresh();
}

}  // namespace kelvora
