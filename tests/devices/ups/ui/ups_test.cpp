// The UPS panel offscreen: its frame and pages, the register table, the live
// page, the commands with their refusals and confirmations, the protected
// mode and the error list, driven through the UPS's slot handler as the
// reply dispatch drives it.
#include <algorithm>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "devices/ups/ui/upsjournalmodel.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/updown.h"
#include "ui/registertable.h"
#include "ui/statuspanels.h"
#include "upsfixture.h"

namespace kelvora {
namespace {

using test::UpsPanel;

// Drives the panel's widgets, found by object name, from both sides. Device data goes in as read
// replies or time-outs that reach the panel through the slot, and the tests then look at texts,
// colours and table rows. User actions go in as clicks and entries, and the tests look at the
// recorded messages, the command queued in the register map and the number of wake-ups. Password
// and question answers must be laid out before the click that asks for them. The three colours are
// what lamps and marked rows are compared with.
constexpr QRgb kRed = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb kLime = qRgb(0x00, 0xFF, 0x00);
constexpr QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);

// ---------------------------------------------------------------------------
// Frame

TEST_F(UpsPanel, FrameHasItsCaptionPagesAndServiceControls) {
    // The object names are part of what is tested, since the other tests find their widgets by
    // them.
    EXPECT_EQ(form->objectName(), "FormUps_7_900");
    EXPECT_EQ(form->windowTitle(), "ТРН-7-900");
    EXPECT_GE(form->minimumWidth(), 670);
    ASSERT_TRUE(Find<QWidget>("tbUps_7_900_Device"));
    // The live page first; the error list's button from the start.
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isHidden());
    // isHidden reads the widget's own flag, so it gives a meaningful result even while the form
    // itself is not on screen.
    EXPECT_FALSE(Find<QToolButton>("tbtnDeviceErrorList")->isHidden());
    EXPECT_FALSE(Find<QToolButton>("tbtnDeviceKeyMode")->isHidden());
    const char* service[] = {"tbtnTable", "tbtnInner", "tbtnDeviceErrorStatus", "tbtnDeviceStat"};
    // These four appear only after the service view is asked for at the end of the test.
    for (const char* name : service) EXPECT_TRUE(Find<QToolButton>(name)->isHidden()) << name;
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    ASSERT_TRUE(sheets);
    // Fatal, because the loop below reaches for ten pages by index.
    ASSERT_EQ(sheets->count(), 10);
    const char* captions[10] = {"Основные настройки", "Аварии", "Вход", "Инвертор", "Зарядное устройство",
                                "Прочие настройки", "Команды", "Защищённый режим", "Логгинг", "Скрытые настройки"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sheets->widget(i)->objectName(), QStringLiteral("tsDeviceSettings%1").arg(i));
        EXPECT_EQ(sheets->tabText(i).toStdString(), captions[i]);
    }
    // The hidden settings page is counted among the ten but its tab stays out of sight until the
    // service view.
    EXPECT_FALSE(sheets->isTabVisible(9));
    auto* alarms = Find<QTabWidget>("pcDeviceSettingsAlarm");
    ASSERT_TRUE(alarms);
    ASSERT_EQ(alarms->count(), 4);
    EXPECT_EQ(alarms->tabText(3), "Выход");
    EXPECT_EQ(Find<QPushButton>("btnDeviceNewCycle")->text(), "Новый цикл");
    EXPECT_EQ(Find<QPushButton>("btnDeviceOnOff")->text(), "Включить");
    EXPECT_TRUE(Find<QPlainTextEdit>("memoClearSettingsAllWarning")->isReadOnly());

    form->ShowServiceView();
    for (const char* name : service) EXPECT_FALSE(Find<QToolButton>(name)->isHidden()) << name;
    EXPECT_TRUE(sheets->isTabVisible(9));
}

TEST_F(UpsPanel, SettingsButtonsAreEnabledOnlyOnTheSettingsPage) {
    // Without the service view some of the page buttons clicked below would still be hidden.
    form->ShowServiceView();
    const char* settings[] = {"tbtnSettingsOpen",    "tbtnSettingsSave",    "tbtnSettingsCompare", "tbtnSettingsReceive",
                              "tbtnSettingsSend",    "tbtnSettingsDefault", "tbtnSettingsUndo"};
    // The settings page comes first, so each later click has to switch the buttons off again and
    // not merely leave them off.
    const struct {
        const char* button;
        const char* page;
        bool enabled;
    } cases[] = {{"tbtnDeviceSettings", "pnlSettings", true},    {"tbtnTable", "pnlTable", false},
                 {"tbtnDeviceErrorList", "pnlErrorList", false}, {"tbtnInner", "pnlInner", false},
                 {"tbtnDeviceErrorStatus", "pnlErrorStatus", false}, {"tbtnDeviceStat", "pnlStat", false},
                 {"tbtnDeviceGeneral", "pnlGeneral", false}};
    for (const auto& c : cases) {
        Find<QToolButton>(c.button)->click();
        EXPECT_FALSE(Find<QWidget>(c.page)->isHidden()) << c.button;
        // Checked after every page change for all seven buttons, as the enabled state follows the
        // page and not the single button.
        for (const char* s : settings) EXPECT_EQ(Find<QToolButton>(s)->isEnabled(), c.enabled) << c.button << " " << s;
    }
}

TEST_F(UpsPanel, SettingsOpenOnTheirFirstPagesAndClaimNoSourceBeforeTheyHoldOne) {
    EXPECT_EQ(Find<QToolButton>("tbtnSettingsUndo")->toolTip(), "Отменить");
    // The page holds nothing yet: the indicator names no source.
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
    // "Настройки" returns both page controls to their first pages.
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    auto* alarms = Find<QTabWidget>("pcDeviceSettingsAlarm");
    Find<QToolButton>("tbtnDeviceSettings")->click();
    // Both controls are moved away from their first pages, so the zeros at the end can come only
    // from reopening the settings.
    sheets->setCurrentIndex(4);
    alarms->setCurrentIndex(2);
    Find<QToolButton>("tbtnDeviceGeneral")->click();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_EQ(sheets->currentIndex(), 0);
    EXPECT_EQ(alarms->currentIndex(), 0);
    // Receive before the settings came names no source either.
    MakeAvailable();
    // The device is available but no settings were read, so there is nothing to receive.
    form->tbtnSettingsReceiveClick();
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
}

TEST_F(UpsPanel, CompareAndUndoDoNothing) {
    form->ShowServiceView();
    MakeAvailable();
    // Gives the images of the device some settings, so that the receive below has something to
    // fill the edit images with.
    data.sdsRead[41] = 40;
    data.sdsRsRead = {21, 1, 0};
    form->tbtnSettingsReceiveClick();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    // Edited values now differ from the device's, 55 against 40 and address 30 against 21. A
    // working compare or undo would have something to report or take back.
    data.sdsEdit[41] = 55;
    data.sdsRsEdit[0] = 30;
    // A copy, not a reference, so a change made by a click would show.
    const auto edit = data.sdsEdit;
    for (const char* button : {"tbtnSettingsCompare", "tbtnSettingsUndo"}) {
        Find<QToolButton>(button)->click();
        // No message and no question may come up.
        EXPECT_TRUE(asked.empty()) << button;
        EXPECT_EQ(data.sdsEdit, edit) << button;
        EXPECT_EQ(data.sdsRsEdit, (std::array<uint16_t, 3>{30, 1, 0})) << button;
    }
}

