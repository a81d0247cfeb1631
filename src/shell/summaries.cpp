/*
 * Turns raw register words of the two device records into display text. The charger's signed
 * 32-bit values share one helper, while each inverter text is made from a single word. Nothing
 * here changes the records.
 */
#include "shell/summaries.h"

#include "devices/inverter/vk5170texts.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

QString MeasureS32Text(const TFerrantData& data, uint16_t index) {
    const TRegisterDescriptor& row = FerrantRegisterDescriptors[kFerrantMeasure][index];
    uint64_t value = 0;
    // A failed read returns an empty text, which stays distinct from a real zero.
    if (!GetRegisterValue(data.readMeasure.data(), data.readMeasure.size(), index, row, value)) return {};
    // The low 32 bits are taken as signed: 0xFFFFFFFF becomes -1, where the unsigned value would
    // read 4294967295.
    return SignedScaledText(int32_t(uint32_t(value)), row.decimals);
}

}  // namespace

QString ChrgNetBatteryVoltageText(const TFerrantData& data) { return MeasureS32Text(data, ferrant::kBatteryVoltage); }

QString ChrgNetBatteryCurrentText(const TFerrantData& data) { return MeasureS32Text(data, ferrant::kChargeCurrent); }

QString DcacBoxStateText(const TVk5170Data& data) {
    return Vk5170StateText(Vk5170OperatingStateTexts, data.measure[kVk5170OperatingState]);
}

QString DcacBoxMeasurementText(const TVk5170Data& data, uint16_t word) {
    if (word >= kVk5170MeasureCount) return {};
    const TRegisterDescriptor& row = Vk5170RegisterDescriptors[kVk5170Measure][word];
    const QString unit = UnitSymbol(word == kVk5170OutputAcPower ? 2 : 0);
    return UnsignedScaledText(data.measure[word], row.decimals) + QLatin1Char(' ') + unit;
}

bool DcacBoxSwitchedOn(const TVk5170Data& data) { return data.info[kVk5170RegStatus] & kVk5170StatusOn; }

}  // namespace kelvora
