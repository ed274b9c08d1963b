#pragma once

#include <QtGlobal>

namespace tonebird {

// The last line under the station proxy. The media engine opens some
// connections itself, beneath what it is given options for: an HLS variant
// written as a bare transport (tcp://, tls://, httpproxy://), MMS over HTTP
// and its redirects. The guard sees every connect() of the engine's opening
// and reading threads and refuses, before a byte is sent, one that goes to
// an address inside this machine or its network (addresspolicy.h) unless it
// goes to the proxy or the station is local. Other threads are not touched.

// The proxy's port on 127.0.0.1: the engine may always connect there.
void setEngineProxyPort(quint16 port);
// Whether the station being played counts as local: its connections to
// local addresses are its own choice.
void setEngineStationLocal(bool local);

} // namespace tonebird
