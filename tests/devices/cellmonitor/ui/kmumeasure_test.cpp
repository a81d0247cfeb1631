// The cell-monitor panel's measurement pages: values, lamps, the twelve cell
// slots and the two cell dialogs, offscreen.
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>

#include "kmufixture.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

// Drives the panel without a line: tests write raw register words into the data record, call the
// panel methods a reply would trigger, and read back widget texts, colours and slot assignments.
// The fixture's helpers carry that path. Measurement() replays the sequence for a measurement
// reply, SetCellCount() sends a new count through it, and the short readers look widgets up by
// name. Liveness rests on shared state, namely the availability flag, the block arrival marks and
// the link-change flag, so tests set these before calling Measurement(). Dialogs run inside the
// onModal hook, which acts as the user while the dialog is open.
class KmuMeasure : public test::KmuPanel {
protected:
    // What the reply dispatch calls after a measurement reply (or time-out).
    void Measurement() {
        // The sequence is written out by hand, so a step added to the reply dispatch is not
        // exercised here until it is added to this list too. The link state and field colours come
        // first, then the table, the slots and the values.
        form->ShowLinkState();
        form->ColorAmbientTemp();
        form->ColorCellCount();
        form->ColorDesignCapacity();
        form->ColorCellVoltageStats();
        form->ColorCellTempStats();
        form->ColorPackValues();
        form->ColorStateOfCharge();
        Request(kBmsMeasure, 0, 50);
        form->ShowTable(kBmsMeasure, false, *map);
        // Slots are rebuilt only when the panel sees a different count, so a repeated reply with
        // the same count does not go through a rebuild and disturb the scroll position.
        if (form->CellCountChanged()) form->RebuildCellSlots();
        form->ShowAmbientTemp();
        form->ShowCellCount();
        form->ShowDesignCapacity();
        form->ShowInputOutputState();
        form->ShowCellVoltageStats();
        form->ShowCellTempStats();
        form->ShowPackValues();
        form->ShowStateOfCharge();
        form->ShowSafetyStatus();
        form->ShowBatteryStatus();
        form->ShowChargeStatus();
        form->TrackProtectedMode();
        form->ShowProtectedMode();
    }
    void Cells() {
        form->ShowCellVoltages();
        form->ShowCellTemps();
        form->ShowCellStatus();
    }
    void SetCellCount(uint16_t n) {
        // Writing the register alone moves nothing on the panel. The slots follow only because
        // Measurement() then notices the new count and rebuilds them.
        data.measureRead[kBmsMeasureDesignCellNumber] = n;
        Measurement();
    }
    QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
    QColor Base(const char* name) { return Find<QLineEdit>(name)->palette().color(QPalette::Base); }
    QColor Lamp(const char* name) { return Find<TLamp>(name)->BrushColor(); }
    // isHidden() reports an explicit hide of the field itself. It therefore works while the form
    // has never been shown, when isVisible() would be false for every slot.
    bool SlotShown(int n) { return !Find<QLineEdit>(("eMeasCellVoltage" + std::to_string(n)).c_str())->isHidden(); }
    uint16_t SlotCell(int n) { return form->CellView().Slots[size_t(n)].cell; }
    // 32-bit values take two registers with the low word first. 120500 is 0x0001D6B4, so the
    // register at low gets 0xD6B4 and the next one gets 0x0001.
    void Pair(size_t low, uint32_t v) {
        data.measureRead[low] = uint16_t(v & 0xFFFF);
        data.measureRead[low + 1] = uint16_t(v >> 16);
    }
};

