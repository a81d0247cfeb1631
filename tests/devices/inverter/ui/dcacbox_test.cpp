// The inverter panel offscreen: its frame and service view, the register
// table, the working and inner pages, and the commands with their questions.
#include <cstring>

#include <QAbstractItemModel>
#include <QApplication>
#include <QScrollArea>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include "dcacboxfixture.h"
#include "arrivals.h"
#include "devices/inverter/vk5170slot.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/registertable.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::Arrive;
using test::ArriveOnly;

using test::DcacBoxPanel;

// ---------------------------------------------------------------------------
// Frame and service view

TEST_F(DcacBoxPanel, FrameToolButtonsAndServiceView) {
    EXPECT_EQ(form->objectName(), "FormDcacBox");
    EXPECT_EQ(form->windowTitle(), "ВК-5170");
    // 670 x 746 at least, 600 x 500 the least size; wider where the tool
    // bar needs it; lower only where its pages scroll.
    EXPECT_GE(form->width(), 670);
    // (746 is more than the 1280x720 test screen has: its height.)
    EXPECT_EQ(form->height(), 720);
    EXPECT_GE(form->minimumWidth(), 600);
    EXPECT_LE(form->minimumHeight(), 500);
    EXPECT_NE(Find<QScrollArea>("sbxPages"), nullptr);
    EXPECT_TRUE(Find<QWidget>("pnlGeneral")->isVisibleTo(form.get()));
    EXPECT_TRUE(Find<QToolButton>("tbtnDeviceGeneral")->isChecked());

    // The flag serviceOnly drives the expected visibility: such a button stays hidden in the plain
    // view and appears once ShowServiceView has run.
    struct TButton {
        const char* name;
        const char* hint;
        bool serviceOnly;
    };
    const TButton buttons[] = {
        {"tbtnTable", "Таблица", true},           {"tbtnDeviceGeneral", "Рабочий режим", false},
        {"tbtnInner", "Внутренний режим", true},  {"tbtnDeviceSettings", "Настройки", false},
        {"tbtnDeviceErrorList", "Журнал аварий", true}, {"tbtnDeviceErrorStatus", "Аварии", true},
        {"tbtnDeviceStat", "Статистика", false},  {"tbtnAboutDevice", "Об устройстве", false},
        {"tbtnSettingsOpen", "Открыть", false},   {"tbtnSettingsSave", "Сохранить", false},
        {"tbtnSettingsCompare", "Сравнить", true}, {"tbtnSettingsReceive", "Прочитать", false},
        {"tbtnSettingsSend", "Передать", false},  {"tbtnSettingsDefault", "По умолчанию", true},
        {"tbtnSettingsUndo", "Отменить", false},
    };
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    ASSERT_TRUE(sheets);
    // The plain view is checked first because ShowServiceView changes the form for the rest of the
    // test; the same button table then serves both views, and the form is left in the service view
    // for the inner page below.
    for (bool service : {false, true}) {
        if (service) form->ShowServiceView();
        for (const TButton& b : buttons) {
            auto* button = Find<QToolButton>(b.name);
            ASSERT_TRUE(button) << b.name;
            EXPECT_EQ(button->toolTip().toStdString(), b.hint) << b.name;
            // isHidden reads the button's own hide flag, so it works on the first pass although
            // the form has not been shown yet; isVisible would be false for every button then. For
            // tbtnTable the expected value is false in the plain view and true in the service
            // view.
            EXPECT_EQ(!button->isHidden(), service || !b.serviceOnly) << b.name << " service " << service;
        }
        // Tab 5 is the sheet with the hidden settings. It stays in the tab widget in both views
        // and only its tab is switched, so the indexes of the other sheets do not move.
        EXPECT_EQ(sheets->isTabVisible(5), service);
        // Every tool button's text fits.
        form->show();
        // The narrowest permitted width is the hardest case for the tool bar. The events must run
        // before the widths are read, otherwise the sizes from before the resize would be
        // compared.
        form->resize(form->minimumWidth(), form->height());
        QApplication::processEvents();
        for (QToolButton* b : Find<QWidget>("tbDcacBoxDevice")->findChildren<QToolButton*>())
            if (!b->isHidden()) { EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString(); }
    }
    // The inner page is reached only in the service view.
    Find<QToolButton>("tbtnInner")->click();
    // The pages replace each other: the inner page comes up and the working page, shown at the
    // start, has to go.
    EXPECT_TRUE(Find<QWidget>("pnlInner")->isVisibleTo(form.get()));
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isVisibleTo(form.get()));
    auto* pcInner = Find<QTabWidget>("pcInner");
    EXPECT_EQ(pcInner->tabText(0), "Ups_Info_Inner_0");
    EXPECT_EQ(pcInner->tabText(1), "Ups_Info_Inner_1");
    EXPECT_EQ(pcInner->currentIndex(), 0);
}

// Checks the seven settings sheets by position, then how the view buttons switch the settings
// commands on and off. Other tests select a sheet by its index, so the order of the tabs matters.
TEST_F(DcacBoxPanel, SettingsSheetsAreBuiltTheCommandsSheetIsFilled) {
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    const char* captions[7] = {"Управление и инвертор", "Аварии", "Батарея", "Прочие настройки",
                               "Команды", "Скрытые настройки", "Логгинг"};
    ASSERT_EQ(sheets->count(), 7);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(sheets->tabText(k).toStdString(), captions[k]);
        // The object name carries the sheet's index, which ties the name to the tab position:
        // moving a sheet without renaming it fails here.
        EXPECT_EQ(sheets->widget(k)->objectName(), QStringLiteral("tsDeviceSettings%1").arg(k));
        // Every sheet is filled: the editor sheets, the commands, the hidden
        // settings and the logging sheet.
        const bool filled = !sheets->widget(k)->findChildren<QWidget*>().isEmpty();
        EXPECT_TRUE(filled) << captions[k];
    }
    // Settings buttons only while the settings view is shown; the journal
    // button keeps the view and disables them.
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_TRUE(Find<QToolButton>("tbtnSettingsSend")->isEnabled());
    // The journal button belongs to the service view, so that view is switched on before it is
    // used.
    form->ShowServiceView();
    Find<QToolButton>("tbtnDeviceErrorList")->click();
    EXPECT_TRUE(Find<QWidget>("pnlSettings")->isVisibleTo(form.get()));
    EXPECT_FALSE(Find<QToolButton>("tbtnSettingsSend")->isEnabled());
    // The statistics page holds the charts.
    EXPECT_TRUE(Find<QWidget>("pnlStat")->isAncestorOf(Find<QWidget>("chartAcVoltage")));
}

// ---------------------------------------------------------------------------
// Register table

QString Cell(QAbstractItemModel* m, int gridRow, int column) {
    // Rows are counted here as in a grid whose row 0 is the header, while the model does not count
    // its header: grid row 1 is model row 0. A cell without data gives an empty string, so
    // comparing with "" means that nothing was written there.
    return m->index(gridRow - 1, column).data().toString();
}

