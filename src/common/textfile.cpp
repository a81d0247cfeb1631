/*
 * Reads and writes text files through a cursor held by the caller, and cuts the lines into key,
 * value and number. An OpenAlways file is written directly through its descriptor, while the other
 * modes collect writes in image_ for Close to commit. Reads go byte by byte through Fetch, which
 * serves image_ once that holds the content and a block cache of the descriptor before that. A
 * failed write sets failed_, which blocks further writes and the commit until Close or Abandon
 * resets the object.
 */
#include "common/textfile.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/atomicfile.h"

namespace kelvora {

namespace {

// The largest file whose content is collected for an atomic rewrite.
constexpr int64_t kMaxRewriteSize = 64 * 1024 * 1024;
// The largest existing file that is opened to be read: settings files are a
// few kilobytes, anything beyond this is not one of them.
constexpr int64_t kMaxReadSize = kMaxTextFileRead;
constexpr int kReadBlock = 4096;

bool LineEndByte(unsigned char b) { return b == '\r' || b == '\n'; }

// The same errno means different things by mode: a missing file gives 1 for OpenExisting, but
// ENOENT in a create mode comes from a missing folder or an empty name and gives 0.
int OpenErrorCode(TFileOpenMode mode, int err) {
    if (err == 0) return 2;
    const bool createFamily = mode == TFileOpenMode::CreateNew || mode == TFileOpenMode::CreateAlways;
    if (err == ENOENT) return createFamily ? 0 : 1;
    if (err == EEXIST) return createFamily ? 1 : 0;
    return 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void ClearFileCursor(TFileCursor& cursor) { cursor = TFileCursor{}; }

QString FormatHexDumpLine(uint32_t address, int count, const uint8_t* bytes) {
    QString line = QStringLiteral("%1  ").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < count; ++i) {
        line += QStringLiteral("%1 ").arg(uint(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return line;
}

// Compares bytes as unsigned, because a plain char may be signed and UTF-8 bytes from 0x80 up
// would then count as blanks and be stripped.
QByteArray TrimBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.sliced(begin, end - begin).toByteArray();
}

QByteArray LineText(const TFileLine& line) { return TrimBlanks(line.bytes); }

QByteArray LineKey(const TFileLine& line) {
    if (line.keyPos < 0) return {};
    return TrimBlanks(QByteArrayView(line.bytes).first(line.keyPos));
}

// With "Baud=9600 // rate", keyPos is 4 and commentPos 10, so bytes 5 to 9 are taken and trimmed
// to "9600".
QByteArray LineValue(const TFileLine& line) {
    if (line.keyPos < 0) return {};
    const qsizetype begin = line.keyPos + 1;
    const qsizetype end = line.commentPos > line.keyPos ? line.commentPos : line.bytes.size();
    return TrimBlanks(QByteArrayView(line.bytes).sliced(begin, end - begin));
}

bool TextEquals(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Every byte after the leading blanks must belong to the number, so "12 " with a trailing blank
// gives def. The range is checked after each digit, which keeps the 64-bit value from overflowing
// on text of any length.
int32_t ParseIntDef(QByteArrayView text, int32_t def) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return def;
    if (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))) {
        // Hexadecimal: a 32-bit pattern (so "$FFFFFFFF" is -1).
        i += text[i] == '$' ? 1 : 2;
        if (i >= text.size()) return def;
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return def;
            value = value * 16 + uint64_t(d);
            if (value > 0xFFFFFFFFull) return def;
        }
        const auto pattern = static_cast<int32_t>(static_cast<uint32_t>(value));
        // Negates in unsigned arithmetic, where wrapping is defined: "-$1" becomes 0xFFFFFFFF,
        // that is -1, and "-$80000000" stays INT32_MIN instead of overflowing a signed negation.
        return negative ? int32_t(0u - static_cast<uint32_t>(pattern)) : pattern;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return def;
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX passes here because the sign is applied later: "-2147483648" has
        // to reach the final check, which refuses the same digits without the minus.
        if (value > int64_t(INT32_MAX) + 1) return def;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return def;
    return int32_t(value);
}

QString FileFailureLine(const QString& path, const QString& reason) {
    QString line = QStringLiteral("«") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) +
                   QStringLiteral("»");
    if (!reason.isEmpty()) line += QStringLiteral(": ") + reason;
    return line + QLatin1Char('.');
}

// --- TTextFile ---------------------------------------------------------------

TTextFile::~TTextFile() { Abandon(); }

// Works on local variables until all checks have passed, so a failed Open leaves a closed object
// closed and ready for another try.
bool TTextFile::Open(const QString& path, TFileOpenMode mode, int& errorCode) {
    error_.clear();
    lastErrno_ = 0;
    errorCode = 0;
    if (IsOpen()) {
        error_ = QStringLiteral("file already open");
        errorCode = 2;
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    int err = 0;
    int fd = -1;
    switch (mode) {
    case TFileOpenMode::OpenExisting:
        // Read-only: a read-only settings file still loads; a rewrite goes
        // through a new file anyway. Regular files of a bounded size only.
        fd = OpenForReading(path, kMaxReadSize, err);
        break;
    case TFileOpenMode::OpenAlways:
        fd = OpenForAppending(path, err);
        break;
    case TFileOpenMode::CreateNew:
    case TFileOpenMode::CreateAlways: {
        // Nothing is created before Close; find out now whether it could be.
        struct stat st {};
        if (name.isEmpty()) {
            err = ENOENT;
        } else if (::stat(name.constData(), &st) == 0) {
            if (mode == TFileOpenMode::CreateNew) err = EEXIST;
            else if (S_ISDIR(st.st_mode)) err = EISDIR;
        } else if (errno != ENOENT) {
            err = errno;
        }
        if (err == 0) {
            // Creating a directory entry needs write and search permission on the folder, so the
            // folder is tested here. That can change before Close, whose result still has to be
            // checked.
            const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
            if (::access(folder.constData(), W_OK | X_OK) != 0) err = errno;
        }
        break;
    }
    }
    // Cursors hold 32-bit offsets, so a larger file could not be addressed and is refused. The
    // descriptor is closed here because no member owns it yet.
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) err = errno;
        else if (S_ISDIR(st.st_mode)) err = EISDIR;
        else if (uint64_t(st.st_size) > UINT32_MAX) err = EFBIG;
        if (err != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (err != 0) {
        errorCode = OpenErrorCode(mode, err);
        error_ = FileErrorText(err);
        lastErrno_ = err;
        return false;
    }
    mode_ = int(mode);
    path_ = path;
    fd_ = fd;
    staged_ = mode != TFileOpenMode::OpenAlways;
    // Only the create modes start with a valid, empty image. An OpenExisting file is read from the
    // descriptor until the first Write calls LoadImage, so a file that was only read is not
    // committed.
    imageReady_ = mode == TFileOpenMode::CreateNew || mode == TFileOpenMode::CreateAlways;
    failed_ = false;
    image_.clear();
    cache_.clear();
    cacheOffset_ = 0;
    return true;
}

uint32_t TTextFile::Size() const {
    if (!IsOpen()) return 0;
    if (staged_ && imageReady_) return uint32_t(image_.size());
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
}

bool TTextFile::LoadImage() {
    if (imageReady_) return true;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size > kMaxRewriteSize) {
        error_ = FileErrorText(EFBIG);
        return false;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR) continue;
        // Reading 0 bytes before the expected size means the file shrank meanwhile; without this
        // exit the loop would not end.
        if (n <= 0) {
            error_ = FileErrorText(n < 0 ? errno : EIO);
            return false;
        }
        got += n;
    }
    image_ = std::move(bytes);
    imageReady_ = true;
    cache_.clear();
    return true;
}

