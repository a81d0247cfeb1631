// Reply dispatch: routing by transaction kind, the progress step of
// acknowledged writes and the adoption of new RS-485 settings.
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
    DeviceTableCreate(table, kSlotCount);
    const TRegisterBlockDef defs[] = {{kBlockReadWrite, 0, 0, 4, 4, 4}};
    RegisterMapCreate(table.maps[1], kKindInverter, 3, defs, 1, false);
    TKinds other, inverter;
    TDispatcher d;
    d.table = &table;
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

    uint16_t image[3] = {17, 7, 0x0102};   // baud code 7 is taken as 0 (9600)
    EXPECT_TRUE(AdoptRs485(services, 0, image, map));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].address, 17);
    EXPECT_EQ(adopted[0].baudRate, 9600);
    EXPECT_EQ(adopted[0].parity, 1);
    EXPECT_EQ(adopted[0].stopBits, 2);
    EXPECT_EQ(image[1], 0);
    EXPECT_EQ(map->address, 17);

    uint16_t bad[3] = {0, 4, 0};
    EXPECT_FALSE(AdoptRs485(services, 0, bad, map));
    EXPECT_EQ(adopted.size(), 1u);
    EXPECT_EQ(map->address, 17);
    EXPECT_EQ(stops, 2);
}

}  // namespace
}  // namespace kelvora
