// The device table: every row's constants, the records built from the rows,
// and the adoption of new line settings from the values that were sent.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/ups/trnbundle.h"
#include "devsim/profiles.h"
#include "devsim/rowtwins.h"
#include "shell/apprecords.h"
#include "shell/devicetable.h"
#include "shell/loadercontrol.h"
#include "slottable.h"

namespace kelvora {
namespace {

struct TRowCase {
    uint16_t slot;
    TDeviceKind kind;
    uint16_t address;
    const char* identifier;
    const char* displayName;
    const char* section;
    bool bootLoader;
    bool loaderListed;
    uint32_t logChannels;
    const char* settingsCaption;
    const char* settingsCheck;
    const char* settingsEdit;
    const char* settingsUpDown;
    bool settingsShown;
    const char* panelForm;   // null: no panel
    const char* panelCaption;
    const char* toolButton;
    TToolShown toolShown;
};

// One case for every row of the program (a row without its case does not compile).
const auto kRowCases = test::PerSlot<TRowCase>({
    {0, TDeviceKind(2), 64, "FERRANT", "Феррант", "FERRANT_Settings", false, true, 0x1F,
     "Феррант", "chbFerRant", "eFerRantRs485Addr", "udFerRantRs485Addr", true,
     "FormChrgNet", "Феррант", "tbtnChrgNet", TToolShown::Always},
    {1, TDeviceKind(3), 3, "VK_5170", "ВК-5170", "VK_5170_Settings", true, true, 0x1FFFFFF,
     "ВК-5170", "chbDcacBox", "eDcacBoxRs485Addr", "udDcacBoxRs485Addr", true,
     "FormDcacBox", "ВК-5170", "tbtnDcacBox", TToolShown::Always},
    {2, TDeviceKind(0), 238, "BMS", "КМУ", "BMS_Settings", true, true, 0x1FFF,
     "КМУ", "chbBms", "eBmsRs485Addr", "udBmsRs485Addr", true,
     "FormKmu", "КМУ", "tbtnKmu", TToolShown::Always},
    {3, TDeviceKind(0), 8, "BMSv4", "КМУv4", "BMSv4_Settings", true, false, 0x1FFF,
     "КМУ версия 4", "chbBmsv4", "eBmsv4Rs485Addr", "udBmsv4Rs485Addr", false,
     "FormKmu_v4", "КМУ (версия 4)", "tbtnKmuv4", TToolShown::Never},
    {4, TDeviceKind(1), 16, "RCONTROL", "ЛК-5", "RCONTROL_Settings", true, true, 0,
     "ЛК-5", "chbRc", "eRcRs485Addr", "udRcRs485Addr", true,
     nullptr, nullptr, nullptr, TToolShown::None},
    {5, TDeviceKind(5), 32, "TRN_7_900", "ТРН-7-900", "TRN_7_900_Settings", false, false, 0,
     "ТРН-7_900", "chbUps_7_900", "eUps_7_900_Rs485Addr", "udUps_7_900_Rs485Addr", true,
     "FormUps_7_900", "ТРН-7-900", "tbtnUps7_900", TToolShown::Service},
});

bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

TEST(DeviceTable, EveryRowHasTheDevicesConstants) {
    for (const TRowCase& c : kRowCases) {
        SCOPED_TRACE(c.identifier);
        const TDeviceProfile& p = DeviceRows()[c.slot].profile;
        EXPECT_EQ(p.slot, c.slot);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.defaultAddress, c.address);
        EXPECT_STREQ(p.identifier, c.identifier);
        EXPECT_STREQ(p.displayName, c.displayName);
        EXPECT_STREQ(p.section, c.section);
        EXPECT_EQ(p.bootLoader, c.bootLoader);
        EXPECT_EQ(p.loaderListed, c.loaderListed);
        EXPECT_EQ(p.logChannels, c.logChannels);
        EXPECT_STREQ(p.settingsCaption, c.settingsCaption);
        EXPECT_STREQ(p.settingsCheck, c.settingsCheck);
        EXPECT_STREQ(p.settingsEdit, c.settingsEdit);
        EXPECT_STREQ(p.settingsUpDown, c.settingsUpDown);
        EXPECT_EQ(p.settingsShown, c.settingsShown);
        EXPECT_TRUE(SameText(p.panelForm, c.panelForm));
        EXPECT_TRUE(SameText(p.panelCaption, c.panelCaption));
        EXPECT_TRUE(SameText(p.toolButton, c.toolButton));
        EXPECT_EQ(p.toolShown, c.toolShown);
        EXPECT_EQ(FindDeviceProfile(c.slot), &p);
    }
    // A slot beyond the table has no row (a negative one neither).
    for (int slot : {int(kSlotCount), kSlotCount + 1, 1000, INT_MAX, -1, INT_MIN})
        EXPECT_EQ(FindDeviceProfile(slot), nullptr) << slot;
    EXPECT_EQ(DefaultDeviceAddresses(), test::PerSlot<uint16_t>({64, 3, 238, 8, 16, 32}));
    EXPECT_EQ(TDeviceBusSettings{}.address, test::PerSlot<uint16_t>({64, 3, 238, 8, 16, 32}));
}

// The slots are the rows: the devices' slot constants are the places of
// their Settings.ini lines, never renumbered; every row has its simulated
// device, whose kind devsim's command line names.
TEST(DeviceTable, SlotsAndSimulatedDevicesComeFromTheRows) {
    // The program's devices keep their places; a device added takes the next.
    const uint16_t numbers[] = {kSlotCharger, kSlotInverter, kSlotCellMonitor, kSlotCellMonitorV4, kSlotRemotePanel, kSlotUps};
    const uint16_t expected[] = {0, 1, 2, 3, 4, 5};
    EXPECT_TRUE(std::equal(std::begin(numbers), std::end(numbers), std::begin(expected)));
    EXPECT_GE(kSlotCount, std::size(numbers));
    // The twin's kind of every slot (a slot without one does not compile).
    const auto kinds = test::PerSlot<const char*>({"charger", "inverter", "bms", "bmsv4", "rcontrol", "ups"});
    ASSERT_EQ(devsim::SimulatedDevices().size(), DeviceRows().size());
    for (const TDeviceRow& row : DeviceRows()) {
        SCOPED_TRACE(row.profile.identifier);
        const auto simulated = devsim::SimulatedDeviceOf(row.profile);
        ASSERT_TRUE(simulated);
        EXPECT_STREQ(simulated->kind, kinds[row.profile.slot]);
        EXPECT_STREQ(row.twin, kinds[row.profile.slot]);
        auto device = devsim::MakeDevice(simulated->kind, uint8_t(row.profile.defaultAddress));
        ASSERT_TRUE(device);
        EXPECT_EQ(device->Address(), row.profile.defaultAddress);
    }
}

// The panel half of the rows: row i is the device of row i; every device
// but the remote panel has a panel of its own.
TEST(DeviceTable, PanelRowsBesideTheDeviceRows) {
    const auto hasPanel = test::PerSlot<bool>({true, true, true, true, false, true});
    ASSERT_EQ(DevicePanelRows().size(), hasPanel.size());
    for (size_t i = 0; i < hasPanel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(&DevicePanelRows()[i].profile, &DeviceRows()[i].profile);
        EXPECT_EQ(DevicePanelRows()[i].makePanel != nullptr, hasPanel[i]);
    }
}

// The firmware loader lists the charger, the inverter, the earlier cell
// monitor and the remote panel, in this order.
TEST(DeviceTable, FirmwareLoaderListsItsFourDevices) {
    ASSERT_EQ(BootLoaderItemCount(), 4);
    const uint16_t listed[] = {kSlotCharger, kSlotInverter, kSlotCellMonitor, kSlotRemotePanel};
    for (int item = 0; item < 4; ++item) EXPECT_EQ(BootLoaderItemSlot(item), listed[item]) << item;
    for (int item : {-1, 4, 5, INT_MAX}) EXPECT_EQ(BootLoaderItemSlot(item), kSlotCount) << item;
}

// The records built from the rows: one bundle and one handler per slot, the
// maps of the device's kind at the default addresses, a boot-loader session
// where the row says so, every data record unavailable.
TEST(DeviceTable, RecordsAreBuiltFromTheRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("KELVORA_DIR", dir.path().toUtf8());
    {
        TApplicationRecords records;
        SetDefaultSettings(records);
        BuildDeviceTable(records);
        for (const TRowCase& c : kRowCases) {
            SCOPED_TRACE(c.identifier);
            ASSERT_TRUE(records.devices[c.slot]);
            EXPECT_EQ(&records.devices[c.slot]->profile, &DeviceRows()[c.slot].profile);
            EXPECT_EQ(records.link.dispatcher.handlers[c.slot], &records.devices[c.slot]->Handler());
            const TRegisterMapRef& map = records.link.deviceTable.maps[c.slot];
            ASSERT_TRUE(map);
            EXPECT_EQ(map->kind, c.kind);
            EXPECT_EQ(map->address, c.address);
            EXPECT_EQ(map->bootLoader != nullptr, c.bootLoader);
            EXPECT_FALSE(map->exchange.flags & kExchEnabled);
            EXPECT_TRUE(records.devices[c.slot]->DataFlags() & kDataUnavailable);
        }
        // The logging options go to the panels of the devices that log.
        const TLoggingOptions logging = CollectLogging(records);
        for (const TRowCase& c : kRowCases) {
            if (c.logChannels) {
                EXPECT_EQ(logging[c.slot], (TPanelLogging{int32_t(c.logChannels), 1000})) << c.slot;
            }
        }
        // A poll start begins the charger's error tracking afresh.
        Bundle<TFerrantBundle>(records).errors.err = 5;
        records.link.poll.onStart();
        EXPECT_EQ(Bundle<TFerrantBundle>(records).errors.err, 0);

        DestroyDeviceTable(records);
        for (const TRegisterMapRef& map : records.link.deviceTable.maps) EXPECT_FALSE(map);
    }
    qunsetenv("KELVORA_DIR");
}

// The charger's RS-485 block is acknowledged after its edit image moved on:
// the values that were sent are adopted.
TEST(DeviceTable, AcknowledgedLineSettingsAreTheValuesSent) {
    TDispatchServices services;
    std::vector<TRs485Adoption> adopted;
    int stops = 0;
    services.adoptRs485 = [&](const TRs485Adoption& a) { adopted.push_back(a); };
    services.stopWaitReply = [&] { ++stops; };
    TRegisterMapRef map;
    TFerrantBundle charger(map, services);
    ASSERT_TRUE(charger.Create(map, 64));
    charger.BindData();
    charger.data.flags = 0;
    charger.data.editLink = {17, 4, 0x0201};
    map->encodeBlock = kFerrantLink;
    FerrantEncodeWrite(*map, charger.data);
    TRegisterBlock& block = map->blocks[kFerrantLink];
    MarkBlockForWrite(block);
    map->transactionKind = kTransWrite;
    map->currentBlock = kFerrantLink;
    charger.slot.AfterTransmit(*map);
    EXPECT_EQ(charger.data.writtenLink, (std::array<uint16_t, 3>{17, 4, 0x0201}));
    EXPECT_EQ(charger.Rs485Written(), charger.data.writtenLink.data());

    charger.data.editLink = {99, 0, 0x0000};   // edited while the frame was on its way
    block.acknowledged[0] = 0x07;
    map->exchange.exceptionCode = 0;
    charger.slot.WriteDone(*map, true);
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].slot, kSlotCharger);
    EXPECT_EQ(adopted[0].address, 17);
    EXPECT_EQ(adopted[0].baudRate, 115200);
    EXPECT_EQ(adopted[0].parity, 2);
    EXPECT_EQ(adopted[0].stopBits, 1);
    EXPECT_EQ(map->address, 17);
    EXPECT_EQ(stops, 1);
}

