// The control panel of the mains charger "Феррант" (TFormChrgNet): the
// device-panel frame (TDevicePanel: tool bar, register table, link icon,
// status bar, messages, commands, service view, settings page frame) with
// the charger's own pages: the live page, the settings editor, the alarm
// lines, the calibration and the charts of the charger's history.
//
// The reply dispatch of the charger's slot (TFerrantSlot) calls the panel
// through TChrgNetView after every transaction; the buttons write the edit
// images of TFerrantData and mark them for the poll cycle, which sends them
// on its next pass. The command echo, the history and the CSV log are the
// charger's (the slot handler's); the panel only shows them. Everything runs
// on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "devices/charger/chargeprofile.h"
#include "devices/charger/chrgnetview.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ferrantrecorder.h"
#include "ui/devicepanel.h"
#include "ui/valuefield.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kelvora {

class TChartPage;
class TLamp;
class TLoggingSheet;
class TRs485Editor;
class TNumberEdit;
class TSerialNumberEntry;
class TUpDown;

// The panel's message boxes and file dialogs (those of every device panel).
using TChrgNetButtons = TPanelButtons;
using TChrgNetAsk = TPanelAsk;
using TChrgNetChooseFile = TPanelChooseFile;

// Rows of the register table (grid rows; row 0 is the header).
constexpr int kChrgNetTableRows = 409;
constexpr int kChrgNetTableColumns = 6;
// Grid row of register 0 of each block.
inline constexpr std::array<int, kFerrantBlockCount> kChrgNetBlockFirstRow{1, 18, 83, 340, 373, 377};

// Tick of the state lights. The lights' blink rates (bit 5 of the tick count
// slow, bit 4 fast) are those of a tick at the system timer's usual
// resolution of about 16 ms: about one slow blink a second.
constexpr int kChrgNetLightTickMs = 16;

// Modes of the three state lights.
enum TChrgNetLightMode : uint8_t { kLightOff = 0, kLightSlow = 1, kLightFast = 2, kLightOn = 3 };

class TFormChrgNet : public TDevicePanel, public TChrgNetView {
    Q_OBJECT
public:
    // device: the charger's bundle: the panel shows its data record, panel
    // state and its slot handler's history and CSV log, and takes every step
    // on the register map through it; pictures: the image library
    // (ImageByName when none is given).
    explicit TFormChrgNet(TFerrantBundle& device, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    // The panel beside a slot handler other than the bundle's (a test's
    // own, on the bundle's data record): recorder, the history and log
    // that handler feeds.
    TFormChrgNet(TFerrantBundle& device, TFerrantRecorder& recorder, TPictureLoader pictures = {},
                 QWidget* parent = nullptr);
    ~TFormChrgNet() override;

    TFerrantData& Data() { return data_; }
    TChrgNetPanelState& PanelState() { return state_; }
    bool Unavailable() const override { return (data_.flags & kDataUnavailable) != 0; }

    // ---- TChrgNetView: the reply dispatch ----
    void ShowLinkState() override;
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) override;
    void SetDeviceUnavailable() override;
    void ShowPortClosed() override;

    void ColorMeasurements() override;
    void ColorChargeLevels() override;
    void ColorCurrentStage() override;
    void ShowCommandConfirmation() override;
    void ShowErrorSummary() override;
    void ShowMeasurements() override;
    void ShowChargeLevels() override;
    void ShowCurrentStage() override;
    void ShowInputOutputState() override;
    void UpdateStateLights() override;
    void ShowDeviceStatus() override;
    void AppendErrorStartLine(uint16_t err) override;
    void AppendErrorCloseLine(uint16_t errCloseChrg) override;
    void AppendErrorBigLine(uint16_t errBig) override;
    void AppendErrorSmallLine(uint16_t errSmall) override;
    void ShowCommandDataError() override;
    void ShowCalibrationState() override;
    void ShowCalibration() override;
    void ShowCalibrationWritten() override;
    void ShowCapabilities() override;
    void AddChartPoints() override;

    // State lights: one tick; the modes set by UpdateStateLights.
    void PaintStateLights();
    // Paints the lights at the tick of the lights' clock, and keeps tmrLight
    // for the next change of a blinking light while the panel is shown.
    void RunStateLights();
    TChrgNetLightMode LightMode(int light) const { return lightModes_[size_t(light & 3) % 3]; }
    // The serial number accepted for the set-serial-number command.
    bool SerialNumberAccepted() const;

    // Commands (as the buttons' clicks).
    void btnDeviceOnClick();
    void btnDeviceOffClick();
    void btnDeviceClearErrorClick();
    void btnChargeLevelUsrClearClick();
    void btnSettings2ClearErrListClick();
    void btnSettings2ClearChrgaLevelSumClick();
    void btnSettings2ClearChargeLevelUsrClick();
    void btnSettings2ClearSettingsAllClick();

