// The cell-monitor panel's settings editor, offscreen: numeric entry,
// switches, the RS-485 fields, the logging options, the page refill after
// Receive, Open and Default, and what Send marks for the poll cycle.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "arrivals.h"
#include "devices/cellmonitor/bmssettingsfile.h"
#include "kmufixture.h"
#include "platform/cp1251.h"
#include "testutil.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::ArriveExchange;

// Compared whole with the collected messages, so the wording and the \r\n break both count.
// Default and Send are expected to give the same text.
const std::string kNotProtected = "Для изменения настроек\r\nнеобходимо войти в защищённый режим";

// The tests work the page through its widgets and then look at the images behind it. Receive
// copies the read images (modeRead, configRead, protectRead, linkRead) to the edit images, Enter
// and clicks change the edit images, and Send puts values into the register blocks for the poll
// cycle. Messages collect in `asked`, so a test clears it before the step whose messages it
// checks.
class KmuSettings : public test::KmuPanel {
protected:
    void SetUp() override {
        // The base goes first: the click below needs the form to exist.
        test::KmuPanel::SetUp();
        // The settings buttons work while the settings page is shown.
        Find<QToolButton>("tbtnDeviceSettings")->click();
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    TUpDown* UpDown(const char* name) { return Find<TUpDown>(name); }
    QCheckBox* Box(const char* name) { return Find<QCheckBox>(name); }
    // click() does nothing on a disabled button, so a test that expects a message or a changed
    // image also proves that the button was enabled.
    void ClickButton(const char* name) { Find<QToolButton>(name)->click(); }
    // The settings blocks 4 to 7 as the poll cycle delivers them.
    void ReceiveBlocks() {
        // The block numbers run without a gap from kBmsMode to kBmsLink and serve as the index
        // into kBmsBlocks. The order inside the loop is that of a real exchange: request the
        // block's registers, let the reply arrive, then hand the block to the form. The values
        // come from the read images, which a test fills itself.
        for (uint16_t block = kBmsMode; block <= kBmsLink; ++block) {
            Request(block, kBmsBlocks[block].firstRegister, kBmsBlocks[block].count);
            ArriveExchange(*map, block);
            form->ShowTable(block, false, *map);
        }
    }
    // A whole settings file (every row, all 0) opened: from then on a
    // shorter file keeps these values for the rows it lacks.
    void OpenWholeFile(const QString& path) {
        // One word for each word of the mode, configuration and protection images. The line
        // settings have no part in it, so opening this file gives them no values.
        std::vector<uint16_t> zeros(data.modeFile.size() + data.configFile.size() + data.protectFile.size());
        // A failed ASSERT in a helper leaves only the helper: the calling test would go on, with
        // the failure recorded.
        ASSERT_EQ(BmsSettingsFile().Save(path, zeros.data(), zeros.size(), {}, {}), TSettingsSave::Saved);
        // The path is captured by value because the handler stays in the form after this function
        // has returned. A test that opens another file afterwards must set chooseFile again.
        form->chooseFile = [path](bool, const QString&, const QString&) { return path; };
        ClickButton("tbtnSettingsOpen");
        asked.clear();
    }
    bool Pending(uint16_t block) { return (map->blocks[block].flags & kBlockWritePending) != 0; }
    // Takes the first `count` words of the write buffer, the part that belongs to the block, so a
    // test can compare the result with a list of exactly the block's registers.
    std::vector<uint16_t> ToWrite(uint16_t block) {
        const TRegisterBlock& b = map->blocks[block];
        return std::vector<uint16_t>(b.valuesToWrite.begin(), b.valuesToWrite.begin() + b.count);
    }
    // The device's values: read images with telling values.
    void DeviceValues() {
        // Bit 6 of the first word means the buzzer is off. The other two words are the alarm mask,
        // low half first: 0x0001 is mask bit 0 (Cov), 0x0008 in the high half is mask bit 16 + 3 =
        // 19 (Dcnt).
        data.modeRead = {0x0040, 0x0001, 0x0008};
        data.configRead[0] = 3340;    // CfVoltage 3,340
        // A 32-bit setting takes two registers, low word first: 0xFFFFFA24 is -1500, shown with
        // three decimals as -1,500.
        data.configRead[4] = 0xFA24;  // CfCurrent -1,500
        data.configRead[5] = 0xFFFF;
        data.protectRead[12] = 0xFFCE;  // CotTrh -50
        // Address 238, baud rate code 4 (shown as 115200), and a Format word with parity code 0 in
        // the high byte and stop bits code 0 in the low byte.
        data.linkRead = {238, 4, 0x0000};
    }
};

// ---------------------------------------------------------------------------
// Numeric entry

struct TEntryCase {
    // Object name of the edit field, which also labels the case when it fails.
    const char* edit;
    QString typed;
    bool paste;                 // set as a whole (pasted), not typed key by key
    // Chooses the image to check: kBmsConfig means configEdit, any other value is looked up in
    // protectEdit.
    uint16_t block;
    // Pairs of word index and expected value. A 32-bit setting needs two pairs, the low word at
    // the lower index.
    std::vector<std::pair<size_t, uint16_t>> words;  // edit-image words afterwards
    // The text after Enter: the field is rewritten from the stored value, so a clamped entry shows
    // its limit and not what was typed.
    QString shown;
};

TEST_F(KmuSettings, NumericEntryScalesClampsAndStoresOnEnter) {
    // Fields with three decimals store thousandths: 3,6 becomes 3600, and 70 becomes 70000, which
    // is cut to 65535. In 32-bit fields 380 becomes 380000 = 0x0005CC60, stored as 0xCC60, 0x0005.
    // 9999999 would be 9999999000, so it stops at 0x7FFFFFFF. In the field without decimals the
    // keys of "-5,0" leave "-50", stored as 65536 - 50 = 0xFFCE.
    const TEntryCase cases[] = {
        // Both decimal separators; the locale's comma is shown.
        {"eSetChargeVoltage", "3,6", false, kBmsConfig, {{16, 3600}}, "3,600"},
        {"eSetChargeVoltage", "3.6", false, kBmsConfig, {{16, 3600}}, "3,600"},
        // u16 range with 3 decimals.
        {"eSetCfVoltage", "70", false, kBmsConfig, {{0, 65535}}, "65,535"},
        {"eSetCfVoltage", "-5", false, kBmsConfig, {{0, 0}}, "0,000"},
        // s16 without decimals: the separator cannot be typed.
        {"eSetCotThreshold", "-5,0", false, kBmsProtect, {{12, 0xFFCE}}, "-50"},
        // s32 pairs, clamped to the 32-bit range.
        {"eSetOccThreshold", "9999999", false, kBmsProtect, {{30, 0xFFFF}, {31, 0x7FFF}}, "2147483,647"},
        {"eSetOccThreshold", "-9999999", false, kBmsProtect, {{30, 0x0000}, {31, 0x8000}}, "-2147483,648"},
        {"eSetCfCurrent", "-1,5", false, kBmsConfig, {{4, 0xFA24}, {5, 0xFFFF}}, "-1,500"},
        // u32 within the positive half.
        {"eSetDesignCapacity1Ah", "380", false, kBmsConfig, {{36, 0xCC60}, {37, 0x0005}}, "380,000"},
        {"eSetPrechargeCurrent", "-3", false, kBmsConfig, {{14, 0}, {15, 0}}, "0,000"},
        // The last protection of "Аварии 2".
        {"eSetDinTime", "250", false, kBmsProtect, {{49, 250}}, "250"},
        {"eSetOcdTherhold", "12,345", false, kBmsProtect, {{36, 12345}, {37, 0}}, "12,345"},
    };
    for (const TEntryCase& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed.toStdString());
        QLineEdit* e = Edit(c.edit);
        ASSERT_NE(e, nullptr);
        // Type adds to the text already in the field and then presses Enter, so the old value has
        // to go first.
        e->clear();
        Type(e, c.typed);
        for (const auto& [word, value] : c.words) {
            const uint16_t got = c.block == kBmsConfig ? data.configEdit[word] : data.protectEdit[word];
            EXPECT_EQ(got, value) << "word " << word;
        }
        EXPECT_EQ(e->text(), c.shown);
    }
    // Clamping is silent: out-of-range numbers bring up no message.
    EXPECT_TRUE(asked.empty());
}

