// Device settings files: the settings of a device saved by its panel to a
// user-chosen ".ini" file and loaded again. Windows-1251 text, every line
// ended by CRLF, no empty lines:
//
//   line 1      the device's settings title ("НАСТРОЙКИ ПРИБОРА ФЕРРАНТ")
//   line 2 ...  one line per row of the device's settings block that has a
//               value of its own, in row order, formatted "%-48s%s%10d%8s%s"
//               (a device whose settings lie in several blocks may have an
//               empty line before the first row of each further block):
//               key left-justified in 48 characters, "=", the value as a
//               signed decimal in 10 characters, "      //", description
//
// Row n of the layout is register n of the settings block: its key, its
// description and its register descriptor. u16 values are written 0..65535,
// s16 values signed, 32-bit values as their 32-bit value printed signed; the
// first register of a 32-bit pair has no line of its own.
//
// Reading: the title must match (blanks around it and letter case do not
// matter); then every line whose key (the text before the last "=" or "\")
// is one of the device's keys gives the value of its row (the text after
// the separator up to "/", ";" or the line end; empty means 0), a decimal
// integer stored through the row's descriptor (the bits its type holds);
// other lines are skipped, a key given twice takes its later value. Rows
// the file has no line for keep their values; how many there were is told
// after the load (kSettingsFileLacking), so a file cut short does not pass
// unnoticed; the message names them (a file cut inside the key of its
// last line lacks that row). A last line that the file's end cuts before its value is
// followed by a comment mark or a line end ("=     19" where 19500 was
// saved) is not taken: its row counts as missing, and the message names the
// line (kSettingsFileCutLine). A file that cannot be opened or read is told
// with its name and the system's reason. The
// file is parsed into a copy of the target image, which takes the values
// only when the whole file was read: a file that fails to load changes
// nothing. Lines of any length are read; a value cut off by the length the
// reader keeps counts as a bad value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "link/registermap.h"
#include "common/textfile.h"

namespace kelvora {

// Messages of the settings files (caption kSettingsFileCaption).
inline const QString kSettingsFileCaption = QStringLiteral("Сообщение");
inline const QString kSettingsNotDefined = QStringLiteral("Настройки не определены");
inline const QString kSettingsFileExists = QStringLiteral("Файл с указанным именем уже существует\r\nЖелаете переписать");
inline const QString kSettingsFileOpenError = QStringLiteral("Ошибка открытия файла");
inline const QString kSettingsFileNotDevice = QStringLiteral("Файл не содержит настроек прибора");
inline const QString kSettingsFileWriteError = QStringLiteral("Ошибка записи файла");
// A value that is not a decimal integer: the value text, the line number.
inline const QString kSettingsFileBadValue = QStringLiteral("«%1» не является целым числом (строка %2)");
inline const QString kSettingsFileBadValueCaption = QStringLiteral("Ошибка");
// A whole number that the setting's word cannot hold: the value text, the
// line number, the least and the greatest value of the word.
inline const QString kSettingsFileOutOfRange =
    QStringLiteral("«%1» вне диапазона значений настройки %3..%4 (строка %2)");
// A file that loaded but lacked settings: how many, of how many the device
// has, and their keys (SettingsFileLackingText).
inline const QString kSettingsFileLacking =
    QStringLiteral("Настроек, которых нет в файле: %1 из %2. Они оставлены прежними: %3.");
// The keys named when a few settings are missing; of more, the first
// kSettingsLackingShown and how many others.
constexpr int kSettingsLackingNamed = 12;
constexpr int kSettingsLackingShown = 10;
// The message of the missing settings: their count, of rows, and keys.
QString SettingsFileLackingText(const QStringList& keys, size_t rows);
// The file ends inside its last line (cut while copying, or by a full disk):
// the line number, its text, the setting's key. Its value is not taken.
inline const QString kSettingsFileCutLine =
    QStringLiteral("Файл обрывается в строке %1 «%2»: настройка %3 из неё не загружена.");
// The file could be opened but not read to its end.
inline const QString kSettingsFileReadError = QStringLiteral("Ошибка чтения файла");

// The filter of the file dialogs and the extension a saved file gets.
inline const QString kSettingsFileFilter = QStringLiteral("INI Files (*.ini *.INI)");
// The name with its extension replaced by ".ini" (added when it has none).
QString WithIniExtension(const QString& path);

// A yes/no question to the user (text, caption); true for Yes.
using TFileQuestion = std::function<bool(const QString& text, const QString& caption)>;

// The device's part of its settings file.
struct TDeviceSettingsLayout {
    QString title;
    QStringList keys;                             // one per row
    QStringList descriptions;                     // one per row
    std::span<const TRegisterDescriptor> rows;    // one per row
    // A 16-bit row's value outside its type's range (u16 0..65535, s16
    // -32768..32767) refuses the whole file (kSettingsFileOutOfRange,
    // BadValue) instead of storing its low 16 bits.
    bool refuseOutOfRange = false;
};

enum class TSettingsSave {
    Saved,
    NoImage,      // "Настройки не определены"
    Declined,     // the file exists and the user did not want it overwritten
    NotCreated,   // the file could not be created or opened: nothing written
    WriteFailed,  // "Ошибка записи файла": the old file stays as it was
};

enum class TSettingsLoad {
    Loaded,       // the image holds the file's values
    NotOpened,    // "Ошибка открытия файла"
    WrongTitle,   // "Файл не содержит настроек прибора"
    BadValue,     // a value that is not a decimal integer (or, with refuseOutOfRange,
                  // outside its word's range): the image is unchanged
    ReadFailed,   // the file could not be read to its end: the image is unchanged
};

class DeviceSettingsFile {
public:
    // blankBefore: rows that get an empty line before their own (or before
    // where their line would be), the starts of further blocks.
    explicit DeviceSettingsFile(TDeviceSettingsLayout layout, std::vector<size_t> blankBefore = {});

    const TDeviceSettingsLayout& Layout() const { return layout_; }
    // Rows the file has: the shortest of keys, descriptions and descriptors.
    size_t RowCount() const { return rowCount_; }

    // The value row n has in image (count words, indexed like the block);
    // false for a row without a line (first half of a pair, or a value the
    // image cannot give).
    bool RowValue(const uint16_t* image, size_t count, size_t row, int32_t& value) const;
    // One line: "%-48s%s%10d%8s%s" and CRLF, in Windows-1251.
    static QByteArray FormatLine(const QString& key, int32_t value, const QString& description);
    // The whole file of image.
    QByteArray Build(const uint16_t* image, size_t count) const;

    // Saves image (nullptr: the panel has none) to path. An existing file is
    // overwritten only after Yes to kSettingsFileExists; the new content
    // replaces the old file atomically.
    TSettingsSave Save(const QString& path, const uint16_t* image, size_t count, const TFileQuestion& question,
                       const TFileMessage& message) const;
    // Loads path into image (count words). See the file comment. lacking
    // (when given) gets, after a load, one flag per row: true for a row that
    // has a line in a saved file but none in this one (its value stayed).
    TSettingsLoad Load(const QString& path, uint16_t* image, size_t count, const TFileMessage& message,
                       std::vector<bool>* lacking = nullptr) const;

private:
    TDeviceSettingsLayout layout_;
    std::vector<size_t> blankBefore_;
    size_t rowCount_ = 0;
};

}  // namespace kelvora
