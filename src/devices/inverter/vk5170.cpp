/*
 * Lays out the inverter's register blocks and moves their words between the register map and the
 * images in the data record. A descriptor table for each block gives the type and decimals of its
 * registers, and Vk5170Images ties the block to its images. Replies are decoded by the map's
 * current block, and writes are encoded from the block and source that the map names. One block
 * number indexes the block table, the descriptor tables and the map's blocks, so these must keep
 * the same order. A command is assembled in its edit image, marked for writing and then encoded.
 */
#include "devices/inverter/vk5170.h"

#include <algorithm>

#include "link/loaderreply.h"
#include "link/registercodec.h"

namespace kelvora {

// count has to equal the length of the block's images, or the decode and encode functions pass the
// block over. With one register per write, sending the whole settings block takes 64 writes.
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

// Rows of the inverter: 16-bit words as they are, 32-bit values as a pair
// with the low half in the register of the lower address.
using namespace rowformat;

// Each number names the lower register of a pair, so 11 describes the 32-bit value in registers 11
// and 12, the last two of the thirteen.
constexpr auto kInfoRows = TDescriptorRows<kVk5170InfoCount>(0x0000).Pair({3, 5, 8, 11}, U32()).rows;

constexpr auto kMeasureRows = DescriptorRows(0x0700, {
    U16(2), S16(2), U16(2),  U16(),
    U16(2), S16(2), U16(2),  U16(),
    U16(2), S16(2), U16(2),  U16(),
    S16(1), S16(1), U16(2),  S16(2),
    U16(),  U16(),  U16(),   U16(),
    U16(),  U16(),  U16(2),  U16(2),
    U16(),  U16(),
});

// Settings words: signed or not, and decimals. The minima and maxima blocks
// use the same rows at their own addresses.
struct TSettingKind {
    bool isSigned;
    uint8_t decimals;
};
// The position is the word number. {false, 2} at word 20 makes 4700 stand for 47.00, and {true, 0}
// at word 48 makes 65511 stand for -25. An entry added in the middle would shift the format of the
// words after it.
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

// Gives the setting kinds the addresses of one block. A limit thus has the sign and decimals of
// the setting it bounds, which lets the panel use raw limit words as the range of a raw setting
// word.
constexpr std::array<TRegisterDescriptor, kVk5170ConfigCount> SettingRows(uint16_t first) {
    TDescriptorRows<kVk5170ConfigCount> r(first);
    for (uint16_t i = 0; i < kVk5170ConfigCount; ++i)
        r.Set(i, kSettingKinds[i].isSigned ? S16(kSettingKinds[i].decimals) : U16(kSettingKinds[i].decimals));
    return r.rows;
}

constexpr auto kConfigRows = SettingRows(0x3600);
constexpr auto kConfigMinRows = SettingRows(0x3700);
constexpr auto kConfigMaxRows = SettingRows(0x3800);

constexpr auto kLinkRows = DescriptorRows(0x2000, {U16(), U16(), U16()});

constexpr auto kInnerRows = DescriptorRows(0x0780, {
    U16(),  U16(),  U16(),  U16(2),
    U16(2), U16(),  U16(),  U16(),
    U16(),  U16(),  U16(),  U16(),
    U16(),
    // Charge_Manage_Status is a signed word carried with the unsigned code.
    TRowFormat{kXferCopy, kTypeS16, 0},
    U16(),  U16(),  S16(1), U16(),
});

constexpr auto kHiddenRows = DescriptorRows(0x3680, {
    U16(2), U16(2), U16(),  U16(2),
    U16(2), U16(),  S16(),  S16(),
    U16(),  S16(),  S16(),  U16(),
    U16(2), U16(2), U16(),  U16(),
    U16(),  U16(),  U16(),  U16(),
    U16(),  U16(),  U16(),  S16(3),
    U16(),  U16(),  U16(),  U16(2),
    U16(2), S16(),  S16(),  U16(),
});

// These tables take their length from the list of rows. A row too many or too few would give the
// registers after it a neighbour's format; here it stops the build.
static_assert(kMeasureRows.size() == kVk5170MeasureCount &&
              kInnerRows.size() == kVk5170InnerCount && kHiddenRows.size() == kVk5170HiddenCount);

// Without a bound panel there is no linkChanged to point to, and a null pointer goes in its place.
TDataAvailability Availability(TVk5170Data& data) {
    return {&data.flags, data.panel ? &data.panel->linkChanged : nullptr};
}

}  // namespace

