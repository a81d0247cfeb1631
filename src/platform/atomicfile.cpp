/*
 * Replaces files as a whole, writes into open files at given offsets, and opens and reads files
 * with checks on their kind and size. A replacement first resolves links to the real target, then
 * writes a hidden temporary file in the same folder, syncs it and renames it over the target, so a
 * failure before the rename leaves the old content in place. Failures travel as errno codes and
 * become user text only at the outer functions. One process-wide hook, shared by all threads, can
 * inject a failure at the separate steps.
 */
#include "platform/atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

namespace kelvora {

namespace {

// Guards gHook, which one thread may replace while another is in the middle of a file operation.
std::mutex gHookMutex;
TFileFaultHook gHook;

// The error code an injected fault gives the step (0: none).
int InjectedError(TFileStep step, const QByteArray& path = QByteArray()) {
    TFileFaultHook hook;
    {
        // The hook is copied under the lock and called after its release, so a hook that itself
        // installs another hook does not deadlock.
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gHook;
    }
    return hook ? hook(step, path) : 0;
}

bool Injected(TFileStep step, const QByteArray& path = QByteArray()) { return InjectedError(step, path) != 0; }

void SetError(QString* error, int err) {
    if (error) *error = FileErrorText(err);
}

// Errors that another attempt cannot mend.
bool Permanent(int err) {
    // Everything not listed, ENOSPC and EIO included, counts as worth another attempt. EEXIST is
    // final because it is the expected answer when a no-replace write finds the name taken.
    switch (err) {
    case EACCES: case EPERM: case EROFS: case ENOENT: case ENOTDIR: case EISDIR:
    case ENAMETOOLONG: case ELOOP: case EEXIST: case EINVAL:
        return true;
    default:
        return false;
    }
}

// write() of all bytes; EINTR and partial writes continue. errno on failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return sets no errno and makes no progress; without this the loop could spin
        // forever and the caller would read a stale code.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

struct TTarget {
    QByteArray path;    // the file that is replaced (links followed)
    QByteArray folder;
    QByteArray name;
    bool exists = false;
    // Permission bits with setuid, setgid and sticky; meaningful only when exists is true.
    mode_t mode = 0;
};

bool ResolveTarget(const QString& path, TTarget& t, int& err) {
    t.path = QFile::encodeName(path);
    if (t.path.isEmpty()) {
        err = ENOENT;
        return false;
    }
    struct stat st {};
    // The link is resolved first because rename() onto a link would replace the link itself and
    // leave the file it names untouched.
    if (::lstat(t.path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(t.path.constData(), resolved)) {
            t.path = resolved;
        } else {
            // A dangling link: the file it names is created.
            char link[PATH_MAX];
            const ssize_t n = ::readlink(t.path.constData(), link, sizeof link - 1);
            if (n > 0) {
                link[n] = 0;
                if (link[0] == '/') {
                    t.path = link;
                } else {
                    // A relative link counts from the folder that holds it, not from the working
                    // directory: "a/b" pointing to "c" gives "a/c".
                    const int slash = t.path.lastIndexOf('/');
                    t.path = (slash >= 0 ? t.path.left(slash + 1) : QByteArray()) + link;
                }
            }
        }
    }
    if (::stat(t.path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
            return false;
        }
        t.exists = true;
        t.mode = st.st_mode & 07777;
    }
    const int slash = t.path.lastIndexOf('/');
    // The three cases: "x" gives folder "." and name "x", "/x" gives "/" and "x", "a/b/x" gives
    // "a/b" and "x".
    t.folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : t.path.left(slash));
    t.name = slash < 0 ? t.path : t.path.mid(slash + 1);
    // Existing folders were refused above, so an empty name here means a path that ends in a slash
    // without naming a folder found by stat.
    if (t.name.isEmpty()) {
        err = EISDIR;
        return false;
    }
    return true;
}

void SyncFolder(const QByteArray& folder) {
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);   // the rename is durable after this; a failure changes nothing visible
    ::close(dfd);
}

