#include "devices/inverter/vk5170.h"

#include <algorithm>

#include "link/loaderreply.h"
#include "link/registercodec.h"

namespace kelvora {

const TRegisterBlockDef kVk5170Blocks[kVk5170BlockCount] = {
    // kind             flags         first   count perRead perWrite
    {kBlockReadWrite, kBlockCyclic, 0x0000, 13, 13, 5},   // Info: commands go in chunks of five
    {kBlockRead,      kBlockCyclic, 0x0700, 26, 26, 26},  // Measure
    {kBlockReadWrite, kBlockCyclic, 0x3600, 64, 64, 1},   // Config: one register per write
    {kBlockRead,      kBlockCyclic, 0x3700, 64, 64, 64},  // ConfigMin
    {kBlockRead,      kBlockCyclic, 0x3800, 64, 64, 64},  // ConfigMax
    {kBlockReadWrite, kBlockCyclic, 0x2000, 3, 3, 1},     // Link
    {kBlockRead,      kBlockCyclic, 0x0780, 18, 18, 1},   // Inner
    {kBlockReadWrite, kBlockCyclic, 0x3680, 32, 32, 1},   // Hidden
};

namespace {

// Transfer codes of the inverter: 16-bit words as they are (4 unsigned, 6
// signed), 32-bit values as a pair 3 + 9 with the low half in the register
// of the lower address.
constexpr TRegisterDescriptor U16(uint16_t reg, uint16_t i, uint16_t dec = 0) { return {reg, i, 4, kTypeU16, dec}; }
constexpr TRegisterDescriptor S16(uint16_t reg, uint16_t i, uint16_t dec = 0) { return {reg, i, 6, kTypeS16, dec}; }
constexpr TRegisterDescriptor Half(uint16_t reg, uint16_t i) { return {reg, i, 3, kTypePairFirst, 0}; }
constexpr TRegisterDescriptor U32(uint16_t reg, uint16_t i) { return {reg, i, 9, kTypeU32, 0}; }

constexpr TRegisterDescriptor kInfoRows[kVk5170InfoCount] = {
    U16(0x0000, 0),  U16(0x0001, 1),  U16(0x0002, 2),  Half(0x0003, 3), U32(0x0004, 4),
    Half(0x0005, 5), U32(0x0006, 6),  U16(0x0007, 7),  Half(0x0008, 8), U32(0x0009, 9),
    U16(0x000A, 10), Half(0x000B, 11), U32(0x000C, 12),
};

constexpr TRegisterDescriptor kMeasureRows[kVk5170MeasureCount] = {
    U16(0x0700, 0, 2),  S16(0x0701, 1, 2),  U16(0x0702, 2, 2),  U16(0x0703, 3, 0),
    U16(0x0704, 4, 2),  S16(0x0705, 5, 2),  U16(0x0706, 6, 2),  U16(0x0707, 7, 0),
    U16(0x0708, 8, 2),  S16(0x0709, 9, 2),  U16(0x070A, 10, 2), U16(0x070B, 11, 0),
    S16(0x070C, 12, 1), S16(0x070D, 13, 1), U16(0x070E, 14, 2), S16(0x070F, 15, 2),
    U16(0x0710, 16, 0), U16(0x0711, 17, 0), U16(0x0712, 18, 0), U16(0x0713, 19, 0),
    U16(0x0714, 20, 0), U16(0x0715, 21, 0), U16(0x0716, 22, 2), U16(0x0717, 23, 2),
    U16(0x0718, 24, 0), U16(0x0719, 25, 0),
};

// Settings words: signed or not, and decimals. The minima and maxima blocks
// use the same rows at their own addresses.
struct TSettingKind {
    bool isSigned;
    uint8_t decimals;
};
constexpr TSettingKind kSettingKinds[kVk5170ConfigCount] = {
    {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 2},  // 0-7
    {false, 2}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 2}, {false, 2}, {false, 2},  // 8-15
    {false, 2}, {false, 2}, {false, 0}, {false, 0}, {false, 2}, {false, 2}, {false, 0}, {false, 2},  // 16-23
    {false, 2}, {false, 0}, {false, 0}, {false, 2}, {false, 2}, {false, 2}, {false, 1}, {false, 2},  // 24-31
    {false, 2}, {false, 2}, {false, 1}, {false, 0}, {true, 0},  {false, 2}, {false, 2}, {false, 2},  // 32-39
    {false, 0}, {false, 2}, {false, 2}, {false, 2}, {false, 0}, {true, 0},  {true, 0},  {true, 0},   // 40-47
    {true, 0},  {true, 0},  {true, 0},  {false, 0}, {false, 2}, {false, 0}, {false, 0}, {false, 0},  // 48-55
    {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0},  // 56-63
};

constexpr std::array<TRegisterDescriptor, kVk5170ConfigCount> SettingRows(uint16_t first) {
    std::array<TRegisterDescriptor, kVk5170ConfigCount> rows{};
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i) {
        const uint16_t reg = uint16_t(first + i);
        rows[i] = kSettingKinds[i].isSigned ? S16(reg, i, kSettingKinds[i].decimals)
                                            : U16(reg, i, kSettingKinds[i].decimals);
    }
    return rows;
}

