// A Send of every device's settings cut by the port closing under it (by its
// button or by the scan dialog, which takes the port), on the simulated line: the progress window shows at once that the settings are on
// their way, says then that the transfer was cut and offers "Закрыть", and
// nothing of the Send goes out when the port opens again.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/ups/trnbundle.h"
#include "devsim/profiles.h"
#include "devsim/rowtwins.h"
#include "progressrecorder.h"
#include "shell/scandialog.h"
#include "simlinetest.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

using TMakeBundle = std::function<std::unique_ptr<TDeviceBundle>(TRegisterMapRef&, TDispatchServices&)>;

template <class TBundle>
TMakeBundle Make() {
    return [](TRegisterMapRef& map, TDispatchServices& services) { return std::make_unique<TBundle>(map, services); };
}

struct TCutCase {
    const char* name;
    const TDeviceProfile* profile;
    TMakeBundle make;
    uint16_t block;          // the settings block Send writes
    uint8_t registerHigh;    // the high byte of its registers in a frame
    int acknowledged;        // of its write frames, the device takes these
    int steps;               // the bar's range: groups of 8 registers
    int bar;                 // the groups those frames completed
};

class SendCutLine : public test::SimLineTest, public ::testing::WithParamInterface<TCutCase> {
protected:
    void SetUp() override {
        test::SimLineTest::SetUp();
        const TCutCase& c = GetParam();
        const TDeviceProfile& profile = *c.profile;
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        const auto simulated = devsim::SimulatedDeviceOf(profile);
        ASSERT_TRUE(simulated) << profile.identifier;
        device = AddDevice(simulated->kind, uint8_t(profile.defaultAddress), 300us);
        TRegisterMapRef& map = link->deviceTable.maps[profile.slot];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(profile, map, uint8_t(profile.defaultAddress)));
            UnitSetEnabled(profile, map.get(), true);
        }
        bundle = c.make(map, services);
        bundle->BindData();
        bundle->wakePolling = [this] { link->WakePolling(); };
        services.progress = &progress;
        link->dispatcher.services = &services;
        link->dispatcher.handlers[profile.slot] = &bundle->Handler();
    }
    void TearDown() override {
        StopPort();
        link->dispatcher.handlers[GetParam().profile->slot] = nullptr;
        link->dispatcher.services = nullptr;
        test::SimLineTest::TearDown();
    }
    // Write frames of the settings block among the requests from `from` on.
    size_t SettingsWritesFrom(size_t from) const {
        size_t n = 0;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k) n += IsSettingsWrite(requests[k].bytes);
        return n;
    }
    bool IsSettingsWrite(const std::vector<uint8_t>& frame) const {
        return frame.size() > 3 && frame[1] == 0x10 && frame[2] == GetParam().registerHigh;
    }

    void CutBy(const std::function<void()>& takePort);

    std::shared_ptr<devsim::SimDevice> device;
    TDispatchServices services;
    test::TProgressRecorder progress;
    std::unique_ptr<TDeviceBundle> bundle;
};

// The Send under way when `takePort` takes the port away: the window says it
// was cut, and the reopened port carries no write of it.
void SendCutLine::CutBy(const std::function<void()>& takePort) {
    const TCutCase& c = GetParam();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !(bundle->DataFlags() & kDataUnavailable); }, 20s));
    // The device takes the first frames of the block, then lets every
    // further write go unanswered.
    std::atomic<int> taken{0};
    const uint8_t high = c.registerHigh;
    const int acknowledged = c.acknowledged;
    device->SetFunctionHook([&taken, high, acknowledged](devsim::SimDevice&, const devsim::Frame& request)
                                -> std::optional<devsim::Frame> {
        if (request.size() > 3 && request[1] == 0x10 && request[2] == high && ++taken > acknowledged)
            return devsim::Frame{};
        return std::nullopt;
    });
    // What the panels' Send does once the images were checked.
    ASSERT_TRUE(bundle->QueueWrite({c.block}));
    bundle->ShowWriteUnderWay(c.block, QStringLiteral("Сохранение настроек"));
    EXPECT_EQ(progress.events, std::vector<std::string>{"prepare Сохранение настроек"}) << "at once";
    EXPECT_TRUE(progress.window.isVisible());
    EXPECT_EQ(progress.maximum, c.steps);
    ASSERT_TRUE(WaitUntil([&] { return taken.load() >= acknowledged + 2; }, 20s));

    takePort();
    ASSERT_FALSE(link->PortOpen());
    QPushButton* close = test::ExpectTransferCut(progress, c.bar);
    ASSERT_TRUE(close);

    // The device answers everything again; the port opens: only reads go out.
    device->SetFunctionHook(nullptr);
    const size_t reopened = line->Requests().size();
    Reopen();
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > reopened + 80; }, 30s));
    EXPECT_EQ(SettingsWritesFrom(reopened), 0u);
    EXPECT_TRUE(progress.window.isVisible()) << "the window waits for the user";
    close->click();
    EXPECT_FALSE(progress.window.isVisible());
}

TEST_P(SendCutLine, APortCloseCutsTheSendAndNothingOfItGoesOutLater) {
    CutBy([this] { StopPort(); });
}

// The scan dialog closes the port when it opens, as "Закрыть порт" does.
TEST_P(SendCutLine, TheScanTakingThePortCutsTheSendAndNothingOfItGoesOutLater) {
    TScanDriver driver(*link);
    TFormScanDevice scan(driver);
    scan.message = [](const QString&, const QString&) {};
    bool portClosedWhileShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!scan.isVisible()) return;
        portClosedWhileShown = !link->portThread.Alive();
        scan.reject();
    });
    CutBy([&] {
        closer.start(10);
        ShowScanDevice(scan);
        closer.stop();
        EXPECT_TRUE(portClosedWhileShown);
    });
}

INSTANTIATE_TEST_SUITE_P(
    EveryDevice, SendCutLine,
    // The charger and the UPS write 8 registers a frame, the inverter one,
    // the cell monitor the whole block in one frame (which it never takes).
    ::testing::Values(TCutCase{"Charger", &kFerrantProfile, Make<TFerrantBundle>(), kFerrantSettings, 0x28, 2, 32, 2},
                      TCutCase{"Inverter", &kVk5170Profile, Make<TVk5170Bundle>(), kVk5170Config, 0x36, 8, 8, 1},
                      TCutCase{"CellMonitor", &kBmsProfile, Make<TBmsBundle>(), kBmsConfig, 0x6C, 0, 6, 0},
                      TCutCase{"Ups", &kTrnProfile, Make<TTrnBundle>(), kTrnSds, 0x38, 2, 19, 2}),
    [](const ::testing::TestParamInfo<TCutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora
