#include "shell/servicecode.h"

#include <array>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include "platform/atomicfile.h"
#include "platform/programfolder.h"

namespace kelvora {

namespace {

// The file holds one line: "sha256$<salt in hex>$<digest in hex>".
constexpr char kScheme[] = "sha256";
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
constexpr int64_t kMaxKeyFileSize = 1024;

QByteArray Digest(const QByteArray& salt, const QString& code) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(code.toCaseFolded().toUtf8());
    return hash.result();
}

struct TStoredKey {
    QByteArray salt;
    QByteArray digest;
};

bool ReadKey(const QString& keyPath, TStoredKey& key) {
    QByteArray text;
    if (!ReadWholeFile(keyPath, text, kMaxKeyFileSize)) return false;
    const QList<QByteArray> parts = text.trimmed().split('$');
    if (parts.size() != 3 || parts[0] != kScheme) return false;
    key.salt = QByteArray::fromHex(parts[1]);
    key.digest = QByteArray::fromHex(parts[2]);
    return key.salt.size() == kSaltBytes && key.digest.size() == kDigestBytes &&
           key.salt.toHex() == parts[1].toLower() && key.digest.toHex() == parts[2].toLower();
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString ServiceKeyPath() { return ProgramFilePath(QStringLiteral("Service.key")); }

bool SetServiceCode(const QString& code, QString* error, const QString& keyPath) {
    if (code.isEmpty()) {
        if (error) *error = QStringLiteral("Код доступа не может быть пустым");
        return false;
    }
    std::array<quint32, kSaltBytes / 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    const QByteArray salt(reinterpret_cast<const char*>(random.data()), kSaltBytes);
    const QByteArray line = QByteArray(kScheme) + '$' + salt.toHex() + '$' + Digest(salt, code).toHex() + '\n';
    return AtomicWriteFile(keyPath, line, error, false, 0644);
}

bool ClearServiceCode(const QString& keyPath) {
    QFile file(keyPath);
    return !file.exists() || file.remove();
}

bool ServiceCodeConfigured(const QString& keyPath) {
    TStoredKey key;
    return ReadKey(keyPath, key);
}

bool CheckServiceCode(const QString& typed, const QString& keyPath) {
    TStoredKey key;
    if (!ReadKey(keyPath, key)) return false;
    return ConstantTimeEqual(Digest(key.salt, typed), key.digest);
}

}  // namespace kelvora
