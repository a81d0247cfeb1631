// Calibration of the charger: the calibration mode (request word 0x2908,
// status bit 15 of 0x0620) and the four coefficients 0x290A..0x290D, sent
// through the edit image of the control block. A coefficient the program has
// sent is marked until the device reports it: clMoneyGreen sent, clLime
// acknowledged, clSilver reported by the device.
#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/charger/ui/chrgnet.h"
#include "link/deviceprofile.h"
#include "link/registercodec.h"
#include "ui/valuefield.h"
#include "ui/lamp.h"
#include "ui/namedcolors.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

namespace r = ferrant;

// Tested in the status word the charger reports. The request constant below has the same value but
// goes into a different register, so the two are kept apart.
constexpr uint16_t kCalibrationEnabledBit = 0x8000;
constexpr uint16_t kCalibrationRequestEnable = 0x8000;
constexpr uint16_t kCalibrationRequestWrite = 0x4000;
// The minimum and maximum set here give the arrows their range. The words sent are limited by
// FerrantClampCalibration, so both places must agree on 5000..15000.
constexpr int32_t kCoefficientMinimum = 5000;
constexpr int32_t kCoefficientMaximum = 15000;
constexpr uint16_t kCoefficientDefault = 10000;

// Enable shows the first text when the mode is already on. Write, Default and the arrows show the
// second when it is off.
const QString kCalibrationOn = QStringLiteral("Калибровка разрешена");
const QString kCalibrationOff = QStringLiteral("Калибровка запрещена");
const QString kCalibrationNotReceived =
    QStringLiteral("Коэффициенты калибровки ещё не прочитаны из устройства.\r\nДождитесь связи с устройством и повторите.");

// Object names and caption of one coefficient's row. The names are read as Latin-1 and the caption
// as UTF-8, so only the caption may hold Cyrillic.
struct TCoefficientNames {
    const char* edit;
    const char* upDown;
    const char* shape;
    const char* caption;
};
// The order is that of the registers from kFerrantCalibrationFirst. The same index selects the
// field, the arrows, the lamp and the bit in calibrationWritten, so reordering the rows would
// label the wrong word.
const TCoefficientNames kCoefficients[kFerrantCalibrationCount] = {
    {"eSettings2CalibrVoltBattFM", "udSettings2CalibrVoltBattFM", "shSettings2CalibrVoltBattFM",
     "Коэффициент измерения напряжения"},
    {"eSettings2CalibrVoltBattFS", "udSettings2CalibrVoltBattFS", "shSettings2CalibrVoltBattFS",
     "Коэффициент уставки напряжения"},
    {"eSettings2CalibrCurrBattFM", "udSettings2CalibrCurrBattFM", "shSettings2CalibrCurrBattFM",
     "Коэффициент измерения тока"},
    {"eSettings2CalibrCurrBattFS", "udSettings2CalibrCurrBattFS", "shSettings2CalibrCurrBattFS",
     "Коэффициент уставки тока"},
};

}  // namespace

