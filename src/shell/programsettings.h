// The program settings file "Settings.ini" in the program folder: which of
// the six device slots are polled, the line settings of the serial port and,
// per slot, the Modbus address, the line settings last configured for the
// device and the logging options of its panel. ASCII with CRLF line ends,
// fixed order of sections and keys; keys and value texts are read without
// regard to letter case.
//
// Loading parses into a scratch copy and takes it over only when the whole
// file was read: a file that fails to load changes nothing. Saving rewrites
// the file atomically.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "link/serialport.h"
#include "link/dispatch.h"
#include "link/registermap.h"
#include "common/textfile.h"
#include "shell/devicetable.h"

namespace kelvora {

// An array of the device slots with one value in every slot.
template <class T>
constexpr std::array<T, kSlotCount> EverySlot(T value) {
    std::array<T, kSlotCount> a{};
    a.fill(value);
    return a;
}

// Bus settings of the device slots (the rows of the device table). The
// defaults are those of a first start.
struct TDeviceBusSettings {
    uint16_t changedFlags = 0;   // bit 0: the settings dialog changed an enable flag or an address
    uint16_t count = kSlotCount;
    std::array<uint16_t, kSlotCount> enabled{};        // 1: the slot is polled
    std::array<uint16_t, kSlotCount> enableToggles{};  // set by the settings dialog, applied by XOR
    std::array<uint32_t, kSlotCount> baudRate = EverySlot<uint32_t>(115200);
    std::array<uint16_t, kSlotCount> address = DefaultDeviceAddresses();
    std::array<uint16_t, kSlotCount> dataBits = EverySlot<uint16_t>(8);
    std::array<uint16_t, kSlotCount> parity{};    // devices' encoding: 0 none, 1 even, 2 odd
    std::array<uint16_t, kSlotCount> stopBits{};  // devices' encoding: 0 one, 1 two, 2 one and a half
    std::array<int32_t, kSlotCount> loggingMask = EverySlot<int32_t>(-1);        // -1: all bits
    std::array<uint32_t, kSlotCount> loggingLimit = EverySlot<uint32_t>(1000);  // 0: no limit