// Pins the fixed content of the register table: its size, its headers and sample captions from
// several register ranges. The row of each register is relied on by the test that fills the
// values.
TEST_F(DcacBoxPanel, TableCaptionsAndHeaders) {
    auto* table = Find<TRegisterTableView>("sgTable");
    ASSERT_TRUE(table);
    QAbstractItemModel* m = table->model();
    // The model has 291 rows; the one added is the header, so the last grid row is 291, which is
    // also the last one sampled below.
    EXPECT_EQ(m->rowCount() + 1, 292);
    EXPECT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Наименование");
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Мастер");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Устройство");
    // Within a block the row follows the register address: 0x0000 is row 1, so 0x000C is row 13;
    // 0x0700 is row 15, so 0x0719 is row 40. Rows 14 and 41 are blank and separate the blocks,
    // which is why 0x3600 starts at row 42.
    const struct {
        int row;
        const char* caption;
    } rows[] = {
        {1, "0x0000 Тип устройства"},       {4, "0x0003 "},
        {13, "0x000C Параметр команды"},    {14, ""},
        {19, "0x0704 Напряжение инвертора"}, {34, "0x0713 Флаги аварий"},
        {35, "0x0714 Флаги аварий"},        {40, "0x0719 Регистр параллельной работы"},
        {41, ""},                           {42, "0x3600 Настройки ИБП"},
        {112, "0x3705 Выбор аварий для записи в журнал аварий"},
        {235, "0x383F Управление реле 2, резерв"}, {237, "0x2000 Сетевой адрес"},
        {248, "0x07 Safety_Status1_Alert"}, {258, "0x07 Charge_Current_Set"},
        {283, "0x Transition_to_Charge_Current"}, {291, "0x Transformer_OT_Time"},
    };
    for (const auto& r : rows) EXPECT_EQ(Cell(m, r.row, 0).toStdString(), r.caption) << r.row;
}

// ShowTable takes the block, whether it was a write, and the map whose exchange fields hold the
// first register and the count. Reads go to column 2 and writes to column 1, and just the rows of
// that range are touched.
TEST_F(DcacBoxPanel, TableRewritesOnlyTheRowsOfTheFinishedRequest) {
    QAbstractItemModel* m = Find<TRegisterTableView>("sgTable")->model();
    // A read of 0x0702..0x0703.
    data.measure[0] = 23015;
    // Index 0 of the measurement image is register 0x0700, so words 2 and 3 are the two registers
    // of the request. Word 0 is filled as well but lies outside it, so row 15 has to stay empty.
    data.measure[2] = 5000;
    data.measure[3] = 1234;
    map->exchange.firstRegister = 0x0702;
    map->exchange.registerCount = 2;
    form->ShowTable(kVk5170Measure, false, *map);
    EXPECT_EQ(Cell(m, 15, 2), "");
    // The format depends on the register: 5000 is shown in hundredths as 50,00, while 1234 in the
    // next row is shown as a whole number.
    EXPECT_EQ(Cell(m, 17, 2), "50,00");
    EXPECT_EQ(Cell(m, 18, 2), "1234");
    EXPECT_EQ(Cell(m, 17, 1), "");

    // The acknowledgement of the one-register write of 0x3610: row 58 only.
    data.configWritten[16] = 24000;
    // The neighbour 0x3611 also has a value in the written image. With a count of 1 it must not
    // appear, which shows that the row range comes from the request and not from which words are
    // filled.
    data.configWritten[17] = 23000;
    map->exchange.firstRegister = 0x3610;
    map->exchange.registerCount = 1;
    form->ShowTable(kVk5170Config, true, *map);
    // Register 0x3610 is 16 words after 0x3600 in row 42, hence row 58; 24000 hundredths give
    // 240,00. The device column stays empty, because an acknowledged write says nothing about what
    // a read would return.
    EXPECT_EQ(Cell(m, 58, 1), "240,00");
    EXPECT_EQ(Cell(m, 59, 1), "");
    EXPECT_EQ(Cell(m, 58, 2), "");

    // The command write 0x000A..0x000C: the parameter in row 13, row 12 empty.
    data.infoWritten[10] = 3;
    const uint32_t parameter = 732463509;
    // The command parameter is a 32-bit number spread over words 11 and 12 of the 16-bit image.
    // Copying the bytes avoids reading or writing the array through a pointer of another type.
    std::memcpy(&data.infoWritten[11], &parameter, sizeof parameter);
    map->exchange.firstRegister = 0x000A;
    map->exchange.registerCount = 3;
    form->ShowTable(kVk5170Info, true, *map);
    EXPECT_EQ(Cell(m, 11, 1), "3");
    EXPECT_EQ(Cell(m, 12, 1), "");
    // Both halves are shown as one decimal number in the row of the second word. Row 10, checked
    // below, is register 0x0009 and lies just before the request.
    EXPECT_EQ(Cell(m, 13, 1), "732463509");
    EXPECT_EQ(Cell(m, 10, 1), "");
}

