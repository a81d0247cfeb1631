// Soak: the whole program (records, forms offscreen, port thread) polls the
// six simulated devices of run.sh (charger@64 inverter@3 bms@238 bmsv4@8
// rcontrol@16 ups@32) on a pseudo-terminal for a set time, while the line's
// fault changes every interval: none, no reply, bad CRC, truncated replies,
// garbage, split replies, another device's address, a hung-up line (the
// adapter pulled) and a killed line that comes back (the simulator killed
// and started again at the same path). After a hang-up or a kill the port is
// opened again as a user would, once the line is back.
//
// Every interval prints the frames the program sent and the replies it got,
// and the resident memory; the end prints the memory at start and end, the
// peak, and the process's CPU time. The simulated line runs as a thread of
// this process (its frame log is emptied every interval), so the figures
// include it. Exits with 1 when an interval saw no frame at all (polling
// stalled).
//
//   soak [seconds=60] [interval_s=10]
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicerows/devicerows.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "shell/mainwindow.h"
#include "shell/programsettings.h"
#include "shell/startup.h"
#include "ui/ask.h"

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM of /proc/self/status, in MB.
double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

enum class TPhase { Clean, NoReply, BadCrc, Truncate, Garbage, Split, OtherAddress, HangUp, Killed };
constexpr TPhase kPhases[] = {TPhase::Clean,   TPhase::NoReply, TPhase::BadCrc,       TPhase::Truncate,
                              TPhase::Garbage, TPhase::Split,   TPhase::OtherAddress, TPhase::HangUp,
                              TPhase::Killed};
const char* PhaseName(TPhase p) {
    switch (p) {
    case TPhase::Clean: return "clean";
    case TPhase::NoReply: return "no reply";
    case TPhase::BadCrc: return "bad CRC";
    case TPhase::Truncate: return "truncated";
    case TPhase::Garbage: return "garbage";
    case TPhase::Split: return "split replies";
    case TPhase::OtherAddress: return "other address";
    case TPhase::HangUp: return "hang-up";
    case TPhase::Killed: return "line killed";
    }
    return "";
}

struct TDeviceSpec {
    const char* kind;
    uint8_t address;
};
// Every device row's simulated twin at the row's default address (charger@64
// inverter@3 bms@238 bmsv4@8 rcontrol@16 ups@32).
std::vector<TDeviceSpec> RowDevices() {
    std::vector<TDeviceSpec> devices;
    for (const TDeviceRow& row : DeviceRows()) devices.push_back({row.twin, uint8_t(row.profile.defaultAddress)});
    return devices;
}
const std::vector<TDeviceSpec> kDevices = RowDevices();

// The simulated line at a fixed path; a killed line is replaced by a new one
// with the same devices at the same path.
class TSoakLine {
public:
    explicit TSoakLine(std::string linkPath) : linkPath_(std::move(linkPath)) {
        for (const TDeviceSpec& d : kDevices) devices_.push_back(devsim::MakeDevice(d.kind, d.address));
        Make();
    }
    void Make() {
        line_ = std::make_unique<devsim::PtyLine>();
        for (auto& d : devices_) line_->AddDevice(d);
        line_->Link(linkPath_);
        line_->Start();
    }
    void Kill() {
        Count();
        line_.reset();
    }
    bool Alive() const { return line_ && !line_->HungUp(); }
    devsim::PtyLine* Line() { return line_.get(); }
    // Frames since the last call; the line's log is emptied.
    void Count() {
        if (!line_) return;
        requests_ += line_->RequestCount();
        replies_ += line_->ReplyCount();
        line_->ClearLog();
    }
    size_t TakeRequests() { return Take(requests_); }
    size_t TakeReplies() { return Take(replies_); }

    void SetFaultOnAll(const devsim::Fault& fault) {
        if (!line_) return;
        for (const TDeviceSpec& d : kDevices) line_->SetFault(d.address, fault);
    }

private:
    static size_t Take(size_t& n) {
        const size_t v = n;
        n = 0;
        return v;
    }
    std::string linkPath_;
    std::vector<std::shared_ptr<devsim::SimDevice>> devices_;
    std::unique_ptr<devsim::PtyLine> line_;
    size_t requests_ = 0, replies_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int intervalS = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    QTemporaryDir dir;
    if (!dir.isValid()) return 2;
    qputenv("KELVORA_DIR", dir.path().toUtf8());
    const std::string linkPath = dir.filePath("ttySIM").toStdString();
    TSoakLine sim(linkPath);
    qputenv("KELVORA_PORTS", QByteArray::fromStdString(linkPath));

    // Message boxes (the lost port) are answered at once and counted.
    int messages = 0;
    SetAsk([&](const QString&, const QString&, TAskButtons buttons) {
        ++messages;
        return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
    });
    SetShowModal([](QDialog&) { return 0; });

