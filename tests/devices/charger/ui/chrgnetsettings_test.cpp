// The charger panel's settings editor: the page from the edit images, entry,
// carry-over, radios, relays, logging options and Send.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include "arrivals.h"
#include "chrgnetfixture.h"
#include "devices/charger/chargeprofile.h"
#include "devices/charger/ferrantsettingsfile.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::ArriveExchange;

namespace w = ferrant::word;
namespace st = ferrant::stage;

// Fixture that gives the panel a charger whose blocks have already arrived. Each test changes the
// read images, or clicks and types in the real widgets, and then compares the edit images, the
// page texts and the write marks in the register map.
class ChrgNetSettings : public test::ChrgNetPanel {
protected:
    // The base class makes the panel first. The capability words go in before Device, because
    // Device already has the form show the received blocks.
    void SetUp() override {
        ChrgNetPanel::SetUp();
        MakeAvailable();
        // Capabilities: 12, 24, 36, 48 V; the six types; both relay functions.
        const uint32_t volts = 0x0D80;
        // One 32-bit mask fills words 0 and 1 together. It has four bits set (7, 8, 10 and 11),
        // one for each of the four voltages.
        std::memcpy(&data.readParams[0], &volts, 4);
        // Six bits are set, 0 to 2 and 5 to 7, one per battery type.
        // CapabilitiesEnableTheRadiosAndShowOnTheHiddenSheet narrows this word to its two lowest
        // bits.
        data.readParams[2] = 0x00E7;
        data.readParams[0x19] = 0x0007;
        // The voltage is in tenths of a volt: 240 is a 24 V battery.
        Device(240, kFerrantBattAgm);
    }
    // The device's settings: a factory profile, received whole.
    void Device(uint16_t voltage, uint16_t type) {
        // A test may call Device again with another type or voltage. Clearing first means that no
        // word the builder leaves alone can keep a value of the earlier profile.
        data.readSettings.fill(0);
        FerrantBuildDefaultProfile(data.readSettings, voltage, type);
        // Address 64, baud rate code 4 and the frame-format word. The page shows them as "64",
        // "115200", "NONE" and "1b".
        data.readLink = {64, 4, 0x0000};
        Received();
    }
    // Plays the arrival of both blocks without a line. For each one the exchange is given the
    // block's range, ArriveExchange records the outcome and ShowTable tells the form. The read
    // images must be filled before this call.
    void Received() {
        TDeviceRegisterMap& m = *map;
        // SendRefusesAnImageThatWasNeverReceived leaves a missed reply counted here. A good
        // arrival has to start from zero.
        m.noReplyCount = 0;
        m.exchange.firstRegister = 0x2800;
        m.exchange.registerCount = 256;
        ArriveExchange(m, kFerrantSettings);
        form->ShowTable(kFerrantSettings, false, m);
        // The one exchange record serves both blocks, so its range has to be rewritten before the
        // second arrival is recorded.
        m.exchange.firstRegister = 0x2000;
        m.exchange.registerCount = 3;
        ArriveExchange(m, kFerrantLink);
        form->ShowTable(kFerrantLink, false, m);
    }
    // Opening the page takes the read images over into the edit images. A test therefore changes
    // readSettings before this call, or clicks Receive afterwards to take them over again.
    void OpenPage() { Find<QToolButton>("tbtnDeviceSettings")->click(); }
    TNumberEdit* Edit(const char* name) { return Find<TNumberEdit>(name); }
    TUpDown* UpDown(const char* name) { return Find<TUpDown>(name); }
    QRadioButton* Radio(const char* name) { return Find<QRadioButton>(name); }
    // Types text into an edit as keys, then Enter.
    void Type(TNumberEdit* edit, const QString& text) {
        // Without this the keys would add to the number already shown. With an empty text only
        // Enter follows, which is how the empty entry is tested.
        edit->clear();
        for (QChar ch : text) {
            // The characters go in one by one as key events, not through setText, so the edit's
            // own key handling sees each of them and can drop a letter. The key code is 0: only
            // the event's text carries the character.
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            // sendEvent delivers at once and does not take ownership, so an event on the stack is
            // enough.
            QApplication::sendEvent(edit, &e);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &enter);
    }
    // Gives a reference into the edit image, not the read image. n is the stage number counted
    // from 1, not the tab index: the tab with index 2 holds stage 3.
    uint16_t& Stage(uint16_t n, uint16_t field) { return data.editSettings[FerrantStageWord(n, field)]; }
    // True only when every register of the block has its write bit and the block itself is flagged
    // as pending. A block marked in part counts as not marked.
    bool Marked(uint16_t block) const {
        const TRegisterBlock& b = map->blocks[block];
        bool all = true;
        for (unsigned i = 0; i < b.count; ++i) all = all && BitTest(b.toWrite, i);
        return all && (b.flags & kBlockWritePending);
    }
};

TEST_F(ChrgNetSettings, PageShowsTheDevicesSettings) {
    OpenPage();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Radio("rbtnSettingsBattVolt24")->isChecked());
    EXPECT_TRUE(Radio("rbtnSettingsBattTypeAgm")->isChecked());
    // The capabilities set up by the fixture offer 12, 24, 36 and 48 V but no user voltage, so
    // this radio cannot be chosen.
    EXPECT_FALSE(Radio("rbtnSettingsBattVoltUser")->isEnabled());
    auto* tabs = Find<QTabBar>("tcSettingsStage");
    // Stage numbers run to 7 but AGM has six tabs, so adding one to a tab index does not always
    // give the stage: index 2 is stage 3, index 5 is stage 7. StageOfTab does the conversion.
    ASSERT_EQ(tabs->count(), 6);
    const char* captions[] = {"Десульфатация", "Плавный старт", "Постоянный ток", "Абсорбция", "Анализ", "Буфер"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(tabs->tabText(k).toStdString(), captions[k]);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(Edit("eSettingsBattCapacity")->text(), QString::number(data.readSettings[w::kCapacityBatt]));
    // The last argument is the number of decimals. The register counts hundredths of an ampere, so
    // 250 reads "2,50".
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(),
              UnsignedScaledText(data.readSettings[FerrantStageWord(1, st::kCurrent1)], 2));
    // Temperatures are signed tenths of a degree. The cast reads the word as two's complement:
    // 65526 is -10, that is -1.0 °C.
    EXPECT_EQ(Edit("eSettingsAddTempMin")->text(),
              SignedScaledText(int16_t(data.readSettings[w::kChargeTempMin]), 1));
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "64");
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "115200");
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "NONE");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "1b");
    // 1 to 247 are the addresses Modbus allows a single device. 0 is the broadcast address and
    // must not be offered.
    EXPECT_EQ(UpDown("udSettingsRs485Addr")->Minimum(), 1);
    EXPECT_EQ(UpDown("udSettingsRs485Addr")->Maximum(), 247);
    // Another tab shows its own stage.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(form->StageList().tab, 2);
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(),
              UnsignedScaledText(data.readSettings[FerrantStageWord(3, st::kCurrent1)], 2));
    EXPECT_EQ(form->StageOfTab(2), 3);
    EXPECT_EQ(form->StageOfTab(40), 1) << "a tab beyond the list is tab 0";
}

