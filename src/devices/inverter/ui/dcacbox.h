// The control panel of the inverter with built-in charger "ВК-5170"
// (TFormDcacBox): the device-panel frame (TDevicePanel: tool bar, register
// table, link icon, status bar, messages, commands, service view, settings
// page frame) with the inverter's own pages: the working page (states,
// measurements, relay pictures, input and alarm lamps), the inner page
// (service view), the commands and the device clock on the settings page,
// and the control panel with the on/off and new-cycle buttons.
//
// The reply dispatch of the inverter's slot (TVk5170Slot) calls the panel
// through TDcacBoxView after every transaction; the slot handler keeps the
// protocol steps (relay tracking, command acknowledgements), the panel only
// shows them. Commands fill the command edit image and mark it for the poll
// cycle, which sends it on its next pass. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "devices/inverter/dcacboxview.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/inverter/vk5170recorder.h"
#include "ui/devicepanel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTabWidget;

namespace kelvora {

class TChartPage;
class TLamp;
class TLoggingSheet;
class TNumberEdit;
class TRs485Editor;
class TUpDown;

// Rows of the register table (grid rows; row 0 is the header) and the grid
// row of register 0 of each block.
constexpr int kDcacBoxTableRows = 292;
inline constexpr std::array<int, kVk5170BlockCount> kDcacBoxBlockFirstRow{1, 15, 42, 107, 172, 237, 241, 260};

// The relay pictures of the working page: picture k of the 14 (32 x 32).
constexpr int kDcacRelayPictureCount = 14;
QPixmap DcacRelayPicture(int index);

// Texts of the panel's questions and refusals.
inline constexpr char kDcacAskOff[] = "Вы уверены, что хотите выполнить\r\nвыключение устройства";
inline constexpr char kDcacAskOn[] = "Вы уверены, что хотите выполнить\r\nвключение устройства";
inline constexpr char kDcacBadClock[] = "Неверные дата или время.\r\nДата должна быть между 2000 и 2136 годом.";
inline constexpr char kDcacChargingNotRead[] =
    "Ток и напряжение заряда не прочитаны из устройства.\r\nНажмите \"Прочитать из устройства\".";
inline constexpr char kDcacChargingNotReceived[] =
    "Настройки и пределы настроек ещё не получены от устройства.\r\nДождитесь связи с устройством и повторите.";
inline constexpr char kDcacChargingOutOfRange[] = "Значение вне пределов, допустимых устройством.";
inline constexpr char kDcacLimitsNotRead[] =
    "Пределы настроек ещё не прочитаны из устройства.\r\nЗначение не изменено: дождитесь связи с устройством\r\n"
    "и повторите ввод.";

// The numeric fields of the settings editor (settings words of block
// 0x3600), in the order of kDcacSettingFields.
struct TDcacSettingField {
    const char* suffix;   // eSet / udSet / labSet + suffix
    uint16_t word;        // settings word
    int32_t step;         // the up-down's increment
    int8_t presetEntry;   // entry of the battery presets, -1 for none
    const char* caption;
};
constexpr int kDcacSettingFieldCount = 45;
extern const TDcacSettingField kDcacSettingFields[kDcacSettingFieldCount];
// Words that hold signed 16-bit values.
bool DcacSignedSettingWord(uint16_t word);
// The object name of the logging check box of channel k (0 to 24).
QString DcacLoggingBoxName(int channel);

// The hidden (service) settings, word i of block 0x3680: eSetInner / udSetInner
// / labSetInner + suffix, and the caption.
struct TDcacHiddenField {
    const char* suffix;
    const char* caption;
};
extern const TDcacHiddenField kDcacHiddenFields[kVk5170HiddenCount];
// Texts of Send.
inline constexpr char kDcacNothingToSend[] =
    "Нет настроек для передачи: прочитайте их из устройства,\r\nоткройте файл или установите настройки по умолчанию.";
// The same outside the service view, where the default button is hidden.
inline constexpr char kDcacNothingToSendWithoutDefaults[] =
    "Нет настроек для передачи: прочитайте их из устройства\r\nили откройте файл.";
inline constexpr char kDcacAskCheckedSend[] =
    "Проверка настроек перед передачей изменила значений: %1.\r\nЗначения вне пределов, допустимых "
    "устройством,\r\nзаменены ближайшими допустимыми и показаны на странице.\r\nПередать показанные настройки в "
    "устройство?";
// The same when words behind fields that show their battery preset changed
// too: the page does not show those, the question names them (%2, one line
// each).
inline constexpr char kDcacAskCheckedSendLocked[] =
    "Проверка настроек перед передачей изменила значений: %1.\r\nЗначения вне пределов, допустимых "
    "устройством,\r\nзаменены ближайшими допустимыми. Поля, показывающие\r\nпредустановку типа АБ, скрывают "
    "значения,\r\nкоторые будут переданы:\r\n%2\r\nПередать настройки в устройство?";

class TFormDcacBox : public TDevicePanel, public TDcacBoxView {
    Q_OBJECT
public:
    // device: the inverter's bundle: the panel shows its data record, panel
    // state and its slot handler's history and log, and takes every step on
    // the register map through it; pictures: the image library (ImageByName
    // when none is given).
    explicit TFormDcacBox(TVk5170Bundle& device, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    // The panel beside a slot handler other than the bundle's (a test's
    // own, on the bundle's data record): recorder, the history and log
    // that handler feeds.
    TFormDcacBox(TVk5170Bundle& device, TVk5170Recorder& recorder, TPictureLoader pictures = {},
                 QWidget* parent = nullptr);
    ~TFormDcacBox() override;

    TVk5170Data& Data() { return data_; }
    TDcacBoxPanelState& PanelState() { return state_; }
    bool Unavailable() const override { return Vk5170Unavailable(data_); }

    // ---- TDcacBoxView: the reply dispatch ----
    void SetDeviceUnavailable() override;
    void ShowPortClosed() override;
    void ShowPollingHeld() override;
    void ShowLinkState() override;
    void ColorSafetyStatus() override;
    void ColorStateTexts() override;
    void ColorMeasurements() override;
    void ColorInnerSafetyStatus() override;
    void ColorInnerSyncFlags() override;
    void ColorDoutStatus() override;
    void ColorInnerDinStatus() override;
    void ColorInnerChargeManageAlert() override;
    void ColorInnerChargeManageStatus() override;
    void ColorInnerWorkingFlags() override;
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) override;
    void ShowOnOffCaption() override;
    void ShowMeasurements() override;
    void ShowSafetyStatus() override;
    void ShowStateTexts() override;
    void ShowRelayStatus() override;
    void ShowInnerPage() override;
    void ShowCommandDataError() override;
    void AddChartPoints() override;

