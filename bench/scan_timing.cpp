// Scan timing on a real line: the port thread scans the addresses 1..247 of
// one line setting over a pseudo-terminal on which no device answers, so
// every probe waits out the reply wait. The measured time from the port's
// opening to the end of the scan is compared with the ideal one:
// 247 x (reply wait + rest time) + the line time of the 247 request frames.
//
//   scan_timing [wait_us] [rest_us] [baud]
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "devsim/ptyline.h"
#include "link/devicevocabulary.h"
#include "link/devicescan.h"
#include "shell/devicetable.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

class TBenchView : public TScanDeviceView {
public:
    explicit TBenchView(TScanDriver& d) : driver(d) {}
    TScanDriver& driver;
    uint16_t mode = 0;
    steady_clock::time_point end{};
    int probes = 0;
    void SetScanMode(uint16_t m) override { mode = m; }
    uint16_t GetScanMode() const override { return mode; }
    void SetBaudCode(uint16_t) override {}
    uint16_t GetBaudCode() const override { return uint16_t(BaudToCode(driver.link.portSettings.baudRate)); }
    uint16_t GetParityCode() const override { return 0; }
    uint16_t GetStopBitsCode() const override { return 0; }
    void ShowScanProgress(int, int, int, int) override { ++probes; }
    void StopScan() override {
        end = steady_clock::now();
        ScanStop(driver);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int waitUs = argc > 1 ? std::atoi(argv[1]) : 25000;
    const int restUs = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int baud = argc > 3 ? std::atoi(argv[3]) : 115200;

    devsim::PtyLine line;
    line.Start();
    ::setenv("KELVORA_PORTS", line.Path().c_str(), 1);

    TLink link{kSlotCount};
    link.portSettings = {1, baud, 8, 0, 0, restUs, waitUs};
    TScanDriver scan(link);
    TBenchView view(scan);
    scan.view = &view;
    steady_clock::time_point opened{};
    link.client.listeners.portOpened = [&] { opened = steady_clock::now(); };

    ScanBegin(scan);
    view.mode |= kScanStartRequested;
    link.portThread.Start(link.portSettings);
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!link.portThread.Alive()) loop.quit();
    });
    timer.start(20);
    loop.exec();
    ScanEnd(scan);

    const double measured = duration<double>(view.end - opened).count();
    // A request frame: 8 bytes of 1 start, 8 data and 1 stop bit.
    const double frameTime = 8.0 * 10.0 / baud;
    const double ideal = kScanLastAddress * ((waitUs + restUs) / 1e6 + frameTime);
    std::printf("probes: %d, requests on the line: %zu\n", view.probes, line.RequestCount());
    std::printf("scan time: %.3f s, ideal %.3f s (wait %d us, rest %d us, %d baud)\n", measured, ideal, waitUs,
                restUs, baud);
    std::printf("per address: %.3f ms, ideal %.3f ms\n", 1e3 * measured / kScanLastAddress,
                1e3 * ideal / kScanLastAddress);
    std::printf("scan time ratio: %.4f\n", measured / ideal);
    return 0;
}
