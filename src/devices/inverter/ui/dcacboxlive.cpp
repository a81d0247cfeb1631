// The inverter panel's working page (states, measurements, relay pictures,
// input and alarm lamps) and inner page (the inner-state block as values,
// texts and lamps, service view only).
#include <limits>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170texts.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/lamp.h"
#include "ui/valuefield.h"
#include "ui/namedcolors.h"

namespace kelvora {

namespace {

// The measurement edits: register word, signed, unit symbol.
struct TMeasureDef {
    const char* name;
    // Index into data_.measure and also the row in the descriptor table, from which the number of
    // decimals is taken.
    uint16_t word;
    // Chooses how the 16 bits are read, both for the shown value and for the width of the edit.
    bool isSigned;
    const char* unit;
};
// The row number ties this table to kMeasureCell and measureEdits_, so a row moved here has to
// move in kMeasureCell too, or the value appears under the wrong caption.
constexpr TMeasureDef kMeasures[15] = {
    {"eDeviceInputACVoltage", kVk5170InputAcVoltage, false, "В"},
    {"eDeviceInputACCurrent", kVk5170InputAcCurrent, true, "А"},
    {"eDeviceInputACFrequency", kVk5170InputAcFrequency, false, "Гц"},
    {"eDeviceInputACPowerApparent", kVk5170InputAcPower, false, "Вт"},
    {"eDeviceInverterACVoltage", kVk5170InverterAcVoltage, false, "В"},
    {"eDeviceInverterACCurrent", kVk5170InverterAcCurrent, true, "А"},
    {"eDeviceInverterACPowerApparent", kVk5170InverterAcPower, false, "Вт"},
    {"eDeviceOutputACVoltage", kVk5170OutputAcVoltage, false, "В"},
    {"eDeviceOutputACCurrent", kVk5170OutputAcCurrent, true, "А"},
    {"eDeviceOutputACFrequency", kVk5170OutputAcFrequency, false, "Гц"},
    {"eDeviceOutputACPowerApparent", kVk5170OutputAcPower, false, "Вт"},
    {"eDeviceInverterTemperature", kVk5170InverterTemperature, true, "°C"},
    {"eDeviceBatteryTemperature", kVk5170BatteryTemperature, true, "°C"},
    {"eDeviceBatteryVoltage", kVk5170BatteryVoltage, false, "В"},
    {"eDeviceBatteryCurrent", kVk5170BatteryCurrent, true, "А"},
};

// Where each measurement sits in the grid (row, column) under the column
// captions "Вход", "Инвертор", "Выход", "АБ".
constexpr int kMeasureCell[15][2] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0},   // input: voltage, current, frequency, power
    {0, 1}, {1, 1}, {3, 1},           // inverter: voltage, current, power
    {0, 2}, {1, 2}, {2, 2}, {3, 2},   // output
    {4, 1}, {4, 3},                   // heat-sink and battery temperature
    {0, 3}, {1, 3},                   // battery voltage and current
};

// The relay controls: name, caption, pictures when clear / set.
struct TRelayDef {
    const char* name;
    const char* caption;
    // Picture numbers for DcacRelayPicture: the even one of a pair is the open contact, the odd
    // one the closed contact.
    int clear;
    int set;
};
// The row number is the bit in the relay status word: bit 0 drives the transfer relay, bit 2 the
// ground relay, bit 5 output 2. Bits 6 and 7 of the same word belong to the two input lamps.
constexpr TRelayDef kRelays[6] = {
    {"imgDeviceWorkReleTx", "Реле переключения", 2, 3},
    {"imgDeviceWorkReleN", "Реле нейтрали", 4, 5},
    {"imgDeviceWorkReleGnd", "Реле заземления", 0, 1},
    {"imgDeviceWorkReleInv", "Реле инвертора", 6, 7},
    {"imgDeviceWorkReleOutput_0", "Выход 1", 10, 11},
    {"imgDeviceWorkReleOutput_1", "Выход 2", 12, 13},
};

