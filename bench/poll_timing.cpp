// Poll timing on a real line: the port thread polls a simulated device over a
// pseudo-terminal and the mean transaction period is compared with the ideal
// one (16 ms frame-end silence + rest time + the device's turnaround). Also
// the process CPU time while polling and while the port is open but idle.
//
//   poll_timing [transactions] [rest_us]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TTimingSlot : TSlotHandler {
    int answered = 0;
    steady_clock::time_point first, last;
    void ReadDone(TDeviceRegisterMap&, bool ok) override {
        if (!ok) return;
        const auto now = steady_clock::now();
        if (answered++ == 0) first = now;
        last = now;
    }
};

// Runs the event loop until pred holds, checking every few milliseconds.
template <class F>
void RunUntil(F pred) {
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pred()) loop.quit();
    });
    timer.start(100);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int transactions = argc > 1 ? std::atoi(argv[1]) : 500;
    const int restUs = argc > 2 ? std::atoi(argv[2]) : 20000;
    constexpr int kTurnaroundUs = 1000;

    devsim::PtyLine line;
    auto dev = std::make_shared<devsim::SimDevice>(0x40);
    const TRegisterBlockDef defs[] = {{kBlockRead, kBlockCyclic, 0x0000, 8, 8, 8}};
    dev->AddBlocks(defs, 1);
    dev->SetTurnaround(microseconds(kTurnaroundUs));
    line.AddDevice(dev);
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, 115200, 8, 0, 0, restUs, 100000};
    TTimingSlot slot;
    link.dispatcher.handlers[kSlotCharger] = &slot;
    {
        std::lock_guard lock(RegisterMapLock());
        RegisterMapCreate(link.deviceTable.maps[0], kKindCharger, 0x40, defs, 1, false);
        RegisterMapSetEnabled(link.deviceTable.maps[0].get(), true);
    }
    link.portThread.Start(link.portSettings);
    RunUntil([&] { return slot.answered >= 10; });   // warm up
    const int startCount = slot.answered;
    const auto startTime = slot.last;
    const double cpu0 = CpuSeconds();
    const auto wall0 = steady_clock::now();
    RunUntil([&] { return slot.answered >= startCount + transactions; });
    const double cpuPolling = CpuSeconds() - cpu0;
    const double wallPolling = duration<double>(steady_clock::now() - wall0).count();
    const double period = duration<double>(slot.last - startTime).count() / (slot.answered - startCount);
    const double ideal = (16000.0 + restUs + kTurnaroundUs) / 1e6;

    // Idle: the port stays open, no device is enabled.
    {
        std::lock_guard lock(RegisterMapLock());
        RegisterMapSetEnabled(link.deviceTable.maps[0].get(), false);
    }
    const auto idleStart = steady_clock::now();
    RunUntil([&] { return steady_clock::now() - idleStart > 300ms; });
    const double cpu1 = CpuSeconds();
    const auto wall1 = steady_clock::now();
    RunUntil([&] { return steady_clock::now() - wall1 > 5s; });
    const double cpuIdle = CpuSeconds() - cpu1;
    const double wallIdle = duration<double>(steady_clock::now() - wall1).count();
    link.portThread.StopAndWait();

    // Where the time goes, from the simulated device's own log.
    const auto requests = line.Requests();
    const auto replies = line.Replies();
    double turnaround = 0, gap = 0;
    size_t n = 0;
    for (size_t k = 10; k + 1 < requests.size() && k + 1 < replies.size(); ++k, ++n) {
        turnaround += duration<double>(replies[k].start - requests[k].end).count();
        gap += duration<double>(requests[k + 1].start - replies[k].end).count();
    }
    if (n) {
        std::printf("request end -> reply start: %.3f ms (turnaround %.3f ms)\n", 1e3 * turnaround / n,
                    kTurnaroundUs / 1e3);
        std::printf("reply end -> next request: %.3f ms (silence + rest %.3f ms)\n", 1e3 * gap / n,
                    (16000.0 + restUs) / 1e3);
    }
    std::printf("transactions: %d, mean period %.3f ms, ideal %.3f ms\n", slot.answered - startCount,
                period * 1e3, ideal * 1e3);
    std::printf("poll period ratio: %.4f\n", period / ideal);
    std::printf("cpu polling: %.2f%%\n", 100.0 * cpuPolling / wallPolling);
    std::printf("cpu idle: %.2f%%\n", 100.0 * cpuIdle / wallIdle);
    return 0;
}
