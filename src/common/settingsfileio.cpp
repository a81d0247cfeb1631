/*
 * Passes each settings-file routine on to one TTextFile, so the open file, its collected content
 * and its last error persist between calls. Each successful open or create needs a
 * SettingsFileClose, because another open is refused until then.
 */
#include "common/settingsfileio.h"

namespace kelvora {

namespace {

// Built on the first call and destroyed at program exit, where content not yet closed is
// abandoned, not committed.
TTextFile& SharedFile() {
    static TTextFile file;
    return file;
}

}  // namespace

bool SettingsFileOpen(const QString& name, int& errorCode) {
    return SharedFile().Open(name, TFileOpenMode::OpenExisting, errorCode);
}

bool SettingsFileCreateNew(const QString& name, int& errorCode) {
    return SharedFile().Open(name, TFileOpenMode::CreateNew, errorCode);
}

bool SettingsFileCreate(const QString& name, int& errorCode) {
    return SharedFile().Open(name, TFileOpenMode::CreateAlways, errorCode);
}

bool SettingsFileWrite(const char* data, TFileCursor& cursor, uint32_t count, bool cut) {
    return SharedFile().Write(data, cursor, count, cut);
}

bool SettingsFileWrite(QByteArrayView data, TFileCursor& cursor, bool cut) {
    return SharedFile().Write(data, cursor, cut);
}

bool SettingsFileReadLine(TFileLine& line, TFileCursor& cursor) { return SharedFile().ReadLine(line, cursor); }

bool SettingsFileClose() { return SharedFile().Close(); }

uint32_t SettingsFileSize() { return SharedFile().Size(); }

QString SettingsFileError() { return SharedFile().LastError(); }

}  // namespace kelvora