// The alarm flags in bit order (0x0713 bits 0..15, 0x0714 bits 0..7).
struct TAlarmDef {
    // Completes the object names of the lamp and its label; the inner page reuses it for its own
    // lamps, except at index 9.
    const char* suffix;
    const char* caption;
    const char* hint;
};
// The row number picks the bit after both words are joined, so row 16, "TransformerOt", is bit 0
// of the second word. Inserting a row in the middle would shift every later lamp to a wrong flag.
constexpr TAlarmDef kAlarms[24] = {
    {"AcinOv", "Высокое входное напряжение", "ACIN_OV"},
    {"AcinUv", "Низкое входное напряжение", "ACIN_UV"},
    {"AcinFreqLow", "Низкая входная частота", "ACIN_FREQ_LOW"},
    {"AcinFreqHight", "Высокая входная частота", "ACIN_FREQ_HIGHT"},
    {"AcinLoss", "Пропажа входного напряжения", "ACIN_LOSS"},
    {"AcinAbsOv", "Аварийное входное напряжение", "ACIN_ABS_OV"},
    {"AcoutShort", "КЗ на выходе", "ACOUT_SHORT"},
    {"AcoutShortAttemptsEnded", "КЗ исчерпаны попытки", "ACOUT_SHORT_ATTEMPTS_ENDED"},
    {"BatteryBad", "Неисправность АБ", "BATTERY_BAD"},
    {"BatteryBadConnection", "Плохой контакт АБ", "BATTERY_BAD_CONNECTION"},
    {"BatteryUv", "Низкое напряжение АБ", "BATTERY_UV"},
    {"BatteryOv", "Высокое напряжение АБ", "BATTERY_OV"},
    {"BatteryUtc", "Низкая температура заряда", "BATTERY_UTC"},
    {"BatteryUtd", "Низкая температура разряда", "BATTERY_UTD"},
    {"BatteryOt", "Перегрев АБ", "BATTERY_OT"},
    {"InverterOt", "Перегрев инвертора", "INVERTER_OT"},
    {"TransformerOt", "Перегрев трансформатора", "TRANSFORMER_OT"},
    {"FanFailure", "Отказ вентилятора", "FAN_FAILURE"},
    {"AcinCurrentLimit", "Превышен входной ток", "ACIN_CURRENT_LIMIT"},
    {"InverterInhibited", "Запрет работы инвертора", "INVERTER_INHIBITED"},
    {"Standby", "Спящий режим", "STANDBY"},
    {"MaxLoad", "Превышена мощность нагрузки", "MAX_LOAD"},
    {"ChargeCurrentReduced", "Заряд пониженным током", "CHARGE_CURRENT_REDUCED"},
    {"AcoutLoss", "Пропажа выходного напряжения", "ACOUT_LOSS"},
};
// The inner page's captions of the same flags.
constexpr const char* kInnerSafetyCaptions[24] = {
    "ACIN_OV", "ACIN_UV", "ACIN_FREQ_LOW", "ACIN_FREQ_HIGH", "ACIN_LOSS", "ACIN_ABS_OV", "ACOUT_SHORT",
    "ACOUT_SHORT_ATTEMPTS_ENDED", "BATTERY_BAD", "BATTERY_BAD_CONNECTION", "BATTERY_UV", "BATTERY_OV",
    "BATTERY_UTC", "BATTERY_UTD", "BATTERY_OT", "INVERTER_OT", "TRANSFORMER_OT", "FAN_FAILURE",
    "ACIN_CURRENT_LIMIT", "INVERTER_INHIBITED", "STANDBY", "MAXLOAD", "CHARGE_CURRENT_REDUCED", "ACOUT_LOSS",
};

// A lamp of the inner page. The suffix is joined to the prefix of its group, and the place in the
// table is the bit that lights it.
struct TLampDef {
    const char* suffix;
    const char* caption;
};
// Bits 0 to 15 of inner word 10, so the whole word is shown.
constexpr TLampDef kDout[16] = {
    {"Out1", "OUT1"},       {"Out2", "OUT2"},         {"PowerSync", "POWER_SYNC"}, {"PowerRc", "POWER_RC"},
    {"Inverter", "INVERTER"}, {"ModeGnd", "MODE_GND"}, {"ModeN", "MODE_N"},         {"ModeTx", "MODE_TX"},
    {"Sd12V", "SD_12V"},    {"SdPwm", "SD_PWM"},      {"Buzzer", "BUZZER"},        {"Res2", "RES2"},
    {"Res3", "RES3"},       {"Res4", "RES4"},         {"Res5", "RES5"},            {"Res6", "RES6"},
};
// Bits 0 to 7 of inner word 11; higher bits have no lamp.
constexpr TLampDef kDin[8] = {
    {"Dip1", "DIP1"}, {"Dip2", "DIP2"}, {"Dip3", "DIP3"}, {"Dip4", "DIP4"},
    {"Dip5", "DIP5"}, {"Dip6", "DIP6"}, {"In1", "IN1"},   {"In2", "IN2"},
};
// Bits 0 to 3 of inner word 9.
constexpr TLampDef kSync[4] = {{"SyncOk", "SYNCOK"}, {"SyncFreq", "SYNCFREQ"}, {"SyncPhase", "SYNCPHASE"},
                               {"Ready", "READY"}};
// Bits 0 to 2 of inner word 14.
constexpr TLampDef kWorking[3] = {{"Softstart", "SOFTSTART"}, {"InverterStop", "INVERTER_STOP"},
                                  {"SoftStop", "SOFTSTOP"}};
