// The cell monitor's settings file: its mode (3 registers), settings (46)
// and protection (50) registers as one run of 99 rows of the shared device
// settings file, with an empty line between the blocks:
//
//   НАСТРОЙКИ ПРИБОРА КМУ АБ
//   BatteryMode ... SafetyStatusSave          (2 lines)
//   <empty line>
//   CfVoltage ... CellPeriodicity             (37 lines)
//   <empty line>
//   CovTrh ... DinTime                        (46 lines)
//
// The image of the file is the three blocks one after the other: words 0-2
// the mode block, 3-48 the settings block, 49-98 the protection block. The
// key "Reserve" names a register of the settings and one of the protection
// block: its first line in a file is the settings block's, its second the
// protections'.
#pragma once

#include <array>
#include <cstdint>

#include "common/devicesettingsfile.h"
#include "devices/cellmonitor/bms.h"

namespace kelvora {

constexpr size_t kBmsSettingsFileWords = 3 + 46 + 50;
using TBmsSettingsFileImage = std::array<uint16_t, kBmsSettingsFileWords>;

const DeviceSettingsFile& BmsSettingsFile();

// The three blocks of an image set (edit or settings-file images) as one
// file image, and back.
TBmsSettingsFileImage BmsJoinSettings(const std::array<uint16_t, 3>& mode, const std::array<uint16_t, 46>& config,
                                      const std::array<uint16_t, 50>& protect);
void BmsSplitSettings(const TBmsSettingsFileImage& image, std::array<uint16_t, 3>& mode,
                      std::array<uint16_t, 46>& config, std::array<uint16_t, 50>& protect);

}  // namespace kelvora
