// The device scan dialog: which line settings to search, the start and stop
// buttons, the result grid and the two gauges. The main window opens it with
// ShowScanDevice; the dialog starts the port thread itself and the scan
// driver fills it in.
#pragma once

#include <functional>

#include <QDialog>

#include "link/devicescan.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kelvora {

class TFormScanDevice : public QDialog, public TScanDeviceView {
    Q_OBJECT
public:
    explicit TFormScanDevice(TScanDriver& driver, QWidget* parent = nullptr);
    ~TFormScanDevice() override;

    // TScanDeviceView
    void SetPortSettings(const TPortSettings& settings, uint32_t portState) override;
    void SetScanMode(uint16_t mode) override;
    uint16_t GetScanMode() const override;
    void SetBaudCode(uint16_t code) override;
    uint16_t GetBaudCode() const override;
    uint16_t GetParityCode() const override;
    uint16_t GetStopBitsCode() const override;
    void ShowScanPortSettings(int baudCode, int parityCode, int stopBitsCode) override;
    void ShowScanProgress(int baudCode, int parityCode, int address, int stopBitsCode) override;
    void AddScanResultRow(int row, int baudCode, const uint16_t* identity, int address, int stopBitsCode,
                          int parityCode) override;
    void StopScan() override;

    // The start button's action.
    void RequestScan();

    // Before the dialog is shown and after it has closed (ShowScanDevice
    // calls them around the modal loop).
    void Prepare();
    void Finish();

    const TPortSettings& PortSettings() const { return settings_; }

    // Message boxes go through here (tests record them).
    std::function<void(const QString& text, const QString& caption)> message;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnScanDeviceStartClick();
    void btnScanDeviceStopClick();
    void chbScanDeviceBaudrateClick();
    void chbScanDeviceParityClick();
    void chbScanDeviceStopBitsClick();
    void cbBaudratePortChange(int index);
    void WatchPortThread();

private:
    // The width of the dialog's body: its grid shows every column whole.
    int bodyWidth_ = 620;
    void FormActivate();
    void ApplyBaudMode();
    void ApplyParityMode();
    void ApplyStopBitsMode();
    void ShowMessage(const QString& text, const QString& caption);

    TScanDriver& driver_;
    TPortSettings settings_;
    uint32_t portState_ = 0;
    uint16_t mode_ = kScanAddress;
    uint16_t startBaud_ = 0;
    uint16_t startParity_ = 0;
    uint16_t startStop_ = 0;

    QGroupBox* gbModeScan_ = nullptr;
    QCheckBox* chbScanDeviceBaudrate_ = nullptr;
    QComboBox* cbBaudratePort_ = nullptr;
    QCheckBox* chbScanDeviceParity_ = nullptr;
    QCheckBox* chbScanDeviceStopBits_ = nullptr;
    QLabel* labScanDeviceBaudrate_ = nullptr;
    QLabel* labScanDeviceParity_ = nullptr;
    QLabel* labScanDeviceStopBits_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* labScanPortNote_ = nullptr;
    QPushButton* btnScanDeviceStart_ = nullptr;
    QPushButton* btnScanDeviceStop_ = nullptr;
    QTableWidget* sgScanDeviceNote_ = nullptr;
    QProgressBar* ggScanProgressBdr_ = nullptr;
    QProgressBar* ggScanProgressAddr_ = nullptr;
    QTimer* watch_ = nullptr;
};

// Opens the scan dialog modally (the main window's scan button): closes the
// port if it is open and waits for it in the event loop, saves the port's
// line settings and hands them to the dialog, runs the dialog (ShowModal),
// then waits until the port thread has ended and restores the line settings.
void ShowScanDevice(TFormScanDevice& form);

}  // namespace kelvora
