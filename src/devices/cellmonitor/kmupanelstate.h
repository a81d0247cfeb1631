// Panel states of the two cell-monitor panels: what a panel keeps between
// replies (entered command values, log run, journal line count, the last
// BatteryMode word) and the link-changed byte that the device units write
// on every decode.
#pragma once

#include <array>
#include <cstdint>

#include "common/settingsstate.h"

namespace kelvora {

// Column bits of the logging mask (TPanelLoggingOptions): which values a
// CSV line of the cell monitor carries.
enum TKmuLogColumn : uint32_t {
    kKmuLogPackVoltage = 1u << 0,
    kKmuLogPackCurrent = 1u << 1,
    kKmuLogCellVoltageAverage = 1u << 2,
    kKmuLogCellVoltageMax = 1u << 3,
    kKmuLogCellVoltageMin = 1u << 4,
    kKmuLogCellTempAverage = 1u << 5,
    kKmuLogCellTempMax = 1u << 6,
    kKmuLogCellTempMin = 1u << 7,
    kKmuLogTempAmbient = 1u << 8,
    kKmuLogRemainingPackCapacity = 1u << 9,
    kKmuLogCellVoltage = 1u << 10,   // one column per cell
    kKmuLogCellTemp = 1u << 11,      // one column per cell
    kKmuLogCellStatus = 1u << 12,    // one column per cell
};
constexpr int kKmuLogColumnCount = 13;
constexpr uint32_t kKmuLogColumnMask = (1u << kKmuLogColumnCount) - 1;
// Bits of logFlags.
constexpr uint16_t kKmuLogRunStarted = 0x01;

struct TKmuPanelState {
    uint32_t logLineCount = 0;          // lines held in the CSV log's line list
    uint32_t logNewLineCount = 0;       // lines added since the last file write
    int32_t calibrationCurrentEntry = 0;// x 10^3
    int32_t stateOfChargeEntry = 0;     // x 10^3
    int32_t fullChargeEntry = 0;        // x 10^3
    int32_t cycleCountEntry = 0;
    // Logging options: mask of the 13 column bits, log-size limit in lines
    // (0 = none); the settings page's Send makes the edited ones active.
    TPanelLoggingOptions logging;
    uint16_t logFlags = 0;              // bit 0 log run started
    uint16_t commandEntryFlags = 0;     // bit n: entry n entered and accepted
    uint16_t cellCountLast = 0;
    // year, month, day, day of week, hour, minute, second, millisecond
    std::array<uint16_t, 8> dateTimeEntry{};
    uint16_t journalLineCount = 0;      // number of the next alarm-journal line
    uint16_t journalNextRecord = 0;     // the record the journal read lists next
    bool journalReading = false;        // a journal read started with "Прочитать" is under way
    uint16_t batteryModeLast = 0;
    uint16_t batteryModeChanged = 0;    // bit 0: changed since the indicator was updated
    uint8_t linkChanged = 0;            // 1 when the last decode flipped the availability
};

// The version-4 panel keeps the same record; it uses the active logging
// options (saved with the program settings) and the link-changed byte.
struct TKmuV4PanelState : TKmuPanelState {};

}  // namespace kelvora
