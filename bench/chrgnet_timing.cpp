// Main-thread cost of one measurement reply of the charger (block 0x0600):
// the slot handler decodes it and the panel rewrites its register-table rows,
// the live values, lamps and state lights, adds five chart points and one
// CSV log line; then the event loop paints what changed. Goal: median < 1 ms.
//
// The poll cycle runs without a wire against the simulated charger (every
// request answered); only the measurement replies are timed, each from the
// slot handler's call to the end of the paint that follows it. Measured with
// the live page, the register table and the charts in front, the panel shown
// offscreen at 1000x700, CSV logging of all five channels into a temporary
// folder (no size limit: every 1000th line appends to the file).
//
//   chrgnet_timing [replies per page]
#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchstats.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "devices/charger/ui/chrgnet.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "common/csvlog.h"
#include "shell/devicetable.h"
#include "ui/chartpage.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Median;
using bench::Percentile;

struct TLine {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device = devsim::MakeChargerDevice(64);

    TLine() {
        DeviceTableCreate(table, kSlotCount);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        UnitCreate(kFerrantProfile, table.maps[kSlotCharger], 64);
        UnitSetEnabled(kFerrantProfile, table.maps[kSlotCharger].get(), true);
        PollStart(poll);
    }

    // One transaction as the port thread makes it, handed to the slot
    // handler and followed by the paint; the result is the handler's and
    // the paint's time in microseconds when the transaction was a
    // measurement reply, else a negative number.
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
        const bool timed = m.transactionKind == kTransRead && m.currentBlock == kFerrantMeasure && ex.accepted;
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    QTemporaryDir logs;

    TLine line;
    TDispatchServices services;
    TFerrantBundle charger(line.table.maps[kSlotCharger], services);
    FerrantBindData(charger.data, &charger.panel);
    charger.panel.logging.active.mask = 0x1F;
    charger.panel.logging.active.limit = 0;
    TFerrantSlot& slot = charger.slot;

    TFormChrgNet form(charger);
    form.ask = [](const QString&, const QString&, TChrgNetButtons) { return true; };
    form.Log().SetFolder(logs.path());
    // The clock moves a third of a second a reply, as on the line.
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    form.now = [&ms] { return QDateTime::fromMSecsSinceEpoch(ms); };
    slot.Recorder().now = form.now;
    form.resize(1000, 700);
    form.show();
    slot.SetViews(&form, nullptr);
    slot.PortOpened();
    const auto paint = [] { QApplication::processEvents(); };

    struct TPage {
        const char* name;
        const char* button;
        const char* panel;
        int refreshMs;   // the charts' redraw batching; -1 leaves the default
    };
    const TPage pages[] = {{"live page", "tbtnDeviceGeneral", "pnlGeneral", -1},
                           {"register table", "tbtnTable", "pnlTable", -1},
                           {"charts", "tbtnDeviceStat", "pnlStat", -1},
                           {"charts, redrawn every reply", "tbtnDeviceStat", "pnlStat", 0}};
    std::printf("one measurement reply of the charger, %d replies per page (us)\n", replies);
    std::printf("%-28s %8s %8s %8s\n", "page in front", "median", "p90", "p99");
    for (const TPage& page : pages) {
        if (page.refreshMs >= 0) form.ChartPage()->SetRefreshInterval(page.refreshMs);
        if (auto* b = form.findChild<QToolButton*>(QString::fromLatin1(page.button))) b->click();
        paint();
        const auto* shown = form.findChild<QWidget*>(QString::fromLatin1(page.panel));
        if (!shown || !shown->isVisible()) {
            std::fprintf(stderr, "%s is not in front\n", page.panel);
            return 1;
        }
        std::vector<double> times;
        // Warm-up: the first full poll pass fills the table and the pages.
        for (int n = 0; n < 200; ++n) line.Step(slot, paint);
        while (int(times.size()) < replies) {
            const double us = line.Step(slot, paint);
            if (us >= 0) {
                times.push_back(us);
                ms += 333;
            }
        }
        std::printf("%-28s %8.1f %8.1f %8.1f\n", page.name, Median(times), Percentile(times, 0.9),
                    Percentile(times, 0.99));
    }
    std::printf("log lines %u in %s\n", form.Log().Lines(), qPrintable(form.Log().Folder()));
    slot.PortClosed();
    return 0;
}
