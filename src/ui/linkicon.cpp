/*
 * Swaps the label's pixmap through the loader and updates the remembered name only once a picture
 * is set, so a failed load leaves both as they were.
 */
#include "ui/linkicon.h"

namespace kelvora {

TPictureIcon::TPictureIcon(const QString& name, TPictureLoader loader, QWidget* parent)
    : QLabel(parent), loader_(std::move(loader)) {
    setObjectName(name);
    setFixedSize(24, 24);
    setAlignment(Qt::AlignCenter);
}

void TPictureIcon::ShowNoPicture() {
    clear();
    pictureName_.clear();
}

bool TPictureIcon::ShowPicture(const QString& pictureName) {
    if (!loader_) return false;
    const QPixmap pixmap = loader_(pictureName);
    if (pixmap.isNull()) return false;
    setPixmap(pixmap);
    pictureName_ = pictureName;
    return true;
}

void TLinkIcon::ShowLinkState(uint8_t linkChanged, bool unavailable) {
    // With linkChanged 0x02 and no hold nothing is redrawn; after a hold even 0x00 gets through,
    // once.
    if (!(linkChanged & 0x01) && !held_) return;
    held_ = false;
    ShowPicture(QString::fromLatin1(unavailable ? kModbusRedPicture : kModbusGreenPicture));
}

}  // namespace kelvora
