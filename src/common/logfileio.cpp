/*
 * Gives log code its file operations by passing them straight to TTextFile, with only the open
 * mode chosen here; EnsureDirectory prepares the folder beforehand.
 */
#include "common/logfileio.h"

#include <QDir>
#include <QFileInfo>

namespace kelvora {

bool EnsureDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    // The mkpath result is ignored because the check below decides: a path that names a plain file
    // gives false.
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

bool LogFileOpen(const QString& name, TTextFile& file, int& errorCode) {
    return file.Open(name, TFileOpenMode::OpenAlways, errorCode);
}

bool LogFileCreate(const QString& name, TTextFile& file, int& errorCode) {
    return file.Open(name, TFileOpenMode::CreateAlways, errorCode);
}

bool LogFileWrite(TTextFile& file, const char* data, TFileCursor& cursor, uint32_t count, bool cut) {
    return file.Write(data, cursor, count, cut);
}

bool LogFileWrite(TTextFile& file, QByteArrayView data, TFileCursor& cursor, bool cut) {
    return file.Write(data, cursor, cut);
}

bool LogFileClose(TTextFile& file, bool durable) { return file.Close(durable); }

uint32_t LogFileSize(const TTextFile& file) { return file.Size(); }

}  // namespace kelvora
