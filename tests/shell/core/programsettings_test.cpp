// The program settings file: the default file byte for byte, the loader's
// rules and edge cases, saving and the take-over of a complete file only.
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "shell/devicetable.h"
#include "shell/programsettings.h"
#include "testutil.h"
#include "slottable.h"

namespace kelvora {
namespace {

using test::ReadAll;
using test::WriteRaw;
using test::HookGuard;
using test::EnvGuard;

}  // namespace

// A failed comparison of bus settings prints them field by field, slot by slot.
void PrintTo(const TDeviceBusSettings& s, std::ostream* os) {
    auto field = [os](const char* name, const auto& values) {
        *os << ' ' << name << " {";
        for (size_t i = 0; i < values.size(); ++i) *os << (i ? ", " : "") << int64_t(values[i]);
        *os << '}';
    };
    *os << "{changedFlags " << s.changedFlags << " count " << s.count;
    field("enabled", s.enabled);
    field("enableToggles", s.enableToggles);
    field("baudRate", s.baudRate);
    field("address", s.address);
    field("dataBits", s.dataBits);
    field("parity", s.parity);
    field("stopBits", s.stopBits);
    field("loggingMask", s.loggingMask);
    field("loggingLimit", s.loggingLimit);
    *os << " }";
}

namespace {

// The file of a first start, written out: the head, then one line of
// SupportDevices and one section for every slot.
const QByteArray kDefaultHead =
    "RS485toUSB\r\n"
    "GeneralSettings\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "SupportDevices\r\n";
const auto kDefaultSupportLines = test::PerSlot<const char*>({
    "FERRANT                                 =NO  //    NO YES\r\n",
    "VK_5170                                 =NO  //    NO YES\r\n",
    "BMS                                     =NO  //    NO YES\r\n",
    "BMSv4                                   =NO  //    NO YES\r\n",
    "RCONTROL                                =NO  //    NO YES\r\n",
    "TRN_7_900                               =NO  //    NO YES\r\n",
});
const QByteArray kDefaultPort =
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "SettingsPort\r\n"
    "Name                                    =1\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "TimeRest                                =20000\r\n"
    "TimeWait                                =400000\r\n"
    "\r\n";
const auto kDefaultSections = test::PerSlot<const char*>({
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "FERRANT_Settings\r\n"
    "Address                                 =64\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "VK_5170_Settings\r\n"
    "Address                                 =3\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "BMS_Settings\r\n"
    "Address                                 =238\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "BMSv4_Settings\r\n"
    "Address                                 =8\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "RCONTROL_Settings\r\n"
    "Address                                 =16\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "TRN_7_900_Settings\r\n"
    "Address                                 =32\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =4294967295\r\n"
    "LoggingLimit                            =1000\r\n"
    "\r\n",
});

QByteArray DefaultFile() {
    QByteArray text = kDefaultHead;
    text += "Count                                   =" + QByteArray::number(qsizetype(kDefaultSupportLines.size())) + "\r\n";
    for (const char* line : kDefaultSupportLines) text += line;
    text += kDefaultPort;
    for (const char* section : kDefaultSections) text += section;
    return text;
}
const QByteArray kDefaultFile = DefaultFile();

auto Fields(const TPortSettings& p) {
    return std::make_tuple(p.portNumber, p.baudRate, p.dataBits, p.parity, p.stopBits, p.timeRest, p.timeWait);
}

// Settings unlike the defaults in every field the file holds.
TDeviceBusSettings Sample() {
    TDeviceBusSettings s;
    s.enabled = test::PerSlot<uint16_t>({1, 0, 1, 0, 0, 1});
    s.address = test::PerSlot<uint16_t>({10, 20, 30, 40, 50, 60});
    s.baudRate = test::PerSlot<uint32_t>({9600, 19200, 38400, 57600, 115200, 230400});
    s.dataBits = test::PerSlot<uint16_t>({8, 7, 6, 5, 8, 8});
    s.parity = test::PerSlot<uint16_t>({0, 1, 2, 0, 1, 2});
    s.stopBits = test::PerSlot<uint16_t>({2, 1, 0, 2, 1, 0});
    s.loggingMask = test::PerSlot<int32_t>({-1, 31, 0x1FFF, 0, 5, 7});
    s.loggingLimit = test::PerSlot<uint32_t>({0, 1000, 2000, 4000, 8000, 16000});
    return s;
}

TPortSettings SamplePort() {
    TPortSettings p;
    p.portNumber = 3;
    p.baudRate = 9600;
    p.dataBits = 7;
    p.parity = 2;
    p.stopBits = 1;
    p.timeRest = 30000;
    p.timeWait = 800000;
    return p;
}

// The pieces of the sample file, to be edited by a case and joined.
struct Pieces {
    QByteArray head = WriteSettingsTitle() + WriteGeneralSettings();
    QByteArray support = WriteSupportDevices(Sample());
    QByteArray port = WriteSettingsPort(SamplePort());
    std::vector<QByteArray> sections;
    Pieces() {
        for (int slot = 0; slot < kSlotCount; ++slot) sections.push_back(WriteDeviceSection(Sample(), slot));
    }
    QByteArray Join() const {
        QByteArray text = head + support + port;
        for (const QByteArray& s : sections) text += s;
        return text;
    }
};

// Replaces the one occurrence of from (the case fails when it is missing).
void Edit(QByteArray& text, const QByteArray& from, const QByteArray& to) {
    const qsizetype at = text.indexOf(from);
    ASSERT_GE(at, 0) << from.constData();
    text.replace(at, from.size(), to);
}

QByteArray Key(const char* key) { return QByteArray(key).leftJustified(40, ' ') + "="; }

using Check = std::function<void(const TDeviceBusSettings&, const TPortSettings&)>;

struct LoadCase {
    const char* name;
    std::function<QByteArray()> file;
    int result;
    Check check;                  // after a complete load
    const char* message = "";     // shown by the loader
    // What the loader says it could not use, line by line: the file as a
    // whole (a result other than kSettingsLoaded) or values it replaced.
    const char* problems = "";
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadSettings : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettings, RulesAndEdgeCases) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    WriteRaw(path, c.file());
    const TDeviceBusSettings before;
    const TPortSettings portBefore = DefaultPortSettings();
    TDeviceBusSettings settings = before;
    TPortSettings port = portBefore;
    QStringList shown;
    const int result = LoadSettingsFile(path, settings, port, [&](const QString& text, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("Сообщение"));
        shown << text;
    });
    EXPECT_EQ(result, c.result);
    QStringList expected;
    if (*c.message) expected << QString::fromUtf8(c.message);
    const QString problems = QString::fromUtf8(c.problems);
    if (!problems.isEmpty() && c.result == kSettingsLoaded)
        expected << SettingsValuesReplacedText(path, problems.split(QStringLiteral(";\r\n")));
    else if (!problems.isEmpty())
        expected << SettingsFileNotUsedText(path, problems);
    EXPECT_EQ(shown, expected);
    if (result == kSettingsLoaded) {
        if (c.check) c.check(settings, port);
    } else {
        // Nothing of a file that failed to load is taken over.
        EXPECT_EQ(settings, before);
        EXPECT_EQ(Fields(port), Fields(portBefore));
    }
}

