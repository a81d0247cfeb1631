// Windows-1251 text: device settings files and CSV logs are written in this
// code page with CRLF line ends, so they travel to and from Windows
// installations. Conversion goes through iconv.
//
// Unmappable input never passes silently:
// - encoding: a character that Windows-1251 lacks (e.g. an emoji, a Chinese
//   letter) becomes '?' and is counted; the strict form refuses the text
//   with a message naming the character;
// - decoding: the one byte Windows-1251 leaves unassigned (0x98) becomes '?'
//   and is counted.
// Invalid UTF-8 in the std::string forms is treated as unmappable too.
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kelvora {

// QString to Windows-1251; unmappable (when given) receives the count of
// characters written as '?'.
QByteArray EncodeCp1251(QStringView text, int* unmappable = nullptr);
// Strict: false when any character is unmappable; error then says which
// character, at which position ("Символ «…» (U+…) в позиции N нельзя
// записать в кодировке Windows-1251"), and out is left unchanged.
bool EncodeCp1251Strict(QStringView text, QByteArray& out, QString* error = nullptr);
// Windows-1251 to QString; unmappable receives the count of '?' put in.
QString DecodeCp1251(QByteArrayView bytes, int* unmappable = nullptr);

// The same between UTF-8 and Windows-1251 byte strings.
std::string Utf8ToCp1251(std::string_view utf8, int* unmappable = nullptr);
std::string Cp1251ToUtf8(std::string_view cp1251, int* unmappable = nullptr);

}  // namespace kelvora
