#include "devices/ups/trnslot.h"

#include "devices/ups/upspanelstate.h"

namespace kelvora {

namespace {
// The no-reply count at which the no-link bit is set.
constexpr uint8_t kNoReplyLimit = 4;
}  // namespace

void TTrnSlot::ReadDone(TDeviceRegisterMap& map, bool answered) {
    TrnDecodeRead(map, data_);
    Call(&TUpsView::ShowLinkState);
    Call(&TUpsView::ColorMeasurements);
    // Only an accepted reply that is no exception brought registers: after
    // a time-out the images hold what they held, and nothing is taken from
    // them as new.
    const bool carried = answered && map.exchange.exceptionCode == 0;
    switch (map.currentBlock) {
    case kTrnSdi:
        ShowTable(map, false);
        if (TUpsPanelState* state = data_.panelState) {
            TrackProtectedMode(*state, data_);
            if (TakeProtectedModeChange(*state)) Call(&TUpsView::ShowProtectedMode);
        }
        break;
    case kTrnSdm: MeasurementRead(map, carried); break;
    case kTrnSds:
    case kTrnSdsMin:
    case kTrnSdsMax:
    case kTrnSdp:
    case kTrnSdsRs: ShowTable(map, false); break;
    case kTrnSdla: JournalRead(map, carried); break;
    default: break;
    }
}

void TTrnSlot::MeasurementRead(TDeviceRegisterMap& map, bool carried) {
    ShowTable(map, false);
    TUpsPanelState* state = data_.panelState;
    // The device echoes the command it executed with its outcome; a new echo
    // is shown once and the command register is reset to 0. A command the
    // user gave meanwhile and the poll cycle has not sent yet replaces the
    // old one in the device anyway: the reset would overwrite it, so it waits.
    if (state && carried && TrackCommandAnswer(*state, data_)) {
        Call(&TUpsView::ShowCommandConfirmation);
        const bool newerCommand = map.blocks.size() > kTrnSdi && WriteOutstanding(map.blocks[kTrnSdi], kSdiCommand);
        if (!newerCommand) TrnQueueCommand(map, data_, kUpsCmdNone, 0);
    }
    Call(&TUpsView::ShowWorkingPage);
    if (state && RelayStatusChanged(*state, data_)) Call(&TUpsView::ShowRelayStatus);
}

void TTrnSlot::JournalRead(TDeviceRegisterMap& map, bool carried) {
    ShowTable(map, false);
    TUpsPanelState* state = data_.panelState;
    if (!state || !carried) return;
    const TRegisterExchange& request = map.exchange;
    if (JournalCountReceived(*state, data_, request)) Call(&TUpsView::ShowJournalCount);
    if (JournalForwardReceived(*state, data_, request)) Call(&TUpsView::ShowJournalForward);
    if (JournalLastReceived(*state, data_, request)) Call(&TUpsView::ShowJournalLast);
    switch (JournalRecordReceived(*state, data_, request)) {
    case 1:
        Call(&TUpsView::ShowJournalRecord);
        Call(&TUpsView::ShowJournalProgress);
        break;
    case 2: Call(&TUpsView::ShowJournalProgress); break;
    default: break;
    }
}

void TTrnSlot::WriteDone(TDeviceRegisterMap& map, bool answered) {
    switch (map.currentBlock) {
    case kTrnSds: {
        if (map.blocks.size() <= kTrnSds) return;
        ShowTable(map, true);
        uint16_t count = 0;
        const uint16_t code = TrnCheckWrite(map, kTrnSds, count);
        if (ProgressStep(services_, map.blocks[kTrnSds], QStringLiteral("Сохранение настроек"), code, count) &&
            services_.progress)
            services_.progress->Finish();
        break;
    }
    case kTrnSdi:
        // Only commands write block 0; the device confirms them through the
        // measurement block, but refuses a frame it cannot take at once.
        if (answered && map.exchange.exceptionCode != 0) Call(&TUpsView::ShowCommandWriteError);
        // The device took a command: its echo is awaited afresh, so the same
        // command given twice is confirmed and reset the second time too
        // (the echo repeats the code it showed before).
        if (answered && map.exchange.exceptionCode == 0 && data_.panelState && CommandWritten(map))
            data_.panelState->commandAnswerLast = 0;
        // The password or serial number has gone out: the program keeps it
        // no longer (a timed-out frame still waits and keeps it).
        TrnForgetCommandParameter(map, data_);
        break;
    default:
        break;   // the RS-485 block: its values are never taken over
    }
}

bool TTrnSlot::CommandWritten(const TDeviceRegisterMap& map) const {
    if (map.blocks.size() <= kTrnSdi) return false;
    const uint32_t command = uint32_t(map.blocks[kTrnSdi].firstRegister) + kSdiCommand;
    const TRegisterExchange& frame = map.exchange;
    return frame.firstRegister <= command && command < frame.firstRegister + frame.registerCount &&
           data_.sdiWritten[kSdiCommand] != kUpsCmdNone;
}

void TTrnSlot::AfterTransmit(TDeviceRegisterMap& map) { TrnDecodeWritten(map, data_); }

void TTrnSlot::PortOpened() {
    // Until a frame of the UPS has ended within a reply wait it has no link:
    // time-outs alone never bring it up (a frame clears the bit).
    if (map_) {
        map_->exchange.flags |= kExchNoLink;
        map_->noReplyCount = kNoReplyLimit;
    }
    SetDeviceUnavailable(data_);
    Call(&TUpsView::SetDeviceUnavailable);
    if (data_.panelState) ResetRelayTracking(*data_.panelState);
}

void TTrnSlot::PortClosed() {
    // A closed port carries no link.
    SetDeviceUnavailable(data_);
    Call(&TUpsView::ShowPortClosed);
}

}  // namespace kelvora