QByteArray Own() { return Pieces().Join(); }

// The sample file after the given edit of its pieces.
std::function<QByteArray()> Changed(std::function<void(Pieces&)> change) {
    return [change] {
        Pieces p;
        change(p);
        return p.Join();
    };
}

// The sample file with one value line changed; a whole new line (begun with
// a blank) replaces the device section's key too.
std::function<QByteArray()> WithSupport(const QByteArray& key, const QByteArray& from, const QByteArray& to) {
    return Changed([=](Pieces& p) { Edit(p.support, Key(key) + from, Key(key) + to); });
}

std::function<QByteArray()> WithPort(const QByteArray& key, const QByteArray& from, const QByteArray& to) {
    return Changed([=](Pieces& p) { Edit(p.port, Key(key) + from, Key(key) + to); });
}

std::function<QByteArray()> WithSection(int slot, const QByteArray& key, const QByteArray& from,
                                        const QByteArray& to) {
    return Changed([=](Pieces& p) {
        Edit(p.sections[size_t(slot)], Key(key) + from, to.startsWith(' ') ? to : Key(key) + to);
    });
}

void EnabledAsSample(const TDeviceBusSettings& s, const TPortSettings&) { EXPECT_EQ(s.enabled, Sample().enabled); }

// One field of the port settings read.
Check PortField(int32_t TPortSettings::*field, int32_t value) {
    return [field, value](const TDeviceBusSettings&, const TPortSettings& p) { EXPECT_EQ(p.*field, value); };
}

