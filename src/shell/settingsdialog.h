// The settings dialog "Настройки": the line settings of the serial port and,
// per device slot, whether it is polled and its Modbus address.
//
// It works on its own copy of the port values and the addresses and writes
// them back only when applied; the enable flags are not written here but
// handed to the main window as toggles (applied there by XOR). While the port
// is open the port fields cannot be changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QDialog>

#include "link/serialport.h"
#include "link/registermap.h"
#include "shell/devicetable.h"
#include "shell/programsettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kelvora {

class TUpDown;

// Modal results of the dialogs.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6 };

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    // portOpenState: bit 1 the port is open.
    TFormSettings(TPortSettings& port, TDeviceBusSettings& bus, std::function<uint32_t()> portOpenState,
                  QWidget* parent = nullptr);

    // Each showing starts from the current port and bus settings.
    void FormActivate();
    uint16_t DialogFlags() const { return flags_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TSlotControls {
        QGroupBox* group = nullptr;
        QCheckBox* check = nullptr;
        QLineEdit* edit = nullptr;
        TUpDown* upDown = nullptr;
    };

    void FormCreate();
    void PortFieldChange();
    void SlotCheckClick(int slot);
    void SlotUpDownClick(int slot);
    // The common check of both apply buttons; result mrYes or mrOk.
    void Apply(int result);
    void btnApplyClick() { Apply(mrYes); }
    void btnSaveClick() { Apply(mrOk); }
    void btnCancelClick() { done(mrCancel); }

    TPortSettings& port_;
    TDeviceBusSettings& bus_;
    std::function<uint32_t()> portOpenState_;
    TPortSettings copy_;
    std::array<uint16_t, kSlotCount> addresses_{};
    uint16_t flags_ = 0;   // bit 0 a port field changed; bit 1 the port is open
    bool activating_ = false;

    QComboBox* cbNamePort = nullptr;
    QComboBox* cbBaudratePort = nullptr;
    QComboBox* cbDataBitsPort = nullptr;
    QComboBox* cbParityPort = nullptr;
    QComboBox* cbStopBitsPort = nullptr;
    QComboBox* cbTimeRestPort = nullptr;
    QComboBox* cbTimeWaitPort = nullptr;
    std::array<TSlotControls, kSlotCount> slots_{};
    QPushButton* btnApply = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace kelvora
