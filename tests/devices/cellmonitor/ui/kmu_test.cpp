// The cell-monitor panel's frame and register table, offscreen.
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>

#include "kmufixture.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

using test::KmuPanel;

// The checks read isHidden(), a widget's own state, so they do not depend on whether the form
// itself is on screen; isVisible() would be false for children of a form not yet shown.
TEST_F(KmuPanel, OpensOnTheMeasurementPageWithTheServiceButtonsHidden) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("КМУ"));
    EXPECT_EQ(form->objectName(), "FormKmu");
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isHidden());
    for (const char* page : {"pnlTable", "pnlSettings", "pnlErrorList", "pnlStat"})
        EXPECT_TRUE(Find<QWidget>(page)->isHidden()) << page;
    EXPECT_TRUE(Find<QToolButton>("tbtnDeviceGeneral")->isChecked());
    for (const char* b : {"tbtnTable", "tbtnDeviceErrorStatus", "tbtnSettingsCompare", "tbtnSettingsUndo"})
        EXPECT_TRUE(Find<QToolButton>(b)->isHidden()) << b;
    for (const char* b : {"tbtnSettingsOpen", "tbtnSettingsSave", "tbtnSettingsReceive", "tbtnSettingsSend",
                          "tbtnSettingsDefault"})
        EXPECT_FALSE(Find<QToolButton>(b)->isEnabled()) << b;
    EXPECT_EQ(Find<QToolButton>("tbtnDeviceKeyMode")->toolTip(), QString::fromUtf8("Защищённый режим"));
    EXPECT_EQ(form->KeyModeImage(), 14);
    EXPECT_EQ(Find<QPushButton>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Войти"));
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREY");
    // The 45 lamps start silver.
    const auto lamps = form->findChildren<TLamp*>(QRegularExpression("^shp(Device|InputState|OutputState)"));
    // The count also guards the colour loop below, which would pass without checking anything if
    // the name pattern matched no lamp.
    EXPECT_EQ(lamps.size(), 45);
    for (TLamp* l : lamps) EXPECT_EQ(l->BrushColor(), QColor(clSilver)) << l->objectName().toStdString();
    // 668 x 704 at least; lower only where the pages scroll.
    EXPECT_GE(form->minimumWidth(), 668);
    EXPECT_LE(form->minimumHeight(), 704);
    EXPECT_NE(form->findChild<QScrollArea*>(QStringLiteral("sbxPages")), nullptr);

    // The same four buttons that were hidden at opening must now show, so the change can come from
    // this call alone.
    form->ShowServiceView();
    for (const char* b : {"tbtnTable", "tbtnDeviceErrorStatus", "tbtnSettingsCompare", "tbtnSettingsUndo"})
        EXPECT_FALSE(Find<QToolButton>(b)->isHidden()) << b;
}

// Each click goes through the button itself, and click() does nothing on a disabled button, so a
// page that fails to open may also mean that its button was disabled.
TEST_F(KmuPanel, PageButtonsSwitchPagesAndTheSettingsButtons) {
    form->ShowServiceView();
    Find<QToolButton>("tbtnTable")->click();
    EXPECT_FALSE(Find<QWidget>("pnlTable")->isHidden());
    EXPECT_TRUE(Find<QWidget>("pnlGeneral")->isHidden());
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_FALSE(Find<QWidget>("pnlSettings")->isHidden());
    // This button was disabled at opening. It is checked on the settings page and again after
    // leaving it, so both directions of the switch are covered.
    EXPECT_TRUE(Find<QToolButton>("tbtnSettingsSend")->isEnabled());
    Find<QToolButton>("tbtnDeviceErrorStatus")->click();
    EXPECT_FALSE(Find<QToolButton>("tbtnSettingsSend")->isEnabled());
    Find<QToolButton>("tbtnDeviceErrorList")->click();
    EXPECT_FALSE(Find<QWidget>("pnlErrorList")->isHidden());
    Find<QToolButton>("tbtnDeviceStat")->click();
    EXPECT_FALSE(Find<QWidget>("pnlStat")->isHidden());
    // The settings sheets, with the command sheets of the panel.
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    const QStringList captions{"Основные настройки", "Заряд", "Аварии", "Журнал аварий",
                               "Прочие настройки", "Калибровка", "Защищённый режим", "Логгинг"};
    // An assertion rather than an expectation: the loop indexes captions by the sheet number and
    // would run past the list if the panel had more sheets.
    ASSERT_EQ(sheets->count(), captions.size());
    for (int k = 0; k < sheets->count(); ++k) EXPECT_EQ(sheets->tabText(k), captions[k]);
    auto* work = Find<QTabWidget>("PageControl1");
    EXPECT_EQ(work->tabText(0), QString::fromUtf8("Измерения"));
    EXPECT_EQ(work->tabText(1), QString::fromUtf8("Статус"));
    EXPECT_EQ(work->tabText(2), QString::fromUtf8("Аварии"));
}

