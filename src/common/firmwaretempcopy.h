// The temporary copy of a firmware image: "FlashFileTempo.bin" in the
// program folder. Every load writes the chosen image file into it anew and
// reads the image back from it, so the copy on disk always holds the image
// last taken over. The file stays on disk.
#pragma once

#include <cstdint>

#include <QFile>
#include <QString>

#include "common/textfile.h"

namespace kelvora {

// Position of a firmware file read or written in pieces, and whether a read
// has run into the end of the file.
struct TFlashCursor {
    TFileCursor position;
    bool endOfFile = false;
};
void ClearFlashCursor(TFlashCursor& cursor);

// Pieces are read and written in at most this many bytes.
constexpr uint32_t kFlashPieceLimit = 256;

// The open temporary copy (one per load).
struct TTempFile {
    QFile file;
};

// The copy's path: program folder + "FlashFileTempo.bin".
QString TempFilePath();

// Creates the file anew (an existing one is replaced), for reading and
// writing. False without a message when it cannot be created.
bool TempFileCreate(TTempFile& temp, const QString& name);
// Writes count bytes (at most 256) at the cursor's write end; writeStart
// becomes the old write end, writeEnd moves past the bytes. False when they
// could not be written (tried again a bounded number of times).
bool TempFileWrite(TTempFile& temp, uint32_t count, const uint8_t* source, TFlashCursor& cursor);
// Reads up to count bytes (at most 256) from the cursor's next read offset:
// readStart becomes that offset, nextReadOffset moves past the bytes read;
// a read that runs into the end of the file sets endOfFile. False on a
// read error (tried again a bounded number of times).
bool TempFileRead(TTempFile& temp, uint32_t count, uint32_t& bytesRead, uint8_t* destination,
                  TFlashCursor& cursor);
// Closes; false when the bytes written did not all reach the file.
bool TempFileClose(TTempFile& temp);

// The pieces of TempFileRead and FlashFileRead: one read or write at an
// offset, tried again a few times on an error.
bool ReadPiece(QFile& file, uint32_t count, uint32_t& bytesRead, uint8_t* destination, TFlashCursor& cursor);
bool WritePiece(QFile& file, uint32_t count, const uint8_t* source, TFlashCursor& cursor);

}  // namespace kelvora
