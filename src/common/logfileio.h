// The log-file routines: CSV measurement logs. The caller owns the open file
// (a TTextFile, which takes the place of a handle and its I/O record).
//
// A log created with LogFileCreate (the size-limited log, rewritten whole)
// is committed atomically by LogFileClose; a log opened with LogFileOpen is
// appended to in place; see LogFileClose.
#pragma once

#include <cstdint>

#include <QByteArrayView>
#include <QString>

#include "common/textfile.h"

namespace kelvora {

// Creates the folder (and missing parents); true when it exists afterwards.
bool EnsureDirectory(const QString& path);
// Opens the file, creating it when it does not exist.
bool LogFileOpen(const QString& name, TTextFile& file, int& errorCode);
// Creates the file; an existing one is replaced when the new one is closed.
bool LogFileCreate(const QString& name, TTextFile& file, int& errorCode);
// Writes count bytes at cursor.writeStart (cut: the file ends after them);
// false when they could not be written (retried a bounded number of times).
bool LogFileWrite(TTextFile& file, const char* data, TFileCursor& cursor, uint32_t count, bool cut);
bool LogFileWrite(TTextFile& file, QByteArrayView data, TFileCursor& cursor, bool cut);
// Closes (and commits a created log); false when it could not be written.
// A log appended to in place is flushed to the disk when durable; otherwise
// its disk write is only started (the program does not wait for the disk).
bool LogFileClose(TTextFile& file, bool durable = true);
// The file size; 0 when the file is not open.
uint32_t LogFileSize(const TTextFile& file);

}  // namespace kelvora
