#!/usr/bin/python3
"""A StatusNotifier watcher for tests, and a small D-Bus client, on the
session bus that $DBUS_SESSION_BUS_ADDRESS names (a test's private one).

    desktop_bus.py watch
        Owns org.kde.StatusNotifierWatcher and says a host is there, so that
        programs put their tray icons on it (as StatusNotifierItems). Prints
        READY once it owns the name, then one line per event:
            ITEM <bus name> <object path>   an item registered
            GONE <bus name>                 an item's bus name went away
        Ends on SIGTERM, or when its stdin reaches end of file.

    desktop_bus.py notifications
        Owns org.freedesktop.Notifications as a notification server that
        shows nothing. Prints READY once it owns the name, then one JSON line
        per Notify call: {"app", "replaces", "icon", "summary", "body",
        "timeout", "id"} (id: what it answered). Ends as watch does.

    desktop_bus.py changes PATH
        Listens for org.freedesktop.DBus.Properties.PropertiesChanged of the
        object at PATH (any sender). Prints READY once it listens, then one
        JSON line per signal: {"interface", "changed"}. Ends as watch does.

    desktop_bus.py props NAME PATH INTERFACE
        Every property of INTERFACE of the object, as JSON.

    desktop_bus.py call NAME PATH INTERFACE METHOD SIGNATURE [JSON_ARG ...]
        Calls a method; prints its answer as JSON.

    desktop_bus.py menu NAME PATH
        The menu a StatusNotifierItem exports (com.canonical.dbusmenu, at the
        object its Menu property names): a JSON list of the top-level
        entries, each {"id", "type", "label", "visible", "enabled"}.

    desktop_bus.py click NAME PATH ID
        Clicks the entry ID of that menu (the "clicked" event).

Needs Debian's python3-dbus and python3-gi: run it with /usr/bin/python3.
"""

import json
import signal
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

WATCHER_XML = f"""<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="values" type="a{{sv}}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Watcher(dbus.service.Object):
    """The watcher object. Its introspection data names its properties: a
    program may look for them there before it reads them."""

    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = []  # "name/path"
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", dbus.BUS_DAEMON_IFACE,
                                dbus.BUS_DAEMON_NAME, dbus.BUS_DAEMON_PATH)

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name, or only its object path on the
        # sender's connection.
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, DEFAULT_ITEM_PATH
        entry = f"{name}{path}"
        if entry not in self.items:
            self.items.append(entry)
        say(f"ITEM {name} {path}")
        self.StatusNotifierItemRegistered(entry)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, entry):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, entry):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.properties() if interface == WATCHER else {}
        if name not in values:
            raise dbus.exceptions.DBusException(f"no property {interface}.{name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return values[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}

    def owner_changed(self, name, old, new):
        if new:
            return
        gone = [e for e in self.items if e.startswith(name + "/")]
        for entry in gone:
            self.items.remove(entry)
            self.StatusNotifierItemUnregistered(entry)
        if gone:
            say(f"GONE {name}")


def run_until_told():
    """Says READY and serves until the test closes our stdin or sends SIGTERM."""
    from gi.repository import GLib

    loop = GLib.MainLoop()

    def stdin_event(fd, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR) or not sys.stdin.buffer.read1(4096):
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, stdin_event)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    say("READY")
    loop.run()


def watch():
    from dbus.mainloop.glib import DBusGMainLoop

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    reply = bus.request_name(WATCHER, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"{WATCHER} is taken")
    watcher.StatusNotifierHostRegistered()
    run_until_told()


class Notifications(dbus.service.Object):
    """A notification server that writes down what it is asked to show."""

    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if replaces:
            ident = int(replaces)
        else:
            self.last += 1
            ident = self.last
        say(json.dumps({"app": str(app), "replaces": int(replaces), "icon": str(icon),
                        "summary": str(summary), "body": str(body), "timeout": int(timeout),
                        "id": ident}, ensure_ascii=False))
        return dbus.UInt32(ident)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body", "body-markup"], signature="s")

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return "test", "tonebird tests", "1", "1.2"


def serve(make, name):
    """Owns `name` with the object make(bus) until SIGTERM or end of stdin."""
    from dbus.mainloop.glib import DBusGMainLoop

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    served = make(bus)
    reply = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"{name} is taken")
    run_until_told()
    return served


def changes(path):
    from dbus.mainloop.glib import DBusGMainLoop

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def changed(interface, values, _invalidated):
        say(json.dumps({"interface": str(interface), "changed": plain(values)}, ensure_ascii=False))

    bus.add_signal_receiver(changed, signal_name="PropertiesChanged", dbus_interface=dbus.PROPERTIES_IFACE,
                            path=path)
    run_until_told()


# --- the client ------------------------------------------------------------------

def plain(value):
    """A D-Bus value as JSON can hold it."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, int)):
        return int(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, str):
        return str(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return str(value)


def properties(bus, name, path, interface):
    obj = bus.get_object(name, path, introspect=False)
    return obj.GetAll(interface, dbus_interface=dbus.PROPERTIES_IFACE)


def menu_object(bus, name, path):
    menu_path = bus.get_object(name, path, introspect=False).Get(
        ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    return bus.get_object(name, menu_path, introspect=False)


def menu_entries(bus, name, path):
    _revision, (_root, _props, children) = menu_object(bus, name, path).GetLayout(
        0, -1, dbus.Array([], signature="s"), dbus_interface=MENU, signature="iias")
    entries = []
    for child in children:
        ident, props, _grandchildren = child
        entries.append({
            "id": int(ident),
            "type": str(props.get("type", "standard")),
            "label": str(props.get("label", "")),
            "visible": bool(props.get("visible", True)),
            "enabled": bool(props.get("enabled", True)),
        })
    return entries


def client(command, args):
    bus = dbus.SessionBus()
    if command == "props":
        name, path, interface = args
        return plain(properties(bus, name, path, interface))
    if command == "call":
        name, path, interface, method, signature, *values = args
        obj = bus.get_object(name, path, introspect=False)
        answer = obj.get_dbus_method(method, interface)(*[json.loads(v) for v in values],
                                                         signature=signature)
        return plain(answer)
    if command == "menu":
        name, path = args
        return menu_entries(bus, name, path)
    if command == "click":
        name, path, ident = args
        menu_object(bus, name, path).Event(int(ident), "clicked", dbus.Int32(0, variant_level=1),
                                           dbus.UInt32(0), dbus_interface=MENU, signature="isvu")
        return None
    raise SystemExit(__doc__)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command == "watch":
        watch()
        return
    if command == "notifications":
        serve(Notifications, "org.freedesktop.Notifications")
        return
    if command == "changes":
        changes(*args)
        return
    try:
        print(json.dumps(client(command, args), ensure_ascii=False))
    except dbus.exceptions.DBusException as error:
        sys.exit(f"{error.get_dbus_name()}: {error.get_dbus_message()}")


if __name__ == "__main__":
    main()
