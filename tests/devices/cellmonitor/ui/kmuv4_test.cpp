// The version-4 cell-monitor panel: its frame and register table, offscreen.
#include <QAbstractItemModel>
#include <QFrame>
#include <QBoxLayout>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "devices/cellmonitor/bmsv4profile.h"
#include "devices/cellmonitor/ui/kmuv4.h"
#include "kmufixture.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

// Each test gets its own register map, bound data and form, with no port and no device behind
// them. A test plays the line itself: it writes raw words into the data, describes the exchange
// with Request and tells the form to show the block. Questions and modal dialogs land in asked and
// modals, so a test can also prove that nothing was asked.
class KmuV4Panel : public ::testing::Test {
protected:
    // Order matters: the map is created first, then the data is bound to the panel state, and only
    // then is the form built on the bundle. If the map cannot be created, the fatal assertion ends
    // SetUp and the test body does not run, but TearDown still does, with an empty form pointer.
    void SetUp() override {
        {
            // The inner block limits the lock to the creation of the map; it is released before
            // the form is constructed.
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kBmsv4Profile, map, 8));
        }
        Bmsv4BindData(data, &state);
        form = std::make_unique<TFormKmu_v4>(bundle, &test::TestPicture);
        // Replaces the message box, which would wait for a user offscreen. Each text is recorded
        // as UTF-8 and answered with yes, so code behind a confirmation would go ahead and show up
        // in the checks.
        form->ask = [this](const QString& text, const QString&, TPanelButtons) {
            asked.push_back(text.toStdString());
            return true;
        };
        // Counts the dialog and reports it accepted without opening it.
        form->showModal = [this](QDialog&) {
            ++modals;
            return int(QDialog::Accepted);
        };
    }
    // The form goes first, while the map it works on still exists. The lock is taken after that
    // and held to the end of the function, so it covers the destruction of the map.
    void TearDown() override {
        form.reset();
        std::lock_guard lock(RegisterMapLock());
        UnitDestroy(kBmsv4Profile, map);
    }
    // Searches the whole widget tree by type and object name. The result is null if either does
    // not fit, so a caller that dereferences it directly relies on the control being there.
    template <class T>
    T* Find(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // Grid rows count the heading as row 0, the model does not: grid row 28 is model row 27.
    // Column 0 holds the register name, 1 the master's value, 2 the device's.
    QString Cell(int gridRow, int column) {
        QAbstractItemModel* m = Find<QAbstractItemView>("sgTable")->model();
        return m->data(m->index(gridRow - 1, column)).toString();
    }
    // Sets the map as if this block had just been exchanged; ShowTable is then called with the
    // same map, and the range given here decides which rows it fills.
    void Request(uint16_t block, uint32_t first, uint16_t count) {
        map->currentBlock = block;
        map->exchange.firstRegister = first;
        map->exchange.registerCount = count;
    }

    // The declaration order is needed: the bundle is constructed from map and services, and data
    // and state are references into the bundle. Members are destroyed in reverse, so the form
    // would go before what it uses.
    TRegisterMapRef map;
    TDispatchServices services;
    TBmsv4Bundle bundle{map, services};
    TBmsv4Data& data = bundle.data;
    TKmuV4PanelState& state = bundle.panel;
    std::unique_ptr<TFormKmu_v4> form;
    std::vector<std::string> asked;
    int modals = 0;
};

