// The settings-file routines: device settings files (and any other INI-style
// file read line by line) on one shared file of the program, so only one
// such file is open at a time. Every call comes from the main thread.
//
// A created file, or an existing one that is written, is committed
// atomically by SettingsFileClose; until then the old file stays whole.
#pragma once

#include <cstdint>

#include <QByteArrayView>
#include <QString>

#include "common/textfile.h"

namespace kelvora {

// Opens an existing file. errorCode 1: it does not exist.
bool SettingsFileOpen(const QString& name, int& errorCode);
// Creates a file that must not exist yet. errorCode 1: it exists.
bool SettingsFileCreateNew(const QString& name, int& errorCode);
// Creates the file; an existing one is replaced when the new one is closed.
bool SettingsFileCreate(const QString& name, int& errorCode);
// Writes count bytes at cursor.writeStart (cut: the file ends after them);
// false when they could not be written.
bool SettingsFileWrite(const char* data, TFileCursor& cursor, uint32_t count, bool cut);
bool SettingsFileWrite(QByteArrayView data, TFileCursor& cursor, bool cut);
// Reads the line at cursor.readStart.
bool SettingsFileReadLine(TFileLine& line, TFileCursor& cursor);
// Closes and commits; false when the file could not be written.
bool SettingsFileClose();
// The size of the open file, 0 when none is open.
uint32_t SettingsFileSize();
// The system's text of the last failure.
QString SettingsFileError();

}  // namespace kelvora
