// Start-up and reply cost of the main window.
//
// 1. Start-up to a shown main window, without the splash: the records, the
//    settings file (written on the first start, read afterwards), the device
//    table, every form, and the main window shown and exposed. Goal < 1 s.
// 2. The main thread's work of one reply of the poll cycle with the charger
//    and the inverter enabled: what the port thread's reply call runs (the
//    slot's decode, the summaries, the choice of the next request), without
//    the wire. Goal < 1 ms median. The repaint that follows in the event loop
//    is timed on its own.
//
//   startup_timing [starts] [replies]
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/crc.h"
#include "devsim/profiles.h"
#include "link/rtuframe.h"
#include "devices/charger/ferrant.h"
#include "devices/inverter/vk5170.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

struct TStats {
    double median = 0, p90 = 0, max = 0;
};

TStats Stats(std::vector<double> v) {
    TStats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    s.max = v.back();
    return s;
}

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

void WaitExposed(QWidget& w) {
    const auto end = steady_clock::now() + seconds(5);
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int replies = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;

    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    qputenv("KELVORA_DIR", dir.path().toUtf8());
    qunsetenv("KELVORA_PORTS");

    const auto s0 = steady_clock::now();
    ApplyEmeraldLightSlate(app);
    const bool russian = LoadQtRussian(app);
    const double styleMs = Ms(steady_clock::now() - s0);

    // 1. Start-up.
    std::vector<double> startMs;
    for (int n = 0; n < starts; ++n) {
        const auto t0 = steady_clock::now();
        std::unique_ptr<TKelvora> k = StartUp();
        k->FormGeneral->show();
        WaitExposed(*k->FormGeneral);
        startMs.push_back(Ms(steady_clock::now() - t0));
        k.reset();
        QApplication::processEvents();
    }
    const double first = startMs.front();
    const TStats start = Stats(std::vector<double>(startMs.begin() + (starts > 1 ? 1 : 0), startMs.end()));
    std::printf("style and Qt's Russian texts: %.1f ms (translation %s)\n", styleMs, russian ? "loaded" : "missing");
    std::printf("start-up to a shown main window: first start %.1f ms (writes Settings.ini), "
                "then median %.1f ms, max %.1f ms over %d starts (goal < 1000 ms)\n",
                first, start.median, start.max, starts);

    // 2. Replies: the charger and the inverter enabled, both answering.
    {
        TDeviceBusSettings bus;
        bus.enabled[kSlotCharger] = 1;
        bus.enabled[kSlotInverter] = 1;
        SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings());
    }
    std::unique_ptr<TKelvora> k = StartUp();
    k->FormGeneral->show();
    WaitExposed(*k->FormGeneral);
    TLink& link = k->records.link;
    std::map<uint8_t, std::shared_ptr<devsim::SimDevice>> devices{
        {64, devsim::MakeChargerDevice(64)}, {3, devsim::MakeInverterDevice(3)}};

    // The port thread's part of each transaction (not timed): take the
    // request, build its frame, let the device answer, check and store the reply.
    link.client.PortOpened();
    std::vector<double> all, summary, repaint;
    TFrameBuffer rx;
    for (int n = 0; n < replies; ++n) {
        TDeviceRegisterMap* m = nullptr;
        bool accepted = false;
        bool summaryReply = false;
        {
            std::lock_guard lock(RegisterMapLock());
            if (!RequestQueuePeek(link.requestRing)) {
                std::fprintf(stderr, "the poll cycle stopped after %d replies\n", n);
                break;
            }
            RequestQueuePop(link.requestRing);
            m = link.requestRing.currentDevice;
            TFrameBuffer tx;
            BuildRequest(*m, tx);
            auto reply = devices.at(m->address)->Answer(devsim::Frame(tx.data, tx.data + tx.length - 2));
            if (!reply) {
                std::fprintf(stderr, "no reply from %d\n", m->address);
                return 1;
            }
            devsim::AppendCrc(*reply);
            rx = TFrameBuffer{};
            AppendFrameBytes(rx, reply->data(), reply->size());
            CountNoReply(0, *m);
            accepted = ParseReply(*m, rx);
            summaryReply = (m->kind == kKindCharger && m->currentBlock == kFerrantMeasure) ||
                           (m->kind == kKindInverter && m->currentBlock <= kVk5170Measure);
        }
        TFrameEvent frame;
        frame.frame = &rx;
        frame.when = system_clock::now();
        const auto t0 = steady_clock::now();
        link.client.Reply(frame, accepted);
        const auto t1 = steady_clock::now();
        QApplication::processEvents();
        const auto t2 = steady_clock::now();
        all.push_back(Ms(t1 - t0));
        if (summaryReply) {
            summary.push_back(Ms(t1 - t0));
            repaint.push_back(Ms(t2 - t1));
        }
    }
    const TStats a = Stats(all), s = Stats(summary), r = Stats(repaint);
    std::printf("main-thread work of one reply: median %.3f ms, p90 %.3f ms, max %.3f ms over %zu replies "
                "(goal < 1 ms median)\n", a.median, a.p90, a.max, all.size());
    std::printf("  replies that fill the summaries: median %.3f ms, p90 %.3f ms, max %.3f ms (%zu)\n", s.median,
                s.p90, s.max, summary.size());
    std::printf("  their repaint in the event loop: median %.3f ms, p90 %.3f ms, max %.3f ms\n", r.median, r.p90,
                r.max);
    // What the summaries show after the last reply (a check that the replies went through).
    auto text = [&](const char* name) {
        auto* e = k->FormGeneral->findChild<QLineEdit*>(QString::fromLatin1(name));
        return e ? e->text().toStdString() : std::string("?");
    };
    std::printf("  summaries now: battery %s V, %s A; inverter %s, output %s\n", text("eChrgNetValueVoltageBatt").c_str(),
                text("eChrgNetValueCurrentBatt").c_str(), text("eDcacBoxOperatingState").c_str(),
                text("eDcacBoxOutputAcPowerApparent").c_str());
    k.reset();
    return 0;
}
