#include "common/csvlog.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/cp1251.h"
#include "platform/programfolder.h"
#include "common/datetimeformat.h"
#include "common/logfileio.h"
#include "platform/mainthreadcall.h"
#include "platform/sharedwake.h"

namespace kelvora {

namespace {

constexpr int kMaxChannels = 32;
const QString kLineTimePattern = QStringLiteral("yyyy_mm_dd_hh:nn.ss.zz");
const QString kNameTimePattern = QStringLiteral("yyyy_mm_dd_hh_nn_ss");

// Names given to runs of this process: a run's file may not exist yet (it is
// written after its first batch), yet a later run must not take its name.
std::mutex& ClaimedNamesLock() {
    static std::mutex lock;
    return lock;
}
std::set<QString>& ClaimedNames() {
    static std::set<QString> names;
    return names;
}

// Main thread only, as the logs themselves.
DeviceLogFile::TFailureReport& DefaultReport() {
    static DeviceLogFile::TFailureReport report;
    return report;
}

}  // namespace

// One batch for the writer: everything it needs, so that it shares nothing
// with the main thread but the lines' bytes, which nobody changes.
struct TLogBatch {
    QString fileName;
    bool newRun = false;    // the run's first write: the folder is made, the file starts at 0
    bool rewrite = false;   // the file is replaced by the header and the lines
    bool durable = false;   // the run's last batch: on the disk before it counts as written
    QByteArray header;      // the top of an empty or rewritten file
    std::vector<QByteArray> lines;
};

struct TLogBatchResult {
    bool written = false;
    QString reason;         // why not
};

// The writer thread of a log. It takes one batch at a time, writes it to the
// file it alone has open, and calls done (on its own thread) when the result
// can be taken.
class TLogWriter {
public:
    explicit TLogWriter(std::function<void()> done) : done_(std::move(done)), thread_([this] { Run(); }) {}
    // Writes the batch it was given, then ends.
    ~TLogWriter() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TLogWriter(const TLogWriter&) = delete;
    TLogWriter& operator=(const TLogWriter&) = delete;

    void Hand(TLogBatch batch) {
        {
            std::lock_guard lock(mutex_);
            batch_ = std::move(batch);
        }
        wake_.notify_all();
    }
    std::optional<TLogBatchResult> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(result_, std::nullopt);
    }
    // Returns when no batch waits and none is being written.
    void WaitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !batch_ && !busy_; });
    }

private:
    void Run() {
        for (;;) {
            TLogBatch batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return batch_ || quit_; });
                if (!batch_) return;
                batch = std::move(*batch_);
                batch_.reset();
                busy_ = true;
            }
            TLogBatchResult result = Write(batch);
            // The batch's lines (a rewrite's few megabytes) are let go here.
            batch = TLogBatch{};
            {
                std::lock_guard lock(mutex_);
                result_ = std::move(result);
                busy_ = false;
            }
            idle_.notify_all();
            done_();
        }
    }

    TLogBatchResult Write(const TLogBatch& batch);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<TLogBatch> batch_;
    std::optional<TLogBatchResult> result_;
    bool busy_ = false;
    bool quit_ = false;
    // The writer thread's own.
    TTextFile file_;
    TFileCursor cursor_;
    std::function<void()> done_;
    std::thread thread_;   // last: it starts when everything else is there
};

