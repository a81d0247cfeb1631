// The UPS panel's live page: operating state, output relay, 25 measured
// values of the mains input, the inverter, the output, the charger and the
// battery, and the alarm lamps of the input, the inverter and the charger.
// Every value comes from the read image of the measurement block.
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/textformat.h"
#include "devices/ups/trntexts.h"
#include "devices/ups/ui/ups.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/lamp.h"
#include "ui/valuefield.h"

namespace kelvora {

namespace {

// Unit symbols of the vocabulary.
enum TUnit : int { kUnitVolt = 0, kUnitAmp = 1, kUnitWatt = 2, kUnitHertz = 4, kUnitCelsius = 5, kUnitAmpHour = 6 };

// Settings word of the battery type (TypeBatt): it picks the stage names.
constexpr uint16_t kSdsTypeBatt = 89;

// The relay pictures: 0 open, 1 closed.
QPixmap RelayPicture(int image) {
    QPixmap p(32, 64);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    g.drawLine(16, 2, 16, 20);
    g.drawLine(16, 44, 16, 62);
    g.setBrush(image == 1 ? QColor(0x00, 0xC0, 0x00) : QColor(0xC0, 0xC0, 0xC0));
    // Both contacts are drawn in either state; what differs is their fill and the arm. Closed, the
    // arm joins them in a straight line; open, it leaves the lower contact at a slant and ends
    // short of the upper one.
    g.drawEllipse(QPoint(16, 20), 3, 3);
    g.drawEllipse(QPoint(16, 44), 3, 3);
    if (image == 1)
        g.drawLine(16, 23, 16, 41);
    else
        g.drawLine(16, 41, 28, 26);
    return p;
}

// Name and caption are read as Latin-1 and must stay ASCII; the hint is read as UTF-8 and may hold
// Russian text.
struct TLampDef {
    const char* name;
    const char* caption;
    const char* hint;
};

// The order is the bit order of the alarm word: entry i belongs to bit i, because ShowLamps shifts
// the word by the array index. An entry moved or inserted in the middle would shift the meaning of
// the lamps after it. The same holds for the two tables below.
constexpr TLampDef kInputLamps[6] = {
    {"shpDeviceAlarmInputSS0_Uv", "UV", "Низкое входное напряжение"},
    {"shpDeviceAlarmInputSS0_Ov", "OV", "Высокое входное напряжение"},
    {"shpDeviceAlarmInputSS0_FreqLow", "FREQ_LOW", "Низкая входная частота"},
    {"shpDeviceAlarmInputSS0_FreqHight", "FREQ_HIGHT", "Высокая входная частота"},
    {"shpDeviceAlarmInputSS0_Loss", "LOSS", "Входное напряжение ниже 70В"},
    {"shpDeviceAlarmInputSS0_AbsOv", "ABS_OV", "Входное напряжение выше допустимого"},
};
constexpr TLampDef kInverterLamps[8] = {
    {"shpDeviceAlarmInverterSS0_Cm", "CM", "Превышение тока инвертора"},
    {"shpDeviceAlarmInverterSS0_CmAttempts", "CM_ATTEMPTS",
     "Превышено количество перезапусков по долговременной перегрузке"},
    {"shpDeviceAlarmInverterSS0_Ol", "OL", "Превышение тока инвертора"},
    {"shpDeviceAlarmInverterSS0_OlAttempts", "OL_ATTEMPTS",
     "Превышено количество перезапусков по кратковременной перегрузке"},
    {"shpDeviceAlarmInverterSS0_Sl", "SL", "КЗ на выходе инвертора"},
    {"shpDeviceAlarmInverterSS0_SlAttempts", "SL_ATTEMPTS", "Превышено количество перезапусков по КЗ на выходе"},
    {"shpDeviceAlarmInverterSS0_Ot", "OT", "Перегрев инвертора"},
    {"shpDeviceAlarmInverterSS0_Loss", "LOSS", "Пропажа напряжения на выходе инвертора"},
};
constexpr TLampDef kChargerLamps[5] = {
    {"shpDeviceAlarmChargerSS0_Uv", "UV", "Низкое напряжение АБ"},
    {"shpDeviceAlarmChargerSS0_Ov", "OV", "Высокое напряжение АБ"},
    {"shpDeviceAlarmChargerSS0_Utc", "UTC", "Низкая температура АБ для заряда"},
    {"shpDeviceAlarmChargerSS0_Utd", "UTD", "Низкая температура АБ для разряда"},
    {"shpDeviceAlarmChargerSS0_Ot", "OT", "Перегрев зарядника"},
};

// Builds one column of lamps with captions and hands the lamps back through the array, which
// ShowLamps uses later. N is deduced from both the table and the array, so a table that gains a
// lamp does not compile until the form's array has grown with it.
template <size_t N>
QGroupBox* LampGroup(QWidget* parent, const char* name, const QString& title, const TLampDef (&defs)[N],
                     std::array<TLamp*, N>& lamps) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    for (size_t i = 0; i < N; ++i) {
        auto* lamp = new TLamp(QString::fromLatin1(defs[i].name), box);
        lamp->setFixedSize(14, 14);
        lamp->setToolTip(QString::fromUtf8(defs[i].hint));
        InitLamp(*lamp);
        auto* label = new QLabel(QString::fromLatin1(defs[i].caption), box);
        // Swaps the three-letter prefix: shpDeviceAlarmInputSS0_Uv gets the label
        // labDeviceAlarmInputSS0_Uv.
        label->setObjectName(QStringLiteral("lab") + QString::fromLatin1(defs[i].name).mid(3));
        grid->addWidget(lamp, int(i), 0);
        grid->addWidget(label, int(i), 1);
        lamps[i] = lamp;
    }
    grid->setRowStretch(int(N), 1);
    return box;
}

// Gives lamp i the state of bit i. A word of 0x0012 sets bits 1 and 4, which for the input group
// are OV and LOSS. Bits from N upwards are ignored.
template <size_t N>
void ShowLamps(std::array<TLamp*, N>& lamps, uint16_t word) {
    for (size_t i = 0; i < N; ++i) ShowLampBit(*lamps[i], (word >> i) & 1u);
}

}  // namespace