TEST_F(KmuMeasure, ValuesAreShownWithTheirDecimals) {
    MakeAvailable();
    // The arrival mark is what makes the values live. With the device available but the block not
    // yet arrived, the fields would be red and the clWindow checks below would fail.
    SetBlockArrived(*map, kBmsMeasure);
    state.linkChanged = 1;
    Pair(0, 120500);                       // DesignCapacity 120,500
    data.measureRead[2] = 24;              // DesignCellNumber
    Pair(8, 80123);                        // PackVoltage 80,123
    // A negative value goes through its 32-bit two's complement: -2500 is 0xFFFFF63C, stored as
    // 0xF63C and then 0xFFFF. The panel must join both words before it applies the sign and three
    // decimals.
    Pair(10, uint32_t(-2500));             // PackCurrent -2,500
    Pair(14, 1250);                        // PackCurrentAverage 1,250
    // Cell voltages are single registers in thousandths, so 3341 reads 3,341. The cell
    // temperatures that follow are whole degrees, unlike the ambient one, which is in tenths.
    data.measureRead[16] = 3341;
    data.measureRead[17] = 3390;
    data.measureRead[18] = 3300;
    data.measureRead[19] = 25;
    data.measureRead[20] = 31;
    data.measureRead[21] = uint16_t(int16_t(-4));
    data.measureRead[22] = uint16_t(int16_t(-57));   // -5,7 °C
    data.measureRead[24] = 87;
    Pair(26, 99000);
    data.measureRead[31] = 480;
    data.measureRead[32] = 65;
    data.modeRead[0] = 1;                  // charge in А*ч
    Measurement();
    const std::pair<const char*, const char*> rows[] = {
        {"eMeasDesignCapacity", "120,500"},   {"eMeasDesignCellNumber", "24"},
        {"eMeasPackVoltage", "80,123"},       {"eMeasPackCurrent", "-2,500"},
        {"eMeasPackCurrentAverage", "1,250"}, {"eMeasCellVoltageAverage", "3,341"},
        {"eMeasCellVoltageMax", "3,390"},     {"eMeasCellVoltageMin", "3,300"},
        {"eMeasCellTempAverage", "25"},       {"eMeasCellTempMax", "31"},
        {"eMeasCellTempMin", "-4"},           {"eMeasTempAmbient", "-5,7"},
        {"eMeasAbsoluteStateCharge", "87"},   {"eMeasRemainingPackCapacity", "99,000"},
        {"eMeasAverageTimeEmpty", "480"},     {"eMeasAverageTimeFull", "65"},
    };
    for (const auto& [name, text] : rows) {
        EXPECT_EQ(Text(name), QString::fromUtf8(text)) << name;
        EXPECT_EQ(Base(name), QColor(clWindow)) << name;
    }
    EXPECT_EQ(Find<QLabel>("labMeasRemainingPackCapacity")->text(), QString::fromUtf8("Уровень заряда, А*ч"));
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREEN");
    // The label follows the mode block, not the measurement block's copy.
    data.modeRead[0] = 0;
    // The two sources are made to disagree on purpose. A label that read the measurement block
    // would still say А*ч here.
    data.measureRead[kBmsMeasureBatteryMode] = 1;
    Measurement();
    EXPECT_EQ(Find<QLabel>("labMeasRemainingPackCapacity")->text(), QString::fromUtf8("Уровень заряда, Вт*ч"));
    // Taken as tenths this would be -100,0 °C, but the panel treats the value as a missing sensor
    // and shows a text in place of a number.
    data.measureRead[22] = uint16_t(int16_t(-1000));
    Measurement();
    EXPECT_EQ(Text("eMeasTempAmbient"), QString::fromUtf8("Нет датчика"));
}

