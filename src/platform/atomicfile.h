// Crash-safe file writing.
//
// A file is rewritten atomically: the new content goes into a temporary file
// in the same folder, which is flushed to the disk (fsync) and then renamed
// over the old name. A crash, a full disk or a failing device at any point
// leaves either the old file or the new one, never a half-written file under
// the real name. A failed attempt is retried at once a bounded number of
// times and then reported; nothing sleeps and nothing waits without limit
// (a caller that wants to try again later does so from a timer).
//
// Reading: only regular files are read, opened without blocking (a FIFO or
// a device under a settings file's name is refused, not waited on), and
// never more than the caller's bound.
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

// Ends a stretch of in-place writing. durable: the file is flushed to the
// disk (fsync) and the call waits for it; false (system's text in error)
// when that failed. Otherwise the disk write is only started: the bytes are
// already safe from a crash of the program, and the caller does not wait
// for the disk (a log written every few seconds on the main thread).
bool FinishInPlace(int fd, bool durable, QString* error = nullptr);

// Opens an existing file for reading: without blocking, regular files
// only, of at most maxSize bytes (maxSize < 0: any size). The descriptor
// (close-on-exec), or -1 with an error code in err: ENOENT when the file
// does not exist, ENODEV for one that is not a regular file, EFBIG for one
// that is too large, else the system's code.
int OpenForReading(const QString& path, int64_t maxSize, int& err);

// Opens a file for reading and writing in place, created (0666 less the
// umask) when it does not exist; regular files only, without blocking.
// The descriptor, or -1 with the error code in err (as OpenForReading).
int OpenForAppending(const QString& path, int& err);

// Reads a whole file of at most maxSize (>= 0) bytes (see OpenForReading). False
// when it cannot be opened or read, or is larger.
bool ReadWholeFile(const QString& path, QByteArray& out, int64_t maxSize, QString* error = nullptr);
// The same from an open descriptor, read from where it stands to its end.
bool ReadWholeDescriptor(int fd, QByteArray& out, int64_t maxSize, QString* error = nullptr);

// The text of a file error for the user: the system's text, and ours for
// a file that is not a regular one or is too large.
QString FileErrorText(int err);

// Test seam: the steps of a write or read that a hook can make fail.
// Create: the new (temporary) file; Write: the data (an atomic write writes
// half of it first, as a disk that fills up midway does); WriteHalf: an
// in-place write writes half of what is left and then fails; Sync; Rename;
// Open: opening a file to read it or to append to it.
enum class TFileStep { Create, Write, Sync, Rename, WriteHalf, Open };
// Answers true to make the step fail with EIO.
using TFileFailureHook = std::function<bool(TFileStep step)>;
// Answers the error code a step fails with (0: it does not fail); path is
// the file concerned (the folder's temporary file for Create, empty for
// in-place writes, the file for Open).
using TFileFaultHook = std::function<int(TFileStep step, const QByteArray& path)>;
// Installs the hook (an empty one removes it). Tests only.
void SetFileFailureHook(TFileFailureHook hook);
void SetFileFaultHook(TFileFaultHook hook);

}  // namespace kelvora
