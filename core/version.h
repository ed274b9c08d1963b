#pragma once

#include <QByteArray>

namespace tonebird {

// The program's version as the build set it (the project's version, e.g.
// "2.0.1").
QByteArray programVersion();
// What the program calls itself to the servers it asks: "Tonebird/2.0.1".
QByteArray userAgent();

} // namespace tonebird
