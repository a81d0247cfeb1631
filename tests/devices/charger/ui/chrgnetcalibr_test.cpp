// Calibration of the charger from its panel.
#include <QLineEdit>
#include <QPushButton>

#include "arrivals.h"
#include "chrgnetfixture.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

namespace r = ferrant;

// Drives the calibration controls of the charger panel and checks what would be written to the
// device. The fixture plays the device by filling the read image, and the form's Show methods turn
// that into texts, buttons and lamp colours. A click or arrow goes the other way, through the edit
// image into the control block's pending write, which Sent() and ToWrite() read back. A click does
// not switch calibration on by itself: a test that needs it on calls SetEnabled(), then
// ClearSent() before it looks for the next write.
class ChrgNetCalibration : public test::ChrgNetPanel {
protected:
    // The coefficients 10000..10003 differ, so a check can tell which register a value came from:
    // 10001 belongs to 0x0B.
    void SetUp() override {
        ChrgNetPanel::SetUp();
        MakeAvailable();
        form->ShowServiceView();
        for (int k = 0; k < 4; ++k) data.readControl[kFerrantCalibrationFirst + size_t(k)] = uint16_t(10000 + k);
        data.readControl[0x09] = 0x55;   // calibration condition
        test::Arrive(*map, {kFerrantControl});   // 0x2900 arrived whole in this run
    }
    // Plays the device's next read: 0x8000 in the status word means calibration is on, 0 means
    // off.
    void SetEnabled(bool on) {
        data.readMeasure[r::kCalibrationStatus] = on ? 0x8000 : 0;
        form->ShowCalibrationState();
        form->ShowCalibration();
    }
    TRegisterBlock& Block() { return map->blocks[kFerrantControl]; }
    bool Sent() const {
        const TRegisterBlock& b = map->blocks[kFerrantControl];
        return b.toWrite.size() > 1 && b.toWrite[1] == 0xFF && (b.flags & kBlockWritePending);
    }
    // Marks and flag both go, so that Sent() speaks for the next click alone. The old values stay
    // in valuesToWrite, so ToWrite() is worth reading only once Sent() holds.
    void ClearSent() {
        std::fill(Block().toWrite.begin(), Block().toWrite.end(), 0);
        Block().flags &= uint8_t(~kBlockWritePending);
    }
    // The value of register 0x2900 + i about to be written.
    uint16_t ToWrite(size_t i) { return Block().valuesToWrite[i]; }
    // k follows the registers 0x0A..0x0D and the bits of state.calibrationWritten: lamp 3 is
    // register 0x0D and bit 0x0008.
    QColor Shape(int k) {
        const char* names[] = {"shSettings2CalibrVoltBattFM", "shSettings2CalibrVoltBattFS",
                               "shSettings2CalibrCurrBattFM", "shSettings2CalibrCurrBattFS"};
        return Find<TLamp>(names[k])->BrushColor();
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
};

TEST_F(ChrgNetCalibration, CreatedWithOnlyEnableAvailable) {
    EXPECT_TRUE(Button("btnSettings2CalibrEnable")->isEnabled());
    for (const char* b : {"btnSettings2CalibrWrite", "btnSettings2CalibrDisable", "btnSettings2CalibrDefault"})
        EXPECT_FALSE(Button(b)->isEnabled()) << b;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Shape(k), QColor(clSilver));
    EXPECT_TRUE(Find<QLineEdit>("eSettings2CalibrVoltBattFM")->isReadOnly());
}

TEST_F(ChrgNetCalibration, EveryButtonRefusesWithoutLinkAndSendsNothing) {
    FerrantSetUnavailable(data);
    for (const char* b : {"btnSettings2CalibrEnable", "btnSettings2CalibrWrite", "btnSettings2CalibrDisable",
                          "btnSettings2CalibrDefault"}) {
        // click() does nothing on a disabled QPushButton, so each is enabled by force to reach the
        // check in its handler. The arrow call below adds the fifth refusal.
        Button(b)->setEnabled(true);
        Button(b)->click();
    }
    form->CalibrationUpDownClick(0, true);
    EXPECT_EQ(AskedTexts(), std::vector<std::string>(5, "Устройство не доступно"));
    EXPECT_FALSE(Sent());
    EXPECT_EQ(wakes, 0);
}

