/*
 * Collects the version block and the maker's contact data and turns them into texts and links,
 * keeping no state between calls. LoadMakerContacts fills the record that AboutText lists, and
 * that text becomes the last part of AboutMemoText, below the block from ReadVersionInfo. Missing
 * data travels as an empty string: an empty build version means no version block, and an empty
 * contact field means no line. Both link builders return a QUrl and open nothing themselves.
 */
#include "shell/aboutinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QUrlQuery>

#include "platform/atomicfile.h"

namespace kelvora {

namespace {
// Maker.ini is a handful of lines.
constexpr int64_t kMaxMakerFileSize = 64 * 1024;
}  // namespace

QString ProgramVersion() {
#ifdef KELVORA_VERSION
    return QStringLiteral(KELVORA_VERSION);
#else
    return QString();
#endif
}

std::optional<TVersionInfo> ReadVersionInfo() {
    const QString build = ProgramVersion();
    if (build.isEmpty()) return std::nullopt;
    TVersionInfo v;
    // Organisation name and application version are settings of the application object, so they
    // have to be set before this call; an unset organisation name leaves the field empty.
    v.companyName = QCoreApplication::organizationName();
    v.fileVersion = build;
    v.productVersion = QCoreApplication::applicationVersion();
    if (v.productVersion.isEmpty()) v.productVersion = build;
    return v;
}

bool LoadMakerContacts(const QString& path, TMakerContacts& contacts) {
    QByteArray text;
    // A file over the limit fails here like an unreadable one, before contacts is touched.
    if (!ReadWholeFile(path, text, kMaxMakerFileSize)) return false;
    // Plain "Key=Value" lines: the values are taken as they stand (commas
    // and quotes in company names and phone lists are kept).
    QHash<QString, QString> values;
    // Keys above the first section header belong to no section and are skipped.
    bool inMaker = false;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        // Trimming also drops the carriage return of CRLF files, which would otherwise hide the
        // closing bracket of a header and stick to the values.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The inner trim lets "[ maker ]" match too. Any other header turns reading off until
            // the next [Maker].
            inMaker = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("Maker"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" gives -1 and one with an empty key gives 0; both are skipped.
        if (!inMaker || eq <= 0) continue;
        // Only the first "=" splits, so "Sales=a=b" stores "a=b" under "sales". A repeated key
        // replaces the earlier value.
        values.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    // Filled from scratch and assigned whole, so no field of an earlier load survives. A file
    // without [Maker] still returns true, with every field empty.
    TMakerContacts c;
    c.company = values.value(QStringLiteral("company"));
    c.freeCall = values.value(QStringLiteral("freecall"));
    c.headOffice = values.value(QStringLiteral("headoffice"));
    c.sales = values.value(QStringLiteral("sales"));
    c.service = values.value(QStringLiteral("service"));
    c.messenger = values.value(QStringLiteral("messenger"));
    c.web = values.value(QStringLiteral("web"));
    c.salesEmail = values.value(QStringLiteral("email"));
    contacts = c;
    return true;
}

QString NoContactHint() {
    return QStringLiteral("Контактные данные производителя не настроены (файл Maker.ini в папке программы)");
}

QString AboutText(const TMakerContacts& c) {
    QStringList lines;
    lines << (c.company.isEmpty()
                  ? QStringLiteral("Программа предназначена для работы с устройствами нашего производства.")
                  : QStringLiteral("Программа предназначена для работы с устройствами производства %1.")
                        .arg(c.company));
    lines << QStringLiteral("С любыми вопросами обращайтесь к нам.");
    lines << QString();
    const auto add = [&lines](const char* label, const QString& value) {
        // The label comes as UTF-8 bytes and has to be decoded before it is joined to the value.
        if (!value.isEmpty()) lines << QString::fromUtf8(label) + value;
    };
    add("Бесплатный звонок: ", c.freeCall);
    add("Головной офис: ", c.headOffice);
    add("Отдел продаж: ", c.sales);
    add("Сервисный центр: ", c.service);
    add("Мессенджер: ", c.messenger);
    add("Сайт: ", c.web);
    add("E-mail: ", c.salesEmail);
    return lines.join(QLatin1Char('\n'));
}

QString AboutMemoText(const std::optional<TVersionInfo>& version, const QString& aboutText) {
    if (!version) return QStringLiteral("Version info not available");
    QStringList lines;
    // Each empty string becomes a blank line between the entries once the list is joined.
    lines << QStringLiteral("CompanyName\t") + version->companyName << QString()
          << QStringLiteral("FileVersion\t") + version->fileVersion << QString()
          << QStringLiteral("ProductVersion\t") + version->productVersion << QString()
          << QStringLiteral("Comments") << aboutText;
    return lines.join(QLatin1Char('\n'));
}

QString VersionHistoryText() {
    return QStringLiteral(
        "Версия 0.1.0\n"
        "Первая версия для Linux: порты RS-485 системы и адаптеров USB, опрос устройств "
        "по Modbus RTU, поиск устройств на линии, монитор обмена.");
}

QUrl MailtoUrl(const QString& address, const QString& subject) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // A mailto link has no host, so the address goes into the path: "mailto:", the address, then
    // "?subject=...&body=".
    url.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    // An empty but present body: "body=", as mail programs expect.
    query.addQueryItem(QStringLiteral("body"), QStringLiteral(""));
    url.setQuery(query);
    return url;
}

QUrl WebPageUrl(const QString& web) {
    // The address comes from a file: only a web page or a mail address is
    // opened, never a local file, a share or a program's own scheme.
    const QUrl url = QUrl::fromUserInput(web.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return QUrl();
    return url;
}

}  // namespace kelvora
