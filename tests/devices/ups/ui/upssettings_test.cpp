// The UPS settings editor offscreen, controls found by name: the numeric
// fields (key filter, scaling, steps, the device's limits), the switch
// words, the RS-485 fields, the battery type radios and the charge stages
// with their locks and derived limits, and the refill of the whole page
// from the edit images.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "arrivals.h"
#include "devices/ups/trnsettingsfile.h"
#include "devices/ups/upschargeprofile.h"
#include "devices/ups/ui/upssettings.h"
#include "ui/numberedit.h"
#include "ui/statuspanels.h"
#include "ui/updown.h"
#include "upsfixture.h"

namespace kelvora {
namespace {

class UpsSettings : public test::UpsPanel {
protected:
    // Limits the device reports for a word.
    void Limits(uint16_t word, int32_t lo, int32_t hi) {
        data.sdsMinRead[word] = uint16_t(lo);
        data.sdsMaxRead[word] = uint16_t(hi);
        test::Arrive(*map, {kTrnSdsMin, kTrnSdsMax});   // both limit blocks arrived in this run
    }
    // Every numeric field gets the widest limits of its type.
    void WideLimits() {
        for (const TUpsSettingField& f : kUpsSettingFields) {
            if (UpsSignedSettingWord(f.word))
                Limits(f.word, -32768, 32767);
            else
                Limits(f.word, 0, 65535);
        }
    }
    void Refresh() { form->RefreshSettingsPage(); }
    TNumberEdit* Edit(const char* name) {
        auto* e = Find<TNumberEdit>(name);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    TUpDown* UpDown(const char* name) {
        auto* u = Find<TUpDown>(name);
        EXPECT_NE(u, nullptr) << name;
        return u;
    }
    void Enter(const char* name, const QString& text) {
        TNumberEdit* e = Edit(name);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    QString Text(const char* name) { return Edit(name)->text(); }
    QString Status4() { return Find<TPanelStatusBar>("sbUps_7_900")->PanelText(4); }
    QTabBar* Tabs() { return Find<QTabBar>("tcSettingsStage"); }
    QStringList TabCaptions() {
        QStringList out;
        for (int i = 0; i < Tabs()->count(); ++i) out << Tabs()->tabText(i);
        return out;
    }
    // A settings image of a battery type with its factory stages.
    void TypeImage(uint16_t type, uint16_t capacity = 100) {
        data.sdsEdit[88] = 24;
        data.sdsEdit[89] = type;
        data.sdsEdit[90] = capacity;
        for (uint16_t slot = 3; slot <= 7; ++slot) TrnLoadDefaultStage(data.sdsEdit, slot);
    }
    uint16_t StageWord(int stage, uint16_t field) { return data.sdsEdit[size_t(112 + 8 * (stage - 1) + field)]; }
    void SelectTab(int tab) { Tabs()->setCurrentIndex(tab); }
};

// ---------------------------------------------------------------------------
// Numeric fields

TEST_F(UpsSettings, EveryFieldHasItsEditUpDownLabelDecimalsAndStep) {
    struct Row {
        const char* edit;
        const char* upDown;
        const char* label;
        const char* caption;
        uint8_t decimals;
        int32_t step;
    };
    const Row rows[] = {
        {"eSetSoftstartDuration", "udSetSoftstartDuration", "labSetSoftstartDuration",
         "Длительность плавного старта, мс", 0, 1},
        {"eSetStandbyLevel", "udSetStandbyLevel", "labSetStandbyLevel", "Уровень спящего режима, Вт", 0, 10},
        {"eSetInputAcCurrentLimit", "udSetInputAcCurrentLimit", "labSetInputAcCurrentLimit",
         "Максимальный входной ток, А", 2, 100},
        {"eSetInputAcFreqHight", "udSetInputAcFreqHight", "labSetInputAcFreqHight", "Верхняя частота, Гц", 2, 100},
        {"eSetInverterOverTemp", "udSetInverterOverTemp", "labSetInverterOverTemp", "Максимальная температура, °C",
         1, 10},
        {"eSetInverteOverloadTime", "udSetInverteOverloadTime", "labSetInverteOverloadTime", "Время перегрузки, мс", 0,
         1},
        {"eSetBatteryUvTrhFulllLoad", "udSetBatteryUvTrhFulllLoad", "labSetBatteryUvTrhFulllLoad",
         "Напр. АБ, полная нагрузка, В", 2, 10},
        {"eSetBatteryUvAdaptiveInc", "udSetBatteryUvAdaptiveInc", "labSetBatteryUvAdaptiveInc", "Напр. инкремента, В",
         2, 1},
        {"eSetCapacityBatt", "udSettingsBattCapacity", "labSettingsBattCapacity", "Ёмкость АБ, А*ч", 0, 10},
        {"eSetChargeCurrentOff", "udSetChargeCurrentOff", "labSetChargeCurrentOff", "Ток отключения заряда, А", 2, 10},
        {"eSetChargeVoltageRecomTime", "udSetChargeVoltageRecomTime", "labSetChargeVoltageRecomTime",
         "Время возобновления заряда, сек", 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.edit);
        ASSERT_NE(Find<TNumberEdit>(r.edit), nullptr);
        ASSERT_NE(Find<TUpDown>(r.upDown), nullptr);
        ASSERT_NE(Find<QLabel>(r.label), nullptr);
        EXPECT_EQ(Find<QLabel>(r.label)->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(Edit(r.edit)->Decimals(), r.decimals);
        EXPECT_EQ(UpDown(r.upDown)->Increment(), r.step);
    }
    // All 47, each with its controls; before the first refill the edits are empty.
    int count = 0;
    for (const TUpsSettingField& f : kUpsSettingFields) {
        ++count;
        ASSERT_NE(Find<TNumberEdit>(f.edit), nullptr) << f.edit;
        ASSERT_NE(Find<TUpDown>(f.upDown), nullptr) << f.upDown;
        EXPECT_TRUE(Edit(f.edit)->text().isEmpty()) << f.edit;
    }
    EXPECT_EQ(count, 47);
    // The group boxes of the rows.
    for (const char* gb : {"gbSetUps", "gbSetInputAcVoltage", "gbSetInputAcFreq", "gbSetInverterCommon",
                           "gbSetInverterCurrentMax", "gbSetInverterOverload", "gbSetInverterShortload",
                           "gbSetInverterOverTemp", "gbSetBatteryUnderVoltage", "gbSetBatteryOverVoltage",
                           "gbSetCharge", "gbSetChargeOff", "gbSetChargeRecom", "gbSetChargeTypeBatt",
                           "gbSettingsRs485"})
        EXPECT_NE(Find<QGroupBox>(gb), nullptr) << gb;
    EXPECT_EQ(Find<QGroupBox>("gbSetInverterShortload")->title(), "Короткое замыкание");
}

TEST_F(UpsSettings, TypedValuesAreScaledSteppedAndClampedToTheDevicesLimits) {
    struct Case {
        const char* edit;
        uint16_t word;
        int32_t lo, hi;
        const char* typed;
        uint16_t stored;
        const char* shown;
    };
    const Case cases[] = {
        // 2 decimals, step 10: the hundredths are cut to the step.
        {"eSetBatteryUvTrhWoLoad", 64, 0, 30000, "230,57", 23050, "230,50"},
        {"eSetBatteryUvTrhWoLoad", 64, 0, 30000, "230.57", 23050, "230,50"},
        // 2 decimals, step 100.
        {"eSetInverterVoltage", 16, 10000, 25000, "220,99", 22000, "220,00"},
        // Digits beyond the decimals are cut, never rounded up.
        {"eSetBatteryUvAdaptiveInc", 67, 0, 1000, "1.159", 115, "1,15"},
        // Above the maximum: the maximum.
        {"eSetStandbyPeriod", 42, 1, 600, "999", 600, "600"},
        {"eSetStandbyPeriod", 42, 1, 600, "99999999999999999999", 600, "600"},
        // Negative in an unsigned field: the minimum.
        {"eSetStandbyPeriod", 42, 1, 600, "-5", 1, "1"},
        // Signed with one decimal: -5 °C is -50, stored as a signed word.
        {"eSetInverterOverTemp", 32, -500, 1000, "-5", 0xFFCE, "-5,0"},
        {"eSetInverterOverTemp", 32, -500, 1000, "-80", 0xFE0C, "-50,0"},
        {"eSetInverterOverTempRecovery", 34, -100, 900, "+85,5", 850, "85,0"},
        // Step 10 with no decimals.
        {"eSetStandbyLevel", 41, 0, 5000, "1234", 1230, "1230"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        data.sdsEdit.fill(0);
        Limits(c.word, c.lo, c.hi);
        Refresh();
        Enter(c.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(data.sdsEdit[c.word], c.stored);
        EXPECT_EQ(Text(c.edit), QString::fromUtf8(c.shown));
        const int32_t position = UpsSignedSettingWord(c.word) ? int32_t(int16_t(c.stored)) : int32_t(c.stored);
        const int field = TUpsSettingsEditor::FieldOfWord(c.word);
        ASSERT_GE(field, 0);
        EXPECT_EQ(UpDown(kUpsSettingFields[field].upDown)->Position(), position);
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpsSettings, EmptyOrMalformedEntriesChangeNothing) {
    Limits(42, 1, 600);
    data.sdsEdit[42] = 30;
    Refresh();
    Enter("eSetStandbyPeriod", QString());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Нет данных");
    EXPECT_EQ(captions[0], "Сообщение");
    EXPECT_EQ(data.sdsEdit[42], 30);
    EXPECT_EQ(Text("eSetStandbyPeriod"), "30");
    // Pasted text that is no number is refused (the stored value stays).
    Enter("eSetStandbyPeriod", QStringLiteral("12abc"));
    EXPECT_EQ(data.sdsEdit[42], 30);
    EXPECT_EQ(Text("eSetStandbyPeriod"), "30");
}

TEST_F(UpsSettings, KeyFilterLetsOnlyNumberKeysThrough) {
    WideLimits();
    Refresh();
    TNumberEdit* plain = Edit("eSetStandbyPeriod");   // no decimals
    plain->clear();
    QTest::keyClicks(plain, QStringLiteral("1a*,.2-+"));
    EXPECT_EQ(plain->text(), "12-+");
    TNumberEdit* scaled = Edit("eSetInverterVoltage");   // 2 decimals
    scaled->clear();
    QTest::keyClicks(scaled, QStringLiteral("2x3,5"));
    EXPECT_EQ(scaled->text(), "23,5");
}

TEST_F(UpsSettings, UpDownStepsWithinTheDevicesLimits) {
    Limits(16, 20000, 20300);
    data.sdsEdit[16] = 20000;
    Refresh();
    TUpDown* ud = UpDown("udSetInverterVoltage");
    EXPECT_EQ(ud->Minimum(), 20000);
    EXPECT_EQ(ud->Maximum(), 20300);
    ud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsEdit[16], 20100);
    EXPECT_EQ(Text("eSetInverterVoltage"), "201,00");
    ud->ClickButton(TUpDownButton::Next);
    ud->ClickButton(TUpDownButton::Next);
    ud->ClickButton(TUpDownButton::Next);   // at the maximum: stays
    EXPECT_EQ(data.sdsEdit[16], 20300);
    EXPECT_EQ(ud->Position(), 20300);
    for (int i = 0; i < 5; ++i) ud->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.sdsEdit[16], 20000);
    // Signed: below zero.
    Limits(32, -500, 1000);
    data.sdsEdit[32] = uint16_t(int16_t(-495));
    Refresh();
    UpDown("udSetInverterOverTemp")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.sdsEdit[32], uint16_t(int16_t(-500)));
    EXPECT_EQ(Text("eSetInverterOverTemp"), "-50,0");
}

TEST_F(UpsSettings, FieldsWithoutLimitsFromTheDeviceKeepTheirValue) {
    // Limits not read yet (both words 0): an entry is refused with a
    // message, a click stays on the value.
    data.sdsEdit[42] = 30;
    Refresh();
    Enter("eSetStandbyPeriod", QStringLiteral("5"));
    EXPECT_EQ(data.sdsEdit[42], 30);
    EXPECT_EQ(Text("eSetStandbyPeriod"), "30");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], kUpsLimitsNotRead);
    UpDown("udSetStandbyPeriod")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsEdit[42], 30);
    // Once the limit blocks arrive the field takes them, without a refill
    // (an opened file stays on the page).
    Read(kTrnSdsMin, 0x3900 + 42, {1});
    Read(kTrnSdsMax, 0x3A00 + 42, {600});
    EXPECT_EQ(UpDown("udSetStandbyPeriod")->Maximum(), 600);
    Enter("eSetStandbyPeriod", QStringLiteral("5"));
    EXPECT_EQ(data.sdsEdit[42], 5);
    EXPECT_EQ(asked.size(), 1u);
    // A later change of the device's limits holds at once as well.
    Read(kTrnSdsMax, 0x3A00 + 42, {20});
    Enter("eSetStandbyPeriod", QStringLiteral("50"));
    EXPECT_EQ(data.sdsEdit[42], 20);
}

// The minima and the maxima arrive in separate blocks. Between them the
// field has no limits yet: an entry is refused (never clamped into
// min..min), and Send would not carry a value stored so. The same after the
// port opened again: the earlier run's limits do not count.
TEST_F(UpsSettings, AFieldTakesLimitsOnlyWhenBothWordsArrivedInThisRun) {
    data.sdsEdit[42] = 30;
    Refresh();
    Read(kTrnSdsMin, 0x3900 + 40, {0, 0, 1, 0, 0, 0, 0, 0});
    Enter("eSetStandbyPeriod", QStringLiteral("25"));
    EXPECT_EQ(data.sdsEdit[42], 30) << "not 1: the maximum has not arrived";
    EXPECT_EQ(Text("eSetStandbyPeriod"), "30");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], kUpsLimitsNotRead);
    Read(kTrnSdsMax, 0x3A00 + 40, {0, 0, 600, 0, 0, 0, 0, 0});
    Enter("eSetStandbyPeriod", QStringLiteral("25"));
    EXPECT_EQ(data.sdsEdit[42], 25);
    EXPECT_EQ(asked.size(), 1u);
    // The port opens again: nothing of the limits has arrived in the new run.
    ForgetArrivals(*map);
    asked.clear();
    Enter("eSetStandbyPeriod", QStringLiteral("45"));
    EXPECT_EQ(data.sdsEdit[42], 25);
    EXPECT_EQ(asked, std::vector<std::string>{kUpsLimitsNotRead});
    UpDown("udSetStandbyPeriod")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsEdit[42], 25) << "a click stays on the word";
}

