// The inverter's hidden settings offscreen: the sheet only in the service
// view, the 32 fields with their names, decimals and type ranges, up-down
// clicks and typed entries, the edited mark, and what Send does with the
// hidden block.
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include "dcacboxfixture.h"
#include "arrivals.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

using test::Arrive;

// Drives the sheet through its own widgets and compares up to three views of one setting: the raw
// word in data.hiddenEdit, the text in the edit box and the position of the up-down. A field's
// index in kDcacHiddenFields is also its word number in data.hiddenEdit, so one number leads to
// the widgets and to the word. Show starts a case from a known word; ClickButton and Type then act
// as the user would. The edited mark outlives a step, so the click and typing loops reset it
// before acting. The last test follows that mark through Send into the flags of the register map.
class DcacBoxHidden : public test::DcacBoxPanel {
protected:
    // The object name is a prefix plus the suffix from the field table, so a changed suffix must
    // change the form's names too. The joined string is a temporary that lives until the call
    // ends, long enough for c_str().
    TNumberEdit* Edit(int field) {
        return Find<TNumberEdit>(("eSetInner" + std::string(kDcacHiddenFields[field].suffix)).c_str());
    }
    TUpDown* UpDown(int field) {
        return Find<TUpDown>(("udSetInner" + std::string(kDcacHiddenFields[field].suffix)).c_str());
    }
    // Empties the box, sends one key press per character, then Return to end the entry. The
    // character presses carry key code 0, so the box has to go by their text. sendEvent delivers
    // at once, so results can be checked as soon as this returns. For an empty text just the
    // Return is sent.
    void Type(TNumberEdit* edit, const QString& text) {
        edit->clear();
        for (QChar ch : text) {
            QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &e);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &enter);
    }
    // Puts the word straight into the edit image and redraws the page, so a case can start from a
    // chosen value without a click or a typed entry of its own.
    void Show(int field, uint16_t word) {
        data.hiddenEdit[size_t(field)] = word;
        form->RefreshSettingsPage();
    }
};

constexpr int kAbsOvThreshold = 0;      // u16, 2 decimals
constexpr int kTransitionCurrent = 23;  // s16, 3 decimals
constexpr int kTransformerOt = 29;      // s16, 0 decimals