    // ---- Statistics page and logging sheet ----
    TVk5170Recorder& Recorder() { return recorder_; }
    DeviceLogFile& Log() { return recorder_.Log(); }
    TChartPage* ChartPage() const { return chartPage_; }
    // The logging boxes and the limit from the edited mask and limit
    // (called by the settings page refill).
    void ShowLoggingOptions();

    // The relay picture a control shows (index into DcacRelayPicture); -1
    // before the first drawing.
    int RelayPictureIndex(int relay) const { return relayPicture_[size_t(relay)]; }

    // ---- Settings editor ----
    // Refills every control of the settings sheets from the edit images
    // (after Open, Receive and Default).
    void RefreshSettingsPage() override;
    // The preset table in force for the display (null: none).
    const int16_t* CurrentBatteryPreset() const { return currentPreset_; }
    void SelectBatteryPreset(uint16_t type);
    void EnableChargeFields(uint16_t type);
    // The up-downs carry the device's limits (both limit blocks were read
    // whole): entries are taken from then on, without another Receive.
    bool SettingLimitsTaken() const { return limitsTaken_; }
    // Hidden settings edited since the last Send (the hidden sheet marks them).
    bool HiddenSettingsMarked() const;
    void SetHiddenSettingsMarked(bool marked);

    // The check before sending: every settings word within the device's
    // limits when they were read (the battery presets are shown only, never
    // copied into the words). Returns how many words it changed.
    int CheckSettingsForSend(std::array<uint16_t, kVk5170ConfigCount>& image) const;