TEST_F(ChrgNetSettings, TypeWithoutStagesShowsOnlyTheStatusMessage) {
    OpenPage();
    const QString shown = Edit("eSettingsBattCapacity")->text();
    // Type 5 has no stage list, so there is nothing to build tabs from.
    data.readSettings[w::kTypeBatt] = 5;
    // The capacity is changed as well so that a page that had been refilled would give itself away
    // by showing 777.
    data.readSettings[w::kCapacityBatt] = 777;
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_EQ(Find<TPanelStatusBar>("sbChrgNet")->PanelText(4), "Тип АБ не определён или не установлен");
    EXPECT_EQ(Edit("eSettingsBattCapacity")->text(), shown) << "the page keeps its contents";
    // 0 means that the type has no stage for this tab. Real stages count from 1, so the two cannot
    // be confused.
    EXPECT_EQ(form->StageOfTab(0), 0);
}

TEST_F(ChrgNetSettings, NumberEntryScalesCutsToTheStepAndClamps) {
    // A user type is needed here: the stage values of a fixed type come from its own tables.
    Device(240, kFerrantBattUserAcid);
    OpenPage();
    auto* edit = Edit("eSettingsStageCurr");
    auto* ud = UpDown("udSettingsStageCurr");
    ASSERT_TRUE(edit->isEnabled());
    // The step is 100 hundredths, or 1 A. An entry of 12,5 becomes 1250 and is cut down to 1200,
    // not rounded up.
    ASSERT_EQ(ud->Increment(), 100);
    // Both expected results must lie within the range. Otherwise the clamp, and not the cut to the
    // step, would decide what is stored.
    ASSERT_LE(ud->Minimum(), 1200);
    ASSERT_GE(ud->Maximum(), 1300);
    // Comma or point: 12,5 and 12.56 both store 1200; letters never get in.
    Type(edit, QStringLiteral("12,5"));
    EXPECT_EQ(Stage(1, st::kCurrent1), 1200);
    EXPECT_EQ(edit->text(), "12,00");
    EXPECT_EQ(ud->Position(), 1200);
    Type(edit, QStringLiteral("1x3.56"));
    // The x is dropped, which leaves 13.56. That scales to 1356 and is cut to 1300.
    EXPECT_EQ(Stage(1, st::kCurrent1), 1300);
    // Beyond the range: the range's end.
    Type(edit, QStringLiteral("9999"));
    // 9999 A scales to 999900, far more than the 65535 a register can hold. The limit has to be
    // applied before the value is narrowed to 16 bits, or a remainder of it would be stored.
    EXPECT_EQ(Stage(1, st::kCurrent1), ud->Maximum());
    // An empty entry: "Нет данных", the stored value comes back.
    const QString before = edit->text();
    Type(edit, QString());
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Нет данных"});
    // The refused entry must not leave the edit blank, as the page would then differ from the
    // value that Send takes.
    EXPECT_EQ(edit->text(), before);
    EXPECT_EQ(Stage(1, st::kCurrent1), ud->Maximum());
}

TEST_F(ChrgNetSettings, CapacityEntryResetsEveryStageForTheNewCapacity) {
    Device(480, kFerrantBattAgm);
    OpenPage();
    auto* ud = UpDown("udSettingsBattCapacity");
    // The limit belongs to the 48 V battery chosen above. The 700 typed below ends at 250, and the
    // expected words are worked out from 250.
    EXPECT_EQ(ud->Maximum(), 250);
    EXPECT_EQ(ud->Increment(), 10);
    // The entry is made from another tab so that the return to the first tab, checked at the end,
    // can be seen.
    Find<QTabBar>("tcSettingsStage")->setCurrentIndex(3);
    Type(Edit("eSettingsBattCapacity"), QStringLiteral("700"));
    EXPECT_EQ(data.editSettings[w::kCapacityBatt], 250);
    // The factory values of AGM at 48 V (k = 4) for 250 A*h: Current_1 is the
    // capacity times the stage's factor within its range, the voltages and
    // compensations the stage's 12 V values times k.
    struct TWord { uint16_t word; uint16_t value; };
    // Worked through: stage 1 current is 250 x 5 = 1250 (12.50 A), stage 3 is 250 x 20 = 5000 and
    // stage 7 is 250 x 1 = 250. Stage 1 voltage is 1500 x 4 = 6000 (60.00 V) and its compensation
    // -24 x 4 = -96, stored as a 16-bit two's complement word.
    const TWord expected[] = {
        {FerrantStageWord(1, st::kCurrent1), 1250}, {FerrantStageWord(1, st::kVoltage1), 6000},
        {FerrantStageWord(1, st::kFTemp), uint16_t(-96)}, {FerrantStageWord(1, st::kTimePulse), 30},
        {FerrantStageWord(1, st::kTimePause), 90},  {FerrantStageWord(1, st::kTimeStage), 720},
        {FerrantStageWord(1, st::kDurationPass), 30},
        {FerrantStageWord(3, st::kCurrent1), 5000}, {FerrantStageWord(3, st::kVoltage1), 5800},
        {FerrantStageWord(3, st::kTimeStage), 540},
        {FerrantStageWord(6, st::kCurrent1), 0},
        {FerrantStageWord(7, st::kCurrent1), 250},  {FerrantStageWord(7, st::kVoltage1), 5440},
        {FerrantStageWord(7, st::kFTemp), uint16_t(-72)}, {FerrantStageWord(7, st::kTimeStage), 0},
        {w::kChargeCurrentOff, 250},                {w::kChargeCurrentOffDuration, 30},
        {w::kChargeVoltageRecom, 4200},             {w::kChargeVoltageRecomDuration, 30},
        {w::kChargeTempMax, 400},                   {w::kChargeTempMin, 0},
    };
    for (const TWord& e : expected) EXPECT_EQ(data.editSettings[e.word], e.value) << "word " << e.word;
    // At 50 A*h the first stage's current was 250.
    EXPECT_EQ(data.readSettings[FerrantStageWord(1, st::kCurrent1)], 250);
    // Words outside the stages and the limits stay as the charger sent them.
    for (uint16_t word = 0; word < w::kFirstStage; ++word) {
        // The capacity itself and the run of limit words from kChargeCurrentOff to
        // kChargeTempMinDuration are what the entry may rewrite. Any other word before the first
        // stage has to equal the read image.
        if (word == w::kCapacityBatt || (word >= w::kChargeCurrentOff && word <= w::kChargeTempMinDuration)) continue;
        EXPECT_EQ(data.editSettings[word], data.readSettings[word]) << "word " << word;
    }
    // The stages were rebuilt, so the page starts again at the first one and shows its new
    // current, 1250 as "12,50".
    EXPECT_EQ(Find<QTabBar>("tcSettingsStage")->currentIndex(), 0);
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(), "12,50");
}

