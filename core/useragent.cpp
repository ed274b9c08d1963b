/*
 * Builds the user agent at compile time by joining "Tonebird/" and the build's version string.
 */
#include "core/useragent.h"

#ifndef TONEBIRD_VERSION
#error "TONEBIRD_VERSION must be defined (the project's version, see core/CMakeLists.txt)"
#endif

namespace tonebird {

QByteArray userAgent()
{
    return QByteArrayLiteral("Tonebird/" TONEBIRD_VERSION);
}

} // namespace tonebird