    bool operator==(const TDeviceBusSettings&) const = default;
};

// The port settings of a first start: port 1, 115200, 8 data bits, no
// parity, one stop bit, rest time 20000 us, reply wait 400000 us.
TPortSettings DefaultPortSettings();

// The logging options of the panels that log (devices whose row has log
// channels), by slot: the active mask and the active log-size limit of each
// panel state. The main window hands them to the panels at start-up and
// collects them for StoreSettings; the entries of devices without a log are
// not used.
using TLoggingOptions = std::array<TPanelLogging, kSlotCount>;
// Start-up: each panel's mask is the slot's mask limited to its channels,
// its limit the slot's limit.
TLoggingOptions PanelLoggingFromSettings(const TDeviceBusSettings& settings);

// Texts of the format.
inline constexpr std::string_view kSettingsFileName = "Settings.ini";
inline constexpr std::string_view kSettingsSignature = "RS485toUSB";
inline constexpr std::string_view kSettingsHeader = "GeneralSettings";
inline constexpr std::string_view kSupportDevicesSection = "SupportDevices";
inline constexpr std::string_view kSettingsPortSection = "SettingsPort";
inline constexpr std::array<std::string_view, 2> SettingsYesNo{"NO", "YES"};
// 0..2 device parity, 3..5 device stop bits, 6..8 port parity, 9..11 port
// stop bits, 12 the rule line ("//" and 57 "&").
inline constexpr std::array<std::string_view, 13> SettingsValueTexts{
    "NONE", "EVEN", "ODD", "1b", "2b", "1b5", "NONE", "ODD", "EVEN", "1b", "1b5", "2b",
    "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&",
};
// Port baud rates a settings file may hold.
inline constexpr std::array<int32_t, 11> kSettingsPortBaudRates{
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000,
};

// The pieces of the file, each the text of its lines.
QByteArray WriteSettingsTitle();                                // line 1
QByteArray WriteGeneralSettings();                              // lines 2 and 3
QByteArray WriteSupportDevices(const TDeviceBusSettings& settings);
QByteArray WriteSettingsPort(const TPortSettings& port);
// The section of one slot (all device sections have this one form).
QByteArray WriteDeviceSection(const TDeviceBusSettings& settings, int slot);

// Writes the whole file (atomically). False, after the message "Ошибка
// открытия файла доступных устройств" (the file cannot be created) or
// "Ошибка записи файла доступных устройств" (it could not be written; the
// old file stays), both with the caption "Сообщение" and followed by the
// file's path and the reason (SettingsFileNotSavedText). A file that exists
// but cannot be read is never replaced: it may hold the user's settings
// that this run could not take; false after SettingsFileUnreadableText.
bool SaveSettingsFile(const QString& path, const TDeviceBusSettings& settings, const TPortSettings& port,
                      const TFileMessage& message = {});

enum TSettingsLoadResult : int {
    kSettingsLoaded = 0,         // read up to and with the section of the last device it lists
    kSettingsNotOpened = 1,      // there is no file
    kSettingsWrongContent = 2,   // a line that does not belong where it is
    kSettingsEndOfFile = 4,      // the file ends before the section of the last device it lists
    kSettingsUnreadable = 8,     // a file is there but cannot be read
};
// Reads the file. Only a complete read (kSettingsLoaded) takes the values
// over; on every other result settings and port are left as they were.
// A file that cannot be used (a key or a section missing where it belongs,
// a port number below 1) is reported with its path, the line and what was
// wrong, and what the program uses instead (SettingsFileNotUsedText); a
// value that the file holds but that cannot be used (out of its range, not
// a number, a value that runs past what the reader keeps of a long line)
// is replaced by its default, and every such line is reported in one
// message after the load (SettingsValuesReplacedText). A line that the
// file's end cuts before its value has surely ended (no line end, no
// comment after the value: "LoggingLimit =160" where 16000 was saved)
// counts as missing, as a cut key does: the file is not used, and the
// message names the line.
// A file written before the program knew a device has neither the device's
// line in "SupportDevices" nor its section: it is read whole up to the
// section of the last device it lists, the devices it lacks take the
// settings of a first start, and one message names them
// (SettingsDevicesAddedText); the next save writes their lines. A device
// the file lists but whose section the file lacks at its end is a file cut
// short: not used.
// A wrong signature shows "Файл не соответствует программе", a missing
// header "Файл не содержит настроек" (caption "Сообщение"), after the file
// was closed. A file that exists but cannot be read (no right to it, an
// I/O error, not a regular file, beyond kMaxTextFileRead) is reported with
// its path and the reason (SettingsFileUnreadableText) and left alone.
int LoadSettingsFile(const QString& path, TDeviceBusSettings& settings, TPortSettings& port,
                     const TFileMessage& message = {});
// The message of a settings file that exists but cannot be read; saved:
// whether it is said on saving (the file is then not overwritten) or at
// start-up (the program goes on with its defaults).
QString SettingsFileUnreadableText(const QString& path, const QString& reason, bool saving);

// The message of a file that could not be saved: what (the first line),
// the file's path and the reason, and that the settings hold until the
// program ends.
QString SettingsFileNotSavedText(const QString& what, const QString& path, const QString& reason);
// The message of a file that was read but not used: problem is "строка N:
// what was wrong".
QString SettingsFileNotUsedText(const QString& path, const QString& problem);
// The message of a file written before the program knew the given devices
// ("name (адрес N)" each): they took the settings of a first start.
QString SettingsDevicesAddedText(const QString& path, const QStringList& devices);
// The message of values replaced by their defaults, one problem a line.
QString SettingsValuesReplacedText(const QString& path, const QStringList& problems);

// The program folder followed by "Settings.ini".
QString SettingsFilePath();
// Takes the panels' active logging options (devices with a log; the others
// keep theirs) into settings and saves the file in the program folder.
bool StoreSettings(TDeviceBusSettings& settings, const TPortSettings& port, const TLoggingOptions& logging,
                   const TFileMessage& message = {});

// New line settings of a device after its RS-485 block was acknowledged (or
// the wait for it was answered Yes): address, baud rate, 8 data bits, parity
// and stop bits. False when they are those in use already (nothing changed,
// nothing to store); else the caller then stores the settings.
bool AdoptRs485Settings(TDeviceBusSettings& settings, const TRs485Adoption& adoption);

}  // namespace kelvora