TEST_F(ChrgNetSettings, BatteryRadiosRefusedWhileChargingAndLoadTheFactoryProfileOtherwise) {
    OpenPage();
    data.readMeasure[ferrant::kChargeStatus] = 1;
    // A copy of the whole image shows that the refusal left no word changed, not just the voltage
    // and the type.
    const TFerrantSettingsImage before = data.editSettings;
    Radio("rbtnSettingsBattVolt12")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Заряд включён.\r\nЗапрещено изменение напряжения АБ\r\nпри включенном заряде");
    // A radio button checks itself before its click handler runs. After a refusal the panel
    // therefore has to put the check back on the stored choice, or the page would show 12 V over
    // an image that says 24 V.
    EXPECT_TRUE(Radio("rbtnSettingsBattVolt24")->isChecked());
    EXPECT_FALSE(Radio("rbtnSettingsBattVolt12")->isChecked());
    Radio("rbtnSettingsBattTypeGel")->click();
    // The list of messages was not cleared, so the second refusal is at index 1.
    EXPECT_EQ(asked[1].text, "Заряд включён.\r\nЗапрещено изменение типа АБ\r\nпри включенном заряде");
    EXPECT_TRUE(Radio("rbtnSettingsBattTypeAgm")->isChecked());
    EXPECT_EQ(data.editSettings, before);

    data.readMeasure[ferrant::kChargeStatus] = 0;
    // The factory profile of "User LI" (type 40): capacity 380, the lithium
    // stages, the cut-off current the fifth stage's current less 1 A; the
    // voltages follow the battery voltage (k = 2 at 24 V, 4 at 48 V).
    struct TWord { uint16_t word; uint16_t at24, at48; };
    // The cut-off current is 700 - 100 = 600, since 1 A is 100 units. Voltages scale from their 12
    // V value: 1480 x 2 = 2960 at 24 V and 1480 x 4 = 5920 at 48 V. Currents, times and capacity
    // are the same at both voltages.
    const TWord expected[] = {
        {w::kTypeBatt, 40, 40},
        {w::kTypeBattVoltage, 240, 480},
        {w::kCapacityBatt, 380, 380},
        {FerrantStageWord(1, st::kCurrent1), 0, 0},
        {FerrantStageWord(3, st::kCurrent1), 1000, 1000},
        {FerrantStageWord(3, st::kVoltage1), 2960, 5920},
        {FerrantStageWord(3, st::kTimeStage), 720, 720},
        {FerrantStageWord(5, st::kCurrent1), 700, 700},
        {FerrantStageWord(5, st::kFTemp), 0, 0},
        {FerrantStageWord(7, st::kCurrent1), 100, 100},
        {FerrantStageWord(7, st::kTimeStage), 0, 0},
        {w::kChargeCurrentOff, 600, 600},
        {w::kChargeVoltageRecom, 2100, 4200},
        {w::kChargeTempMax, 400, 400},
        {w::kChargeTempMin, 0, 0},
    };
    Radio("rbtnSettingsBattTypeULi")->click();
    // The battery voltage is still the fixture's 24 V: choosing a type keeps the voltage, and
    // choosing a voltage below keeps the type.
    for (const TWord& e : expected) EXPECT_EQ(data.editSettings[e.word], e.at24) << "24 V word " << e.word;
    EXPECT_TRUE(Radio("rbtnSettingsBattTypeULi")->isChecked());
    // The lithium type has three stages in place of AGM's six, so the tab bar has to be rebuilt
    // and not merely renamed.
    EXPECT_EQ(Find<QTabBar>("tcSettingsStage")->count(), 3);
    EXPECT_EQ(Find<QTabBar>("tcSettingsStage")->tabText(1), "Пониженный ток");
    Radio("rbtnSettingsBattVolt48")->click();
    for (const TWord& e : expected) EXPECT_EQ(data.editSettings[e.word], e.at48) << "48 V word " << e.word;
}

