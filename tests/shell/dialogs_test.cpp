// Small dialogs of the shell: device information, password entry, about box,
// splash and developer window, and the monitor helpers.
#include <functional>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "shell/about.h"
#include "ui/aboutdevice.h"
#include "ui/dialogplacement.h"
#include "ui/passworddialog.h"
#include "shell/splash.h"
#include "testutil.h"

namespace kelvora {
namespace {

// Looks a child up by object name and type together, so a renamed widget and one of another class
// both give null. The failure is recorded with EXPECT because ASSERT returns without a value and
// can't be used in a function that returns one. Tests that go on to use several children therefore
// stop on null themselves with an ASSERT_TRUE.
template <class T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// sendEvent delivers the key at once, without the window system, so the widget needs no focus and
// its effect can be checked on the next line. Qt passes a key that the widget doesn't accept on to
// its parent, so a key typed into an entry can also reach the dialog.
void Type(QWidget* w, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

void TypeText(QWidget* w, const QString& text) {
    // A line edit inserts the text of the event, not its key code, so every non-digit can share
    // Key_A: "7" goes out as Key_7 with "7", "K" as Key_A with "K". Editing keys such as Backspace
    // have to go through Type with their own code.
    for (QChar c : text) Type(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

// Collects the links the dialogs hand to the desktop.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // With these handlers set, QDesktopServices::openUrl calls Open instead of starting a browser
    // or mail program. "file" is among them so that a local path opened by mistake shows up in the
    // list too.
    TUrlCatcher() {
        for (const char* scheme : {"mailto", "http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    // Handlers are registered for the whole process, so they are taken back here and don't reach
    // into the tests that follow.
    ~TUrlCatcher() override {
        for (const char* scheme : {"mailto", "http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;
public slots:
    // Qt finds this method by the name given to setUrlHandler, so it has to stay a slot taking one
    // QUrl. A rename that misses the string above still compiles, but the links are no longer
    // collected.
    void Open(const QUrl& url) { urls << url; }
};

TMakerContacts Contacts() {
    TMakerContacts c;
    c.company = "Норвальт";
    c.web = "www.example.com";
    c.salesEmail = "sales@example.com";
    return c;
}

// One dialog serves all the cases, so each SetDeviceInfo also has to replace what the case before
// it left in the fields.
TEST(AboutDevice, ShowsTypeVersionAndSerial) {
    TFormAboutDevice dlg;
    EXPECT_EQ(dlg.windowTitle(), "Об устройстве");
    auto* type = Child<QLineEdit>(dlg, "eTypeDevice");
    auto* version = Child<QLineEdit>(dlg, "eFrwVersion");
    auto* serial = Child<QLineEdit>(dlg, "eSerialNumber");
    auto* ok = Child<QPushButton>(dlg, "btnOk");
    ASSERT_TRUE(type && version && serial && ok);
    EXPECT_TRUE(type->isReadOnly() && version->isReadOnly() && serial->isReadOnly());
    EXPECT_EQ(ok->text(), "OK");
    for (const char* caption : {"Тип устройства", "Версия ПО", "Серийный номер"}) {
        bool found = false;
        // The captions are looked for by their text among all labels, so the test depends neither
        // on the labels' object names nor on their order.
        for (QLabel* l : dlg.findChildren<QLabel*>()) found |= l->text() == QString::fromUtf8(caption);
        EXPECT_TRUE(found) << caption;
    }

    // The serial number is padded with zeros to eight digits and never shortened: 42 gives
    // "00000042", while the nine digits of 123456789 stay as they are. The version is a plain
    // decimal number, 257 giving "257". The largest 32-bit values check that neither number is
    // shown as signed, and types 9 and 65535 share the text for an unknown type.
    struct Case { uint16_t type; uint32_t version, serial; const char* name; const char* serialText; };
    const Case cases[] = {
        {0, 0, 0, "КМУ", "00000000"},
        {2, 257, 42, "Сетевое ЗУ", "00000042"},
        {5, 4294967295u, 4294967295u, "ИБП типа ТРН", "4294967295"},
        {9, 1, 123456789, "Не опознано", "123456789"},
        {65535, 1, 1, "Не опознано", "00000001"},
    };
    for (const Case& c : cases) {
        dlg.SetDeviceInfo(c.type, c.version, c.serial);
        dlg.SetFormPosition(40, 30);
        dlg.show();
        EXPECT_EQ(dlg.pos(), QPoint(40, 30));
        EXPECT_EQ(type->text(), QString::fromUtf8(c.name)) << c.type;
        EXPECT_EQ(version->text(), QString::number(c.version));
        EXPECT_EQ(serial->text(), QString::fromUtf8(c.serialText));
        ok->click();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

// Typing "1A2", Backspace, "3" into the masked entry; the entry is cleared at
// every showing and only a confirmation changes the stored password.
TEST(Password, FiltersMasksAndConfirms) {
    // A '\b' in typed stands for the Backspace key. With digits only, "A" is dropped and Backspace
    // removes the "2", leaving "1" and then "13"; with all characters allowed it leaves "1A" and
    // then "1A3". A maxLength of 4 drops the "5" and "6", and 0 means no limit, so all 40
    // characters of the last case stay.
    struct Case { bool allowAll; uint8_t maxLength; const char* typed; const char* expected; };
    const Case cases[] = {
        {false, 32, "1A2\b3", "13"},
        {true, 32, "1A2\b3", "1A3"},
        {false, 4, "123456", "1234"},
        {true, 0, "abcdefghij0123456789klmnopqrstuvwxyz0123", "abcdefghij0123456789klmnopqrstuvwxyz0123"},
    };
    TFormPassword dlg;
    EXPECT_EQ(dlg.windowTitle(), "Введите пароль");
    auto* edit = Child<QLineEdit>(dlg, "ePassword");
    auto* ok = Child<QPushButton>(dlg, "btnOk");
    auto* cancel = Child<QPushButton>(dlg, "btnCancel");
    ASSERT_TRUE(edit && ok && cancel);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Отмена");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dlg.SetAllowAllChars(c.allowAll);
        dlg.SetMaxLength(c.maxLength);
        dlg.SetFormPosition(70, 50);
        dlg.show();
        EXPECT_EQ(dlg.pos(), QPoint(70, 50));
        // From the second case on, this shows that the text of the case before is gone, as the
        // same dialog is shown again.
        EXPECT_TRUE(edit->text().isEmpty());
        for (QChar ch : QString::fromUtf8(c.typed)) {
            if (ch == '\b')
                Type(edit, Qt::Key_Backspace);
            else
                TypeText(edit, QString(ch));
        }
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.expected));
        Type(edit, Qt::Key_Return);   // Enter confirms like OK
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(edit->text().isEmpty()) << "the closed form's entry keeps nothing";
        QString text;
        // Starts at a value no password can have, so a length that GetPassword left unset would be
        // noticed.
        int length = -1;
        dlg.GetPassword(text, length);
        // The entry is already empty here, so the password comes from what the dialog stored at
        // the confirmation.
        EXPECT_EQ(text, QString::fromUtf8(c.expected));
        EXPECT_EQ(length, text.size());
    }

    // Cancel keeps the password of the last confirmation.
    dlg.SetAllowAllChars(false);
    dlg.show();
    // Digits pass the digits-only filter, so "999" really is in the entry when Cancel is pressed,
    // and storing it by mistake would show below.
    TypeText(edit, "999");
    cancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(edit->text().isEmpty());
    QString text;
    int length = 0;
    dlg.GetPassword(text, length);
    EXPECT_EQ(text, QString::fromUtf8(cases[3].expected));
    // The OK button stores what was typed.
    dlg.show();
    EXPECT_TRUE(edit->text().isEmpty());
    TypeText(edit, "42");
    ok->click();
    dlg.GetPassword(text, length);
    EXPECT_EQ(text, "42");
    EXPECT_EQ(length, 2);
    // Taken by the caller: nothing of it stays.
    dlg.ForgetPassword();
    // Both variables still hold "42" and 2 from the call before, so this also checks that
    // GetPassword writes its outputs when nothing is stored.
    dlg.GetPassword(text, length);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(length, 0);
}

// Every way of closing the window leaves its entry empty with no step to
// undo, also where the mask would let one be taken (Normal echo): nothing
// typed, removed or replaced stays in the entry's history.
TEST(Password, NoWayOfClosingKeepsWhatWasTyped) {
    TFormPassword dlg;
    auto* edit = Child<QLineEdit>(dlg, "ePassword");
    auto* ok = Child<QPushButton>(dlg, "btnOk");
    auto* cancel = Child<QPushButton>(dlg, "btnCancel");
    ASSERT_TRUE(edit && ok && cancel);
    // One way of closing and the result it must give. The actions hold references to the dialog
    // and its widgets, so they can be used only while those exist.
    struct TClose {
        const char* name;
        std::function<void()> close;
        int result;
    };
    const TClose closes[] = {
        {"OK", [&] { ok->click(); }, QDialog::Accepted},
        {"Enter", [&] { Type(edit, Qt::Key_Return); }, QDialog::Accepted},
        {"Cancel", [&] { cancel->click(); }, QDialog::Rejected},
        {"Escape", [&] { Type(edit, Qt::Key_Escape); }, QDialog::Rejected},
        {"close", [&] { dlg.close(); }, QDialog::Rejected},
    };
    for (const TClose& c : closes) {
        SCOPED_TRACE(c.name);
        dlg.SetAllowAllChars(true);
        dlg.SetMaxLength(32);
        dlg.show();
        // The steps add, remove, replace and insert, so that each kind of edit could leave
        // something in the history: "Kel", "Ke", "Kevo", "X9", then "7" at position 1 gives "X79",
        // and Delete removes the "9".
        TypeText(edit, "Kel");
        Type(edit, Qt::Key_Backspace);
        TypeText(edit, "vo");
        edit->selectAll();
        TypeText(edit, "X9");            // replaces "Kevo"
        edit->setCursorPosition(1);
        TypeText(edit, "7");
        Type(edit, Qt::Key_Delete);      // the "9"
        EXPECT_EQ(edit->text(), "X7");
        c.close();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(edit->isUndoAvailable());
        EXPECT_FALSE(edit->isRedoAvailable());
        // Qt limits undo in a masked entry, so the history is checked again with the mask off. The
        // mask is put back afterwards because the next round uses the same entry.
        edit->setEchoMode(QLineEdit::Normal);
        EXPECT_FALSE(edit->isUndoAvailable());
        edit->undo();
        EXPECT_TRUE(edit->text().isEmpty());
        edit->setEchoMode(QLineEdit::Password);
        QString confirmed;
        int length = 0;
        dlg.GetPassword(confirmed, length);
        // A rejected closing gives an empty password only because nothing was stored before it.
        EXPECT_EQ(confirmed, c.result == QDialog::Accepted ? QStringLiteral("X7") : QString());
        // Cancelling keeps the last confirmed password, so without this the "X7" of the OK and
        // Enter rounds would still be there in the Cancel round and fail it.
        dlg.ForgetPassword();
    }

    // Ctrl+Z while typing brings nothing back either.
    dlg.show();
    TypeText(edit, "12");
    Type(edit, Qt::Key_Backspace);
    // The entry goes from "12" to "1" by Backspace. An undo that worked would bring back "12", and
    // one that cleared the entry would leave it empty, so "1" shows that the key did nothing.
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    QCoreApplication::sendEvent(edit, &undo);
    EXPECT_EQ(edit->text(), "1");
    dlg.reject();
}

// Sets the application's organisation and version for one test.
struct TAppIdentity {
    // The old values are read in the initializer list, before the body overwrites them.
    TAppIdentity(const QString& organisation, const QString& version)
        : oldOrganisation(QCoreApplication::organizationName()), oldVersion(QCoreApplication::applicationVersion()) {
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationVersion(version);
    }
    // These values belong to the whole application. Restoring them in the destructor also covers a
    // test that a failed ASSERT leaves early.
    ~TAppIdentity() {
        QCoreApplication::setOrganizationName(oldOrganisation);
        QCoreApplication::setApplicationVersion(oldVersion);
    }
    QString oldOrganisation, oldVersion;
};

// After a wrong code the entry is held for a moment: disabled, Enter does
// nothing, and a timer (not a sleep) gives it back.
TEST(Password, AHeldEntryComesBackByItself) {
    TFormPassword dlg;
    auto* edit = Child<QLineEdit>(dlg, "ePassword");
    auto* ok = Child<QPushButton>(dlg, "btnOk");
    ASSERT_TRUE(edit && ok);
    dlg.SetAllowAllChars(true);
    // The hold is set before the window is shown, so showing it must not give the entry back
    // early.
    dlg.HoldEntry(300);
    dlg.show();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    Type(edit, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    // The hold lasts 300 ms; the five seconds are only a limit for a slow machine, and the wait
    // ends as soon as the entry is enabled.
    ASSERT_TRUE(test::WaitUntil([&] { return edit->isEnabled(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(ok->isEnabled());
    TypeText(edit, "7");
    ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Shown again after the pause: nothing is held.
    dlg.show();
    EXPECT_TRUE(edit->isEnabled());
    dlg.reject();
}

// A web address from Maker.ini opens only as a web page or a mail address.
TEST(About, OnlyWebAndMailAddressesAreOpened) {
    EXPECT_EQ(WebPageUrl("www.example.com"), QUrl("http://www.example.com"));
    EXPECT_EQ(WebPageUrl("https://example.com/a"), QUrl("https://example.com/a"));
    EXPECT_EQ(WebPageUrl("mailto:sales@example.com"), QUrl("mailto:sales@example.com"));
    for (const char* refused : {"file:///etc/passwd", "/etc/passwd", "smb://host/share", "javascript:alert(1)",
                                "ftp://example.com", "x-scheme-handler:run", ""}) {
        EXPECT_TRUE(WebPageUrl(QString::fromUtf8(refused)).isEmpty()) << refused;
    }
    TUrlCatcher catcher;
    TMakerContacts contacts = Contacts();
    contacts.web = QStringLiteral("file:///etc/passwd");
    TFormScreen screen(contacts);
    screen.SetMode(1);
    Child<QPushButton>(screen, "btnSiteClick")->click();
    // The catcher handles "file" links, so an opened one would be in the list. The check holds
    // whether the button is disabled or the click opens nothing.
    EXPECT_TRUE(catcher.urls.empty());
}

TEST(About, VersionBlockContactAndClose) {
    TUrlCatcher catcher;
    // Has to come before the dialog: the text with the product version is read below before the
    // dialog is shown.
    const TAppIdentity identity(QStringLiteral("Норвальт"), QStringLiteral("2.5"));
    TFormAbout dlg(Contacts());
    EXPECT_EQ(dlg.windowTitle(), "О программе");
    EXPECT_EQ(dlg.size(), QSize(640, 480));
    auto* memo = Child<QPlainTextEdit>(dlg, "memoAbout");
    auto* history = Child<QPlainTextEdit>(dlg, "memoVersionInfo");
    auto* contact = Child<QPushButton>(dlg, "btnContactUs");
    auto* ok = Child<QPushButton>(dlg, "btnOK");
    ASSERT_TRUE(memo && history && contact && ok);
    // Only the check inside Child matters for the two images, so the returned pointers are
    // dropped.
    Child<QLabel>(dlg, "Image1");
    Child<QLabel>(dlg, "Image2");
    EXPECT_TRUE(memo->isReadOnly());
    // The file version is the build's; the product version the application's.
    EXPECT_EQ(memo->toPlainText(), "CompanyName\tНорвальт\n\n"
                                   "FileVersion\t" + ProgramVersion() + "\n\n"
                                   "ProductVersion\t2.5\n\n"
                                   "Comments\n"
                                   "Программа предназначена для работы с устройствами производства Норвальт.\n"
                                   "С любыми вопросами обращайтесь к нам.\n"
                                   "\n"
                                   "Сайт: www.example.com\n"
                                   "E-mail: sales@example.com");
    // Needed for the checks around it: with an empty version the memo could still match, and
    // contains() is true for an empty string.
    EXPECT_FALSE(ProgramVersion().isEmpty());
    EXPECT_TRUE(history->toPlainText().contains(ProgramVersion()));
    EXPECT_EQ(contact->text(), "Написать письмо");
    EXPECT_TRUE(contact->isEnabled());
    EXPECT_EQ(ok->text(), "OK");

    dlg.show();
    contact->click();
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], MailtoUrl("sales@example.com", "Kelvora"));
    EXPECT_TRUE(dlg.isVisible());
    ok->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The same window serves as splash and as developer window. SetMode comes before each show and
// decides the frame, the size, the note and whether the timer runs.
TEST(Screen, SplashAndDeveloperModes) {
    TUrlCatcher catcher;
    TFormScreen screen(Contacts());
    auto* timer = Child<QTimer>(screen, "tmrScreen");
    auto* note = Child<QLabel>(screen, "imgNote");
    auto* site = Child<QPushButton>(screen, "btnSiteClick");
    auto* email = Child<QPushButton>(screen, "btnEmailClick");
    auto* ok = Child<QPushButton>(screen, "btnOk");
    ASSERT_TRUE(timer && note && site && email && ok);
    Child<QLabel>(screen, "imgLogo");
    EXPECT_EQ(site->text(), "Перейти на сайт");
    EXPECT_EQ(email->text(), "Написать письмо");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(screen.windowTitle(), "О разработчике");

    screen.SetMode(0);
    screen.show();
    EXPECT_TRUE(screen.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(screen.size(), QSize(600, 257));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(screen.SplashRunning());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 4000);
    // Hidden before the mode changes, since the frame is a window flag and Qt hides a window whose
    // flags are changed; the show below then brings it up in its new form.
    screen.hide();

    screen.SetMode(1);
    screen.show();
    EXPECT_FALSE(screen.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(screen.size(), QSize(600, 375));
    EXPECT_TRUE(note->isVisible());
    // The 4000 ms of the splash are normally not over yet, so this shows that the new mode stops a
    // timer that is still running.
    EXPECT_FALSE(screen.SplashRunning());
    site->click();
    email->click();
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl("http://www.example.com"));
    EXPECT_EQ(catcher.urls[1], MailtoUrl("sales@example.com", "From Kelvora"));
    ok->click();
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(screen.result(), QDialog::Accepted);
}

// Without the maker's contact data (no Maker.ini) the contact buttons cannot
// open an empty address: they are disabled, and their hint says why. Each
// button depends on its own contact.
TEST(About, ContactButtonsNeedTheirContactData) {
    const QString hint = "Контактные данные производителя не настроены (файл Maker.ini в папке программы)";
    // web and email are the contacts given; site and mail say which buttons must be enabled. The
    // row with two blanks shows that an address of spaces counts as none.
    struct TCase { const char* web; const char* email; bool site; bool mail; };
    const TCase cases[] = {
        {"", "", false, false},
        {"www.example.com", "", true, false},
        {"", "sales@example.com", false, true},
        {"  ", "sales@example.com", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.web) + "|" + c.email);
        TMakerContacts contacts;
        contacts.web = c.web;
        contacts.salesEmail = c.email;
        TFormAbout about(contacts);
        auto* contact = Child<QPushButton>(about, "btnContactUs");
        EXPECT_EQ(contact->isEnabled(), c.mail);
        // The hint belongs to the disabled state only; an enabled button has an empty tooltip.
        EXPECT_EQ(contact->toolTip(), c.mail ? QString() : hint);
        TFormScreen screen(contacts);
        auto* site = Child<QPushButton>(screen, "btnSiteClick");
        auto* email = Child<QPushButton>(screen, "btnEmailClick");
        EXPECT_EQ(site->isEnabled(), c.site);
        EXPECT_EQ(site->toolTip(), c.site ? QString() : hint);
        EXPECT_EQ(email->isEnabled(), c.mail);
        EXPECT_EQ(email->toolTip(), c.mail ? QString() : hint);
    }
}

// The example contact file shipped in docs/ reads as a complete set of
// placeholder contacts.
TEST(About, ShippedExampleContactFileReads) {
    TMakerContacts c;
    // The path is built from the source directory at compile time, so the test can run from any
    // working directory.
    ASSERT_TRUE(LoadMakerContacts(QStringLiteral(KELVORA_SOURCE_DIR "/docs/Maker.ini.example"), c));
    EXPECT_EQ(c.company, "Example Power Ltd.");
    EXPECT_EQ(c.web, "https://www.example.com");
    EXPECT_EQ(c.salesEmail, "sales@example.com");
    // These two only have to be filled in, so their wording in the example can change without
    // touching the test.
    EXPECT_FALSE(c.freeCall.isEmpty());
    EXPECT_FALSE(c.service.isEmpty());
    TFormAbout about(c);
    EXPECT_TRUE(Child<QPushButton>(about, "btnContactUs")->isEnabled());
}

TEST(MonitorRect, WholeMonitorOrWorkArea) {
    QWidget panel;
    panel.setGeometry(100, 100, 300, 200);
    panel.show();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Values no screen would have, so that a failed call that wrote to the rectangle would be
    // noticed.
    QRect rect(1, 2, 3, 4);
    EXPECT_FALSE(GetWindowMonitorRect(nullptr, kMonitorWorkArea, rect));
    EXPECT_FALSE(GetWindowMonitorRect(&panel, 0, rect));
    EXPECT_EQ(rect, QRect(1, 2, 3, 4));   // untouched on failure
    // With both flags given, the whole monitor wins over the work area.
    ASSERT_TRUE(GetWindowMonitorRect(&panel, kMonitorWhole | kMonitorWorkArea, rect));
    EXPECT_EQ(rect, screen->geometry());
    ASSERT_TRUE(GetWindowMonitorRect(&panel, kMonitorWorkArea, rect));
    EXPECT_EQ(rect, screen->availableGeometry());

    // A dialog opened at the bottom-right corner is pulled back inside.
    const QRect area = screen->availableGeometry();
    // QRect::right() and bottom() are the last pixel inside, one less than x + width and y +
    // height. In a work area of 1920 by 1080 at 0,0 the corner is 1919,1079, and a dialog of 250
    // by 160 has to move to 1670,920 to fit.
    const QPoint corner(area.right(), area.bottom());
    EXPECT_EQ(PlaceInWorkArea(&panel, corner, QSize(250, 160)),
              QPoint(area.x() + area.width() - 250, area.y() + area.height() - 160));
    // Without a window there is no monitor to fit into, so the wanted position comes back
    // unchanged.
    EXPECT_EQ(PlaceInWorkArea(nullptr, corner, QSize(250, 160)), corner);
}

}  // namespace
}  // namespace kelvora

#include "dialogs_test.moc"
