// The inverter panel's logging sheet ("Логгинг"): one check box per channel
// of the inverter's CSV log and the log-size limit. The boxes and the combo
// edit the panel state's edited mask and limit; they become active when the
// settings are sent (Send of the settings exchange). The log itself is the
// inverter's (TVk5170Recorder, fed by its slot handler).
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "link/devicevocabulary.h"

namespace kelvora {

namespace {

struct TLogBox {
    const char* name;
    const char* caption;
};

// Channel k (bit k of the mask, word 0x0700 + k).
constexpr TLogBox kLogBoxes[kVk5170LogChannelCount] = {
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

// Boxes per column of the group.
constexpr int kLogBoxRows = 13;

}  // namespace

QString DcacLoggingBoxName(int channel) {
    return channel >= 0 && channel < kVk5170LogChannelCount ? QString::fromLatin1(kLogBoxes[channel].name)
                                                             : QString();
}

void TFormDcacBox::BuildLoggingSheet(QWidget* page) {
    QWidget* sheet = DcacScrolledContent(page);
    auto* column = new QVBoxLayout(sheet);

    auto* gbLoggingEnable = new QGroupBox(QStringLiteral("Разрешение логгинга"), sheet);
    gbLoggingEnable->setObjectName(QStringLiteral("gbLoggingEnable"));
    auto* grid = new QGridLayout(gbLoggingEnable);
    for (int k = 0; k < kVk5170LogChannelCount; ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(kLogBoxes[k].caption), gbLoggingEnable);
        box->setObjectName(QString::fromLatin1(kLogBoxes[k].name));
        grid->addWidget(box, k % kLogBoxRows, k / kLogBoxRows);
        logBoxes_[size_t(k)] = box;
        connect(box, &QCheckBox::clicked, this, [this, k] { chbLoggingEnableClick(k); });
    }
    grid->setColumnStretch(2, 1);
    column->addWidget(gbLoggingEnable);

    auto* gbLoggingFile = new QGroupBox(QStringLiteral("Файл логгинга"), sheet);
    gbLoggingFile->setObjectName(QStringLiteral("gbLoggingFile"));
    auto* row = new QHBoxLayout(gbLoggingFile);
    auto* label = new QLabel(QStringLiteral("Ограничение, число записей"), gbLoggingFile);
    label->setObjectName(QStringLiteral("labLoggingFileSizeLim"));
    cbLoggingFileSizeLim = new QComboBox(gbLoggingFile);
    cbLoggingFileSizeLim->setObjectName(QStringLiteral("cbLoggingFileSizeLim"));
    for (int k = 0; k < kLogLimitCount; ++k) cbLoggingFileSizeLim->addItem(LogLimitText(k));
    cbLoggingFileSizeLim->setCurrentIndex(0);
    row->addWidget(label);
    row->addWidget(cbLoggingFileSizeLim);
    row->addStretch(1);
    column->addWidget(gbLoggingFile);
    column->addStretch(1);
    connect(cbLoggingFileSizeLim, &QComboBox::currentIndexChanged, this, &TFormDcacBox::cbLoggingFileSizeLimChange);
}

void TFormDcacBox::ShowLoggingChannel(int channel) {
    if (channel < 0 || channel >= kVk5170LogChannelCount) return;
    QCheckBox* box = logBoxes_[size_t(channel)];
    const QSignalBlocker block(box);
    box->setChecked((state_->logging.edited.mask >> channel) & 1u);
}

void TFormDcacBox::ShowLoggingChannels() {
    for (int k = 0; k < kVk5170LogChannelCount; ++k) ShowLoggingChannel(k);
}

void TFormDcacBox::ShowLoggingLimit() {
    // A limit the list does not offer (written into Settings.ini by hand)
    // shows as the nearest item; it stays in force until another is chosen.
    const QSignalBlocker block(cbLoggingFileSizeLim);
    cbLoggingFileSizeLim->setCurrentIndex(LogLimitItem(state_->logging.edited.limit));
}

void TFormDcacBox::chbLoggingEnableClick(int channel) {
    if (channel < 0 || channel >= kVk5170LogChannelCount) return;
    state_->logging.EditMask(state_->logging.edited.mask ^ (1u << channel));
    ShowLoggingChannel(channel);
}

void TFormDcacBox::cbLoggingFileSizeLimChange(int index) {
    if (index < 0 || index >= kLogLimitCount) return;
    state_->logging.EditLimit(LogLimitValue(index));
}

}  // namespace kelvora
