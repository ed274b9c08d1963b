"""scripts/check-layers.py on small source trees made for each case, with a
Qt header folder of a few class headers."""

import importlib.util
import shutil
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SPEC = importlib.util.spec_from_file_location("check_layers", REPO / "scripts" / "check-layers.py")
check_layers = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check_layers)

QT_HEADERS = {
    "QtCore": ["QString", "QObject", "qstring.h"],
    "QtGui": ["QPixmap"],
    "QtWidgets": ["QWidget", "QSystemTrayIcon"],
    "QtWebEngineWidgets": ["QWebEngineView"],
    "QtDBus": ["QDBusConnection"],
}

# Files present in every tree besides the case's own.
BASE = {
    "core/bridge/title.h": "",
    "platform/player.h": '#include "core/bridge/title.h"\n#include <QString>\n',
    "skin/skin.h": "#include <QPixmap>\n",
    "windows/window.h": '#include "skin/skin.h"\n#include <QWidget>\n',
    # One process's own files, beside what both run.
    "platform/player/engine.h": '#include "platform/player.h"\n',
    "platform/window/view.h": '#include "platform/player.h"\n',
    "windows/player/tray.h": '#include "windows/window.h"\n',
    "windows/window/main.h": '#include "windows/window.h"\n',
    "app/player/playerprocess.h": "",
    "app/window/windowprocess.h": "",
}


class CheckLayersTest(unittest.TestCase):
    def tree(self, files, qt=QT_HEADERS):
        root = Path(tempfile.mkdtemp(prefix="layers-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        for name, text in {**BASE, **files}.items():
            path = root / "repo" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        for module, headers in qt.items():
            (root / "qt" / module).mkdir(parents=True)
            for header in headers:
                (root / "qt" / module / header).write_text("")
        return root / "repo", root / "qt"

    def test_cases(self):
        # file -> its text, and the words the one problem found must hold (None: no problem)
        cases = [
            ("core/a.cpp", '#include "core/bridge/title.h"\n#include <QString>\n#include <vector>\n', None),
            ("core/a.cpp", "#include <QtCore/QObject>\n#include <qstring.h>\n#include <cfenv>\n", None),
            ("core/a.cpp", '#include "a.moc"\n', None),
            ("platform/a.cpp", "#include <poll.h>\n#include <mpv/client.h>\n#include <QDBusConnection>\n", None),
            ("windows/a.cpp", "#include <QPixmap>\n#include <QWidget>\n#include <algorithm>\n", None),
            # Project headers however they are written.
            ("core/a.cpp", '#include "platform/player.h"\n', ["from layer platform"]),
            ("core/a.cpp", "#include <platform/player.h>\n", ["<platform/player.h>", "from layer platform"]),
            ("core/bridge/a.cpp", '#include "../../platform/player.h"\n', ["from layer platform"]),
            ("platform/a.cpp", "#include <core/bridge/title.h>\n", ["quotes"]),
            ("skin/a.cpp", '#include "windows/window.h"\n', ["from layer windows"]),
            # Outside headers the core may not use, written either way.
            ("core/a.cpp", "#include <poll.h>\n", ["<poll.h>", "core may not use"]),
            ("core/a.cpp", '#include "poll.h"\n', ['"poll.h"', "core may not use"]),
            ("core/a.cpp", "#include <stdio.h>\n", ["<stdio.h>"]),
            ("core/a.cpp", "#include <QPixmap>\n", ["<QPixmap>", "QtGui"]),
            ("core/a.cpp", "#include <QtGui/QPixmap>\n", ["QtGui"]),
            # What the windows may not touch.
            ("windows/a.cpp", "#include <QSystemTrayIcon>\n", ["<QSystemTrayIcon>", "platform"]),
            ("windows/a.cpp", "#include <QWebEngineView>\n", ["QtWebEngineWidgets"]),
            ("windows/a.cpp", "#include <QtWebEngineWidgets/QWebEngineView>\n", ["QtWebEngineWidgets"]),
            ("windows/a.cpp", "#include <unistd.h>\n", ["<unistd.h>"]),
            ("skin/a.cpp", "#include <QWidget>\n", ["QtWidgets"]),
            # Each process's own files use their own and what both run; the
            # in-process wiring (app/'s own files) uses both.
            ("app/player/a.cpp", '#include "platform/player/engine.h"\n#include "windows/player/tray.h"\n'
             '#include "windows/window.h"\n#include "app/player/playerprocess.h"\n', None),
            ("windows/window/a.cpp", '#include "windows/window/main.h"\n#include "main.h"\n', None),
            ("app/a.cpp", '#include "app/player/playerprocess.h"\n#include "app/window/windowprocess.h"\n'
             '#include "platform/window/view.h"\n#include "windows/player/tray.h"\n', None),
            # Nothing crosses between the processes, however it is written.
            ("windows/player/a.cpp", '#include "windows/window/main.h"\n',
             ["windows/window", "the window process's own", "the player process's code"]),
            ("app/window/a.cpp", '#include "platform/player/engine.h"\n',
             ["platform/player", "the window process's code"]),
            ("platform/window/a.cpp", '#include "../player/engine.h"\n', ["platform/player"]),
            ("app/player/a.cpp", '#include "app/window/windowprocess.h"\n', ["app/window"]),
            ("app/player/sub/a.cpp", '#include "windows/window/main.h"\n', ["windows/window"]),
            # What both run stands below either process.
            ("platform/a.cpp", '#include "platform/player/engine.h"\n',
             ["platform/player", "what both processes run"]),
            ("windows/a.cpp", '#include "windows/window/main.h"\n', ["windows/window", "what both"]),
        ]
        for name, text, expected in cases:
            with self.subTest(file=name, text=text):
                repo, qt = self.tree({name: text})
                found = check_layers.problems(repo, qt)
                if expected is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(name + ":"), found)
                    for words in expected:
                        self.assertIn(words, found[0])

    def test_without_qt_headers_the_check_fails(self):
        repo, qt = self.tree({"core/a.cpp": "#include <QPixmap>\n"}, qt={})
        self.assertEqual(check_layers.main(["--qt-include", str(qt), str(repo)]), 2)
        repo, qt = self.tree({"core/a.cpp": "#include <QPixmap>\n"})
        self.assertEqual(check_layers.main(["--qt-include", str(qt), str(repo)]), 1)


if __name__ == "__main__":
    unittest.main()
