/*
 * Computes where a box's frame opens on screen. screenOf picks a screen for a rectangle in three
 * passes: the first screen that holds its centre, else the one it overlaps most, else the one
 * nearest its centre. boxPlace centres the framed box over the window, or over the first screen
 * when there is no usable window. clampSpan then keeps it inside that screen's available area (or
 * its whole geometry when the available area is empty), favouring the top left corner. Sizes and
 * centres are computed in 64 bits.
 */
#include "core/panel/boxplace.h"

#include <algorithm>
#include <limits>

namespace tonebird {

namespace {

qint64 area(const QRect &r)
{
    // An empty intersection counts as zero, so it never beats a real overlap.
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Squared distance from `p` to the nearest point of `r`.
double distanceSquared(const QPoint &p, const QRect &r)
{
    // Zero on an axis where p lies within r's span; right() and bottom() are the last pixel inside
    // the rectangle.
    const double dx = p.x() < r.left() ? double(r.left()) - p.x() : (p.x() > r.right() ? double(p.x()) - r.right() : 0);
    const double dy = p.y() < r.top() ? double(r.top()) - p.y() : (p.y() > r.bottom() ? double(p.y()) - r.bottom() : 0);
    return dx * dx + dy * dy;
}

// `start` moved as little as needed for [start, start + length) to lie in
// [low, low + room); the low end wins when it cannot.
int clampSpan(qint64 start, qint64 length, qint64 low, qint64 room)
{
    // When length exceeds room, highest falls below low and the max returns low. E.g. low 0, room
    // 1000, length 1200: highest is -200, so the result is 0. With start 900 and length 300:
    // highest is 700, so the result is 700.
    const qint64 highest = low + room - length;
    return static_cast<int>(std::max(low, std::min(start, highest)));
}

} // namespace

qsizetype screenOf(const QRect &window, const QList<ScreenArea> &screens)
{
    if (screens.isEmpty())
        return -1;
    const QPoint centre = window.center();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].geometry.contains(centre))
            return i;
    }
    qsizetype best = -1;
    qint64 most = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const qint64 shared = area(screens[i].geometry.intersected(window));
        // Only a strictly larger overlap wins, so ties keep the earlier screen; best stays -1 when
        // no screen overlaps at all.
        if (shared > most) {
            most = shared;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    // Reached only when nothing overlaps; on equal distances the earlier screen wins.
    double nearest = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const double d = distanceSquared(centre, screens[i].geometry);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

QPoint boxPlace(QSize box, QMargins frame, const std::optional<QRect> &window, const QList<ScreenArea> &screens)
{
    // Negative sizes and margins count as zero.
    const qint64 width = std::max(0, box.width()) + qint64(std::max(0, frame.left())) + std::max(0, frame.right());
    const qint64 height = std::max(0, box.height()) + qint64(std::max(0, frame.top())) + std::max(0, frame.bottom());
    // A missing, invalid or empty window rectangle falls back to the first screen.
    const bool over = window && window->isValid() && !window->isEmpty();

    QRect usable;
    if (const qsizetype i = over ? screenOf(*window, screens) : (screens.isEmpty() ? -1 : 0); i >= 0) {
        usable = screens[i].available.isValid() && !screens[i].available.isEmpty() ? screens[i].available
                                                                                   : screens[i].geometry;
    }
    // The centre in 64 bits: a rectangle near the ends of int stays in range.
    qint64 cx = 0, cy = 0;
    if (over) {
        cx = qint64(window->x()) + window->width() / 2;
        cy = qint64(window->y()) + window->height() / 2;
    } else if (usable.isValid()) {
        cx = qint64(usable.x()) + usable.width() / 2;
        cy = qint64(usable.y()) + usable.height() / 2;
    } else {
        // Neither a window nor a valid screen rectangle: the default point, (0, 0).
        return {};
    }
    // E.g. a usable area of 1920x1040 at (0, 0) with no window gives a centre of (960, 520); a
    // 400x300 frame gives (760, 370), which fits, so it is kept.
    const qint64 left = cx - width / 2;
    const qint64 top = cy - height / 2;
    // Over a window with no usable screen, the corner is only bounded to half the int range, so
    // the narrowing cast stays in range.
    if (!usable.isValid() || usable.isEmpty()) {
        const auto bounded = [](qint64 v) {
            return static_cast<int>(std::clamp<qint64>(v, std::numeric_limits<int>::min() / 2,
                                                       std::numeric_limits<int>::max() / 2));
        };
        return {bounded(left), bounded(top)};
    }
    return {clampSpan(left, width, usable.x(), usable.width()), clampSpan(top, height, usable.y(), usable.height())};
}

} // namespace tonebird
