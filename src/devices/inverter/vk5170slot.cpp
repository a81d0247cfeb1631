#include "devices/inverter/vk5170slot.h"

#include <algorithm>

#include <QString>

namespace kelvora {

namespace {

const QString kSettingsCaption = QStringLiteral("Сохранение настроек");
const QString kLinkCaption = QStringLiteral("Сохранение настроек RS-485");

// No requested register of the block has been acknowledged yet: the frame
// just sent opens a new send of the block.
bool SendBegins(const TRegisterBlock& block) {
    for (uint16_t k = 0; k < block.bitmapBytes; ++k)
        if (block.requested[k] & block.acknowledged[k]) return false;
    return true;
}

}  // namespace

TVk5170Slot::TVk5170Slot(TRegisterMapRef& map, TVk5170Data& data, TDispatchServices& services, uint16_t slot)
    : map_(map), data_(data), services_(services), slot_(slot), recorder_(data) {}

void TVk5170Slot::ReadDone(TDeviceRegisterMap& map, bool answered) {
    // After a time-out the same path runs: nothing new was received, and the
    // views show the values they had (and the link state).
    Vk5170DecodeRead(map, data_);
    if (summary) {
        summary->ShowDcacBoxLinkState();
        summary->ColorDcacBoxStateText();
        summary->ColorDcacBoxMeasurements();
    }
    if (panel) {
        panel->ShowLinkState();
        panel->ColorSafetyStatus();
        panel->ColorStateTexts();
        panel->ColorMeasurements();
        panel->ColorInnerSafetyStatus();
        panel->ColorInnerSyncFlags();
        panel->ColorDoutStatus();
        panel->ColorInnerDinStatus();
        panel->ColorInnerChargeManageAlert();
        panel->ColorInnerChargeManageStatus();
        panel->ColorInnerWorkingFlags();
    }
    const uint16_t block = map.currentBlock;
    if (block == kVk5170Info && summary) summary->ShowDcacBoxOnOffCaption();
    if (block == kVk5170Measure && summary && BlockArrived(map, kVk5170Measure)) {
        summary->ShowDcacBoxStateText();
        summary->ShowDcacBoxMeasurements();
    }
    if (panel && block < kVk5170BlockCount) panel->ShowTable(block, false, map);
    switch (block) {
    case kVk5170Info:
        if (panel) panel->ShowOnOffCaption();
        break;
    case kVk5170Measure: {
        bool relayChanged = TrackRelayStatus();
        // The first measurement reply after the port opened draws the relay
        // pictures whatever the word is: they still show the last opening.
        if (relayRedraw_ && answered && map.exchange.exceptionCode == 0 && !Vk5170Unavailable(data_)) {
            relayRedraw_ = false;
            relayChanged = true;
        }
        // Only a reply that brought the measurements adds a point and a log
        // line, once the whole block arrived in this run: after a time-out or
        // an exception the image still holds the last reply's values, which
        // were recorded then.
        const bool measured = ReadBroughtValues(map, answered) && !Vk5170Unavailable(data_) &&
                              BlockArrived(map, kVk5170Measure);
        if (measured) {
            recorder_.AddChartPoints();
            recorder_.LogMeasurement();
        }
        if (panel) {
            panel->ShowMeasurements();
            if (measured) panel->AddChartPoints();
            panel->ShowSafetyStatus();
            panel->ShowStateTexts();
            if (relayChanged) panel->ShowRelayStatus();
        }
        break;
    }
    case kVk5170Inner:
        if (panel) panel->ShowInnerPage();
        break;
    default:
        break;
    }
}

void TVk5170Slot::WriteDone(TDeviceRegisterMap& map, bool answered) {
    const uint16_t block = map.currentBlock;
    if (block < 16) map.writeAwaiting &= uint16_t(~(1u << block));
    // The writable blocks show the values written.
    const bool writable =
        block == kVk5170Info || block == kVk5170Config || block == kVk5170Hidden || block == kVk5170Link;
    // A command shows in the "Мастер" column only once the device took it:
    // neither a time-out nor a refusal confirms it; a refusal says so.
    const bool refused = answered && map.exchange.exceptionCode != 0;
    const bool commandShown = block != kVk5170Info || (answered && !refused);
    if (panel && writable && commandShown) panel->ShowTable(block, true, map);
    if (panel && block == kVk5170Info && refused) panel->ShowCommandDataError();
    switch (block) {
    case kVk5170Config:
    case kVk5170Hidden:
        SettingsAcknowledged(map, block, answered);
        break;
    case kVk5170Link:
        LinkAcknowledged(map, answered);
        break;
    default:
        break;
    }
}

void TVk5170Slot::SettingsAcknowledged(TDeviceRegisterMap& map, uint16_t block, bool answered) {
    uint16_t count = 0;
    uint16_t code = Vk5170CheckWrite(map, block, count);
    // A refused register ends the send at once: the window keeps "Ошибка
    // данных" with its close button, and nothing more of the send goes out.
    if (answered && map.exchange.exceptionCode != 0) {
        code = 4;
        StopSend(map);
    }
    if (ProgressStep(services_, map.blocks[block], kSettingsCaption, code, count) && services_.progress)
        services_.progress->Finish();
}

void TVk5170Slot::LinkAcknowledged(TDeviceRegisterMap& map, bool answered) {
    // The block goes out one register a request, and the device takes the new
    // settings only once it has all three: they are adopted once, after the
    // third acknowledgement without an exception. A register that got no
    // answer is sent again; if the device never answers, the question after
    // the 8000 ms wait decides.
    if (!answered) return;
    if (map.exchange.exceptionCode != 0) linkRefused_ = true;
    uint16_t count = 0;
    uint16_t code = Vk5170CheckWrite(map, kVk5170Link, count);
    if (linkRefused_) {
        // The device keeps its old settings: nothing is adopted, nothing
        // waits for an answer, and the rest of the send stays unsent.
        code = 4;
        StopSend(map);
    }
    if (ProgressStep(services_, map.blocks[kVk5170Link], kLinkCaption, code, count))
        Rs485Acknowledged(services_, slot_, data_.linkWritten.data(), map_);
    else if (code == 4 && services_.stopWaitReply)
        services_.stopWaitReply();
}

void TVk5170Slot::StopSend(TDeviceRegisterMap& map) {
    std::lock_guard lock(RegisterMapLock());
    for (uint16_t b : {uint16_t(kVk5170Config), uint16_t(kVk5170Link), uint16_t(kVk5170Hidden)}) {
        if (b >= map.blocks.size()) continue;
        TRegisterBlock& block = map.blocks[b];
        std::fill(block.toWrite.begin(), block.toWrite.end(), uint8_t(0));
        std::fill(block.sending.begin(), block.sending.end(), uint8_t(0));
        block.flags = uint8_t(block.flags & ~kBlockWritePending);
    }
}

void TVk5170Slot::BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) {
    Vk5170DecodeRead(map, data_);
    // A device whose slot the loader holds is not polled: it does not look
    // live, whatever its loader answers.
    const bool held = PollingSuspended(map);
    if (summary) held ? summary->ShowDcacBoxPollingHeld() : summary->ShowDcacBoxLinkState();
    if (panel) held ? panel->ShowPollingHeld() : panel->ShowLinkState();
    if (bootLoaderStep) bootLoaderStep(map, data_, answered);
}