bool TTextFile::Write(const char* data, TFileCursor& cursor, uint32_t count, bool cut) {
    // After one failed write all later ones are refused too, so a commit cannot leave out a piece
    // in the middle.
    if (!IsOpen() || failed_) return false;
    // The sum is taken in 64 bits so that it cannot wrap: 4294967290 + 10 gives 4294967300 and is
    // refused, where 32 bits would give 4.
    const uint64_t end = uint64_t(cursor.writeStart) + count;
    if (end > UINT32_MAX || (staged_ && end > uint64_t(kMaxRewriteSize))) {
        error_ = FileErrorText(EFBIG);
        failed_ = true;
        return false;
    }
    if (staged_) {
        if (!LoadImage()) {
            failed_ = true;
            return false;
        }
        // A write that starts beyond the end leaves zero bytes in the gap: with 4 bytes in the
        // image, writing 2 at offset 10 makes it 12 long, with bytes 4 to 9 zero.
        if (qsizetype(end) > image_.size()) image_.resize(qsizetype(end), '\0');
        if (count > 0) image_.replace(qsizetype(cursor.writeStart), qsizetype(count), data, qsizetype(count));
        if (cut) image_.truncate(qsizetype(end));
    } else {
        cache_.clear();
        struct stat before {};
        const bool sized = ::fstat(fd_, &before) == 0;
        if (!WriteAllAt(fd_, data, count, int64_t(cursor.writeStart), &error_)) {
            // A disk that filled up midway leaves part of the bytes: cut the
            // file back to its old end, so it holds whole lines only.
            struct stat after {};
            if (sized && ::fstat(fd_, &after) == 0 && after.st_size > before.st_size) {
                while (::ftruncate(fd_, before.st_size) != 0 && errno == EINTR) {}
            }
            failed_ = true;
            return false;
        }
        if (cut) {
            int rc;
            do {
                rc = ::ftruncate(fd_, off_t(end));
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                error_ = FileErrorText(errno);
                failed_ = true;
                return false;
            }
        }
    }
    cursor.writeEnd = uint32_t(end);
    return true;
}

