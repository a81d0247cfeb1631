// The cell monitor's charts and CSV log under load.
//
// 1. Main-thread cost of one measurement reply of a 200-cell pack with the
//    statistics page in front: the slot handler decodes it, the panel shows
//    it, the device's history takes its fourteen chart points and its log a
//    line of 200 cells (about 4 KB; every column on, no size limit, so every
//    1000th line appends a batch to the file), then the event loop paints.
//    Goal: median < 1 ms. The poll cycle runs without a wire against the
//    simulated cell monitor.
//
// 2. A day of data: the history takes a day of replies (14 series, about
//    1.7 million points) and the log list holds 16000 lines of 200 cells.
//    Drawing the visible window of the six charts (thinned to the pixel
//    columns) after new points: goal < 30 ms, for the window the charts
//    follow and for the whole day. The process' resident set with the day of
//    chart points and the panel open, and with the log list too: goal <
//    300 MB.
//
//   kmu_chartlog_timing [replies] [points per series]
#include <malloc.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchstats.h"
#include "kmunowire.h"
#include "common/csvlog.h"
#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsprofile.h"
#include "devices/cellmonitor/bmsrecorder.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devsim/nowire.h"
#include "devsim/profiles.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "ui/chartpage.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono;

namespace {

using bench::Median;
using bench::Percentile;
using bench::ResidentKb;
using bench::TKmuNoWireLine;

int ReplyTimes(int replies) {
    QTemporaryDir dir;
    TKmuNoWireLine line;
    TDispatchServices services;
    TBmsBundle bms(line.table.maps[kSlotCellMonitor], services);
    TKmuPanelState& state = bms.panel;
    BmsBindData(bms.data, &state);
    state.logging.active.mask = 0x1FFF;
    state.logging.active.limit = 0;
    TBmsSlot& slot = bms.slot;
    slot.Recorder().Log().SetFolder(dir.filePath("Logs"));
    TFormKmu form(bms);
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.resize(760, 760);
    form.show();
    form.findChild<QToolButton*>("tbtnDeviceStat")->click();
    slot.view = &form;
    slot.PortOpened();
    const auto paint = [] { QApplication::processEvents(); };
    for (int n = 0; n < 100; ++n) line.Step(slot, paint);
    if (state.cellCountLast != 200) {
        std::fprintf(stderr, "the pack did not report 200 cells\n");
        return 1;
    }
    std::vector<double> measure;
    while (int(measure.size()) < replies) {
        const auto [block, us] = line.Step(slot, paint);
        if (block == kBmsMeasure) measure.push_back(us);
    }
    const QByteArray last = slot.Recorder().Log().LineList().back();
    std::printf("measurement reply of a 200-cell pack: decode, panel, 14 chart points, a CSV line of %lld bytes, "
                "paint; statistics page in front (us)\n",
                static_cast<long long>(last.size()));
    std::printf("%-12s %8s %8s %8s %6s\n", "", "median", "p90", "p99", "count");
    std::printf("%-12s %8.1f %8.1f %8.1f %6zu   goal: median < 1000\n", "reply", Median(measure),
                Percentile(measure, 0.9), Percentile(measure, 0.99), measure.size());
    slot.PortClosed();
    return Median(measure) < 1000.0 ? 0 : 2;
}

// A slowly changing pack of 200 cells for reply n.
void FillPack(TBmsData& d, long n) {
    const double s = double(n);
    auto set32 = [&](uint16_t word, uint32_t v) {
        d.measureRead[word - 1u] = uint16_t(v & 0xFFFF);
        d.measureRead[word] = uint16_t(v >> 16);
    };
    d.measureRead[kBmsMeasureDesignCellNumber] = 200;
    set32(9, uint32_t(640000 + 20000 * std::sin(s / 9000.0)));
    set32(11, uint32_t(int32_t(8000 * std::sin(s / 4000.0))));
    set32(15, uint32_t(int32_t(7000 * std::sin(s / 4000.0))));
    d.measureRead[16] = uint16_t(3300 + 100 * std::sin(s / 9000.0));
    d.measureRead[17] = uint16_t(d.measureRead[16] + 40 + n % 7);
    d.measureRead[18] = uint16_t(d.measureRead[16] - 40 - n % 5);
    d.measureRead[19] = uint16_t(25 + int(5 * std::sin(s / 7000.0)));
    d.measureRead[20] = uint16_t(d.measureRead[19] + 4);
    d.measureRead[21] = uint16_t(d.measureRead[19] - 3);
    d.measureRead[22] = uint16_t(215 + int(30 * std::sin(s / 20000.0)));
    d.measureRead[23] = uint16_t(50 + 40 * std::sin(s / 9000.0));
    d.measureRead[24] = uint16_t(48 + 38 * std::sin(s / 9000.0));
    set32(27, uint32_t(60000 + 40000 * std::sin(s / 9000.0)));
    set32(29, 100000);
    for (uint16_t i = 0; i < 200; ++i) {
        d.cellVoltageRead[i] = uint16_t(d.measureRead[16] + (i * 7 + n) % 60 - 30);
        d.cellTempRead[i] = uint16_t(int16_t(d.measureRead[19] + (i + n) % 5 - 2));
        d.cellStatusRead[i] = uint16_t((i + n) % 3);
    }
}

int DayOfData(long perSeries) {
    QTemporaryDir dir;
    const long rssStart = ResidentKb();
    // The cell monitor's bundle; its map is made when the panel opens.
    TRegisterMapRef map;
    TDispatchServices services;
    TBmsBundle bms(map, services);
    TBmsData& data = bms.data;
    TKmuPanelState& state = bms.panel;
    BmsBindData(data, &state);
    state.logging.active.mask = 0x1FFF;
    state.logging.active.limit = 0;
    // The program's history: room for a day at four replies a second, its
    // storage growing with the points.
    auto recorder = std::make_unique<TBmsRecorder>(data);
    recorder->Log().SetFolder(dir.filePath("Logs"));
    const double periodMs = 86400000.0 / double(perSeries);
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    long n = 0;
    recorder->now = [&] { return t0.addMSecs(qint64(double(n) * periodMs)); };
    const auto fillStart = Clock::now();
    double logUs = 0;
    for (n = 0; n < perSeries; ++n) {
        FillPack(data, n);
        recorder->AddChartPoints();
    }
    const double fillS = duration<double>(Clock::now() - fillStart).count();
    const long points = perSeries * kKmuChartSeries;

    UnitCreate(kBmsProfile, map, 238);
    TFormKmu form(bms, *recorder);
    form.ask = [](const QString&, const QString&, TPanelButtons) { return true; };
    form.resize(760, 760);
    form.show();
    form.findChild<QToolButton*>("tbtnDeviceStat")->click();
    QApplication::processEvents();
    TChartPage& page = *form.chartPage;
    page.RefreshNow();
    QApplication::processEvents();
    const long rssChart = ResidentKb();
    // The log list: the last 16000 replies of the day.
    const long end = n;
    for (n = end - 16000; n < end; ++n) {
        FillPack(data, n);
        const auto l0 = Clock::now();
        recorder->LogMeasurement();
        logUs += duration<double, std::micro>(Clock::now() - l0).count();
    }
    n = end;
    // What the list holds: its lines' text, and the blocks the C library
    // gave them (a block's header and its rounding included).
    const long rssLogged = ResidentKb();
    const struct mallinfo2 heapLogged = mallinfo2();
    double text = 0, blocks = 0;
    for (const QByteArray& line : recorder->Log().LineList()) {
        text += double(line.size());
        blocks += double(malloc_usable_size(const_cast<QByteArray&>(line).data_ptr().d_ptr()) + sizeof(size_t));
    }
    // The lines that waited while the first batch was on its way go to the
    // writer as one batch, written in one piece: a copy of their text.
    const uint32_t waiting = recorder->Log().NewLines();
    long rssWriting = 0;
    for (int k = 0; k < 1000 && recorder->Log().NewLines() > 0; ++k) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        rssWriting = std::max(rssWriting, ResidentKb());
    }
    recorder->Log().WaitForWriter();
    const long rssWritten = ResidentKb();
    const struct mallinfo2 heapWritten = mallinfo2();
    std::printf("\nthe log list: %u lines, %.1f MB of text in %.1f MB of blocks; the deque %.1f MB; resident set "
                "%+.1f MB from before the lines (heap in use %.1f MB in the arenas, %.1f MB mapped apart); "
                "%u lines waiting for the writer: %+.1f MB at most while it wrote them in one piece, %+.1f MB "
                "after (heap in use %.1f MB, %.1f MB mapped apart)\n",
                recorder->Log().Lines(), text / 1048576.0, blocks / 1048576.0,
                double(recorder->Log().Lines()) * double(sizeof(QByteArray)) / 1048576.0,
                double(rssLogged - rssChart) / 1024.0, double(heapLogged.uordblks) / 1048576.0,
                double(heapLogged.hblkhd) / 1048576.0, waiting, double(rssWriting - rssChart) / 1024.0,
                double(rssWritten - rssChart) / 1024.0, double(heapWritten.uordblks) / 1048576.0,
                double(heapWritten.hblkhd) / 1048576.0);

