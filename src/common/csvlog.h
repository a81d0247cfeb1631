// The CSV measurement log of a device panel (charger, inverter, cell
// monitors): one file per device and logging run in the folder "Logs" of
// the program folder, Windows-1251 text with CRLF line ends.
//
//   file name    <device identifier>_yyyy_mm_dd_hh_nn_ss.csv (the run's start;
//                "_2", "_3" ... before ".csv" when that name is taken)
//   header       <time key>;<channel key>;...;CRLF (every channel)
//   record line  yyyy_mm_dd_hh:nn.ss.zz;<value>;...;CRLF; a channel whose bit
//                of the active mask is clear leaves its field empty; values
//                "0.000" with the regional decimal separator
//
// Lines are collected in a list of at most 16000 and written in batches:
// with no size limit new lines are appended to the file; with a limit of L
// lines the file is rewritten (atomically) with the header and the newest L
// lines. A batch is written after every 1000 new lines (no limit) or L new
// lines (a limit), and in any case no later than kFlushDelayMs after the
// oldest line that waits, so a crash or a kill loses only the last seconds.
// StopLogging (the port closed, the program quits) writes what is waiting,
// flushed to the disk, and ends the run; the next measurement starts a new
// run with a new file.
//
// The main thread never touches the file: it hands each batch (the header
// of the moment and the lines, shared, not copied) to the log's writer
// thread and goes on at once. The writer builds the batch, writes it, syncs
// it when it is the run's last, and hands its result back through the main
// thread's event loop; one batch is on its way at a time, and lines that
// come meanwhile wait for the next. A line counts as new until the writer
// has put it into the file. The run ends when its last batch is in the file;
// a measurement that comes while that batch is on its way belongs to the
// next run. Only the log's destruction (the program quits) waits for the
// writer, so that the last lines are in the file before the program ends.
//
// A file that cannot be written (a full disk, a read-only folder) keeps its
// lines waiting in the list; a line is in the file whole or not at all. A
// file that someone else cut in the middle of a line gets the next lines on
// a line of their own. The
// first failure of a run is reported once, on the main thread, through the
// failure report (a
// disk that fails, recovers and fails again is not told again; after the
// port was closed and opened again it is told again, also when the stop could
// not write and the run goes on with its file); the write is
// tried again from a timer after kRetryDelayMs (never by sleeping), and at
// most the list's 16000 lines wait: without a limit the oldest lines that
// leave the list unwritten are lost (counted in DroppedLines).
//
// A device whose columns follow its state (a cell monitor logs three
// columns per cell of the cell count it reports) builds its own lines and
// gives a header builder: the header is built when it is written, at the
// top of an empty or rewritten file.
//
// Closing a panel does not touch its log: the log belongs to the device,
// not to the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "common/textfile.h"

namespace kelvora {

class TMainThreadCaller;
class TLogWriter;

class DeviceLogFile {
public:
    // The most lines the list holds; the oldest gives way.
    static constexpr uint32_t kMaxLines = 16000;
    // Lines appended at once when the log has no size limit.
    static constexpr uint32_t kAppendBatch = 1000;
    // A waiting line is written at the latest this long after it came.
    static constexpr int kFlushDelayMs = 2000;
    // A failed write is tried again after this long.
    static constexpr int kRetryDelayMs = 5000;

    // Told once per run when writing the file fails (text with the file
    // and the reason); a later run with its new file is told again. Called
    // on the main thread when the writer's result comes; it must not block
    // (a message box opens after it has returned).
    using TFailureReport = std::function<void(const QString& text)>;
    void SetFailureReport(TFailureReport report) { report_ = std::move(report); }
    // The report of logs that have none of their own (the program sets one
    // at start-up); without either the text goes to the warning log.
    static void SetDefaultFailureReport(TFailureReport report);
    // The text of a failure report.
    static QString FailureText(const QString& fileName, const QString& reason);

    // columns: the time key ("DateTime") followed by the channel keys; at
    // most 32 channels are logged (channel k has mask bit k).
    DeviceLogFile(const QString& deviceIdentifier, const QStringList& columns);
    // Ends a running log as StopLogging does and waits until the writer has
    // done it (the program quits).
    ~DeviceLogFile();
    DeviceLogFile(const DeviceLogFile&) = delete;
    DeviceLogFile& operator=(const DeviceLogFile&) = delete;

    // The folder of the files; the program folder's "Logs" unless set.
    void SetFolder(const QString& folder) { folder_ = folder; }
    const QString& Folder() const { return folder_; }

    int ChannelCount() const { return int(columns_.size()) - 1; }
    // The mask bits of the device's channels.
    uint32_t ChannelMask() const;

