// The inverter's settings editor offscreen: numeric entry with the device's
// limits, signed fields, the RS-485 fields with their names, bit check
// boxes, the buzzer, and the battery presets that fill and lock the charge
// fields.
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

#include "dcacboxfixture.h"
#include "arrivals.h"
#include "platform/cp1251.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::Arrive;

// The tests drive the real widgets with synthetic events and then compare two things: the raw
// words in data.configEdit or data.linkEdit and the text the field shows afterwards. Messages the
// form raises are collected in asked, so an empty asked means the entry was taken silently.
class DcacBoxSettings : public test::DcacBoxPanel {
protected:
    TNumberEdit* Edit(const char* name) { return Find<TNumberEdit>(name); }
    TUpDown* UpDown(const char* name) { return Find<TUpDown>(name); }
    // Replaces the whole content of the field, then commits it. Each character goes out as its own
    // key press, so the field's key filter sees it as it would from a keyboard; setting the text
    // directly would skip that filter.
    void Type(TNumberEdit* edit, const QString& text) {
        edit->clear();
        for (QChar ch : text) {
            // The key code is 0, so the field can judge the key only by the text the event
            // carries.
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &e);
        }
        Enter(edit);
    }
    // Commits without typing, so a test can press Enter on an emptied field or on text the form
    // itself put there. sendEvent delivers at once, so the result can be checked on the next line
    // without running an event loop.
    void Enter(TNumberEdit* edit) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &enter);
    }
    // The device reported its limits: both limit blocks read whole.
    void LimitsRead(uint16_t minimum, uint16_t maximum) {
        // This only fills the device image and marks both blocks as arrived; the form is not told.
        // A caller follows it with RefreshSettingsPage, or uses LimitsArrive, which goes through
        // ShowTable instead.
        data.configMin.fill(minimum);
        data.configMax.fill(maximum);
        Arrive(*map, {kVk5170ConfigMin, kVk5170ConfigMax});
    }
    // The limits arrive with a read reply of the maxima block.
    void LimitsArrive(uint16_t minimum, uint16_t maximum) {
        LimitsRead(minimum, maximum);
        // No RefreshSettingsPage here on purpose: the limits have to reach the fields through the
        // table reply alone, leaving the values in the editor untouched.
        form->ShowTable(kVk5170ConfigMax, false, *map);
    }
};

TEST_F(DcacBoxSettings, EntryScalesCutsToTheStepAndClampsToTheDeviceLimits) {
    LimitsRead(0, 30000);
    // The temperature thresholds are signed: -40..80.
    for (uint16_t w = 45; w <= 50; ++w) {
        // Signed words are kept in two's complement, so -40 is stored as 65496. Read as unsigned,
        // the minimum would lie far above the maximum of 80.
        data.configMin[w] = uint16_t(int16_t(-40));
        data.configMax[w] = 80;
    }
    // The limits of words 45..50 were changed after LimitsRead, which is fine because the form
    // takes them only here.
    form->RefreshSettingsPage();
    ASSERT_TRUE(form->SettingLimitsTaken());
    // word is the index into configEdit, stored the raw word expected there, and shown the text
    // the field must rewrite itself to after the commit.
    struct TCase {
        const char* edit;
        const char* typed;
        uint16_t word;
        uint16_t stored;
        const char* shown;
    };
    // Entries are scaled by the decimals, cut down to the step, then held within the limits.
    // "220.555" gives 22055 and, with step 100, 22000; rounding to the nearest step would give
    // 22100. "12,37" gives 1237, then 1230 with step 10. "999" gives 99900, held to 30000. For
    // signed words -15 is stored as 65536 - 15 = 65521, and -99 is held to -40, which is 65496.
    const TCase cases[] = {
        {"eSetInverterVoltage", "220.555", 7, 22000, "220,00"},
        {"eSetInverterVoltage", "220,5", 7, 22000, "220,00"},
        {"eSetInverterVoltage", "-3", 7, 0, "0,00"},
        {"eSetInverterVoltage", "999", 7, 30000, "300,00"},
        {"eSetInverterInputAcCurrentLimit", "12,37", 13, 1230, "12,30"},
        {"eSetChargeBatAbsorptionDuration", "2,56", 30, 25, "2,5"},
        {"eSetAlarmBattUtdTrh", "-15", 47, 65521, "-15"},
        {"eSetAlarmBattUtdTrh", "-99", 47, 65496, "-40"},
        {"eSetAlarmBattOtTrh", "120", 49, 80, "80"},
        {"eSetInverterStandbyLevel", "7", 10, 7, "7"},
    };
    // The rows run in order on the same form, so each voltage entry replaces the one before it.
    // The last one, "999", leaves 30000 in word 7, and the empty-entry check further down relies
    // on that.
    for (const TCase& c : cases) {
        Type(Edit(c.edit), QString::fromUtf8(c.typed));
        EXPECT_EQ(data.configEdit[c.word], c.stored) << c.edit << " " << c.typed;
        EXPECT_EQ(Edit(c.edit)->text().toStdString(), c.shown) << c.edit << " " << c.typed;
    }
    // Cutting and clamping happen without a message; only the corrected text tells the user.
    EXPECT_TRUE(asked.empty());
    // A field without decimals does not take "," or "." as typed keys.
    Type(Edit("eSetInverterStandbyLevel"), QStringLiteral("1,2"));
    // The comma is dropped while the digits stay, so "1,2" becomes 12 and not 1.
    EXPECT_EQ(data.configEdit[10], 12);
    // Letters never get in.
    Type(Edit("eSetInverterShortAttemptsNumber"), QStringLiteral("a3b"));
    EXPECT_EQ(data.configEdit[9], 3);
    // An empty entry: "Нет данных", the word stays, its text comes back.
    Edit("eSetInverterVoltage")->clear();
    Enter(Edit("eSetInverterVoltage"));
    // Stops the test when no message came, since the next lines read asked[0].
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Нет данных");
    EXPECT_EQ(asked[0].caption, "Сообщение");
    EXPECT_EQ(data.configEdit[7], 30000);
    EXPECT_EQ(Edit("eSetInverterVoltage")->text(), "300,00");
}

