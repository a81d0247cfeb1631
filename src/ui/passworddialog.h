// Entry of a code: the service access code of the main window and the device
// passwords of the panels. The entry is masked; the dialog compares nothing.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QPushButton;
class QTimer;
class QValidator;

namespace kelvora {

class TSecretEdit;

class TFormPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFormPassword(QWidget* parent = nullptr);
    ~TFormPassword() override;

    // Stored; the window moves there when it is shown next.
    void SetFormPosition(int left, int top);
    // false: only the digits 0 to 9 reach the entry (Backspace and Enter work
    // as always); true: any character.
    void SetAllowAllChars(bool allow);
    // At most n characters; 0 means no limit of our own.
    void SetMaxLength(uint8_t n);
    // A copy of the text confirmed last (OK or Enter) and its length.
    void GetPassword(QString& text, int& length) const;
    // The caller has taken the text: the dialog overwrites its copy (and its
    // entry), so a device password lives only as long as its request.
    void ForgetPassword();
    // After a wrong code: the entry and OK stay disabled for ms from now,
    // also when the window is shown again meanwhile (the window does not
    // freeze: a timer enables them again).
    void HoldEntry(int ms);

    // Closing in any way (OK, Enter, Cancel, Escape, the close button) wipes
    // the entry: what was typed stays nowhere in memory, not even in an undo
    // history; what was confirmed lives on only in the confirmed text, until
    // the caller's ForgetPassword.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;   // FormActivate

private:
    void btnOkClick();

    QString password_;
    int left_ = 0;
    int top_ = 0;
    bool allowAllChars_ = false;
    uint8_t maxLength_ = 0;
    void ApplyHold();
    QElapsedTimer holdClock_;
    int holdMs_ = 0;
    QTimer* holdTimer_ = nullptr;

    TSecretEdit* ePassword = nullptr;
    QValidator* digitsOnly_ = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace kelvora
