#include "devices/cellmonitor/bmsslot.h"

#include "devices/cellmonitor/bmstexts.h"

namespace kelvora {

namespace {
const QString kSavingSettings = QStringLiteral("Сохранение настроек");
}  // namespace

void TBmsSlot::Decode(TDeviceRegisterMap& map, bool answered) {
    const bool wasUnavailable = data_.flags & kDataUnavailable;
    BmsDecodeRead(map, data_);
    if (answered) heard_ = true;
    StayUnavailableUntilHeard(wasUnavailable);
}

bool TBmsSlot::Measured(const TDeviceRegisterMap& map, bool answered) const {
    if (!ReadBroughtValues(map, answered)) return false;
    for (uint16_t block : {kBmsMeasure, kBmsCellVoltage, kBmsCellTemp, kBmsCellStatus})
        if (!BlockArrived(map, block)) return false;
    return true;
}

void TBmsSlot::StayUnavailableUntilHeard(bool wasUnavailable) {
    // Time-outs and frames sent are no sign of the device: it stays without
    // link until it has answered once since the port opened.
    if (heard_ || !wasUnavailable) return;
    data_.flags |= kDataUnavailable;
    if (data_.panelState) data_.panelState->linkChanged = 0;
}

void TBmsSlot::ReadDone(TDeviceRegisterMap& map, bool answered) {
    Decode(map, answered);
    TKmuView* v = view;
    if (!v) {
        if (map.currentBlock == kBmsMeasure && Measured(map, answered)) Record();
        return;
    }
    v->ShowLinkState();
    v->ColorAmbientTemp();
    v->ColorCellCount();
    v->ColorDesignCapacity();
    v->ColorCellVoltageStats();
    v->ColorCellTempStats();
    v->ColorPackValues();
    v->ColorStateOfCharge();
    switch (map.currentBlock) {
    case kBmsMeasure: ShowMeasurement(map, Measured(map, answered)); break;
    case kBmsCellVoltage:
        v->ShowTable(kBmsCellVoltage, false, map);
        v->ShowCellVoltages();
        break;
    case kBmsCellTemp:
        v->ShowTable(kBmsCellTemp, false, map);
        v->ShowCellTemps();
        break;
    case kBmsCellStatus:
        v->ShowTable(kBmsCellStatus, false, map);
        v->ShowCellStatus();
        break;
    case kBmsMode:
    case kBmsConfig:
    case kBmsProtect:
    case kBmsLink: v->ShowTable(map.currentBlock, false, map); break;
    case kBmsJournal:
        v->ShowTable(kBmsJournal, false, map);
        // After a time-out the exchange still holds the code of an earlier
        // reply: the line must tell that this record was not read.
        JournalRead(map, answered ? map.exchange.exceptionCode : kBmsJournalNoReply);
        break;
    default: break;
    }
}

void TBmsSlot::ShowMeasurement(const TDeviceRegisterMap& map, bool measured) {
    TKmuView* v = view;
    v->ShowTable(kBmsMeasure, false, map);
    if (v->CellCountChanged()) v->RebuildCellSlots();
    v->ShowAmbientTemp();
    v->ShowCellCount();
    v->ShowDesignCapacity();
    v->ShowInputOutputState();
    v->ShowCellVoltageStats();
    v->ShowCellTempStats();
    v->ShowPackValues();
    v->ShowStateOfCharge();
    v->ShowSafetyStatus();
    v->ShowBatteryStatus();
    v->ShowChargeStatus();
    // A point and a log line only from a reply that brought the values: a
    // time-out leaves the last reply's values, which were recorded then.
    if (measured) {
        recorder_.AddChartPoints();
        v->AddChartPoints();
    }
    v->TrackProtectedMode();
    v->ShowProtectedMode();
    if (measured) {
        recorder_.LogMeasurement();
        v->LogMeasurement();
    }
}

void TBmsSlot::Record() {
    recorder_.AddChartPoints();
    recorder_.LogMeasurement();
}

void TBmsSlot::JournalRead(const TDeviceRegisterMap& map, uint8_t exceptionCode) {
    TKmuPanelState* state = data_.panelState;
    // Lines come only for a read the panel started; the record is the one
    // the request asked for, never one past the journal's 768.
    if (!state || !state->journalReading || map.blocks.size() <= kBmsJournal) return;
    const TRegisterBlock& block = map.blocks[kBmsJournal];
    const int64_t offset = int64_t(map.exchange.firstRegister) - block.firstRegister;
    if (!(block.flags & kBlockReadOnce)) state->journalReading = false;
    if (offset < 0 || offset >= kBmsJournalWords) return;
    const auto record = uint16_t(offset / kBmsJournalRecordWords);
    // The records come in their order. A read that starts again at its
    // first record (after a time-out, or when the port was closed and
    // opened) starts the list again, so that no record is listed twice; a
    // record out of that order is left out.
    if (record != state->journalNextRecord) {
        if (record != 0) return;
        state->journalLineCount = 0;
        view->RestartJournalList();
    }
    state->journalNextRecord = uint16_t(record + 1);
    TBmsJournalRecord r;
    BmsJournalRecordAt(data_, record, r);
    QString text;
    BmsFormatJournalRecord(record, exceptionCode, r, text);
    ++state->journalLineCount;
    view->AppendJournalLine(text);
}

void TBmsSlot::WriteDone(TDeviceRegisterMap& map, bool answered) {
    const uint16_t block = map.currentBlock;
    if (block < 16) map.writeAwaiting = uint16_t(map.writeAwaiting & ~(1u << block));
    switch (block) {
    case kBmsMode:
    case kBmsConfig:
    case kBmsProtect:
        if (view) view->ShowTable(block, true, map);
        SettingsWritten(map, block);
        break;
    case kBmsLink:
        if (view) view->ShowTable(block, true, map);
        LinkWritten(map, answered);
        break;
    case kBmsCommand:
        // A command that got no reply is never reported as done.
        if (answered && view) view->ShowCommandConfirmation(map.exchange.exceptionCode);
        break;
    default: break;
    }
}

void TBmsSlot::SettingsWritten(TDeviceRegisterMap& map, uint16_t block) {
    if (block >= map.blocks.size()) return;
    uint16_t count = 0;
    const uint16_t code = BmsCheckWrite(map, block, count);
    if (ProgressStep(services_, map.blocks[block], kSavingSettings, code, count) && services_.progress)
        services_.progress->Finish();
}

void TBmsSlot::LinkWritten(TDeviceRegisterMap& map, bool answered) {
    if (kBmsLink >= map.blocks.size()) return;
    if (answered && map.exchange.exceptionCode != 0) linkRefused_ = true;
    uint16_t count = 0;
    uint16_t code = BmsCheckWrite(map, kBmsLink, count);
    if (linkRefused_) code = 4;
    if (ProgressStep(services_, map.blocks[kBmsLink], kSavingSettings, code, count)) {
        Rs485Acknowledged(services_, slot_, data_.linkWritten.data(), map_);
    } else if (code == 4) {
        // The device answered and refused: nothing is waited for, and the
        // refused settings are never offered for adoption.
        if (services_.stopWaitReply) services_.stopWaitReply();
    }
}

void TBmsSlot::BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) {
    Decode(map, answered);
    if (view) {
        if (PollingSuspended(map))
            view->ShowPollingHeld();
        else
            view->ShowLinkState();
    }
    if (bootLoaderStep && bootLoaderStep(map, answered)) BmsResumePolling(&map);
}

void TBmsSlot::AfterTransmit(TDeviceRegisterMap& map) {
    const bool wasUnavailable = data_.flags & kDataUnavailable;
    BmsDecodeWritten(map, data_);
    StayUnavailableUntilHeard(wasUnavailable);
    if (map.currentBlock != kBmsLink || kBmsLink >= map.blocks.size()) return;
    // A send of the RS-485 block starts with its first register.
    if (map.exchange.firstRegister == map.blocks[kBmsLink].firstRegister) linkRefused_ = false;
    map.writeAwaiting = uint16_t(map.writeAwaiting | (1u << kBmsLink));
    if (services_.armWaitReply) services_.armWaitReply(slot_);
}

void TBmsSlot::PortOpened() {
    // No link until the device answers after the port opened.
    heard_ = false;
    BmsSetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
    if (view) view->SetDeviceUnavailable();
}

void TBmsSlot::PortClosed() {
    // The log ends whether or not a panel shows the device.
    recorder_.StopLogging();
    if (view) view->StopLogging();
    // A closed port carries no link.
    heard_ = false;
    BmsSetUnavailable(data_);
    if (data_.panelState) data_.panelState->linkChanged = 0;
    if (view) view->ShowPortClosed();
}

}  // namespace kelvora
