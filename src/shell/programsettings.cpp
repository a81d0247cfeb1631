#include "shell/programsettings.h"

#include <algorithm>
#include <cerrno>

#include "link/devicevocabulary.h"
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

QByteArray DeviceId(int slot) { return DeviceIdentifier(slot).toLatin1(); }

// --- reading -----------------------------------------------------------------

enum class TLoadMessage { None, WrongProgram, NoSettings };

class TReader {
public:
    explicit TReader(TTextFile& file) : file_(file), size_(file.Size()) {}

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
    // Reads the next line and checks its key.
    bool Keyed(std::string_view key) {
        Next();
        return TextEquals(LineKey(line_), Bytes(key));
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

// Index of the value among texts[first .. first + 2], else 0.
uint16_t CodeOf(const QByteArray& value, int first) {
    for (int code = 0; code < 3; ++code) {
        if (TextEquals(value, Bytes(SettingsValueTexts[size_t(first + code)]))) return uint16_t(code);
    }
    return 0;
}

int32_t Bounded(int32_t value, int32_t low, int32_t high, int32_t def) {
    return value >= low && value <= high ? value : def;
}

int ReadPortSection(TReader& r, TPortSettings& port) {
    if (!r.Keyed("Name")) return kSettingsWrongContent;
    const int32_t number = ParseIntDef(r.Value(), 1);
    if (number < 1) return kSettingsWrongContent;
    port.portNumber = std::min(number, 255);

    if (!r.Keyed("Baudrate")) return kSettingsWrongContent;
    const int32_t baud = ParseIntDef(r.Value(), 115200);
    port.baudRate = std::find(kSettingsPortBaudRates.begin(), kSettingsPortBaudRates.end(), baud) !=
                            kSettingsPortBaudRates.end()
                        ? baud
                        : 115200;

    if (!r.Keyed("DataBits")) return kSettingsWrongContent;
    port.dataBits = Bounded(ParseIntDef(r.Value(), 8), 5, 8, 8);

    if (!r.Keyed("Parity")) return kSettingsWrongContent;
    port.parity = CodeOf(r.Value(), 6);

    if (!r.Keyed("StopBits")) return kSettingsWrongContent;
    port.stopBits = CodeOf(r.Value(), 9);

    if (!r.Keyed("TimeRest")) return kSettingsWrongContent;
    port.timeRest = Bounded(ParseIntDef(r.Value(), 20000), 0, kMaxPortTimeUs, 20000);

    if (!r.Keyed("TimeWait")) return kSettingsWrongContent;
    port.timeWait = Bounded(ParseIntDef(r.Value(), 1600000), 0, kMaxPortTimeUs, 1600000);
    return kSettingsLoaded;
}

int ReadDeviceSection(TReader& r, TDeviceBusSettings& s, int slot) {
    const auto i = size_t(slot);
    if (!r.Keyed("Address")) return kSettingsWrongContent;
    s.address[i] = uint16_t(Bounded(ParseIntDef(r.Value(), 1), 1, 247, 1));

    // The device's line settings as last configured are kept and written
    // back, never used to index anything: taken as they are read.
    if (!r.Keyed("Baudrate")) return kSettingsWrongContent;
    s.baudRate[i] = uint32_t(ParseIntDef(r.Value(), 115200));

    if (!r.Keyed("DataBits")) return kSettingsWrongContent;
    s.dataBits[i] = uint16_t(ParseIntDef(r.Value(), 8));

    if (!r.Keyed("Parity")) return kSettingsWrongContent;
    s.parity[i] = CodeOf(r.Value(), 0);

    if (!r.Keyed("StopBits")) return kSettingsWrongContent;
    s.stopBits[i] = CodeOf(r.Value(), 3);

    if (!r.Keyed("Logging")) return kSettingsWrongContent;
    s.loggingMask[i] = ParseIntDef(r.Value(), -1);

    if (!r.Keyed("LoggingLimit")) return kSettingsWrongContent;
    // The limit sizes the log file: it never becomes "no limit" by itself.
    s.loggingLimit[i] = BoundedLogLimit(ParseIntDef(r.Value(), 0));
    return kSettingsLoaded;
}

int ParseSettings(TTextFile& file, TDeviceBusSettings& s, TPortSettings& port, TLoadMessage& message) {
    TReader r(file);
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

    if (!r.Find(kSupportDevicesSection)) return kSettingsEndOfFile;
    if (!r.Keyed("Count")) return kSettingsWrongContent;
    const auto count = uint16_t(ParseIntDef(r.Value(), 0));
    const int lines = std::max<int>(count, kSlotCount);
    for (int n = 0; n < lines && !r.AtEnd(); ++n) {
        if (!r.Next()) break;
        const QByteArray key = LineKey(r.line());
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (TextEquals(key, DeviceId(slot))) {
                s.enabled[size_t(slot)] = TextEquals(r.Value(), Bytes(SettingsYesNo[1])) ? 1 : 0;
            }
        }
    }

    if (!r.Find(kSettingsPortSection)) return kSettingsEndOfFile;
    if (const int result = ReadPortSection(r, port); result != kSettingsLoaded) return result;

    for (;;) {
        int slot = -1;
        while (slot < 0) {
            if (r.AtEnd() || !r.Next()) return kSettingsEndOfFile;
            const QByteArray text = r.Text();
            for (int k = 0; k < kSlotCount; ++k) {
                if (TextEquals(text, Bytes(SettingsSectionNames[size_t(k)]))) slot = k;
            }
        }
        if (const int result = ReadDeviceSection(r, s, slot); result != kSettingsLoaded) return result;
        // The UPS section is the last one read, also when the file ends with it.
        if (slot == kSlotUps) return kSettingsLoaded;
        if (r.AtEnd()) return kSettingsEndOfFile;
    }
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
    for (size_t i = 0; i < options.size(); ++i) {
        options[i].logMask = int32_t(uint32_t(settings.loggingMask[i]) & kPanelLogChannels[i]);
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
    QByteArray text = Line(SettingsValueTexts[kRuleText]) + Line(SettingsSectionNames[i]);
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
        TellUser(message, QStringLiteral("Ошибка открытия файла доступных устройств"), caption);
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
        file.Abandon();
        TellUser(message, QStringLiteral("Ошибка записи файла доступных устройств"), caption);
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
    const int result = ParseSettings(file, scratch, scratchPort, shown);
    file.Abandon();
    if (result == kSettingsLoaded) {
        settings = scratch;
        port = scratchPort;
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
    for (size_t i = 0; i < logging.size(); ++i) {
        settings.loggingMask[i] = logging[i].logMask;
        settings.loggingLimit[i] = logging[i].logLimit;
    }
    return SaveSettingsFile(SettingsFilePath(), settings, port, message);
}

void AdoptRs485Settings(TDeviceBusSettings& settings, const TRs485Adoption& adoption) {
    if (adoption.slot >= kSlotCount) return;
    const auto i = size_t(adoption.slot);
    settings.address[i] = adoption.address;
    settings.baudRate[i] = uint32_t(adoption.baudRate);
    settings.dataBits[i] = 8;
    settings.parity[i] = adoption.parity;
    settings.stopBits[i] = adoption.stopBits;
}

}  // namespace kelvora
