// The control panel of the UPS ТРН-7-900 (TFormUps_7_900): the device-panel
// frame (TDevicePanel: tool bar, register table, link icon, status bar,
// messages, commands, service view, settings page frame) with the UPS's own
// pages: the live page, the commands and the protected mode, the error list
// read over the device's 256-record journal ring.
//
// The UPS's slot handler (TTrnSlot) calls the panel through TUpsView after
// every transaction, once the state steps (command answer, protected mode,
// relay, journal paging) have run on TUpsPanelState; the buttons put
// commands into the edit image of TTrnData and mark them for the poll
// cycle, which sends them on its next pass. Everything runs on the main
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "devices/ups/trn.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/upspanelstate.h"
#include "devices/ups/upsview.h"
#include "ui/devicepanel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kelvora {

class TLamp;
class TNumberEdit;
class TUpsJournalModel;
class TUpsSettingsEditor;

// Rows of the register table (grid rows; row 0 is the header).
constexpr int kUpsTableRows = 1580;
// Grid row of register 0 of each block, by block index.
inline constexpr std::array<int, kTrnBlockCount> kUpsBlockFirstRow{1, 15, 80, 233, 386, 543, 539, 552};
// Rows of the error list at most: the header and one per journal record.
constexpr int kUpsErrorListRows = 257;

class TFormUps_7_900 : public TDevicePanel, public TUpsView {
    Q_OBJECT
public:
    // device: the UPS's bundle: the panel shows its data record and panel
    // state and takes every step on the register map through it; pictures:
    // the image library (ImageByName when none is given).
    explicit TFormUps_7_900(TTrnBundle& device, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    ~TFormUps_7_900() override;

    TTrnData& Data() { return data_; }
    TUpsPanelState& PanelState() { return state_; }
    // Without a register map in its slot there is no device to talk to (a
    // panel not yet handed its bundle goes by the data record alone).
    bool Unavailable() const override {
        return (device && !device->HasMap()) || (data_.flags & kDataUnavailable) != 0;
    }

    // askPassword replaces the password form (tests): the text typed, or
    // nothing when cancelled.
    std::function<std::optional<QString>()> askPassword;

    // ---- TUpsView: the reply dispatch ----
    void ShowLinkState() override;
    void SetDeviceUnavailable() override;
    void ShowPortClosed() override;
    void ColorMeasurements() override {}   // the UPS keeps its colours without link
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) override;
    void ShowProtectedMode() override;
    void ShowCommandConfirmation() override;
    void ShowCommandWriteError() override;
    void ShowWorkingPage() override;
    void ShowRelayStatus() override;
    void ShowJournalCount() override;
    void ShowJournalForward() override;
    void ShowJournalLast() override;
    void ShowJournalRecord() override;
    void ShowJournalProgress() override;
    void ShowServiceView() override { TDevicePanel::ShowServiceView(); }

    // Commands and the protected mode (as the buttons' clicks).
    void tbtnDeviceKeyModeClick();
    void btnSetCommandPasswordInOutClick() { tbtnDeviceKeyModeClick(); }
    void btnSetCommandPasswordNewClick();
    void btnDeviceOnOffClick();
    void btnDeviceNewCycleClick();
    void btnSetCommandSaveToRomSetClick();
    void btnSetCommandSaveToRomSetRs485Click();
    void btnSetCommandAlarmDataEraseClick();
    void btnSet2ClearSettingsAllClick();
    // The protected-mode picture of the key-mode button: 14 off, 15 on.
    int KeyModeImage() const { return keyModeImage_; }

    // The settings editor of the settings sheets; RefreshSettingsPage
    // refills every settings control from the edit images (after Receive,
    // Open and Default).
    TUpsSettingsEditor* SettingsEditor() const { return settingsEditor_; }
    void RefreshSettingsPage() override;

    // Error list: "Прочитать все".
    void btnErrorListRecAllReceiveClick();
    const TUpsJournalModel& JournalModel() const { return *journal_; }
    // The relay picture shown: 0 off, 1 on, -1 before the first.
    int RelayImage() const { return relayImage_; }

    // ---- Settings exchange (the panel base's; the UPS's part in upsexchange.cpp) ----
    // The settings block holds real values: received from the device after
    // every settings register had come, loaded from a file or set to the
    // factory values. Until then Send refuses.
    bool SettingsFilled() const { return SettingsState().SettingsReal(); }
    // The page shows the edit image (the last refill filled it).
    bool SettingsShown() const { return settingsShown_; }

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override;
    void PageResized(QWidget* page) override;
    void ServiceViewShown() override;
    void SettingsPageOpened() override;
    bool RefuseSettingsAction(TSettingsAction action) override;
    void LoadSettingsDefaults() override;
    int CheckSettingsBeforeSend() override;
    bool SettingsPageFilled() const override { return settingsShown_; }
    // The defaults load only in the protected mode.
    bool DefaultsOffered() const override;

private:
    void FormCreate();
    void UseUpsSettingsExchange();
    void BuildTablePage();
    void BuildLivePage();
    void BuildSettingsSheets();
    void BuildSettingsEditor();
    void BuildErrorListPage();
    void BuildControlPanel();
    void BuildKeyModeButton();
    void pnlTableResize();

