/*
 * Translates between the UPS's raw register blocks and the arrays of TTrnData. Each block has
 * descriptor rows built at compile time, and TrnImages tells which arrays of the record belong to
 * it. The decode functions refresh the availability first and then convert the map's current
 * block; TrnEncodeWrite goes the other way for map.encodeBlock. All three pass through BlockFor,
 * which stops a block or length that does not fit. TrnQueueCommand puts a command through this
 * write path, and TrnForgetCommandParameter wipes its parameter once no write of it is
 * outstanding.
 */
#include "devices/ups/trn.h"

#include "devices/ups/upspanelstate.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

using namespace rowformat;

constexpr auto kSdlaHeaderRows = TDescriptorRows<kSdlaHeaderWords>(0xC000).rows;
// Rows for one record only, starting right behind the four header words; word 2 opens the 32-bit
// date-time pair.
constexpr auto kSdlaRecordRows = TDescriptorRows<kSdlaRecordWords>(0xC004, 4).Pair({2}, U32()).rows;

// The journal rows by register index: the header rows, then the record rows
// over and over.
constexpr std::array<TRegisterDescriptor, kTrnSdlaCount> kSdlaRows =
    ExpandRows<kTrnSdlaCount>(kSdlaHeaderRows, kSdlaRecordRows);

// Hands out pointers into the record, so an update lands in d itself. Without a bound panel state
// the link-change pointer is null.
TDataAvailability Availability(TTrnData& d) {
    return {&d.flags, d.panelState ? &d.panelState->linkChanged : nullptr};
}

// The block the image belongs to, or nullptr when the map does not have it
// with the image's length (the conversions never run past either).
TRegisterBlock* BlockFor(TDeviceRegisterMap& map, uint16_t block, std::span<const uint16_t> image) {
    // An empty image means the block has no array of that kind, such as a written echo for Sdm.
    // Both index limits are tested before map.blocks[block] is touched, and the second also
    // protects the callers' index into TrnRegisterDescriptors.
    if (image.empty() || block >= map.blocks.size() || block >= kTrnBlockCount) return nullptr;
    TRegisterBlock& b = map.blocks[block];
    return b.count == image.size() ? &b : nullptr;
}

}  // namespace

// The rows stand in TTrnBlock order, because that enum indexes the map's blocks. Four registers
// per read make the journal 1028 / 4 = 257 requests: the header, then one record each.
const TRegisterBlockDef kTrnBlocks[kTrnBlockCount] = {
    // kind, flags, first register, count, per read, per write
    {kBlockReadWrite, kBlockCyclic, 0x0000, kTrnSdiCount, 13, 5},     // Sdi
    {kBlockRead, kBlockCyclic, 0x0A00, kTrnSdmCount, 8, 8},           // Sdm
    {kBlockReadWrite, kBlockCyclic, 0x3800, kTrnSdsCount, 8, 8},      // Sds
    {kBlockRead, kBlockCyclic, 0x3900, kTrnSdsCount, 8, 8},           // SdsMin
    {kBlockRead, kBlockCyclic, 0x3A00, kTrnSdsCount, 8, 8},           // SdsMax
    {kBlockRead, kBlockCyclic, 0x3B00, kTrnSdpCount, 8, 8},           // Sdp
    {kBlockReadWrite, kBlockCyclic, 0x2000, kTrnSdsRsCount, 8, 8},    // SdsRs
    {kBlockRead, 0, 0xC000, kTrnSdlaCount, 4, 4},                     // Sdla, read on request
};

constinit const std::array<TRegisterDescriptor, kTrnSdiCount> TrnSdiDescriptors =
    TDescriptorRows<kTrnSdiCount>(0x0000).Pair({3, 5, 8, 11}, U32()).rows;

// The UPS gives a pair's decimals on both of its rows.
constinit const std::array<TRegisterDescriptor, kTrnSdmCount> TrnSdmDescriptors =
    TDescriptorRows<kTrnSdmCount>(0x0A00)
        .Set({12, 13, 15, 20, 21, 23, 32, 33, 35, 60, 61, 62}, U16(2))
        .Set({27, 44, 45}, S16(1))
        .Pair({52, 54, 56}, U32(3), PairFirst(3))
        .rows;