// Builds the group once and appends it to the sheet. The sheet must already have a QVBoxLayout,
// because the cast below does not check the layout's type.
void TFormChrgNet::BuildCalibration(QWidget* sheet) {
    auto* column = static_cast<QVBoxLayout*>(sheet->layout());
    gbSettings2Calibr = new QGroupBox(QStringLiteral("Калибровка"), sheet);
    gbSettings2Calibr->setObjectName(QStringLiteral("gbSettings2Calibr"));
    auto* grid = new QGridLayout(gbSettings2Calibr);
    labSettings2Calibr = new QLabel(gbSettings2Calibr);
    labSettings2Calibr->setObjectName(QStringLiteral("labSettings2Calibr"));
    labSettings2Calibr->clear();
    grid->addWidget(labSettings2Calibr, 0, 0, 1, 4);

    // The fields are read-only: a coefficient changes only through its arrows or the Default
    // button, so no typed text has to be parsed.
    auto edit = [&](const char* name) {
        auto* e = new QLineEdit(gbSettings2Calibr);
        e->setObjectName(QString::fromLatin1(name));
        e->clear();
        e->setReadOnly(true);
        return e;
    };
    eSettings2CalibrVoltBatt = edit("eSettings2CalibrVoltBatt");
    eSettings2CalibrCurrBatt = edit("eSettings2CalibrCurrBatt");
    grid->addWidget(new QLabel(QStringLiteral("Напряжение АБ, В"), gbSettings2Calibr), 1, 0);
    grid->addWidget(eSettings2CalibrVoltBatt, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ток АБ, А"), gbSettings2Calibr), 1, 2);
    grid->addWidget(eSettings2CalibrCurrBatt, 1, 3);

    for (int k = 0; k < kFerrantCalibrationCount; ++k) {
        const TCoefficientNames& n = kCoefficients[k];
        // Rows 0 and 1 hold the label and the measured values, so the four coefficients take rows
        // 2..5. The buttons start at row 6, and a fifth coefficient would land on them.
        const int row = 2 + k;
        grid->addWidget(new QLabel(QString::fromUtf8(n.caption), gbSettings2Calibr), row, 0);
        eSettings2Calibr[size_t(k)] = edit(n.edit);
        grid->addWidget(eSettings2Calibr[size_t(k)], row, 1);
        udSettings2Calibr[size_t(k)] = new TUpDown(QString::fromLatin1(n.upDown), gbSettings2Calibr);
        grid->addWidget(udSettings2Calibr[size_t(k)], row, 2);
        shSettings2Calibr[size_t(k)] = new TLamp(QString::fromLatin1(n.shape), gbSettings2Calibr);
        shSettings2Calibr[size_t(k)]->setFixedSize(16, 16);
        InitLamp(*shSettings2Calibr[size_t(k)]);
        grid->addWidget(shSettings2Calibr[size_t(k)], row, 3);
        // k is captured by value because the slot runs long after the loop has ended.
        connect(udSettings2Calibr[size_t(k)], &TUpDown::Click, this,
                [this, k](TUpDownButton b) { CalibrationUpDownClick(k, b == TUpDownButton::Next); });
    }

    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, gbSettings2Calibr);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnSettings2CalibrEnable = button("btnSettings2CalibrEnable", QStringLiteral("Разрешить калибровку"));
    btnSettings2CalibrWrite = button("btnSettings2CalibrWrite", QStringLiteral("Записать коэффициенты калибровки"));
    btnSettings2CalibrDisable = button("btnSettings2CalibrDisable", QStringLiteral("Запретить калибровку"));
    btnSettings2CalibrDefault = button("btnSettings2CalibrDefault", QStringLiteral("Установить по умолчанию"));
    grid->addWidget(btnSettings2CalibrEnable, 6, 0);
    grid->addWidget(btnSettings2CalibrDefault, 6, 1);
    grid->addWidget(btnSettings2CalibrWrite, 7, 0);
    grid->addWidget(btnSettings2CalibrDisable, 7, 1);
    // These states fit calibration being off. ShowCalibrationState changes them only when the
    // enabled bit changes, not on every reply.
    btnSettings2CalibrEnable->setEnabled(true);
    btnSettings2CalibrDefault->setEnabled(false);
    btnSettings2CalibrWrite->setEnabled(false);
    btnSettings2CalibrDisable->setEnabled(false);
    column->addWidget(gbSettings2Calibr);

    connect(btnSettings2CalibrEnable, &QPushButton::clicked, this, &TFormChrgNet::btnSettings2CalibrEnableClick);
    connect(btnSettings2CalibrWrite, &QPushButton::clicked, this, &TFormChrgNet::btnSettings2CalibrWriteClick);
    connect(btnSettings2CalibrDisable, &QPushButton::clicked, this, &TFormChrgNet::btnSettings2CalibrDisableClick);
    connect(btnSettings2CalibrDefault, &QPushButton::clicked, this, &TFormChrgNet::btnSettings2CalibrDefaultClick);
}

// Answers from the last measurement image received, so a click on Enable does not change the
// result until the charger itself reports the new status.
bool TFormChrgNet::CalibrationEnabled() const {
    return (data_.readMeasure[r::kCalibrationStatus] & kCalibrationEnabledBit) != 0;
}

// Shows the four words of either the device's image or the edit image. The index i serves both the
// word and its descriptor, so image must be a full control block and not just the coefficients.
void TFormChrgNet::ShowCoefficients(const uint16_t* image) {
    const TRegisterDescriptor* rows = FerrantRegisterDescriptors[kFerrantControl];
    for (int k = 0; k < kFerrantCalibrationCount; ++k) {
        const size_t i = kFerrantCalibrationFirst + size_t(k);
        eSettings2Calibr[size_t(k)]->setText(RegisterValueText(image, kFerrantControlCount, i, rows[i]));
    }
}

