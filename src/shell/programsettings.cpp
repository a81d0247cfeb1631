#include "shell/programsettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "link/devicevocabulary.h"
#include "platform/atomicfile.h"
#include "platform/programfolder.h"

namespace kelvora {

namespace {

constexpr int kKeyWidth = 40;
constexpr int kRuleText = 12;

// Upper bounds of the port times read from the file (microseconds).
constexpr int32_t kMaxPortTimeUs = 10'000'000;

QByteArray Bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

QByteArray Line(std::string_view text) { return Bytes(text) + Bytes(CrLf); }

// "%-40s%s%u"
QByteArray NumberLine(std::string_view key, uint32_t value) {
    return Bytes(key).leftJustified(kKeyWidth, ' ') + Bytes(KeySeparator) + QByteArray::number(value) +
           Bytes(CrLf);
}

// "%-40s%s%s"
QByteArray TextLine(std::string_view key, std::string_view value) {
    return Bytes(key).leftJustified(kKeyWidth, ' ') + Bytes(KeySeparator) + Bytes(value) + Bytes(CrLf);
}

// A code outside 0..2 is written as code 0, so the file stays readable.
std::string_view CodeText(int first, int code) {
    return SettingsValueTexts[size_t(first + (code >= 0 && code <= 2 ? code : 0))];
}

QByteArray DeviceId(int slot) { return QByteArray(DeviceRows()[size_t(slot)].profile.identifier); }

std::string_view SectionName(int slot) { return DeviceRows()[size_t(slot)].profile.section; }

// --- reading -----------------------------------------------------------------

enum class TLoadMessage { None, WrongProgram, NoSettings };

// What was wrong at a place of the file: the offset of its line, or
// kAtEnd for what the file lacks.
struct TLoadProblem {
    static constexpr uint32_t kAtEnd = UINT32_MAX;
    uint32_t offset = kAtEnd;
    QString text;
};

// Texts of the file in a message: its own bytes (ASCII) as they are.
QString FileText(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
QString FileText(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
QString Quoted(const QString& text) { return QStringLiteral("«") + text + QStringLiteral("»"); }

class TReader {
public:
    explicit TReader(TTextFile& file) : file_(file), size_(file.Size()) {}

    // The reason the file is not used (the first one, where reading stopped).
    TLoadProblem fatal;
    // Values replaced by their defaults.
    std::vector<TLoadProblem> replaced;

    int Fail(int result, const QString& text, bool atEnd = false) {
        if (fatal.text.isEmpty()) fatal = {atEnd ? TLoadProblem::kAtEnd : cursor_.readStart, text};
        return result;
    }
    // The line just read is not the key that belongs there, or it is the
    // file's last line, cut before its value has ended.
    int MissingKey(std::string_view key) {
        if (line_.length == 0)
            return Fail(kSettingsWrongContent,
                        QStringLiteral("файл кончается там, где ожидался ключ ") + Quoted(FileText(key)), true);
        const QString text = Quoted(FileText(Text()).simplified());
        if (LineCut() && TextEquals(LineKey(line_), Bytes(key)))
            return Fail(kSettingsWrongContent, QStringLiteral("файл обрывается в строке ") + text +
                                                   QStringLiteral(": значение ключа ") + Quoted(FileText(key)) +
                                                   QStringLiteral(" может быть неполным"));
        if (LineCut())
            return Fail(kSettingsWrongContent, QStringLiteral("файл обрывается в строке ") + text +
                                                   QStringLiteral(", где ожидался ключ ") + Quoted(FileText(key)));
        return Fail(kSettingsWrongContent,
                    QStringLiteral("ожидался ключ ") + Quoted(FileText(key)) + QStringLiteral(", найдена строка ") + text);
    }
    // The value of the line just read was replaced by taken.
    void Replaced(const QString& allowed, const QString& taken) {
        const QString value = FileText(Value()) + (ValueBeyondKept() ? QStringLiteral("…") : QString());
        replaced.push_back({cursor_.readStart, QStringLiteral("значение ") + Quoted(value) +
                                                   QStringLiteral(" ключа ") + Quoted(FileText(LineKey(line_))) +
                                                   QStringLiteral(" не подходит (допустимо: ") + allowed +
                                                   QStringLiteral("), взято ") + taken});
    }
    // The value goes on past the bytes kept of a long line.
    bool ValueBeyondKept() const {
        return line_.length > uint32_t(line_.bytes.size()) && line_.commentPos <= line_.keyPos;
    }
    // The value as a number: false when it is empty, malformed, outside the
    // signed 32-bit range, or runs past the bytes the reader keeps of a long
    // line (then it is not whole).
    bool Integer(int32_t& value) const {
        if (ValueBeyondKept()) return false;
        // No default can tell a malformed text from a number: two can.
        const QByteArray text = Value();
        value = ParseIntDef(text, 0);
        return value != 0 || ParseIntDef(text, 1) == 0;
    }
    // The value as a number within low..high; else def, noted.
    int32_t Number(int32_t low, int32_t high, int32_t def) {
        int32_t value = 0;
        if (Integer(value) && value >= low && value <= high) return value;
        Replaced(QString::number(low) + QStringLiteral("..") + QString::number(high), QString::number(def));
        return def;
    }
    // Any number; else def, noted.
    int32_t AnyNumber(int32_t def) {
        int32_t value = 0;
        if (Integer(value)) return value;
        Replaced(QStringLiteral("целое число"), QString::number(def));
        return def;
    }

    bool AtEnd() const { return pos_ >= size_; }
    // Reads the next line; false when nothing more can be read.
    bool Next() {
        cursor_.readStart = pos_;
        file_.ReadLine(line_, cursor_);
        if (line_.length == 0) return false;
        pos_ = cursor_.nextReadOffset;
        return true;
    }
    // Reads lines until one equals text; false at the end of the file.
    bool Find(std::string_view text) {
        while (!AtEnd()) {
            if (!Next()) return false;
            if (TextEquals(Text(), Bytes(text))) return true;
        }
        return false;
    }
    // Reads the next line and checks its key. The file's last line, when the
    // file ends inside its value (no line end, no comment after the value),
    // counts as missing: its value may have lost digits.
    bool Keyed(std::string_view key) {
        Next();
        return TextEquals(LineKey(line_), Bytes(key)) && !LineCut();
    }
    // The line just read ends the file without a line end, and nothing after
    // its value shows that the value is whole.
    bool LineCut() {
        if (line_.length == 0 || pos_ < size_ || line_.commentPos > line_.keyPos) return false;
        char last = 0;
        return file_.ReadByte(pos_ - 1, last) && last != '\r' && last != '\n';
    }
    QByteArray Text() const { return LineText(line_); }
    QByteArray Value() const { return LineValue(line_); }
    const TFileLine& line() const { return line_; }

private:
    TTextFile& file_;
    const uint32_t size_;
    uint32_t pos_ = 0;
    TFileCursor cursor_;
    TFileLine line_;
};

// Index of the reader's value among texts[first .. first + 2]; else 0, and
// the value is noted as replaced.
uint16_t CodeOf(TReader& r, int first) {
    for (int code = 0; code < 3; ++code) {
        if (TextEquals(r.Value(), Bytes(SettingsValueTexts[size_t(first + code)]))) return uint16_t(code);
    }
    QStringList allowed;
    for (int code = 0; code < 3; ++code) allowed << FileText(SettingsValueTexts[size_t(first + code)]);
    r.Replaced(allowed.join(QStringLiteral(", ")), FileText(SettingsValueTexts[size_t(first)]));
    return 0;
}

int MissingSection(TReader& r, std::string_view section) {
    return r.Fail(kSettingsEndOfFile, QStringLiteral("в файле нет раздела ") + Quoted(FileText(section)), true);
}

int ReadPortSection(TReader& r, TPortSettings& port) {
    if (!r.Keyed("Name")) return r.MissingKey("Name");
    constexpr int32_t kMalformed = INT32_MIN;
    const int32_t number = ParseIntDef(r.Value(), kMalformed);
    if (number != kMalformed && number < 1)
        return r.Fail(kSettingsWrongContent, QStringLiteral("номер порта ") + Quoted(FileText(r.Value())) +
                                                 QStringLiteral(" меньше 1"));
    port.portNumber = number == kMalformed ? 1 : std::min(number, 255);
    if (number == kMalformed || number > 255) r.Replaced(QStringLiteral("1..255"), QString::number(port.portNumber));

    if (!r.Keyed("Baudrate")) return r.MissingKey("Baudrate");
    const int32_t baud = ParseIntDef(r.Value(), 0);
    if (std::find(kSettingsPortBaudRates.begin(), kSettingsPortBaudRates.end(), baud) != kSettingsPortBaudRates.end()) {
        port.baudRate = baud;
    } else {
        port.baudRate = 115200;
        QStringList rates;
        for (int32_t rate : kSettingsPortBaudRates) rates << QString::number(rate);
        r.Replaced(rates.join(QStringLiteral(", ")), QStringLiteral("115200"));
    }

    if (!r.Keyed("DataBits")) return r.MissingKey("DataBits");
    port.dataBits = r.Number(5, 8, 8);

    if (!r.Keyed("Parity")) return r.MissingKey("Parity");
    port.parity = CodeOf(r, 6);

    if (!r.Keyed("StopBits")) return r.MissingKey("StopBits");
    port.stopBits = CodeOf(r, 9);

    if (!r.Keyed("TimeRest")) return r.MissingKey("TimeRest");
    port.timeRest = r.Number(0, kMaxPortTimeUs, 20000);

    if (!r.Keyed("TimeWait")) return r.MissingKey("TimeWait");
    port.timeWait = r.Number(0, kMaxPortTimeUs, 1600000);
    return kSettingsLoaded;
}

// The logging mask is written as its unsigned 32-bit value ("4294967295"
// for -1, every channel): read back as the same 32 bits, also a signed or
// hexadecimal value; anything else takes every channel, noted.
int32_t LoggingMask(TReader& r) {
    int32_t mask = 0;
    if (r.Integer(mask)) return mask;
    bool ok = false;
    const qulonglong bits = r.Value().toULongLong(&ok, 10);
    if (ok && bits <= UINT32_MAX) return int32_t(uint32_t(bits));
    r.Replaced(QStringLiteral("целое число"), QStringLiteral("4294967295"));
    return -1;
}

int ReadDeviceSection(TReader& r, TDeviceBusSettings& s, int slot) {
    const auto i = size_t(slot);
    if (!r.Keyed("Address")) return r.MissingKey("Address");
    s.address[i] = uint16_t(r.Number(1, 247, 1));

    // The device's line settings as last configured are kept and written
    // back, never used to index anything: numbers are taken as they are read.
    if (!r.Keyed("Baudrate")) return r.MissingKey("Baudrate");
    s.baudRate[i] = uint32_t(r.AnyNumber(115200));

    if (!r.Keyed("DataBits")) return r.MissingKey("DataBits");
    s.dataBits[i] = uint16_t(r.AnyNumber(8));

    if (!r.Keyed("Parity")) return r.MissingKey("Parity");
    s.parity[i] = CodeOf(r, 0);

    if (!r.Keyed("StopBits")) return r.MissingKey("StopBits");
    s.stopBits[i] = CodeOf(r, 3);

    if (!r.Keyed("Logging")) return r.MissingKey("Logging");
    s.loggingMask[i] = LoggingMask(r);

    if (!r.Keyed("LoggingLimit")) return r.MissingKey("LoggingLimit");
    // The limit sizes the log file: a number never becomes "no limit" by
    // itself; one outside the limits the log list holds takes the nearest.
    int32_t limit = 0;
    const bool number = r.Integer(limit);
    s.loggingLimit[i] = number ? BoundedLogLimit(limit) : 0;
    if (!number || int64_t(s.loggingLimit[i]) != limit) {
        r.Replaced(QStringLiteral("0..") + QString::number(LogLimitValue(kLogLimitCount - 1)),
                   s.loggingLimit[i] == 0 ? QStringLiteral("0 (без ограничений)")
                                          : QString::number(s.loggingLimit[i]));
    }
    return kSettingsLoaded;
}

// What the reader learnt of the devices the file holds.
struct TFileDevices {
    std::array<bool, kSlotCount> listed{};   // the device has its line in "SupportDevices"
    std::array<bool, kSlotCount> read{};     // its section was read
    // A device of neither: the file was written before the program knew it.
    bool Predates(int slot) const { return !listed[size_t(slot)] && !read[size_t(slot)]; }
};

int ParseSettings(TReader& r, TDeviceBusSettings& s, TPortSettings& port, TLoadMessage& message,
                  TFileDevices& devices) {
    r.Next();
    if (!TextEquals(r.Text(), Bytes(kSettingsSignature))) {
        message = TLoadMessage::WrongProgram;
        return kSettingsWrongContent;
    }
    r.Next();
    if (!TextEquals(r.Text(), Bytes(kSettingsHeader))) {
        message = TLoadMessage::NoSettings;
        return kSettingsWrongContent;
    }

    if (!r.Find(kSupportDevicesSection)) return MissingSection(r, kSupportDevicesSection);
    if (!r.Keyed("Count")) return r.MissingKey("Count");
    const auto count = uint16_t(ParseIntDef(r.Value(), 0));
    const int lines = std::max<int>(count, kSlotCount);
    // A file with fewer device lines than the program has devices (one
    // written before some of them) reaches the port section within them.
    bool atPort = false;
    for (int n = 0; n < lines && !r.AtEnd(); ++n) {
        if (!r.Next()) break;
        if (TextEquals(r.Text(), Bytes(kSettingsPortSection))) {
            atPort = true;
            break;
        }
        const QByteArray key = LineKey(r.line());
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (TextEquals(key, DeviceId(slot))) {
                devices.listed[size_t(slot)] = true;
                const bool yes = TextEquals(r.Value(), Bytes(SettingsYesNo[1]));
                s.enabled[size_t(slot)] = yes ? 1 : 0;
                if (!yes && !TextEquals(r.Value(), Bytes(SettingsYesNo[0])))
                    r.Replaced(QStringLiteral("YES, NO"), QStringLiteral("NO, устройство не опрашивается"));
            }
        }
    }

    if (!atPort && !r.Find(kSettingsPortSection)) return MissingSection(r, kSettingsPortSection);
    if (const int result = ReadPortSection(r, port); result != kSettingsLoaded) return result;

    // The file ends with the section of the last device it lists: a device
    // added to the program later has neither a line nor a section in a file
    // written before it, and such a file is whole without them. A device the
    // file lists does not make it end before its section: a file cut after
    // a section still lacks the rest.
    int last = kSlotCount - 1;
    while (last > 0 && !devices.listed[size_t(last)]) --last;
    if (!devices.listed[size_t(last)]) last = kSlotCount - 1;
    for (;;) {
        int slot = -1;
        while (slot < 0) {
            if (r.AtEnd() || !r.Next()) return MissingSection(r, SectionName(last));
            const QByteArray text = r.Text();
            for (int k = 0; k < kSlotCount; ++k) {
                if (TextEquals(text, Bytes(SectionName(k)))) slot = k;
            }
        }
        if (const int result = ReadDeviceSection(r, s, slot); result != kSettingsLoaded) return result;
        devices.read[size_t(slot)] = true;
        // The last device's section is the last one read, also when the file
        // ends with it.
        if (slot == last) return kSettingsLoaded;
        if (r.AtEnd()) return MissingSection(r, SectionName(last));
    }
}

// A device the file predates takes the settings of a first start.
void TakeDefaults(TDeviceBusSettings& s, int slot) {
    const TDeviceBusSettings first;
    const auto i = size_t(slot);
    s.enabled[i] = first.enabled[i];
    s.enableToggles[i] = first.enableToggles[i];
    s.baudRate[i] = first.baudRate[i];
    s.address[i] = first.address[i];
    s.dataBits[i] = first.dataBits[i];
    s.parity[i] = first.parity[i];
    s.stopBits[i] = first.stopBits[i];
    s.loggingMask[i] = first.loggingMask[i];
    s.loggingLimit[i] = first.loggingLimit[i];
}

}  // namespace

TPortSettings DefaultPortSettings() {
    TPortSettings port;
    port.portNumber = 1;
    port.baudRate = 115200;
    port.dataBits = 8;
    port.parity = 0;
    port.stopBits = 0;
    port.timeRest = 20000;
    port.timeWait = 400000;
    return port;
}

TLoggingOptions PanelLoggingFromSettings(const TDeviceBusSettings& settings) {
    TLoggingOptions options;
    for (const TDeviceRow& row : DeviceRows()) {
        const uint16_t i = row.profile.slot;
        options[i].logMask = int32_t(uint32_t(settings.loggingMask[i]) & row.profile.logChannels);
        options[i].logLimit = settings.loggingLimit[i];
    }
    return options;
}

QByteArray WriteSettingsTitle() { return Line(kSettingsSignature); }

QByteArray WriteGeneralSettings() { return Line(kSettingsHeader) + Bytes(CrLf); }

QByteArray WriteSupportDevices(const TDeviceBusSettings& settings) {
    QByteArray text = Line(SettingsValueTexts[kRuleText]) + Line(kSupportDevicesSection);
    text += NumberLine("Count", settings.count);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // "%-40s%s%-4s%-4s%4s%4s"
        const bool on = settings.enabled[size_t(slot)] != 0;
        text += DeviceId(slot).leftJustified(kKeyWidth, ' ') + Bytes(KeySeparator) +
                Bytes(SettingsYesNo[on ? 1 : 0]).leftJustified(4, ' ') +
                Bytes(CommentMark).leftJustified(4, ' ') + Bytes(SettingsYesNo[0]).rightJustified(4, ' ') +
                Bytes(SettingsYesNo[1]).rightJustified(4, ' ') + Bytes(CrLf);
    }
    return text + Bytes(CrLf);
}

QByteArray WriteSettingsPort(const TPortSettings& port) {
    QByteArray text = Line(SettingsValueTexts[kRuleText]) + Line(kSettingsPortSection);
    text += NumberLine("Name", uint32_t(port.portNumber));
    text += NumberLine("Baudrate", uint32_t(port.baudRate));
    text += NumberLine("DataBits", uint32_t(port.dataBits));
    text += TextLine("Parity", CodeText(6, port.parity));
    text += TextLine("StopBits", CodeText(9, port.stopBits));
    text += NumberLine("TimeRest", uint32_t(port.timeRest));
    text += NumberLine("TimeWait", uint32_t(port.timeWait));
    return text + Bytes(CrLf);
}

QByteArray WriteDeviceSection(const TDeviceBusSettings& s, int slot) {
    const auto i = size_t(std::clamp(slot, 0, kSlotCount - 1));
    QByteArray text = Line(SettingsValueTexts[kRuleText]) + Line(SectionName(int(i)));
    text += NumberLine("Address", s.address[i]);
    text += NumberLine("Baudrate", s.baudRate[i]);
    text += NumberLine("DataBits", s.dataBits[i]);
    text += TextLine("Parity", CodeText(0, s.parity[i]));
    text += TextLine("StopBits", CodeText(3, s.stopBits[i]));
    text += NumberLine("Logging", uint32_t(s.loggingMask[i]));
    text += NumberLine("LoggingLimit", s.loggingLimit[i]);
    return text + Bytes(CrLf);
}

QString SettingsFileUnreadableText(const QString& path, const QString& reason, bool saving) {
    // Built by joining: neither the path nor the reason passes through a format.
    QString text = QStringLiteral("Файл настроек «") + path + QStringLiteral("» не удалось прочитать: ") + reason +
                   QStringLiteral(".\r\n");
    text += saving ? QStringLiteral("Настройки не сохранены, файл оставлен без изменений.")
                   : QStringLiteral("Программа работает с настройками по умолчанию, файл оставлен без изменений.");
    return text;
}

QString SettingsFileNotUsedText(const QString& path, const QString& problem) {
    return QStringLiteral("Файл настроек ") + FileFailureLine(path, QString()).chopped(1) +
           QStringLiteral(" не использован:\r\n") + problem +
           QStringLiteral(".\r\nПрограмма работает с настройками по умолчанию (все устройства отключены, "
                          "порт COM1, 115200 бод); файл оставлен без изменений до сохранения настроек.");
}

QString SettingsValuesReplacedText(const QString& path, const QStringList& problems) {
    return QStringLiteral("В файле настроек ") + FileFailureLine(path, QString()).chopped(1) +
           QStringLiteral(" есть значения, которые нельзя использовать; вместо них взяты значения по умолчанию:\r\n") +
           problems.join(QStringLiteral(";\r\n")) + QLatin1Char('.');
}

QString SettingsDevicesAddedText(const QString& path, const QStringList& devices) {
    const bool one = devices.size() == 1;
    return QStringLiteral("Файл настроек ") + FileFailureLine(path, QString()).chopped(1) +
           (one ? QStringLiteral(" записан до появления в программе устройства ")
                : QStringLiteral(" записан до появления в программе устройств ")) +
           devices.join(QStringLiteral(", ")) +
           (one ? QStringLiteral(".\r\nДля него взяты настройки по умолчанию (устройство не опрашивается)")
                : QStringLiteral(".\r\nДля них взяты настройки по умолчанию (устройства не опрашиваются)")) +
           QStringLiteral("; они будут записаны в файл при следующем сохранении настроек.");
}

QString SettingsFileNotSavedText(const QString& what, const QString& path, const QString& reason) {
    return what + QStringLiteral("\r\n") + FileFailureLine(path, reason) +
           QStringLiteral("\r\nНастройки действуют до выхода из программы.");
}

bool SaveSettingsFile(const QString& path, const TDeviceBusSettings& settings, const TPortSettings& port,
                      const TFileMessage& message) {
    const QString caption = QStringLiteral("Сообщение");
    TTextFile file;
    int code = 0;
    {
        // Only a readable file (or none) is replaced.
        TTextFile probe;
        if (!probe.Open(path, TFileOpenMode::OpenExisting, code) && probe.LastOpenError() != ENOENT) {
            TellUser(message, SettingsFileUnreadableText(path, probe.LastError(), true), caption);
            return false;
        }
        probe.Abandon();
    }
    if (!file.Open(path, TFileOpenMode::CreateAlways, code) || code != 0) {
        TellUser(message, SettingsFileNotSavedText(QStringLiteral("Ошибка открытия файла доступных устройств"), path,
                                                   file.LastError()),
                 caption);
        return false;
    }
    std::array<QByteArray, 4 + kSlotCount> pieces{
        WriteSettingsTitle(), WriteGeneralSettings(), WriteSupportDevices(settings), WriteSettingsPort(port),
    };
    for (int slot = 0; slot < kSlotCount; ++slot) pieces[size_t(4 + slot)] = WriteDeviceSection(settings, slot);

    TFileCursor cursor;
    bool ok = true;
    for (size_t n = 0; n < pieces.size() && ok; ++n) {
        cursor.writeStart = cursor.writeEnd;
        ok = file.Write(pieces[n], cursor, n + 1 == pieces.size());
    }
    ok = ok && file.Close();
    if (!ok) {
        const QString reason = file.LastError();
        file.Abandon();
        TellUser(message,
                 SettingsFileNotSavedText(QStringLiteral("Ошибка записи файла доступных устройств"), path, reason),
                 caption);
    }
    return ok;
}

int LoadSettingsFile(const QString& path, TDeviceBusSettings& settings, TPortSettings& port,
                     const TFileMessage& message) {
    TTextFile file;
    int code = 0;
    if (!file.Open(path, TFileOpenMode::OpenExisting, code) || code != 0) {
        if (file.LastOpenError() == ENOENT) return kSettingsNotOpened;
        TellUser(message, SettingsFileUnreadableText(path, file.LastError(), false), QStringLiteral("Сообщение"));
        return kSettingsUnreadable;
    }
    TDeviceBusSettings scratch = settings;
    TPortSettings scratchPort = port;
    TLoadMessage shown = TLoadMessage::None;
    TReader reader(file);
    TFileDevices devices;
    const int result = ParseSettings(reader, scratch, scratchPort, shown, devices);
    file.Abandon();
    QStringList added;
    if (result == kSettingsLoaded) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!devices.Predates(slot)) continue;
            TakeDefaults(scratch, slot);
            added << QString::fromUtf8(DeviceRows()[size_t(slot)].profile.displayName) + QStringLiteral(" (адрес ") +
                         QString::number(scratch.address[size_t(slot)]) + QLatin1Char(')');
        }
        settings = scratch;
        port = scratchPort;
    }
    if (!added.isEmpty()) TellUser(message, SettingsDevicesAddedText(path, added), QStringLiteral("Сообщение"));
    if (shown == TLoadMessage::None && (result != kSettingsLoaded || !reader.replaced.empty())) {
        // Line numbers count the line ends before the offset.
        QByteArray bytes;
        ReadWholeFile(path, bytes, kMaxTextFileRead);
        const auto where = [&bytes](const TLoadProblem& p) {
            if (p.offset == TLoadProblem::kAtEnd) return p.text;
            const int line = int(bytes.left(qsizetype(p.offset)).count('\n')) + 1;
            return QStringLiteral("строка ") + QString::number(line) + QStringLiteral(": ") + p.text;
        };
        if (result != kSettingsLoaded) {
            TellUser(message, SettingsFileNotUsedText(path, where(reader.fatal)), QStringLiteral("Сообщение"));
        } else {
            QStringList problems;
            for (const TLoadProblem& p : reader.replaced) problems << where(p);
            TellUser(message, SettingsValuesReplacedText(path, problems), QStringLiteral("Сообщение"));
        }
    }
    if (shown != TLoadMessage::None) {
        TellUser(message,
                 shown == TLoadMessage::WrongProgram ? QStringLiteral("Файл не соответствует программе")
                                                     : QStringLiteral("Файл не содержит настроек"),
                 QStringLiteral("Сообщение"));
    }
    return result;
}

