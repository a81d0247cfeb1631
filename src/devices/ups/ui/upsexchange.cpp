// The UPS panel's part of the settings exchange (the exchange itself is the
// panel base's): its blocks (the 152 settings of 0x3800 in its settings
// file, the RS-485 block 0x2000 that Send never writes), the protected mode
// that Default needs, the factory defaults, and the refusal to send a page
// that a battery type without a stage list left unfilled. Send writes the
// settings exactly as they are, in 19 write groups of 8 registers; the reply
// dispatcher shows their progress in the progress window.
#include "devices/ups/trnprofile.h"
#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/ui/ups.h"
#include "devices/ups/ui/upssettings.h"
#include "devices/ups/upschargeprofile.h"

namespace kelvora {

void TFormUps_7_900::UseUpsSettingsExchange() {
    SettingsStateRef().AddExchange(kTrnProfile.exchange, [this](uint16_t block) { return TrnImages(data_, block); });
    TSettingsExchangeRow row;
    row.file = &TrnSettingsFile();
    row.linkBaudMax = 4;
    row.nothingToSend = QString::fromUtf8(kUpsNothingToSend);
    row.nothingToSendWithoutDefaults = QString::fromUtf8(kUpsNothingToSendWithoutDefaults);
    row.compareText.clear();
    UseSettingsExchange(row, &state_.logging);
}

bool TFormUps_7_900::RefuseSettingsAction(TSettingsAction action) {
    // Default asks first, then needs the protected mode; Send does not.
    if (action != TSettingsAction::Default || (Status() & kUpsStatusProtected)) return false;
    Message(QStringLiteral("Для изменения настроек\r\nнеобходимо войти в защищённый режим"));
    return true;
}

void TFormUps_7_900::LoadSettingsDefaults() {
    TrnLoadDefaultSettings(data_.sdsEdit);
    TrnLoadDefaultLinkSettings(data_.sdsRsEdit);
}

int TFormUps_7_900::CheckSettingsBeforeSend() {
    // A battery type without a stage list leaves the page unfilled: what it
    // shows is not the image, so the image does not go out.
    if (settingsShown_) return 0;
    // A type picked since has its stages on the page, the rest is missing.
    TUpsStageList picked;
    picked.typeBattVoltage = data_.sdsEdit[trn::word::kTypeBattVoltage];
    picked.typeBatt = data_.sdsEdit[trn::word::kTypeBatt];
    if (!TrnGetStageList(picked)) {
        Message(QString::fromUtf8(kUpsTypeNotSet));
        return -1;
    }
    Message(QString::fromUtf8(kUpsPageNotFilled) +
            QString::fromUtf8(DefaultsOffered() ? kUpsFillPage : kUpsFillPageWithoutDefaults));
    return -1;
}

bool TFormUps_7_900::DefaultsOffered() const { return Status() & kUpsStatusProtected; }

}  // namespace kelvora
