// The charger's settings file: the settings edit image saved to a ".ini"
// file, and such a file loaded into the settings-file image and from there
// into the editor.
#include "devices/charger/ferrantsettingsfile.h"
#include "devices/charger/ui/chrgnet.h"

namespace kelvora {

void TFormChrgNet::tbtnSettingsSaveClick() {
    const QString path = ChooseSettingsFile(true, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // The edit image as it is (Send validates, not Save).
    FerrantSettingsFile().Save(
        WithIniExtension(path), data_.editSettings.data(), data_.editSettings.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TPanelButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
}

void TFormChrgNet::tbtnSettingsOpenClick() {
    const QString path = ChooseSettingsFile(false, kSettingsFileFilter);
    if (path.isEmpty()) return;
    const TSettingsLoad result = FerrantSettingsFile().Load(
        path, data_.fileSettings.data(), data_.fileSettings.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
    if (result != TSettingsLoad::Loaded) return;
    // A settings file carries no line settings: those stay the device's.
    data_.editSettings = data_.fileSettings;
    data_.editLink = data_.readLink;
    settingsReal_ = true;
    linkReal_ = LinkReceived();
    state_->editedLogMask = state_->activeLogMask;
    state_->editedLogLimit = state_->activeLogLimit;
    data_.settingsSource = 1;
    RefreshSettingsPage();
    ShowSettingsFromFile(path);
}

}  // namespace kelvora
