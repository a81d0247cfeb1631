// The charger panel's frame: pages, register table, link icon, service view,
// layout.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "chrgnetfixture.h"
#include "link/registercodec.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"
#include "ui/registertable.h"
#include "ui/statuspanels.h"

namespace kelvora {
namespace {

using test::ChrgNetPanel;

// The device's command confirmations show whole in the fifth status panel
// of the panel as it opens in normal use: the longest command with each of
// the longer statuses.
TEST_F(ChrgNetPanel, CommandConfirmationsShowWholeInTheStatusBar) {
    // The widths are only meaningful once the form is shown and its pending layout events have
    // run.
    form->show();
    QApplication::processEvents();
    auto* sb = Find<TPanelStatusBar>("sbChrgNet");
    // The null check and the count come first because the fifth panel is dereferenced right below.
    ASSERT_TRUE(sb && sb->PanelCount() == 5);
    QLabel* panel = sb->Panel(4);
    const QFontMetrics fm(panel->font());
    for (const char* text : {"Команда Выключение заряда Выполнена",
                             "Команда Очистить уровень заряда пользователь Выполнена",
                             "Команда Очистить уровень заряда пользователь Не поддерживается",
                             "Команда Очистить уровень заряда пользователь Нет подтверждения",
                             "Команда Очистить все настройки Не поддерживается"}) {
        // Setting the text may change the layout, so events run again before anything is measured;
        // otherwise the widths could belong to the previous text.
        sb->SetPanelText(4, QString::fromUtf8(text));
        QApplication::processEvents();
        // A QLabel's margin lies inside its contents rectangle, so it is taken off on both sides
        // to get the room left for the text.
        const int room = panel->contentsRect().width() - 2 * panel->margin();
        EXPECT_LE(fm.horizontalAdvance(QString::fromUtf8(text)), room) << text;
        // A panel wide enough for its text could still be cut off, so it must also end within the
        // bar, and the bar within the form.
        EXPECT_LE(panel->geometry().right(), sb->width()) << text;
        EXPECT_LE(sb->width(), form->width()) << text;
    }
    form->hide();
}

TEST_F(ChrgNetPanel, CreatedForNormalUse) {
    EXPECT_EQ(form->windowTitle(), "Феррант");
    // 668 x 704 at least, wider where its pages need it, within the work
    // area of the 1280x720 test screen.
    EXPECT_GE(form->width(), 668);
    EXPECT_GE(form->height(), 704);
    EXPECT_LE(form->height(), 720);
    // Only the live page and the control panel.
    for (const char* name : {"pnlTable", "pnlSettings", "pnlErrorList", "pnlErrorStatus", "pnlStat"})
        EXPECT_TRUE(Find<QWidget>(name)->isHidden()) << name;
    // isHidden reports the widget's own state, so it works while the form is not on screen.
    // isVisible would be false for everything until all parents are shown.
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isHidden());
    EXPECT_FALSE(Find<QWidget>("pnlControlDevice")->isHidden());
    EXPECT_TRUE(Find<QToolButton>("tbtnDeviceGeneral")->isChecked());
    // Service controls hidden, the settings buttons disabled.
    for (const char* name : {"tbtnTable", "tbtnDeviceErrorList", "tbtnSettingsCompare", "tbtnSettingsDefault"})
        EXPECT_TRUE(Find<QWidget>(name)->isHidden()) << name;
    // Hidden and disabled are separate states: the compare and default buttons are both, while the
    // others are visible but cannot be pressed until the settings page opens.
    for (const char* name : {"tbtnSettingsOpen", "tbtnSettingsSave", "tbtnSettingsCompare", "tbtnSettingsReceive",
                             "tbtnSettingsSend", "tbtnSettingsDefault", "tbtnSettingsUndo"})
        EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(Find<QToolButton>("tbtnDeviceGeneral")->toolTip(), "Рабочий режим");
    EXPECT_EQ(Find<QToolButton>("tbtnAboutDevice")->toolTip(), "Об устройстве");
    EXPECT_EQ(Find<QToolButton>("tbtnSettingsUndo")->toolTip(), "Отмена");
    // Status bar: five panels.
    auto* sb = Find<TPanelStatusBar>("sbChrgNet");
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->PanelCount(), 5);
    // Table page labels and edits.
    EXPECT_EQ(Find<QLabel>("labAction")->text(), "Неизвестно");
    EXPECT_EQ(Find<QLabel>("labErr_11")->text(), "Нет ошибки");
    for (const char* name : {"eStatusDev0", "eVersionDev3", "eSNDev2"}) {
        EXPECT_TRUE(Find<QLineEdit>(name)->isReadOnly()) << name;
        EXPECT_TRUE(Find<QLineEdit>(name)->text().isEmpty()) << name;
    }
    // Alarm lines: read-only, both scroll bars.
    auto* re = Find<QPlainTextEdit>("reDeviceErrorStatus");
    // The pointer is asserted before use, because a failed EXPECT would carry on into a null
    // dereference.
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->isReadOnly());
    EXPECT_EQ(re->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(re->font().pointSize(), 9);
    // Link icon grey; the settings page holds no settings yet, so it names
    // no source.
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
}

