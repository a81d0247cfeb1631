// The CSV measurement log: header and record lines byte for byte (Russian
// regional settings of the test main), batches without a size limit,
// rewrites with one, the last lines at the end of a run, file names of
// later runs, and files that cannot be written.
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/atomicfile.h"
#include "common/csvlog.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::HookGuard;
using test::FaultGuard;

const QStringList kColumns{"DateTime", "CurrentCharge", "VoltageBatt", "TempBatt", "TempDevice_1", "TempDevice_2"};

QDateTime Start() { return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 45)); }

QByteArray Header() { return "DateTime;CurrentCharge;VoltageBatt;TempBatt;TempDevice_1;TempDevice_2;\r\n"; }

// A log in its own folder fed with numbered measurements: measurement n has
// the time Start() + n * 250 ms and the charge current n.
struct LogBench {
    QTemporaryDir dir;
    DeviceLogFile log{"FERRANT", kColumns};
    int count = 0;
    LogBench() { log.SetFolder(dir.filePath("Logs")); }
    QDateTime TimeOf(int n) const { return Start().addMSecs(qint64(n) * 250); }
    QByteArray LineOf(int n) const {
        const std::array<double, 5> values{double(n), 0, 0, 0, 0};
        return log.BuildLogLine(TimeOf(n), 0x01, values);
    }
    void Measure(int times, uint32_t limit) {
        for (int i = 0; i < times; ++i) {
            ++count;
            const std::array<double, 5> values{double(count), 0, 0, 0, 0};
            log.LogMeasurement(TimeOf(count), 0x01, limit, values);
        }
    }
    // The header and lines first .. last.
    QByteArray Expected(int first, int last) const {
        QByteArray bytes = Header();
        for (int n = first; n <= last; ++n) bytes += LineOf(n);
        return bytes;
    }
    // The file once the writer has done what it was given.
    QByteArray File() {
        log.WaitForWriter();
        return ReadAll(log.FileName());
    }
};

