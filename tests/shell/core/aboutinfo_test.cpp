// Texts of the about windows and the maker's contact data.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/aboutinfo.h"

namespace kelvora {
namespace {

TEST(AboutInfo, MemoHoldsTheVersionBlockOrSaysItIsMissing) {
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(ProgramVersion()).hasMatch())
        << ProgramVersion().toStdString();
    const auto read = ReadVersionInfo();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fileVersion, ProgramVersion());
    EXPECT_FALSE(read->productVersion.isEmpty());

    // The two versions differ so that swapped lines would show.
    const TVersionInfo v{"Норвальт", "1.2.3", "1.2"};
    EXPECT_EQ(AboutMemoText(v, "Текст\nвторая строка"),
              "CompanyName\tНорвальт\n\nFileVersion\t1.2.3\n\nProductVersion\t1.2\n\n"
              "Comments\nТекст\nвторая строка");
    // Without a version block the comment text is left out too.
    EXPECT_EQ(AboutMemoText(std::nullopt, "Текст"), "Version info not available");
}

TEST(AboutInfo, ContactsFromTheInstallationFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Maker.ini");
    TMakerContacts c;
    // Set beforehand to show that a failed load leaves the record as it was.
    c.web = "keep";
    EXPECT_FALSE(LoadMakerContacts(path, c));   // no file: nothing taken
    EXPECT_EQ(c.web, "keep");

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Holds an Email in a foreign section that must not be taken, quotes and a comma inside a
    // value, spaces around an equals sign, a lower-case key and an unknown one.
    f.write("; contacts\r\n[Other]\r\nEmail=wrong@example.com\r\n"
            "[Maker]\r\nCompany=ООО \"Норвальт\", Москва\r\nFreeCall = 8-800-000-00-00\r\n"
            "Web=www.example.com\r\nemail=sales@example.com\r\nUnknown=x\r\n");
    // Closing writes out what QFile still buffers before the loader reads the file.
    f.close();
    ASSERT_TRUE(LoadMakerContacts(path, c));
    EXPECT_EQ(c.company.toStdString(), "ООО \"Норвальт\", Москва");
    EXPECT_EQ(c.salesEmail.toStdString(), "sales@example.com");
    EXPECT_TRUE(c.headOffice.isEmpty());

    const QStringList lines = AboutText(c).split('\n');
    // The absent head office adds no line. A wrong count must stop the test here, as lines up to
    // index 5 are read below.
    ASSERT_EQ(lines.size(), 6);   // two sentences, an empty line, three contact lines
    EXPECT_TRUE(lines[0].contains("ООО \"Норвальт\", Москва"));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].endsWith("8-800-000-00-00"));
    EXPECT_TRUE(lines[5].endsWith("sales@example.com"));
}

TEST(AboutInfo, MailtoLinkCarriesSubjectAndEmptyBody) {
    // The empty body stays in the link as a bare "body=".
    EXPECT_EQ(MailtoUrl("sales@example.com", "From Kelvora").toString(QUrl::FullyEncoded).toStdString(),
              "mailto:sales@example.com?subject=From%20Kelvora&body=");
    EXPECT_EQ(WebPageUrl("www.example.com").toString(), "http://www.example.com");
}

}  // namespace
}  // namespace kelvora