// ---------------------------------------------------------------------------
// Switch words

TEST_F(UpsSettings, SwitchBoxesSetAndClearTheirBitsOnly) {
    Refresh();
    for (const TUpsSwitchWord& sw : UpsSwitchWords()) {
        for (const TUpsSwitchBit& bit : sw.bits) {
            SCOPED_TRACE(bit.name);
            auto* box = Find<QCheckBox>(bit.name);
            ASSERT_NE(box, nullptr);
            // Bits without a box (here 0x4000) stay as they are.
            data.sdsEdit[sw.word] = 0x4000;
            Refresh();
            EXPECT_FALSE(box->isChecked());
            box->click();
            EXPECT_EQ(data.sdsEdit[sw.word], 0x4000 | bit.mask);
            EXPECT_TRUE(box->isChecked());
            box->click();
            EXPECT_EQ(data.sdsEdit[sw.word], 0x4000);
            EXPECT_FALSE(box->isChecked());
        }
    }
}

TEST_F(UpsSettings, SwitchWordsHaveTheirBoxesAndAFillNeverTogglesABit) {
    struct Row {
        uint16_t word;
        const char* group;
        int boxes;
    };
    const Row rows[] = {{0, "gbSetControlMode", 5},    {1, "gbSetAutorestartMode", 5}, {2, "gbSetInputSS0Shdn", 6},
                        {3, "gbSetInputSS0Log", 6},    {5, "gbSetInverterSS0Shdn", 8}, {6, "gbSetInverterSS0Log", 8},
                        {11, "gbSetChargerSS0Shdn", 5}, {12, "gbSetChargerSS0Log", 5}};
    for (const Row& r : rows) {
        auto* gb = Find<QGroupBox>(r.group);
        ASSERT_NE(gb, nullptr) << r.group;
        EXPECT_EQ(int(gb->findChildren<QCheckBox*>().size()), r.boxes) << r.group;
    }
    EXPECT_EQ(Find<QCheckBox>("chbSetControlModeBatteryPriorityEnable")->text(), "Приоритет сети/приоритет АБ");
    EXPECT_EQ(Find<QCheckBox>("chbSetInverterSS0LossLog")->text(), "LOSS");
    // A filled word ticks exactly its bits; filling again changes no bit.
    data.sdsEdit[0] = 0x0015;
    data.sdsEdit[6] = 0x0081;
    Refresh();
    Refresh();
    EXPECT_EQ(data.sdsEdit[0], 0x0015);
    EXPECT_TRUE(Find<QCheckBox>("chbSetControlModeChargerAllowed")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbSetControlModeInverterAllowed")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetControlModeStandbyAllowed")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetControlModeBatteryPriorityEnable")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetInverterSS0CmLog")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chbSetInverterSS0LossLog")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chbSetInverterSS0OtLog")->isChecked());
    // Words without boxes (4, 7, 8, 9, 10, 13) are never touched.
    EXPECT_TRUE(Find<QGroupBox>("gbSetInputSS1Log")->isHidden());
    EXPECT_FALSE(Find<QGroupBox>("gbSetOutputSS0Shdn")->isEnabled());
}

