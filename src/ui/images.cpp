/*
 * Renders the built-in SVG pictures from the program's resources into pixmaps and hands them out
 * by name. ImageByName registers the resources on its first call and then answers from a cache;
 * only a listed name that is not cached yet reaches Render.
 */
#include "ui/images.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// The resources of a static library are registered by hand.
static void InitKelvoraImages() { Q_INIT_RESOURCE(kelvora_images); }

namespace kelvora {

namespace {

constexpr int kSide = 24;

const QStringList& Names() {
    static const QStringList names{
        QString::fromLatin1(kModbusGreyPicture),         QString::fromLatin1(kModbusRedPicture),
        QString::fromLatin1(kModbusGreenPicture),        QString::fromLatin1(kSettingsFromDevicePicture),
        QString::fromLatin1(kSettingsFromFilePicture),
    };
    return names;
}

QPixmap Render(const QString& name) {
    QSvgRenderer renderer(QStringLiteral(":/kelvora/images/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever the drawing leaves free must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, kSide, kSide));
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap ImageByName(const QString& name) {
    static bool registered = false;
    static QHash<QString, QPixmap> cache;
    if (!registered) {
        InitKelvoraImages();
        registered = true;
    }
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    if (!Names().contains(name)) return {};
    const QPixmap pixmap = Render(name);
    // The null pixmap of a failed render is kept too, so that name is not tried again.
    cache.insert(name, pixmap);
    return pixmap;
}

QStringList ImageNames() { return Names(); }

}  // namespace kelvora
