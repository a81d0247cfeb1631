/*
 * Describes the registers of this cell monitor version in compile-time tables and uses them to
 * decode replies into TBmsv4Data. A layout lists names and formats in register order; Rows gives
 * it a start address, and ExpandRows repeats a pattern for blocks made of equal items.
 * Bmsv4DecodeRead picks the rows and the read image of the block just received and fills the
 * image, from which the count and journal functions then read. The captions come from the same
 * layouts, so an inserted register shifts addresses, image positions and captions together.
 */
#include "devices/cellmonitor/bmsv4.h"

#include <algorithm>
#include <string_view>

#include "devices/cellmonitor/cellrows.h"
#include "link/loaderreply.h"
#include "link/registercodec.h"

namespace kelvora {

using namespace cellrows;

namespace {

// One entry stands for one 16-bit register, so a 32-bit value takes two: L marks the low half, and
// the entry after it carries the name and format of the whole. The serial number thus occupies
// 0x0005 and 0x0006.
constexpr TRowLayout kInfoLayout[] = {
    U16("0x0000 Тип устройства"), U16("0x0001 Номер устройства"), U16("0x0002 Версия ПО"),
    L("0x0003 "), U32("0x0004 Версия компиляции ПО"), L("0x0005 "), U32("0x0006 Серийный номер"),
    U16("0x0007 Статус устройства"), L("0x0008 "), U32("0x0009 RTC"), U16("0x000A Команда"),
    L("0x000B "), U32("0x000C Параметр команды"),
};

// Position gives the address: PackVoltageLsb and PackVoltage are entries 12 and 13, registers
// 0x010C and 0x010D. DesignCellNumber is entry 10; Bmsv4CellCount finds it through a separate
// constant, which has to follow if an entry is inserted before it.
constexpr TRowLayout kMeasureLayout[] = {
    U16("FormatVersion"), U16("Reserv"), U16("CommandInternalAnswer"), U16("CommandInternalReport"),
    U16("CommandAnswer"), U16("CommandReport"), U16("Reserv_1"), U16("Reserv_2"),
    L("DesignCapacityLsb"), U32("DesignCapacity", 3), U16("DesignCellNumber"), U16("Reserved"),
    L("PackVoltageLsb"), U32("PackVoltage", 3), L("PackCurrentLsb"), S32("PackCurrent", 3),
    L("PackCurrentLeakageLsb"), S32("PackCurrentLeakage", 3), L("PackCurrentAverageLsb"),
    S32("PackCurrentAverage", 3), U16("CellVoltageAverage", 3), U16("CellVoltageMax", 3),
    U16("CellVoltageMin", 3), S16("CellTempAverage"), S16("CellTempMax"), S16("CellTempMin"),
    S16("TempAmbient", 1), U16("Reserved_1"), L("RemainingPackCapacityLsb"),
    U32("RemainingPackCapacity", 3), L("FullChargeCapacityLsb"), U32("FullChargeCapacity", 3),
    U16("RelativeStateCharge"), U16("AbsoluteStateCharge"), U16("RunTimeEmpty"), U16("AverageTimeEmpty"),
    U16("AverageTimeFull"), U16("BatteryMode"), U16("BatteryStatus"), U16("CycleCount"),
    U16("SafetyAlert_0"), U16("SafetyAlert_1"), U16("SafetyStatus_0"), U16("SafetyStatus_1"),
    U16("ChargeAlert"), U16("ChargeStatus"), U16("DinDoutStatus"), U16("Reserved_2"),
    U16("ChargingVoltage", 1), U16("ChargingCurrent", 1), U16("Reserve_2"), U16("Reserve_3"),
    U16("Reserve_4"), U16("Reserve_5"), U16("Reserve_6"), U16("Reserve_7"),
};

// The same three registers that end the information block, 0x000A to 0x000C, here under names of
// their own.
constexpr TRowLayout kCommandLayout[] = {U16("Command"), L("CommandValueLsb"), U32("CommandValue")};

// Entry i is register 0x2100 + i, and the minima and maxima reuse the list, so each reserve needs
// its entry. Names repeat (Reserve stands at 0x2103, 0x211B and 0x2173), so only the position
// identifies a register. BareReserve lists the reserves by address and must be kept in step.
constexpr TRowLayout kConfigLayout[] = {
    // 0x2100
    U16("UsableCircuitCell"), U16("ParallelCountCell"), U16("SerialCountCell"), U16("Reserve"),
    U16("ExcludeCellFlag_0"), U16("ExcludeCellFlag_1"), U16("ExcludeCellFlag_2"), U16("ExcludeCellFlag_3"),
    U16("ExcludeCellFlag_4"), U16("ExcludeCellFlag_5"), U16("ExcludeCellFlag_6"), U16("ExcludeCellFlag_7"),
    U16("ExcludeCellFlag_8"), U16("ExcludeCellFlag_9"), U16("ExcludeCellFlag_10"), U16("ExcludeCellFlag_11"),
    // 0x2110
    U16("ExcludeCellFlag_12"), U16("Reserve_1"), U16("Reserve_2"), U16("Reserve_3"),
    U16("BatteryMode"), U16("SafetyStatusSave_0"), U16("SafetyStatusSave_1"), U16("CellPeriodicity", 3),
    U16("CfVoltage", 3), U16("CfVoltageTolerance", 3), U16("OvcfTime"), U16("Reserve"),
    L("CfCurrentLsb"), S32("CfCurrent", 3), L("CurrentToleranceLsb"), S32("CurrentTolerance", 3),
    // 0x2120
    U16("OccfTime"), U16("CfTime"), L("CurrentDeltaLsb"), S32("CurrentDelta", 3),
    U16("PrechVoltageTrh", 3), U16("PrechVoltageRecovery", 3), L("PrechCurrentLsb"), U32("PrechCurrent", 3),
    U16("ChargeVoltage", 3), U16("Reserve_1"), L("ChargeCurrentLsb"), U32("ChargeCurrent", 3),
    L("ChargeDisableCurrentLsb"), U32("ChargeDisableCurrent", 3), U16("BalanceDiffTrh", 3),
    U16("BalanceDiffRecovery", 3),
    // 0x2130
    U16("BalanceDiffTime"), U16("BalanceVoltageTrh", 3), U16("BalanceVoltageRecovery", 3), U16("Reserve_2"),
    L("BalanceCurrentLsb"), U32("BalanceCurrent", 3), U16("ChargeCompletionTime"),
    U16("DischargeCompletionTime"), L("TransitionIdleCurrentLsb"), S32("TransitionIdleCurrent", 3),
    U16("TransitionIdleTime"), U16("Reserve_7"), L("TransitionDischargeCurrentLsb"),
    S32("TransitionDischargeCurrent", 3), L("TransitionChargeCurrentLsb"), S32("TransitionChargeCurrent", 3),
    // 0x2140
    L("DesignCapacity1AhLsb"), U32("DesignCapacity1Ah", 3), L("DesignCapacity1WhLsb"),
    U32("DesignCapacity1Wh", 3), U16("DesignCellNumber"), U16("RemainingCapacityAlarmPercent"),
    U16("MaxChargeCapacityAlarmPercent"), U16("LeakageCurrent", 3), U16("BalanceResistor", 3),
    U16("Reserve_8"), U16("Reserve_9"), U16("Reserve_10"), U16("Reserve_11"), U16("Reserve_12"),
    U16("Reserve_13"), U16("Reserve_14"),
    // 0x2150
    U16("CovTrh", 3), U16("CovRecovery", 3), U16("CovTime"),
    U16("CuvTrh", 3), U16("CuvRecovery", 3), U16("CuvTime"),
    U16("CovaTrh", 3), U16("CovaRecovery", 3), U16("CovaTime"),
    U16("CuvaTrh", 3), U16("CuvaRecovery", 3), U16("CuvaTime"),
    // 0x215C
    S16("CotTrh"), S16("CotRecovery"), U16("CotTime"),
    S16("CutTrh"), S16("CutRecovery"), U16("CutTime"),
    S16("CotaTrh"), S16("CotaRecovery"), U16("CotaTime"),
    S16("OtaaTrh"), S16("OtaaRecovery"), U16("OtaaTime"),
    S16("AotTrh"), S16("AotRecovery"), U16("AotTime"),
    S16("OtambTrh"), S16("OtambRecovery"), U16("OtambTime"),
    // 0x216E
    L("OccTrhLsb"), S32("OccTrh", 3), L("OccRecoveryLsb"), S32("OccRecovery", 3), U16("OccTime"),
    U16("Reserve"), L("OcdTrhLsb"), S32("OcdTrh", 3), L("OcdRecoveryLsb"), S32("OcdRecovery", 3),
    U16("OcdTime"), U16("Reserve_16"),
    // 0x217A
    S16("UtcTrh"), S16("UtcRecovery"), U16("UtcTime"), S16("UtdTrh"), S16("UtdRecovery"), U16("UtdTime"),
    // 0x2180
    U16("DwdgTime"), U16("OtdsTime"), U16("DinTime"), U16("Reserve_17"), U16("Reserve_18"),
    U16("Reserve_19"), U16("Reserve_20"), U16("Reserve_21"),
    // 0x2188
    U16("ReleOut1ControlCase"), U16("ReleOut1ControlLogic"), U16("ReleOut1ControlCriterion"),
    U16("ReleOut1ControlReserve"), U16("ReleOut1Contro2Case"), U16("ReleOut1Contro2Logic"),
    U16("ReleOut1Contro2Criterion"), U16("ReleOut1Contro2Reserve"), U16("ReleOut1Contro3Case"),
    U16("ReleOut1Contro3Logic"), U16("ReleOut1Contro3Criterion"), U16("ReleOut1Contro3Reserve"),
    U16("ReleOut1Contro4Case"), U16("ReleOut1Contro4Logic"), U16("ReleOut1Contro4Criterion"),
    U16("ReleOut1Contro4Reserve"),
};

constexpr TRowLayout kLinkLayout[] = {U16("AddrDevice"), U16("Baudrate"), U16("Format")};
constexpr TRowLayout kJournalHeaderLayout[] = {U16("RecordCount"), U16("RecordForvard"), U16("RecordLast"),
                                           U16("Reserve")};
constexpr TRowLayout kJournalRecordLayout[] = {U16("CellNumber_"), U16("AlarmType_"), L("TimeLsb_"), U32("Time")};

// Catches a lost or doubled entry, which would shift every address after it. Two swapped entries
// pass unnoticed.
static_assert(std::size(kInfoLayout) == 13 && std::size(kMeasureLayout) == 56 &&
              std::size(kConfigLayout) == kBmsv4ConfigCount);

// Minima and maxima share the settings' formats at their own addresses.
constexpr auto kInfoRows = Rows(0x0000, kInfoLayout);
// 56 registers from 0x0100 end at 0x0137, directly before the cell voltages at 0x0138.
constexpr auto kMeasureRows = Rows(0x0100, kMeasureLayout);
// A single row serves as the pattern for all cells. The three cell blocks start 200 registers
// apart (0x0138, 0x0200, 0x02C8), so a capacity above 200 would make them overlap.
constexpr std::array<TRegisterDescriptor, 1> kCellVoltageRow = {Row(0x0138, 0, U16("CellVoltage_", 3))};
constexpr std::array<TRegisterDescriptor, 1> kCellTempRow = {Row(0x0200, 0, S16("CellTemp_"))};
constexpr std::array<TRegisterDescriptor, 1> kCellStatusRow = {Row(0x02C8, 0, U16("CellStatus_"))};
constexpr auto kCommandRows = Rows(0x000A, kCommandLayout);
constexpr auto kConfigRows = Rows(0x2100, kConfigLayout);
// The limits lie at the setting's address plus 0x100 and 0x200: CfVoltage is 0x2118, its minimum
// 0x2218 and its maximum 0x2318.
constexpr auto kConfigMinRows = Rows(0x2200, kConfigLayout);
constexpr auto kConfigMaxRows = Rows(0x2300, kConfigLayout);
constexpr auto kLinkRows = Rows(0x2000, kLinkLayout);
constexpr auto kJournalHeaderRows = Rows(0xC000, kJournalHeaderLayout);
constexpr auto kJournalRecordRows = Rows(0xC004, kJournalRecordLayout);
// All four rows describe register 0x000C and differ only in format, the last one taking 0 where
// the others take 3. Their position is what tells them apart.
constexpr std::array<TRegisterDescriptor, 4> kCommandFormatRows = {
    DescriptorRow(0x000C, 0, rowformat::S32(3)), DescriptorRow(0x000C, 0, rowformat::S32(3)),
    DescriptorRow(0x000C, 0, rowformat::S32(3)), DescriptorRow(0x000C, 0, rowformat::S32(0)),
};

// Register-by-register rows of the cell blocks and of the journal (header
// rows for its first four registers, then the record pattern).
constexpr std::array<TRegisterDescriptor, 0> kNoLead{};
constexpr auto kCellVoltageDecode = ExpandRows<kBmsv4CellCapacity>(kNoLead, kCellVoltageRow);
constexpr auto kCellTempDecode = ExpandRows<kBmsv4CellCapacity>(kNoLead, kCellTempRow);
constexpr auto kCellStatusDecode = ExpandRows<kBmsv4CellCapacity>(kNoLead, kCellStatusRow);
constexpr auto kJournalDecode = ExpandRows<kBmsv4JournalWords>(kJournalHeaderRows, kJournalRecordRows);

// Pointer and count let tables of different lengths share one array. The rows are constants of
// this unit, so nothing is owned here.
struct TBlockRows {
    const TRegisterDescriptor* rows;
    size_t count;
};
// Blocks 0 to 9; the command block decodes nothing.
constexpr TBlockRows kDecodeRows[kBmsv4Journal + 1] = {
    {kInfoRows.data(), kInfoRows.size()},
    {kMeasureRows.data(), kMeasureRows.size()},
    {kCellVoltageDecode.data(), kCellVoltageDecode.size()},
    {kCellTempDecode.data(), kCellTempDecode.size()},
    {kCellStatusDecode.data(), kCellStatusDecode.size()},
    {kConfigRows.data(), kConfigRows.size()},
    {kConfigMinRows.data(), kConfigMinRows.size()},
    {kConfigMaxRows.data(), kConfigMaxRows.size()},
    {kLinkRows.data(), kLinkRows.size()},
    {kJournalDecode.data(), kJournalDecode.size()},
};

// Compares each table's length with the block at the same number while compiling. This matters
// because the decoder receives a bare row pointer without a length.
constexpr bool RowsMatchBlocks() {
    for (uint16_t b = 0; b <= kBmsv4Journal; ++b)
        if (kDecodeRows[b].count != kBmsv4Blocks[b].count) return false;
    return true;
}
static_assert(RowsMatchBlocks());

// Reserve registers keep their bare settings name in the minima and maxima
// lists. 0x2173 is bare among the maxima only; the minima call it
// "Reserve, Min".
bool BareReserve(uint16_t index, bool maxima) {
    // Index 27, for example, gives 0x211B, which is a bare reserve.
    const uint16_t reg = uint16_t(0x2100 + index);
    if (reg == 0x2173) return maxima;
    return reg == 0x2103 || (reg >= 0x2111 && reg <= 0x2113) || reg == 0x211B || reg == 0x2129 ||
           reg == 0x2133 || reg == 0x213B || (reg >= 0x2149 && reg <= 0x214F) || reg == 0x2179 ||
           (reg >= 0x2183 && reg <= 0x2187);
}

// Index 24 yields "CfVoltage, Min" or "CfVoltage, Max", while index 3 stays "Reserve" in both
// lists. Low halves get the suffix as well, so each list has exactly one name per settings
// register.
void AppendLimitNames(QStringList& list, bool maxima) {
    const QString suffix = maxima ? QStringLiteral(", Max") : QStringLiteral(", Min");
    for (uint16_t i = 0; i < kBmsv4ConfigCount; ++i) {
        const QString name = QString::fromLatin1(kConfigLayout[i].name);
        list << (BareReserve(i, maxima) ? name : name + suffix);
    }
}

}  // namespace

// The table number is not the block number: the command rows take place 5 here but have no place
// in kDecodeRows, so the settings are block 5 and table 6. Cell and journal entries are the short
// patterns, not the expanded rows used for decoding.
const std::span<const TRegisterDescriptor> Bmsv4RegisterDescriptors[kBmsv4TableCount] = {
    kInfoRows,          kMeasureRows,       kCellVoltageRow,    kCellTempRow,
    kCellStatusRow,     kCommandRows,       kConfigRows,        kConfigMinRows,
    kConfigMaxRows,     kLinkRows,          kJournalHeaderRows, kJournalRecordRows,
    kCommandFormatRows, kLoaderDescriptorRows, kLoaderCpuInfoRows, kLoaderProgramInfoRows,
};

// The panel state may be null and is only pointed to, so it must outlive its use here. All flags
// are cleared, so Bmsv4SetUnavailable has an effect only when called after this; the read images
// keep their contents.
bool Bmsv4BindData(TBmsv4Data& data, TKmuV4PanelState* panelState) {
    data.panelState = panelState;
    data.loadedFromFile = 0;
    data.flags = 0;
    return true;
}

void Bmsv4SetUnavailable(TBmsv4Data& data) { data.flags |= kDataUnavailable; }

// The result refers to the arrays inside d and copies nothing, so writing through it changes the
// record.
TBlockImages Bmsv4Images(TBmsv4Data& d, uint16_t block) {
    // The panel of this version sends nothing: its blocks have their read
    // images alone.
    switch (block) {
    case kBmsv4Info: return {d.infoRead, {}, {}, {}};
    case kBmsv4Measure: return {d.measureRead, {}, {}, {}};
    case kBmsv4CellVoltage: return {d.cellVoltageRead, {}, {}, {}};
    case kBmsv4CellTemp: return {d.cellTempRead, {}, {}, {}};
    case kBmsv4CellStatus: return {d.cellStatusRead, {}, {}, {}};
    case kBmsv4Config: return {d.configRead, {}, {}, {}};
    case kBmsv4ConfigMin: return {d.configMinRead, {}, {}, {}};
    case kBmsv4ConfigMax: return {d.configMaxRead, {}, {}, {}};
    case kBmsv4Link: return {d.linkRead, {}, {}, {}};
    case kBmsv4Journal: return {d.journalRead, {}, {}, {}};
    // The empty result tells Bmsv4DecodeRead that the block has nothing to decode.
    default: return {};
    }
}

void Bmsv4DecodeRead(TDeviceRegisterMap& map, TBmsv4Data& data) {
    const TDataAvailability availability{&data.flags, data.panelState ? &data.panelState->linkChanged : nullptr};
    // Comes before any register is stored: when it returns false, the image keeps its earlier
    // values.
    if (!UpdateAvailability(map, availability)) return;
    const uint16_t block = map.currentBlock;
    // An empty image also means that the number is none of the ten blocks, so testing it first
    // keeps the table lookups that follow within their bounds.
    const std::span<uint16_t> image = Bmsv4Images(data, block).read;
    // Only a block this unit built is decoded into the record.
    if (image.empty() || block >= map.blocks.size() || map.blocks[block].count != kBmsv4Blocks[block].count) return;
    DecodeReceivedRegisters(map, kDecodeRows[block].rows, image.data());
}

// The number comes from the device, so it is capped at the size of the cell arrays; loops over
// cells can use it as their limit.
uint16_t Bmsv4CellCount(const TBmsv4Data& data) {
    return std::min(data.measureRead[kBmsv4MeasureDesignCellNumber], kBmsv4CellCapacity);
}

// Word 0 is RecordCount, capped in the same way.
uint16_t Bmsv4JournalRecordCount(const TBmsv4Data& data) {
    return std::min(data.journalRead[0], kBmsv4JournalRecords);
}

// k counts from 0 and is checked against the capacity, not against the count the device reports;
// callers wanting only stored records stop at Bmsv4JournalRecordCount. On false, record is left
// unchanged.
bool Bmsv4JournalRecordAt(const TBmsv4Data& data, uint32_t k, TBmsv4JournalRecord& record) {
    if (k >= kBmsv4JournalRecords) return false;
    // Record 2 starts at word 4 + 2 * 4 = 12: cell number in 12, alarm type in 13, time in 14 and
    // 15.
    const size_t w = kBmsv4JournalHeaderWords + size_t(k) * kBmsv4JournalRecordWords;
    record.cellNumber = data.journalRead[w];
    record.alarmType = data.journalRead[w + 1];
    uint64_t time = 0;
    // The value is addressed by its high half, the fourth word, because that row carries the
    // 32-bit format.
    GetRegisterValue(data.journalRead.data(), data.journalRead.size(), w + 3, kJournalRecordRows[3], time);
    record.time = uint32_t(time);
    return true;
}

// Builds the captions ahead of their first use; further calls change nothing.
void Bmsv4InitTexts() { Bmsv4RegisterCaptions(); }

// The order fixes each caption's position: 13 information names, 56 measurements and three cell
// patterns put the settings at 72, so CfVoltage, entry 24, is caption 96. Command and loader
// tables add no names.
const QStringList& Bmsv4RegisterCaptions() {
    static const QStringList captions = [] {
        QStringList list;
        // These names contain Cyrillic letters, which fromLatin1 would break into one character
        // per byte.
        for (const TRowLayout& s : kInfoLayout) list << QString::fromUtf8(s.name);
        AppendNames(list, kMeasureLayout);
        list << QStringLiteral("CellVoltage_") << QStringLiteral("CellTemp_") << QStringLiteral("CellStatus_");
        AppendNames(list, kConfigLayout);
        AppendLimitNames(list, false);
        AppendLimitNames(list, true);
        AppendNames(list, kLinkLayout);
        AppendNames(list, kJournalHeaderLayout);
        AppendNames(list, kJournalRecordLayout);
        return list;
    }();
    return captions;
}

}  // namespace kelvora
