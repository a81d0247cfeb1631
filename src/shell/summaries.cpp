#include "shell/summaries.h"

#include "link/devicevocabulary.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

QString MeasureS32Text(const TFerrantData& data, uint16_t index) {
    const TRegisterDescriptor& row = FerrantRegisterDescriptors[kFerrantMeasure][index];
    uint64_t value = 0;
    if (!GetRegisterValue(data.readMeasure.data(), data.readMeasure.size(), index, row, value)) return {};
    return SignedScaledText(int32_t(uint32_t(value)), row.decimals);
}

}  // namespace

QString ChrgNetBatteryVoltageText(const TFerrantData& data) { return MeasureS32Text(data, ferrant::kBatteryVoltage); }

QString ChrgNetBatteryCurrentText(const TFerrantData& data) { return MeasureS32Text(data, ferrant::kChargeCurrent); }

const std::array<const char*, 4> Vk5170OperatingStateTexts = {
    "Отключен", "Трансляция сети", "Работа от АБ", "Не понял",
};

QString DcacBoxStateText(TVk5170Data& data) {
    uint16_t& state = data.measure[kVk5170OperatingState];
    if (state > 3) state = 3;
    return QString::fromUtf8(Vk5170OperatingStateTexts[state]);
}

QString DcacBoxMeasurementText(const TVk5170Data& data, uint16_t word) {
    if (word >= kVk5170MeasureCount) return {};
    const TRegisterDescriptor& row = Vk5170RegisterDescriptors[kVk5170Measure][word];
    const QString unit = UnitSymbol(word == kVk5170OutputAcPower ? 2 : 0);
    return UnsignedScaledText(data.measure[word], row.decimals) + QLatin1Char(' ') + unit;
}

bool DcacBoxSwitchedOn(const TVk5170Data& data) { return data.info[kVk5170RegStatus] & kVk5170StatusOn; }

}  // namespace kelvora
