// The remote panel's register map: no blocks, only the boot-loader session,
// the decoding of the boot-loader replies, its slot handler and the poll
// cycle's view of it.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "devices/remotepanel/rcontrolprofile.h"
#include "devsim/profiles.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "link/rtuframe.h"
#include "devices/remotepanel/rcontrol.h"
#include "link/loaderreply.h"
#include "descriptorrows.h"
#include "testutil.h"

namespace kelvora {
namespace {

class Rcontrol : public ::testing::Test {
protected:
    Rcontrol() {
        EXPECT_TRUE(UnitCreate(kRcontrolProfile, map, 16));
        RcontrolBindData(data);
    }

    // A boot-loader step has ended with the session's reply buffers as given.
    void StepDone(uint8_t step, bool linkUp = true) {
        map->transactionKind = kTransSpecial;
        map->currentBlock = kBootLoaderBlock;
        map->bootLoader->currentStep = step;
        if (linkUp) CountNoReply(0, *map);
        RcontrolDecodeRead(*map, data);
    }

    TRegisterMapRef map;
    TRcontrolData data;
};

TEST_F(Rcontrol, MapHasNoBlocksAndASessionAtItsCreationValues) {
    EXPECT_EQ(map->kind, kKindRemotePanel);
    EXPECT_EQ(map->address, 16);
    EXPECT_EQ(map->blockCount, 0);
    EXPECT_TRUE(map->blocks.empty());
    EXPECT_EQ(map->exchange.flags, 0);
    EXPECT_EQ(map->writeAwaiting, 0);
    ASSERT_TRUE(map->bootLoader);
    const TBootLoaderSession& s = *map->bootLoader;
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.pendingSteps, 0);
    EXPECT_EQ(s.readLimit, 126);
    EXPECT_EQ(s.descriptorReply.size(), 8u);
    EXPECT_EQ(s.cpuInfoReply.size(), 11u);
    EXPECT_EQ(s.programInfoReply.size(), 18u);
    EXPECT_EQ(s.programInfoRead.firstRegister, 0x1098);

