// What is typed into the password window stays nowhere in the process's
// memory once the window is closed, in whatever way: the process's writable
// memory is searched for a typed marker.
#include <functional>

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/passworddialog.h"
#include "memoryscan.h"

namespace kelvora {
namespace {

using test::CountInProcessMemory;
using test::kControlMarker;
using test::kTypedMarker;
using test::TypeMasked;

void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

TEST(PasswordMemory, NothingTypedStaysAfterTheWindowCloses) {
    if (!test::kMemoryScanUsable) GTEST_SKIP() << "no memory scan under a sanitizer";
    TFormPassword dlg;
    auto* edit = dlg.findChild<QLineEdit*>("ePassword");
    auto* ok = dlg.findChild<QPushButton*>("btnOk");
    auto* cancel = dlg.findChild<QPushButton*>("btnCancel");
    ASSERT_TRUE(edit && ok && cancel);
    dlg.SetAllowAllChars(true);
    dlg.SetMaxLength(32);
    struct TClose {
        const char* name;
        std::function<void()> close;
    };
    const TClose closes[] = {
        {"Escape", [&] { Key(edit, Qt::Key_Escape); }},
        {"Cancel", [&] { cancel->click(); }},
        {"close", [&] { dlg.close(); }},
        {"OK", [&] { ok->click(); }},
        {"Enter", [&] { Key(edit, Qt::Key_Return); }},
    };
    for (const TClose& c : closes) {
        SCOPED_TRACE(c.name);
        dlg.show();
        TypeMasked(edit, kTypedMarker);
        EXPECT_EQ(edit->text().size(), 8);
        // Typed again over a selection, and once more at the start.
        edit->selectAll();
        TypeMasked(edit, kTypedMarker);
        edit->setCursorPosition(0);
        TypeMasked(edit, kTypedMarker);
        Key(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text().size(), 15);
        c.close();
        ASSERT_FALSE(dlg.isVisible());
        // What was confirmed is handed over, then forgotten.
        dlg.ForgetPassword();
        EXPECT_EQ(CountInProcessMemory(kTypedMarker), 0);
    }
}

// The search is not blind: a plain masked line edit of the toolkit, typed
// into and cleared, still holds the text (in its buffer and its history).
TEST(PasswordMemory, APlainLineEditKeepsWhatWasTyped) {
    if (!test::kMemoryScanUsable) GTEST_SKIP() << "no memory scan under a sanitizer";
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    TypeMasked(&edit, kControlMarker);
    edit.clear();
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_GT(CountInProcessMemory(kControlMarker), 0);
}

}  // namespace
}  // namespace kelvora