TEST_F(ChrgNetPanel, PageButtonsShowTheirPageAndEnableTheSettingsButtonsOnlyForSettings) {
    struct TPage {
        const char* button;
        const char* panel;
    };
    // The general page comes last because it is the one shown at the start. Clicked first, it
    // would pass even if its button did nothing.
    const TPage pages[] = {{"tbtnTable", "pnlTable"},           {"tbtnDeviceSettings", "pnlSettings"},
                           {"tbtnDeviceErrorList", "pnlErrorList"}, {"tbtnDeviceErrorStatus", "pnlErrorStatus"},
                           {"tbtnDeviceStat", "pnlStat"},       {"tbtnDeviceGeneral", "pnlGeneral"}};
    const char* panels[] = {"pnlTable", "pnlGeneral", "pnlSettings", "pnlErrorList", "pnlErrorStatus", "pnlStat"};
    for (const TPage& page : pages) {
        Find<QToolButton>(page.button)->click();
        // Exactly one page may be shown after each click. The name is wrapped in std::string so
        // that the text is compared and not the pointers.
        for (const char* p : panels) EXPECT_EQ(Find<QWidget>(p)->isHidden(), std::string(p) != page.panel) << p;
        EXPECT_FALSE(Find<QWidget>("pnlControlDevice")->isHidden());
        EXPECT_TRUE(Find<QToolButton>(page.button)->isChecked());
        // Send and undo stand for the settings buttons. As the settings page is second in the
        // list, the later pages also prove that leaving it disables them again.
        const bool settings = std::string(page.panel) == "pnlSettings";
        EXPECT_EQ(Find<QWidget>("tbtnSettingsSend")->isEnabled(), settings) << page.button;
        EXPECT_EQ(Find<QWidget>("tbtnSettingsUndo")->isEnabled(), settings) << page.button;
    }
}

TEST_F(ChrgNetPanel, OpeningTheSettingsPageTakesTheDevicesSettingsOnlyWhenAvailable) {
    // The read and edit images get different values, 7 and 1, so a copy can be told from an image
    // left alone.
    data.readSettings.fill(7);
    data.readLink = {5, 1, 0x0102};
    data.editSettings.fill(1);
    state.logging.active.mask = 0x03;
    state.logging.active.limit = 4000;

    // Without a device the page still opens, but one message appears and nothing is copied: the
    // edit images keep 1 and 0 although the read images hold 7 and 5.
    FerrantSetUnavailable(data);
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_FALSE(Find<QWidget>("pnlSettings")->isHidden()) << "the page is shown";
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    EXPECT_EQ(asked[0].caption, "Сообщение");
    EXPECT_EQ(data.editSettings[0], 1) << "the edit images stay";
    EXPECT_EQ(data.editLink[0], 0);

    MakeAvailable();
    // The copy belongs to opening the page, so the test goes to another page first and then opens
    // the settings again.
    Find<QToolButton>("tbtnDeviceGeneral")->click();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    // The count is still the one message from the first attempt, so the second opening raised
    // none.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(data.editSettings, data.readSettings);
    EXPECT_EQ(data.editLink, data.readLink);
    // The logging choice takes the same path as the registers: the active mask and limit become
    // the edited ones.
    EXPECT_EQ(state.logging.edited.mask, 0x03u);
    EXPECT_EQ(state.logging.edited.limit, 4000u);
    // The source is recorded as soon as the copy is made, apart from what the icon shows.
    EXPECT_EQ(form->SettingsState().Source(), TSettingsSource::Device);
    // Nothing of the device arrived whole yet: the page claims no source.
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
}

