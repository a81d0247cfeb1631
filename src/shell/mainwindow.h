// The main window "Кельвора": port selection, opening and closing of the
// port, the device scan, the settings dialog, the tool buttons that show the
// panels, the port status page with its event lamps, the summaries of the
// charger and the inverter with their commands, the service mode and the
// wait for the acknowledgement of new RS-485 settings.
//
// The window works on the program's records (TKelvora); the port thread
// reaches it through the link's listeners and the slot handlers' summary
// views, always on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QMainWindow>
#include <QRgb>
#include <QSize>
#include <QString>

#include "devices/charger/chrgnetview.h"
#include "devices/inverter/dcacboxview.h"
#include "link/portthread.h"
#include "link/registermap.h"
#include "shell/devicetable.h"
#include "ui/namedcolors.h"
#include "ui/valuefield.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace kelvora {

struct TKelvora;
struct TApplicationRecords;

class TLamp;
struct TFerrantData;
struct TVk5170Data;
class TLinkIcon;

// The port-event lamps: clLime for an event, clMoneyGreen idle while the
// port is open, clSilver while it is closed.
inline constexpr QRgb kPortLampIdle = qRgb(0xC0, 0xDC, 0xC0);   // clMoneyGreen

// The tool buttons: 115 x 30 each. A row of them is at most as wide as
// the least screen the program is used on (1280 pixels): the buttons of
// the service mode then take more rows.
inline constexpr QSize kToolButtonSize(115, 30);
inline constexpr int kToolStripWidth = 1280;

// After a wrong service code the code entry waits this long.
inline constexpr int kWrongServiceCodePauseMs = 1000;

// "hh:nn.ss.zzz" of a wall-clock time, in local time.
QString StatusTimeText(TWallTime when);

class TFormGeneral : public QMainWindow, public TChrgNetSummaryView, public TDcacBoxSummaryView {
    Q_OBJECT
public:
    explicit TFormGeneral(TKelvora& app, QWidget* parent = nullptr);
    ~TFormGeneral() override;

    // The user-interface part of the start-up (the records are built already).
    void FormCreate();
    // Shows the hidden tool buttons and menus for good.
    void EnableServiceMode();
    bool ServiceMode() const { return serviceMode_; }
    // Summary boxes of the enabled slots, one below the other.
    void PlaceSummaries();
    // Bit 1: the port is open.
    uint32_t PortOpenState() const { return portOpenState_; }
    // Stops the port thread and waits in the event loop until it has ended.
    bool StopPortAndWait();

    // Charger summary.
    void ShowChrgNetLinkIdle();
    void SetChrgNetUnavailable() override;
    void ShowChrgNetPortClosed() override;
    void ShowChrgNetLinkState() override;
    void ShowChrgNetMeasurements() override;
    void ColorChrgNetMeasurements() override;
    // Inverter summary.
    void ShowDcacBoxLinkIdle();
    void SetDcacBoxUnavailable() override;
    void ShowDcacBoxPortClosed() override;
    void ShowDcacBoxPollingHeld() override;
    void ShowDcacBoxLinkState() override;
    void ShowDcacBoxOnOffCaption() override;
    void ShowDcacBoxStateText() override;
    void ColorDcacBoxStateText() override;
    void ShowDcacBoxMeasurements() override;
    void ColorDcacBoxMeasurements() override;

    // The lamps from the port thread's lit events (the lamp timer calls it).
    void PaintPortLamps();

protected:
    void closeEvent(QCloseEvent* event) override;        // FormCloseQuery, FormClose
    void mousePressEvent(QMouseEvent* event) override;   // FormMouseDown
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateSummaries();
    void InstallListeners();
    void SetToolVisible(QToolButton* button, bool visible);
    // The window's least width holds every shown tool button of a row in its row.
    void KeepToolBarWhole();
    // A tool bar row's frame and margins, and the room between its buttons.
    static int ToolRowFrame(const QToolBar* bar);
    static int ToolRowSpacing(const QToolBar* bar);
    // The slot's block arrived whole in this run (its arrival record).
    bool Arrived(uint16_t slot, uint16_t block) const;
    bool DcacBoxNotLive() const;
    // The least and opening width: the port column and the summaries whole.
    int OpeningWidth() const;
    void ShowForm(QWidget* form);
    void SetEditColor(QLineEdit* edit, bool unavailable);
    TFieldColorMemo editColors_;
    void AddStatusLine(const QString& line);
    void PaintLamps(const QColor& color);
    // Fills the port list: "Выберете порт", then the names.
    void ListPortNames(const std::vector<std::string>& names);
    bool PortChosen() const;
    // Shows the port and speed of the port settings in the two combo boxes
    // (after the settings dialog chose them).
    void ShowPortChoice();
    void WarnPortNotChosen();
    // The question asked when the port is still open at closing; true when
    // the port is closed afterwards.
    bool ClosePortForExit();