    // Calibration (as the buttons' and up-downs' clicks; up: the upper arrow).
    void btnSettings2CalibrEnableClick();
    void btnSettings2CalibrWriteClick();
    void btnSettings2CalibrDisableClick();
    void btnSettings2CalibrDefaultClick();
    // coefficient 0..3: 0x290A..0x290D.
    void CalibrationUpDownClick(int coefficient, bool up);

    // Settings page (refilled from the edit images).
    void RefreshSettingsPage() override;
    const TFerrantStageList& StageList() const { return stageList_; }
    // Stage number of a tab: the list's stage of that tab (tab 0 for a tab
    // beyond the list), 0 when the list has no stages.
    uint16_t StageOfTab(uint16_t tab) const;
    // The settings edit image holds real values (received from the device,
    // loaded from a file or set to factory values): Send may write it.
    bool SettingsImageReal() const { return SettingsState().SettingsReal(); }

    // Charts of the statistics page (the charger's history) and the
    // charger's history and CSV log.
    TChartPage* ChartPage() const { return chartPage_; }
    TFerrantRecorder& Recorder() { return recorder_; }
    DeviceLogFile& Log() { return recorder_.Log(); }

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override;
    void SettingsPageOpened() override;
    void PageResized(QWidget* page) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Settings exchange: the check before sending (the fixed-type rules and
    // the ranges), the stage tab kept across its question, the RS-485
    // fields shown again, the blocks queued for writing.
    int CheckSettingsBeforeSend() override;
    int SettingsPagePlace() const override { return stageList_.tab; }
    void SetSettingsPagePlace(int place) override;
    void ShowSettingsBlock(uint16_t block) override;

private:
    // Creation of the pages.
    void FormCreate();
    void UseChargerSettingsExchange();
    void BuildTablePage();
    void BuildSettingsPageFrame();
    void BuildErrorPages();
    void BuildControlPanel();
    void BuildStatPage();
    void BuildLivePage();
    void BuildServiceCommands(QWidget* sheet);
    void SetupLiveEdit(QLineEdit* edit, bool styled);
    void BuildCalibration(QWidget* sheet);
    // Calibration: bit 15 of 0x0620; the coefficients shown from an image;
    // block 0x2900 sent from its edit image.
    bool CalibrationEnabled() const;
    void ShowCoefficients(const uint16_t* image);
    // askWhenClamped: the image holds the device's coefficients, which the
    // page showed unclamped; false when nothing was marked (No).
    bool SendCalibration(bool askWhenClamped = false);
    // The control block 0x2900 arrived whole in this run; else the refusal
    // is shown. Enable and Disable take the device's image from it.
    bool RefuseControlNotReceived();
    // As RefuseControlNotReceived; the edit image's coefficients are then
    // this run's: taken by Enable or Disable, or else now from the device's
    // image.
    bool RefuseCalibrationNotTaken();
    uint32_t calibrationRun_ = 0;
    bool calibrationTaken_ = false;

    // Settings editor.
    enum TSettingsField : int {
        kFieldCapacity, kFieldStageCurr, kFieldStageVolt, kFieldStageFTemp, kFieldStageTime, kFieldStagePulse,
        kFieldStagePause, kFieldTempMax, kFieldTempMin, kFieldCurrOff, kFieldVoltRecom, kFieldReleLockTime,
        kFieldCriterion, kFieldCount,
    };
    struct TFieldControls {
        QLabel* label = nullptr;
        TNumberEdit* edit = nullptr;
        TUpDown* upDown = nullptr;
    };
    void BuildSettingsSheets();
    void BuildMainSheet(QWidget* sheet);
    void BuildAdditionalSheet(QWidget* sheet);
    void BuildLoggingSheet(QWidget* sheet);
    void BuildCapabilities(QWidget* sheet);
    TFieldControls MakeField(QWidget* parent, int id, const char* base, const QString& caption);
    // Entry: the field's new value (key Enter or arrow) into its word, then its after-edit step.
    void FieldEntered(int id, int32_t value);
    void AfterFieldEdit(int id);
    void ShowField(int id);
    void SetFieldUpDown(int id);
    void SetMainUpDowns();
    void SetStageUpDowns();
    void FetchLimits();
    void EnableSettingsByCapabilities();
    void ShowStageTabs();
    void SelectStageTab(int tab);
    void EnableStageFields();
    void ApplyCapacityChange();
    void ShowStage();
    void ShowReleLock();
    void ShowReleOut();
    void ShowErrorReCharge();
    void ShowCommandMode();
    void ShowLogging();
    void ShowBatteryRadios();
    void ShowMainSheet();
    void BatteryRadioClick(bool voltage, uint16_t code);
    void tcSettingsStageChange(int tab);
    void chbSettingsStageEnableClick();
    void chbSettingsAddReleLockEnableClick();
    void rgSettingsReleOutCaseClick(int item);
    void ReleOutLogicClick(bool direct);
    // The words behind a field; null when it has none now.
    uint16_t* FieldWord(int id);
    uint16_t ReleOutWord(int k) { return data_.editSettings[size_t(ferrant::word::kReleOut1ControlCase + 3 * ReleTab() + k)]; }
    int ReleTab() const;

    void pnlTableResize();
    void pnlErrorStatusResize();
    void pnlControlDeviceResize();

    void AppendErrorLine(unsigned alarmClass, const QString& alarmText);
    void SetEditColor(QLineEdit* edit, QRgb color);
    TFieldColorMemo editColors_;

    TFerrantData& data_;
    TChrgNetPanelState& state_;
    TFerrantRecorder& recorder_;

    // Pages.
    QWidget* pnlTable = nullptr;
    QWidget* pnlGeneral = nullptr;
    QWidget* pnlSettings = nullptr;
    QWidget* pnlErrorList = nullptr;
    QWidget* pnlErrorStatus = nullptr;
    QWidget* pnlStat = nullptr;
    QWidget* pnlControlDevice = nullptr;

    // Table page.
    QLabel* labChrgNet = nullptr;
    QLabel* labAction = nullptr;
    QLabel* labStatus = nullptr;
    QLabel* labVersion = nullptr;
    QLabel* labSerialNum = nullptr;
    std::array<QLineEdit*, 4> eStatusDev{};
    std::array<QLineEdit*, 4> eVersionDev{};
    std::array<QLineEdit*, 4> eSNDev{};
    std::array<QLabel*, 4> labErr{};

    // Alarm page.
    QPlainTextEdit* reDeviceErrorStatus = nullptr;

    // Settings sheets.
    QWidget* tsDeviceSettings0 = nullptr;
    QWidget* tsDeviceSettings1 = nullptr;
    QWidget* tsDeviceSettings2 = nullptr;
    QWidget* tsDeviceSettings3 = nullptr;

    // Live page.
    QWidget* Panel1 = nullptr;
    QGroupBox* gbDeviceDescription = nullptr;
    QLineEdit* eDeviceAddr = nullptr;
    QLineEdit* eDeviceStatus = nullptr;
    QLineEdit* eDeviceFrwVersion = nullptr;
    QGroupBox* gbValues = nullptr;
    QLineEdit* eValueCharge = nullptr;
    QLineEdit* eValueVoltageBatt = nullptr;
    QLineEdit* eValueCurrentBatt = nullptr;
    QLineEdit* eValueTempBatt = nullptr;
    QLineEdit* eValueTempDevice = nullptr;
    QLineEdit* eValueTimeStage = nullptr;
    QLineEdit* eValueTimeStageAll = nullptr;
    QGroupBox* gbChargeLevel = nullptr;
    QLineEdit* eChargeLevelSes = nullptr;
    QLineEdit* eChargeLevelSum = nullptr;
    QLineEdit* eChargeLevelUsr = nullptr;
    QPushButton* btnChargeLevelUsrClear = nullptr;
    QGroupBox* gbStage = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* eStageVoltage = nullptr;
    QLineEdit* eStageCurrent = nullptr;
    QLineEdit* eStageTempBattMin = nullptr;
    QLineEdit* eStageTempBattMax = nullptr;
    QLineEdit* eStageTimeStage = nullptr;
    QLineEdit* eStageTimeStageAll = nullptr;
    QGroupBox* gbInputState = nullptr;
    TLamp* shInputState1 = nullptr;
    TLamp* shInputState2 = nullptr;
    TLamp* shInputState3 = nullptr;
    TLamp* shOutputState1 = nullptr;
    TLamp* shOutputState2 = nullptr;
    TLamp* shInputStateSwitch = nullptr;

    // Control panel.
    TLamp* shDeviceActive = nullptr;
    TLamp* shDeviceSleep = nullptr;
    TLamp* shDeviceError = nullptr;
    QLabel* imgDeviceError = nullptr;
    QPushButton* btnDeviceOn = nullptr;
    QPushButton* btnDeviceOff = nullptr;
    QPushButton* btnDeviceClearError = nullptr;
    QTimer* tmrLight = nullptr;
    std::array<TChrgNetLightMode, 3> lightModes_{};
    uint32_t lightTicks_ = 0;
    QElapsedTimer lightClock_;

    // Service commands of the hidden settings sheet.
    QPushButton* btnSettings2ClearErrList = nullptr;
    QPushButton* btnSettings2ClearChrgaLevelSum = nullptr;
    QPushButton* btnSettings2ClearChargeLevelUsr = nullptr;
    QPushButton* btnSettings2ClearSettingsAll = nullptr;
    QPlainTextEdit* memoClearSettingsAllWarning = nullptr;
    TSerialNumberEntry* serialNumberEntry_ = nullptr;

    // Calibration.
    QGroupBox* gbSettings2Calibr = nullptr;
    QLabel* labSettings2Calibr = nullptr;
    QLineEdit* eSettings2CalibrVoltBatt = nullptr;
    QLineEdit* eSettings2CalibrCurrBatt = nullptr;
    std::array<QLineEdit*, kFerrantCalibrationCount> eSettings2Calibr{};   // VoltBattFM, VoltBattFS, CurrBattFM, CurrBattFS
    std::array<TUpDown*, kFerrantCalibrationCount> udSettings2Calibr{};
    std::array<TLamp*, kFerrantCalibrationCount> shSettings2Calibr{};
    QPushButton* btnSettings2CalibrEnable = nullptr;
    QPushButton* btnSettings2CalibrWrite = nullptr;
    QPushButton* btnSettings2CalibrDisable = nullptr;
    QPushButton* btnSettings2CalibrDefault = nullptr;

    // Settings editor.
    TFerrantStageList stageList_;
    // Limit arrays of the stage list's voltage and type (null: none).
    uint16_t* cutOffMin_ = nullptr;
    uint16_t* cutOffMax_ = nullptr;
    uint16_t* current1Min_ = nullptr;
    uint16_t* current1Max_ = nullptr;
    uint16_t* current2Min_ = nullptr;
    uint16_t* current2Max_ = nullptr;
    uint16_t* voltage1Min_ = nullptr;
    uint16_t* voltage1Max_ = nullptr;
    int16_t* fTempMin_ = nullptr;
    int16_t* fTempMax_ = nullptr;
    uint16_t* timePulseMin_ = nullptr;
    uint16_t* timePulseMax_ = nullptr;
    uint16_t* timePauseMin_ = nullptr;
    uint16_t* timePauseMax_ = nullptr;
    uint16_t* timeStageMin_ = nullptr;
    uint16_t* timeStageMax_ = nullptr;
    uint16_t* timeStageStep_ = nullptr;

    std::array<TFieldControls, kFieldCount> fields_{};
    std::array<QRadioButton*, 5> rbtnSettingsBattVolt{};   // 12, 24, 36, 48 V, "User"
    std::array<QRadioButton*, 6> rbtnSettingsBattType{};   // GEL, AGM, FLOODED, User ACID, User TRAC, User LI
    QButtonGroup* voltGroup_ = nullptr;
    QButtonGroup* typeGroup_ = nullptr;
    QLabel* labSettingsBattCellVolt = nullptr;
    QLineEdit* eSettingsBattCellVolt = nullptr;
    TUpDown* udSettingsBattCellVolt = nullptr;
    QLabel* labSettingsBattCellCount = nullptr;
    QLineEdit* eSettingsBattCellCount = nullptr;
    TUpDown* udSettingsBattCellCount = nullptr;
    QTabBar* tcSettingsStage = nullptr;
    QCheckBox* chbSettingsStageEnable = nullptr;
    QGroupBox* gbSettingsAddReleLock = nullptr;
    QCheckBox* chbSettingsAddReleLockEnable = nullptr;
    QTabBar* tcSettingsReleOut = nullptr;
    QGroupBox* rgSettingsReleOutCase = nullptr;
    QButtonGroup* releCaseGroup_ = nullptr;
    QButtonGroup* releLogicGroup_ = nullptr;
    QRadioButton* rbtnSettingsReleOutLogNoInv = nullptr;
    QRadioButton* rbtnSettingsReleOutLogInv = nullptr;
    std::array<QCheckBox*, 12> cbSettingsErrorReCharge{};
    std::array<QRadioButton*, 5> rbtnSettingsChargeCommandMode{};
    QButtonGroup* commandModeGroup_ = nullptr;
    TLoggingSheet* loggingSheet_ = nullptr;
    // The RS-485 fields: the device's edit image of its RS-485 block.
    TRs485Editor* rs485Editor_ = nullptr;
    std::array<QCheckBox*, 10> chbSettings2Capability{};
    QPushButton* btnSettingsCompare = nullptr;

    // Statistics page.
    TChartPage* chartPage_ = nullptr;
};

}  // namespace kelvora
