// Fixed texts of the inverter ВК-5170: the register captions of the register
// table, the title, keys and descriptions of the device settings file and the
// column keys of the CSV measurement log.
#pragma once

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

}  // namespace kelvora
