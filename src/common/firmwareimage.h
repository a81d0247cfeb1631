// The firmware image file chosen in the firmware loader, and its load into
// the boot-loader session of a device.
//
// Images are raw byte files, plain or enciphered by the device's maker;
// both are sent as they are, only the encryption kind (0 plain, 1
// enciphered) differs. HEX files are refused. A load reads the whole file
// at once, writes it as "FlashFileTempo.bin" (firmwaretempcopy.h), reads the copy
// back and only then hands it to the session: a load that fails anywhere
// leaves the session's image as it was (a failed allocation alone leaves the
// session without image, as BootLoaderSetImage does).
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "link/registermap.h"
#include "common/firmwaretempcopy.h"
#include "common/textfile.h"

namespace kelvora {

// Formats of the open dialog's filter entries 1, 2, 3.
enum TFirmwareFormat : uint16_t { kFirmwareBin = 0, kFirmwareBinEnc = 1, kFirmwareHex = 2 };

// The open image file (one per load): a regular file, opened for reading
// without blocking.
struct TFlashFile {
    int fd = -1;
    QString error;   // why the last step failed
};

// Opens an existing file for reading. Failure: "Ошибка открытия файла Flash"
// (empty caption), false.
bool FlashFileOpen(TFlashFile& flash, const QString& name, const TFileMessage& message);
// Reads the whole file, at most maxSize bytes; false when it cannot be read
// or is larger.
bool FlashFileRead(TFlashFile& flash, uint32_t maxSize, QByteArray& out);
// The file's size for the two BIN formats (at most 0xFFFFFFFF), else 0.
uint32_t FlashFileSize(const TFlashFile& flash, uint16_t format);
bool FlashFileClose(TFlashFile& flash);

// The hex view of an image: one line of 16 bytes each, and a last line with
// the end offset and the bytes after the last full line (none when the size
// is a multiple of 16). Lines are formatted only when asked for.
int HexDumpLineCount(qsizetype imageBytes);
QString HexDumpLine(const QByteArray& image, int line);

// What a load gives the loader window.
struct TFirmwareLoad {
    bool loaded = false;    // the session holds the new image
    QString shownName;      // the file name without its folder: set for every file of a
                            // device with a boot loader, also a refused or failed one
    QByteArray image;       // the bytes loaded, for the hex view
    QString copyPath;       // where the temporary copy was written
};

// Loads the file into the map's session: block words 64, start address 0,
// the encryption kind from the format. Refusals and failures are told
// through message (caption "Предупреждение" unless said otherwise):
// no session "Устройство не поддерживает\r\nработу с внешним загрузчиком";
// HEX "Формат не поддерживается"; cannot open (after FlashFileOpen's own
// message) "Ошибка открытия файла"; empty "Файл пуст"; more than
// 8 388 480 bytes (65535 blocks) "Файл слишком большой"; a read error
// "Ошибка чтения файла"; the temporary copy cannot be written or read back
// "Ошибка записи временного файла"; no memory "Память не выделена".
// The caller holds no lock: the session is changed under RegisterMapLock().
TFirmwareLoad LoadFirmwareFile(TDeviceRegisterMap* map, const QString& fileName, uint16_t format,
                               const TFileMessage& message);

}  // namespace kelvora