TEST_F(ChrgNetSettings, RelayCaseStoresItsDefaultCriterionAndLimits) {
    // At 48 V the relay's default criterion is 4800 and its range 2400 to 6000, all in hundredths
    // of a volt.
    Device(480, kFerrantBattAgm);
    OpenPage();
    // Each output owns three words: case, logic and criterion. Output 1 has 26 to 28, output 2 has
    // 29 to 31, and the tab decides which three the controls below write.
    Find<QTabBar>("tcSettingsReleOut")->setCurrentIndex(1);
    Radio("rgSettingsReleOutCase_5")->click();
    EXPECT_EQ(data.editSettings[29], 5);
    // Logic 1 is not inverted and 0 is inverted. Choosing a case also resets the logic to 1.
    EXPECT_EQ(data.editSettings[30], 1);
    EXPECT_EQ(data.editSettings[31], 4800);
    auto* ud = UpDown("udSettingsReleOutCriterion");
    EXPECT_EQ(ud->Minimum(), 2400);
    EXPECT_EQ(ud->Maximum(), 6000);
    EXPECT_EQ(ud->Increment(), 10);
    EXPECT_EQ(Find<QLabel>("labSettingsReleOutCriterion")->text(), "Напряжение АБ");
    EXPECT_EQ(Edit("eSettingsReleOutCriterion")->text(), "48,00");
    EXPECT_TRUE(Radio("rbtnSettingsReleOutLogNoInv")->isChecked());
    Radio("rbtnSettingsReleOutLogInv")->click();
    EXPECT_EQ(data.editSettings[30], 0);
    // Mains level: the level words.
    Radio("rgSettingsReleOutCase_4")->click();
    EXPECT_EQ(Edit("eSettingsReleOutCriterion")->text(), "Норма");
    UpDown("udSettingsReleOutCriterion")->ClickButton(TUpDownButton::Prev);
    // For the mains level the criterion word holds a code and the edit shows its word: 2 reads
    // "Выше нормы".
    EXPECT_EQ(data.editSettings[31], 2);
    EXPECT_EQ(Edit("eSettingsReleOutCriterion")->text(), "Выше нормы");
    // Not controlled: no logic, no criterion.
    Radio("rgSettingsReleOutCase_0")->click();
    // Case 0 gives the output no function, so the controls that would shape one are disabled.
    EXPECT_FALSE(Radio("rbtnSettingsReleOutLogNoInv")->isEnabled());
    EXPECT_FALSE(Edit("eSettingsReleOutCriterion")->isEnabled());
    // Output 1 kept its own words.
    Find<QTabBar>("tcSettingsReleOut")->setCurrentIndex(0);
    EXPECT_EQ(data.editSettings[26], data.readSettings[26]);
}

TEST_F(ChrgNetSettings, RelayCasesBeyondTheTableFromTheDeviceAreBounded) {
    // The page has radios for cases 0 to 6. The values tried are the first two beyond them and the
    // largest a register can hold.
    for (uint16_t relayCase : {7, 8, 0xFFFF}) {
        SCOPED_TRACE(relayCase);
        data.readSettings[26] = relayCase;
        data.readSettings[28] = 0xFFFF;
        // Leaving the page first makes OpenPage a real return to it, which takes the changed read
        // image over.
        Find<QToolButton>("tbtnDeviceGeneral")->click();
        OpenPage();
        auto* edit = Edit("eSettingsReleOutCriterion");
        if (relayCase == 7) {
            EXPECT_TRUE(edit->isEnabled());
            // Case 7 still leaves the field enabled, but with a step of 0. Cutting an entry to its
            // step has to allow for that, and the 5 typed below ends as 0.
            EXPECT_EQ(UpDown("udSettingsReleOutCriterion")->Increment(), 0);
            Type(edit, QStringLiteral("5"));   // a step of 0 never divides
            EXPECT_EQ(data.editSettings[28], 0);
        } else {
            EXPECT_FALSE(edit->isEnabled());
        }
        // No radio may stay checked from the pass before: a case the page cannot name shows as no
        // choice at all.
        for (int k = 0; k < 7; ++k)
            EXPECT_FALSE(Radio(QStringLiteral("rgSettingsReleOutCase_%1").arg(k).toLatin1().constData())->isChecked());
    }
}

TEST_F(ChrgNetSettings, ArrowsStoreTheirPositionIntoTheirWordOrByte) {
    OpenPage();
    UpDown("udSettingsRs485Parity")->ClickButton(TUpDownButton::Next);
    UpDown("udSettingsRs485StopBits")->ClickButton(TUpDownButton::Next);
    UpDown("udSettingsRs485StopBits")->ClickButton(TUpDownButton::Next);
    UpDown("udSettingsRs485StopBits")->ClickButton(TUpDownButton::Next);   // at the end of the range
    // Parity is the high byte and stop bits the low byte: EVEN is 1 and "1b5" is 2, which gives
    // 0x0102. The third click on the stop bits stays at 2 and must not run over into the parity
    // byte.
    EXPECT_EQ(data.editLink[2], 0x0102);
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "EVEN");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "1b5");
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.editLink[0], 63);
    UpDown("udSettingsAddTempMin")->ClickButton(TUpDownButton::Next);
    // One click is 10 tenths, or 1 °C. Both sides are compared as signed values, so the check also
    // holds below zero.
    EXPECT_EQ(int16_t(data.editSettings[w::kChargeTempMin]), int16_t(data.readSettings[w::kChargeTempMin]) + 10);
}

