// The group "Серийный номер" of a device's service page: the hint "Введите
// серийный номер и нажмите клавишу ENTER", the entry and the button
// "Установить серийный номер", which sends the set-serial-number command.
//
// Enter takes the typed text: fewer than 8 characters are refused with
// "Недостаточная длина серийного номера", more than 10 with "Слишком
// длинный серийный номер" (the number accepted before stays). Otherwise the
// stored number is cleared and the text taken when it is digits only and
// fits the 32 bits of the command's parameter; any other text is refused
// with "'<text>' не является серийным номером" and leaves no number. The
// button sends only an accepted number: without one it is refused with the
// hint, so a refused entry never writes serial number 0.
#pragma once

#include <cstdint>
#include <functional>

#include <QGroupBox>
#include <QString>

class QPushButton;

namespace kelvora {

class TNumberEdit;

// The object names of the group's controls (each panel names them).
struct TSerialNumberNames {
    const char* group;
    const char* label;
    const char* edit;
    const char* button;
};

class TSerialNumberEntry : public QGroupBox {
    Q_OBJECT
public:
    using TMessage = std::function<void(const QString& text)>;
    // The panel's part of the button: its own refusals first (true: refused,
    // said), then the command with the number.
    using TRefuse = std::function<bool()>;
    using TSend = std::function<void(uint32_t number)>;

    // stored: the panel state's number for the command (kept across the
    // panel's life; this entry's acceptance is its own).
    TSerialNumberEntry(const TSerialNumberNames& names, uint32_t& stored, TMessage message, TRefuse refuse,
                       TSend send, QWidget* parent = nullptr);

    bool Accepted() const { return accepted_; }
    TNumberEdit* Edit() const { return edit_; }
    QPushButton* Button() const { return button_; }

    // Enter in the entry; a click on the button.
    void Enter();
    void SendClick();

private:
    void Say(const QString& text) const;

    uint32_t& stored_;
    TMessage message_;
    TRefuse refuse_;
    TSend send_;
    TNumberEdit* edit_ = nullptr;
    QPushButton* button_ = nullptr;
    bool accepted_ = false;
};

}  // namespace kelvora
