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
    data.Flags |= kDataUnavailable;
    if (data.PanelState) data.PanelState->LinkChanged = 0;
}

void ResetRelayTracking(TUpsPanelState& state) {
    state.RelayStatusLast = 0;
    state.RelayChangedBits = 0;
}

uint16_t RelayStatusChanged(TUpsPanelState& state, const TTrnData& data) {
    const uint16_t now = data.SdmRead[kSdmReleState];
    state.RelayChangedBits = uint16_t(state.RelayStatusLast ^ now);
    state.RelayStatusLast = now;
    return state.RelayChangedBits;
}

void TrackProtectedMode(TUpsPanelState& state, const TTrnData& data) {
    const uint16_t now = data.SdiRead[kSdiStatus];
    state.StatusChanged = uint16_t(state.StatusLast ^ now);
    state.StatusLast = now;
}

bool TakeProtectedModeChange(TUpsPanelState& state) {
    if (!(state.StatusChanged & kUpsStatusProtected)) return false;
    state.StatusChanged &= uint16_t(~kUpsStatusProtected);
    return true;
}

bool ProtectedModeOn(const TTrnData& data) { return data.SdiRead[kSdiStatus] & kUpsStatusProtected; }

bool TrackCommandAnswer(TUpsPanelState& state, TTrnData& data) {
    uint16_t& answer = data.SdmRead[kSdmCommandAnswer];
    const bool due = answer != 0 && answer != state.CommandAnswerLast;
    if (due) {
        if (answer > kLastCommandCode) answer = kUnknownCommand;
        uint16_t& report = data.SdmRead[kSdmCommandReport];
        if (report > kLastCommandReport) report = kUnknownReport;
    }
    state.CommandAnswerLast = answer;
    return due;
}

bool JournalCountReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaCountRegister)) return false;
    state.JournalRecordCount = data.SdlaRead[kSdlaRecordCount];
    state.JournalCountShown = std::min<uint16_t>(state.JournalRecordCount, kSdlaRecords);
    // The header comes first in every pass over the block (also when a pass
    // is begun again after a time-out), so the records are counted afresh.
    state.JournalRecordsShown = 0;
    return true;
}

bool JournalForwardReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaForwardRegister)) return false;
    state.JournalRecordForward = data.SdlaRead[kSdlaRecordForward];
    state.JournalWindowStart = 0;
    return true;
}

bool JournalLastReceived(TUpsPanelState& state, const TTrnData& data, const TRegisterExchange& request) {
    if (!Covers(request, kSdlaLastRegister)) return false;
    state.JournalRecordLast = data.SdlaRead[kSdlaRecordLast];
    state.JournalWindowEnd = uint16_t((state.JournalRecordLast - state.JournalRecordForward) & 0xFF);
    return true;
}

uint8_t JournalRecordReceived(TUpsPanelState& state, const TTrnData& /*data*/,
                              const TRegisterExchange& request) {
    if (request.firstRegister < kSdlaFirstRecordRegister) return 0;
    const uint32_t k = (request.firstRegister - kSdlaFirstRecordRegister) / kSdlaRecordWords;
    if (k >= kSdlaRecords) return 0;
    state.JournalRecordCurrent = uint16_t(k);
    const uint16_t p = uint16_t((k - state.JournalRecordForward) & 0xFF);
    if (p < state.JournalWindowStart || p > state.JournalWindowEnd) return 2;
    state.JournalRecordRelative = p;
    ++state.JournalRecordsShown;
    return 1;
}

}  // namespace kelvora
