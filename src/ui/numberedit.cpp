/*
 * Filters what is typed into a numeric field and turns the text into a value on Enter.
 * keyPressEvent sends Enter to Commit, which refreshes the limits, parses the text and either
 * reports the value or puts the stored text back. The stored text changes only through
 * ShowValueText, so a listener to ValueEntered has to call it for the new value to survive a later
 * refusal.
 */
#include "ui/numberedit.h"

#include <QKeyEvent>
#include <QMessageBox>

#include "ui/updown.h"

namespace kelvora {

TNumberEdit::TNumberEdit(const QString& name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(name);
    limits_.step = 1;
}

void TNumberEdit::SetRange(int32_t minimum, int32_t maximum, int32_t step) {
    limits_.minimum = minimum;
    limits_.maximum = maximum;
    limits_.step = step;
}

void TNumberEdit::ShowValueText(const QString& text) {
    storedText_ = text;
    setText(text);
}

void TNumberEdit::Commit() {
    emit EnterPressed();
    if (!parseOnEnter_) return;
    // Read again on every Enter, as the up-down's range may have changed. Once the up-down is
    // destroyed the QPointer is null and the limits loaded last stay in force.
    if (upDown_) {
        limits_.minimum = upDown_->Minimum();
        limits_.maximum = upDown_->Maximum();
        limits_.step = upDown_->Increment();
    }
    switch (ParseNumberText(text(), limits_)) {
    case TNumberParse::Ok:
        if (upDown_) upDown_->SetPosition(limits_.value);
        emit ValueEntered(limits_.value);
        return;
    case TNumberParse::Empty: {
        const QString msg = QString::fromUtf16(kNoDataText);
        const QString caption = QString::fromUtf16(kMessageCaption);
        if (message_)
            message_(msg, caption);
        else
            QMessageBox::information(window(), caption, msg, QMessageBox::Ok);
        break;
    }
    case TNumberParse::Malformed:
        break;
    }
    // Reached by both refusals; malformed text gets no message.
    setText(storedText_);
    emit EntryRefused();
}

void TNumberEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter stops here: QLineEdit does not see it, so returnPressed is not emitted.
        event->accept();
        Commit();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Keys that type characters pass the filter; navigation keys and the
    // editing shortcuts (their texts are control characters) go on as usual:
    // whatever they bring in is judged on Enter.
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        QString passed;
        // One key event can carry several characters, and the filter may drop or replace each of
        // them; QChar(0) means dropped.
        for (QChar c : typed)
            if (FilterNumberKey(c, limits_.decimals) != QChar(0)) passed += c;
        if (passed.isEmpty()) {
            event->accept();
            return;
        }
        if (passed != typed) {
            // insert() also works on a read-only edit, hence the check.
            if (!isReadOnly()) insert(passed);
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace kelvora
