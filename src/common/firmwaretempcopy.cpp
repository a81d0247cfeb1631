/*
 * Puts the firmware copy in the first place that takes it and reads it back from a given path.
 * TempFileCreate tries the program folder first and turns to FallbackPaths only after that write
 * failed. The place can differ from call to call, so read back the path returned in written.
 */
#include "common/firmwaretempcopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/atomicfile.h"
#include "platform/programfolder.h"

namespace kelvora {

namespace {

// The folder exists (created 0700 when missing), is a folder of its own
// (no link), belongs to the user and nobody else may enter it.
bool PrivateFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (name.isEmpty()) return false;
    ::mkdir(name.constData(), 0700);
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test. The mkdir result
    // can go unchecked because this check decides, whether the folder is new or old.
    if (::lstat(name.constData(), &st) != 0) return false;
    // Mode 0750 & 077 leaves 050 and is refused; 0700 leaves 0.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString TempFilePath() { return ProgramFilePath(QString::fromLatin1(kTempFileName)); }

namespace {

// Creates missing folders as it goes, so even listing the candidates can change the disk.
QStringList FallbackPaths() {
    QStringList paths;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        const QString folder = QDir(runtime).filePath(QStringLiteral("kelvora"));
        if (PrivateFolder(folder)) paths << QDir(folder).filePath(QString::fromLatin1(kTempFileName));
    }
    const QString temp = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvora-%1").arg(::geteuid()));
    if (PrivateFolder(temp)) paths << QDir(temp).filePath(QString::fromLatin1(kTempFileName));
    return paths;
}

}  // namespace

QStringList TempFileCandidates() { return QStringList{TempFilePath()} + FallbackPaths(); }

bool TempFileCreate(QByteArrayView bytes, QString& written, QString* error) {
    written.clear();
    QString reason;
    if (AtomicWriteFile(TempFilePath(), bytes, &reason)) {
        written = TempFilePath();
        return true;
    }
    // The program folder cannot take it: the user's own folders.
    for (const QString& path : FallbackPaths()) {
        if (AtomicWriteFile(path, bytes, &reason)) {
            written = path;
            return true;
        }
    }
    // The reason comes from the last path tried, not the program folder, if a fallback was tried.
    if (error) *error = reason;
    return false;
}

bool TempFileRead(const QString& path, int64_t maxSize, QByteArray& out, QString* error) {
    return ReadWholeFile(path, out, maxSize, error);
}

}  // namespace kelvora
