// The service access code: a setting of the program, kept in the file
// "Service.key" in the program folder as a salted SHA-256 of the case-folded
// code (never the code itself). Without that file the service mode cannot be
// entered. The code is never logged.
#pragma once

#include <QString>

namespace kelvora {

// The program folder followed by "Service.key".
QString ServiceKeyPath();

// Stores a new code (a fresh random salt each time), atomically. An empty
// code is refused. False with the reason in error.
bool SetServiceCode(const QString& code, QString* error = nullptr, const QString& keyPath = ServiceKeyPath());
// Removes the code: the service mode cannot be entered any more. True when
// no code is stored afterwards.
bool ClearServiceCode(const QString& keyPath = ServiceKeyPath());
// True when a well-formed code is stored.
bool ServiceCodeConfigured(const QString& keyPath = ServiceKeyPath());
// True when typed equals the stored code without regard to letter case. The
// digests are compared in constant time. No stored code: false.
bool CheckServiceCode(const QString& typed, const QString& keyPath = ServiceKeyPath());

}  // namespace kelvora