TEST_F(KmuPanel, TheSettingsPageOpensOnAlarmsClaimingNoSource) {
    Find<QToolButton>("tbtnDeviceSettings")->click();
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    // The current sheet is compared by caption, not by number, so moving the sheets around does
    // not break this test. The order itself is checked in the page button test.
    EXPECT_EQ(sheets->tabText(sheets->currentIndex()), "Аварии");
    EXPECT_EQ(Find<QTabWidget>("PageControl3")->tabText(Find<QTabWidget>("PageControl3")->currentIndex()), "Аварии 2");
    // The page holds no settings yet: the indicator names no source.
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
    // "По умолчанию" has its drop-down "1" / "2".
    auto* menu = Find<QMenu>("pabSettingsDefault");
    ASSERT_NE(menu, nullptr);
    // The button must drop down this very menu object, not another one with the same two items.
    EXPECT_EQ(Find<QToolButton>("tbtnSettingsDefault")->menu(), menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"1", "2"}));
}

// The table lays the register blocks one after another, with an empty row between them.
// Measurements take rows 1-50, cell voltages 52-251, temperatures 253-452, statuses 454-653, mode
// 655-657, settings 659-704, protections 706-755, RS-485 757-759 and the journal 761-3832. A
// longer or shorter block shifts the rows of the blocks after it, and with them the numbers used
// throughout these tests.
TEST_F(KmuPanel, TableRowsCarryTheRegisterNames) {
    // Row numbers count the header as row 0, hence the added one: 3832 register rows end at row
    // 3832.
    EXPECT_EQ(Grid()->model()->rowCount() + 1, 3833);
    // The samples take the first and last rows of the long blocks. Cell n has its voltage in row
    // 52 + n, so cell 199 is in row 251. Field f of journal record r is in row 761 + 4r + f, so
    // the last field of record 767 is in row 761 + 3068 + 3 = 3832.
    const std::pair<int, const char*> rows[] = {
        {1, "DesignCapacityLsb"}, {2, "DesignCapacity"}, {50, "Rtc"},         {52, "CellVoltage_0"},
        {251, "CellVoltage_199"}, {253, "CellTemp_0"},   {454, "CellStatus_0"}, {653, "CellStatus_199"},
        {655, "BatteryMode"},     {659, "CfVoltage"},    {706, "CovTrh"},       {757, "AddrDevice"},
        {759, "Format"},          {761, "TimeLsb_0"},    {762, "Time_0"},       {763, "AlarmType_0"},
        {764, "CellNumber_0"},    {765, "TimeLsb_1"},    {3832, "CellNumber_767"},
    };
    for (const auto& [row, name] : rows) EXPECT_EQ(Cell(row, 0), QString::fromLatin1(name)) << row;
    // These are the separator rows, one after each block but the last.
    for (int row : {51, 252, 453, 654, 658, 705, 756, 760}) EXPECT_EQ(Cell(row, 0), QString()) << row;
    auto* m = Grid()->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Наименование"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Мастер"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Устройство"));
}

TEST_F(KmuPanel, OnlyTheRowsOfTheFinishedRequestAreRewritten) {
    // All 200 cells get a value although the request covers 75 of them. A row that stays empty is
    // then empty because of the request's range, not for want of data.
    for (int i = 0; i < 200; ++i) data.cellVoltageRead[size_t(i)] = uint16_t(3000 + i);
    // The arguments are the block, the first register and the register count. The voltages start
    // at register 50, so 175 is cell 125, shown in row 52 + 125 = 177. Row 176 belongs to cell
    // 124, just outside the request.
    Request(kBmsCellVoltage, 175, 75);   // cells 125-199
    form->ShowTable(kBmsCellVoltage, false, *map);
    EXPECT_EQ(Cell(176, 2), QString());
    EXPECT_EQ(Cell(52, 2), QString());
    EXPECT_EQ(Cell(177, 2), "3,125");
    EXPECT_EQ(Cell(251, 2), "3,199");
    // Temperatures are signed whole degrees.
    data.cellTempRead[0] = uint16_t(int16_t(-12));
    Request(kBmsCellTemp, 0x00FA, 125);
    form->ShowTable(kBmsCellTemp, false, *map);
    EXPECT_EQ(Cell(253, 2), "-12");
    // A 32-bit pair: the low half's row stays empty, the high half's shows the value.
    data.measureRead[0] = 0x86A0;   // 100000 = 100,000 А*ч
    data.measureRead[1] = 0x0001;
    data.measureRead[2] = 16;
    Request(kBmsMeasure, 0, 50);
    form->ShowTable(kBmsMeasure, false, *map);
    EXPECT_EQ(Cell(1, 2), QString());
    EXPECT_EQ(Cell(2, 2), "100,000");
    EXPECT_EQ(Cell(3, 2), "16");
    // A journal request: one record of four registers.
    data.journalRead[4 * 767 + 0] = 0x5180;   // 86400 s
    data.journalRead[4 * 767 + 1] = 0x0001;
    data.journalRead[4 * 767 + 2] = 19;
    data.journalRead[4 * 767 + 3] = 199;
    Request(kBmsJournal, 0x7400 + 4 * 767, 4);
    form->ShowTable(kBmsJournal, false, *map);
    EXPECT_EQ(Cell(3829, 2), QString());
    EXPECT_EQ(Cell(3830, 2), "86400");
    EXPECT_EQ(Cell(3831, 2), "19");
    EXPECT_EQ(Cell(3832, 2), "199");
    EXPECT_EQ(Cell(3828, 2), QString());
}

