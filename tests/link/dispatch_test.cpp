// Reply dispatch: routing by transaction kind, the progress step of
// acknowledged writes and the adoption of new RS-485 settings.
#include <array>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/charger/ferrant.h"
#include "devices/inverter/vk5170.h"
#include "mockprogress.h"
#include "link/dispatch.h"
#include "link/rtuframe.h"

namespace kelvora {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;

using test::MockProgress;

struct TKinds : TSlotHandler {
    std::vector<std::string> calls;
    void ReadDone(TDeviceRegisterMap&, bool a) override { calls.push_back(a ? "read+" : "read-"); }
    void WriteDone(TDeviceRegisterMap&, bool a) override { calls.push_back(a ? "write+" : "write-"); }
    void BootLoaderStepDone(TDeviceRegisterMap&, bool) override { calls.push_back("step"); }
    void AfterTransmit(TDeviceRegisterMap&) override { calls.push_back("sent"); }
};

TEST(Dispatch, RoutesByTransactionKindToTheCurrentSlot) {
    TDeviceTable table;
    DeviceTableCreate(table, 6);
    const TRegisterBlockDef defs[] = {{kBlockReadWrite, 0, 0, 4, 4, 4}};
    RegisterMapCreate(table.maps[1], kKindInverter, 3, defs, 1, false);
    TKinds other, inverter;
    TDispatcher d;
    DispatcherCreate(d, table);
    d.handlers[0] = &other;
    d.handlers[1] = &inverter;
    table.current = 1;
    table.maps[1]->transactionKind = kTransRead;
    DispatchReply(d, true);
    AfterTransmit(d);   // only after a write frame
    table.maps[1]->transactionKind = kTransWrite;
    AfterTransmit(d);
    DispatchReply(d, false);
    table.maps[1]->transactionKind = kTransSpecial;
    DispatchReply(d, true);
    EXPECT_EQ(inverter.calls, (std::vector<std::string>{"read+", "sent", "write-", "step"}));
    EXPECT_TRUE(other.calls.empty());
    table.current = 4;   // a slot without a map
    DispatchReply(d, true);
}

// The arrival record of a slot across one run: a block of 6 registers read
// in two requests of 3 (0x1000..0x1002, 0x1003..0x1005) by device 5.
struct TArrivalLine {
    TDeviceTable table;
    TDispatcher d;
    TKinds handler;
    TArrivalLine() {
        DeviceTableCreate(table, 2);
        const TRegisterBlockDef defs[] = {{kBlockRead, kBlockCyclic, 0x1000, 6, 3, 0},
                                          {kBlockRead, kBlockCyclic, 0x2000, 2, 2, 0}};
        RegisterMapCreate(table.maps[1], kKindCharger, 5, defs, 2, false);
        DispatcherCreate(d, table);
        d.handlers[1] = &handler;
        table.current = 1;
    }
    TDeviceRegisterMap& Map() { return *table.maps[1]; }
    // A read request of the block goes out; the reply (bytes as on the
    // wire) or nothing (a time-out) comes back and is dispatched.
    void Read(uint16_t block, uint16_t first, uint16_t count, std::vector<uint8_t> reply) {
        TDeviceRegisterMap& m = Map();
        m.transactionKind = kTransRead;
        m.currentBlock = block;
        m.exchange.commandCode = kCmdReadRegisters;
        m.exchange.firstRegister = first;
        m.exchange.registerCount = count;
        TFrameBuffer request;
        ASSERT_TRUE(BuildRequest(m, request));
        bool accepted = false;
        if (!reply.empty()) {
            TFrameBuffer frame;
            AppendFrameBytes(frame, reply.data(), reply.size());
            accepted = ParseReply(m, frame);
            CountNoReply(0, m);
        } else {
            m.exchange.flags &= uint8_t(~kExchInFlight);
            CountNoReply(1, m);
        }
        DispatchReply(d, accepted);
        // The device's decoding takes the received bits.
        for (uint8_t& bits : m.blocks[block].received) bits = 0;
    }
};

TEST(Dispatch, ArrivalRecordFollowsTheRepliesOfThisRun) {
    TArrivalLine line;
    DispatchPortOpened(line.d);
    line.Map().exchange.flags |= kExchNoLink;   // no link until a reply
    EXPECT_FALSE(BlockArrived(line.Map(), 0));
    // 05 03 06 | 0011 0022 0033 | CRC: registers 0..2 arrived.
    line.Read(0, 0x1000, 3, {0x05, 0x03, 0x06, 0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0x0F, 0xA9});
    EXPECT_TRUE(RegistersArrived(line.Map(), 0, 0, 3));
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 2, 2));
    EXPECT_FALSE(BlockArrived(line.Map(), 0)) << "half of the block came";
    // An exception reply (05 83 02) brings nothing.
    line.Read(0, 0x1003, 3, {0x05, 0x83, 0x02, 0x81, 0x30});
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 3, 1));
    // 05 03 06 | 0044 0055 0066: the rest.
    line.Read(0, 0x1003, 3, {0x05, 0x03, 0x06, 0x00, 0x44, 0x00, 0x55, 0x00, 0x66, 0x73, 0x80});
    EXPECT_TRUE(BlockArrived(line.Map(), 0));
    EXPECT_FALSE(BlockArrived(line.Map(), 1)) << "the other block is its own";
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 4, 3)) << "beyond the block";
    EXPECT_EQ(line.handler.calls, (std::vector<std::string>{"read+", "read+", "read+"}));

    // Four time-outs: the device is still counted as answering, nothing is
    // forgotten; the fifth declares it unavailable.
    for (int k = 0; k < 4; ++k) line.Read(1, 0x2000, 2, {});
    EXPECT_TRUE(BlockArrived(line.Map(), 0));
    line.Read(1, 0x2000, 2, {});
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 0, 1)) << "unavailable: read anew";
    // It answers again: only what came after that counts.
    line.Read(0, 0x1003, 3, {0x05, 0x03, 0x06, 0x00, 0x44, 0x00, 0x55, 0x00, 0x66, 0x73, 0x80});
    EXPECT_TRUE(RegistersArrived(line.Map(), 0, 3, 3));
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 0, 3));
    line.Read(0, 0x1000, 3, {0x05, 0x03, 0x06, 0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0x0F, 0xA9});
    EXPECT_TRUE(BlockArrived(line.Map(), 0));

    // The port closes and opens again: nothing of the earlier run counts.
    DispatchPortClosed(line.d);
    DispatchPortOpened(line.d);
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 0, 1));
    EXPECT_FALSE(RegistersArrived(line.Map(), 0, 3, 1));
}