// The functions below pick a table by block number, so the first eight stand in the order of
// kVk5170Blocks and the loader's tables come after them.
const std::span<const TRegisterDescriptor> Vk5170RegisterDescriptors[kVk5170DescriptorTables] = {
    kInfoRows, kMeasureRows, kConfigRows, kConfigMinRows, kConfigMaxRows, kLinkRows, kInnerRows,
    kHiddenRows, kLoaderDescriptorRows, kLoaderCpuInfoRows, kLoaderProgramInfoRows,
};

// Vk5170SetReleCase finds a row by its controlCase, not by its position.
const TVk5170ReleCaseLimit Vk5170ReleCaseLimits[3] = {
    {3, 2400, 1200, 3000},     // battery voltage
    {4, 22000, 10000, 31000},  // input mains voltage
    {5, 22000, 10000, 31000},  // output mains voltage
};

const int16_t Vk5170ReleCriterionRows[kVk5170ReleCaseCount][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0},
};

// Raw words in the order of kSettingKinds: 22000 in word 7 stands for 220.00, and uint16_t(-30)
// puts 65506 into the signed word 47.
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

// Keeps the pointer without owning the panel. Availability follows it on later transfers, so the
// panel must stay alive while it is bound. Clearing the flags also lifts kDataUnavailable, after
// which Vk5170QueueCommand no longer refuses on that ground.
bool Vk5170BindData(TVk5170Data& data, TDcacBoxPanelState* panel) {
    data.panel = panel;
    data.flags = 0;
    return true;
}

void Vk5170SetUnavailable(TVk5170Data& data) { data.flags |= kDataUnavailable; }

bool Vk5170Unavailable(const TVk5170Data& data) { return data.flags & kDataUnavailable; }

// An empty span means that the block has no such image; Vk5170DecodeWritten and Vk5170EncodeWrite
// return on it. Only the settings block has a file image. An unknown block number gives four empty
// spans.
TBlockImages Vk5170Images(TVk5170Data& d, uint16_t block) {
    switch (block) {
    case kVk5170Info: return {d.info, d.commandEdit, {}, d.infoWritten};
    case kVk5170Measure: return {d.measure, {}, {}, {}};
    case kVk5170Config: return {d.config, d.configEdit, d.configFile, d.configWritten};
    case kVk5170ConfigMin: return {d.configMin, {}, {}, {}};
    case kVk5170ConfigMax: return {d.configMax, {}, {}, {}};
    case kVk5170Link: return {d.link, d.linkEdit, {}, d.linkWritten};
    case kVk5170Inner: return {d.inner, {}, {}, {}};
    case kVk5170Hidden: return {d.hidden, d.hiddenEdit, {}, d.hiddenWritten};
    default: return {};
    }
}

std::span<uint16_t> Vk5170ReadImage(TVk5170Data& data, uint16_t block) { return Vk5170Images(data, block).read; }

std::span<uint16_t> Vk5170WrittenEcho(TVk5170Data& data, uint16_t block) { return Vk5170Images(data, block).written; }

void Vk5170DecodeRead(TDeviceRegisterMap& map, TVk5170Data& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    if (block < kVk5170BlockCount && block < map.blocks.size()) {
        const std::span<uint16_t> image = Vk5170ReadImage(data, block);
        // The map's block must match the table it was built from.
        const TRegisterBlock& b = map.blocks[block];
        // The decoder gets a bare pointer without a length, so the sizes have to be compared
        // before it is called.
        if (b.count != image.size()) return;
        DecodeReceivedRegisters(map, Vk5170RegisterDescriptors[block].data(), image.data());
        return;
    }
    // Boot loader replies come under a block number of their own. Steps 1 and 2 fill an image
    // here; the other steps change nothing.
    if (block != kBootLoaderBlock || !map.bootLoader) return;
    const TBootLoaderSession& session = *map.bootLoader;
    switch (session.currentStep) {
    case 1: DecodeLoaderReply(session.descriptorReply, kLoaderDescriptorRows, data.bootDescriptor); break;
    case 2: DecodeLoaderReply(session.cpuInfoReply, kLoaderCpuInfoRows, data.bootCpuInfo); break;
    default: break;
    }
}

