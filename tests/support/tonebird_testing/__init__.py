"""What Tonebird's Python tests and benchmarks share.

Modules:
  procs      processes a test starts, ending them by process id or group, and
             finding what a program left running
  wait       polling for a condition
  xserver    an Xvfb of our own, windows, clicks, helper programs on it
  image      screenshots held in memory, menu rows read from them
  layout     the skin's pixel layout, read from skin/layout.h
  tone       the test tone (ffmpeg)
  icy        ICY metadata blocks, as an internet radio interleaves them
  radio      the test radio (stream_server.py) as a child process
  directory  the stand-in station directory (directory_server.py) as a child process
  liveradio  the test radio inside the test's process, its ICY title changed live
  favorites  favorites pages as the program reads and writes them
  home       a user's folders and environment for one run of the program
  program    one start of the real program, and the test case that drives it
  commandline the options the program answers without a display
  desktop    a private session bus, a StatusNotifier watcher, playerctl (MPRIS)
  wayland    headless weston with XWayland, a Wayland session of our own

Users put the folder above this package (tests/support) on sys.path.
"""

from pathlib import Path

SUPPORT = Path(__file__).resolve().parent.parent
REPO = SUPPORT.parent.parent
STREAM_SERVER = SUPPORT / "stream_server.py"
