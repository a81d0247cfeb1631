// The cell monitor's alarm journal read by the whole program on the
// simulated line with four devices (charger 64, inverter 3, cell monitor 238,
// UPS 32): the journal shares the line with every device's cyclic reads, its
// own included, so that the cell monitor's CSV log and every device keep
// their period (at most about twice the usual one) while the journal read
// takes little more than its own requests and the others' turns; a read cut
// by closing the port starts again cleanly.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "shell/mainwindow.h"
#include "shell/programsettings.h"
#include "shell/startup.h"
#include "ui/ask.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kAddresses[4] = {64, 3, 238, 32};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class JournalLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        line = std::make_unique<devsim::PtyLine>();
        const char* kinds[4] = {"charger", "inverter", "bms", "ups"};
        for (int k = 0; k < 4; ++k) {
            auto device = devsim::MakeDevice(kinds[k], kAddresses[k]);
            ASSERT_TRUE(device);
            device->SetTurnaround(500us);
            line->AddDevice(device);
        }
        line->Start();
        qputenv("KELVORA_PORTS", QByteArray::fromStdString(line->Path()));
        SetAsk([](const QString&, const QString&, TAskButtons) { return int(kAnswerOk); });
        TDeviceBusSettings bus;
        for (int slot : {kSlotCharger, kSlotInverter, kSlotCellMonitor, kSlotUps}) bus.enabled[size_t(slot)] = 1;
        ASSERT_TRUE(SaveSettingsFile(dir.filePath("Settings.ini"), bus, DefaultPortSettings()));
        app = StartUp();
        ASSERT_TRUE(app);
        kmu = dynamic_cast<TFormKmu*>(app->panels[kSlotCellMonitor].form.get());
        ASSERT_NE(kmu, nullptr);
    }

    void TearDown() override {
        app.reset();
        line.reset();
        SetAsk({});
        qunsetenv("KELVORA_DIR");
        qunsetenv("KELVORA_PORTS");
    }

    void Open() {
        auto* cbName = app->FormGeneral->findChild<QComboBox*>("cbNamePort");
        const int item = cbName->findText(QString::fromStdString(line->Path()));
        ASSERT_GT(item, 0);
        cbName->setCurrentIndex(item);
        // A short rest keeps the test quick; KELVORA_RUN_SH_TIMES=1 takes the
        // rest and reply wait of run.sh's first Settings.ini (20 ms, 400 ms)
        // to measure the figures a user sees there.
        const bool runShTimes = qEnvironmentVariableIntValue("KELVORA_RUN_SH_TIMES") == 1;
        app->records.link.portSettings.timeRest = runShTimes ? 20000 : 2000;
        app->records.link.portSettings.timeWait = runShTimes ? 400000 : 200000;
        PortButton();
        ASSERT_TRUE(WaitUntil([&] { return app->records.link.PortOpen(); }, 5s));
    }
    void Close() {
        PortButton();
        ASSERT_TRUE(WaitUntil([&] { return !app->records.link.portThread.Alive(); }, 10s));
        kmu->Log().WaitForWriter();
    }
    void PortButton() { app->FormGeneral->findChild<QPushButton*>("btnActionPort")->click(); }

    // Requests of the first block each device's turn starts with: the first
    // request the device got.
    std::map<uint8_t, std::vector<Clock::time_point>> TurnStarts() const {
        std::map<uint8_t, devsim::Frame> first;
        std::map<uint8_t, std::vector<Clock::time_point>> starts;
        for (const auto& r : line->Requests()) {
            if (r.bytes.empty()) continue;
            const uint8_t a = r.bytes[0];
            if (!first.count(a)) first[a] = r.bytes;
            if (r.bytes == first[a]) starts[a].push_back(r.start);
        }
        return starts;
    }
    static bool IsJournal(const devsim::Frame& f) {
        return f.size() >= 4 && f[0] == 238 && f[1] == 0x03 && ((f[2] << 8) | f[3]) >= 0x7400;
    }
    // The journal lines shown, without the header.
    QStringList JournalLines() const {
        QStringList lines = kmu->JournalText().split('\n');
        lines.removeFirst();
        return lines;
    }
    int CellMonitorTurns() { return int(TurnStarts()[238].size()); }

    QTemporaryDir dir;
    std::unique_ptr<devsim::PtyLine> line;
    std::unique_ptr<TKelvora> app;
    TFormKmu* kmu = nullptr;
};

// The longest gap between two times within [from, to], and the median gap
// of those before `from`.
struct TGaps {
    double usual = 0;
    double longest = 0;
};
TGaps Gaps(const std::vector<Clock::time_point>& times, Clock::time_point from, Clock::time_point to) {
    std::vector<double> before;
    TGaps g;
    for (size_t k = 1; k < times.size(); ++k) {
        const double gap = Seconds(times[k] - times[k - 1]);
        if (times[k] <= from) before.push_back(gap);
        else if (times[k - 1] < to) g.longest = std::max(g.longest, gap);
    }
    if (!before.empty()) {
        std::sort(before.begin(), before.end());
        g.usual = before[before.size() / 2];
    }
    return g;
}

