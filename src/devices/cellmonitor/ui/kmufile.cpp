// The cell-monitor panel's part of the settings exchange (the exchange
// itself is the panel base's): its blocks (mode, settings and protections in
// its settings file, then the RS-485 block, written in this order), the
// protected-mode gate of Send and Default, the factory defaults and the
// registers counted as received.
#include "devices/cellmonitor/bmssettingsfile.h"
#include "devices/cellmonitor/ui/kmu.h"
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
    TSettingsState& blocks = SettingsStateRef();
    blocks.Add(kBmsMode, TSettingsRole::Settings, data_.modeRead, data_.modeEdit, data_.modeFile, data_.modeWritten);
    blocks.Add(kBmsConfig, TSettingsRole::Settings, data_.configRead, data_.configEdit, data_.configFile,
               data_.configWritten);
    blocks.Add(kBmsProtect, TSettingsRole::Settings, data_.protectRead, data_.protectEdit, data_.protectFile,
               data_.protectWritten);
    blocks.Add(kBmsLink, TSettingsRole::Link, data_.linkRead, data_.linkEdit, {}, data_.linkWritten);
    UseSettingsExchange(row, &state_->logging);
}

bool TFormKmu::SettingsImageReal() const { return SettingsState().SettingsReal(); }

bool TFormKmu::LinkImageReal() const { return SettingsState().Find(kBmsLink)->real; }

bool TFormKmu::SettingsBlocksReceived() const {
    for (const TSettingsBlock& b : SettingsState().Blocks())
        if (!b.Received()) return false;
    return true;
}

bool TFormKmu::RefuseSettingsAction(TSettingsAction action) {
    // Receive works outside protected mode; Send and Default do not.
    return action != TSettingsAction::Receive && RefuseNotProtected(kNotProtectedSettings);
}

void TFormKmu::LoadSettingsDefaults() {
    // The defaults mark the registers they set as requested in the map.
    WithRegisterMap(map_, [this](TDeviceRegisterMap* map) {
        std::vector<uint8_t> scratch[3] = {std::vector<uint8_t>(1), std::vector<uint8_t>(6), std::vector<uint8_t>(7)};
        const bool mapped = map && map->blocks.size() > kBmsProtect;
        BmsLoadDefaultMode(data_.modeEdit, mapped ? map->blocks[kBmsMode].requested : scratch[0]);
        BmsLoadDefaultSettings(data_.configEdit, mapped ? map->blocks[kBmsConfig].requested : scratch[1]);
        BmsLoadDefaultProtections(data_.protectEdit, mapped ? map->blocks[kBmsProtect].requested : scratch[2]);
    });
}

void TFormKmu::ShowSettingsBlock(uint16_t block) {
    if (block == kBmsLink) rs485Editor_->Refresh();
}

bool TFormKmu::QueueSettingsBlocks(std::span<const uint16_t> blocks) {
    return QueueBlocksWith(map_, blocks, [this](TDeviceRegisterMap& map) { BmsEncodeWrite(map, data_); });
}

}  // namespace kelvora