// ---------------------------------------------------------------------------
// RS-485 fields

TEST_F(UpsSettings, LinkFieldsShowNamesAndTakeCodesWithinTheLinesRange) {
    data.sdsRsEdit = {32, 5, 0x0201};
    Refresh();
    EXPECT_EQ(Text("eSetRs485Addr"), "32");
    EXPECT_EQ(Text("eSetRs485Baudrate"), "230400");
    EXPECT_EQ(Text("eSetRs485Parity"), "ODD");
    EXPECT_EQ(Text("eSetRs485StopBits"), "2b");
    struct Case {
        const char* edit;
        const char* typed;
        uint16_t addr, baud, format;
        const char* shown;
    };
    const Case cases[] = {
        {"eSetRs485Addr", "0", 1, 5, 0x0201, "1"},
        {"eSetRs485Addr", "300", 247, 5, 0x0201, "247"},
        // The UPS's speed runs 0..4: "5" + Enter stores 4.
        {"eSetRs485Baudrate", "5", 32, 4, 0x0201, "115200"},
        {"eSetRs485Baudrate", "9", 32, 4, 0x0201, "115200"},
        // A shown name stands for its code; one beyond the range reads as
        // a number and is kept within it.
        {"eSetRs485Baudrate", "9600", 32, 0, 0x0201, "9600"},
        {"eSetRs485Baudrate", "57600", 32, 3, 0x0201, "57600"},
        {"eSetRs485Baudrate", "230400", 32, 4, 0x0201, "115200"},
        {"eSetRs485Parity", "NONE", 32, 5, 0x0001, "NONE"},
        {"eSetRs485Parity", "even", 32, 5, 0x0101, "EVEN"},
        {"eSetRs485Parity", "7", 32, 5, 0x0201, "ODD"},
        {"eSetRs485StopBits", "1b5", 32, 5, 0x0202, "1b5"},
        {"eSetRs485StopBits", "0", 32, 5, 0x0200, "1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        data.sdsRsEdit = {32, 5, 0x0201};
        Refresh();
        Enter(c.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(data.sdsRsEdit[0], c.addr);
        EXPECT_EQ(data.sdsRsEdit[1], c.baud);
        EXPECT_EQ(data.sdsRsEdit[2], c.format);
        EXPECT_EQ(Text(c.edit), QString::fromUtf8(c.shown));
    }
    // Codes beyond the names read "Не понял".
    data.sdsRsEdit = {8, 6, 0x0403};
    Refresh();
    EXPECT_EQ(Text("eSetRs485Baudrate"), "Не понял");
    EXPECT_EQ(Text("eSetRs485Parity"), "Не понял");
    EXPECT_EQ(Text("eSetRs485StopBits"), "Не понял");
    // Clicks change their own byte only.
    data.sdsRsEdit = {8, 4, 0x0102};
    Refresh();
    UpDown("udSetRs485Parity")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsRsEdit[2], 0x0202);
    UpDown("udSetRs485StopBits")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.sdsRsEdit[2], 0x0201);
    UpDown("udSetRs485Baudrate")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsRsEdit[1], 4) << "the up-down ends at 4";
    EXPECT_EQ(data.sdsRsEdit[2], 0x0201);
    UpDown("udSetRs485Baudrate")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(data.sdsRsEdit[1], 3);
    EXPECT_EQ(Text("eSetRs485Baudrate"), "57600");
    Enter("eSetRs485Addr", QString());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Нет данных");
    EXPECT_EQ(data.sdsRsEdit[0], 8);
}

