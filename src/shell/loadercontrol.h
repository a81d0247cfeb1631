// The firmware loader's work without widgets: which device is chosen, what
// each step button requests, the image file of the chosen device, and the
// step handling of every slot with a boot loader. The loader window
// (shell/bootloader.h) shows it; tests drive it directly.
//
// Everything runs on the main thread. The control takes RegisterMapLock()
// around what it changes in the maps and shows its messages only after it
// has given the lock back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "link/bootloaderprotocol.h"
#include "link/deviceprofile.h"
#include "link/linkclient.h"
#include "common/firmwareimage.h"
#include "shell/programsettings.h"
#include "common/textfile.h"

namespace kelvora {

// The device list: the devices of the device table that the loader lists,
// in the order of their slots (charger, inverter, earlier cell monitor,
// remote panel).
int BootLoaderItemCount();
// The slot of a list item; kSlotCount for no item.
uint16_t BootLoaderItemSlot(int item);

// What the loader needs of a device's unit: the data record's flags (bit 0
// unavailable; null: never shown as answering) and the unit's suspension
// and resumption of its normal polling (null: none).
struct TBootLoaderDevice {
    const uint8_t* dataFlags = nullptr;
    std::function<bool(TDeviceRegisterMap*)> suspendPolling;
    std::function<bool(TDeviceRegisterMap*)> resumePolling;
};
// The same of a device's bundle.
TBootLoaderDevice BootLoaderDeviceOf(TDeviceBundle& device);

enum class TBootButton { Open, Close, Descriptor, CpuInfo, Erase, Program, AutoProgram };

// Messages of the loader.
namespace bootmsg {
inline const QString Warning = QStringLiteral("Предупреждение");
inline const QString NoDevice = QStringLiteral("устройство не выбрано");
inline const QString ChooseFile = QStringLiteral("Выберете файл");
inline const QString NoEncryption = QStringLiteral("Шифрование не поддерживается");
inline const QString NotOpened = QStringLiteral("Файл не был открыт");
inline const QString LoaderVersion = QStringLiteral("Версия загрузчика не поддерживается");
// A step or a new image while the boot loader of a device is still at work.
inline const QString Busy = QStringLiteral("Идёт обмен с загрузчиком: дождитесь его окончания");
// A step for a device whose slot is not polled.
inline const QString NotPolled = QStringLiteral("Опрос устройства не включён");
// A step for a device without boot loader (the charger).
inline const QString NoLoader = QStringLiteral("Устройство не поддерживает\r\nработу с внешним загрузчиком");
// A step while the port is closed: it would wait unseen and go out at the
// next open.
inline const QString PortClosed = QStringLiteral("Порт закрыт: откройте порт в главном окне");
// A step the device never answered within its retries.
inline const QString NoAnswer = QStringLiteral("Устройство не отвечает загрузчику");
}  // namespace bootmsg

class TBootLoaderControl {
public:
    // The view shows the gauge reset of the buttons (null: nothing shown).
    explicit TBootLoaderControl(TLink& link, TBootLoaderView* view = nullptr);

    TFileMessage message;                           // text, caption
    const TDeviceBusSettings* busSettings = nullptr;  // "[R]": the slot is enabled there
    std::vector<TBootLoaderDevice> devices;   // by list item
    TBootLoaderView* view = nullptr;
    // Whether the port is open now (the link's port flag; tests of the
    // window alone stand in for an open port).
    std::function<bool()> portOpen;

    // "Name [R][C]": the display name, a blank, "[R]" when the slot is
    // enabled in the bus settings, "[C]" when the device answers.
    QString ItemText(int item) const;

    int Selected() const { return selected_; }
    // -1 (or any other value outside the list): none.
    void Select(int item);
    TDeviceRegisterMap* SelectedMap() const;

    // A step button: the requests of the button for the selected device and
    // the start of an idle poll cycle while the port is open. Refused with a
    // message for a device without boot loader, with a message while any
    // device's boot loader is at work, for a slot that is not polled, and
    // while the port is closed, and
    // (program, automatic) without an image of the device or, for program,
    // with an enciphered image the last descriptor does not allow. True when
    // steps were requested.
    bool Press(TBootButton button);

    // The file chosen in the open dialog (name and format remembered, then
    // loaded). "устройство не выбрано" without a selected device.
    TFirmwareLoad ChooseFile(const QString& fileName, uint16_t format);
    // The remembered file again; "Файл не был открыт" before any image was
    // loaded.
    TFirmwareLoad Reload();
    bool ImageLoaded() const { return imageLoaded_; }
    const QString& FileName() const { return fileName_; }
    uint16_t FileFormat() const { return fileFormat_; }

    // A device's boot loader is at work (steps pending, in flight or about
    // to be repeated).
    bool AnyTransferActive() const;

    // The port has closed: a step in flight is lost with it, so every chain
    // at work ends as failed (red gauge, the view told which step was cut)
    // and normal polling resumes.
    void PortClosed();

private:
    // The map of a list item's slot; null for no item or no map.
    TDeviceRegisterMap* ItemMap(int item) const;
    TFirmwareLoad Load();
    void Tell(const QString& text) const;

    TLink& link_;
    int selected_ = -1;
    QString fileName_;
    uint16_t fileFormat_ = kFirmwareBin;
    bool imageLoaded_ = false;
};

}  // namespace kelvora
