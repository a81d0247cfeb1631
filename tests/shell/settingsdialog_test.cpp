// The settings dialog: what it shows of the port and bus settings, its
// results, the enable toggles and the checks of its port fields.
#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "devicerows/devicerows.h"
#include "ui/ask.h"
#include "shell/settingsdialog.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

// Works a settings dialog through its named widgets, never in a modal loop. The fixture owns the
// port and bus records that the dialog reads on activation and writes on apply, so a test fills
// the records, calls Activate, operates the controls and then compares the dialog's result with
// the records. Message boxes are recorded and answered at once, and the open-port state comes from
// a field the test can change. The dialog is built once per test and may be activated many times,
// so what one showing leaves behind must not leak into the next.
class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        port = DefaultPortSettings();
        // The handler goes in before the dialog exists. It answers OK at once, so a message cannot
        // block the run, and keeps the text for the test to compare.
        SetAsk([this](const QString& text, const QString&, TAskButtons) {
            messages.push_back(text);
            return int(kAnswerOk);
        });
        // The lambda reads portOpenState when it is called, so a test can still change the state
        // after the dialog is built.
        dlg = std::make_unique<TFormSettings>(port, bus, [this] { return portOpenState; });
    }
    // The dialog goes first, while the records it works on are alive. The ask handler captures
    // this fixture, so it has to be removed before the fixture is gone.
    void TearDown() override {
        dlg.reset();
        SetAsk({});
    }

    // What showing the dialog does, without a modal loop.
    void Activate() {
        // Clears the result of the button pressed before. A result that is still mrNone after a
        // click then means that the button left the dialog open.
        dlg->setResult(mrNone);
        dlg->FormActivate();
    }
    template <class T>
    T* Find(const char* name) {
        // A missing widget is reported by name but still returned as null, so a caller that
        // dereferences it crashes right after the failure that tells which name was wrong.
        T* w = dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { Find<QPushButton>(name)->click(); }
    QComboBox* Combo(const char* name) { return Find<QComboBox>(name); }

    TPortSettings port;
    TDeviceBusSettings bus;
    uint32_t portOpenState = 0;
    std::vector<QString> messages;
    std::unique_ptr<TFormSettings> dlg;
};

// In the order in which the dialog checks the fields: EachUnchosenPortFieldIsReported pairs these
// names with its messages by index.
constexpr const char* kPortCombos[] = {"cbNamePort",   "cbBaudratePort", "cbDataBitsPort", "cbParityPort",
                                       "cbStopBitsPort", "cbTimeRestPort", "cbTimeWaitPort"};

