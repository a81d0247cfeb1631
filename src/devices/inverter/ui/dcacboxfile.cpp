// The inverter panel's settings buttons: open and save a settings file,
// take the settings the device last reported into the editor, load the
// factory defaults.
//
// An edit image counts as holding real values (TVk5170Data::editFilled)
// only when it came from the device's read image received whole, from a
// file or from the defaults; sending is refused for an image without them.
#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170settingsfile.h"
#include "devices/inverter/vk5170texts.h"

namespace kelvora {

namespace {

bool Received(const TRegisterBlock& block) {
    if (block.received.size() * 8 < block.count) return false;
    for (uint16_t k = 0; k < block.count; ++k)
        if (!(block.received[k >> 3] & (1u << (k & 7)))) return false;
    return true;
}

constexpr uint16_t Bit(uint16_t block) { return uint16_t(1u << block); }

}  // namespace

uint16_t TFormDcacBox::BlocksReceivedWhole() const {
    std::lock_guard lock(RegisterMapLock());
    uint16_t bits = 0;
    if (!map_) return 0;
    for (uint16_t b = 0; b < map_->blocks.size() && b < kVk5170BlockCount; ++b)
        if (Received(map_->blocks[b])) bits |= Bit(b);
    return bits;
}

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

}  // namespace kelvora