// ---------------------------------------------------------------------------
// Battery type and stages

TEST_F(UpsSettings, TypeRadiosAreEnabledByTheDevicesTypeFlags) {
    const char* const radios[6] = {"rbtnSetBattTypeGel",   "rbtnSetBattTypeAgm",   "rbtnSetBattTypeFlo",
                                   "rbtnSetBattTypeUAcid", "rbtnSetBattTypeUTrac", "rbtnSetBattTypeULi"};
    struct Case {
        uint16_t flags;
        bool enabled[6];
    };
    const Case cases[] = {
        {0x0007, {true, true, true, false, false, false}},
        {0x00E0, {false, false, false, true, true, true}},
        {0x0018, {false, false, false, false, false, false}},
        {0x0021, {true, false, false, true, false, false}},
        {0xFFFF, {true, true, true, true, true, true}},
    };
    TypeImage(0);
    for (const Case& c : cases) {
        data.sdpRead[2] = c.flags;
        Refresh();
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(Find<QRadioButton>(radios[r])->isEnabled(), c.enabled[r]) << radios[r] << " " << c.flags;
    }
}

TEST_F(UpsSettings, RefillShowsTheTypesRadioAndStageTabs) {
    struct Case {
        uint16_t type;
        const char* radio;
        const char* tabs[3];
        bool capacityEditable;
    };
    const Case cases[] = {
        {0, "rbtnSetBattTypeGel", {"Постоянный ток", "Абсорбция", "Буфер"}, true},
        {1, "rbtnSetBattTypeAgm", {"Постоянный ток", "Абсорбция", "Буфер"}, true},
        {2, "rbtnSetBattTypeFlo", {"Постоянный ток", "Абсорбция", "Буфер"}, true},
        {32, "rbtnSetBattTypeUAcid", {"Постоянный ток", "Абсорбция", "Буфер"}, false},
        {4, "rbtnSetBattTypeUTrac", {"Основной заряд", "Финал", "Буфер"}, false},
        {36, "rbtnSetBattTypeUTrac", {"Основной заряд", "Финал", "Буфер"}, false},
        {8, "rbtnSetBattTypeULi", {"Основной заряд", "Пониженный ток", "Буфер"}, false},
        {40, "rbtnSetBattTypeULi", {"Основной заряд", "Пониженный ток", "Буфер"}, false},
    };
    // Before the first refill: the twelve numbered tabs.
    EXPECT_EQ(Tabs()->count(), 12);
    EXPECT_EQ(Tabs()->tabText(11), "Стадия 12");
    data.sdpRead[2] = 0xFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TypeImage(c.type);
        Refresh();
        EXPECT_EQ(TabCaptions(), (QStringList{QString::fromUtf8(c.tabs[0]), QString::fromUtf8(c.tabs[1]),
                                              QString::fromUtf8(c.tabs[2])}));
        for (QRadioButton* rb : form->findChildren<QRadioButton*>())
            if (rb->objectName().startsWith("rbtnSetBattType")) {
                EXPECT_EQ(rb->isChecked(), rb->objectName() == c.radio) << rb->objectName().toStdString();
            }
        EXPECT_EQ(Edit("eSetCapacityBatt")->isEnabled(), c.capacityEditable);
        EXPECT_EQ(UpDown("udSettingsBattCapacity")->isEnabled(), c.capacityEditable);
        EXPECT_EQ(Find<QLabel>("labSettingsBattCapacity")->isEnabled(), c.capacityEditable);
        // Showing a type never applies it: the stages are as they were.
        EXPECT_EQ(data.sdsEdit[89], c.type);
    }
}

