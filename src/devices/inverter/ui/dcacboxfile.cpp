// The inverter panel's settings buttons: open and save a settings file,
// take the settings the device last reported into the editor, send the
// editor's settings to the device, load the factory defaults.
//
// An edit image counts as holding real values (TVk5170Data::editFilled)
// only when it came from the device's read image received whole, from a
// file or from the defaults; sending is refused for an image without them.
#include <algorithm>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170settingsfile.h"
#include "devices/inverter/vk5170texts.h"

namespace kelvora {

namespace {

constexpr uint16_t Bit(uint16_t block) { return uint16_t(1u << block); }

constexpr uint16_t kWordBatteryType = 25;

}  // namespace

uint16_t TFormDcacBox::BlocksReceivedWhole() const { return data_.readWhole; }

bool TFormDcacBox::RefuseOldFirmware() {
    // A device whose identity block was not read yet counts as version 0.
    if (data_.info[kVk5170RegSoftwareVersion] >= 2010) return false;
    Message(QString::fromUtf8(Vk5170FirmwareMessage));
    return true;
}

void TFormDcacBox::tbtnSettingsOpenClick() {
    const QString path = ChooseSettingsFile(false, kSettingsFileFilter);
    if (path.isEmpty()) return;
    const TSettingsLoad result = Vk5170SettingsFile().Load(
        path, data_.configFile.data(), data_.configFile.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
    if (result != TSettingsLoad::Loaded) return;
    // A settings file carries neither line nor hidden settings: the line
    // settings fall back to the device's last read ones.
    data_.configEdit = data_.configFile;
    data_.linkEdit = data_.link;
    const uint16_t received = BlocksReceivedWhole();
    data_.editFilled = uint16_t((data_.editFilled & ~Bit(kVk5170Link)) | Bit(kVk5170Config) |
                                (received & Bit(kVk5170Link)));
    state_->logMaskEdited = state_->logMask;
    state_->logLimitEdited = int32_t(state_->logLimit);
    data_.settingsSource = 1;
    RefreshSettingsPage();
    ShowSettingsFromFile(path);
}

void TFormDcacBox::tbtnSettingsSaveClick() {
    const QString path = ChooseSettingsFile(true, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // The words of the edit image, also where a field shows a preset.
    Vk5170SettingsFile().Save(
        WithIniExtension(path), data_.configEdit.data(), data_.configEdit.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TPanelButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
}

void TFormDcacBox::tbtnSettingsReceiveClick() {
    if (RefuseUnavailable()) return;
    if (RefuseOldFirmware()) return;
    // The values the poll cycle last read; nothing goes to the device.
    data_.configEdit = data_.config;
    data_.linkEdit = data_.link;
    data_.hiddenEdit = data_.hidden;
    const uint16_t blocks = Bit(kVk5170Config) | Bit(kVk5170Link) | Bit(kVk5170Hidden);
    data_.editFilled = uint16_t((data_.editFilled & ~blocks) | (BlocksReceivedWhole() & blocks));
    state_->logMaskEdited = state_->logMask;
    state_->logLimitEdited = int32_t(state_->logLimit);
    data_.settingsSource = 0;
    RefreshSettingsPage();
    ShowSettingsFromDevice();
}

void TFormDcacBox::tbtnSettingsDefaultClick() {
    if (RefuseUnavailable()) return;
    if (!Ask(QStringLiteral("Вы желаете установить настройки по умолчанию?"), TPanelButtons::YesNo)) return;
    Vk5170LoadDefaultSettings(data_.configEdit);
    data_.editFilled |= Bit(kVk5170Config);
    RefreshSettingsPage();
}

void TFormDcacBox::tbtnSettingsCompareClick() { Message(QStringLiteral("Обработчик не реализован")); }

int TFormDcacBox::CheckSettingsForSend(std::array<uint16_t, kVk5170ConfigCount>& image) const {
    // The fields a battery preset locks show the preset's values: those go out.
    if (const int16_t* preset = Vk5170PresetTable(image[kWordBatteryType])) {
        for (const TDcacSettingField& f : kDcacSettingFields)
            if (f.presetEntry >= 0) image[f.word] = uint16_t(preset[f.presetEntry]);
    }
    // The device refuses a word outside its own limits: such a word becomes
    // the nearest limit, and the page shows it before anything is sent.
    if (!LimitBlocksRead()) return 0;
    int changed = 0;
    for (uint16_t w = 0; w < kVk5170ConfigCount; ++w) {
        const bool isSigned = DcacSignedSettingWord(w);
        auto value = [isSigned](uint16_t raw) { return isSigned ? int32_t(int16_t(raw)) : int32_t(raw); };
        const int32_t lo = value(data_.configMin[w]);
        const int32_t hi = value(data_.configMax[w]);
        if (lo > hi) continue;
        const int32_t v = value(image[w]);
        const int32_t c = std::clamp(v, lo, hi);
        if (c == v) continue;
        image[w] = uint16_t(c);
        ++changed;
    }
    return changed;
}

void TFormDcacBox::tbtnSettingsSendClick() {
    if (RefuseUnavailable()) return;
    if (RefuseOldFirmware()) return;
    // Only an image with real values leaves the program.
    if (!(data_.editFilled & Bit(kVk5170Config))) {
        Message(QString::fromUtf8(kDcacNothingToSend));
        return;
    }
    std::array<uint16_t, kVk5170ConfigCount> checked = data_.configEdit;
    const int changed = CheckSettingsForSend(checked);
    data_.configEdit = checked;
    if (changed > 0) {
        RefreshSettingsPage();
        if (!Ask(QString::fromUtf8(kDcacAskCheckedSend).arg(changed), TPanelButtons::YesNo)) return;
    }
    const auto& link = data_.linkEdit;
    const bool linkReal = data_.editFilled & Bit(kVk5170Link);
    const bool linkValid =
        link[0] >= 1 && link[0] <= 247 && link[1] <= 5 && (link[2] >> 8) <= 2 && (link[2] & 0xFF) <= 2;
    const bool hiddenEdited = data_.editedBlocks & kDcacHiddenEdited;
    const bool hiddenReal = data_.editFilled & Bit(kVk5170Hidden);
    {
        std::lock_guard lock(RegisterMapLock());
        if (!map_ || map_->blocks.size() < kVk5170BlockCount) return;
        TDeviceRegisterMap& map = *map_;
        // One register a request, in block order: settings, RS-485, hidden.
        auto mark = [&](uint16_t block) {
            map.encodeBlock = block;
            map.encodeSource = 0;
            Vk5170EncodeWrite(map, data_);
            MarkBlockForWrite(map.blocks[block]);
        };
        mark(kVk5170Config);
        if (linkReal && linkValid) mark(kVk5170Link);
        if (hiddenEdited && hiddenReal) {
            data_.editedBlocks &= uint16_t(~kDcacHiddenEdited);
            mark(kVk5170Hidden);
        }
        if (wakePolling) wakePolling();
    }
    if (!linkReal)
        Message(QString::fromUtf8(kDcacLinkNotRead));
    else if (!linkValid)
        Message(QString::fromUtf8(kDcacLinkInvalid));
    if (hiddenEdited && !hiddenReal) Message(QString::fromUtf8(kDcacHiddenNotRead));
    // The logging options edited on the logging sheet take effect.
    CommitLoggingOptions();
}

}  // namespace kelvora
