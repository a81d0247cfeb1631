// The UPS panel's settings exchange: the 152 settings registers between the
// device, the edit image and a settings file (Open, Save, Receive, Send,
// Default). The reply dispatcher shows the progress of a Send (19 write
// groups of 8 registers) in the progress window.
#include <algorithm>
#include <mutex>

#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/ui/ups.h"
#include "devices/ups/ui/upssettings.h"
#include "devices/ups/upschargeprofile.h"

namespace kelvora {

namespace {
const QString kDefaultQuestion = QStringLiteral("Вы желаете установить настройки по умолчанию?");
const QString kProtectedModeNeeded = QStringLiteral("Для изменения настроек\r\nнеобходимо войти в защищённый режим");
}  // namespace

// Registers of the settings block that arrived with the reply just decoded
// (not after a time-out or an exception reply).
void TFormUps_7_900::CountSettingsReceived(const TDeviceRegisterMap& map) {
    if (map.noReplyCount != 0 || (map.exchange.flags & kExchNoLink) || map.exchange.exceptionCode != 0) return;
    const int64_t first = int64_t(map.exchange.firstRegister) - kTrnBlocks[kTrnSds].firstRegister;
    for (int64_t i = std::max<int64_t>(first, 0); i < first + map.exchange.registerCount && i < kTrnSdsCount; ++i)
        settingsRx_.set(size_t(i));
}

void TFormUps_7_900::tbtnSettingsReceiveClick() {
    if (RefuseUnavailable()) return;
    // No request goes out: the images hold what the polling last delivered.
    data_.sdsEdit = data_.sdsRead;
    data_.sdsRsEdit = data_.sdsRsRead;
    data_.loadedFromFile = 0;
    // Before every settings register has come the image is not the device's.
    settingsFilled_ = settingsRx_.all();
    RefreshSettingsPage();
    ShowSettingsSource(false, {});
}

void TFormUps_7_900::tbtnSettingsOpenClick() {
    const QString path = ChooseSettingsFile(false, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // The loader parses into a copy of the file image and takes it over only
    // when the whole file was read: a refused file changes nothing.
    const TSettingsLoad result = TrnSettingsFile().Load(
        path, data_.sdsFile.data(), data_.sdsFile.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
    if (result != TSettingsLoad::Loaded) return;
    // The file carries no RS-485 settings: those stay the device's.
    data_.sdsEdit = data_.sdsFile;
    data_.sdsRsEdit = data_.sdsRsRead;
    state_->logMaskEdited = state_->logMask;
    state_->logLimitEdited = state_->logLimit;
    data_.loadedFromFile = 1;
    settingsFilled_ = true;
    RefreshSettingsPage();
    ShowSettingsSource(true, path);
}

void TFormUps_7_900::tbtnSettingsSaveClick() {
    // The edit image always exists: Save works without the device.
    const QString path = ChooseSettingsFile(true, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // The edit image as it is; a file that cannot be written says so.
    TrnSettingsFile().Save(
        WithIniExtension(path), data_.sdsEdit.data(), data_.sdsEdit.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TPanelButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
}

void TFormUps_7_900::tbtnSettingsSendClick() {
    if (RefuseUnavailable()) return;
    // Only an image with real values leaves the program.
    if (!settingsFilled_) {
        Message(kSettingsNotDefined);
        return;
    }
    // A battery type without a stage list leaves the page unfilled: what it
    // shows is not the image, so the image does not go out.
    if (!settingsShown_) {
        Message(QString::fromUtf8(kUpsTypeNotSet));
        return;
    }
    // The settings go out exactly as the page shows them.
    std::lock_guard lock(RegisterMapLock());
    TDeviceRegisterMap& map = *map_;
    map.encodeBlock = kTrnSds;
    map.encodeSource = 0;
    TrnEncodeWrite(map, data_);
    // All 152 registers, in 19 write requests of 8; the RS-485 block is not sent.
    MarkBlockForWrite(map.blocks[kTrnSds]);
    if (wakePolling) wakePolling();
}

void TFormUps_7_900::tbtnSettingsDefaultClick() {
    if (RefuseUnavailable()) return;
    if (!Ask(kDefaultQuestion, TPanelButtons::YesNo)) return;
    if ((Status() & kUpsStatusProtected) == 0) {
        Message(kProtectedModeNeeded);
        return;
    }
    // Nothing is sent; the settings source stays as it was.
    TrnLoadDefaultSettings(data_.sdsEdit);
    TrnLoadDefaultLinkSettings(data_.sdsRsEdit);
    settingsFilled_ = true;
    RefreshSettingsPage();
    // The source stays as it was, once the page holds the values.
    if (!settingsShown_) ShowSettingsSourceNone();
}

// The indicator names a source only while the page holds that source's
// values: not before every settings register came, and not while a battery
// type without a stage list kept the page from being filled.
void TFormUps_7_900::ShowSettingsSource(bool fromFile, const QString& path) {
    if (!settingsFilled_ || !settingsShown_)
        ShowSettingsSourceNone();
    else if (fromFile)
        ShowSettingsFromFile(path);
    else
        ShowSettingsFromDevice();
}

}  // namespace kelvora