TEST_F(UpsPanel, SendQueuesTheSettingsBlockOnlyAndNeedsNoProtectedMode) {
    MakeAvailable();
    // The factory settings (Default needs the protected mode), then the
    // protected mode is left and the RS-485 settings are edited.
    ReadStatus(kUpsStatusProtected);
    // Answers the question that loading the factory settings asks.
    answers.push_back(true);
    form->tbtnSettingsDefaultClick();
    // Sending needs settings on the page, so going on without them would test nothing.
    ASSERT_TRUE(form->SettingsFilled());
    // Drops the protected bit again to show that the send does not depend on it.
    ReadStatus(0);
    data.sdsRsEdit = {40, 2, 0};
    // Forget the question and the wake-ups of the steps above, so the checks below concern the
    // send alone.
    asked.clear();
    wakes = 0;
    form->tbtnSettingsSendClick();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(wakes, 1);
    const TRegisterBlock& settings = M().blocks[kTrnSds];
    EXPECT_TRUE(settings.flags & kBlockWritePending);
    // All 152 registers, the inverter's 220,00 V among them.
    EXPECT_EQ(std::count(settings.toWrite.begin(), settings.toWrite.begin() + 19, uint8_t(0xFF)), 19);
    EXPECT_EQ(settings.valuesToWrite[16], 22000);
    // The RS-485 settings were edited above and still must not go out with this button.
    EXPECT_FALSE(M().blocks[kTrnSdsRs].flags & kBlockWritePending);
}

// The device is not made available first, so the click ends in the refusal instead of opening the
// information.
TEST_F(UpsPanel, DeviceInformationWithoutLinkIsRefused) {
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    EXPECT_EQ(captions, std::vector<std::string>{"Сообщение"});
}

TEST_F(UpsPanel, LinkIconTurnsRedWhenThePortOpensAndGreenAtTheFirstReply) {
    auto* icon = Find<TLinkIcon>("imgDevicePgModbus");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREY");
    slot->PortOpened();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_RED");
    // Puts the map into the state after an answered request, so that the next read can bring the
    // link up.
    test::SetNoLink(M(), false);
    M().noReplyCount = 0;
    // A reply of the identity block is enough; no measurement is needed for the green picture.
    ReadStatus(kUpsStatusOn);
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREEN");
    EXPECT_FALSE(data.flags & kDataUnavailable);
    // A closed port (by its button or lost) shows the idle picture, never green.
    slot->PortClosed();
    EXPECT_EQ(icon->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_TRUE(data.flags & kDataUnavailable);
}

// ---------------------------------------------------------------------------
// Register table

struct TableText {
    // Counts the header as row 0, so the model row is one less.
    int gridRow;
    const char* caption;
};

TEST_F(UpsPanel, RegisterTableHasItsRowsCaptionsAndHeader) {
    auto* view = Find<TRegisterTableView>("sgTable");
    ASSERT_TRUE(view);
    auto* model = qobject_cast<TRegisterTableModel*>(view->model());
    ASSERT_TRUE(model);
    // Each block takes one row per word, with an empty row between blocks. The journal starts at
    // row 552 and has 1028 words, which makes row 1579 the last; the header brings the total to
    // 1580.
    EXPECT_EQ(model->rowCount() + 1, 1580);   // and the header row
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Наименование");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Мастер");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Устройство");
    // First and last rows of the blocks and the gaps between them. The RS-485 rows stand before
    // the parameter rows here, which is not their block order.
    const TableText rows[] = {
        {1, "Sdi Тип устройства"}, {4, "Sdi "}, {6, "Sdi "}, {9, "Sdi "}, {12, "Sdi "}, {13, "Sdi Параметр команды"},
        {14, ""}, {15, "Sdm u16_FormatVersion"}, {78, "Sdm u16_Reserve_17"}, {79, ""},
        {80, "Sds u16_ControlMode"}, {231, "Sds u16_ChargeStage_5_Reserve_1"}, {233, "SdsMin u16_ControlMode"},
        {386, "SdsMax u16_ControlMode"}, {537, "SdsMax u16_ChargeStage_5_Reserve_1"}, {538, ""},
        {539, "SdsRs Сетевой адрес"}, {541, "SdsRs Формат обмена"}, {542, ""},
        {543, "Sdp u32_TypeBattVoltageFlags lsb"}, {550, "Sdp u16_InverterVoltageMax"}, {551, ""},
        {552, "Sdla u16_RecordCount"}, {555, "Sdla u16_Reserve"}, {556, "Sdla u16_Module"},
        {557, "Sdla u16_Alarm"}, {558, "Sdla u32_DateTime lsb"}, {559, "Sdla u32_DateTime"},
        {1579, "Sdla u32_DateTime"},
    };
    for (const TableText& r : rows) EXPECT_EQ(model->Text(r.gridRow - 1, 0).toStdString(), r.caption) << r.gridRow;
}

// Updates are limited to the range of the request. Rows that were never read must stay empty and
// not show the zeros of the image.
TEST_F(UpsPanel, ARepliedRequestRewritesOnlyItsRows) {
    MakeAvailable();
    auto* model = qobject_cast<TRegisterTableModel*>(Find<TRegisterTableView>("sgTable")->model());
    // The third read request of the settings block.
    Read(kTrnSds, 0x3810, {23000, 650, 5000, 900, 10, 200, 5, 0});
    for (int row = 80; row <= 231; ++row) {
        // The request starts at word 0x10 = 16 and the settings begin at row 80, so its eight
        // words are rows 96 to 103.
        const bool inRequest = row >= 96 && row <= 103;
        EXPECT_EQ(model->Text(row - 1, 2).isEmpty(), !inRequest) << row;
    }
    // Voltages are held in hundredths: 23000 is shown as 230,00.
    EXPECT_EQ(model->Text(96 - 1, 2), "230,00");
    EXPECT_EQ(model->Text(102 - 1, 2), "5");
    // The second record of the journal.
    Read(kTrnSdla, 0xC008, {3, 17, 0x0E11, 0x0000});
    EXPECT_EQ(model->Text(560 - 1, 2), "3");
    EXPECT_EQ(model->Text(561 - 1, 2), "17");
    // A 32-bit value is shown whole in the row of its high word: 0x0000 and 0x0E11 make 3601.
    // Words 8 to 11 of the journal are rows 560 to 563.
    EXPECT_EQ(model->Text(563 - 1, 2), "3601");
    EXPECT_TRUE(model->Text(556 - 1, 2).isEmpty());
    // The rows on either side, of the first and the third record, were not part of the request.
    EXPECT_TRUE(model->Text(564 - 1, 2).isEmpty());
    // A time-out rewrites the rows of its request with what the image holds.
    ReadTimedOut(kTrnSdsRs, 0x2000, 3);
    EXPECT_EQ(model->Text(539 - 1, 2), "0");
    // The row after the RS-485 block belongs to another block, which this request did not touch.
    EXPECT_TRUE(model->Text(543 - 1, 2).isEmpty());
}

