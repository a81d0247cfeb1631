// The temporary copy of a firmware image: "FlashFileTempo.bin" in the
// program folder. Every load writes the chosen image file into it anew and
// reads the image back from it, so the copy on disk always holds the image
// last taken over. The file stays on disk.
//
// The copy is written atomically (a new file renamed over the old one), so
// a full disk never destroys the previous copy. When the program folder
// cannot take it (a read-only installation, a full disk), the copy goes to
// the user's runtime folder, or else to a private folder of the user in the
// temporary folder.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace kelvora {

inline constexpr char kTempFileName[] = "FlashFileTempo.bin";

// The copy's path in the program folder: program folder + "FlashFileTempo.bin".
QString TempFilePath();
// The copy's paths in the order they are tried: the program folder, the
// user's runtime folder ("kelvora" in it), the user's private folder in the
// temporary folder ("kelvora-<uid>"). A fallback folder is created (0700)
// when it is missing and is used only when it is the user's own, private
// folder.
QStringList TempFileCandidates();

// Writes bytes as the copy into the first candidate that takes it. The path
// written in written; false (the last reason in error) when none did.
bool TempFileCreate(QByteArrayView bytes, QString& written, QString* error = nullptr);
// Reads the copy back: at most maxSize bytes. False when it cannot be read.
bool TempFileRead(const QString& path, int64_t maxSize, QByteArray& out, QString* error = nullptr);

}  // namespace kelvora
