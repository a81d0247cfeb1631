// The bus monitor window, offscreen: controls by name, the switch, the
// filters set with the edits and buttons, the key filter, the colours, the
// lines it lists (also from the real port thread), and its layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "shell/devicetable.h"
#include "shell/monitorwindow.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// Drives the monitor window offscreen and checks what it lists, colours, filters and lays out. The
// fixture builds a fresh window for each test, finds controls by object name and hands frames
// straight to OnFrame, so no port thread is involved. Tests then read the results back from the
// line view, the filter struct, the panel palettes and the recorded messages. The last test stands
// apart from the fixture: it attaches a window to a real link whose port thread polls a simulated
// device over a pseudo-terminal.
class MonitorForm : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TFormMonitorPort>();
        // Message boxes are replaced by a recorder, so a refused input can be checked as a text
        // and caption pair and no dialog waits for a user.
        form->message = [this](const QString& text, const QString& caption) { messages.push_back({text, caption}); };
    }

    template <class T>
    T* Find(const char* name) {
        // The lookup matches both type and object name. A failed lookup is only reported, since a
        // fatal ASSERT cannot be used in a function that returns a value; the message then names
        // the missing control.
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TMonitorLineView* View() { return Find<TMonitorLineView>("reMonitorPort"); }

    // The event carries a pointer to a buffer on this stack frame, so it is valid only until
    // OnFrame returns.
    void Frame(TFrameKind kind, std::vector<uint8_t> bytes) {
        TFrameBuffer f;
        AppendFrameBytes(f, bytes.data(), bytes.size());
        form->OnFrame(kind, TFrameEvent{&f, std::chrono::system_clock::now()});
    }

    void Type(QLineEdit* edit, const QString& keys) {
        for (QChar c : keys) {
            // The key code is taken from the upper-case character, which matches Qt's codes for
            // Latin letters and digits, while the event text keeps the typed case. So 'b' arrives
            // as key B with text "b", and the edit itself has to raise it.
            QKeyEvent press(QEvent::KeyPress, c == '\b' ? int(Qt::Key_Backspace) : int(c.toUpper().unicode()),
                            Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }

    // setText sends no key events, so the key filter is bypassed here. That lets a test put in
    // lower-case or empty text and see what the button handler makes of it.
    void Set(const char* mask, const char* filter, const char* maskText, const char* filterText,
             const char* button) {
        Find<QLineEdit>(mask)->setText(maskText);
        Find<QLineEdit>(filter)->setText(filterText);
        Find<QPushButton>(button)->click();
    }

    // Texts of the lines without their time: prefix and bytes.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (size_t i = 0; i < View()->LineCount(); ++i) {
            const QString t = View()->LineText(i);
            // A line starts with a three-character prefix such as "tx ", and its bytes begin at
            // column 17. The 14 characters between hold the time, which differs from run to run
            // and is cut out for comparing.
            out.push_back((t.left(3) + t.mid(17)).toStdString());
        }
        return out;
    }

    static QColor PanelColor(QWidget* w) { return w->palette().color(QPalette::Window); }

    std::unique_ptr<TFormMonitorPort> form;
    std::vector<std::pair<QString, QString>> messages;
};