    auto drawOnce = [&] {
        page.PointsAdded();
        const auto start = Clock::now();
        page.RefreshNow();
        QApplication::processEvents();
        return duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> follow, day;
    for (int k = 0; k < 20; ++k) {
        ++n;
        FillPack(data, n);
        recorder->AddChartPoints();
        follow.push_back(drawOnce());
    }
    int drawn = 0;
    for (int c = 0; c < page.ChartCount(); ++c) {
        TChartState& s = page.State(c);
        s.Zoom(s.MinXValue(), s.MaxXValue(), s.left.minimum, s.left.maximum);
    }
    for (int k = 0; k < 20; ++k) day.push_back(drawOnce());
    for (int c = 0; c < page.ChartCount(); ++c)
        for (int s = 0; s < 4; ++s) drawn += page.DrawnPointCount(c, s);
    const long rss = ResidentKb();

    std::printf("\na day of data: %ld points (%ld per series), filled in %.1f s; %u log lines of %lld bytes "
                "(%.1f us a line with its file batches)\n",
                points, perSeries, fillS, recorder->Log().Lines(),
                static_cast<long long>(recorder->Log().LineList().back().size()), logUs / 16000.0);
    std::printf("%-34s %8s %8s\n", "drawing the six charts (ms)", "median", "max");
    std::printf("%-34s %8.1f %8.1f   goal: < 30\n", "window they follow (width x 10/1000 min)", Median(follow),
                *std::max_element(follow.begin(), follow.end()));
    std::printf("%-34s %8.1f %8.1f   goal: < 30 (%d points drawn)\n", "the whole day", Median(day),
                *std::max_element(day.begin(), day.end()), drawn);
    std::printf("resident set: %.1f MB with the day of chart points and the panel open, %.1f MB with the log "
                "list too (at start %.1f MB)   goal: < 300\n",
                double(rssChart) / 1024.0, double(rss) / 1024.0, double(rssStart) / 1024.0);
    recorder->StopLogging();
    UnitDestroy(kBmsProfile, map);
    return Median(follow) < 30.0 && Median(day) < 30.0 && rss < 300 * 1024 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::atoi(argv[1]) : 300;
    // A day of replies at the rate of 1.7 million points in fourteen series.
    const long perSeries = argc > 2 ? std::atol(argv[2]) : 121500;
    const int a = ReplyTimes(replies);
    const int b = DayOfData(perSeries);
    return a != 0 ? a : b;
}