// A slot without a handler keeps its record all the same.
TEST(Dispatch, ArrivalRecordIsKeptWithoutAHandler) {
    TArrivalLine line;
    line.d.handlers[1] = nullptr;
    line.Read(1, 0x2000, 2, {0x05, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x1E, 0xFC});
    EXPECT_TRUE(BlockArrived(line.Map(), 1));
    EXPECT_FALSE(BlockArrived(line.Map(), 0));
}

TEST(Dispatch, ProgressStepRunsToTheEndOfTheBlock) {
    TRegisterBlock block;
    block.bitmapBytes = 32;
    MockProgress progress;
    TDispatchServices services;
    services.progress = &progress;
    {
        InSequence seq;
        EXPECT_CALL(progress, Running()).WillOnce(Return(false));
        EXPECT_CALL(progress, Prepare(0, 32, QString("Сохранение настроек"), 0));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Start());
        EXPECT_CALL(progress, SetResult(1, false, QString()));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Running()).WillOnce(Return(true));
        EXPECT_CALL(progress, SetResult(32, false, QString()));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Running()).WillOnce(Return(true));
        EXPECT_CALL(progress, SetResult(5, true, QString("Ошибка данных")));
        EXPECT_CALL(progress, UpdateView());
    }
    EXPECT_FALSE(ProgressStep(services, block, "Сохранение настроек", 3, 1));
    EXPECT_TRUE(ProgressStep(services, block, "Сохранение настроек", 1, 32));
    EXPECT_FALSE(ProgressStep(services, block, "Сохранение настроек", 4, 5));
}

