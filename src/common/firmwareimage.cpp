#include "common/firmwareimage.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QFileInfo>

#include "link/bootloaderprotocol.h"

namespace kelvora {

namespace {

const QString kWarning = QStringLiteral("Предупреждение");
// Both copy loops go in pieces of 16 bytes, a hex-view line each.
constexpr uint32_t kCopyPiece = 16;

// Closes both files on every way out.
struct TOpenFiles {
    TFlashFile flash;
    TTempFile temp;
    ~TOpenFiles() {
        FlashFileClose(flash);
        TempFileClose(temp);
    }
};

}  // namespace

bool FlashFileOpen(TFlashFile& flash, const QString& name, const TFileMessage& message) {
    if (flash.file.isOpen()) flash.file.close();
    flash.file.setFileName(name);
    // Only read: an image on a read-only medium loads as well.
    if (QFileInfo(name).isFile() && flash.file.open(QIODevice::ReadOnly)) return true;
    TellUser(message, QStringLiteral("Ошибка открытия файла Flash"), QString());
    return false;
}

bool FlashFileRead(TFlashFile& flash, uint16_t /*format*/, uint32_t count, uint32_t& bytesRead, uint8_t* destination,
                   TFlashCursor& cursor) {
    return ReadPiece(flash.file, count, bytesRead, destination, cursor);
}

uint32_t FlashFileSize(const TFlashFile& flash, uint16_t format) {
    if (format != kFirmwareBin && format != kFirmwareBinEnc) return 0;
    if (!flash.file.isOpen()) return 0;
    return uint32_t(std::min<qint64>(flash.file.size(), 0xFFFFFFFF));
}

bool FlashFileClose(TFlashFile& flash) {
    flash.file.close();
    return true;
}

TFirmwareLoad LoadFirmwareFile(TDeviceRegisterMap* map, const QString& fileName, uint16_t format,
                               const TFileMessage& message) {
    TFirmwareLoad result;
    if (!map || !map->bootLoader) {
        TellUser(message, QStringLiteral("Устройство не поддерживает\r\nработу с внешним загрузчиком"), kWarning);
        return result;
    }
    if (format != kFirmwareBin && format != kFirmwareBinEnc) {
        TellUser(message, QStringLiteral("Формат не поддерживается"), kWarning);
        return result;
    }
    const uint16_t kind = format == kFirmwareBinEnc ? 1 : 0;

    TOpenFiles files;
    if (!FlashFileOpen(files.flash, fileName, message)) {
        TellUser(message, QStringLiteral("Ошибка открытия файла"), kWarning);
        return result;
    }
    const uint32_t size = FlashFileSize(files.flash, format);
    if (size == 0) {
        TellUser(message, QStringLiteral("Файл пуст"), kWarning);
        return result;
    }
    if (size > kBootMaxImageBytes) {
        TellUser(message, QStringLiteral("Файл слишком большой"), kWarning);
        return result;
    }

    // The whole file first, into a scratch image; a file that grows while
    // it is read stops at the largest image.
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    TFlashCursor flashCursor;
    ClearFlashCursor(flashCursor);
    uint8_t piece[kCopyPiece];
    while (!flashCursor.endOfFile) {
        uint32_t got = 0;
        if (!FlashFileRead(files.flash, format, kCopyPiece, got, piece, flashCursor)) {
            TellUser(message, QStringLiteral("Ошибка чтения файла"), kWarning);
            return result;
        }
        bytes.insert(bytes.end(), piece, piece + got);
        if (bytes.size() > kBootMaxImageBytes) {
            TellUser(message, QStringLiteral("Файл слишком большой"), kWarning);
            return result;
        }
    }
    if (bytes.empty()) {
        TellUser(message, QStringLiteral("Файл пуст"), kWarning);
        return result;
    }

    // The temporary copy, written anew and read back: the image is what the
    // copy on disk holds.
    const QString tempFailed = QStringLiteral("Ошибка записи временного файла");
    if (!TempFileCreate(files.temp, TempFilePath())) {
        TellUser(message, tempFailed, kWarning);
        return result;
    }
    TFlashCursor tempCursor;
    ClearFlashCursor(tempCursor);
    for (size_t at = 0; at < bytes.size(); at += kCopyPiece) {
        const uint32_t n = uint32_t(std::min<size_t>(kCopyPiece, bytes.size() - at));
        if (!TempFileWrite(files.temp, n, bytes.data() + at, tempCursor)) {
            TellUser(message, tempFailed, kWarning);
            return result;
        }
    }
    ClearFlashCursor(tempCursor);
    std::vector<uint8_t> copy;
    copy.reserve(bytes.size());
    QStringList lines;
    while (!tempCursor.endOfFile && copy.size() <= bytes.size()) {
        uint32_t got = 0;
        if (!TempFileRead(files.temp, kCopyPiece, got, piece, tempCursor)) break;
        lines << FormatHexDumpLine(tempCursor.position.readStart, int(got), piece);
        copy.insert(copy.end(), piece, piece + got);
    }
    if (!tempCursor.endOfFile || copy != bytes || !TempFileClose(files.temp)) {
        TellUser(message, tempFailed, kWarning);
        return result;
    }

    const uint32_t imageBytes = uint32_t(copy.size());
    const uint32_t words = (imageBytes + 1) / 2;
    bool taken = false;
    {
        std::lock_guard lock(RegisterMapLock());
        taken = BootLoaderSetImage(*map, imageBytes, 0, words, kBootBlockWords, kind);
        if (taken) BootLoaderPutImageBytes(*map->bootLoader, 0, copy.data(), copy.size());
    }
    // Messages wait until the lock is given back: a message box runs the
    // event loop, and with it the port thread's calls.
    if (!taken) {
        TellUser(message, QStringLiteral("Память не выделена"), kWarning);
        return result;
    }
    result.loaded = true;
    result.shownName = QFileInfo(fileName).fileName();
    result.hexLines = std::move(lines);
    return result;
}

}  // namespace kelvora