TEST_F(KmuV4Panel, FrameAndRowNames) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("КМУ (версия 4)"));
    EXPECT_EQ(form->objectName(), "FormKmu_v4");
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isHidden());
    // isHidden tells whether the button itself was hidden. isVisible would be false for every
    // control here, because the form is never shown.
    for (const char* b : {"tbtnTable", "tbtnDeviceErrorStatus", "tbtnSettingsCompare", "tbtnSettingsUndo"})
        EXPECT_TRUE(Find<QToolButton>(b)->isHidden()) << b;
    EXPECT_EQ(Find<TLinkIcon>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_EQ(Find<QPlainTextEdit>("reErrorList")->toPlainText(),
              QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    ASSERT_EQ(sheets->count(), 9);
    EXPECT_EQ(sheets->tabText(0), QString::fromUtf8("Основные настройки 1"));
    EXPECT_EQ(sheets->tabText(8), QString::fromUtf8("Логгинг"));
    // The model has 4213 rows; the one added is the heading row, so the last grid row is 4213, the
    // row of Time767.
    EXPECT_EQ(Find<QAbstractItemView>("sgTable")->model()->rowCount() + 1, 4214);
    // Grid rows follow from the block sizes: 200 cells from row 72 end at 271, and a journal
    // record takes four rows, so record 767 starts at 1142 + 4 * 767 = 4210.
    const std::pair<int, const char*> rows[] = {
        {15, nullptr},          {72, "CellVoltage_0"},   {271, "CellVoltage_199"}, {280, "CellTemp_7"},
        {474, "CellStatus_0"},  {1134, "AddrDevice"},    {1135, "Baudrate"},       {1136, "Format"},
        {1138, "RecordCount"},  {1139, "RecordForvard"}, {1140, "RecordLast"},     {1141, "Reserve"},
        {1142, "CellNumber_0"}, {1143, "AlarmType_0"},   {1144, "TimeLsb_0"},      {1145, "Time0"},
        {4210, "CellNumber_767"}, {4213, "Time767"},
    };
    for (const auto& [row, name] : rows) {
        if (name) {
            EXPECT_EQ(Cell(row, 0), QString::fromLatin1(name)) << row;
        }
    }
    // These rows have no register name; each stands directly before the first register of a block,
    // as 71 before CellVoltage_0 at 72.
    for (int row : {14, 71, 272, 473, 674, 827, 980, 1133, 1137}) EXPECT_EQ(Cell(row, 0), QString()) << row;
    form->ShowServiceView();
    EXPECT_FALSE(Find<QToolButton>("tbtnTable")->isHidden());
}

// The tool bar: the page buttons, a separator, the seven settings buttons, a
// second separator, the protected-mode button. The drop-down of the default
// button exists with its two items but is not the button's.
TEST_F(KmuV4Panel, ToolBarOrderAndTheUnusedDefaultDropDown) {
    auto* bar = Find<QWidget>("tbKmuDevice");
    ASSERT_NE(bar, nullptr);
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    ASSERT_NE(row, nullptr);
    QStringList names;
    // Layout items that hold no widget, such as stretches, are passed over.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget()) names << w->objectName();
    const QStringList tail = {"tbtnSettingsDefault", "tbtnSettingsUndo", "tbtnSeparator2", "tbtnDeviceKeyMode"};
    // Guards the subtraction below; only the end of the bar is compared, so the buttons before it
    // are not pinned.
    ASSERT_GE(names.size(), tail.size());
    EXPECT_EQ(names.mid(names.size() - tail.size()), tail) << names.join(' ').toStdString();
    auto* separator = Find<QFrame>("tbtnSeparator2");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->frameShape(), QFrame::VLine);
    EXPECT_EQ(Find<QToolButton>("tbtnDeviceKeyMode")->toolTip(), QString::fromUtf8("Защищённый режим"));

    auto* menu = form->findChild<QMenu*>(QStringLiteral("pabSettingsDefault"));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"1", "2"}));
    EXPECT_EQ(Find<QToolButton>("tbtnSettingsDefault")->menu(), nullptr);
}