    void FormClose();
    void menuFileExitClick();
    void menuSettingsClick();
    void menuHelpCreatorClick();
    void menuHelpAboutClick();
    void pnlVoidResize();
    void pnlStatusPortResize();
    void tbtnStatusPortClick();
    void btnActionPortClick();
    void btnScanDeviceClick();
    void cbNamePortChange(int index);
    void cbBaudratePortChange(int index);
    void cbNamePortEnter();
    void imgMyLogoDblClick();
    void btnStatusPortClearClick();
    void btnStatusPortClipboardClick();
    void btnChrgNetOnClick();
    void btnChrgNetOffClick();
    void btnDcacBoxOnOffClick();
    void btnDcacBoxNewCycleClick();
    void tmrWaitReplyTimer();
    // "Устройство не доступно" when unavailable; true then.
    bool RefuseUnavailable(bool unavailable);
    void ChrgNetCommand(uint16_t code);
    void DcacBoxCommand(uint16_t code);
    TFerrantData& ChargerData() const;
    TVk5170Data& InverterData() const;

    TKelvora& app_;
    TApplicationRecords& records_;
    bool serviceMode_ = false;
    uint32_t portOpenState_ = 0;
    bool closed_ = false;
    std::map<QToolButton*, QAction*> toolActions_;

    QMenuBar* menuGeneral = nullptr;
    QMenu* menuFile = nullptr;
    QAction* menuFileExit = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuMode = nullptr;
    QAction* menuSettings = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* menuHelpCreator = nullptr;
    QAction* menuHelpAbout = nullptr;

    QToolBar* tbGeneral = nullptr;
    // The rows of the tool bar, tbGeneral first, and the width each takes
    // with all its buttons that can be shown.
    std::vector<QToolBar*> toolRows_;
    std::vector<int> toolRowWidths_;
    QToolButton* tbtnMonitor = nullptr;
    QToolButton* tbtnChrgSun = nullptr;
    // The tool buttons of the device panels, by slot (null: the device has none).
    std::array<QToolButton*, kSlotCount> tbtnDevices{};
    QToolButton* tbtnStatusPort = nullptr;
    QToolButton* tbtnStat = nullptr;
    QToolButton* tbtnBootLoader = nullptr;

    QWidget* pnlPort = nullptr;
    QLabel* labNameBaudratePort = nullptr;
    QComboBox* cbNamePort = nullptr;
    QComboBox* cbBaudratePort = nullptr;
    QPushButton* btnActionPort = nullptr;
    QPushButton* btnScanDevice = nullptr;
    QGroupBox* gbEventPort = nullptr;
    std::array<TLamp*, 9> shpPortEv{};
    std::array<QLabel*, 9> labPortEv{};

    QWidget* pnlVoid = nullptr;
    QLabel* imgMyLogo = nullptr;
    QWidget* pnlStatusPort = nullptr;
    QPlainTextEdit* reStatusPort = nullptr;
    QPushButton* btnStatusPortClipboard = nullptr;
    QPushButton* btnStatusPortClear = nullptr;
    QStatusBar* sbGeneral = nullptr;
    QTimer* tmrWaitReply = nullptr;
    QTimer* tmrLamps = nullptr;
    // The lit lamps the port lamps show (the port thread's word); none when
    // they were last painted all in one colour.
    std::optional<uint16_t> paintedLamps_;

    QGroupBox* gbChrgNet = nullptr;
    TLinkIcon* imgChrgNetPgModbus = nullptr;
    QLabel* imgChrgNetPgChargeStage = nullptr;
    QLineEdit* eChrgNetValueVoltageBatt = nullptr;
    QLineEdit* eChrgNetValueCurrentBatt = nullptr;
    QPushButton* btnChrgNetOn = nullptr;
    QPushButton* btnChrgNetOff = nullptr;

    QGroupBox* gbDcacBox = nullptr;
    TLinkIcon* imgDcacBoxPgModbus = nullptr;
    QLabel* imgDcacBoxPgState = nullptr;
    QLineEdit* eDcacBoxOperatingState = nullptr;
    QLineEdit* eDcacBoxInputAcVoltage = nullptr;
    QLineEdit* eDcacBoxBatteryVoltage = nullptr;
    QLineEdit* eDcacBoxOutputAcVoltage = nullptr;
    QLineEdit* eDcacBoxOutputAcPowerApparent = nullptr;
    QPushButton* btnDcacBoxOnOff = nullptr;
    QPushButton* btnDcacBoxNewCycle = nullptr;
};

}  // namespace kelvora