void Press(QWidget* viewport, QPoint at, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
    // The event is sent to the viewport because an item view receives its mouse input there, with
    // positions relative to it. A move with no button held counts as hovering.
    QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

TEST_F(DcacBoxPanel, TableRowMarksHoverAndColumnWidths) {
    // The table's button belongs to the service view. The form is shown as well, since the
    // geometry and the row positions used later need a laid out window.
    form->ShowServiceView();
    form->show();
    Find<QToolButton>("tbtnTable")->click();
    QApplication::processEvents();
    auto* table = Find<TRegisterTableView>("sgTable");
    // With a panel width of 700 the value columns are 130 wide, the name
    // column 400; at 1000 the value columns stop at 200.
    auto* page = Find<QWidget>("pnlTable");
    // The table is 16 narrower than its page, and the three columns leave 24 of it free: 700 gives
    // 684 against 400 + 2 * 130 = 660, and 1000 gives 984 against 560 + 2 * 200 = 960. Once the
    // value columns reach their limit, the extra width goes to the name column.
    const struct {
        int width, name, value;
    } widths[] = {{700, 400, 130}, {1000, 560, 200}};
    for (const auto& w : widths) {
        page->resize(w.width, 600);
        EXPECT_EQ(table->columnWidth(0), w.name) << w.width;
        EXPECT_EQ(table->columnWidth(1), w.value) << w.width;
        EXPECT_EQ(table->columnWidth(2), w.value) << w.width;
        EXPECT_EQ(table->geometry(), QRect(8, 24, w.width - 16, 600 - 32)) << w.width;
    }
    // The page was resized directly above. Changing the form by one pixel and running the events
    // lets the window settle again before row positions are taken for the clicks.
    form->resize(form->width() + 1, form->height());
    QApplication::processEvents();

    QWidget* vp = table->viewport();
    // The points are a few pixels inside their cells so that they do not fall on a border. Rows
    // here are the model's, counted from 0, unlike the grid rows passed to Cell. The two points
    // lie in different columns, since a mark belongs to the whole row.
    const QPoint row2(table->columnViewportPosition(1) + 5, table->rowViewportPosition(2) + 3);
    const QPoint row4(table->columnViewportPosition(0) + 5, table->rowViewportPosition(4) + 3);
    Press(vp, row2, Qt::LeftButton);
    Press(vp, row4, Qt::LeftButton);
    // Row 4 gets both marks, the left button's yellow and then the right button's lime, so that
    // their precedence can be seen. Row 2 gets the yellow one alone.
    Press(vp, row4, Qt::RightButton);
    EXPECT_EQ(table->RowBackground(2), QColor(clYellow));
    EXPECT_EQ(table->RowBackground(4), QColor(clLime)) << "lime wins over yellow";
    Press(vp, row2, Qt::NoButton, QEvent::MouseMove);
    EXPECT_EQ(table->HoverRow(), 2);
    Press(vp, row4, Qt::NoButton, QEvent::MouseMove);
    EXPECT_EQ(table->HoverRow(), 4);
    // Row 4 is now marked and under the mouse at once, and the mark's colour wins over the hover
    // colour. Row 6 has neither and keeps the ordinary background.
    EXPECT_EQ(table->RowBackground(4), QColor(clLime));
    EXPECT_EQ(table->RowBackground(6), table->palette().color(QPalette::Base));
    // A double click as it comes: press, release, double click, release.
    Press(vp, row2, Qt::LeftButton);
    Press(vp, row2, Qt::LeftButton, QEvent::MouseButtonRelease);
    Press(vp, row2, Qt::LeftButton, QEvent::MouseButtonDblClick);
    Press(vp, row2, Qt::LeftButton, QEvent::MouseButtonRelease);
    EXPECT_EQ(table->RowMark(2), 0);
    // The double click was on row 2, yet the mark of row 4 is gone too: it clears the marks of the
    // table, not just those of the row that was hit.
    EXPECT_EQ(table->RowMark(4), 0);
    Press(vp, row2, Qt::NoButton, QEvent::MouseMove);
    // With its mark removed, the row under the mouse shows the hover colour, which a mark would
    // have covered.
    EXPECT_EQ(table->RowBackground(2), QColor(cl3DLight));
}

// ---------------------------------------------------------------------------
// Working page

TEST_F(DcacBoxPanel, MeasurementsWithTheirUnitsAndSigns) {
    // The field word is the index into the measurement image and value is the raw 16-bit word as
    // the device sends it, before sign and scale are applied.
    struct TCase {
        const char* edit;
        uint16_t word;
        uint16_t value;
        const char* text;
    };
    // Currents and temperatures are signed, powers are not: 0xFF9C is -100 and gives -1,00 А,
    // 0x8000 gives -327,68 А, but 65535 stays 65535 Вт. Voltages, currents and frequencies are in
    // hundredths, temperatures in tenths, so 0xFFF6 is -10 and gives -1,0.
    const TCase cases[] = {
        {"eDeviceInputACVoltage", 0x00, 23015, "230,15 В"},
        {"eDeviceInputACCurrent", 0x01, 0xFF9C, "-1,00 А"},
        {"eDeviceInputACFrequency", 0x02, 5001, "50,01 Гц"},
        {"eDeviceInputACPowerApparent", 0x03, 1234, "1234 Вт"},
        {"eDeviceInverterACVoltage", 0x04, 22000, "220,00 В"},
        {"eDeviceInverterACCurrent", 0x05, 320, "3,20 А"},
        {"eDeviceInverterACPowerApparent", 0x07, 704, "704 Вт"},
        {"eDeviceOutputACVoltage", 0x08, 21999, "219,99 В"},
        {"eDeviceOutputACCurrent", 0x09, 0x8000, "-327,68 А"},
        {"eDeviceOutputACFrequency", 0x0A, 4999, "49,99 Гц"},
        {"eDeviceOutputACPowerApparent", 0x0B, 65535, "65535 Вт"},
        {"eDeviceInverterTemperature", 0x0C, 0xFFF6, "-1,0 °C"},
        {"eDeviceBatteryTemperature", 0x0D, 253, "25,3 °C"},
        {"eDeviceBatteryVoltage", 0x0E, 2660, "26,60 В"},
        {"eDeviceBatteryCurrent", 0x0F, 0xFF38, "-2,00 А"},
    };
    // All words are set before the single call, so a field that reads its neighbour's word shows a
    // wrong number instead of passing by luck.
    for (const TCase& c : cases) data.measure[c.word] = c.value;
    form->ShowMeasurements();
    for (const TCase& c : cases) EXPECT_EQ(Find<QLineEdit>(c.edit)->text().toStdString(), c.text) << c.edit;

    // Red while unavailable, the window colour with the link.
    Vk5170SetUnavailable(data);
    // Colouring is separate from writing the texts, and the measurement fields and the state
    // fields each have a method of their own. Both have to run after the link state changes.
    form->ColorMeasurements();
    form->ColorStateTexts();
    for (const char* name : {"eDeviceBatteryCurrent", "eDeviceOperatingState"}) {
        EXPECT_EQ(Find<QLineEdit>(name)->palette().color(QPalette::Base), QColor(clRed)) << name;
        // Black text on the red, also in a disabled field or an inactive window.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(Find<QLineEdit>(name)->palette().color(group, QPalette::Text), QColor(clBlack)) << name;
    }
    MakeAvailable();
    // The link alone is not enough to end the red: the measurement block must be marked as arrived
    // too, so both are set before the colours are worked out again.
    SetBlockArrived(*map, kVk5170Measure);
    form->ColorMeasurements();
    form->ColorStateTexts();
    for (const char* name : {"eDeviceBatteryCurrent", "eDeviceOperatingState"})
        EXPECT_EQ(Find<QLineEdit>(name)->palette().color(QPalette::Base), QColor(clWindow)) << name;
}

// Answering but without its measurement block of this run, the inverter's
// values are not live. While the firmware loader holds its slot it is not
// polled: however its loader answers, the link icon is grey and the values
// are not live; once the slot is given back the icon follows the next read,
// the values their block's next arrival.
TEST_F(DcacBoxPanel, ValuesAreNotLiveBeforeTheirBlockArrivedNorWhileTheLoaderHoldsTheSlot) {
    // Connects the form to the slot, so that the slot's notifications below reach this panel; the
    // test then checks the widgets without calling the form's colour methods itself.
    bundle->slot.panel = form.get();
    // Fills in the fields that describe a finished read and reports it to the slot, in place of a
    // real exchange. It does not mark the block as arrived; that is a separate step and must come
    // before the call if the colours are to follow it.
    auto read = [&](uint16_t block) {
        map->currentBlock = block;
        map->transactionKind = kTransRead;
        map->exchange.exceptionCode = 0;
        bundle->slot.ReadDone(*map, true);
    };
    // Compares two truth values, so the same check serves both directions: with false it demands
    // that the field is anything but red. Measurement fields and a state field are covered
    // together.
    auto expectRed = [&](bool red, const char* when) {
        for (const char* name : {"eDeviceBatteryCurrent", "eDeviceOutputACVoltage", "eDeviceOperatingState"})
            EXPECT_EQ(Find<QLineEdit>(name)->palette().color(QPalette::Base) == QColor(clRed), red)
                << name << ": " << when;
    };
    auto icon = [&] { return Find<TLinkIcon>("imgDevicePgModbus")->PictureName(); };
    // It answers after the port opened.
    map->exchange.flags &= uint8_t(~kExchNoLink);
    // The start is a device that has not answered: unavailable and with no block arrived. The info
    // block is read first because its answer proves the link but brings no measurements.
    data.flags = kDataUnavailable;
    ForgetArrivals(*map);
    read(kVk5170Info);
    // Green icon and red fields at the same time: the icon follows the link, the fields follow the
    // arrival of their own block.
    EXPECT_EQ(icon(), "24_24_MODBUS_GREEN");
    expectRed(true, "nothing of the measurement block arrived");
    SetBlockArrived(*map, kVk5170Measure);
    read(kVk5170Measure);
    expectRed(false, "the measurement block arrived");

    // The rest depends on the slot really being taken out of polling, so a refusal ends the test
    // here.
    ASSERT_TRUE(Vk5170SuspendPolling(map.get()));
    map->currentBlock = kBootLoaderBlock;
    map->transactionKind = kTransSpecial;
    bundle->slot.BootLoaderStepDone(*map, true);
    // The loader's answer clears the unavailable flag, so that flag cannot be the only thing the
    // icon and the fields go by: the suspended slot has to be taken into account as well.
    EXPECT_FALSE(data.flags & kDataUnavailable) << "the loader answers";
    EXPECT_EQ(icon(), "24_24_MODBUS_GREY");
    expectRed(true, "the loader holds the slot");

    ASSERT_TRUE(Vk5170ResumePolling(map.get()));
    read(kVk5170Info);
    EXPECT_EQ(icon(), "24_24_MODBUS_GREEN");
    // The block was marked as arrived before the loader took the slot. That it no longer counts
    // now shows that values from before the interruption are not shown as live again.
    expectRed(true, "polled again, the measurement block not yet arrived");
    SetBlockArrived(*map, kVk5170Measure);
    read(kVk5170Measure);
    expectRed(false, "the measurement block arrived again");
}

// An unknown state code gets a fallback text, but the limit applies only to the index used for the
// text table. The stored word must stay as received.
TEST_F(DcacBoxPanel, StateTextsLimitOnlyTheLookup) {
    struct TCase {
        uint16_t operating, charge, inverter;
        const char* operatingText;
        const char* chargeText;
        const char* inverterText;
    };
    // The first three rows hold known codes. The fourth uses 6 and 4, one past the highest known
    // charge and inverter codes in this list, and the last goes up to 0xFFFF, which would index
    // far outside a table if it were not limited.
    const TCase cases[] = {
        {0, 0, 0, "Отключен", "Заряд отключен", "Инвертор отключен"},
        {1, 4, 3, "Трансляция сети", "Буфер", "Автономный инвертор"},
        {2, 5, 2, "Работа от АБ", "Ведомый режим", "Отключение по аварии"},
        {7, 6, 4, "Не понял", "Не понял", "Не понял"},
        {0xFFFF, 9, 100, "Не понял", "Не понял", "Не понял"},
    };
    for (const TCase& c : cases) {
        data.measure[kVk5170OperatingState] = c.operating;
        data.measure[kVk5170ChargeState] = c.charge;
        data.measure[kVk5170InverterState] = c.inverter;
        form->ShowStateTexts();
        EXPECT_EQ(Find<QLineEdit>("eDeviceOperatingState")->text().toStdString(), c.operatingText);
        EXPECT_EQ(Find<QLineEdit>("eDeviceChargeState")->text().toStdString(), c.chargeText);
        EXPECT_EQ(Find<QLineEdit>("eDeviceInverterState")->text().toStdString(), c.inverterText);
        // The read image (and so the log and the table) keeps what came.
        EXPECT_EQ(data.measure[kVk5170OperatingState], c.operating);
        EXPECT_EQ(data.measure[kVk5170ChargeState], c.charge);
        EXPECT_EQ(data.measure[kVk5170InverterState], c.inverter);
    }
}

// A lamp is silver without data, red for a set bit and lime for a clear one. The test follows it
// from the start through a reply, a lost link and the next reply.
TEST_F(DcacBoxPanel, AlarmLampsInTheirThreeColours) {
    // The three arrays run in parallel and in bit order: entries 0 to 15 are bits 0 to 15 of the
    // first alarm word, entries 16 to 23 are bits 0 to 7 of the second. A new entry has to go to
    // the same place in all of them.
    const char* suffixes[24] = {
        "AcinOv", "AcinUv", "AcinFreqLow", "AcinFreqHight", "AcinLoss", "AcinAbsOv", "AcoutShort",
        "AcoutShortAttemptsEnded", "BatteryBad", "BatteryBadConnection", "BatteryUv", "BatteryOv", "BatteryUtc",
        "BatteryUtd", "BatteryOt", "InverterOt", "TransformerOt", "FanFailure", "AcinCurrentLimit",
        "InverterInhibited", "Standby", "MaxLoad", "ChargeCurrentReduced", "AcoutLoss"};
    const char* captions[24] = {
        "Высокое входное напряжение", "Низкое входное напряжение", "Низкая входная частота",
        "Высокая входная частота", "Пропажа входного напряжения", "Аварийное входное напряжение", "КЗ на выходе",
        "КЗ исчерпаны попытки", "Неисправность АБ", "Плохой контакт АБ", "Низкое напряжение АБ",
        "Высокое напряжение АБ", "Низкая температура заряда", "Низкая температура разряда", "Перегрев АБ",
        "Перегрев инвертора", "Перегрев трансформатора", "Отказ вентилятора", "Превышен входной ток",
        "Запрет работы инвертора", "Спящий режим", "Превышена мощность нагрузки", "Заряд пониженным током",
        "Пропажа выходного напряжения"};
    const char* hints[24] = {
        "ACIN_OV", "ACIN_UV", "ACIN_FREQ_LOW", "ACIN_FREQ_HIGHT", "ACIN_LOSS", "ACIN_ABS_OV", "ACOUT_SHORT",
        "ACOUT_SHORT_ATTEMPTS_ENDED", "BATTERY_BAD", "BATTERY_BAD_CONNECTION", "BATTERY_UV", "BATTERY_OV",
        "BATTERY_UTC", "BATTERY_UTD", "BATTERY_OT", "INVERTER_OT", "TRANSFORMER_OT", "FAN_FAILURE",
        "ACIN_CURRENT_LIMIT", "INVERTER_INHIBITED", "STANDBY", "MAX_LOAD", "CHARGE_CURRENT_REDUCED", "ACOUT_LOSS"};
    // Builds the object name from the common prefix and the suffix. The temporary string lives
    // until the call has returned, so passing its c_str is sound.
    auto lamp = [&](int k) {
        return Find<TLamp>((std::string("shDeviceSafetyStatus") + suffixes[k]).c_str());
    };
    for (int k = 0; k < 24; ++k) {
        ASSERT_TRUE(lamp(k)) << suffixes[k];
        EXPECT_EQ(lamp(k)->BrushColor(), QColor(clSilver)) << "before the first reply";
        EXPECT_EQ(lamp(k)->toolTip().toStdString(), hints[k]);
        EXPECT_EQ(Find<QLabel>((std::string("labDeviceSafetyStatus") + suffixes[k]).c_str())->text().toStdString(),
                  captions[k]);
    }
    // 0x0713 = 0x8001, 0x0714 = 0x0081 (bit 8 and above are not shown).
    data.measure[kVk5170SafetyStatus0] = 0x8001;
    // Bits 0 and 7 of this word are lamps 16 and 23. The high byte is filled with ones on purpose:
    // those bits have no lamp and must not disturb the others.
    data.measure[kVk5170SafetyStatus1] = 0xFF81;
    form->ShowSafetyStatus();
    for (int k = 0; k < 24; ++k) {
        const bool red = k == 0 || k == 15 || k == 16 || k == 23;
        EXPECT_EQ(lamp(k)->BrushColor(), QColor(red ? clRed : clLime)) << suffixes[k];
    }
    // No link: silver after the next transaction; the next reply brings the colours back.
    Vk5170SetUnavailable(data);
    form->ColorSafetyStatus();
    for (int k = 0; k < 24; ++k) EXPECT_EQ(lamp(k)->BrushColor(), QColor(clSilver)) << suffixes[k];
    MakeAvailable();
    // The colour method only takes the colours away. It cannot bring them back, because the words
    // in the image may be older than the lost link; that takes ShowSafetyStatus with a reply.
    form->ColorSafetyStatus();
    EXPECT_EQ(lamp(1)->BrushColor(), QColor(clSilver)) << "the colour method alone changes nothing";
    form->ShowSafetyStatus();
    EXPECT_EQ(lamp(0)->BrushColor(), QColor(clRed));
    EXPECT_EQ(lamp(1)->BrushColor(), QColor(clLime));
}

// One status word drives six relay pictures and two input lamps, and each is compared for several
// values of that word.
TEST_F(DcacBoxPanel, RelayPicturesAndInputLamps) {
    const char* relays[6] = {"imgDeviceWorkReleTx", "imgDeviceWorkReleN", "imgDeviceWorkReleGnd",
                             "imgDeviceWorkReleInv", "imgDeviceWorkReleOutput_0", "imgDeviceWorkReleOutput_1"};
    // The field pictures lists the expected picture numbers in the order of the relays array
    // above.
    struct TCase {
        uint16_t relay;
        int pictures[6];
        bool input0, input1;
    };
    // Each relay has a pair of pictures, even for open and the next odd one for a set bit. 0x0041
    // has bits 0 and 6: the first relay goes from 2 to 3 and input 0 lights. 0x00BF has bits 0 to
    // 5 and 7: all six relays take their odd picture and input 1 lights, while input 0 goes out.
    const TCase cases[] = {
        {0x0000, {2, 4, 0, 6, 10, 12}, false, false},
        {0x0041, {3, 4, 0, 6, 10, 12}, true, false},
        {0x00BF, {3, 5, 1, 7, 11, 13}, false, true},
    };
    auto* in0 = Find<TLamp>("shDeviceWorkReleInput_0");
    auto* in1 = Find<TLamp>("shDeviceWorkReleInput_1");
    EXPECT_EQ(in0->BrushColor(), QColor(clSilver));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(form->RelayPictureIndex(k), -1) << "nothing drawn before a reply";
    for (const TCase& c : cases) {
        data.measure[kVk5170RelayStatus] = c.relay;
        form->ShowRelayStatus();
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(form->RelayPictureIndex(k), c.pictures[k]) << relays[k] << " " << c.relay;
            // The index says which picture was chosen, the label what is really displayed; both
            // are checked. The pixmaps are compared as images because QPixmap has no comparison by
            // content.
            const QPixmap shown = Find<QLabel>(relays[k])->pixmap();
            EXPECT_EQ(shown.toImage(), DcacRelayPicture(c.pictures[k]).toImage()) << relays[k];
        }
        EXPECT_EQ(in0->BrushColor(), QColor(c.input0 ? clLime : clSilver)) << c.relay;
        EXPECT_EQ(in1->BrushColor(), QColor(c.input1 ? clLime : clSilver)) << c.relay;
    }
}

