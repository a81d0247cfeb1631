// The inverter panel's hidden settings: the sheet "Скрытые настройки",
// shown only in the service view, edits the 32 service parameters of block
// 0x3680 (alarm thresholds and times, fan, standby, nominal power, relay
// timing, efficiencies) in the hidden edit image of the data record. Every
// accepted change marks the block edited; Send writes it only then, and only
// when the image holds the device's values.
//
// The ranges are those of the register's type (the device reports no limits
// for these); the step is one unit of the last decimal.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

// Shows the raw words of the hidden edit image as number edits with up-down buttons and takes
// changes back into it. A row's place in this table is also the word's index in the image, its
// descriptor row and its place in both control arrays, so rows cannot be reordered alone.
// BuildHiddenSheet creates the controls and has to run before RefreshHiddenPage, which loads
// ranges, positions and texts from the image. Typed values and clicks both end in HiddenEntered,
// which stores the word, marks the block and shows the stored value again.
const TDcacHiddenField kDcacHiddenFields[kVk5170HiddenCount] = {
    {"InputAcAbsOvTrh", "Макс. вх. напряжение, В"},
    {"InputAcAbsOvRecovery", "Сброс макс. вх. напряжения, В"},
    {"AcAbsOvTime", "Время макс. вх. напряжения, мс"},
    {"InputAcLossTrh", "Мин. вх. напряжение, В"},
    {"InputAcLossRecovery", "Сброс мин. вх. напряжения, В"},
    {"InputAcLossTime", "Время мин. вх. напряжения, мс"},
    {"InverterOtTrh", "Высокая темп. инв., "},
    {"InverterOtRecovery", "Сброс высокой темп. инв.,"},
    {"InverterOtTime", "Время высокой темп. инв., с"},
    {"TempFanMinTrh", "Темп. включения вент.,"},
    {"TempFanMaxTrh", "Темп. макс. оборотов вент.,"},
    {"TempFanRecovery", "Темп. выкл. вент.,"},
    {"OutputAcOcTrh", "Макс. ток на выходе, А"},
    {"OutputAcOcRecovery", "Сброс макс. тока на выходе, А"},
    {"OutputAcOcTime", "Время макс. тока на выходе, мс"},
    {"OutputAcOcPeriod", "Время перезапуска, с"},
    {"StandbyOnTime", "Время вкл. в спящем режиме, с"},
    {"StandbyTransitionTime", "Время входа и выхода, с"},
    {"StandbySoftstartDuration", "Время плавного пуска, мс"},
    {"OutputAcPowerNominal", "Номинальная вых.. мощность, Вт"},
    {"OutputMaxLoadTrh", "Макс. мощность, Вт"},
    {"OutputMaxLoadRecovery", "Сброс макс. мощности, Вт"},
    {"OutputMaxLoadTime", "Время макс. мощности, с"},
    {"TransitionChargeCurrent", "TransitionChargeCurrent"},
    {"RelayOnTimeUs", "Время замыкания реле, мкс"},
    {"RelayOffTimeUs", "Время размыкания реле, мкс"},
    {"ChargerCurrentVoltageEndTime", "Время окончания стадии,"},
    {"ChargerEfficiency", "КПД заряда, %"},
    {"InverterEfficiency", "КПД инвертора, %"},
    {"TransformerOtTrh", "Макс. темп. транс.,"},
    {"TransformerOtRecovery", "Сброс макс. темп. транс.,"},
    {"TransformetOtTime", "Время макс. темп. транс., с"},
};

namespace {

// The index is not checked here: callers keep it within 0 to kVk5170HiddenCount - 1.
const TRegisterDescriptor& HiddenRow(int field) { return Vk5170RegisterDescriptors[kVk5170Hidden][size_t(field)]; }

// The descriptor's type alone decides the sign; every type other than kTypeS16 is read as an
// unsigned 16-bit word.
bool HiddenSigned(int field) { return HiddenRow(field).valueType == kTypeS16; }

// The result is 32 bits wide so that both readings fit: raw 0xFFF6 gives -10 for a signed field
// and 65526 for an unsigned one.
int32_t HiddenWordValue(int field, uint16_t raw) { return HiddenSigned(field) ? int32_t(int16_t(raw)) : int32_t(raw); }

// The nine groups of the sheet: name, caption and the fields they hold, in
// three columns.
struct THiddenGroup {
    const char* name;
    const char* caption;
    // Field indexes from top to bottom. Unused places are filled with 0, which is itself a valid
    // field, so only the first count entries may be read.
    int fields[7];
    int count;
    // Index 0 to 2 into the three column layouts of BuildHiddenSheet.
    int column;
};

}  // namespace