TEST_F(ChrgNetPanel, RegisterTableShowsTheRegistersOfEachReplyInItsRows) {
    auto* grid = Find<TRegisterTableView>("sgTable");
    ASSERT_TRUE(grid);
    QAbstractItemModel* model = grid->model();
    // The header is a grid row but not a model row, so the model has one row less and grid row r
    // is model row r - 1. The text helper below does this shift, and the row numbers in this test
    // are grid rows.
    ASSERT_EQ(model->rowCount() + 1, kChrgNetTableRows) << "row 0 is the header";
    ASSERT_EQ(model->columnCount(), kChrgNetTableColumns);
    const char* headers[] = {"Наименование", "Мастер", "Устройство 0 (0x40)", "Устройство 1 (0x41)",
                             "Устройство 2 (0x42)", "Устройство 3 (0x43)"};
    for (int c = 0; c < kChrgNetTableColumns; ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString().toStdString(), headers[c]);
    // Captions in block order; the separator rows stay empty.
    const auto& captions = FerrantRegisterCaptions();
    auto text = [&](int gridRow, int column) { return model->index(gridRow - 1, column).data().toString(); };
    EXPECT_EQ(text(1, 0), captions[0]);
    EXPECT_EQ(text(17, 0), "");
    // The grid row is the caption index plus one for the header plus one for each separator before
    // the block: 16 + 1 + 1 = 18, 80 + 1 + 2 = 83 and 402 + 1 + 5 = 408. A change in a block's
    // length moves all the rows behind it.
    EXPECT_EQ(text(18, 0), captions[16]);
    EXPECT_EQ(text(83, 0), captions[80]);
    EXPECT_EQ(text(408, 0), captions[402]);

    // A reply of 0x0628 and 0x0629 (a signed 32-bit pair): row 58 empty, row 59 the value.
    TDeviceRegisterMap& m = *map;
    const int32_t current = -1234;
    // The value fills two 16-bit words of the image, starting at offset 0x28 for register 0x0628.
    // Copying the bytes keeps the sign across both words; -1234 is shown with two decimals and a
    // decimal comma.
    std::memcpy(&data.readMeasure[0x28], &current, sizeof current);
    // The exchange tells which registers the reply held, and ShowTable fills the rows of those
    // only. It must be set before the call.
    m.exchange.firstRegister = 0x0628;
    m.exchange.registerCount = 2;
    form->ShowTable(kFerrantMeasure, false, m);
    EXPECT_EQ(text(58, 2), "");
    EXPECT_EQ(text(59, 2), "-12,34");
    EXPECT_EQ(text(57, 2), "") << "registers outside the reply are left alone";

    // Each block into its own rows; the written echo into column 1. Register
    // 1 of each block holds 100 + block: a plain u16 in blocks 0 to 4, the
    // upper half of the u32 pair 0x3000/0x3001 in block 5.
    struct TCase {
        uint16_t block;
        int row;
        bool written;
        const char* text;
    };
    // The row is that of the block's first register, and the check reads the one below it:
    // settings start at 83, so register 1 is in row 84. Read values belong in column 2, written
    // ones in column 1.
    const TCase cases[] = {{kFerrantIdentity, 1, false, "100"}, {kFerrantSettings, 83, false, "102"},
                           {kFerrantControl, 340, false, "103"}, {kFerrantLink, 373, false, "104"},
                           {kFerrantParams, 377, false, "6881287"},  // 105 * 65536 + 7
                           {kFerrantIdentity, 1, true, "100"},   {kFerrantSettings, 83, true, "102"},
                           {kFerrantControl, 340, true, "103"},  {kFerrantLink, 373, true, "104"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.row);
        // The image must be the one the flag selects, since ShowTable takes its values from there
        // and the exchange carries only the range.
        uint16_t* image = c.written ? FerrantWrittenEcho(data, c.block) : FerrantReadImage(data, c.block);
        ASSERT_TRUE(image);
        image[0] = 7;
        image[1] = uint16_t(100 + c.block);
        m.exchange.firstRegister = uint32_t(kFerrantBlocks[c.block].firstRegister + 1);
        // The reply covers a single register, yet the parameter case expects the whole pair. Its
        // lower half, 7, therefore has to come from the image and not from the reply.
        m.exchange.registerCount = 1;
        form->ShowTable(c.block, c.written, m);
        EXPECT_EQ(text(c.row + 1, c.written ? 1 : 2), c.text);
    }
}