const LoadCase kLoadCases[] = {
    {"OwnFileReadsBackWhole", Own, kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings& p) {
         EXPECT_EQ(s, Sample());
         EXPECT_EQ(s.loggingMask[0], -1);   // written as 4294967295
         EXPECT_EQ(Fields(p), Fields(SamplePort()));
     }},
    {"WrongSignature", [] { return QByteArray("RS232toUSB\r\n") + Own(); }, kSettingsWrongContent, nullptr,
     "Файл не соответствует программе"},
    {"EmptyFile", [] { return QByteArray(); }, kSettingsWrongContent, nullptr, "Файл не соответствует программе"},
    {"MissingHeader",
     [] {
         QByteArray t = Own();
         Edit(t, "GeneralSettings", "General");
         return t;
     },
     kSettingsWrongContent, nullptr, "Файл не содержит настроек"},
    {"CountThreeStillReadsEveryLine", WithSupport("Count", QByteArray::number(kSlotCount), "3"), kSettingsLoaded,
     EnabledAsSample},
    {"CountZeroReadsEveryLine", WithSupport("Count", QByteArray::number(kSlotCount), "0"), kSettingsLoaded,
     EnabledAsSample},
    {"CountKeyWrong",
     Changed([](Pieces& p) { Edit(p.support, Key("Count") + QByteArray::number(kSlotCount), Key("Amount") + "6"); }),
     kSettingsWrongContent,
     nullptr, "", "строка 6: ожидался ключ «Count», найдена строка «Amount =6»"},
    {"EnabledNeitherYesNorNo", WithSupport("FERRANT", "YES ", "1   "), kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) { EXPECT_EQ(s.enabled[0], 0); }, "",
     "строка 7: значение «1» ключа «FERRANT» не подходит (допустимо: YES, NO), взято NO, устройство не опрашивается"},
    {"PortBaud256000Accepted", WithPort("Baudrate", "9600", "256000"), kSettingsLoaded,
     PortField(&TPortSettings::baudRate, 256000)},
    {"PortBaud250000Becomes115200", WithPort("Baudrate", "9600", "250000"), kSettingsLoaded,
     PortField(&TPortSettings::baudRate, 115200), "",
     "строка 17: значение «250000» ключа «Baudrate» не подходит (допустимо: 300, 600, 1200, 2400, 4800, 9600, "
     "19200, 38400, 57600, 115200, 256000), взято 115200"},
    {"PortName300Becomes255", WithPort("Name", "3", "300"), kSettingsLoaded,
     PortField(&TPortSettings::portNumber, 255), "",
     "строка 16: значение «300» ключа «Name» не подходит (допустимо: 1..255), взято 255"},
    {"PortNameNotANumberIs1", WithPort("Name", "3", "COM3"), kSettingsLoaded,
     PortField(&TPortSettings::portNumber, 1), "",
     "строка 16: значение «COM3» ключа «Name» не подходит (допустимо: 1..255), взято 1"},
    {"PortName0StopsReading", WithPort("Name", "3", "0"), kSettingsWrongContent, nullptr, "",
     "строка 16: номер порта «0» меньше 1"},
    {"PortNameNegativeStopsReading", WithPort("Name", "3", "-4"), kSettingsWrongContent, nullptr, "",
     "строка 16: номер порта «-4» меньше 1"},
    {"PortLineValuesBounded", Changed([](Pieces& p) {
         Edit(p.port, Key("DataBits") + "7", Key("DataBits") + "9");
         Edit(p.port, Key("Parity") + "EVEN", Key("Parity") + "even");
         Edit(p.port, Key("StopBits") + "1b5", Key("StopBits") + "3b");
         Edit(p.port, Key("TimeRest") + "30000", Key("TimeRest") + "-5");
         Edit(p.port, Key("TimeWait") + "800000", Key("TimeWait") + "$186A0");
     }),
     kSettingsLoaded,
     [](const TDeviceBusSettings&, const TPortSettings& p) {
         EXPECT_EQ(p.dataBits, 8);
         EXPECT_EQ(p.parity, 2);    // port encoding
         EXPECT_EQ(p.stopBits, 0);
         EXPECT_EQ(p.timeRest, 20000);
         EXPECT_EQ(p.timeWait, 100000);
     },
     "",
     "строка 18: значение «9» ключа «DataBits» не подходит (допустимо: 5..8), взято 8;\r\n"
     "строка 20: значение «3b» ключа «StopBits» не подходит (допустимо: 1b, 1b5, 2b), взято 1b;\r\n"
     "строка 21: значение «-5» ключа «TimeRest» не подходит (допустимо: 0..10000000), взято 20000"},
    {"PortTimeWaitNotANumber", WithPort("TimeWait", "800000", "slow"), kSettingsLoaded,
     PortField(&TPortSettings::timeWait, 1600000), "",
     "строка 22: значение «slow» ключа «TimeWait» не подходит (допустимо: 0..10000000), взято 1600000"},
    {"PortKeysOutOfOrder", Changed([](Pieces& p) { Edit(p.port, Key("DataBits"), Key("Parity_")); }),
     kSettingsWrongContent, nullptr, "", "строка 18: ожидался ключ «DataBits», найдена строка «Parity_ =7»"},
    {"NoPortSection", Changed([](Pieces& p) { p.port.clear(); }), kSettingsEndOfFile, nullptr, "",
     "в файле нет раздела «SettingsPort»"},
    {"EndsAfterSlot0Section", Changed([](Pieces& p) { p.sections.resize(1); }), kSettingsEndOfFile, nullptr, "",
     "в файле нет раздела «TRN_7_900_Settings»"},
    {"NoUpsSection", Changed([](Pieces& p) { p.sections.pop_back(); }), kSettingsEndOfFile, nullptr, "",
     "в файле нет раздела «TRN_7_900_Settings»"},
    {"CutInsideTheUpsSection",
     [] {
         QByteArray t = Own();
         return t.left(t.indexOf("TRN_7_900_Settings") + 80);
     },
     kSettingsWrongContent, nullptr, "", "строка 77: файл обрывается в строке «Baudrate», где ожидался ключ «Baudrate»"},
    {"SectionsInAnyOrderEndWithTheUps",
     [] {
         Pieces p;
         TDeviceBusSettings other = Sample();
         other.address[1] = 99;
         return p.head + p.support + p.port + p.sections[2] + p.sections[0] + p.sections[5] +
                WriteDeviceSection(other, 1) + "junk after\r\n";
     },
     kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) {
         EXPECT_EQ(s.address, test::PerSlot<uint16_t>({10, 3, 30, 8, 16, 60}));
         EXPECT_EQ(s.loggingLimit[1], 1000u);
     }},
    {"AnyLetterCase", [] { return Own().toLower(); }, kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings& p) {
         EXPECT_EQ(s, Sample());
         EXPECT_EQ(Fields(p), Fields(SamplePort()));
     }},
    {"AddressWithBlanksAndComment",
     WithSection(0, "Address", "10", "   Address   =   77   // the charger"), kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) { EXPECT_EQ(s.address[0], 77); }},
    {"AddressesOutsideTheBusAreOne", Changed([](Pieces& p) {
         Edit(p.sections[0], Key("Address") + "10", Key("Address") + "0");
         Edit(p.sections[1], Key("Address") + "20", Key("Address") + "248");
         Edit(p.sections[2], Key("Address") + "30", Key("Address") + "65600");
         Edit(p.sections[3], Key("Address") + "40", Key("Address") + "-3");
         Edit(p.sections[4], Key("Address") + "50", Key("Address") + "247");
     }),
     kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) {
         EXPECT_EQ(s.address, test::PerSlot<uint16_t>({1, 1, 1, 1, 247, 60}));
     },
     "",
     "строка 26: значение «0» ключа «Address» не подходит (допустимо: 1..247), взято 1;\r\n"
     "строка 36: значение «248» ключа «Address» не подходит (допустимо: 1..247), взято 1;\r\n"
     "строка 46: значение «65600» ключа «Address» не подходит (допустимо: 1..247), взято 1;\r\n"
     "строка 56: значение «-3» ключа «Address» не подходит (допустимо: 1..247), взято 1"},
    // A device's baud rate and data bits are only kept and written back:
    // they index nothing, and are taken as they are read.
    {"DeviceValuesAsRead", Changed([](Pieces& p) {
         QByteArray& s = p.sections[0];
         Edit(s, Key("Baudrate") + "9600", Key("Baudrate") + "12345");
         Edit(s, Key("DataBits") + "8", Key("DataBits") + "9");
         Edit(s, Key("Parity") + "NONE", Key("Parity") + "MARK");
         Edit(s, Key("StopBits") + "1b5", Key("StopBits") + "1B5");
         Edit(s, Key("Logging") + "4294967295", Key("Logging") + "$1F");
         Edit(p.sections[1], Key("Baudrate") + "19200", Key("Baudrate") + "fast");
         Edit(p.sections[1], Key("DataBits") + "7", Key("DataBits") + "seven");
         Edit(p.sections[2], Key("Logging") + "8191", Key("Logging") + "lots");
         Edit(p.sections[2], Key("Parity") + "ODD", Key("Parity") + "odd");
     }),
     kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) {
         EXPECT_EQ(s.baudRate[0], 12345u);
         EXPECT_EQ(s.dataBits[0], 9);
         EXPECT_EQ(s.parity[0], 0);
         EXPECT_EQ(s.stopBits[0], 2);   // devices' encoding
         EXPECT_EQ(s.loggingMask[0], 31);
         EXPECT_EQ(s.baudRate[1], 115200u);   // not a number: the default
         EXPECT_EQ(s.dataBits[1], 8);
         EXPECT_EQ(s.loggingMask[2], -1);
         EXPECT_EQ(s.parity[2], 2);
     },
     "",
     "строка 29: значение «MARK» ключа «Parity» не подходит (допустимо: NONE, EVEN, ODD), взято NONE;\r\n"
     "строка 37: значение «fast» ключа «Baudrate» не подходит (допустимо: целое число), взято 115200;\r\n"
     "строка 38: значение «seven» ключа «DataBits» не подходит (допустимо: целое число), взято 8;\r\n"
     "строка 51: значение «lots» ключа «Logging» не подходит (допустимо: целое число), взято 4294967295"},
    // Every value of a device section that is not a number (or not a whole
    // one) is replaced and said; a mask is read as the 32-bit pattern that
    // is written, also with its top bit set.
    {"DeviceValuesThatAreNoNumbers", Changed([](Pieces& p) {
         Edit(p.sections[0], Key("Baudrate") + "9600", Key("Baudrate") + "");
         Edit(p.sections[0], Key("DataBits") + "8", Key("DataBits") + "8 bits");
         Edit(p.sections[0], Key("Logging") + "4294967295", Key("Logging") + "all");
         Edit(p.sections[0], Key("LoggingLimit") + "0", Key("LoggingLimit") + "abc");
         Edit(p.sections[1], Key("Logging") + "31", Key("Logging") + "2147491839");
         Edit(p.sections[1], Key("LoggingLimit") + "1000", Key("LoggingLimit") + "");
         Edit(p.sections[2], Key("Logging") + "8191", Key("Logging") + "4294967296");
         Edit(p.sections[2], Key("LoggingLimit") + "2000", Key("LoggingLimit") + "20000");
         Edit(p.sections[3], Key("LoggingLimit") + "4000", Key("LoggingLimit") + "-5");
         Edit(p.sections[3], Key("Baudrate") + "57600", Key("Baudrate") + "57600.5");
         // A value that runs past what the reader keeps of a long line.
         Edit(p.sections[4], Key("LoggingLimit") + "8000",
              "LoggingLimit" + QByteArray(1010, ' ') + "=8000");
     }),
     kSettingsLoaded,
     [](const TDeviceBusSettings& s, const TPortSettings&) {
         EXPECT_EQ(s.baudRate, test::PerSlot<uint32_t>({115200, 19200, 38400, 115200, 115200, 230400}));
         EXPECT_EQ(s.dataBits[0], 8);
         EXPECT_EQ(s.loggingMask, test::PerSlot<int32_t>({-1, int32_t(0x80001FFF), -1, 0, 5, 7}));
         EXPECT_EQ(s.loggingLimit, test::PerSlot<uint32_t>({0, 0, 16000, 1000, 0, 16000}));
     },
     "",
     "строка 27: значение «» ключа «Baudrate» не подходит (допустимо: целое число), взято 115200;\r\n"
     "строка 28: значение «8 bits» ключа «DataBits» не подходит (допустимо: целое число), взято 8;\r\n"
     "строка 31: значение «all» ключа «Logging» не подходит (допустимо: целое число), взято 4294967295;\r\n"
     "строка 32: значение «abc» ключа «LoggingLimit» не подходит (допустимо: 0..16000), взято 0 (без ограничений);\r\n"
     "строка 42: значение «» ключа «LoggingLimit» не подходит (допустимо: 0..16000), взято 0 (без ограничений);\r\n"
     "строка 51: значение «4294967296» ключа «Logging» не подходит (допустимо: целое число), взято 4294967295;\r\n"
     "строка 52: значение «20000» ключа «LoggingLimit» не подходит (допустимо: 0..16000), взято 16000;\r\n"
     "строка 57: значение «57600.5» ключа «Baudrate» не подходит (допустимо: целое число), взято 115200;\r\n"
     "строка 62: значение «-5» ключа «LoggingLimit» не подходит (допустимо: 0..16000), взято 1000;\r\n"
     "строка 72: значение «8…» ключа «LoggingLimit» не подходит (допустимо: 0..16000), взято 0 (без ограничений)"},
    {"DeviceKeyWrong", WithSection(3, "DataBits", "5", "   Bits=5"), kSettingsWrongContent, nullptr, "",
     "строка 58: ожидался ключ «DataBits», найдена строка «Bits=5»"},
    {"LongLinesAreSkipped", Changed([](Pieces& p) {
         p.support += QByteArray(50000, '#') + "\r\n";
         p.sections[1].prepend("comment " + QByteArray(3000, 'x') + "=1\r\n");
     }),
     kSettingsLoaded, [](const TDeviceBusSettings& s, const TPortSettings&) { EXPECT_EQ(s, Sample()); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadSettings, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The log-size limit sizes the CSV log: a value the list does not offer is
// kept while the log list can hold it (16000 lines), a larger one becomes
// 16000, and no number ever turns into "no limit" (0) by itself.
TEST(LoadSettingsFile, LoggingLimitIsKeptOrTakesTheNearestOfferedLimit) {
    struct TCase { const char* text; uint32_t limit; };
    const TCase cases[] = {
        {"0", 0},         {"1000", 1000},   {"16000", 16000}, {"500", 500},   {"3000", 3000},
        {"1", 1},         {"16001", 16000}, {"20000", 16000}, {"-5", 1000},   {"$3E8", 1000},
        {"lots", 0},      {"", 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        QByteArray text = Own();
        Edit(text, Key("LoggingLimit") + "0", Key("LoggingLimit") + c.text);
        WriteRaw(path, text);
        TDeviceBusSettings settings;
        TPortSettings port = DefaultPortSettings();
        ASSERT_EQ(LoadSettingsFile(path, settings, port), kSettingsLoaded);
        EXPECT_EQ(settings.loggingLimit[0], c.limit);
    }
}

TEST(LoadSettingsFile, MissingFileIsResultOneAndChangesNothing) {
    QTemporaryDir dir;
    TDeviceBusSettings settings = Sample();
    TPortSettings port = SamplePort();
    EXPECT_EQ(LoadSettingsFile(dir.filePath("Settings.ini"), settings, port), kSettingsNotOpened);
    EXPECT_EQ(settings, Sample());
}

TEST(LoadSettingsFile, AFileCutAnywhereBeforeItsLastValueTakesNothing) {
    const QByteArray whole = Own();
    const qsizetype lastLine = whole.lastIndexOf("LoggingLimit");
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    for (qsizetype cut = 0; cut < lastLine; cut += 7) {
        WriteRaw(path, whole.left(cut));
        TDeviceBusSettings settings;
        TPortSettings port = DefaultPortSettings();
        ASSERT_NE(LoadSettingsFile(path, settings, port), kSettingsLoaded) << "cut at " << cut;
        ASSERT_EQ(settings, TDeviceBusSettings{}) << "cut at " << cut;
        ASSERT_EQ(Fields(port), Fields(DefaultPortSettings())) << "cut at " << cut;
    }
}

// The file's last line with a value is the UPS section's LoggingLimit
// (16000 in the sample). Cut anywhere inside that line (before its line
// end) the file lacks the line: nothing of it is used, and the message says
// where the file ends. Cut after its line end, the whole value is taken.
TEST(LoadSettingsFile, AFileCutInsideItsLastLineIsNotUsed) {
    const QByteArray whole = Own();
    const qsizetype start = whole.lastIndexOf("LoggingLimit");
    const qsizetype end = whole.indexOf("\r\n", start);
    ASSERT_EQ(whole.mid(start, end - start), Key("LoggingLimit") + "16000");
    // What the file keeps of the line after the key's 40 columns.
    const std::vector<std::pair<QByteArray, QString>> afterKey{
        {"", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit», где ожидался ключ «LoggingLimit»")},
        {"=", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =»: значение ключа «LoggingLimit» "
                             "может быть неполным")},
        {"=1", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =1»: значение ключа «LoggingLimit» "
                              "может быть неполным")},
        {"=16", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =16»: значение ключа "
                               "«LoggingLimit» может быть неполным")},
        {"=160", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =160»: значение ключа "
                                "«LoggingLimit» может быть неполным")},
        {"=1600", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =1600»: значение ключа "
                                 "«LoggingLimit» может быть неполным")},
        {"=16000", QStringLiteral("строка 82: файл обрывается в строке «LoggingLimit =16000»: значение ключа "
                                  "«LoggingLimit» может быть неполным")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    int cases = 0;
    for (qsizetype cut = start; cut <= end; ++cut) {
        SCOPED_TRACE(whole.mid(start, cut - start).constData());
        WriteRaw(path, whole.left(cut));
        QString expected;
        const qsizetype inLine = cut - start;
        if (inLine == 0) {
            expected = QStringLiteral("файл кончается там, где ожидался ключ «LoggingLimit»");
        } else if (inLine < 40) {
            // Inside the key or its blanks: the line has no separator yet.
            expected = QStringLiteral("строка 82: файл обрывается в строке «") +
                       QString::fromLatin1(whole.mid(start, inLine).trimmed()) +
                       QStringLiteral("», где ожидался ключ «LoggingLimit»");
        } else {
            expected = afterKey[size_t(inLine - 40)].second;
            ASSERT_EQ(whole.mid(start + 40, inLine - 40), afterKey[size_t(inLine - 40)].first);
        }
        TDeviceBusSettings settings;
        TPortSettings port = DefaultPortSettings();
        QStringList shown;
        ASSERT_EQ(LoadSettingsFile(path, settings, port, [&](const QString& text, const QString&) { shown << text; }),
                  kSettingsWrongContent);
        EXPECT_EQ(shown, QStringList{SettingsFileNotUsedText(path, expected)});
        EXPECT_EQ(settings, TDeviceBusSettings{});
        EXPECT_EQ(Fields(port), Fields(DefaultPortSettings()));
        ++cases;
    }
    EXPECT_EQ(cases, 47);

    // Cut after the carriage return, or after the whole line end: all of it.
    for (qsizetype cut : {end + 1, end + 2}) {
        WriteRaw(path, whole.left(cut));
        TDeviceBusSettings settings;
        TPortSettings port = DefaultPortSettings();
        QStringList shown;
        ASSERT_EQ(LoadSettingsFile(path, settings, port, [&](const QString& text, const QString&) { shown << text; }),
                  kSettingsLoaded);
        EXPECT_EQ(shown, QStringList{});
        EXPECT_EQ(settings, Sample());
        EXPECT_EQ(settings.loggingLimit[5], 16000u);
    }

    // A comment after the value shows that the value is whole, also when the
    // file ends inside the comment.
    QByteArray commented = whole.left(end) + " // rows";
    WriteRaw(path, commented);
    TDeviceBusSettings settings;
    TPortSettings port = DefaultPortSettings();
    ASSERT_EQ(LoadSettingsFile(path, settings, port), kSettingsLoaded);
    EXPECT_EQ(settings.loggingLimit[5], 16000u);
}

// A file written before the UPS was known: its SupportDevices list and its
// sections end with the remote panel. Every value differs from a first start.
const QByteArray kFileBeforeTheUps =
    "RS485toUSB\r\n"
    "GeneralSettings\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "SupportDevices\r\n"
    "Count                                   =5\r\n"
    "FERRANT                                 =YES //    NO YES\r\n"
    "VK_5170                                 =NO  //    NO YES\r\n"
    "BMS                                     =YES //    NO YES\r\n"
    "BMSv4                                   =NO  //    NO YES\r\n"
    "RCONTROL                                =YES //    NO YES\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "SettingsPort\r\n"
    "Name                                    =4\r\n"
    "Baudrate                                =19200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =EVEN\r\n"
    "StopBits                                =2b\r\n"
    "TimeRest                                =30000\r\n"
    "TimeWait                                =500000\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "FERRANT_Settings\r\n"
    "Address                                 =65\r\n"
    "Baudrate                                =9600\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =EVEN\r\n"
    "StopBits                                =2b\r\n"
    "Logging                                 =3\r\n"
    "LoggingLimit                            =2000\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "VK_5170_Settings\r\n"
    "Address                                 =4\r\n"
    "Baudrate                                =38400\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =255\r\n"
    "LoggingLimit                            =0\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "BMS_Settings\r\n"
    "Address                                 =200\r\n"
    "Baudrate                                =57600\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =ODD\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =7\r\n"
    "LoggingLimit                            =4000\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "BMSv4_Settings\r\n"
    "Address                                 =9\r\n"
    "Baudrate                                =115200\r\n"
    "DataBits                                =8\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b5\r\n"
    "Logging                                 =1\r\n"
    "LoggingLimit                            =8000\r\n"
    "\r\n"
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
    "RCONTROL_Settings\r\n"
    "Address                                 =17\r\n"
    "Baudrate                                =4800\r\n"
    "DataBits                                =7\r\n"
    "Parity                                  =NONE\r\n"
    "StopBits                                =1b\r\n"
    "Logging                                 =0\r\n"
    "LoggingLimit                            =16000\r\n"
    "\r\n";

// The same file saved by this program: Count of every slot, the UPS's line
// and section and those of every later device with the settings of a
// first start.
QByteArray FileBeforeTheUpsSaved() {
    QByteArray text = kFileBeforeTheUps;
    const QByteArray count = "Count                                   =5\r\n";
    const QByteArray rcontrol = "RCONTROL                                =YES //    NO YES\r\n";
    EXPECT_EQ(text.count(count), 1);
    EXPECT_EQ(text.count(rcontrol), 1);
    text.replace(count, "Count                                   =" +
                            QByteArray::number(qsizetype(kDefaultSupportLines.size())) + "\r\n");
    QByteArray lines;
    for (size_t slot = kSlotUps; slot < kDefaultSupportLines.size(); ++slot) lines += kDefaultSupportLines[slot];
    text.replace(rcontrol, rcontrol + lines);
    for (size_t slot = kSlotUps; slot < kDefaultSections.size(); ++slot) text += kDefaultSections[slot];
    return text;
}

// A device the file predates has neither its line nor its section: the file
// loads, that device takes the settings of a first start (whatever it held
// before), the start says so, and the next save writes its line and section.
TEST(LoadSettingsFile, AFileWrittenBeforeADeviceLoadsAndTheDeviceTakesItsDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    WriteRaw(path, kFileBeforeTheUps);
    TDeviceBusSettings settings = Sample();
    TPortSettings port = DefaultPortSettings();
    QStringList shown;
    ASSERT_EQ(LoadSettingsFile(path, settings, port,
                               [&](const QString& text, const QString& caption) {
                                   EXPECT_EQ(caption, QStringLiteral("Сообщение"));
                                   shown << text;
                               }),
              kSettingsLoaded);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Файл настроек «") + path +
                                 QStringLiteral("» записан до появления в программе устройства ТРН-7-900 (адрес 32).\r\n"
                                                "Для него взяты настройки по умолчанию (устройство не опрашивается); "
                                                "они будут записаны в файл при следующем сохранении настроек.")});
    EXPECT_EQ(settings.enabled, test::PerSlot<uint16_t>({1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(settings.address, test::PerSlot<uint16_t>({65, 4, 200, 9, 17, 32}));
    EXPECT_EQ(settings.baudRate, test::PerSlot<uint32_t>({9600, 38400, 57600, 115200, 4800, 115200}));
    EXPECT_EQ(settings.dataBits, test::PerSlot<uint16_t>({8, 8, 8, 8, 7, 8}));
    EXPECT_EQ(settings.parity, test::PerSlot<uint16_t>({1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(settings.stopBits, test::PerSlot<uint16_t>({1, 0, 0, 2, 0, 0}));
    EXPECT_EQ(settings.loggingMask, test::PerSlot<int32_t>({3, 255, 7, 1, 0, -1}));
    EXPECT_EQ(settings.loggingLimit, test::PerSlot<uint32_t>({2000, 0, 4000, 8000, 16000, 1000}));
    EXPECT_EQ(port.portNumber, 4);
    EXPECT_EQ(port.baudRate, 19200);
    EXPECT_EQ(port.parity, 2);
    EXPECT_EQ(port.stopBits, 2);
    EXPECT_EQ(port.timeRest, 30000);
    EXPECT_EQ(port.timeWait, 500000);
    EXPECT_EQ(ReadAll(path), kFileBeforeTheUps) << "the load leaves the file as it is";

    ASSERT_TRUE(SaveSettingsFile(path, settings, port));
    EXPECT_EQ(ReadAll(path), FileBeforeTheUpsSaved());
    // Read again, the file is whole: nothing to say.
    TDeviceBusSettings again;
    TPortSettings againPort = DefaultPortSettings();
    shown.clear();
    ASSERT_EQ(LoadSettingsFile(path, again, againPort, [&](const QString& text, const QString&) { shown << text; }),
              kSettingsLoaded);
    EXPECT_EQ(shown, QStringList{});
    EXPECT_EQ(again, settings);
}

// Two devices the file predates, one of them between two it has: both
// named, both at their first-start settings.
TEST(LoadSettingsFile, EveryDeviceTheFilePredatesIsNamed) {
    QByteArray text = kFileBeforeTheUps;
    const QByteArray v4Line = "BMSv4                                   =NO  //    NO YES\r\n";
    const QByteArray v4Section =
        "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
        "BMSv4_Settings\r\n"
        "Address                                 =9\r\n"
        "Baudrate                                =115200\r\n"
        "DataBits                                =8\r\n"
        "Parity                                  =NONE\r\n"
        "StopBits                                =1b5\r\n"
        "Logging                                 =1\r\n"
        "LoggingLimit                            =8000\r\n"
        "\r\n";
    ASSERT_EQ(text.count(v4Line), 1);
    ASSERT_EQ(text.count(v4Section), 1);
    text.replace(v4Line, "");
    text.replace(v4Section, "");
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    WriteRaw(path, text);
    TDeviceBusSettings settings = Sample();
    TPortSettings port = DefaultPortSettings();
    QStringList shown;
    ASSERT_EQ(LoadSettingsFile(path, settings, port, [&](const QString& t, const QString&) { shown << t; }),
              kSettingsLoaded);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Файл настроек «") + path +
                                 QStringLiteral("» записан до появления в программе устройств КМУv4 (адрес 8), "
                                                "ТРН-7-900 (адрес 32).\r\n"
                                                "Для них взяты настройки по умолчанию (устройства не опрашиваются); "
                                                "они будут записаны в файл при следующем сохранении настроек.")});
    EXPECT_EQ(settings.enabled, test::PerSlot<uint16_t>({1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(settings.address, test::PerSlot<uint16_t>({65, 4, 200, 8, 17, 32}));
    EXPECT_EQ(settings.stopBits, test::PerSlot<uint16_t>({1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(settings.loggingMask, test::PerSlot<int32_t>({3, 255, 7, -1, 0, -1}));
    EXPECT_EQ(settings.loggingLimit, test::PerSlot<uint32_t>({2000, 0, 4000, 1000, 16000, 1000}));
}

// A device the file lists is no device the file predates: a file that lists
// the UPS but ends before its section is cut short, and a file that predates
// the UPS cut inside its own last line or after an earlier section is too.
TEST(LoadSettingsFile, AFileThatPredatesADeviceIsStillNotUsedWhenCutShort) {
    const QByteArray upsLine = "TRN_7_900                               =NO  //    NO YES\r\n";
    const QByteArray rcontrolLine = "RCONTROL                                =YES //    NO YES\r\n";
    QByteArray listsTheUps = kFileBeforeTheUps;
    listsTheUps.replace(rcontrolLine, rcontrolLine + upsLine);
    const qsizetype lastLine = kFileBeforeTheUps.lastIndexOf("LoggingLimit");
    const qsizetype vk5170 = kFileBeforeTheUps.indexOf("//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
                                                       "VK_5170_Settings");
    ASSERT_GT(vk5170, 0);
    struct TCase {
        const char* name;
        QByteArray text;
        int result;
        QString problem;
    };
    const TCase cases[] = {
        {"lists the UPS", listsTheUps, kSettingsEndOfFile, QStringLiteral("в файле нет раздела «TRN_7_900_Settings»")},
        {"cut inside its last line", kFileBeforeTheUps.left(lastLine + 43), kSettingsWrongContent,
         QStringLiteral("строка 71: файл обрывается в строке «LoggingLimit =16»: значение ключа «LoggingLimit» "
                        "может быть неполным")},
        {"cut before its last line", kFileBeforeTheUps.left(lastLine), kSettingsWrongContent,
         QStringLiteral("файл кончается там, где ожидался ключ «LoggingLimit»")},
        {"ends after the charger's section", kFileBeforeTheUps.left(vk5170), kSettingsEndOfFile,
         QStringLiteral("в файле нет раздела «RCONTROL_Settings»")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(path, c.text);
        TDeviceBusSettings settings;
        TPortSettings port = DefaultPortSettings();
        QStringList shown;
        EXPECT_EQ(LoadSettingsFile(path, settings, port, [&](const QString& t, const QString&) { shown << t; }),
                  c.result);
        EXPECT_EQ(shown, QStringList{SettingsFileNotUsedText(path, c.problem)});
        EXPECT_EQ(settings, TDeviceBusSettings{});
        EXPECT_EQ(Fields(port), Fields(DefaultPortSettings()));
    }
}

TEST(SaveSettingsFile, DefaultFileByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    ASSERT_TRUE(SaveSettingsFile(path, TDeviceBusSettings{}, DefaultPortSettings()));
    EXPECT_EQ(ReadAll(path), kDefaultFile);

    // Over a longer older file nothing old is left after the new end.
    WriteRaw(path, QByteArray(20000, 'x'));
    ASSERT_TRUE(SaveSettingsFile(path, TDeviceBusSettings{}, DefaultPortSettings()));
    EXPECT_EQ(ReadAll(path), kDefaultFile);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});
}

TEST(SaveSettingsFile, EnabledLinesAndCodesOutsideTheirRange) {
    TDeviceBusSettings s;
    s.enabled = {1, 7, 0, 0, 0, 0};
    s.parity[0] = 9;
    s.stopBits[0] = 2;
    const QByteArray support = WriteSupportDevices(s);
    EXPECT_TRUE(support.contains(Key("FERRANT") + "YES //    NO YES\r\n"));
    EXPECT_TRUE(support.contains(Key("VK_5170") + "YES //    NO YES\r\n"));
    EXPECT_TRUE(support.contains(Key("BMS") + "NO  //    NO YES\r\n"));
    const QByteArray section = WriteDeviceSection(s, 0);
    EXPECT_TRUE(section.contains(Key("Parity") + "NONE\r\n"));
    EXPECT_TRUE(section.contains(Key("StopBits") + "1b5\r\n"));
    TPortSettings port = DefaultPortSettings();
    port.parity = 4;
    port.stopBits = 2;
    const QByteArray portText = WriteSettingsPort(port);
    EXPECT_TRUE(portText.contains(Key("Parity") + "NONE\r\n"));
    EXPECT_TRUE(portText.contains(Key("StopBits") + "2b\r\n"));
}

TEST(SaveSettingsFile, FailuresAreReportedAndKeepTheOldFile) {
    QTemporaryDir dir;
    QStringList shown;
    const TFileMessage message = [&](const QString& text, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("Сообщение"));
        shown << text;
    };
    EXPECT_FALSE(SaveSettingsFile(dir.filePath("none/Settings.ini"), Sample(), SamplePort(), message));
    // What failed, the file and the reason, and what the program does now.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка открытия файла доступных устройств\r\n«") + dir.path() +
                                 QStringLiteral("/none/Settings.ini»: нет такого файла или папки.\r\n"
                                                "Настройки действуют до выхода из программы.")});

    const QString path = dir.filePath("Settings.ini");
    ASSERT_TRUE(SaveSettingsFile(path, Sample(), SamplePort()));
    const QByteArray old = ReadAll(path);
    shown.clear();
    for (TFileStep step : {TFileStep::Write, TFileStep::Sync, TFileStep::Rename}) {
        HookGuard guard([step](TFileStep s) { return s == step; });
        EXPECT_FALSE(SaveSettingsFile(path, TDeviceBusSettings{}, DefaultPortSettings(), message));
    }
    EXPECT_EQ(shown.size(), 3);
    for (const QString& text : shown)
        EXPECT_EQ(text, QStringLiteral("Ошибка записи файла доступных устройств\r\n«") + path +
                            QStringLiteral("»: ошибка ввода-вывода.\r\nНастройки действуют до выхода из программы."));
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});

    // What is read back is the old, whole file.
    TDeviceBusSettings settings;
    TPortSettings port = DefaultPortSettings();
    EXPECT_EQ(LoadSettingsFile(path, settings, port), kSettingsLoaded);
    EXPECT_EQ(settings, Sample());
}

TEST(SaveSettingsFile, ReadOnlyFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    ASSERT_TRUE(SaveSettingsFile(path, Sample(), SamplePort()));
    const QByteArray old = ReadAll(path);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    int messages = 0;
    EXPECT_FALSE(SaveSettingsFile(path, TDeviceBusSettings{}, DefaultPortSettings(),
                                  [&](const QString&, const QString&) { ++messages; }));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(ReadAll(path), old);
    // A read-only settings file still loads.
    TDeviceBusSettings settings;
    TPortSettings port = DefaultPortSettings();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_EQ(LoadSettingsFile(path, settings, port), kSettingsLoaded);
}

TEST(StoreSettings, TakesThePanelsLoggingOptionsIntoTheProgramFolder) {
    QTemporaryDir dir;
    EnvGuard env(dir.path());
    EXPECT_EQ(SettingsFilePath(), dir.filePath("Settings.ini"));

    TDeviceBusSettings settings = Sample();
    // Start-up hands each panel the mask limited to its channels.
    TLoggingOptions logging = PanelLoggingFromSettings(settings);
    EXPECT_EQ(logging[0], (TPanelLogging{0x1F, 0}));
    EXPECT_EQ(logging[1], (TPanelLogging{31, 1000}));
    EXPECT_EQ(logging[2], (TPanelLogging{0x1FFF, 2000}));
    EXPECT_EQ(logging[3], (TPanelLogging{0, 4000}));

    logging[0] = {3, 16000};
    logging[3] = {0x100, 8000};
    ASSERT_TRUE(StoreSettings(settings, SamplePort(), logging));
    EXPECT_EQ(settings.loggingMask, test::PerSlot<int32_t>({3, 31, 0x1FFF, 0x100, 5, 7}));
    EXPECT_EQ(settings.loggingLimit, test::PerSlot<uint32_t>({16000, 1000, 2000, 8000, 8000, 16000}));

    TDeviceBusSettings read;
    TPortSettings port = DefaultPortSettings();
    ASSERT_EQ(LoadSettingsFile(dir.filePath("Settings.ini"), read, port), kSettingsLoaded);
    EXPECT_EQ(read, settings);
}

TEST(AdoptRs485Settings, StoresTheNewLineSettingsOfTheSlot) {
    TDeviceBusSettings s = Sample();
    EXPECT_TRUE(AdoptRs485Settings(s, TRs485Adoption{2, 100, 57600, 1, 2}));
    EXPECT_EQ(s.address[2], 100);
    EXPECT_EQ(s.baudRate[2], 57600u);
    EXPECT_EQ(s.dataBits[2], 8);
    EXPECT_EQ(s.parity[2], 1);
    EXPECT_EQ(s.stopBits[2], 2);
    TDeviceBusSettings unchanged = s;
    EXPECT_FALSE(AdoptRs485Settings(s, TRs485Adoption{kSlotCount, 5, 9600, 0, 0}));
    EXPECT_EQ(s, unchanged);
    // The settings in use already: nothing changes, nothing is to be stored.
    EXPECT_FALSE(AdoptRs485Settings(s, TRs485Adoption{2, 100, 57600, 1, 2}));
    EXPECT_EQ(s, unchanged);
}

}  // namespace
}  // namespace kelvora