TEST_F(UpsSettings, ARefillWithATypeWithoutStagesFillsNothing) {
    WideLimits();
    TypeImage(36);
    data.sdsEdit[42] = 30;
    data.sdsRsEdit = {21, 1, 0};
    Refresh();
    ASSERT_EQ(Tabs()->count(), 3);
    ASSERT_TRUE(form->SettingsShown());
    data.sdsEdit[89] = 5;
    data.sdsEdit[42] = 77;
    data.sdsEdit[0] = 0x01;
    data.sdsRsEdit = {9, 1, 0};
    Refresh();
    EXPECT_EQ(Status4(), kUpsTypeNotSet);
    EXPECT_FALSE(form->SettingsShown());
    // Every control stays as it was, the RS-485 fields and switches too;
    // the edit image holds the new values.
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeUTrac")->isChecked());
    EXPECT_EQ(Text("eSetStandbyPeriod"), "30");
    EXPECT_FALSE(Find<QCheckBox>("chbSetControlModeChargerAllowed")->isChecked());
    EXPECT_EQ(Text("eSetRs485Addr"), "21");
    EXPECT_EQ(data.sdsEdit[89], 5);
    EXPECT_EQ(data.sdsEdit[42], 77);
    // A click on the capacity's up-down reads no stage outside the five.
    UpDown("udSettingsBattCapacity")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsEdit[89], 5);
}