QString SettingsFilePath() { return ProgramFilePath(QString::fromLatin1(kSettingsFileName)); }

bool StoreSettings(TDeviceBusSettings& settings, const TPortSettings& port, const TLoggingOptions& logging,
                   const TFileMessage& message) {
    for (const TDeviceRow& row : DeviceRows()) {
        if (row.profile.logChannels == 0) continue;
        const uint16_t i = row.profile.slot;
        settings.loggingMask[i] = logging[i].logMask;
        settings.loggingLimit[i] = logging[i].logLimit;
    }
    return SaveSettingsFile(SettingsFilePath(), settings, port, message);
}

bool AdoptRs485Settings(TDeviceBusSettings& settings, const TRs485Adoption& adoption) {
    if (adoption.slot >= kSlotCount) return false;
    const auto i = size_t(adoption.slot);
    // The settings in use already: nothing changes.
    if (settings.address[i] == adoption.address && settings.baudRate[i] == uint32_t(adoption.baudRate) &&
        settings.dataBits[i] == 8 && settings.parity[i] == adoption.parity && settings.stopBits[i] == adoption.stopBits)
        return false;
    settings.address[i] = adoption.address;
    settings.baudRate[i] = uint32_t(adoption.baudRate);
    settings.dataBits[i] = 8;
    settings.parity[i] = adoption.parity;
    settings.stopBits[i] = adoption.stopBits;
    return true;
}

}  // namespace kelvora