TEST_F(DcacBoxHidden, SheetOnlyInTheServiceView) {
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    ASSERT_NE(sheets, nullptr);
    // indexOf gives -1 for a widget that is not a page of this tab widget, so the next assertion
    // stops the test before a bad index is used.
    const int index = sheets->indexOf(Find<QWidget>("tsDeviceSettings5"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(sheets->tabText(index), "Скрытые настройки");
    EXPECT_FALSE(sheets->isTabVisible(index));
    form->ShowServiceView();
    EXPECT_TRUE(sheets->isTabVisible(index));
}

TEST_F(DcacBoxHidden, FieldsGroupsDecimalsAndRanges) {
    // Edit box, label, decimals and signedness of every word, in word order.
    struct TRow {
        const char* edit;
        const char* label;
        uint8_t decimals;
        bool isSigned;
    };
    // A surplus row does not compile, but a missing one would leave a null edit name, from which
    // the std::string below must not be built. Add a row together with a new hidden word.
    const TRow rows[kVk5170HiddenCount] = {
        {"eSetInnerInputAcAbsOvTrh", "Макс. вх. напряжение, В", 2, false},
        {"eSetInnerInputAcAbsOvRecovery", "Сброс макс. вх. напряжения, В", 2, false},
        {"eSetInnerAcAbsOvTime", "Время макс. вх. напряжения, мс", 0, false},
        {"eSetInnerInputAcLossTrh", "Мин. вх. напряжение, В", 2, false},
        {"eSetInnerInputAcLossRecovery", "Сброс мин. вх. напряжения, В", 2, false},
        {"eSetInnerInputAcLossTime", "Время мин. вх. напряжения, мс", 0, false},
        {"eSetInnerInverterOtTrh", "Высокая темп. инв., ", 0, true},
        {"eSetInnerInverterOtRecovery", "Сброс высокой темп. инв.,", 0, true},
        {"eSetInnerInverterOtTime", "Время высокой темп. инв., с", 0, false},
        {"eSetInnerTempFanMinTrh", "Темп. включения вент.,", 0, true},
        {"eSetInnerTempFanMaxTrh", "Темп. макс. оборотов вент.,", 0, true},
        {"eSetInnerTempFanRecovery", "Темп. выкл. вент.,", 0, false},
        {"eSetInnerOutputAcOcTrh", "Макс. ток на выходе, А", 2, false},
        {"eSetInnerOutputAcOcRecovery", "Сброс макс. тока на выходе, А", 2, false},
        {"eSetInnerOutputAcOcTime", "Время макс. тока на выходе, мс", 0, false},
        {"eSetInnerOutputAcOcPeriod", "Время перезапуска, с", 0, false},
        {"eSetInnerStandbyOnTime", "Время вкл. в спящем режиме, с", 0, false},
        {"eSetInnerStandbyTransitionTime", "Время входа и выхода, с", 0, false},
        {"eSetInnerStandbySoftstartDuration", "Время плавного пуска, мс", 0, false},
        {"eSetInnerOutputAcPowerNominal", "Номинальная вых.. мощность, Вт", 0, false},
        {"eSetInnerOutputMaxLoadTrh", "Макс. мощность, Вт", 0, false},
        {"eSetInnerOutputMaxLoadRecovery", "Сброс макс. мощности, Вт", 0, false},
        {"eSetInnerOutputMaxLoadTime", "Время макс. мощности, с", 0, false},
        {"eSetInnerTransitionChargeCurrent", "TransitionChargeCurrent", 3, true},
        {"eSetInnerRelayOnTimeUs", "Время замыкания реле, мкс", 0, false},
        {"eSetInnerRelayOffTimeUs", "Время размыкания реле, мкс", 0, false},
        {"eSetInnerChargerCurrentVoltageEndTime", "Время окончания стадии,", 0, false},
        {"eSetInnerChargerEfficiency", "КПД заряда, %", 2, false},
        {"eSetInnerInverterEfficiency", "КПД инвертора, %", 2, false},
        {"eSetInnerTransformerOtTrh", "Макс. темп. транс.,", 0, true},
        {"eSetInnerTransformerOtRecovery", "Сброс макс. темп. транс.,", 0, true},
        {"eSetInnerTransformetOtTime", "Время макс. темп. транс., с", 0, false},
    };
    for (int i = 0; i < kVk5170HiddenCount; ++i) {
        const TRow& r = rows[i];
        // The up-down and the label share the edit's name after its first letter:
        // eSetInnerStandbyOnTime gives udSetInnerStandbyOnTime and labSetInnerStandbyOnTime.
        const std::string name = r.edit;
        auto* edit = Find<TNumberEdit>(r.edit);
        auto* ud = Find<TUpDown>(("ud" + name.substr(1)).c_str());
        auto* label = Find<QLabel>(("lab" + name.substr(1)).c_str());
        ASSERT_TRUE(edit && ud && label) << r.edit;
        EXPECT_EQ(label->text(), QString::fromUtf8(r.label)) << r.edit;
        EXPECT_EQ(edit->Decimals(), r.decimals) << r.edit;
        // The range is in raw words, whatever the decimals: an unsigned field with 2 decimals
        // still runs from 0 to 65535, which is shown as 655,35. An increment of 1 is therefore one
        // unit of the last decimal.
        EXPECT_EQ(ud->Minimum(), r.isSigned ? -32768 : 0) << r.edit;
        EXPECT_EQ(ud->Maximum(), r.isSigned ? 32767 : 65535) << r.edit;
        EXPECT_EQ(ud->Increment(), 1) << r.edit;
    }
    // The nine groups and the fields each holds.
    const std::pair<const char*, std::vector<int>> groups[] = {
        {"gbSetInnerInputAcAbsAlarm", {0, 1, 2}},         {"gbSetInnerInputAcLossAlarm", {3, 4, 5}},
        {"gbSetInnerInverterOtAlarm", {6, 7, 8}},         {"gbSetInnerTempFan", {9, 10, 11}},
        {"gbSetInnerOutputAcOcAlarm", {12, 13, 14, 15}},  {"gbSetInnerStandby", {16, 17, 18}},
        {"gbSetInnerOutputMaxLoadAlarm", {20, 21, 22}},   {"gbSetInnerTransformerOtAlarm", {29, 30, 31}},
        {"gbSetInnerOther", {19, 23, 24, 25, 26, 27, 28}},
    };
    for (const auto& [group, fields] : groups) {
        auto* gb = Find<QGroupBox>(group);
        ASSERT_NE(gb, nullptr) << group;
        // findChildren counts nested edits as well. The count together with the parent check below
        // fixes the membership exactly: no extra edit, none missing, and each one a direct child
        // of its group box.
        EXPECT_EQ(gb->findChildren<TNumberEdit*>().size(), qsizetype(fields.size())) << group;
        for (int f : fields) EXPECT_EQ(Edit(f)->parentWidget(), gb) << group << " " << f;
    }
}

TEST_F(DcacBoxHidden, UpDownClicksMoveOneUnitOfTheLastDecimalWithinTheTypeRange) {
    struct TCase {
        int field;
        uint16_t start;
        TUpDownButton button;
        uint16_t stored;
        const char* shown;
    };
    // start and stored are raw 16-bit words. For a signed field 0x8000 is -32768, the lower limit,
    // so Prev leaves it alone, while Prev from 0 gives -1, stored as 0xFFFF.
    const TCase cases[] = {
        {kAbsOvThreshold, 25000, TUpDownButton::Next, 25001, "250,01"},
        {kAbsOvThreshold, 65535, TUpDownButton::Next, 65535, "655,35"},
        {kTransformerOt, 0x8000, TUpDownButton::Prev, 0x8000, "-32768"},
        {kTransformerOt, 0, TUpDownButton::Prev, 0xFFFF, "-1"},
        {kTransitionCurrent, 0, TUpDownButton::Next, 1, "0,001"},
    };
    for (const TCase& c : cases) {
        Show(c.field, c.start);
        // Reset after Show and before the click, so that a mark found afterwards can come from the
        // click alone.
        form->SetHiddenSettingsMarked(false);
        UpDown(c.field)->ClickButton(c.button);
        EXPECT_EQ(data.hiddenEdit[size_t(c.field)], c.stored) << c.field << " " << c.start;
        EXPECT_EQ(Edit(c.field)->text(), QString::fromUtf8(c.shown)) << c.field << " " << c.start;
        // Only a change marks the block for sending.
        EXPECT_EQ(form->HiddenSettingsMarked(), c.stored != c.start) << c.field << " " << c.start;
    }
}

TEST_F(DcacBoxHidden, TypedEntries) {
    struct TCase {
        int field;
        const char* typed;
        uint16_t stored;
        const char* shown;
        bool marked;
    };
    // The order matters, since most cases start from the word the previous case of the same field
    // left: "1.5" leaves the mark off because "1,5" has already stored 1500. Typed values are
    // scaled by the decimals and then limited: "-2" becomes -2000, stored as 65536 - 2000 = 63536,
    // and "700" becomes 70000, cut to 65535.
    const TCase cases[] = {
        {kTransitionCurrent, "1,5", 1500, "1,500", true},
        {kTransitionCurrent, "1.5", 1500, "1,500", false},   // the same value again: nothing new to send
        {kTransitionCurrent, "-2", 63536, "-2,000", true},
        {kTransitionCurrent, "99", 32767, "32,767", true},   // above the range: its maximum
        {kAbsOvThreshold, "700", 65535, "655,35", true},
        {kTransformerOt, "-40000", 0x8000, "-32768", true},
        {kTransformerOt, "", 0x0005, "5", false},            // "Нет данных", word kept
        {kTransformerOt, "-", 0x0005, "5", false},           // not a number: refused, word kept
    };
    for (const TCase& c : cases) {
        // Picks out the last two cases, which must find 5 in place. Without this they would start
        // from the -32768 that the case before them stored.
        if (c.field == kTransformerOt && c.stored == 5) Show(c.field, 5);
        asked.clear();
        form->SetHiddenSettingsMarked(false);
        Type(Edit(c.field), QString::fromUtf8(c.typed));
        EXPECT_EQ(data.hiddenEdit[size_t(c.field)], c.stored) << c.typed;
        EXPECT_EQ(Edit(c.field)->text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(form->HiddenSettingsMarked(), c.marked) << c.typed;
        // The up-down works with the signed value, so the stored word is read back as int16 for
        // the two signed fields: 63536 is position -2000. The threshold is unsigned and keeps
        // 65535 as it is.
        EXPECT_EQ(UpDown(c.field)->Position(),
                  c.field == kAbsOvThreshold ? int32_t(c.stored) : int32_t(int16_t(c.stored)))
            << c.typed;
        // The message list is compared just for the empty entry, and it must hold exactly this one
        // text; clearing it at the top of the loop keeps earlier messages out.
        if (std::string(c.typed).empty()) {
            EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Нет данных"});
        }
    }
}

TEST_F(DcacBoxHidden, TheEditedMarkSurvivesOpenReceiveAndDefaultAndReceiveFillsTheSheet) {
    MakeAvailable();
    data.info[kVk5170RegSoftwareVersion] = 2015;
    // Every word gets a value of its own, so a word landing in the wrong field would show: word 0
    // holds 100 and reads 1,00 with two decimals, word 29 holds 129 and reads 129 with none.
    for (uint16_t i = 0; i < kVk5170HiddenCount; ++i) data.hidden[i] = uint16_t(100 + i);
    UpDown(kTransformerOt)->ClickButton(TUpDownButton::Next);
    ASSERT_TRUE(form->HiddenSettingsMarked());
    form->ShowServiceView();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    // One yes is laid ready for the question that the Default button may put.
    answers = {true};
    Find<QToolButton>("tbtnSettingsDefault")->click();
    EXPECT_TRUE(form->HiddenSettingsMarked());
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_TRUE(form->HiddenSettingsMarked());
    // Receive has replaced the edit image with the device's words, the clicked one included, yet
    // the mark from that click still stands.
    EXPECT_EQ(data.hiddenEdit[kAbsOvThreshold], 100);
    EXPECT_EQ(Edit(kAbsOvThreshold)->text(), "1,00");
    EXPECT_EQ(Edit(kTransformerOt)->text(), "129");
    EXPECT_EQ(UpDown(kTransformerOt)->Position(), 129);
}

// Send on a map without a line: which blocks it marks.
TEST_F(DcacBoxHidden, SendMarksTheHiddenBlockOnlyWhenEditedAndReal) {
    MakeAvailable();
    data.info[kVk5170RegSoftwareVersion] = 2015;
    data.link = {3, 4, 0};
    Arrive(*map, {kVk5170Config, kVk5170Link, kVk5170Hidden});
    form->ShowServiceView();
    Find<QToolButton>("tbtnDeviceSettings")->click();
    Find<QToolButton>("tbtnSettingsReceive")->click();
    auto pending = [&](uint16_t b) { return bool(map->blocks[b].flags & kBlockWritePending); };
    // No line takes the writes away here, so the flags and the toWrite bytes of one pass would
    // still stand in the next. The cast is needed because ~ works on int and the result goes back
    // into a byte.
    auto clear = [&] {
        for (uint16_t b : {kVk5170Config, kVk5170Link, kVk5170Hidden}) {
            map->blocks[b].flags &= uint8_t(~kBlockWritePending);
            std::fill(map->blocks[b].toWrite.begin(), map->blocks[b].toWrite.end(), uint8_t(0));
        }
    };
    struct TCase {
        const char* name;
        bool edit;
        bool hidden;
    };
    // The passes share one form and must run in this order: the third expects no hidden write
    // because the Send of the second has used up the mark.
    for (const TCase& c : {TCase{"no edit", false, false}, TCase{"an edit", true, true},
                           TCase{"the mark was consumed", false, false}}) {
        clear();
        if (c.edit) UpDown(kAbsOvThreshold)->ClickButton(TUpDownButton::Next);
        Find<QToolButton>("tbtnSettingsSend")->click();
        EXPECT_TRUE(pending(kVk5170Config)) << c.name;
        EXPECT_TRUE(pending(kVk5170Link)) << c.name;
        EXPECT_EQ(pending(kVk5170Hidden), c.hidden) << c.name;
        EXPECT_FALSE(form->HiddenSettingsMarked()) << c.name;
        // The text after << is evaluated just when the check fails, that is when asked has an
        // entry, so front() is not called on an empty list.
        EXPECT_TRUE(asked.empty()) << c.name << ": " << asked.front().text;
    }
    // The values sent are those of the edit image, in its register slots.
    EXPECT_EQ(map->blocks[kVk5170Hidden].valuesToWrite[0], data.hiddenEdit[0]);
}

}  // namespace
}  // namespace kelvora