// Position, limits and increment of the up-down are in raw words, not in volts: 29900 with an
// increment of 100 is 299,00 V moving by 1,00 V per click.
TEST_F(DcacBoxSettings, UpDownStepsWithinTheDeviceLimits) {
    LimitsRead(0, 30000);
    // One step below the maximum, so the first click lands exactly on 30000 and the second has
    // nowhere to go.
    data.configEdit[7] = 29900;
    form->RefreshSettingsPage();
    auto* ud = UpDown("udSetInverterVoltage");
    EXPECT_EQ(ud->Minimum(), 0);
    EXPECT_EQ(ud->Maximum(), 30000);
    EXPECT_EQ(ud->Increment(), 100);
    EXPECT_EQ(ud->Position(), 29900);
    ud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.configEdit[7], 30000);
    ud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.configEdit[7], 30000) << "a click at the end of the range changes nothing";
    EXPECT_EQ(Edit("eSetInverterVoltage")->text(), "300,00");
    ud->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.configEdit[7], 29900);
}

// Without limits there is no range to clamp to. If unread limits were taken as 0..0, any entry
// would be clamped to 0, so the form has to refuse the entry, keep the word and say why. This
// covers typing, an up-down click and a signed field.
TEST_F(DcacBoxSettings, BeforeTheLimitsWereReadEntryIsRefusedAndNothingBecomesZero) {
    data.configEdit[7] = 23000;
    data.configEdit[47] = uint16_t(int16_t(-10));
    form->RefreshSettingsPage();
    EXPECT_FALSE(form->SettingLimitsTaken());
    Type(Edit("eSetInverterVoltage"), QStringLiteral("230"));
    UpDown("udSetInverterVoltage")->ClickButton(TUpDownButton::Next);
    Type(Edit("eSetAlarmBattUtdTrh"), QStringLiteral("-20"));
    EXPECT_EQ(data.configEdit[7], 23000);
    EXPECT_EQ(data.configEdit[47], uint16_t(int16_t(-10)));
    // A refused entry must not stay visible: the field returns to the text of its word, and the
    // up-down returns to the word's position. Otherwise the page would show a value that is not in
    // the image.
    EXPECT_EQ(Edit("eSetInverterVoltage")->text(), "230,00");
    EXPECT_EQ(UpDown("udSetInverterVoltage")->Position(), 23000);
    EXPECT_EQ(Edit("eSetAlarmBattUtdTrh")->text(), "-10");
    // One message for each of the three attempts: two typed entries and one click.
    ASSERT_EQ(asked.size(), 3u);
    for (const auto& a : asked) {
        EXPECT_EQ(a.text, kDcacLimitsNotRead);
        EXPECT_EQ(a.caption, "Сообщение");
    }
    // The refusal says what to do without a Receive that would throw the
    // page's values away.
    EXPECT_EQ(std::string(kDcacLimitsNotRead).find("Прочитать"), std::string::npos);
    // Limits that arrive are taken at once, without a refill.
    LimitsArrive(0, 30000);
    EXPECT_TRUE(form->SettingLimitsTaken());
    Type(Edit("eSetInverterVoltage"), QStringLiteral("231"));
    EXPECT_EQ(data.configEdit[7], 23100);
    // Limits that change are taken as they are now.
    LimitsArrive(0, 22000);
    // The same entry now gives another result: 231 scales to 23100, which is above the new maximum
    // of 22000, so the limit is stored. Limits kept from the first arrival would let 23100
    // through.
    Type(Edit("eSetInverterVoltage"), QStringLiteral("231"));
    EXPECT_EQ(data.configEdit[7], 22000);
}