// The RS-485 fields take a code, kept within its range, or a baud rate of
// their list ("19200" is code 1); the frame-format word keeps the other
// field's byte.
TEST_F(ChrgNetSettings, TypedRs485EntriesStoreTheirCodes) {
    OpenPage();
    struct TCase {
        const char* edit;
        const char* typed;
        // The three link words as a whole after the entry, so that a change to a neighbouring
        // field shows too.
        std::array<uint16_t, 3> link;
        const char* shown;
    };
    // The rows build on one another, so their order matters: address 17 from the second row stays
    // in the later ones. "300" is clamped to 247. "9" is no baud rate of the list, so it is taken
    // as a code and clamped to 5, "230400". The last row changes 0x0202 to 0x0102 and keeps the
    // low byte.
    const TCase cases[] = {
        {"eSettingsRs485Addr", "300", {247, 4, 0x0000}, "247"},
        {"eSettingsRs485Addr", "17", {17, 4, 0x0000}, "17"},
        {"eSettingsRs485Baudrate", "19200", {17, 1, 0x0000}, "19200"},
        {"eSettingsRs485Baudrate", "9", {17, 5, 0x0000}, "230400"},
        {"eSettingsRs485Parity", "2", {17, 5, 0x0200}, "ODD"},
        {"eSettingsRs485StopBits", "2", {17, 5, 0x0202}, "1b5"},
        {"eSettingsRs485Parity", "1", {17, 5, 0x0102}, "EVEN"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        Type(Edit(c.edit), QString::fromLatin1(c.typed));
        EXPECT_EQ(data.editLink, c.link);
        EXPECT_EQ(Edit(c.edit)->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(ChrgNetSettings, FlagsModeRelayLockAndStageSwitch) {
    OpenPage();
    auto* box = Find<QCheckBox>("cbSettingsErrorReChargeEnableVoltNetFall");
    // The first state is remembered instead of assumed, so the check holds whatever the factory
    // profile sets.
    const bool was = box->isChecked();
    box->click();
    EXPECT_EQ(bool(data.editSettings[w::kErrorRechargeEnable] & 0x8000), !was);
    Radio("rbtnSettingsChargeCommandModeSoft")->click();
    EXPECT_EQ(data.editSettings[w::kManagementMode], 2);
    data.readSettings[w::kManagementMode] = 9;
    // Receive replaces the edit image by the read one. Mode 9 has no radio, so none may be
    // checked, not even the one clicked just before.
    Find<QToolButton>("tbtnSettingsReceive")->click();
    for (const char* r : {"rbtnSettingsChargeCommandModeHard", "rbtnSettingsChargeCommandModeSoft",
                          "rbtnSettingsChargeCommandModeCombined"})
        EXPECT_FALSE(Radio(r)->isChecked()) << r;

    auto* lock = Find<QCheckBox>("chbSettingsAddReleLockEnable");
    // Brings the lock to a known state, checked, so that the next click is sure to switch it off.
    if (!lock->isChecked()) lock->click();
    lock->click();
    EXPECT_FALSE(data.editSettings[w::kReleLockControlEnable] & 0x80);
    EXPECT_FALSE(Edit("eSettingsAddReleLockTime")->isEnabled());
    lock->click();
    EXPECT_TRUE(data.editSettings[w::kReleLockControlEnable] & 0x80);
    EXPECT_TRUE(Edit("eSettingsAddReleLockTime")->isEnabled());

    auto* stage = Find<QCheckBox>("chbSettingsStageEnable");
    const bool on = stage->isChecked();
    // The stage may be one the page does not let the user switch, and click() does nothing on a
    // disabled button. Only the storing of the bit is tested here.
    stage->setEnabled(true);
    stage->click();
    // The bit is inverted: 0x2000 set means the stage is off. A box that was checked therefore
    // leaves the bit set after the click.
    EXPECT_EQ(bool(Stage(1, st::kDescript) & 0x2000), on);
}

TEST_F(ChrgNetSettings, CapabilitiesEnableTheRadiosAndShowOnTheHiddenSheet) {
    data.readParams[2] = 0x0003;   // GEL and AGM only
    // Clearing this word takes away the relay functions, so both relay groups below are disabled.
    data.readParams[0x19] = 0;
    OpenPage();
    EXPECT_TRUE(Radio("rbtnSettingsBattTypeGel")->isEnabled());
    EXPECT_FALSE(Radio("rbtnSettingsBattTypeFlo")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("gbSettingsAddReleLock")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("tcSettingsReleOut")->isEnabled());
    form->ShowCapabilities();
    EXPECT_TRUE(Find<QCheckBox>("chbSettings2BattTypeAgm")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbSettings2BattTypeULi")->isChecked());
    // The voltage mask was not touched, so 48 V is still offered.
    EXPECT_TRUE(Find<QCheckBox>("chbSettings2BattVolt48")->isChecked());
}

// The captions of the limit fields name the unit of their register: the
// battery-supply relay time is held in seconds.
TEST_F(ChrgNetSettings, LimitCaptionsNameTheirUnits) {
    const std::pair<const char*, const char*> captions[] = {
        {"labSettingsAddTempMax", "Темп. АБ макс., °C"},
        {"labSettingsAddTempMin", "Темп. АБ мин., °C"},
        {"labSettingsAddCurrOff", "Ток окончания заряда, А"},
        {"labSettingsAddVoltRecom", "Напряжение дозаряда, В"},
        {"labSettingsAddReleLockTime", "Время, сек"},
        {"labSettingsStageCurr", "Ток, А"},
        {"labSettingsStageVolt", "Напряжение, В"},
    };
    for (const auto& [name, caption] : captions) EXPECT_EQ(Find<QLabel>(name)->text(), caption) << name;
}

TEST_F(ChrgNetSettings, LoggingOptionsAreEditedThenActivatedBySend) {
    int stored = 0;
    // Counts how often the panel asks for its settings to be stored.
    form->storeSettings = [&] { ++stored; };
    state.logging.active.mask = 0x01;
    state.logging.active.limit = 1000;
    OpenPage();
    EXPECT_TRUE(Find<QCheckBox>("chbLoggingEnableCurrentCharge")->isChecked());
    EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->count(), 6);
    Find<QCheckBox>("chbLoggingEnableTempDevice_2")->click();
    Find<QComboBox>("cbLoggingFileSizeLim")->setCurrentIndex(5);
    // Edits go to a copy of the options. Bit 0 (charge current) was set and bit 4 (second device
    // temperature) is added: 0x01 + 0x10 = 0x11. Logging keeps using the active mask until Send.
    EXPECT_EQ(state.logging.edited.mask, 0x11u);
    EXPECT_EQ(state.logging.edited.limit, 16000u);
    EXPECT_TRUE(state.logging.changed);
    EXPECT_EQ(state.logging.active.mask, 0x01u);
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(state.logging.active.mask, 0x11u);
    EXPECT_EQ(state.logging.active.limit, 16000u);
    EXPECT_FALSE(state.logging.changed);
    EXPECT_EQ(stored, 1);
    // Send cleared the changed flag, so a second Send has nothing to activate and does not store
    // again.
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(stored, 1) << "nothing edited: nothing stored";
}

// A limit from Settings.ini that the list does not offer shows as item 4,
// "8000", and stays in force until another item is chosen.
TEST_F(ChrgNetSettings, LogLimitTheListDoesNotOfferShowsAs8000) {
    struct TCase { uint32_t limit; int item; const char* shown; };
    // The list offers 0 (no limit), 1000, 2000, 4000, 8000 and 16000. Anything else shows as item
    // 4, whether it is below, between or above the offered limits.
    const TCase cases[] = {{0, 0, "Без ограничений"}, {1, 4, "8000"},    {500, 4, "8000"},   {1000, 1, "1000"},
                           {1500, 4, "8000"},          {2000, 2, "2000"}, {3000, 4, "8000"},  {4000, 3, "4000"},
                           {7000, 4, "8000"},          {8000, 4, "8000"}, {12000, 4, "8000"}, {16000, 5, "16000"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.limit);
        state.logging.active.limit = c.limit;
        OpenPage();
        EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentIndex(), c.item);
        EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentText(), QString::fromUtf8(c.shown));
        // Selecting item 4 to show the limit must not count as the engineer's choice: the edited
        // limit stays at 500, say, and does not become 8000.
        EXPECT_EQ(state.logging.edited.limit, c.limit);
    }
    // 3000: "8000" is shown, and a channel edited and sent keeps 3000 in force.
    state.logging.active.limit = 3000;
    state.logging.active.mask = 0x01;
    OpenPage();
    EXPECT_EQ(Find<QComboBox>("cbLoggingFileSizeLim")->currentText(), "8000");
    Find<QCheckBox>("chbLoggingEnableTempBatt")->click();
    Find<QToolButton>("tbtnSettingsSend")->click();
    // Battery temperature is bit 2, so 0x01 becomes 0x05. The limit goes through Send as it was,
    // because no item was chosen.
    EXPECT_EQ(state.logging.active.mask, 0x05u);
    EXPECT_EQ(state.logging.active.limit, 3000u);
}

TEST_F(ChrgNetSettings, SendMarksBothBlocksFromTheValidatedImage) {
    OpenPage();
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Marked(kFerrantSettings));
    EXPECT_TRUE(Marked(kFerrantLink));
    // Both blocks are marked under a single wake of the port thread.
    EXPECT_EQ(wakes, 1);
    // The factory profile is within every range: validation changes nothing
    // the charger sent, and that is what goes out (AGM at 24 V, 50 A*h).
    EXPECT_EQ(data.editSettings, data.readSettings);
    const TRegisterBlock& s = map->blocks[kFerrantSettings];
    EXPECT_EQ(s.valuesToWrite[w::kCapacityBatt], 50);
    EXPECT_EQ(s.valuesToWrite[w::kTypeBatt], 1);
    EXPECT_EQ(s.valuesToWrite[w::kTypeBattVoltage], 240);
    // 50 A*h x 5 = 250, or 2.50 A. The voltage below is 1500 x 2 = 3000, or 30.00 V.
    EXPECT_EQ(s.valuesToWrite[FerrantStageWord(1, st::kCurrent1)], 250);
    EXPECT_EQ(s.valuesToWrite[FerrantStageWord(1, st::kVoltage1)], 3000);
    EXPECT_EQ(s.valuesToWrite[w::kChargeVoltageRecom], 2100);
    const TRegisterBlock& l = map->blocks[kFerrantLink];
    EXPECT_EQ(l.valuesToWrite[0], 64);
    EXPECT_EQ(l.valuesToWrite[1], 4);
}


// A fixed battery type takes its stage values from its own tables: values
// the device holds that differ from them are put back by the check before
// sending. The page then shows what the check made and nothing goes out
// before the engineer says Yes to it.
TEST_F(ChrgNetSettings, SendShowsWhatTheCheckChangedAndAsksBeforeSending) {
    // The count is exact: four words of stage 1 and the recharge duration, each set below to
    // something other than the AGM table's value.
    const std::string question =
        "Проверка настроек перед передачей изменила значений: 5.\r\n"
        "Для выбранного типа и напряжения АБ действуют значения,\r\n"
        "которые теперь показаны на странице.\r\n"
        "Передать показанные настройки в устройство?";
    // AGM 24 V, 50 A*h, with other values in its desulfation stage.
    const uint16_t first = FerrantStageWord(1, st::kDescript);
    for (const auto& [field, value] : std::initializer_list<std::pair<uint16_t, uint16_t>>{
             {st::kCurrent1, 200}, {st::kVoltage1, 2700}, {st::kFTemp, uint16_t(-36)}, {st::kTimeStage, 2}})
        data.readSettings[first + field] = value;
    data.readSettings[w::kChargeVoltageRecomDuration] = 60;
    OpenPage();
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(), "2,00");

    // Stage 1 on its own tab, as the engineer left it.
    Find<QTabBar>("tcSettingsStage")->setCurrentIndex(0);
    const TFerrantSettingsImage edited = data.editSettings;
    // The question comes while the page shows the type's own values (2.50 A
    // at 30.00 V, -48 mV/°C, 12 h).
    std::vector<std::string> shownAtQuestion;
    // The fixture's handler is kept and called at the end of the new one, so questions are still
    // recorded in asked and answered from answers.
    const TPanelAsk answer = form->ask;
    form->ask = [&](const QString& text, const QString& caption, TPanelButtons buttons) {
        shownAtQuestion.clear();
        // Read inside the handler, because only at that moment does the page show the checked
        // values. After "Нет" they are gone again.
        for (const char* name : {"eSettingsStageCurr", "eSettingsStageVolt", "eSettingsStageFTemp", "eSettingsStageTime"})
            shownAtQuestion.push_back(Edit(name)->text().toStdString());
        return answer(text, caption, buttons);
    };
    answers = {false};
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{question});
    EXPECT_TRUE(asked[0].question);
    // Times are shown as days.hours:minutes. 720 minutes read "00.12:00", while the 2 minutes from
    // the device read "00.00:02".
    EXPECT_EQ(shownAtQuestion, (std::vector<std::string>{"2,50", "30,00", "-48", "00.12:00"}));
    // "Нет": nothing is sent, the page and the edit image are as before Send.
    EXPECT_FALSE(Marked(kFerrantSettings)) << "No sends nothing";
    EXPECT_FALSE(Marked(kFerrantLink));
    EXPECT_EQ(wakes, 0);
    // The check works ahead of the answer, so "Нет" has to bring back the whole edit image and not
    // only withhold the sending.
    EXPECT_EQ(data.editSettings, edited);
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(), "2,00");
    EXPECT_EQ(Edit("eSettingsStageVolt")->text(), "27,00");
    EXPECT_EQ(Edit("eSettingsStageTime")->text(), "00.00:02");
    EXPECT_EQ(Find<QTabBar>("tcSettingsStage")->currentIndex(), 0);

    // "Да": what the page showed goes out.
    asked.clear();
    answers = {true};
    Find<QToolButton>("tbtnSettingsSend")->click();
    // The same question with the same count comes again, which shows that the first "Нет" really
    // restored the engineer's values.
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{question});
    EXPECT_TRUE(Marked(kFerrantSettings));
    const TRegisterBlock& s = map->blocks[kFerrantSettings];
    EXPECT_EQ(s.valuesToWrite[first + st::kCurrent1], 250);
    EXPECT_EQ(s.valuesToWrite[first + st::kVoltage1], 3000);
    EXPECT_EQ(s.valuesToWrite[first + st::kFTemp], uint16_t(-48));
    EXPECT_EQ(s.valuesToWrite[first + st::kTimeStage], 720);
    EXPECT_EQ(s.valuesToWrite[w::kChargeVoltageRecomDuration], 30);
    // After "Да" the edit image keeps the checked values, so the page and the registers on their
    // way to the charger agree.
    EXPECT_EQ(Stage(1, st::kCurrent1), 250);
}