// Common last step of every calibration command: the caller first prepares editControl, including
// the request word, and this queues it. Enable and Disable pass true, since they send coefficients
// the engineer did not choose.
bool TFormChrgNet::SendCalibration(bool askWhenClamped) {
    if (askWhenClamped) {
        // The request goes out with the device's own coefficients. One
        // outside 5000..15000 would go out clamped, which the page never
        // showed: the clamped values are shown first and the engineer asked.
        TFerrantControlImage clamped = data_.editControl;
        // One bit per register, rounded up to whole bytes: 17 registers would need 3. The marks
        // made in this trial clamp are thrown away; only the changed copy matters.
        std::vector<uint8_t> scratch((kFerrantControlCount + 7) / 8, 0);
        FerrantClampCalibration(clamped, scratch);
        // For example, a device coefficient of 4800 becomes 5000 in the copy, the images differ
        // and the question appears. With all four in range nothing is asked.
        if (clamped != data_.editControl) {
            ShowCoefficients(clamped.data());
            if (!Ask(QStringLiteral("Коэффициенты калибровки устройства вне диапазона 5000..15000.\r\n"
                                    "На странице показаны исправленные значения.\r\n"
                                    "Передать их в устройство вместе с командой?"),
                     TPanelButtons::YesNo)) {
                // After No the page goes back to the device's own values, and nothing is queued.
                ShowCoefficients(data_.readControl.data());
                return false;
            }
        }
    }
    // Coefficients into their range; 0x2908..0x290F requested.
    return device && device->QueueRequested(kFerrantControl, [this](std::vector<uint8_t>& requested) {
        // This clamp changes editControl itself, not a copy as in the trial above.
        FerrantClampCalibration(data_.editControl, requested);
    });
}

// True means the message has been shown and the caller must stop.
bool TFormChrgNet::RefuseControlNotReceived() {
    // The image sent starts as the device's 0x2900 image: it must be this
    // run's and whole (before that it is all zeros, or an earlier run's).
    if (Arrived(kFerrantControl)) return false;
    Message(kCalibrationNotReceived);
    return true;
}

// Within one run the edit image is kept, so that successive arrow steps add up. If it was taken in
// run 3 and the port is now in run 4, the numbers differ and the steps of run 3 are dropped.
bool TFormChrgNet::RefuseCalibrationNotTaken() {
    if (RefuseControlNotReceived()) return true;
    // Coefficients taken in an earlier run (the mode was enabled before the
    // port was opened again) give way to the device's image of this run.
    if (!calibrationTaken_ || calibrationRun_ != ArrivalRun()) {
        // Copies the whole block, so the request word is replaced along with the coefficients.
        data_.editControl = data_.readControl;
        calibrationTaken_ = true;
        calibrationRun_ = ArrivalRun();
    }
    return false;
}

void TFormChrgNet::btnSettings2CalibrEnableClick() {
    if (RefuseUnavailable() || RefuseControlNotReceived()) return;
    if (CalibrationEnabled()) {
        Message(kCalibrationOn);
        return;
    }
    // Starting from the device's image discards earlier arrow steps, so enabling the mode does not
    // send old edits.
    data_.editControl = data_.readControl;
    calibrationTaken_ = true;
    calibrationRun_ = ArrivalRun();
    // Assigned, not OR-ed, so no other request bit from the device's image goes out with the
    // enable.
    data_.editControl[r::kCalibrationRequest] = kCalibrationRequestEnable;
    SendCalibration(true);
}

void TFormChrgNet::btnSettings2CalibrWriteClick() {
    if (RefuseUnavailable()) return;
    if (!CalibrationEnabled()) {
        Message(kCalibrationOff);
        return;
    }
    if (RefuseCalibrationNotTaken()) return;
    // OR-ed so that the enable bit stays: 0x8000 becomes 0xC000.
    data_.editControl[r::kCalibrationRequest] |= kCalibrationRequestWrite;
    SendCalibration();
}

// Unlike Write and Default, this does not require the mode to be on. The coefficients sent are
// those last read from the device, not the edited ones.
void TFormChrgNet::btnSettings2CalibrDisableClick() {
    if (RefuseUnavailable() || RefuseControlNotReceived()) return;
    data_.editControl = data_.readControl;
    calibrationTaken_ = true;
    calibrationRun_ = ArrivalRun();
    data_.editControl[r::kCalibrationRequest] = 0;
    SendCalibration(true);
}

void TFormChrgNet::btnSettings2CalibrDefaultClick() {
    if (RefuseUnavailable()) return;
    if (!CalibrationEnabled()) {
        Message(kCalibrationOff);
        return;
    }
    if (RefuseCalibrationNotTaken()) return;
    if (!Ask(QStringLiteral("Вы уверены, что хотите установить\r\nкоэффициенты по умолчанию"), TPanelButtons::YesNo))
        return;
    for (int k = 0; k < kFerrantCalibrationCount; ++k)
        data_.editControl[kFerrantCalibrationFirst + size_t(k)] = kCoefficientDefault;
    SendCalibration();
    // Bits 0..3, one for each coefficient, because all four were changed at once.
    state_.calibrationWritten |= 0x000F;
    ShowCoefficients(data_.editControl.data());
    for (TLamp* shape : shSettings2Calibr) shape->SetColor(QColor(clMoneyGreen));
}

