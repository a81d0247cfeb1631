#include "devices/charger/ferrantslot.h"

namespace kelvora {

namespace {

// True when the reply now being decoded carries the four error registers
// 0x061B..0x061E (they travel in one request of the measurement block).
bool CarriesErrorRegisters(const TDeviceRegisterMap& map) {
    if (map.currentBlock != kFerrantMeasure || map.currentBlock >= map.blocks.size()) return false;
    const TRegisterBlock& block = map.blocks[map.currentBlock];
    if (block.received.size() * 8 <= ferrant::kErr) return false;
    for (uint16_t i = ferrant::kErrBig; i <= ferrant::kErr; ++i)
        if (BitTest(block.received, i)) return true;
    return false;
}

}  // namespace

TFerrantSlot::TFerrantSlot(TRegisterMapRef& map, TFerrantData& data, TFerrantErrorTracker& tracker,
                           TDispatchServices& services, uint16_t slot)
    : map_(map), data_(data), tracker_(tracker), services_(services), slot_(slot), recorder_(data) {}

void TFerrantSlot::SetViews(TChrgNetView* panel, TChrgNetSummaryView* summary) {
    panel_ = panel;
    summary_ = summary;
}

void TFerrantSlot::ReadDone(TDeviceRegisterMap& map, bool answered) {
    // The same path runs after a time-out: nothing new is decoded and the
    // views show what they had.
    const bool errorsArrive = CarriesErrorRegisters(map);
    FerrantDecodeRead(map, data_);
    const bool errorsFresh = errorsArrive && !(data_.flags & kDataUnavailable);

    if (summary_) {
        summary_->ShowChrgNetLinkState();
        summary_->ColorChrgNetMeasurements();
    }
    if (panel_) {
        panel_->ShowLinkState();
        panel_->ColorMeasurements();
        panel_->ColorChargeLevels();
        panel_->ColorCurrentStage();
    }
    ReadBlock(map, answered);
    if (panel_) {
        panel_->ShowCurrentStage();
        panel_->ShowInputOutputState();
        panel_->UpdateStateLights();
        panel_->ShowDeviceStatus();
    }
    // The error registers are compared only when a reply brought them: until
    // then the image may still hold the values of an earlier session, which
    // must not turn into alarm lines after the trackers were reset.
    if (errorsFresh) TrackErrors();
}

void TFerrantSlot::ReadBlock(TDeviceRegisterMap& map, bool answered) {
    const uint16_t block = map.currentBlock;
    if (block >= kFerrantBlockCount) return;
    // The main window's values appear once the whole measurement block has
    // arrived in this run: a part of it, or an image of an earlier run, is
    // never shown as the device's values.
    if (block == kFerrantMeasure && summary_ && BlockArrived(map, kFerrantMeasure)) summary_->ShowChrgNetMeasurements();
    if (panel_) panel_->ShowTable(block, false, map);
    switch (block) {
    case kFerrantMeasure: {
        const bool confirmed = TrackCommandEcho(map);
        // A point and a log line only from a reply that brought values, and
        // only once the whole block has arrived in this run (since the port
        // opened and since the charger came back after its time-outs):
        // before that the image is empty or holds older values; after a
        // time-out it holds what was recorded then.
        const bool measured = ReadBroughtValues(map, answered) && !(data_.flags & kDataUnavailable) &&
                              BlockArrived(map, kFerrantMeasure);
        if (measured) {
            recorder_.AddChartPoints();
            recorder_.LogMeasurement();
        }
        if (panel_) {
            if (confirmed) panel_->ShowCommandConfirmation();
            panel_->ShowCalibrationState();
            panel_->ShowCalibration();
            panel_->ShowErrorSummary();
            panel_->ShowMeasurements();
            if (measured) panel_->AddChartPoints();
            panel_->ShowChargeLevels();
        }
        break;
    }
    case kFerrantControl:
        if (panel_) panel_->ShowCalibration();
        break;
    case kFerrantParams:
        if (panel_) panel_->ShowCapabilities();
        break;
    default:
        break;
    }
}

bool TFerrantSlot::TrackCommandEcho(TDeviceRegisterMap& map) {
    // Only an echo that arrived with a reply counts: after a time-out the
    // image holds what an earlier reply brought.
    if (data_.flags & kDataUnavailable) return false;
    uint16_t& last = data_.panelState ? data_.panelState->lastCommandEcho : lastEcho_;
    auto& m = data_.readMeasure;
    const uint16_t echo = m[ferrant::kCommandEcho];
    bool confirmed = false;
    if (echo != last && echo != 0) {
        m[ferrant::kCommandEcho] = FerrantClampCommandEcho(echo);
        m[ferrant::kCommandStatus] = FerrantClampCommandStatus(m[ferrant::kCommandStatus]);
        // The command registers go back to zero on the next pass; the
        // dispatcher holds the map meanwhile. A newer command the user gave
        // before this echo came is still waiting to be sent: it replaces the
        // old one in the device anyway, and clearing now would overwrite it.
        const bool newerCommand = !map.blocks.empty() && WriteOutstanding(map.blocks[0], ferrant::kCommandCode);
        if (!newerCommand) FerrantQueueCommand(map, data_, kFerrantCmdNone, 0);
        confirmed = true;
    }
    last = m[ferrant::kCommandEcho];
    return confirmed;
}

void TFerrantSlot::TrackErrors() {
    const auto& image = data_.readMeasure;
    if (FerrantErrChanged(tracker_, image) && panel_) panel_->AppendErrorStartLine(tracker_.err);
    if (FerrantErrCloseChrgChanged(tracker_, image) && panel_) panel_->AppendErrorCloseLine(tracker_.errCloseChrg);
    if (FerrantErrBigChanged(tracker_, image) && panel_) panel_->AppendErrorBigLine(tracker_.errBig);
    if (FerrantErrSmallChanged(tracker_, image) && panel_) panel_->AppendErrorSmallLine(tracker_.errSmall);
}

void TFerrantSlot::WriteDone(TDeviceRegisterMap& map, bool answered) {
    const uint16_t block = map.currentBlock;
    if (block < 16) map.writeAwaiting &= uint16_t(~(1u << block));
    if (panel_ && block < kFerrantBlockCount) panel_->ShowTable(block, true, map);
    switch (block) {
    case kFerrantIdentity:
        // Only a reply can carry an exception: a time-out shows nothing.
        if (panel_ && answered && map.exchange.exceptionCode != 0) panel_->ShowCommandDataError();
        break;
    case kFerrantSettings: {
        uint16_t count = 0;
        const uint16_t code = FerrantCheckWrite(map, block, count);
        if (ProgressStep(services_, map.blocks[block], QStringLiteral("Сохранение настроек"), code, count) &&
            services_.progress)
            services_.progress->Finish();
        break;
    }
    case kFerrantControl:
        if (panel_) panel_->ShowCalibrationWritten();
        break;
    case kFerrantLink: {
        uint16_t count = 0;
        const uint16_t code = FerrantCheckWrite(map, block, count);
        const bool complete =
            ProgressStep(services_, map.blocks[block], QStringLiteral("Сохранение настроек RS-485"), code, count);
        if (complete) {
            Rs485Acknowledged(services_, slot_, data_.writtenLink.data(), map_);
        } else if (code == 4 && services_.stopWaitReply) {
            // The device refused the new settings: it still answers at the old
            // ones, so the wait for its acknowledgement (and its question
            // whether to take them over all the same) ends here.
            services_.stopWaitReply();
        }
        break;
    }
    default:
        break;
    }
}

void TFerrantSlot::AfterTransmit(TDeviceRegisterMap& map) {
    FerrantDecodeWritten(map, data_);
    if (map.currentBlock == kFerrantLink) {
        map.writeAwaiting |= uint16_t(1u << kFerrantLink);
        if (services_.armWaitReply) services_.armWaitReply(slot_);
    }
}

void TFerrantSlot::PortOpened() {
    // The charger shows no link until it has answered.
    FerrantSetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
    if (summary_) summary_->SetChrgNetUnavailable();
    if (panel_) panel_->SetDeviceUnavailable();
}

void TFerrantSlot::PortClosed() {
    // The log ends whether or not a panel shows the charger.
    recorder_.StopLogging();
    if (panel_) panel_->StopLogging();
    // A closed port carries no link: nothing of the charger is live any more.
    FerrantSetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
    if (summary_) summary_->ShowChrgNetPortClosed();
    if (panel_) panel_->ShowPortClosed();
}

}  // namespace kelvora