TEST_F(KmuMeasure, LampsShowTheirBitsInTheirColours) {
    MakeAvailable();
    // Pair() splits this into 0x0001 in register 38 and 0x0008 in register 39, so bit 19 of the
    // status is bit 3 of the second word. The DCNT lamp checks that the high word is used as well.
    Pair(38, 0x00080001);               // SafetyStatus: COV and bit 19 (DCNT)
    data.measureRead[34] = 0x8010;      // BatteryStatus: FULLY DISCHARGED, OVER CHARGED
    data.measureRead[41] = 0x0084;      // ChargeStatus: CF and BAL
    data.measureRead[42] = 0x0201;      // DinDoutStatus: input 1 set, output 0 set
    Measurement();
    // For the three status words a set bit is red and a clear one lime, while the input and output
    // lamps use lime and silver. The table includes clear bits too, and it is used again after the
    // link is lost to show that no lamp has changed.
    const std::pair<const char*, QRgb> lamps[] = {
        {"shpDeviceSafetyStatusCov", clRed},
        {"shpDeviceSafetyStatusCuv", clLime},
        {"shpDeviceSafetyStatusDwdg", clLime},
        {"shpDeviceSafetyStatusDcnt", clRed},
        {"shpDeviceBatteryStatusFullyDischarged", clRed},
        {"shpDeviceBatteryStatusFullyCharged", clLime},
        {"shpDeviceBatteryStatusOverChargedAlarm", clRed},
        {"shpDeviceChargeStatusCc", clLime},
        {"shpDeviceChargeStatusCf", clRed},
        {"shpDeviceChargeStatusBal", clRed},
        {"shpInputState0", clSilver},
        {"shpInputState1", clLime},
        {"shpOutputState0", clSilver},
        {"shpOutputState1", clLime},
    };
    for (const auto& [name, color] : lamps) EXPECT_EQ(Lamp(name), QColor(color)) << name;

    // Without link the values turn red and keep their texts; the lamps keep their colours.
    const QString voltage = Text("eMeasPackVoltage");
    BmsSetUnavailable(data);
    state.linkChanged = 1;
    Measurement();
    for (const char* name : {"eMeasTempAmbient", "eMeasDesignCellNumber", "eMeasDesignCapacity",
                             "eMeasCellVoltageAverage", "eMeasCellTempMin", "eMeasPackVoltage",
                             "eMeasPackCurrentAverage", "eMeasAbsoluteStateCharge", "eMeasAverageTimeFull"})
        EXPECT_EQ(Base(name), QColor(clRed)) << name;
    // Measurement() does not recolour the cell fields, so they keep the window colour here even
    // though the link is gone. They turn red only once the port is closed, below.
    EXPECT_EQ(Base("eMeasCellVoltage0"), QColor(clWindow));
    EXPECT_EQ(Text("eMeasPackVoltage"), voltage);
    for (const auto& [name, color] : lamps) EXPECT_EQ(Lamp(name), QColor(color)) << name;
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_RED");
    // The port closed: the idle picture, the values stay red, the lamps keep their colours.
    form->ShowPortClosed();
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_EQ(Base("eMeasPackVoltage"), QColor(clRed));
    // The cell fields too turn red, with black text.
    for (const char* name : {"eMeasCellVoltage0", "eMeasCellTemp0"}) {
        EXPECT_EQ(Base(name), QColor(clRed)) << name;
        EXPECT_EQ(Find<QLineEdit>(name)->palette().color(QPalette::Text), QColor(clBlack)) << name;
    }
    for (const auto& [name, color] : lamps) EXPECT_EQ(Lamp(name), QColor(color)) << name;
}

// Answering but without its measurement block of this run, the cell monitor's
// values are not live. While the firmware loader holds its slot it is not
// polled: however its loader answers, the link icon is grey and the values
// are not live; once the slot is given back the icon follows the next read,
// the values their block's next arrival.
TEST_F(KmuMeasure, ValuesAreNotLiveBeforeTheirBlockArrivedNorWhileTheLoaderHoldsTheSlot) {
    // The loader step further down is reported to the slot, not to the form. Without this link the
    // panel would not hear of it.
    bundle->slot.view = form.get();
    MakeAvailable();
    // The device stays available while its arrival marks are dropped. This separates two things
    // the panel shows apart: the icon says the device answers, the field colours say the values
    // are from this run.
    ForgetArrivals(*map);
    state.linkChanged = 1;
    Measurement();
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREEN");
    for (const char* name : {"eMeasPackVoltage", "eMeasTempAmbient", "eMeasAbsoluteStateCharge"})
        EXPECT_EQ(Base(name), QColor(clRed)) << name;
    SetBlockArrived(*map, kBmsMeasure);
    Measurement();
    for (const char* name : {"eMeasPackVoltage", "eMeasTempAmbient", "eMeasAbsoluteStateCharge"})
        EXPECT_EQ(Base(name), QColor(clWindow)) << name;

    ASSERT_TRUE(BmsSuspendPolling(map.get()));
    map->currentBlock = kBootLoaderBlock;
    map->transactionKind = kTransSpecial;
    // No panel method is called between this step and the checks, so the grey icon and red fields
    // must come through the slot's view. The step is reported as answered, which clears no doubt
    // about the values: they still count as not live.
    bundle->slot.BootLoaderStepDone(*map, true);
    EXPECT_FALSE(data.flags & kDataUnavailable) << "the loader answers";
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREY");
    for (const char* name : {"eMeasPackVoltage", "eMeasTempAmbient", "eMeasAbsoluteStateCharge"})
        EXPECT_EQ(Base(name), QColor(clRed)) << name;

    ASSERT_TRUE(BmsResumePolling(map.get()));
    // With the flag cleared, the return from grey to green cannot depend on a pending link change.
    // The icon has to follow the read itself.
    state.linkChanged = 0;
    Measurement();
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREEN");
    // The block had arrived before the loader took the slot. Red here shows that this earlier
    // arrival no longer counts after polling resumes, so old values are not passed off as live.
    EXPECT_EQ(Base("eMeasPackVoltage"), QColor(clRed)) << "polled again, its block not yet arrived";
    SetBlockArrived(*map, kBmsMeasure);
    Measurement();
    EXPECT_EQ(Base("eMeasPackVoltage"), QColor(clWindow));
}

