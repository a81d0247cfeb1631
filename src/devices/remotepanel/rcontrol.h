// The remote control panel "ЛК-5" on the bus side (device slot 4).
//
// The program monitors nothing of the remote panel: its register map has no
// register blocks and serves only to reach the panel's boot loader from the
// firmware loader. The map carries a boot-loader session; the reply
// dispatcher decodes the session's descriptor and CPU-information replies
// into the data record after every boot-loader step of slot 4.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "link/dispatch.h"
#include "link/registermap.h"

namespace kelvora {

// The remote panel's fixed slot of the device table, its profile row's slot
// (the place of its lines in Settings.ini: never renumbered).
constexpr uint16_t kSlotRemotePanel = 4;
// The remote panel's kind as its map carries it.
constexpr TDeviceKind kKindRemotePanel = TDeviceKind(1);


// Words of the boot-loader reply images.
constexpr uint16_t kBootDescriptorWords = 8;
constexpr uint16_t kBootCpuInfoWords = 11;
constexpr uint16_t kBootProgramInfoWords = 18;

// Boot-loader steps whose replies the remote panel's decoder converts.
constexpr uint8_t kBootStepDescriptor = 1;
constexpr uint8_t kBootStepCpuInfo = 2;

// The remote panel's data record: the boot-loader reply images (descriptor:
// Version, SkillEnc, Encription, five reserves; CPU information: IDreg0,
// IDreg1, IDreg2 (32-bit, words 2-3), IDreg3 (32-bit, words 4-5), Revision,
// DeviceID, FlashSize, FlashFree, AppIntegrityFalse; program information:
// four 32-bit values, then ten 16-bit ones). A 32-bit value is one host-order
// integer over its two words, as the register codec stores it.
struct TRcontrolData {
    std::array<uint16_t, kBootDescriptorWords> descriptor{};
    std::array<uint16_t, kBootCpuInfoWords> cpuInfo{};
    std::array<uint16_t, kBootProgramInfoWords> programInfo{};
    uint8_t linkChanged = 0;   // 1 when the availability bit flipped at the last decode
    uint8_t spare = 0;
    uint8_t flags = 0;         // bit 0 (kDataUnavailable): device unavailable
};

bool RcontrolSetEnabled(TDeviceRegisterMap* map, bool enabled);
// Clears linkChanged, spare and flags.
bool RcontrolBindData(TRcontrolData& data);
void RcontrolSetUnavailable(TRcontrolData& data);
// Availability, then (current block 15 only) the session's reply of the
// current step into its image: step 1 the descriptor, step 2 the CPU
// information. Other steps convert nothing.
void RcontrolDecodeRead(TDeviceRegisterMap& map, TRcontrolData& data);
// The map has no blocks: false, nothing changes (pending steps stay).
bool RcontrolSuspendPolling(TDeviceRegisterMap* map);
bool RcontrolResumePolling(TDeviceRegisterMap* map);

// Slot 4 of the reply dispatcher. Reads and writes never happen (no blocks);
// after every boot-loader step, answered or timed out: RcontrolDecodeRead,
// then the step handling, which the firmware loader installs.
class TRcontrolSlot : public TSlotHandler {
public:
    // The boot-loader step handling after the decode: the step's status
    // checks, the next step or a retry, and after the close step
    // RcontrolResumePolling.
    using TStepHandling = std::function<void(TDeviceRegisterMap& map, TRcontrolData& data, bool answered)>;

    TRcontrolSlot(TRegisterMapRef& map, TRcontrolData& data, TDispatchServices& services,
                  uint16_t slot = kSlotRemotePanel)
        : map_(map), data_(data), services_(services), slot_(slot) {}

    void SetStepHandling(TStepHandling handling) { stepHandling_ = std::move(handling); }
    TRegisterMapRef& MapSlot() const { return map_; }
    TDispatchServices& Services() const { return services_; }
    uint16_t Slot() const { return slot_; }

    void BootLoaderStepDone(TDeviceRegisterMap& map, bool answered) override;
    // The panel counts as without link until its boot loader answers.
    void PortOpened() override;

private:
    TRegisterMapRef& map_;
    TRcontrolData& data_;
    TDispatchServices& services_;
    uint16_t slot_;
    TStepHandling stepHandling_;
};

}  // namespace kelvora