TEST(DeviceLogFileTest, HeaderAndLinesAreByteExact) {
    DeviceLogFile log("FERRANT", kColumns);
    EXPECT_EQ(log.BuildLogHeader(), Header());
    EXPECT_EQ(log.ChannelMask(), 0x1Fu);
    const std::array<double, 5> values{12.5, 13.785, -10.0, 35.2, 0.0};
    struct Case {
        uint32_t mask;
        QByteArray line;
    };
    const Case cases[] = {
        {0x1F, "2026_03_05_07:08.09.45;12,500;13,785;-10,000;35,200;0,000;\r\n"},
        // Only the voltage: the other fields stay empty between their ";".
        {0x02, "2026_03_05_07:08.09.45;;13,785;;;;\r\n"},
        // Bits beyond the device's channels mean nothing.
        {0xFFFFFFE0, "2026_03_05_07:08.09.45;;;;;;\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(log.BuildLogLine(Start(), c.mask, values), c.line) << c.mask;
    // A channel without a value leaves its field empty too.
    EXPECT_EQ(log.BuildLogLine(Start().addMSecs(-40), 0x1F, std::span(values).first(2)),
              "2026_03_05_07:08.09.05;12,500;13,785;;;;\r\n");
}

TEST(DeviceLogFileTest, NoChannelNoRunNoFile) {
    LogBench b;
    const std::array<double, 5> values{1, 2, 3, 4, 5};
    b.log.LogMeasurement(Start(), 0, 1000, values);
    b.log.LogMeasurement(Start(), 0x20, 0, values);
    EXPECT_FALSE(b.log.Running());
    EXPECT_EQ(b.log.Lines(), 0u);
    b.log.StopLogging(0);
    EXPECT_TRUE(b.log.WaitForWriter());
    EXPECT_FALSE(QFileInfo::exists(b.dir.filePath("Logs")));
}

TEST(DeviceLogFileTest, WithoutALimitEveryThousandLinesAreAppendedAndTheRestAtStop) {
    LogBench b;
    b.Measure(999, 0);
    EXPECT_TRUE(b.log.Running());
    EXPECT_EQ(b.log.FileName(), b.dir.filePath("Logs/FERRANT_2026_03_05_07_08_09.csv"));
    EXPECT_FALSE(QFileInfo::exists(b.log.FileName()));
    b.Measure(1, 0);
    EXPECT_EQ(b.File(), b.Expected(1, 1000));
    EXPECT_EQ(b.log.NewLines(), 0u);
    b.Measure(1000, 0);
    EXPECT_EQ(b.File(), b.Expected(1, 2000));
    b.Measure(123, 0);
    EXPECT_EQ(b.File(), b.Expected(1, 2000));
    b.log.StopLogging(0);
    ASSERT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(b.File(), b.Expected(1, 2123));
    EXPECT_FALSE(b.log.Running());
    EXPECT_EQ(b.log.Lines(), 0u);
}

TEST(DeviceLogFileTest, WithALimitTheFileHoldsTheNewestLines) {
    LogBench b;
    b.Measure(999, 1000);
    EXPECT_FALSE(QFileInfo::exists(b.log.FileName()));
    b.Measure(1, 1000);
    EXPECT_EQ(b.File(), b.Expected(1, 1000));
    b.Measure(1000, 1000);
    EXPECT_EQ(b.File(), b.Expected(1001, 2000));
    // 16000 lines in the list, 400 of them new: the newest 1000 at the end.
    // (The writer's result of each batch comes before the next thousand
    // measurements, as the event loop brings it between them.)
    for (int k = 0; k < 14; ++k) {
        b.Measure(1000, 1000);
        b.log.WaitForWriter();
    }
    b.Measure(400, 1000);
    EXPECT_EQ(b.log.Lines(), 16000u);
    EXPECT_EQ(b.log.NewLines(), 400u);
    b.log.StopLogging(1000);
    ASSERT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(b.File(), b.Expected(15401, 16400));
    // Rewritten through a new file: nothing else is left in the folder.
    EXPECT_EQ(QDir(b.dir.filePath("Logs")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(DeviceLogFileTest, AtStopTheLimitedFileGetsAllLinesWhenThereAreFewer) {
    LogBench b;
    b.Measure(10, 4000);
    b.log.StopLogging();
    ASSERT_TRUE(b.log.WaitForWriter());   // the limit of the last measurement
    EXPECT_EQ(b.File(), b.Expected(1, 10));
}

TEST(DeviceLogFileTest, TheListDropsItsOldestLineButTheFileKeepsIt) {
    LogBench b;
    b.Measure(17000, 0);
    EXPECT_EQ(b.log.Lines(), DeviceLogFile::kMaxLines);
    EXPECT_EQ(b.log.LineList().front(), b.LineOf(1001));
    EXPECT_EQ(b.File(), b.Expected(1, 17000));
}

// Up to 16000 lines of a cell monitor (about 3.9 KB each) stay in the list:
// a line built by appending, with room left to grow, is kept at its text's
// size (the room would double what the list holds).
TEST(DeviceLogFileTest, AListOfLinesCostsWhatItsTextCosts) {
    LogBench b;
    for (int n = 0; n < 3; ++n) {
        QByteArray line("05.03.2026 07:08:09.045;");
        line.reserve(8000);
        for (int cell = 0; cell < 200; ++cell) line += "3,301;25,400;";
        line += "\r\n";
        ASSERT_EQ(line.size(), 2626);
        ASSERT_GE(line.capacity(), 8000);
        b.log.LogLine(Start(), std::move(line), 1000);
    }
    ASSERT_EQ(b.log.Lines(), 3u);
    for (const QByteArray& kept : b.log.LineList()) {
        EXPECT_EQ(kept.size(), 2626);
        EXPECT_EQ(kept.capacity(), 2626);
    }
}

TEST(DeviceLogFileTest, ALimitAboveTheListIsTheList) {
    LogBench b;
    b.Measure(16000, 50000);
    EXPECT_EQ(b.File(), b.Expected(1, 16000));
}

TEST(DeviceLogFileTest, ALaterRunNeverTakesAnEarlierRunsFile) {
    LogBench b;
    b.Measure(5, 0);
    b.log.StopLogging(0);
    ASSERT_TRUE(b.log.WaitForWriter());
    const QString first = b.log.FileName();
    // The next run starts within the same second.
    b.count = 0;
    b.Measure(3, 0);
    const QString second = b.log.FileName();
    EXPECT_EQ(second, b.dir.filePath("Logs/FERRANT_2026_03_05_07_08_09_2.csv"));
    b.log.StopLogging(0);
    ASSERT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(ReadAll(first), b.Expected(1, 5));
    EXPECT_EQ(ReadAll(second), b.Expected(1, 3));

    // A run of another log of this process whose file is not written yet
    // holds its name as well.
    DeviceLogFile other("FERRANT", kColumns);
    other.SetFolder(b.dir.filePath("Logs"));
    const std::array<double, 5> values{1, 2, 3, 4, 5};
    other.LogMeasurement(b.TimeOf(1), 0x1F, 0, values);
    b.count = 0;
    b.Measure(1, 0);
    EXPECT_NE(b.log.FileName(), other.FileName());
    EXPECT_FALSE(b.log.FileName().endsWith("_2.csv"));
    EXPECT_FALSE(other.FileName().endsWith("_2.csv"));
}

TEST(DeviceLogFileTest, LinesThatCouldNotBeWrittenWaitForTheNextTry) {
    LogBench b;
    b.log.SetDelays(DeviceLogFile::kFlushDelayMs, 0);   // no pause before the next try
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::Write; });
        b.Measure(1000, 0);
        EXPECT_EQ(b.log.NewLines(), 1000u);
        b.Measure(5, 0);
        EXPECT_EQ(b.log.NewLines(), 1005u);
        // At port close too: the run and its lines stay.
        b.log.StopLogging(0);
        EXPECT_FALSE(b.log.WaitForWriter());
        EXPECT_TRUE(b.log.Running());
    }
    // The next measurement writes every waiting line, none is lost.
    b.Measure(1, 0);
    b.log.WaitForWriter();
    EXPECT_EQ(b.log.NewLines(), 0u);
    EXPECT_EQ(b.File(), b.Expected(1, 1006));
    b.log.StopLogging(0);
    ASSERT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(b.File(), b.Expected(1, 1006));
}

TEST(DeviceLogFileTest, AFailedRewriteLeavesTheLastGoodFileWhole) {
    LogBench b;
    b.log.SetDelays(DeviceLogFile::kFlushDelayMs, 0);   // no pause before the next try
    b.Measure(1000, 1000);
    const QByteArray good = b.File();
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::Rename; });
        b.Measure(1000, 1000);
        EXPECT_EQ(b.File(), good);
        EXPECT_EQ(b.log.NewLines(), 1000u);
    }
    b.Measure(1, 1000);
    EXPECT_EQ(b.File(), b.Expected(1002, 2001));
}

