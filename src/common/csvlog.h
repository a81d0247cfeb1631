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
// StopLogging (the port closed, the program quits) writes what is waiting
// and ends the run; the next measurement starts a new run with a new file.
//
// A file that cannot be written (a full disk, a read-only folder) keeps its
// lines waiting in the list; a line is in the file whole or not at all. A
// file that someone else cut in the middle of a line gets the next lines on
// a line of their own. The
// first failure of a run is reported once through the failure report (a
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
#include <span>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "common/textfile.h"

namespace kelvora {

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
    // and the reason); a later run with its new file is told again. It must
    // not block: the measurement that failed runs inside a call of the
    // port thread.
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
    // Ends a running log as StopLogging does (the program quits).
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
    // Ends the run after writing the waiting lines. False (the run, its
    // lines and counters stay) when the file could not be written. limit as
    // for LogMeasurement; without one, the limit of the last measurement.
    bool StopLogging(uint32_t limit);
    bool StopLogging();
    // Writes every waiting line now (what the timer does). False when the
    // file could not be written.
    bool Flush();
    // The delays of the timer (tests).
    void SetDelays(int flushMs, int retryMs);

    bool Running() const { return running_; }
    // Lines in the list, and those of them not yet in the file.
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
    // Writes lines from index first: appended at the cursor of the file
    // opened in place (limit 0), or the file created anew (a limit).
    bool FlushLog(size_t first, bool rewrite);
    // FlushLog by the kept lines (limit, at most kMaxLines; 0: no limit).
    bool FlushBy(uint32_t keep);
    QString NewFileName(const QDateTime& start) const;
    void WriteFailed();
    void WriteSucceeded();
    bool BackingOff() const;
    void ScheduleFlush();
    void EndRun();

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
    TTextFile file_;
    TFileCursor cursor_;

    TFailureReport report_;
    QTimer timer_;
    int flushDelayMs_ = kFlushDelayMs;
    int retryDelayMs_ = kRetryDelayMs;
    bool failing_ = false;
    bool reported_ = false;      // this run's file failed and was reported
    bool stopPending_ = false;   // StopLogging failed: the run ends after the next good write
    std::chrono::steady_clock::time_point retryAt_{};
    uint64_t dropped_ = 0;
};

}  // namespace kelvora