// The caption names the action the button will carry out, not the present state, so it is the
// opposite of what the device is doing.
TEST_F(DcacBoxPanel, OnOffCaptionFollowsTheStatusWord) {
    auto* onOff = Find<QPushButton>("btnDeviceOnOff");
    // Only bit 3 counts: 0x000F has it set among others and offers switching off, while 0xFFF7 has
    // every bit except that one and offers switching on.
    for (const auto& [status, caption] : {std::pair<uint16_t, const char*>{0x0008, "Выключить"},
                                          {0x0000, "Включить"}, {0xFFF7, "Включить"}, {0x000F, "Выключить"}}) {
        data.info[kVk5170RegStatus] = status;
        form->ShowOnOffCaption();
        EXPECT_EQ(onOff->text().toStdString(), caption) << status;
    }
    EXPECT_EQ(Find<QPushButton>("btnDeviceNewCycle")->text(), "Новый цикл");
    // The two buttons sit at the right end of the control panel.
    auto* panel = Find<QWidget>("pnlControlDevice");
    auto* cycle = Find<QPushButton>("btnDeviceNewCycle");
    // The cycle button ends 8 from the right edge. The on/off button stands left of it with
    // another 8 between them, which makes the 16 in the next check. The widths are read from the
    // widgets, since they depend on the font.
    EXPECT_EQ(cycle->x(), panel->width() - cycle->width() - 8);
    EXPECT_EQ(onOff->x(), panel->width() - onOff->width() - cycle->width() - 16);
    EXPECT_GE(cycle->width(), 150);
    EXPECT_GE(onOff->width(), 80);
}

