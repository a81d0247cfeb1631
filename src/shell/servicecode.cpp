/*
 * Turns an access code into one text line of a key file and checks typed codes against that line.
 * Storing folds the letter case, stretches the code with a fresh salt through PBKDF2 and writes
 * scheme, rounds, salt and key; checking parses the line and repeats the derivation with the salt
 * and rounds found in it. Two line forms are read but only the PBKDF2 one is written, so a right
 * code against the old form ends in a new store. The code's UTF-8 bytes are wiped after each
 * derivation.
 */
#include "shell/servicecode.h"

#include <array>

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "platform/atomicfile.h"
#include "platform/programfolder.h"
#include "common/wipe.h"

namespace kelvora {

namespace {

// "pbkdf2-sha256$<iterations>$<salt>$<key>"; the earlier "sha256$<salt>$<digest>".
constexpr char kScheme[] = "pbkdf2-sha256";
constexpr char kOldScheme[] = "sha256";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int64_t kMaxKeyFileSize = 1024;

// The bytes a code is derived from; the caller wipes them after use.
QByteArray CodeBytes(const QString& code) {
    // Folding at storing and at checking alike makes "Abc" and "aBC" give the same bytes.
    QString folded = code.toCaseFolded();
    QByteArray bytes = folded.toUtf8();
    WipeText(folded);
    return bytes;
}

QByteArray OldDigest(const QByteArray& salt, const QByteArray& code) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(code);
    const QByteArray digest = hash.result();
    // The hash keeps the bytes of its last, partial block: a block of zeros
    // overwrites them.
    hash.reset();
    hash.addData(QByteArray(128, '\0'));
    return digest;
}

struct TStoredKey {
    bool old = false;          // one salted SHA-256
    uint32_t iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// QByteArray::fromHex skips characters that are not hex digits, so the decoded size alone proves
// little. With bytes = 16, 32 digits followed by "zz" still decode to 16 bytes, but encoding them
// again gives 32 characters against 34 and the text is refused. Upper-case digits pass.
bool Hex(const QByteArray& text, int bytes, QByteArray& out) {
    out = QByteArray::fromHex(text);
    return out.size() == bytes && out.toHex() == text.toLower();
}

bool ReadKey(const QString& keyPath, TStoredKey& key) {
    QByteArray text;
    if (!ReadWholeFile(keyPath, text, kMaxKeyFileSize)) return false;
    const QList<QByteArray> parts = text.trimmed().split('$');
    if (parts.size() == 4 && parts[0] == kScheme) {
        bool number = false;
        const qulonglong iterations = parts[1].toULongLong(&number);
        // The bounds cap what one check can cost and keep the value within uint32_t for the cast
        // below.
        if (!number || iterations < kServiceCodeMinIterations || iterations > kServiceCodeMaxIterations) return false;
        key.old = false;
        key.iterations = uint32_t(iterations);
        return Hex(parts[2], kSaltBytes, key.salt) && Hex(parts[3], kKeyBytes, key.key);
    }
    if (parts.size() == 3 && parts[0] == kOldScheme) {
        key.old = true;
        return Hex(parts[1], kSaltBytes, key.salt) && Hex(parts[2], kKeyBytes, key.key);
    }
    return false;
}

// Collects the differences of all bytes instead of leaving at the first one, so the time does not
// tell how many leading bytes match.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// QString::size counts UTF-16 units, so a character outside the basic plane counts as two.
bool TooLong(const QString& code) { return code.size() > kServiceCodeMaxLength; }

}  // namespace

QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, uint32_t iterations, int keyBytes) {
    constexpr int kHashBytes = 32;
    QByteArray out;
    if (iterations == 0 || keyBytes <= 0) return out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // Each block yields 32 bytes: a key of 32 needs block 1 alone, a key of 40 takes two blocks
    // and is cut from 64 bytes. The block number counts from 1 and is hashed highest byte first.
    for (uint32_t block = 1; out.size() < keyBytes; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        // The reset drops the message but keeps the key, so the password is set up once for all
        // rounds.
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (uint32_t i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int k = 0; k < kHashBytes; ++k) t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    out.truncate(keyBytes);
    return out;
}

QString ServiceKeyPath() { return ProgramFilePath(QStringLiteral("Service.key")); }

bool SetServiceCode(const QString& code, QString* error, const QString& keyPath) {
    if (code.isEmpty()) {
        if (error) *error = QStringLiteral("Код доступа не может быть пустым");
        return false;
    }
    if (TooLong(code)) {
        if (error) *error = QStringLiteral("Код доступа длиннее %1 знаков").arg(kServiceCodeMaxLength);
        return false;
    }
    std::array<quint32, kSaltBytes / 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    const QByteArray salt(reinterpret_cast<const char*>(random.data()), kSaltBytes);
    QByteArray bytes = CodeBytes(code);
    const QByteArray key = Pbkdf2Sha256(bytes, salt, kServiceCodeIterations, kKeyBytes);
    WipeBytes(bytes);
    // The rounds are stored beside the key, so a later change of kServiceCodeIterations leaves
    // existing files readable within the bounds of ReadKey. At 100000 rounds the line takes 119
    // bytes, well below kMaxKeyFileSize.
    const QByteArray line = QByteArray(kScheme) + '$' + QByteArray::number(kServiceCodeIterations) + '$' +
                            salt.toHex() + '$' + key.toHex() + '\n';
    // Readable by its owner only.
    return AtomicWriteFile(keyPath, line, error, false, 0600);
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
    if (TooLong(typed)) return false;
    TStoredKey key;
    if (!ReadKey(keyPath, key)) return false;
    QByteArray bytes = CodeBytes(typed);
    const bool right = ConstantTimeEqual(
        key.old ? OldDigest(key.salt, bytes) : Pbkdf2Sha256(bytes, key.salt, key.iterations, kKeyBytes), key.key);
    WipeBytes(bytes);
    // A wrong code has to leave here: the store below would make it the valid one.
    if (!key.old || !right) return right;
    // The right code against a file of the earlier form: store it the slow
    // way. Where the folder is read-only the old file stays and still works.
    SetServiceCode(typed, nullptr, keyPath);
    return true;
}

}  // namespace kelvora
