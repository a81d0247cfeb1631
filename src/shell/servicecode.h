// The service access code: a setting of the program, kept in the file
// "Service.key" in the program folder (readable by its owner only) as a slow
// key derivation of the case-folded code, never the code itself:
//
//   pbkdf2-sha256$<iterations>$<salt in hex>$<derived key in hex>
//
// PBKDF2-HMAC-SHA256 with a fresh random salt of 16 bytes, a key of 32
// bytes and kServiceCodeIterations rounds, so guessing codes from a copy of
// the file costs a noticeable time per guess. Files of the earlier form
// "sha256$<salt>$<digest>" (one salted SHA-256) still verify, and a right
// code typed against one replaces it by the slow form. Without a file the
// service mode cannot be entered. The code is never logged.
//
// The code is a convenience lock, not a protection: whoever may write the
// program folder (or set KELVORA_DIR) can put in a code of their own.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace kelvora {

// Rounds of a newly stored code, and the bounds a stored file may name.
constexpr uint32_t kServiceCodeIterations = 100000;
constexpr uint32_t kServiceCodeMinIterations = 1000;
constexpr uint32_t kServiceCodeMaxIterations = 10000000;
// The longest code: what the entry of the service code takes.
constexpr int kServiceCodeMaxLength = 32;

// The program folder followed by "Service.key".
QString ServiceKeyPath();

// Stores a new code (a fresh random salt each time), atomically, mode 0600.
// An empty code and one longer than kServiceCodeMaxLength characters are
// refused. False with the reason in error.
bool SetServiceCode(const QString& code, QString* error = nullptr, const QString& keyPath = ServiceKeyPath());
// Removes the code: the service mode cannot be entered any more. True when
// no code is stored afterwards.
bool ClearServiceCode(const QString& keyPath = ServiceKeyPath());
// True when a well-formed code is stored.
bool ServiceCodeConfigured(const QString& keyPath = ServiceKeyPath());
// True when typed equals the stored code without regard to letter case
// (a typed code longer than kServiceCodeMaxLength never does). The keys are
// compared in constant time. No stored code: false.
bool CheckServiceCode(const QString& typed, const QString& keyPath = ServiceKeyPath());

// PBKDF2 with HMAC-SHA256 (RFC 8018), a key of keyBytes bytes.
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, uint32_t iterations, int keyBytes);

}  // namespace kelvora