bool RenameInto(const QByteArray& from, const QByteArray& to, bool noReplace) {
    if (!noReplace) return ::rename(from.constData(), to.constData()) == 0;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: check, then rename.
    struct stat st {};
    // lstat rather than stat, so that a dangling link also counts as a taken name.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// One attempt; errno-style code in err on failure. The temporary file is
// removed on every failing path.
bool WriteOnce(const TTarget& t, QByteArrayView data, bool noReplace, int mode, int& err) {
    QByteArray temp;
    int fd = -1;
    // The temporary file sits beside the target because rename() works only within one file
    // system. O_EXCL makes a name already in use fail with EEXIST, which draws a new random
    // suffix, up to 16 times; another error ends the search at once.
    for (int tries = 0; tries < 16 && fd < 0; ++tries) {
        temp = t.folder + (t.folder.endsWith('/') ? "" : "/") + "." + t.name + ".tmp" +
               QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    mode >= 0 ? mode_t(mode) : mode_t(0666));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        err = errno;
        return false;
    }
    // The code is passed by value, so errno is read before close and unlink can change it.
    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.constData());
        err = e;
        return false;
    };
    if (const int e = InjectedError(TFileStep::Create, t.path)) return fail(e);
    // The mode given to open is cut by the umask, so fchmod sets the exact bits. A negative mode
    // keeps those of the existing target; a new file then gets 0666 less the umask.
    if (mode >= 0) ::fchmod(fd, mode_t(mode));
    else if (t.exists) ::fchmod(fd, t.mode);
    // Leaves a half-written temporary file behind the failure, as a real interrupted write would,
    // before fail removes it.
    if (const int e = InjectedError(TFileStep::Write, t.path)) {
        WriteAll(fd, data.data(), size_t(data.size()) / 2);
        return fail(e);
    }
    if (!WriteAll(fd, data.data(), size_t(data.size()))) return fail(errno);
    if (const int e = InjectedError(TFileStep::Sync, t.path)) return fail(e);
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    // Cleared before the result is checked, so that fail does not close the same descriptor number
    // twice.
    fd = -1;
    if (closed != 0) return fail(errno);
    if (const int e = InjectedError(TFileStep::Rename, t.path)) return fail(e);
    if (!RenameInto(temp, t.path, noReplace)) return fail(errno);
    SyncFolder(t.folder);
    return true;
}

}  // namespace

void SetFileFailureHook(TFileFailureHook hook) {
    // An empty hook must clear the slot: wrapped in the lambda below it would look installed and
    // be called.
    if (!hook) {
        SetFileFaultHook({});
        return;
    }
    SetFileFaultHook([hook = std::move(hook)](TFileStep step, const QByteArray&) { return hook(step) ? EIO : 0; });
}

// Both setters fill the same slot, so the later call wins. An operation that has already copied
// the old hook may still run it after this returns.
void SetFileFaultHook(TFileFaultHook hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHook = std::move(hook);
}

QString FileErrorText(int err) {
    // The user's language for the reasons a file fails most often; the
    // system's own text for the rest.
    switch (err) {
    case ENODEV: return QStringLiteral("это не обычный файл");
    case EFBIG: return QStringLiteral("файл слишком большой");
    case EACCES: return QStringLiteral("нет прав доступа");
    case EPERM: return QStringLiteral("операция не разрешена");
    case EROFS: return QStringLiteral("файловая система доступна только для чтения");
    case ENOSPC: return QStringLiteral("на диске нет места");
    case EDQUOT: return QStringLiteral("исчерпана дисковая квота");
    case ENOENT: return QStringLiteral("нет такого файла или папки");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    default: return qt_error_string(err);
    }
}

bool AtomicWriteFile(const QString& path, QByteArrayView data, QString* error, bool noReplace, int mode) {
    TTarget target;
    int err = 0;
    if (!ResolveTarget(path, target, err)) {
        SetError(error, err);
        return false;
    }
    // Spares writing the data for nothing; RenameInto checks again, since the file may appear in
    // the meantime.
    if (noReplace && target.exists) {
        SetError(error, EEXIST);
        return false;
    }
    // Each attempt starts over with a fresh temporary file, without a pause between them; err
    // keeps the code of the last one.
    for (int attempt = 0; attempt < kFileWriteAttempts; ++attempt) {
        if (WriteOnce(target, data, noReplace, mode, err)) return true;
        if (Permanent(err)) break;
    }
    SetError(error, err);
    return false;
}

