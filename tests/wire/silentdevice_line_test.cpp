// A device that does not answer logs nothing: on the simulated line, with
// the real port thread and poll cycle, every measuring device (charger,
// inverter, cell monitor) is silent from the port's opening, then answers,
// then falls silent again. Its CSV log and its chart history take exactly one
// line and one point per measurement reply that arrived once everything a
// line carries has arrived in the session: none before, none for the
// time-outs after the last reply.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "common/charthistory.h"
#include "common/csvlog.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using devsim::Fault;
using test::WaitUntil;

// One measuring device on the line: its simulated profile and address, and
// what the test reads of its recorder.
struct TMeasuringDevice {
    virtual ~TMeasuringDevice() = default;
    virtual DeviceLogFile& Log() = 0;
    virtual TChartHistory& History() = 0;
    virtual TSlotHandler& Slot() = 0;
    uint8_t address = 0;
    uint16_t measureBlock = 0;
    uint16_t slot = 0;
    // Measurement replies of the session before the first one recorded: the
    // charger's block comes in eight requests, so its first seven bring only
    // part of it; the cell monitor's cell blocks follow its first
    // measurement reply.
    size_t partialReplies = 0;
};

struct TCharger : TMeasuringDevice {
    TCharger(TLink& link) {
        address = 64;
        measureBlock = kFerrantMeasure;
        slot = kSlotCharger;
        partialReplies = 7;
        TRegisterMapRef& map = link.deviceTable.maps[slot];
        {
            std::lock_guard lock(RegisterMapLock());
            UnitCreate(kFerrantProfile, map, address);
            UnitSetEnabled(kFerrantProfile, map.get(), true);
        }
        FerrantBindData(data, &state);
        FerrantSetUnavailable(data);
        state.logging.active.mask = 0x1F;
        handler = std::make_unique<TFerrantSlot>(map, data, tracker, services);
    }
    DeviceLogFile& Log() override { return handler->Recorder().Log(); }
    TChartHistory& History() override { return handler->Recorder().History(); }
    TSlotHandler& Slot() override { return *handler; }
    TFerrantData data;
    TChrgNetPanelState state;
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    std::unique_ptr<TFerrantSlot> handler;
};

struct TInverter : TMeasuringDevice {
    TInverter(TLink& link) {
        address = 3;
        measureBlock = kVk5170Measure;
        slot = kSlotInverter;
        TRegisterMapRef& map = link.deviceTable.maps[slot];
        {
            std::lock_guard lock(RegisterMapLock());
            UnitCreate(kVk5170Profile, map, address);
            Vk5170SetEnabled(map.get(), true);
        }
        Vk5170BindData(data, &state);
        Vk5170SetUnavailable(data);
        state.logging.active.mask = 0x1FFFFFF;
        handler = std::make_unique<TVk5170Slot>(map, data, services);
    }
    DeviceLogFile& Log() override { return handler->Recorder().Log(); }
    TChartHistory& History() override { return handler->Recorder().History(); }
    TSlotHandler& Slot() override { return *handler; }
    TVk5170Data data;
    TDcacBoxPanelState state;
    TDispatchServices services;
    std::unique_ptr<TVk5170Slot> handler;
};

struct TCellMonitor : TMeasuringDevice {
    TCellMonitor(TLink& link) {
        address = 238;
        measureBlock = kBmsMeasure;
        slot = kSlotCellMonitor;
        partialReplies = 1;
        TRegisterMapRef& map = link.deviceTable.maps[slot];
        {
            std::lock_guard lock(RegisterMapLock());
            UnitCreate(kBmsProfile, map, address);
            UnitSetEnabled(kBmsProfile, map.get(), true);
        }
        BmsBindData(data, &state);
        BmsSetUnavailable(data);
        state.logging.active.mask = 0x1FFF;
        handler = std::make_unique<TBmsSlot>(map, data, services);
    }
    DeviceLogFile& Log() override { return handler->Recorder().Log(); }
    TChartHistory& History() override { return handler->Recorder().History(); }
    TSlotHandler& Slot() override { return *handler; }
    TBmsData data;
    TKmuPanelState state;
    TDispatchServices services;
    std::unique_ptr<TBmsSlot> handler;
};

