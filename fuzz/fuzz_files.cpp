// Fuzzing of the readers of the program's files: the program settings file
// (Settings.ini) and a device settings file (the charger's). The input is
// the file's bytes, after one byte that chooses the reader.
//
// Besides crashes and out-of-bounds reads the target checks what the
// readers promise: a file that does not load completely leaves the settings
// (or the image) exactly as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantsettingsfile.h"
#include "shell/programsettings.h"

using namespace kelvora;

namespace {

// One scratch file per process, in memory where there is /dev/shm.
const QString& ScratchPath() {
    static const QString path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return QString::fromLatin1(dir) + QStringLiteral("/kelvora-fuzz-%1.ini").arg(::getpid());
    }();
    return path;
}

bool WriteScratch(const uint8_t* data, size_t size) {
    QFile f(ScratchPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

void LoadProgramSettings() {
    TDeviceBusSettings settings;
    settings.enabled[2] = 1;
    settings.address[4] = 99;
    TPortSettings port;
    port.portNumber = 3;
    const TDeviceBusSettings settingsBefore = settings;
    const TPortSettings portBefore = port;
    const int result = LoadSettingsFile(ScratchPath(), settings, port, [](const QString&, const QString&) {});
    if (result != kSettingsLoaded &&
        (!(settings == settingsBefore) || std::memcmp(&port, &portBefore, sizeof port) != 0))
        std::abort();   // an incomplete file changed the settings
}

void LoadDeviceSettings() {
    uint16_t image[kFerrantSettingsCount];
    for (size_t i = 0; i < kFerrantSettingsCount; ++i) image[i] = uint16_t(0xA5A5 ^ i);
    uint16_t before[kFerrantSettingsCount];
    std::memcpy(before, image, sizeof image);
    const TSettingsLoad result =
        FerrantSettingsFile().Load(ScratchPath(), image, kFerrantSettingsCount, [](const QString&, const QString&) {});
    if (result != TSettingsLoad::Loaded && std::memcmp(image, before, sizeof image) != 0)
        std::abort();   // a file that failed to load changed the image
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0];
    if (!WriteScratch(data + 1, size - 1)) return 0;
    if (which & 1)
        LoadDeviceSettings();
    else
        LoadProgramSettings();
    return 0;
}
