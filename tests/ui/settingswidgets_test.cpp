// The settings widgets every panel shares: the RS-485 editor, the logging
// sheet and the serial-number entry, found by their controls' names and
// used as the user does (typing and Enter, clicks, choosing an item).
#include <array>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "link/devicevocabulary.h"
#include "ui/loggingsheet.h"
#include "ui/numberedit.h"
#include "ui/rs485editor.h"
#include "ui/serialnumberentry.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

// findChild searches the whole tree under the widget, matches both type and object name, and gives
// null when nothing fits. Callers that dereference the result at once crash on a wrong name
// instead of failing an expectation.
template <typename T>
T* Find(const QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

// ---------------------------------------------------------------------------
// RS-485 editor

class Rs485EditorTest : public ::testing::Test {
protected:
    // An editor named as the UPS names it (speed 0..4) or as the inverter
    // and the cell monitor name theirs (speed 0..5).
    void Make(const char* group, const char* stem, int32_t baudMaximum) {
        // The editor gets a span over the fixture's image, not a copy, so a test writes the image
        // to play the device and reads it back to see what the editor stored. Make resets neither
        // the image nor the collected messages.
        editor = std::make_unique<TRs485Editor>(
            QString::fromLatin1(group), QString::fromLatin1(stem), baudMaximum,
            [this] { return std::span<uint16_t, 3>(image); },
            [this](const QString& text) { said.push_back(text.toStdString()); });
    }
    // ASSERT_TRUE leaves only this helper, so after a wrong name the calling test goes on to its
    // own checks. Setting the text directly skips key presses; Commit then takes the entry.
    void Enter(const char* edit, const QString& text) {
        auto* e = Find<TNumberEdit>(*editor, edit);
        ASSERT_TRUE(e) << edit;
        e->setText(text);
        e->Commit();
    }
    QString Text(const char* edit) { return Find<TNumberEdit>(*editor, edit)->text(); }

    // Element 0 is the address, 1 the speed code, and 2 packs parity in the high byte with stop
    // bits in the low one: 0x0201 is parity 2 (ODD) and stop bits 1 (2b).
    std::array<uint16_t, 3> image{};
    std::vector<std::string> said;
    // Declared last so that it is destroyed first: its callbacks reach into the image and the
    // messages above.
    std::unique_ptr<TRs485Editor> editor;
};

TEST_F(Rs485EditorTest, CarriesThePanelsControlNames) {
    // The panels swap the two name patterns, so group and stem have to be independent arguments.
    // The first entry spells out std::pair because the type of the list is deduced from it.
    for (const auto& [group, stem] : {std::pair{"gbSetRs485", "SettingsRs485"}, {"gbSettingsRs485", "SetRs485"}}) {
        Make(group, stem, 5);
        EXPECT_EQ(editor->objectName(), group);
        EXPECT_EQ(editor->title(), "Настройки связи");
        const QString s = QString::fromLatin1(stem);
        const std::pair<const char*, const char*> fields[4] = {
            {"Addr", "Адрес"}, {"Baudrate", "Скорость"}, {"Parity", "Чётность"}, {"StopBits", "Число стоп-бит"}};
        for (const auto& [suffix, caption] : fields) {
            SCOPED_TRACE(suffix);
            auto* label = editor->findChild<QLabel*>("lab" + s + suffix);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), QString::fromUtf8(caption));
            EXPECT_TRUE(editor->findChild<TNumberEdit*>("e" + s + suffix));
            EXPECT_TRUE(editor->findChild<TUpDown*>("ud" + s + suffix));
        }
    }
}