    TDeviceBusSettings bus;
    for (auto& e : bus.enabled) e = 1;
    if (!SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings())) return 2;
    std::unique_ptr<TKelvora> app = StartUp();
    if (!app) return 2;
    TFormGeneral& form = *app->FormGeneral;
    form.show();
    auto* cbName = form.findChild<QComboBox*>(QStringLiteral("cbNamePort"));
    auto* btnAction = form.findChild<QPushButton*>(QStringLiteral("btnActionPort"));
    if (!cbName || !btnAction) return 2;

    // Opens the port as a user does, when it is closed and the line is there.
    int opens = 0;
    auto openPort = [&] {
        TLink& link = app->records.link;
        if (link.PortOpen() || link.portThread.Alive() || !sim.Alive()) return;
        const int item = cbName->findText(QString::fromStdString(linkPath));
        if (item < 0) return;
        cbName->setCurrentIndex(item);
        btnAction->click();
        ++opens;
    };
    QTimer reopen;
    QObject::connect(&reopen, &QTimer::timeout, openPort);
    openPort();
    reopen.start(250);

    // Settle: the port open and the first replies in.
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    sim.Count();
    sim.TakeRequests();
    sim.TakeReplies();
    const double rssStart = StatusMb("VmRSS");
    const double cpuStart = CpuSeconds();
    QElapsedTimer wall;
    wall.start();

    std::printf("soak: %d s, fault changes every %d s, six devices on %s\n", seconds, intervalS, linkPath.c_str());
    std::printf("%6s  %-14s %8s %8s %8s %9s\n", "t[s]", "fault", "frames", "replies", "fr/s", "RSS[MB]");
    size_t intervals = 0, stalled = 0, totalFrames = 0, minFrames = SIZE_MAX;
    int64_t nextReport = 0;
    size_t phaseIndex = 0;
    bool restorePending = false;
    int64_t restoreAt = 0;
    while (wall.elapsed() < int64_t(seconds) * 1000) {
        const int64_t now = wall.elapsed();
        if (now >= nextReport) {
            if (nextReport > 0) {
                sim.Count();
                const size_t frames = sim.TakeRequests(), replies = sim.TakeReplies();
                ++intervals;
                totalFrames += frames;
                minFrames = std::min(minFrames, frames);
                if (frames == 0) ++stalled;
                std::printf("%6.0f  %-14s %8zu %8zu %8.1f %9.1f%s\n", double(now) / 1000,
                            PhaseName(kPhases[phaseIndex]), frames, replies, double(frames) / intervalS,
                            StatusMb("VmRSS"), frames == 0 ? "  STALLED" : "");
                std::fflush(stdout);
                phaseIndex = (phaseIndex + 1) % std::size(kPhases);
            }
            nextReport = now + int64_t(intervalS) * 1000;
            // The next fault.
            if (restorePending) {   // a dead line comes back before the next phase
                sim.Make();
                restorePending = false;
            }
            if (sim.Line()) sim.Line()->ClearFaults();
            switch (kPhases[phaseIndex]) {
            case TPhase::Clean: break;
            case TPhase::NoReply: sim.SetFaultOnAll(devsim::Fault::NoReply()); break;
            case TPhase::BadCrc: sim.SetFaultOnAll(devsim::Fault::BadCrc()); break;
            case TPhase::Truncate: sim.SetFaultOnAll(devsim::Fault::Truncate(3)); break;
            case TPhase::Garbage: sim.SetFaultOnAll(devsim::Fault::Garbage()); break;
            case TPhase::Split: sim.SetFaultOnAll(devsim::Fault::Split(30ms)); break;
            case TPhase::OtherAddress: sim.SetFaultOnAll(devsim::Fault::OtherAddress(99)); break;
            case TPhase::HangUp:
                // The adapter is pulled; a new one appears at the same path a
                // second later.
                sim.Count();
                sim.Line()->HangUp();
                restorePending = true;
                restoreAt = now + 1000;
                break;
            case TPhase::Killed:
                sim.Kill();
                restorePending = true;
                restoreAt = now + 2000;
                break;
            }
        }
        if (restorePending && now >= restoreAt) {
            sim.Count();
            sim.Kill();
            sim.Make();
            restorePending = false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const double cpu = CpuSeconds() - cpuStart;
    const double elapsed = double(wall.elapsed()) / 1000;
    const double rssEnd = StatusMb("VmRSS");
    reopen.stop();
    if (app->records.link.portThread.Alive()) app->records.link.portThread.StopAndWait(10s);

    std::printf("frames: %zu in %.0f s (%.1f per s), fewest in an interval: %zu, intervals without frames: %zu\n",
                totalFrames, elapsed, double(totalFrames) / elapsed, intervals ? minFrames : 0, stalled);
    std::printf("port opened: %d times, messages: %d\n", opens, messages);
    std::printf("resident memory: start %.1f MB, end %.1f MB, peak %.1f MB\n", rssStart, rssEnd, StatusMb("VmHWM"));
    std::printf("cpu: %.1f s in %.0f s (%.1f%% of one core)\n", cpu, elapsed, 100.0 * cpu / elapsed);
    SetAsk({});
    SetShowModal({});
    app.reset();
    return stalled ? 1 : 0;
}