// Used for two groups with the same bit layout: the alert flags in inner word 12 and the status
// flags in word 13.
constexpr TLampDef kManage[7] = {
    {"NewCycle", "NEW_CYCLE"},
    {"BulkVoltageEnd", "BULK_VOLTAGE_END"},
    {"AbsorptionCurrentEnd", "ABSORPTION_CURRENT_END"},
    {"AbsorptionDuration", "ABSORPTION_DURATION"},
    {"EqualizationCurrentEnd", "EQUALIZATION_CURRENT_END"},
    {"EqualizationDuration", "EQUALIZATION_DURATION"},
    {"EqualizationPeriod", "EQUALIZATION_PERIOD"},
};

// The parent widget owns the edit, so the pointers kept in the panel's members must not be deleted
// separately. The edit stays empty until the first show call.
QLineEdit* MakeValueEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->clear();
    // A read-only value shows no caret when it takes the focus.
    e->setFocusPolicy(Qt::NoFocus);
    e->setMinimumWidth(90);
    return e;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// The fixed size keeps the grid from stretching the lamp along with its caption.
TLamp* MakeLamp(QWidget* parent, const QString& name) {
    auto* lamp = new TLamp(name, parent);
    lamp->setFixedSize(16, 16);
    InitLamp(*lamp);
    return lamp;
}

// A lamp with its caption to its right, in a grid cell.
TLamp* AddLamp(QGridLayout* grid, int row, int column, const QString& lampName, const QString& labelName,
               const QString& caption) {
    // The grid must already be installed on a widget: a layout without one has no parent widget,
    // and the lamp and label would be created without an owner.
    QWidget* parent = grid->parentWidget();
    TLamp* lamp = MakeLamp(parent, lampName);
    // One lamp column takes two grid columns, the lamp and its caption: column 0 uses 0 and 1,
    // column 1 uses 2 and 3.
    grid->addWidget(lamp, row, 2 * column);
    grid->addWidget(MakeLabel(parent, labelName, caption), row, 2 * column + 1);
    return lamp;
}

// A group of lamps in one column: lamp prefix + suffix, label "lab" + the same.
template <size_t N, size_t M>
void AddLampGroup(QWidget* parent, QVBoxLayout* column, const char* groupName, const char* caption,
                  const char* lampPrefix, const TLampDef (&defs)[M], std::array<TLamp*, N>& lamps) {
    // The table and the lamp array are sized in different places. A mismatch stops the build here
    // instead of leaving lamps unset or reading past the table.
    static_assert(N == M);
    auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
    group->setObjectName(QString::fromLatin1(groupName));
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    for (size_t k = 0; k < N; ++k) {
        const QString name = QString::fromLatin1(lampPrefix) + QString::fromLatin1(defs[k].suffix);
        // The three-letter prefix is exchanged for "lab": "shpDoutStatusOut1" gives the label
        // "labDoutStatusOut1". A lamp prefix of another length would spoil the label's name.
        lamps[k] = AddLamp(grid, int(k), 0, name, QStringLiteral("lab") + name.mid(3),
                           QString::fromUtf8(defs[k].caption));
    }
    column->addWidget(group);
}