constexpr auto kConfigRows = SettingRows(0x3600);
constexpr auto kConfigMinRows = SettingRows(0x3700);
constexpr auto kConfigMaxRows = SettingRows(0x3800);

constexpr TRegisterDescriptor kLinkRows[kVk5170LinkCount] = {
    U16(0x2000, 0), U16(0x2001, 1), U16(0x2002, 2),
};

constexpr TRegisterDescriptor kInnerRows[kVk5170InnerCount] = {
    U16(0x0780, 0),     U16(0x0781, 1),     U16(0x0782, 2),     U16(0x0783, 3, 2),
    U16(0x0784, 4, 2),  U16(0x0785, 5),     U16(0x0786, 6),     U16(0x0787, 7),
    U16(0x0788, 8),     U16(0x0789, 9),     U16(0x078A, 10),    U16(0x078B, 11),
    U16(0x078C, 12),
    // Charge_Manage_Status is a signed word carried with the unsigned code.
    {0x078D, 13, 4, kTypeS16, 0},
    U16(0x078E, 14),    U16(0x078F, 15),    S16(0x0790, 16, 1), U16(0x0791, 17),
};

constexpr TRegisterDescriptor kHiddenRows[kVk5170HiddenCount] = {
    U16(0x3680, 0, 2),  U16(0x3681, 1, 2),  U16(0x3682, 2),     U16(0x3683, 3, 2),
    U16(0x3684, 4, 2),  U16(0x3685, 5),     S16(0x3686, 6),     S16(0x3687, 7),
    U16(0x3688, 8),     S16(0x3689, 9),     S16(0x368A, 10),    U16(0x368B, 11),
    U16(0x368C, 12, 2), U16(0x368D, 13, 2), U16(0x368E, 14),    U16(0x368F, 15),
    U16(0x3690, 16),    U16(0x3691, 17),    U16(0x3692, 18),    U16(0x3693, 19),
    U16(0x3694, 20),    U16(0x3695, 21),    U16(0x3696, 22),    S16(0x3697, 23, 3),
    U16(0x3698, 24),    U16(0x3699, 25),    U16(0x369A, 26),    U16(0x369B, 27, 2),
    U16(0x369C, 28, 2), S16(0x369D, 29),    S16(0x369E, 30),    U16(0x369F, 31),
};

// Boot-loader replies.
constexpr TRegisterDescriptor kDescriptorReplyRows[kVk5170DescriptorReplyCount] = {
    U16(0, 0), U16(1, 1), U16(2, 2), U16(3, 3), U16(4, 4), U16(5, 5), U16(6, 6), U16(7, 7),
};

constexpr TRegisterDescriptor kCpuInfoReplyRows[kVk5170CpuInfoReplyCount] = {
    U16(0, 0), U16(1, 1), Half(2, 2), U32(3, 3), Half(4, 4), U32(5, 5),
    U16(6, 6), U16(7, 7), U16(8, 8),  U16(9, 9), U16(10, 10),
};

constexpr TRegisterDescriptor kProgramInfoReplyRows[kVk5170ProgramInfoReplyCount] = {
    Half(0x1098, 0),  U32(0x1099, 1),  Half(0x109A, 2),  U32(0x109B, 3),
    Half(0x109C, 4),  U32(0x109D, 5),  Half(0x109E, 6),  U32(0x109F, 7),
    U16(0x10A0, 8),   U16(0x10A1, 9),  U16(0x10A2, 10),  U16(0x10A3, 11),
    U16(0x10A4, 12),  U16(0x10A5, 13), U16(0x10A6, 14),  U16(0x10A7, 15),
    U16(0x10A8, 16),  U16(0x10A9, 17),
};