// Each setting has three widgets that share a suffix: eSet, udSet and labSet. The step counts raw
// units, so its size on screen depends on the decimals: step 100 with 2 decimals is 1,00, step 10
// with 2 is 0,10, and step 1 with 1 is 0,1.
TEST_F(DcacBoxSettings, FieldTableNamesStepsAndDecimals) {
    LimitsRead(0, 65535);
    form->RefreshSettingsPage();
    struct TRow {
        const char* suffix;
        int32_t step;
        uint8_t decimals;
        const char* caption;
    };
    const TRow rows[] = {
        {"InverterVoltage", 100, 2, "Напряжение, В"},
        {"InverterFrequency", 100, 2, "Частота, Гц"},
        {"InverterInputAcCurrentLimit", 10, 2, "Ограничение входного тока, А"},
        {"SwitchBatteryInputAcTrhTime", 1, 0, "Время переключения, мс"},
        {"AlarmInputAcFreqHight", 100, 2, "Частота, макс. значение, Гц"},
        {"ChargeBatFloatingVoltage", 10, 2, "Напряжение буфера, В"},
        {"ChargeBatAbsorptionDuration", 1, 1, "Время абсорбции, ч"},
        {"ChargeBatEqualizationCurrentEnd", 100, 2, "Ток окончания выравнивания, А"},
        {"ChargeBatTempCompensation", 1, 0, "Темп. компенсация, мВ/градус"},
        {"AlarmBattUvAdaptiveIncrement", 1, 2, "Адаптивное откл., инкремент"},
        {"AlarmBattUtOtTime", 1, 0, "Время мин/макс темп. АБ, с"},
    };
    for (const TRow& r : rows) {
        const std::string s = r.suffix;
        auto* edit = Edit(("eSet" + s).c_str());
        auto* ud = UpDown(("udSet" + s).c_str());
        auto* label = Find<QLabel>(("labSet" + s).c_str());
        // A misspelt or renamed widget ends the test here with its suffix, before the pointers are
        // used below.
        ASSERT_TRUE(edit && ud && label) << s;
        EXPECT_EQ(ud->Increment(), r.step) << s;
        EXPECT_EQ(edit->Decimals(), r.decimals) << s;
        EXPECT_EQ(label->text().toStdString(), r.caption) << s;
    }
}

// No limits are read in this test, yet the entries are taken: the RS-485 fields bring their own
// ranges and do not wait for the device's limit blocks.
TEST_F(DcacBoxSettings, Rs485FieldsMapTheShownNameBackToItsCode) {
    // Word 0 is the address, word 1 the baud rate code, and word 2 the format, with parity in the
    // high byte and stop bits in the low byte.
    data.linkEdit = {64, 0, 0x0000};  // 9600, NONE, 1b
    form->RefreshSettingsPage();
    EXPECT_EQ(Edit("eSettingsRs485Addr")->text(), "64");
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "9600");
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "NONE");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "1b");
    // Enter on a shown name keeps its code.
    Enter(Edit("eSettingsRs485Baudrate"));
    Enter(Edit("eSettingsRs485Parity"));
    Enter(Edit("eSettingsRs485StopBits"));
    EXPECT_EQ(data.linkEdit[1], 0) << "\"9600\" is code 0, never clamped to 230400";
    EXPECT_EQ(data.linkEdit[2], 0);
    // A typed code selects its name; the other byte of the format word stays.
    Type(Edit("eSettingsRs485Baudrate"), QStringLiteral("1"));
    EXPECT_EQ(data.linkEdit[1], 1);
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "19200");
    Type(Edit("eSettingsRs485Parity"), QStringLiteral("2"));
    EXPECT_EQ(data.linkEdit[2], 0x0200);
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "ODD");
    // Parity and stop bits share one word, so the click may change only the low byte: 0x0200
    // becomes 0x0201 and ODD stays.
    UpDown("udSettingsRs485StopBits")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.linkEdit[2], 0x0201);
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "2b");
    // The address is held to 1..247: 300 becomes 247, and 0 becomes 1.
    Type(Edit("eSettingsRs485Addr"), QStringLiteral("300"));
    EXPECT_EQ(data.linkEdit[0], 247);
    Type(Edit("eSettingsRs485Addr"), QStringLiteral("0"));
    EXPECT_EQ(data.linkEdit[0], 1);
    // Codes beyond the lists show "Не понял".
    data.linkEdit = {5, 9, 0x0703};
    form->RefreshSettingsPage();
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "Не понял");
    EXPECT_EQ(Edit("eSettingsRs485Parity")->text(), "Не понял");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "Не понял");
}

// The check boxes are views on single bits of several words. A click must flip its own bit and
// leave the neighbours alone, and a refresh must rebuild the boxes from the words.
TEST_F(DcacBoxSettings, BitBoxesToggleOneBitAndRefillShowsTheWords) {
    data.configEdit[0] = 0x0201;  // charger allowed, master
    data.configEdit[2] = 0x0000;
    data.configEdit[5] = 0x0080;
    // 0x0005 sets bits 0 and 2, absorption and equalization, with a clear bit between them, so a
    // box bound to the wrong bit shows up.
    data.configEdit[26] = 0x0005;
    form->RefreshSettingsPage();
    EXPECT_TRUE(Find<QCheckBox>("chbSetControlModeChargerAllowed")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetControlModeChargerMaster")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbSetControlModeInverterAllowed")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetSStatusLogAcoutLoss")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetBattStageAbsorption")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbSetBattStageFloat")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetBattStageEqualization")->isChecked());
    Find<QCheckBox>("chbSetSStatusShdnInverterOt")->click();
    // The inverter's shutdown flag is the top bit of word 2, and the transformer's, checked next,
    // is the lowest bit of word 3. The group runs across two words, so the word index matters as
    // much as the bit.
    EXPECT_EQ(data.configEdit[2], 0x8000);
    Find<QCheckBox>("chbSetSStatusShdnTransformerOt")->click();
    EXPECT_EQ(data.configEdit[3], 0x0001);
    Find<QCheckBox>("chbSetMultiModeSlaveStandby")->click();
    EXPECT_EQ(data.configEdit[6], 0x0004);
    Find<QCheckBox>("chbSetAutorestartModeOvertemp")->click();
    EXPECT_EQ(data.configEdit[1], 0x0010);
    Find<QCheckBox>("chbSetControlModeChargerAllowed")->click();
    // Clearing bit 0 of 0x0201 leaves 0x0200: the master flag in bit 9 survives.
    EXPECT_EQ(data.configEdit[0], 0x0200);
}

