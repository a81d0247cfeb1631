#include "common/csvlog.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <QDir>
#include <QFileInfo>

#include "platform/cp1251.h"
#include "platform/programfolder.h"
#include "common/datetimeformat.h"
#include "common/logfileio.h"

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

}  // namespace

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
}

DeviceLogFile::~DeviceLogFile() { StopLogging(lastLimit_); }

uint32_t DeviceLogFile::ChannelMask() const {
    const int n = ChannelCount();
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

QByteArray DeviceLogFile::BuildLogHeader() const { return header_; }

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
    lastLimit_ = limit;
    if (!running_) {
        lines_.clear();
        newLines_ = 0;
        EnsureDirectory(folder_);
        fileName_ = NewFileName(time);
        ClearFileCursor(cursor_);
        running_ = true;
    }
    lines_.push_back(BuildLogLine(time, mask, values));
    ++newLines_;

    const uint32_t keep = std::min(limit, kMaxLines);
    if (keep != 0) {
        if (newLines_ >= keep && FlushBy(keep)) newLines_ -= keep;
    } else if (newLines_ >= kAppendBatch) {
        if (FlushBy(0)) newLines_ = 0;
    }
    while (lines_.size() > kMaxLines) lines_.pop_front();
    // Lines that left the list unwritten (the file failed for 16000 lines)
    // can no longer be written.
    if (keep == 0) newLines_ = std::min<uint32_t>(newLines_, uint32_t(lines_.size()));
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
    for (size_t i = first; i < lines_.size(); ++i) batch += lines_[i];
    if (batch.isEmpty()) return LogFileClose(file_);
    TFileCursor cursor = cursor_;
    const bool written = LogFileWrite(file_, batch, cursor, false);
    if (!written || !LogFileClose(file_)) {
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
    if (newLines_ > 0 && !FlushBy(std::min(limit, kMaxLines))) return false;
    newLines_ = 0;
    lines_.clear();
    lines_.shrink_to_fit();
    running_ = false;
    return true;
}

}  // namespace kelvora
