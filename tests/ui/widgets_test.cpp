// Shared pieces of the panels: lamp, up-down, numeric edit, link and
// settings-source icons, status bar panels.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/numberedit.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

// ---------------------------------------------------------------------------
// Lamp

TEST(Lamp, ShowsItsBrushAndPenColours) {
    TLamp lamp(QStringLiteral("shInputState1"));
    EXPECT_EQ(lamp.objectName(), "shInputState1");
    EXPECT_EQ(lamp.BrushColor(), QColor(clSilver));
    EXPECT_EQ(lamp.PenColor(), QColor(clSilver));

    lamp.SetColors(QColor(clLime), QColor(clGreen));
    EXPECT_EQ(lamp.BrushColor(), QColor(clLime));
    EXPECT_EQ(lamp.PenColor(), QColor(clGreen));
    // An alarm bit changes the brush only.
    ShowLampBit(lamp, true);
    EXPECT_EQ(lamp.BrushColor(), QColor(clRed));
    EXPECT_EQ(lamp.PenColor(), QColor(clGreen));
    ShowLampBit(lamp, false);
    EXPECT_EQ(lamp.BrushColor(), QColor(clLime));
    InitLamp(lamp);
    EXPECT_EQ(lamp.BrushColor(), QColor(clSilver));
    EXPECT_EQ(lamp.PenColor(), QColor(clSilver));

    // Drawn: a disc of the brush colour, the corners untouched.
    lamp.SetColors(QColor(clRed), QColor(clMaroon));
    lamp.resize(16, 16);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    lamp.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(8, 8), QColor(clRed));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// ---------------------------------------------------------------------------
// Up-down

TEST(UpDown, ReportsTheClickAfterTheMoveAndStopsAtItsRange) {
    TUpDown ud(QStringLiteral("udSettingsBattCapacity"));
    ud.SetRange(10, 45);
    ud.SetIncrement(10);
    ud.SetPosition(20);
    std::vector<std::pair<TUpDownButton, int32_t>> seen;
    QObject::connect(&ud, &TUpDown::Click, [&](TUpDownButton b) { seen.push_back({b, ud.Position()}); });

    // The arrows themselves.
    auto* up = ud.findChild<QToolButton*>(QStringLiteral("udSettingsBattCapacityUp"));
    auto* down = ud.findChild<QToolButton*>(QStringLiteral("udSettingsBattCapacityDown"));
    ASSERT_TRUE(up && down);
    up->click();
    up->click();
    up->click();  // past the maximum: stops there
    up->click();  // at the end of the range: stays
    down->click();
    ud.ClickButton(TUpDownButton::Prev);
    ud.ClickButton(TUpDownButton::Prev);
    ud.ClickButton(TUpDownButton::Prev);
    using B = TUpDownButton;
    EXPECT_EQ(seen, (std::vector<std::pair<TUpDownButton, int32_t>>{
                        {B::Next, 30}, {B::Next, 40}, {B::Next, 45}, {B::Next, 45},
                        {B::Prev, 35}, {B::Prev, 25}, {B::Prev, 15}, {B::Prev, 10}}));

    // Position and range are kept consistent.
    ud.SetPosition(1000);
    EXPECT_EQ(ud.Position(), 45);
    ud.SetRange(0, 30);
    EXPECT_EQ(ud.Position(), 30);
    // An increment of 0 (a relay case without a criterion) moves nothing.
    ud.SetRange(0, 0);
    ud.SetIncrement(0);
    ud.ClickButton(TUpDownButton::Next);
    EXPECT_EQ(ud.Position(), 0);
    // Extreme ranges and increments never overflow.
    ud.SetRange(INT32_MIN, INT32_MAX);
    ud.SetIncrement(INT32_MAX);
    ud.SetPosition(INT32_MAX - 1);
    ud.ClickButton(TUpDownButton::Next);
    EXPECT_EQ(ud.Position(), INT32_MAX);
    ud.SetPosition(INT32_MIN + 1);
    ud.ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(ud.Position(), INT32_MIN);
}

// ---------------------------------------------------------------------------
// Numeric edit

void Key(QWidget* w, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        int key = Qt::Key_A;
        if (c.isDigit()) key = Qt::Key_0 + c.digitValue();
        if (c == u',') key = Qt::Key_Comma;
        if (c == u'.') key = Qt::Key_Period;
        if (c == u'-') key = Qt::Key_Minus;
        if (c == u'+') key = Qt::Key_Plus;
        Key(w, key, QString(c));
    }
}

