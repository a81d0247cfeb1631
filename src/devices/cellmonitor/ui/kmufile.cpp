// The cell-monitor panel's part of the settings exchange (the exchange
// itself is the panel base's): its blocks (mode, settings and protections in
// its settings file, then the RS-485 block, written in this order), the
// protected-mode gate of Send and Default, the factory defaults and the
// registers counted as received.
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmssettingsfile.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "link/deviceprofile.h"
#include "ui/rs485editor.h"

namespace kelvora {

namespace {

const QString kNotProtectedSettings = QStringLiteral("Для изменения настроек\r\nнеобходимо войти в защищённый режим");

}  // namespace

// Receive takes the device's values only once every block arrived whole;
// Default loads the factory values; Undo and Compare do nothing.
void TFormKmu::UseKmuSettingsExchange() {
    TSettingsExchangeRow row;
    row.receiveNotYet = QStringLiteral("Настройки ещё не прочитаны из устройства.\r\nПовторите через несколько секунд");
    row.nothingToSend = QStringLiteral(
        "Нет настроек для передачи: прочитайте их из устройства,\r\nоткройте файл или установите настройки по "
        "умолчанию");
    row.compareText.clear();
    row.saveUnreal = false;
    row.file = &BmsSettingsFile();
    SettingsStateRef().AddExchange(kBmsProfile.exchange, [this](uint16_t block) { return BmsImages(data_, block); });
    UseSettingsExchange(row, &state_.logging);
}

bool TFormKmu::SettingsImageReal() const { return SettingsState().SettingsReal(); }

bool TFormKmu::LinkImageReal() const { return SettingsState().Find(kBmsLink)->real; }

bool TFormKmu::SettingsBlocksReceived() const {
    for (const TSettingsBlock& b : SettingsState().Blocks())
        if (!SettingsBlockReceived(b.block)) return false;
    return true;
}

bool TFormKmu::RefuseSettingsAction(TSettingsAction action) {
    // Receive works outside protected mode; Send and Default do not.
    return action != TSettingsAction::Receive && RefuseNotProtected(kNotProtectedSettings);
}

void TFormKmu::LoadSettingsDefaults() {
    // The defaults mark the registers they set as requested in the map
    // (a panel without its device takes the values alone).
    auto load = [this](uint16_t block, auto& edit, auto defaults) {
        const auto mark = [&](std::vector<uint8_t>& requested) { defaults(edit, requested); };
        std::vector<uint8_t> none;
        if (device)
            device->MarkRequested(block, mark);
        else
            mark(none);
    };
    load(kBmsMode, data_.modeEdit, BmsLoadDefaultMode);
    load(kBmsConfig, data_.configEdit, BmsLoadDefaultSettings);
    load(kBmsProtect, data_.protectEdit, BmsLoadDefaultProtections);
}

void TFormKmu::ShowSettingsBlock(uint16_t block) {
    if (block == kBmsLink) rs485Editor_->Refresh();
}

}  // namespace kelvora