// From word 112 on the rows repeat every 8 words, one group per charge stage: words 1 and 2 of a
// group have two decimals, word 3 is signed. For the third stage these are 129, 130 and 131.
constinit const std::array<TRegisterDescriptor, kTrnSdsCount> TrnSdsDescriptors =
    TDescriptorRows<kTrnSdsCount>(0x3800)
        .Set({16, 17, 18, 19, 24, 44, 48, 49, 50, 51, 56, 57, 64, 65, 66, 67, 72, 73, 91, 94, 96,
              113, 114, 121, 122, 129, 130, 137, 138, 145, 146},
             U16(2))
        .Set({32, 34, 80, 81, 82, 83, 84, 85}, S16(1))
        .Set({115, 123, 131, 139, 147}, S16())
        .rows;

constinit const std::array<TRegisterDescriptor, kTrnSdpCount> TrnSdpDescriptors =
    TDescriptorRows<kTrnSdpCount>(0x3B00).Pair({0}, U32()).Set({4, 5, 6, 7}, U16(2)).rows;

constinit const std::array<TRegisterDescriptor, kTrnSdsRsCount> TrnSdsRsDescriptors =
    TDescriptorRows<kTrnSdsRsCount>(0x2000).rows;

constinit const std::array<TRegisterDescriptor, kSdlaHeaderWords> TrnSdlaHeaderDescriptors = kSdlaHeaderRows;
constinit const std::array<TRegisterDescriptor, kSdlaRecordWords> TrnSdlaRecordDescriptors = kSdlaRecordRows;

// Indexed by TTrnBlock, so the order must match kTrnBlocks. The settings rows appear three times,
// since the limits have the same types and decimals as the settings.
constinit const TRegisterDescriptor* const TrnRegisterDescriptors[kTrnBlockCount] = {
    TrnSdiDescriptors.data(), TrnSdmDescriptors.data(), TrnSdsDescriptors.data(),
    TrnSdsDescriptors.data(), TrnSdsDescriptors.data(), TrnSdpDescriptors.data(),
    TrnSdsRsDescriptors.data(), kSdlaRows.data(),
};

constinit const std::array<uint8_t, 19> TrnAllOnesMask = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// One bit per settings register: 19 * 8 = 152. A change of the block's size stops the build here
// until the mask is adapted.
static_assert(sizeof(TrnAllOnesMask) * 8 == kTrnSdsCount);

bool TrnSetEnabled(TDeviceRegisterMap* map, bool enabled) {
    RegisterMapSetEnabled(map, enabled);
    return true;
}

// Keeps only the pointer, so the panel state must outlive its use through the record. Clearing the
// flags also clears kDataUnavailable; a caller that wants to start without link sets it
// afterwards.
bool TrnBindData(TTrnData& data, TUpsPanelState* panelState) {
    data.panelState = panelState;
    data.flags = 0;
    return true;
}

void TrnSetUnavailable(TTrnData& data) { data.flags |= kDataUnavailable; }

// Returns views into d, not copies, in the order read, edit, settings file, written. An empty view
// makes BlockFor refuse the conversion.
TBlockImages TrnImages(TTrnData& d, uint16_t block) {
    switch (block) {
    case kTrnSdi: return {d.sdiRead, d.sdiEdit, {}, d.sdiWritten};
    case kTrnSdm: return {d.sdmRead, {}, {}, {}};
    case kTrnSds: return {d.sdsRead, d.sdsEdit, d.sdsFile, d.sdsWritten};
    case kTrnSdsMin: return {d.sdsMinRead, {}, {}, {}};
    case kTrnSdsMax: return {d.sdsMaxRead, {}, {}, {}};
    case kTrnSdp: return {d.sdpRead, {}, {}, {}};
    case kTrnSdsRs: return {d.sdsRsRead, d.sdsRsEdit, {}, d.sdsRsWritten};
    case kTrnSdla: return {d.sdlaRead, {}, {}, {}};
    default: return {};
    }
}

