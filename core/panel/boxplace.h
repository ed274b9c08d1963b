#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace tonebird {

// A screen as the placement sees it: the whole of it, and the part windows
// may use (without the desktop's panels).
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// Where a box (a message box, a dialog, the about box) opens: centred over
// the main window, on the screen that holds the window's centre (or, for a
// window that lies off every screen, the screen it overlaps most, else the
// nearest), and moved as little as needed to lie whole inside that screen's
// available part. A box larger than that part keeps its top left corner in
// it, so its title and buttons stay reachable. With the window hidden
// (`window` empty) or no usable window rectangle, the box opens centred on
// the primary screen, the first of `screens`.
//
// `box` is the box's own size and `frame` what the window manager adds
// around it (its title bar); the answer is the top left corner of the
// frame, as a top-level widget is moved. No screen at all: the box's frame
// centred over the window, or at (0, 0).
QPoint boxPlace(QSize box, QMargins frame, const std::optional<QRect> &window, const QList<ScreenArea> &screens);

// The index in `screens` of the screen that holds `window` as above; -1
// when there is no screen.
qsizetype screenOf(const QRect &window, const QList<ScreenArea> &screens);

} // namespace tonebird