TEST_F(KmuMeasure, CellSlotsFollowTheCellCount) {
    // At creation only slot 0 (cell 0) shows.
    EXPECT_TRUE(SlotShown(0));
    // An empty slot is hidden as a whole, judged here by its voltage field.
    for (int n = 1; n < 12; ++n) EXPECT_FALSE(SlotShown(n)) << n;
    auto* scroll = Find<QScrollBar>("scrbMeasCells");
    struct TCase {
        uint16_t reported;
        int shown;
        bool scrolls;
        int maximum;
    };
    // The scroll maximum is the count less the twelve slots, so 13 gives 1 and 200 gives 188. A
    // count of 250 is cut to 200 and also gives 188, and a count of 0 still leaves one slot. The
    // cases run on one form, so the last one also checks shrinking from a full view.
    for (const TCase& c : {TCase{8, 8, false, 0}, TCase{12, 12, false, 0}, TCase{13, 12, true, 1},
                           TCase{200, 12, true, 188}, TCase{250, 12, true, 188}, TCase{0, 1, false, 0}}) {
        SetCellCount(c.reported);
        for (int n = 0; n < 12; ++n) {
            EXPECT_EQ(SlotShown(n), n < c.shown) << c.reported << " slot " << n;
            // 0xFFFF marks a slot without a cell. It lies outside the valid cell indexes 0 to 199,
            // so it cannot be mistaken for one.
            EXPECT_EQ(SlotCell(n), n < c.shown ? n : 0xFFFF) << c.reported << " slot " << n;
        }
        EXPECT_EQ(scroll->isEnabled(), c.scrolls) << c.reported;
        if (c.scrolls) {
            EXPECT_EQ(scroll->minimum(), 0);
            EXPECT_EQ(scroll->maximum(), c.maximum) << c.reported;
            EXPECT_EQ(scroll->value(), 0);
        }
    }
    // The field shows the count as reported, even though the slots fall back to one cell.
    EXPECT_EQ(Text("eMeasDesignCellNumber"), "0");
}

TEST_F(KmuMeasure, ScrollingReachesTheLastCell) {
    // Each cell gets values that identify it: cell 199 has 3199 and 179 degrees. A slot showing a
    // neighbour's data would fail the checks below.
    for (int i = 0; i < 200; ++i) {
        data.cellVoltageRead[size_t(i)] = uint16_t(3000 + i);
        data.cellTempRead[size_t(i)] = uint16_t(int16_t(i - 20));
    }
    data.cellStatusRead[199] = 0x1000;   // balancing: yellow
    data.cellStatusRead[198] = 0x2000;   // needs precharge: red
    // Slot 0 shows this cell after the first scroll and cell 188 after the second, whose status is
    // zero. The lime bar expected at the end proves that the colour is worked out again for the
    // new cell.
    data.cellStatusRead[1] = 0x2000;
    SetCellCount(13);
    Find<QScrollBar>("scrbMeasCells")->setValue(1);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(SlotCell(n), n + 1);
    SetCellCount(250);   // bounded to the 200 cells the device holds
    auto* scroll = Find<QScrollBar>("scrbMeasCells");
    // Nothing is refreshed by hand after this, so the texts, bars and colours checked below must
    // be redrawn by the scroll itself.
    scroll->setValue(scroll->maximum());
    for (int n = 0; n < 12; ++n) EXPECT_EQ(SlotCell(n), 188 + n);
    EXPECT_EQ(Text("eMeasCellVoltage11"), QString::fromUtf8("3,199 В"));
    EXPECT_EQ(Text("eMeasCellTemp11"), QString::fromUtf8("179 °C"));
    EXPECT_EQ(Find<QProgressBar>("ggCellVoltage11")->value(), 3199);
    EXPECT_EQ(Find<QProgressBar>("ggCellVoltage11")->property("barColor").value<QColor>(), QColor(clYellow));
    EXPECT_EQ(Find<QProgressBar>("ggCellVoltage10")->property("barColor").value<QColor>(), QColor(clRed));
    EXPECT_EQ(Find<QProgressBar>("ggCellVoltage0")->property("barColor").value<QColor>(), QColor(clLime));
    // Slots never name a cell past the last one, whatever asks for it.
    form->ScrollCellSlots(195, 206);
    for (int n = 0; n < 12; ++n) EXPECT_TRUE(SlotCell(n) < 200 || SlotCell(n) == 0xFFFF) << n;
    // The range starts at 195, so slot 4 gets 199 and slot 5 would get 200, which does not exist
    // and is left empty.
    EXPECT_EQ(SlotCell(4), 199);
    EXPECT_EQ(SlotCell(5), 0xFFFF);
}