// With the second argument of ShowTable true, the values come from the written images and go to
// column 1; the read tests above pass false and look at column 2.
TEST_F(KmuPanel, WriteAcknowledgementsFillTheMasterColumn) {
    // The last two mode words form a 32-bit pair, low word first: 3 and 0 give 3, shown in the row
    // of the high half, 657, while 656 stays empty.
    data.modeWritten = {0x0021, 0x0003, 0x0000};
    data.linkWritten = {17, 4, 0x0102};
    Request(kBmsMode, 0x6803, 3);
    form->ShowTable(kBmsMode, true, *map);
    // Register 0x6801 is the second of the three link registers, so the 4 appears in row 758 while
    // 17 and 0x0102 stay out of the table.
    Request(kBmsLink, 0x6801, 1);   // one register a request
    form->ShowTable(kBmsLink, true, *map);
    EXPECT_EQ(Cell(655, 1), "33");
    EXPECT_EQ(Cell(656, 1), QString());
    EXPECT_EQ(Cell(657, 1), "3");
    EXPECT_EQ(Cell(757, 1), QString());
    EXPECT_EQ(Cell(758, 1), "4");
    EXPECT_EQ(Cell(759, 1), QString());
    EXPECT_EQ(Cell(655, 2), QString());
}

// The left button toggles bit 0x10 of a row's mark and the right button bit 0x20, independently of
// each other; a double click clears both. The form is shown and the table page opened first,
// because visualRect() needs a laid-out table to give a point inside the row.
TEST_F(KmuPanel, RowMarksToggleAndClear) {
    form->ShowServiceView();
    form->resize(800, 760);
    form->show();
    Find<QToolButton>("tbtnTable")->click();
    TRegisterTableView* g = Grid();
    const QPoint at = g->visualRect(g->model()->index(4, 0)).center();
    Click(g->viewport(), Qt::LeftButton, at);
    EXPECT_EQ(g->RowMark(4), 0x10);
    Click(g->viewport(), Qt::RightButton, at);
    EXPECT_EQ(g->RowMark(4), 0x30);
    EXPECT_EQ(g->RowBackground(4), QColor(clLime));
    Click(g->viewport(), Qt::LeftButton, at);
    // A second left click takes back its own bit and leaves the right button's: 0x30 becomes 0x20.
    EXPECT_EQ(g->RowMark(4), 0x20);
    Mouse(g->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, at);
    EXPECT_EQ(g->RowMark(4) & 0x30, 0);
}

// The two value columns keep 200 px each, and the name column takes the rest less 40 px: 1000 -
// 400 - 40 = 560, and 1100 gives 660.
TEST_F(KmuPanel, TableColumnsFollowThePanelWidth) {
    form->show();
    struct TCase {
        int width, c0, c1, c2;
    };
    // (The panel is never narrower than its tool bar, about 760 px here.)
    // (Its pages make it at least about 910 px wide here.)
    for (const TCase& c : {TCase{1000, 560, 200, 200}, TCase{1100, 660, 200, 200}}) {
        form->resize(c.width, 760);
        // Confirms that the requested width was really taken. If a minimum width had overridden
        // it, the column figures below would be measured against the wrong panel width.
        EXPECT_EQ(Find<QWidget>("pnlTable")->width(), c.width);
        EXPECT_EQ(Grid()->columnWidth(0), c.c0) << c.width;
        EXPECT_EQ(Grid()->columnWidth(1), c.c1) << c.width;
        EXPECT_EQ(Grid()->columnWidth(2), c.c2) << c.width;
    }
    // Asks for less than the panel allows. Qt raises the size to the minimum, so the height is 600
    // or the minimum height, whichever is larger.
    form->resize(600, 600);
    EXPECT_GE(form->width(), 668);
    EXPECT_EQ(form->height(), std::max(600, form->minimumHeight()));
}

// The refusal is a message and opens no dialog. The modals counter runs on through the test, so 0
// and then 1 means that just the second click, with the device available, opened one.
TEST_F(KmuPanel, AboutDeviceIsRefusedWithoutLink) {
    BmsSetUnavailable(data);
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    EXPECT_EQ(modals, 0);
    MakeAvailable();
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(modals, 1);
}

}  // namespace
}  // namespace kelvora