TEST_F(UpsSettings, StageFieldsFollowTheLocksAndTheTabMasks) {
    data.sdpRead[2] = 0xFF;
    struct Case {
        uint16_t type;
        int tab;
        bool enableSwitch, current, voltage, time;
    };
    const Case cases[] = {
        // GEL: values locked (0x4000); stage 1 also its switch (0x8000).
        {0, 0, false, false, false, false},
        {0, 2, true, false, false, false},
        // User ACID: all free.
        {32, 0, true, true, true, true},
        // TRAC: the first stages' switches locked, the buffer's not.
        {36, 0, false, true, true, true},
        {36, 2, true, true, true, true},
        // LI: on "Пониженный ток" the voltage follows stage 1.
        {40, 0, false, true, true, true},
        {40, 1, false, true, false, true},
        {40, 2, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " tab " + std::to_string(c.tab));
        TypeImage(c.type);
        Refresh();
        SelectTab(c.tab);
        EXPECT_EQ(Find<QCheckBox>("chbSettingsStageEnable")->isEnabled(), c.enableSwitch);
        EXPECT_EQ(Edit("eSetChargeStageCurrent1")->isEnabled(), c.current);
        EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->isEnabled(), c.current);
        EXPECT_EQ(Find<QLabel>("labSetChargeStageCurrent1")->isEnabled(), c.current);
        EXPECT_EQ(Edit("eSetChargeStageVoltage1")->isEnabled(), c.voltage);
        EXPECT_EQ(UpDown("udSetChargeStageVoltage1")->isEnabled(), c.voltage);
        EXPECT_EQ(Find<QLabel>("labSetChargeStageVoltage1")->isEnabled(), c.voltage);
        EXPECT_EQ(Edit("eSetChargeStageTime")->isEnabled(), c.time);
        EXPECT_EQ(UpDown("udSetChargeStageTime")->isEnabled(), c.time);
    }
}

TEST_F(UpsSettings, StageFieldsShowTheSelectedStage) {
    TypeImage(32);
    Refresh();
    // User ACID stage 1: 5 A, 14.2 V, 720 min = 12 h.
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "5,00");
    EXPECT_EQ(Text("eSetChargeStageVoltage1"), "14,20");
    EXPECT_EQ(Text("eSetChargeStageTime"), "00.12:00");
    EXPECT_TRUE(Find<QCheckBox>("chbSettingsStageEnable")->isChecked());
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Minimum(), 100);
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Maximum(), 5000);
    EXPECT_EQ(UpDown("udSetChargeStageVoltage1")->Minimum(), 1000);
    EXPECT_EQ(UpDown("udSetChargeStageVoltage1")->Maximum(), 1700);
    EXPECT_EQ(UpDown("udSetChargeStageTime")->Minimum(), 30);
    EXPECT_EQ(UpDown("udSetChargeStageTime")->Maximum(), 960);
    EXPECT_EQ(UpDown("udSetChargeStageTime")->Increment(), 10);
    // "Буфер" (stage 5): unlimited time.
    SelectTab(2);
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "1,00");
    EXPECT_EQ(Text("eSetChargeStageVoltage1"), "13,40");
    EXPECT_EQ(Text("eSetChargeStageTime"), "Не ограничено");
    EXPECT_EQ(UpDown("udSetChargeStageTime")->Maximum(), 1440);
    // Typing 90 minutes.
    Enter("eSetChargeStageTime", QStringLiteral("90"));
    EXPECT_EQ(StageWord(5, 4), 90);
    EXPECT_EQ(Text("eSetChargeStageTime"), "00.01:30");
    // Enter on the shown text (not a number) keeps the time.
    Enter("eSetChargeStageTime", Text("eSetChargeStageTime"));
    EXPECT_EQ(StageWord(5, 4), 90);
    // The tab survives a refill.
    Refresh();
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    EXPECT_EQ(Text("eSetChargeStageTime"), "00.01:30");
}

TEST_F(UpsSettings, StageEnableSwitchTogglesOnlyItsBit) {
    TypeImage(32);
    data.sdsEdit[112] = 0x0100;   // a bit of the device's own
    Refresh();
    auto* box = Find<QCheckBox>("chbSettingsStageEnable");
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_EQ(data.sdsEdit[112], 0x2100);
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_EQ(data.sdsEdit[112], 0x0100);
    EXPECT_TRUE(box->isChecked());
}

TEST_F(UpsSettings, ATypeRadioLoadsThatTypesFactoryProfile) {
    data.sdpRead[2] = 0xFF;
    TypeImage(0, 100);
    Refresh();
    SelectTab(1);
    // Clicking the radio already ticked changes nothing.
    data.sdsEdit[113] = 1234;
    Find<QRadioButton>("rbtnSetBattTypeGel")->click();
    EXPECT_EQ(data.sdsEdit[113], 1234);
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    // AGM: 20 x C for stage 1, 5 x C for stage 3, 14.5 V.
    Find<QRadioButton>("rbtnSetBattTypeAgm")->click();
    EXPECT_EQ(data.sdsEdit[89], 1);
    EXPECT_EQ(StageWord(1, 1), 2000);
    EXPECT_EQ(StageWord(1, 2), 1450);
    EXPECT_EQ(StageWord(3, 1), 500);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "20,00");
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeAgm")->isChecked());
    // User LI: its tabs and values; the capacity is locked.
    Find<QRadioButton>("rbtnSetBattTypeULi")->click();
    EXPECT_EQ(data.sdsEdit[89], 40);
    EXPECT_EQ(TabCaptions(), (QStringList{"Основной заряд", "Пониженный ток", "Буфер"}));
    EXPECT_EQ(StageWord(1, 1), 1000);
    EXPECT_EQ(StageWord(3, 1), 700);
    EXPECT_FALSE(Edit("eSetCapacityBatt")->isEnabled());
    EXPECT_EQ(Text("eSetChargeStageVoltage1"), "14,80");
}