bool TTextFile::Fetch(uint64_t offset, unsigned char& byte) {
    if (staged_ && imageReady_) {
        if (offset >= uint64_t(image_.size())) return false;
        byte = static_cast<unsigned char>(image_[qsizetype(offset)]);
        return true;
    }
    if (offset < cacheOffset_ || offset >= cacheOffset_ + uint64_t(cache_.size())) {
        cache_.resize(kReadBlock);
        ssize_t n;
        do {
            n = ::pread(fd_, cache_.data(), kReadBlock, off_t(offset));
        } while (n < 0 && errno == EINTR);
        // The end of the file and a read error both return false; only the error sets error_,
        // which is how ReadLine tells them apart.
        if (n < 0) error_ = FileErrorText(errno);
        cache_.resize(n > 0 ? qsizetype(n) : 0);
        cacheOffset_ = offset;
        if (n <= 0) return false;
    }
    byte = static_cast<unsigned char>(cache_[qsizetype(offset - cacheOffset_)]);
    return true;
}

bool TTextFile::ReadByte(uint32_t offset, char& byte) {
    if (!IsOpen()) return false;
    // Another process may have changed the file since the cache was filled.
    cache_.clear();
    unsigned char b = 0;
    if (!Fetch(offset, b)) return false;
    byte = char(b);
    return true;
}

// Takes bytes up to the first one after a run of line ends. For "a=1", CR LF, CR LF, "b=2" read
// from 0, it stops at offset 7 with keyPos 1, lineBreaks 2 and length 7. Line ends at the start of
// a file give a line with empty text, so the end of the file shows in length 0, not in empty text.
bool TTextFile::ReadLine(TFileLine& line, TFileCursor& cursor) {
    line = TFileLine{};
    cursor.nextReadOffset = cursor.readStart;
    if (!IsOpen()) return false;
    error_.clear();
    uint64_t offset = cursor.readStart;
    bool lineEnd = false;
    unsigned char b = 0;
    unsigned char before = 0;
    while (Fetch(offset, b)) {
        if (LineEndByte(b)) {
            lineEnd = true;
            // An LF right after a CR belongs to the same break, so CR LF CR LF counts 2, and so
            // does LF LF.
            if (b == '\r' || before != '\r') ++line.lineBreaks;
            before = b;
        } else if (lineEnd) {
            break;   // the first byte of the next line
        } else if (line.bytes.size() < kFileLineKeep) {
            const int pos = int(line.bytes.size());
            if (b == '=' || b == '\\') line.keyPos = pos;
            if ((b == '/' || b == ';') && line.commentPos < 0) line.commentPos = pos;
        }
        if (line.bytes.size() < kFileLineKeep) line.bytes.append(char(b));
        ++offset;
        // The offset goes back into a 32-bit cursor field, so reading stops before it could be cut
        // off there.
        if (offset >= UINT32_MAX) break;
    }
    line.length = uint32_t(offset - cursor.readStart);
    cursor.nextReadOffset = uint32_t(offset);
    return error_.isEmpty();
}

bool TTextFile::Close(bool durable) {
    if (!IsOpen()) return true;
    bool ok = !failed_;
    if (ok) {
        if (staged_) {
            // A created file is committed even when nothing was written to it;
            // an opened one only when it was written.
            if (imageReady_) {
                ok = AtomicWriteFile(path_, image_, &error_, TFileOpenMode(mode_) == TFileOpenMode::CreateNew);
            }
        } else {
            ok = FinishInPlace(fd_, durable, &error_);
        }
    }
    // Resets the object whether or not the commit succeeded, so it can be opened again. It comes
    // after FinishInPlace, which works on the descriptor closed here.
    Abandon();
    return ok;
}

// Leaves error_ and lastErrno_ alone, so LastError still gives the reason after a failed Close.
void TTextFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    mode_ = kClosed;
    staged_ = false;
    imageReady_ = false;
    failed_ = false;
    image_.clear();
    cache_.clear();
    cacheOffset_ = 0;
}

}  // namespace kelvora
