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
//    the simulated cell monitor and every device row of another kind with
//    registers to poll (the charger, the inverter and the UPS), each at its
//    row's default address with its block table; "Прочитать" reads the 768 journal records. The time from the
//    first journal request to the last journal reply is compared with what
//    its transactions (journal and the other polled blocks) cost at least:
//    16 ms frame-end silence, the rest time and the device's turnaround each
//    (goal: ratio <= 1.05), and with the journal's requests alone. The cell
//    monitor's measurement replies (a CSV line and a chart point each) and
//    the other devices' replies keep coming: the longest gap between two of
//    them while the journal is read against the usual one before it (goal:
//    at most twice).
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
#include <string>
#include <vector>

#include "benchstats.h"
#include "kmunowire.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devicerows/devicerows.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/dispatch.h"
#include "link/linkclient.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "shell/devicetable.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono;

namespace {

using bench::Median;
using bench::Percentile;
using bench::TKmuNoWireLine;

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
    TKmuNoWireLine line;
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

// The times of a device's answered reads of its first block.
struct TTurnSlot : TSlotHandler {
    std::vector<Clock::time_point> turns;
    void ReadDone(TDeviceRegisterMap& map, bool ok) override {
        if (ok && map.currentBlock == 0) turns.push_back(Clock::now());
    }
};

// The cell monitor's slot with the times of its measurement replies.
class TTimedBmsSlot : public TBmsSlot {
public:
    using TBmsSlot::TBmsSlot;
    std::vector<Clock::time_point> measurements;
    void ReadDone(TDeviceRegisterMap& map, bool answered) override {
        if (answered && map.currentBlock == kBmsMeasure) measurements.push_back(Clock::now());
        TBmsSlot::ReadDone(map, answered);
    }
};

// The median gap before `from` and the longest within [from, to].
std::pair<double, double> Gaps(const std::vector<Clock::time_point>& t, Clock::time_point from, Clock::time_point to) {
    std::vector<double> before;
    double longest = 0;
    for (size_t k = 1; k < t.size(); ++k) {
        const double gap = duration<double>(t[k] - t[k - 1]).count();
        if (t[k] <= from) before.push_back(gap);
        else if (t[k - 1] < to) longest = std::max(longest, gap);
    }
    return {before.empty() ? 0.0 : Median(before), longest};
}

int JournalWireTime(int restUs) {
    constexpr int kTurnaroundUs = 300;
    devsim::PtyLine line;
    // Beside the cell monitor: the rows of the other kinds that have
    // registers to poll (a second cell monitor is not on its line).
    std::vector<const TDeviceRow*> otherRows;
    for (const TDeviceRow& row : DeviceRows())
        if (row.profile.kind != kBmsProfile.kind && !row.profile.blocks.empty()) otherRows.push_back(&row);
    constexpr uint8_t bmsAddress = uint8_t(kBmsProfile.defaultAddress);
    std::vector<std::pair<const char*, uint8_t>> devices{{DeviceRows()[kSlotCellMonitor].twin, bmsAddress}};
    for (const TDeviceRow* row : otherRows) devices.push_back({row->twin, uint8_t(row->profile.defaultAddress)});
    for (const auto& [kind, address] : devices) {
        auto d = devsim::MakeDevice(kind, address);
        d->SetTurnaround(microseconds(kTurnaroundUs));
        line.AddDevice(d);
    }
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, 115200, 8, 0, 0, restUs, 100000};
    TBmsData data;
    TKmuPanelState state;
    BmsBindData(data, &state);
    TDispatchServices services;
    TTimedBmsSlot slot(link.deviceTable.maps[kSlotCellMonitor], data, services);
    std::vector<TTurnSlot> others(otherRows.size());
    {
        std::lock_guard lock(RegisterMapLock());
        auto& maps = link.deviceTable.maps;
        UnitCreate(kBmsProfile, maps[kSlotCellMonitor], bmsAddress);
        RegisterMapSetEnabled(maps[kSlotCellMonitor].get(), true);
        for (const TDeviceRow* row : otherRows) {
            UnitCreate(row->profile, maps[row->profile.slot], uint8_t(row->profile.defaultAddress));
            RegisterMapSetEnabled(maps[row->profile.slot].get(), true);
        }
    }
    TFormKmu form(data, link.deviceTable.maps[kSlotCellMonitor], &slot.Recorder());
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    // The journal read is queued through the cell monitor's bundle on the
    // slot's map, as in the program; the link calls the timed slot above.
    TBmsBundle bms(link.deviceTable.maps[kSlotCellMonitor], services);
    bms.BindData();
    bms.wakePolling = [&link] { link.WakePolling(); };
    form.device = &bms;
    slot.view = &form;
    link.dispatcher.handlers[kSlotCellMonitor] = &slot;
    for (size_t k = 0; k < otherRows.size(); ++k) link.dispatcher.handlers[otherRows[k]->profile.slot] = &others[k];
    link.portThread.Start(link.portSettings);
    RunUntil([&] { return !(data.flags & kDataUnavailable) && slot.measurements.size() >= 15; }, seconds(60));
    if (data.flags & kDataUnavailable) {
        std::fprintf(stderr, "the simulated cell monitor does not answer\n");
        return 1;
    }
    line.ClearLog();
    form.findChild<QPushButton*>("btnErrorListReceive")->click();
    RunUntil([&] {
        std::lock_guard lock(RegisterMapLock());
        return !(link.deviceTable.maps[kSlotCellMonitor]->blocks[kBmsJournal].flags & kBlockReadOnce);
    }, seconds(600));
    RunUntil([] { return false; }, seconds(3));
    link.portThread.StopAndWait();
    if (state.journalLineCount < kBmsJournalRecords) {
        std::fprintf(stderr, "the journal read did not end (%u lines)\n", unsigned(state.journalLineCount));
        return 1;
    }