// ---------------------------------------------------------------------------
// Inner page

TEST_F(DcacBoxPanel, InnerPageValuesTextsAndLamps) {
    // A reference, so the assignments go straight into the image the form reads, and the checks
    // further down see whether the form changed it.
    auto& in = data.inner;
    in[0] = 2;       // absorption
    in[1] = 9;       // beyond the table
    in[2] = 1;
    in[3] = 2665;
    in[4] = 2657;
    in[5] = 3;
    in[6] = 12;
    in[7] = 0x0201;  // ACIN_OV, BATTERY_BAD_CONNECTION
    in[8] = 0x0080;  // ACOUT_LOSS
    // The words 9 to 14 feed one lamp group each, in the order sync flags, outputs, inputs, charge
    // alert, charge status and working flags.
    in[9] = 0x0009;
    in[10] = 0x8090;
    in[11] = 0x0041;
    in[12] = 0x0001;
    in[13] = 0x0040;
    in[14] = 0x0002;
    // Like word 1, this code has no text of its own and has to give the fallback text.
    in[15] = 11;
    // Signed and in tenths: 0xFFF1 is -15 and gives -1,5. The next word is a plain whole number.
    in[16] = 0xFFF1;
    in[17] = 20;
    form->ShowInnerPage();
    const std::pair<const char*, const char*> texts[] = {
        {"eInnerChargeStateAlert", "Абсорбция"},
        {"eInnerOperatingStateAlert", "Не понял"},
        {"eInnerOperatingStateSwitching", "Переход на инвертор"},
        {"eInnerBatteryVoltageInner", "26,65"},
        {"eInnerBatteryVoltageSense", "26,57"},
        {"eInnerBatteryUvCounter", "3"},
        {"eInnerOutputShortCounter", "12"},
        {"eInnerAlarmState", "Не понял"},
        {"eInnerTransformerTemperature", "-1,5"},
        {"eInnerChargeCurrentSet", "20"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(Find<QLineEdit>(name)->text().toStdString(), text) << name;
    // The limiting for the text lookup works on a copy, as on the working page; the table and the
    // log would otherwise show a code the device did not send.
    EXPECT_EQ(in[1], 9) << "the image keeps what came";
    EXPECT_EQ(in[15], 11);

    const std::pair<const char*, bool> lamps[] = {
        {"shpInnerSafetyStatusAcinOv", true},         {"shpInnerSafetyStatusAcinUv", false},
        {"shpInnerSafetyStatusBatteryBadConnect", true}, {"shpInnerSafetyStatusAcoutLoss", true},
        {"shpInnerSafetyStatusTransformerOt", false}, {"shpInnerSyncFlagsSyncOk", true},
        {"shpInnerSyncFlagsSyncFreq", false},         {"shpInnerSyncFlagsReady", true},
        {"shpDoutStatusInverter", true},              {"shpDoutStatusModeTx", true},
        {"shpDoutStatusModeN", false},                {"shpDoutStatusRes6", true},
        {"shpInnerDinStatusDip1", true},              {"shpInnerDinStatusIn1", true},
        {"shpInnerDinStatusIn2", false},              {"shpInnerChargeManageAlertNewCycle", true},
        {"shpInnerChargeManageStatusEqualizationPeriod", true}, {"shpInnerChargeManageStatusNewCycle", false},
        {"shpInnerWorkingFlagsInverterStop", true},   {"shpInnerWorkingFlagsSoftstart", false},
    };
    for (const auto& [name, red] : lamps) {
        // Stops at a missing lamp with its name, since the next line uses the pointer.
        ASSERT_TRUE(Find<TLamp>(name)) << name;
        EXPECT_EQ(Find<TLamp>(name)->BrushColor(), QColor(red ? clRed : clLime)) << name;
    }
    // Every inner lamp group turns silver without link.
    Vk5170SetUnavailable(data);
    // Each lamp group has its own colour method, and all seven are called here because none of
    // them covers another group.
    form->ColorInnerSafetyStatus();
    form->ColorInnerSyncFlags();
    form->ColorDoutStatus();
    form->ColorInnerDinStatus();
    form->ColorInnerChargeManageAlert();
    form->ColorInnerChargeManageStatus();
    form->ColorInnerWorkingFlags();
    for (const auto& [name, red] : lamps) EXPECT_EQ(Find<TLamp>(name)->BrushColor(), QColor(clSilver)) << name;
    // So does a closed port, every group of the inner page.
    MakeAvailable();
    // The lamps have to get their red and lime back first. They are silver from the step before,
    // and the check after closing the port would pass even if that call did nothing.
    form->ShowInnerPage();
    Vk5170SetUnavailable(data);
    form->ShowPortClosed();
    for (const auto& [name, red] : lamps) EXPECT_EQ(Find<TLamp>(name)->BrushColor(), QColor(clSilver)) << name;
    // The captions of this page are its own and are compared letter by letter: ACIN_FREQ_HIGH and
    // MAXLOAD here, ACIN_FREQ_HIGHT and MAX_LOAD in the hints of the working page.
    EXPECT_EQ(Find<QLabel>("labInnerSafetyStatusAcinFreqHight")->text(), "ACIN_FREQ_HIGH");
    EXPECT_EQ(Find<QLabel>("labInnerSafetyStatusMaxLoad")->text(), "MAXLOAD");
    EXPECT_EQ(Find<QLabel>("labInnerOutputShortCounter")->text(), "Output_Short_Couner");
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(DcacBoxPanel, OnOffAsksByTheDevicesStateAndGoesOnOnlyOnYes) {
    // The field yes is the answer given to the question, and code is the command expected in the
    // edit image, where 0 stands for nothing sent.
    struct TCase {
        const char* name;
        uint16_t status;
        bool yes;
        const char* question;
        uint16_t code;
    };
    // Bit 3 of the status word decides both the question and the command: set means the device is
    // on, so it asks about switching off and sends 12; clear means asking about switching on and
    // sending 11. The answer no leaves the command word at 0.
    const TCase cases[] = {
        {"on, yes", 0x0008, true, "Вы уверены, что хотите выполнить\r\nвыключение устройства", 12},
        {"on, no", 0x0008, false, "Вы уверены, что хотите выполнить\r\nвыключение устройства", 0},
        {"off, yes", 0x0000, true, "Вы уверены, что хотите выполнить\r\nвключение устройства", 11},
        {"off, no", 0x0000, false, "Вы уверены, что хотите выполнить\r\nвключение устройства", 0},
    };
    // Without a link the button would be refused before it came to the question.
    MakeAvailable();
    for (const TCase& c : cases) {
        // Every case starts from nothing asked, nothing woken, nothing written and nothing queued.
        // Without this, the command of the first case would still be there when the second expects
        // none.
        asked.clear();
        wakes = 0;
        data.commandEdit.fill(0);
        {
            // The block flags are changed under the register map's lock, as the map is shared
            // data; the braces release it before the click, whose handler may need the same lock.
            std::lock_guard lock(RegisterMapLock());
            map->blocks[kVk5170Info].flags &= uint8_t(~kBlockWritePending);
        }
        data.info[kVk5170RegStatus] = c.status;
        // The answer is laid ready before the click, because the question is put and answered
        // while the click is being handled.
        answers = {c.yes};
        Find<QPushButton>("btnDeviceOnOff")->click();
        // Exactly one question, and an assertion because the next lines read its first entry.
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].text, c.question) << c.name;
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_TRUE(asked[0].question);
        EXPECT_EQ(CommandQueued(), c.code != 0) << c.name;
        EXPECT_EQ(data.commandEdit[kVk5170RegCommand], c.code) << c.name;
        // A queued command wakes the exchange once so that it goes out without delay; a declined
        // one must not wake it at all.
        EXPECT_EQ(wakes, c.code != 0 ? 1 : 0) << c.name;
    }
}

TEST_F(DcacBoxPanel, EveryCommandIsRefusedWithoutLink) {
    Vk5170SetUnavailable(data);
    // With this status the on/off button would have its own question to ask. That a single message
    // appears shows that the link is tested first.
    data.info[kVk5170RegStatus] = 0x0008;
    form->ShowServiceView();
    for (const char* button :
         {"btnDeviceOnOff", "btnDeviceNewCycle", "btnSetCommandSaveToRomSet", "btnSetCommandSaveToRomSetRs485",
          "btnSetCommandAlarmDataErase", "btnSetCommandChargingCurrent", "btnSetCommandChargingVoltage",
          "btnSetCommandGetChargingValue", "btnSetCommandGetDateTime", "btnSetCommandSetDateTime"}) {
        asked.clear();
        Find<QPushButton>(button)->click();
        ASSERT_EQ(asked.size(), 1u) << button;
        EXPECT_EQ(asked[0].text, "Устройство не доступно") << button;
        EXPECT_EQ(asked[0].caption, "Сообщение") << button;
        EXPECT_FALSE(CommandQueued()) << button;
    }
    asked.clear();
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    // The counter is not reset inside the loop, so this covers all the buttons above together.
    EXPECT_EQ(wakes, 0);
}

TEST_F(DcacBoxPanel, ClockFromTheDeviceIntoTheFieldsAndBack) {
    MakeAvailable();
    // 2023-03-18 14:05:09 is 732463509 seconds after 2000-01-01 00:00:00.
    data.info[8] = uint16_t(732463509u & 0xFFFF);
    data.info[9] = uint16_t(732463509u >> 16);
    Find<QPushButton>("btnSetCommandGetDateTime")->click();
    const std::pair<const char*, const char*> fields[] = {
        {"eSetCmdDateTimeDay", "18"},  {"eSetCmdDateTimeMonth", "3"},   {"eSetCmdDateTimeYear", "2023"},
        {"eSetCmdDateTimeHour", "14"}, {"eSetCmdDateTimeMinute", "5"},  {"eSetCmdDateTimeSecond", "9"},
    };
    // The numbers are written without leading zeros, as the month 3 and the minute 5 show.
    for (const auto& [name, text] : fields) EXPECT_EQ(Find<QLineEdit>(name)->text().toStdString(), text) << name;
    auto* year = Find<TUpDown>("udSetCmdDateTimeYear");
    EXPECT_EQ(year->Minimum(), 2000);
    EXPECT_EQ(year->Maximum(), 2100);
    EXPECT_EQ(Find<TUpDown>("udSetCmdDateTimeDay")->Maximum(), 31);
    EXPECT_EQ(Find<TUpDown>("udSetCmdDateTimeHour")->Minimum(), 0);

    Find<QPushButton>("btnSetCommandSetDateTime")->click();
    EXPECT_TRUE(asked.empty()) << "no question";
    EXPECT_TRUE(CommandQueued());
    EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 3);
    uint32_t parameter = 0;
    std::memcpy(&parameter, &data.commandEdit[11], sizeof parameter);
    // Reading the clock and sending it back unchanged gives the same count, so the two conversions
    // are exact inverses for this date.
    EXPECT_EQ(parameter, 732463509u);

    // One click up on the second: 10; a typed minute: 59.
    Find<TUpDown>("udSetCmdDateTimeSecond")->ClickButton(TUpDownButton::Next);
    // The arrow changes the stored field and its edit together. The command is built from the
    // stored fields, so both must stay in step.
    EXPECT_EQ(state.second, 10);
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeSecond")->text(), "10");
    auto* minute = Find<TNumberEdit>("eSetCmdDateTimeMinute");
    minute->setText(QStringLiteral("59"));
    // Commit takes the typed text over into the stored field, which the command then uses.
    minute->Commit();
    EXPECT_EQ(state.minute, 59);
    Find<QPushButton>("btnSetCommandSetDateTime")->click();
    std::memcpy(&parameter, &data.commandEdit[11], sizeof parameter);
    // The minute went from 5 to 59 and the second from 9 to 10, so the count grows by 54 * 60 + 1
    // = 3241.
    EXPECT_EQ(parameter, 732463509u + 54 * 60 + 1);
}

