// The program folder: Settings.ini, Service.key, the folder Logs, the
// temporary firmware copy and the starting folder of the file dialogs.
//
// It is the folder of the executable, unless the environment variable
// KELVORA_DIR names another one (tests, read-only installations).
#pragma once

#include <QString>

namespace kelvora {

// The folder, absolute and without a trailing slash.
QString ProgramFolder();
// The folder followed by "/" and the file name.
QString ProgramFilePath(const QString& name);

}  // namespace kelvora