TDataAvailability Availability(TVk5170Data& data) {
    return {&data.flags, data.panel ? &data.panel->linkChanged : nullptr};
}

}  // namespace

const std::span<const TRegisterDescriptor> Vk5170RegisterDescriptors[kVk5170DescriptorTables] = {
    kInfoRows, kMeasureRows, kConfigRows, kConfigMinRows, kConfigMaxRows, kLinkRows, kInnerRows,
    kHiddenRows, kDescriptorReplyRows, kCpuInfoReplyRows, kProgramInfoReplyRows,
};

const TVk5170ReleCaseLimit Vk5170ReleCaseLimits[3] = {
    {3, 2400, 1200, 3000},     // battery voltage
    {4, 22000, 10000, 31000},  // input mains voltage
    {5, 22000, 10000, 31000},  // output mains voltage
};

const int16_t Vk5170ReleCriterionRows[kVk5170ReleCaseCount][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0},
};

const uint16_t Vk5170DefaultSettings[kVk5170ConfigCount] = {
    519,   14,    53216, 1,     65535, 255,   0,     22000,   // 0-7
    5000,  5,     10,    15,    200,   500,   19500, 20500,   // 8-15
    25000, 23500, 20,    5,     4700,  5300,  2,     2000,    // 16-23
    400,   3,     3,     2660,  2800,  300,   20,    2980,    // 24-31
    800,   100,   10,    30,    24,    2100,  2000,  2300,    // 32-39
    5,     5,     3000,  2950,  5,     0,     20,    uint16_t(-30),   // 40-47
    uint16_t(-25), 50, 45, 10,  2440,  30,    1,     0,       // 48-55
    0,     0,     0,     0,     0,     0,     0,     0,       // 56-63
};

bool Vk5170Create(TRegisterMapRef& slot, uint8_t address) {
    return RegisterMapCreate(slot, kKindInverter, address, kVk5170Blocks, kVk5170BlockCount, true);
}

bool Vk5170SetAddress(TRegisterMapRef& slot, uint8_t address) { return RegisterMapSetAddress(slot, address); }

bool Vk5170Destroy(TRegisterMapRef& slot) {
    RegisterMapDestroy(slot);
    return true;
}

bool Vk5170SetEnabled(TDeviceRegisterMap* map, bool enabled) {
    RegisterMapSetEnabled(map, enabled);
    return true;
}

bool Vk5170SuspendPolling(TDeviceRegisterMap* map) { return RegisterMapSuspendPolling(map); }

bool Vk5170ResumePolling(TDeviceRegisterMap* map) { return RegisterMapResumePolling(map); }

bool Vk5170BindData(TVk5170Data& data, TDcacBoxPanelState* panel) {
    data.panel = panel;
    data.flags = 0;
    return true;
}

void Vk5170SetUnavailable(TVk5170Data& data) { data.flags |= kDataUnavailable; }

bool Vk5170Unavailable(const TVk5170Data& data) { return data.flags & kDataUnavailable; }

std::span<uint16_t> Vk5170ReadImage(TVk5170Data& data, uint16_t block) {
    switch (block) {
    case kVk5170Info: return data.info;
    case kVk5170Measure: return data.measure;
    case kVk5170Config: return data.config;
    case kVk5170ConfigMin: return data.configMin;
    case kVk5170ConfigMax: return data.configMax;
    case kVk5170Link: return data.link;
    case kVk5170Inner: return data.inner;
    case kVk5170Hidden: return data.hidden;
    default: return {};
    }
}

std::span<uint16_t> Vk5170WrittenEcho(TVk5170Data& data, uint16_t block) {
    switch (block) {
    case kVk5170Info: return data.infoWritten;
    case kVk5170Config: return data.configWritten;
    case kVk5170Link: return data.linkWritten;
    case kVk5170Hidden: return data.hiddenWritten;
    default: return {};
    }
}

void Vk5170DecodeRead(TDeviceRegisterMap& map, TVk5170Data& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    if (block < kVk5170BlockCount && block < map.blocks.size()) {
        const std::span<uint16_t> image = Vk5170ReadImage(data, block);
        // The map's block must match the table it was built from.
        if (map.blocks[block].count != image.size()) return;
        DecodeReceivedRegisters(map, Vk5170RegisterDescriptors[block].data(), image.data());
        return;
    }
    if (block != kBootLoaderBlock || !map.bootLoader) return;
    const TBootLoaderSession& session = *map.bootLoader;
    switch (session.currentStep) {
    case 1: DecodeLoaderReply(session.descriptorReply, kDescriptorReplyRows, data.bootDescriptor); break;
    case 2: DecodeLoaderReply(session.cpuInfoReply, kCpuInfoReplyRows, data.bootCpuInfo); break;
    default: break;
    }
}

