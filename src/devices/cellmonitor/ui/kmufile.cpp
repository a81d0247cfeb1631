// The settings buttons of the cell-monitor panel: a settings file opened
// into the edit images or saved from them, the values last read from the
// device taken over (Receive), the factory defaults, and Send, which hands
// the mode, settings, protection and RS-485 blocks to the poll cycle.
#include <mutex>

#include "devices/cellmonitor/bmssettingsfile.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "ui/rs485editor.h"

namespace kelvora {

namespace {

const QString kNotProtectedSettings = QStringLiteral("Для изменения настроек\r\nнеобходимо войти в защищённый режим");
const QString kNotYetReceived =
    QStringLiteral("Настройки ещё не прочитаны из устройства.\r\nПовторите через несколько секунд");
const QString kNothingToSend = QStringLiteral(
    "Нет настроек для передачи: прочитайте их из устройства,\r\nоткройте файл или установите настройки по умолчанию");
const QString kLinkNotSent = QStringLiteral("Настройки RS-485 не прочитаны из устройства: они не переданы");
const QString kDefaultQuestion = QStringLiteral("Вы желаете установить настройки по умолчанию?");
const QString kLinkInvalid = QStringLiteral("Не корректные настройки RS-485: они не переданы.");

// The device's line settings: address 1..247, baud code 0..5, parity and
// stop-bit codes 0..2.
bool KmuLinkValid(const std::array<uint16_t, 3>& link) {
    return link[0] >= 1 && link[0] <= 247 && link[1] <= 5 && (link[2] >> 8) <= 2 && (link[2] & 0xFF) <= 2;
}

}  // namespace

void TFormKmu::tbtnSettingsOpenClick() {
    const QString path = ChooseSettingsFile(false, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // Registers the file does not name keep their settings-file values.
    TBmsSettingsFileImage image = BmsJoinSettings(data_.modeFile, data_.configFile, data_.protectFile);
    const TSettingsLoad result = BmsSettingsFile().Load(
        path, image.data(), image.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
    if (result != TSettingsLoad::Loaded) return;
    BmsSplitSettings(image, data_.modeFile, data_.configFile, data_.protectFile);
    data_.modeEdit = data_.modeFile;
    data_.configEdit = data_.configFile;
    data_.protectEdit = data_.protectFile;
    // A settings file carries no line settings: those stay the device's.
    data_.linkEdit = data_.linkRead;
    settingsReal_ = true;
    linkReal_ = BlockReceived(kBmsLink);
    linkEdited_ = false;
    state_->logMaskEdited = state_->logMask;
    state_->logLimitEdited = state_->logLimit;
    state_->logFlags &= uint16_t(~kKmuLogOptionsEdited);
    data_.loadedFromFile = 1;
    RefreshSettingsPage();
    ShowSettingsFromFile(path);
}

void TFormKmu::tbtnSettingsSaveClick() {
    const QString path = ChooseSettingsFile(true, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // Images that never held real values are no settings to save.
    const TBmsSettingsFileImage image = BmsJoinSettings(data_.modeEdit, data_.configEdit, data_.protectEdit);
    BmsSettingsFile().Save(
        WithIniExtension(path), settingsReal_ ? image.data() : nullptr, image.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TPanelButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
}

void TFormKmu::tbtnSettingsReceiveClick() {
    if (RefuseUnavailable()) return;
    // Only blocks the device has sent since the port opened are its values.
    if (!SettingsBlocksReceived()) {
        Message(kNotYetReceived);
        return;
    }
    data_.modeEdit = data_.modeRead;
    data_.configEdit = data_.configRead;
    data_.protectEdit = data_.protectRead;
    data_.linkEdit = data_.linkRead;
    settingsReal_ = true;
    linkReal_ = true;
    linkEdited_ = false;
    state_->logMaskEdited = state_->logMask;
    state_->logLimitEdited = state_->logLimit;
    state_->logFlags &= uint16_t(~kKmuLogOptionsEdited);
    data_.loadedFromFile = 0;
    RefreshSettingsPage();
    ShowSettingsFromDevice();
}

void TFormKmu::tbtnSettingsDefaultClick() {
    if (RefuseUnavailable()) return;
    if (!Ask(kDefaultQuestion, TPanelButtons::YesNo)) return;
    if (RefuseNotProtected(kNotProtectedSettings)) return;
    {
        std::lock_guard lock(RegisterMapLock());
        std::vector<uint8_t> scratch[3] = {std::vector<uint8_t>(1), std::vector<uint8_t>(6), std::vector<uint8_t>(7)};
        const bool mapped = map_ && map_->blocks.size() > kBmsProtect;
        BmsLoadDefaultMode(data_.modeEdit, mapped ? map_->blocks[kBmsMode].requested : scratch[0]);
        BmsLoadDefaultSettings(data_.configEdit, mapped ? map_->blocks[kBmsConfig].requested : scratch[1]);
        BmsLoadDefaultProtections(data_.protectEdit, mapped ? map_->blocks[kBmsProtect].requested : scratch[2]);
    }
    settingsReal_ = true;
    RefreshSettingsPage();
}

void TFormKmu::tbtnSettingsSendClick() {
    if (RefuseUnavailable() || RefuseNotProtected(kNotProtectedSettings)) return;
    // Only images with real values leave the program.
    if (!settingsReal_) {
        Message(kNothingToSend);
        return;
    }
    // Line settings the engineer did not edit go out as the device holds
    // them now, not as an earlier Receive or Open copied them; the page
    // shows them first.
    if (!linkEdited_ && BlockReceived(kBmsLink)) {
        data_.linkEdit = data_.linkRead;
        linkReal_ = true;
        rs485Editor_->Refresh();
    }
    const bool sendLink = linkReal_ && KmuLinkValid(data_.linkEdit);
    {
        std::lock_guard lock(RegisterMapLock());
        TDeviceRegisterMap& map = *map_;
        for (uint16_t block : {kBmsMode, kBmsConfig, kBmsProtect, kBmsLink}) {
            if (block == kBmsLink && !sendLink) continue;
            map.encodeBlock = block;
            map.encodeSource = 0;
            BmsEncodeWrite(map, data_);
            MarkBlockForWrite(map.blocks[block]);
        }
        if (wakePolling) wakePolling();
    }
    if (sendLink) linkEdited_ = false;
    if (!linkReal_)
        Message(kLinkNotSent);
    else if (!sendLink)
        Message(kLinkInvalid);
    if (state_->logFlags & kKmuLogOptionsEdited) {
        state_->logFlags &= uint16_t(~kKmuLogOptionsEdited);
        state_->logMask = state_->logMaskEdited;
        state_->logLimit = state_->logLimitEdited;
        if (storeSettings) storeSettings();
    }
}

}  // namespace kelvora
