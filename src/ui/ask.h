// The user's answers: every message box and question of the shell, and every
// modal dialog it shows, goes through one function each. The program shows
// real boxes and dialogs; tests put their own answers in.
#pragma once

#include <functional>

#include <QString>

class QDialog;

namespace kelvora {

enum TAskButtons { kAskOk = 0, kAskYesNo = 1 };
// The answers, with the values of the modal results.
enum TAskAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// text, caption ("Сообщение", "Предупреждение") and buttons; returns the answer.
using TAsk = std::function<int(const QString& text, const QString& caption, TAskButtons buttons)>;
// Shows a modal dialog and returns its result.
using TShowModal = std::function<int(QDialog& dialog)>;

// Installs a replacement; an empty function restores the real boxes.
void SetAsk(TAsk ask);
void SetShowModal(TShowModal show);

// Main thread only.
int Ask(const QString& text, const QString& caption, TAskButtons buttons = kAskOk);
inline void ShowMessage(const QString& text, const QString& caption) { Ask(text, caption, kAskOk); }
int ShowModal(QDialog& dialog);

// The real box: a warning icon for "Предупреждение", a question for Yes/No,
// information otherwise; the line ends of the texts ("\r\n") as line breaks.
int MessageBoxAsk(const QString& text, const QString& caption, TAskButtons buttons);

}  // namespace kelvora
