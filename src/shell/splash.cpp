/*
 * Paints the program's logo and emblem in code and runs one window that serves as a timed splash
 * or as the developer view with contact buttons. SetMode chooses between the two and showEvent
 * lays the window out for the chosen mode, so the mode has to be set before showing. In splash
 * mode each showing starts a one-shot timer, and its end is only announced by SplashElapsed; this
 * class does not close the window on it. The developer view stops the timer and waits for the
 * user.
 */
#include "shell/splash.h"

#include <QDesktopServices>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace kelvora {

namespace {
constexpr int kWidth = 600;
constexpr int kSplashHeight = 257;
constexpr int kAboutHeight = 375;
constexpr int kButtonTop = 303;
// The developer view stacks the logo band (0 to 119), the note (178 high, down to 297) and the
// buttons from 303 within a height of 375. The splash is 257 high, so the buttons lie outside it.
constexpr int kNoteTop = 119;

const QColor kDeep(0x2f, 0x3e, 0x4e);
const QColor kSlate(0x5d, 0x73, 0x87);
const QColor kEmerald(0x2e, 0x9e, 0x7a);

// The maker's lines of the developer note.
QPixmap NotePixmap(const TMakerContacts& c) {
    // An opaque white sheet: the picture under it never shows through the
    // dark text.
    QPixmap pm(kWidth, 178);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(kDeep);
    QFont title = p.font();
    title.setPointSize(14);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(16, 10, kWidth - 32, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("О разработчике"));
    QFont body = p.font();
    body.setPointSize(10);
    body.setBold(false);
    p.setFont(body);
    QStringList lines;
    // Empty contact fields are left out, so they leave no blank lines in the note.
    if (!c.company.isEmpty()) lines << c.company;
    if (!c.web.isEmpty()) lines << c.web;
    if (!c.salesEmail.isEmpty()) lines << c.salesEmail;
    if (!c.freeCall.isEmpty()) lines << c.freeCall;
    p.drawText(QRect(16, 44, kWidth - 32, 124), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               lines.join(QLatin1Char('\n')));
    return pm;
}
}  // namespace

// All measures follow the height, so the same drawing fits both modes. At 257 the bottom strip is
// 257 / 12 = 21 pixels and the name 64 pixels high; at 119 they shrink to 9 and 29, while the
// version text is held at its minimum of 12.
QPixmap ShellLogoPixmap(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kSlate);
    // A new QPixmap has undefined contents; the gradient covers all of it.
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(kEmerald);
    const int h = size.height();
    p.drawRect(0, h - h / 12, size.width(), h / 12);
    p.setPen(Qt::white);
    QFont name = p.font();
    name.setPixelSize(std::max(8, h / 4));
    name.setBold(true);
    p.setFont(name);
    p.drawText(QRect(0, 0, size.width(), h * 2 / 3), Qt::AlignCenter, QStringLiteral("Кельвора"));
    QFont small = p.font();
    small.setPixelSize(std::max(12, h / 12));
    small.setBold(false);
    p.setFont(small);
    const QString version = ProgramVersion();
    if (!version.isEmpty())
        p.drawText(QRect(0, h / 2, size.width(), h / 3), Qt::AlignCenter,
                   QStringLiteral("Версия %1").arg(version));
    return pm;
}

// Draws a disc within a disc for a square of the given side. The inner one starts at 0.18 and
// spans 0.64 of the side, which leaves 0.18 on the far edge and keeps it centred. The letter takes
// a third of the side, but at least 6 pixels, which matters for sides below 18.
QPixmap ShellEmblemPixmap(int side) {
    QPixmap pm(side, side);
    // The corners outside the disc must stay see-through, so the undefined contents are cleared
    // first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setBrush(kEmerald);
    p.drawEllipse(QRectF(side * 0.18, side * 0.18, side * 0.64, side * 0.64));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(std::max(6, side / 3));
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("К"));
    return pm;
}

// An address of spaces alone counts as missing. The tooltip is set in both cases, so a button that
// gains an address loses the earlier hint.
void EnableContactButton(QPushButton* button, const QString& address) {
    const bool configured = !address.trimmed().isEmpty();
    button->setEnabled(configured);
    button->setToolTip(configured ? QString() : NoContactHint());
}

