// The picture library of the panel tests: every picture name gives a small
// filled pixmap (red for the "..._RED" pictures, green for the others), so
// that the icons show which picture they hold.
#pragma once

#include <QPixmap>
#include <QString>

namespace kelvora::test {

inline QPixmap TestPicture(const QString& name) {
    QPixmap p(24, 24);
    p.fill(name.contains(QStringLiteral("RED")) ? Qt::red : Qt::green);
    return p;
}

}  // namespace kelvora::test