// "Нет" to the check's question keeps the stage tab the engineer was on.
TEST_F(ChrgNetSettings, NoToTheCheckKeepsTheStageTabAndItsValues) {
    data.readSettings[FerrantStageWord(3, st::kCurrent1)] = 1234;
    OpenPage();
    // Index 2 is stage 3, the one with the odd current. Showing the result of the check must not
    // leave the engineer on another tab.
    Find<QTabBar>("tcSettingsStage")->setCurrentIndex(2);
    const QString shown = Edit("eSettingsStageCurr")->text();
    answers = {false};
    Find<QToolButton>("tbtnSettingsSend")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(Marked(kFerrantSettings));
    EXPECT_EQ(Find<QTabBar>("tcSettingsStage")->currentIndex(), 2);
    EXPECT_EQ(Edit("eSettingsStageCurr")->text(), shown);
    EXPECT_EQ(Stage(3, st::kCurrent1), 1234);
}

TEST_F(ChrgNetSettings, SendAsksYesThenWritesTheCheckedValues) {
    data.readSettings[FerrantStageWord(3, st::kCurrent1)] = 1234;
    OpenPage();
    answers = {true};
    Find<QToolButton>("tbtnSettingsSend")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(Marked(kFerrantSettings));
    // AGM stage 3: 20 times the capacity of 50 A*h.
    EXPECT_EQ(map->blocks[kFerrantSettings].valuesToWrite[FerrantStageWord(3, st::kCurrent1)], 1000);
    // The edit image follows what was sent, so another Send would find this value already in
    // order.
    EXPECT_EQ(Stage(3, st::kCurrent1), 1000);
}