TEST_F(KmuSettings, TextThatIsNoNumberIsRefusedAndKeepsTheValue) {
    QLineEdit* e = Edit("eSetChargeVoltage");
    // A stored value other than 0 comes first, so that both a wrong store and a reset to zero
    // would show.
    Type(e, "3,6");
    ASSERT_EQ(data.configEdit[16], 3600);
    // Pasted texts reach Enter whole: none of them becomes a value.
    for (const char* text : {"inf", "nan", "1e999", "abc", "1.2.3", "+-", "1-2", "-inf"}) {
        SCOPED_TRACE(text);
        // setText puts the text in as a whole, past the filtering of single keys. Type with an
        // empty string then adds nothing and just presses Enter.
        e->setText(QString::fromLatin1(text));
        Type(e, QString());
        EXPECT_EQ(data.configEdit[16], 3600);
        EXPECT_EQ(e->text(), "3,600");
    }
    // A huge number is clamped, never undefined.
    e->setText(QStringLiteral("1") + QString(400, QLatin1Char('0')));
    // 1 with 400 zeros lies beyond the range of a double (about 1.8e308), yet it is a plain
    // number. It therefore ends at the upper limit, while "1e999" above is refused.
    Type(e, QString());
    EXPECT_EQ(data.configEdit[16], 65535);
    EXPECT_TRUE(asked.empty());
}

TEST_F(KmuSettings, EmptyEnterSaysNoDataAndTypingWithoutEnterStoresNothing) {
    QLineEdit* e = Edit("eSetCfVoltage");
    EXPECT_TRUE(e->text().isEmpty()) << "empty until the first refill";
    // Enter on an empty field gives the message and then fills in the stored value, here still 0,
    // shown as 0,000.
    Type(e, QString());
    ASSERT_EQ(asked, std::vector<std::string>{"Нет данных"});
    EXPECT_EQ(e->text(), "0,000");
    e->clear();
    // The last argument leaves out Enter: the typed text stays as it is, without its fixed
    // decimals, and the image keeps its 0.
    Type(e, "3,5", false);
    EXPECT_EQ(data.configEdit[0], 0);
    EXPECT_EQ(e->text(), "3,5");
}

