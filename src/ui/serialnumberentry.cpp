/*
 * Entering a number and sending it are two steps: Enter checks the typed text and records the
 * result in stored_ and accepted_, and a later click sends what was recorded, not what the edit
 * shows at that moment. stored_ refers to the caller's variable, which must outlive this group,
 * while accepted_ belongs to the group and starts false.
 */
#include "ui/serialnumberentry.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

const QString kHint = QStringLiteral("Введите серийный номер и нажмите клавишу ENTER");

}  // namespace

TSerialNumberEntry::TSerialNumberEntry(const TSerialNumberNames& names, uint32_t& stored, TMessage message,
                                       TRefuse refuse, TSend send, QWidget* parent)
    : QGroupBox(QStringLiteral("Серийный номер"), parent),
      stored_(stored),
      message_(std::move(message)),
      refuse_(std::move(refuse)),
      send_(std::move(send)) {
    setObjectName(QString::fromLatin1(names.group));
    auto* grid = new QGridLayout(this);
    auto* hint = new QLabel(kHint, this);
    hint->setObjectName(QString::fromLatin1(names.label));
    // The key filter of the settings edits with no decimals; Enter is
    // handled here.
    edit_ = new TNumberEdit(QString::fromLatin1(names.edit), this);
    edit_->SetDecimals(0);
    edit_->SetParseOnEnter(false);
    edit_->clear();
    button_ = new QPushButton(QStringLiteral("Установить серийный номер"), this);
    button_->setObjectName(QString::fromLatin1(names.button));
    grid->addWidget(hint, 0, 0, 1, 2);
    grid->addWidget(edit_, 1, 0);
    grid->addWidget(button_, 1, 1);
    connect(edit_, &TNumberEdit::EnterPressed, this, &TSerialNumberEntry::Enter);
    connect(button_, &QPushButton::clicked, this, &TSerialNumberEntry::SendClick);
}

void TSerialNumberEntry::Say(const QString& text) const {
    if (message_) message_(text);
}

void TSerialNumberEntry::Enter() {
    const QString text = edit_->text();
    // Characters are counted, not the value, so leading zeros help: "00001234" passes and gives
    // 1234.
    if (text.size() < 8) {
        Say(QStringLiteral("Недостаточная длина серийного номера"));
        return;
    }
    if (text.size() > 10) {
        Say(QStringLiteral("Слишком длинный серийный номер"));
        return;
    }
    stored_ = 0;
    accepted_ = false;
    // Digits only (the key filter lets signs through), within the 32 bits
    // of the command's parameter.
    bool digits = true;
    for (QChar ch : text) digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    // The length check leaves at most 10 digits, which fit 64 bits, so the range test sees the
    // true value: 4294967295 is taken, 4294967296 refused.
    const qulonglong value = digits ? text.toULongLong() : 0;
    if (!digits || value > 0xFFFFFFFFull) {
        Say(QStringLiteral("'%1' не является серийным номером").arg(text));
        return;
    }
    stored_ = uint32_t(value);
    accepted_ = true;
}

void TSerialNumberEntry::SendClick() {
    if (refuse_ && refuse_()) return;
    // stored_ cannot serve as the test: it may hold a number from before this group existed, and
    // "00000000" is accepted with the value 0.
    if (!accepted_) {
        Say(kHint);
        return;
    }
    if (send_) send_(stored_);
}

}  // namespace kelvora