TEST_F(Rs485EditorTest, TypedNamesAndNumbersBecomeCodesWithinTheFieldsRange) {
    // An entry is tried as a name first, ignoring case, then as a code held within the range. For
    // speed, "19200" is the name of code 1, "2" is code 2 (38400), and "9" is cut to 5 (230400).
    struct Case {
        int32_t baudMaximum;
        const char* edit;
        const char* typed;
        std::array<uint16_t, 3> stored;
        const char* shown;
    };
    // From {32, 5, 0x0201}: address 32, 230400, ODD, 2b.
    const Case cases[] = {
        {5, "eSettingsRs485Addr", "0", {1, 5, 0x0201}, "1"},
        {5, "eSettingsRs485Addr", "300", {247, 5, 0x0201}, "247"},
        {5, "eSettingsRs485Addr", "17", {17, 5, 0x0201}, "17"},
        {5, "eSettingsRs485Baudrate", "19200", {32, 1, 0x0201}, "19200"},
        {5, "eSettingsRs485Baudrate", "2", {32, 2, 0x0201}, "38400"},
        {5, "eSettingsRs485Baudrate", "9", {32, 5, 0x0201}, "230400"},
        {5, "eSettingsRs485Parity", "even", {32, 5, 0x0101}, "EVEN"},
        {5, "eSettingsRs485Parity", "0", {32, 5, 0x0001}, "NONE"},
        {5, "eSettingsRs485StopBits", "1B5", {32, 5, 0x0202}, "1b5"},
        {5, "eSettingsRs485StopBits", "9", {32, 5, 0x0202}, "1b5"},
        // The UPS's speed runs 0..4: "5" + Enter stores 4, and the name of
        // code 5 reads as a number, kept within the range.
        {4, "eSettingsRs485Baudrate", "5", {32, 4, 0x0201}, "115200"},
        {4, "eSettingsRs485Baudrate", "230400", {32, 4, 0x0201}, "115200"},
        {4, "eSettingsRs485Baudrate", "9600", {32, 0, 0x0201}, "9600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed + " max " + std::to_string(c.baudMaximum));
        // The speed limit is fixed at construction, so each case needs a new editor. The image is
        // filled next, and Refresh has to follow it for the fields to start from those codes.
        Make("gbSetRs485", "SettingsRs485", c.baudMaximum);
        image = {32, 5, 0x0201};
        editor->Refresh();
        Enter(c.edit, QString::fromUtf8(c.typed));
        // Comparing all three words also shows that an entry leaves its neighbours alone: "even"
        // turns 0x0201 into 0x0101, with the stop bits' low byte kept.
        EXPECT_EQ(image, c.stored);
        EXPECT_EQ(Text(c.edit), QString::fromUtf8(c.shown));
        // Cutting a number to the range is silent. The messages add up over all cases, so one from
        // an earlier case would fail here too.
        EXPECT_TRUE(said.empty());
    }
}

TEST_F(Rs485EditorTest, RefusedEntriesKeepTheStoredValue) {
    Make("gbSetRs485", "SettingsRs485", 5);
    image = {32, 1, 0x0100};
    editor->Refresh();
    // An empty entry is refused with a message, and the field goes back to the stored address
    // instead of staying blank.
    Enter("eSettingsRs485Addr", QString());
    EXPECT_EQ(said, std::vector<std::string>{"Нет данных"});
    EXPECT_EQ(Text("eSettingsRs485Addr"), "32");
    // "MARK" is neither a known parity name nor a number, so there is no code to cut to the range
    // and the stored EVEN (high byte 1) comes back.
    Enter("eSettingsRs485Parity", QStringLiteral("MARK"));
    EXPECT_EQ(image, (std::array<uint16_t, 3>{32, 1, 0x0100}));
    EXPECT_EQ(Text("eSettingsRs485Parity"), "EVEN");
}

TEST_F(Rs485EditorTest, ClicksChangeTheirOwnByteAndStopAtTheRange) {
    Make("gbSettingsRs485", "SetRs485", 4);
    image = {247, 3, 0x0101};
    // Without Refresh the up-downs would not start from the codes just put in the image, and the
    // clicks below would count from elsewhere.
    editor->Refresh();
    EXPECT_EQ(Text("eSetRs485Parity"), "EVEN");
    EXPECT_EQ(Text("eSetRs485StopBits"), "2b");
    Find<TUpDown>(*editor, "udSetRs485Parity")->ClickButton(TUpDownButton::Next);
    // Parity goes from 1 to 2 in the high byte while the low byte keeps 1. The stop-bits click
    // then takes the low byte to 0 and leaves the 2.
    EXPECT_EQ(image[2], 0x0201);
    EXPECT_EQ(Text("eSetRs485Parity"), "ODD");
    Find<TUpDown>(*editor, "udSetRs485StopBits")->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(image[2], 0x0200);
    Find<TUpDown>(*editor, "udSetRs485Addr")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(image[0], 247);
    // With the maximum of 4 given to Make, the first click moves the speed from 3 to 4 and the
    // second has nowhere to go.
    auto* baud = Find<TUpDown>(*editor, "udSetRs485Baudrate");
    baud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(image[1], 4);
    baud->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(image[1], 4);
    EXPECT_EQ(Text("eSetRs485Baudrate"), "115200");
}

TEST_F(Rs485EditorTest, CodesFromTheDeviceAreShownAsTheyAre) {
    Make("gbSettingsRs485", "SetRs485", 4);
    // Speed code 5 lies above this editor's maximum of 4. Typing it would store 4, but a code that
    // came from the device is shown by its name and kept.
    image = {1, 5, 0x0201};
    editor->Refresh();
    EXPECT_EQ(Text("eSetRs485Baudrate"), "230400");
    EXPECT_EQ(Text("eSetRs485Parity"), "ODD");
    EXPECT_EQ(Text("eSetRs485StopBits"), "2b");
    EXPECT_EQ(image[1], 5) << "showing changes nothing";
    // Speed 6, parity 4 and stop bits 3 have no names, so each field says so instead of showing a
    // neighbouring code.
    image = {1, 6, 0x0403};
    editor->Refresh();
    EXPECT_EQ(Text("eSetRs485Baudrate"), "Не понял");
    EXPECT_EQ(Text("eSetRs485Parity"), "Не понял");
    EXPECT_EQ(Text("eSetRs485StopBits"), "Не понял");
}

// ---------------------------------------------------------------------------
// Logging sheet

TEST(LogLimitItem, ALimitTheListDoesNotOfferShowsAs8000) {
    // Only exact limits find their own item; there is no rounding to the nearest. 500 and 1 go to
    // item 4 just as 12000 does.
    const std::pair<uint32_t, int> cases[] = {{0, 0},    {1000, 1}, {2000, 2},  {4000, 3},  {8000, 4},
                                              {16000, 5}, {3000, 4}, {500, 4},   {12000, 4}, {1, 4}};
    for (const auto& [limit, item] : cases) EXPECT_EQ(LogLimitItem(limit), item) << limit;
}

// A box's place in the table is its bit in the mask: A is 0x1, B is 0x2, C is 0x4. Reordering the
// rows would change what a stored mask means.
constexpr TLogBoxDef kBoxes[3] = {
    {"chbLoggingEnableA", "А"}, {"chbLoggingEnableB", "Б"}, {"chbLoggingEnableC", "В"}};

TEST(LoggingSheet, ShowsTheEditedOptionsAndReportsEveryChange) {
    TLoggingSheet sheet(kBoxes, 2);
    std::vector<std::pair<uint32_t, uint32_t>> edited;
    QObject::connect(&sheet, &TLoggingSheet::Edited,
                     [&](uint32_t mask, uint32_t limit) { edited.emplace_back(mask, limit); });
    auto* combo = Find<QComboBox>(sheet, "cbLoggingFileSizeLim");
    ASSERT_TRUE(combo);
    ASSERT_TRUE(Find<QLabel>(sheet, "labLoggingFileSizeLim"));
    ASSERT_TRUE(Find<QWidget>(sheet, "gbLoggingEnable"));
    ASSERT_TRUE(Find<QWidget>(sheet, "gbLoggingFile"));
    EXPECT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentText(), "Без ограничений");

    // 3000 (from Settings.ini): shown as "8000", still 3000 in the sheet.
    sheet.Show(0x5, 3000);
    // Show moves the list from item 0 to item 4 and ticks boxes, yet none of this may be reported
    // as the user's edit.
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_EQ(combo->currentText(), "8000");
    EXPECT_TRUE(Find<QCheckBox>(sheet, "chbLoggingEnableA")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(sheet, "chbLoggingEnableB")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(sheet, "chbLoggingEnableC")->isChecked());
    // A box toggles its bit; the limit stays 3000.
    Find<QCheckBox>(sheet, "chbLoggingEnableB")->click();
    ASSERT_EQ(edited.size(), 1u);
    // 0x5 with B's bit 0x2 gives 0x7. The limit reported is the one the sheet holds, not the 8000
    // on display, so toggling a box cannot rewrite the user's 3000.
    EXPECT_EQ(edited[0], (std::pair<uint32_t, uint32_t>{0x7, 3000}));
    EXPECT_TRUE(Find<QCheckBox>(sheet, "chbLoggingEnableB")->isChecked());
    Find<QCheckBox>(sheet, "chbLoggingEnableA")->click();
    EXPECT_EQ(edited.back(), (std::pair<uint32_t, uint32_t>{0x6, 3000}));
    // Choosing an item sets its limit.
    combo->setCurrentIndex(2);
    // In Qt, setCurrentIndex from code does not emit activated, so the sheet has to react to the
    // change of index itself for this report to arrive.
    EXPECT_EQ(edited.back(), (std::pair<uint32_t, uint32_t>{0x6, 2000}));
    combo->setCurrentIndex(0);
    EXPECT_EQ(edited.back(), (std::pair<uint32_t, uint32_t>{0x6, 0}));
    EXPECT_EQ(sheet.Limit(), 0u);
    EXPECT_EQ(sheet.Mask(), 0x6u);
}