TEST(DeviceLogFileTest, TheLastLinesAreWrittenWhenTheLogIsDestroyed) {
    QTemporaryDir dir;
    QString name;
    {
        DeviceLogFile log("VK_5170", {"DateTime", "Input_AC_Voltage"});
        log.SetFolder(dir.path());
        const std::array<double, 1> values{229.87};
        log.LogMeasurement(Start(), 0x1, 0, values);
        name = log.FileName();
    }
    EXPECT_EQ(ReadAll(name), "DateTime;Input_AC_Voltage;\r\n2026_03_05_07:08.09.45;229,870;\r\n");
}

// A killed program loses only the last seconds: each line reaches the disk
// within a few seconds of its measurement, also long before a batch is full,
// and with a limit the file still holds just the header and the newest lines.
TEST(DeviceLogFileTest, EveryLineReachesTheDiskWithinSeconds) {
    static_assert(DeviceLogFile::kFlushDelayMs <= 5000);
    for (uint32_t limit : {0u, 1000u, 2u}) {
        SCOPED_TRACE(limit);
        LogBench b;
        b.log.SetDelays(50, 50);
        b.Measure(1, limit);
        EXPECT_FALSE(QFileInfo::exists(b.log.FileName()));
        ASSERT_TRUE(test::WaitUntil([&] { return b.File() == b.Expected(1, 1); }, std::chrono::seconds(5)))
            << b.File().constData();
        EXPECT_EQ(b.log.NewLines(), 0u);
        b.Measure(2, limit);
        ASSERT_TRUE(test::WaitUntil([&] { return b.log.NewLines() == 0; }, std::chrono::seconds(5)));
        EXPECT_EQ(b.File(), limit == 2 ? b.Expected(2, 3) : b.Expected(1, 3));
        EXPECT_TRUE(b.log.Running());
    }
}

