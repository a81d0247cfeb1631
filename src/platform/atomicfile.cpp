#include "platform/atomicfile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

namespace kelvora {

namespace {

std::mutex gHookMutex;
TFileFailureHook gHook;

bool Injected(TFileStep step) {
    TFileFailureHook hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gHook;
    }
    return hook && hook(step);
}

void SetError(QString* error, int err) {
    if (error) *error = qt_error_string(err);
}

// Errors that another attempt cannot mend.
bool Permanent(int err) {
    switch (err) {
    case EACCES: case EPERM: case EROFS: case ENOENT: case ENOTDIR: case EISDIR:
    case ENAMETOOLONG: case ELOOP: case EEXIST: case EINVAL:
        return true;
    default:
        return false;
    }
}

void Pause(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kFileRetryPauseMs * attempt));
}

// write() of all bytes; EINTR and partial writes continue. errno on failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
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
    mode_t mode = 0;
};

bool ResolveTarget(const QString& path, TTarget& t, int& err) {
    t.path = QFile::encodeName(path);
    if (t.path.isEmpty()) {
        err = ENOENT;
        return false;
    }
    struct stat st {};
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
    t.folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : t.path.left(slash));
    t.name = slash < 0 ? t.path : t.path.mid(slash + 1);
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
    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.constData());
        err = e;
        return false;
    };
    if (Injected(TFileStep::Create)) return fail(EIO);
    if (t.exists && mode < 0) ::fchmod(fd, t.mode);
    if (Injected(TFileStep::Write)) {
        WriteAll(fd, data.data(), size_t(data.size()) / 2);
        return fail(EIO);
    }
    if (!WriteAll(fd, data.data(), size_t(data.size()))) return fail(errno);
    if (Injected(TFileStep::Sync)) return fail(EIO);
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (Injected(TFileStep::Rename)) return fail(EIO);
    if (!RenameInto(temp, t.path, noReplace)) return fail(errno);
    SyncFolder(t.folder);
    return true;
}

}  // namespace

void SetFileFailureHook(TFileFailureHook hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHook = std::move(hook);
}

bool AtomicWriteFile(const QString& path, QByteArrayView data, QString* error, bool noReplace, int mode) {
    TTarget target;
    int err = 0;
    if (!ResolveTarget(path, target, err)) {
        SetError(error, err);
        return false;
    }
    if (noReplace && target.exists) {
        SetError(error, EEXIST);
        return false;
    }
    for (int attempt = 0; attempt < kFileWriteAttempts; ++attempt) {
        if (attempt > 0) Pause(attempt);
        if (WriteOnce(target, data, noReplace, mode, err)) return true;
        if (Permanent(err)) break;
    }
    SetError(error, err);
    return false;
}

bool WriteAllAt(int fd, const char* data, size_t size, int64_t offset, QString* error) {
    int failures = 0;
    int err = 0;
    while (size > 0) {
        ssize_t n;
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
        if (Permanent(err) || err == EBADF || ++failures >= kFileWriteAttempts) {
            SetError(error, err);
            return false;
        }
        Pause(failures);
    }
    return true;
}

bool ReadWholeFile(const QString& path, QByteArray& out, int64_t maxSize, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (st.st_size > maxSize) err = EFBIG;
    if (err != 0) {
        ::close(fd);
        SetError(error, err);
        return false;
    }
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            SetError(error, err);
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + n > maxSize) {
            ::close(fd);
            SetError(error, EFBIG);
            return false;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    out = std::move(bytes);
    return true;
}

}  // namespace kelvora
