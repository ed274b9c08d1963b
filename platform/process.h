#pragma once

#include <QByteArray>
#include <QString>

namespace tonebird {

// Settles what the process needs before the application object exists: the
// page view's URL scheme, how pages are drawn (in software: a 475 x 415
// page needs no GPU, and the GL driver stays out of the process) and which
// session bus the process uses (see sessionBusAddress()).
// `noSandbox` runs the page engine without its sandbox.
void prepareProcess(bool noSandbox);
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

} // namespace tonebird