class NumberEditTest : public ::testing::Test {
protected:
    NumberEditTest() : edit(QStringLiteral("eSettingsStageCurr")), ud(QStringLiteral("udSettingsStageCurr")) {
        ud.SetRange(100, 10000);
        ud.SetIncrement(100);
        ud.SetPosition(500);
        edit.SetUpDown(&ud);
        edit.SetDecimals(2);
        edit.ShowValueText(QStringLiteral("5,00"));
        edit.SetMessageHandler([this](const QString& text, const QString& caption) {
            messages << caption + QStringLiteral(": ") + text;
        });
        QObject::connect(&edit, &TNumberEdit::ValueEntered, [this](int32_t v) { entered.push_back(v); });
        QObject::connect(&edit, &TNumberEdit::EntryRefused, [this] { ++refused; });
    }
    void Retype(const QString& text) {
        edit.selectAll();
        Key(&edit, Qt::Key_Backspace);
        Type(&edit, text);
    }

    TNumberEdit edit;
    TUpDown ud;
    QStringList messages;
    std::vector<int32_t> entered;
    int refused = 0;
};

TEST_F(NumberEditTest, TakesTheTypedValueOnEnterOnly) {
    Retype(QStringLiteral("12,5x"));  // the letter is dropped as it is typed
    EXPECT_EQ(edit.text(), "12,5");
    EXPECT_TRUE(entered.empty());
    EXPECT_EQ(ud.Position(), 500);
    Key(&edit, Qt::Key_Return);
    // Scaled by the decimals, cut to the up-down's increment.
    EXPECT_EQ(entered, std::vector<int32_t>{1200});
    EXPECT_EQ(ud.Position(), 1200);
    EXPECT_EQ(edit.Limits().value, 1200);

    // A point works too, and the keypad's Enter; clamped to the up-down's maximum.
    Retype(QStringLiteral("700.56"));
    Key(&edit, Qt::Key_Enter);
    EXPECT_EQ(entered, (std::vector<int32_t>{1200, 10000}));
    EXPECT_EQ(ud.Position(), 10000);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(refused, 0);
}

TEST_F(NumberEditTest, ARefusedEntryShowsTheStoredValueAgain) {
    // Deleted text: "Нет данных".
    Retype(QString());
    EXPECT_EQ(edit.text(), "");
    Key(&edit, Qt::Key_Return);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Сообщение: Нет данных")});
    EXPECT_EQ(edit.text(), "5,00");
    EXPECT_EQ(refused, 1);

    // Malformed text (pasted) is refused without a message; the old value stays.
    edit.setText(QStringLiteral("1,2,3"));
    Key(&edit, Qt::Key_Return);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(edit.text(), "5,00");
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(entered.empty());
    EXPECT_EQ(ud.Position(), 500);
}

TEST_F(NumberEditTest, FiltersKeysByTheDecimals) {
    edit.SetDecimals(0);
    Retype(QStringLiteral("-1,2.3a+"));
    EXPECT_EQ(edit.text(), "-123+");
    // Without an up-down the edit's own range holds.
    TNumberEdit serial(QStringLiteral("eSettings2SerialNumber"));
    serial.SetParseOnEnter(false);
    int enters = 0;
    QObject::connect(&serial, &TNumberEdit::EnterPressed, [&] { ++enters; });
    QObject::connect(&serial, &TNumberEdit::ValueEntered, [&](int32_t) { ADD_FAILURE(); });
    Type(&serial, QStringLiteral("12345678.9"));
    EXPECT_EQ(serial.text(), "123456789");
    Key(&serial, Qt::Key_Return);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(serial.text(), "123456789");

    TNumberEdit plain(QStringLiteral("eSettingsRs485Addr"));
    plain.SetRange(1, 247, 1);
    std::vector<int32_t> got;
    QObject::connect(&plain, &TNumberEdit::ValueEntered, [&](int32_t v) { got.push_back(v); });
    Type(&plain, QStringLiteral("300"));
    Key(&plain, Qt::Key_Return);
    EXPECT_EQ(got, std::vector<int32_t>{247});
}

// ---------------------------------------------------------------------------
// Link and settings-source icons

class IconTest : public ::testing::Test {
protected:
    TPictureLoader Loader() {
        return [this](const QString& name) {
            asked << name;
            if (name == missing) return QPixmap();
            QPixmap p(24, 24);
            p.fill(Qt::gray);
            return p;
        };
    }
    QStringList asked;
    QString missing;
};