// The request goes out with the device's own coefficients, clamped into
// 5000..15000. A coefficient of the device outside that range would change
// without a word: the clamped values are shown and the engineer asked first.
TEST_F(ChrgNetCalibration, EnableWithACoefficientOutOfRangeShowsItClampedAndAsks) {
    const std::string question = "Коэффициенты калибровки устройства вне диапазона 5000..15000.\r\n"
                                 "На странице показаны исправленные значения.\r\n"
                                 "Передать их в устройство вместе с командой?";
    // 4000 must go out as 5000 and 20000 as 15000; the two between are in range and stay 10001 and
    // 10002.
    data.readControl[kFerrantCalibrationFirst] = 4000;
    data.readControl[kFerrantCalibrationFirst + 3] = 20000;
    form->ShowCalibration();
    auto* fm = Find<QLineEdit>("eSettings2CalibrVoltBattFM");
    const QString deviceText = fm->text();
    QString askedShows;
    // Reads the field while the question is open, since No puts the device's value back before
    // click() returns. Returning false is the answer No.
    form->ask = [&](const QString& text, const QString&, TChrgNetButtons) {
        asked.push_back({text.toStdString(), "", true});
        askedShows = fm->text();
        return false;
    };
    Button("btnSettings2CalibrEnable")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{question});
    EXPECT_NE(askedShows, deviceText) << "the question comes with the clamped values shown";
    EXPECT_FALSE(Sent()) << "No sends nothing";
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(fm->text(), deviceText) << "the device's values again";

    form->ask = [&](const QString& text, const QString&, TChrgNetButtons) {
        asked.push_back({text.toStdString(), "", true});
        return true;
    };
    asked.clear();
    Button("btnSettings2CalibrEnable")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{question});
    EXPECT_TRUE(Sent());
    EXPECT_EQ(ToWrite(0x08), 0x8000);
    EXPECT_EQ(ToWrite(0x0A), 5000);
    EXPECT_EQ(ToWrite(0x0B), 10001);
    EXPECT_EQ(ToWrite(0x0D), 15000);
}

// The write carries the condition in 0x09 and the coefficients along with the request, so they
// must be the device's own. All are in range here, hence no question.
TEST_F(ChrgNetCalibration, EnableSendsTheRequestWithTheDevicesCoefficients) {
    Button("btnSettings2CalibrEnable")->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Sent());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(data.editControl[r::kCalibrationRequest], 0x8000);
    EXPECT_EQ(ToWrite(0x08), 0x8000);
    EXPECT_EQ(ToWrite(0x09), 0x55);
    EXPECT_EQ(ToWrite(0x0A), 10000);
    EXPECT_EQ(ToWrite(0x0D), 10003);

    // The device switched calibration on: the buttons follow on the next read.
    SetEnabled(true);
    EXPECT_FALSE(Button("btnSettings2CalibrEnable")->isEnabled());
    for (const char* b : {"btnSettings2CalibrWrite", "btnSettings2CalibrDisable", "btnSettings2CalibrDefault"})
        EXPECT_TRUE(Button(b)->isEnabled()) << b;
    auto* ud = Find<TUpDown>("udSettings2CalibrCurrBattFS");
    EXPECT_EQ(ud->Minimum(), 5000);
    EXPECT_EQ(ud->Maximum(), 15000);
    EXPECT_EQ(ud->Position(), 10003);
    // Enable again: refused.
    ClearSent();
    // The page has disabled this button, so it is enabled by force; the refusal must come from the
    // handler's own look at the state.
    Button("btnSettings2CalibrEnable")->setEnabled(true);
    Button("btnSettings2CalibrEnable")->click();
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Калибровка разрешена"});
    EXPECT_FALSE(Sent());

    // Off again.
    SetEnabled(false);
    EXPECT_TRUE(Button("btnSettings2CalibrEnable")->isEnabled());
    EXPECT_FALSE(Button("btnSettings2CalibrWrite")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("eSettings2CalibrVoltBattFM")->text(), "1,0000") << "the device's coefficients";
}

// The link is up, so the refusal names the calibration state. Default is refused before it asks
// its own question: two buttons and an arrow give just three messages.
TEST_F(ChrgNetCalibration, WriteDefaultAndArrowsAreRefusedWhileCalibrationIsOff) {
    for (const char* b : {"btnSettings2CalibrWrite", "btnSettings2CalibrDefault"}) {
        Button(b)->setEnabled(true);
        Button(b)->click();
    }
    form->CalibrationUpDownClick(2, false);
    EXPECT_EQ(AskedTexts(), std::vector<std::string>(3, "Калибровка запрещена"));
    EXPECT_FALSE(Sent());
}

TEST_F(ChrgNetCalibration, DisableSendsRequestZeroAlsoWhenAlreadyOff) {
    // A left-over request with both bits set; Disable must replace it with 0, not clear one bit.
    data.editControl[r::kCalibrationRequest] = 0xC000;
    Button("btnSettings2CalibrDisable")->setEnabled(true);
    Button("btnSettings2CalibrDisable")->click();
    EXPECT_TRUE(Sent());
    EXPECT_EQ(ToWrite(0x08), 0);
    EXPECT_EQ(ToWrite(0x0B), 10001);
}

TEST_F(ChrgNetCalibration, WriteAddsTheWriteBitToTheRequest) {
    Button("btnSettings2CalibrEnable")->click();
    SetEnabled(true);
    // Enable left a write pending, which would make Sent() true even if Write did nothing.
    ClearSent();
    Button("btnSettings2CalibrWrite")->click();
    EXPECT_TRUE(Sent());
    EXPECT_EQ(ToWrite(0x08), 0xC000);
}