// Bit k goes to lamp k, and bits beyond the last lamp are ignored. With bits = 5, lamps 0 and 2
// are shown as set and the others as clear, so each call renews the whole group.
void ShowLampBits(std::span<TLamp* const> lamps, uint32_t bits) {
    for (size_t k = 0; k < lamps.size(); ++k) ShowLampBit(*lamps[k], (bits >> k) & 1u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Relay pictures

QPixmap DcacRelayPicture(int index) {
    // A number outside the table gives an empty pixmap, which leaves the label without a picture.
    if (index < 0 || index >= kDcacRelayPictureCount) return {};
    // Each picture is drawn at its first request and kept for the life of the program. A QPixmap
    // needs the running GUI application, so the first call has to come after that exists.
    static std::array<QPixmap, kDcacRelayPictureCount> pictures;
    // A reference, so that the drawing below fills the kept entry and not a copy.
    QPixmap& p = pictures[size_t(index)];
    // A null pixmap means that the entry has not been drawn yet.
    if (!p.isNull()) return p;
    // Pairs: 0/1 ground, 2/3 transfer, 4/5 neutral, 6/7 inverter, 8/9 spare,
    // 10/11 output 1, 12/13 output 2; the odd picture of a pair is closed.
    static const char* const kSigns[7] = {"G", "TX", "N", "INV", "", "1", "2"};
    const bool closed = index % 2 == 1;
    p = QPixmap(32, 32);
    // A new QPixmap holds undefined pixels; without the fill, the area outside the rounded corners
    // would show them.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    // Lime and silver are also the colours of the two input lamps for set and clear.
    painter.setBrush(closed ? QColor(clLime) : QColor(clSilver));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
    // The contact: a bar across the two terminals when closed, lifted when open.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(4, 24), QPointF(10, 24));
    painter.drawLine(QPointF(22, 24), QPointF(28, 24));
    // Closed, the bar joins the terminals at height 24; open, it starts at the left terminal and
    // rises to height 17 just short of the right one.
    if (closed)
        painter.drawLine(QPointF(10, 24), QPointF(22, 24));
    else
        painter.drawLine(QPointF(10, 24), QPointF(21, 17));
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    // Both pictures of a pair share a sign: 10 and 11 both give entry 5, "1". The text sits in the
    // upper half, clear of the contact at the bottom.
    painter.drawText(QRectF(0, 2, 32, 14), Qt::AlignCenter, QString::fromLatin1(kSigns[index / 2]));
    return p;
}

// ---------------------------------------------------------------------------
// Working page

void TFormDcacBox::BuildGeneralPage() {
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    QWidget* content = ScrolledContent(pnlGeneral);
    auto* column = new QVBoxLayout(content);

    // Link picture and states.
    gbDevicesPg = new QGroupBox(QStringLiteral("ВК-5170"), content);
    gbDevicesPg->setObjectName(QStringLiteral("gbDevicesPg"));
    auto* states = new QGridLayout(gbDevicesPg);
    // The icon spans the three rows of state texts on its right.
    states->addWidget(MakeLinkIcon("imgDevicePgModbus", gbDevicesPg), 0, 0, 3, 1, Qt::AlignTop);
    eDeviceOperatingState = MakeValueEdit(gbDevicesPg, QStringLiteral("eDeviceOperatingState"));
    eDeviceChargeState = MakeValueEdit(gbDevicesPg, QStringLiteral("eDeviceChargeState"));
    eDeviceInverterState = MakeValueEdit(gbDevicesPg, QStringLiteral("eDeviceInverterState"));
    const std::pair<const char*, const char*> stateLabels[3] = {{"labDeviceOperatingState", "Рабочее состояние"},
                                                                {"labDeviceChargeState", "Состояние заряда"},
                                                                {"labDeviceInverterState", "Состояние инвертора"}};
    // Same order as stateLabels, since one index places a label and its edit in the same row.
    QLineEdit* stateEdits[3] = {eDeviceOperatingState, eDeviceChargeState, eDeviceInverterState};
    for (int k = 0; k < 3; ++k) {
        states->addWidget(MakeLabel(gbDevicesPg, QString::fromLatin1(stateLabels[k].first),
                                    QString::fromUtf8(stateLabels[k].second)), k, 1);
        states->addWidget(stateEdits[k], k, 2);
    }
    states->setColumnStretch(2, 1);
    column->addWidget(gbDevicesPg);

    // Measurements.
    auto* values = new QGroupBox(QStringLiteral("Измерения"), content);
    values->setObjectName(QStringLiteral("gbDeviceValues"));
    auto* grid = new QGridLayout(values);
    // Column captions stand in grid row 0 from column 1 on, because column 0 holds the row
    // captions.
    const char* heads[4] = {"Вход", "Инвертор", "Выход", "АБ"};
    const char* headNames[4] = {"labDeviceInput", "labDeviceInverter", "labDeviceOutput", "labDeviceBattery"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(MakeLabel(values, QString::fromLatin1(headNames[c]), QString::fromUtf8(heads[c])), 0, c + 1,
                        Qt::AlignCenter);
    const char* rows[5] = {"Напряжение", "Ток", "Частота", "Мощность", "Температура"};
    const char* rowNames[5] = {"labDeviceVoltage", "labDeviceCurrent", "labDeviceFrequency", "labDevicePower",
                               "labDeviceTemperature"};
    for (int r = 0; r < 5; ++r)
        grid->addWidget(MakeLabel(values, QString::fromLatin1(rowNames[r]), QString::fromUtf8(rows[r])), r + 1, 0);
    // Starts from the panel's own font, so that only the size differs from the other texts.
    QFont big = font();
    big.setPixelSize(16);
    for (size_t k = 0; k < measureEdits_.size(); ++k) {
        QLineEdit* e = MakeValueEdit(values, QString::fromLatin1(kMeasures[k].name));
        e->setFont(big);
        e->setAlignment(Qt::AlignRight);
        // As wide as the widest value of its word's format with the unit.
        const TMeasureDef& m = kMeasures[k];
        // The lowest signed value is the longest because of its minus sign: -32768 with two
        // decimals takes the width of "-327.68". For unsigned words the longest is 65535.
        const unsigned decimals = Vk5170RegisterDescriptors[kVk5170Measure][m.word].decimals;
        const QString widest = m.isSigned ? SignedScaledText(std::numeric_limits<int16_t>::min(), decimals)
                                          : UnsignedScaledText(std::numeric_limits<uint16_t>::max(), decimals);
        // Comes after setFont, so the fitting is done with the larger font in which the value is
        // shown. The unit is joined as in ShowMeasurements; the two forms have to stay alike.
        FitValueField(e, widest + QLatin1Char(' ') + QString::fromUtf8(m.unit));
        measureEdits_[k] = e;
        // The offset of 1 skips the caption row and column: the battery temperature cell {4, 3}
        // lands in grid row 5, column 4.
        grid->addWidget(e, kMeasureCell[k][0] + 1, kMeasureCell[k][1] + 1);
    }
    column->addWidget(values);

    // Relays and inputs.
    auto* relays = new QGroupBox(QStringLiteral("Реле и входы"), content);
    relays->setObjectName(QStringLiteral("gbDeviceRelays"));
    auto* relayRow = new QGridLayout(relays);
    // The labels get no picture here; the first ShowRelayStatus sets it. Their fixed size keeps
    // the row from changing when it does.
    for (size_t k = 0; k < relayImages_.size(); ++k) {
        auto* img = new QLabel(relays);
        img->setObjectName(QString::fromLatin1(kRelays[k].name));
        img->setFixedSize(32, 32);
        img->setToolTip(QString::fromUtf8(kRelays[k].caption));
        relayImages_[k] = img;
        relayRow->addWidget(img, 0, int(k), Qt::AlignCenter);
        // "imgDeviceWorkReleTx" becomes "labDeviceWorkReleTx": the first three letters are
        // replaced.
        auto* caption = MakeLabel(relays, QStringLiteral("lab") + QString::fromLatin1(kRelays[k].name).mid(3),
                                  QString::fromUtf8(kRelays[k].caption));
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        relayRow->addWidget(caption, 1, int(k));
    }
    auto* inputs = new QGridLayout;
    // The lamp is kept in its member while it is placed, since ShowRelayStatus later colours it
    // through that pointer.
    inputs->addWidget(shDeviceWorkReleInput_0 = MakeLamp(relays, QStringLiteral("shDeviceWorkReleInput_0")), 0, 0);
    inputs->addWidget(MakeLabel(relays, QStringLiteral("labDeviceWorkReleInput_0"), QStringLiteral("Вход 1")), 0, 1);
    inputs->addWidget(shDeviceWorkReleInput_1 = MakeLamp(relays, QStringLiteral("shDeviceWorkReleInput_1")), 1, 0);
    inputs->addWidget(MakeLabel(relays, QStringLiteral("labDeviceWorkReleInput_1"), QStringLiteral("Вход 2")), 1, 1);
    // Column 6 is the first one free after the six relays, and the inputs span both the picture
    // row and the caption row.
    relayRow->addLayout(inputs, 0, 6, 2, 1);
    column->addWidget(relays);

    // Alarm lamps: bits 0..11 of 0x0713 on the left, the rest on the right.
    gbDeviceAlarm = new QGroupBox(QStringLiteral("Аварии"), content);
    gbDeviceAlarm->setObjectName(QStringLiteral("gbDeviceAlarm"));
    auto* alarms = new QGridLayout(gbDeviceAlarm);
    alarms->setVerticalSpacing(2);
    // Only the caption columns, 1 and 3, take spare width, so the lamps stay next to their
    // captions.
    alarms->setColumnStretch(1, 1);
    alarms->setColumnStretch(3, 1);
    for (size_t k = 0; k < alarmLamps_.size(); ++k) {
        const QString suffix = QString::fromLatin1(kAlarms[k].suffix);
        // Twelve lamps to a column: flag 17, "FanFailure", has 17 % 12 = 5 and 17 / 12 = 1, so it
        // stands in row 5 of the right half.
        TLamp* lamp = AddLamp(alarms, int(k % 12), int(k / 12), QStringLiteral("shDeviceSafetyStatus") + suffix,
                              QStringLiteral("labDeviceSafetyStatus") + suffix, QString::fromUtf8(kAlarms[k].caption));
        lamp->setToolTip(QString::fromLatin1(kAlarms[k].hint));
        alarmLamps_[k] = lamp;
    }
    column->addWidget(gbDeviceAlarm);
    column->addStretch(1);
}

void TFormDcacBox::SetEditColor(QLineEdit* edit, bool unavailable) { ColorLiveValue(edit, unavailable); }

// Greys a group when the measurement block is not live and otherwise leaves it alone, so the lamps
// get their colours back only when their bits are shown again. The inner page's lamps depend on
// the measurement block here as well.
void TFormDcacBox::ColorLamps(std::span<TLamp* const> lamps) {
    if (!NotLive(kVk5170Measure)) return;
    for (TLamp* lamp : lamps) lamp->SetBrushColor(QColor(clSilver));
}

// Unlike the lamps, the edits are passed on in both cases, so ColorLiveValue learns of a live
// block as well as of one that is not.
void TFormDcacBox::ColorMeasurements() {
    for (QLineEdit* e : measureEdits_) SetEditColor(e, NotLive(kVk5170Measure));
}

// The state words belong to the measurement block, so its liveness decides for these three edits
// too.
void TFormDcacBox::ColorStateTexts() {
    for (QLineEdit* e : {eDeviceOperatingState, eDeviceChargeState, eDeviceInverterState})
        SetEditColor(e, NotLive(kVk5170Measure));
}

// From here to ColorInnerWorkingFlags each method hands one lamp array to ColorLamps; all of them
// do nothing while the measurement block is live.
void TFormDcacBox::ColorSafetyStatus() { ColorLamps(alarmLamps_); }
void TFormDcacBox::ColorInnerSafetyStatus() { ColorLamps(innerSafetyLamps_); }
void TFormDcacBox::ColorInnerSyncFlags() { ColorLamps(syncLamps_); }
void TFormDcacBox::ColorDoutStatus() { ColorLamps(doutLamps_); }
void TFormDcacBox::ColorInnerDinStatus() { ColorLamps(dinLamps_); }
void TFormDcacBox::ColorInnerChargeManageAlert() { ColorLamps(manageAlertLamps_); }
void TFormDcacBox::ColorInnerChargeManageStatus() { ColorLamps(manageStatusLamps_); }
void TFormDcacBox::ColorInnerWorkingFlags() { ColorLamps(workingLamps_); }

// The caption names what a press will do, not the present state: a device that is on shows
// "Выключить". The state comes from the info block, so the caption has to be renewed after that
// block changes.
void TFormDcacBox::ShowOnOffCaption() {
    const bool on = (data_.info[kVk5170RegStatus] & kVk5170StatusOn) != 0;
    btnDeviceOnOff->setText(on ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
}

// Formats each word with the decimals of its own descriptor row, so a change of scale in that
// table needs no change here.
void TFormDcacBox::ShowMeasurements() {
    const auto& rows = Vk5170RegisterDescriptors[kVk5170Measure];
    for (size_t k = 0; k < measureEdits_.size(); ++k) {
        const TMeasureDef& m = kMeasures[k];
        const uint16_t word = data_.measure[m.word];
        const unsigned decimals = rows[m.word].decimals;
        // The cast restores the sign before scaling: 0xFFF6 with one decimal reads -1.0 when
        // signed and 6552.6 when not.
        const QString value =
            m.isSigned ? SignedScaledText(int16_t(word), decimals) : UnsignedScaledText(word, decimals);
        ShowValueText(measureEdits_[k], value + QLatin1Char(' ') + QString::fromUtf8(m.unit));
    }
}

void TFormDcacBox::ShowSafetyStatus() {
    // The second word is shifted above the first, so one index runs over all 24 flags. With 0x0002
    // in the second word, bit 17 is set and the "FanFailure" lamp lights. The mask drops its upper
    // eight bits, which have no lamp.
    const uint32_t bits = uint32_t(data_.measure[kVk5170SafetyStatus0]) |
                          (uint32_t(data_.measure[kVk5170SafetyStatus1] & 0xFF) << 16);
    ShowLampBits(alarmLamps_, bits);
}

void TFormDcacBox::ShowStateTexts() {
    // Values beyond a table read "Не понял"; the image keeps what came.
    const auto& m = data_.measure;
    // Each state word has its own text table; with the tables exchanged, a valid number would
    // still give a text, but a wrong one.
    ShowValueText(eDeviceOperatingState, Vk5170StateText(Vk5170OperatingStateTexts, m[kVk5170OperatingState]));
    ShowValueText(eDeviceChargeState, Vk5170StateText(Vk5170ChargeStateTexts, m[kVk5170ChargeState]));
    ShowValueText(eDeviceInverterState, Vk5170StateText(Vk5170InverterStateTexts, m[kVk5170InverterState]));
}

void TFormDcacBox::ShowRelayStatus() {
    // One word feeds both the six relay pictures, bits 0 to 5, and the two input lamps, bits 6 and
    // 7.
    const uint16_t relay = data_.measure[kVk5170RelayStatus];
    for (size_t k = 0; k < relayImages_.size(); ++k) {
        const bool set = (relay >> k) & 1u;
        // For a word of 0x0005 the transfer relay gets picture 3 and the ground relay picture 1,
        // while the other four get their clear pictures 4, 6, 10 and 12.
        const int index = set ? kRelays[k].set : kRelays[k].clear;
        // Keeps the number of the picture shown, which cannot be read back from the label's
        // pixmap.
        relayPicture_[k] = index;
        relayImages_[k]->setPixmap(DcacRelayPicture(index));
    }
    // Bits 6 and 7 lie just past the relays, so a seventh relay row would take over the bit of the
    // first input.
    shDeviceWorkReleInput_0->SetBrushColor(QColor((relay & 0x40) ? clLime : clSilver));
    shDeviceWorkReleInput_1->SetBrushColor(QColor((relay & 0x80) ? clLime : clSilver));
}

// ---------------------------------------------------------------------------
// Inner page

void TFormDcacBox::BuildInnerPage() {
    pnlInner = MakePage("pnlInner");
    SetPage(kPageInner, pnlInner);
    auto* outer = new QVBoxLayout(pnlInner);
    outer->setContentsMargins(4, 4, 4, 4);
    pcInner = new QTabWidget(pnlInner);
    pcInner->setObjectName(QStringLiteral("pcInner"));
    outer->addWidget(pcInner);
    // The two tab pages are created without a parent; addTab below hands them to the tab widget,
    // which then owns them.
    auto* tsInner0 = new QWidget;
    tsInner0->setObjectName(QStringLiteral("tsInner0"));
    auto* tsInner1 = new QWidget;
    tsInner1->setObjectName(QStringLiteral("tsInner1"));
    pcInner->addTab(tsInner0, QStringLiteral("Ups_Info_Inner_0"));
    pcInner->addTab(tsInner1, QStringLiteral("Ups_Info_Inner_1"));

    // Page 0: the values, the safety lamps and the Dout lamps.
    QWidget* page0 = ScrolledContent(tsInner0);
    auto* row0 = new QHBoxLayout(page0);
    auto* valuesColumn = new QVBoxLayout;
    auto* valuesGrid = new QGridLayout;
    struct TInnerEdit {
        // Points at the panel's member, so that the loop can store the new edit there for
        // ShowInnerPage to use.
        QLineEdit** edit;
        const char* name;
        const char* caption;
    };
    // The order sets only the rows on the page. ShowInnerPage finds each edit by its member, so
    // rows can move here without changing which word is shown.
    const TInnerEdit edits[10] = {
        {&eInnerChargeStateAlert, "eInnerChargeStateAlert", "Charge_State_Alert"},
        {&eInnerOperatingStateAlert, "eInnerOperatingStateAlert", "Operating_State_Alert"},
        {&eInnerOperatingStateSwitching, "eInnerOperatingStateSwitching", "Operating_State_Switching"},
        {&eInnerBatteryVoltageInner, "eInnerBatteryVoltageInner", "Battery_Voltage_Inner"},
        {&eInnerBatteryVoltageSense, "eInnerBatteryVoltageSense", "Battery_Voltage_Sense"},
        {&eInnerBatteryUvCounter, "eInnerBatteryUvCounter", "Battery_UV_Counter"},
        {&eInnerOutputShortCounter, "eInnerOutputShortCounter", "Output_Short_Couner"},
        {&eInnerAlarmState, "eInnerAlarmState", "Alarm_State"},
        {&eInnerTransformerTemperature, "eInnerTransformerTemperature", "Transformer_Temperature"},
        {&eInnerChargeCurrentSet, "eInnerChargeCurrentSet", "Charge_Current_Set"},
    };
    for (int k = 0; k < 10; ++k) {
        const QString name = QString::fromLatin1(edits[k].name);
        *edits[k].edit = MakeValueEdit(page0, name);
        (*edits[k].edit)->setMinimumWidth(160);
        // Only the leading "e" is dropped here: "eInnerAlarmState" gives the label
        // "labInnerAlarmState".
        valuesGrid->addWidget(MakeLabel(page0, QStringLiteral("lab") + name.mid(1), QString::fromLatin1(edits[k].caption)),
                              k, 0);
        valuesGrid->addWidget(*edits[k].edit, k, 1);
    }
    valuesColumn->addLayout(valuesGrid);
    AddLampGroup(page0, valuesColumn, "gbInnerDoutStatus", "Dout_Status", "shpDoutStatus", kDout, doutLamps_);
    valuesColumn->addStretch(1);
    row0->addLayout(valuesColumn);

    auto* safetyColumn = new QVBoxLayout;
    // A local array is enough: AddLamp receives QString copies, and the pointers themselves lead
    // to string literals.
    TLampDef safety[24];
    for (int k = 0; k < 24; ++k) {
        // Takes the suffix from the working page and the caption from the inner table, both by bit
        // number. Bit 9 differs: its lamp here is named "shpInnerSafetyStatusBatteryBadConnect",
        // without the "ion" of the working page.
        safety[k] = {k == 9 ? "BatteryBadConnect" : kAlarms[k].suffix, kInnerSafetyCaptions[k]};
    }
    {
        auto* group = new QGroupBox(QStringLiteral("Saety_Status_Alert"), page0);
        group->setObjectName(QStringLiteral("gbInnerSaetyStatusAlert"));
        auto* grid = new QGridLayout(group);
        grid->setVerticalSpacing(2);
        grid->setColumnStretch(1, 1);
        for (int k = 0; k < 24; ++k) {
            const QString name = QStringLiteral("shpInnerSafetyStatus") + QString::fromLatin1(safety[k].suffix);
            // One column of 24 rows, in contrast to the two columns of the working page; the index
            // stays the bit number, as ShowLampBits expects.
            innerSafetyLamps_[size_t(k)] = AddLamp(grid, k, 0, name, QStringLiteral("lab") + name.mid(3),
                                                   QString::fromLatin1(safety[k].caption));
        }
        safetyColumn->addWidget(group);
    }
    safetyColumn->addStretch(1);
    row0->addLayout(safetyColumn);

    // Page 1: Din, sync, working flags and the charge management.
    QWidget* page1 = ScrolledContent(tsInner1);
    auto* row1 = new QHBoxLayout(page1);
    auto* left = new QVBoxLayout;
    AddLampGroup(page1, left, "gbInnerDinStatus", "Din_Status", "shpInnerDinStatus", kDin, dinLamps_);
    AddLampGroup(page1, left, "gbInnerSyncFlags", "Sync_Flags", "shpInnerSyncFlags", kSync, syncLamps_);
    AddLampGroup(page1, left, "gbInnerWorkingFlags", "Working_Flags", "shpInnerWorkingFlags", kWorking, workingLamps_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    // Both groups use kManage, and the different prefixes keep the object names apart:
    // "shpInnerChargeManageAlertNewCycle" here, "shpInnerChargeManageStatusNewCycle" below.
    AddLampGroup(page1, right, "gbInnerChargeManageAlert", "Charge_Manage_Alert", "shpInnerChargeManageAlert", kManage,
                 manageAlertLamps_);
    AddLampGroup(page1, right, "gbInnerChargeManageStatus", "Charge_Manage_Status", "shpInnerChargeManageStatus",
                 kManage, manageStatusLamps_);
    right->addStretch(1);
    row1->addLayout(left);
    row1->addLayout(right);
    pcInner->setCurrentIndex(0);
}

// The literal indexes are word offsets in the inner block, and the same number picks the
// descriptor row for the decimals, so both have to change together.
void TFormDcacBox::ShowInnerPage() {
    const auto& in = data_.inner;
    const auto& rows = Vk5170RegisterDescriptors[kVk5170Inner];
    // The alert words at 0 and 1 share the text tables of the working page's states, while the
    // switching word at 2 has a table of its own.
    ShowValueText(eInnerChargeStateAlert, Vk5170StateText(Vk5170ChargeStateTexts, in[0]));
    ShowValueText(eInnerOperatingStateAlert, Vk5170StateText(Vk5170OperatingStateTexts, in[1]));
    ShowValueText(eInnerOperatingStateSwitching, Vk5170StateText(Vk5170SwitchingTexts, in[2]));
    ShowValueText(eInnerBatteryVoltageInner, UnsignedScaledText(in[3], rows[3].decimals));
    ShowValueText(eInnerBatteryVoltageSense, UnsignedScaledText(in[4], rows[4].decimals));
    ShowValueText(eInnerBatteryUvCounter, UnsignedScaledText(in[5], rows[5].decimals));
    ShowValueText(eInnerOutputShortCounter, UnsignedScaledText(in[6], rows[6].decimals));
    // Words 7 and 8 are joined as in ShowSafetyStatus, so both pages give the same flag the same
    // index.
    ShowLampBits(innerSafetyLamps_, uint32_t(in[7]) | (uint32_t(in[8] & 0xFF) << 16));
    // The word is passed whole, and the size of the array limits what is read: the four sync lamps
    // use bits 0 to 3, and a set bit 4 shows nowhere.
    ShowLampBits(syncLamps_, in[9]);
    ShowLampBits(doutLamps_, in[10]);
    ShowLampBits(dinLamps_, in[11]);
    ShowLampBits(manageAlertLamps_, in[12]);
    ShowLampBits(manageStatusLamps_, in[13]);
    ShowLampBits(workingLamps_, in[14]);
    ShowValueText(eInnerAlarmState, Vk5170StateText(Vk5170AlarmStateTexts, in[15]));
    // The only signed number on this page: without the cast, a temperature below zero would appear
    // as a large positive one.
    ShowValueText(eInnerTransformerTemperature, SignedScaledText(int16_t(in[16]), rows[16].decimals));
    ShowValueText(eInnerChargeCurrentSet, UnsignedScaledText(in[17], rows[17].decimals));
}

}  // namespace kelvora
