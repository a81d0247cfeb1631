// Pictures of the panels that say where things stand: the Modbus link icon
// (grey before the port opens, red while the device does not answer, green
// while it does) and the settings-source icon of the settings pages (the
// settings shown came from the device or from a file).
//
// The pictures come by name from the picture library through a loader
// function; a picture the loader cannot give (a null pixmap) leaves the icon
// as it was.
#pragma once

#include <cstdint>
#include <functional>

#include <QLabel>
#include <QPixmap>

#include "ui/images.h"

namespace kelvora {

using TPictureLoader = std::function<QPixmap(const QString& name)>;

// A picture shown by name.
class TPictureIcon : public QLabel {
    Q_OBJECT
public:
    TPictureIcon(const QString& name, TPictureLoader loader, QWidget* parent = nullptr);

    // Shows the named picture; returns false (icon unchanged) when the
    // loader has none.
    bool ShowPicture(const QString& pictureName);
    // Shows no picture.
    void ShowNoPicture();
    // The name of the picture shown; empty before the first one.
    QString PictureName() const { return pictureName_; }

private:
    TPictureLoader loader_;
    QString pictureName_;
};

// The Modbus link icon of a panel (imgDevicePgModbus).
class TLinkIcon : public TPictureIcon {
    Q_OBJECT
public:
    using TPictureIcon::TPictureIcon;

    // Before the port opens: grey.
    void ShowLinkIdle() {
        held_ = false;
        ShowPicture(QString::fromLatin1(kModbusGreyPicture));
    }
    // The port opened and the device has not answered yet: red.
    void ShowLinkLost() {
        held_ = false;
        ShowPicture(QString::fromLatin1(kModbusRedPicture));
    }
    // The firmware loader holds the device's slot, which is not polled:
    // grey, until the next read after the slot was given back.
    void ShowLinkHeld() {
        // Every step of the loader says so: the picture is drawn once.
        const QString grey = QString::fromLatin1(kModbusGreyPicture);
        if (held_ && PictureName() == grey) return;
        held_ = true;
        ShowPicture(grey);
    }
    // After a reply or time-out: only when the availability changed with it
    // (bit 0 of the panel state's link-changed byte), or after the loader
    // held the slot, red for an unavailable device, green otherwise.
    void ShowLinkState(uint8_t linkChanged, bool unavailable);

private:
    bool held_ = false;
};

// The settings-source icon of the settings pages (imgStatusSettings).
class TSettingsSourceIcon : public TPictureIcon {
    Q_OBJECT
public:
    using TPictureIcon::TPictureIcon;

    void ShowFromDevice() { ShowPicture(QString::fromLatin1(kSettingsFromDevicePicture)); }
    void ShowFromFile() { ShowPicture(QString::fromLatin1(kSettingsFromFilePicture)); }
    // The data records' settings-source byte: 0 device, 1 file.
    void ShowSource(uint8_t source) { source == 1 ? ShowFromFile() : ShowFromDevice(); }
};

}  // namespace kelvora
