#include "common/csvlog.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/cp1251.h"
#include "platform/programfolder.h"
#include "common/datetimeformat.h"
#include "common/logfileio.h"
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
    StopLogging(lastLimit_);
}

void DeviceLogFile::SetDelays(int flushMs, int retryMs) {
    flushDelayMs_ = std::max(0, flushMs);
    retryDelayMs_ = std::max(0, retryMs);
}

bool DeviceLogFile::BackingOff() const {
    return failing_ && std::chrono::steady_clock::now() < retryAt_;
}

void DeviceLogFile::ScheduleFlush() {
    if (!running_ || newLines_ == 0 || timer_.isActive()) return;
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

void DeviceLogFile::WriteFailed() {
    retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryDelayMs_);
    if (!reported_) {
        reported_ = true;
        const QString text = FailureText(fileName_, file_.LastError());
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

void DeviceLogFile::LogLine(const QDateTime& time, QByteArray line, uint32_t limit) {
    lastLimit_ = limit;
    if (!running_) {
        lines_.clear();
        newLines_ = 0;
        EnsureDirectory(folder_);
        fileName_ = NewFileName(time);
        reported_ = false;
        ClearFileCursor(cursor_);
        running_ = true;
    }
    // A measurement after a stop that could not be written: the port was
    // opened again, and the run that goes on is a new logging session for
    // the user, who is told again when its file fails.
    if (stopPending_) reported_ = false;
    stopPending_ = false;
    // The list keeps up to 16000 lines: each holds its text and no more (a
    // line built by appending carries room to grow, up to as much again).
    line.squeeze();
    lines_.push_back(std::move(line));
    ++newLines_;

    // A full batch is written at once, unless a failed write waits for its
    // next try; the timer writes the rest within seconds.
    const uint32_t keep = std::min(limit, kMaxLines);
    const bool batch = keep != 0 ? newLines_ >= keep : newLines_ >= kAppendBatch;
    if (batch && !BackingOff()) Flush();
    while (lines_.size() > kMaxLines) lines_.pop_front();
    // Lines that left the list unwritten (the file failed for 16000 lines)
    // can no longer be written.
    if (keep == 0 && newLines_ > lines_.size()) {
        dropped_ += newLines_ - lines_.size();
        newLines_ = uint32_t(lines_.size());
    }
    ScheduleFlush();
}

bool DeviceLogFile::Flush() {
    timer_.stop();
    if (!running_) return true;
    if (newLines_ > 0) {
        if (!FlushBy(std::min(lastLimit_, kMaxLines))) {
            WriteFailed();
            return false;
        }
        // With a limit the file now holds the newest lines; older waiting
        // ones are no longer meant to be in it.
        newLines_ = 0;
    }
    WriteSucceeded();
    if (stopPending_) EndRun();
    return true;
}

bool DeviceLogFile::FlushLog(size_t first, bool rewrite) {
    int code = 0;
    const bool opened = rewrite ? LogFileCreate(fileName_, file_, code) : LogFileOpen(fileName_, file_, code);
    if (!opened || code != 0) {
        file_.Abandon();
        return false;
    }
    const uint32_t size = LogFileSize(file_);
    QByteArray batch;
    if (size == 0) {
        ClearFileCursor(cursor_);
        batch = BuildLogHeader();
    } else if (cursor_.writeEnd > size) {
        // The file became shorter meanwhile: go on at its end, leave no gap.
        cursor_.writeEnd = size;
    }
    cursor_.writeStart = cursor_.writeEnd;
    if (size != 0 && cursor_.writeStart != 0) {
        // Someone cut the file in the middle of a line: the next lines start
        // on a line of their own, not glued to the cut one.
        char last = 0;
        if (file_.ReadByte(cursor_.writeStart - 1, last) && last != '\n')
            batch = last == '\r' ? QByteArray("\n") : QByteArray(CrLf.data(), qsizetype(CrLf.size()));
    }
    for (size_t i = first; i < lines_.size(); ++i) batch += lines_[i];
    // The batches of a run only start their way to the disk (the lines are
    // safe from a crash of the program once written, and the main thread
    // does not wait for the disk every few seconds); the run's last batch
    // is flushed to the disk before the run ends.
    const bool durable = stopPending_;
    if (batch.isEmpty()) return LogFileClose(file_, durable);
    TFileCursor cursor = cursor_;
    const bool written = LogFileWrite(file_, batch, cursor, false);
    if (!written || !LogFileClose(file_, durable)) {
        file_.Abandon();
        return false;
    }
    cursor_ = cursor;
    cursor_.writeStart = cursor_.writeEnd;
    return true;
}

bool DeviceLogFile::FlushBy(uint32_t keep) {
    // With a limit the file holds the header and the newest keep lines;
    // without one every line not yet in the file is appended, also those of
    // a batch that failed.
    const size_t lines = keep != 0 ? keep : newLines_;
    return FlushLog(lines_.size() - std::min(lines, lines_.size()), keep != 0);
}

bool DeviceLogFile::StopLogging() { return StopLogging(lastLimit_); }

bool DeviceLogFile::StopLogging(uint32_t limit) {
    if (!running_) return true;
    lastLimit_ = limit;
    stopPending_ = true;
    // Flush ends the run after a good write; after a failed one the run, its
    // lines and counters stay, and the timer tries again.
    return Flush();
}

}  // namespace kelvora
