// The platform interfaces' meta-objects live here, once for every user.
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/stationdirectory.h"
#include "core/services/trayicon.h"
#include "core/services/webview.h"
