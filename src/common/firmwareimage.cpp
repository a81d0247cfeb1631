#include "common/firmwareimage.h"

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "link/bootloaderprotocol.h"
#include "platform/atomicfile.h"

namespace kelvora {

namespace {

const QString kWarning = QStringLiteral("Предупреждение");
// A hex-view line shows 16 bytes.
constexpr int kHexLineBytes = 16;

// Closes the image file on every way out.
struct TOpenFile {
    TFlashFile flash;
    ~TOpenFile() { FlashFileClose(flash); }
};

}  // namespace

bool FlashFileOpen(TFlashFile& flash, const QString& name, const TFileMessage& message) {
    FlashFileClose(flash);
    // Only read: an image on a read-only medium loads as well. Its size is
    // checked by the load, so any size opens here.
    int err = 0;
    flash.fd = OpenForReading(name, -1, err);
    if (flash.fd >= 0) return true;
    flash.error = FileErrorText(err);
    TellUser(message, QStringLiteral("Ошибка открытия файла Flash"), QString());
    return false;
}

bool FlashFileRead(TFlashFile& flash, uint32_t maxSize, QByteArray& out) {
    if (flash.fd < 0) return false;
    return ReadWholeDescriptor(flash.fd, out, int64_t(maxSize), &flash.error);
}

uint32_t FlashFileSize(const TFlashFile& flash, uint16_t format) {
    if (format != kFirmwareBin && format != kFirmwareBinEnc) return 0;
    struct stat st {};
    if (flash.fd < 0 || ::fstat(flash.fd, &st) != 0) return 0;
    return uint32_t(std::min<int64_t>(st.st_size, 0xFFFFFFFF));
}

bool FlashFileClose(TFlashFile& flash) {
    if (flash.fd >= 0) ::close(flash.fd);
    flash.fd = -1;
    return true;
}

int HexDumpLineCount(qsizetype imageBytes) { return int(imageBytes / kHexLineBytes) + 1; }

QString HexDumpLine(const QByteArray& image, int line) {
    if (line < 0 || line >= HexDumpLineCount(image.size())) return QString();
    const qsizetype at = qsizetype(line) * kHexLineBytes;
    const int count = int(std::min<qsizetype>(kHexLineBytes, image.size() - at));
    return FormatHexDumpLine(uint32_t(at), count, reinterpret_cast<const uint8_t*>(image.constData()) + at);
}

TFirmwareLoad LoadFirmwareFile(TDeviceRegisterMap* map, const QString& fileName, uint16_t format,
                               const TFileMessage& message) {
    TFirmwareLoad result;
    if (!map || !map->bootLoader) {
        TellUser(message, QStringLiteral("Устройство не поддерживает\r\nработу с внешним загрузчиком"), kWarning);
        return result;
    }
    // The chosen name is shown also when the file is refused or cannot be
    // read; the image stays as it was.
    result.shownName = QFileInfo(fileName).fileName();
    if (format != kFirmwareBin && format != kFirmwareBinEnc) {
        TellUser(message, QStringLiteral("Формат не поддерживается"), kWarning);
        return result;
    }
    const uint16_t kind = format == kFirmwareBinEnc ? 1 : 0;

    TOpenFile file;
    if (!FlashFileOpen(file.flash, fileName, message)) {
        TellUser(message, QStringLiteral("Ошибка открытия файла"), kWarning);
        return result;
    }
    const uint32_t size = FlashFileSize(file.flash, format);
    if (size == 0) {
        TellUser(message, QStringLiteral("Файл пуст"), kWarning);
        return result;
    }
    if (size > kBootMaxImageBytes) {
        TellUser(message, QStringLiteral("Файл слишком большой"), kWarning);
        return result;
    }

    // The whole file first, at once; a file that grows while it is read
    // beyond the largest image is refused.
    QByteArray bytes;
    if (!FlashFileRead(file.flash, kBootMaxImageBytes, bytes)) {
        const bool tooLarge = file.flash.error == FileErrorText(EFBIG);
        TellUser(message, tooLarge ? QStringLiteral("Файл слишком большой") : QStringLiteral("Ошибка чтения файла"),
                 kWarning);
        return result;
    }
    FlashFileClose(file.flash);
    if (bytes.isEmpty()) {
        TellUser(message, QStringLiteral("Файл пуст"), kWarning);
        return result;
    }

    // The temporary copy, written anew and read back: the image is what the
    // copy on disk holds.
    const QString tempFailed = QStringLiteral("Ошибка записи временного файла");
    QString copyPath;
    QByteArray copy;
    if (!TempFileCreate(bytes, copyPath) || !TempFileRead(copyPath, kBootMaxImageBytes, copy) || copy != bytes) {
        TellUser(message, tempFailed, kWarning);
        return result;
    }

    const uint32_t imageBytes = uint32_t(copy.size());
    const uint32_t words = (imageBytes + 1) / 2;
    bool taken = false;
    {
        std::lock_guard lock(RegisterMapLock());
        taken = BootLoaderSetImage(*map, imageBytes, 0, words, kBootBlockWords, kind);
        if (taken)
            BootLoaderPutImageBytes(*map->bootLoader, 0, reinterpret_cast<const uint8_t*>(copy.constData()),
                                    size_t(copy.size()));
    }
    // Messages wait until the lock is given back: a message box runs the
    // event loop, and with it the port thread's calls.
    if (!taken) {
        TellUser(message, QStringLiteral("Память не выделена"), kWarning);
        return result;
    }
    result.loaded = true;
    result.image = std::move(copy);
    result.copyPath = copyPath;
    return result;
}

}  // namespace kelvora