TEST_F(KmuSettings, SettingsHaveTheirLabelsAndHiddenSpinButtons) {
    EXPECT_EQ(Find<QLabel>("labSetCfVoltage")->text(), "Напряжение элемента, В");
    EXPECT_EQ(Find<QLabel>("labSetOtambTime")->text(), "Время срабатывания");
    EXPECT_EQ(Find<QLabel>("labSetDinTime")->text(), "Время дискретных входов, мс");
    EXPECT_EQ(Find<QGroupBox>("gbSetOcd")->title(), "Максимальный ток разряда");
    int edits = 0;
    for (QObject* o : form->findChildren<TNumberEdit*>()) {
        const QString name = o->objectName();
        // The RS-485 fields are named eSettings..., which also begins with eSet, so they must be
        // left out by name, as must the eSetCmd fields. Neither group counts towards the total
        // below.
        if (!name.startsWith("eSet") || name.startsWith("eSetCmd") || name.startsWith("eSettings")) continue;
        ++edits;
        // The spin button's name comes from the edit's: eSetCfVoltage loses its first four letters
        // and becomes udSetCfVoltage. The temporary byte array lives until the call ends, so its
        // constData() is valid inside Find.
        auto* ud = Find<TUpDown>(("udSet" + name.mid(4)).toLatin1().constData());
        ASSERT_NE(ud, nullptr) << name.toStdString();
        // isVisibleTo asks whether the button would show if the form did, so the answer doesn't
        // depend on the form being on screen.
        EXPECT_FALSE(ud->isVisibleTo(form.get()));
    }
    // The fixed total keeps the loop from passing with too few fields found. A setting added to or
    // removed from the page changes this number.
    EXPECT_EQ(edits, 79);
}

// ---------------------------------------------------------------------------
// Switches and logging options

TEST_F(KmuSettings, SwitchesSetAndClearTheirBits) {
    data.modeEdit = {0x0040, 0x0000, 0x0000};
    MakeAvailable();
    ReceiveBlocks();
    // Receive copies the read image over the edit image, so this is the word the clicks below
    // start from: only bit 6 set.
    data.modeRead = {0x0040, 0, 0};
    ClickButton("tbtnSettingsReceive");
    EXPECT_FALSE(Box("chbSetBuzzer")->isChecked()) << "bit 6 set: the buzzer is off";
    // The first mode word through the clicks: 0x0040, capacity mode sets bit 0 (0x0041), balance
    // algorithm sets bit 3 (0x0049), buzzer on clears bit 6 (0x0009), capacity mode again clears
    // bit 0 (0x0008). Each click must leave the other bits alone.
    Box("chbSetCapacityMode")->click();
    EXPECT_EQ(data.modeEdit[0], 0x0041);
    EXPECT_TRUE(Box("chbSetCapacityMode")->isChecked());
    Box("chbSetBalanceAlgorithm")->click();
    EXPECT_EQ(data.modeEdit[0], 0x0049);
    // This switch is inverted: checking it clears its bit.
    Box("chbSetBuzzer")->click();
    EXPECT_EQ(data.modeEdit[0], 0x0009);
    EXPECT_TRUE(Box("chbSetBuzzer")->isChecked());
    Box("chbSetCapacityMode")->click();
    EXPECT_EQ(data.modeEdit[0], 0x0008);
    EXPECT_FALSE(Box("chbSetOperationMode")->isVisibleTo(form.get()));
    EXPECT_FALSE(Box("chbSetCellOrder")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>("gbSetBuzzer")->isVisibleTo(form.get()));

    // The alarm mask: bit 19 is bit 3 of 0x6805, bit 0 of 0x6804.
    Box("chbSetSafetyStatusAlarmDcnt")->click();
    EXPECT_EQ(data.modeEdit[1], 0x0000);
    EXPECT_EQ(data.modeEdit[2], 0x0008);
    Box("chbSetSafetyStatusAlarmCov")->click();
    Box("chbSetSafetyStatusAlarmOcd")->click();
    // Cov is bit 0 and Ocd bit 15, both in the low half: 0x0001 + 0x8000. The second click on Dcnt
    // below changes the high half alone.
    EXPECT_EQ(data.modeEdit[1], 0x8001);
    Box("chbSetSafetyStatusAlarmDcnt")->click();
    EXPECT_EQ(data.modeEdit[2], 0x0000);
    EXPECT_EQ(Box("chbSetSafetyStatusAlarmBalanceFail")->text(), "BALANCE FAIL (ошибка схемы балансировки)");
}

