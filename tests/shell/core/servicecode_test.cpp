// The service access code: stored as a salted hash, checked without regard
// to letter case; without a stored code there is no service mode.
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

}  // namespace
}  // namespace kelvora