TEST_F(UpsPanel, AWriteAcknowledgementOfTheSettingsFillsColumnMaster) {
    auto* model = qobject_cast<TRegisterTableModel*>(Find<TRegisterTableView>("sgTable")->model());
    data.sdsWritten[8] = 15;
    data.sdsWritten[15] = 7;
    // Word 16 is filled too but lies just past the request, so it must not appear.
    data.sdsWritten[16] = 23000;
    // The panel takes the rows from the request in the map: 0x3808 with eight registers is words 8
    // to 15, rows 88 to 95.
    M().exchange.firstRegister = 0x3808;
    M().exchange.registerCount = 8;
    // The true flag selects the values written and their column; the device's column has to stay
    // empty.
    form->ShowTable(kTrnSds, true, M());
    EXPECT_EQ(model->Text(88 - 1, 1), "15");
    EXPECT_EQ(model->Text(95 - 1, 1), "7");
    EXPECT_TRUE(model->Text(96 - 1, 1).isEmpty());
    EXPECT_TRUE(model->Text(87 - 1, 1).isEmpty());
    EXPECT_TRUE(model->Text(88 - 1, 2).isEmpty());
}

TEST_F(UpsPanel, TableColumnsFollowThePageWidth) {
    form->ShowServiceView();
    Find<QToolButton>("tbtnTable")->click();
    auto* view = Find<TRegisterTableView>("sgTable");
    auto* page = Find<QWidget>("pnlTable");
    form->show();
    // One width for each side of the limit at which the value columns stop growing.
    for (const int width : {1100, 700}) {
        form->resize(width, 700);
        // Lets Qt carry out the resize before the widths are read.
        QApplication::processEvents();
        // Taken from the page, as its width need not equal that of the form.
        const int w = page->width();
        // Both branches meet at 840, where (840 - 440) / 2 = 200. For a page of 700 the value
        // columns get 130 each and the first column 700 - 16 - 260 - 24 = 400.
        const int value = w >= 840 ? 200 : (w - 440) / 2;
        EXPECT_EQ(view->columnWidth(1), value) << w;
        EXPECT_EQ(view->columnWidth(2), value) << w;
        EXPECT_EQ(view->columnWidth(0), w - 16 - 2 * value - 24) << w;
        EXPECT_EQ(view->width(), w - 16);
    }
}

