#pragma once

#include <QByteArray>

namespace tonebird {

// How the program names itself to the servers it asks (stations, the
// directories the catalogue searches): "Tonebird/" and the build's version,
// say "Tonebird/2.0.1".
QByteArray userAgent();

} // namespace tonebird
