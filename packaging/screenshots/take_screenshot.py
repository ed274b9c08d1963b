#!/usr/bin/python3
"""Takes the screenshot software centres show (see tonebird.metainfo.xml):
the real main window once the station catalogue shows in it, on an X server
of its own, with fresh user folders (so no favorites of anyone's).

    python3 packaging/screenshots/take_screenshot.py [PROGRAM] [OUT.png]

PROGRAM defaults to build/tonebird, OUT to packaging/screenshots/main.png.
The window's cut-away corners come out transparent. Needs xvfb, x11-utils,
xdotool, x11-xserver-utils and imagemagick (scripts/install-deps.sh --tests).
"""

import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.dont_write_bytecode = True  # leave no cache in the test support folder

from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.layout import MAIN_SIZE, WELL  # noqa: E402
from tonebird_testing.program import Program, catalogue_title  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import XServer  # noqa: E402

BACKDROP = "#ff00ff"  # shows through the window's corners; made transparent


def main(argv):
    binary = Path(argv[0] if argv else REPO / "build" / "tonebird").resolve()
    out = Path(argv[1] if len(argv) > 1 else HERE / "main.png").resolve()
    title = catalogue_title(binary.parent / "site")
    tmp = Path(tempfile.mkdtemp(prefix="tonebird-screenshot-"))
    x = XServer()
    try:
        x.set_root_colour(BACKDROP)
        program = Program(x, Home(tmp / "user"), binary, tmp / "program.log")

        def window():
            for w in x.windows_of("tonebird"):
                if (w.width, w.height) == tuple(MAIN_SIZE) and x.viewable(w.wid) \
                        and x.window_name(w.wid) == title:
                    return w
            return None

        def painted():
            w = window()
            if w is None:
                return None
            shot = x.screenshot().crop(w.x, w.y, w.width, w.height)
            well = shot.crop(WELL.x + 4, WELL.y + 4, WELL.w - 8, WELL.h - 8)
            return shot if len(well.colours()) > 2 else None

        if wait_for(painted, timeout=120, interval=0.5, what="the catalogue to show") is None \
                or not program.alive():
            raise RuntimeError(program.output())
        time.sleep(3)  # let the page finish drawing (fonts, pictures)
        shot = painted()
        header = f"P6 {shot.width} {shot.height} 255\n".encode()
        subprocess.run(["convert", "ppm:-", "-transparent", BACKDROP, "-strip", f"png:{out}"],
                       input=header + shot.data, check=True, timeout=60)
        print(f"wrote {out} ({shot.width}x{shot.height})")
    finally:
        x.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
