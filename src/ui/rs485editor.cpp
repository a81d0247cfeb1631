/*
 * Edits the four fields of an RS-485 setting that lives outside the widget, in three registers
 * reached through the image callback. Refresh loads the up-downs and edits from those registers. A
 * click on an up-down or a valid entry goes through Store, which writes the register, shows the
 * result and then calls edited. The edits show names or numbers made from the stored value, so a
 * rejected entry is undone by showing that value again.
 */
#include "ui/rs485editor.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>

#include "common/numberentry.h"
#include "link/devicevocabulary.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// The rows stand in the order of the field numbers: the constructor uses one index both for a row
// here and for the field passed to Enter and Store. The suffix ends the object names, so stem plus
// "Addr" follows "lab", "e" and "ud".
constexpr struct {
    const char* suffix;
    const char* caption;
    int32_t minimum;
    int32_t maximum;   // the baud row's is the device's
} kFields[TRs485Editor::kFieldCount] = {
    {"Addr", "Адрес", 1, 247},
    {"Baudrate", "Скорость", 0, 5},
    {"Parity", "Чётность", 0, 2},
    {"StopBits", "Число стоп-бит", 0, 2},
};

}  // namespace

TRs485Editor::TRs485Editor(const QString& name, const QString& stem, int32_t baudMaximum, TImage image,
                           TMessage message, QWidget* parent)
    : QGroupBox(QStringLiteral("Настройки связи"), parent), image_(std::move(image)), message_(std::move(message)) {
    setObjectName(name);
    auto* grid = new QGridLayout(this);
    for (int k = 0; k < kFieldCount; ++k) {
        const QString suffix = stem + QString::fromLatin1(kFields[k].suffix);
        // The baud limit comes from the caller, so the 5 in the table is not used for that field.
        maximum_[size_t(k)] = k == kBaud ? baudMaximum : kFields[k].maximum;
        auto* label = new QLabel(QString::fromUtf8(kFields[k].caption), this);
        label->setObjectName(QStringLiteral("lab") + suffix);
        auto* edit = new TNumberEdit(QStringLiteral("e") + suffix, this);
        edit->clear();
        edit->setMinimumWidth(90);
        auto* upDown = new TUpDown(QStringLiteral("ud") + suffix, this);
        upDown->SetIncrement(1);
        edit->SetUpDown(upDown);
        edit->SetDecimals(0);
        edit->SetMessageHandler([this](const QString& text, const QString&) {
            if (message_) message_(text);
        });
        // The fields show names: Enter maps the text itself.
        edit->SetParseOnEnter(false);
        // The index is captured by value, as the loop variable is gone when the signal arrives.
        connect(edit, &TNumberEdit::EnterPressed, this, [this, k] { Enter(k); });
        connect(upDown, &TUpDown::Click, this, [this, k](TUpDownButton) { Store(k, upDowns_[size_t(k)]->Position()); });
        edits_[size_t(k)] = edit;
        upDowns_[size_t(k)] = upDown;
        grid->addWidget(label, k, 0);
        grid->addWidget(edit, k, 1);
        grid->addWidget(upDown, k, 2);
    }
    grid->setColumnStretch(0, 1);
    // The fields have their ranges from the start; the edits stay empty
    // until the page is filled.
    for (int k = 0; k < kFieldCount; ++k) upDowns_[size_t(k)]->SetRange(kFields[k].minimum, maximum_[size_t(k)]);
}

// Parity and stop bits share the third register, parity in the high byte: 0x0201 reads as parity 2
// and stop bits 1.
int32_t TRs485Editor::FieldValue(std::span<const uint16_t, 3> image, int field) {
    switch (field) {
    case kAddress: return image[0];
    case kBaud: return image[1];
    case kParity: return image[2] >> 8;
    default: return image[2] & 0xFF;
    }
}

void TRs485Editor::SetFieldValue(std::span<uint16_t, 3> image, int field, int32_t value) {
    switch (field) {
    case kAddress: image[0] = uint16_t(value); break;
    case kBaud: image[1] = uint16_t(value); break;
    // Only one byte may change, as the other belongs to the neighbouring field. Parity 1 written
    // into 0x0201 gives 0x0101; stop bits 2 written into it would give 0x0202.
    case kParity: image[2] = uint16_t((image[2] & 0x00FF) | ((value & 0xFF) << 8)); break;
    default: image[2] = uint16_t((image[2] & 0xFF00) | (value & 0xFF)); break;
    }
}

// Codes above the cap ask for the same text as the cap itself, so a baud code of 9 is shown as
// code 6 would be.
QString TRs485Editor::FieldText(int field, int32_t value) {
    switch (field) {
    case kAddress: return QString::number(value);
    case kBaud: return DeviceBaudText(std::min(value, 6));
    case kParity: return DeviceParityText(std::min(value, 3));
    default: return DeviceStopBitsText(std::min(value, 3));
    }
}

void TRs485Editor::Refresh() {
    // The span refers to the caller's registers and is fetched anew on each use instead of being
    // kept.
    const std::span<uint16_t, 3> image = image_();
    for (int k = 0; k < kFieldCount; ++k) upDowns_[size_t(k)]->SetPosition(FieldValue(image, k));
    ShowValues();
}

void TRs485Editor::ShowValues() {
    for (int k = 0; k < kFieldCount; ++k) ShowValue(k);
}

void TRs485Editor::ShowValue(int field) {
    edits_[size_t(field)]->ShowValueText(FieldText(field, FieldValue(image_(), field)));
}

void TRs485Editor::Store(int field, int32_t value) {
    upDowns_[size_t(field)]->SetPosition(value);
    // The register is written before ShowValue, which reads it back, and before edited, so its
    // handler finds the new value in place.
    SetFieldValue(image_(), field, value);
    ShowValue(field);
    if (edited) edited();
}

void TRs485Editor::Enter(int field) {
    TUpDown* ud = upDowns_[size_t(field)];
    const QString text = edits_[size_t(field)]->text().trimmed();
    // A name of the field's list stands for its code, where the editor
    // offers that code; otherwise the text is read as a number.
    if (const int code = DeviceLineCodeByName(field, text); code >= ud->Minimum() && code <= ud->Maximum()) {
        // The code has passed the up-down's range, which for baud depends on the device. A name
        // outside it falls through to the number parser.
        Store(field, code);
        return;
    }
    TEditValueLimits limits;
    limits.minimum = ud->Minimum();
    limits.maximum = ud->Maximum();
    limits.step = 1;
    switch (ParseNumberText(text, limits)) {
    case TNumberParse::Ok: Store(field, limits.value); return;
    case TNumberParse::Empty:
        if (message_) message_(QString::fromUtf16(kNoDataText));
        break;
    case TNumberParse::Malformed: break;   // refused: the stored value stays
    }
    // Reached after an empty or malformed entry: the typed text gives way to the stored value, and
    // edited is not called.
    ShowValue(field);
}

}  // namespace kelvora