namespace {

// The measured values of the working page: field, word of the measurement
// block (the upper word of a pair) and unit (-1: none).
struct TValueField {
    // A pointer to member, so one constant table serves any form object; it is resolved with
    // form.*edit or this->*edit once the page has been built.
    QLineEdit* TFormUps_7_900::*edit;
    // Also the index into TrnSdmDescriptors, which supplies the type and the decimals. For a
    // 32-bit value the descriptor is looked up at the upper word, and the lower word is the one
    // before it.
    size_t word;
    int unit;
};
const TValueField kValueFields[] = {
    {&TFormUps_7_900::eDeviceInputACVoltage, 12, kUnitVolt},
    {&TFormUps_7_900::eDeviceInputACCurrent, 13, kUnitAmp},
    {&TFormUps_7_900::eDeviceInputACPower, 14, kUnitWatt},
    {&TFormUps_7_900::eDeviceInputACFreq, 15, kUnitHertz},
    {&TFormUps_7_900::eDeviceInverterACVoltage, 20, kUnitVolt},
    {&TFormUps_7_900::eDeviceInverterACCurrent, 21, kUnitAmp},
    {&TFormUps_7_900::eDeviceInverterACPower, 22, kUnitWatt},
    {&TFormUps_7_900::eDeviceInverterACFreq, 23, kUnitHertz},
    {&TFormUps_7_900::eDeviceOutputACVoltage, 32, kUnitVolt},
    {&TFormUps_7_900::eDeviceOutputACCurrent, 33, kUnitAmp},
    {&TFormUps_7_900::eDeviceOutputACPower, 34, kUnitWatt},
    {&TFormUps_7_900::eDeviceOutputACFreq, 35, kUnitHertz},
    {&TFormUps_7_900::eDeviceInverterTemperature, 27, kUnitCelsius},
    {&TFormUps_7_900::eDeviceChargerTemperature, 45, kUnitCelsius},
    {&TFormUps_7_900::eDeviceBatteryVoltage, 60, kUnitVolt},
    {&TFormUps_7_900::eDeviceBatteryChargeCurrent, 61, kUnitAmp},
    {&TFormUps_7_900::eDeviceBatteryDischargeCurrent, 62, kUnitAmp},
    {&TFormUps_7_900::eDeviceChargeLevelSes, 53, kUnitAmpHour},
    {&TFormUps_7_900::eDeviceDischargeLevelSes, 55, kUnitAmpHour},
    {&TFormUps_7_900::eDeviceChargeLevelAbs, 57, kUnitAmpHour},
    {&TFormUps_7_900::eDeviceChargeLevelPercent, 58, -1},
};

// A negative unit adds neither a symbol nor the space, as for the relative charge level.
QString WithUnit(const QString& text, int unit) {
    return unit < 0 ? text : text + QLatin1Char(' ') + UnitSymbol(unit);
}

// Every value field is as wide as the widest text its format can show.
void FitLiveFields(TFormUps_7_900& form) {
    // The unit is appended before measuring, so the width covers the text as ShowWorkingPage will
    // write it and not just the digits.
    for (const TValueField& f : kValueFields)
        FitValueField(form.*f.edit, WithUnit(WidestRegisterText(TrnSdmDescriptors[f.word]), f.unit));
    // The stage times are 16-bit counts of minutes, and the formatter is given days, 1440 minutes
    // each. The largest value, 65535 minutes, is about 45.5 days: 45 days, 12 hours and 15
    // minutes.
    FitValueField(form.eDeviceChargerTimeStage, FormatDurationDHM(65535 / 1440.0));
    FitValueField(form.eDeviceChargerTimeStageAll, FormatDurationDHM(65535 / 1440.0));
    const QStringList states(TrnOperatingStateTexts().begin(), TrnOperatingStateTexts().end());
    QStringList stages;
    // The stage names depend on the battery type, which can change while the page exists, so the
    // field is fitted to the names of all four lists together.
    for (const auto* names : {&TrnStageNamesGeneric(), &TrnStageNamesAcid(), &TrnStageNamesTrac(), &TrnStageNamesLi()})
        stages.append(QStringList(names->begin(), names->end()));
    FitValueField(form.eDeviceOperatingState, states);
    FitValueField(form.eDeviceChargeStage, stages);
}

}  // namespace

