// Crash-safe file writing.
//
// A file is rewritten atomically: the new content goes into a temporary file
// in the same folder, which is flushed to the disk (fsync) and then renamed
// over the old name. A crash, a full disk or a failing device at any point
// leaves either the old file or the new one, never a half-written file under
// the real name. A failed attempt is retried a bounded number of times with a
// short pause and then reported; nothing waits without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kelvora {

// Attempts of one write before it is reported as failed.
constexpr int kFileWriteAttempts = 3;
// Pause before the n-th repeated attempt: n times this (milliseconds).
constexpr int kFileRetryPauseMs = 10;

// Writes data as the whole new content of path (see above). A symbolic link
// is followed: the file it points to is replaced. The mode of an existing
// file is kept; a new file gets 0666 less the umask (or mode when given).
// noReplace: the rename fails when a file of that name has appeared
// meanwhile (a file that must be new). False after the last failed attempt,
// with the system's text in error.
bool AtomicWriteFile(const QString& path, QByteArrayView data, QString* error = nullptr,
                     bool noReplace = false, int mode = -1);

// Writes all of data at offset of an open file, in place; an interrupted or
// partial write continues, a failing one is issued again at most
// kFileWriteAttempts times. False (system's text in error) when it failed.
bool WriteAllAt(int fd, const char* data, size_t size, int64_t offset, QString* error = nullptr);

// Reads a whole file of at most maxSize bytes. False when it cannot be
// opened or read, or is larger.
bool ReadWholeFile(const QString& path, QByteArray& out, int64_t maxSize, QString* error = nullptr);

// Test seam: the steps of a write that a hook can make fail (with EIO).
// A failing Write step writes half of the data first, as a disk that fills
// up midway does.
enum class TFileStep { Create, Write, Sync, Rename };
using TFileFailureHook = std::function<bool(TFileStep step)>;
// Installs the hook (an empty one removes it). Tests only.
void SetFileFailureHook(TFileFailureHook hook);

}  // namespace kelvora
