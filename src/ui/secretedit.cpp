/*
 * Typing, pasting, deleting and input method commits all go through Replace, which builds the new
 * text and hands it to the line edit whole. The key handler sorts keys into those that become a
 * Replace, those passed to QLineEdit because they only move, select or leave the field, and those
 * ignored. Replace and Wipe rely on QString's implicit sharing: the old buffer is overwritten only
 * after setText has made the entry let go of it.
 */
#include "ui/secretedit.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QValidator>

#include "common/wipe.h"

namespace kelvora {

namespace {

// Keys the line edit handles without changing the text.
bool LeavesTextAlone(QKeyEvent* event) {
    static const QKeySequence::StandardKey kMoves[] = {
        QKeySequence::MoveToNextChar,        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfLine,     QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,    QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,     QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,    QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    for (QKeySequence::StandardKey key : kMoves) {
        if (event->matches(key)) return true;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

// The empty check matters: all_of is true for no characters, so an arrow key, which has no text,
// would otherwise reach Replace with nothing to insert and delete the selection.
bool Printable(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

}  // namespace

TSecretEdit::TSecretEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
}

TSecretEdit::~TSecretEdit() { Wipe(); }

void TSecretEdit::Wipe() {
    QString old = text();
    setText(QString());
    // Until setText, old shares its buffer with the entry, so the wipe has to come second.
    WipeText(old);
}

void TSecretEdit::Replace(qsizetype from, qsizetype count, QStringView insert) {
    QString old = text();
    from = std::clamp<qsizetype>(from, 0, old.size());
    count = std::clamp<qsizetype>(count, 0, old.size() - from);
    // Room is counted after the removal: with a maxLength of 8, 7 characters and 2 of them
    // selected, 8 - 5 leaves room for 3, so a paste of 5 is cut to its first 3.
    const qsizetype room = std::max<qsizetype>(0, maxLength() - (old.size() - count));
    insert = insert.first(std::min(room, insert.size()));
    if (count == 0 && insert.isEmpty()) return;

    QString next;
    // With the final size reserved, the appends do not reallocate and leave part of the text in
    // freed memory.
    next.reserve(old.size() - count + insert.size());
    next.append(QStringView(old).first(from)).append(insert).append(QStringView(old).sliced(from + count));
    if (const QValidator* v = validator()) {
        int pos = int(from + insert.size());
        // Only Invalid is refused, so an incomplete text can still be typed to its end. On refusal
        // the entry keeps its text, and old must not be wiped because it still shares that buffer.
        if (v->validate(next, pos) == QValidator::Invalid) {
            WipeText(next);
            return;
        }
    }
    setText(next);
    next = QString();   // the entry holds the new text alone
    setCursorPosition(int(from + insert.size()));
    WipeText(old);      // the entry's old text, now ours alone
}

void TSecretEdit::keyPressEvent(QKeyEvent* event) {
    const bool selected = hasSelectedText();
    const qsizetype cursor = cursorPosition();
    const qsizetype from = selected ? selectionStart() : cursor;
    const qsizetype count = selected ? selectionLength() : 0;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);

    if (event->matches(QKeySequence::Paste)) {
        QString pasted = QGuiApplication::clipboard()->text();
        Replace(from, count, pasted);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
        // Without the cursor > 0 test, Backspace at the start would pass -1, which Replace clamps
        // to 0, and remove the first character.
        if (selected) Replace(from, count, {});
        else if (cursor > 0) Replace(cursor - 1, 1, {});
        event->accept();
        return;
    }
    // Shift is masked out of mods, so Shift+Delete removes the selection without putting it on the
    // clipboard. At the end of the text Replace clamps the count of 1 to 0 and changes nothing.
    if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
        Replace(from, selected ? count : 1, {});
        event->accept();
        return;
    }
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) == 0 && Printable(event->text())) {
        Replace(from, count, event->text());
        event->accept();
        return;
    }
    if (LeavesTextAlone(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Undo, redo, cut, deleting words and the like: not offered.
    event->ignore();
}

// The text an input method commits is taken as typed; its pre-edit text
// (shown apart by the line edit) is not shown.
void TSecretEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An event that only updates the pre-edit text commits nothing; calling Replace for it would
    // delete the selection.
    if (!event->commitString().isEmpty()) {
        const bool selected = hasSelectedText();
        Replace(selected ? selectionStart() : cursorPosition(), selected ? selectionLength() : 0,
                event->commitString());
    }
    event->accept();
}

void TSecretEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button would paste the selection behind the entry's back.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

}  // namespace kelvora