TEST_F(UpsPanel, RegisterTableRowsAreMarkedAndFollowTheMouse) {
    form->ShowServiceView();
    form->resize(800, 700);
    // The rows need a real geometry, because the mouse positions are taken from their rectangles.
    form->show();
    Find<QToolButton>("tbtnTable")->click();
    QApplication::processEvents();
    auto* view = Find<TRegisterTableView>("sgTable");
    // Sends a mouse event to the middle of a row's first cell. The event goes to the viewport,
    // which is where an item view receives the mouse. A move carries no pressed button.
    auto send = [view](QEvent::Type type, int row, Qt::MouseButton button) {
        const QPoint pos = view->visualRect(view->model()->index(row, 0)).center();
        QMouseEvent e(type, QPointF(pos), QPointF(view->viewport()->mapToGlobal(pos)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    };
    send(QEvent::MouseButtonPress, 3, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 3, Qt::LeftButton);
    // The left button sets the mark 0x10, shown in yellow.
    EXPECT_EQ(view->RowMark(3), 0x10);
    EXPECT_EQ(view->RowBackground(3).rgb(), qRgb(0xFF, 0xFF, 0x00));
    // Adds the second mark to the same row; the first one stays.
    send(QEvent::MouseButtonPress, 3, Qt::RightButton);
    EXPECT_EQ(view->RowBackground(3).rgb(), kLime) << "marked with both: green";
    // No button is held, so the hover row depends on the view tracking the mouse by itself.
    send(QEvent::MouseMove, 5, Qt::NoButton);
    EXPECT_EQ(view->HoverRow(), 5);
    // The double click lands on row 7 and yet clears the mark of row 3: it removes the marks of
    // the whole table and not just of the row hit.
    send(QEvent::MouseButtonDblClick, 7, Qt::LeftButton);
    EXPECT_EQ(view->RowMark(3), 0);
}

// ---------------------------------------------------------------------------
// Live page

// A measurement image: word and value.
std::vector<uint16_t> Measurements(std::initializer_list<std::pair<int, uint16_t>> words) {
    // Words not named are 0, so a test lists only what it looks at. The vector has the length of
    // the whole block.
    std::vector<uint16_t> m(kTrnSdmCount, 0);
    for (const auto& [w, v] : words) m[size_t(w)] = v;
    return m;
}

TEST_F(UpsPanel, LivePageShowsValuesWithTheirUnitsAndSigns) {
    MakeAvailable();
    // The stage name depends on the battery type in the settings image, so it is set before the
    // measurements arrive.
    data.sdsRead[89] = 36;   // TRAC
    ReadMeasurements(Measurements({{8, 7},      {12, 23015}, {13, 125},   {14, 288},     {15, 5000},
                                   {20, 22000}, {21, 50},    {22, 110},   {23, 4995},    {27, 0xFFC9},
                                   {32, 22990}, {33, 180},   {34, 414},   {35, 5001},    {41, 3},
                                   {45, 400},   {49, 90},    {50, 1530},  {52, 12345},   {53, 0},
                                   {54, 0},     {55, 1},     {56, 0x49F0}, {57, 0x0002}, {58, 87},
                                   {60, 2720},  {61, 500},   {62, 0}}));
    // Worked values: 0xFFC9 is -55 in a signed word and shows as -5,5. 1530 minutes are one day,
    // one hour and thirty minutes. Charge levels join two words, low one first: 0x49F0 and 0x0002
    // make 150000, shown as 150,000. State 7 is out of range and gets the last text.
    const struct {
        const char* edit;
        const char* text;
    } cases[] = {
        {"eDeviceOperatingState", "Не понял"},
        {"eDeviceInputACVoltage", "230,15 В"},
        {"eDeviceInputACCurrent", "1,25 А"},
        {"eDeviceInputACPower", "288 Вт"},
        {"eDeviceInputACFreq", "50,00 Гц"},
        {"eDeviceInverterACVoltage", "220,00 В"},
        {"eDeviceInverterACCurrent", "0,50 А"},
        {"eDeviceInverterACPower", "110 Вт"},
        {"eDeviceInverterACFreq", "49,95 Гц"},
        {"eDeviceInverterTemperature", "-5,5 °C"},
        {"eDeviceOutputACVoltage", "229,90 В"},
        {"eDeviceOutputACCurrent", "1,80 А"},
        {"eDeviceOutputACPower", "414 Вт"},
        {"eDeviceOutputACFreq", "50,01 Гц"},
        {"eDeviceChargeStage", "Основной заряд"},
        {"eDeviceChargerTimeStage", "00.01:30"},
        {"eDeviceChargerTimeStageAll", "01.01:30"},
        {"eDeviceChargerTemperature", "40,0 °C"},
        {"eDeviceBatteryVoltage", "27,20 В"},
        {"eDeviceBatteryChargeCurrent", "5,00 А"},
        {"eDeviceBatteryDischargeCurrent", "0,00 А"},
        {"eDeviceChargeLevelSes", "12,345 А*ч"},
        {"eDeviceDischargeLevelSes", "65,536 А*ч"},
        {"eDeviceChargeLevelAbs", "150,000 А*ч"},
        {"eDeviceChargeLevelPercent", "87"},
    };
    for (const auto& c : cases) {
        auto* e = Find<QLineEdit>(c.edit);
        // Stops at a wrong name before the pointer is used.
        ASSERT_TRUE(e) << c.edit;
        EXPECT_EQ(e->text().toStdString(), c.text) << c.edit;
        EXPECT_TRUE(e->isReadOnly()) << c.edit;
        EXPECT_FALSE(e->toolTip().isEmpty()) << c.edit;
    }
}

TEST_F(UpsPanel, StageTextsFollowTheBatteryFamilyTheDeviceReports) {
    MakeAvailable();
    const struct {
        uint16_t typeBatt, stage;
        const char* text;
    } cases[] = {{36, 3, "Основной заряд"}, {16, 3, "Стадия 3"}, {1, 7, "Буфер"},  {32, 1, "Десульфатация"},
                 {8, 5, "Пониженный ток"},  {40, 0, "Отключен"}, {4, 6, "Финал"}, {0, 300, "Отключен"}};
    for (const auto& c : cases) {
        // Only the battery type in the read image may count; the value edited below would name
        // another family in several cases.
        data.sdsRead[89] = c.typeBatt;
        data.sdsEdit[89] = 36;   // what is edited does not count
        // This request starts at word 0x28 = 40, so its second word is the charge stage, word 41.
        Read(kTrnSdm, 0x0A28, {0, c.stage, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Find<QLineEdit>("eDeviceChargeStage")->text().toStdString(), c.text) << c.typeBatt << "/" << c.stage;
    }
}

TEST_F(UpsPanel, LampGroupsShowTheirAlarmBitsInTheirColours) {
    MakeAvailable();
    const char* input[] = {"shpDeviceAlarmInputSS0_Uv",       "shpDeviceAlarmInputSS0_Ov",
                           "shpDeviceAlarmInputSS0_FreqLow",  "shpDeviceAlarmInputSS0_FreqHight",
                           "shpDeviceAlarmInputSS0_Loss",     "shpDeviceAlarmInputSS0_AbsOv"};
    const char* inverter[] = {"shpDeviceAlarmInverterSS0_Cm",         "shpDeviceAlarmInverterSS0_CmAttempts",
                              "shpDeviceAlarmInverterSS0_Ol",         "shpDeviceAlarmInverterSS0_OlAttempts",
                              "shpDeviceAlarmInverterSS0_Sl",         "shpDeviceAlarmInverterSS0_SlAttempts",
                              "shpDeviceAlarmInverterSS0_Ot",         "shpDeviceAlarmInverterSS0_Loss"};
    const char* charger[] = {"shpDeviceAlarmChargerSS0_Uv", "shpDeviceAlarmChargerSS0_Ov",
                             "shpDeviceAlarmChargerSS0_Utc", "shpDeviceAlarmChargerSS0_Utd",
                             "shpDeviceAlarmChargerSS0_Ot"};
    // Silver before the first reply.
    for (const char* n : input) EXPECT_EQ(Find<TLamp>(n)->BrushColor().rgb(), kSilver) << n;
    for (const char* n : charger) EXPECT_EQ(Find<TLamp>(n)->BrushColor().rgb(), kSilver) << n;
    // Word 16 = 0x21 has bits 0 and 5 set, word 24 = 0x80 has bit 7 and word 42 = 0x14 has bits 2
    // and 4. Each set bit turns the lamp of that position in its list red.
    ReadMeasurements(Measurements({{16, 0x0021}, {24, 0x0080}, {42, 0x0014}}));
    // The expected pattern is written out and not computed from the words, so an error in the bit
    // order cannot hide in the test.
    const bool inputRed[] = {true, false, false, false, false, true};
    const bool inverterRed[] = {false, false, false, false, false, false, false, true};
    const bool chargerRed[] = {false, false, true, false, true};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Find<TLamp>(input[i])->BrushColor().rgb(), inputRed[i] ? kRed : kLime) << input[i];
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Find<TLamp>(inverter[i])->BrushColor().rgb(), inverterRed[i] ? kRed : kLime) << inverter[i];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Find<TLamp>(charger[i])->BrushColor().rgb(), chargerRed[i] ? kRed : kLime) << charger[i];
    EXPECT_EQ(Find<TLamp>("shpDeviceAlarmInputSS0_Loss")->toolTip(), "Входное напряжение ниже 70В");
    for (const char* group : {"gbDeviceAlarmInput", "gbDeviceAlarmInverter", "gbDeviceAlarmCharger"})
        ASSERT_TRUE(Find<QGroupBox>(group)) << group;
    EXPECT_EQ(Find<QGroupBox>("gbDeviceAlarmCharger")->title(), "Зарядное устройство");
}

TEST_F(UpsPanel, RelayPictureFollowsBitZeroOnEveryChangeOfTheWord) {
    MakeAvailable();
    auto* picture = Find<QLabel>("imgWorkRele");
    // No relay word has come yet, so neither picture is chosen.
    EXPECT_EQ(form->RelayImage(), -1);
    // The request starts at word 8, so its fourth word is the relay word 11.
    Read(kTrnSdm, 0x0A08, {0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(form->RelayImage(), 1);
    // Identifies the pixmap's content; a picture drawn anew gets another key even if it looks the
    // same.
    const qint64 first = picture->pixmap().cacheKey();
    // Only bit 3 changes: drawn again, from bit 0.
    Read(kTrnSdm, 0x0A08, {0, 0, 0, 9, 0, 0, 0, 0});
    EXPECT_EQ(form->RelayImage(), 1);
    EXPECT_NE(picture->pixmap().cacheKey(), first);
    // The word goes from 9 to 8: bit 3 stays and bit 0 falls, which selects the other picture.
    Read(kTrnSdm, 0x0A08, {0, 0, 0, 8, 0, 0, 0, 0});
    EXPECT_EQ(form->RelayImage(), 0);
}

// Without link the values keep their last texts but turn red: a UPS that does
// not answer never looks alive. The lamps keep their colours.
TEST_F(UpsPanel, WithoutLinkTheLinkIconAndTheValuesTurnRed) {
    MakeAvailable();
    // The whole block arrives first, so the values start out live and the red below is a real
    // change.
    ReadMeasurements(Measurements({{12, 23015}, {16, 0x01}}));
    auto* voltage = Find<QLineEdit>("eDeviceInputACVoltage");
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clWindow));
    // Marks the link as lost at once instead of running as many time-outs as that would take.
    test::SetNoLink(M(), true);
    ReadTimedOut(kTrnSdm, 0x0A08, 8);
    EXPECT_TRUE(data.flags & kDataUnavailable);
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_RED");
    // The last value stays readable; only its background tells that it is old.
    EXPECT_EQ(voltage->text(), "230,15 В");
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clRed));
    EXPECT_EQ(Find<QLineEdit>("eDeviceChargeStage")->palette().color(QPalette::Base), QColor(clRed));
    // Red because alarm bit 0 was set in the last reply, not because the link is gone.
    EXPECT_EQ(Find<TLamp>("shpDeviceAlarmInputSS0_Uv")->BrushColor().rgb(), kRed);
}

