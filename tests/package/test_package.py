"""The Debian package as a user gets it: built by CPack, judged by lintian and
the desktop's validators, unpacked with dpkg -x, and the program in it
started, both without any display and under an X server of its own.

CTest runs it (label "package") after the build. By hand, from the repository:
    TONEBIRD_BUILD_DIR=build TONEBIRD_VERSION=2.0.1 python3 -m unittest -v tests/package/test_package.py
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.commandline import check_options  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.program import Program, artifacts_dir, catalogue_title  # noqa: E402
from tonebird_testing.wait import wait_for  # noqa: E402
from tonebird_testing.xserver import XServer, missing_tools  # noqa: E402

BUILD_DIR = Path(os.environ.get("TONEBIRD_BUILD_DIR", "build")).resolve()
VERSION = os.environ.get("TONEBIRD_VERSION", "")  # the project's version
CPACK = os.environ.get("TONEBIRD_CPACK") or "cpack"

APPSTREAM_ID = "example.tonebird.tonebird"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Tools -> the Debian package that brings them.
TOOLS = {
    "lintian": "lintian", "desktop-file-validate": "desktop-file-utils",
    "appstreamcli": "appstream", "dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev",
    "file": "file", "Xvfb": "xvfb", "xwininfo": "x11-utils", "xprop": "x11-utils",
    "xdotool": "xdotool",
}

# What the package must hold, below its root.
REQUIRED_FILES = [
    "usr/bin/tonebird",
    "usr/libexec/tonebird/tonebird-window",
    "usr/share/tonebird/site/mini/v2012/tonebird_2012.html",
    "usr/share/tonebird/site/mini/v2012/catalogue.js",
    "usr/share/tonebird/site/data/stations.json",
    "usr/share/tonebird/site/images/shoucang/css_2012.css",
    "usr/share/tonebird/site/index.html",
    "usr/share/applications/tonebird.desktop",
    f"usr/share/metainfo/{APPSTREAM_ID}.metainfo.xml",
    "usr/share/icons/hicolor/scalable/apps/tonebird.svg",
    "usr/share/man/man1/tonebird.1.gz",
    "usr/share/doc/tonebird/copyright",
    "usr/share/doc/tonebird/changelog.Debian.gz",
] + [f"usr/share/icons/hicolor/{s}x{s}/apps/tonebird.png" for s in ICON_SIZES]

# Every file lives in one of these places.
ALLOWED_PLACES = [
    "usr/bin/tonebird",
    "usr/libexec/tonebird/tonebird-window",
    "usr/share/tonebird/site/",
    "usr/share/applications/",
    "usr/share/metainfo/",
    "usr/share/icons/hicolor/",
    "usr/share/man/man1/",
    "usr/share/doc/tonebird/",
    "usr/share/lintian/overrides/tonebird",
]

# The site's sources that stay out of the package.
LEFT_OUT = ["usr/share/tonebird/site/tools", "usr/share/tonebird/site/README.md"]


def run(args, timeout=600, env=None, check=False, umask=-1):
    """Runs a tool; returns the CompletedProcess with text output."""
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, errors="replace",
                            timeout=timeout, env=env, umask=umask)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} ended with {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def tool_env():
    env = dict(os.environ)
    env["LC_ALL"] = "C.UTF-8"
    return env


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


class PackageTest(unittest.TestCase):
    """One package, built once, looked at from every side."""

    @classmethod
    def setUpClass(cls):
        missing = missing_tools(TOOLS)
        if shutil.which(CPACK) is None:
            missing.append(f"{CPACK} (cmake)")
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing)
                               + " (scripts/install-deps.sh --tests)")
        if not VERSION:
            raise RuntimeError("TONEBIRD_VERSION is not set (CTest sets it to the project's version)")
        config = BUILD_DIR / "CPackConfig.cmake"
        if not config.is_file():
            raise RuntimeError(f"no {config}: configure and build first (or set TONEBIRD_BUILD_DIR)")

        cls.tmp = Path(tempfile.mkdtemp(prefix="tonebird-package-"))
        try:
            out = cls.tmp / "out"
            # A strict umask, as some users have: the package must not take it on.
            built = run([CPACK, "-G", "DEB", "--config", config, "-B", out], env=tool_env(), umask=0o077)
            debs = sorted(out.glob("*.deb"))
            if built.returncode != 0 or len(debs) != 1:
                raise RuntimeError(f"cpack ended with {built.returncode} and made {[d.name for d in debs]}:\n"
                                   f"{built.stdout}\n{built.stderr}")
            cls.deb = debs[0]
            cls.fields = {name: run(["dpkg-deb", "-f", cls.deb, name], check=True).stdout.strip()
                          for name in ("Package", "Version", "Architecture", "Depends", "Section")}
            cls.root = cls.tmp / "root"
            run(["dpkg", "-x", cls.deb, cls.root], check=True)
        except BaseException:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def files(self):
        return sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*")
                      if p.is_file() or p.is_symlink())

    # -- the package itself --

    def test_name_and_control_fields(self):
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        version = self.fields["Version"]
        self.assertRegex(version, rf"^{re.escape(VERSION)}-\d+$", "upstream version is the project's")
        self.assertEqual(self.deb.name, f"tonebird_{version}_{arch}.deb")
        self.assertEqual(self.fields["Package"], "tonebird")
        self.assertEqual(self.fields["Architecture"], arch)
        self.assertEqual(self.fields["Section"], "sound")
        # dpkg-shlibdeps found the libraries the program links, with versions.
        depends = [d.strip() for d in self.fields["Depends"].split(",")]
        for library in ("libc6", "libmpv2", "libqt6core6", "libqt6webenginewidgets6"):
            with self.subTest(library=library):
                self.assertTrue(any(re.match(rf"^{library} \(>= [^)]+\)$", d) for d in depends),
                                self.fields["Depends"])
        # Needed without being linked: the page engine's helper process, a Chinese font.
        self.assertTrue(any(d.startswith("libqt6webenginecore6-bin") for d in depends), depends)
        self.assertTrue(any(d.startswith("fonts-") for d in depends), depends)

    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb],
                     env=tool_env())
        report = result.stdout + result.stderr
        errors = [line for line in report.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], report)
        self.assertEqual(result.returncode, 0, report)

    def test_file_list(self):
        files = self.files()
        for path in REQUIRED_FILES:
            with self.subTest(path=path):
                self.assertIn(path, files)
        strays = [f for f in files if not any(f == p or f.startswith(p) for p in ALLOWED_PLACES)]
        self.assertEqual(strays, [], "files outside the program's places")
        for path in LEFT_OUT:
            with self.subTest(left_out=path):
                self.assertFalse((self.root / path).exists(), f"{path} is in the package")

    def test_owners_and_modes(self):
        """Everything belongs to root and is readable by all; only the program and
        its window process run."""
        wrong = []
        for line in run(["dpkg-deb", "-c", self.deb], check=True).stdout.splitlines():
            mode, owner, _size, _day, _time, path = line.split(None, 5)
            if mode.startswith("d"):
                expected = "drwxr-xr-x"
            else:
                programs = ("./usr/bin/tonebird", "./usr/libexec/tonebird/tonebird-window")
                expected = "-rwxr-xr-x" if path in programs else "-rw-r--r--"
            if (mode, owner) != (expected, "root/root"):
                wrong.append(line)
        self.assertEqual(wrong, [])

    def test_icons_are_the_size_their_folder_names(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/tonebird.png"
                self.assertEqual(png_size(path), (size, size))
        svg = ET.parse(self.root / "usr/share/icons/hicolor/scalable/apps/tonebird.svg").getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    # -- what the desktop reads --

    def test_desktop_entry_and_appstream_data_validate(self):
        entry_path = self.root / "usr/share/applications/tonebird.desktop"
        metainfo_path = self.root / f"usr/share/metainfo/{APPSTREAM_ID}.metainfo.xml"
        for args in (["desktop-file-validate", entry_path],
                     ["appstreamcli", "validate", "--no-net", "--explain", metainfo_path],
                     # the metainfo beside the desktop entry and icons it names
                     ["appstreamcli", "validate-tree", "--no-net", "--explain", self.root]):
            with self.subTest(tool=args[0:2]):
                result = run(args, timeout=120, env=tool_env())
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        # The entry starts the packaged program and shows the packaged icon;
        # the AppStream data points at the packaged entry.
        entry = desktop_entry(entry_path)
        self.assertTrue((self.root / "usr/bin" / entry["Exec"].split()[0]).is_file(), entry["Exec"])
        self.assertTrue(list((self.root / "usr/share/icons/hicolor").glob(f"*/apps/{entry['Icon']}.*")),
                        entry["Icon"])
        # File managers and browsers hand it playlists, as addresses.
        self.assertEqual(entry["Exec"].split()[1:], ["%U"])
        self.assertEqual(set(filter(None, entry["MimeType"].split(";"))),
                         {"audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls", "application/vnd.apple.mpegurl"})
        launchable = ET.parse(metainfo_path).getroot().findtext("launchable")
        self.assertTrue((self.root / "usr/share/applications" / launchable).is_file(), launchable)

    def test_versions_agree(self):
        """The package, its changelog and the AppStream releases name one version."""
        metainfo = ET.parse(self.root / f"usr/share/metainfo/{APPSTREAM_ID}.metainfo.xml").getroot()
        releases = [(r.get("version"), r.get("date")) for r in metainfo.findall("releases/release")]
        self.assertEqual(releases[0][0], VERSION, "newest AppStream release is this version")
        self.assertIn(("2.0", "2012-04-25"), releases)
        with gzip.open(self.root / "usr/share/doc/tonebird/changelog.Debian.gz", "rt",
                       encoding="utf-8") as f:
            first = f.readline()
        self.assertRegex(first, rf"^tonebird \({re.escape(self.fields['Version'])}\) ")

    # -- the installed program --

    def test_command_line_without_a_display(self):
        check_options(self, self.root / "usr/bin/tonebird", Home(self.tmp / "cli-user"), VERSION)

    def test_installed_program_shows_the_installed_catalogue(self):
        if os.environ.get("TONEBIRD_SITE_ROOT"):
            self.skipTest("built to use a site on a server")
        binary = self.root / "usr/bin/tonebird"
        title = catalogue_title(self.root / "usr/share/tonebird/site")

        x = XServer()
        self.addCleanup(x.close)
        home = Home(self.tmp / "desktop-user")
        log = self.tmp / "program.log"
        program = Program(x, home, binary, log)

        def main_window():
            for w in x.windows_of("tonebird"):
                if x.window_name(w.wid) == title and x.viewable(w.wid):
                    return w
            return None

        try:
            window = wait_for(main_window, timeout=120, interval=0.25,
                              what=f"a tonebird window named {title!r}")
        except TimeoutError as error:
            shot = artifacts_dir() / "package-start.png"
            try:
                x.screenshot().save_png(shot)
            except Exception as shot_error:  # only a help to the reader
                shot = f"(no screenshot: {shot_error})"
            names = [(hex(w.wid), x.window_name(w.wid)) for w in x.windows_of("tonebird")]
            self.fail(f"{error}; windows: {names}; screen: {shot}; alive: {program.alive()}\n"
                      + "\n".join(program.output().splitlines()[-30:]))
        # Both names a desktop reads carry the page's title.
        for prop in ("WM_NAME", "_NET_WM_NAME"):
            with self.subTest(prop=prop):
                shown = run(["xprop", "-id", window.wid, prop], timeout=30,
                            env={**x.env, "LC_ALL": "C.UTF-8"}).stdout
                self.assertIn(f'"{title}"', shown)
        self.assertTrue(program.alive())


if __name__ == "__main__":
    unittest.main()