// The command is refused if the fields form no calendar date, if the date lies before 2000, or if
// the seconds do not fit into 32 bits.
TEST_F(DcacBoxPanel, TheClockIsSetOnlyFromARealDate) {
    MakeAvailable();
    struct TCase {
        const char* name;
        uint16_t year, month, day, hour, minute, second;
        bool sent;
        uint32_t parameter;
    };
    // 29 February 2024 is 8825 days after the start, times 86400 is 762480000. 7 February 2136 at
    // midnight is 49710 days, or 4294944000, which leaves 23296 seconds below 2^32: the count ends
    // at 06:28:15 that day, so midnight is sent and 23:59:59 is refused.
    const TCase cases[] = {
        {"never read (all zero)", 0, 0, 0, 0, 0, 0, false, 0},
        {"31 February 2023", 2023, 2, 31, 0, 0, 0, false, 0},
        {"29 February 2023", 2023, 2, 29, 12, 0, 0, false, 0},
        {"29 February 2024", 2024, 2, 29, 0, 0, 0, true, 762480000},
        {"1999", 1999, 12, 31, 23, 59, 59, false, 0},
        {"start of the count", 2000, 1, 1, 0, 0, 0, true, 0},
        {"hour 24", 2023, 3, 18, 24, 0, 0, false, 0},
        {"beyond the 32-bit count", 2136, 12, 31, 0, 0, 0, false, 0},
        {"the count's last day", 2136, 2, 7, 0, 0, 0, true, 4294944000u},
        {"past the count's end", 2136, 2, 7, 23, 59, 59, false, 0},
    };
    for (const TCase& c : cases) {
        asked.clear();
        // The fields are set directly and not through the edits, whose year is limited to 2000 to
        // 2100 and could not reach 1999 or 2136.
        state.year = c.year;
        state.month = c.month;
        state.day = c.day;
        state.hour = c.hour;
        state.minute = c.minute;
        state.second = c.second;
        data.commandEdit.fill(0);
        {
            std::lock_guard lock(RegisterMapLock());
            map->blocks[kVk5170Info].flags &= uint8_t(~kBlockWritePending);
        }
        Find<QPushButton>("btnSetCommandSetDateTime")->click();
        // Whether a command was queued has to be asked separately: at the start of the count the
        // right parameter is 0, the same as an untouched image.
        EXPECT_EQ(CommandQueued(), c.sent) << c.name;
        if (c.sent) {
            EXPECT_TRUE(asked.empty()) << c.name;
            uint32_t parameter = 0;
            std::memcpy(&parameter, &data.commandEdit[11], sizeof parameter);
            EXPECT_EQ(parameter, c.parameter) << c.name;
        } else {
            EXPECT_EQ(AskedTexts(),
                      std::vector<std::string>{"Неверные дата или время.\r\nДата должна быть между 2000 и 2136 годом."})
                << c.name;
            // A refusal must leave the command word alone, so that a later write cannot carry half
            // a command.
            EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 0) << c.name;
        }
    }
}