TEST_F(KmuSettings, LoggingOptionsAreEditedUntilSend) {
    // Bit 0 is the pack voltage and bit 1 the pack current; the limit 1000 is item 1 of the list.
    state.logging.active.mask = 0x0003;
    state.logging.active.limit = 1000;
    MakeAvailable();
    ReceiveBlocks();
    ClickButton("tbtnSettingsReceive");
    EXPECT_TRUE(Box("chbLoggingEnablePackVoltage")->isChecked());
    EXPECT_TRUE(Box("chbLoggingEnablePackCurrent")->isChecked());
    EXPECT_FALSE(Box("chbLoggingEnableCellTemp")->isChecked());
    EXPECT_FALSE(state.logging.changed);
    Box("chbLoggingEnableCellTemp")->click();
    Box("chbLoggingEnablePackVoltage")->click();
    // From 0x0003, the cell temperature adds bit 11 (0x0800) and the pack voltage takes away bit
    // 0, which leaves 0x0802. The edits gather in `edited`; logging goes on with `active` until
    // Send.
    EXPECT_EQ(state.logging.edited.mask, 0x0802u);
    EXPECT_EQ(state.logging.active.mask, 0x0003u) << "active until Send";
    EXPECT_TRUE(state.logging.changed);
    auto* combo = Find<QComboBox>("cbLoggingFileSizeLim");
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->itemText(0), "Без ограничений");
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->setCurrentIndex(3);
    EXPECT_EQ(state.logging.edited.limit, 4000u);
    EXPECT_EQ(state.logging.active.limit, 1000u);
    EXPECT_EQ(Box("chbLoggingEnableRemainingPackCapacity")->text(), "Теккущий заряд АБ");

    // The limits the list has select their items.
    for (const auto& [limit, item] : std::vector<std::pair<uint32_t, int>>{{0, 0}, {8000, 4}, {16000, 5}, {2000, 2}}) {
        state.logging.active.limit = limit;
        // Receive also refills the logging sheet from the active options, so the edits made above
        // are dropped here.
        ClickButton("tbtnSettingsReceive");
        EXPECT_EQ(combo->currentIndex(), item) << limit;
        EXPECT_EQ(state.logging.edited.limit, limit) << "the refill fires no handler";
    }
    // Any other limit (3000 from Settings.ini) shows as item 4, "8000", and
    // stays the edited limit through other edits.
    for (const uint32_t limit : {3000u, 500u, 12000u}) {
        state.logging.active.limit = limit;
        ClickButton("tbtnSettingsReceive");
        EXPECT_EQ(combo->currentIndex(), 4) << limit;
        EXPECT_EQ(combo->currentText(), "8000") << limit;
        Box("chbLoggingEnableCellStatus")->click();
        // The box changes the mask, not the limit. If the limit were read back from the list at
        // this point, 3000 would turn into the 8000 that is shown.
        EXPECT_EQ(state.logging.edited.limit, limit);
    }
}

// Before any Receive the page holds no device settings, but the logging
// sheet shows the options in force (3000 from Settings.ini as "8000").
TEST_F(KmuSettings, TheLoggingSheetShowsTheOptionsInForceBeforeAnyReceive) {
    state.logging.active.mask = 0x0003;
    state.logging.active.limit = 3000;
    // SetUp had already shown the settings page before these options were set. Leaving it and
    // coming back makes the sheet show them.
    Find<QToolButton>("tbtnDeviceGeneral")->click();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_TRUE(Box("chbLoggingEnablePackVoltage")->isChecked());
    EXPECT_TRUE(Box("chbLoggingEnablePackCurrent")->isChecked());
    EXPECT_FALSE(Box("chbLoggingEnableCellTemp")->isChecked());
    EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentText(), "8000");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), QString());
    EXPECT_EQ(state.logging.edited.limit, 3000u);
}

// ---------------------------------------------------------------------------
// RS-485 fields

TEST_F(KmuSettings, Rs485FieldsHaveTheirRangesAndMapNamesBackToCodes) {
    // Real ranges from the start.
    EXPECT_EQ(UpDown("udSettingsRs485Addr")->Minimum(), 1);
    EXPECT_EQ(UpDown("udSettingsRs485Addr")->Maximum(), 247);
    // The spin buttons count codes, not the shown values: baud rate codes run from 0 to 5, parity
    // and stop bits from 0 to 2.
    EXPECT_EQ(UpDown("udSettingsRs485Baudrate")->Maximum(), 5);
    EXPECT_EQ(UpDown("udSettingsRs485Parity")->Maximum(), 2);
    EXPECT_EQ(UpDown("udSettingsRs485StopBits")->Maximum(), 2);
    EXPECT_TRUE(Edit("eSettingsRs485Addr")->text().isEmpty());

    // Format 0x0101 holds parity code 1 (EVEN) in the high byte and stop bits code 1 (2b) in the
    // low byte. Baud rate code 0 shows as 9600.
    data.linkRead = {10, 0, 0x0101};
    MakeAvailable();
    ReceiveBlocks();
    ClickButton("tbtnSettingsReceive");
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "10");
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "9600");
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "EVEN");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "2b");
    // Enter on a shown name keeps its setting.
    Type(Edit("eSettingsRs485Baudrate"), QString());
    Type(Edit("eSettingsRs485Parity"), QString());
    Type(Edit("eSettingsRs485StopBits"), QString());
    // A shown name has to be looked up as a name first. Taken as a code, 9600 would be cut to 5
    // and change the baud rate.
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{10, 0, 0x0101}));
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "9600");
    // A name typed in another case, and a code.
    Edit("eSettingsRs485Parity")->setText("odd");
    Type(Edit("eSettingsRs485Parity"), QString());
    // ODD is code 2, which goes into the high byte; the stop bits in the low byte stay 1.
    EXPECT_EQ(data.linkEdit[2], 0x0201);
    Edit("eSettingsRs485Baudrate")->clear();
    Type(Edit("eSettingsRs485Baudrate"), "3");
    // 3 is no baud rate name, so it counts as a code, and the field then shows the name of that
    // code.
    EXPECT_EQ(data.linkEdit[1], 3);
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "57600");
    // Numbers are clamped to the range.
    Edit("eSettingsRs485Addr")->clear();
    Type(Edit("eSettingsRs485Addr"), "0");
    // 0 is the Modbus broadcast address and 247 the highest address of a single device, so entries
    // end at 1 and 247.
    EXPECT_EQ(data.linkEdit[0], 1);
    Edit("eSettingsRs485Addr")->clear();
    Type(Edit("eSettingsRs485Addr"), "300");
    EXPECT_EQ(data.linkEdit[0], 247);
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "247");
    // Arrows: at the end of the range nothing moves.
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.linkEdit[0], 247);
    Edit("eSettingsRs485Addr")->clear();
    Type(Edit("eSettingsRs485Addr"), "10");
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.linkEdit[0], 11);
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "11");
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.linkEdit[0], 10);
    // Parity and stop bits share Format: each keeps the other's byte.
    data.linkRead = {10, 0, 0x0101};
    // Receive brings back 0x0101 from the read image, so the two steps below start from known
    // bytes: parity goes up to 0x0201, then stop bits go down to 0x0200.
    ClickButton("tbtnSettingsReceive");
    UpDown("udSettingsRs485Parity")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.linkEdit[2], 0x0201);
    UpDown("udSettingsRs485StopBits")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.linkEdit[2], 0x0200);
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "1b");
    // Empty: "Нет данных", nothing stored; text: refused.
    Edit("eSettingsRs485Addr")->clear();
    Type(Edit("eSettingsRs485Addr"), QString());
    EXPECT_EQ(asked, std::vector<std::string>{"Нет данных"});
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "10");
    Edit("eSettingsRs485Parity")->setText("MARK");
    Type(Edit("eSettingsRs485Parity"), QString());
    EXPECT_EQ(data.linkEdit[2], 0x0200);
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "ODD");
}