    // From the first journal request to the last journal reply.
    const auto requests = line.Requests();
    const auto replies = line.Replies();
    auto isJournal = [](const devsim::Frame& f) {
        return f.size() >= 4 && f[0] == bmsAddress && f[1] == 0x03 && ((f[2] << 8) | f[3]) >= 0x7400;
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
    double frames = 0, journalOwn = 0;
    for (size_t k = first; k <= last; ++k) {
        const bool j = isJournal(requests[k].bytes);
        journal += j ? 1 : 0;
        double t = duration<double>(requests[k].end - requests[k].start).count();
        if (k < replies.size()) t += duration<double>(replies[k].end - replies[k].start).count();
        frames += t;
        if (j) journalOwn += t + (kTurnaroundUs + 16000.0 + restUs) / 1e6;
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
    std::string beside;
    for (const TDeviceRow* row : otherRows) beside += std::string(beside.empty() ? "" : ", ") + row->profile.identifier;
    std::printf("journal read beside %s: %d journal requests among %zu transactions, %.3f s on the line\n",
                beside.c_str(), journal, transactions, elapsed);
    std::printf("frames and silences: %.3f s, wire-time ratio %.4f; the journal's own requests: %.3f s\n", ideal,
                elapsed / ideal, journalOwn);
    // The line's log and the replies' times are on the same clock.
    const Clock::time_point from = requests[first].start, to = replies[last].end;
    const auto [usual, longest] = Gaps(slot.measurements, from, to);
    std::printf("cell monitor's measurement replies (CSV lines, chart points): usual period %.3f s, longest gap "
                "during the journal %.3f s (%.2fx)\n",
                usual, longest, usual > 0 ? longest / usual : 0.0);
    for (size_t k = 0; k < otherRows.size(); ++k) {
        const auto [u, l] = Gaps(others[k].turns, from, to);
        std::printf("%-9s turns: usual period %.3f s, longest gap during the journal %.3f s (%.2fx)\n",
                    otherRows[k]->profile.identifier, u, l, u > 0 ? l / u : 0.0);
    }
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