void Vk5170DecodeWritten(TDeviceRegisterMap& map, TVk5170Data& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    if (block >= kVk5170BlockCount || block >= map.blocks.size()) return;
    const std::span<uint16_t> echo = Vk5170WrittenEcho(data, block);
    if (echo.empty() || map.blocks[block].count != echo.size()) return;
    DecodeWrittenRegisters(map.blocks[block], Vk5170RegisterDescriptors[block].data(), echo.data());
}

void Vk5170EncodeWrite(TDeviceRegisterMap& map, TVk5170Data& data) {
    const uint16_t block = map.encodeBlock;
    const uint16_t* source = nullptr;
    size_t count = 0;
    switch (block) {
    case kVk5170Info: source = data.commandEdit.data(); count = data.commandEdit.size(); break;
    case kVk5170Config:
        if (map.encodeSource == 1) {
            source = data.configFile.data();
            count = data.configFile.size();
        } else {
            source = data.configEdit.data();
            count = data.configEdit.size();
        }
        break;
    case kVk5170Link: source = data.linkEdit.data(); count = data.linkEdit.size(); break;
    case kVk5170Hidden: source = data.hiddenEdit.data(); count = data.hiddenEdit.size(); break;
    default: return;   // read-only blocks are never encoded
    }
    if (block >= map.blocks.size() || map.blocks[block].count != count) return;
    EncodeBlockRegisters(map.blocks[block], Vk5170RegisterDescriptors[block].data(), source);
}

int Vk5170MarkCommand(const std::array<uint16_t, kVk5170InfoCount>& /*commandImage*/,
                      std::vector<uint8_t>& bitmap) {
    // Registers 10, 11 and 12: bits 2, 3 and 4 of byte 1.
    if (bitmap.size() >= 2) bitmap[1] |= 0x1C;
    return 1;
}

uint16_t Vk5170CheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

bool Vk5170GiveCommand(TDeviceRegisterMap* map, TVk5170Data& data, uint16_t code, uint32_t parameter) {
    if (!map || map->blocks.size() <= kVk5170Info || Vk5170Unavailable(data)) return false;
    data.commandEdit[kVk5170RegCommand] = code;
    SetRegisterValue(parameter, kInfoRows[kVk5170RegCommandParam], data.commandEdit.data(),
                     data.commandEdit.size(), kVk5170RegCommandParam);
    TRegisterBlock& block = map->blocks[kVk5170Info];
    Vk5170MarkCommand(data.commandEdit, block.requested);
    map->encodeBlock = kVk5170Info;
    map->encodeSource = 0;
    BitmapOr(block.toWrite.data(), block.requested.data(), block.bitmapBytes);
    BitmapClear(block.requested.data(), block.bitmapBytes);
    Vk5170EncodeWrite(*map, data);
    SetBlockWritePending(block);
    return true;
}

int Vk5170LoadDefaultSettings(std::span<uint16_t, kVk5170ConfigCount> image) {
    std::copy(std::begin(Vk5170DefaultSettings), std::end(Vk5170DefaultSettings), image.begin());
    return 1;
}

int Vk5170SetReleCase(std::span<uint16_t, kVk5170ConfigCount> image, unsigned output, uint16_t controlCase) {
    if (output > 1) return 0;
    const uint16_t first = output == 0 ? kVk5170WordRele1Case : kVk5170WordRele2Case;
    image[first] = controlCase;
    image[first + 1] = 1;   // direct logic
    if (controlCase <= 2) {
        image[first + 2] = 0;
    } else {
        for (const TVk5170ReleCaseLimit& limit : Vk5170ReleCaseLimits)
            if (limit.controlCase == controlCase) image[first + 2] = uint16_t(limit.defaultValue);
    }
    return 1;
}

bool Vk5170GetReleCriterion(const int16_t*& row, uint16_t controlCase) {
    row = Vk5170ReleCriterionRows[controlCase < kVk5170ReleCaseCount ? controlCase : 0];
    return true;
}

}  // namespace kelvora