void TFormChrgNet::CalibrationUpDownClick(int coefficient, bool up) {
    // The method is public and the number indexes arrays, so it is checked before anything else.
    if (coefficient < 0 || coefficient >= kFerrantCalibrationCount) return;
    if (RefuseUnavailable()) return;
    if (!CalibrationEnabled()) {
        Message(kCalibrationOff);
        return;
    }
    if (RefuseCalibrationNotTaken()) return;
    uint16_t& word = data_.editControl[kFerrantCalibrationFirst + size_t(coefficient)];
    // At least 1, so a zero increment still moves the value. The sum is done in 32 bits: a word of
    // 4 stepped down by 10 gives -6, which is limited to 0 instead of wrapping to 65530.
    const int32_t step = std::max<int32_t>(1, udSettings2Calibr[size_t(coefficient)]->Increment());
    // Within the word's range before the send clamps it into 5000..15000.
    word = uint16_t(std::clamp<int32_t>(int32_t(word) + (up ? step : -step), 0, 0xFFFF));
    SendCalibration();
    // Coefficient 2, for example, sets 0x0004. The bit makes the later replies recolour this lamp.
    state_.calibrationWritten |= uint16_t(1u << coefficient);
    ShowCoefficients(data_.editControl.data());
    shSettings2Calibr[size_t(coefficient)]->SetColor(QColor(clMoneyGreen));
}

// Acts only on a change of the enabled bit between two status words, so repeated replies with the
// same state leave buttons and arrows alone.
void TFormChrgNet::ShowCalibrationState() {
    const uint16_t status = data_.readMeasure[r::kCalibrationStatus];
    const bool now = status & kCalibrationEnabledBit;
    const bool before = state_.lastCalibrationStatus & kCalibrationEnabledBit;
    if (now && !before) {
        btnSettings2CalibrEnable->setEnabled(false);
        btnSettings2CalibrDefault->setEnabled(true);
        btnSettings2CalibrWrite->setEnabled(true);
        btnSettings2CalibrDisable->setEnabled(true);
        for (int k = 0; k < kFerrantCalibrationCount; ++k) {
            TUpDown* ud = udSettings2Calibr[size_t(k)];
            ud->SetRange(kCoefficientMinimum, kCoefficientMaximum);
            ud->SetIncrement(1);
            // This position is not what gets sent: a click takes only the increment from the
            // control and steps the word in editControl.
            ud->SetPosition(data_.readControl[kFerrantCalibrationFirst + size_t(k)]);
        }
    } else if (!now && before) {
        btnSettings2CalibrEnable->setEnabled(true);
        btnSettings2CalibrDefault->setEnabled(false);
        btnSettings2CalibrWrite->setEnabled(false);
        btnSettings2CalibrDisable->setEnabled(false);
    }
    // Stored last, since the comparison above needs the previous status.
    state_.lastCalibrationStatus = status;
}

void TFormChrgNet::ShowCalibration() {
    const auto& m = data_.readMeasure;
    ShowValueText(eSettings2CalibrVoltBatt, SignedScaledText(FerrantSignedPairValue(m, r::kBatteryVoltage), 3));
    ShowValueText(eSettings2CalibrCurrBatt, SignedScaledText(FerrantSignedPairValue(m, r::kChargeCurrent), 2));
    // With the mode off the fields follow the device. With it on they are left alone, as they show
    // edited values that a reply would overwrite.
    if (!CalibrationEnabled()) {
        ShowCoefficients(data_.readControl.data());
        return;
    }
    for (int k = 0; k < kFerrantCalibrationCount; ++k) {
        const uint16_t bit = uint16_t(1u << k);
        const size_t i = kFerrantCalibrationFirst + size_t(k);
        // If 10010 was sent and the device still reports 10000, the mark stays. Once it reports
        // 10010 the lamp turns silver and the bit is cleared, so a later write reply cannot turn
        // it lime again.
        if ((state_.calibrationWritten & bit) && data_.editControl[i] == data_.readControl[i]) {
            shSettings2Calibr[size_t(k)]->SetColor(QColor(clSilver));
            state_.calibrationWritten &= uint16_t(~bit);
        }
    }
}

// Compares with the image last written, so a click made after that write keeps its lamp green:
// 10010 written against 10020 now edited does not match. The bit stays set, because the device has
// yet to report the value.
void TFormChrgNet::ShowCalibrationWritten() {
    for (int k = 0; k < kFerrantCalibrationCount; ++k) {
        const size_t i = kFerrantCalibrationFirst + size_t(k);
        if ((state_.calibrationWritten & (1u << k)) && data_.editControl[i] == data_.writtenControl[i])
            shSettings2Calibr[size_t(k)]->SetColor(QColor(clLime));
    }
}

}  // namespace kelvora
