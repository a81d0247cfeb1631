/*
 * Builds the fixed-size "about" dialog: logo and emblem on the left, program text and version
 * history on the right, buttons below. The constructor does all the work, taking pictures and
 * texts from the splash helpers. Afterwards only the buttons act: one opens a mail link made from
 * the stored contacts, the other accepts the dialog.
 */
#include "shell/about.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/splash.h"

namespace kelvora {

namespace {
// A read-only memo: selectable with the mouse, no text cursor.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& text) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setPlainText(text);
    return m;
}
}  // namespace

// CustomizeWindowHint turns off the default title bar buttons, so the ones wanted, such as close,
// have to be listed.
TFormAbout::TFormAbout(const TMakerContacts& contacts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      contacts_(contacts) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("О программе"));

    // Each widget gets the dialog as its parent, which deletes it; the destructor needs no code
    // for them.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ShellLogoPixmap(QSize(200, 86)));
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(ShellEmblemPixmap(64));
    Image2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    memoAbout = Memo(this, "memoAbout", AboutMemoText(ReadVersionInfo(), AboutText(contacts_)));
    memoVersionInfo = Memo(this, "memoVersionInfo", VersionHistoryText());

    btnContactUs = new QPushButton(QStringLiteral("Написать письмо"), this);
    btnContactUs->setObjectName(QStringLiteral("btnContactUs"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter presses this button when no other button has the focus.
    btnOK->setDefault(true);
    EnableContactButton(btnContactUs, contacts_.salesEmail);
    connect(btnContactUs, &QPushButton::clicked, this, &TFormAbout::btnContactUsClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // Made without a parent: the grid and the button row below belong to the dialog only once
    // addLayout puts them into its main layout.
    auto* grid = new QGridLayout;
    grid->addWidget(Image1, 0, 0, Qt::AlignTop);
    grid->addWidget(memoAbout, 0, 1);
    grid->addWidget(Image2, 1, 0, Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(memoVersionInfo, 1, 1);
    // Spare width goes to the memos' column, while the pictures keep theirs.
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnContactUs);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the grid all the spare height, so the button row stays at the bottom.
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    // Single border: the dialog keeps its size.
    setFixedSize(640, 480);
}

void TFormAbout::btnContactUsClick() {
    QDesktopServices::openUrl(MailtoUrl(contacts_.salesEmail, QStringLiteral("Kelvora")));
}

}  // namespace kelvora
