/*
 * Keeps the link state and the decoded boot-loader replies of a panel that has no register blocks.
 * After a boot-loader step the slot decodes first and then runs the installed step handling, which
 * therefore sees the updated record. Opening the port marks the panel unavailable until a later
 * decode finds otherwise.
 */
#include "devices/remotepanel/rcontrol.h"

#include "link/loaderreply.h"

namespace kelvora {

bool RcontrolSetEnabled(TDeviceRegisterMap* map, bool enabled) {
    RegisterMapSetEnabled(map, enabled);
    return true;
}

// The reply images keep their contents; only the state bytes are reset.
bool RcontrolBindData(TRcontrolData& data) {
    data.linkChanged = 0;
    data.spare = 0;
    data.flags = 0;
    return true;
}

void RcontrolSetUnavailable(TRcontrolData& data) { data.flags |= kDataUnavailable; }

void RcontrolDecodeRead(TDeviceRegisterMap& map, TRcontrolData& data) {
    // A false result ends the decode here, so images from earlier replies stay as they were.
    if (!UpdateAvailability(map, {&data.flags, &data.linkChanged})) return;
    if (map.currentBlock != kBootLoaderBlock || !map.bootLoader) return;
    const TBootLoaderSession& session = *map.bootLoader;
    switch (session.currentStep) {
    case kBootStepDescriptor: DecodeLoaderReply(session.descriptorReply, kLoaderDescriptorRows, data.descriptor); break;
    case kBootStepCpuInfo: DecodeLoaderReply(session.cpuInfoReply, kLoaderCpuInfoRows, data.cpuInfo); break;
    default: break;
    }
}

bool RcontrolSuspendPolling(TDeviceRegisterMap* map) {
    // Without blocks there is nothing to suspend; the framework says so.
    return map && !map->blocks.empty() && RegisterMapSuspendPolling(map);
}

bool RcontrolResumePolling(TDeviceRegisterMap* map) {
    return map && !map->blocks.empty() && RegisterMapResumePolling(map);
}

void TRcontrolSlot::BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) {
    RcontrolDecodeRead(map, data_);
    if (stepHandling_) stepHandling_(map, data_, answered);
}

void TRcontrolSlot::PortOpened() {
    // No link until a frame of the panel has ended within a reply wait.
    if (map_) {
        map_->exchange.flags |= kExchNoLink;
        map_->noReplyCount = 4;
    }
    RcontrolSetUnavailable(data_);
    // Cleared so that the mark set by opening the port does not count as a flip.
    data_.linkChanged = 0;
}

}  // namespace kelvora