TEST_F(KmuSettings, UnknownCodesFromTheDeviceShowAsNotUnderstood) {
    // Each code is beyond its range: baud rate 6 with a maximum of 5, parity and stop bits 3 with
    // a maximum of 2.
    data.linkRead = {238, 6, 0x0303};
    MakeAvailable();
    ReceiveBlocks();
    ClickButton("tbtnSettingsReceive");
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "Не понял");
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "Не понял");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "Не понял");
    // The codes are kept as read. The page can't name them, but it must not replace them with
    // values the device doesn't have.
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{238, 6, 0x0303}));
}

// ---------------------------------------------------------------------------
// Receive, Default, Open, Save

TEST_F(KmuSettings, ReceiveNeedsTheBlocksReadSinceThePortOpened) {
    // The read images hold values from the start, so a Receive that ignored the arrivals would
    // show up at once as configEdit[0] = 3340.
    DeviceValues();
    data.flags |= kDataUnavailable;
    ClickButton("tbtnSettingsReceive");
    EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"});
    MakeAvailable();
    asked.clear();
    // Three of the four blocks, and the fourth with an exception reply.
    for (uint16_t block = kBmsMode; block <= kBmsProtect; ++block) {
        Request(block, kBmsBlocks[block].firstRegister, kBmsBlocks[block].count);
        ArriveExchange(*map, block);
        form->ShowTable(block, false, *map);
    }
    Request(kBmsLink, kBmsBlocks[kBmsLink].firstRegister, 3);
    // An exception reply ends the exchange but delivers no registers, so the block must not count
    // as received.
    map->exchange.exceptionCode = 2;
    ArriveExchange(*map, kBmsLink);
    form->ShowTable(kBmsLink, false, *map);
    // The map has a single exchange record for all blocks. The code must be reset before the next
    // arrival, or that one would fail too.
    map->exchange.exceptionCode = 0;
    ClickButton("tbtnSettingsReceive");
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки ещё не прочитаны из устройства.\r\nПовторите через несколько секунд"});
    // Three blocks out of four are not enough: Receive takes over all images or none.
    EXPECT_EQ(data.configEdit[0], 0);
    EXPECT_FALSE(form->SettingsImageReal());
    ArriveExchange(*map, kBmsLink);
    form->ShowTable(kBmsLink, false, *map);
    ASSERT_TRUE(form->SettingsBlocksReceived());
    asked.clear();
    ClickButton("tbtnSettingsReceive");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.modeEdit, data.modeRead);
    EXPECT_EQ(data.configEdit, data.configRead);
    EXPECT_EQ(data.protectEdit, data.protectRead);
    EXPECT_EQ(data.linkEdit, data.linkRead);
    EXPECT_EQ(Edit("eSetCfVoltage")->text(), "3,340");
    EXPECT_EQ(Edit("eSetCfCurrent")->text(), "-1,500");
    EXPECT_EQ(Edit("eSetCotThreshold")->text(), "-50");
    EXPECT_EQ(Edit("eSetChargeVoltage")->text(), "0,000");
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "238");
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "115200");
    EXPECT_TRUE(Box("chbSetSafetyStatusAlarmCov")->isChecked());
    EXPECT_TRUE(Box("chbSetSafetyStatusAlarmDcnt")->isChecked());
    EXPECT_FALSE(Box("chbSetSafetyStatusAlarmCuv")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "Настройки из устройства");
    // The spin buttons hold the signed stored number without decimals: -50, and -1500 for the
    // shown -1,500.
    EXPECT_EQ(UpDown("udSetCotThreshold")->Position(), -50);
    EXPECT_EQ(UpDown("udSetCfCurrent")->Position(), -1500);

    // A new port: the blocks must come again.
    ForgetArrivals(*map);
    // Once the arrivals are forgotten, the blocks received earlier no longer count, although the
    // read images may still hold their values.
    form->SetDeviceUnavailable();
    EXPECT_FALSE(form->SettingsBlocksReceived());
}