// Each row carries its unit: the map's blocks (the earlier cell monitor ten,
// version 4 eleven, the remote panel none) and the blocks its panel
// exchanges in the order Send writes them (those it writes, those with a
// settings-file image), with the RS-485 block of the devices that take new
// line settings from the program.
TEST(DeviceTable, RowsCarryTheUnitsTables) {
    struct TCase {
        uint16_t slot;
        size_t blocks;
        std::vector<uint16_t> exchange;
        std::vector<uint16_t> sent;
        std::vector<uint16_t> inFile;
        int lineBlock;   // -1: none
        bool suspends;
        uint8_t kind;
        bool bootLoader;
    };
    const TCase cases[] = {
        {kSlotCharger, 6, {kFerrantSettings, kFerrantLink}, {kFerrantSettings, kFerrantLink}, {kFerrantSettings},
         kFerrantLink, false, 2, false},
        {kSlotInverter, kVk5170BlockCount, {kVk5170Config, kVk5170Link, kVk5170Hidden},
         {kVk5170Config, kVk5170Link, kVk5170Hidden}, {kVk5170Config}, kVk5170Link, true, 3, true},
        {kSlotCellMonitor, 10, {kBmsMode, kBmsConfig, kBmsProtect, kBmsLink}, {kBmsMode, kBmsConfig, kBmsProtect, kBmsLink},
         {kBmsMode, kBmsConfig, kBmsProtect}, kBmsLink, true, 0, true},
        {kSlotCellMonitorV4, 11, {}, {}, {}, -1, false, 0, true},
        {kSlotRemotePanel, 0, {}, {}, {}, -1, true, 1, true},
        // The UPS's RS-485 block is read and defaulted, never written.
        {kSlotUps, 8, {kTrnSds, kTrnSdsRs}, {kTrnSds}, {kTrnSds}, -1, false, 5, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.slot);
        const TDeviceProfile& p = DeviceRows()[c.slot].profile;
        EXPECT_EQ(p.blocks.size(), c.blocks);
        std::vector<uint16_t> exchange, sent, inFile;
        for (const TExchangeBlock& b : p.exchange) {
            exchange.push_back(b.block);
            if (b.sent) sent.push_back(b.block);
            if (b.fileImage) inFile.push_back(b.block);
        }
        EXPECT_EQ(exchange, c.exchange);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(inFile, c.inFile);
        EXPECT_EQ(p.LineBlock() ? int(p.LineBlock()->block) : -1, c.lineBlock);
        // The unit's routines (its own or the framework's on the row) build a
        // map of the row's kind, blocks and boot-loader session at the
        // address, move it, enable it and free it.
        {
            std::lock_guard lock(RegisterMapLock());
            TRegisterMapRef map;
            ASSERT_TRUE(UnitCreate(p, map, 0x5A));
            ASSERT_TRUE(map);
            EXPECT_EQ(map->kind, c.kind);
            EXPECT_EQ(map->address, 0x5A);
            EXPECT_EQ(map->blocks.size(), c.blocks);
            EXPECT_EQ(map->bootLoader != nullptr, c.bootLoader);
            EXPECT_TRUE(UnitSetAddress(p, map, 0x21));
            EXPECT_EQ(map->address, 0x21);
            EXPECT_TRUE(UnitSetEnabled(p, map.get(), true));
            EXPECT_TRUE(UnitDestroy(p, map));
            EXPECT_FALSE(map);
        }
        EXPECT_EQ(p.unit.suspendPolling != nullptr, c.suspends);
        EXPECT_EQ(p.unit.resumePolling != nullptr, c.suspends);
    }
}