TEST_F(UpsSettings, ACapacityClickReloadsTheStagesForTheNewCapacity) {
    TypeImage(0, 100);
    Refresh();
    SelectTab(2);
    EXPECT_EQ(UpDown("udSettingsBattCapacity")->Minimum(), 50);
    EXPECT_EQ(UpDown("udSettingsBattCapacity")->Maximum(), 330);
    UpDown("udSettingsBattCapacity")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(data.sdsEdit[90], 110);
    // GEL: 15 x C, 5 x C, 1 x C.
    EXPECT_EQ(StageWord(1, 1), 1650);
    EXPECT_EQ(StageWord(2, 1), 1650);
    EXPECT_EQ(StageWord(3, 1), 550);
    EXPECT_EQ(StageWord(5, 1), 110);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "16,50");
    EXPECT_EQ(Text("eSetCapacityBatt"), "110");
    // The cut-off current's range follows: 100 .. 5 x C.
    EXPECT_EQ(UpDown("udSetChargeCurrentOff")->Maximum(), 550);
    // Typing a capacity changes only the capacity.
    Enter("eSetCapacityBatt", QStringLiteral("200"));
    EXPECT_EQ(data.sdsEdit[90], 200);
    EXPECT_EQ(StageWord(1, 1), 1650);
}

TEST_F(UpsSettings, EditedStageValuesCarryOverAndDeriveTheirLimits) {
    // TRAC: stage 1's current sets stage 2, a tenth of it for stage 4 and
    // the cut-off current's range.
    TypeImage(36);
    data.sdsEdit[94] = 400;
    Refresh();
    Enter("eSetChargeStageCurrent1", QStringLiteral("25"));
    EXPECT_EQ(StageWord(1, 1), 2500);
    EXPECT_EQ(StageWord(2, 1), 2500);
    EXPECT_EQ(StageWord(4, 1), 250);
    EXPECT_EQ(UpDown("udSetChargeCurrentOff")->Minimum(), 100);
    EXPECT_EQ(UpDown("udSetChargeCurrentOff")->Maximum(), 150);
    EXPECT_EQ(data.sdsEdit[94], 150);
    EXPECT_EQ(Text("eSetChargeCurrentOff"), "1,50");
    // The derived maximum of "Финал" holds on its tab and after a refill.
    SelectTab(1);
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "2,50");
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Maximum(), 2500);
    Enter("eSetChargeStageCurrent1", QStringLiteral("30"));
    EXPECT_EQ(StageWord(4, 1), 2500);
    Refresh();
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Maximum(), 2500);
    // The largest current follows the stages.
    EXPECT_EQ(data.sdsEdit[91], 2500);

    // TRAC stage 1's voltage and time go to stage 2.
    SelectTab(0);
    Enter("eSetChargeStageVoltage1", QStringLiteral("15,2"));
    EXPECT_EQ(StageWord(1, 2), 1520);
    EXPECT_EQ(StageWord(2, 2), 1520);
    Enter("eSetChargeStageTime", QStringLiteral("600"));
    EXPECT_EQ(StageWord(1, 4), 600);
    EXPECT_EQ(StageWord(2, 4), 600);

    // LI: stage 1 down to 6 A takes stages 3 and 4 with it; stage 5 at
    // most 5 A.
    TypeImage(40);
    Refresh();
    Enter("eSetChargeStageCurrent1", QStringLiteral("6"));
    EXPECT_EQ(StageWord(2, 1), 600);
    EXPECT_EQ(StageWord(3, 1), 600);
    EXPECT_EQ(StageWord(4, 1), 600);
    SelectTab(2);
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Maximum(), 500);
    SelectTab(1);
    EXPECT_EQ(UpDown("udSetChargeStageCurrent1")->Maximum(), 600);
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "6,00");
}

// ---------------------------------------------------------------------------
// The page refill

