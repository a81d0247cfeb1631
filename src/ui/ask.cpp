#include "ui/ask.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "ui/dialogplacement.h"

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
    // On the monitor of the window it opens for, inside its work area (a
    // dialog that places itself moves on from there).
    const QPointer<QWidget> owner =
        dialog.parentWidget() ? dialog.parentWidget()->window() : QApplication::activeWindow();
    PlaceOnOwnerScreen(&dialog, owner);
    // Once shown its frame is known: placed again, now to the pixel.
    QTimer::singleShot(0, &dialog, [&dialog, owner] {
        if (owner) PlaceOnOwnerScreen(&dialog, owner);
    });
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