void Vk5170DecodeWritten(TDeviceRegisterMap& map, TVk5170Data& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    if (block >= kVk5170BlockCount || block >= map.blocks.size()) return;
    // What the write reply carries goes to an image of its own, so the read and edit images stay
    // as they are. Blocks that are only read have no such image and end at the next test.
    const std::span<uint16_t> echo = Vk5170WrittenEcho(data, block);
    if (echo.empty() || map.blocks[block].count != echo.size()) return;
    DecodeWrittenRegisters(map.blocks[block], Vk5170RegisterDescriptors[block].data(), echo.data());
}

// Block and source come from the map and not from the caller, so encodeBlock and encodeSource must
// be right before the call. If the map's count differs from the image, nothing is encoded.
void Vk5170EncodeWrite(TDeviceRegisterMap& map, TVk5170Data& data) {
    const uint16_t block = map.encodeBlock;
    // Read-only blocks have no edit image and are never encoded.
    const std::span<uint16_t> source = Vk5170Images(data, block).Source(map.encodeSource == 1);
    if (source.empty()) return;
    if (block >= map.blocks.size() || map.blocks[block].count != source.size()) return;
    EncodeBlockRegisters(map.blocks[block], Vk5170RegisterDescriptors[block].data(), source.data());
}

// Register n is bit n % 8 of byte n / 8: 10 / 8 is 1 with remainder 2, and bits 2, 3 and 4 make
// 0x04 + 0x08 + 0x10 = 0x1C. Bits already set stay set.
int Vk5170MarkCommand(const std::array<uint16_t, kVk5170InfoCount>& /*commandImage*/,
                      std::vector<uint8_t>& bitmap) {
    // Registers 10, 11 and 12: bits 2, 3 and 4 of byte 1.
    if (bitmap.size() >= 2) bitmap[1] |= 0x1C;
    return 1;
}

uint16_t Vk5170CheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

// The image is filled before the encoding, which reads it. The 32-bit parameter takes two
// registers, low half first: 0x00012345 becomes 0x2345 and then 0x0001. Without a map or an info
// block, or while the data is marked unavailable, it returns false and changes nothing. True means
// that the command was queued, not that the device has carried it out.
bool Vk5170QueueCommand(TDeviceRegisterMap* map, TVk5170Data& data, uint16_t code, uint32_t parameter) {
    if (!map || map->blocks.size() <= kVk5170Info || Vk5170Unavailable(data)) return false;
    data.commandEdit[kVk5170RegCommand] = code;
    SetRegisterValue(parameter, kInfoRows[kVk5170RegCommandParam], data.commandEdit.data(),
                     data.commandEdit.size(), kVk5170RegCommandParam);
    TRegisterBlock& block = map->blocks[kVk5170Info];
    Vk5170MarkCommand(data.commandEdit, block.requested);
    MarkRequestedForWrite(*map, kVk5170Info);
    Vk5170EncodeWrite(*map, data);
    return true;
}

int Vk5170LoadDefaultSettings(std::span<uint16_t, kVk5170ConfigCount> image) {
    std::copy(std::begin(Vk5170DefaultSettings), std::end(Vk5170DefaultSettings), image.begin());
    return 1;
}

// Fills three words in a row for one output. Cases 0 to 2 get 0 as the third word, 3 to 5 the
// default from Vk5170ReleCaseLimits; a higher case matches no row and leaves the third word as it
// was. An output above 1 returns 0 with the image untouched.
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

// The pointer leads into a constant table, so the caller has nothing to free. A case from
// kVk5170ReleCaseCount up falls back to row 0, which keeps the index within the table.
bool Vk5170GetReleCriterion(const int16_t*& row, uint16_t controlCase) {
    row = Vk5170ReleCriterionRows[controlCase < kVk5170ReleCaseCount ? controlCase : 0];
    return true;
}

}  // namespace kelvora
