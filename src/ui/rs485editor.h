// The group "Настройки связи" of a device's settings page: the four fields
// of the device's RS-485 block (three registers: the Modbus address, the
// baud code, and the frame format with the parity code in its high byte and
// the stop-bit code in its low byte). Each field is an edit with its
// up-down; the edits show the codes as their names in the devices' encoding
// ("19200", "EVEN", "2b"; "Не понял" for a code beyond the list).
//
// Enter takes the typed text: a name of the field's list stands for its
// code; any other text is read as a number and kept within the up-down's
// range (address 1..247, parity and stop bits 0..2, the baud codes the
// device's editor offers). An up-down click stores its new position. Either
// way the value goes into the device's RS-485 edit image and the field
// shows it again; nothing is sent from here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include <QGroupBox>
#include <QString>

namespace kelvora {

class TNumberEdit;
class TUpDown;

class TRs485Editor : public QGroupBox {
    Q_OBJECT
public:
    enum TField : int { kAddress, kBaud, kParity, kStopBits, kFieldCount };

    // The RS-485 edit image the editor works on.
    using TImage = std::function<std::span<uint16_t, 3>()>;
    using TMessage = std::function<void(const QString& text)>;

    // name: the group's object name; stem: the fields' common part, so that
    // they are named lab/e/ud + stem + "Addr", "Baudrate", "Parity",
    // "StopBits"; baudMaximum: the highest baud code the editor offers.
    TRs485Editor(const QString& name, const QString& stem, int32_t baudMaximum, TImage image, TMessage message,
                 QWidget* parent = nullptr);

    // Called after an entry or an up-down click stored a value.
    std::function<void()> edited;

    // The up-downs' ranges and positions and the four texts from the image
    // (the settings page refill).
    void Refresh();
    void ShowValues();

    TNumberEdit* Edit(int field) const { return edits_[size_t(field)]; }
    TUpDown* UpDown(int field) const { return upDowns_[size_t(field)]; }

    // A field's code in an image, and the image with a field's code replaced
    // (the other byte of the frame-format word kept).
    static int32_t FieldValue(std::span<const uint16_t, 3> image, int field);
    static void SetFieldValue(std::span<uint16_t, 3> image, int field, int32_t value);
    // The text a field shows for a code.
    static QString FieldText(int field, int32_t value);

private:
    void ShowValue(int field);
    void Store(int field, int32_t value);
    void Enter(int field);

    TImage image_;
    TMessage message_;
    std::array<int32_t, kFieldCount> maximum_{};
    std::array<TNumberEdit*, kFieldCount> edits_{};
    std::array<TUpDown*, kFieldCount> upDowns_{};
};

}  // namespace kelvora