TEST_F(ChrgNetCalibration, ArrowsChangeOneCoefficientWithinItsRangeAndMarkIt) {
    Button("btnSettings2CalibrEnable")->click();
    SetEnabled(true);
    // Already at the limit: 15001 is clamped back to 15000, yet the coefficient is still sent and
    // marked.
    data.editControl[0x0A] = 15000;
    ClearSent();
    // The arrow itself: the up-down moves, then the coefficient steps.
    Find<TUpDown>("udSettings2CalibrVoltBattFM")->ClickButton(TUpDownButton::Next);
    EXPECT_TRUE(Sent());
    EXPECT_EQ(data.editControl[0x0A], 15000) << "clamped";
    EXPECT_EQ(ToWrite(0x0A), 15000);
    EXPECT_EQ(Shape(0), QColor(clMoneyGreen));
    EXPECT_EQ(state.calibrationWritten, 0x0001);
    EXPECT_EQ(Find<QLineEdit>("eSettings2CalibrVoltBattFM")->text(), "1,5000");

    form->CalibrationUpDownClick(3, false);
    EXPECT_EQ(data.editControl[0x0D], 10002);
    EXPECT_EQ(state.calibrationWritten, 0x0009);
    // A coefficient far outside the word's range never wraps.
    data.editControl[0x0B] = 0xFFFF;
    // In 16 bits 0xFFFF + 1 would be 0 and clamp to 5000, and in the next case 0 - 1 would be
    // 65535 and clamp to 15000, so the step needs a wider signed type.
    form->CalibrationUpDownClick(1, true);
    EXPECT_EQ(data.editControl[0x0B], 15000);
    data.editControl[0x0C] = 0;
    form->CalibrationUpDownClick(2, false);
    EXPECT_EQ(data.editControl[0x0C], 5000);
}

// A lamp's cycle: money green once sent, lime when the acknowledged echo equals the value, silver
// when the device reports it. That last step also clears the coefficient's bit in
// calibrationWritten.
TEST_F(ChrgNetCalibration, ShapesFollowAcknowledgementAndTheDevicesReport) {
    Button("btnSettings2CalibrEnable")->click();
    SetEnabled(true);
    // Default: No changes nothing.
    answers = {false};
    ClearSent();
    Button("btnSettings2CalibrDefault")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Вы уверены, что хотите установить\r\nкоэффициенты по умолчанию");
    EXPECT_FALSE(Sent());
    EXPECT_EQ(state.calibrationWritten, 0);
    // Yes: all four 10000, all marked.
    answers = {true};
    Button("btnSettings2CalibrDefault")->click();
    EXPECT_TRUE(Sent());
    for (size_t i = 0x0A; i <= 0x0D; ++i) EXPECT_EQ(ToWrite(i), 10000);
    EXPECT_EQ(state.calibrationWritten, 0x000F);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Shape(k), QColor(clMoneyGreen));

    // The write is acknowledged: lime where the echo holds the value.
    for (size_t i = 0x0A; i <= 0x0D; ++i) data.writtenControl[i] = 10000;
    // The echo still holds 10003, not the 10000 sent, so lamp 3 may not turn lime.
    data.writtenControl[0x0D] = 10003;
    form->ShowCalibrationWritten();
    EXPECT_EQ(Shape(0), QColor(clLime));
    EXPECT_EQ(Shape(3), QColor(clMoneyGreen));

    // The device reports 10000 for the first three, 9999 for the last.
    for (size_t i = 0x0A; i <= 0x0C; ++i) data.readControl[i] = 10000;
    // One unit off keeps the mark: 0x000F loses bits 0 to 2 and 0x0008 remains.
    data.readControl[0x0D] = 9999;
    form->ShowCalibration();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Shape(k), QColor(clSilver));
    EXPECT_EQ(Shape(3), QColor(clMoneyGreen));
    EXPECT_EQ(state.calibrationWritten, 0x0008);
    data.readControl[0x0D] = 10000;
    form->ShowCalibration();
    EXPECT_EQ(Shape(3), QColor(clSilver));
    EXPECT_EQ(state.calibrationWritten, 0);
}

TEST_F(ChrgNetCalibration, MeasuredValuesAreShown) {
    // Each value is 32 bits wide and starts one register before its named index. Voltage counts
    // thousandths (26412 is 26,412), current hundredths (-150 is -1,50).
    int32_t v = 26412, c = -150;
    std::memcpy(&data.readMeasure[r::kBatteryVoltage - 1], &v, 4);
    std::memcpy(&data.readMeasure[r::kChargeCurrent - 1], &c, 4);
    form->ShowCalibration();
    EXPECT_EQ(Find<QLineEdit>("eSettings2CalibrVoltBatt")->text(), "26,412");
    EXPECT_EQ(Find<QLineEdit>("eSettings2CalibrCurrBatt")->text(), "-1,50");
}

}  // namespace
}  // namespace kelvora