    TRegisterMapRef none;
    EXPECT_FALSE(UnitSetAddress(kRcontrolProfile, none, 9));
    EXPECT_TRUE(UnitSetAddress(kRcontrolProfile, map, 9));
    EXPECT_EQ(map->address, 9);
    EXPECT_TRUE(RcontrolSetEnabled(map.get(), true));
    EXPECT_EQ(map->exchange.flags, kExchEnabled);
    EXPECT_TRUE(RcontrolSetEnabled(map.get(), false));
    EXPECT_EQ(map->exchange.flags, 0);
    EXPECT_TRUE(UnitDestroy(kRcontrolProfile, map));
    EXPECT_FALSE(map);
    EXPECT_TRUE(UnitDestroy(kRcontrolProfile, none));
}

TEST_F(Rcontrol, BindClearsAndSetUnavailableMarks) {
    data.flags = 0xFF;
    data.spare = 7;
    data.linkChanged = 1;
    EXPECT_TRUE(RcontrolBindData(data));
    EXPECT_EQ(data.flags, 0);
    EXPECT_EQ(data.spare, 0);
    RcontrolSetUnavailable(data);
    EXPECT_EQ(data.flags, kDataUnavailable);
}

TEST_F(Rcontrol, SuspendAndResumeRefuseAndKeepThePendingSteps) {
    map->bootLoader->pendingSteps = 0x0203;
    EXPECT_FALSE(RcontrolSuspendPolling(map.get()));
    EXPECT_FALSE(RcontrolResumePolling(map.get()));
    EXPECT_EQ(map->bootLoader->pendingSteps, 0x0203);
    EXPECT_FALSE(RcontrolSuspendPolling(nullptr));
    EXPECT_FALSE(RcontrolResumePolling(nullptr));
}

// The rows of the boot-loader replies the decoder converts, as the boot
// loader lays them out (notation of descriptorrows.h): the descriptor's eight
// 16-bit words; the CPU information's IDreg0 and IDreg1, IDreg2 and IDreg3 as
// pairs with the lower register the low half, then Revision, DeviceID,
// FlashSize, FlashFree and AppIntegrityFalse.
TEST(RcontrolMap, BootLoaderReplyRowsAsTheReplyLayouts) {
    const struct {
        const char* reply;
        std::span<const TRegisterDescriptor> rows;
        const char* expected;
    } kReplies[] = {
        {"descriptor", kLoaderDescriptorRows, "u16 u16 u16 u16 u16 u16 u16 u16"},
        {"cpu information", kLoaderCpuInfoRows, "u16 u16 L u32 L u32 u16 u16 u16 u16 u16"},
    };
    for (const auto& r : kReplies) {
        SCOPED_TRACE(r.reply);
        test::ExpectDescriptorRows(r.rows, 0x0000, r.expected);
    }
}

TEST_F(Rcontrol, DescriptorAndCpuInformationRepliesFillTheirImages) {
    map->bootLoader->descriptorReply = {3, 1, 1, 0, 0, 0, 0, 0xBEEF};
    map->bootLoader->cpuInfoReply = {0x0410, 0x2000, 0x5678, 0x1234, 0xAAAA, 0x0001, 7, 0x0413, 128, 64, 0};
    StepDone(kBootStepDescriptor);
    EXPECT_EQ(data.descriptor, (std::array<uint16_t, 8>{3, 1, 1, 0, 0, 0, 0, 0xBEEF}));
    EXPECT_EQ(data.cpuInfo, (std::array<uint16_t, 11>{}));   // not the step's reply

    StepDone(kBootStepCpuInfo);
    uint32_t idReg2 = 0, idReg3 = 0;
    std::memcpy(&idReg2, &data.cpuInfo[2], 4);
    std::memcpy(&idReg3, &data.cpuInfo[4], 4);
    EXPECT_EQ(idReg2, 0x1234u * 65536 + 0x5678);
    EXPECT_EQ(idReg3, 0x00010000u + 0xAAAA);
    EXPECT_EQ(data.cpuInfo[0], 0x0410);
    EXPECT_EQ(data.cpuInfo[7], 0x0413);
    EXPECT_EQ(data.cpuInfo[8], 128);
    EXPECT_EQ(data.flags, 0);
}

TEST_F(Rcontrol, OtherStepsBlocksAndShortBuffersConvertNothingUnsafe) {
    map->bootLoader->descriptorReply = {9, 9, 9, 9, 9, 9, 9, 9};
    for (uint8_t step : {0, 3, 5, 6, 7, 8}) StepDone(step);
    EXPECT_EQ(data.descriptor, (std::array<uint16_t, 8>{}));
    // Not a boot-loader transaction.
    map->bootLoader->currentStep = kBootStepDescriptor;
    map->currentBlock = 0;
    RcontrolDecodeRead(*map, data);
    EXPECT_EQ(data.descriptor, (std::array<uint16_t, 8>{}));
    // A reply buffer shorter than its image is taken as far as it goes.
    map->bootLoader->descriptorReply = {4, 5};
    StepDone(kBootStepDescriptor);
    EXPECT_EQ(data.descriptor, (std::array<uint16_t, 8>{4, 5, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Rcontrol, NoLinkMarksUnavailableAndDecodesNothing) {
    map->bootLoader->descriptorReply = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 5; ++k) CountNoReply(1, *map);
    StepDone(kBootStepDescriptor, false);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(data.linkChanged, 1);
    EXPECT_EQ(data.descriptor[0], 0);
    StepDone(kBootStepDescriptor, false);
    EXPECT_EQ(data.linkChanged, 0);
    StepDone(kBootStepDescriptor, true);
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
    EXPECT_EQ(data.linkChanged, 1);
    EXPECT_EQ(data.descriptor[7], 8);
}

TEST_F(Rcontrol, SlotDecodesThenHandsTheStepOn) {
    TDispatchServices services;
    TRcontrolSlot slot(map, data, services);
    std::vector<std::string> calls;
    map->bootLoader->descriptorReply = {6, 0, 0, 0, 0, 0, 0, 0};
    slot.SetStepHandling([&](TDeviceRegisterMap& m, TRcontrolData& d, bool answered) {
        EXPECT_EQ(&m, map.get());
        calls.push_back(std::string(answered ? "step+" : "step-") + std::to_string(d.descriptor[0]));
    });
    map->currentBlock = kBootLoaderBlock;
    map->bootLoader->currentStep = kBootStepDescriptor;
    slot.ReadDone(*map, true);    // never happens: nothing to read
    slot.WriteDone(*map, true);
    slot.BootLoaderStepDone(*map, true);
    slot.BootLoaderStepDone(*map, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"step+6", "step-6"}));

    // After the port opens the panel has no link until its boot loader
    // answers: time-outs alone keep it unavailable.
    slot.PortOpened();
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    CountNoReply(1, *map);
    slot.BootLoaderStepDone(*map, false);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    CountNoReply(0, *map);
    slot.BootLoaderStepDone(*map, true);
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
}

TEST_F(Rcontrol, AnEnabledPanelGetsNoFramesWithoutAPendingStep) {
    TDeviceTable table;
    DeviceTableCreate(table, kSlotRemotePanel + 1);
    table.maps[kSlotRemotePanel] = std::move(map);
    RcontrolSetEnabled(table.maps[kSlotRemotePanel].get(), true);
    TRequestRing ring;
    RequestQueueReset(ring);
    TPollCycle poll;
    poll.table = &table;
    poll.ring = &ring;
    EXPECT_FALSE(DeviceHasWork(*table.maps[kSlotRemotePanel]));
    PollStart(poll);
    EXPECT_FALSE(RequestQueuePeek(ring));
    EXPECT_FALSE(PollActive(poll));

    // A pending step is taken as a boot-loader transaction of block 15.
    table.maps[kSlotRemotePanel]->bootLoader->pendingSteps = 1u << kBootStepDescriptor;
    PollStart(poll);
    ASSERT_TRUE(RequestQueuePeek(ring));
    EXPECT_EQ(table.maps[kSlotRemotePanel]->transactionKind, kTransSpecial);
    EXPECT_EQ(table.maps[kSlotRemotePanel]->currentBlock, kBootLoaderBlock);
}

TEST(RcontrolProfile, TheSimulatedPanelHasNoRegisters) {
    auto d = devsim::MakeDevice("rcontrol", 16);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Answer(test::Bytes({16, 0x03, 0x00, 0x00, 0x00, 0x0D})), test::Bytes({16, 0x83, 0x02}));
    EXPECT_EQ(d->Answer(test::Bytes({16, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, 0x05})),
              test::Bytes({16, 0x90, 0x02}));
    // Only its boot loader answers: the open frame opens it.
    EXPECT_EQ(d->Answer(test::Bytes({16, 0x30, 0x01})), test::Bytes({16, 0x30, 0x01, 0x01}));
}

}  // namespace
}  // namespace kelvora
