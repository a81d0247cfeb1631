// Identification of a device: type, firmware version and serial number,
// shown modally by the device panels.
#pragma once

#include <cstdint>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvora {

class TFormAboutDevice : public QDialog {
    Q_OBJECT
public:
    explicit TFormAboutDevice(QWidget* parent = nullptr);

    // Stored for the next showing.
    void SetDeviceInfo(uint16_t typeIndex, uint32_t firmwareVersion, uint32_t serialNumber);
    // Moves the window at once.
    void SetFormPosition(int left, int top);

protected:
    void showEvent(QShowEvent* event) override;   // FormActivate

private:
    uint16_t typeIndex_ = 0;
    uint32_t firmwareVersion_ = 0;
    uint32_t serialNumber_ = 0;

    QLineEdit* eTypeDevice = nullptr;
    QLineEdit* eFrwVersion = nullptr;
    QLineEdit* eSerialNumber = nullptr;
    QPushButton* btnOk = nullptr;
};

}  // namespace kelvora