TEST_F(MonitorForm, ControlsAndTextsAtCreation) {
    EXPECT_EQ(form->size(), QSize(636, 570));
    EXPECT_EQ(form->minimumSize(), QSize(636, 570));
    EXPECT_EQ(Find<QPushButton>("btnClearMonitorPort")->text(), "Очистить");
    EXPECT_EQ(Find<QGroupBox>("gbMonitorReceiverPort")->title(), "Приём RS485");
    EXPECT_EQ(Find<QGroupBox>("gbMonitorColor")->title(), "Цвет");
    for (const char* name :
         {"leMaskAddrReceiverPort", "leFilterAddrReceiverPort", "leMaskCmdReceiverPort", "leFilterCmdReceiverPort"}) {
        EXPECT_EQ(Find<QLineEdit>(name)->text(), "00") << name;
        EXPECT_EQ(Find<QLineEdit>(name)->maxLength(), 2) << name;
    }
    EXPECT_EQ(Find<QLabel>("labMaskAddrReceiverPort")->text(), "Маска адреса (HEX)");
    EXPECT_EQ(Find<QLabel>("labFilterAddrReceiverPort")->text(), "Фильтр адреса (HEX)");
    EXPECT_EQ(Find<QLabel>("labMaskCmdReceiverPort")->text(), "Маска команды (HEX)");
    EXPECT_EQ(Find<QLabel>("labFilterCmdReceiverPort")->text(), "Фильтр команды (HEX)");
    EXPECT_EQ(Find<QPushButton>("btnSetAddrReceiverPort")->text(), "Применить");
    EXPECT_EQ(Find<QPushButton>("btnClearAddrReceiverPort")->text(), "Сбросить");
    EXPECT_EQ(Find<QPushButton>("btnSetCmdReceiverPort")->text(), "Применить");
    EXPECT_EQ(Find<QPushButton>("btnClearCmdReceiverPort")->text(), "Сбросить");
    EXPECT_EQ(Find<QPushButton>("btnEnableReceiverPort")->text(), "Разрешить");
    EXPECT_EQ(Find<QPushButton>("btnDisableReceiverPort")->text(), "Запретить");
    EXPECT_EQ(Find<QLabel>("labColorTransfer")->text(), "Передача");
    EXPECT_EQ(Find<QLabel>("labColorReceiver")->text(), "Приём");
    EXPECT_EQ(PanelColor(Find<QWidget>("shpActionReceiverPort")), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(PanelColor(Find<QWidget>("pnlColorTransfer")), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(PanelColor(Find<QWidget>("pnlColorReceiver")), QColor(0, 0, 0));
    // Without autoFillBackground a plain widget would not paint its palette's Window colour, and
    // the colour checks above would say nothing about what is seen.
    EXPECT_TRUE(Find<QWidget>("pnlColorTransfer")->autoFillBackground());
    EXPECT_EQ(form->GetTransferColor(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(form->GetReceiverColor(), QColor(0, 0, 0));
    EXPECT_EQ(View()->LineCount(), 0u);
    EXPECT_EQ(View()->font().pointSize(), 8);
    EXPECT_EQ(View()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(View()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MonitorForm, SwitchedOnItListsFramesInTheirColoursOffOnlyStaleFrames) {
    Frame(TFrameKind::Sent, {1, 3, 0, 0, 0, 1});
    Frame(TFrameKind::Received, {1, 3, 2, 0, 0});
    Frame(TFrameKind::Stale, {9, 9});
    // With the switch still off, the sent and received frames leave no trace, but the stale one is
    // listed in its own colour.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rx 09 09 "}));
    EXPECT_EQ(View()->LineColor(0), QColor(0xFF, 0, 0xFF));

    Find<QPushButton>("btnEnableReceiverPort")->click();
    EXPECT_EQ(PanelColor(Find<QWidget>("shpActionReceiverPort")), QColor(0, 0xFF, 0));
    Frame(TFrameKind::Sent, {1, 3, 0, 0, 0, 1});
    Frame(TFrameKind::Received, {1, 3, 2, 0, 0});
    Frame(TFrameKind::Unsolicited, {7});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rx 09 09 ", "tx 01 03 00 00 00 01 ", "rx 01 03 02 00 00 ", "rx 07 "}));
    EXPECT_EQ(View()->LineColor(1), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(View()->LineColor(2), QColor(0, 0, 0));
    EXPECT_EQ(View()->LineColor(3), QColor(0xFF, 0, 0));

    Find<QPushButton>("btnDisableReceiverPort")->click();
    EXPECT_EQ(PanelColor(Find<QWidget>("shpActionReceiverPort")), QColor(0xC0, 0xC0, 0xC0));
    Frame(TFrameKind::Sent, {1, 3, 0, 0, 0, 1});
    Frame(TFrameKind::Received, {1, 3, 2, 0, 0});
    // Switching off stops new lines but keeps the old ones: the count stays at the stale line plus
    // the three listed while on.
    EXPECT_EQ(View()->LineCount(), 4u);

    Find<QPushButton>("btnClearMonitorPort")->click();
    EXPECT_EQ(View()->LineCount(), 0u);
}

TEST_F(MonitorForm, AddressAndFunctionFiltersAreSetAndResetWithTheButtons) {
    Find<QPushButton>("btnEnableReceiverPort")->click();
    // With mask FF the whole first byte has to equal the filter, so address 03 passes and 40 does
    // not. The sent frame to 40 is still listed, because these filters apply to reception only.
    Set("leMaskAddrReceiverPort", "leFilterAddrReceiverPort", "FF", "03", "btnSetAddrReceiverPort");
    EXPECT_EQ(form->Monitor().receive.addressMask, 0xFF);
    EXPECT_EQ(form->Monitor().receive.addressFilter, 0x03);
    Frame(TFrameKind::Received, {0x03, 0x03, 0});
    Frame(TFrameKind::Received, {0x40, 0x03, 0});
    Frame(TFrameKind::Sent, {0x40, 0x03, 0});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rx 03 03 00 ", "tx 40 03 00 "}));

    Set("leMaskCmdReceiverPort", "leFilterCmdReceiverPort", "ff", "10", "btnSetCmdReceiverPort");
    EXPECT_EQ(form->Monitor().receive.functionMask, 0xFF);
    EXPECT_EQ(form->Monitor().receive.functionFilter, 0x10);
    // The address filter is still in force, so both frames pass it and only the second byte
    // decides: 03 is dropped, 10 is listed as the third line.
    Frame(TFrameKind::Received, {0x03, 0x03, 0});
    Frame(TFrameKind::Received, {0x03, 0x10, 0});
    EXPECT_EQ(View()->LineCount(), 3u);
    EXPECT_EQ(Lines().back(), "rx 03 10 00 ");

    Find<QPushButton>("btnClearAddrReceiverPort")->click();
    Find<QPushButton>("btnClearCmdReceiverPort")->click();
    EXPECT_EQ(Find<QLineEdit>("leMaskAddrReceiverPort")->text(), "00");
    EXPECT_EQ(Find<QLineEdit>("leFilterCmdReceiverPort")->text(), "00");
    const TMonitorFilter& r = form->Monitor().receive;
    // The OR of the four values is zero only if each of them is zero.
    EXPECT_EQ(r.addressMask | r.addressFilter | r.functionMask | r.functionFilter, 0);
    // Address 40 and function 04 would each have been rejected before, so this line appears only
    // if both resets took effect.
    Frame(TFrameKind::Received, {0x40, 0x04, 0});
    EXPECT_EQ(View()->LineCount(), 4u);
}

TEST_F(MonitorForm, EmptyMaskOrFilterIsRefusedWithAMessage) {
    // A valid pair goes in first, so that the refused attempt after it can be seen to leave F0 and
    // 40 untouched.
    Set("leMaskAddrReceiverPort", "leFilterAddrReceiverPort", "F0", "40", "btnSetAddrReceiverPort");
    Set("leMaskAddrReceiverPort", "leFilterAddrReceiverPort", "", "03", "btnSetAddrReceiverPort");
    Set("leMaskCmdReceiverPort", "leFilterCmdReceiverPort", "FF", "", "btnSetCmdReceiverPort");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::make_pair(QString("Маска не определена"), QString("Сообщение")));
    EXPECT_EQ(messages[1], std::make_pair(QString("Фильтр не определён"), QString("Сообщение")));
    EXPECT_EQ(form->Monitor().receive.addressMask, 0xF0);
    EXPECT_EQ(form->Monitor().receive.addressFilter, 0x40);
    // The mask FF was valid, but the empty filter refuses the pair as a whole, so not even the
    // mask is stored.
    EXPECT_EQ(form->Monitor().receive.functionMask, 0);
}

TEST_F(MonitorForm, HexEditsTakeOnlyHexDigitsInUpperCase) {
    auto* edit = Find<QLineEdit>("leFilterAddrReceiverPort");
    // The field starts as "00", already at its two-character limit, so typing would add nothing
    // without this.
    edit->clear();
    Type(edit, "g1z");
    EXPECT_EQ(edit->text(), "1");
    Type(edit, "b");
    EXPECT_EQ(edit->text(), "1B");
    Type(edit, "\b\b");
    EXPECT_EQ(edit->text(), "");
    Type(edit, "eF7");
    EXPECT_EQ(edit->text(), "EF") << "two characters at most";

    EXPECT_EQ(MonitorHexKey('a'), QChar('A'));
    EXPECT_EQ(MonitorHexKey('F'), QChar('F'));
    EXPECT_EQ(MonitorHexKey('9'), QChar('9'));
    EXPECT_EQ(MonitorHexKey('\b'), QChar('\b'));
    EXPECT_TRUE(MonitorHexKey('g').isNull());
    EXPECT_TRUE(MonitorHexKey(' ').isNull());
    // U+0430 looks just like the Latin a but is not a hex digit, so the check has to go by
    // character code and not by letter class.
    EXPECT_TRUE(MonitorHexKey(QChar(0x0430)).isNull()) << "Cyrillic a";
}

TEST_F(MonitorForm, ColourPanelsOpenTheColourChoiceAndColourLaterLines) {
    std::optional<QColor> answer = QColor(0, 0, 0xFF);
    QColor offered;
    // The chooser stands in for the colour dialog. It captures by reference, so changing answer
    // later changes what the next click gets.
    form->chooseColor = [&](const QColor& current) {
        offered = current;
        return answer;
    };
    auto click = [](QWidget* w) {
        // Only a press is sent, with no release, so the panels have to react to the press itself.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    };
    Find<QPushButton>("btnEnableReceiverPort")->click();
    Frame(TFrameKind::Sent, {1});
    click(Find<QWidget>("pnlColorTransfer"));
    EXPECT_EQ(offered, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(form->GetTransferColor(), QColor(0, 0, 0xFF));
    EXPECT_EQ(PanelColor(Find<QWidget>("pnlColorTransfer")), QColor(0, 0, 0xFF));
    Frame(TFrameKind::Sent, {2});
    EXPECT_EQ(View()->LineColor(0), QColor(0x80, 0x80, 0x80)) << "an earlier line keeps its colour";
    EXPECT_EQ(View()->LineColor(1), QColor(0, 0, 0xFF));

    answer = std::nullopt;   // the dialog cancelled
    click(Find<QWidget>("pnlColorReceiver"));
    // The offered colour proves that the chooser was really asked, so the unchanged colour below
    // comes from the cancel and not from a missed click.
    EXPECT_EQ(offered, QColor(0, 0, 0));
    EXPECT_EQ(form->GetReceiverColor(), QColor(0, 0, 0));
    form->SetReceiverColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(PanelColor(Find<QWidget>("pnlColorReceiver")), QColor(0x12, 0x34, 0x56));
    Frame(TFrameKind::Received, {3});
    EXPECT_EQ(View()->LineColor(2), QColor(0x12, 0x34, 0x56));
}

TEST_F(MonitorForm, TheViewKeepsTheNewestLinesInSightAndFollowsDroppedLines) {
    form->show();
    Find<QPushButton>("btnEnableReceiverPort")->click();
    for (int i = 0; i < 300; ++i) Frame(TFrameKind::Sent, {uint8_t(i), uint8_t(i >> 8)});
    TMonitorLineView* view = View();
    EXPECT_EQ(view->FirstVisibleLine(), view->verticalScrollBar()->maximum());
    // With a maximum of zero the equality above would hold even for a view that never scrolls.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    // Select all and copy.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(view, &selectAll);
    // 300 lines are joined by 299 line breaks, with none after the last.
    EXPECT_EQ(view->SelectedText().count('\n'), 299);
}

TEST_F(MonitorForm, TheOldestLinesGoBeyond200000) {
    Find<QPushButton>("btnEnableReceiverPort")->click();
    // Each frame spells its own index in three bytes. Indices run from 0 to 200002, so three lines
    // over the limit push out 0, 1 and 2: the first line left is 00 00 03 and the last is 200002,
    // or 03 0D 42.
    for (int i = 0; i < 200003; ++i) Frame(TFrameKind::Sent, {uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
    EXPECT_EQ(View()->LineCount(), 200000u);
    EXPECT_EQ(Lines().front(), "tx 00 00 03 ");
    EXPECT_EQ(Lines().back(), "tx 03 0D 42 ");
}

TEST_F(MonitorForm, PanelLayoutFollowsTheWindowSize) {
    form->show();
    form->resize(900, 700);
    // Resizing a shown window may leave events queued, so they are processed before any geometry
    // is read.
    QApplication::processEvents();
    const QWidget* panel = Find<QWidget>("pnlMonitorPort");
    ASSERT_EQ(panel->size(), QSize(900, 700));
    const QWidget* group = Find<QWidget>("gbMonitorReceiverPort");
    // The 22 is made of 8 left of the view, 8 between view and group, and 6 right of the group;
    // the 16 is 8 above and 8 below.
    EXPECT_EQ(View()->geometry(), QRect(8, 8, 900 - group->width() - 22, 700 - 16));
    EXPECT_EQ(group->x() + group->width(), 900 - 6);
    EXPECT_EQ(Find<QWidget>("gbMonitorColor")->x() + Find<QWidget>("gbMonitorColor")->width(), 900 - 6);
    const QWidget* clear = Find<QWidget>("btnClearMonitorPort");
    // QRect::right() and bottom() give the last pixel inside, one less than position plus size,
    // hence the + 1.
    EXPECT_EQ(clear->geometry().right() + 1, 900 - 6);
    EXPECT_EQ(clear->geometry().bottom() + 1, 700 - 8);
    form->resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(636, 570)) << "never smaller";
}

TEST(MonitorFormOnLine, ListsThePortThreadsFramesWhenAttached) {
    devsim::PtyLine line;
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);
    const TRegisterBlockDef def{kBlockRead, kBlockCyclic, 0x0000, 2, 2, 2};
    auto dev = std::make_shared<devsim::SimDevice>(0x03);
    dev->AddBlocks(&def, 1);
    dev->SetRegisters(0, {0xABCD, 0x0102});
    dev->SetTurnaround(300us);
    line.AddDevice(dev);
    line.Start();
    // The window is declared outside the block that holds the link, so the link is destroyed first
    // and its client never outlives the form it was attached to.
    TFormMonitorPort form;
    {
        TLink link{kSlotCount};
        link.portSettings = {1, 115200, 8, 0, 0, 5000, 60000};
        {
            // The inner scope releases the register map lock before the port thread is started.
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(RegisterMapCreate(link.deviceTable.maps[0], kKindCharger, 0x03, &def, 1, false));
            RegisterMapSetEnabled(link.deviceTable.maps[0].get(), true);
        }
        MonitorPortAttach(link.client, form);
        form.findChild<QPushButton*>("btnEnableReceiverPort")->click();
        ASSERT_TRUE(link.portThread.Start(link.portSettings));
        // Four lines are two exchanges of request and reply; the wait gives up after five seconds.
        ASSERT_TRUE(test::WaitUntil([&] { return form.Lines().Count() >= 4; }, 5s));
        // The thread is stopped before the lines are read, so the list no longer changes under the
        // checks.
        ASSERT_TRUE(link.portThread.StopAndWait());
    }
    ::unsetenv("KELVORA_PORTS");
    const QString tx = form.Lines().Line(0).text;
    const QString rx = form.Lines().Line(1).text;
    EXPECT_TRUE(tx.startsWith("tx ")) << tx.toStdString();
    // The request reads two registers from address 0 of device 3, with the CRC behind it. The
    // added space is there because each listed byte is followed by one.
    EXPECT_EQ(tx.mid(17).toStdString(), test::Hex(test::WithCrc(test::Bytes({3, 3, 0, 0, 0, 2}))) + " ");
    // Seven bytes at three characters each make 21, which leaves the reply's CRC out. The 04
    // counts the data bytes, and AB CD 01 02 are the two registers set above, high byte first.
    EXPECT_EQ(rx.mid(17, 21), "03 03 04 AB CD 01 02 ");
    EXPECT_EQ(form.Lines().Line(0).color, kColorGray);
    EXPECT_EQ(form.Lines().Line(1).color, kColorBlack);
}

}  // namespace
}  // namespace kelvora
