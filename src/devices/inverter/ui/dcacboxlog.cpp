// The inverter panel's logging sheet ("Логгинг"): one check box per channel
// of the inverter's CSV log and the log-size limit. The boxes and the combo
// edit the panel state's edited mask and limit; they become active when the
// settings are sent (Send of the settings exchange). The log itself is the
// inverter's (TVk5170Recorder, fed by its slot handler).
#include <algorithm>

#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "ui/loggingsheet.h"

namespace kelvora {

namespace {

// Channel k (bit k of the mask, word 0x0700 + k).
constexpr TLogBoxDef kLogBoxes[kVk5170LogChannelCount] = {
    {"chbLoggingEnableInputAcVoltage", "Входное напряжение"},
    {"chbLoggingEnableInputAcCurrent", "Входной ток"},
    {"chbLoggingEnableInputAcFrequency", "Частота входного напряжения"},
    {"chbLoggingEnableInputAcPowerApparent", "Входная мощность"},
    {"chbLoggingEnableInverterAcVoltage", "Напряжение инвертора"},
    {"chbLoggingEnableInverterAcCurrent", "Ток инвертора"},
    {"chbLoggingEnableInverterAcFrequency", "Частота инвертора"},
    {"chbLoggingEnableInverterAcPowerApparent", "Мощность инвертора"},
    {"chbLoggingEnableOutputAcVoltage", "Выходное напряжение"},
    {"chbLoggingEnableOutputAcCurrent", "Выходной ток"},
    {"chbLoggingEnableOutputAcFrequency", "Выходная частота"},
    {"chbLoggingEnableOutputAcPowerApparent", "Выходная мощность"},
    {"chbLoggingEnableInverterTemperature", "Температура инвертора"},
    {"chbLoggingEnableBatteryTemperature", "Температура АБ"},
    {"chbLoggingEnableBatteryVoltage", "Напряжение АБ"},
    {"chbLoggingEnableBatteryCurrent", "Ток АБ"},
    {"chbLoggingEnableOutputLoadPercent", "Уровень мощности нагрузки (% от номинальной)"},
    {"chbLoggingEnableChargeState", "Состояние заряда"},
    {"chbLoggingEnableOperatingState", "Состояние ИБП"},
    {"chbLoggingEnableSafetyStatus_0", "Флаги аварий 0"},
    {"chbLoggingEnableSafetyStatus_1", "Флаги аварий 1"},
    {"chbLoggingEnableRelayStatus", "Состояние реле"},
    {"chbLoggingEnableChargingCurrent", "Ток заряда АБ"},
    {"chbLoggingEnableChargingVoltage", "Напряжение заряда АБ"},
    {"chbLoggingEnableInverterState", "Состояние инвертора"},
};

}  // namespace

QString DcacLoggingBoxName(int channel) {
    return channel >= 0 && channel < kVk5170LogChannelCount ? QString::fromLatin1(kLogBoxes[channel].name)
                                                             : QString();
}

void TFormDcacBox::BuildLoggingSheet(QWidget* page) {
    QWidget* sheet = ScrolledContent(page);
    auto* column = new QVBoxLayout(sheet);
    loggingSheet_ = new TLoggingSheet(kLogBoxes, 2, sheet);
    column->addWidget(loggingSheet_);
    connect(loggingSheet_, &TLoggingSheet::Edited, this, [this](uint32_t mask, uint32_t limit) {
        state_.logging.EditMask(mask);
        state_.logging.EditLimit(limit);
    });
}

void TFormDcacBox::ShowLoggingOptions() {
    loggingSheet_->Show(state_.logging.edited.mask, state_.logging.edited.limit);
}

// The logging options are the program's, not the inverter's: the sheet
// shows those in force whether or not the page holds the inverter's settings.
void TFormDcacBox::SettingsPageOpened() {
    if (!state_.logging.changed) state_.logging.TakeActive();
    ShowLoggingOptions();
}

}  // namespace kelvora
