#pragma once

#include <QByteArray>
#include <QString>

namespace tonebird {

// Settles what every process of ours needs before the application object
// exists: two heap arenas, no GL driver (the windows are drawn in software)
// and which session bus the process uses (see sessionBusAddress()). Pages
// need more (platform/window/pageengine.h).
void prepareProcess();
// What must follow right after the application object is made: the C numeric
// locale that libmpv requires, and Qt's own Chinese strings (the dialog
// buttons read "确定" and "取消").
void afterApplicationCreated();

// An address of no bus at all: connecting to it fails at once.
inline constexpr char kNoSessionBus[] = "disabled:";

// The session bus the process connects to: `given` (the environment's
// DBUS_SESSION_BUS_ADDRESS) when there is one; else the bus the user's session
// keeps in `runtimeDir` ($XDG_RUNTIME_DIR/bus, a socket of this user); else
// none. Without an address libdbus would start a bus of its own on first use
// (when dbus-launch is installed), and that bus would outlive the program.
QByteArray sessionBusAddress(const QByteArray &given, const QString &runtimeDir);

// True when the process runs with the rights of root.
bool runningAsRoot();

// Hands freed heap back to the system now, not at some later allocation.
void trimHeap();

// For a process that goes on in the background (the player hidden to the
// tray): lets go of the pages of code and read-only data of its libraries
// and program, most of which only the start-up and the windows used, and
// trims the heap. Those pages stay in the system's file cache; what the
// process still runs comes back on its next use, from there. Only segments
// that are never written are let go: no data is lost.
void trimWorkingSet();

} // namespace tonebird