// Here a refresh does write: a mode outside the list is shown as index 0 and the word itself
// becomes 0. An unknown battery type or relay case, by contrast, keeps its word. Code that
// compares images around a refresh has to allow for this.
TEST_F(DcacBoxSettings, BuzzerModeAboveTwoShowsAsOff) {
    data.configEdit[54] = 7;
    form->RefreshSettingsPage();
    auto* cb = Find<QComboBox>("cbSetBuzzerMode");
    EXPECT_EQ(cb->currentIndex(), 0);
    EXPECT_EQ(data.configEdit[54], 0);
    cb->setCurrentIndex(2);
    EXPECT_EQ(data.configEdit[54], 2);
    EXPECT_EQ(cb->currentText(), "Только полный разряд");
}

// A preset is only a view. The bound fields show the preset's values and are locked, while the
// words below keep what the device or the user put there, so choosing the user type can bring them
// back.
TEST_F(DcacBoxSettings, BatteryPresetsFillAndLockTheChargeFields) {
    LimitsRead(0, 65535);
    data.configEdit[25] = 2;     // GEL
    data.configEdit[27] = 2600;  // floating voltage of the device
    data.configEdit[29] = 150;   // absorption end current: never preset
    form->RefreshSettingsPage();
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeGel")->isChecked());
    ASSERT_NE(form->CurrentBatteryPreset(), nullptr);
    // GEL's floating voltage 27.25 V is shown, the word keeps its value.
    EXPECT_EQ(Edit("eSetChargeBatFloatingVoltage")->text(), "27,25");
    EXPECT_FALSE(Edit("eSetChargeBatFloatingVoltage")->isEnabled());
    EXPECT_FALSE(UpDown("udSetChargeBatFloatingVoltage")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("labSetChargeBatFloatingVoltage")->isEnabled());
    EXPECT_EQ(data.configEdit[27], 2600);
    // The up-down follows the word and not the text beside it: the field shows 27,25 while the
    // position stays at 2600.
    EXPECT_EQ(UpDown("udSetChargeBatFloatingVoltage")->Position(), 2600);
    // The 21 preset-bound fields are locked; the others never are.
    const char* locked[] = {"ChargeBatFloatingVoltage", "ChargeBatAbsorptionVoltage", "ChargeBatAbsorptionDuration",
                            "ChargeBatEqualizationVoltage", "ChargeBatEqualizationDuration",
                            "ChargeBatEqualizationPeriodDays", "ChargeBatTempCompensation", "ChargeBatNewCycleTrh",
                            "ChargeBatNewCycleTime", "AlarmBattUvTrhWoLoad", "AlarmBattUvTrhFullLoad",
                            "AlarmBattUvRecovery", "AlarmBattUvTime", "AlarmBattUvAdaptiveIncrement",
                            "AlarmBattUtcTrh", "AlarmBattUtcRecovery", "AlarmBattUtdTrh", "AlarmBattUtdRecovery",
                            "AlarmBattOtTrh", "AlarmBattOtRecovery", "AlarmBattUtOtTime"};
    const char* free[] = {"ChargeBatChargingCurrent", "ChargeBatChargingCurrentReduced",
                          "ChargeBatAbsorptionCurrentEnd", "ChargeBatEqualizationCurrent",
                          "ChargeBatEqualizationCurrentEnd", "AlarmBattOvTrh", "AlarmBattOvRecovery",
                          "AlarmBattOvTime", "InverterVoltage", "AlarmInputAcFreqLow"};
    for (const char* s : locked) EXPECT_FALSE(Edit(("eSet" + std::string(s)).c_str())->isEnabled()) << s;
    for (const char* s : free) EXPECT_TRUE(Edit(("eSet" + std::string(s)).c_str())->isEnabled()) << s;
    // This field has no preset value, so its text still comes from its word: 150 shows as 1,50.
    EXPECT_EQ(Edit("eSetChargeBatAbsorptionCurrentEnd")->text(), "1,50");
    // Preset values of GEL, AGM and FLOODED, literally.
    struct TPreset {
        // A nullptr in the last two columns means that the text is not compared for that battery
        // type, not that the field should be empty.
        const char* radio;
        uint16_t type;
        const char* floating;
        const char* absorption;
        const char* utdTrh;
        const char* newCycleTime;
    };
    const TPreset presets[] = {
        {"rbtnSetBattTypeGel", 2, "27,25", "28,80", "-20", "50"},
        {"rbtnSetBattTypeAgm", 3, "27,00", "28,00", "-20", "30"},
        {"rbtnSetBattTypeFlo", 1, "26,70", "28,40", nullptr, nullptr},
    };
    // GEL is already selected when the loop starts, so the first pass clicks a checked button and
    // must leave everything as it was. The later passes switch straight from one preset to the
    // next, without going through the user type.
    for (const TPreset& p : presets) {
        Find<QRadioButton>(p.radio)->click();
        EXPECT_EQ(data.configEdit[25], p.type) << p.radio;
        EXPECT_EQ(Edit("eSetChargeBatFloatingVoltage")->text().toStdString(), p.floating) << p.radio;
        EXPECT_EQ(Edit("eSetChargeBatAbsorptionVoltage")->text().toStdString(), p.absorption) << p.radio;
        if (p.utdTrh) {
            EXPECT_EQ(Edit("eSetAlarmBattUtdTrh")->text().toStdString(), p.utdTrh) << p.radio;
        }
        if (p.newCycleTime) {
            EXPECT_EQ(Edit("eSetChargeBatNewCycleTime")->text().toStdString(), p.newCycleTime) << p.radio;
        }
        // Switching between presets must not unlock the fields on the way.
        EXPECT_FALSE(Edit("eSetAlarmBattUtOtTime")->isEnabled());
    }
    EXPECT_EQ(data.configEdit[27], 2600) << "presets are never copied into the words";
    // User shows the words again and unlocks the fields.
    Find<QRadioButton>("rbtnSetBattTypeUAcid")->click();
    EXPECT_EQ(data.configEdit[25], 0);
    EXPECT_EQ(form->CurrentBatteryPreset(), nullptr);
    EXPECT_EQ(Edit("eSetChargeBatFloatingVoltage")->text(), "26,00");
    for (const char* s : locked) EXPECT_TRUE(Edit(("eSet" + std::string(s)).c_str())->isEnabled()) << s;
}

