// Loading the largest firmware image (8 388 480 bytes, 65 535 blocks) in the
// firmware loader window: the main thread's wall and CPU time of the load
// (read, temporary copy written and read back, session image, hex view),
// the time of the first paint of the hex view, and the resident memory
// before and after and at its peak. The goal: well under a second of
// main-thread time and under 100 MB.
//
//   QT_QPA_PLATFORM=offscreen firmware_load_timing [bytes]
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include "devices/remotepanel/rcontrolprofile.h"
#include "link/bootloaderprotocol.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"
#include "shell/loaderwindow.h"
#include "devices/remotepanel/rcontrol.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

// A line of /proc/self/status in kB.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 bytes = argc > 1 ? std::atoll(argv[1]) : qint64(kBootMaxImageBytes);

    QTemporaryDir folder;
    qputenv("KELVORA_DIR", folder.path().toUtf8());
    const QString path = folder.filePath(QStringLiteral("largest.bin"));
    {
        QByteArray image(bytes, Qt::Uninitialized);
        for (qint64 i = 0; i < bytes; ++i) image[i] = char((i * 31 + i / 256) & 0xFF);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != bytes) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    TLink link{kSlotCount};
    TRcontrolData panelData;
    panelData.flags = kDataUnavailable;
    {
        std::lock_guard lock(RegisterMapLock());
        UnitCreate(kRcontrolProfile, link.deviceTable.maps[kSlotRemotePanel], 16);
        RegisterMapSetEnabled(link.deviceTable.maps[kSlotRemotePanel].get(), true);
    }
    TFormBootLoader form(link);
    int messages = 0;
    form.messageBox = [&](const QString& text, const QString&) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    form.Control().devices[3] = {&panelData.flags, RcontrolSuspendPolling, RcontrolResumePolling};
    form.FormActivate();
    form.cbDeviceListChange(3);
    // The hex view shown, as the service view does.
    form.ShowServiceView();
    form.findChild<QCheckBox*>(QStringLiteral("chbFileFlashVisible"))->click();
    form.show();
    QApplication::processEvents();
    form.chooseFile = [&](QString& name, int& index) {
        name = path;
        index = 1;
        return true;
    };

    const long rssBefore = StatusKb("VmRSS");
    const long peakBefore = StatusKb("VmHWM");
    const double cpu0 = ThreadCpuMs();
    const auto t0 = steady_clock::now();
    form.btnFileFlashOpenClick();
    const auto t1 = steady_clock::now();
    const double cpu1 = ThreadCpuMs();
    QApplication::processEvents();   // layout and the first paint of the hex view
    form.repaint();
    const auto t2 = steady_clock::now();
    const double cpu2 = ThreadCpuMs();
    const long rssAfter = StatusKb("VmRSS");
    const long peakAfter = StatusKb("VmHWM");

    const TBootLoaderSession& s = *link.deviceTable.maps[kSlotRemotePanel]->bootLoader;
    std::printf("image: %lld bytes, %u blocks, %d message(s)\n", static_cast<long long>(bytes), s.blockCount,
                messages);
    std::printf("load: %.1f ms wall, %.1f ms main-thread CPU\n",
                double(duration_cast<microseconds>(t1 - t0).count()) / 1e3, cpu1 - cpu0);
    std::printf("first paint of the hex view: %.1f ms wall, %.1f ms CPU\n",
                double(duration_cast<microseconds>(t2 - t1).count()) / 1e3, cpu2 - cpu1);
    std::printf("resident memory: %.1f MB before, %.1f MB after (+%.1f MB); peak %.1f MB (before the load %.1f MB)\n",
                double(rssBefore) / 1024, double(rssAfter) / 1024, double(rssAfter - rssBefore) / 1024,
                double(peakAfter) / 1024, double(peakBefore) / 1024);
    return s.imageSize == uint32_t(bytes) && messages == 0 ? 0 : 1;
}
