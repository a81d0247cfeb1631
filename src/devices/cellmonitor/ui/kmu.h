// The control panel of the battery cell monitor "КМУ", earlier model
// (TFormKmu): the device-panel frame (TDevicePanel: tool bar, register
// table, link icon, messages, service view, settings page frame) with the
// cell monitor's own pages: the measurement pages with their 45 lamps and
// twelve cell slots, the command sheets (calibration, clock, protected mode),
// the alarm journal, the settings editor, and the statistics page with the
// six charts of the device's history.
//
// The reply dispatch of the cell monitor's slot (TBmsSlot) calls the panel
// through TKmuView after every transaction; commands go into the command
// edit image of TBmsData and are handed to the poll cycle, which sends them
// on its next pass. Everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsrecorder.h"
#include "devices/cellmonitor/kmuview.h"
#include "devices/cellmonitor/ui/kmucelldialogs.h"
#include "devices/cellmonitor/ui/kmusheets.h"
#include "ui/devicepanel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kelvora {

class TChartPage;
class TLamp;
class TLoggingSheet;
class TNumberEdit;
class TRs485Editor;
class TUpDown;
class TRegisterTableView;

// Lays out a cell monitor's register table on its page (both models).
void LayoutCellMonitorTable(QWidget* pnlTable, TRegisterTableView* table);

// Rows of the register table (grid rows; row 0 is the header).
constexpr int kKmuTableRows = 3833;
// Grid row of register 0 of each block that has rows (blocks 0 to 8).
inline constexpr std::array<int, 9> kKmuBlockFirstRow{1, 52, 253, 454, 655, 659, 706, 757, 761};

// The cells a measurement-page slot can show.
constexpr uint16_t kKmuSlotCount = 12;
constexpr uint16_t kKmuNoCell = 0xFFFF;

// One cell slot of the measurement page: the cell it shows and its controls.
struct TKmuCellSlot {
    uint16_t cell = 0;
    QLineEdit* voltageEdit = nullptr;
    QLineEdit* tempEdit = nullptr;
    QProgressBar* gauge = nullptr;
};

// Which cells the twelve slots show.
struct TKmuCellView {
    uint16_t manualSelection = 0;  // bit 0: the cells chosen in the cell-view dialog
    uint16_t cellCount = 0;        // at most kBmsCellCapacity
    uint16_t firstCell = 0;
    uint16_t lastCell = 0;
    uint16_t statusDialogCell = kKmuNoCell;
    std::array<TKmuCellSlot, kKmuSlotCount> Slots{};
};

// The protected-mode pictures of tbtnDeviceKeyMode.
constexpr int kKmuKeyModeOff = 14;
constexpr int kKmuKeyModeOn = 15;

