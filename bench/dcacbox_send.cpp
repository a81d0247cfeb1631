// Wire time of the inverter panel's Send.
//
// On a pseudo-terminal the port thread polls the simulated inverter; the
// panel takes the device's settings ("Прочитать") and sends them: the 64
// settings registers and the 3 RS-485 registers one a request (67 writes),
// then again with an edited hidden setting (99 writes). The time from the
// first write request to the last write reply is compared with what the
// transactions in that window cost at least: their request and reply
// frames, the device's turnaround, the 16 ms silence that ends each reply
// and the rest time before the next request. Goal: ratio <= 1.05.
//
//   dcacbox_send [rest_us]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/dispatch.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono;

namespace {

constexpr int kTurnaroundUs = 300;
constexpr uint8_t kAddress = 3;

template <class F>
void RunUntil(F pred, seconds limit) {
    QEventLoop loop;
    QTimer timer;
    const auto end = Clock::now() + limit;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pred() || Clock::now() > end) loop.quit();
    });
    timer.start(5);
    loop.exec();
}

bool SendPending(const TDeviceRegisterMap& map) {
    for (uint16_t b : {kVk5170Config, kVk5170Link, kVk5170Hidden})
        if (map.blocks[b].flags & kBlockWritePending) return true;
    return false;
}

// One Send on the line: the window from the first write request to the
// last write reply, measured against its floor.
bool MeasureSend(devsim::PtyLine& line, TLink& link, TFormDcacBox& form, size_t expectedWrites, int restUs) {
    TDeviceRegisterMap& map = *link.deviceTable.maps[kSlotInverter];
    line.ClearLog();
    form.tbtnSettingsSendClick();
    RunUntil(
        [&] {
            std::lock_guard lock(RegisterMapLock());
            return !SendPending(map);
        },
        seconds(60));
    // The last acknowledgement, and a few polls after it.
    const size_t settled = line.Requests().size();
    RunUntil([&] { return line.Requests().size() > settled + 4; }, seconds(10));

    const auto requests = line.Requests();
    auto replies = line.Replies();
    // A reply to a request sent before the log was cleared is not ours.
    while (!replies.empty() && !requests.empty() && replies.front().start < requests.front().end)
        replies.erase(replies.begin());
    size_t first = requests.size(), last = 0, writes = 0;
    for (size_t k = 0; k < requests.size(); ++k) {
        if (requests[k].bytes.size() < 2 || requests[k].bytes[1] != 0x10) continue;
        first = std::min(first, k);
        last = k;
        ++writes;
    }
    if (writes != expectedWrites || last >= replies.size()) {
        std::fprintf(stderr, "expected %zu writes, saw %zu (requests %zu, replies %zu)\n", expectedWrites, writes,
                     requests.size(), replies.size());
        return false;
    }
    const double elapsed = duration<double>(replies[last].end - requests[first].start).count();
    double frames = 0;
    for (size_t k = first; k <= last; ++k) {
        frames += duration<double>(requests[k].end - requests[k].start).count();
        frames += duration<double>(replies[k].end - replies[k].start).count();
    }
    const size_t transactions = last - first + 1;
    // Each transaction: its frames and the device's turnaround; between two
    // transactions the 16 ms that end a reply and the rest time.
    const double floor = frames + double(transactions) * kTurnaroundUs / 1e6 +
                         double(transactions - 1) * (16000.0 + restUs) / 1e6;
    double turnaround = 0, gap = 0;
    for (size_t k = first; k <= last; ++k) {
        turnaround += duration<double>(replies[k].start - requests[k].end).count();
        if (k < last) gap += duration<double>(requests[k + 1].start - replies[k].end).count();
    }
    std::printf("  request end -> reply: %.3f ms; reply end -> next request: %.3f ms (16 ms + rest %.3f ms)\n",
                1e3 * turnaround / double(transactions), 1e3 * gap / double(transactions - 1), restUs / 1e3);
    std::printf("send of %zu writes: %zu transactions (%zu reads among them), %.3f s on the line\n", writes,
                transactions, transactions - writes, elapsed);
    std::printf("  floor (frames %.3f s + turnaround + 16 ms + rest %d us): %.3f s, ratio %.4f\n", frames, restUs,
                floor, elapsed / floor);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int restUs = argc > 1 ? std::atoi(argv[1]) : 2000;

    devsim::PtyLine line;
    auto inverter = devsim::MakeInverterDevice(kAddress);
    inverter->SetTurnaround(microseconds(kTurnaroundUs));
    line.AddDevice(inverter);
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, 115200, 8, 0, 0, restUs, 100000};
    TDispatchServices services;
    {
        std::lock_guard lock(RegisterMapLock());
        UnitCreate(kVk5170Profile, link.deviceTable.maps[kSlotInverter], kAddress);
        Vk5170SetEnabled(link.deviceTable.maps[kSlotInverter].get(), true);
    }
    // The inverter's records as the program builds them: the panel queues
    // its writes through the bundle, the link calls the bundle's slot.
    TVk5170Bundle inverterRecords(link.deviceTable.maps[kSlotInverter], services);
    inverterRecords.BindData();
    inverterRecords.wakePolling = [&link] { link.WakePolling(); };
    TVk5170Data& data = inverterRecords.data;
    TFormDcacBox form(inverterRecords);
    form.ask = [](const QString& text, const QString&, TPanelButtons) {
        std::fprintf(stderr, "asked: %s\n", text.toUtf8().constData());
        return true;
    };
    inverterRecords.SetViews({&form, nullptr});
    link.dispatcher.handlers[kSlotInverter] = &inverterRecords.Handler();
    link.portThread.Start(link.portSettings);
    // Every block arrived whole (the inner block only in the service view).
    const auto allArrived = [&] {
        const TDeviceRegisterMap& map = *link.deviceTable.maps[kSlotInverter];
        for (uint16_t block = 0; block < kVk5170BlockCount; ++block)
            if (block != kVk5170Inner && !BlockArrived(map, block)) return false;
        return true;
    };
    RunUntil([&] { return allArrived() && !Vk5170Unavailable(data); }, seconds(20));
    if (Vk5170Unavailable(data)) {
        std::fprintf(stderr, "the simulated inverter does not answer\n");
        return 1;
    }
    form.tbtnSettingsReceiveClick();
    bool ok = MeasureSend(line, link, form, kVk5170ConfigCount + kVk5170LinkCount, restUs);
    // An edited hidden setting: the hidden block goes out too.
    data.hiddenEdit[24] = uint16_t(data.hiddenEdit[24] + 1);
    form.SetHiddenSettingsMarked(true);
    ok = ok && MeasureSend(line, link, form, kVk5170ConfigCount + kVk5170LinkCount + kVk5170HiddenCount, restUs);
    link.portThread.StopAndWait();
    return ok ? 0 : 1;
}