TEST_F(DcacBoxPanel, SystemTimeGoesIntoTheFieldsNotIntoTheEdits) {
    MakeAvailable();
    // The form takes the time from a replaceable function; a fixed one makes the result
    // independent of when the test runs.
    form->now = [] { return QDateTime(QDate(2023, 3, 18), QTime(14, 5, 9, 250)); };
    Find<QCheckBox>("chbSetCmdDateTimeSystemTime")->setChecked(true);
    Find<QPushButton>("btnSetCommandSetDateTime")->click();
    EXPECT_EQ(state.year, 2023);
    EXPECT_EQ(state.month, 3);
    EXPECT_EQ(state.day, 18);
    EXPECT_EQ(state.hour, 14);
    EXPECT_EQ(state.minute, 5);
    EXPECT_EQ(state.second, 9);
    // The milliseconds are kept in the fields but do not reach the parameter, which counts whole
    // seconds.
    EXPECT_EQ(state.millisecond, 250);
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeYear")->text(), "") << "the edits keep their old texts";
    uint32_t parameter = 0;
    std::memcpy(&parameter, &data.commandEdit[11], sizeof parameter);
    EXPECT_EQ(parameter, 732463509u);
    EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 3);
}

// Current and voltage are taken from the settings block, adjusted within the device's limits and
// sent as commands 9 and 10. The steps build on each other: before the read, after it, after
// typing, and after the limits have changed.
TEST_F(DcacBoxPanel, ChargingValuesComeFromTheDeviceWithinItsLimits) {
    MakeAvailable();
    auto* current = Find<QLineEdit>("eSetCmdChargingCurrent");
    // Before a read: the fields' start value 0 is never sent.
    Find<QPushButton>("btnSetCommandChargingCurrent")->click();
    Find<QPushButton>("btnSetCommandChargingVoltage")->click();
    EXPECT_EQ(AskedTexts(), (std::vector<std::string>{
                                "Ток и напряжение заряда не прочитаны из устройства.\r\nНажмите \"Прочитать из устройства\".",
                                "Ток и напряжение заряда не прочитаны из устройства.\r\nНажмите \"Прочитать из устройства\"."}));
    EXPECT_FALSE(CommandQueued());
    asked.clear();

    // The same index is used in the settings, minimum and maximum images: 23 for the current and
    // 28 for the voltage, in hundredths.
    data.config[23] = 2000;
    data.config[28] = 2800;
    data.configMin[23] = 100;
    data.configMax[23] = 2100;
    data.configMin[28] = 2500;
    data.configMax[28] = 3000;
    // Filling the images is not enough: the three blocks must also be marked as arrived before the
    // values may be taken from them.
    ArriveOnly(*map, {kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax});
    Find<QPushButton>("btnSetCommandGetChargingValue")->click();
    EXPECT_EQ(current->text(), "20,00");
    EXPECT_EQ(Find<QLineEdit>("eSetCmdChargingVoltage")->text(), "28,00");
    auto* ud = Find<TUpDown>("udSetCmdChargingCurrent");
    // The steps are in raw units: 100 is 1,00 for the current and 10 is 0,10 for the voltage. From
    // 20,00 one click reaches the limit 21,00 and a second has nowhere to go.
    EXPECT_EQ(ud->Increment(), 100);
    EXPECT_EQ(Find<TUpDown>("udSetCmdChargingVoltage")->Increment(), 10);
    ud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(current->text(), "21,00");
    ud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(current->text(), "21,00") << "the maximum stops it";
    Find<QPushButton>("btnSetCommandChargingCurrent")->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 9);
    // The raw value goes out, not the displayed one: 21,00 is sent as 2100 in the low word, and
    // the high word stays 0.
    EXPECT_EQ(data.commandEdit[11], 2100);
    EXPECT_EQ(data.commandEdit[12], 0);

    // A typed voltage is clamped into the device's range.
    auto* voltage = Find<TNumberEdit>("eSetCmdChargingVoltage");
    voltage->setText(QStringLiteral("35,5"));
    voltage->Commit();
    // 35,5 means 3550, which is above the maximum of 3000, so the field shows and sends 30,00.
    EXPECT_EQ(voltage->text(), "30,00");
    Find<QPushButton>("btnSetCommandChargingVoltage")->click();
    EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 10);
    EXPECT_EQ(data.commandEdit[11], 3000);

    // The device's limits moved below the field: refused.
    data.configMax[28] = 2900;
    // The previous command is wiped so that the 0 expected below proves the refused one wrote
    // nothing. The limits are compared again at sending: the field holds 3000, which was allowed
    // when typed but is above the new 2900.
    data.commandEdit.fill(0);
    Find<QPushButton>("btnSetCommandChargingVoltage")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Значение вне пределов, допустимых устройством."});
    EXPECT_EQ(data.commandEdit[kVk5170RegCommand], 0);
}

