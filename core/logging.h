#pragma once

#include <QLoggingCategory>

namespace tonebird {

// The program's trace, one category per subsystem. Only warnings show by
// default; QT_LOGGING_RULES turns on the rest, e.g.
//   QT_LOGGING_RULES="tonebird.*.debug=true"   everything
//   QT_LOGGING_RULES="tonebird.player.info=true" why each station failed
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // tonebird.player: the media engine, stations
Q_DECLARE_LOGGING_CATEGORY(lcPage)      // tonebird.page: the page view and its titles
Q_DECLARE_LOGGING_CATEGORY(lcFavorites) // tonebird.favorites: the favorites page file
Q_DECLARE_LOGGING_CATEGORY(lcWindow)    // tonebird.window: the windows and boxes
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // tonebird.desktop: tray, media controls, signals
Q_DECLARE_LOGGING_CATEGORY(lcDirectory) // tonebird.directory: the station directory, healing

} // namespace tonebird
