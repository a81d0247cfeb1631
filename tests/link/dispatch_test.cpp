// Reply dispatch: routing by transaction kind, the progress step of
// acknowledged writes and the adoption of new RS-485 settings.
#include <array>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mockprogress.h"
#include "link/dispatch.h"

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
