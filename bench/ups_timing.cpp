// The UPS panel's costs.
//
// 1. Main-thread cost of one measurement reply (block Sdm, 8 registers) with
//    the live page in front: the slot handler decodes it and the panel
//    rewrites its register-table rows, the command confirmation, the 25 live
//    values and 19 lamps (and the relay picture when it changed); then the
//    event loop paints what changed. Goal: median < 0.5 ms. The poll cycle
//    runs without a wire against the simulated UPS; only the measurement
//    replies are timed, each from the slot handler's call to the end of the
//    paint that follows it, the panel shown offscreen at 760x760.
//
// 2. Wire time of "Прочитать все" on a real line: the port thread reads the
//    journal block (257 requests of 4 registers) from the simulated UPS over
//    a pseudo-terminal, nothing else being polled, and the mean period of a
//    request is compared with its floor: the request and reply frames at the
//    line's baud rate, the device's turnaround, the 16 ms silence that ends
//    the reply and the rest time. Goal: ratio <= 1.05.
//
//   ups_timing [replies] [rest_us] [baud]
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchstats.h"
#include "devices/ups/trn.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/ui/ups.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/dispatch.h"
#include "link/linkclient.h"
#include "link/pollcycle.h"
#include "link/registercodec.h"
#include "link/requestring.h"
#include "shell/devicetable.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Median;
using bench::Percentile;

struct TNoWireLine {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device = devsim::MakeUpsDevice(32);

    TNoWireLine() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        UnitCreate(kTrnProfile, table.maps[kSlotUps], 32);
        TrnSetEnabled(table.maps[kSlotUps].get(), true);
        PollStart(poll);
    }

    // One transaction handed to the slot handler and followed by the paint:
    // its time in microseconds when it was a measurement reply, else < 0.
    template <class Paint>
    double Step(TSlotHandler& handler, Paint paint) {
        if (!RequestQueuePeek(ring)) PollStart(poll);
        const auto ex = devsim::NoWireRequest(
            ring, [this](const devsim::Frame& f) { return device->Answer(f); },
            [&handler](TDeviceRegisterMap& m) {
                if (m.transactionKind == kTransWrite) handler.AfterTransmit(m);
            });
        if (!ex.map || ex.request.empty()) return -1;
        TDeviceRegisterMap& m = *ex.map;
        const bool timed = m.transactionKind == kTransRead && m.currentBlock == kTrnSdm && ex.accepted;
        // The dispatch's arrival record, as the link keeps it before the
        // slot handler decodes the reply.
        KeepArrivals(m, ex.accepted);
        const auto start = Clock::now();
        if (m.transactionKind == kTransRead) handler.ReadDone(m, ex.accepted);
        if (m.transactionKind == kTransWrite) handler.WriteDone(m, ex.accepted);
        paint();
        const double us = timed ? std::chrono::duration<double, std::micro>(Clock::now() - start).count() : -1;
        devsim::NoWireAdvance(poll, ex);
        return us;
    }
};

int LivePageReply(int replies) {
    TNoWireLine line;
    TDispatchServices services;
    TTrnBundle ups(line.table.maps[kSlotUps], services);
    TrnBindData(ups.data, &ups.panel);
    TTrnSlot& slot = ups.slot;
    TFormUps_7_900 form(ups);
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.resize(760, 760);
    form.show();
    slot.SetView(&form);
    slot.PortOpened();
    const auto paint = [] { QApplication::processEvents(); };
    form.findChild<QToolButton*>(QStringLiteral("tbtnDeviceGeneral"))->click();
    paint();
    if (!form.findChild<QWidget*>(QStringLiteral("pnlGeneral"))->isVisible()) {
        std::fprintf(stderr, "the live page is not in front\n");
        return 1;
    }
    std::vector<double> times;
    for (int n = 0; n < 200; ++n) line.Step(slot, paint);   // a first pass fills every page
    while (int(times.size()) < replies) {
        const double us = line.Step(slot, paint);
        if (us >= 0) times.push_back(us);
    }
    std::printf("one Sdm reply with the live page in front, %d replies (us): median %.1f p90 %.1f p99 %.1f\n",
                replies, Median(times), Percentile(times, 0.9), Percentile(times, 0.99));
    return 0;
}

int ReadAllWireTime(int restUs, int baud) {
    constexpr int kTurnaroundUs = 500;
    devsim::PtyLine line;
    auto ups = devsim::MakeUpsDevice(32);
    ups->SetTurnaround(std::chrono::microseconds(kTurnaroundUs));
    line.AddDevice(ups);
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, baud, 8, 0, 0, restUs, 200000};
    TTrnData data;
    TUpsPanelState state;
    TrnBindData(data, &state);
    TDispatchServices services;
    TTrnSlot slot(link.deviceTable.maps[kSlotUps], data, services);
    link.dispatcher.handlers[kSlotUps] = &slot;
    {
        std::lock_guard lock(RegisterMapLock());
        UnitCreate(kTrnProfile, link.deviceTable.maps[kSlotUps], 32);
        TrnSetEnabled(link.deviceTable.maps[kSlotUps].get(), true);
        TDeviceRegisterMap& map = *link.deviceTable.maps[kSlotUps];
        // Only the journal: what "Прочитать все" asks for.
        for (uint16_t b = 0; b < kTrnSdla; ++b) map.blocks[b].flags = 0;
        SetBlockReadOnce(map.blocks[kTrnSdla]);
    }
    link.portThread.Start(link.portSettings);
    QEventLoop loop;
    QTimer timer;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::lock_guard lock(RegisterMapLock());
        const TDeviceRegisterMap* map = link.deviceTable.maps[kSlotUps].get();
        if ((map && !(map->blocks[kTrnSdla].flags & kBlockReadOnce) && state.journalRecordCurrent == 255) ||
            Clock::now() > deadline)
            loop.quit();
    });
    timer.start(20);
    loop.exec();
    link.portThread.StopAndWait();

    std::vector<Clock::time_point> starts;
    for (const auto& r : line.Requests())
        if (r.bytes.size() == 8 && r.bytes[1] == 0x03 && r.bytes[2] >= 0xC0) starts.push_back(r.start);
    if (starts.size() < 257) {
        std::printf("journal read incomplete: %zu requests\n", starts.size());
        return 1;
    }
    const double period =
        std::chrono::duration<double>(starts.back() - starts.front()).count() / double(starts.size() - 1);
    // 10 bits a byte (8N1): the 8-byte read request and the 13-byte reply of 4 registers.
    const double frames = (8.0 + 13.0) * 10.0 / baud;
    const double floor = frames + kTurnaroundUs / 1e6 + 0.016 + restUs / 1e6;
    std::printf("\"Прочитать все\": %zu requests, %.3f ms each, floor %.3f ms (frames %.3f ms at %d baud + "
                "turnaround %.3f ms + 16 ms + rest %.3f ms)\n",
                starts.size(), period * 1e3, floor * 1e3, frames * 1e3, baud, kTurnaroundUs / 1e3, restUs / 1e3);
    std::printf("read-all wire time ratio: %.4f\n", period / floor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int restUs = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int baud = argc > 3 ? std::atoi(argv[3]) : 115200;
    if (const int rc = LivePageReply(replies)) return rc;
    return ReadAllWireTime(restUs, baud);
}