// The values are live only once the whole measurement block arrived in this
// run: a part of it, or a block of an earlier run, stays red.
TEST_F(UpsPanel, ValuesAreLiveOnlyOnceTheWholeMeasurementBlockArrivedInThisRun) {
    MakeAvailable();
    const std::vector<uint16_t> m = Measurements({{12, 23015}, {16, 0x01}});
    // The measurement block is 64 words in eight requests; this answers request k with its eight
    // words, so k = 1 brings words 8 to 15 and with them the input voltage.
    auto readRequest = [&](uint16_t k) {
        Read(kTrnSdm, uint16_t(0x0A00 + 8 * k), std::vector<uint16_t>(m.begin() + 8 * k, m.begin() + 8 * k + 8));
    };
    auto* voltage = Find<QLineEdit>("eDeviceInputACVoltage");
    // The voltage came with the second request and is shown, but the block still lacks its last
    // part.
    for (uint16_t k = 0; k < 7; ++k) readRequest(k);
    EXPECT_EQ(voltage->text(), "230,15 В");
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clRed)) << "seven of eight requests arrived";
    readRequest(7);
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clWindow));
    // The port opened again: the block of the earlier run is no longer live.
    ForgetArrivals(M());
    // One request of the new run is not enough, though the image still holds all values of the run
    // before.
    readRequest(0);
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clRed));
    EXPECT_EQ(Find<QLineEdit>("eDeviceChargeStage")->palette().color(QPalette::Base), QColor(clRed));
    // The remaining seven complete the block, and the colour comes back with the last of them.
    for (uint16_t k = 1; k < 8; ++k) readRequest(k);
    EXPECT_EQ(voltage->palette().color(QPalette::Base), QColor(clWindow));
}

// ---------------------------------------------------------------------------
// Commands

struct TCommandCase {
    // A status word, one click and what must come of it. The code and the parameter count only
    // where the command is sent.
    const char* name;
    uint16_t status;            // the device's status word
    const char* button;
    // What the password question returns; no value means that it was cancelled.
    std::optional<QString> password;
    // Replies to the yes/no questions, in the order they are asked.
    std::vector<bool> answers;
    // Messages and questions expected, complete and in order, so an extra one fails the case.
    std::vector<std::string> asked;
    bool sent;
    uint16_t code;
    // The 32-bit command parameter; passwords are packed into it with the first character lowest.
    uint32_t parameter;
};
// Gives a failing case its readable name in the test output.
void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.name; }

class UpsCommand : public UpsPanel, public ::testing::WithParamInterface<TCommandCase> {};

// One click for each case, with the device available and its status word already read. Questions,
// refusals and the queued command are then compared with the table.
TEST_P(UpsCommand, SendsItsCodeAfterItsQuestionOrIsRefused) {
    const TCommandCase& c = GetParam();
    MakeAvailable();
    form->ShowServiceView();
    ReadStatus(c.status);
    // Empties the queue after the status read, so that a command found below was put there by the
    // click.
    TakeQueued();
    password = c.password;
    answers.assign(c.answers.begin(), c.answers.end());
    auto* button = Find<QAbstractButton>(c.button);
    ASSERT_TRUE(button) << c.button;
    button->click();
    EXPECT_EQ(asked, c.asked);
    const auto q = Queued();
    // Checked for refused cases too, where nothing may be left in the queue.
    EXPECT_EQ(q.pending, c.sent);
    if (c.sent) {
        EXPECT_EQ(q.code, c.code);
        EXPECT_EQ(q.parameter, c.parameter);
        // A queued command must wake the poll once, or it would wait for the next pass.
        EXPECT_EQ(wakes, 1);
    }
}

const QString k1234 = QStringLiteral("1234");
// Compared character by character, including the line break inside the text.
const std::string kOff = "Вы уверены, что хотите выполнить\r\nвыключение устройства";
const std::string kOn = "Вы уверены, что хотите выполнить\r\nвключение устройства";
const std::string kSaveRefused = "Для записи настроек войдите в защищённый режим";
const std::string kLength = "Длина пароля должна составлять 4 символа";

