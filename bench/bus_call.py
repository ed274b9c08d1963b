#!/usr/bin/python3
"""Calls D-Bus methods on the session bus for the benchmark, one per line
of standard input, without starting a process per call.

    {"dest": ..., "path": ..., "method": "iface.Name", "signature": "s", "args": [...]}

Answers one line per call: {"t": CLOCK_MONOTONIC just before the call went
out, "error": text or null}. Needs Debian's python3-dbus (run it with
/usr/bin/python3).
"""
import json
import sys
import time

import dbus


def main():
    bus = dbus.SessionBus()
    for line in sys.stdin:
        request = json.loads(line)
        iface, method = request["method"].rsplit(".", 1)
        error = None
        t = time.monotonic()
        try:
            bus.call_blocking(request["dest"], request["path"], iface, method,
                              request.get("signature", ""), request.get("args", []), timeout=30)
        except dbus.DBusException as e:
            error = str(e)
        print(json.dumps({"t": t, "error": error}), flush=True)


if __name__ == "__main__":
    main()
