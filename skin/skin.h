#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QRegion>
#include <QString>

namespace tonebird::skin {

// The scales the pictures are drawn at (device pixels a layout pixel):
// "name.png", "name@1.5x.png", "name@2x.png".
inline constexpr qreal kScales[] = {1.0, 1.5, 2.0};

// The scale of the pictures drawn for a screen of `devicePixelRatio`: the
// smallest at or above it, the largest beyond them all.
qreal pictureScale(qreal devicePixelRatio);

// A picture of the skin by its store name ("play", "moren_c", "radioall") for
// a screen of `devicePixelRatio`, carrying that ratio: its size in layout
// pixels is the 1× picture's. A ratio between the drawn scales gets the next
// larger picture scaled down smoothly. Without a ratio, the highest of the
// screens (the application's).
QPixmap picture(const QString &name, qreal devicePixelRatio);
QPixmap picture(const QString &name);
// The main window's background for painting: as picture(), with the key
// colour made transparent, so that no key-coloured pixel ever reaches the
// screen, whether the window system cuts the shape or blends its alpha.
QPixmap windowBackground(const QString &name, qreal devicePixelRatio);
// The pointing hand shown over buttons and links.
QCursor handCursor();
// Icons with a picture for every scale.
QIcon trayIcon();
QIcon windowIcon();
// The window shape of a background in layout pixels: every pixel of exactly
// RGB(255, 255, 0) of its 1× picture is cut away. The window system scales
// it to the screen, where the pictures of every scale have their key
// pixels.
QRegion shapeFromKeyColour(const QPixmap &background);
QRegion windowShape(const QString &name);

} // namespace tonebird::skin