// Switching a stage off changes the largest stage current and the charge
// time the check computes from the stages; the page shows no such values,
// so that alone asks nothing.
TEST_F(ChrgNetSettings, SendAsksNothingForTheValuesComputedFromTheStages) {
    OpenPage();
    // The buffer stage has no end: with it on the charge time is unlimited.
    EXPECT_EQ(data.editSettings[w::kChargeTimeMax], 0);
    Find<QTabBar>("tcSettingsStage")->setCurrentIndex(5);   // "Буфер" may be switched off
    ASSERT_TRUE(Find<QCheckBox>("chbSettingsStageEnable")->isEnabled());
    Find<QCheckBox>("chbSettingsStageEnable")->click();
    // Confirms that the buffer stage is now off; the charge time can only become finite once it
    // is.
    ASSERT_TRUE(Stage(7, st::kDescript) & 0x2000);
    Find<QToolButton>("tbtnSettingsSend")->click();
    // The check did change the charge time, from 0 to 1563. It is left out of the count of changed
    // values because the page could not show the engineer the difference.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Marked(kFerrantSettings));
    // AGM at 50 A*h: 480 + 540 + 540 + 3 minutes of the stages still on.
    EXPECT_EQ(map->blocks[kFerrantSettings].valuesToWrite[w::kChargeTimeMax], 1563);
}

TEST_F(ChrgNetSettings, SendRefusals) {
    // Without link.
    OpenPage();
    FerrantSetUnavailable(data);
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Устройство не доступно"});
    // The refusals that mark nothing come first. Marks stay in the map, so after the last case,
    // which does mark the settings, these checks could no longer hold.
    EXPECT_FALSE(Marked(kFerrantSettings));
    MakeAvailable();

    // Invalid voltage code.
    asked.clear();
    data.readSettings[w::kTypeBattVoltage] = 0;
    // The voltage code was spoiled in the read image only. Receive carries it into the edit image,
    // which is what Send checks.
    Find<QToolButton>("tbtnSettingsReceive")->click();
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Не корректные настройки"});
    EXPECT_FALSE(Marked(kFerrantSettings));

    // RS-485 values out of range: only the settings go.
    asked.clear();
    data.readSettings[w::kTypeBattVoltage] = 240;
    // Address 0 is below the allowed 1 to 247. A bad link block holds back only itself, and the
    // settings still go out.
    data.readLink = {0, 4, 0};
    Find<QToolButton>("tbtnSettingsReceive")->click();
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Не корректные настройки RS-485: они не переданы."});
    EXPECT_TRUE(Marked(kFerrantSettings));
    EXPECT_FALSE(Marked(kFerrantLink));
}