struct TSilentCase {
    const char* kind;   // devsim profile
    std::function<std::unique_ptr<TMeasuringDevice>(TLink&)> make;
};

const TSilentCase kCases[] = {
    {"charger", [](TLink& l) { return std::unique_ptr<TMeasuringDevice>(new TCharger(l)); }},
    {"inverter", [](TLink& l) { return std::unique_ptr<TMeasuringDevice>(new TInverter(l)); }},
    {"bms", [](TLink& l) { return std::unique_ptr<TMeasuringDevice>(new TCellMonitor(l)); }},
};

class SilentDeviceLine : public test::SimLineTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        // Room for a sanitized build on a busy machine: a reply that came
        // late would count as a time-out.
        link->portSettings.timeWait = 150000;
        link->portSettings.timeRest = 1000;
        ASSERT_TRUE(dir.isValid());
        const TSilentCase& c = kCases[GetParam()];
        device = c.make(*link);
        AddDevice(c.kind, device->address);
        device->Log().SetFolder(dir.path());
        counter = std::make_unique<test::TReadCounter>(device->Slot(), device->measureBlock);
        link->dispatcher.handlers[device->slot] = counter.get();
    }
    void TearDown() override {
        SimLineTest::TearDown();   // the port thread ends before the handlers go
        counter.reset();
        device.reset();
    }
    size_t Points() { return device->History().Chart(0).series[0].Size(); }
    QStringList Files() const { return QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files); }

    QTemporaryDir dir;
    std::unique_ptr<TMeasuringDevice> device;
    std::unique_ptr<test::TReadCounter> counter;
};

TEST_P(SilentDeviceLine, OnlyRepliesThatArrivedGiveLogLinesAndChartPoints) {
    // Silent from the start: reads time out (the cell monitor's measurement
    // block among them; the charger and the inverter are asked for their
    // identity until they answer), up to the fifth time-out, which takes the
    // link, and beyond.
    line->SetFault(device->address, Fault::NoReply());
    Open();
    ASSERT_TRUE(WaitUntil([&] { return counter->timeouts >= 8; }, 20s));
    EXPECT_EQ(counter->replies, 0u);
    EXPECT_FALSE(device->Log().Running()) << "no run before the first reply";
    EXPECT_EQ(device->Log().Lines(), 0u);
    EXPECT_EQ(Points(), 0u);

    // It answers for a while ...
    line->ClearFault(device->address);
    ASSERT_TRUE(WaitUntil([&] { return counter->replies >= device->partialReplies + 3; }, 20s));
    // ... and falls silent again: the time-outs repeat nothing.
    line->SetFault(device->address, Fault::NoReply());
    const size_t silentBefore = counter->timeouts;
    ASSERT_TRUE(WaitUntil([&] { return counter->timeouts >= silentBefore + 8; }, 20s));
    const size_t replies = counter->replies - device->partialReplies;
    EXPECT_EQ(device->Log().Lines(), replies);
    EXPECT_EQ(Points(), replies);
    ASSERT_TRUE(link->portThread.StopAndWait());
    device->Log().WaitForWriter();

    // The file: the header and one line per reply.
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    const QByteArray content = test::ReadAll(QDir(dir.path()).filePath(files[0]));
    EXPECT_EQ(size_t(content.count("\r\n")), replies + 1);
    EXPECT_EQ(Points(), replies);
}

INSTANTIATE_TEST_SUITE_P(Devices, SilentDeviceLine, ::testing::Range(size_t(0), std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(kCases[info.param].kind);
                         });

}  // namespace
}  // namespace kelvora
