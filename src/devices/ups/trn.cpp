#include "devices/ups/trn.h"

#include <initializer_list>

#include "devices/ups/upspanelstate.h"
#include "link/registercodec.h"

namespace kelvora {

namespace {

// Transfer codes of the rows: a 16-bit value as stored, the first (low)
// register of a 32-bit pair, and the second register that converts the pair
// with the lower register as the low half.
constexpr uint16_t kXfer16 = 4;
constexpr uint16_t kXferS16 = 6;
constexpr uint16_t kXferPairFirst = 3;
constexpr uint16_t kXferPairLowFirst = 9;

// Builds the rows of one block: u16 with 0 decimals everywhere, then the
// rows that differ.
template <size_t N>
struct TRowBuilder {
    std::array<TRegisterDescriptor, N> rows{};

    constexpr explicit TRowBuilder(uint16_t first, uint16_t firstIndex = 0) {
        for (size_t i = 0; i < N; ++i)
            rows[i] = {uint16_t(first + i), uint16_t(firstIndex + i), kXfer16, kTypeU16, 0};
    }
    constexpr TRowBuilder& U16(std::initializer_list<uint16_t> at, uint16_t decimals) {
        for (uint16_t i : at) {
            rows[i].transferCode = kXfer16;
            rows[i].valueType = kTypeU16;
            rows[i].decimals = decimals;
        }
        return *this;
    }
    constexpr TRowBuilder& S16(std::initializer_list<uint16_t> at, uint16_t decimals) {
        for (uint16_t i : at) {
            rows[i].transferCode = kXferS16;
            rows[i].valueType = kTypeS16;
            rows[i].decimals = decimals;
        }
        return *this;
    }
    // 32-bit pairs given by their first register.
    constexpr TRowBuilder& U32(std::initializer_list<uint16_t> lowAt, uint16_t decimals) {
        for (uint16_t i : lowAt) {
            rows[i].transferCode = kXferPairFirst;
            rows[i].valueType = kTypePairFirst;
            rows[i].decimals = decimals;
            rows[i + 1].transferCode = kXferPairLowFirst;
            rows[i + 1].valueType = kTypeU32;
            rows[i + 1].decimals = decimals;
        }
        return *this;
    }
};

constexpr auto kSdlaHeaderRows = TRowBuilder<kSdlaHeaderWords>(0xC000).rows;
constexpr auto kSdlaRecordRows = TRowBuilder<kSdlaRecordWords>(0xC004, 4).U32({2}, 0).rows;

// The journal rows by register index: the header rows, then the record rows
// over and over.
constexpr std::array<TRegisterDescriptor, kTrnSdlaCount> ExpandJournalRows() {
    std::array<TRegisterDescriptor, kTrnSdlaCount> rows{};
    for (size_t i = 0; i < kTrnSdlaCount; ++i)
        rows[i] = i < kSdlaHeaderWords ? kSdlaHeaderRows[i] : kSdlaRecordRows[i & 3];
    return rows;
}
constexpr std::array<TRegisterDescriptor, kTrnSdlaCount> kSdlaRows = ExpandJournalRows();

// An image of the data record with its length.
struct TImage {
    uint16_t* words = nullptr;
    size_t size = 0;
};

template <size_t N>
TImage Of(std::array<uint16_t, N>& a) {
    return {a.data(), N};
}

TImage ReadImageOf(TTrnData& d, uint16_t block) {
    switch (block) {
    case kTrnSdi: return Of(d.SdiRead);
    case kTrnSdm: return Of(d.SdmRead);
    case kTrnSds: return Of(d.SdsRead);
    case kTrnSdsMin: return Of(d.SdsMinRead);
    case kTrnSdsMax: return Of(d.SdsMaxRead);
    case kTrnSdp: return Of(d.SdpRead);
    case kTrnSdsRs: return Of(d.SdsRsRead);
    case kTrnSdla: return Of(d.SdlaRead);
    default: return {};
    }
}

TImage WrittenEchoOf(TTrnData& d, uint16_t block) {
    switch (block) {
    case kTrnSdi: return Of(d.SdiWritten);
    case kTrnSds: return Of(d.SdsWritten);
    case kTrnSdsRs: return Of(d.SdsRsWritten);
    default: return {};
    }
}

TImage EncodeSourceOf(TTrnData& d, uint16_t block, uint8_t source) {
    switch (block) {
    case kTrnSdi: return Of(d.SdiEdit);
    case kTrnSds:
        if (source == 0) return Of(d.SdsEdit);
        if (source == 1) return Of(d.SdsFile);
        return {};
    case kTrnSdsRs: return Of(d.SdsRsEdit);
    default: return {};
    }
}

TDataAvailability Availability(TTrnData& d) {
    return {&d.Flags, d.PanelState ? &d.PanelState->LinkChanged : nullptr};
}

// The block the image belongs to, or nullptr when the map does not have it
// with the image's length (the conversions never run past either).
TRegisterBlock* BlockFor(TDeviceRegisterMap& map, uint16_t block, const TImage& image) {
    if (!image.words || block >= map.blocks.size() || block >= kTrnBlockCount) return nullptr;
    TRegisterBlock& b = map.blocks[block];
    return b.count == image.size ? &b : nullptr;
}

}  // namespace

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
    TRowBuilder<kTrnSdiCount>(0x0000).U32({3, 5, 8, 11}, 0).rows;

constinit const std::array<TRegisterDescriptor, kTrnSdmCount> TrnSdmDescriptors =
    TRowBuilder<kTrnSdmCount>(0x0A00)
        .U16({12, 13, 15, 20, 21, 23, 32, 33, 35, 60, 61, 62}, 2)
        .S16({27, 44, 45}, 1)
        .U32({52, 54, 56}, 3)
        .rows;

constinit const std::array<TRegisterDescriptor, kTrnSdsCount> TrnSdsDescriptors =
    TRowBuilder<kTrnSdsCount>(0x3800)
        .U16({16, 17, 18, 19, 24, 44, 48, 49, 50, 51, 56, 57, 64, 65, 66, 67, 72, 73, 91, 94, 96,
              113, 114, 121, 122, 129, 130, 137, 138, 145, 146},
             2)
        .S16({32, 34, 80, 81, 82, 83, 84, 85}, 1)
        .S16({115, 123, 131, 139, 147}, 0)
        .rows;

constinit const std::array<TRegisterDescriptor, kTrnSdpCount> TrnSdpDescriptors =
    TRowBuilder<kTrnSdpCount>(0x3B00).U32({0}, 0).U16({4, 5, 6, 7}, 2).rows;

constinit const std::array<TRegisterDescriptor, kTrnSdsRsCount> TrnSdsRsDescriptors =
    TRowBuilder<kTrnSdsRsCount>(0x2000).rows;

constinit const std::array<TRegisterDescriptor, kSdlaHeaderWords> TrnSdlaHeaderDescriptors = kSdlaHeaderRows;
constinit const std::array<TRegisterDescriptor, kSdlaRecordWords> TrnSdlaRecordDescriptors = kSdlaRecordRows;

constinit const TRegisterDescriptor* const TrnRegisterDescriptors[kTrnBlockCount] = {
    TrnSdiDescriptors.data(), TrnSdmDescriptors.data(), TrnSdsDescriptors.data(),
    TrnSdsDescriptors.data(), TrnSdsDescriptors.data(), TrnSdpDescriptors.data(),
    TrnSdsRsDescriptors.data(), kSdlaRows.data(),
};

constinit const std::array<uint8_t, 19> TrnAllOnesMask = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

static_assert(sizeof(TrnAllOnesMask) * 8 == kTrnSdsCount);

bool TrnCreate(TRegisterMapRef& slot, uint8_t address) {
    return RegisterMapCreate(slot, kKindUps, address, kTrnBlocks, kTrnBlockCount, false);
}

bool TrnSetAddress(TRegisterMapRef& slot, uint8_t address) { return RegisterMapSetAddress(slot, address); }

bool TrnDestroy(TRegisterMapRef& slot) { return RegisterMapDestroy(slot); }

bool TrnSetEnabled(TDeviceRegisterMap* map, bool enabled) {
    RegisterMapSetEnabled(map, enabled);
    return true;
}

bool TrnBindData(TTrnData& data, TUpsPanelState* panelState) {
    data.PanelState = panelState;
    data.LoadedFromFile = 0;
    data.Flags = 0;
    return true;
}

void TrnSetUnavailable(TTrnData& data) { data.Flags |= kDataUnavailable; }

void TrnDecodeRead(TDeviceRegisterMap& map, TTrnData& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    const TImage image = ReadImageOf(data, block);
    if (!BlockFor(map, block, image)) return;
    DecodeReceivedRegisters(map, TrnRegisterDescriptors[block], image.words);
}

void TrnDecodeWritten(TDeviceRegisterMap& map, TTrnData& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    const TImage echo = WrittenEchoOf(data, block);
    if (const TRegisterBlock* b = BlockFor(map, block, echo))
        DecodeWrittenRegisters(*b, TrnRegisterDescriptors[block], echo.words);
}

void TrnEncodeWrite(TDeviceRegisterMap& map, TTrnData& data) {
    const uint16_t block = map.encodeBlock;
    const TImage source = EncodeSourceOf(data, block, map.encodeSource);
    if (TRegisterBlock* b = BlockFor(map, block, source))
        EncodeBlockRegisters(*b, TrnRegisterDescriptors[block], source.words);
}

int TrnMarkCommand(const TDeviceRegisterMap* /*map*/, std::vector<uint8_t>& bitmap) {
    for (unsigned i = kSdiCommand; i <= kSdiCommandParameter + 1u; ++i)
        if ((i >> 3) < bitmap.size()) BitSet(bitmap, i);
    return 1;
}

uint16_t TrnCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

bool TrnWriteCommand(TDeviceRegisterMap& map, TTrnData& data, uint16_t code, uint32_t parameter) {
    if (data.Flags & kDataUnavailable) return false;
    if (map.blocks.size() <= kTrnSdi || map.blocks[kTrnSdi].count != kTrnSdiCount) return false;
    TRegisterBlock& block = map.blocks[kTrnSdi];
    data.SdiEdit[kSdiCommand] = code;
    SetRegisterValue(parameter, TrnSdiDescriptors[kSdiCommandParameter + 1], data.SdiEdit.data(),
                     kTrnSdiCount, kSdiCommandParameter + 1);
    TrnMarkCommand(&map, block.requested);
    map.encodeBlock = kTrnSdi;
    map.encodeSource = 0;
    BitmapOr(block.toWrite.data(), block.requested.data(), block.bitmapBytes);
    BitmapClear(block.requested.data(), block.bitmapBytes);
    TrnEncodeWrite(map, data);
    SetBlockWritePending(block);
    return true;
}

uint16_t* TrnReadImage(TTrnData& data, uint16_t block) { return ReadImageOf(data, block).words; }

const uint16_t* TrnReadImage(const TTrnData& data, uint16_t block) {
    return ReadImageOf(const_cast<TTrnData&>(data), block).words;
}

}  // namespace kelvora