TEST_F(UpsSettings, RefillShowsEveryControlFromTheEditImages) {
    // After Receive (the device's values), Open (a file's) and Default (the
    // factory values) the exchange fills the edit images and refills the page.
    WideLimits();
    data.sdpRead[2] = 0xFF;
    struct Source {
        const char* name;
        std::function<void()> fill;
        const char* inverterVoltage;
        const char* standbyLevel;
        const char* overTemp;
        bool chargerAllowed;
        const char* address;
        const char* baud;
        const char* radio;
    };
    const Source sources[] = {
        {"device",
         [this] {
             data.sdsEdit.fill(0);
             data.sdsEdit[16] = 23000;
             data.sdsEdit[41] = 40;
             data.sdsEdit[32] = uint16_t(int16_t(-105));
             data.sdsEdit[0] = 0x01;
             TypeImage(36);
             data.sdsRsEdit = {17, 2, 0x0100};
         },
         "230,00", "40", "-10,5", true, "17", "38400", "rbtnSetBattTypeUTrac"},
        {"file",
         [this] {
             data.sdsEdit.fill(0);
             data.sdsEdit[16] = 21000;
             data.sdsEdit[41] = 0;
             data.sdsEdit[32] = 850;
             TypeImage(1);
             data.sdsRsEdit = {247, 0, 0};
         },
         "210,00", "0", "85,0", false, "247", "9600", "rbtnSetBattTypeAgm"},
        {"defaults",
         [this] {
             TrnLoadDefaultSettings(data.sdsEdit);
             TrnLoadDefaultLinkSettings(data.sdsRsEdit);
         },
         "220,00", "15", "70,0", true, "8", "115200", "rbtnSetBattTypeGel"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        s.fill();
        Refresh();
        EXPECT_EQ(Text("eSetInverterVoltage"), QString::fromUtf8(s.inverterVoltage));
        EXPECT_EQ(Text("eSetStandbyLevel"), QString::fromUtf8(s.standbyLevel));
        EXPECT_EQ(Text("eSetInverterOverTemp"), QString::fromUtf8(s.overTemp));
        EXPECT_EQ(Find<QCheckBox>("chbSetControlModeChargerAllowed")->isChecked(), s.chargerAllowed);
        EXPECT_EQ(Text("eSetRs485Addr"), QString::fromUtf8(s.address));
        EXPECT_EQ(Text("eSetRs485Baudrate"), QString::fromUtf8(s.baud));
        EXPECT_TRUE(Find<QRadioButton>(s.radio)->isChecked());
        // Every field shows its word.
        for (const TUpsSettingField& f : kUpsSettingFields) EXPECT_FALSE(Text(f.edit).isEmpty()) << f.edit;
        // The up-downs stand on the words.
        EXPECT_EQ(UpDown("udSetInverterVoltage")->Position(), data.sdsEdit[16]);
    }
}


TEST_F(UpsSettings, ReceiveOpenAndDefaultRefillThePage) {
    WideLimits();
    data.sdpRead[2] = 0xFF;
    MakeAvailable();
    // Receive: the values the polling delivered.
    data.sdsRead.fill(0);
    data.sdsRead[16] = 23000;
    data.sdsRead[1] = 0x0004;
    data.sdsRead[89] = 40;
    data.sdsRead[112] = 0x8000;
    data.sdsRead[113] = 1200;
    data.sdsRsRead = {21, 1, 0x0001};
    form->tbtnSettingsReceiveClick();
    EXPECT_EQ(Text("eSetInverterVoltage"), "230,00");
    EXPECT_TRUE(Find<QCheckBox>("chbSetAutorestartModeBatteryOvEnable")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeULi")->isChecked());
    EXPECT_EQ(TabCaptions(), (QStringList{"Основной заряд", "Пониженный ток", "Буфер"}));
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "12,00");
    EXPECT_EQ(Text("eSetRs485Addr"), "21");
    EXPECT_EQ(Text("eSetRs485Baudrate"), "19200");
    EXPECT_EQ(Text("eSetRs485StopBits"), "2b");

    // Open: a settings file of an AGM battery.
    TTrnSettingsImage file{};
    TrnLoadDefaultSettings(file);
    file[16] = 21500;
    file[1] = 0;
    file[89] = 1;
    file[90] = 200;
    for (uint16_t slot = 3; slot <= 7; ++slot) TrnLoadDefaultStage(file, slot);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ups.ini"));
    ASSERT_EQ(TrnSettingsFile().Save(
                  path, file.data(), file.size(), [](const QString&, const QString&) { return true; },
                  [](const QString&, const QString&) {}),
              TSettingsSave::Saved);
    form->chooseFile = [&](bool, const QString&, const QString&) { return path; };
    form->tbtnSettingsOpenClick();
    EXPECT_EQ(Text("eSetInverterVoltage"), "215,00");
    EXPECT_FALSE(Find<QCheckBox>("chbSetAutorestartModeBatteryOvEnable")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeAgm")->isChecked());
    EXPECT_EQ(TabCaptions(), (QStringList{"Постоянный ток", "Абсорбция", "Буфер"}));
    EXPECT_EQ(Text("eSetCapacityBatt"), "200");
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "40,00");   // 20 x 200 A*h

    // Default, in the protected mode, after the question.
    ReadStatus(kUpsStatusProtected);
    answers.push_back(true);
    form->tbtnSettingsDefaultClick();
    EXPECT_EQ(Text("eSetInverterVoltage"), "220,00");
    EXPECT_TRUE(Find<QRadioButton>("rbtnSetBattTypeGel")->isChecked());
    EXPECT_EQ(Text("eSetCapacityBatt"), "100");
    EXPECT_EQ(Text("eSetChargeStageCurrent1"), "10,00");
    EXPECT_EQ(Text("eSetChargeVoltageRecom"), "10,50");
    EXPECT_EQ(Text("eSetRs485Addr"), "8");
    EXPECT_EQ(Text("eSetRs485Baudrate"), "115200");
}

}  // namespace
}  // namespace kelvora