// Type 9 matches no preset. The user button is checked as the nearest thing to show, but unlike
// the real user type 0 the field stays locked, and the word stays 9 so that the unknown type is
// not lost.
TEST_F(DcacBoxSettings, UnknownBatteryTypeChecksUserShowsTheWordsAndLocks) {
    data.configEdit[25] = 9;
    data.configEdit[27] = 2600;
    form->RefreshSettingsPage();
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeUAcid")->isChecked());
    EXPECT_EQ(Edit("eSetChargeBatFloatingVoltage")->text(), "26,00");
    EXPECT_FALSE(Edit("eSetChargeBatFloatingVoltage")->isEnabled());
    EXPECT_EQ(data.configEdit[25], 9) << "showing never changes the word";
}

// ---------------------------------------------------------------------------
// Relay outputs

class DcacBoxReleOut : public DcacBoxSettings {
protected:
    // The buttons are found by the case number at the end of their names, and that same number is
    // what a click stores in the output's case word.
    QRadioButton* CaseItem(int k) {
        return Find<QRadioButton>(("rgSetReleOutCaseItem" + std::to_string(k)).c_str());
    }
    QTabBar* Tabs() { return Find<QTabBar>("tcSetReleOut"); }
};

// Each output has its own group in configEdit: words 56, 57 and 58 for the first output and 60, 61
// and 62 for the second hold the case, the logic (1 direct, 0 inverted) and the criterion. No
// device limits are read here, since the criterion's range comes from the chosen case.
TEST_F(DcacBoxReleOut, ChoosingACaseSetsItsLogicDefaultAndRange) {
    form->RefreshSettingsPage();
    EXPECT_EQ(Tabs()->tabText(0), "Выход 1");
    EXPECT_EQ(Tabs()->tabText(1), "Выход 2");
    Tabs()->setCurrentIndex(1);
    // One click writes three words: the case, direct logic and the case's default criterion. The
    // old criterion cannot be kept, because it may mean another quantity with another range.
    CaseItem(3)->click();
    EXPECT_EQ(CaseItem(3)->text(), "Напряжение АБ");
    EXPECT_EQ(data.configEdit[60], 3);
    EXPECT_EQ(data.configEdit[61], 1);
    EXPECT_EQ(data.configEdit[62], 2400);
    EXPECT_EQ(data.configEdit[56], 0) << "output 1 untouched";
    EXPECT_EQ(Edit("eSetReleOutCriterion")->text(), "24,00");
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Minimum(), 1200);
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Maximum(), 3000);
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Increment(), 10);
    EXPECT_EQ(Find<QLabel>("labSetReleOutCriterion")->text(), "Напряжение АБ");
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetReleOutLogNoInv")->isChecked());
    // Entry: cut to the step, clamped to the case's range.
    Type(Edit("eSetReleOutCriterion"), QStringLiteral("25.37"));
    // The criterion follows the same path as the other fields: 25.37 gives 2537, cut to 2530 by
    // step 10, and 50 gives 5000, held to the case's maximum of 3000.
    EXPECT_EQ(data.configEdit[62], 2530);
    Type(Edit("eSetReleOutCriterion"), QStringLiteral("50"));
    EXPECT_EQ(data.configEdit[62], 3000);
    UpDown("udSetReleOutCriterion")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.configEdit[62], 2990);
    Find<QRadioButton>("rbtnSetReleOutLogInv")->click();
    // Leaves the logic inverted, so the 1 expected after the next case click can only come from
    // that click.
    EXPECT_EQ(data.configEdit[61], 0);
    // An input case: criterion 0, edit cleared and locked, logic free.
    CaseItem(1)->click();
    EXPECT_EQ(data.configEdit[60], 1);
    EXPECT_EQ(data.configEdit[61], 1);
    EXPECT_EQ(data.configEdit[62], 0);
    EXPECT_EQ(Edit("eSetReleOutCriterion")->text(), "");
    EXPECT_FALSE(Edit("eSetReleOutCriterion")->isEnabled());
    EXPECT_FALSE(UpDown("udSetReleOutCriterion")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetReleOutLogNoInv")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetReleOutLogInv")->isEnabled());
    // Case 4, 5 and back: 22000 and direct logic each time.
    for (int c : {4, 5, 4}) {
        // Set to inverted before each click, so that direct logic has to be written anew each time
        // and is not simply left over.
        data.configEdit[61] = 0;
        CaseItem(c)->click();
        EXPECT_EQ(data.configEdit[60], c);
        EXPECT_EQ(data.configEdit[61], 1);
        EXPECT_EQ(data.configEdit[62], 22000);
    }
}