// Only builds the controls: the edits stay empty until values are shown from the image. The
// handlers capture the field number by value, because the loop variables are gone when a signal
// arrives.
void TFormDcacBox::BuildHiddenSheet() {
    // Each field from 0 to 31 stands in exactly one group. A field left out would get no controls,
    // yet RefreshHiddenPage goes through all of them.
    static const THiddenGroup kGroups[] = {
        {"gbSetInnerInputAcAbsAlarm", "Максимальное входное напряжение, авария", {0, 1, 2}, 3, 0},
        {"gbSetInnerInputAcLossAlarm", "Пропажа входного напряжения, авария", {3, 4, 5}, 3, 0},
        {"gbSetInnerInverterOtAlarm", "Высокая температура инвертора, авария", {6, 7, 8}, 3, 0},
        {"gbSetInnerTempFan", "Температура вентилятора", {9, 10, 11}, 3, 1},
        {"gbSetInnerOutputAcOcAlarm", "КЗ на выходе", {12, 13, 14, 15}, 4, 1},
        {"gbSetInnerStandby", "Спящий режим", {16, 17, 18}, 3, 1},
        {"gbSetInnerOutputMaxLoadAlarm", "Максимальная мощность, авария", {20, 21, 22}, 3, 2},
        {"gbSetInnerTransformerOtAlarm", "Температура трансформатора, авария", {29, 30, 31}, 3, 2},
        {"gbSetInnerOther", "Прочее", {19, 23, 24, 25, 26, 27, 28}, 7, 2},
    };
    // The sheet at index 5 must exist before this call.
    QWidget* sheet = ScrolledContent(sheets_[5]);
    auto* columns = new QHBoxLayout(sheet);
    std::array<QVBoxLayout*, 3> column{};
    for (auto& c : column) {
        c = new QVBoxLayout;
        columns->addLayout(c, 1);
    }
    for (const THiddenGroup& g : kGroups) {
        auto* gb = new QGroupBox(QString::fromUtf8(g.caption), sheet);
        gb->setObjectName(QString::fromLatin1(g.name));
        auto* grid = new QGridLayout(gb);
        for (int row = 0; row < g.count; ++row) {
            const int field = g.fields[row];
            const QString suffix = QString::fromLatin1(kDcacHiddenFields[field].suffix);
            auto* label = new QLabel(QString::fromUtf8(kDcacHiddenFields[field].caption), gb);
            label->setObjectName(QStringLiteral("labSetInner") + suffix);
            auto* edit = new TNumberEdit(QStringLiteral("eSetInner") + suffix, gb);
            edit->clear();
            edit->setMinimumWidth(70);
            auto* upDown = new TUpDown(QStringLiteral("udSetInner") + suffix, gb);
            // The range is in raw units, not in shown ones: with one decimal, 65535 stands for
            // 6553.5.
            if (HiddenSigned(field))
                upDown->SetRange(-32768, 32767);
            else
                upDown->SetRange(0, 65535);
            upDown->SetIncrement(1);
            edit->SetUpDown(upDown);
            edit->SetDecimals(uint8_t(HiddenRow(field).decimals));
            edit->SetMessageHandler([this](const QString& text, const QString&) { Message(text); });
            connect(edit, &TNumberEdit::ValueEntered, this, [this, field](int32_t v) { HiddenEntered(field, v); });
            // A refused entry changes no word; the text of the stored value replaces what was
            // typed.
            connect(edit, &TNumberEdit::EntryRefused, this, [this, field] { ShowHiddenValue(field); });
            // A click delivers the new position, already in raw units, so it takes the same path
            // as a typed value.
            connect(upDown, &TUpDown::Click, this, [this, field, upDown](TUpDownButton) {
                HiddenEntered(field, upDown->Position());
            });
            hiddenEdits_[size_t(field)] = edit;
            hiddenUpDowns_[size_t(field)] = upDown;
            grid->addWidget(label, row, 0);
            grid->addWidget(edit, row, 1);
            grid->addWidget(upDown, row, 2);
        }
        grid->setColumnStretch(0, 1);
        column[size_t(g.column)]->addWidget(gb);
    }
    // The stretch at the end takes the spare height, so the groups stay at the top of columns of
    // unequal length.
    for (auto* c : column) c->addStretch(1);
}

// Brings the buttons in line with the image, so that the next click steps from the stored value
// and not from an older position.
void TFormDcacBox::SetupHiddenUpDown(int field) {
    TUpDown* ud = hiddenUpDowns_[size_t(field)];
    if (HiddenSigned(field))
        ud->SetRange(-32768, 32767);
    else
        ud->SetRange(0, 65535);
    ud->SetIncrement(1);
    // The position needs the same signed or unsigned reading as the range above: 0xFFF6 in a
    // signed field must go in as -10, since 65526 lies outside its range.
    ud->SetPosition(HiddenWordValue(field, data_.hiddenEdit[size_t(field)]));
}

// The text is made from the image and not from the controls, so it shows what is stored. A word of
// 235 with one decimal reads 23.5.
void TFormDcacBox::ShowHiddenValue(int field) {
    const int32_t v = HiddenWordValue(field, data_.hiddenEdit[size_t(field)]);
    const uint8_t dec = uint8_t(HiddenRow(field).decimals);
    hiddenEdits_[size_t(field)]->ShowValueText(HiddenSigned(field) ? SignedScaledText(v, dec)
                                                                   : UnsignedScaledText(uint32_t(v), dec));
}

// Positions go first and texts last, so the text that stays in each edit is the one formatted from
// the image. The block's mark is not touched.
void TFormDcacBox::RefreshHiddenPage() {
    for (int f = 0; f < kVk5170HiddenCount; ++f) SetupHiddenUpDown(f);
    for (int f = 0; f < kVk5170HiddenCount; ++f) ShowHiddenValue(f);
}

// The value comes in raw units. Storing keeps its low 16 bits, so -10 becomes 0xFFF6, which
// HiddenWordValue turns back into -10 for a signed field.
void TFormDcacBox::HiddenEntered(int field, int32_t value) {
    uint16_t& word = data_.hiddenEdit[size_t(field)];
    // A click at the end of the range moves nothing and marks nothing.
    if (word != uint16_t(value)) {
        word = uint16_t(value);
        // The mark is only set here, not taken back: going from 50 to 51 and back to 50 leaves the
        // block marked.
        SetHiddenSettingsMarked(true);
    }
    // Runs for an unchanged word too, so the typed text is replaced by the usual form of the
    // value.
    ShowHiddenValue(field);
}

}  // namespace kelvora
