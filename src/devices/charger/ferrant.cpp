/*
 * Ties the charger's register blocks to the images held in TFerrantData and turns its numeric
 * codes into texts and lists. A reply goes through FerrantDecodeRead or FerrantDecodeWritten,
 * which update the availability first, then check the block and decode with its descriptor row set
 * into the image FerrantImages names. Writes go the other way: FerrantEncodeWrite takes the edit
 * or file image, and FerrantQueueCommand prepares a command in the identity block before using it.
 * The remaining functions are table lookups by battery type, relay case or alarm code, with a
 * fallback for unknown codes, and change detectors for the four error registers.
 */
#include "devices/charger/ferrant.h"

#include <cstring>

#include "link/registercodec.h"

namespace kelvora {

namespace {

// ---------------------------------------------------------------------------
// Descriptor tables, by register index in the block (register = the block's
// first register + index). The default row copies the word as unsigned
// 16-bit without decimals; a 32-bit value spans two registers with its low
// word in the lower one.

using namespace rowformat;

constexpr auto kIdentityRows =
    TDescriptorRows<kFerrantIdentityCount>(0x0000).Pair({0x03, 0x05, 0x08, 0x0B}, U32()).rows;

constexpr auto kMeasureRows = TDescriptorRows<kFerrantMeasureCount>(0x0600)
                                  .Set({0x13, 0x14}, U16(2))
                                  .Pair({0x28, 0x2A, 0x2C}, S32(2))
                                  .Pair({0x2E, 0x30, 0x32}, S32(3))
                                  .Set({0x34, 0x35, 0x36}, S16(1))
                                  .Pair({0x3A, 0x3C, 0x3E}, U32(3))
                                  .rows;

constexpr auto kSettingsRows = [] {
    TDescriptorRows<kFerrantSettingsCount> r(0x2800);
    r.Set({0x0A, 0x0E, 0x10, 0x12}, U16(2));
    r.Set({0x14, 0x16}, S16(1));
    // An unsigned word carried with the signed group's code.
    r.Set(0x2D, TRowFormat{kXferCopySigned, kTypeU16, 0});
    // Base 0x38 is word 56, the first stage descriptor. With 16 words per stage, stage 2 starts at
    // 0x48: words 0x49 to 0x4C (currents and voltages) get two decimals and 0x4D (temperature
    // compensation) is signed. The other words of a stage keep the default row.
    for (uint16_t n = 1; n <= ferrant::kStageCount; ++n) {
        const size_t base = 0x38 + size_t(ferrant::kStageWords) * (n - 1);
        r.SetRange(base + 1, base + 4, U16(2));
        r.Set(base + 5, S16());
    }
    return r.rows;
}();

// Words 0x0A to 0x0D are the calibration coefficients; with four decimals a raw 10000 stands for
// 1.0000.
constexpr auto kControlRows = TDescriptorRows<kFerrantControlCount>(0x2900)
                                  .SetRange(0x0A, 0x0D, U16(4))
                                  .SetRange(0x11, 0x14, U16(2))
                                  .Set(0x15, S16())
                                  .rows;

constexpr auto kLinkRows = TDescriptorRows<kFerrantLinkCount>(0x2000).rows;

constexpr auto kParamsRows =
    TDescriptorRows<kFerrantParamsCount>(0x3000).Pair({0x00}, U32()).SetRange(0x03, 0x18, U16(2)).rows;

// The map's blocks are those of the table (a map of another layout is left alone).
bool HasFerrantBlock(const TDeviceRegisterMap& map, uint16_t block) {
    // The two bounds come first because the count comparison indexes both tables with the block.
    // Callers rely on this check before they index FerrantRegisterDescriptors as well.
    return block < kFerrantBlockCount && block < map.blocks.size() &&
           map.blocks[block].count == kFerrantBlocks[block].count;
}

// The link-changed byte belongs to the panel state, so without a bound panel only the flags are
// passed for updating.
bool Available(const TDeviceRegisterMap& map, TFerrantData& data) {
    return UpdateAvailability(map, {&data.flags, data.panelState ? &data.panelState->linkChanged : nullptr});
}

// Stage lists by battery type.
constexpr uint16_t kStagesAcid[] = {1, 2, 3, 4, 5, 7};
// Masks pair with the stage list above them by position, so both arrays must keep the same length;
// the list's count is taken from the stages alone. 0x1FF differs from 0x19F by bits 5 and 6, which
// in these lists only stages 1 and 9 have.
constexpr uint16_t kMasksAcid[] = {0x1FF, 0x19F, 0x19F, 0x19F, 0x19F, 0x19F};
constexpr uint16_t kStagesAcidEq[] = {1, 2, 3, 4, 5, 7, 9};
constexpr uint16_t kMasksAcidEq[] = {0x1FF, 0x19F, 0x19F, 0x19F, 0x19F, 0x19F, 0x1FF};
constexpr uint16_t kStagesTraction[] = {3, 6, 7};
constexpr uint16_t kMasksTraction[] = {0x19F, 0x19F, 0x19F};
constexpr uint16_t kStagesLithium[] = {3, 5, 7};
constexpr uint16_t kMasksLithium[] = {0x18F, 0x18B, 0x18F};

uint16_t Image(const std::array<uint16_t, kFerrantMeasureCount>& image, uint16_t index) { return image[index]; }

// Stores the new value as it compares, so a change is reported once: going from 0 to 5 gives true,
// a second 5 gives false, and the return to 0 gives true again.
bool Changed(uint16_t& remembered, uint16_t now) {
    if (remembered == now) return false;
    remembered = now;
    return true;
}

}  // namespace

// Indexed by block number, so the order here must follow the block constants.
const TRegisterDescriptor* const FerrantRegisterDescriptors[kFerrantBlockCount] = {
    kIdentityRows.data(), kMeasureRows.data(), kSettingsRows.data(),
    kControlRows.data(),  kLinkRows.data(),    kParamsRows.data(),
};

// The slots are read, edit, file and written image. The identity block's edit image is the command
// image, which is how commands reach the device, and only the settings block has a file image.
// Blocks that are never written leave the other slots empty, so users of those pointers must test
// them.
TBlockImages FerrantImages(TFerrantData& d, uint16_t block) {
    switch (block) {
    case kFerrantIdentity: return {d.readIdentity, d.editCommand, {}, d.writtenIdentity};
    case kFerrantMeasure: return {d.readMeasure, {}, {}, {}};
    case kFerrantSettings: return {d.readSettings, d.editSettings, d.fileSettings, d.writtenSettings};
    case kFerrantControl: return {d.readControl, d.editControl, {}, d.writtenControl};
    case kFerrantLink: return {d.readLink, d.editLink, {}, d.writtenLink};
    case kFerrantParams: return {d.readParams, {}, {}, {}};
    default: return {};
    }
}

uint16_t* FerrantReadImage(TFerrantData& data, uint16_t block) { return FerrantImages(data, block).read.data(); }
uint16_t* FerrantWrittenEcho(TFerrantData& data, uint16_t block) { return FerrantImages(data, block).written.data(); }
uint16_t* FerrantEditImage(TFerrantData& data, uint16_t block) { return FerrantImages(data, block).edit.data(); }

// Keeps the pointer without taking ownership, so the panel state must outlive its use here; null
// is accepted. Clearing the flags also drops an earlier unavailable mark.
bool FerrantBindData(TFerrantData& data, TChrgNetPanelState* panelState) {
    data.panelState = panelState;
    data.flags = 0;
    return true;
}

TFerrantData& FerrantSetUnavailable(TFerrantData& data) {
    data.flags |= kDataUnavailable;
    return data;
}

// The availability is updated before the block check, so it is tracked even for a block this table
// does not know. When the device is not available the read image keeps its last values.
void FerrantDecodeRead(TDeviceRegisterMap& map, TFerrantData& data) {
    if (!Available(map, data)) return;
    const uint16_t block = map.currentBlock;
    if (!HasFerrantBlock(map, block)) return;
    DecodeReceivedRegisters(map, FerrantRegisterDescriptors[block], FerrantReadImage(data, block));
}

void FerrantDecodeWritten(TDeviceRegisterMap& map, TFerrantData& data) {
    if (!Available(map, data)) return;
    const uint16_t block = map.currentBlock;
    if (!HasFerrantBlock(map, block)) return;
    uint16_t* echo = FerrantWrittenEcho(data, block);
    if (echo) DecodeWrittenRegisters(map.blocks[block], FerrantRegisterDescriptors[block], echo);
}

// Works from encodeBlock and encodeSource, not from currentBlock as the decoders do. A block
// without the chosen source image is left unencoded.
void FerrantEncodeWrite(TDeviceRegisterMap& map, TFerrantData& data) {
    const uint16_t block = map.encodeBlock;
    if (!HasFerrantBlock(map, block)) return;
    const uint16_t* source = FerrantImages(data, block).Source(map.encodeSource == 1).data();
    if (source) EncodeBlockRegisters(map.blocks[block], FerrantRegisterDescriptors[block], source);
}

void FerrantMarkCommand(const uint16_t* /*commandImage*/, std::vector<uint8_t>& bitmap) {
    // The bitmap holds eight registers per byte, and the higher of the two bits must fit: one byte
    // covers bits 0 to 7, so kCommandCode + 1 may be 7 at most. A shorter bitmap is left
    // unchanged.
    if (bitmap.size() * 8 <= ferrant::kCommandCode + 1u) return;
    BitSet(bitmap, ferrant::kCommandCode);
    BitSet(bitmap, ferrant::kCommandCode + 1u);
}

// The command image must be complete before the encoding at the end, which copies from it. A
// second command queued before the first is sent overwrites the same image slots.
void FerrantQueueCommand(TDeviceRegisterMap& map, TFerrantData& data, uint16_t code, uint32_t parameter) {
    if (!HasFerrantBlock(map, kFerrantIdentity)) return;
    data.editCommand[ferrant::kCommandCode] = code;
    // The parameter as the images hold a 32-bit value: one host-order
    // integer from the slot of the pair's lower register.
    std::memcpy(&data.editCommand[ferrant::kCommandParameter - 1], &parameter, sizeof parameter);
    TRegisterBlock& block = map.blocks[kFerrantIdentity];
    FerrantMarkCommand(data.editCommand.data(), block.requested);
    MarkRequestedForWrite(map, kFerrantIdentity);
    FerrantEncodeWrite(map, data);
}

uint16_t FerrantCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

// Takes typeCode from the list as input and fills in the rest. For type 1 that is six stages (1,
// 2, 3, 4, 5, 7) with the names of family 1. An unknown type also returns true, so callers must
// look at count, which is then 0.
bool FerrantGetStageList(TFerrantStageList& list) {
    const QString* names = nullptr;
    bool capacity = false;
    // The arrays are taken by reference so that std::size still sees their length; the list then
    // points at these static tables and owns nothing.
    auto take = [&](const auto& stages, const auto& masks, unsigned family, bool editable) {
        list.count = uint16_t(std::size(stages));
        list.stageNumbers = stages;
        list.fieldMasks = masks;
        // The names row is indexed by stage number, not by position in the list: stage 7 of type 1
        // is the sixth entry but uses names[7]. The family numbers here must agree with
        // FerrantStageFamily.
        names = FerrantStageNames()[family].data();
        capacity = editable;
    };
    switch (list.typeCode) {
    case 0:
    case 1: take(kStagesAcid, kMasksAcid, 1, true); break;
    case 2: take(kStagesAcidEq, kMasksAcidEq, 1, true); break;
    case 32: take(kStagesAcidEq, kMasksAcidEq, 1, false); break;
    case 4:
    case 36: take(kStagesTraction, kMasksTraction, 2, false); break;
    case 8:
    case 40: take(kStagesLithium, kMasksLithium, 3, false); break;
    default:
        list.count = 0;
        list.stageNumbers = nullptr;
        list.fieldMasks = nullptr;
        list.names = nullptr;
        list.flags = 0;
        return true;
    }
    list.names = names;
    // For a known type only the capacity bit changes and the other flags survive, whereas an
    // unknown type clears them all.
    if (capacity)
        list.flags |= kFerrantStageCapacityEditable;
    else
        list.flags &= uint16_t(~kFerrantStageCapacityEditable);
    return true;
}

bool FerrantGetReleCriterion(const TFerrantReleCriterion*& row, uint16_t relayCase) {
    // Built once on the first call. Cases 0 to 3 keep the value-initialised row, meaning no
    // criterion of their own.
    static const std::array<TFerrantReleCriterion, kFerrantReleCaseCount> rows = [] {
        std::array<TFerrantReleCriterion, kFerrantReleCaseCount> r{};
        r[4] = {kFerrantCriterionChoice, 0, 4, 3, FerrantLevelWords().data()};
        r[5] = {kFerrantCriterionNumber, 2, 0, 0, nullptr};
        r[6] = {kFerrantCriterionMinutes, 0, 0, 0, nullptr};
        r[7] = {kFerrantCriterionNumber, 0, 0, 0, nullptr};
        return r;
    }();
    const bool known = relayCase < kFerrantReleCaseCount;
    // An unknown case gets row 0 along with false, so the row pointer is never null.
    row = &rows[known ? relayCase : 0];
    return known;
}

// The fallback text sits at index 1, ahead of the text for code 1 at index 2.
QString FerrantErrText(uint16_t code) {
    const auto& t = FerrantAlarmTexts();
    switch (code) {
    case 0: return t[0];
    case 1: return t[2];
    default: return t[1];
    }
}

QString FerrantErrBigText(uint16_t code) {
    // Codes of the ErrBig group in the order of their texts (from index 5).
    static constexpr uint16_t kCodes[] = {1,  2,  3,  4,  5,  8,  9,  10, 13, 32, 33, 34,
                                          35, 36, 40, 41, 58, 59, 60, 61, 62, 63, 16, 17};
    const auto& t = FerrantAlarmTexts();
    if (code == 0) return t[3];
    // The position in kCodes selects the text, so the order matters more than the values: code 8
    // is at position 5 and gives t[10], while 17 is last at position 23 and gives t[28]. The
    // small-error texts start right after, at t[29], so a new code here shifts their indices.
    for (size_t k = 0; k < std::size(kCodes); ++k)
        if (kCodes[k] == code) return t[5 + k];
    return t[4];
}

QString FerrantErrSmallText(uint16_t code) {
    const auto& t = FerrantAlarmTexts();
    switch (code) {
    case 0: return t[29];
    case 1: return t[31];
    case 8: return t[32];
    case 16: return t[33];
    default: return t[30];
    }
}

void FerrantErrorTrackerReset(TFerrantErrorTracker& tracker) { tracker = TFerrantErrorTracker{}; }

// Updates the tracker as it answers, so ask once per image and keep the result. Each of the four
// detectors remembers its own register.
bool FerrantErrChanged(TFerrantErrorTracker& tracker, const std::array<uint16_t, kFerrantMeasureCount>& image) {
    return Changed(tracker.err, Image(image, ferrant::kErr));
}

bool FerrantErrCloseChrgChanged(TFerrantErrorTracker& tracker,
                                const std::array<uint16_t, kFerrantMeasureCount>& image) {
    return Changed(tracker.errCloseChrg, Image(image, ferrant::kErrCloseChrg));
}

bool FerrantErrBigChanged(TFerrantErrorTracker& tracker, const std::array<uint16_t, kFerrantMeasureCount>& image) {
    return Changed(tracker.errBig, Image(image, ferrant::kErrBig));
}

bool FerrantErrSmallChanged(TFerrantErrorTracker& tracker,
                            const std::array<uint16_t, kFerrantMeasureCount>& image) {
    return Changed(tracker.errSmall, Image(image, ferrant::kErrSmall));
}

QString& FerrantFormatAlarmLine(QString& out, unsigned alarmClass, const QString& timeText,
                                const QString& alarmText) {
    const unsigned k = alarmClass > kFerrantAlarmSmall ? unsigned(kFerrantAlarmNotDefined) : alarmClass;
    // Padding to 24 and 16 characters starts the alarm text at column 40; leftJustified does not
    // cut longer strings, which push the text to the right.
    out = timeText.leftJustified(24) + FerrantAlarmClasses()[k].leftJustified(16) + alarmText;
    return out;
}

// Larger values all fold into 17, so 18 and 65535 give the same result.
uint16_t FerrantClampCommandEcho(uint16_t echo) { return echo > 17 ? 17 : echo; }

uint16_t FerrantClampCommandStatus(uint16_t status) { return status > 4 ? 4 : status; }

unsigned FerrantStageFamily(uint16_t batteryType) {
    switch (batteryType) {
    case 0:
    case 1:
    case 2:
    case 32: return 1;
    case 4:
    case 36: return 2;
    case 8:
    case 40: return 3;
    default: return 0;
    }
}

QString FerrantStageName(uint16_t batteryType, uint16_t stage) {
    // Entry 0 of a row serves stage numbers above 12, and row 0 serves unknown battery types.
    return FerrantStageNames()[FerrantStageFamily(batteryType)][stage > 12 ? 0 : stage];
}

}  // namespace kelvora
