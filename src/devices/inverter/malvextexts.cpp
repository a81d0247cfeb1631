#include "devices/inverter/malvextexts.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170texts.h"

namespace kelvora {

namespace {

// The inverter's settings words 0 to 54 make the unit's settings, except
// these three, which the unit does not have.
constexpr std::array<uint16_t, 3> kSettingsLeftOut{4, 5, 6};   // Safety_Status0_Log, Safety_Status1_Log, Multi_Mode
constexpr uint16_t kSettingsInverterWords = 55;

// The unit's measurement registers 0x0700 to 0x0715: the inverter's
// measurement (register 0x0700 + n) each stands for; -1 for the HVDC
// voltage, which the inverter does not have.
constexpr int kHvdc = -1;
constexpr std::array<int, kMalvexMeasureCount> kMeasureFromInverter{
    0, 1, 2, 3,          // input voltage, current, frequency, power
    8, 9, 10, 11,        // output voltage, current, frequency, power
    6,                   // inverter frequency
    12, 13,              // heat-sink and battery temperature
    14,                  // battery voltage
    kHvdc,               // HVDC voltage
    16, 17, 18,          // load level, charge state, operating state
    19, 20,              // the two alarm-flag words
    21,                  // relay state
    22, 23,              // charging current and voltage set points
    24,                  // inverter state
};
const char* const kHvdcName = "Напряжение HVDC";

// Inner registers: the inverter's without the two battery-voltage words,
// then one register of the unit's own.
const char* const kInnerLeftOut[] = {"Battery_Voltage_Inner", "Battery_Voltage_Sense"};
const char* const kInnerAdded = "VDelta_Summ";

// Hidden settings: the inverter's without the transition-to-charge current
// and the two efficiencies; the unit adds its HVDC and absolute battery
// undervoltage thresholds, whose registers carry no name.
const char* const kHiddenLeftOut[] = {"Transition_to_Charge_Current", "Charger_Efficiency", "Inverter_Efficiency"};
constexpr int kHiddenAdded = 8;

// Row of the first caption of an inverter block in Vk5170RegisterCaptions.
int InverterBlockRow(uint16_t block) {
    int row = 0;
    for (uint16_t b = 0; b < block; ++b) row += kVk5170Blocks[b].count;
    return row;
}

// The name part of an inverter caption: everything after its prefix
// ("0x0700 ", "0x07 " or "0x ").
QString InverterName(uint16_t block, int index) {
    const QString caption = Vk5170RegisterCaption(InverterBlockRow(block) + index);
    return caption.mid(caption.indexOf(QLatin1Char(' ')) + 1);
}

// "0x" + the address in four upper-case hexadecimal digits + " " + the name.
QString AddressCaption(uint16_t address, const QString& name) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper() +
           QLatin1Char(' ') + name;
}

// The names of an inverter block in register order, without those left out.
QStringList InverterNamesWithout(uint16_t block, std::initializer_list<const char*> leftOut) {
    QStringList names;
    for (int i = 0; i < kVk5170Blocks[block].count; ++i) {
        const QString name = InverterName(block, i);
        const bool out = std::any_of(leftOut.begin(), leftOut.end(),
                                     [&name](const char* n) { return name == QString::fromUtf8(n); });
        if (!out) names << name;
    }
    return names;
}

QStringList BuildCaptions() {
    // Inverter blocks: 0 identity, 1 measurements, 5 RS-485, 6 inner, 7 hidden.
    QStringList captions;
    captions.reserve(kMalvexCaptionCount);
    for (int i = 0; i < kMalvexInfoCount; ++i) captions << Vk5170RegisterCaption(InverterBlockRow(0) + i);
    for (int n = 0; n < kMalvexMeasureCount; ++n) {
        const int from = kMeasureFromInverter[size_t(n)];
        captions << AddressCaption(uint16_t(0x0700 + n),
                                   from == kHvdc ? QString::fromUtf8(kHvdcName) : InverterName(1, from));
    }
    // The settings registers and their limits: the address, no name.
    for (uint16_t first : {uint16_t(0x3600), uint16_t(0x3700), uint16_t(0x3800)})
        for (int k = 0; k < kMalvexSettingsCount; ++k) captions << AddressCaption(uint16_t(first + k), QString());
    for (int i = 0; i < kMalvexLinkCount; ++i) captions << Vk5170RegisterCaption(InverterBlockRow(5) + i);
    QStringList inner = InverterNamesWithout(6, {kInnerLeftOut[0], kInnerLeftOut[1]});
    inner << QString::fromUtf8(kInnerAdded);
    for (const QString& name : inner) captions << QStringLiteral("0x07 ") + name;
    QStringList hidden = InverterNamesWithout(7, {kHiddenLeftOut[0], kHiddenLeftOut[1], kHiddenLeftOut[2]});
    for (int k = 0; k < kHiddenAdded; ++k) hidden << QString();
    for (const QString& name : hidden) captions << QStringLiteral("0x ") + name;
    return captions;
}

template <size_t N>
void Append(QStringList& list, const char* const (&table)[N]) {
    for (const char* text : table) list << QString::fromUtf8(text);
}

QStringList BuildTexts() {
    QStringList texts;
    texts.reserve(kMalvexTextCount);
    for (int k = 0; k < kMalvexSettingsCount; ++k)
        texts << QString::fromUtf8(Vk5170SettingsKeys[MalvexSettingsInverterWord(k)]);
    for (int k = 0; k < kMalvexSettingsCount; ++k)
        texts << QString::fromUtf8(Vk5170SettingsDescriptions[MalvexSettingsInverterWord(k)]);
    Append(texts, Vk5170ChargeStateTexts);
    Append(texts, Vk5170OperatingStateTexts);
    Append(texts, Vk5170InverterStateTexts);
    Append(texts, Vk5170BuzzerModeTexts);
    Append(texts, Vk5170SwitchingTexts);
    Append(texts, Vk5170AlarmStateTexts);
    return texts;
}

}  // namespace

int MalvexSettingsInverterWord(int k) {
    if (k < 0 || k >= kMalvexSettingsCount) return -1;
    int seen = -1;
    for (uint16_t word = 0; word < kSettingsInverterWords; ++word) {
        if (std::find(kSettingsLeftOut.begin(), kSettingsLeftOut.end(), word) != kSettingsLeftOut.end()) continue;
        if (++seen == k) return word;
    }
    return -1;
}

const QStringList& MalvexRegisterCaptions() {
    static const QStringList captions = BuildCaptions();
    return captions;
}

const QString& MalvexSettingsTitle() {
    static const QString title = QString::fromUtf8(Vk5170SettingsTitle);
    return title;
}

const QStringList& MalvexTexts() {
    static const QStringList texts = BuildTexts();
    return texts;
}

}  // namespace kelvora