void TrnDecodeRead(TDeviceRegisterMap& map, TTrnData& data) {
    // When this returns false nothing is decoded and the read image keeps its former values.
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    const std::span<uint16_t> image = TrnImages(data, block).read;
    if (!BlockFor(map, block, image)) return;
    DecodeReceivedRegisters(map, TrnRegisterDescriptors[block], image.data());
}

void TrnDecodeWritten(TDeviceRegisterMap& map, TTrnData& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    const std::span<uint16_t> echo = TrnImages(data, block).written;
    if (const TRegisterBlock* b = BlockFor(map, block, echo))
        DecodeWrittenRegisters(*b, TrnRegisterDescriptors[block], echo.data());
}

void TrnEncodeWrite(TDeviceRegisterMap& map, TTrnData& data) {
    const uint16_t block = map.encodeBlock;
    const std::span<uint16_t> source = TrnImages(data, block).Source(map.encodeSource == 1);
    if (TRegisterBlock* b = BlockFor(map, block, source))
        EncodeBlockRegisters(*b, TrnRegisterDescriptors[block], source.data());
}

int TrnMarkCommand(const TDeviceRegisterMap* /*map*/, std::vector<uint8_t>& bitmap) {
    // Registers 10 to 12 all lie in byte 1 of the bitmap (10 >> 3 and 12 >> 3 are both 1), so a
    // bitmap of fewer than two bytes gets no mark.
    for (unsigned i = kSdiCommand; i <= kSdiCommandParameter + 1u; ++i)
        if ((i >> 3) < bitmap.size()) BitSet(bitmap, i);
    return 1;
}

uint16_t TrnCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

bool TrnQueueCommand(TDeviceRegisterMap& map, TTrnData& data, uint16_t code, uint32_t parameter) {
    // Both refusals come before the first change, so false leaves the record and the map as they
    // were.
    if (data.flags & kDataUnavailable) return false;
    if (map.blocks.size() <= kTrnSdi || map.blocks[kTrnSdi].count != kTrnSdiCount) return false;
    TRegisterBlock& block = map.blocks[kTrnSdi];
    data.sdiEdit[kSdiCommand] = code;
    // The 32-bit value is set through the row and index of the pair's second register, 12.
    SetRegisterValue(parameter, TrnSdiDescriptors[kSdiCommandParameter + 1], data.sdiEdit.data(),
                     kTrnSdiCount, kSdiCommandParameter + 1);
    TrnMarkCommand(&map, block.requested);
    MarkRequestedForWrite(map, kTrnSdi);
    // TrnEncodeWrite takes its block from map.encodeBlock, not from an argument, so that must
    // stand at block 0 by now.
    TrnEncodeWrite(map, data);
    return true;
}

void TrnForgetCommandParameter(TDeviceRegisterMap& map, TTrnData& data) {
    if (map.blocks.size() <= kTrnSdi || map.blocks[kTrnSdi].count != kTrnSdiCount) return;
    TRegisterBlock& block = map.blocks[kTrnSdi];
    // Both words are checked before either is cleared, so the parameter is wiped whole or not at
    // all.
    for (unsigned i = kSdiCommandParameter; i <= kSdiCommandParameter + 1u; ++i)
        if (WriteOutstanding(block, i)) return;
    for (unsigned i = kSdiCommandParameter; i <= kSdiCommandParameter + 1u; ++i) {
        data.sdiEdit[i] = 0;
        data.sdiWritten[i] = 0;
        if (i < block.valuesToWrite.size()) block.valuesToWrite[i] = 0;
    }
}

uint16_t* TrnReadImage(TTrnData& data, uint16_t block) { return TrnImages(data, block).read.data(); }

// The cast only lets TrnImages be shared: it changes nothing in the record, and the result goes
// out as const.
const uint16_t* TrnReadImage(const TTrnData& data, uint16_t block) {
    return TrnImages(const_cast<TTrnData&>(data), block).read.data();
}

}  // namespace kelvora