// The two criteria have ranges that do not overlap, 1200..3000 and 10000..31000. If the new range
// were applied while the old position still counted as an edit, 2500 would be pushed up to 10000
// and written back, so the whole image is compared.
TEST_F(DcacBoxReleOut, TabChangeWritesNothingAndShowsTheOtherOutput) {
    data.configEdit[56] = 3;
    data.configEdit[57] = 1;
    data.configEdit[58] = 2500;
    data.configEdit[60] = 4;
    data.configEdit[61] = 0;
    data.configEdit[62] = 23000;
    form->RefreshSettingsPage();
    // Taken after the refresh, because a refresh may itself correct a word, as it does with the
    // buzzer mode.
    const auto before = data.configEdit;
    EXPECT_EQ(Find<QLabel>("labSetReleOutCriterion")->text(), "Напряжение АБ");
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Maximum(), 3000);
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(data.configEdit, before);
    EXPECT_EQ(Find<QLabel>("labSetReleOutCriterion")->text(), "Напряжение входной сети");
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Minimum(), 10000);
    EXPECT_EQ(UpDown("udSetReleOutCriterion")->Maximum(), 31000);
    EXPECT_EQ(Edit("eSetReleOutCriterion")->text(), "230,00");
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetReleOutLogInv")->isChecked());
    EXPECT_TRUE(CaseItem(4)->isChecked());
}

TEST_F(DcacBoxReleOut, CaseBeyondTheTableShowsNotControlledAndLocks) {
    data.configEdit[56] = 77;  // from a device or a file
    data.configEdit[58] = 1234;
    form->RefreshSettingsPage();
    // Case 0 is checked only as a stand-by display. Logic and criterion are locked with it, so the
    // user has to choose a known case before changing them.
    EXPECT_TRUE(CaseItem(0)->isChecked());
    EXPECT_EQ(CaseItem(0)->text(), "Не управляется");
    EXPECT_FALSE(Find<QRadioButton>("rbtnSetReleOutLogNoInv")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>("rbtnSetReleOutLogInv")->isEnabled());
    EXPECT_FALSE(Edit("eSetReleOutCriterion")->isEnabled());
    EXPECT_FALSE(UpDown("udSetReleOutCriterion")->isEnabled());
    EXPECT_EQ(Find<QLabel>("labSetReleOutCriterion")->text(), "Нет параметра");
    EXPECT_EQ(data.configEdit[56], 77) << "the word itself stays";
}

// ---------------------------------------------------------------------------
// Settings file, Receive and Default

class DcacBoxSettingsFile : public DcacBoxSettings {
protected:
    void SetUp() override {
        DcacBoxSettings::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The same answer serves both Open and Save, and chosen is read at the time of the call. A
        // test therefore sets chosen first and clicks the button afterwards.
        form->chooseFile = [this](bool, const QString&, const QString&) { return chosen; };
        // The settings buttons work while the settings page is shown.
        Find<QToolButton>("tbtnDeviceSettings")->click();
    }
    // Opens without text mode, so "\r\n" arrives unchanged and can be compared byte for byte. A
    // file that cannot be opened gives an empty array, so callers check for that first.
    QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString chosen;
};