// The charging values are read only from blocks that arrived whole since the
// port opened: the settings block and both limit blocks.
TEST_F(DcacBoxPanel, ChargingValuesAreReadOnlyOnceTheirBlocksArrivedWhole) {
    MakeAvailable();
    const char* notReceived =
        "Настройки и пределы настроек ещё не получены от устройства.\r\nДождитесь связи с устройством и повторите.";
    // One bit per block number; the loop uses the mask as the set of blocks that have not arrived.
    // It tries all three missing and then each one alone, so leaving any of them out of the
    // condition is noticed.
    const uint16_t all = uint16_t((1u << kVk5170Config) | (1u << kVk5170ConfigMin) | (1u << kVk5170ConfigMax));
    for (const uint16_t missing : {all, uint16_t(1u << kVk5170Config), uint16_t(1u << kVk5170ConfigMin),
                                   uint16_t(1u << kVk5170ConfigMax)}) {
        SCOPED_TRACE(missing);
        asked.clear();
        // Clears the arrivals of the previous round before those of this one are marked, otherwise
        // the blocks would add up and nothing would be missing.
        ForgetArrivals(*map);
        for (uint16_t b : {kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax})
            if (!(missing & (1u << b))) Arrive(*map, {b});
        Find<QPushButton>("btnSetCommandGetChargingValue")->click();
        // Sending is tried right after the failed read, since the field still has its start value;
        // it must bring a second message and no command.
        Find<QPushButton>("btnSetCommandChargingCurrent")->click();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].text, notReceived);
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_FALSE(CommandQueued()) << "command 9 never goes with 0";
        EXPECT_TRUE(Find<QLineEdit>("eSetCmdChargingCurrent")->text().isEmpty()) << "nothing was read";
    }
    // A port opened again gathers the blocks afresh.
    Arrive(*map, {kVk5170Config, kVk5170ConfigMin, kVk5170ConfigMax});
    ForgetArrivals(*map);   // the dispatch's step when the port opens
    TDispatchServices services;
    // A slot of its own over the same map and data, used just to run the step for an opened port.
    TVk5170Slot slot(map, data, services);
    slot.PortOpened();
    // The link is given so that the message can only be about the missing blocks and not about an
    // unavailable device.
    MakeAvailable();
    asked.clear();
    Find<QPushButton>("btnSetCommandGetChargingValue")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{notReceived});
}

// The parallel-operation group is not offered.
TEST_F(DcacBoxPanel, ParallelOperationGroupIsHidden) {
    auto* group = Find<QWidget>("gbSetMultiMode");
    ASSERT_TRUE(group);
    form->show();
    // isVisible is true only if all parents are shown too, so the form, the settings view and its
    // first sheet are brought up first. The visible neighbour group at the end proves that the
    // sheet is on screen and that this group is hidden by itself.
    Find<QToolButton>("tbtnDeviceSettings")->click();
    Find<QTabWidget>("pcDeviceSettings")->setCurrentIndex(0);
    EXPECT_FALSE(group->isVisible());
    EXPECT_TRUE(Find<QWidget>("gbSetControlMode")->isVisible());
}

// These commands take no parameter and ask nothing; a click with the link present queues them at
// once.
TEST_F(DcacBoxPanel, PlainCommandsGoWithoutQuestion) {
    MakeAvailable();
    const std::pair<const char*, uint16_t> buttons[] = {
        {"btnDeviceNewCycle", 13}, {"btnSetCommandSaveToRomSet", 1}, {"btnSetCommandSaveToRomSetRs485", 2},
        {"btnSetCommandAlarmDataErase", 4}};
    for (const auto& [name, code] : buttons) {
        Find<QPushButton>(name)->click();
        EXPECT_TRUE(asked.empty()) << name;
        EXPECT_TRUE(CommandQueued()) << name;
        EXPECT_EQ(data.commandEdit[kVk5170RegCommand], code) << name;
        // Both parameter words must be 0, so that nothing is sent along with a command that has no
        // parameter.
        EXPECT_EQ(data.commandEdit[11], 0) << name;
        EXPECT_EQ(data.commandEdit[12], 0) << name;
    }
    // "Ошибка данных" goes to the status bar's message.
    form->ShowCommandDataError();
    EXPECT_EQ(Find<QStatusBar>("sbDcacBox")->currentMessage(), "Ошибка данных");
}

}  // namespace
}  // namespace kelvora
