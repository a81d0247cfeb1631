// Fixed texts of the inverter ВК-5170: the register captions of the register
// table, the title, keys and descriptions of the device settings file, the
// column keys of the CSV measurement log, the texts of the state registers,
// the relay criterion names and the message about old firmware; and the
// battery presets of the settings editor with the mask of the fields each
// preset leaves editable.
#pragma once

#include <cstddef>

#include <QString>
#include <QStringList>

#include "devices/inverter/vk5170.h"

namespace kelvora {

// One caption per register of blocks 0 to 7 in block and register order.
constexpr int kVk5170CaptionCount = 13 + 26 + 64 + 64 + 64 + 3 + 18 + 32;
const QStringList& Vk5170RegisterCaptions();
// The caption of a row; empty for a row beyond the table.
QString Vk5170RegisterCaption(int row);

extern const char* const Vk5170SettingsTitle;
// Key and description of settings word 0 to 63 (registers 0x3600 to 0x363F).
extern const char* const Vk5170SettingsKeys[kVk5170ConfigCount];
extern const char* const Vk5170SettingsDescriptions[kVk5170ConfigCount];

// "DateTime" and the keys of the 25 log channels (registers 0x0700 to 0x0718).
constexpr int kVk5170LogColumnCount = 26;
extern const char* const Vk5170LogColumns[kVk5170LogColumnCount];

// Texts of the state registers, indexed by the register value. The last
// entry of the operating, charge, inverter, switching and alarm-state tables
// ("Не понял") stands for every value at or above its index.
constexpr int kVk5170OperatingStateCount = 4;
constexpr int kVk5170ChargeStateCount = 7;
constexpr int kVk5170InverterStateCount = 5;
constexpr int kVk5170BuzzerModeCount = 3;
constexpr int kVk5170SwitchingCount = 5;
constexpr int kVk5170AlarmStateCount = 11;
extern const char* const Vk5170OperatingStateTexts[kVk5170OperatingStateCount];
extern const char* const Vk5170ChargeStateTexts[kVk5170ChargeStateCount];
extern const char* const Vk5170InverterStateTexts[kVk5170InverterStateCount];
extern const char* const Vk5170BuzzerModeTexts[kVk5170BuzzerModeCount];
extern const char* const Vk5170SwitchingTexts[kVk5170SwitchingCount];
extern const char* const Vk5170AlarmStateTexts[kVk5170AlarmStateCount];

// The text of a state value from one of the tables above: a value at or
// above the table's last index gets the last entry. Only the lookup is
// limited; the value itself is left as the device sent it.
template <size_t N>
QString Vk5170StateText(const char* const (&table)[N], uint16_t value) {
    return QString::fromUtf8(table[value < N ? value : N - 1]);
}

// Name of the relay criterion per control case 0 to 5.
extern const char* const Vk5170CriterionNames[kVk5170ReleCaseCount];
// Shown by settings Receive and Send when the software version is below 2010.
extern const char* const Vk5170FirmwareMessage;

// Battery presets: entry e belongs to settings word 27 + e (e = 0..14) and
// to word 30 + e (e = 15..23); words 42 to 44 have none.
constexpr int kVk5170PresetCount = 24;
// The tables in the order GEL (Battery_Type 2), AGM (3), FLOODED (1).
constexpr int kVk5170PresetGel = 0;
constexpr int kVk5170PresetAgm = 1;
constexpr int kVk5170PresetFlooded = 2;
extern const int16_t Vk5170BatteryPresets[3][kVk5170PresetCount];
// One bit per battery type whose preset leaves the field editable: 0x80
// user (type 0), 0x04 FLOODED, 0x01 GEL, 0x02 AGM.
extern const uint16_t Vk5170PresetFieldMask[kVk5170PresetCount];
// The settings word of preset entry e; -1 outside the table.
int Vk5170PresetWord(int entry);
// The preset table of a Battery_Type (1 FLOODED, 2 GEL, 3 AGM); null for
// the user type and for unknown values.
const int16_t* Vk5170PresetTable(uint16_t batteryType);

}  // namespace kelvora