TEST_F(DcacBoxSettingsFile, SaveThenOpenRoundTripsEveryWordByteExact) {
    // Each word gets a different value, so two swapped or shifted lines in the file cannot pass
    // unnoticed. The formula would give word 54 the value 1378, which the page would reset to 0;
    // hence the 2 set below.
    for (size_t k = 0; k < data.configEdit.size(); ++k) data.configEdit[k] = uint16_t(1000 + 7 * k);
    data.configEdit[47] = uint16_t(int16_t(-15));
    data.configEdit[0] = 65535;
    data.configEdit[54] = 2;  // a buzzer mode the page keeps as it is
    const auto saved = data.configEdit;
    // The dialog answers with a .txt name, but the file is expected as inv.ini: Save puts its own
    // extension in place of the given one.
    chosen = dir.filePath(QStringLiteral("inv.txt"));
    Find<QToolButton>("tbtnSettingsSave")->click();
    const QByteArray bytes = Bytes(dir.filePath(QStringLiteral("inv.ini")));
    ASSERT_FALSE(bytes.isEmpty());
    const QByteArray title = EncodeCp1251(u"НАСТРОЙКИ ПРИБОРА ВК-5170") + "\r\n";
    const QByteArray line0 = "Control_Mode                                    =     65535      //" +
                             EncodeCp1251(u"Настройки ИБП") + "\r\n";
    // Signed words are written with their sign, so word 47 reads -15 and not 65521, while word 0
    // above stays unsigned at 65535. Both values are right-aligned and end in the same column.
    const QByteArray line47 = "Battery_UTD_Threshold                           =       -15      //" +
                              EncodeCp1251(u"Порог активации предупреждения разряда по низкой температуре АБ, 1С") +
                              "\r\n";
    EXPECT_TRUE(bytes.startsWith(title + line0));
    // The leading "\r\n" pins the match to the start of a line.
    EXPECT_TRUE(bytes.contains("\r\n" + line47));
    // The title line and 64 more, each ended by "\r\n", the last one included.
    EXPECT_EQ(bytes.count("\r\n"), 65);
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    // Cleared so that the values compared below can only have come from the file.
    data.configEdit.fill(0);
    data.link = {12, 1, 0x0100};
    chosen = dir.filePath(QStringLiteral("inv.ini"));
    Find<QToolButton>("tbtnSettingsOpen")->click();
    EXPECT_EQ(data.configEdit, saved);
    EXPECT_EQ(data.configFile, saved);
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{12, 1, 0x0100})) << "line settings: the device's last read";
    EXPECT_TRUE(form->SettingsState().Find(kVk5170Config)->real);
    EXPECT_FALSE(form->SettingsState().Find(kVk5170Link)->real) << "the line block was never read: not real";
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), chosen);
    EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : asked[0].text);
}

// Open works without the device; the fields take the device's limits as
// soon as they arrive, and the opened file stays in the editor.
TEST_F(DcacBoxSettingsFile, AfterAnOfflineOpenEntriesAreTakenOnceTheLimitsArrive) {
    const QString path = dir.filePath(QStringLiteral("offline.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeCp1251(u"НАСТРОЙКИ ПРИБОРА ВК-5170") + "\r\n");
        // Single spaces and an empty remark after "//" are accepted, so a file need not keep the
        // column layout that Save writes.
        f.write("Inverter_Voltage = 23000 //\r\nInverter_Frequency = 5000 //\r\n");
    }
    chosen = path;
    Find<QToolButton>("tbtnSettingsOpen")->click();
    ASSERT_EQ(data.configEdit[7], 23000) << (asked.empty() ? "" : asked[0].text);
    // Drops whatever the open itself reported, so the next check sees the refusal alone.
    asked.clear();
    Type(Edit("eSetInverterVoltage"), QStringLiteral("231"));
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{kDcacLimitsNotRead});
    EXPECT_EQ(data.configEdit[7], 23000);
    LimitsArrive(0, 30000);
    asked.clear();
    Type(Edit("eSetInverterVoltage"), QStringLiteral("231"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(data.configEdit[7], 23100);
    EXPECT_EQ(data.configEdit[8], 5000) << "the file's values stay";
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), path);
}

// The source indicator names a source only while the page holds its values.
TEST_F(DcacBoxSettingsFile, TheIndicatorNamesASourceOnlyWhenThePageHoldsItsValues) {
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "") << "the page opens empty";
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "");
    MakeAvailable();
    // With this version word the firmware check lets Receive through; without it Receive would
    // stop there and the empty source name would prove nothing.
    data.info[kVk5170RegSoftwareVersion] = 2010;
    // Nothing of the settings block arrived whole yet: nothing to claim.
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
    Arrive(*map, {kVk5170Config});
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "Настройки из устройства");
    EXPECT_EQ(Find<TSettingsSourceIcon>("imgStatusSettings")->PictureName(), "24_24_RADIATION");
}

// On Send an RS-485 block nobody edited goes out with the device's values as
// they are now; an edited one as edited.
TEST_F(DcacBoxSettingsFile, AnUneditedLineBlockGoesOutWithTheDevicesCurrentValues) {
    MakeAvailable();
    data.info[kVk5170RegSoftwareVersion] = 2010;
    // Three states of the line block follow one another: {3, 4, 0} is received, {3, 2, 1} is what
    // the device has at the first Send, and {3, 4, 0} is back at the second. The values written
    // show which state was used.
    data.link = {3, 4, 0x0000};
    Arrive(*map, {kVk5170Config, kVk5170Link});
    Find<QToolButton>("tbtnSettingsReceive")->click();
    // The device's line settings changed since (its own panel, another master).
    data.link = {3, 2, 0x0001};
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_TRUE(asked.empty()) << asked.front().text;
    const TRegisterBlock& l = map->blocks[kVk5170Link];
    EXPECT_TRUE(l.flags & kBlockWritePending);
    EXPECT_EQ(std::vector<uint16_t>(l.valuesToWrite.begin(), l.valuesToWrite.begin() + 3),
              (std::vector<uint16_t>{3, 2, 0x0001}));
    // The editor is brought up to date as well, so the page shows what was really sent: baud code
    // 2 is 38400.
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{3, 2, 0x0001}));
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "38400");
    // An edit goes out as it is.
    UpDown("udSettingsRs485Addr")->ClickButton(TUpDownButton::Next);
    data.link = {3, 4, 0x0000};
    Find<QToolButton>("tbtnSettingsSend")->click();
    EXPECT_EQ(std::vector<uint16_t>(l.valuesToWrite.begin(), l.valuesToWrite.begin() + 3),
              (std::vector<uint16_t>{4, 2, 0x0001}));
}

