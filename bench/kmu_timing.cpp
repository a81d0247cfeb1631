// The cell monitor's panel under load.
//
// 1. Main-thread cost of the replies of a 200-cell pack: the slot handler
//    decodes each reply and the panel rewrites its register-table rows, the
//    measurement values and 45 lamps (measurement block) or the twelve cell
//    slots (cell blocks), then the event loop paints what changed. Goal for
//    the measurement reply: median < 0.5 ms. The poll cycle runs without a
//    wire against the simulated cell monitor; the measurement page is in
//    front with the slots scrolled to the last cells, the panel shown
//    offscreen at 760x760.
//
// 2. Wire time of a journal read: on a pseudo-terminal the port thread polls
//    the simulated cell monitor and a simulated charger; "Прочитать" reads
//    the 768 journal records. The time from the first journal request to the
//    last journal reply is compared with what its transactions (journal and
//    the other polled blocks) cost at least: 16 ms frame-end silence, the
//    rest time and the device's turnaround each. Goal: ratio <= 1.05, and the
//    charger keeps being polled while the journal is read.
//
//   kmu_timing [replies] [rest_us] [replies-only]
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/dispatch.h"
#include "link/linkclient.h"
#include "link/pollcycle.h"
#include "link/requestring.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono;

namespace {

constexpr uint16_t kCellNumberRegister = 0x6C00 + 0x28;

struct TLine {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device = devsim::MakeCellMonitorDevice(kBmsDefaultAddress);

    TLine() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        BmsCreate(table.maps[kSlotCellMonitor], kBmsDefaultAddress);
        BmsSetEnabled(table.maps[kSlotCellMonitor].get(), true);
        device->SetRegister(kCellNumberRegister, 200);
        PollStart(poll);
    }

    // One transaction handed to the slot handler and followed by the paint:
    // its block and the time in microseconds (negative for no reply).
    template <class Paint>
    std::pair<int, double> Step(TSlotHandler& handler, Paint paint, double* paintUs = nullptr) {
        if (!RequestQueuePeek(ring)) PollStart(poll);
        const auto ex = devsim::NoWireRequest(
            ring, [this](const devsim::Frame& f) { return device->Answer(f); },
            [&handler](TDeviceRegisterMap& m) {
                if (m.transactionKind == kTransWrite) handler.AfterTransmit(m);
            });
        if (!ex.map || ex.request.empty()) return {-1, -1};
        TDeviceRegisterMap& m = *ex.map;
        const int block = m.transactionKind == kTransRead && ex.accepted ? m.currentBlock : -1;
        const auto start = Clock::now();
        if (m.transactionKind == kTransRead) handler.ReadDone(m, ex.accepted);
        if (m.transactionKind == kTransWrite) handler.WriteDone(m, ex.accepted);
        const auto handled = Clock::now();
        paint();
        const double us = duration<double, std::micro>(Clock::now() - start).count();
        if (paintUs) *paintUs = duration<double, std::micro>(Clock::now() - handled).count();
        devsim::NoWireAdvance(poll, ex);
        return {block, us};
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

template <class F>
void RunUntil(F pred, seconds limit) {
    QEventLoop loop;
    QTimer timer;
    const auto end = Clock::now() + limit;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pred() || Clock::now() > end) loop.quit();
    });
    timer.start(20);
    loop.exec();
}

int ReplyTimes(int replies) {
    TLine line;
    TBmsData data;
    TKmuPanelState state;
    BmsBindData(data, &state);
    TDispatchServices services;
    TBmsSlot slot(line.table.maps[kSlotCellMonitor], data, services);
    TFormKmu form(data, line.table.maps[kSlotCellMonitor], &slot.Recorder());
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.resize(760, 760);
    form.show();
    slot.view = &form;
    slot.PortOpened();
    const auto paint = [] { QApplication::processEvents(); };
    for (int n = 0; n < 100; ++n) line.Step(slot, paint);
    auto* scroll = form.findChild<QScrollBar*>("scrbMeasCells");
    if (state.cellCountLast != 200 || !scroll || !scroll->isEnabled()) {
        std::fprintf(stderr, "the pack did not report 200 cells\n");
        return 1;
    }
    scroll->setValue(scroll->maximum());
    paint();
    std::vector<double> measure, measurePaint, cells;
    while (int(measure.size()) < replies) {
        double paintUs = 0;
        const auto [block, us] = line.Step(slot, paint, &paintUs);
        if (block == kBmsMeasure) {
            measure.push_back(us);
            measurePaint.push_back(paintUs);
        }
        if (block >= kBmsCellVoltage && block <= kBmsCellStatus) cells.push_back(us);
    }
    std::printf("replies of a 200-cell pack, measurement page in front (us)\n");
    std::printf("%-28s %8s %8s %8s %6s\n", "reply", "median", "p90", "p99", "count");
    std::printf("%-28s %8.1f %8.1f %8.1f %6zu\n", "measurement (50 registers)", Median(measure),
                Percentile(measure, 0.9), Percentile(measure, 0.99), measure.size());
    std::printf("%-28s %8.1f %8.1f %8.1f %6zu\n", "  of it the paint", Median(measurePaint),
                Percentile(measurePaint, 0.9), Percentile(measurePaint, 0.99), measurePaint.size());
    std::printf("%-28s %8.1f %8.1f %8.1f %6zu\n", "cell block (125 or 75 cells)", Median(cells),
                Percentile(cells, 0.9), Percentile(cells, 0.99), cells.size());
    slot.PortClosed();
    return 0;
}

