#pragma once

#include "core/panel/boxplace.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace tonebird {

// The screens as they are now, the primary first.
QList<ScreenArea> screenAreas();

// Where `box` (at the size it shows at) opens over the main window's frame
// `window` (empty: the window is hidden), as boxPlace() says.
QPoint placeOver(const QWidget &box, const std::optional<QRect> &window);

// Where the main window stands now: its frame while it is shown, else empty.
using WindowFrame = std::function<std::optional<QRect>()>;

// Places `box` over the window each time it shows, once it has taken its
// size (a message box takes it as it shows) and before it is mapped.
void placeOnEachShow(QWidget &box, WindowFrame window);

} // namespace tonebird
