// The service access code: stored as a salted hash, checked without regard
// to letter case; without a stored code there is no service mode.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/servicecode.h"

namespace kelvora {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TEST(ServiceCode, NoFileNoServiceMode) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    EXPECT_FALSE(ServiceCodeConfigured(key));
    EXPECT_FALSE(CheckServiceCode(QString(), key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("1234"), key));
}

TEST(ServiceCode, TheRightCodeInAnyCasePassesOthersFail) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    const QString code = QStringLiteral("Норвальт-Service7");
    QString error;
    ASSERT_TRUE(SetServiceCode(code, &error, key)) << error.toStdString();
    EXPECT_TRUE(ServiceCodeConfigured(key));

    for (const QString& typed : {code, code.toUpper(), code.toLower(), QStringLiteral("нОРВАЛЬТ-sERVICE7")}) {
        EXPECT_TRUE(CheckServiceCode(typed, key)) << typed.toStdString();
    }
    for (const QString& typed : {QString(), QStringLiteral("Норвальт-Service"), QStringLiteral("Норвальт-Service77"),
                                 QStringLiteral(" Норвальт-Service7"), QStringLiteral("Норвальт Service7")}) {
        EXPECT_FALSE(CheckServiceCode(typed, key)) << typed.toStdString();
    }
}

TEST(ServiceCode, TheFileHoldsNeitherTheCodeNorItsCases) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    const QString code = QStringLiteral("Секрет42");
    ASSERT_TRUE(SetServiceCode(code, nullptr, key));
    const QByteArray first = ReadAll(key);
    ASSERT_FALSE(first.isEmpty());
    for (const QString& form : {code, code.toLower(), code.toUpper(), code.toCaseFolded()}) {
        EXPECT_FALSE(first.contains(form.toUtf8()));
        EXPECT_FALSE(first.contains(form.toUtf8().toHex()));
        EXPECT_FALSE(first.toLower().contains(form.toLatin1().toLower()));
    }
    // A fresh salt each time: the same code gives another file.
    ASSERT_TRUE(SetServiceCode(code, nullptr, key));
    EXPECT_NE(ReadAll(key), first);
    EXPECT_TRUE(CheckServiceCode(QStringLiteral("секрет42"), key));
}

TEST(ServiceCode, EmptyCodeRefusedTamperedFileAndClearingMeanNoServiceMode) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    QString error;
    EXPECT_FALSE(SetServiceCode(QString(), &error, key));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(key));

    ASSERT_TRUE(SetServiceCode(QStringLiteral("abc"), nullptr, key));
    QByteArray text = ReadAll(key);
    text[text.size() - 2] = text[text.size() - 2] == 'a' ? 'b' : 'a';   // one digit of the digest
    {
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    EXPECT_TRUE(ServiceCodeConfigured(key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("abc"), key));
    {
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("abc\n");   // a code in clear is not accepted as a stored code
    }
    EXPECT_FALSE(ServiceCodeConfigured(key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("abc"), key));

    ASSERT_TRUE(SetServiceCode(QStringLiteral("abc"), nullptr, key));
    EXPECT_TRUE(ClearServiceCode(key));
    EXPECT_FALSE(ServiceCodeConfigured(key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("abc"), key));
    EXPECT_TRUE(ClearServiceCode(key));
}

void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// RFC 7914, section 11: PBKDF2-HMAC-SHA256 test vectors.
TEST(ServiceCode, Pbkdf2GivesTheStandardsVectors) {
    EXPECT_EQ(Pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(Pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex(),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

// The file names the derivation and its rounds, holds a slow key, and only
// its owner may read it.
TEST(ServiceCode, TheFileHoldsASlowKeyReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    const mode_t old = ::umask(0);   // even with a permissive umask
    const bool stored = SetServiceCode(QStringLiteral("Ключ-1"), nullptr, key);
    ::umask(old);
    ASSERT_TRUE(stored);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QList<QByteArray> parts = ReadAll(key).trimmed().split('$');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "100000");
    EXPECT_GE(kServiceCodeIterations, 100000u);
    EXPECT_EQ(parts[2].size(), 32);
    EXPECT_EQ(parts[3], Pbkdf2Sha256(QStringLiteral("ключ-1").toUtf8(), QByteArray::fromHex(parts[2]), 100000, 32).toHex());
}

// A file of the earlier form (one salted SHA-256) still lets the right code
// in, and is then replaced by the slow form; a wrong code leaves it.
TEST(ServiceCode, AnEarlierFileStillVerifiesAndIsReplaced) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(QByteArray("abc"));
    const QByteArray earlier = "sha256$" + salt.toHex() + "$" + hash.result().toHex() + "\n";
    WriteRaw(key, earlier);
    EXPECT_TRUE(ServiceCodeConfigured(key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("abd"), key));
    EXPECT_EQ(ReadAll(key), earlier);
    EXPECT_TRUE(CheckServiceCode(QStringLiteral("ABC"), key));
    EXPECT_TRUE(ReadAll(key).startsWith("pbkdf2-sha256$"));
    EXPECT_TRUE(CheckServiceCode(QStringLiteral("abc"), key));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("abd"), key));
}

// Codes longer than the entry takes can never be typed: refused when set,
// never equal when checked. Rounds outside the bounds are not a stored code.
TEST(ServiceCode, LongCodesAndOddRoundsAreRefused) {
    QTemporaryDir dir;
    const QString key = dir.filePath("Service.key");
    const QString longest(kServiceCodeMaxLength, QLatin1Char('7'));
    EXPECT_EQ(kServiceCodeMaxLength, 32);
    ASSERT_TRUE(SetServiceCode(longest, nullptr, key));
    EXPECT_TRUE(CheckServiceCode(longest, key));
    QString error;
    EXPECT_FALSE(SetServiceCode(longest + QLatin1Char('7'), &error, key));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(CheckServiceCode(longest, key)) << "the stored code stays";
    EXPECT_FALSE(CheckServiceCode(longest + QLatin1Char('7'), key));

    const QByteArray salt(16, 's');
    for (const char* rounds : {"999", "10000001", "-5", "1e5", ""}) {
        WriteRaw(key, "pbkdf2-sha256$" + QByteArray(rounds) + "$" + salt.toHex() + "$" +
                          Pbkdf2Sha256("1", salt, 1000, 32).toHex() + "\n");
        EXPECT_FALSE(ServiceCodeConfigured(key)) << rounds;
        EXPECT_FALSE(CheckServiceCode(QStringLiteral("1"), key)) << rounds;
    }
    WriteRaw(key, "pbkdf2-sha256$1000$" + salt.toHex() + "$" + Pbkdf2Sha256("1", salt, 1000, 32).toHex() + "\n");
    EXPECT_TRUE(CheckServiceCode(QStringLiteral("1"), key));
}

// Service.key is read only when it is a regular file of a sensible size: a
// FIFO or a link to a device never holds up the check.
TEST(ServiceCode, AKeyThatIsNoRegularFileIsNoCode) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.key");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ServiceCodeConfigured(fifo));
    EXPECT_FALSE(CheckServiceCode(QStringLiteral("1"), fifo));
    const QString zero = dir.filePath("zero.key");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    EXPECT_FALSE(ServiceCodeConfigured(zero));
    const QString big = dir.filePath("big.key");
    WriteRaw(big, QByteArray(2 * 1024 * 1024, 'a'));
    EXPECT_FALSE(ServiceCodeConfigured(big));
}

}  // namespace
}  // namespace kelvora