TEST_F(ChrgNetPanel, RowMarksLimeWinsAndADoubleClickClearsThem) {
    form->show();
    form->tbtnTableClick();
    auto* grid = Find<TRegisterTableView>("sgTable");
    // The cell's rectangle comes from the laid-out view, so the page must be open and its events
    // processed before the position is taken.
    QApplication::processEvents();
    const QRect cell = grid->visualRect(grid->model()->index(4, 1));
    ASSERT_TRUE(cell.isValid());
    // An item view receives its mouse events through the viewport, so the event goes there, with
    // the local position in viewport coordinates.
    auto press = [&](Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
        QMouseEvent e(type, QPointF(cell.center()), grid->viewport()->mapToGlobal(QPointF(cell.center())), button,
                      button, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &e);
    };
    press(Qt::RightButton);
    press(Qt::LeftButton);
    // Both marks are kept side by side as bits of one value. Only the background has to choose
    // between them, and the row shows lime.
    EXPECT_EQ(grid->RowMark(4), kRowMarkYellow | kRowMarkLime);
    EXPECT_EQ(grid->RowBackground(4), QColor(clLime));
    press(Qt::LeftButton, QEvent::MouseButtonDblClick);
    // The mask limits the check to the two mouse marks, so other bits in the value do not matter.
    EXPECT_EQ(grid->RowMark(4) & (kRowMarkYellow | kRowMarkLime), 0);
}

TEST_F(ChrgNetPanel, TablePageLayoutFollowsThePanelWidth) {
    form->show();
    form->tbtnTableClick();
    auto* panel = Find<QWidget>("pnlTable");
    auto* grid = Find<TRegisterTableView>("sgTable");
    struct TCase {
        int width, w, column0;
    };
    // (400 - 293) / 5 = 21; a wide panel stops at 250.
    const TCase cases[] = {{400, 21, 252}, {668, 75, 250}, {2000, 250, 707}};
    // The width w is (width - 293) / 5 in whole numbers, at most 250: 668 gives 75, and 2000 would
    // give 341 but is held at 250. Below that limit the first column is 250 plus the remainder of
    // the division, which is why 400 gives 252. Above it, the first column takes all the extra
    // width.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.width);
        panel->resize(c.width, 500);
        QApplication::processEvents();
        // The formula ties the first column to the others, and the number after it guards against
        // both sides drifting together.
        EXPECT_EQ(grid->columnWidth(0), c.width - 5 * c.w - 43);
        EXPECT_EQ(grid->columnWidth(0), c.column0);
        for (int col = 1; col < kChrgNetTableColumns; ++col) EXPECT_EQ(grid->columnWidth(col), c.w);
        EXPECT_EQ(grid->width(), c.width - 16);
        EXPECT_EQ(grid->height(), 500 - 188);
        auto* e0 = Find<QLineEdit>("eStatusDev0");
        auto* e3 = Find<QLineEdit>("eSNDev3");
        EXPECT_EQ(e0->width(), c.w);
        // The four edits stand one pixel apart and end 30 pixels before the panel's right edge at
        // any width. For 668 the first starts at 668 - 300 - 33 = 335 and the last at 335 + 3 * 76
        // = 563, ending at 638.
        EXPECT_EQ(e0->x(), c.width - 4 * c.w - 33);
        EXPECT_EQ(e3->x(), c.width - 4 * c.w - 33 + 3 * (c.w + 1));
        EXPECT_EQ(Find<QLabel>("labErr_10")->y() - Find<QLabel>("labErr_01")->y(), 22);
        // The error labels hang below the grid, so they move with its height instead of having a
        // fixed position.
        EXPECT_EQ(Find<QLabel>("labErr_00")->y(), grid->y() + grid->height() + 5);
    }
}

TEST_F(ChrgNetPanel, LinkIconFollowsTheAvailability) {
    auto* icon = Find<TLinkIcon>("imgDevicePgModbus");
    MakeAvailable();
    // The change mark is set by hand so that the next line shows it being consumed: the call sets
    // the unavailable flag, draws the icon and clears the mark.
    state.linkChanged = 1;
    form->SetDeviceUnavailable();
    EXPECT_TRUE(data.flags & kDataUnavailable);
    EXPECT_EQ(state.linkChanged, 0);
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_RED");

    // No change of the availability: the icon stays.
    MakeAvailable();
    // The device is available again, but without the change mark the icon is not redrawn and stays
    // red. Only the mark set below lets the green picture through.
    form->ShowLinkState();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_RED");
    state.linkChanged = 1;
    form->ShowLinkState();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREEN");
    // Here the test does not touch the mark, so the loss of the device has to reach the icon
    // through this call alone.
    FerrantSetUnavailable(data);
    form->ShowLinkState();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_RED");
}