TLogBatchResult TLogWriter::Write(const TLogBatch& b) {
    auto failed = [this] {
        TLogBatchResult result{false, file_.LastError()};
        file_.Abandon();
        return result;
    };
    if (b.newRun) {
        ClearFileCursor(cursor_);
        EnsureDirectory(QFileInfo(b.fileName).absolutePath());
    }
    // A last batch without lines only brings the file's earlier batches to
    // the disk (there is nothing to sync when it is not there).
    if (!b.rewrite && b.lines.empty() && !QFileInfo::exists(b.fileName)) return {true, {}};
    int code = 0;
    const bool opened = b.rewrite ? LogFileCreate(b.fileName, file_, code) : LogFileOpen(b.fileName, file_, code);
    if (!opened || code != 0) return failed();
    const uint32_t size = LogFileSize(file_);
    QByteArray bytes;
    if (size == 0) {
        ClearFileCursor(cursor_);
        bytes = b.header;
    } else if (cursor_.writeEnd > size) {
        // The file became shorter meanwhile: go on at its end, leave no gap.
        cursor_.writeEnd = size;
    }
    cursor_.writeStart = cursor_.writeEnd;
    if (size != 0 && cursor_.writeStart != 0 && !b.lines.empty()) {
        // Someone cut the file in the middle of a line: the next lines start
        // on a line of their own, not glued to the cut one.
        char last = 0;
        if (file_.ReadByte(cursor_.writeStart - 1, last) && last != '\n')
            bytes = last == '\r' ? QByteArray("\n") : QByteArray(CrLf.data(), qsizetype(CrLf.size()));
    }
    qsizetype total = bytes.size();
    for (const QByteArray& line : b.lines) total += line.size();
    bytes.reserve(total);
    for (const QByteArray& line : b.lines) bytes += line;
    // The batches of a run only start their way to the disk (the lines are
    // safe from a crash of the program once written); the run's last batch
    // is flushed to the disk before the run ends. A rewrite is always.
    if (bytes.isEmpty()) {
        if (!LogFileClose(file_, b.durable)) return failed();
        return {true, {}};
    }
    TFileCursor cursor = cursor_;
    if (!LogFileWrite(file_, bytes, cursor, false) || !LogFileClose(file_, b.durable)) return failed();
    cursor_ = cursor;
    cursor_.writeStart = cursor_.writeEnd;
    return {true, {}};
}

void DeviceLogFile::SetDefaultFailureReport(TFailureReport report) { DefaultReport() = std::move(report); }

QString DeviceLogFile::FailureText(const QString& fileName, const QString& reason) {
    // Joined, not formatted: the name and the reason may hold anything.
    return QStringLiteral("Не удалось записать журнал измерений «") + QDir::toNativeSeparators(fileName) +
           QStringLiteral("»: ") + reason +
           QStringLiteral(".\r\nНовые строки ждут записи (не более %1) и будут записаны, когда это станет возможным.")
               .arg(kMaxLines);
}

DeviceLogFile::DeviceLogFile(const QString& deviceIdentifier, const QStringList& columns)
    : identifier_(deviceIdentifier), columns_(columns), folder_(ProgramFilePath(QStringLiteral("Logs"))) {
    if (columns_.isEmpty()) columns_.append(QStringLiteral("DateTime"));
    if (columns_.size() > kMaxChannels + 1) columns_.resize(kMaxChannels + 1);
    QString text;
    for (const QString& key : columns_) {
        text += key;
        text += QLatin1StringView(FieldSeparator);
    }
    text += QLatin1StringView(CrLf);
    header_ = EncodeCp1251(text);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Flush(); });
}

DeviceLogFile::~DeviceLogFile() {
    timer_.stop();
    // One try of the last batch, as the program quits: no timer will come.
    closing_ = true;
    StopLogging(lastLimit_);
    WaitForWriter();
    stateNotice_ = nullptr;
    timer_.stop();
    writer_.reset();
    caller_.reset();
}

void DeviceLogFile::SetDelays(int flushMs, int retryMs) {
    flushDelayMs_ = std::max(0, flushMs);
    retryDelayMs_ = std::max(0, retryMs);
}

bool DeviceLogFile::BackingOff() const {
    return failing_ && std::chrono::steady_clock::now() < retryAt_;
}

void DeviceLogFile::ScheduleFlush() {
    if (!running_ || (Waiting() == 0 && !stopPending_) || timer_.isActive()) return;
    // Timers need the application's event loop (the program and the tests
    // have one).
    if (!QCoreApplication::instance()) return;
    int delay = flushDelayMs_;
    if (failing_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt_ - std::chrono::steady_clock::now());
        delay = int(std::clamp<int64_t>(left.count(), 0, retryDelayMs_));
    }
    StartSharingWake(&timer_, delay);
}

void DeviceLogFile::WriteFailed(const QString& reason) {
    retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryDelayMs_);
    if (!reported_) {
        reported_ = true;
        const QString text = FailureText(fileName_, reason);
        if (report_) report_(text);
        else if (DefaultReport()) DefaultReport()(text);
        else qWarning("%s", qUtf8Printable(text));
    }
    failing_ = true;
    timer_.stop();
    ScheduleFlush();
}

void DeviceLogFile::WriteSucceeded() { failing_ = false; }

