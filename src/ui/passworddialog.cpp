#include "ui/passworddialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/secretedit.h"

namespace kelvora {

TFormPassword::TFormPassword(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormPassword"));
    setWindowTitle(QStringLiteral("Введите пароль"));

    auto* label = new QLabel(QStringLiteral("Введите пароль"), this);
    label->setObjectName(QStringLiteral("labPassword"));

    // Masked, and no copy of what was typed outlives its use.
    ePassword = new TSecretEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    digitsOnly_ = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ePassword);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setText(QStringLiteral("OK"));
    // Enter in the entry confirms, as the OK button does.
    btnOk->setDefault(true);
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("Отмена"));
    connect(btnOk, &QPushButton::clicked, this, &TFormPassword::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(ePassword);
    layout->addStretch();
    layout->addWidget(buttons);
    setFixedSize(QSize(190, 120).expandedTo(sizeHint()));

    SetAllowAllChars(false);

    holdTimer_ = new QTimer(this);
    holdTimer_->setObjectName(QStringLiteral("tmrPasswordHold"));
    holdTimer_->setSingleShot(true);
    connect(holdTimer_, &QTimer::timeout, this, &TFormPassword::ApplyHold);
}

void TFormPassword::HoldEntry(int ms) {
    holdMs_ = ms;
    holdClock_.start();
    ApplyHold();
}

void TFormPassword::ApplyHold() {
    const qint64 left = holdClock_.isValid() ? holdMs_ - holdClock_.elapsed() : 0;
    const bool held = left > 0;
    ePassword->setEnabled(!held);
    btnOk->setEnabled(!held);
    if (held) holdTimer_->start(int(left));
    else if (isVisible()) ePassword->setFocus();
}

void TFormPassword::SetFormPosition(int left, int top) {
    left_ = left;
    top_ = top;
}

void TFormPassword::SetAllowAllChars(bool allow) {
    allowAllChars_ = allow;
    // The validator also keeps pasted letters out of a digits-only entry.
    ePassword->setValidator(allow ? nullptr : digitsOnly_);
}

void TFormPassword::SetMaxLength(uint8_t n) {
    maxLength_ = n;
    ePassword->setMaxLength(n == 0 ? 32767 : n);
}

TFormPassword::~TFormPassword() { WipeText(password_); }

void TFormPassword::GetPassword(QString& text, int& length) const {
    // A copy of its own, so that ForgetPassword can wipe the dialog's.
    text = QString(password_.constData(), password_.size());
    length = int(password_.size());
}

void TFormPassword::ForgetPassword() {
    WipeText(password_);
    ePassword->Wipe();
}

void TFormPassword::showEvent(QShowEvent* event) {
    move(left_, top_);
    ePassword->Wipe();
    ApplyHold();
    ePassword->setFocus();
    QDialog::showEvent(event);
}

void TFormPassword::done(int result) {
    ePassword->Wipe();
    QDialog::done(result);
}

void TFormPassword::btnOkClick() {
    if (!btnOk->isEnabled()) return;   // Enter while the entry is held
    // A copy of its own: the entry's text is wiped as the window closes
    // (once nothing else shares it).
    WipeText(password_);
    {
        const QString typed = ePassword->text();
        password_ = QString(typed.constData(), typed.size());
    }
    accept();
}

}  // namespace kelvora
