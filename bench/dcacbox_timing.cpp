// Main-thread cost of one measurement reply of the inverter (block 0x0700):
// the slot handler decodes it, tracks the relay word, adds the eight chart
// points to the inverter's history and a line of all 25 channels to its CSV
// log (written every 1000 lines or two seconds into a scratch folder); the
// panel rewrites its register-table rows, the measurement and state texts,
// the 24 alarm lamps and, when a relay changed, the relay pictures; then the
// event loop paints what changed (the charts redraw on their timer when the
// statistics page is in front). Goal: median < 0.5 ms.
//
// The poll cycle runs without a wire against the simulated inverter (every
// request answered); only the measurement replies are timed, each from the
// slot handler's call to the end of the paint that follows it. The panel is
// shown offscreen at 670x746.
//
//   dcacbox_timing [replies per page]
#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "devsim/crc.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "shell/devicetable.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t kAddress = 3;

struct TLine {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device = devsim::MakeDevice("inverter", kAddress);

    TLine() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        UnitCreate(kVk5170Profile, table.maps[kSlotInverter], kAddress);
        Vk5170SetEnabled(table.maps[kSlotInverter].get(), true);
        PollStart(poll);
    }

    // One transaction as the port thread makes it, handed to the slot
    // handler and followed by the paint; the handler's and the paint's time
    // in microseconds for a measurement reply, else a negative number.
    template <class Paint>
    double Step(TSlotHandler& handler, Paint paint, uint16_t relay) {
        if (!RequestQueuePeek(ring)) PollStart(poll);
        const auto ex = devsim::NoWireRequest(
            ring,
            [this, relay](const devsim::Frame& f) {
                auto reply = device->Answer(f);
                // A measurement reply (26 registers from 0x0700) with its
                // relay word (register 0x0715) turned by `relay`.
                if (relay && reply && f.size() >= 4 && f[2] == 0x07 && f[3] == 0x00 && reply->size() == 5 + 52) {
                    reply->resize(reply->size() - 2);
                    (*reply)[3 + 2 * kVk5170RelayStatus + 1] ^= uint8_t(relay);
                    devsim::AppendCrc(*reply);
                }
                return reply;
            },
            [&handler](TDeviceRegisterMap& m) {
                if (m.transactionKind == kTransWrite) handler.AfterTransmit(m);
            });
        if (!ex.map || ex.request.empty()) return -1;
        TDeviceRegisterMap& m = *ex.map;
        const bool timed = m.transactionKind == kTransRead && m.currentBlock == kVk5170Measure && ex.accepted;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

    TLine line;
    TDispatchServices services;
    TVk5170Bundle inverter(line.table.maps[kSlotInverter], services);
    TVk5170Data& data = inverter.data;
    Vk5170BindData(data, &inverter.panel);
    TVk5170Slot& slot = inverter.slot;

    // Every channel logged, without a size limit.
    QTemporaryDir logs;
    inverter.panel.logging.active.mask = kVk5170LogChannels;
    inverter.panel.logging.active.limit = 0;
    slot.Recorder().Log().SetFolder(logs.path());

    TFormDcacBox form(inverter);
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.ShowServiceView();
    form.resize(670, 746);
    form.show();
    slot.panel = &form;
    slot.PortOpened();
    const auto paint = [] { QApplication::processEvents(); };

    struct TPage {
        const char* name;
        const char* button;
        const char* panel;
        bool relayEveryReply;   // the relay word changes with every reply
    };
    const TPage pages[] = {{"working page", "tbtnDeviceGeneral", "pnlGeneral", false},
                           {"working page, relays change", "tbtnDeviceGeneral", "pnlGeneral", true},
                           {"register table", "tbtnTable", "pnlTable", false},
                           {"inner page", "tbtnInner", "pnlInner", false},
                           {"statistics page", "tbtnDeviceStat", "pgChartDcacBox", false}};
    std::printf("one measurement reply of the inverter, %d replies per page (us)\n", replies);
    std::printf("%-30s %8s %8s %8s\n", "page in front", "median", "p90", "p99");
    for (const TPage& page : pages) {
        if (auto* b = form.findChild<QToolButton*>(QString::fromLatin1(page.button))) b->click();
        paint();
        const auto* shown = form.findChild<QWidget*>(QString::fromLatin1(page.panel));
        if (!shown || !shown->isVisible()) {
            std::fprintf(stderr, "%s is not in front\n", page.panel);
            return 1;
        }
        std::vector<double> times;
        // Warm-up: the first full poll passes fill the table and the pages.
        for (int n = 0; n < 100; ++n) line.Step(slot, paint, 0);
        uint16_t relay = 0;
        while (int(times.size()) < replies) {
            // A changing relay word makes every reply redraw the pictures.
            const double us = line.Step(slot, paint, relay);
            if (us >= 0) {
                times.push_back(us);
                if (page.relayEveryReply) relay ^= 0x003F;
            }
        }
        std::printf("%-30s %8.1f %8.1f %8.1f\n", page.name, Median(times), Percentile(times, 0.9),
                    Percentile(times, 0.99));
    }
    std::printf("log lines %u, chart points per series %zu\n", slot.Recorder().Log().Lines(),
                slot.Recorder().History().Chart(0).series[0].Size());

    // The recorder alone: the eight points and the line of one reply.
    {
        TVk5170Recorder recorder(data);
        recorder.Log().SetFolder(logs.path());
        std::vector<double> times;
        for (int n = 0; n < replies; ++n) {
            data.measure[kVk5170InputAcVoltage] = uint16_t(22000 + n % 2000);
            const auto start = Clock::now();
            recorder.AddChartPoints();
            recorder.LogMeasurement();
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::printf("%-30s %8.1f %8.1f %8.1f\n", "8 chart points + CSV line", Median(times), Percentile(times, 0.9),
                    Percentile(times, 0.99));
        recorder.StopLogging();
    }
    slot.PortClosed();
    return 0;
}
