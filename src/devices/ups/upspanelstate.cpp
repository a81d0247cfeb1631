#include "devices/ups/upspanelstate.h"

#include <algorithm>

namespace kelvora {

namespace {

// Highest command code and confirmation status with a name of their own.
constexpr uint16_t kLastCommandCode = 16;
constexpr uint16_t kUnknownCommand = 17;
constexpr uint16_t kLastCommandReport = 3;
constexpr uint16_t kUnknownReport = 4;

// The request began at or below the register and ended above it.
bool Covers(const TRegisterExchange& request, uint32_t reg) {
    return request.firstRegister <= reg && uint64_t(request.firstRegister) + request.registerCount > reg;
}

}  // namespace

void SetDeviceUnavailable(TTrnData& data) {
    data.flags |= kDataUnavailable;
    if (data.panelState) data.panelState->linkChanged = 0;
}

void ResetRelayTracking(TUpsPanelState& state) {
    state.relayStatusLast = 0;
    state.relayChangedBits = 0;
}

uint16_t RelayStatusChanged(TUpsPanelState& state, const TTrnData& data) {
    const uint16_t now = data.sdmRead[kSdmReleState];
    state.relayChangedBits = uint16_t(state.relayStatusLast ^ now);
    state.relayStatusLast = now;
    return state.relayChangedBits;
}

void TrackProtectedMode(TUpsPanelState& state, const TTrnData& data) {
    const uint16_t now = data.sdiRead[kSdiStatus];
    state.statusChanged = uint16_t(state.statusLast ^ now);
    state.statusLast = now;
}

bool TakeProtectedModeChange(TUpsPanelState& state) {
    if (!(state.statusChanged & kUpsStatusProtected)) return false;
    state.statusChanged &= uint16_t(~kUpsStatusProtected);
    return true;
}

bool ProtectedModeOn(const TTrnData& data) { return data.sdiRead[kSdiStatus] & kUpsStatusProtected; }

bool TrackCommandAnswer(TUpsPanelState& state, TTrnData& data) {
    uint16_t& answer = data.sdmRead[kSdmCommandAnswer];
    const bool due = answer != 0 && answer != state.commandAnswerLast;
    if (due) {
        if (answer > kLastCommandCode) answer = kUnknownCommand;
        uint16_t& report = data.sdmRead[kSdmCommandReport];
        if (report > kLastCommandReport) report = kUnknownReport;
    }
    state.commandAnswerLast = answer;
    return due;
}

bool JournalCountReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaCountRegister)) return false;
    state.journalRecordCount = data.sdlaRead[kSdlaRecordCount];
    state.journalCountShown = std::min<uint16_t>(state.journalRecordCount, kSdlaRecords);
    // The header comes first in every pass over the block (also when a pass
    // is begun again after a time-out), so the records are counted afresh.
    state.journalRecordsShown = 0;
    return true;
}

bool JournalForwardReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaForwardRegister)) return false;
    state.journalRecordForward = data.sdlaRead[kSdlaRecordForward];
    state.journalWindowStart = 0;
    return true;
}

bool JournalLastReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaLastRegister)) return false;
    state.journalRecordLast = data.sdlaRead[kSdlaRecordLast];
    state.journalWindowEnd = uint16_t((state.journalRecordLast - state.journalRecordForward) & 0xFF);
    return true;
}

uint8_t JournalRecordReceived(TUpsPanelState& state, const TTrnData& /*data*/,
                              const TRegisterExchange& request) {
    if (request.firstRegister < kSdlaFirstRecordRegister) return 0;
    const uint32_t k = (request.firstRegister - kSdlaFirstRecordRegister) / kSdlaRecordWords;
    if (k >= kSdlaRecords) return 0;
    state.journalRecordCurrent = uint16_t(k);
    const uint16_t p = uint16_t((k - state.journalRecordForward) & 0xFF);
    // A record has a row only inside the window and inside the record count
    // of the header: an empty journal fills no row, and a header whose
    // window is wider than its count never fills rows the list lacks.
    if (p < state.journalWindowStart || p > state.journalWindowEnd || p >= state.journalCountShown) return 2;
    state.journalRecordRelative = p;
    ++state.journalRecordsShown;
    return 1;
}

}  // namespace kelvora
