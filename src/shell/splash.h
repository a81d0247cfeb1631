// The start-up splash (mode 0: borderless, a 4000 ms timer the start-up waits
// for) and the window "О разработчике" (mode 1), and the program's pictures.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QPixmap>

#include "shell/aboutinfo.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kelvora {

// The program's logo picture (name and version on the program's colours).
QPixmap ShellLogoPixmap(QSize size);
// A square emblem of the program.
QPixmap ShellEmblemPixmap(int side);
// Enables a contact button when its address is configured; otherwise the
// button is disabled and its hint tells where the contact data come from.
void EnableContactButton(QPushButton* button, const QString& address);

class TFormScreen : public QDialog {
    Q_OBJECT
public:
    explicit TFormScreen(const TMakerContacts& contacts, QWidget* parent = nullptr);

    // 1: about the developer; any other value: the start-up splash. Takes
    // effect at the next showing (call it while the window is hidden).
    void SetMode(uint16_t mode);
    uint16_t Mode() const { return mode_; }
    // The splash timer is still running: the start-up waits until it is not.
    bool SplashRunning() const;

    static constexpr int kSplashMs = 4000;

signals:
    // The splash timer has run out (and switched itself off).
    void SplashElapsed();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow

private:
    void tmrScreenTimer();
    void btnSiteClickClick();
    void btnEmailClickClick();

    TMakerContacts contacts_;
    uint16_t mode_ = 0;

    QLabel* imgLogo = nullptr;
    QLabel* imgNote = nullptr;
    QPushButton* btnSiteClick = nullptr;
    QPushButton* btnEmailClick = nullptr;
    QPushButton* btnOk = nullptr;
    QTimer* tmrScreen = nullptr;
};

}  // namespace kelvora