TEST_F(KmuSettings, DefaultAsksThenNeedsProtectedModeAndRefillsThePage) {
    MakeAvailable();
    // The answer to the next question; false stands for refusing. The refused Default must stop
    // there, before the check for protected mode.
    answers = {false};
    ClickButton("tbtnSettingsDefault");
    EXPECT_EQ(asked, std::vector<std::string>{"Вы желаете установить настройки по умолчанию?"});
    EXPECT_EQ(data.configEdit[0], 0);
    asked.clear();
    answers = {true};
    ClickButton("tbtnSettingsDefault");
    // The question comes first and the check for protected mode after it, so agreeing still
    // changes nothing here.
    EXPECT_EQ(asked, (std::vector<std::string>{"Вы желаете установить настройки по умолчанию?", kNotProtected}));
    EXPECT_EQ(data.configEdit[0], 0);
    EXPECT_FALSE(form->SettingsImageReal());
    asked.clear();
    SetProtected(true);
    answers = {true};
    ClickButton("tbtnSettingsDefault");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(form->SettingsImageReal());
    // The defaults cover mode, configuration and protections. Line settings have no default, so
    // their image doesn't become real.
    EXPECT_FALSE(form->LinkImageReal());
    EXPECT_EQ(Edit("eSetCfVoltage")->text(), "3,340");
    EXPECT_EQ(Edit("eSetChargeCurrent")->text(), "76,000");
    EXPECT_EQ(Edit("eSetDesignCellNumber")->text(), "8");
    EXPECT_EQ(Edit("eSetCovThreshold")->text(), "3,700");
    EXPECT_EQ(Edit("eSetCutThreshold")->text(), "-40");
    EXPECT_TRUE(Box("chbSetCapacityMode")->isChecked());
    EXPECT_TRUE(Box("chbSetBuzzer")->isChecked());
    // The default registers are marked as requested.
    EXPECT_EQ(map->blocks[kBmsConfig].requested[0], 0xFF);
    EXPECT_FALSE(Pending(kBmsConfig)) << "nothing is sent by Default";
    EXPECT_FALSE(state.logging.changed) << "the refill fires no handler";
}

TEST_F(KmuSettings, OpenFillsThePageAndSaveWritesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kmu.ini");
    QString chosen;
    // `chosen` is captured by reference: each assignment below decides which path the next Open or
    // Save gets.
    form->chooseFile = [&](bool, const QString&, const QString&) { return chosen; };
    // Nothing real yet: nothing to save.
    chosen = path;
    ClickButton("tbtnSettingsSave");
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки не определены"});
    EXPECT_FALSE(QFile::exists(path));
    asked.clear();

    // A file lacking rows counts only after a whole file gave them values.
    OpenWholeFile(dir.filePath("whole.ini"));
    // OpenWholeFile has put in its own handler with a fixed path, so this one must be set again.
    form->chooseFile = [&](bool, const QString&, const QString&) { return chosen; };
    // The file is written in code page 1251 with its heading line. The second row has a trailing
    // // remark that must not disturb the value.
    test::WriteRaw(path, EncodeCp1251(QStringLiteral("НАСТРОЙКИ ПРИБОРА КМУ АБ\r\n"
                                                     "BatteryMode = 65\r\n"
                                                     "CfVoltage = 3500 // x\r\n"
                                                     "CotTrh = -45\r\n")));
    data.linkRead = {238, 4, 0x0000};
    ClickButton("tbtnSettingsOpen");
    ASSERT_EQ(asked.size(), 1u) << "the missing settings are told";
    // Three of the 85 settings are in the file, so 82 are missing. The count is of settings, not
    // registers, as a 32-bit setting takes two words but one row.
    EXPECT_TRUE(QString::fromStdString(asked[0]).startsWith("Настроек, которых нет в файле: 82 из 85"));
    EXPECT_EQ(data.modeFile[0], 65);
    EXPECT_EQ(data.modeEdit[0], 65);
    EXPECT_EQ(data.configEdit[0], 3500);
    EXPECT_EQ(data.protectEdit[12], uint16_t(-45));
    // The file has no line settings, so their edit image is filled from the read image.
    EXPECT_EQ(data.linkEdit, data.linkRead);
    EXPECT_EQ(data.loadedFromFile, 1);
    EXPECT_TRUE(form->SettingsImageReal());
    EXPECT_FALSE(form->LinkImageReal()) << "the device's line settings were never received";
    EXPECT_EQ(Edit("eSetCfVoltage")->text(), "3,500");
    EXPECT_EQ(Edit("eSetCotThreshold")->text(), "-45");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), path);

    // Save under .txt writes .ini; open it again: the same images.
    asked.clear();
    Edit("eSetChargeVoltage")->clear();
    Type(Edit("eSetChargeVoltage"), "3,65");
    chosen = dir.filePath("copy.txt");
    ClickButton("tbtnSettingsSave");
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(QFile::exists(dir.filePath("copy.ini")));
    ASSERT_EQ(data.configEdit[16], 3650);
    const auto mode = data.modeEdit;
    const auto config = data.configEdit;
    const auto protect = data.protectEdit;
    // The edit images are emptied, so the equal values below can come only from the saved file.
    data.modeEdit = {};
    data.configEdit = {};
    data.protectEdit = {};
    chosen = dir.filePath("copy.ini");
    ClickButton("tbtnSettingsOpen");
    // Save wrote every row, so nothing is reported missing this time.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.modeEdit, mode);
    EXPECT_EQ(data.configEdit, config);
    EXPECT_EQ(data.protectEdit, protect);

    // A file that fails changes nothing.
    test::WriteRaw(path, EncodeCp1251(QStringLiteral("НАСТРОЙКИ ПРИБОРА КМУ АБ\r\nCfVoltage = 1\r\nCovTrh = 1e999\r\n")));
    chosen = path;
    ClickButton("tbtnSettingsOpen");
    ASSERT_EQ(asked.size(), 1u);
    // The valid CfVoltage row stands before the broken one. The value 1 must reach neither the
    // edit nor the file image, so a file has to be read to its end before anything is taken over.
    EXPECT_EQ(data.configEdit, config);
    EXPECT_EQ(data.configFile, config);
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), dir.filePath("copy.ini"));
}