TEST_F(DcacBoxSettingsFile, OpenTakesTitleInAnyCaseAndRefusesAnotherDevicesFile) {
    data.configEdit[7] = 4321;
    const QString path = dir.filePath(QStringLiteral("part.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Spaces around the title and lower-case Cyrillic are both tolerated; the comparison has
        // to fold case for Cyrillic letters, not just for ASCII.
        f.write("  " + EncodeCp1251(u"настройки прибора вк-5170") + "  \r\n");
        f.write("Inverter_Voltage = 23000 //\r\n");
        // A key that matches no setting is passed over and does not fail the load.
        f.write("Unknown_Key = 5\r\n");
    }
    chosen = path;
    Find<QToolButton>("tbtnSettingsOpen")->click();
    EXPECT_EQ(data.configEdit[7], 23000) << (asked.empty() ? "" : asked[0].text);
    EXPECT_EQ(data.configEdit[8], 0) << "keys the file lacks keep the file image's values";

    const QString other = dir.filePath(QStringLiteral("other.ini"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeCp1251(u"НАСТРОЙКИ ПРИБОРА ФЕРРАНТ") + "\r\nInverter_Voltage = 1\r\n");
    }
    asked.clear();
    chosen = other;
    Find<QToolButton>("tbtnSettingsOpen")->click();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, "Файл не содержит настроек прибора");
    EXPECT_EQ(data.configEdit[7], 23000) << "a file that fails to load changes nothing";
}

// Receive checks in a fixed order: first the link, then the firmware version, and only then does
// it copy the images. The growing count in asked shows which check stopped it: 1, then 2, and
// still 2 once it succeeds.
TEST_F(DcacBoxSettingsFile, ReceiveNeedsLinkAndFirmwareAndTakesTheReadImages) {
    Find<QToolButton>("tbtnDeviceSettings")->click();
    data.config[7] = 22000;
    data.link = {3, 2, 0x0001};
    data.hidden[0] = 25000;
    Vk5170SetUnavailable(data);
    Find<QToolButton>("tbtnSettingsReceive")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Устройство не доступно");
    MakeAvailable();
    Find<QToolButton>("tbtnSettingsReceive")->click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "Несовместимая версия микропрограммы ВК-5170.\r\nОбновите микропрограмму ВК-5170.");
    // The device image already holds 22000, so the 0 here shows that the refusal came before
    // anything was copied.
    EXPECT_EQ(data.configEdit[7], 0);
    data.info[kVk5170RegSoftwareVersion] = 2010;
    // The hidden block is left out on purpose. Its values are copied to the editor all the same,
    // but it is not marked real, so copying and being real are separate facts.
    Arrive(*map, {kVk5170Config, kVk5170Link});
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(data.configEdit[7], 22000);
    EXPECT_EQ(data.linkEdit, data.link);
    EXPECT_EQ(data.hiddenEdit[0], 25000);
    EXPECT_EQ(Edit("eSettingsRs485Baudrate")->text(), "38400");
    EXPECT_EQ(Edit("eSettingsRs485StopBits")->text(), "2b");
    EXPECT_TRUE(form->SettingsState().Find(kVk5170Config)->real);
    EXPECT_TRUE(form->SettingsState().Find(kVk5170Link)->real);
    EXPECT_FALSE(form->SettingsState().Find(kVk5170Hidden)->real) << "the hidden block was never read whole";
}

TEST_F(DcacBoxSettingsFile, DefaultAsksAndFillsOnlyTheSettingsImage) {
    MakeAvailable();
    data.linkEdit = {9, 1, 0};
    // answers holds the replies to the questions the form asks; false declines, and the image must
    // then stay as it was.
    answers = {false};
    form->tbtnSettingsDefaultClick();
    EXPECT_EQ(data.configEdit[7], 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Вы желаете установить настройки по умолчанию?");
    EXPECT_TRUE(asked[0].question);
    answers = {true};
    form->tbtnSettingsDefaultClick();
    // 519 is 0x0207, which includes the charger-allowed flag in bit 0 and the master flag in bit
    // 9.
    EXPECT_EQ(data.configEdit[0], 519);
    EXPECT_EQ(data.configEdit[7], 22000);
    EXPECT_EQ(data.linkEdit, (std::array<uint16_t, 3>{9, 1, 0}));
    // The defaults count as real values even though no block has arrived from the device.
    EXPECT_TRUE(form->SettingsState().Find(kVk5170Config)->real);
    EXPECT_EQ(Edit("eSetInverterVoltage")->text(), "220,00");
}

}  // namespace
}  // namespace kelvora
