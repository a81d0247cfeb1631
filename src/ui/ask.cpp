#include "ui/ask.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace kelvora {

namespace {

TAsk& AskHook() {
    static TAsk hook;
    return hook;
}

TShowModal& ShowModalHook() {
    static TShowModal hook;
    return hook;
}

}  // namespace

void SetAsk(TAsk ask) { AskHook() = std::move(ask); }

void SetShowModal(TShowModal show) { ShowModalHook() = std::move(show); }

int Ask(const QString& text, const QString& caption, TAskButtons buttons) {
    if (const TAsk& hook = AskHook()) return hook(text, caption, buttons);
    return MessageBoxAsk(text, caption, buttons);
}

int ShowModal(QDialog& dialog) {
    if (const TShowModal& hook = ShowModalHook()) return hook(dialog);
    return dialog.exec();
}

int MessageBoxAsk(const QString& text, const QString& caption, TAskButtons buttons) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(shown);
    if (buttons == kAskYesNo) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    box.setIcon(caption == QStringLiteral("Предупреждение") ? QMessageBox::Warning : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kAnswerOk;
}

}  // namespace kelvora
