// The charger's settings file: the settings edit image saved to a ".ini"
// file, and such a file loaded into the settings-file image and from there
// into the editor.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "devices/charger/ferrantsettingsfile.h"
#include "devices/charger/ui/chrgnet.h"
#include "platform/programfolder.h"

namespace kelvora {

void TFormChrgNet::tbtnSettingsSaveClick() {
    QString path;
    if (chooseFile) {
        path = chooseFile(true, ProgramFolder(), kSettingsFileFilter);
    } else {
        path = QFileDialog::getSaveFileName(this, QString(), ProgramFolder(), kSettingsFileFilter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    if (path.isEmpty()) return;
    // The edit image as it is (Send validates, not Save).
    FerrantSettingsFile().Save(
        WithIniExtension(path), data_.editSettings.data(), data_.editSettings.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TChrgNetButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TChrgNetButtons::Ok, caption); });
}

void TFormChrgNet::tbtnSettingsOpenClick() {
    QString path;
    if (chooseFile)
        path = chooseFile(false, ProgramFolder(), kSettingsFileFilter);
    else
        path = QFileDialog::getOpenFileName(this, QString(), ProgramFolder(), kSettingsFileFilter);
    if (path.isEmpty()) return;
    const TSettingsLoad result = FerrantSettingsFile().Load(
        path, data_.fileSettings.data(), data_.fileSettings.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TChrgNetButtons::Ok, caption); });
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
    imgStatusSettings->ShowFromFile();
    eFileSettingsName->setText(QFileInfo(path).absoluteFilePath());
}

}  // namespace kelvora