    // The password of the protected mode: the dialog under the key-mode
    // button, digits only, at most four; nothing when cancelled or when the
    // length is wrong (then after the message).
    std::optional<uint32_t> AskPassword();
    uint16_t Status() const { return data_.sdiRead[kSdiStatus]; }

    TTrnData& data_;
    TUpsPanelState& state_;
    TUpsJournalModel* journal_ = nullptr;
    TUpsSettingsEditor* settingsEditor_ = nullptr;
    int keyModeImage_ = 14;
    int relayImage_ = -1;

    // The last refill filled the page (the battery type has a stage list).
    bool settingsShown_ = false;

public:
    // Controls, by their names.
    QWidget* pnlTable = nullptr;
    QWidget* pnlGeneral = nullptr;
    // The value fields of the working page (its first reply finds them).
    std::vector<QLineEdit*> generalFields_;
    QWidget* pnlInner = nullptr;
    QWidget* pnlSettings = nullptr;
    QWidget* pnlErrorList = nullptr;
    QWidget* pnlErrorStatus = nullptr;
    QWidget* pnlStat = nullptr;
    QWidget* pnlControlDevice = nullptr;
    QLabel* labUps_7_900 = nullptr;
    QLabel* labAction = nullptr;

    // Live page.
    QLabel* imgWorkRele = nullptr;
    QLabel* imgDevicePgChargeStage = nullptr;
    QGroupBox* gbDevicesPg = nullptr;
    QGroupBox* gbDeviceAlarm = nullptr;
    QLineEdit* eDeviceOperatingState = nullptr;
    QLineEdit* eDeviceInputACVoltage = nullptr;
    QLineEdit* eDeviceInputACCurrent = nullptr;
    QLineEdit* eDeviceInputACPower = nullptr;
    QLineEdit* eDeviceInputACFreq = nullptr;
    QLineEdit* eDeviceInverterACVoltage = nullptr;
    QLineEdit* eDeviceInverterACCurrent = nullptr;
    QLineEdit* eDeviceInverterACPower = nullptr;
    QLineEdit* eDeviceInverterACFreq = nullptr;
    QLineEdit* eDeviceOutputACVoltage = nullptr;
    QLineEdit* eDeviceOutputACCurrent = nullptr;
    QLineEdit* eDeviceOutputACPower = nullptr;
    QLineEdit* eDeviceOutputACFreq = nullptr;
    QLineEdit* eDeviceInverterTemperature = nullptr;
    QLineEdit* eDeviceChargeStage = nullptr;
    QLineEdit* eDeviceChargerTimeStage = nullptr;
    QLineEdit* eDeviceChargerTimeStageAll = nullptr;
    QLineEdit* eDeviceChargerTemperature = nullptr;
    QLineEdit* eDeviceBatteryVoltage = nullptr;
    QLineEdit* eDeviceBatteryChargeCurrent = nullptr;
    QLineEdit* eDeviceBatteryDischargeCurrent = nullptr;
    QLineEdit* eDeviceChargeLevelSes = nullptr;
    QLineEdit* eDeviceDischargeLevelSes = nullptr;
    QLineEdit* eDeviceChargeLevelAbs = nullptr;
    QLineEdit* eDeviceChargeLevelPercent = nullptr;
    // Alarm lamps by group, in bit order (bit 0 first).
    std::array<TLamp*, 6> inputLamps{};
    std::array<TLamp*, 8> inverterLamps{};
    std::array<TLamp*, 5> chargerLamps{};

    // Settings sheets and the command controls on them.
    std::array<QWidget*, 10> tsDeviceSettings{};
    QTabWidget* pcDeviceSettingsAlarm = nullptr;
    QPushButton* btnSetCommandSaveToRomSet = nullptr;
    QPushButton* btnSetCommandSaveToRomSetRs485 = nullptr;
    QPushButton* btnSetCommandAlarmDataErase = nullptr;
    QPushButton* btnSetCommandPasswordNew = nullptr;
    QPushButton* btnSetCommandPasswordInOut = nullptr;
    QPushButton* btnSet2ClearSettingsAll = nullptr;
    QPlainTextEdit* memoClearSettingsAllWarning = nullptr;
    QToolButton* tbtnDeviceKeyMode = nullptr;

    // Error list.
    QLineEdit* eErrorListRecCount = nullptr;
    QLineEdit* eErrorListRecForward = nullptr;
    QLineEdit* eErrorListRecLast = nullptr;
    QPushButton* btnErrorListRecCountReceive = nullptr;
    QPushButton* btnErrorListRecSelReceive = nullptr;
    QPushButton* btnErrorListRecAllReceive = nullptr;
    TRegisterTableView* sgErrorList = nullptr;
    QProgressBar* ggErrorList = nullptr;
    QProgressBar* ggErrorListAll = nullptr;

    // Control panel.
    QPushButton* btnDeviceNewCycle = nullptr;
    QPushButton* btnDeviceOnOff = nullptr;
};

}  // namespace kelvora
