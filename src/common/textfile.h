// File services shared by every text file of the program (the program
// settings file, device settings files, CSV logs): the file cursor, the
// separators, the line reader's record and the rules that cut a line into
// key, value and comment, the one file object behind the log-file and
// settings-file routines, and the hexadecimal dump line of firmware images.
//
// Writing is crash-safe: a file that is created (or rewritten after it was
// opened) collects its content and is committed atomically when it is
// closed (platform/atomicfile.h), so the old file stays whole until the new
// one is complete on the disk. Only a log opened for appending is written in
// place. A failed write is retried a bounded number of times and reported.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kelvora {

// Positions in a file held by its user. Lines are read one after another by
// copying nextReadOffset into readStart before each read; pieces are written
// one after another by copying writeEnd into writeStart before each write.
struct TFileCursor {
    uint32_t readStart = 0;       // where the next line read begins
    uint32_t nextReadOffset = 0;  // set by a line read: the first byte after the line
    uint32_t writeStart = 0;      // where the next write begins
    uint32_t writeEnd = 0;        // set by a write: the offset after the last byte written
};
void ClearFileCursor(TFileCursor& cursor);

// Separators of the file formats.
inline constexpr std::string_view CrLf = "\r\n";          // line end of every file
inline constexpr std::string_view KeySeparator = "=";     // between key and value
inline constexpr std::string_view CommentMark = "//";     // before a comment
inline constexpr std::string_view AltKeySeparator = "\\"; // read as a key separator, never written
inline constexpr std::string_view FieldSeparator = ";";   // after every field of a CSV line

// One dump line: the address as 8 upper-case hexadecimal digits, two blanks,
// then every byte as 2 upper-case hexadecimal digits and one blank.
QString FormatHexDumpLine(uint32_t address, int count, const uint8_t* bytes);

// A message to the user: text and caption ("Сообщение", "Предупреждение").
using TFileMessage = std::function<void(const QString& text, const QString& caption)>;
// Shows the message through message; nothing when it is empty.
inline void TellUser(const TFileMessage& message, const QString& text, const QString& caption) {
    if (message) message(text, caption);
}

// The second line of a message about a file that failed: the file's path
// and the reason, «path»: reason. Joined, never formatted: the path and the
// reason may hold anything.
QString FileFailureLine(const QString& path, const QString& reason);

// One line as the reader returns it. A line is its bytes up to the line
// end, the line end (CR and LF bytes) and every empty line after it: a reader
// never sees an empty line of its own. Lines may be of any length; the
// reader keeps the first kFileLineKeep bytes (what the formats use) and
// skips the rest, and length still counts the whole line.
constexpr int kFileLineKeep = 1024;
struct TFileLine {
    QByteArray bytes;     // the kept bytes (line end included when it fits)
    uint32_t length = 0;  // bytes of the whole line in the file
    int keyPos = -1;      // the last "=" or "\" among the kept bytes; -1: none
    int commentPos = -1;  // the first "/" or ";" among the kept bytes; -1: none
    // Line breaks in the run of CR and LF bytes that ends the line: 1 for a
    // plain line end, one more for every empty line the run swallowed (CR LF
    // is one break, a lone CR or LF one each); 0 at the end of the file.
    uint32_t lineBreaks = 0;
};

// Removes blanks and control bytes (line ends) on both sides.
QByteArray TrimBlanks(QByteArrayView text);
// The whole line without its line end, trimmed.
QByteArray LineText(const TFileLine& line);
// The text before the key separator, trimmed; empty when the line has none.
QByteArray LineKey(const TFileLine& line);
// The text after the key separator up to the comment mark (when it follows
// the separator) or the line end, trimmed; empty when the line has no key.
QByteArray LineValue(const TFileLine& line);
// Equality without regard to letter case (ASCII letters).
bool TextEquals(QByteArrayView a, QByteArrayView b);
// A decimal integer (blanks before it and a sign allowed; hexadecimal with
// "$" or "0x", up to 32 bits); def when the text is empty, malformed or
// outside the signed 32-bit range.
int32_t ParseIntDef(QByteArrayView text, int32_t def);

// The largest existing file opened to be read (OpenExisting).
constexpr int64_t kMaxTextFileRead = 4 * 1024 * 1024;

enum class TFileOpenMode {
    OpenExisting,  // the file must exist
    OpenAlways,    // opened, created when missing; written in place (logs)
    CreateNew,     // the file must not exist yet
    CreateAlways,  // created; an existing file is replaced when the new one is closed
};

// An open text file. Writes to a created file (and to an opened existing
// file) are collected and committed atomically by Close; a file opened with
// OpenAlways is written in place. The destructor abandons what Close did not
// commit.
class TTextFile {
public:
    TTextFile() = default;
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    // Opens or creates. False when it cannot, with errorCode 1 for a missing
    // file (OpenExisting, OpenAlways) or an existing one (CreateNew), 2 when
    // the system gave no reason, else 0 (the system's text in LastError);
    // errorCode is 0 after success. A file that is already open is refused.
    bool Open(const QString& path, TFileOpenMode mode, int& errorCode);
    bool IsOpen() const { return mode_ != kClosed; }
    // The size of the file (of the content written so far for a created one).
    uint32_t Size() const;
    // Writes count bytes at cursor.writeStart; cut: the file ends after them.
    // On success writeEnd = writeStart + count. False when the bytes could
    // not be written (the cursor then stays), and Close will not commit.
    bool Write(const char* data, TFileCursor& cursor, uint32_t count, bool cut);
    bool Write(QByteArrayView data, TFileCursor& cursor, bool cut) {
        return Write(data.data(), cursor, uint32_t(data.size()), cut);
    }
    // The byte at offset of the file as it is now; false beyond its end or
    // when it cannot be read.
    bool ReadByte(uint32_t offset, char& byte);
    // Reads the line at cursor.readStart and sets cursor.nextReadOffset.
    // At the end of the file the line is empty. False when no file is open
    // or reading failed.
    bool ReadLine(TFileLine& line, TFileCursor& cursor);
    // Closes; a created or rewritten file is committed now. False when the
    // content could not be written (the old file then stays as it was). A
    // file written in place is flushed to the disk first when durable (see
    // FinishInPlace); a created one is always.
    bool Close(bool durable = true);
    // Closes without committing anything.
    void Abandon();
    // The text of the last failure (the system's, or ours for a file that
    // is not a regular one or too large).
    const QString& LastError() const { return error_; }
    // The error code of the last failed Open (ENOENT: no such file).
    int LastOpenError() const { return lastErrno_; }

private:
    static constexpr int kClosed = -1;
    bool Fetch(uint64_t offset, unsigned char& byte);
    bool LoadImage();

    int mode_ = kClosed;      // TFileOpenMode while open
    QString path_;
    int fd_ = -1;             // reading an existing file, or a log written in place
    bool staged_ = false;     // writes go to image_ and are committed by Close
    bool imageReady_ = false; // image_ holds the content
    bool failed_ = false;     // a write failed: nothing is committed
    QByteArray image_;
    QByteArray cache_;        // read cache of the file
    uint64_t cacheOffset_ = 0;
    QString error_;
    int lastErrno_ = 0;
};

}  // namespace kelvora
