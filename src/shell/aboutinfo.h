// What the about windows show: the program's version block, the maker's
// contact data and the texts built from them. No widgets.
#pragma once

#include <optional>

#include <QString>
#include <QUrl>

namespace kelvora {

// The program version given by the build (the CMake project version).
QString ProgramVersion();

struct TVersionInfo {
    QString companyName;
    QString fileVersion;
    QString productVersion;
};

// The version block of the running program: the company is the
// application's organisation name, the file version the build's version, the
// product version the application's version (the build's when the
// application sets none). Nothing when the build gave no version.
std::optional<TVersionInfo> ReadVersionInfo();

// The maker's contact data, supplied with the installation (Maker.ini in the
// program folder). Empty fields are left out of the texts.
struct TMakerContacts {
    QString company;
    QString freeCall;      // free-call number
    QString headOffice;    // head office
    QString sales;         // sales department
    QString service;       // service centre
    QString messenger;     // instant-messenger number
    QString web;           // web address
    QString salesEmail;    // sales e-mail address
};

// Reads section [Maker] of an INI-style file in UTF-8 with the keys Company,
// FreeCall, HeadOffice, Sales, Service, Messenger, Web and Email (any letter
// case; a missing key leaves its field empty). False, with contacts
// untouched, when the file cannot be read (not a regular file, or beyond
// 64 KiB).
bool LoadMakerContacts(const QString& path, TMakerContacts& contacts);

// Hint of a contact button while the installation has no such contact.
QString NoContactHint();
// The about text: what the program is for, an invitation to ask the maker,
// an empty line and the contact lines.
QString AboutText(const TMakerContacts& contacts);

// Text of the about memo: the version block lines and "Comments" followed by
// the about text, or "Version info not available" without a version block.
QString AboutMemoText(const std::optional<TVersionInfo>& version, const QString& aboutText);

// The program's version history, one paragraph per version.
QString VersionHistoryText();

// mailto link to address with the subject and an empty body.
QUrl MailtoUrl(const QString& address, const QString& subject);

// The maker's web page as a link (a bare host name gets http). Only http,
// https and mailto addresses are taken; any other gives an empty link.
QUrl WebPageUrl(const QString& web);

}  // namespace kelvora