    // ---- Commands (as the buttons' clicks) ----
    void btnDeviceOnOffClick();
    void btnDeviceNewCycleClick();
    void btnSetCommandSaveToRomSetClick();
    void btnSetCommandSaveToRomSetRs485Click();
    void btnSetCommandAlarmDataEraseClick();
    void btnSetCommandChargingCurrentClick();
    void btnSetCommandChargingVoltageClick();
    void btnSetCommandGetChargingValueClick();
    void btnSetCommandGetDateTimeClick();
    void btnSetCommandSetDateTimeClick();

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override;
    void PageResized(QWidget* page) override;
    void SettingsPageOpened() override;
    void ServiceViewShown() override;
    // Settings exchange: the firmware gate, the defaults, the check before
    // sending, the RS-485 fields shown again, the blocks queued for writing.
    bool RefuseSettingsAction(TSettingsAction action) override;
    void LoadSettingsDefaults() override;
    int CheckSettingsBeforeSend() override;
    QString CheckedQuestion(int changed) const override;
    void ShowSettingsBlock(uint16_t block) override;

private:
    // Every live value and lamp in its colour: live, or not (no link, not
    // arrived in this run).
    void ColorLiveState();
    // Creation.
    void FormCreate();
    void UseInverterSettingsExchange();
    // The limit blocks' values the up-downs carry; taken again when new ones arrive.
    void TakeSettingLimits();
    void BuildGeneralPage();
    void BuildInnerPage();
    void BuildSettingsPages();
    void BuildCommandsSheet(QWidget* sheet);
    void BuildControlPanel();
    void BuildStatPage();
    void BuildLoggingSheet(QWidget* page);
    void pnlTableResize();
    void pnlControlDeviceResize();
    void FitToolBar();

    // Commands page fields: the six clock fields, then the charging current
    // and voltage.
    enum TCmdField : int {
        kCmdDay, kCmdMonth, kCmdYear, kCmdHour, kCmdMinute, kCmdSecond, kCmdChargingCurrent, kCmdChargingVoltage,
        kCmdFieldCount,
    };
    uint16_t& CmdField(int field);
    void ShowCmdField(int field);
    void CmdFieldEntered(int field, int32_t value);
    void CmdUpDownClick(int field);

    // Settings editor.
    void BuildSettingsEditor();
    TNumberEdit* MakeSettingField(QWidget* parent, QGridLayout* grid, int row, int field);
    void AddBitGroup(QWidget* parent, QLayout* into, const char* caption, const char* infix, uint16_t word,
                     std::span<const char* const> suffixes, std::span<const char* const> captions,
                     uint16_t secondWord = 0, std::span<const char* const> secondSuffixes = {},
                     std::span<const char* const> secondCaptions = {});
    bool LimitBlocksRead() const;
    void SetSettingUpDown(int field);
    void ShowSettingValue(int field);
    // The field's value v as its edit shows it.
    QString SettingValueText(int field, int32_t v) const;
    void SettingEntered(int field, int32_t value);
    void SettingUpDownClick(int field);
    void ShowBitGroup(int group);
    void BitBoxClick(int box);
    void ShowBatteryType();
    void BattTypeClick(uint16_t type);
    void ShowChargeBatValues();
    void ShowAlarmValues();
    void ShowBuzzerMode();
    void cbSetBuzzerModeChange(int index);
    // Relay outputs (group "Выход" of "Прочие настройки").
    void BuildReleOutGroup(QWidget* parent, QLayout* into);
    int ReleTab() const;
    uint16_t ReleCase() const;
    void RefreshReleOut();
    void SetReleOutUpDown();
    void tcSetReleOutChange();
    void rgSetReleOutCaseClick(int item);
    void ReleOutLogicClick(bool direct);
    void ReleCriterionEntered(int32_t value);
    // Hidden settings (service view).
    void BuildHiddenSheet();
    void RefreshHiddenPage();
    void SetupHiddenUpDown(int field);
    void ShowHiddenValue(int field);
    void HiddenEntered(int field, int32_t value);

    // The device's firmware is too old for the settings exchange: message
    // shown, true.
    bool RefuseOldFirmware();

    void SetEditColor(QLineEdit* edit, bool unavailable);
    void ColorLamps(std::span<TLamp* const> lamps);

    TVk5170Data& data_;
    TDcacBoxPanelState& state_;
    TVk5170Recorder& recorder_;

    // Pages.
    QWidget* pnlTable = nullptr;
    QWidget* pnlGeneral = nullptr;
    QWidget* pnlInner = nullptr;
    QWidget* pnlSettings = nullptr;
    QWidget* pnlStat = nullptr;
    QWidget* pnlControlDevice = nullptr;