// The same button sends different commands by status: On/Off gives 12 while the device is on and
// 11 otherwise, and the key button gives 5 with a password or 6 when the protected bit is set.
// Leaving asks for no password. Clearing everything depends on the sleep status and not on the
// protected mode. As an example of packing, "5678" goes out as 0x38373635.
INSTANTIATE_TEST_SUITE_P(
    Buttons, UpsCommand,
    ::testing::Values(
        TCommandCase{"NewCycle", 0, "btnDeviceNewCycle", {}, {}, {}, true, 8, 0},
        TCommandCase{"SwitchOff", kUpsStatusOn, "btnDeviceOnOff", {}, {true}, {kOff}, true, 12, 0},
        TCommandCase{"SwitchOn", kUpsStatusSleep, "btnDeviceOnOff", {}, {true}, {kOn}, true, 11, 0},
        TCommandCase{"SwitchOnDeclined", 0, "btnDeviceOnOff", {}, {false}, {kOn}, false, 0, 0},
        TCommandCase{"SaveSettings", kUpsStatusProtected, "btnSetCommandSaveToRomSet", {}, {}, {}, true, 1, 0},
        TCommandCase{"SaveSettingsRefused", kUpsStatusOn, "btnSetCommandSaveToRomSet", {}, {}, {kSaveRefused},
                     false, 0, 0},
        TCommandCase{"SaveRs485", kUpsStatusProtected, "btnSetCommandSaveToRomSetRs485", {}, {}, {}, true, 2, 0},
        TCommandCase{"SaveRs485Refused", 0, "btnSetCommandSaveToRomSetRs485", {}, {}, {kSaveRefused}, false, 0, 0},
        TCommandCase{"ClearJournal", kUpsStatusProtected, "btnSetCommandAlarmDataErase", {}, {}, {}, true, 4, 0},
        TCommandCase{"ClearJournalRefused", 0, "btnSetCommandAlarmDataErase", {}, {},
                     {"Для очистки журнала аварий войдите в защищённый режим"}, false, 0, 0},
        TCommandCase{"EnterProtected", kUpsStatusOn, "tbtnDeviceKeyMode", k1234, {}, {}, true, 5, 0x34333231u},
        TCommandCase{"EnterFromTheSheet", 0, "btnSetCommandPasswordInOut", QStringLiteral("9870"), {}, {}, true, 5,
                     0x30373839u},
        TCommandCase{"LeaveProtected", kUpsStatusProtected, "tbtnDeviceKeyMode", {}, {}, {}, true, 6, 0},
        TCommandCase{"LeaveFromTheSheet", kUpsStatusProtected, "btnSetCommandPasswordInOut", {}, {}, {}, true, 6, 0},
        TCommandCase{"PasswordTooShort", 0, "tbtnDeviceKeyMode", QStringLiteral("123"), {}, {kLength}, false, 0, 0},
        TCommandCase{"PasswordTooLong", 0, "tbtnDeviceKeyMode", QStringLiteral("12345"), {}, {kLength}, false, 0, 0},
        TCommandCase{"PasswordCancelled", 0, "tbtnDeviceKeyMode", std::nullopt, {}, {}, false, 0, 0},
        TCommandCase{"NewPassword", kUpsStatusProtected, "btnSetCommandPasswordNew", QStringLiteral("5678"), {}, {},
                     true, 7, 0x38373635u},
        TCommandCase{"NewPasswordRefused", 0, "btnSetCommandPasswordNew", k1234, {},
                     {"Необходимо войти в защищённый режим и\r\nустановить новый пароль"}, false, 0, 0},
        TCommandCase{"NewPasswordLength", kUpsStatusProtected, "btnSetCommandPasswordNew", QStringLiteral("12"), {},
                     {kLength}, false, 0, 0},
        TCommandCase{"ClearAllInSleep", kUpsStatusSleep, "btnSet2ClearSettingsAll", {}, {}, {}, true, 16, 0},
        TCommandCase{"ClearAllWhileOn", kUpsStatusOn | kUpsStatusProtected, "btnSet2ClearSettingsAll", {}, {},
                     {"Выполнение команды возможно только\r\nв спящем режиме работы прибора"}, false, 0, 0},
        // No accepted serial number: refused, never serial number 0.
        TCommandCase{"SerialNumberBeforeAnyEntry", 0, "btnSettings2SerialNumber", {}, {},
                     {"Введите серийный номер и нажмите клавишу ENTER"}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpsPanel, EveryCommandIsRefusedWithoutLink) {
    form->ShowServiceView();
    password = k1234;
    // Password and consent are at hand, so that only the missing link can stop a command.
    answers = {true, true, true, true, true, true, true, true, true, true};
    const char* buttons[] = {"btnDeviceNewCycle",          "btnDeviceOnOff",              "btnSetCommandSaveToRomSet",
                             "btnSetCommandSaveToRomSetRs485", "btnSetCommandAlarmDataErase", "tbtnDeviceKeyMode",
                             "btnSetCommandPasswordInOut", "btnSetCommandPasswordNew",    "btnSettings2SerialNumber",
                             "btnSet2ClearSettingsAll",    "btnErrorListRecAllReceive"};
    for (const char* b : buttons) {
        asked.clear();
        Find<QAbstractButton>(b)->click();
        EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"}) << b;
    }
    // The link is checked before the password is asked for.
    EXPECT_EQ(passwordAsked, 0);
    EXPECT_FALSE(Queued().pending);
    // Reading the journal is refused in the same way and leaves no request behind.
    EXPECT_FALSE(M().blocks[kTrnSdla].flags & kBlockReadOnce);
    EXPECT_EQ(wakes, 0);
    // The settings files work without the device: no refusal.
    asked.clear();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    // An empty name stands for a cancelled file choice, so neither button goes on to a file.
    form->chooseFile = [](bool, const QString&, const QString&) { return QString(); };
    Find<QToolButton>("tbtnSettingsOpen")->click();
    Find<QToolButton>("tbtnSettingsSave")->click();
    EXPECT_TRUE(asked.empty());
}

// The cases build on each other: an entry with a wrong length leaves the number accepted before in
// place.
TEST_F(UpsPanel, SerialNumberEntryChecksItsLength) {
    MakeAvailable();
    form->ShowServiceView();
    auto* edit = Find<TNumberEdit>("eSet2SerialNumber");
    const struct {
        const char* text;
        const char* message;   // empty: accepted
        uint32_t stored;
    } cases[] = {{"2107004", "Недостаточная длина серийного номера", 0},
                 {"21070042", "", 21070042},
                 {"21070042123", "Слишком длинный серийный номер", 21070042},
                 {"4294967295", "", 4294967295u}};
    for (const auto& c : cases) {
        asked.clear();
        edit->setText(QString::fromLatin1(c.text));
        // The check runs on the commit, not while the text is being changed.
        edit->Commit();
        if (*c.message)
            EXPECT_EQ(asked, std::vector<std::string>{c.message}) << c.text;
        else
            EXPECT_TRUE(asked.empty()) << c.text;
        EXPECT_EQ(state.serialNumberEntry, c.stored) << c.text;
    }
    edit->setText(QStringLiteral("21070042"));
    edit->Commit();
    Find<QPushButton>("btnSettings2SerialNumber")->click();
    EXPECT_EQ(Queued().code, kUpsCmdSerialNumber);
    // The number goes out as the plain 32-bit parameter, without any packing.
    EXPECT_EQ(Queued().parameter, 21070042u);
}

// A number out of range drops the one accepted before, while a wrong length keeps it. The button
// must then refuse until a new entry is accepted.
TEST_F(UpsPanel, AfterARefusedSerialNumberTheButtonIsRefusedUntilAnEntryIsAccepted) {
    MakeAvailable();
    form->ShowServiceView();
    auto* edit = Find<TNumberEdit>("eSet2SerialNumber");
    auto* button = Find<QPushButton>("btnSettings2SerialNumber");
    edit->setText(QStringLiteral("21070042"));
    edit->Commit();
    // Beyond the 32 bits of the parameter: refused, and the number accepted
    // before is gone.
    asked.clear();
    // This is 2^32. It has ten digits and so passes the length check, and fails only on the range.
    edit->setText(QStringLiteral("4294967296"));
    edit->Commit();
    EXPECT_EQ(asked, std::vector<std::string>{"'4294967296' не является серийным номером"});
    asked.clear();
    button->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Введите серийный номер и нажмите клавишу ENTER"});
    EXPECT_FALSE(Queued().pending) << "serial number 0 is never written";
    // A refused button press must not wake the poll either.
    EXPECT_EQ(wakes, 0);
    // An accepted entry goes out.
    asked.clear();
    edit->setText(QStringLiteral("4294967295"));
    edit->Commit();
    button->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Queued().code, kUpsCmdSerialNumber);
    // The largest number that fits shows that the limit itself is still accepted.
    EXPECT_EQ(Queued().parameter, 4294967295u);
}

TEST_F(UpsPanel, ConfirmationShowsTheAnswerOnceAndResetsTheCommandOnce) {
    MakeAvailable();
    auto* sb = Find<TPanelStatusBar>("sbUps_7_900");
    ASSERT_TRUE(sb);
    // Word 4 is the answered command 8 and word 5 its outcome 1; both go into the status text.
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 8, 1, 0, 0});
    EXPECT_EQ(sb->PanelText(4), "Команда Новый цикл заряда Выполнена");
    EXPECT_TRUE(Queued().pending);
    // Code 0 is the reset, which the panel's slot queues by itself after showing the text.
    EXPECT_EQ(Queued().code, 0);
    TakeQueued();
    // The same answer again: no new text, no new reset.
    sb->SetPanelText(4, QString());
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 8, 1, 0, 0});
    EXPECT_EQ(sb->PanelText(4), "");
    EXPECT_FALSE(Queued().pending);
    // An unknown code and outcome: the last entries; the remembered answer is 17.
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 20, 9, 0, 0});
    EXPECT_EQ(sb->PanelText(4), "Команда Не определена Не определено");
    // The answer is bounded before it is remembered. 20 never equals the stored 17, so the next
    // reply with 20 counts as new again.
    EXPECT_EQ(state.commandAnswerLast, 17);
    TakeQueued();
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 20, 9, 0, 0});
    EXPECT_TRUE(Queued().pending) << "the device keeps answering 20: the text and the reset repeat";
    TakeQueued();
    // A time-out confirms nothing, whatever the image holds.
    sb->SetPanelText(4, QString());
    // A code not yet confirmed, 11 against the remembered 17, so only the time-out keeps it from
    // being shown.
    data.sdmRead[kSdmCommandAnswer] = 11;
    ReadTimedOut(kTrnSdm, 0x0A00, 8);
    EXPECT_EQ(sb->PanelText(4), "");
    EXPECT_FALSE(Queued().pending);
}

