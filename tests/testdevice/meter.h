// A device that exists only for the tests: a small line meter, built from a
// folder of its own and a row the way every device of the program is, with
// its simulated twin. It proves that the parts which walk the device rows
// take a device more without another edit: the tests hand them the
// program's rows and this one (kRowsWithMeter).
//
// The meter has two blocks: its measurements (four words, read every cycle)
// and its settings (three words, read every cycle too, written, exchanged
// as a whole).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "devicerows/devicerows.h"
#include "devsim/profiles.h"
#include "devsim/simdevice.h"
#include "link/deviceprofile.h"
#include "link/registercodec.h"
#include "link/registermap.h"

namespace kelvora::test {

// A kind of its own among the maps.
constexpr TDeviceKind kMeterKind = TDeviceKind(7);

constexpr uint16_t kMeterMeasures = 0;   // block: measurements
constexpr uint16_t kMeterSettings = 1;   // block: settings

inline constexpr TRegisterBlockDef kMeterBlocks[] = {
    {kBlockRead, kBlockCyclic, 0x0100, 4, 4, 0},
    {kBlockReadWrite, kBlockCyclic, 0x0200, 3, 3, 3},
};
inline constexpr TExchangeBlock kMeterExchange[] = {{kMeterSettings, false, false}};

// The meter's row sits in the slot after the program's last one.
inline constexpr TDeviceProfile kMeterProfile{
    .slot = kSlotCount,
    .kind = kMeterKind,
    .defaultAddress = 77,
    .identifier = "METER",
    .displayName = "Счётчик",
    .section = "METER_Settings",
    .bootLoader = false,
    .loaderListed = false,
    .logChannels = 0,
    .settingsCaption = "Счётчик",
    .settingsCheck = "chbMeter",
    .settingsEdit = "eMeterRs485Addr",
    .settingsUpDown = "udMeterRs485Addr",
    .settingsShown = false,
    .panelForm = nullptr,
    .panelCaption = nullptr,
    .toolButton = nullptr,
    .toolCaption = nullptr,
    .toolSign = nullptr,
    .toolColor = 0,
    .toolShown = TToolShown::None,
    .unit = {},   // the map follows from the row: its kind and its blocks
    .blocks = kMeterBlocks,
    .exchange = kMeterExchange,
};

struct TMeterData {
    uint8_t flags = kDataUnavailable;
    std::array<uint16_t, 4> measures{};
    std::array<uint16_t, 3> settings{};         // as last read
    std::array<uint16_t, 3> settingsWritten{};  // as last sent
    std::array<uint16_t, 3> settingsEdit{};     // as the panel edits them
};

// The slot handler: a read of the measurements or settings copies them into
// the data record; the link state follows the map's.
class TMeterSlot : public TSlotHandler {
public:
    explicit TMeterSlot(TMeterData& data) : data_(data) {}
    void ReadDone(TDeviceRegisterMap& map, bool answered) override {
        data_.flags = (map.exchange.flags & kExchNoLink) ? kDataUnavailable : 0;
        if (!ReadBroughtValues(map, answered)) return;
        const std::vector<uint16_t>& values = map.blocks[map.currentBlock].valuesRead;
        if (map.currentBlock == kMeterMeasures) std::copy_n(values.begin(), 4, data_.measures.begin());
        if (map.currentBlock == kMeterSettings) std::copy_n(values.begin(), 3, data_.settings.begin());
    }
    void WriteDone(TDeviceRegisterMap& map, bool /*answered*/) override {
        data_.flags = (map.exchange.flags & kExchNoLink) ? kDataUnavailable : 0;
    }

private:
    TMeterData& data_;
};

struct TMeterRecords {
    static constexpr const TDeviceProfile& kProfile = kMeterProfile;
    static constexpr TDeviceSteps kSteps{.images = true, .encode = true};

    TMeterRecords(TRegisterMapRef& /*map*/, TDispatchServices& /*services*/) : slot(data) {}

    TMeterData data;
    struct {
    } panel;   // the meter keeps no panel state
    TMeterSlot slot;

    void Bind() { data.flags = kDataUnavailable; }
    TBlockImages ImagesOf(uint16_t block) {
        if (block != kMeterSettings) return {};
        return {data.settings, data.settingsEdit, {}, data.settingsWritten};
    }
    // The settings block is sent as edited.
    void Encode(TDeviceRegisterMap& map) {
        if (map.encodeBlock != kMeterSettings) return;
        std::vector<uint16_t>& out = map.blocks[kMeterSettings].valuesToWrite;
        std::copy(data.settingsEdit.begin(), data.settingsEdit.end(), out.begin());
        data.settingsWritten = data.settingsEdit;
    }
};

using TMeterBundle = TDeviceBundleOf<TMeterRecords>;

// Its simulated twin: the two blocks, with measurements 230, 50, 1234, 7
// and settings 77, 4, 1.
inline std::shared_ptr<devsim::SimDevice> MakeMeterTwin(uint8_t address) {
    auto device = std::make_shared<devsim::SimDevice>(address);
    device->AddBlocks(kMeterBlocks, std::size(kMeterBlocks));
    device->SetRegisters(0x0100, {230, 50, 1234, 7});
    device->SetRegisters(0x0200, {77, 4, 1});
    return device;
}

// The twin's kind on the simulated line ("test-meter"), which the meter's
// row names: a kind of the line wherever the meter is known, as a twin in a
// device's folder is devsim's own.
inline const bool kMeterTwinAdded = devsim::RegisterProfile("test-meter", MakeMeterTwin);

// The program's rows and the meter's, row i for slot i.
template <size_t... I>
constexpr std::array<TDeviceRow, sizeof...(I) + 1> RowsAnd(const TDeviceRow& extra, std::index_sequence<I...>) {
    return {{kDeviceRows[I]..., extra}};
}
inline constexpr std::array<TDeviceRow, kSlotCount + 1> kRowsWithMeter =
    RowsAnd(DeviceRowOf<TMeterBundle>("test-meter"), std::make_index_sequence<kSlotCount>());
static_assert(RowsInSlotOrder(kRowsWithMeter), "the meter's row follows the program's");
static_assert(RowAddressesDiffer(kRowsWithMeter), "the meter's address is none of the program's");
static_assert(RowKindsDiffer(kRowsWithMeter), "the meter's kind is none of the program's");

}  // namespace kelvora::test