TEST_F(ChrgNetSettings, SendRefusesAnImageThatWasNeverReceived) {
    // A new port session: nothing of the settings block has arrived yet.
    ForgetArrivals(*map);
    // Going through unavailable and back leaves the link up but the settings block not arrived.
    // Being available alone must not make the edit image fit to send.
    form->SetDeviceUnavailable();
    MakeAvailable();
    OpenPage();
    EXPECT_FALSE(form->SettingsImageReal());
    Find<QToolButton>("tbtnSettingsSend")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Нет настроек для передачи: прочитайте их из устройства или откройте файл");
    EXPECT_FALSE(Marked(kFerrantSettings));
    // A time-out does not count as arriving.
    map->noReplyCount = 1;
    map->exchange.firstRegister = 0x2800;
    map->exchange.registerCount = 256;
    // The last argument marks the exchange as failed. ShowTable is still called after it, so the
    // panel itself has to tell a time-out from an arrival.
    ArriveExchange(*map, kFerrantSettings, false);
    form->ShowTable(kFerrantSettings, false, *map);
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_FALSE(form->SettingsImageReal());
    Received();
    // The edit image was taken over before the block arrived, so it is taken over again now that
    // there is something real to take.
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_TRUE(form->SettingsImageReal());
}

TEST_F(ChrgNetSettings, UndoDefaultAndCompare) {
    OpenPage();
    // The settings of a file: Undo takes the file's values again.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("undo.ini"));
    TFerrantSettingsImage file = data.readSettings;
    // 55 differs from the 50 of the device, so the value that Undo brings back tells where it came
    // from.
    file[w::kCapacityBatt] = 55;
    ASSERT_EQ(FerrantSettingsFile().Save(path, file.data(), file.size(), {}, {}), TSettingsSave::Saved);
    // Replaces the file dialog, so that the Open button gets this path at once.
    form->chooseFile = [&](bool, const QString&, const QString&) { return path; };
    Find<QToolButton>("tbtnSettingsOpen")->click();
    ASSERT_EQ(form->SettingsState().Source(), TSettingsSource::File);
    // Changes the edit image directly, as an edit that Undo has to throw away.
    data.editSettings[w::kCapacityBatt] = 1;
    FerrantSetUnavailable(data);
    Find<QToolButton>("tbtnSettingsUndo")->click();
    EXPECT_TRUE(asked.empty()) << "Undo does not look at the link";
    EXPECT_EQ(data.editSettings[w::kCapacityBatt], 55);
    // The settings of the device: Undo takes the read image again.
    MakeAvailable();
    // Receive changes the source from the file to the device. From here on Undo takes the read
    // image and no longer the 55 of the file.
    Find<QToolButton>("tbtnSettingsReceive")->click();
    data.editSettings[w::kCapacityBatt] = 1;
    Find<QToolButton>("tbtnSettingsUndo")->click();
    EXPECT_EQ(data.editSettings, data.readSettings);

    MakeAvailable();
    const TFerrantSettingsImage before = data.editSettings;
    for (bool answer : {true, false}) {
        answers = {answer};
        form->tbtnSettingsDefaultClick();
    }
    EXPECT_EQ(AskedTexts(), std::vector<std::string>(2, "Вы желаете установить настройки по умолчанию?"));
    EXPECT_EQ(data.editSettings, before);
    asked.clear();
    form->tbtnSettingsCompareClick();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Обработчик не реализован"});
}

// A settings file that lacks rows: those rows keep the values of the last
// file opened. At the first Open there is none: the rows hold no real value,
// so Send refuses and names them. After a whole file was opened, the same
// short file sends (its missing rows keep the whole file's values).
TEST_F(ChrgNetSettings, AFileLackingRowsAtTheFirstOpenIsNotSent) {
    OpenPage();
    MakeAvailable();
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.ini"));
    const QString shorter = dir.filePath(QStringLiteral("short.ini"));
    TFerrantSettingsImage image = data.readSettings;
    // 77 is found neither in the device's settings nor in the short file, so seeing it at the end
    // proves that it was kept from the whole file.
    image[w::kCapacityBatt] = 77;
    ASSERT_EQ(FerrantSettingsFile().Save(whole, image.data(), image.size(), {}, {}), TSettingsSave::Saved);
    {
        QFile in(whole);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray kept;
        // The names are matched with the space after them, so a longer name that begins the same
        // way is not removed by mistake.
        for (const QByteArray& line : in.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith("CapacityBatt ") && !line.startsWith("ChargeTimeMax ")) kept += line + '\n';
        QFile out(shorter);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The inner block ends right after this. Both files are closed there, so the text is on
        // disk before the panel opens it.
        out.write(kept);
    }
    form->chooseFile = [&](bool, const QString&, const QString&) { return shorter; };
    Find<QToolButton>("tbtnSettingsOpen")->click();
    // The short file is accepted as the source; what it lacks counts only when the image is to be
    // sent.
    ASSERT_EQ(form->SettingsState().Source(), TSettingsSource::File);
    EXPECT_FALSE(form->SettingsImageReal());
    // Drops whatever Open may have reported, so that the single message below is the one from
    // Send.
    asked.clear();
    Find<QToolButton>("tbtnSettingsSend")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "Нет настроек для передачи: прочитайте их из устройства или откройте файл\r\n"
              "Не заданы файлом настроек: CapacityBatt, ChargeTimeMax");
    EXPECT_FALSE(Marked(kFerrantSettings));

    form->chooseFile = [&](bool, const QString&, const QString&) { return whole; };
    // The order is the point here: the whole file gives each row a real value, and the short one
    // opened after it replaces only the rows it has.
    Find<QToolButton>("tbtnSettingsOpen")->click();
    form->chooseFile = [&](bool, const QString&, const QString&) { return shorter; };
    Find<QToolButton>("tbtnSettingsOpen")->click();
    EXPECT_TRUE(form->SettingsImageReal());
    EXPECT_EQ(data.editSettings[w::kCapacityBatt], 77) << "kept from the whole file";
}

}  // namespace
}  // namespace kelvora
