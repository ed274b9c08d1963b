#pragma once

#include <QString>
#include <QStringList>

namespace tonebird {

// The longest address the player is handed.
inline constexpr qsizetype kMaxAddressLength = 2048;

// True when `address` is a radio station's address: http, https, mms, mmsh,
// mmst or rtsp, with a host, no longer than kMaxAddressLength and free of
// control and format characters, line and paragraph separators and lone
// surrogates. Everything else (local files, the engine's special
// sources, descriptors, filters) never reaches the player.
bool isRadioAddress(const QString &address);

// The schemes of radio addresses, lower case: http, https, mms, mmsh, mmst, rtsp.
QStringList radioSchemes();
// The radio scheme `address` begins with, followed by "://", as it is
// written there ("HTTP" for "HTTP://x"); empty when it begins with none.
QString radioSchemeOf(const QString &address);

// True when a page at `pageAddress` may command the player: a page under the
// site root `siteRoot` (scheme, host, port and a path below the root's), or
// the favorites page at the local path `favoritesPath`. Every other page's
// title is only a caption.
bool isOurPage(const QString &pageAddress, const QString &siteRoot, const QString &favoritesPath);

} // namespace tonebird