// A disk that fills up in the middle of a batch: the part of the batch that
// got into the file is cut off again, so the file ends with a whole line.
TEST(DeviceLogFileTest, AFullDiskLeavesOnlyWholeLines) {
    LogBench b;
    b.log.SetDelays(DeviceLogFile::kFlushDelayMs, 0);
    QStringList reports;
    b.log.SetFailureReport([&](const QString& text) { reports << text; });
    b.Measure(1000, 0);
    ASSERT_EQ(b.File(), b.Expected(1, 1000));
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::WriteHalf; });
        b.Measure(1000, 0);
        EXPECT_EQ(b.File(), b.Expected(1, 1000));
        EXPECT_EQ(b.log.NewLines(), 1000u);
        b.log.Flush();
        EXPECT_FALSE(b.log.WaitForWriter());
        EXPECT_EQ(b.File(), b.Expected(1, 1000));
    }
    b.log.Flush();
    ASSERT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(b.File(), b.Expected(1, 2000));
    EXPECT_EQ(reports.size(), 1);
}

// A failed write is told once, with the file and the reason, and tried
// again later from the timer: a measurement meanwhile does not retry (and
// never sleeps), and the list of waiting lines stays bounded.
TEST(DeviceLogFileTest, AFailedWriteIsToldOnceAndTriedAgainLater) {
    LogBench b;
    b.log.SetDelays(50, 300);
    QStringList reports;
    b.log.SetFailureReport([&](const QString& text) { reports << text; });
    // The hook runs on the writer thread.
    std::atomic<int> attempts = 0;
    std::atomic<bool> full = true;
    FaultGuard hook([&](TFileStep step, const QByteArray&) {
        if (step != TFileStep::Open || !full) return 0;
        ++attempts;
        return ENOSPC;
    });
    QElapsedTimer clock;
    clock.start();
    b.Measure(1000, 0);     // the batch fails
    b.log.WaitForWriter();
    EXPECT_EQ(attempts, 1);
    b.Measure(500, 0);      // no new try within the pause
    EXPECT_EQ(attempts, 1);
    EXPECT_LT(clock.elapsed(), 2000) << "a failing log must not sleep";
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(b.log.FileName())) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(FileErrorText(ENOSPC))) << reports[0].toStdString();
    EXPECT_TRUE(b.log.WriteFailing());
    // The timer tries again; still failing, still one report.
    ASSERT_TRUE(test::WaitUntil([&] { return attempts >= 2; }, std::chrono::seconds(5)));
    b.log.WaitForWriter();
    EXPECT_EQ(reports.size(), 1);
    // 16000 lines wait at most; the oldest unwritten ones are lost, and counted.
    b.Measure(16000, 0);
    b.log.WaitForWriter();
    EXPECT_EQ(b.log.Lines(), DeviceLogFile::kMaxLines);
    EXPECT_EQ(b.log.NewLines(), DeviceLogFile::kMaxLines);
    EXPECT_EQ(b.log.DroppedLines(), 1500u);
    full = false;
    // The disk has room again: the timer writes every waiting line.
    ASSERT_TRUE(test::WaitUntil([&] { return b.log.NewLines() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(b.File(), b.Expected(1501, 17500));
    EXPECT_FALSE(b.log.WriteFailing());
    EXPECT_EQ(reports.size(), 1);
}

// A disk that fails, recovers and fails again within one run is told once:
// the user has been told that this log has trouble. The next run (a new
// file, after the port was closed and opened again) is told again.
TEST(DeviceLogFileTest, AFailingLogIsToldOncePerRun) {
    LogBench b;
    b.log.SetDelays(DeviceLogFile::kFlushDelayMs, 0);
    QStringList reports;
    b.log.SetFailureReport([&](const QString& text) { reports << text; });
    std::atomic<bool> full = true;   // read on the writer thread
    FaultGuard hook([&](TFileStep step, const QByteArray&) { return step == TFileStep::Open && full ? ENOSPC : 0; });
    b.Measure(3, 0);
    b.log.Flush();
    EXPECT_FALSE(b.log.WaitForWriter());
    b.log.Flush();
    EXPECT_FALSE(b.log.WaitForWriter());
    full = false;
    b.log.Flush();
    EXPECT_TRUE(b.log.WaitForWriter());
    full = true;
    b.Measure(3, 0);
    b.log.Flush();
    EXPECT_FALSE(b.log.WaitForWriter());
    EXPECT_EQ(reports.size(), 1);
    full = false;
    b.log.StopLogging(0);
    EXPECT_TRUE(b.log.WaitForWriter());
    EXPECT_FALSE(b.log.Running());

    full = true;
    b.Measure(3, 0);
    b.log.Flush();
    EXPECT_FALSE(b.log.WaitForWriter());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[1].contains(b.log.FileName())) << reports[1].toStdString();
    EXPECT_TRUE(reports[1].contains(QStringLiteral("на диске нет места"))) << reports[1].toStdString();
    full = false;
    b.log.StopLogging(0);
    EXPECT_TRUE(b.log.WaitForWriter());
}

// The disk was full as the port closed, so the run could not end; the
// port is opened again and the disk is still full: the new logging session is
// told too (by the timer's try, within seconds, without a Flush from
// outside), and every line reaches the file once there is room.
TEST(DeviceLogFileTest, AFailureAfterThePortClosedAndOpenedAgainIsToldAgain) {
    LogBench b;
    b.log.SetDelays(50, 100);
    QStringList reports;
    b.log.SetFailureReport([&](const QString& text) { reports << text; });
    std::atomic<bool> full = true;   // read on the writer thread
    FaultGuard hook([&](TFileStep step, const QByteArray&) { return step == TFileStep::Open && full ? ENOSPC : 0; });
    b.Measure(3, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return reports.size() == 1; }, std::chrono::seconds(5)));
    b.log.StopLogging(0);
    EXPECT_FALSE(b.log.WaitForWriter()) << "the port closes, the disk is full";
    EXPECT_TRUE(b.log.Running());
    test::SpinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(reports.size(), 1) << "the retries of the closed session say nothing more";

    b.Measure(3, 0);   // the port is open again
    ASSERT_TRUE(test::WaitUntil([&] { return reports.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(reports[1].contains(b.log.FileName())) << reports[1].toStdString();
    test::SpinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(reports.size(), 2) << "once per session";
    full = false;
    ASSERT_TRUE(test::WaitUntil([&] { return b.log.NewLines() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(b.File(), b.Expected(1, 6));
    b.log.StopLogging(0);
    EXPECT_TRUE(b.log.WaitForWriter());
    EXPECT_EQ(reports.size(), 2);
}

// Someone else cut the appended file in the middle of a line (a copy, an
// editor, a full disk of another program): the next batch starts on a line of
// its own. Cut inside a line, and right after the CR of a line end.
TEST(DeviceLogFileTest, AFileCutInTheMiddleOfALineGetsTheNextLinesOnTheirOwn) {
    struct TCut {
        int bytes;            // cut off the end of the file
        QByteArray joint;     // written before the next lines
    };
    for (const TCut& c : {TCut{10, "\r\n"}, TCut{1, "\n"}}) {
        LogBench b;
        b.Measure(1000, 0);
        QByteArray kept = b.Expected(1, 1000);
        ASSERT_EQ(b.File(), kept);
        kept.chop(c.bytes);
        test::WriteRaw(b.log.FileName(), kept);
        b.Measure(1000, 0);
        QByteArray expected = kept + c.joint;
        for (int n = 1001; n <= 2000; ++n) expected += b.LineOf(n);
        EXPECT_EQ(b.File(), expected) << c.bytes;
        // Lines that follow go on where these ended.
        b.Measure(5, 0);
        b.log.StopLogging(0);
        EXPECT_TRUE(b.log.WaitForWriter());
        for (int n = 2001; n <= 2005; ++n) expected += b.LineOf(n);
        EXPECT_EQ(b.File(), expected) << c.bytes;
    }
}

// The port closed while the disk was full: the run ends as soon as a later
// try of the timer writes its lines.
TEST(DeviceLogFileTest, AStopThatFailedEndsTheRunAfterTheNextGoodWrite) {
    LogBench b;
    b.log.SetDelays(50, 50);
    b.log.SetFailureReport([](const QString&) {});
    b.Measure(3, 1000);
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::Rename; });
        b.log.StopLogging(1000);
        EXPECT_FALSE(b.log.WaitForWriter());
        EXPECT_TRUE(b.log.Running());
    }
    ASSERT_TRUE(test::WaitUntil([&] { return !b.log.Running(); }, std::chrono::seconds(5)));
    EXPECT_EQ(b.File(), b.Expected(1, 3));
}

// The batches of a run are written without waiting for the disk to hold
// them (the main thread writes them every few seconds); the run's last
// batch waits for the disk, and a disk that cannot hold it fails the stop.
TEST(DeviceLogFileTest, OnlyTheRunsLastBatchWaitsForTheDisk) {
    LogBench b;
    b.log.SetDelays(50, 50);
    int reports = 0;
    b.log.SetFailureReport([&](const QString&) { ++reports; });
    HookGuard hook([](TFileStep step) { return step == TFileStep::Sync; });
    b.Measure(1001, 0);
    // The header and the first batch of 1000 lines (measurement n at
    // Start() + n * 250 ms with the charge current n) are in the file.
    const QByteArray file = b.File();
    EXPECT_TRUE(file.startsWith(Header()));
    EXPECT_EQ(file.count("\r\n"), 1001);
    EXPECT_TRUE(file.endsWith("\r\n2026_03_05_07:12.19.45;1000,000;;;;;\r\n"));
    EXPECT_EQ(reports, 0);
    b.log.StopLogging(0);
    EXPECT_FALSE(b.log.WaitForWriter());
    EXPECT_TRUE(b.log.Running());
    EXPECT_EQ(reports, 1);
}

// A device whose columns follow its state builds its lines itself and gives
// the header when the file gets it: at the top of a new file and of every
// rewrite, never in the middle of an appended file.
TEST(DeviceLogFileTest, LinesAndHeaderOfADeviceThatBuildsThemItself) {
    QTemporaryDir dir;
    DeviceLogFile log("BMS", {"DateTime", "PackVoltage"});
    log.SetFolder(dir.filePath("Logs"));
    int cells = 1;
    log.SetHeaderBuilder([&] { return "DateTime;V;" + QByteArray("C;").repeated(cells) + "\r\n"; });
    EXPECT_EQ(log.BuildLogHeader(), "DateTime;V;C;\r\n");
    for (int n = 1; n <= 1000; ++n) log.LogLine(Start(), "L" + QByteArray::number(n) + ";\r\n", 0);
    QByteArray expected = "DateTime;V;C;\r\n";
    for (int n = 1; n <= 1000; ++n) expected += "L" + QByteArray::number(n) + ";\r\n";
    log.WaitForWriter();
    EXPECT_EQ(ReadAll(log.FileName()), expected);
    // More cells: the appended file keeps its header.
    cells = 3;
    log.LogLine(Start(), "M;\r\n", 0);
    log.StopLogging(0);
    ASSERT_TRUE(log.WaitForWriter());
    EXPECT_EQ(ReadAll(log.FileName()), expected + "M;\r\n");

    // A limited run rewrites the file with the header of its moment.
    log.LogLine(Start(), "A;\r\n", 2);
    log.LogLine(Start(), "B;\r\n", 2);
    log.WaitForWriter();
    EXPECT_EQ(ReadAll(log.FileName()), "DateTime;V;C;C;C;\r\nA;\r\nB;\r\n");
    cells = 0;
    log.LogLine(Start(), "C;\r\n", 2);
    log.StopLogging(2);
    ASSERT_TRUE(log.WaitForWriter());
    EXPECT_EQ(ReadAll(log.FileName()), "DateTime;V;\r\nB;\r\nC;\r\n");
    EXPECT_TRUE(log.FileName().endsWith("BMS_2026_03_05_07_08_09_2.csv")) << log.FileName().toStdString();
}

// The file work of a log runs on its writer thread, never on the main
// thread: no open, write, sync or rename of a batch, a rewrite, a run's
// last batch or the last batch as the log is destroyed.
TEST(DeviceLogFileTest, NoFileStepRunsOnTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex lock;
    std::set<TFileStep> onMain;
    std::atomic<int> steps = 0;
    FaultGuard hook([&](TFileStep step, const QByteArray&) {
        ++steps;
        if (std::this_thread::get_id() == mainThread) {
            std::lock_guard guard(lock);
            onMain.insert(step);
        }
        return 0;
    });
    for (uint32_t limit : {0u, 1000u, 3u}) {
        SCOPED_TRACE(limit);
        {
            LogBench b;
            b.Measure(2500, limit);
            b.log.StopLogging(limit);
            ASSERT_TRUE(b.log.WaitForWriter());
            EXPECT_EQ(b.File(), limit == 0 ? b.Expected(1, 2500) : b.Expected(2501 - int(limit), 2500));
            b.Measure(7, limit);   // left to the log's end
        }
        std::lock_guard guard(lock);
        EXPECT_TRUE(onMain.empty()) << onMain.size() << " kinds of steps";
    }
    EXPECT_GT(steps, 6);
}

// The writer waits for the disk while the main thread goes on: a writer
// held inside its first open or create (a disk that does not answer) does
// not hold up measurements, batches asked for meanwhile, the port's closing
// or the lines of the next session; once it goes on, every line reaches its
// file in order, none lost, none twice.
TEST(DeviceLogFileTest, AHeldWriterHoldsUpNothingAndLosesNoLine) {
    struct THold {
        std::mutex lock;
        std::condition_variable cv;
        bool released = false;
        std::atomic<int> held = 0;
        void Wait() {
            ++held;
            std::unique_lock guard(lock);
            cv.wait(guard, [this] { return released; });
        }
        void Release() {
            {
                std::lock_guard guard(lock);
                released = true;
            }
            cv.notify_all();
        }
    };
    for (uint32_t limit : {0u, 1000u}) {
        SCOPED_TRACE(limit);
        LogBench b;
        int reports = 0;
        b.log.SetFailureReport([&](const QString&) { ++reports; });
        THold hold;
        FaultGuard hook([&](TFileStep step, const QByteArray&) {
            if (step == TFileStep::Open || step == TFileStep::Create) hold.Wait();
            return 0;
        });
        b.Measure(2500, limit);   // the first batch goes at line 1000, two more are asked for
        b.log.StopLogging(limit);
        ASSERT_TRUE(test::WaitUntil([&] { return hold.held == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(hold.held, 1) << "one batch at a time";
        EXPECT_TRUE(b.log.Running());
        EXPECT_EQ(b.log.NewLines(), 2500u);
        EXPECT_FALSE(QFileInfo::exists(b.log.FileName()));
        // The port is opened again meanwhile: these lines are the next run's.
        b.Measure(3, limit);
        EXPECT_EQ(b.log.Lines(), 2503u);
        const QString first = b.log.FileName();
        hold.Release();
        ASSERT_TRUE(b.log.WaitForWriter());
        EXPECT_EQ(ReadAll(first), limit == 0 ? b.Expected(1, 2500) : b.Expected(1501, 2500));
        EXPECT_TRUE(b.log.Running());
        EXPECT_EQ(b.log.FileName(), b.dir.filePath("Logs/FERRANT_2026_03_05_07_18_34.csv"));
        EXPECT_EQ(b.log.Lines(), 3u);
        b.log.StopLogging(limit);
        ASSERT_TRUE(b.log.WaitForWriter());
        EXPECT_FALSE(b.log.Running());
        EXPECT_EQ(b.File(), Header() + b.LineOf(2501) + b.LineOf(2502) + b.LineOf(2503));
        EXPECT_EQ(reports, 0);
    }
}

// The program quits while the writer is behind: the log's end waits for it,
// and the file gets every line that came, in order.
TEST(DeviceLogFileTest, TheLogsEndWaitsForTheWriterAndLosesNoLine) {
    for (uint32_t limit : {0u, 1000u}) {
        SCOPED_TRACE(limit);
        QTemporaryDir dir;
        std::atomic<bool> slow = true;
        FaultGuard hook([&](TFileStep step, const QByteArray&) {
            // Each write of a batch takes long while the main thread goes on.
            if (slow && (step == TFileStep::Open || step == TFileStep::Create))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        });
        auto log = std::make_unique<DeviceLogFile>("FERRANT", kColumns);
        log->SetFolder(dir.path());
        QByteArray expected = Header();
        for (int n = 1; n <= 3500; ++n) {
            const QByteArray line = "2026_03_05_07:08.09.45;" + QByteArray::number(n) + ";;;;;\r\n";
            if (limit == 0 || n > 3500 - int(limit)) expected += line;
            log->LogLine(Start(), line, limit);
        }
        const QString name = log->FileName();
        log.reset();
        slow = false;
        EXPECT_EQ(ReadAll(name), expected);
    }
}

// A full disk is told once per run, as a message on the main thread, when
// the writer's result comes (no one waits for it); the lines wait and are
// written once there is room.
TEST(DeviceLogFileTest, AFullDiskIsToldOnceOnTheMainThread) {
    LogBench b;
    b.log.SetDelays(50, 100);
    const std::thread::id mainThread = std::this_thread::get_id();
    QStringList reports;
    std::vector<std::thread::id> threads;
    b.log.SetFailureReport([&](const QString& text) {
        reports << text;
        threads.push_back(std::this_thread::get_id());
    });
    std::atomic<bool> full = true;   // read on the writer thread
    std::atomic<int> attempts = 0;
    FaultGuard hook([&](TFileStep step, const QByteArray&) {
        if (step != TFileStep::Open || !full) return 0;
        ++attempts;
        return ENOSPC;
    });
    b.Measure(3, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return reports.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(reports[0], QStringLiteral("Не удалось записать журнал измерений «") +
                              QDir::toNativeSeparators(b.log.FileName()) +
                              QStringLiteral("»: на диске нет места.\r\nНовые строки ждут записи (не более 16000) и "
                                             "будут записаны, когда это станет возможным."));
    EXPECT_EQ(threads[0], mainThread);
    EXPECT_TRUE(b.log.WriteFailing());
    b.Measure(1000, 0);
    const int before = attempts;
    ASSERT_TRUE(test::WaitUntil([&] { return attempts >= before + 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(reports.size(), 1);
    full = false;
    ASSERT_TRUE(test::WaitUntil([&] { return b.log.NewLines() == 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(b.log.WriteFailing());
    EXPECT_EQ(b.File(), b.Expected(1, 1003));
    EXPECT_EQ(reports.size(), 1);
}

}  // namespace
}  // namespace kelvora
