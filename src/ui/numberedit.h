// A numeric settings edit. Keys are filtered while typing (FilterNumberKey
// with the field's decimals); the typed text takes effect only on Enter:
// the limits are loaded from the field's up-down (minimum, maximum,
// increment) or from SetRange, ParseNumberText makes the value, the up-down
// moves to it and ValueEntered reports it (the panel stores it and shows the
// field again). A refused entry (empty text: "Нет данных", caption
// "Сообщение"; text that is not a number) shows the stored value's text
// again and reports EntryRefused; nothing is stored.
#pragma once

#include <cstdint>
#include <functional>

#include <QLineEdit>
#include <QPointer>

#include "common/numberentry.h"

namespace kelvora {

class TUpDown;

// A message box of the panel: text and caption. The default shows a modal
// information box over the edit's window; tests catch the texts.
using TNumberMessage = std::function<void(const QString& text, const QString& caption)>;

class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberEdit(const QString& name, QWidget* parent = nullptr);

    // The field's up-down: its range and increment are the limits of entry,
    // and an accepted value becomes its position.
    void SetUpDown(TUpDown* upDown) { upDown_ = upDown; }
    // Limits of a field without an up-down (used while no up-down is set).
    void SetRange(int32_t minimum, int32_t maximum, int32_t step);
    void SetDecimals(uint8_t decimals) { limits_.decimals = decimals; }
    uint8_t Decimals() const { return limits_.decimals; }
    // Off: Enter only reports EnterPressed (fields with an entry rule of
    // their own, such as a serial number); the key filter still applies.
    void SetParseOnEnter(bool on) { parseOnEnter_ = on; }

    // Shows the stored value; this text comes back when an entry is refused.
    void ShowValueText(const QString& text);
    QString StoredText() const { return storedText_; }

    // The limits of the last entry and the value it gave.
    const TEditValueLimits& Limits() const { return limits_; }

    void SetMessageHandler(TNumberMessage handler) { message_ = std::move(handler); }

    // Enter: what the key press of Enter does.
    void Commit();

signals:
    void EnterPressed();
    void ValueEntered(int32_t value);
    void EntryRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<TUpDown> upDown_;
    TEditValueLimits limits_;
    QString storedText_;
    TNumberMessage message_;
    bool parseOnEnter_ = true;
};

}  // namespace kelvora