// Not atomic: bytes written before a failure stay in the file. After a partial write all three
// values advance, so 10 bytes at offset 100 of which 4 were taken continue with 6 at 104. Failures
// are counted over the whole call and progress does not reset them.
bool WriteAllAt(int fd, const char* data, size_t size, int64_t offset, QString* error) {
    int failures = 0;
    int err = 0;
    while (size > 0) {
        ssize_t n;
        if (const int e = InjectedError(TFileStep::WriteHalf)) {
            // The disk fills up after half of what is left.
            if (size > 1 && ::pwrite(fd, data, size / 2, off_t(offset)) < 0) {}
            SetError(error, e);
            return false;
        }
        // Takes the same path as a real EIO, so it uses up one attempt and the hook is asked again
        // on the next.
        if (Injected(TFileStep::Write)) {
            errno = EIO;
            n = -1;
        } else {
            n = ::pwrite(fd, data, size, off_t(offset));
        }
        if (n > 0) {
            data += n;
            size -= size_t(n);
            offset += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        err = n < 0 ? errno : EIO;
        // A full disk stays full for the next attempt.
        if (Permanent(err) || err == EBADF || err == ENOSPC || err == EDQUOT || ++failures >= kFileWriteAttempts) {
            SetError(error, err);
            return false;
        }
    }
    return true;
}

bool FinishInPlace(int fd, bool durable, QString* error) {
    // Without durability the kernel is only told to start writing the dirty pages out; a length of
    // 0 means up to the end of the file, and the result is ignored.
    if (!durable) {
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return true;
    }
    int err = InjectedError(TFileStep::Sync);
    // EINVAL and EROFS from fsync mean the descriptor does not support syncing, which is accepted
    // as success.
    if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (err == 0) return true;
    SetError(error, err);
    return false;
}

// Returns a descriptor the caller must close, or -1 with the reason in err. A negative maxSize
// sets no limit; a file of exactly maxSize bytes passes.
int OpenForReading(const QString& path, int64_t maxSize, int& err) {
    err = 0;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        err = ENOENT;
        return -1;
    }
    if ((err = InjectedError(TFileStep::Open, name)) != 0) return -1;
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that will
    // be read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = ENODEV;
    else if (maxSize >= 0 && st.st_size > maxSize) err = EFBIG;
    if (err != 0) {
        ::close(fd);
        return -1;
    }
    // Regular files never block; reads go on as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int OpenForAppending(const QString& path, int& err) {
    err = 0;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        err = ENOENT;
        return -1;
    }
    if ((err = InjectedError(TFileStep::Open, name)) != 0) return -1;
    // Existing content is kept and the position starts at 0. O_APPEND is absent: with it, Linux
    // pwrite ignores its offset and writes at the end, which would defeat WriteAllAt.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = ENODEV;
    if (err != 0) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadWholeFile(const QString& path, QByteArray& out, int64_t maxSize, QString* error) {
    int err = 0;
    const int fd = OpenForReading(path, maxSize, err);
    if (fd < 0) {
        SetError(error, err);
        return false;
    }
    const bool ok = ReadWholeDescriptor(fd, out, maxSize, error);
    ::close(fd);
    return ok;
}

// Reads from the descriptor's current position and leaves it open. The out array changes only on
// success, and maxSize must not be negative here.
bool ReadWholeDescriptor(int fd, QByteArray& out, int64_t maxSize, QString* error) {
    // The size now is only a hint: the file may grow or shrink meanwhile.
    struct stat st {};
    qsizetype capacity = 64 * 1024;
    // The extra byte lets the end be found without growing: a 100-byte file gets 101, and the
    // second read returns 0. With a limit of 1000, a 5000-byte file gets 1001, enough to prove it
    // too long without reading the rest.
    if (::fstat(fd, &st) == 0 && st.st_size >= 0) capacity = qsizetype(std::min<int64_t>(st.st_size, maxSize)) + 1;
    QByteArray bytes(capacity, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (int64_t(got) > maxSize) break;
            // Reached when the file outgrew its reported size, or reported 0 as files under /proc
            // do: capacity goes from 1 byte to 64 KiB, then doubles.
            bytes.resize(std::max<qsizetype>(64 * 1024, got * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetError(error, errno);
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    // Needed after the loop too, since a doubled buffer can take in more than maxSize before the
    // end is met.
    if (int64_t(got) > maxSize) {
        SetError(error, EFBIG);
        return false;
    }
    bytes.truncate(got);
    out = std::move(bytes);
    return true;
}

}  // namespace kelvora