TEST_F(SettingsDialog, ControlsAndItems) {
    EXPECT_EQ(dlg->windowTitle(), "Настройки");
    // One size, 562 x 388 at the least: more where its texts need it.
    EXPECT_GE(dlg->width(), 562);
    EXPECT_GE(dlg->height(), 388);
    // Equal minimum and maximum sizes keep the user from resizing the dialog. The size hint may
    // not exceed that size in either direction, or texts would be cut.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    EXPECT_EQ(dlg->size(), dlg->minimumSize());
    EXPECT_EQ(dlg->size(), dlg->size().expandedTo(dlg->sizeHint()));
    // Item 0 is a prompt and counts too: 256 port items are the prompt and COM1 to COM255, so the
    // index of a port item is its port number.
    struct TItems { const char* combo; int count; const char* first; const char* last; };
    const TItems items[] = {
        {"cbNamePort", 256, "Выберете порт", "COM255"},
        {"cbBaudratePort", 11, "Скорость порта", "115200"},
        {"cbDataBitsPort", 5, "Число бит данных", "8"},
        {"cbParityPort", 4, "Чётность", "EVEN"},
        {"cbStopBitsPort", 4, "Число стоп-бит", "2b"},
        {"cbTimeRestPort", 6, "Время \"тишины\"", "50"},
        {"cbTimeWaitPort", 7, "Время ожидания", "1600"},
    };
    for (const TItems& i : items) {
        QComboBox* cb = Combo(i.combo);
        ASSERT_EQ(cb->count(), i.count) << i.combo;
        EXPECT_EQ(cb->itemText(0), QString::fromUtf8(i.first)) << i.combo;
        EXPECT_EQ(cb->itemText(i.count - 1), QString::fromUtf8(i.last)) << i.combo;
        // Nothing has been activated yet, so the boxes still stand on their prompts.
        EXPECT_EQ(cb->currentIndex(), 0) << i.combo;
    }
    EXPECT_EQ(Combo("cbParityPort")->itemText(2), "ODD");
    EXPECT_EQ(Combo("cbStopBitsPort")->itemText(2), "1b5");
    EXPECT_EQ(Find<QPushButton>("btnApply")->text(), "Применить");
    EXPECT_EQ(Find<QPushButton>("btnSave")->text(), "Применить и сохранить");
    EXPECT_EQ(Find<QPushButton>("btnCancel")->text(), "Отмена");
    // Every device row has its group: its check box, its read-only address
    // field and its up-down, shown where its row says so.
    for (const TDeviceRow& row : DeviceRows()) {
        const TDeviceProfile& p = row.profile;
        EXPECT_TRUE(Find<QLineEdit>(p.settingsEdit)->isReadOnly()) << p.settingsEdit;
        Find<TUpDown>(p.settingsUpDown);
        // isHidden tells whether the group itself was hidden. The dialog is not shown here, so
        // isVisible would be false for the shown groups as well.
        EXPECT_EQ(Find<QCheckBox>(p.settingsCheck)->parentWidget()->isHidden(), !p.settingsShown) << p.settingsCheck;
    }
    // The version-4 cell monitor's group is never shown.
    auto* v4 = Find<QCheckBox>("chbBmsv4");
    EXPECT_TRUE(v4->parentWidget()->isHidden());
    EXPECT_FALSE(Find<QCheckBox>("chbBms")->parentWidget()->isHidden());
}

// The port values as the combo boxes show them, and what an apply stores.
TEST_F(SettingsDialog, PortValuesShownAndStored) {
    // The records hold the times a thousandfold: 20000 is shown as "20". A value that is not in
    // the list is shown as a fallback, and the apply stores that fallback: baud 256000 becomes
    // 9600, rest 25000 becomes 50000, wait 300000 becomes 50000.
    struct TCase {
        int32_t baud, rest, wait;
        const char *baudText, *restText, *waitText;
        int32_t storedBaud, storedRest, storedWait;
    };
    const TCase cases[] = {
        {115200, 20000, 400000, "115200", "20", "400", 115200, 20000, 400000},
        {256000, 10000, 1600000, "9600", "10", "1600", 9600, 10000, 1600000},
        {300, 25000, 300000, "300", "50", "50", 300, 50000, 50000},
        {57600, 40000, 100000, "57600", "40", "100", 57600, 40000, 100000},
    };
    for (const TCase& c : cases) {
        port = DefaultPortSettings();
        port.portNumber = 7;
        port.baudRate = c.baud;
        port.timeRest = c.rest;
        port.timeWait = c.wait;
        port.dataBits = 7;
        // For parity and stop bits the item index is the stored value plus one, because of the
        // prompt: parity 2 is item 3, "EVEN", and stopBits 1 is item 2, "1b5".
        port.parity = 2;
        port.stopBits = 1;
        Activate();
        EXPECT_EQ(Combo("cbNamePort")->currentIndex(), 7);
        EXPECT_TRUE(Combo("cbNamePort")->currentText().startsWith("COM7"));
        EXPECT_EQ(Combo("cbBaudratePort")->currentText(), c.baudText);
        EXPECT_EQ(Combo("cbTimeRestPort")->currentText(), c.restText);
        EXPECT_EQ(Combo("cbTimeWaitPort")->currentText(), c.waitText);
        EXPECT_EQ(Combo("cbDataBitsPort")->currentText(), "7");
        EXPECT_EQ(Combo("cbParityPort")->currentText(), "EVEN");
        EXPECT_EQ(Combo("cbStopBitsPort")->currentText(), "1b5");
        EXPECT_EQ(dlg->DialogFlags(), 0) << "showing the values changes nothing";
        // An address change makes the apply take the port fields too.
        Find<TUpDown>("udRcRs485Addr")->ClickButton(TUpDownButton::Next);
        Click("btnApply");
        EXPECT_EQ(dlg->result(), mrYes);
        EXPECT_EQ(port.portNumber, 7);
        EXPECT_EQ(port.baudRate, c.storedBaud);
        EXPECT_EQ(port.timeRest, c.storedRest);
        EXPECT_EQ(port.timeWait, c.storedWait);
        EXPECT_EQ(port.dataBits, 7);
        EXPECT_EQ(port.parity, 2);
        EXPECT_EQ(port.stopBits, 1);
    }
}

