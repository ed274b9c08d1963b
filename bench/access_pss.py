#!/usr/bin/env python3
"""The memory a screen reader costs: the PSS of the program's process tree and
of the window process's tree (pss_tree.py --quiet), the catalogue shown, with
a private session bus and, as asked, the accessibility bus and a screen
reader announced on it.

    access_pss.py [--rounds N] [--settle SECONDS] [--program build/tonebird]

Cases: no accessibility bus; the bus without a screen reader (as most
desktops run it); a screen reader announced (the page's accessibility on);
the same after a screen reader read the whole tree once. Run as root (the
--quiet figure reads /proc/kpagecount).
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "support"))

from tonebird_testing import accessibility, desktop  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402

CASES = ("no bus", "bus, no reader", "reader", "reader, tree read")


def pss(pid):
    out = subprocess.run([sys.executable, str(HERE / "pss_tree.py"), str(pid), "--quiet"],
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[-1])


def window_process(pid):
    for task in Path(f"/proc/{pid}/task").iterdir():
        for child in (task / "children").read_text().split():
            if Path(f"/proc/{child}/comm").read_text().strip() == "tonebird-window":
                return int(child)
    return None


def measure(case, program, settle):
    with tempfile.TemporaryDirectory(prefix="tonebird-access-pss-") as tmp:
        x = XServer()
        try:
            bus = desktop.SessionBus(x, tmp)
            reader = None
            if case != "no bus":
                access = accessibility.AccessibilityBus(x, bus, tmp)
                if case.startswith("reader"):
                    access.announce_screen_reader()
                    reader = accessibility.ScreenReader(x, access)
            home = Home(Path(tmp) / "user")
            env = home.env(x.env)
            env.update(bus.env)
            env["TONEBIRD_AUDIO_OUTPUT"] = "null"
            proc = x.spawn([str(program)], env=env, group=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            time.sleep(settle)
            window = window_process(proc.pid)
            if case == "reader, tree read":
                reader.tree(window)
                time.sleep(2)
            return pss(proc.pid), pss(window)
        finally:
            x.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--program", default=str(HERE.parent / "build" / "tonebird"))
    args = parser.parse_args()
    results = {case: [] for case in CASES}
    for _ in range(args.rounds):
        for case in CASES:
            results[case].append(measure(case, Path(args.program), args.settle))
    print(f"{'case':<20} {'program tree MiB':>18} {'window tree MiB':>17}")
    for case, runs in results.items():
        whole = statistics.median(r[0] for r in runs)
        window = statistics.median(r[1] for r in runs)
        print(f"{case:<20} {whole:>18.1f} {window:>17.1f}   ({', '.join(f'{a:.1f}/{b:.1f}' for a, b in runs)})")


if __name__ == "__main__":
    main()