// The indicator names a source only while the page holds its values:
// Default leaves it empty again.
TEST_F(KmuSettings, DefaultTakesBackTheSourceTheIndicatorShowed) {
    DeviceValues();
    MakeAvailable();
    ReceiveBlocks();
    SetProtected(true);
    ClickButton("tbtnSettingsReceive");
    ASSERT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "Настройки из устройства");
    answers = {true};
    ClickButton("tbtnSettingsDefault");
    EXPECT_EQ(Edit("eSetCfVoltage")->text(), "3,340");
    // The page now mixes default settings with the device's line settings, so neither source is
    // named.
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), QString());
    EXPECT_TRUE(form->SettingsImageReal());
    EXPECT_TRUE(form->LinkImageReal()) << "the device's line settings stay";
}

// "Сравнить" and "Отмена" (service view) do nothing: no message, the page
// and the edit images stay as they are.
TEST_F(KmuSettings, CompareAndUndoDoNothing) {
    DeviceValues();
    MakeAvailable();
    ReceiveBlocks();
    ClickButton("tbtnSettingsReceive");
    form->ShowServiceView();
    Edit("eSetChargeVoltage")->clear();
    // The edit makes the page differ from what was received; an undo that did something would
    // bring back 0,000.
    Type(Edit("eSetChargeVoltage"), "3,65");
    ASSERT_EQ(data.configEdit[16], 3650);
    asked.clear();
    ClickButton("tbtnSettingsCompare");
    ClickButton("tbtnSettingsUndo");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.configEdit[16], 3650);
    EXPECT_EQ(Edit("eSetChargeVoltage")->text(), "3,650");
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "Настройки из устройства");
}

// ---------------------------------------------------------------------------
// Send

TEST_F(KmuSettings, SendIsRefusedWithoutLinkProtectedModeOrRealValues) {
    // The three clicks remove one obstacle after another, which fixes the order of the checks:
    // first the link, then protected mode, then whether the page holds real values.
    data.flags |= kDataUnavailable;
    ClickButton("tbtnSettingsSend");
    MakeAvailable();
    ClickButton("tbtnSettingsSend");
    SetProtected(true);
    ClickButton("tbtnSettingsSend");
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Устройство не доступно", kNotProtected,
                         "Нет настроек для передачи: прочитайте их из устройства,\r\nоткройте файл или установите "
                         "настройки по умолчанию"}));
    for (uint16_t block = kBmsMode; block <= kBmsLink; ++block) EXPECT_FALSE(Pending(block)) << block;
}

TEST_F(KmuSettings, SendAfterDefaultNeverWritesAnAddressOfZero) {
    MakeAvailable();
    SetProtected(true);
    answers = {true};
    ClickButton("tbtnSettingsDefault");
    asked.clear();
    ClickButton("tbtnSettingsSend");
    // Send goes on without the line settings instead of stopping: the message names what was left
    // out, and the other three blocks are marked. The line settings image still holds address 0 at
    // this point, which no single device can have.
    EXPECT_EQ(asked, std::vector<std::string>{"Настройки RS-485 не прочитаны из устройства: они не переданы."});
    EXPECT_TRUE(Pending(kBmsMode));
    EXPECT_TRUE(Pending(kBmsConfig));
    EXPECT_TRUE(Pending(kBmsProtect));
    EXPECT_FALSE(Pending(kBmsLink));
    EXPECT_EQ(ToWrite(kBmsConfig)[0], 3340);
    // One wake of the poll cycle serves the whole Send, not one for each block.
    EXPECT_EQ(wakes, 1);
}

