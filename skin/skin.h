#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QRegion>
#include <QString>

namespace tonebird::skin {

// A picture of the skin by its store name ("play", "moren_c", "radioall").
QPixmap picture(const QString &name);
// The pointing hand shown over buttons and links.
QCursor handCursor();
QIcon trayIcon();
QIcon windowIcon();
// The window shape of the main background: every pixel of exactly
// RGB(255, 255, 0) is cut away.
QRegion shapeFromKeyColour(const QPixmap &background);

} // namespace tonebird::skin