    QByteArray BuildLogHeader() const;
    // The header of a log whose columns follow the device's state (null:
    // the columns given at construction).
    using THeaderBuilder = std::function<QByteArray()>;
    void SetHeaderBuilder(THeaderBuilder builder) { headerBuilder_ = std::move(builder); }
    // values[k] is channel k (already scaled by its decimals); a channel
    // without a value leaves its field empty.
    QByteArray BuildLogLine(const QDateTime& time, uint32_t mask, std::span<const double> values) const;

    // One measurement: starts a run when none is going on, appends the
    // line and writes the file by the limit (0: no limit; any other value
    // is the number of lines the file keeps, at most kMaxLines). Nothing
    // when the mask has none of the device's channels.
    void LogMeasurement(const QDateTime& time, uint32_t mask, uint32_t limit, std::span<const double> values);
    // The same with a line the device built itself (ending with CRLF); the
    // caller has checked its mask. time names the file of a new run.
    void LogLine(const QDateTime& time, QByteArray line, uint32_t limit);
    // Ends the run after writing the waiting lines, flushed to the disk; the
    // run, its lines and counters stay when the file could not be written
    // (the timer tries again). limit as for LogMeasurement; without one,
    // the limit of the last measurement. Hands the batch to the writer
    // and returns at once.
    void StopLogging(uint32_t limit);
    void StopLogging();
    // Hands every waiting line to the writer now (what the timer does).
    void Flush();
    // Waits until the writer has done every batch handed to it and takes its
    // results (the counters, the end of the run, a failure report). True
    // when the file holds what it was given, false when a write failed and
    // waits for its next try. For the log's end and for tests: the program
    // itself never waits for the disk.
    bool WaitForWriter();
    // Told on the main thread when a result of the writer changed the
    // counters or ended the run (the panel state follows them).
    void SetStateNotice(std::function<void()> notice) { stateNotice_ = std::move(notice); }
    // The delays of the timer (tests).
    void SetDelays(int flushMs, int retryMs);

    bool Running() const { return running_; }
    // Lines in the list, and those of them not yet in the file (a batch on
    // its way to the file included).
    uint32_t Lines() const { return uint32_t(lines_.size()); }
    uint32_t NewLines() const { return newLines_; }
    // The run's file (empty before the first run).
    const QString& FileName() const { return fileName_; }
    const std::deque<QByteArray>& LineList() const { return lines_; }
    // A write failed and none has succeeded since.
    bool WriteFailing() const { return failing_; }
    // Lines that left the list before they could be written.
    uint64_t DroppedLines() const { return dropped_; }

private:
    void StartRun(const QDateTime& time);
    // Gives the writer the next batch: the newest kept lines (a limit) or
    // the new ones.
    void HandOver();
    // The writer's result of the batch on its way, when it has come.
    void TakeResult();
    // New lines not on their way to the file.
    uint32_t Waiting() const { return newLines_ - (inFlight_ ? inFlightLines_ : 0); }
    bool BatchFull() const;
    // Without a limit, new lines that left the list and are not on their way
    // to the file are lost.
    void DropUnwritable();
    QString NewFileName(const QDateTime& start) const;
    void WriteFailed(const QString& reason);
    void WriteSucceeded();
    bool BackingOff() const;
    void ScheduleFlush();
    void EndRun();
    void TellState() const;

    QString identifier_;
    QStringList columns_;
    QByteArray header_;
    THeaderBuilder headerBuilder_;
    QString folder_;
    std::deque<QByteArray> lines_;
    uint32_t newLines_ = 0;
    uint32_t lastLimit_ = 0;
    bool running_ = false;
    QString fileName_;
    bool newRun_ = false;        // the run's file has not been written yet

    // The writer and the way its results come back (made with the first batch).
    std::unique_ptr<TMainThreadCaller> caller_;
    std::unique_ptr<TLogWriter> writer_;
    bool inFlight_ = false;      // a batch is on its way
    uint32_t inFlightLines_ = 0; // the new lines it puts into the file
    bool inFlightStop_ = false;  // it is the run's last batch
    bool flushWanted_ = false;   // a flush was asked for while it was on its way
    uint32_t afterStop_ = 0;     // lines that came after the run's end was asked for, while a batch was on its way
    QDateTime afterStopTime_;    // the first of them
    bool nextStop_ = false;      // the run they begin was stopped too
    std::function<void()> stateNotice_;
    bool closing_ = false;       // the log is being destroyed

    TFailureReport report_;
    QTimer timer_;
    int flushDelayMs_ = kFlushDelayMs;
    int retryDelayMs_ = kRetryDelayMs;
    bool failing_ = false;
    bool reported_ = false;      // this run's file failed and was reported
    bool stopPending_ = false;   // the run ends once its waiting lines are in the file
    std::chrono::steady_clock::time_point retryAt_{};
    uint64_t dropped_ = 0;
};

}  // namespace kelvora