// ---------------------------------------------------------------------------
// Serial-number entry

class SerialNumberEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entry writes an accepted number straight into the fixture's stored value. The
        // callbacks, in order, show a message, ask whether the panel refuses, and send the number.
        entry = std::make_unique<TSerialNumberEntry>(
            TSerialNumberNames{"gbSet2SerialNumber", "labSet2SerialNumber", "eSet2SerialNumber",
                               "btnSettings2SerialNumber"},
            stored, [this](const QString& text) { said.push_back(text.toStdString()); },
            [this] {
                // The panel's check does two jobs: it tells the user why, and its true result
                // stops the button from going on.
                if (unavailable) said.emplace_back("Устройство не доступно");
                return unavailable;
            },
            [this](uint32_t number) { sent.push_back(number); });
        edit = Find<TNumberEdit>(*entry, "eSet2SerialNumber");
        button = Find<QPushButton>(*entry, "btnSettings2SerialNumber");
    }
    // Old messages are dropped first, so a check after Type or Click sees only what that one
    // action said. The sent numbers are not cleared here.
    void Type(const char* text) {
        said.clear();
        edit->setText(QString::fromLatin1(text));
        edit->Commit();
    }
    void Click() {
        said.clear();
        button->click();
    }

    // Zero means that no number is accepted. The value is declared before the entry so that it
    // outlives it.
    uint32_t stored = 0;
    bool unavailable = false;
    std::vector<std::string> said;
    std::vector<uint32_t> sent;
    std::unique_ptr<TSerialNumberEntry> entry;
    TNumberEdit* edit = nullptr;
    QPushButton* button = nullptr;
};

