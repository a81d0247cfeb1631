#include "common/devicesettingsfile.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>
#include <QHash>

#include "link/registercodec.h"
#include "platform/cp1251.h"
#include "common/settingsfileio.h"

namespace kelvora {

namespace {

// A decimal integer of the signed 32-bit range: an optional sign and digits,
// nothing else.
bool ParseDecimal(const QByteArray& text, int32_t& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

// The values a 16-bit row's word holds; false for the other types.
bool SixteenBitRange(const TRegisterDescriptor& descriptor, int32_t& least, int32_t& greatest) {
    switch (descriptor.valueType) {
    case kTypeU16: least = 0; greatest = 0xFFFF; return true;
    case kTypeS16: least = INT16_MIN; greatest = INT16_MAX; return true;
    default: return false;
    }
}

// A line that the file's end cuts before its value has ended: no line end
// was read, and no comment mark follows the separator among its bytes.
bool CutInsideValue(const TFileLine& line, bool lastLine) {
    if (!lastLine || line.bytes.isEmpty() || line.length > uint32_t(line.bytes.size())) return false;
    const char last = line.bytes.back();
    if (last == '\r' || last == '\n') return false;
    return line.commentPos <= line.keyPos;
}

// Closes the shared file on every path out of a load or save; Close closes
// it at once (before a message is shown) and tells whether it was committed.
struct TSharedFileCloser {
    bool armed = true;
    bool Close() {
        armed = false;
        return SettingsFileClose();
    }
    ~TSharedFileCloser() {
        if (armed) SettingsFileClose();
    }
};

}  // namespace

QString SettingsFileLackingText(const QStringList& keys, size_t rows) {
    QString named;
    if (keys.size() <= kSettingsLackingNamed) {
        named = keys.join(QStringLiteral(", "));
    } else {
        named = keys.first(kSettingsLackingShown).join(QStringLiteral(", ")) + QStringLiteral(" и ещё ") +
                QString::number(keys.size() - kSettingsLackingShown);
    }
    // One pass over the pattern: a "%" in a key stays text.
    return kSettingsFileLacking.arg(QString::number(keys.size()), QString::number(rows), named);
}

QString WithIniExtension(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const qsizetype cut = path.size() - name.size();
    return path.left(cut) + stem + QStringLiteral(".ini");
}

DeviceSettingsFile::DeviceSettingsFile(TDeviceSettingsLayout layout, std::vector<size_t> blankBefore)
    : layout_(std::move(layout)), blankBefore_(std::move(blankBefore)) {
    rowCount_ = std::min({size_t(layout_.keys.size()), size_t(layout_.descriptions.size()), layout_.rows.size()});
}

bool DeviceSettingsFile::RowValue(const uint16_t* image, size_t count, size_t row, int32_t& value) const {
    if (image == nullptr || row >= rowCount_) return false;
    const TRegisterDescriptor& descriptor = layout_.rows[row];
    uint64_t raw = 0;
    switch (descriptor.valueType) {
    case kTypeU16:
        if (!GetRegisterValue(image, count, row, descriptor, raw)) return false;
        value = int32_t(raw & 0xFFFFu);
        return true;
    case kTypeS16:
        if (!GetRegisterValue(image, count, row, descriptor, raw)) return false;
        value = int16_t(uint16_t(raw & 0xFFFFu));
        return true;
    case kTypeU32:
    case kTypeS32:
    case kType32:
        if (!GetRegisterValue(image, count, row, descriptor, raw)) return false;
        value = int32_t(uint32_t(raw & 0xFFFFFFFFu));
        return true;
    default:
        // The first half of a pair, and values wider than the line's field.
        return false;
    }
}

QByteArray DeviceSettingsFile::FormatLine(const QString& key, int32_t value, const QString& description) {
    QByteArray line = EncodeCp1251(key);
    if (line.size() < 48) line.append(48 - line.size(), ' ');
    line += "=";
    line += QByteArray::number(value).rightJustified(10, ' ');
    line += "      //";
    line += EncodeCp1251(description);
    line += CrLf.data();
    return line;
}

QByteArray DeviceSettingsFile::Build(const uint16_t* image, size_t count) const {
    QByteArray file = EncodeCp1251(layout_.title);
    file += CrLf.data();
    for (size_t row = 0; row < rowCount_; ++row) {
        if (std::find(blankBefore_.begin(), blankBefore_.end(), row) != blankBefore_.end())
            file += CrLf.data();
        int32_t value = 0;
        if (RowValue(image, count, row, value)) {
            file += FormatLine(layout_.keys[qsizetype(row)], value, layout_.descriptions[qsizetype(row)]);
        }
    }
    return file;
}

TSettingsSave DeviceSettingsFile::Save(const QString& path, const uint16_t* image, size_t count,
                                       const TFileQuestion& question, const TFileMessage& message) const {
    if (image == nullptr) {
        TellUser(message, kSettingsNotDefined, kSettingsFileCaption);
        return TSettingsSave::NoImage;
    }
    TSharedFileCloser closer;
    int code = 0;
    bool opened = SettingsFileCreateNew(path, code);
    if (!opened && code == 1) {
        if (!question || !question(kSettingsFileExists, kSettingsFileCaption)) return TSettingsSave::Declined;
        opened = SettingsFileOpen(path, code);
    }
    if (!opened || code != 0) {
        TellUser(message, kSettingsFileWriteError + QStringLiteral("\r\n") + FileFailureLine(path, SettingsFileError()),
                 kSettingsFileCaption);
        return TSettingsSave::NotCreated;
    }

    // The write ends the file, so an older, longer file leaves nothing behind.
    TFileCursor cursor;
    ClearFileCursor(cursor);
    const bool written = SettingsFileWrite(Build(image, count), cursor, true);
    const bool committed = closer.Close();
    if (!written || !committed) {
        TellUser(message, kSettingsFileWriteError + QStringLiteral("\r\n") + FileFailureLine(path, SettingsFileError()),
                 kSettingsFileCaption);
        return TSettingsSave::WriteFailed;
    }
    return TSettingsSave::Saved;
}

TSettingsLoad DeviceSettingsFile::Load(const QString& path, uint16_t* image, size_t count,
                                       const TFileMessage& message, std::vector<bool>* lackingRows) const {
    if (image == nullptr) count = 0;
    TSharedFileCloser closer;
    int code = 0;
    if (!SettingsFileOpen(path, code) || code != 0) {
        TellUser(message, kSettingsFileOpenError + QStringLiteral("\r\n") + FileFailureLine(path, SettingsFileError()),
                 kSettingsFileCaption);
        return TSettingsLoad::NotOpened;
    }
    const uint32_t size = SettingsFileSize();
    TFileCursor cursor;
    ClearFileCursor(cursor);
    TFileLine line;
    auto readFailed = [&] {
        const QString reason = SettingsFileError();
        closer.Close();
        TellUser(message, kSettingsFileReadError + QStringLiteral("\r\n") + FileFailureLine(path, reason),
                 kSettingsFileCaption);
        return TSettingsLoad::ReadFailed;
    };
    if (!SettingsFileReadLine(line, cursor)) return readFailed();
    if (DecodeCp1251(LineText(line)).trimmed().compare(layout_.title.trimmed(), Qt::CaseInsensitive) != 0) {
        closer.Close();
        TellUser(message, kSettingsFileNotDevice, kSettingsFileCaption);
        return TSettingsLoad::WrongTitle;
    }

    // Keys without regard to letter case. A key that several rows share
    // (a reserved register in two blocks) gives its n-th line to its n-th
    // row, so a file of the device's own reads back as it was written; a
    // key of one row takes its later line.
    QHash<QString, std::vector<size_t>> rowsOfKey;
    for (size_t row = 0; row < rowCount_; ++row)
        rowsOfKey[layout_.keys[qsizetype(row)].trimmed().toCaseFolded()].push_back(row);
    QHash<QString, size_t> linesOfKey;

    std::vector<uint16_t> scratch(count);
    std::copy(image, image + count, scratch.begin());
    // The rows a saved file has a line for, and those this file gave.
    std::vector<bool> expected(rowCount_, false);
    std::vector<bool> given(rowCount_, false);
    for (size_t row = 0; row < rowCount_; ++row) {
        int32_t unused = 0;
        expected[row] = RowValue(scratch.data(), scratch.size(), row, unused);
    }
    // Line numbers as an editor shows them: the reader takes a run of empty
    // lines as part of the line end before them.
    int lineNumber = 1;
    int nextLineNumber = 1 + int(std::max<uint32_t>(line.lineBreaks, 1));
    QString cutLine;   // the message about a last line cut inside its value
    while (cursor.nextReadOffset < size) {
        cursor.readStart = cursor.nextReadOffset;
        if (!SettingsFileReadLine(line, cursor)) return readFailed();
        if (line.length == 0 || cursor.nextReadOffset <= cursor.readStart) break;
        lineNumber = nextLineNumber;
        nextLineNumber += int(std::max<uint32_t>(line.lineBreaks, 1));
        if (line.keyPos < 0) continue;
        const QString key = DecodeCp1251(LineKey(line)).toCaseFolded();
        const auto found = rowsOfKey.constFind(key);
        if (found == rowsOfKey.constEnd()) continue;
        size_t& seen = linesOfKey[key];
        const size_t row = found.value()[std::min(seen, found.value().size() - 1)];
        ++seen;
        const QByteArray text = LineValue(line);
        // The file ends in this line before anything follows the value: the
        // value may have lost digits. Its row counts as missing.
        if (CutInsideValue(line, cursor.nextReadOffset >= size)) {
            cutLine = kSettingsFileCutLine.arg(QString::number(lineNumber), DecodeCp1251(LineText(line)),
                                               layout_.keys[qsizetype(row)]);
            continue;
        }
        // A value that runs past the bytes the reader keeps is not whole.
        const bool cut = line.length > uint32_t(line.bytes.size()) && line.commentPos <= line.keyPos;
        int32_t value = 0;
        if (cut || (!text.isEmpty() && !ParseDecimal(text, value))) {
            closer.Close();
            QString shown = DecodeCp1251(text);
            if (cut) shown += QStringLiteral("…");
            // One pass over the pattern: a "%1" in the file's text stays text.
            TellUser(message, kSettingsFileBadValue.arg(shown, QString::number(lineNumber)),
                     kSettingsFileBadValueCaption);
            return TSettingsLoad::BadValue;
        }
        if (layout_.refuseOutOfRange) {
            int32_t least = 0;
            int32_t greatest = 0;
            if (SixteenBitRange(layout_.rows[row], least, greatest) && (value < least || value > greatest)) {
                closer.Close();
                TellUser(message,
                         kSettingsFileOutOfRange.arg(DecodeCp1251(text), QString::number(lineNumber),
                                                     QString::number(least), QString::number(greatest)),
                         kSettingsFileBadValueCaption);
                return TSettingsLoad::BadValue;
            }
        }
        SetRegisterValue(uint64_t(uint32_t(value)), layout_.rows[row], scratch.data(), scratch.size(), row);
        given[row] = true;
    }
    closer.Close();
    std::copy(scratch.begin(), scratch.end(), image);
    size_t rows = 0;
    QStringList lacking;
    if (lackingRows) lackingRows->assign(rowCount_, false);
    for (size_t row = 0; row < rowCount_; ++row) {
        if (!expected[row]) continue;
        ++rows;
        if (given[row]) continue;
        lacking << layout_.keys[qsizetype(row)].trimmed();
        if (lackingRows) (*lackingRows)[row] = true;
    }
    QString told;
    if (!lacking.isEmpty()) told = SettingsFileLackingText(lacking, rows);
    if (!cutLine.isEmpty()) told += (told.isEmpty() ? QString() : QStringLiteral("\r\n")) + cutLine;
    if (!told.isEmpty()) TellUser(message, told, kSettingsFileCaption);
    return TSettingsLoad::Loaded;
}

}  // namespace kelvora