TEST_F(IconTest, LinkIconFollowsTheLink) {
    TLinkIcon icon(QStringLiteral("imgDevicePgModbus"), Loader());
    EXPECT_EQ(icon.objectName(), "imgDevicePgModbus");
    EXPECT_EQ(icon.PictureName(), "");
    icon.ShowLinkIdle();
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREY");
    EXPECT_FALSE(icon.pixmap().isNull());
    // No change of availability with the reply: the icon stays.
    icon.ShowLinkState(0, false);
    icon.ShowLinkState(0x02, true);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREY");
    icon.ShowLinkState(1, false);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREEN");
    icon.ShowLinkState(1, true);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_RED");
    icon.ShowLinkIdle();
    icon.ShowLinkLost();
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_RED");
    EXPECT_EQ(asked, (QStringList{"24_24_MODBUS_GREY", "24_24_MODBUS_GREEN", "24_24_MODBUS_RED",
                                  "24_24_MODBUS_GREY", "24_24_MODBUS_RED"}));

    // A picture the library lacks leaves the icon as it was.
    missing = QStringLiteral("24_24_MODBUS_GREEN");
    icon.ShowLinkState(1, false);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_RED");
    // Without a loader nothing is shown at all.
    TLinkIcon bare(QStringLiteral("imgDevicePgModbus"), TPictureLoader());
    bare.ShowLinkIdle();
    EXPECT_EQ(bare.PictureName(), "");
}

// While the loader holds the slot the icon is grey; the first read after
// shows the link whether or not the availability changed with it, and from
// then on only a change does.
TEST_F(IconTest, LinkIconAfterTheLoaderHeldTheSlotShowsTheNextRead) {
    TLinkIcon icon(QStringLiteral("imgDevicePgModbus"), Loader());
    icon.ShowLinkIdle();
    icon.ShowLinkState(1, false);
    icon.ShowLinkHeld();
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREY");
    // Each loader step says so again: the picture is taken once.
    asked.clear();
    icon.ShowLinkHeld();
    icon.ShowLinkHeld();
    EXPECT_EQ(asked, QStringList{});
    icon.ShowLinkState(0, false);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREEN");
    icon.ShowLinkState(0, true);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREEN");
    icon.ShowLinkHeld();
    icon.ShowLinkState(0, true);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_RED");
    // The port closed while the slot was held: idle, and only a change shows.
    icon.ShowLinkHeld();
    icon.ShowLinkIdle();
    icon.ShowLinkState(0, false);
    EXPECT_EQ(icon.PictureName(), "24_24_MODBUS_GREY");
}

TEST_F(IconTest, SettingsSourceIconShowsWhereTheSettingsCameFrom) {
    TSettingsSourceIcon icon(QStringLiteral("imgStatusSettings"), Loader());
    icon.ShowSource(0);
    EXPECT_EQ(icon.PictureName(), "24_24_RADIATION");
    icon.ShowSource(1);
    EXPECT_EQ(icon.PictureName(), "24_24_NEW_3");
    icon.ShowFromDevice();
    EXPECT_EQ(icon.PictureName(), "24_24_RADIATION");
    icon.ShowFromFile();
    EXPECT_EQ(icon.PictureName(), "24_24_NEW_3");
}

// ---------------------------------------------------------------------------
// Status bar

TEST(PanelStatusBar, HoldsTextsInNamedPanels) {
    TPanelStatusBar bar(QStringLiteral("sbChrgNet"), 5, 100);
    EXPECT_EQ(bar.objectName(), "sbChrgNet");
    ASSERT_EQ(bar.PanelCount(), 5);
    bar.SetPanelText(4, QStringLiteral("Команда Включение заряда Выполнена"));
    bar.SetPanelText(5, QStringLiteral("lost"));
    bar.SetPanelText(-1, QStringLiteral("lost"));
    EXPECT_EQ(bar.PanelText(4), "Команда Включение заряда Выполнена");
    EXPECT_EQ(bar.PanelText(0), "");
    EXPECT_EQ(bar.PanelText(5), "");
    auto* p4 = bar.findChild<QLabel*>(QStringLiteral("sbChrgNetPanel4"));
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(p4->text(), "Команда Включение заряда Выполнена");
    EXPECT_EQ(bar.Panel(0)->width(), 100);

    TPanelStatusBar none(QStringLiteral("sbDcacBox"), 0, 100);
    EXPECT_EQ(none.PanelCount(), 0);
    EXPECT_EQ(none.PanelText(0), "");
}

}  // namespace
}  // namespace kelvora
