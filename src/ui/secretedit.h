// A masked entry for codes and passwords that leaves no copy of what was
// typed in memory once it is wiped.
//
// The toolkit's line edit edits its text in place, keeps every typed,
// removed and replaced character in its undo history (also behind a
// password mask, where undo is only hidden), and leaves the old text in
// freed memory when its buffer grows. This entry does its own editing:
// every change builds the whole new text in a buffer of its own, hands it to
// the line edit as a new text (which drops the history, so none is ever
// kept) and overwrites the old text's memory before it is freed. Moving the
// cursor, selecting, Enter and Escape stay the line edit's. Undo, redo, cut,
// the context menu, drops and the middle-button paste are not offered.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringView>

#include "common/wipe.h"

namespace kelvora {

class TSecretEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSecretEdit(QWidget* parent = nullptr);
    ~TSecretEdit() override;

    // Empties the entry and overwrites the memory of what it held.
    void Wipe();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Replaces count characters at from by text, within the length limit
    // and the validator, as one new text; the cursor ends after text.
    void Replace(qsizetype from, qsizetype count, QStringView text);
};

}  // namespace kelvora