TEST_F(KmuMeasure, CellStatusDialogOpensAtItsCellInsideTheScreen) {
    SetCellCount(20);
    Find<QScrollBar>("scrbMeasCells")->setValue(5);
    // Bits 0 and 13 are set, matching lamps 0 and 13. Slot 2 with the scroll at 5 is cell 7, the
    // one whose dialog is opened below.
    data.cellStatusRead[7] = 0x2001;
    QString caption;
    QPoint corner;
    QColor ov, uv, pch;
    // The hook runs while the dialog is open, so position and colours are copied out here and
    // compared after it has closed.
    onModal = [&](QDialog& d) {
        caption = d.windowTitle();
        corner = d.pos();
        auto& status = form->CellStatusDialog();
        EXPECT_TRUE(status.IsShown());
        ov = status.Lamp(0)->BrushColor();
        uv = status.Lamp(1)->BrushColor();
        pch = status.Lamp(13)->BrushColor();
        // A reply while the dialog is open refreshes it.
        data.cellStatusRead[7] = 0x0002;
        // The new status has only bit 1 set. The second lamp is read again after this refresh,
        // while the other two keep the colours taken before it, which is why all three are
        // expected red.
        form->ShowCellStatus();
        uv = status.Lamp(1)->BrushColor();
        return int(QDialog::Accepted);
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The bottom right corner is the hardest place to open at, since a dialog put there unmoved
    // would lie outside the screen.
    form->eMeasCellVoltageDblClick(2, area.bottomRight());
    EXPECT_EQ(modals, 1);
    EXPECT_EQ(caption, QString::fromUtf8("Ячейка 7"));
    EXPECT_EQ(ov, QColor(clRed));
    EXPECT_EQ(pch, QColor(clRed));
    EXPECT_EQ(uv, QColor(clRed));
    EXPECT_TRUE(area.contains(QRect(corner, form->CellStatusDialog().size()))) << corner.x() << "," << corner.y();
    // Closing must reset the remembered cell, or later replies would go on refreshing a dialog
    // that is no longer shown.
    EXPECT_EQ(form->CellView().statusDialogCell, 0xFFFF);
    EXPECT_FALSE(form->CellStatusDialog().IsShown());
    // A slot without a cell opens nothing.
    SetCellCount(3);
    form->eMeasCellVoltageDblClick(5, QPoint(10, 10));
    EXPECT_EQ(modals, 1);
    // Valid cells end at 199, so 200 is the first index to be refused. The modal count must stay
    // as it was.
    form->ShowCellStatusDialog(200, QPoint(10, 10));
    EXPECT_EQ(modals, 1);
}

TEST_F(KmuMeasure, CellViewDialogChoosesTheCells) {
    MakeAvailable();
    SetCellCount(5);
    auto& dialog = form->CellSettingsDialog();
    QString caption;
    onModal = [&](QDialog& d) {
        caption = d.windowTitle();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(QRect(d.pos(), d.size())));
        auto* serial = d.findChild<QCheckBox*>("chbCellSerial");
        EXPECT_TRUE(serial->isChecked());
        // Serial mode starts checked, so this click turns it off and enables the rows. Only five
        // rows open for five cells, yet each list has six entries: not shown, then cells 1 to 5.
        serial->click();   // choose the cells
        for (int n = 0; n < 12; ++n) {
            auto* combo = d.findChild<QComboBox*>(QStringLiteral("cbGroup%1").arg(n));
            EXPECT_EQ(combo->isEnabled(), n < 5) << n;
            EXPECT_EQ(combo->count(), 6) << n;
        }
        auto* c0 = d.findChild<QComboBox*>("cbGroup0");
        EXPECT_EQ(c0->itemText(0), QString::fromUtf8("Не отображается"));
        EXPECT_EQ(c0->itemText(5), "5");
        // Entry 0 means not shown, so the cell index is the entry less one: entry 3 gives cell 2.
        d.findChild<QComboBox*>("cbGroup0")->setCurrentIndex(3);   // cell index 2
        d.findChild<QComboBox*>("cbGroup1")->setCurrentIndex(0);   // not shown
        d.findChild<QComboBox*>("cbGroup2")->setCurrentIndex(5);   // cell index 4
        return int(QDialog::Accepted);
    };
    form->imgButtonClick(QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
    EXPECT_EQ(caption, QString::fromUtf8("Настройки"));
    EXPECT_EQ(SlotCell(0), 2);
    EXPECT_EQ(SlotCell(1), 0xFFFF);
    EXPECT_EQ(SlotCell(2), 4);
    EXPECT_TRUE(SlotShown(0));
    EXPECT_FALSE(SlotShown(1));
    EXPECT_TRUE(SlotShown(3));   // cell 3 as before
    EXPECT_FALSE(SlotShown(5));
    // A later change of the reported count keeps the choice.
    SetCellCount(40);
    EXPECT_EQ(SlotCell(0), 2);
    // Forty cells would normally enable the scroll bar, but with chosen cells there is no
    // consecutive range to move through, so it stays off.
    EXPECT_FALSE(Find<QScrollBar>("scrbMeasCells")->isEnabled());
    // Consecutive again.
    onModal = [&](QDialog& d) {
        EXPECT_FALSE(d.findChild<QCheckBox*>("chbCellSerial")->isChecked());
        d.findChild<QCheckBox*>("chbCellSerial")->click();
        for (int n = 0; n < 12; ++n)
            EXPECT_FALSE(d.findChild<QComboBox*>(QStringLiteral("cbGroup%1").arg(n))->isEnabled()) << n;
        return int(QDialog::Accepted);
    };
    form->imgButtonClick(QPoint(0, 0));
    for (int n = 0; n < 12; ++n) EXPECT_EQ(SlotCell(n), n);
    EXPECT_TRUE(Find<QScrollBar>("scrbMeasCells")->isEnabled());
    (void)dialog;
    // Refused without link.
    BmsSetUnavailable(data);
    // The refusal must come before any dialog is opened, so the modal count is compared as well as
    // the message.
    const int before = modals;
    form->imgButtonClick(QPoint(0, 0));
    EXPECT_EQ(modals, before);
    EXPECT_EQ(asked.back(), "Устройство не доступно");
}

TEST_F(KmuMeasure, CellViewDialogRowsByCount) {
    auto& d = form->CellSettingsDialog();
    std::array<uint16_t, 12> map{7, 0, 4, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
    std::array<TKmuGroupSlot, 12> slotTable{};
    // The dialog has twelve rows and refuses a request for more. The accepted call fills the table
    // with the row widgets, so it must come before any use of combo.
    EXPECT_FALSE(d.BindSlots(13, slotTable));
    ASSERT_TRUE(d.BindSlots(12, slotTable));
    d.SetSerial(false);
    // The map is handed over by address, and a choice in a row is written straight into it, as the
    // checks on map[2] show.
    d.SetSlotData(5, &map, &slotTable);
    d.SyncSerialCheckBox();
    d.UpdateSlotsEnabled();
    d.FillSlotCombos();
    for (int n = 0; n < 12; ++n) EXPECT_EQ(slotTable[size_t(n)].combo->isEnabled(), n < 5) << n;
    // Stored cells become list entries by adding one, so 0 gives 1 and 4 gives 5. Both 0xFFFF and
    // a cell beyond the count fall back to entry 0.
    EXPECT_EQ(slotTable[0].combo->currentIndex(), 0);   // 7 is beyond 5 cells
    EXPECT_EQ(slotTable[1].combo->currentIndex(), 1);
    EXPECT_EQ(slotTable[2].combo->currentIndex(), 5);
    EXPECT_EQ(slotTable[3].combo->currentIndex(), 0);
    slotTable[2].combo->setCurrentIndex(3);
    EXPECT_EQ(map[2], 2);
    slotTable[2].combo->setCurrentIndex(0);
    EXPECT_EQ(map[2], 0xFFFF);
    // A count beyond the device's cells offers no more than 200.
    d.SetSlotData(1000, &map, &slotTable);
    d.FillSlotCombos();
    // 200 cells and the entry for not shown.
    EXPECT_EQ(slotTable[0].combo->count(), 201);
    // The title uses the cell index from zero, while the lists in the settings dialog count from
    // one.
    form->CellStatusDialog().ShowCell(0, 0, 0);
    EXPECT_EQ(form->CellStatusDialog().windowTitle(), QString::fromUtf8("Ячейка 0"));
    form->CellStatusDialog().CloseCell();
}

}  // namespace
}  // namespace kelvora