// Counts the charger's replies while the journal is read.
struct TCountingSlot : TSlotHandler {
    int answered = 0;
    void ReadDone(TDeviceRegisterMap&, bool ok) override { answered += ok ? 1 : 0; }
};

int JournalWireTime(int restUs) {
    constexpr int kTurnaroundUs = 300;
    devsim::PtyLine line;
    auto bms = devsim::MakeCellMonitorDevice(kBmsDefaultAddress);
    auto charger = devsim::MakeChargerDevice(64);
    bms->SetTurnaround(microseconds(kTurnaroundUs));
    charger->SetTurnaround(microseconds(kTurnaroundUs));
    line.AddDevice(bms);
    line.AddDevice(charger);
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link;
    link.portSettings = {1, 115200, 8, 0, 0, restUs, 100000};
    TBmsData data;
    TKmuPanelState state;
    BmsBindData(data, &state);
    TDispatchServices services;
    TBmsSlot slot(link.deviceTable.maps[kSlotCellMonitor], data, services);
    TCountingSlot chargerSlot;
    {
        std::lock_guard lock(RegisterMapLock());
        BmsCreate(link.deviceTable.maps[kSlotCellMonitor], kBmsDefaultAddress);
        BmsSetEnabled(link.deviceTable.maps[kSlotCellMonitor].get(), true);
        const TRegisterBlockDef defs[] = {{kBlockRead, kBlockCyclic, 0x0000, 8, 8, 8}};
        RegisterMapCreate(link.deviceTable.maps[kSlotCharger], kKindCharger, 64, defs, 1, false);
        RegisterMapSetEnabled(link.deviceTable.maps[kSlotCharger].get(), true);
    }
    TFormKmu form(data, link.deviceTable.maps[kSlotCellMonitor], &slot.Recorder());
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.wakePolling = [&link] { link.WakePolling(); };
    slot.view = &form;
    link.dispatcher.handlers[kSlotCellMonitor] = &slot;
    link.dispatcher.handlers[kSlotCharger] = &chargerSlot;
    link.portThread.Start(link.portSettings);
    RunUntil([&] { return !(data.flags & kDataUnavailable) && chargerSlot.answered > 5; }, seconds(20));
    if (data.flags & kDataUnavailable) {
        std::fprintf(stderr, "the simulated cell monitor does not answer\n");
        return 1;
    }
    const int chargerBefore = chargerSlot.answered;
    line.ClearLog();
    form.findChild<QPushButton*>("btnErrorListReceive")->click();
    RunUntil([&] { return state.journalLineCount >= kBmsJournalRecords; }, seconds(300));
    const int chargerDuring = chargerSlot.answered - chargerBefore;
    link.portThread.StopAndWait();
    if (state.journalLineCount < kBmsJournalRecords) {
        std::fprintf(stderr, "the journal read did not end (%u lines)\n", unsigned(state.journalLineCount));
        return 1;
    }

    // From the first journal request to the last journal reply.
    const auto requests = line.Requests();
    const auto replies = line.Replies();
    auto isJournal = [](const devsim::Frame& f) {
        return f.size() >= 4 && f[0] == kBmsDefaultAddress && f[1] == 0x03 && ((f[2] << 8) | f[3]) >= 0x7400;
    };
    size_t first = requests.size(), last = 0;
    for (size_t k = 0; k < requests.size(); ++k) {
        if (!isJournal(requests[k].bytes)) continue;
        first = std::min(first, k);
        last = k;
    }
    if (first >= requests.size() || last >= replies.size()) {
        std::fprintf(stderr, "no journal requests on the line\n");
        return 1;
    }
    const double elapsed = duration<double>(replies[last].end - requests[first].start).count();
    int journal = 0;
    double frames = 0;
    for (size_t k = first; k <= last; ++k) {
        journal += isJournal(requests[k].bytes) ? 1 : 0;
        frames += duration<double>(requests[k].end - requests[k].start).count();
        if (k < replies.size()) frames += duration<double>(replies[k].end - replies[k].start).count();
    }
    const size_t transactions = last - first + 1;
    // Where the time goes: the device's side (request end to reply start)
    // and the master's side (reply end to the next request's start).
    double deviceSide = 0, masterSide = 0;
    for (size_t k = first; k <= last && k < replies.size(); ++k) {
        deviceSide += duration<double>(replies[k].start - requests[k].end).count();
        if (k + 1 < requests.size() && k < last)
            masterSide += duration<double>(requests[k + 1].start - replies[k].end).count();
    }
    std::printf("mean reply end to next request: %.3f ms (16 ms silence + %.3f ms rest), request end to reply: %.3f ms\n",
                masterSide * 1e3 / double(transactions - 1), restUs / 1e3, deviceSide * 1e3 / double(transactions));
    // Each transaction: its frames, the device's turnaround, the 16 ms that
    // end the reply, then the rest time before the next request.
    const double ideal = frames + double(transactions) * (kTurnaroundUs + 16000.0 + restUs) / 1e6 -
                         (16000.0 + restUs) / 1e6;
    std::printf("journal read: %d journal requests among %zu transactions, %.3f s on the line\n", journal,
                transactions, elapsed);
    std::printf("frames and silences: %.3f s, wire-time ratio %.4f\n", ideal, elapsed / ideal);
    std::printf("charger replies while the journal was read: %d\n", chargerDuring);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int restUs = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (const int rc = ReplyTimes(replies)) return rc;
    if (argc > 3) return 0;   // the replies only
    return JournalWireTime(restUs);
}