TFormScreen::TFormScreen(const TMakerContacts& contacts, QWidget* parent)
    : QDialog(parent), contacts_(contacts) {
    setObjectName(QStringLiteral("FormScreen"));
    setWindowTitle(QStringLiteral("О разработчике"));

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(0, 0, kWidth, kSplashHeight);

    // The pictures are drawn when the window is first shown (the note only
    // in the developer view): the splash comes up sooner.
    imgNote = new QLabel(this);
    imgNote->setObjectName(QStringLiteral("imgNote"));
    imgNote->setGeometry(0, kNoteTop, kWidth, 178);

    btnSiteClick = new QPushButton(QStringLiteral("Перейти на сайт"), this);
    btnSiteClick->setObjectName(QStringLiteral("btnSiteClick"));
    btnSiteClick->setGeometry(8, kButtonTop, 150, 25);
    btnEmailClick = new QPushButton(QStringLiteral("Написать письмо"), this);
    btnEmailClick->setObjectName(QStringLiteral("btnEmailClick"));
    btnEmailClick->setGeometry(166, kButtonTop, 150, 25);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(kWidth - 8 - 100, kButtonTop, 100, 25);
    btnOk->setDefault(true);
    // Without the maker's contact data there is nothing to open.
    EnableContactButton(btnSiteClick, contacts_.web);
    EnableContactButton(btnEmailClick, contacts_.salesEmail);
    connect(btnSiteClick, &QPushButton::clicked, this, &TFormScreen::btnSiteClickClick);
    connect(btnEmailClick, &QPushButton::clicked, this, &TFormScreen::btnEmailClickClick);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    tmrScreen = new QTimer(this);
    tmrScreen->setObjectName(QStringLiteral("tmrScreen"));
    tmrScreen->setInterval(kSplashMs);
    // One timeout per start: the timer stays idle until showEvent starts it again.
    tmrScreen->setSingleShot(true);
    connect(tmrScreen, &QTimer::timeout, this, &TFormScreen::tmrScreenTimer);

    SetMode(0);
}

// Qt hides a visible window when its flags change, so a call on an open window needs a new show,
// which also brings the layout for the new mode.
void TFormScreen::SetMode(uint16_t mode) {
    mode_ = mode;
    if (mode_ == 1)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    else
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
}

// True from a showing in splash mode until the timer has run out or the developer view is shown.
bool TFormScreen::SplashRunning() const {
    return tmrScreen->isActive();
}

void TFormScreen::showEvent(QShowEvent* event) {
    const bool about = mode_ == 1;
    setFixedSize(kWidth, about ? kAboutHeight : kSplashHeight);
    // The developer note lies below the picture, never over its white
    // texts: the picture is drawn for the band above the note.
    const int logoHeight = about ? kNoteTop : kSplashHeight;
    imgLogo->setGeometry(0, 0, kWidth, logoHeight);
    // Redrawn at each showing because its height depends on the mode; the note looks the same each
    // time and is painted once.
    imgLogo->setPixmap(ShellLogoPixmap(QSize(kWidth, logoHeight)));
    if (about && imgNote->pixmap().isNull()) imgNote->setPixmap(NotePixmap(contacts_));
    imgNote->setVisible(about);
    // The buttons lie below the splash picture; out of reach in splash mode.
    btnSiteClick->setVisible(about);
    btnEmailClick->setVisible(about);
    btnOk->setVisible(about);
    // Starting a timer that already runs begins the full interval anew.
    if (about)
        tmrScreen->stop();
    else
        tmrScreen->start();
    // The base class comes last, when size, pictures and button visibility are already settled.
    QDialog::showEvent(event);
}

void TFormScreen::tmrScreenTimer() {
    tmrScreen->stop();
    emit SplashElapsed();
}

// An address that yields an empty URL opens nothing.
void TFormScreen::btnSiteClickClick() {
    const QUrl url = WebPageUrl(contacts_.web);
    if (!url.isEmpty()) QDesktopServices::openUrl(url);
}

// Reached only with an address present, since EnableContactButton disables the button otherwise.
void TFormScreen::btnEmailClickClick() {
    QDesktopServices::openUrl(MailtoUrl(contacts_.salesEmail, QStringLiteral("From Kelvora")));
}

}  // namespace kelvora