TEST_F(KmuSettings, SendMarksTheFourBlocksWithWhatThePageShows) {
    DeviceValues();
    MakeAvailable();
    ReceiveBlocks();
    SetProtected(true);
    ClickButton("tbtnSettingsReceive");
    Edit("eSetChargeVoltage")->clear();
    Type(Edit("eSetChargeVoltage"), "3,65");
    // Moves the address from 238 to 237, which makes the RS-485 block an edited one.
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Prev);
    Box("chbLoggingEnableCellStatus")->click();
    int stored = 0;
    // Counts the calls that store the options, so the test can tell a Send with logging edits from
    // one without.
    form->storeSettings = [&] { ++stored; };
    ClickButton("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty());
    for (uint16_t block = kBmsMode; block <= kBmsLink; ++block) {
        EXPECT_TRUE(Pending(block)) << block;
        // Bit 0 of the first byte stands for the block's first register, so the registers are
        // marked along with the block's pending flag.
        EXPECT_EQ(map->blocks[block].toWrite[0] & 1, 1) << block;
    }
    EXPECT_EQ(ToWrite(kBmsMode), (std::vector<uint16_t>{0x0040, 0x0001, 0x0008}));
    EXPECT_EQ(ToWrite(kBmsConfig)[16], 3650);
    EXPECT_EQ(ToWrite(kBmsConfig)[0], 3340);
    EXPECT_EQ(ToWrite(kBmsProtect)[12], 0xFFCE);
    EXPECT_EQ(ToWrite(kBmsLink), (std::vector<uint16_t>{237, 4, 0x0000}));
    // The edited logging options become active and are stored.
    EXPECT_EQ(stored, 1);
    // The cell status is bit 12 of the mask, the one option switched on here.
    EXPECT_EQ(state.logging.active.mask, 0x1000u);
    EXPECT_FALSE(state.logging.changed);
    // A second Send without logging edits stores nothing.
    ClickButton("tbtnSettingsSend");
    EXPECT_EQ(stored, 1);
}

TEST_F(KmuSettings, AnUneditedRs485BlockGoesOutWithTheDevicesCurrentValues) {
    DeviceValues();
    MakeAvailable();
    ReceiveBlocks();
    SetProtected(true);
    ClickButton("tbtnSettingsReceive");
    // The device's line settings change after Receive (another program, a
    // command): Send writes them as they are now and the page shows them.
    data.linkRead = {17, 2, 0x0001};
    // A further exchange delivers the changed line settings. linkEdit still has address 238 from
    // the Receive above, so the 17 checked below can come only from the read image.
    Request(kBmsLink, kBmsBlocks[kBmsLink].firstRegister, 3);
    ArriveExchange(*map, kBmsLink);
    form->ShowTable(kBmsLink, false, *map);
    ClickButton("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ToWrite(kBmsLink), (std::vector<uint16_t>{17, 2, 0x0001}));
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "17");
    // An edited block goes out as edited.
    Edit("eSettingsRs485Addr")->clear();
    // Enter marks the block as edited. From then on the read image no longer replaces it: address
    // 18 set below is ignored and 33 goes out.
    Type(Edit("eSettingsRs485Addr"), "33");
    data.linkRead = {18, 2, 0x0001};
    ClickButton("tbtnSettingsSend");
    EXPECT_EQ(ToWrite(kBmsLink), (std::vector<uint16_t>{33, 2, 0x0001}));
}

TEST_F(KmuSettings, AfterAnOfflineOpenTheRs485BlockGoesOutWithTheDevicesValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kmu.ini");
    OpenWholeFile(dir.filePath("whole.ini"));
    test::WriteRaw(path, EncodeCp1251(QStringLiteral("НАСТРОЙКИ ПРИБОРА КМУ АБ\r\nCfVoltage = 3500\r\n")));
    form->chooseFile = [&](bool, const QString&, const QString&) { return path; };
    // No device block has arrived yet: the file alone makes the page real, and the line settings
    // remain unknown.
    ClickButton("tbtnSettingsOpen");
    asked.clear();
    // The link comes up and the device's blocks arrive: no Receive.
    DeviceValues();
    MakeAvailable();
    ReceiveBlocks();
    SetProtected(true);
    ClickButton("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty()) << asked.front();
    // The settings come from the file (3500), not from the device's read image (3340), while the
    // line settings below come from the device.
    EXPECT_EQ(ToWrite(kBmsConfig)[0], 3500);
    EXPECT_EQ(ToWrite(kBmsLink), (std::vector<uint16_t>{238, 4, 0x0000}));
}

TEST_F(KmuSettings, LineSettingsOutsideTheDevicesRangesAreNotSentAndSaySo) {
    DeviceValues();
    // Baud rate code 6 is above 5 and stop bits code 3 is above 2; the address and parity are
    // valid.
    data.linkRead = {238, 6, 0x0003};
    MakeAvailable();
    ReceiveBlocks();
    SetProtected(true);
    ClickButton("tbtnSettingsReceive");
    const auto before = data.linkEdit;
    ClickButton("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{"Не корректные настройки RS-485: они не переданы."});
    // The other blocks go out; the line settings and the page stay as they were.
    EXPECT_TRUE(Pending(kBmsConfig));
    EXPECT_FALSE(Pending(kBmsLink));
    // The refused values are not clamped into range either, so the page keeps showing what the
    // device reported.
    EXPECT_EQ(data.linkEdit, before);
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "Не понял");
}

}  // namespace
}  // namespace kelvora