TEST(Dispatch, AdoptionTakesTheImageAndRefusesInvalidValues) {
    TRegisterMapRef map;
    const TRegisterBlockDef defs[] = {{kBlockReadWrite, 0, 0x2000, 3, 3, 3}};
    RegisterMapCreate(map, kKindCharger, 64, defs, 1, false);
    std::vector<TRs485Adoption> adopted;
    int stops = 0;
    TDispatchServices services;
    services.adoptRs485 = [&](const TRs485Adoption& a) { adopted.push_back(a); };
    services.stopWaitReply = [&] { ++stops; };

    // The acknowledgement path: the wait ends, the values sent are taken.
    uint16_t image[3] = {17, 7, 0x0102};   // baud code 7 is taken as 0 (9600)
    EXPECT_TRUE(Rs485Acknowledged(services, 0, image, map));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].address, 17);
    EXPECT_EQ(adopted[0].baudRate, 9600);
    EXPECT_EQ(adopted[0].parity, 1);
    EXPECT_EQ(adopted[0].stopBits, 2);
    EXPECT_EQ(image[1], 0);
    EXPECT_EQ(map->address, 17);

    uint16_t bad[3] = {0, 4, 0};
    EXPECT_FALSE(Rs485Acknowledged(services, 0, bad, map));
    EXPECT_EQ(adopted.size(), 1u);
    EXPECT_EQ(map->address, 17);
    EXPECT_EQ(stops, 2);
}

// The one adoption routine alone (the path of the answer Yes after the
// wait): it neither ends the wait nor finishes the progress window, and it
// takes nothing outside address 1..247 and codes 0..2.
TEST(Dispatch, AdoptionRoutineBoundsEveryValue) {
    constexpr uint16_t kSlot = 1;   // the slot of the map, told to the program
    TRegisterMapRef map;
    const TRegisterBlockDef defs[] = {{kBlockReadWrite, 0, 0x2000, 3, 3, 3}};
    RegisterMapCreate(map, kKindInverter, 3, defs, 1, false);
    struct TCase { std::array<uint16_t, 3> image; bool taken; int32_t baud; };
    const TCase cases[] = {
        {{1, 0, 0x0000}, true, 9600},
        {{247, 5, 0x0202}, true, 230400},
        {{248, 1, 0x0000}, false, 0},
        {{0, 1, 0x0000}, false, 0},
        {{9, 1, 0x0300}, false, 0},    // parity code 3
        {{9, 1, 0x0003}, false, 0},    // stop-bit code 3
        {{9, 6, 0x0101}, true, 9600},  // baud code 6 is taken as 0
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image[0] << " " << c.image[1] << " " << c.image[2]);
        std::vector<TRs485Adoption> adopted;
        int stops = 0;
        TDispatchServices services;
        services.adoptRs485 = [&](const TRs485Adoption& a) { adopted.push_back(a); };
        services.stopWaitReply = [&] { ++stops; };
        map->address = 3;
        std::array<uint16_t, 3> image = c.image;
        EXPECT_EQ(AdoptRs485(services, kSlot, image.data(), map), c.taken);
        EXPECT_EQ(stops, 0);
        ASSERT_EQ(adopted.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(map->address, c.taken ? c.image[0] : 3);
        if (c.taken) {
            EXPECT_EQ(adopted[0].slot, kSlot);
            EXPECT_EQ(adopted[0].baudRate, c.baud);
        }
    }
    TDispatchServices none;
    EXPECT_FALSE(AdoptRs485(none, kSlot, nullptr, map));
}

}  // namespace
}  // namespace kelvora