    // Working page.
    QGroupBox* gbDevicesPg = nullptr;
    QLineEdit* eDeviceOperatingState = nullptr;
    QLineEdit* eDeviceChargeState = nullptr;
    QLineEdit* eDeviceInverterState = nullptr;
    // The fifteen measurement edits, in the order of the measurement table.
    std::array<QLineEdit*, 15> measureEdits_{};
    std::array<QLabel*, 6> relayImages_{};   // Tx, N, Gnd, Inv, Output_0, Output_1
    std::array<int, 6> relayPicture_{-1, -1, -1, -1, -1, -1};
    TLamp* shDeviceWorkReleInput_0 = nullptr;
    TLamp* shDeviceWorkReleInput_1 = nullptr;
    QGroupBox* gbDeviceAlarm = nullptr;
    std::array<TLamp*, 24> alarmLamps_{};

    // Inner page.
    QTabWidget* pcInner = nullptr;
    QLineEdit* eInnerChargeStateAlert = nullptr;
    QLineEdit* eInnerOperatingStateAlert = nullptr;
    QLineEdit* eInnerOperatingStateSwitching = nullptr;
    QLineEdit* eInnerBatteryVoltageInner = nullptr;
    QLineEdit* eInnerBatteryVoltageSense = nullptr;
    QLineEdit* eInnerBatteryUvCounter = nullptr;
    QLineEdit* eInnerOutputShortCounter = nullptr;
    QLineEdit* eInnerAlarmState = nullptr;
    QLineEdit* eInnerTransformerTemperature = nullptr;
    QLineEdit* eInnerChargeCurrentSet = nullptr;
    std::array<TLamp*, 24> innerSafetyLamps_{};
    std::array<TLamp*, 16> doutLamps_{};
    std::array<TLamp*, 8> dinLamps_{};
    std::array<TLamp*, 4> syncLamps_{};
    std::array<TLamp*, 3> workingLamps_{};
    std::array<TLamp*, 7> manageAlertLamps_{};
    std::array<TLamp*, 7> manageStatusLamps_{};

    // Settings sheets (the commands sheet is filled here).
    std::array<QWidget*, 7> sheets_{};
    std::array<TNumberEdit*, kCmdFieldCount> cmdEdits_{};
    std::array<TUpDown*, kCmdFieldCount> cmdUpDowns_{};
    QCheckBox* chbSetCmdDateTimeSystemTime = nullptr;
    // The charging fields hold values read from the device, in the arrival
    // record's run chargingRun_.
    bool chargingRead_ = false;
    uint32_t chargingRun_ = 0;
    // The charging values may go out: read in this run, their blocks still
    // whole (else the refusal was shown).
    bool ChargingValueCurrent();

    // Settings editor.
    std::array<TNumberEdit*, kDcacSettingFieldCount> setEdits_{};
    std::array<TUpDown*, kDcacSettingFieldCount> setUpDowns_{};
    std::array<QLabel*, kDcacSettingFieldCount> setLabels_{};
    struct TBitBox {
        QCheckBox* box;
        uint16_t word;
        uint16_t bit;
        int group;
    };
    std::vector<TBitBox> bitBoxes_;
    int bitGroups_ = 0;
    QButtonGroup* battTypeGroup_ = nullptr;
    QComboBox* cbSetBuzzerMode = nullptr;
    TRs485Editor* rs485Editor_ = nullptr;
    QTabBar* tcSetReleOut = nullptr;
    QButtonGroup* releCaseGroup_ = nullptr;
    QLabel* labSetReleOutCriterion = nullptr;
    QRadioButton* rbtnSetReleOutLogNoInv = nullptr;
    QRadioButton* rbtnSetReleOutLogInv = nullptr;
    TNumberEdit* eSetReleOutCriterion = nullptr;
    TUpDown* udSetReleOutCriterion = nullptr;
    const int16_t* currentPreset_ = nullptr;
    // The last check before sending: the words it changed behind fields
    // that show their preset ("caption — value", as they go out).
    QStringList lockedChanges_;
    bool limitsTaken_ = false;
    std::array<uint16_t, kVk5170ConfigCount> limitsMin_{};
    std::array<uint16_t, kVk5170ConfigCount> limitsMax_{};
    std::array<TNumberEdit*, kVk5170HiddenCount> hiddenEdits_{};
    std::array<TUpDown*, kVk5170HiddenCount> hiddenUpDowns_{};

    // Statistics page and logging sheet.
    TChartPage* chartPage_ = nullptr;
    TLoggingSheet* loggingSheet_ = nullptr;

    // Control panel.
    QPushButton* btnDeviceOnOff = nullptr;
    QPushButton* btnDeviceNewCycle = nullptr;
};

}  // namespace kelvora
