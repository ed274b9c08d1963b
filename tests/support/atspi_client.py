#!/usr/bin/python3
"""What a screen reader sees of the programs on the accessibility bus (AT-SPI),
for the process tests. Runs under Debian's interpreter (python3-pyatspi).

    atspi_client.py listen            prints READY, then one JSON line per event
    atspi_client.py tree PID          the accessible tree of the program PID, as JSON
    atspi_client.py set-value PID NAME VALUE
                                      sets the value of the object named NAME (a slider)

Events are those a screen reader follows: the focus, names, descriptions,
values and texts that change. Each line holds the event's type, its detail, and the
object's role, name, description and value, and the process id of its program.
"""

import json
import sys

import pyatspi

EVENTS = ("focus:", "object:state-changed:focused", "object:property-change:accessible-name",
          "object:property-change:accessible-description", "object:property-change:accessible-value",
          "object:text-changed")


def value_of(accessible):
    try:
        return accessible.queryValue().currentValue
    except NotImplementedError:
        return None


def pid_of(accessible):
    try:
        return accessible.get_process_id()
    except Exception:  # gone already
        return None


def describe(accessible):
    return {"role": accessible.getRoleName(), "name": accessible.name,
            "description": accessible.description, "value": value_of(accessible)}


def listen():
    def on_event(event):
        try:
            line = {"type": event.type, "detail1": event.detail1, "pid": pid_of(event.source),
                    **describe(event.source)}
            # What a change carries: the new name, description or value as it
            # was sent (the object may have changed again since).
            if isinstance(event.any_data, (str, int, float)) and not isinstance(event.any_data, bool):
                line["new"] = event.any_data
        except Exception as error:  # the object went away meanwhile
            line = {"type": event.type, "error": str(error)}
        print(json.dumps(line, ensure_ascii=False), flush=True)

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    print("READY", flush=True)
    pyatspi.Registry.start()


def extents(accessible, kind):
    try:
        box = accessible.queryComponent().getExtents(kind)
    except NotImplementedError:
        return None
    return [box.x, box.y, box.width, box.height]


def apps(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and pid_of(app) == pid:
            yield app


def nodes(pid):
    """Every object of the program, depth first."""
    out = []

    def walk(accessible, depth):
        node = describe(accessible)
        states = accessible.getState()
        node.update(depth=depth, screen=extents(accessible, pyatspi.DESKTOP_COORDS),
                    window=extents(accessible, pyatspi.WINDOW_COORDS),
                    focusable=states.contains(pyatspi.STATE_FOCUSABLE),
                    focused=states.contains(pyatspi.STATE_FOCUSED),
                    actions=actions(accessible))
        out.append(node)
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                walk(child, depth + 1)

    for app in apps(pid):
        walk(app, 0)
    return out


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def set_value(pid, name, value):
    def find(accessible):
        if accessible.name == name and value_of(accessible) is not None:
            return accessible
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            found = find(child) if child is not None else None
            if found is not None:
                return found
        return None

    for app in apps(pid):
        target = find(app)
        if target is not None:
            target.queryValue().currentValue = value
            return True
    return False


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "listen":
        listen()
    elif command == "tree":
        print(json.dumps(nodes(int(sys.argv[2])), ensure_ascii=False))
    elif command == "set-value":
        if not set_value(int(sys.argv[2]), sys.argv[3], float(sys.argv[4])):
            sys.exit(f"no object named {sys.argv[3]!r} with a value")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