// The bundle queues whole blocks for writing as the inverter's unit encodes
// them: word 0 of the settings 0x0207 and word 47 0xFFE2 (the first and the
// 48th frame of a Send of the default settings), from the settings-file
// image when asked, every register marked, the block pending, the poll cycle
// woken once per call. A block the map lacks queues nothing.
TEST(DeviceTable, QueueWriteEncodesMarksAndWakes) {
    TDispatchServices services;
    TRegisterMapRef map;
    TVk5170Bundle inverter(map, services);
    int wakes = 0;
    inverter.wakePolling = [&] { ++wakes; };
    EXPECT_FALSE(inverter.QueueWrite(kVk5170Config));   // no map yet
    ASSERT_TRUE(inverter.Create(map, 3));
    inverter.BindData();
    inverter.data.configEdit[0] = 0x0207;
    inverter.data.configEdit[47] = 0xFFE2;
    inverter.data.configFile[0] = 0x0101;
    inverter.data.linkEdit = {5, 2, 0x0001};

    ASSERT_TRUE(inverter.QueueWrite({kVk5170Config, kVk5170Link}));
    EXPECT_EQ(wakes, 1);
    const TRegisterBlock& config = map->blocks[kVk5170Config];
    EXPECT_TRUE(config.flags & kBlockWritePending);
    EXPECT_EQ(config.valuesToWrite[0], 0x0207);
    EXPECT_EQ(config.valuesToWrite[47], 0xFFE2);
    EXPECT_EQ(config.toWrite, std::vector<uint8_t>(8, 0xFF));
    const TRegisterBlock& link = map->blocks[kVk5170Link];
    EXPECT_TRUE(link.flags & kBlockWritePending);
    EXPECT_EQ(link.valuesToWrite, (std::vector<uint16_t>{5, 2, 0x0001}));

    ASSERT_TRUE(inverter.QueueWrite(kVk5170Config, true));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(config.valuesToWrite[0], 0x0101);

    map->blocks[kVk5170Hidden].flags = 0;
    EXPECT_FALSE(inverter.QueueWrite({kVk5170Hidden, 99}));
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(map->blocks[kVk5170Hidden].flags & kBlockWritePending);
}

