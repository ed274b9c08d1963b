/*
 * Serves skin pictures from the resources at the scale that suits a screen's device pixel ratio,
 * and uses a key colour for window shapes. pictureScale picks the wanted scale, bestDrawn finds
 * the largest existing file not above it, and atRatio tags or resizes that picture so its layout
 * size stays the 1× picture's.
 */
#include "skin/skin.h"

#include <QBitmap>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <iterator>
#include <utility>

namespace tonebird::skin {

namespace {

constexpr QRgb kKeyColour = qRgb(255, 255, 0);

QString fileOf(const QString &name, qreal scale)
{
    if (scale == 1.0)
        return QStringLiteral(":/skin/") + name + QStringLiteral(".png");
    return QStringLiteral(":/skin/") + name + QLatin1Char('@') + QString::number(scale)
        + QStringLiteral("x.png");
}

// The picture drawn nearest above `ratio` among those there are (the cursor
// has only its 1× picture), and its scale.
std::pair<QImage, qreal> bestDrawn(const QString &name, qreal ratio)
{
    const qreal wanted = pictureScale(ratio);
    // Walks the scales from largest down, skipping any above the wanted one, and a missing file
    // falls through to the next smaller. For example, ratio 1.25 wants 1.5, and without a 1.5×
    // file the 1× file is taken.
    for (auto it = std::rbegin(kScales); it != std::rend(kScales); ++it) {
        if (*it > wanted)
            continue;
        QImage image(fileOf(name, *it));
        if (!image.isNull())
            return {image, *it};
    }
    return {QImage(fileOf(name, 1.0)), 1.0};
}

QImage atRatio(QImage image, qreal scale, qreal ratio)
{
    if (ratio <= 0 || std::abs(scale - ratio) < 0.01 || image.isNull()) {
        image.setDevicePixelRatio(scale);
        return image;
    }
    // Between the drawn scales: the larger picture made smaller, smoothly.
    const QSize layoutSize(qRound(image.width() / scale), qRound(image.height() / scale));
    QImage scaled = image.scaled(qRound(layoutSize.width() * ratio), qRound(layoutSize.height() * ratio),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

qreal applicationRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage keyToTransparent(const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Forcing alpha to full compares the RGB part only, so a key pixel of any alpha
            // becomes fully transparent.
            if ((line[x] | 0xff000000u) == kKeyColour)
                line[x] = 0;
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QIcon iconAtEveryScale(const QString &name)
{
    QIcon icon;
    for (const qreal scale : kScales) {
        QPixmap pixmap(fileOf(name, scale));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

qreal pictureScale(qreal devicePixelRatio)
{
    for (const qreal scale : kScales) {
        // The 0.01 margin takes 1.505 as 1.5; a ratio above 2.01 falls through to the largest
        // scale.
        if (devicePixelRatio <= scale + 0.01)
            return scale;
    }
    return std::end(kScales)[-1];
}

QPixmap picture(const QString &name, qreal devicePixelRatio)
{
    const auto [image, scale] = bestDrawn(name, devicePixelRatio);
    return QPixmap::fromImage(atRatio(image, scale, devicePixelRatio));
}

QPixmap picture(const QString &name)
{
    return picture(name, applicationRatio());
}

QPixmap windowBackground(const QString &name, qreal devicePixelRatio)
{
    // The key colour goes before any scaling, so that none of it blends in.
    const auto [image, scale] = bestDrawn(name, devicePixelRatio);
    return QPixmap::fromImage(atRatio(keyToTransparent(image), scale, devicePixelRatio));
}

QCursor handCursor()
{
    // Uses the 1× picture at ratio 1.0 whatever the screen, with its hot spot at (5, 0).
    return QCursor(picture(QStringLiteral("hand"), 1.0), 5, 0);
}

QIcon trayIcon()
{
    return iconAtEveryScale(QStringLiteral("tuopan"));
}

QIcon windowIcon()
{
    return iconAtEveryScale(QStringLiteral("icon48"));
}

QRegion shapeFromKeyColour(const QPixmap &background)
{
    // RGB32 gives every pixel full alpha, which matches the full alpha that qRgb puts in
    // kKeyColour.
    const QImage img = background.toImage().convertToFormat(QImage::Format_RGB32);
    return QRegion(QBitmap::fromImage(img.createMaskFromColor(kKeyColour, Qt::MaskInColor)));
}

QRegion windowShape(const QString &name)
{
    return shapeFromKeyColour(picture(name, 1.0));
}

} // namespace tonebird::skin
