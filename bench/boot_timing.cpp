// Firmware transfer timing on a real line: the port thread programs an image
// into the simulated remote panel's boot loader over a pseudo-terminal, and
// the mean time per 128-byte block is compared with its floor: the time the
// block frame and its reply take on the wire at the line's baud rate, the
// 16 ms silence that ends the reply, and the rest time.
//
//   boot_timing [blocks] [rest_us] [baud]
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devices/remotepanel/rcontrolprofile.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/bootloaderprotocol.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"
#include "shell/loadercontrol.h"
#include "devices/remotepanel/rcontrol.h"
#include "devices/remotepanel/rcontrolbundle.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

// Notes when each block was accepted.
struct TBlockClock : TBootLoaderView {
    std::vector<steady_clock::time_point> accepted;
    bool ended = false;
    bool failed = false;
    bool StepGauge(uint32_t n, uint32_t k, bool bad) override {
        if (bad) failed = true;
        else accepted.push_back(steady_clock::now());
        return k + 1 >= n;
    }
    void CompleteGauge(bool bad) override { failed = failed || bad; }
    void ShowClosedState() override { ended = true; }
};

template <class F>
void RunUntil(F pred) {
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pred()) loop.quit();
    });
    timer.start(20);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    const int restUs = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int baud = argc > 3 ? std::atoi(argv[3]) : 115200;
    constexpr uint8_t kAddress = 16;
    constexpr int kTurnaroundUs = 1000;

    devsim::PtyLine line;
    auto panel = devsim::MakeRemotePanelDevice(kAddress);
    panel->SetTurnaround(microseconds(kTurnaroundUs));
    devsim::BootLoaderOf(*panel)->SetEraseBusy(0);
    line.AddDevice(panel);
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, baud, 8, 0, 0, restUs, 200000};
    TRcontrolData data;
    TDispatchServices services;
    TRcontrolSlot slot(link.deviceTable.maps[kSlotRemotePanel], data, services);
    link.dispatcher.handlers[kSlotRemotePanel] = &slot;
    TBlockClock clock;
    BootLoaderAttachSlot(slot, &clock);
    {
        std::lock_guard lock(RegisterMapLock());
        UnitCreate(kRcontrolProfile, link.deviceTable.maps[kSlotRemotePanel], kAddress);
        RcontrolSetEnabled(link.deviceTable.maps[kSlotRemotePanel].get(), true);
        TDeviceRegisterMap& map = *link.deviceTable.maps[kSlotRemotePanel];
        const uint32_t bytes = uint32_t(blocks) * 128;
        BootLoaderSetImage(map, bytes, 0, bytes / 2, kBootBlockWords, 0);
        std::vector<uint8_t> image(bytes);
        for (uint32_t i = 0; i < bytes; ++i) image[i] = uint8_t(i * 131 + 7);
        BootLoaderPutImageBytes(*map.bootLoader, 0, image.data(), image.size());
        BootLoaderRequestOpen(map);
        BootLoaderSetAuto(map);
        BootLoaderSetRetries(map, kBootRetriesWindow);
    }
    link.portThread.Start(link.portSettings);
    RunUntil([&] { return clock.ended || clock.failed; });
    link.portThread.StopAndWait();
    if (clock.failed || clock.accepted.size() < 2) {
        std::printf("transfer failed\n");
        return 1;
    }

    const double perBlock =
        duration<double>(clock.accepted.back() - clock.accepted.front()).count() / double(clock.accepted.size() - 1);
    // 10 bits a byte (8N1): the 141-byte block frame and the 6-byte reply.
    const double frameTime = (141.0 + 6.0) * 10.0 / baud;
    const double floor = frameTime + 0.016 + restUs / 1e6;

    // Where the time goes, from the simulated line's own log.
    const auto requests = line.Requests();
    const auto replies = line.Replies();
    double turnaround = 0, gap = 0;
    size_t n = 0;
    for (size_t k = 0; k + 1 < requests.size() && k + 1 < replies.size(); ++k) {
        if (requests[k].bytes.size() != 141 || requests[k + 1].bytes.size() != 141) continue;
        turnaround += duration<double>(replies[k].start - requests[k].end).count();
        gap += duration<double>(requests[k + 1].start - replies[k].end).count();
        ++n;
    }
    if (n) {
        std::printf("request end -> reply start: %.3f ms (device turnaround %.3f ms + the line's frame end)\n",
                    1e3 * turnaround / n, kTurnaroundUs / 1e3);
        std::printf("reply end -> next block: %.3f ms (silence + rest %.3f ms)\n", 1e3 * gap / n,
                    16.0 + restUs / 1e3);
    }
    std::printf("blocks: %zu, %.3f ms per block, floor %.3f ms (frames %.3f ms at %d baud + 16 ms + rest %.3f ms)\n",
                clock.accepted.size(), perBlock * 1e3, floor * 1e3, frameTime * 1e3, baud, restUs / 1e3);
    std::printf("boot block ratio: %.4f\n", perBlock / floor);
    return 0;
}