// The images a panel reads through the bundle are the data record's own;
// the line-settings block of the row gives the RS-485 image last sent.
TEST(DeviceTable, ImagesAreTheDataRecords) {
    TDispatchServices services;
    TRegisterMapRef map;
    TVk5170Bundle inverter(map, services);
    EXPECT_EQ(inverter.Image(kVk5170Config, false).data(), inverter.data.config.data());
    EXPECT_EQ(inverter.Image(kVk5170Config, false).size(), inverter.data.config.size());
    EXPECT_EQ(inverter.Image(kVk5170Config, true).data(), inverter.data.configWritten.data());
    EXPECT_TRUE(inverter.Image(kVk5170Measure, true).empty());
    EXPECT_EQ(inverter.Rs485Written(), inverter.data.linkWritten.data());

    TTrnBundle ups(map, services);
    EXPECT_EQ(ups.Image(kTrnSds, false).data(), ups.data.sdsRead.data());
    EXPECT_EQ(ups.Image(kTrnSds, true).size(), size_t(kTrnSdsCount));
    EXPECT_EQ(ups.Rs485Written(), nullptr);

    TBmsBundle bms(map, services);
    EXPECT_EQ(bms.Image(kBmsProtect, true).data(), bms.data.protectWritten.data());
    EXPECT_TRUE(bms.Image(kBmsMeasure, true).empty());
    TFerrantBundle charger(map, services);
    EXPECT_EQ(charger.Image(kFerrantSettings, false).size(), size_t(kFerrantSettingsCount));
}