class TFormKmu : public TDevicePanel, public TKmuView, public TKmuMeasureSheets {
    Q_OBJECT
public:
    // device: the cell monitor's bundle: the panel shows its data record,
    // panel state and its slot handler's chart history and CSV log, and
    // takes every step on the register map through it; pictures: the image
    // library (ImageByName when none is given).
    explicit TFormKmu(TBmsBundle& device, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    // The panel beside a slot handler other than the bundle's (a test's
    // own, on the bundle's data record): recorder, the history and log
    // that handler feeds.
    TFormKmu(TBmsBundle& device, TBmsRecorder& recorder, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    ~TFormKmu() override;

    TBmsData& Data() { return data_; }
    TKmuPanelState& PanelState() { return state_; }
    const TKmuCellView& CellView() const { return cellView_; }
    TFormKmuCellSettings& CellSettingsDialog() { return *cellSettings_; }
    TFormKmuCellStatus& CellStatusDialog() { return *cellStatus_; }
    // Without a register map in its slot there is no device to talk to (a
    // panel not yet handed its bundle goes by the data record alone).
    bool Unavailable() const override {
        return (device && !device->HasMap()) || (data_.flags & kDataUnavailable) != 0;
    }
    // Picture index of tbtnDeviceKeyMode (14 off, 15 on).
    int KeyModeImage() const { return keyModeImage_; }

    // ---- TKmuView: the reply dispatch ----
    void ShowLinkState() override;
    void SetDeviceUnavailable() override;
    void ShowPortClosed() override;
    void ShowPollingHeld() override;
    void ColorAmbientTemp() override;
    void ColorCellCount() override;
    void ColorDesignCapacity() override;
    void ColorCellVoltageStats() override;
    void ColorCellTempStats() override;
    void ColorPackValues() override;
    void ColorStateOfCharge() override;
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) override;
    bool CellCountChanged() override;
    void RebuildCellSlots() override;
    void ShowAmbientTemp() override;
    void ShowCellCount() override;
    void ShowDesignCapacity() override;
    void ShowInputOutputState() override;
    void ShowCellVoltageStats() override;
    void ShowCellTempStats() override;
    void ShowPackValues() override;
    void ShowStateOfCharge() override;
    void ShowSafetyStatus() override;
    void ShowBatteryStatus() override;
    void ShowChargeStatus() override;
    void ShowCellVoltages() override;
    void ShowCellTemps() override;
    void ShowCellStatus() override;
    void TrackProtectedMode() override;
    void ShowProtectedMode() override;
    void RestartJournalList() override;
    void AppendJournalLine(const QString& line) override;
    void ShowCommandConfirmation(uint8_t exceptionCode) override;
    void ShowServiceView() override { TDevicePanel::ShowServiceView(); }
    void AddChartPoints() override;

    // ---- Charts and CSV log (the device's) ----
    TBmsRecorder& Recorder() { return recorder_; }
    DeviceLogFile& Log() { return recorder_.Log(); }

    // ---- Cell slots and their dialogs ----
    void ScrollCellSlots(uint16_t first, uint16_t last);
    void scrbMeasCellsChange(int position);
    // The cell-status dialog of slot n (as a double click on its voltage),
    // at the given screen point.
    void eMeasCellVoltageDblClick(int slot, QPoint at);
    void ShowCellStatusDialog(uint16_t cell, QPoint at);
    void ClearCellStatusDialogCell() { cellView_.statusDialogCell = kKmuNoCell; }
    // The cell-view dialog (imgButton, imgStatButton), at the given point.
    void imgButtonClick(QPoint at);

    // ---- Commands, protected mode, clock ----
    void btnSetCommandPasswordInOutClick();
    void btnSetCommandPasswordNewClick();
    void btnSetCommandCaliberCurrentNullClick();
    void btnSetCommandCaliberCurrentClick();
    void btnSetCommandSetSocClick();
    void btnSetCommandSetFccClick();
    void btnSetCommandSetCycleClick();
    void btnSetCommandAlarmDataEraseClick();
    void btnSetCommandSetDateTimeClick();
    void btnSetCommandGetDateTimeClick();
    // Enter in one of the four command-value edits (0 calibration current,
    // 1 current charge, 2 full charge, 3 cycle count).
    void CommandValueEnter(int entry);
    void CommandValueRefused(int entry);

    // ---- Alarm journal ----
    void btnErrorListReceiveClick();
    void btnErrorListClearClick();
    void btnErrorListEraseClick() { btnSetCommandAlarmDataEraseClick(); }
    QString JournalText();

    // ---- Settings editor (kmusettings.cpp, kmufile.cpp) ----
    // Refills the whole settings page from the edit images and the edited
    // logging options; fires none of the page's handlers.
    void RefreshSettingsPage() override;
    // The edit images of the mode, settings and protection blocks hold real
    // values (received, opened from a file or set to the defaults); the
    // RS-485 edit image holds the device's values.
    bool SettingsImageReal() const;
    bool LinkImageReal() const;
    // Blocks 4 to 7 have each been received whole in this run.
    bool SettingsBlocksReceived() const;

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override;
    void PageResized(QWidget* page) override;
    void SettingsPageOpened() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The settings exchange's hooks (kmufile.cpp).
    bool RefuseSettingsAction(TSettingsAction action) override;
    void LoadSettingsDefaults() override;
    void ShowSettingsBlock(uint16_t block) override;

private:
    void FormCreate();
    void UseKmuSettingsExchange();
    void BuildTablePage();
    void BuildMeasurementPages();
    void BuildSettingsPageFrame();
    void BuildCalibrationSheet(QWidget* sheet);
    void BuildClockSheet(QWidget* sheet);
    void BuildPasswordSheet(QWidget* sheet);
    void BuildErrorListPage();
    void BuildStatPage();
    void InitCellView();
    void pnlTableResize();

    // Every live value in its colour: live, or not (no link, not arrived in
    // this run).
    void ColorLiveState();
    void ColorEdits(std::initializer_list<QLineEdit*> edits);
    void SetSlotVisible(TKmuCellSlot& slot, bool visible);
    uint32_t MeasureValue(uint16_t word) const;
    // Refusals of the command handlers; true when refused.
    bool RefuseNotProtected(const QString& text);
    // The password dialog at the button; false when cancelled or refused.
    bool AskPassword(QWidget* button, bool allowAllChars, uint32_t& packed);
    void SendValueCommand(int entry, uint16_t code);
    void ShowDateTimeEdits();
    void DateTimeEnter(int field);
    void DateTimeStep(int field);

    TBmsData& data_;
    TKmuPanelState& state_;
    TBmsRecorder& recorder_;
    TKmuCellView cellView_;
    std::array<uint16_t, kKmuSlotCount> chosenCells_{};
    std::array<TKmuGroupSlot, 12> groupSlots_{};
    std::unique_ptr<TFormKmuCellSettings> cellSettings_;
    std::unique_ptr<TFormKmuCellStatus> cellStatus_;
    int keyModeImage_ = kKmuKeyModeOff;
    // The entry being taken by a command-value edit.
    int32_t entryValue_ = 0;
    bool entryWasEmpty_ = false;
    // Journal lines not yet in the view: they are added together a moment
    // later, so that a journal reply costs the line as little as possible.
    QStringList journalPending_;
    QTimer* journalFlush_ = nullptr;
    void FlushJournal();

    void BuildSettingsEditor();
    void ShowSettingText(int field);
    void InitSettingSpin(int field);
    void SettingEntered(int field, int32_t value);
    void ShowModeSwitches();
    void ShowAlarmMask();
    void ShowBuzzerSwitch();
    void ModeBitClick(uint16_t bit);
    void AlarmBitClick(int bit);

public:
    // Settings editor: the 79 numeric settings (settings block first, then
    // the protections, in the order of kmusettings.cpp), the switches, the
    // RS-485 fields (address, baud, parity, stop bits), the logging options.
    static constexpr int kKmuSettingCount = 79;
    std::array<TNumberEdit*, kKmuSettingCount> eSet{};
    std::array<TUpDown*, kKmuSettingCount> udSet{};
    std::array<QCheckBox*, 4> chbSetMode{};   // capacity mode, operation mode, cell order, balance algorithm
    QCheckBox* chbSetBuzzer = nullptr;
    std::array<QCheckBox*, 20> chbSetSafetyStatusAlarm{};
    TRs485Editor* rs485Editor_ = nullptr;
    TLoggingSheet* loggingSheet_ = nullptr;

    // Controls (named as the form names them).
    QWidget* pnlTable = nullptr;
    QWidget* pnlGeneral = nullptr;
    QWidget* pnlSettings = nullptr;
    QWidget* pnlErrorList = nullptr;
    QWidget* pnlStat = nullptr;
    QGroupBox* gbDevicesPg = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QToolButton* tbtnDeviceKeyMode = nullptr;

    // The measurement sheets' controls are those of TKmuMeasureSheets.
    QToolButton* imgStatButton = nullptr;

    std::array<TNumberEdit*, 4> eSetCmdValue{};   // calibration, charge, full charge, cycles
    std::array<TUpDown*, 4> udSetCmdValue{};
    std::array<TNumberEdit*, 6> eSetCmdDateTime{};  // day, month, year, hour, minute, second
    std::array<TUpDown*, 6> udSetCmdDateTime{};
    QCheckBox* chbSetCmdDateTimeSystemTime = nullptr;
    QPushButton* btnSetCommandPasswordInOut = nullptr;
    QPushButton* btnSetCommandPasswordNew = nullptr;

    QPlainTextEdit* reErrorList = nullptr;
    QPushButton* btnErrorListReceive = nullptr;
    QPushButton* btnErrorListClear = nullptr;
    QPushButton* btnErrorListErase = nullptr;
    TChartPage* chartPage = nullptr;
};

// The four characters of a password as the device takes them: the low byte
// of the first character's code in the lowest byte of the value.
uint32_t PackKmuPassword(const QString& text);

}  // namespace kelvora