TEST_F(JournalLine, EveryDeviceKeepsItsTurnsWhileTheJournalIsRead) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return CellMonitorTurns() >= 8; }, 60s)) << CellMonitorTurns();
    const auto wallClick = QDateTime::currentDateTime();
    kmu->findChild<QPushButton*>("btnErrorListReceive")->click();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(RegisterMapLock());
        return !(app->records.link.deviceTable.maps[kSlotCellMonitor]->blocks[kBmsJournal].flags & kBlockReadOnce);
    }, 100s));
    ASSERT_TRUE(WaitUntil([&] { return CellMonitorTurns() >= 2; }, 5s));
    const auto requests = line->Requests();
    const auto replies = line->Replies();
    Close();

    // Every record once, in its order.
    const QStringList lines = JournalLines();
    ASSERT_EQ(lines.size(), 768);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0   2024.03.08"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("4   2024.06.19"))) << lines[4].toStdString();
    EXPECT_EQ(lines[767], QString::fromUtf8("Пустая запись"));

    // The journal's span on the line, and what its own requests took.
    size_t first = requests.size(), last = 0;
    for (size_t k = 0; k < requests.size(); ++k)
        if (IsJournal(requests[k].bytes)) first = std::min(first, k), last = k;
    ASSERT_LT(first, requests.size());
    ASSERT_LT(last, replies.size());
    const Clock::time_point from = requests[first].start, to = replies[last].end;
    std::vector<double> own;
    for (size_t k = first; k + 1 < requests.size() && k <= last; ++k)
        if (IsJournal(requests[k].bytes) && IsJournal(requests[k + 1].bytes))
            own.push_back(Seconds(requests[k + 1].start - requests[k].start));
    ASSERT_FALSE(own.empty());
    std::sort(own.begin(), own.end());
    const double journalAlone = 768 * own[own.size() / 2];
    const double span = Seconds(to - from);

    // Each device's turns: no gap much longer than twice its usual one (a
    // second for a loaded machine's jitter; a device left out while the
    // journal is read would wait the whole read, tens of seconds).
    const auto starts = TurnStarts();
    double cycle = 0;
    for (uint8_t a : kAddresses) {
        ASSERT_TRUE(starts.count(a)) << int(a);
        const TGaps g = Gaps(starts.at(a), from, to);
        cycle = std::max(cycle, g.usual);
        EXPECT_GT(g.usual, 0) << int(a);
        EXPECT_LE(g.longest, 2 * g.usual + 1.0) << "device " << int(a) << ": usual " << g.usual;
        std::printf("device %3d: usual period %.3f s, longest gap during the journal %.3f s\n", int(a), g.usual,
                    g.longest);
    }
    // The journal takes its own requests and the turns in between: it has
    // three sevenths of the line (a share of three quarters of a round
    // each round), never a round after each record.
    std::printf("journal read: %.1f s on the line, its requests alone %.1f s, a round %.3f s\n", span, journalAlone,
                cycle);
    EXPECT_LE(span, 2.5 * journalAlone + 2 * cycle + 2.0);

    // The cell monitor's CSV log: a line for each measurement, no gap during
    // the journal much longer than twice the usual one.
    const QStringList files = QDir(dir.filePath("Logs")).entryList({"BMS_*.csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(dir.filePath("Logs/" + files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> csv = log.readAll().split('\n');
    const QRegularExpression stamp(QStringLiteral("^(\\d{4})_(\\d\\d)_(\\d\\d)_(\\d\\d)\\D(\\d\\d)\\D(\\d\\d)\\D(\\d+);"));
    std::vector<Clock::time_point> lineTimes;
    const Clock::time_point base = Clock::now();
    const QDateTime wallBase = QDateTime::currentDateTime();
    for (int k = 1; k < csv.size(); ++k) {
        const auto m = stamp.match(QString::fromLatin1(csv[k]));
        if (!m.hasMatch()) continue;
        const QDateTime t(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                          QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                                m.captured(7).toInt()));
        lineTimes.push_back(base - std::chrono::milliseconds(t.msecsTo(wallBase)));
    }
    ASSERT_GE(lineTimes.size(), 12u);
    const Clock::time_point click = base - std::chrono::milliseconds(wallClick.msecsTo(wallBase));
    const TGaps g = Gaps(lineTimes, click, to);
    std::printf("cell monitor's CSV log: usual period %.3f s, longest gap during the journal %.3f s\n", g.usual,
                g.longest);
    EXPECT_LE(g.longest, 2 * g.usual + 1.0);
}

// Closing the port in the middle of the read and opening it again: the read
// starts again at its first record and the list with it, no record twice.
TEST_F(JournalLine, AReadCutByClosingThePortStartsAgainCleanly) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return CellMonitorTurns() >= 3; }, 20s));
    kmu->findChild<QPushButton*>("btnErrorListReceive")->click();
    ASSERT_TRUE(WaitUntil([&] { return JournalLines().size() >= 40; }, 30s));
    Close();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return JournalLines().size() >= 120 && JournalLines().size() < 700; }, 60s));
    const QStringList lines = JournalLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0   2024.03.08"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("4   2024.06.19"))) << lines[4].toStdString();
    std::set<QString> seen;
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(seen.insert(lines[k]).second) << lines[k].toStdString();
    for (int k = 5; k < lines.size(); ++k) EXPECT_EQ(lines[k], QString::fromUtf8("Пустая запись")) << k;
    Close();
}

}  // namespace
}  // namespace kelvora