// Every page's controls exist in their empty state, named as the form
// names them; none of them does anything.
TEST_F(KmuV4Panel, PagesHoldTheirControlsInTheEmptyState) {
    auto named = [&](const QRegularExpression& re) {
        int n = 0;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (re.match(w->objectName()).hasMatch()) ++n;
        return n;
    };
    // 40 read-only measurement edits, empty.
    const QList<QLineEdit*> meas = form->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^eMeas")));
    EXPECT_EQ(meas.size(), 40);
    for (QLineEdit* e : meas) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    }
    // 12 gauges 0..4200 at 0; 45 silver lamps.
    for (int n = 0; n < 12; ++n) {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the search.
        auto* g = Find<QProgressBar>(QStringLiteral("ggCellVoltage%1").arg(n).toLatin1().constData());
        ASSERT_NE(g, nullptr) << n;
        EXPECT_EQ(g->maximum(), 4200);
        EXPECT_EQ(g->value(), 0);
    }
    const QList<TLamp*> lamps = form->findChildren<TLamp*>(QRegularExpression(QStringLiteral("^shp")));
    EXPECT_EQ(lamps.size(), 45);
    for (TLamp* l : lamps) EXPECT_EQ(l->BrushColor(), QColor(clSilver)) << l->objectName().toStdString();
    EXPECT_EQ(Find<TLamp>("shpInputState3")->toolTip(), QString::fromUtf8("Низкий заряд АБ"));
    EXPECT_EQ(Find<TLamp>("shpOutputState0")->toolTip(), QString::fromUtf8("Запрет заряда"));
    EXPECT_NE(Find<QLabel>("imgDevicePgChargeStage"), nullptr);
    EXPECT_FALSE(Find<QScrollBar>("scrbMeasCells")->isEnabled());

    // 79 numeric settings edits on the first four sheets, 93 edits of the
    // settings and command pages in all, all empty.
    int settings = 0;
    // The pattern also fits names such as eSettingsRs485Addr, so the count depends on which sheets
    // are searched.
    for (const char* sheet : {"tsDeviceSettings0", "tsDeviceSettings1", "tsDeviceSettings2", "tsDeviceSettings3"})
        settings += int(Find<QWidget>(sheet)->findChildren<TNumberEdit*>(QRegularExpression(QStringLiteral("^eSet")))
                            .size());
    EXPECT_EQ(settings, 79);
    const QList<TNumberEdit*> edits = Find<QWidget>("pnlSettings")->findChildren<TNumberEdit*>();
    EXPECT_EQ(edits.size(), 93);
    for (TNumberEdit* e : edits) EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    for (const char* e : {"eSetCfVoltage", "eSetCovTrh", "eSetOcdTime", "eSetDinTime", "eSetCellPeriodicity",
                          "eSettingsRs485Addr", "eSettingsRs485StopBits", "eSetCmdCaliberCurrent", "eSetCmdSetSoc",
                          "eSetCmdSetFcc", "eSetCmdSetCycle", "eSetCmdDateTimeDay", "eSetCmdDateTimeSecond"})
        EXPECT_NE(Find<TNumberEdit>(e), nullptr) << e;
    EXPECT_NE(Find<TUpDown>("udSetCfVoltage"), nullptr);
    EXPECT_EQ(named(QRegularExpression(QStringLiteral("^chbSetSafetyStatusAlarm"))), 20);
    EXPECT_EQ(named(QRegularExpression(QStringLiteral("^chbLoggingEnable"))), 13);
    for (const char* b : {"chbSetCapacityMode", "chbSetOperationMode", "chbSetCellOrder", "chbSetBalanceAlgorithm",
                          "chbSetBuzzer", "chbSetCmdDateTimeSystemTime", "chbSetSafetyStatusAlarmCov",
                          "chbSetSafetyStatusAlarmDcnt", "chbLoggingEnablePackVoltage", "chbLoggingEnableCellStatus"}) {
        ASSERT_NE(Find<QCheckBox>(b), nullptr) << b;
        EXPECT_FALSE(Find<QCheckBox>(b)->isChecked()) << b;
    }
    for (const char* r : {"rbtnCircuitCellSerial", "rbtnCircuitCellCombine"}) EXPECT_NE(Find<QRadioButton>(r), nullptr);
    for (const char* e : {"leSetSerialCellCount", "leSetParallelCellCount"}) EXPECT_NE(Find<QLineEdit>(e), nullptr);
    EXPECT_NE(Find<QTableWidget>("DrawGrid1"), nullptr);
    auto* limit = Find<QComboBox>("cbLoggingFileSizeLim");
    ASSERT_EQ(limit->count(), 6);
    EXPECT_EQ(limit->currentText(), QString::fromUtf8("Без ограничений"));
    EXPECT_EQ(limit->itemText(5), "16000");
    for (const char* m : {"Memo1", "Memo2"}) EXPECT_TRUE(Find<QPlainTextEdit>(m)->isReadOnly()) << m;
    // The settings page holds no values, so it names no source.
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), QString());

    // The journal list: no word wrap, both scroll bars.
    auto* journal = Find<QPlainTextEdit>("reErrorList");
    EXPECT_EQ(journal->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(journal->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(journal->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The buttons do nothing: nothing is asked, nothing marked to write.
    for (QPushButton* b : form->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^btn")))) b->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(journal->toPlainText(), QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    // Neither a write nor a single read may have been queued in any block by the clicks above.
    for (const TRegisterBlock& b : map->blocks) EXPECT_FALSE(b.flags & (kBlockWritePending | kBlockReadOnce));
}

// Temperatures are signed: -100 is stored as 0xFF9C and must come back as -100. The reply covers
// 125 registers, rows 273 to 397, so the last shown is 124 - 100 = 24. Row 398 stays empty
// although its data word is already set.
TEST_F(KmuV4Panel, RepliesFillOnlyTheirRows) {
    for (int i = 0; i < 200; ++i) data.cellTempRead[size_t(i)] = uint16_t(int16_t(i - 100));
    Request(kBmsv4CellTemp, 0x0200, 125);
    form->ShowTable(kBmsv4CellTemp, false, *map);
    EXPECT_EQ(Cell(273, 2), "-100");
    EXPECT_EQ(Cell(397, 2), "24");
    EXPECT_EQ(Cell(398, 2), QString());
    // PackVoltage: the low word's row empty, the high word's row the value.
    data.measureRead[12] = 0x3880;   // 80000 = 80,000
    // The low word comes first: 0x00013880 is 80000, shown with three decimals. The block starts
    // at grid row 15, so words 12 and 13 are rows 27 and 28.
    data.measureRead[13] = 0x0001;
    Request(kBmsv4Measure, 0x0100, 56);
    form->ShowTable(kBmsv4Measure, false, *map);
    EXPECT_EQ(Cell(27, 0), "PackVoltageLsb");
    EXPECT_EQ(Cell(27, 2), QString());
    EXPECT_EQ(Cell(28, 2), "80,000");
    // Nothing is ever written: the master column stays empty.
    form->ShowTable(kBmsv4Measure, true, *map);
    EXPECT_EQ(Cell(28, 1), QString());
}

TEST_F(KmuV4Panel, SettingsButtonsDoNothingAndAboutNeedsLink) {
    form->ShowServiceView();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    for (const char* b : {"tbtnSettingsOpen", "tbtnSettingsSend", "tbtnSettingsDefault"}) {
        EXPECT_TRUE(Find<QToolButton>(b)->isEnabled());
        Find<QToolButton>(b)->click();
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(modals, 0);
    // Only now is the link marked as lost, so the one message expected below comes from the About
    // button alone.
    Bmsv4SetUnavailable(data);
    Find<QToolButton>("tbtnAboutDevice")->click();
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    form->resize(600, 600);
    // The requested width of 600 is below the form's minimum, so resize is held at 668 or more.
    // The height stays 600 unless the minimum height is larger.
    EXPECT_GE(form->width(), 668);
    EXPECT_EQ(form->height(), std::max(600, form->minimumHeight()));
}

}  // namespace
}  // namespace kelvora