TEST_F(UpsPanel, AnExceptionToACommandWriteShowsADataError) {
    MakeAvailable();
    // Queues a real command first, so the refused write concerns something the user asked for.
    ASSERT_TRUE(TrnQueueCommand(M(), data, kUpsCmdNewChargeCycle, 0));
    M().transactionKind = kTransWrite;
    M().currentBlock = kTrnSdi;
    M().exchange.commandCode = kCmdWriteRegisters;
    M().exchange.firstRegister = 0x000A;
    M().exchange.registerCount = 3;
    M().exchange.flags |= kExchInFlight;
    ASSERT_TRUE(test::AnswerException(M(), 0x10, 4));
    // The device did reply, so the flag is true; the refusal itself is held in the map.
    slot->WriteDone(M(), true);
    EXPECT_EQ(Find<TPanelStatusBar>("sbUps_7_900")->PanelText(4), "Ошибка данных");
}

// The button text and the picture follow the status word the device reports and not the click that
// asked for the change.
TEST_F(UpsPanel, ProtectedModeButtonsFollowTheDevice) {
    MakeAvailable();
    auto* inOut = Find<QPushButton>("btnSetCommandPasswordInOut");
    EXPECT_EQ(inOut->text(), "Войти");
    // Picture 14 goes with the mode being off and 15 with it being on.
    EXPECT_EQ(form->KeyModeImage(), 14);
    ReadStatus(kUpsStatusOn);
    EXPECT_EQ(inOut->text(), "Войти");
    ReadStatus(kUpsStatusOn | kUpsStatusProtected);
    EXPECT_EQ(inOut->text(), "Выйти");
    EXPECT_EQ(form->KeyModeImage(), 15);
    // The device goes from on to sleep while the protected bit stays, so the caption must not
    // change.
    ReadStatus(kUpsStatusSleep | kUpsStatusProtected);
    EXPECT_EQ(inOut->text(), "Выйти");
    ReadStatus(kUpsStatusSleep);
    EXPECT_EQ(inOut->text(), "Войти");
    EXPECT_EQ(form->KeyModeImage(), 14);
}

// ---------------------------------------------------------------------------
// Error list

class UpsErrorList : public UpsPanel {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the next lines use the form it provides.
        UpsPanel::SetUp();
        MakeAvailable();
        // Each test thus starts with the journal already requested, its list emptied and one
        // wake-up counted.
        Find<QPushButton>("btnErrorListRecAllReceive")->click();
    }
    void Header(uint16_t count, uint16_t forward, uint16_t last) {
        // Number of records, place of the oldest, place of the last, and a reserved word.
        Read(kTrnSdla, 0xC000, {count, forward, last, 0});
    }
    void Record(uint16_t k, uint16_t module, uint16_t alarm, uint32_t seconds) {
        // A record is four registers after the four of the header. The time is split with its low
        // word first.
        Read(kTrnSdla, uint16_t(0xC004 + 4 * k), {module, alarm, uint16_t(seconds & 0xFFFF), uint16_t(seconds >> 16)});
    }
    // Every record of the ring in register order, record k with alarm k.
    void AllRecords() {
        // Also sends the records outside the header's window, which must move only the overall
        // gauge. The module runs through 0 to 4, the range of the module names.
        for (uint16_t k = 0; k < 256; ++k) Record(k, k % 5, k, 0);
    }
    const TUpsJournalModel& Rows() { return form->JournalModel(); }
    int Gauge(const char* name) { return Find<QProgressBar>(name)->value(); }
    int GaugeMax(const char* name) { return Find<QProgressBar>(name)->maximum(); }
};

TEST_F(UpsErrorList, ReadAllMarksTheJournalForOneRead) {
    EXPECT_TRUE(M().blocks[kTrnSdla].flags & kBlockReadOnce);
    // The journal is read on request and must not join the cyclic poll.
    EXPECT_FALSE(M().blocks[kTrnSdla].flags & kBlockCyclic);
    EXPECT_EQ(wakes, 1);
    // An emptied list keeps one blank row.
    EXPECT_EQ(Rows().rowCount(), 1);
    const char* headers[5] = {"№ п/п", "№ записи", "Модуль", "Авария", "Дата/время"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Rows().headerData(c, Qt::Horizontal).toString().toStdString(), headers[c]);
}

TEST_F(UpsErrorList, AWrappedRingFillsRowsInRingOrderFromTheOldest) {
    // The window runs from 250 to 255 and on from 0 to 3, which is 6 + 4 = 10 records.
    Header(10, 250, 3);
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecCount")->text(), "10");
    // The edits show positions counted from the oldest record, so 250 reads as 0 and 3 as 9.
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecForward")->text(), "0");
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecLast")->text(), "9");
    EXPECT_EQ(Rows().rowCount(), 10);
    EXPECT_EQ(GaugeMax("ggErrorList"), 10);
    // One gauge is for the rows of the list, the other for all 256 places that are read.
    EXPECT_EQ(GaugeMax("ggErrorListAll"), 256);
    AllRecords();
    // A row is (record - 250) modulo 256: record 255 goes to row 5, record 0 to row 6 and record 3
    // to row 9. The modules are the record numbers modulo 5.
    const struct {
        int row;
        const char* position;
        const char* record;
        const char* module;
    } rows[] = {{0, "0", "250", "Вход"}, {5, "5", "255", "Вход"}, {6, "6", "0", "Вход"},
                {7, "7", "1", "Инвертор"}, {9, "9", "3", "Зарядное у-во"}};
    for (const auto& r : rows) {
        EXPECT_EQ(Rows().Text(r.row, 0).toStdString(), r.position);
        EXPECT_EQ(Rows().Text(r.row, 1).toStdString(), r.record);
        EXPECT_EQ(Rows().Text(r.row, 2).toStdString(), r.module);
    }
    EXPECT_EQ(Rows().Text(0, 3), "250");
    // Zero seconds is the start of the year 2000, from which the device's time is counted.
    EXPECT_EQ(Rows().Text(0, 4), "2000.01.01 00:00.00");
    EXPECT_EQ(Gauge("ggErrorList"), 10);
    EXPECT_EQ(Gauge("ggErrorListAll"), 256);
    EXPECT_EQ(state.journalRecordsShown, 10);
}

