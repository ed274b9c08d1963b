/*
 * Gives the build's version string, and a user agent made at run time by putting "Tonebird/"
 * before that string.
 */
#include "core/version.h"

#ifndef TONEBIRD_VERSION
#error "TONEBIRD_VERSION must be defined (the project's version, see core/CMakeLists.txt)"
#endif

namespace tonebird {

QByteArray programVersion()
{
    return QByteArrayLiteral(TONEBIRD_VERSION);
}

QByteArray userAgent()
{
    return "Tonebird/" + programVersion();
}

} // namespace tonebird
