#include "skin/skin.h"

#include <QBitmap>
#include <QImage>

namespace tonebird::skin {

QPixmap picture(const QString &name)
{
    return QPixmap(QStringLiteral(":/skin/") + name + QStringLiteral(".png"));
}

QCursor handCursor()
{
    return QCursor(picture(QStringLiteral("hand")), 5, 0);
}

QIcon trayIcon()
{
    return QIcon(picture(QStringLiteral("tuopan")));
}

QIcon windowIcon()
{
    return QIcon(picture(QStringLiteral("icon48")));
}

QRegion shapeFromKeyColour(const QPixmap &background)
{
    const QImage img = background.toImage().convertToFormat(QImage::Format_RGB32);
    return QRegion(QBitmap::fromImage(img.createMaskFromColor(qRgb(255, 255, 0), Qt::MaskInColor)));
}

} // namespace tonebird::skin