// A block's four images come from the one lookup of its unit, which the
// panel's exchange takes too: edit and settings-file images where the
// record keeps them, none where it does not.
TEST(DeviceTable, EveryImageOfABlockComesFromOneLookup) {
    TDispatchServices services;
    TRegisterMapRef map;
    TVk5170Bundle inverter(map, services);
    const TBlockImages config = inverter.Images(kVk5170Config);
    EXPECT_EQ(config.edit.data(), inverter.data.configEdit.data());
    EXPECT_EQ(config.file.data(), inverter.data.configFile.data());
    EXPECT_EQ(config.file.size(), size_t(kVk5170ConfigCount));
    EXPECT_TRUE(inverter.Images(kVk5170Link).file.empty());
    EXPECT_EQ(inverter.Images(kVk5170Info).edit.data(), inverter.data.commandEdit.data());

    TTrnBundle ups(map, services);
    EXPECT_EQ(ups.Images(kTrnSdsRs).edit.data(), ups.data.sdsRsEdit.data());
    EXPECT_TRUE(ups.Images(kTrnSdsRs).file.empty());
    EXPECT_TRUE(ups.Images(kTrnSdm).edit.empty());
    EXPECT_TRUE(ups.Images(99).read.empty());

    TBmsBundle bms(map, services);
    EXPECT_TRUE(bms.Images(kBmsCommand).read.empty());
    EXPECT_EQ(bms.Images(kBmsCommand).written.data(), bms.data.commandWritten.data());
    TBmsv4Bundle bmsv4(map, services);
    EXPECT_EQ(bmsv4.Images(kBmsv4Config).read.data(), bmsv4.data.configRead.data());
    EXPECT_TRUE(bmsv4.Images(kBmsv4Config).written.empty());
}

}  // namespace
}  // namespace kelvora
