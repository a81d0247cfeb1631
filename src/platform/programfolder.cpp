/*
 * Works out the program folder afresh on each call, with KELVORA_DIR taking precedence over the
 * executable's own folder, and builds file paths from it.
 */
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelvora {

namespace {

QString ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Before the application object exists: the kernel knows the executable.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Follows the link to the real executable; the result is empty when that fails, and the
    // current folder serves instead.
    const QString target = exe.canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    return QDir::currentPath();
}

}  // namespace

QString ProgramFolder() {
    const QString override = qEnvironmentVariable("KELVORA_DIR");
    QString folder = override.isEmpty() ? ExecutableFolder() : QDir(override).absolutePath();
    folder = QDir::cleanPath(folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

QString ProgramFilePath(const QString& name) {
    const QString folder = ProgramFolder();
    // The root folder already ends in a slash: "/" and "a.ini" give "/a.ini", not "//a.ini".
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace kelvora
