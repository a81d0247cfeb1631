#include "common/firmwaretempcopy.h"

#include <algorithm>

#include "platform/programfolder.h"

namespace kelvora {

namespace {
// An I/O error other than the end of the file is tried again this often.
constexpr int kPieceAttempts = 3;
}  // namespace

void ClearFlashCursor(TFlashCursor& cursor) {
    ClearFileCursor(cursor.position);
    cursor.endOfFile = false;
}

QString TempFilePath() { return ProgramFilePath(QStringLiteral("FlashFileTempo.bin")); }

bool ReadPiece(QFile& file, uint32_t count, uint32_t& bytesRead, uint8_t* destination, TFlashCursor& cursor) {
    bytesRead = 0;
    count = std::min(count, kFlashPieceLimit);
    TFileCursor& c = cursor.position;
    c.readStart = c.nextReadOffset;
    if (!file.isOpen() || (count > 0 && !destination)) return false;
    for (int attempt = 0; attempt < kPieceAttempts; ++attempt) {
        if (!file.seek(c.readStart)) continue;
        const qint64 got = file.read(reinterpret_cast<char*>(destination), count);
        if (got < 0) continue;
        bytesRead = uint32_t(got);
        c.nextReadOffset = c.readStart + bytesRead;
        if (bytesRead < count) cursor.endOfFile = true;
        return true;
    }
    return false;
}

bool WritePiece(QFile& file, uint32_t count, const uint8_t* source, TFlashCursor& cursor) {
    if (count > kFlashPieceLimit || !file.isOpen() || (count > 0 && !source)) return false;
    TFileCursor& c = cursor.position;
    for (int attempt = 0; attempt < kPieceAttempts; ++attempt) {
        if (!file.seek(c.writeEnd)) continue;
        if (file.write(reinterpret_cast<const char*>(source), count) != qint64(count)) continue;
        c.writeStart = c.writeEnd;
        c.writeEnd += count;
        return true;
    }
    return false;
}

bool TempFileCreate(TTempFile& temp, const QString& name) {
    if (temp.file.isOpen()) temp.file.close();
    temp.file.setFileName(name);
    return temp.file.open(QIODevice::ReadWrite | QIODevice::Truncate);
}

bool TempFileWrite(TTempFile& temp, uint32_t count, const uint8_t* source, TFlashCursor& cursor) {
    return WritePiece(temp.file, count, source, cursor);
}

bool TempFileRead(TTempFile& temp, uint32_t count, uint32_t& bytesRead, uint8_t* destination,
                  TFlashCursor& cursor) {
    return ReadPiece(temp.file, count, bytesRead, destination, cursor);
}

bool TempFileClose(TTempFile& temp) {
    if (!temp.file.isOpen()) return true;
    const bool flushed = temp.file.flush();
    temp.file.close();
    return flushed;
}

}  // namespace kelvora
