// Panel states of the two cell-monitor panels: what a panel keeps between
// replies (entered command values, log run, journal line count, the last
// BatteryMode word) and the link-changed byte that the device units write
// on every decode.
#pragma once

#include <array>
#include <cstdint>

namespace kelvora {

struct TKmuPanelState {
    uint32_t LogLineCount = 0;          // lines held in the CSV log's line list
    uint32_t LogNewLineCount = 0;       // lines added since the last file write
    int32_t CalibrationCurrentEntry = 0;// x 10^3
    int32_t StateOfChargeEntry = 0;     // x 10^3
    int32_t FullChargeEntry = 0;        // x 10^3
    int32_t CycleCountEntry = 0;
    uint32_t LogMask = 0;               // active logging mask, 13 column bits
    uint32_t LogMaskEdited = 0;
    uint32_t LogLimit = 0;              // active log-size limit in lines, 0 = none
    uint32_t LogLimitEdited = 0;
    uint16_t LogFlags = 0;              // bit 0 log run started, bit 1 options edited
    uint16_t CommandEntryFlags = 0;     // bit n: entry n entered and accepted
    uint16_t CellCountLast = 0;
    // year, month, day, day of week, hour, minute, second, millisecond
    std::array<uint16_t, 8> DateTimeEntry{};
    uint16_t JournalLineCount = 0;      // number of the next alarm-journal line
    uint16_t BatteryModeLast = 0;
    uint16_t BatteryModeChanged = 0;    // bit 0: changed since the indicator was updated
    uint8_t LinkChanged = 0;            // 1 when the last decode flipped the availability
};

// The version-4 panel keeps the same record; it uses the logging mask and
// limit (saved with the program settings) and the link-changed byte.
struct TKmuV4PanelState : TKmuPanelState {};

}  // namespace kelvora
