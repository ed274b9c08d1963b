// The player's service interfaces' meta-objects live here, once for every
// user, apart from those of the page view and the panel, which the window
// process uses too (they stay in the library's shared meta-object file).
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/stationdirectory.h"
#include "core/services/trayicon.h"
#include "core/services/webview.h"

#include "moc_mediaplayer.cpp"
#include "moc_songstore.cpp"
#include "moc_stationdirectory.cpp"
#include "moc_trayicon.cpp"
