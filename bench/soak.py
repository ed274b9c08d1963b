"""Memory over a long play: the program plays a station from its favorites
page with the window shown, then hidden to the tray, and the main process's
memory (smaps_rollup: Rss, Anonymous) is printed every 20 seconds. What a
station playing all day costs shows as a line that stays flat.

    unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
        python3 bench/soak.py --build build-bench [--minutes 4]

Minutes are per phase (shown, then hidden). Run as root, like bench.py (the
program gets QTWEBENGINE_DISABLE_SANDBOX=1 there)."""

import argparse
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

import bench as B

SAMPLE_SECONDS = 20


def rollup(pid):
    """MiB of the process's resident and anonymous memory."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            name, value = line.split()[:2]
            if name in ("Rss:", "Anonymous:"):
                out[name[:-1]] = int(value) / 1024
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--minutes", type=float, default=4)
    args = parser.parse_args()
    procs = B.Procs()
    tmp = Path(tempfile.mkdtemp(prefix="tonebird-soak-"))
    try:
        bench = B.Bench(procs, tmp)
        x = bench.x
        home = B.Home(tmp / "program")
        B.write_page(home.favorites_page, B.page_lines(B.FAVORITES_TITLE, [
            B.station_line("测试电台甲", bench.station_a, 0)]))
        watch = B.XWatch(x.display)
        env = {**bench.bus.env, **bench.sound.env}
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        program = B.Program(x, home, args.build / "tonebird", tmp / "program.log", extra_env=env)
        pid = program.proc.pid
        watch.wait(lambda: watch.mapped_window(B.MAIN_SIZE), 60, "the main window")
        watch.pump(8)  # the start-up ticker ends at 4.5 s
        B.click_in_main(x, B.MY_FAVORITES)
        watch.wait(lambda: watch.named(B.FAVORITES_TITLE), 60, "the favorites page")
        watch.pump(1)
        B.move_in_main(x, B.STATION_A)
        watch.click()
        watch.pump(3)
        for phase in ("shown", "hidden"):
            if phase == "hidden":
                B.click_in_main(x, B.MIN_BUTTON)
                watch.pump(6)  # the page's renderer is dropped and the heap trimmed
            t0 = time.monotonic()
            while True:
                now = time.monotonic() - t0
                m = rollup(pid)
                print(f"{phase:6} {now:5.0f} s  Rss {m['Rss']:6.1f} MiB  Anonymous {m['Anonymous']:5.1f} MiB",
                      flush=True)
                if now >= args.minutes * 60:
                    break
                watch.pump(SAMPLE_SECONDS)
        if program.proc.poll() is not None:
            sys.exit("the program ended during the run")
        program.end_group()
        watch.close()
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
