/*
 * Describes the cell monitor's register blocks as constant tables and moves values between a
 * register map and the images held in TBmsData. Each layout lists a block's registers in address
 * order, and the decode tables built from it drive reading, write echoes and encoding alike. A
 * received block goes from the map to its read image, an edited one from its edit image to the
 * map, and the echo of a write into a third image, so the three never overwrite each other. Block
 * numbers index the tables, so their entries must keep the same order. Before any block is decoded
 * or encoded, its size is compared with the one this unit expects.
 */
#include "devices/cellmonitor/bms.h"

#include <algorithm>
#include <string_view>

#include "devices/cellmonitor/cellrows.h"
#include "link/loaderreply.h"
#include "link/registercodec.h"

namespace kelvora {

using namespace cellrows;

namespace {

// A register's position here is its offset in the block, so a row inserted in the middle moves the
// address of all that follow. A 32-bit value takes two rows: the L row holds the first register's
// place, and the named value row sits on the second. The 50 rows fill 0x0000 to 0x0031, right up
// to the first cell voltage at 0x0032.
constexpr TRowLayout kMeasureLayout[] = {
    L("DesignCapacityLsb"), U32("DesignCapacity", 3), U16("DesignCellNumber"), U16("Reserved"),
    U16("Reserved_1"), U16("Reserved_2"), L("FrwVersionLsb"), U32("FrwVersion"),
    L("PackVoltageLsb"), U32("PackVoltage", 3), L("PackCurrentLsb"), S32("PackCurrent", 3),
    L("PackCurrentLeakageLsb"), S32("PackCurrentLeakage", 3), L("PackCurrentAverageLsb"),
    S32("PackCurrentAverage", 3), U16("CellVoltageAverage", 3), U16("CellVoltageMax", 3),
    U16("CellVoltageMin", 3), S16("CellTempAverage"), S16("CellTempMax"), S16("CellTempMin"),
    S16("TempAmbient", 1), U16("RelativeStateCharge"), U16("AbsoluteStateCharge"), U16("Reserved_3"),
    L("RemainingPackCapacityLsb"), U32("RemainingPackCapacity", 3), L("FullChargeCapacityLsb"),
    U32("FullChargeCapacity", 3), U16("RunTimeEmpty"), U16("AverageTimeEmpty"), U16("AverageTimeFull"),
    U16("BatteryMode"), U16("BatteryStatus"), U16("CycleCount"), L("SafetyAlertLsb"), U32("SafetyAlert"),
    L("SafetyStatusLsb"), U32("SafetyStatus"), U16("ChargeAlert"), U16("ChargeStatus"),
    U16("DinDoutStatus"), U16("ChargingCurrent", 1), U16("ChargingVoltage", 1), U16("Command"),
    L("CommandValueLsb"), U32("CommandValue"), L("RtcLsb"), U32("Rtc"),
};

constexpr TRowLayout kModeLayout[] = {U16("BatteryMode"), L("SafetyStatusSaveLsb"), U32("SafetyStatusSave")};

// Nine of the values are 32 bits wide, so the 46 registers hold 37 values; the defaults table
// further down must have exactly that many entries.
constexpr TRowLayout kConfigLayout[] = {
    U16("CfVoltage", 3), U16("CfVoltageTolerance", 3), U16("OvcfTime"), U16("Reserve"),
    L("CfCurrentLsb"), S32("CfCurrent", 3), L("CurrentToleranceLsb"), S32("CurrentTolerance", 3),
    U16("OccfTime"), U16("CfTime"), L("CurrentDeltaLsb"), S32("CurrentDelta", 3),
    U16("PrechVoltageTrh", 3), U16("PrechVoltageRecovery", 3), L("PrechCurrentLsb"), U32("PrechCurrent", 3),
    U16("ChargeVoltage", 3), U16("Reserve_1"), L("ChargeCurrentLsb"), U32("ChargeCurrent", 3),
    L("ChargeDisableCurrentLsb"), U32("ChargeDisableCurrent", 3), U16("BalanceDiffTrh", 3),
    U16("BalanceDiffRecovery", 3), U16("BalanceDiffTime"), U16("BalanceVoltageTrh", 3),
    U16("BalanceVoltageRecovery", 3), U16("Reserve_2"), L("BalanceCurrentLsb"), U32("BalanceCurrent", 3),
    U16("ChargeCompletionTime"), U16("DischargeCompletionTime"), S16("TransitionIdleCurrent", 3),
    U16("TransitionIdleTime"), S16("TransitionDischargeCurrent", 3), S16("TransitionChargeCurrent", 3),
    L("DesignCapacity1AhLsb"), U32("DesignCapacity1Ah", 3), L("DesignCapacity1WhLsb"),
    U32("DesignCapacity1Wh", 3), S16("DesignCellNumber"), U16("RemainingCapacityAlarmPercent"),
    U16("MaxChargeCapacityAlarmPercent"), U16("LeakageCurrent", 3), U16("BalanceResistor", 3),
    U16("CellPeriodicity", 3),
};

// Mostly triples of threshold, recovery and time. The four 32-bit current limits take two
// registers each, which makes 46 values in 50 registers.
constexpr TRowLayout kProtectLayout[] = {
    U16("CovTrh", 3), U16("CovRecovery", 3), U16("CovTime"),
    U16("CuvTrh", 3), U16("CuvRecovery", 3), U16("CuvTime"),
    U16("CovaTrh", 3), U16("CovaRecovery", 3), U16("CovaTime"),
    U16("CuvaTrh", 3), U16("CuvaRecovery", 3), U16("CuvaTime"),
    S16("CotTrh"), S16("CotRecovery"), U16("CotTime"),
    S16("CutTrh"), S16("CutRecovery"), U16("CutTime"),
    S16("CotaTrh"), S16("CotaRecovery"), U16("CotaTime"),
    S16("OtaaTrh"), S16("OtaaRecovery"), U16("OtaaTime"),
    S16("AotTrh"), S16("AotRecovery"), U16("AotTime"),
    S16("OtambTrh"), S16("OtambRecovery"), U16("OtambTime"),
    L("OccTrhLsb"), S32("OccTrh", 3), L("OccRecoveryLsb"), S32("OccRecovery", 3), S16("OccTime"),
    U16("Reserve"),
    L("OcdTrhLsb"), S32("OcdTrh", 3), L("OcdRecoveryLsb"), S32("OcdRecovery", 3), U16("OcdTime"),
    S16("UtcTrh"), S16("UtcRecovery"), U16("UtcTime"),
    S16("UtdTrh"), S16("UtdRecovery"), U16("UtdTime"),
    U16("DwdgTime"), U16("OtdsTime"), U16("DinTime"),
};

constexpr TRowLayout kLinkLayout[] = {U16("AddrDevice"), U16("Baudrate"), U16("Format")};
constexpr TRowLayout kJournalLayout[] = {L("TimeLsb_"), U32("Time_"), U16("AlarmType_"), U16("CellNumber_")};
// These are registers 45 to 47 of the measurement block under a block of their own (0x002D is 45),
// so that a command can be written without the rest. A change of their place in kMeasureLayout has
// to be followed here.
constexpr TRowLayout kCommandLayout[] = {U16("Command"), L("CommandValueLsb"), U32("CommandValue")};

constexpr auto kMeasureRows = Rows(0x0000, kMeasureLayout);
// One row serves every cell of its block.
constexpr std::array<TRegisterDescriptor, 1> kCellVoltageRow = {Row(0x0032, 0, U16("CellVoltage_", 3))};
// The three cell blocks start 200 registers apart (0x0032, 0x00FA, 0x01C2), which bounds how many
// cells fit before one block would run into the next.
constexpr std::array<TRegisterDescriptor, 1> kCellTempRow = {Row(0x00FA, 0, S16("CellTemp_"))};
constexpr std::array<TRegisterDescriptor, 1> kCellStatusRow = {Row(0x01C2, 0, U16("CellStatus_"))};
// Follows the link block directly: that one takes 0x6800 to 0x6802, this one 0x6803 to 0x6805.
constexpr auto kModeRows = Rows(0x6803, kModeLayout);
constexpr auto kConfigRows = Rows(0x6C00, kConfigLayout);
constexpr auto kProtectRows = Rows(0x7000, kProtectLayout);
constexpr auto kLinkRows = Rows(0x6800, kLinkLayout);
constexpr auto kJournalRows = Rows(0x7400, kJournalLayout);
constexpr auto kCommandRows = Rows(0x002D, kCommandLayout);

// Register-by-register rows of the cell and journal blocks.
constexpr std::array<TRegisterDescriptor, 0> kNoLead{};
// The decoders look up a row by register offset, so the single cell row is repeated once per cell.
// The empty lead means that the repetition starts at the block's first register.
constexpr auto kCellVoltageDecode = ExpandRows<kBmsCellCapacity>(kNoLead, kCellVoltageRow);
constexpr auto kCellTempDecode = ExpandRows<kBmsCellCapacity>(kNoLead, kCellTempRow);
constexpr auto kCellStatusDecode = ExpandRows<kBmsCellCapacity>(kNoLead, kCellStatusRow);
// The four journal rows repeat over the whole block: offsets 0 and 1 are the time of the first
// record, 4 and 5 that of the second.
constexpr auto kJournalDecode = ExpandRows<kBmsJournalWords>(kNoLead, kJournalRows);

// The load functions and edit images use these sizes as fixed array lengths, so a row added or
// dropped by mistake stops the build here.
static_assert(std::size(kMeasureLayout) == 50 && std::size(kModeLayout) == 3 && std::size(kConfigLayout) == 46 &&
              std::size(kProtectLayout) == 50 && std::size(kLinkLayout) == 3 && std::size(kCommandLayout) == 3);

// Rows the framework's decoders walk, register by register, and the image of
// each block.
struct TBlockRows {
    // Points into the constant arrays above, which live as long as the program; nothing is owned.
    const TRegisterDescriptor* rows;
    size_t count;
};
// Indexed by block number. The entries must stand in the order of the block constants, because
// several blocks have equal counts (mode, link and command have 3 each) and the size check below
// cannot tell those apart.
constexpr TBlockRows kDecodeRows[kBmsBlockCount] = {
    {kMeasureRows.data(), kMeasureRows.size()},
    {kCellVoltageDecode.data(), kCellVoltageDecode.size()},
    {kCellTempDecode.data(), kCellTempDecode.size()},
    {kCellStatusDecode.data(), kCellStatusDecode.size()},
    {kModeRows.data(), kModeRows.size()},
    {kConfigRows.data(), kConfigRows.size()},
    {kProtectRows.data(), kProtectRows.size()},
    {kLinkRows.data(), kLinkRows.size()},
    {kJournalDecode.data(), kJournalDecode.size()},
    {kCommandRows.data(), kCommandRows.size()},
};

// Decoding walks as many rows as the block has registers, so a table shorter than its block would
// be read past its end. Comparing the counts at compile time rules that out.
constexpr bool RowsMatchBlocks() {
    for (uint16_t b = 0; b < kBmsBlockCount; ++b)
        if (kDecodeRows[b].count != kBmsBlocks[b].count) return false;
    return true;
}
static_assert(RowsMatchBlocks());

// The block of the map is the one this unit built (a map of another device
// in the slot is never decoded into this record).
bool BlockOfThisDevice(const TDeviceRegisterMap& map, uint16_t block) {
    // The test against map.blocks.size() has to come before the indexing: a map may hold fewer
    // blocks than this unit has.
    return block < kBmsBlockCount && block < map.blocks.size() &&
           map.blocks[block].count == kBmsBlocks[block].count;
}

// Without a bound panel there is no link-changed mark to set, so its pointer is null and just the
// flags are passed on.
TDataAvailability Availability(TBmsData& d) {
    return {&d.flags, d.panelState ? &d.panelState->linkChanged : nullptr};
}

// Factory defaults, by register name; 32-bit values fill their pair.
struct TNamedValue {
    // Looked up within one layout, since names repeat between blocks: Reserve is in both the
    // config and the protection layout.
    std::string_view name;
    // The integer as the registers hold it, signed for the temperature limits. 32 bits are needed:
    // 76000 for ChargeCurrent is 0x128E0, which does not fit one register.
    int32_t value;
};

constexpr TNamedValue kConfigDefaults[] = {
    {"CfVoltage", 3340}, {"CfVoltageTolerance", 20}, {"OvcfTime", 5}, {"Reserve", 0},
    {"CfCurrent", 2000}, {"CurrentTolerance", 500}, {"OccfTime", 5}, {"CfTime", 30},
    {"CurrentDelta", 8000}, {"PrechVoltageTrh", 2500}, {"PrechVoltageRecovery", 2900},
    {"PrechCurrent", 8000}, {"ChargeVoltage", 3600}, {"Reserve_1", 0}, {"ChargeCurrent", 76000},
    {"ChargeDisableCurrent", 8000}, {"BalanceDiffTrh", 20}, {"BalanceDiffRecovery", 10},
    {"BalanceDiffTime", 5}, {"BalanceVoltageTrh", 3550}, {"BalanceVoltageRecovery", 3450},
    {"Reserve_2", 0}, {"BalanceCurrent", 4000}, {"ChargeCompletionTime", 10},
    {"DischargeCompletionTime", 10}, {"TransitionIdleCurrent", 100}, {"TransitionIdleTime", 10},
    {"TransitionDischargeCurrent", 200}, {"TransitionChargeCurrent", 200},
    {"DesignCapacity1Ah", 380000}, {"DesignCapacity1Wh", 9728}, {"DesignCellNumber", 8},
    {"RemainingCapacityAlarmPercent", 0}, {"MaxChargeCapacityAlarmPercent", 0}, {"LeakageCurrent", 5},
    {"BalanceResistor", 850}, {"CellPeriodicity", 200},
};

constexpr TNamedValue kProtectDefaults[] = {
    {"CovTrh", 3700}, {"CovRecovery", 3550}, {"CovTime", 5},
    {"CuvTrh", 2800}, {"CuvRecovery", 3000}, {"CuvTime", 5},
    {"CovaTrh", 70}, {"CovaRecovery", 50}, {"CovaTime", 5},
    {"CuvaTrh", 70}, {"CuvaRecovery", 50}, {"CuvaTime", 5},
    {"CotTrh", 70}, {"CotRecovery", 50}, {"CotTime", 5},
    {"CutTrh", -40}, {"CutRecovery", -30}, {"CutTime", 5},
    {"CotaTrh", 0}, {"CotaRecovery", 0}, {"CotaTime", 0},
    {"OtaaTrh", 0}, {"OtaaRecovery", 0}, {"OtaaTime", 0},
    {"AotTrh", 40}, {"AotRecovery", 35}, {"AotTime", 10},
    {"OtambTrh", 0}, {"OtambRecovery", 0}, {"OtambTime", 0},
    {"OccTrh", 100000}, {"OccRecovery", 80000}, {"OccTime", 2}, {"Reserve", 0},
    {"OcdTrh", 400000}, {"OcdRecovery", 300000}, {"OcdTime", 2},
    {"UtcTrh", -10}, {"UtcRecovery", -5}, {"UtcTime", 20},
    {"UtdTrh", -40}, {"UtdRecovery", -35}, {"UtdTime", 20},
    {"DwdgTime", 20}, {"OtdsTime", 10800}, {"DinTime", 20},
};

// Every value register of the block gets exactly one default.
template <size_t N, size_t M>
constexpr bool DefaultsCoverBlock(const TRowLayout (&layout)[N], const TNamedValue (&values)[M]) {
    // The layout's value rows are counted without the first halves of pairs, so a missing default
    // shows up as a difference in count. The loop then turns down a misspelt name and one that
    // names a first half, such as CfCurrentLsb.
    if (ValueRows(layout) != M) return false;
    for (const TNamedValue& v : values) {
        const int i = IndexOf(layout, v.name);
        if (i < 0 || layout[i].format.valueType == kTypePairFirst) return false;
    }
    return true;
}
static_assert(DefaultsCoverBlock(kConfigLayout, kConfigDefaults));
static_assert(DefaultsCoverBlock(kProtectLayout, kProtectDefaults));

template <size_t N, size_t M>
void ApplyDefaults(const TRowLayout (&layout)[N], const std::array<TRegisterDescriptor, N>& rows,
                   const TNamedValue (&values)[M], std::array<uint16_t, N>& image) {
    for (const TNamedValue& v : values) {
        const int i = IndexOf(layout, v.name);
        // The value is widened with its sign first, so -40 ends up as 0xFFD8 in a 16-bit register.
        // For a 32-bit value, i is the second register of the pair, and the one before it is
        // filled too.
        if (i >= 0) SetRegisterValue(uint64_t(int64_t(v.value)), rows[size_t(i)], image.data(), N, size_t(i));
    }
}

// Replaces the marks already in the bitmap instead of adding to them. The shorter length decides:
// a short bitmap takes what fits, and bytes beyond the mask stay as they were.
void CopyMask(std::span<const uint8_t> mask, std::vector<uint8_t>& bitmap) {
    std::copy_n(mask.begin(), std::min(mask.size(), bitmap.size()), bitmap.begin());
}

constexpr uint8_t kModeMask[1] = {0x07};
// One bit per register, lowest bit first: five full bytes and 6 bits make 46. The protection mask
// likewise has six full bytes and 2 bits for 50. A longer layout needs more bits here.
constexpr uint8_t kConfigMask[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
constexpr uint8_t kProtectMask[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03};
constexpr uint8_t kLinkMask[1] = {0x07};

// BatteryMode: bit 0 set, bits 1, 2, 3, 5, 6 cleared. SafetyStatusSave:
// alarms 0, 1, 4, 5, 10-15 and 18 saved, 2, 3, 6-9, 16, 17 and 19 not; the
// bits above the alarms are kept.
constexpr uint16_t kModeSet = 0x0001;
constexpr uint16_t kModeClear = 0x006E;
constexpr uint32_t kSafetySaveSet = 0x4FC33;
constexpr uint32_t kSafetySaveClear = 0xB03CC;
// Each of the 20 alarm bits must be in exactly one of the two masks; otherwise loading the
// defaults would leave it as it was, or set it and then clear it.
static_assert((kSafetySaveSet | kSafetySaveClear) == 0xFFFFF && (kSafetySaveSet & kSafetySaveClear) == 0);

}  // namespace

// In block order like kDecodeRows, but not expanded: a cell block has one row and the journal
// four. A register offset within those blocks therefore cannot be used as an index here.
const std::span<const TRegisterDescriptor> BmsRegisterDescriptors[kBmsBlockCount] = {
    kMeasureRows, kCellVoltageRow, kCellTempRow, kCellStatusRow, kModeRows,
    kConfigRows,  kProtectRows,    kLinkRows,    kJournalRows,   kCommandRows,
};

// Four readings of the same argument registers, chosen by the command. All are signed, unlike the
// plain CommandValue row, and the cycle count alone has no decimals.
const TRegisterDescriptor BmsCommandValueFormats[4] = {
    DescriptorRow(0x002F, 0, rowformat::S32(3)),   // calibration current
    DescriptorRow(0x002F, 0, rowformat::S32(3)),   // current charge
    DescriptorRow(0x002F, 0, rowformat::S32(3)),   // full charge
    DescriptorRow(0x002F, 0, rowformat::S32(0)),   // cycle count
};

// Indexed 0 to 3 for mode, config, protection and link, not by block number.
const std::span<const uint8_t> BmsWriteMasks[4] = {kModeMask, kConfigMask, kProtectMask, kLinkMask};

bool BmsSuspendPolling(TDeviceRegisterMap* map) { return RegisterMapSuspendPolling(map); }

bool BmsResumePolling(TDeviceRegisterMap* map) { return RegisterMapResumePolling(map); }

// Only the file mark and the flags are reset; the register images keep their contents. The panel
// state is held by pointer and may be null, but a bound one must outlive its use through data.
bool BmsBindData(TBmsData& data, TKmuPanelState* panelState) {
    data.panelState = panelState;
    data.loadedFromFile = 0;
    data.flags = 0;
    return true;
}

// Adds its bit and leaves the other flags alone; BmsBindData clears them together.
void BmsSetUnavailable(TBmsData& data) { data.flags |= kDataUnavailable; }

// The one place that ties a block number to its arrays, in the order read, edit, file, written. An
// empty span means that the block has no such image, and the decode and encode functions take it
// as a reason to do nothing.
TBlockImages BmsImages(TBmsData& d, uint16_t block) {
    switch (block) {
    case kBmsMeasure: return {d.measureRead, {}, {}, {}};
    case kBmsCellVoltage: return {d.cellVoltageRead, {}, {}, {}};
    case kBmsCellTemp: return {d.cellTempRead, {}, {}, {}};
    case kBmsCellStatus: return {d.cellStatusRead, {}, {}, {}};
    case kBmsMode: return {d.modeRead, d.modeEdit, d.modeFile, d.modeWritten};
    case kBmsConfig: return {d.configRead, d.configEdit, d.configFile, d.configWritten};
    case kBmsProtect: return {d.protectRead, d.protectEdit, d.protectFile, d.protectWritten};
    // No file image: the link registers are not part of the settings file, and BmsSettingsKeys
    // leaves them out as well.
    case kBmsLink: return {d.linkRead, d.linkEdit, {}, d.linkWritten};
    // No read image: the same registers arrive with the measurement block.
    case kBmsCommand: return {{}, d.commandEdit, {}, d.commandWritten};
    case kBmsJournal: return {d.journalRead, {}, {}, {}};
    default: return {};
    }
}

// Availability is brought up to date first, and a false result ends the call with the images
// untouched. Boot loader replies come from the session instead of a register block, so they are
// handled before the block tables are consulted.
void BmsDecodeRead(TDeviceRegisterMap& map, TBmsData& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    if (block == kBootLoaderBlock) {
        const TBootLoaderSession* s = map.bootLoader.get();
        if (!s) return;
        // The step tells which reply has come in: 1 the descriptor, 2 the CPU information. Any
        // other step has nothing to decode.
        if (s->currentStep == 1)
            DecodeLoaderReply(s->descriptorReply, kLoaderDescriptorRows, data.loaderDescriptorRead);
        else if (s->currentStep == 2)
            DecodeLoaderReply(s->cpuInfoReply, kLoaderCpuInfoRows, data.loaderCpuInfoRead);
        return;
    }
    const std::span<uint16_t> image = BmsImages(data, block).read;
    if (image.empty() || !BlockOfThisDevice(map, block)) return;
    DecodeReceivedRegisters(map, kDecodeRows[block].rows, image.data());
}

// The echo goes into the written image, not the edit image, so values the user has changed since
// the write are not lost.
void BmsDecodeWritten(TDeviceRegisterMap& map, TBmsData& data) {
    if (!UpdateAvailability(map, Availability(data))) return;
    const uint16_t block = map.currentBlock;
    const std::span<uint16_t> echo = BmsImages(data, block).written;
    if (echo.empty() || !BlockOfThisDevice(map, block)) return;
    DecodeWrittenRegisters(map.blocks[block], kDecodeRows[block].rows, echo.data());
}

void BmsEncodeWrite(TDeviceRegisterMap& map, TBmsData& data) {
    // The cell monitor always encodes from its edit images: a settings file
    // is copied into them first.
    const uint16_t block = map.encodeBlock;
    // Blocks that can only be read have an empty edit span and end here, so a measurement or
    // journal block is never encoded.
    const std::span<uint16_t> edit = BmsImages(data, block).edit;
    if (edit.empty() || !BlockOfThisDevice(map, block)) return;
    EncodeBlockRegisters(map.blocks[block], kDecodeRows[block].rows, edit.data());
}

bool BmsMarkCommand(const std::array<uint16_t, 3>& /*commandEdit*/, std::vector<uint8_t>& bitmap) {
    // A command always goes out whole: code and both halves of the argument.
    if (bitmap.empty()) return false;
    // Bits 0 to 2 are the three registers of kCommandLayout. They are added to the marks already
    // set, unlike the masks that CopyMask puts in place.
    bitmap[0] |= 0x07;
    return true;
}

// Changes single bits of what modeEdit already holds, so the image should carry the device's
// current values beforehand. A mode of 0x00FF becomes 0x0091: bit 0 is set, bits 1, 2, 3, 5 and 6
// are cleared, and 4 and 7 stay.
bool BmsLoadDefaultMode(std::array<uint16_t, 3>& modeEdit, std::vector<uint8_t>& bitmap) {
    modeEdit[0] = uint16_t((modeEdit[0] | kModeSet) & ~kModeClear);
    uint64_t save = 0;
    GetRegisterValue(modeEdit.data(), modeEdit.size(), 2, kModeRows[2], save);
    // Bits 20 to 31 are in neither mask and pass through: 0xFFFFFFFF becomes 0xFFF4FC33.
    save = (save | kSafetySaveSet) & ~uint64_t(kSafetySaveClear);
    SetRegisterValue(save, kModeRows[2], modeEdit.data(), modeEdit.size(), 2);
    CopyMask(BmsWriteMasks[0], bitmap);
    return true;
}

// The defaults cover all 46 registers, reserved ones included, so nothing of the earlier edit
// image remains, and the mask marks the whole block for writing.
bool BmsLoadDefaultSettings(std::array<uint16_t, 46>& configEdit, std::vector<uint8_t>& bitmap) {
    ApplyDefaults(kConfigLayout, kConfigRows, kConfigDefaults, configEdit);
    CopyMask(BmsWriteMasks[1], bitmap);
    return true;
}

// Works as BmsLoadDefaultSettings does, on the 50 protection registers. Only the image and the
// bitmap change here; nothing is encoded yet.
bool BmsLoadDefaultProtections(std::array<uint16_t, 50>& protectEdit, std::vector<uint8_t>& bitmap) {
    ApplyDefaults(kProtectLayout, kProtectRows, kProtectDefaults, protectEdit);
    CopyMask(BmsWriteMasks[2], bitmap);
    return true;
}

uint16_t BmsCheckWrite(const TDeviceRegisterMap& map, uint16_t block, uint16_t& count) {
    return CheckWrite(map, block, count);
}

// The block is checked before anything is changed, so a refused command leaves data and map as
// they were. The steps then depend on each other: the edit image must be filled and the registers
// marked before BmsEncodeWrite takes the values over. A later call overwrites the code and
// argument in the image.
bool QueueKmuCommand(TDeviceRegisterMap& map, TBmsData& data, uint16_t code, uint32_t argument) {
    if (!BlockOfThisDevice(map, kBmsCommand)) return false;
    TRegisterBlock& block = map.blocks[kBmsCommand];
    data.commandEdit[0] = code;
    // Index 2 is the second register of the argument; the call fills 1 and 2, next to the code in
    // 0.
    SetRegisterValue(argument, kCommandRows[2], data.commandEdit.data(), data.commandEdit.size(), 2);
    BmsMarkCommand(data.commandEdit, block.requested);
    MarkRequestedForWrite(map, kBmsCommand);
    BmsEncodeWrite(map, data);
    return true;
}

// The count comes from the device, so it is capped at the capacity before it is used to walk the
// cell arrays. It is the measured DesignCellNumber, not the one in the config block.
uint16_t BmsCellCount(const TBmsData& data) {
    return std::min(data.measureRead[kBmsMeasureDesignCellNumber], kBmsCellCapacity);
}

// Record n starts at word w: two words of time, then alarm type and cell number, so record 2 has
// its time in words 8 and 9, its alarm in 10 and its cell in 11. Past the last record the result
// is false and record is left alone. True says only that n is in range, not that the entry has
// been filled.
bool BmsJournalRecordAt(const TBmsData& data, uint32_t n, TBmsJournalRecord& record) {
    if (n >= kBmsJournalRecords) return false;
    const size_t w = size_t(n) * kBmsJournalRecordWords;
    uint64_t time = 0;
    GetRegisterValue(data.journalRead.data(), data.journalRead.size(), w + 1, kJournalRows[1], time);
    record.time = uint32_t(time);
    record.alarmType = data.journalRead[w + 2];
    record.cellNumber = data.journalRead[w + 3];
    return true;
}

// Judged by the mode the device last reported with its measurements, so an edited or just written
// mode does not count until it is read back.
bool BmsProtectedMode(const TBmsData& data) {
    return (data.measureRead[kBmsMeasureBatteryMode] & kKmuProtectedModeBit) != 0;
}

// Built on the first call and shared afterwards. The cell blocks give one name each, as one row
// serves all their cells, and the command names are already among the measurement names.
const QStringList& BmsRegisterCaptions() {
    static const QStringList captions = [] {
        QStringList list;
        AppendNames(list, kMeasureLayout);
        list << QStringLiteral("CellVoltage_") << QStringLiteral("CellTemp_") << QStringLiteral("CellStatus_");
        AppendNames(list, kModeLayout);
        AppendNames(list, kConfigLayout);
        AppendNames(list, kProtectLayout);
        AppendNames(list, kLinkLayout);
        AppendNames(list, kJournalLayout);
        return list;
    }();
    return captions;
}

// The blocks that have a file image in BmsImages, in the same order: mode, config, protection.
const QStringList& BmsSettingsKeys() {
    static const QStringList keys = [] {
        QStringList list;
        AppendNames(list, kModeLayout);
        AppendNames(list, kConfigLayout);
        AppendNames(list, kProtectLayout);
        return list;
    }();
    return keys;
}

}  // namespace kelvora