TEST_F(UpsErrorList, AnUnwrappedRingAndOneOfASingleRecord) {
    Header(3, 0, 2);
    // 2000 was a leap year, so 366 days lead to the first of January 2001; 3661 seconds add one
    // hour, one minute and one second. Module 9 has no name and the alarm is shown as the plain
    // number.
    Record(0, 9, 513, 366u * 86400u + 3661u);
    Record(1, 2, 2, 0);
    Record(2, 3, 3, 0);
    // Record 3 lies past the window 0 to 2 and must not get a row.
    Record(3, 1, 1, 0);
    EXPECT_EQ(Rows().rowCount(), 3);
    EXPECT_EQ(Rows().Text(0, 1), "0");
    EXPECT_EQ(Rows().Text(0, 2), "Модуль не определён");
    EXPECT_EQ(Rows().Text(0, 3), "513");
    EXPECT_EQ(Rows().Text(0, 4), "2001.01.01 01:01.01");
    EXPECT_EQ(Rows().Text(2, 2), "Зарядное у-во");
    EXPECT_EQ(Gauge("ggErrorList"), 3);
    // One more than the list's gauge, for the record that was read but not shown.
    EXPECT_EQ(Gauge("ggErrorListAll"), 4);

    Find<QPushButton>("btnErrorListRecAllReceive")->click();
    // The header edits stay until the new header has come.
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecCount")->text(), "3");
    // The old rows go at once, while the header edits wait for new data.
    EXPECT_EQ(Rows().rowCount(), 1);
    EXPECT_TRUE(Rows().Text(0, 1).isEmpty());
    // First and last are equal, so the window is the single place 7 and the last position is 0.
    Header(1, 7, 7);
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecLast")->text(), "0");
    // Of the places 5 to 9 only 7 belongs to the journal; its neighbours on both sides are passed
    // over.
    for (uint16_t k = 5; k < 10; ++k) Record(k, 1, k, 0);
    EXPECT_EQ(Rows().rowCount(), 1);
    EXPECT_EQ(Rows().Text(0, 1), "7");
    EXPECT_EQ(Gauge("ggErrorList"), 1);
}

TEST_F(UpsErrorList, AnEmptyJournalFillsNothing) {
    // First and last are equal here too, as for a single record; only the count of 0 says that
    // there is none.
    Header(0, 0, 0);
    AllRecords();
    EXPECT_EQ(Rows().rowCount(), 1);
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(Rows().Text(0, c).isEmpty()) << c;
    EXPECT_EQ(Gauge("ggErrorList"), 0);
    // All places were still read, so the overall gauge runs to its end.
    EXPECT_EQ(Gauge("ggErrorListAll"), 256);
}

TEST_F(UpsErrorList, ATimeOutFillsNoRowAndTheGaugesStayWithinTheirMaxima) {
    Header(3, 250, 252);
    Record(250, 1, 11, 0);
    // The next record times out: no row from the record received before.
    ReadTimedOut(kTrnSdla, 0xC004 + 4 * 251, 4);
    EXPECT_TRUE(Rows().Text(1, 1).isEmpty());
    EXPECT_EQ(Gauge("ggErrorList"), 1);
    // This gauge follows the place in the ring, 250 + 1, and not the number of replies received.
    EXPECT_EQ(Gauge("ggErrorListAll"), 251);
    // A header whose window is wider than its count, and more than 256 records said.
    Find<QPushButton>("btnErrorListRecAllReceive")->click();
    // The window would cover 201 places, but the count says 2 and limits both the rows and their
    // gauge.
    Header(2, 0, 200);
    AllRecords();
    EXPECT_EQ(Rows().rowCount(), 2);
    EXPECT_EQ(Gauge("ggErrorList"), 2);
    EXPECT_LE(Gauge("ggErrorList"), GaugeMax("ggErrorList"));
    Find<QPushButton>("btnErrorListRecAllReceive")->click();
    // A count beyond the ring is cut to its 256 places before it sizes the list.
    Header(40000, 0, 255);
    EXPECT_EQ(Rows().rowCount(), 256);
    EXPECT_EQ(Find<QLineEdit>("eErrorListRecCount")->text(), "256");
    AllRecords();
    EXPECT_EQ(Gauge("ggErrorList"), 256);
    // With the oldest record at 0 the row and the record number are the same, up to the last.
    EXPECT_EQ(Rows().Text(255, 1), "255");
}

TEST_F(UpsErrorList, RowMarksStayWithinTheRowsTheListHas) {
    Header(3, 0, 2);
    AllRecords();
    form->resize(800, 700);
    // Shown and laid out so that the rows have rectangles to click on.
    form->show();
    Find<QToolButton>("tbtnDeviceErrorList")->click();
    QApplication::processEvents();
    auto* grid = Find<TRegisterTableView>("sgErrorList");
    // Presses and releases a button over a row of the list; passing the double-click type replaces
    // the press.
    auto click = [grid](int row, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
        const QPoint pos = grid->visualRect(grid->model()->index(row, 1)).center();
        QMouseEvent e(type, QPointF(pos), QPointF(grid->viewport()->mapToGlobal(pos)), button, button, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &e);
        QMouseEvent r(QEvent::MouseButtonRelease, QPointF(pos), QPointF(grid->viewport()->mapToGlobal(pos)), button,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &r);
    };
    click(1, Qt::LeftButton);
    EXPECT_EQ(grid->RowMark(1), 0x10);
    click(1, Qt::RightButton);
    // The marks of the two buttons are separate bits: 0x10 | 0x20 = 0x30.
    EXPECT_EQ(grid->RowMark(1), 0x30);
    EXPECT_EQ(grid->RowBackground(1).rgb(), kLime);
    EXPECT_EQ(grid->RowMark(3), 0) << "no such row";
    grid->ToggleRowMark(300, 0x10);   // beyond the list: nothing
    // The row is outside the three of the list, so no mark may be stored that would surface when a
    // longer list arrives.
    EXPECT_EQ(grid->RowMark(300), 0);
    click(1, Qt::LeftButton, QEvent::MouseButtonDblClick);
    // Both marks are removed by one double click.
    EXPECT_EQ(grid->RowMark(1), 0);
    // "Прочитать все" clears every mark.
    grid->ToggleRowMark(0, 0x20);
    Find<QPushButton>("btnErrorListRecAllReceive")->click();
    EXPECT_EQ(grid->RowMark(0), 0);
}

}  // namespace
}  // namespace kelvora