// Which button, after which changes, gives which result and what reaches the records.
TEST_F(SettingsDialog, ResultsAndToggles) {
    // Two clicks restore the check box but still count as a change: CheckTwiceSave ends with
    // toggle 0 and yet with mrOk, not with mrCancel as an untouched dialog does.
    enum TChange { kNothing, kCheckOnce, kCheckTwice, kAddress, kPortField };
    // `toggle` is expected whatever the button: the click itself records it, so CheckCancel leaves
    // 1 in the bus record. Whoever reads the toggles has to look at the dialog's result first.
    // Addresses and port fields are stored only by an apply or a save.
    struct TCase { const char* name; TChange change; const char* button; int result; bool copied; uint16_t toggle; };
    const TCase cases[] = {
        {"NothingApply", kNothing, "btnApply", mrCancel, false, 0},
        {"NothingSave", kNothing, "btnSave", mrCancel, false, 0},
        {"CheckApply", kCheckOnce, "btnApply", mrYes, true, 1},
        {"CheckSave", kCheckOnce, "btnSave", mrOk, true, 1},
        {"CheckCancel", kCheckOnce, "btnCancel", mrCancel, false, 1},
        {"CheckTwiceSave", kCheckTwice, "btnSave", mrOk, true, 0},
        {"AddressSave", kAddress, "btnSave", mrOk, true, 0},
        {"AddressCancel", kAddress, "btnCancel", mrCancel, false, 0},
        {"PortFieldApply", kPortField, "btnApply", mrYes, true, 0},
    };
    for (const TCase& c : cases) {
        port = DefaultPortSettings();
        bus = TDeviceBusSettings{};
        bus.enabled[kSlotInverter] = 1;
        bus.enableToggles[kSlotUps] = 1;   // left over from an earlier showing
        Activate();
        EXPECT_EQ(bus.enableToggles[kSlotUps], 0) << c.name;
        EXPECT_TRUE(Find<QCheckBox>("chbDcacBox")->isChecked()) << c.name;
        EXPECT_FALSE(Find<QCheckBox>("chbFerRant")->isChecked()) << c.name;
        switch (c.change) {
        case kNothing: break;
        case kCheckTwice: Find<QCheckBox>("chbDcacBox")->click(); [[fallthrough]];
        case kCheckOnce: Find<QCheckBox>("chbDcacBox")->click(); break;
        case kAddress: Find<TUpDown>("udDcacBoxRs485Addr")->ClickButton(TUpDownButton::Prev); break;
        case kPortField: Combo("cbTimeRestPort")->setCurrentIndex(4); break;
        }
        Click(c.button);
        EXPECT_EQ(dlg->result(), c.result) << c.name;
        EXPECT_EQ(bus.enableToggles[kSlotInverter], c.toggle) << c.name;
        EXPECT_EQ(bus.enabled[kSlotInverter], 1) << c.name << ": the dialog never writes the enabled flags";
        // Prev takes the inverter's default address 3 to 2. After a cancel the record must still
        // hold 3.
        const bool addressMoved = c.change == kAddress && c.copied;
        EXPECT_EQ(bus.address[kSlotInverter], addressMoved ? 2 : 3) << c.name;
        EXPECT_EQ(port.timeRest, c.change == kPortField ? 40000 : 20000) << c.name;
    }
}