void TFormUps_7_900::BuildLivePage() {
    pnlGeneral = MakePage("pnlGeneral");
    SetPage(kPageGeneral, pnlGeneral);
    auto* outer = new QVBoxLayout(pnlGeneral);
    outer->setContentsMargins(0, 0, 0, 0);
    // A page taller than the screen scrolls.
    auto* scroll = new QScrollArea(pnlGeneral);
    scroll->setObjectName(QStringLiteral("sbGeneral"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("imgDeviceWork"));
    scroll->setWidget(body);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(8, 8, 8, 8);

    struct TEditDef {
        QLineEdit** edit;
        const char* name;
        const char* hint;
    };
    // Creates one read-only value field and stores it in the form's member through d.edit. The
    // member is usable from that moment, which FitLiveFields at the end of the build depends on.
    auto makeEdit = [body](const TEditDef& d) {
        auto* e = new QLineEdit(body);
        e->setObjectName(QString::fromLatin1(d.name));
        e->setToolTip(QString::fromUtf8(d.hint));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        e->setFocusPolicy(Qt::NoFocus);   // read-only: no caret
        e->clear();
        *d.edit = e;
        return e;
    };
    // A group of captioned value edits.
    auto group = [&](const char* name, const QString& title, std::initializer_list<TEditDef> defs) {
        auto* box = new QGroupBox(title, body);
        box->setObjectName(QString::fromLatin1(name));
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(2);
        int row = 0;
        for (const TEditDef& d : defs) {
            auto* label = new QLabel(QString::fromUtf8(d.hint), box);
            // The leading e of the edit's name gives way to lab: eDeviceInputACFreq is captioned
            // by labDeviceInputACFreq.
            label->setObjectName(QStringLiteral("lab") + QString::fromLatin1(d.name).mid(1));
            g->addWidget(label, row, 0);
            // The edit is created as a child of body; adding it to this grid makes Qt move it
            // under the group box, so box ends up as its parent.
            g->addWidget(makeEdit(d), row, 1);
            ++row;
        }
        g->setColumnStretch(0, 1);
        return box;
    };

    auto* stateBox = group("gbDeviceState", QStringLiteral("ИБП"),
                           {{&eDeviceOperatingState, "eDeviceOperatingState", "Режим работы ИБП"}});
    imgWorkRele = new QLabel(stateBox);
    imgWorkRele->setObjectName(QStringLiteral("imgWorkRele"));
    imgWorkRele->setFixedSize(32, 64);
    imgWorkRele->setToolTip(QStringLiteral("Реле"));
    // The cast holds because group() gives each box a QGridLayout. That grid uses columns 0 and 1,
    // so the relay picture goes into column 2, two rows high, beside the single state field.
    static_cast<QGridLayout*>(stateBox->layout())->addWidget(imgWorkRele, 0, 2, 2, 1);

    gbDevicesPg = new QGroupBox(QStringLiteral("Связь"), body);
    gbDevicesPg->setObjectName(QStringLiteral("gbDevicesPg"));
    auto* pg = new QHBoxLayout(gbDevicesPg);
    pg->addWidget(MakeLinkIcon("imgDevicePgModbus", gbDevicesPg));
    imgDevicePgChargeStage = new QLabel(gbDevicesPg);
    imgDevicePgChargeStage->setObjectName(QStringLiteral("imgDevicePgChargeStage"));
    pg->addWidget(imgDevicePgChargeStage);
    pg->addStretch(1);

    auto* input = group("gbDeviceInput", QStringLiteral("Вход"),
                        {{&eDeviceInputACVoltage, "eDeviceInputACVoltage", "Входное напряжение"},
                         {&eDeviceInputACCurrent, "eDeviceInputACCurrent", "Входной ток"},
                         {&eDeviceInputACPower, "eDeviceInputACPower", "Входная мощность"},
                         {&eDeviceInputACFreq, "eDeviceInputACFreq", "Входная частота"}});
    auto* inverter = group("gbDeviceInverter", QStringLiteral("Инвертор"),
                           {{&eDeviceInverterACVoltage, "eDeviceInverterACVoltage", "Напряжение инвертора"},
                            {&eDeviceInverterACCurrent, "eDeviceInverterACCurrent", "Ток инвертора"},
                            {&eDeviceInverterACPower, "eDeviceInverterACPower", "Мощность инвертора"},
                            {&eDeviceInverterACFreq, "eDeviceInverterACFreq", "Частота инвертора"},
                            {&eDeviceInverterTemperature, "eDeviceInverterTemperature", "Температура инвертора"}});
    auto* output = group("gbDeviceOutput", QStringLiteral("Выход"),
                         {{&eDeviceOutputACVoltage, "eDeviceOutputACVoltage", "Выходное напряжение"},
                          {&eDeviceOutputACCurrent, "eDeviceOutputACCurrent", "Выходной ток"},
                          {&eDeviceOutputACPower, "eDeviceOutputACPower", "Выходная мощность"},
                          {&eDeviceOutputACFreq, "eDeviceOutputACFreq", "Выходная частота"}});
    auto* charger = group("gbDeviceCharger", QStringLiteral("Зарядное устройство"),
                          {{&eDeviceChargeStage, "eDeviceChargeStage", "Стадия заряда"},
                           {&eDeviceChargerTimeStage, "eDeviceChargerTimeStage", "Время стадии"},
                           {&eDeviceChargerTimeStageAll, "eDeviceChargerTimeStageAll", "Время заряда"},
                           {&eDeviceChargerTemperature, "eDeviceChargerTemperature", "Температура ЗУ"}});
    auto* battery = group(
        "gbDeviceBattery", QStringLiteral("Аккумуляторная батарея"),
        {{&eDeviceBatteryVoltage, "eDeviceBatteryVoltage", "Напряжение АБ"},
         {&eDeviceBatteryChargeCurrent, "eDeviceBatteryChargeCurrent", "Ток заряда АБ"},
         {&eDeviceBatteryDischargeCurrent, "eDeviceBatteryDischargeCurrent", "Ток разряда АБ"},
         {&eDeviceChargeLevelSes, "eDeviceChargeLevelSes", "Уровень заряда АБ"},
         {&eDeviceDischargeLevelSes, "eDeviceDischargeLevelSes", "Уровень разряда АБ"},
         {&eDeviceChargeLevelAbs, "eDeviceChargeLevelAbs", "Абсолютный уровень заряда АБ"},
         {&eDeviceChargeLevelPercent, "eDeviceChargeLevelPercent", "Относительный уровень заряда АБ"}});

    gbDeviceAlarm = new QGroupBox(QStringLiteral("Аварии"), body);
    gbDeviceAlarm->setObjectName(QStringLiteral("gbDeviceAlarm"));
    auto* alarms = new QHBoxLayout(gbDeviceAlarm);
    alarms->addWidget(LampGroup(gbDeviceAlarm, "gbDeviceAlarmInput", QStringLiteral("Вход"), kInputLamps, inputLamps));
    alarms->addWidget(
        LampGroup(gbDeviceAlarm, "gbDeviceAlarmInverter", QStringLiteral("Инвертор"), kInverterLamps, inverterLamps));
    alarms->addWidget(LampGroup(gbDeviceAlarm, "gbDeviceAlarmCharger", QStringLiteral("Зарядное устройство"),
                                kChargerLamps, chargerLamps));

    grid->addWidget(stateBox, 0, 0);
    grid->addWidget(gbDevicesPg, 0, 1);
    grid->addWidget(input, 1, 0);
    grid->addWidget(output, 1, 1);
    grid->addWidget(inverter, 2, 0);
    grid->addWidget(charger, 2, 1);
    grid->addWidget(battery, 3, 0);
    grid->addWidget(gbDeviceAlarm, 3, 1);
    grid->setRowStretch(4, 1);
    // Must stay behind the last group() call: it goes through the form's edit members, and those
    // are set as the groups are built.
    FitLiveFields(*this);
}

void TFormUps_7_900::ShowWorkingPage() {
    const auto& m = data_.sdmRead;
    const TRegisterDescriptor* rows = TrnSdmDescriptors.data();
    // Unsigned value of a word (or of the pair that ends at it) with its decimals and unit.
    auto value = [&](size_t word, int unit) {
        // The descriptor decides how the register is read. A signed word such as 0xFFF6 counts as
        // -10 before the decimals are applied. A 32-bit value takes its low half from word - 1 and
        // its high half from word: 0x0005 and 0x0001 make 0x00010005, or 65541. Other types are
        // taken as a plain unsigned word.
        const TRegisterDescriptor& row = rows[word];
        QString text;
        if (row.valueType == kTypeS16)
            text = SignedScaledText(int16_t(m[word]), row.decimals);
        else if (row.valueType == kTypeU32)
            text = UnsignedScaledText(uint32_t(m[word - 1]) | (uint32_t(m[word]) << 16), row.decimals);
        else
            text = UnsignedScaledText(m[word], row.decimals);
        return WithUnit(text, unit);
    };
    ShowValueText(eDeviceOperatingState, TrnOperatingStateText(m[kSdmOperatingState]));
    for (const TValueField& f : kValueFields) ShowValueText(this->*f.edit, value(f.word, f.unit));
    // The stage number means something only together with the battery type. The type comes from
    // the settings as read from the device, not from the edited image, so a type picked in the
    // editor does not rename the running stage.
    ShowValueText(eDeviceChargeStage, TrnStageName(data_.sdsRead[kSdsTypeBatt], m[kSdmChargeStage]));
    // Words 49 and 50 count minutes; dividing by 1440 turns them into the days that the formatter
    // takes. 2160 minutes give 1.5 days.
    ShowValueText(eDeviceChargerTimeStage, FormatDurationDHM(m[49] / 1440.0));
    ShowValueText(eDeviceChargerTimeStageAll, FormatDurationDHM(m[50] / 1440.0));
    // Each alarm word must go with the lamps built from its own table: word 16 for the input, 24
    // for the inverter, 42 for the charger.
    ShowLamps(inputLamps, m[16]);
    ShowLamps(inverterLamps, m[24]);
    ShowLamps(chargerLamps, m[42]);
    // Colours the whole page in one go, after the texts are in, by whether the measurement block
    // counts as live.
    ColorLiveValues(pnlGeneral, NotLive(kTrnSdm));
}

// Bit 0 alone decides the picture; the other bits of the state word are masked out. The chosen
// image number is kept in relayImage_, and repaint() draws the label at once instead of waiting
// for the event loop.
void TFormUps_7_900::ShowRelayStatus() {
    relayImage_ = (data_.sdmRead[kSdmReleState] & 1u) ? 1 : 0;
    imgWorkRele->clear();
    imgWorkRele->setPixmap(RelayPicture(relayImage_));
    imgWorkRele->repaint();
}

}  // namespace kelvora