TEST_F(ChrgNetPanel, ServiceViewShowsTheServiceControls) {
    EXPECT_FALSE(form->ServiceView());
    form->ShowServiceView();
    EXPECT_TRUE(form->ServiceView());
    for (const char* name : {"tbtnTable", "tbtnDeviceErrorList", "tbtnSettingsCompare", "tbtnSettingsDefault"})
        EXPECT_FALSE(Find<QWidget>(name)->isHidden()) << name;
}

TEST_F(ChrgNetPanel, AboutDeviceRefusedWhileUnavailable) {
    int shown = 0;
    // The replacement counts the dialogs instead of running them, since a real modal dialog would
    // block the test waiting for a user.
    form->showModal = [&](QDialog&) { return ++shown; };
    FerrantSetUnavailable(data);
    Find<QToolButton>("tbtnAboutDevice")->click();
    // A refusal is one message and no dialog. Once the device is available the dialog opens and
    // the message count stays at one.
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    EXPECT_EQ(shown, 0);
    MakeAvailable();
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(asked.size(), 1u);
}

// The identity the panel hands to the device-information dialog: device
// type 0x0000, software version 0x0002 and the serial number of the pair
// 0x0005 (low word) / 0x0006 (high word).
TEST_F(ChrgNetPanel, AboutDeviceShowsTheIdentityReadImage) {
    MakeAvailable();
    struct TCase { uint16_t type, version, serialLow, serialHigh; const char* typeText, *versionText, *serialText; };
    // The serial number is high * 65536 + low, padded to eight digits: 0x0001 and 0xD431 give
    // 65536 + 54321 = 119857. The other two cases sit on either side of the carry into the high
    // word, and type 7 shows the text for an unknown device.
    const TCase cases[] = {
        {2, 513, 0xD431, 0x0001, "Сетевое ЗУ", "513", "00119857"},
        {2, 7, 0xFFFF, 0x0000, "Сетевое ЗУ", "7", "00065535"},
        {7, 0, 0x0000, 0x0001, "Не опознано", "0", "00065536"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.serialText);
        data.readIdentity[0x00] = c.type;
        data.readIdentity[0x02] = c.version;
        data.readIdentity[0x05] = c.serialLow;
        data.readIdentity[0x06] = c.serialHigh;
        QString type, version, serial;
        // The fields are read inside the handler, while the dialog is certain to exist, and copied
        // into strings that outlive it. Showing it first lets anything filled in on show take
        // effect.
        form->showModal = [&](QDialog& d) {
            d.show();
            type = d.findChild<QLineEdit*>("eTypeDevice")->text();
            version = d.findChild<QLineEdit*>("eFrwVersion")->text();
            serial = d.findChild<QLineEdit*>("eSerialNumber")->text();
            d.hide();
            return int(QDialog::Accepted);
        };
        Find<QToolButton>("tbtnAboutDevice")->click();
        EXPECT_EQ(type, c.typeText);
        EXPECT_EQ(version, c.versionText);
        EXPECT_EQ(serial, c.serialText);
    }
}

TEST_F(ChrgNetPanel, ControlPanelButtonsStandAtTheRightEdge) {
    form->show();
    // The resize comes after the form is shown, and the events run before measuring, so the
    // buttons are checked at the new width and not where they first stood.
    form->resize(900, 704);
    QApplication::processEvents();
    auto* panel = Find<QWidget>("pnlControlDevice");
    auto* off = Find<QPushButton>("btnDeviceOff");
    auto* on = Find<QPushButton>("btnDeviceOn");
    EXPECT_EQ(panel->width(), 900);
    // Both distances are 8: the off button ends at 892, and the on button ends 8 before the off
    // button starts. The second check is relative, so it holds whatever the width of the off
    // button.
    EXPECT_EQ(off->x() + off->width(), 900 - 8);
    EXPECT_EQ(on->x() + on->width(), off->x() - 8);
}

}  // namespace
}  // namespace kelvora