TEST_F(SettingsDialog, PortFieldsLockedWhileThePortIsOpen) {
    portOpenState = 0x03;
    Activate();
    EXPECT_EQ(dlg->DialogFlags(), 0x02);
    for (const char* name : kPortCombos) EXPECT_FALSE(Combo(name)->isEnabled()) << name;
    // Locked port fields do not lock the device part: the toggle and the address still reach the
    // bus record, and the save ends with mrOk.
    Find<QCheckBox>("chbUps_7_900")->click();
    Find<TUpDown>("udUps_7_900_Rs485Addr")->ClickButton(TUpDownButton::Next);
    Click("btnSave");
    EXPECT_EQ(dlg->result(), mrOk);
    EXPECT_EQ(bus.enableToggles[kSlotUps], 1);
    EXPECT_EQ(bus.address[kSlotUps], 33);
    // The same dialog is activated again, so the lock has to be undone and not only left unset.
    portOpenState = 0;
    Activate();
    for (const char* name : kPortCombos) EXPECT_TRUE(Combo(name)->isEnabled()) << name;
}

TEST_F(SettingsDialog, AddressUpDownStopsAtOneAnd247) {
    bus.address[kSlotCharger] = 1;
    bus.address[kSlotInverter] = 247;
    Activate();
    auto* low = Find<TUpDown>("udFerRantRs485Addr");
    auto* high = Find<TUpDown>("udDcacBoxRs485Addr");
    EXPECT_EQ(low->Minimum(), 1);
    EXPECT_EQ(high->Maximum(), 247);
    // Both clicks push against a limit. The position must neither wrap round nor leave the range 1
    // to 247.
    low->ClickButton(TUpDownButton::Prev);
    high->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(Find<QLineEdit>("eFerRantRs485Addr")->text(), "1");
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxRs485Addr")->text(), "247");
    // The buttons move the position before the click is reported.
    high->ClickButton(TUpDownButton::Prev);
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxRs485Addr")->text(), "246");
    Click("btnApply");
    EXPECT_EQ(bus.address[kSlotCharger], 1);
    EXPECT_EQ(bus.address[kSlotInverter], 246);
}

// A port field without a choice keeps the dialog open with its message;
// the fields are checked in their order and nothing is applied.
TEST_F(SettingsDialog, EachUnchosenPortFieldIsReported) {
    const char* texts[] = {"Порт не выбран", "Скорость порта не выбрана", "Число бит данных порта не выбрано",
                           "Чётность данных порта не выбрана", "Число стоп-бит порта не выбрано",
                           "Время \"тишины\" не выбрано", "Время ожидания ответа не выбрано"};
    // Field k and the one after it are both left on the prompt. Exactly one message, that of field
    // k, shows that the check stops at the first gap. The last field has no successor, hence the
    // bounds test.
    for (size_t k = 0; k < std::size(kPortCombos); ++k) {
        port = DefaultPortSettings();
        bus = TDeviceBusSettings{};
        Activate();
        // The check box and the address are changed so that the save has something to apply. With
        // nothing changed it would end with mrCancel.
        Find<QCheckBox>("chbRc")->click();
        Find<TUpDown>("udRcRs485Addr")->ClickButton(TUpDownButton::Next);
        Combo(kPortCombos[k])->setCurrentIndex(0);
        if (k + 1 < std::size(kPortCombos)) Combo(kPortCombos[k + 1])->setCurrentIndex(0);
        messages.clear();
        Click("btnSave");
        ASSERT_EQ(messages.size(), 1u) << k;
        EXPECT_EQ(messages[0], QString::fromUtf8(texts[k]));
        EXPECT_EQ(dlg->result(), mrNone) << "the dialog stays open";
        // Port 1 and address 16 are the defaults, so neither the port record nor the clicked
        // address was touched by the refused save.
        EXPECT_EQ(port.portNumber, 1);
        EXPECT_EQ(bus.address[kSlotRemotePanel], 16) << "nothing applied";
    }
}

}  // namespace
}  // namespace kelvora
