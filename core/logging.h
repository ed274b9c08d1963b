#pragma once

#include <QLoggingCategory>

namespace tonebird {

// The program's trace, one category per subsystem. Only warnings show by
// default (and the first line of each process, tonebird.start); QT_LOGGING_RULES
// turns on the rest, e.g.
//   QT_LOGGING_RULES="tonebird.*.debug=true"   everything
//   QT_LOGGING_RULES="tonebird.player.info=true" why each station failed
// Each line names the process that wrote it ("[player]", "[window]"; see
// app/start.cpp). README.md lists the categories: keep it in step.
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // tonebird.player: the media engine, stations
Q_DECLARE_LOGGING_CATEGORY(lcPage)      // tonebird.page: the page view and its titles
Q_DECLARE_LOGGING_CATEGORY(lcFavorites) // tonebird.favorites: the favorites page file
Q_DECLARE_LOGGING_CATEGORY(lcWindow)    // tonebird.window: the windows and boxes
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // tonebird.desktop: tray, media controls, signals
Q_DECLARE_LOGGING_CATEGORY(lcDirectory) // tonebird.directory: the station directory, healing
Q_DECLARE_LOGGING_CATEGORY(lcSongs)     // tonebird.songs: the song history
Q_DECLARE_LOGGING_CATEGORY(lcLink)      // tonebird.link: the link between the two processes
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // tonebird.settings: the settings file
Q_DECLARE_LOGGING_CATEGORY(lcStart)     // tonebird.start: each process's first line (info shows)

} // namespace tonebird
