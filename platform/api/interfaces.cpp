// The platform interfaces' meta-objects live here, once for every user.
#include "platform/api/desktop.h"
#include "platform/api/mediaplayer.h"
#include "platform/api/trayicon.h"
#include "platform/api/webview.h"
