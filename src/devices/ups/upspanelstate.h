// The UPS panel's state record and the panel steps that only keep state.
//
// The reply dispatcher runs these steps at their place in the order of the
// UPS slot (TTrnSlot); the panel (TUpsView) then shows what they found. They
// work on the panel state and the data record alone, so they run and are
// tested without any window.
#pragma once

#include <cstdint>

#include "common/settingsstate.h"
#include "devices/ups/trn.h"
#include "link/registermap.h"

namespace kelvora {

struct TUpsPanelState {
    TPanelLoggingOptions logging;       // the logging options: in force and on the logging sheet
    uint32_t serialNumberEntry = 0;
    uint16_t statusLast = 0;            // device status word at the last update
    uint16_t statusChanged = 0;         // its bits that changed then
    uint16_t commandAnswerLast = 0;     // command answer (Sdm word 4) last seen
    uint16_t journalRecordCount = 0;    // record count of the journal header
    uint16_t journalRecordForward = 0;  // first (oldest) record number
    uint16_t journalRecordLast = 0;     // last record number
    uint16_t journalRecordCurrent = 0;  // record number k of the latest record reply
    uint16_t journalCountShown = 0;     // record count as shown, the gauge's maximum
    uint16_t journalWindowStart = 0;    // relative record window, ring order from the oldest
    uint16_t journalWindowEnd = 0;
    uint16_t journalRecordRelative = 0; // position p of the latest record in the window
    uint16_t journalRecordsShown = 0;   // records shown in this read of the journal
    uint16_t relayStatusLast = 0;       // relay word (Sdm word 11) at the last update
    uint16_t relayChangedBits = 0;
    uint8_t linkChanged = 0;            // 1 when Unavailable flipped at the last decode
};

// Journal registers the header steps look for.
constexpr uint32_t kSdlaCountRegister = 0xC000;
constexpr uint32_t kSdlaForwardRegister = 0xC001;
constexpr uint32_t kSdlaLastRegister = 0xC002;
constexpr uint32_t kSdlaFirstRecordRegister = 0xC004;

// The port has opened: the UPS counts as without link until it answers;
// linkChanged is cleared.
void SetDeviceUnavailable(TTrnData& data);

// Relay tracking: both words 0 (the port has opened).
void ResetRelayTracking(TUpsPanelState& state);
// relayChangedBits = last XOR current relay word, the current word becomes
// the last; returns the changed bits.
uint16_t RelayStatusChanged(TUpsPanelState& state, const TTrnData& data);

// statusChanged = last XOR current status word; the current becomes the last.
void TrackProtectedMode(TUpsPanelState& state, const TTrnData& data);
// True once for a change of the protected-mode bit (0x10 of statusChanged,
// which it clears): the panel then shows the mode anew.
bool TakeProtectedModeChange(TUpsPanelState& state);
bool ProtectedModeOn(const TTrnData& data);

// The command confirmation: true when the command answer (Sdm word 4) is not
// 0 and differs from the one seen last; the answer is then bounded in the
// read image (above 16 becomes 17, a report above 3 becomes 4) so that it
// indexes the name tables. In every case the answer becomes the last one.
bool TrackCommandAnswer(TUpsPanelState& state, TTrnData& data);

// Journal steps after a read of block 7, with the request just answered.
// The header steps are true when the request covered their register and then
// take the field from the read image.
// Count: journalRecordCount, journalCountShown (at most 256, the records the
// journal can hold); a new header starts the count of records shown.
bool JournalCountReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request);
// Forward: journalRecordForward; the window starts at 0.
bool JournalForwardReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request);
// Last: journalRecordLast; the window ends at (last - forward) mod 256.
bool JournalLastReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request);
// 0 when the request is no record (it began below 0xC004 or beyond the last
// record); else journalRecordCurrent = k, p = (k - forward) mod 256, and 1
// when p lies in the window (journalRecordRelative = p, one more record
// shown) or 2 when it does not, or when p is not below the record count
// (an empty journal fills no row).
uint8_t JournalRecordReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request);

}  // namespace kelvora