// The same text serves as the label beside the field and as the message when the button has
// nothing to send.
const std::string kHint = "Введите серийный номер и нажмите клавишу ENTER";

TEST_F(SerialNumberEntryTest, CarriesItsNamesAndTexts) {
    EXPECT_EQ(entry->objectName(), "gbSet2SerialNumber");
    EXPECT_EQ(entry->title(), "Серийный номер");
    ASSERT_TRUE(edit && button);
    EXPECT_EQ(button->text(), "Установить серийный номер");
    EXPECT_EQ(Find<QLabel>(*entry, "labSet2SerialNumber")->text().toStdString(), kHint);
}

TEST_F(SerialNumberEntryTest, TheButtonSendsOnlyAnAcceptedNumber) {
    // Nothing accepted yet: refused with the hint.
    Click();
    EXPECT_EQ(said, std::vector<std::string>{kHint});
    EXPECT_TRUE(sent.empty());

    struct Step {
        const char* typed;
        const char* said;   // empty: accepted
        uint32_t stored;
        bool accepted;
    };
    // The steps share one entry, so their order matters. Eight to ten characters pass the length
    // check here. "4294967296" is one above the largest uint32_t and "-1234567" has eight
    // characters, so both get past the length and fail as numbers, which clears the stored value
    // to 0.
    const Step steps[] = {
        {"1234567", "Недостаточная длина серийного номера", 0, false},
        {"12345678", "", 12345678, true},
        {"12345678901", "Слишком длинный серийный номер", 12345678, true},   // the accepted one stays
        {"4294967296", "'4294967296' не является серийным номером", 0, false},
        {"-1234567", "'-1234567' не является серийным номером", 0, false},
        {"4294967295", "", 4294967295u, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        Type(s.typed);
        EXPECT_EQ(said, *s.said ? std::vector<std::string>{s.said} : std::vector<std::string>{});
        EXPECT_EQ(stored, s.stored);
        EXPECT_EQ(entry->Accepted(), s.accepted);
        // Clearing here ties the sent list to this step's click. After the eleven-digit entry the
        // click still sends 12345678, since that number remained accepted.
        sent.clear();
        Click();
        if (s.accepted) {
            EXPECT_TRUE(said.empty());
            EXPECT_EQ(sent, std::vector<uint32_t>{s.stored});
        } else {
            EXPECT_EQ(said, std::vector<std::string>{kHint});
            EXPECT_TRUE(sent.empty()) << "serial number 0 is never written";
        }
    }
}

TEST_F(SerialNumberEntryTest, ThePanelsRefusalComesFirst) {
    unavailable = true;
    // Nothing is accepted yet, so the hint would apply as well; only the panel's message appears
    // because its check runs before the entry's own.
    Click();
    EXPECT_EQ(said, std::vector<std::string>{"Устройство не доступно"});
    Type("21070042");
    EXPECT_TRUE(said.empty()) << "the entry does not ask for the device";
    Click();
    EXPECT_EQ(said, std::vector<std::string>{"Устройство не доступно"});
    EXPECT_TRUE(sent.empty());
    unavailable = false;
    // The number typed while the device was away stayed accepted through the refused click, so it
    // goes out now without being typed again.
    Click();
    EXPECT_EQ(sent, std::vector<uint32_t>{21070042u});
}

}  // namespace
}  // namespace kelvora
