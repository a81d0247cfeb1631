/*
 * Builds a small dialog with three read-only fields and fills them from stored numbers each time
 * it is shown. SetDeviceInfo only stores the values and the show handler turns them into text, so
 * it belongs before the opening: a call while the dialog is visible changes nothing on the screen
 * until the next showing.
 */
#include "ui/aboutdevice.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/devicevocabulary.h"

namespace kelvora {

namespace {
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->clear();
    return e;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
}  // namespace

TFormAboutDevice::TFormAboutDevice(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormAboutDevice"));
    setWindowTitle(QStringLiteral("Об устройстве"));

    eTypeDevice = ReadOnlyEdit(this, "eTypeDevice");
    eFrwVersion = ReadOnlyEdit(this, "eFrwVersion");
    eSerialNumber = ReadOnlyEdit(this, "eSerialNumber");

    auto* form = new QFormLayout;
    form->addRow(Caption(this, "labTypeDevice", "Тип устройства"), eTypeDevice);
    form->addRow(Caption(this, "labFrwVersion", "Версия ПО"), eFrwVersion);
    form->addRow(Caption(this, "labSerialNumber", "Серийный номер"), eSerialNumber);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setText(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(buttons);
    // The dialog keeps its size.
    setFixedSize(QSize(250, 160).expandedTo(sizeHint()));
}

void TFormAboutDevice::SetDeviceInfo(uint16_t typeIndex, uint32_t firmwareVersion, uint32_t serialNumber) {
    typeIndex_ = typeIndex;
    firmwareVersion_ = firmwareVersion;
    serialNumber_ = serialNumber;
}

void TFormAboutDevice::SetFormPosition(int left, int top) {
    move(left, top);
}

void TFormAboutDevice::showEvent(QShowEvent* event) {
    // Types beyond the known ones are shown as "not recognised".
    const int type = typeIndex_ > 5 ? 6 : typeIndex_;
    // Indexes 0 to 5 arrive here unchanged, 6 and 65535 both as 6, so the name lookup gets a value
    // from 0 to 6.
    eTypeDevice->setText(ScanDeviceTypeName(type));
    eFrwVersion->setText(QString::number(firmwareVersion_));
    // Padded with leading zeros to eight digits: 1234 becomes 00001234. A ten-digit number keeps
    // all its digits, since rightJustified does not truncate unless told to.
    eSerialNumber->setText(QString::number(serialNumber_).rightJustified(8, QLatin1Char('0')));
    QDialog::showEvent(event);
}

}  // namespace kelvora
