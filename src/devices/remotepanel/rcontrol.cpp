#include "devices/remotepanel/rcontrol.h"

#include "link/loaderreply.h"

namespace kelvora {

namespace {

constexpr TRegisterDescriptor U16(uint16_t i) { return {i, i, 4, kTypeU16, 0}; }
constexpr TRegisterDescriptor PairFirst(uint16_t i) { return {i, i, 3, kTypePairFirst, 0}; }
constexpr TRegisterDescriptor PairSecond(uint16_t i) { return {i, i, 9, kTypeU32, 0}; }

}  // namespace

// Descriptor: eight 16-bit words.
const TRegisterDescriptor RcontrolLoaderDescriptorRows[kBootDescriptorWords] = {
    U16(0), U16(1), U16(2), U16(3), U16(4), U16(5), U16(6), U16(7),
};
// CPU information: IDreg0, IDreg1, IDreg2 and IDreg3 as 32-bit pairs (the
// lower register the low half), then five 16-bit words.
const TRegisterDescriptor RcontrolLoaderCpuInfoRows[kBootCpuInfoWords] = {
    U16(0), U16(1), PairFirst(2), PairSecond(3), PairFirst(4), PairSecond(5),
    U16(6), U16(7), U16(8), U16(9), U16(10),
};

bool RcontrolCreate(TRegisterMapRef& slot, uint8_t address) {
    return RegisterMapCreate(slot, kKindRemotePanel, address, nullptr, 0, true);
}

bool RcontrolSetAddress(TRegisterMapRef& slot, uint8_t address) { return RegisterMapSetAddress(slot, address); }

bool RcontrolDestroy(TRegisterMapRef& slot) { return RegisterMapDestroy(slot); }

bool RcontrolSetEnabled(TDeviceRegisterMap* map, bool enabled) {
    RegisterMapSetEnabled(map, enabled);
    return true;
}

bool RcontrolBindData(TRcontrolData& data) {
    data.LinkChanged = 0;
    data.Spare = 0;
    data.Flags = 0;
    return true;
}

void RcontrolSetUnavailable(TRcontrolData& data) { data.Flags |= kDataUnavailable; }

void RcontrolDecodeRead(TDeviceRegisterMap& map, TRcontrolData& data) {
    if (!UpdateAvailability(map, {&data.Flags, &data.LinkChanged})) return;
    if (map.currentBlock != kBootLoaderBlock || !map.bootLoader) return;
    const TBootLoaderSession& session = *map.bootLoader;
    switch (session.currentStep) {
    case kBootStepDescriptor: DecodeLoaderReply(session.descriptorReply, RcontrolLoaderDescriptorRows, data.Descriptor); break;
    case kBootStepCpuInfo: DecodeLoaderReply(session.cpuInfoReply, RcontrolLoaderCpuInfoRows, data.CpuInfo); break;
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
    data_.LinkChanged = 0;
}

}  // namespace kelvora