void TVk5170Slot::AfterTransmit(TDeviceRegisterMap& map) {
    Vk5170DecodeWritten(map, data_);
    if (map.currentBlock != kVk5170Link || map.blocks.size() <= kVk5170Link) return;
    if (SendBegins(map.blocks[kVk5170Link])) linkRefused_ = false;
    map.writeAwaiting |= uint16_t(1u << kVk5170Link);
    if (services_.armWaitReply) services_.armWaitReply(slot_);
}

void TVk5170Slot::PortOpened() {
    // Until a frame of the device has arrived it shows no link: time-outs
    // alone never make it available (any frame within the reply wait clears
    // the no-link bit).
    if (map_) map_->exchange.flags |= kExchNoLink;
    Vk5170SetUnavailable(data_);
    if (data_.panel) data_.panel->linkChanged = 0;
    if (summary) summary->SetDcacBoxUnavailable();
    if (panel) panel->SetDeviceUnavailable();
    // The relay word is compared afresh from the first measurement reply.
    if (data_.panel) {
        data_.panel->relayLast = 0;
        data_.panel->relayChanged = 0;
    }
    relayRedraw_ = true;
}

bool TVk5170Slot::TrackRelayStatus() {
    TDcacBoxPanelState* state = data_.panel;
    if (!state) return false;
    const uint16_t relay = data_.measure[kVk5170RelayStatus];
    state->relayChanged = uint16_t(state->relayLast ^ relay);
    state->relayLast = relay;
    return state->relayChanged != 0;
}

void TVk5170Slot::PortClosed() {
    // The log ends whether or not a panel shows the inverter.
    recorder_.StopLogging();
    if (panel) panel->StopLogging();
    // A closed port carries no link: nothing of the inverter is live any more.
    Vk5170SetUnavailable(data_);
    if (data_.panel) data_.panel->linkChanged = 0;
    if (summary) summary->ShowDcacBoxPortClosed();
    if (panel) panel->ShowPortClosed();
}

}  // namespace kelvora