void DeviceLogFile::EndRun() {
    timer_.stop();
    newLines_ = 0;
    lines_.clear();
    lines_.shrink_to_fit();
    running_ = false;
    stopPending_ = false;
    flushWanted_ = false;
    afterStop_ = 0;
    nextStop_ = false;
}

void DeviceLogFile::TellState() const {
    if (stateNotice_) stateNotice_();
}

uint32_t DeviceLogFile::ChannelMask() const {
    const int n = ChannelCount();
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

QByteArray DeviceLogFile::BuildLogHeader() const { return headerBuilder_ ? headerBuilder_() : header_; }

QByteArray DeviceLogFile::BuildLogLine(const QDateTime& time, uint32_t mask, std::span<const double> values) const {
    const QChar decimal = LocaleDecimalSeparator();
    QString text = FormatDateTimePattern(time, kLineTimePattern, LocaleTimeSeparator());
    text += QLatin1StringView(FieldSeparator);
    for (int k = 0; k < ChannelCount(); ++k) {
        if ((mask >> k) & 1u && size_t(k) < values.size()) text += FormatFixed(values[size_t(k)], 3, decimal);
        text += QLatin1StringView(FieldSeparator);
    }
    text += QLatin1StringView(CrLf);
    // Digits and separators: mostly ASCII, which needs no conversion.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? text.toLatin1() : EncodeCp1251(text);
}

QString DeviceLogFile::NewFileName(const QDateTime& start) const {
    const QString stem =
        QDir(folder_).filePath(identifier_ + QLatin1Char('_') + FormatDateTimePattern(start, kNameTimePattern));
    std::lock_guard<std::mutex> guard(ClaimedNamesLock());
    std::set<QString>& claimed = ClaimedNames();
    QString name = stem + QStringLiteral(".csv");
    for (int n = 2; QFileInfo::exists(name) || claimed.count(name) != 0; ++n) {
        name = stem + QStringLiteral("_%1.csv").arg(n);
    }
    claimed.insert(name);
    return name;
}

void DeviceLogFile::LogMeasurement(const QDateTime& time, uint32_t mask, uint32_t limit,
                                   std::span<const double> values) {
    if ((mask & ChannelMask()) == 0) return;
    LogLine(time, BuildLogLine(time, mask, values), limit);
}

void DeviceLogFile::StartRun(const QDateTime& time) {
    lines_.clear();
    newLines_ = 0;
    fileName_ = NewFileName(time);
    reported_ = false;
    newRun_ = true;
    running_ = true;
}

void DeviceLogFile::LogLine(const QDateTime& time, QByteArray line, uint32_t limit) {
    lastLimit_ = limit;
    if (!running_) StartRun(time);
    if (stopPending_ && inFlight_) {
        // The port was opened again while the run's end is on its way: these
        // lines start the next run once the run's last batch is in the file,
        // or go on in this run's file, as a new logging session, when it
        // failed.
        if (afterStop_ == 0) afterStopTime_ = time;
        ++afterStop_;
        nextStop_ = false;
    } else if (stopPending_) {
        // A measurement after a stop that could not be written: the port was
        // opened again, and the run that goes on is a new logging session for
        // the user, who is told again when its file fails.
        reported_ = false;
        stopPending_ = false;
    }
    // The list keeps up to 16000 lines: each holds its text and no more (a
    // line built by appending carries room to grow, up to as much again).
    line.squeeze();
    lines_.push_back(std::move(line));
    ++newLines_;

    // A full batch is handed over at once, unless a failed write waits for
    // its next try; the timer hands over the rest within seconds.
    if (BatchFull() && !BackingOff()) Flush();
    while (lines_.size() > kMaxLines) lines_.pop_front();
    DropUnwritable();
    ScheduleFlush();
}

bool DeviceLogFile::BatchFull() const {
    const uint32_t keep = std::min(lastLimit_, kMaxLines);
    return Waiting() >= (keep != 0 ? keep : kAppendBatch);
}

void DeviceLogFile::DropUnwritable() {
    if (std::min(lastLimit_, kMaxLines) != 0) return;
    // Lines on their way are the oldest new ones and are held by the batch.
    const size_t kept = lines_.size() + (inFlight_ ? inFlightLines_ : 0);
    if (newLines_ > kept) {
        dropped_ += newLines_ - kept;
        newLines_ = uint32_t(kept);
    }
}

void DeviceLogFile::Flush() {
    timer_.stop();
    if (!running_) return;
    if (inFlight_) {
        // One batch at a time: the next goes when this one's result comes.
        flushWanted_ = true;
        return;
    }
    flushWanted_ = false;
    if (newLines_ == 0) {
        // A limited file was rewritten whole, on the disk; an appended one
        // gets its earlier batches onto the disk as the run ends.
        const bool synced = std::min(lastLimit_, kMaxLines) != 0;
        if (!stopPending_ || synced) {
            WriteSucceeded();
            if (stopPending_) EndRun();
            return;
        }
    }
    HandOver();
}

void DeviceLogFile::HandOver() {
    if (!writer_) {
        caller_ = std::make_unique<TMainThreadCaller>();
        writer_ = std::make_unique<TLogWriter>([this, caller = caller_.get()] { caller->Post([this] { TakeResult(); }); });
    }
    // With a limit the file holds the header and the newest kept lines;
    // without one every line not yet in the file is appended, also those of
    // a batch that failed. The lines of the next run stay out.
    const uint32_t keep = std::min(lastLimit_, kMaxLines);
    const size_t next = std::min<size_t>(afterStop_, lines_.size());
    const size_t ours = lines_.size() - next;
    const uint32_t fresh = newLines_ - std::min(uint32_t(next), newLines_);
    const size_t count = std::min<size_t>(keep != 0 ? keep : fresh, ours);
    TLogBatch batch;
    batch.fileName = fileName_;
    batch.newRun = newRun_;
    batch.rewrite = keep != 0;
    batch.durable = stopPending_;
    batch.header = BuildLogHeader();
    batch.lines.assign(lines_.begin() + std::ptrdiff_t(ours - count), lines_.begin() + std::ptrdiff_t(ours));
    inFlight_ = true;
    inFlightLines_ = fresh;
    inFlightStop_ = stopPending_;
    writer_->Hand(std::move(batch));
}

void DeviceLogFile::TakeResult() {
    if (!inFlight_) return;
    std::optional<TLogBatchResult> result = writer_->Take();
    if (!result) return;
    inFlight_ = false;
    const uint32_t written = std::exchange(inFlightLines_, 0);
    const bool last = std::exchange(inFlightStop_, false);
    if (result->written) {
        newRun_ = false;
        // With a limit the file now holds the newest lines; older waiting
        // ones are no longer meant to be in it.
        newLines_ -= std::min(written, newLines_);
        WriteSucceeded();
        if (last) {
            // The run is in the file; lines that came after its end was asked
            // for start the next run (stopped again, if the port closed again).
            const uint32_t after = std::exchange(afterStop_, 0);
            const bool stopAgain = std::exchange(nextStop_, false);
            std::deque<QByteArray> next(lines_.end() - std::ptrdiff_t(std::min<size_t>(after, lines_.size())),
                                        lines_.end());
            EndRun();
            if (after != 0) {
                StartRun(afterStopTime_);
                lines_ = std::move(next);
                newLines_ = uint32_t(lines_.size());
                stopPending_ = stopAgain;
                flushWanted_ = stopAgain || BatchFull();
            }
        } else if (stopPending_) {
            flushWanted_ = true;   // the run's last batch follows
        }
    } else {
        WriteFailed(result->reason);
        // The run goes on; lines that came after its end was asked for are
        // a new logging session in its file, told again when it fails.
        if (std::exchange(afterStop_, 0) != 0) {
            reported_ = false;
            stopPending_ = std::exchange(nextStop_, false);
        }
        if (closing_ && last) flushWanted_ = false;
    }
    DropUnwritable();
    if (flushWanted_ && (closing_ || !BackingOff())) Flush();
    else ScheduleFlush();
    TellState();
}

bool DeviceLogFile::WaitForWriter() {
    while (inFlight_) {
        writer_->WaitIdle();
        TakeResult();
    }
    return !failing_;
}

void DeviceLogFile::StopLogging() { StopLogging(lastLimit_); }

void DeviceLogFile::StopLogging(uint32_t limit) {
    if (!running_) return;
    lastLimit_ = limit;
    if (afterStop_ != 0) {
        // The run's end is still on its way: the next run, which has begun,
        // ends as soon as it is its turn.
        nextStop_ = true;
        return;
    }
    stopPending_ = true;
    // The run ends after a good write of its last batch; after a failed one
    // the run, its lines and counters stay, and the timer tries again.
    Flush();
}

}  // namespace kelvora
