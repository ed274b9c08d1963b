"""The program's command line, read before any window or page engine starts."""

import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.commandline import check_options, environment  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.program import program_path  # noqa: E402

VERSION = os.environ.get("TONEBIRD_VERSION", "")  # the project's version


def run(args, env_extra=None):
    """The program with `args`, no display, the environment as it is plus
    `env_extra`."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QTWEBENGINE_DISABLE_SANDBOX")}
    env.update(env_extra or {})
    return subprocess.run([str(program_path())] + args, env=env, capture_output=True,
                          text=True, timeout=60)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        tmp = Path(tempfile.mkdtemp(prefix="tonebird-cli-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        self.home = Home(tmp / "user")

    def run_program(self, args, env_extra=None, cwd=None):
        env = {k: v for k, v in environment(self.home).items() if k != "QTWEBENGINE_DISABLE_SANDBOX"}
        env.update(env_extra or {})
        return subprocess.run([str(program_path())] + args, env=env, capture_output=True,
                              text=True, timeout=60, cwd=cwd)

    def import_one(self):
        playlist = self.home.root / "one.m3u"
        playlist.write_text("#EXTM3U\n#EXTINF:-1,晴岚音乐台\nhttp://a.example/live\n", encoding="utf-8")
        result = self.run_program(["--import-favorites", str(playlist)])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_options(self):
        check_options(self, program_path(), self.home, VERSION)

    def test_player_commands_are_checked_before_anything_starts(self):
        # args, what stderr must say
        for args, says in ((["--sleep", "abc"], "--sleep"), (["--sleep", "1441"], "1440"),
                           (["--sleep", "-1"], "--sleep"), (["--sleep"], "--sleep"),
                           (["--stop", "--record"], "一次只能给一个命令"),
                           (["--sleep", "5", "--sleep", "6"], "一次只能给一个命令"),
                           (["--import-favorites", "a.m3u", "--export-favorites", "b.m3u"], "一次只能给一个命令")):
            with self.subTest(args=args):
                result = self.run_program(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(says, result.stderr)
        help_text = self.run_program(["--help"]).stdout
        for option in ("--play-pause", "--stop", "--next", "--previous", "--volume-up", "--volume-down",
                       "--record", "--sleep MINUTES", "--show", "--import-favorites FILE",
                       "--export-favorites FILE"):
            self.assertIn(option, help_text)

    def test_favorites_in_and_out_with_no_display(self):
        playlist = self.home.root / "in.m3u"
        playlist.write_text("#EXTM3U\n#EXTINF:-1,晴岚音乐台\nhttp://a.example/live\n"
                            "#EXTINF:-1,本机\nfile:///etc/passwd\n", encoding="utf-8")
        result = self.run_program(["--import-favorites", str(playlist)], {"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("已导入 1 个电台，跳过 1 个", result.stderr)
        self.assertIn("本机", result.stderr)
        self.assertTrue(self.home.favorites_page.is_file())

        for name, first in (("out.m3u", "#EXTM3U\n#EXTINF:-1,晴岚音乐台\nhttp://a.example/live\n"),
                            ("out.pls", "[playlist]\nFile1=http://a.example/live\nTitle1=晴岚音乐台\n")):
            with self.subTest(name=name):
                out = self.home.root / name
                result = self.run_program(["--export-favorites", str(out)], {"DISPLAY": ""})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(out.read_text(encoding="utf-8").startswith(first))

        result = self.run_program(["--import-favorites", str(self.home.root / "missing.m3u")])
        self.assertEqual(result.returncode, 1)
        self.assertIn("导入失败", result.stderr)

    def test_export_writes_no_fifo_over_and_standard_output_as_it_is(self):
        self.import_one()
        fifo = self.home.root / "out.m3u"
        os.mkfifo(fifo)
        folder = self.home.root / "folder.m3u"
        folder.mkdir()
        for target in (fifo, folder):
            with self.subTest(target=target.name):
                result = self.run_program(["--export-favorites", str(target)])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("不是普通文件", result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertTrue(folder.is_dir())

        # Standard output (a pipe here) is written to, whichever way it is named.
        cwd = self.home.root / "cwd"
        cwd.mkdir()
        for name in ("-", "/dev/stdout"):
            with self.subTest(target=name):
                result = self.run_program(["--export-favorites", name], cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "#EXTM3U\n#EXTINF:-1,晴岚音乐台\nhttp://a.example/live\n")
                self.assertIn("已导出 1 个电台", result.stderr)
        self.assertEqual(list(cwd.iterdir()), [])  # no file named "-"

    def test_import_shows_escape_sequences_escaped_and_opens_no_fifo(self):
        playlist = self.home.root / "esc.m3u"
        playlist.write_bytes(b"#EXTM3U\n\x1b]0;pwned\x07\x1b[2J\n#EXTINF:-1,ok\nhttp://ok.example/\n")
        result = self.run_program(["--import-favorites", str(playlist)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("已导入 1 个电台，跳过 1 个", result.stderr)
        self.assertNotIn("\x1b", result.stderr)
        self.assertNotIn("\x07", result.stderr)
        self.assertIn("\\x1b]0;pwned\\x07\\x1b[2J", result.stderr)

        # A FIFO with no writer: refused at once, not waited on.
        fifo = self.home.root / "fifo.m3u"
        os.mkfifo(fifo)
        result = self.run_program(["--import-favorites", str(fifo)])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("不是普通文件", result.stderr)

    def test_import_past_the_bound_says_how_many_were_not_read(self):
        playlist = self.home.root / "many.m3u"
        playlist.write_text("#EXTM3U\n" + "".join(f"mms://h/{i}\n" for i in range(70000)), encoding="utf-8")
        result = self.run_program(["--import-favorites", str(playlist)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("已导入 5000 个电台，跳过 0 个", result.stderr)
        self.assertIn("另有 65000 个电台", result.stderr)

    def test_what_cannot_play_is_refused_before_anything_starts(self):
        """Whatever the desktop or a user hands over that is no radio address
        and no M3U/PLS list with one: refused with the reason, shown escaped,
        at once (a FIFO is not waited on), and nothing starts."""
        root = self.home.root
        (root / "notes.txt").write_text("http://a.example/live\n", encoding="utf-8")
        os.mkfifo(root / "x.m3u")
        (root / "local.pls").write_text("[playlist]\nFile1=file:///etc/passwd\nFile2=/etc/shadow\n"
                                        "NumberOfEntries=2\n", encoding="utf-8")
        # argument, what stderr says
        cases = [
            ("file:///etc/passwd", "既不是电台地址"),
            (str(root / "notes.txt"), "既不是电台地址"),
            ((root / "notes.txt").as_uri(), "既不是电台地址"),
            (str(root / "x.m3u"), "不是普通文件"),
            ((root / "x.m3u").as_uri(), "不是普通文件"),
            (str(root / "local.pls"), "没有可以播放的电台"),
            (str(root / "missing.m3u"), "找不到文件"),
            ("file://elsewhere.example/x.m3u", "不是本机文件"),
            ("A" * 100 * 1024, "参数太长"),
            ("http://a.example/\x1b]0;pwned\x07\x1b[2J", "控制字符"),
            ("\x9b31m.m3u", "控制字符"),
        ]
        for argument, says in cases:
            with self.subTest(argument=argument[:60]):
                result = self.run_program([argument])
                self.assertEqual(result.returncode, 1, result.stderr[:500])
                self.assertIn(says, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 2, result.stderr[:500])
                self.assertLess(len(result.stderr), 1000)
                for control in ("\x1b", "\x07", "\x9b"):
                    self.assertNotIn(control, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.home.processes(), [])
        self.assertFalse(self.home.data_folder.exists(), "a refusal leaves no data behind")
        # Two things to open are a bad command line, as is one with a command.
        for args in (["http://a.example/", "http://b.example/"], ["--stop", "http://a.example/"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_program(args).returncode, 2)

    @unittest.skipUnless(os.geteuid() == 0, "only root meets the page engine's sandbox refusal")
    def test_root_without_no_sandbox_is_told_why_and_stops(self):
        result = self.run_program([])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("root", result.stderr)
        self.assertIn("--no-sandbox", result.stderr)
        self.assertIn("不能以 root 身份运行", result.stderr)
        # Not the page engine's own abort line: the program said it first.
        self.assertNotIn("Running as root without --no-sandbox is not supported", result.stderr)


class HistoryOptionTest(unittest.TestCase):
    """--history prints the kept songs with no display, oldest first."""

    def setUp(self):
        self.data = Path(tempfile.mkdtemp(prefix="tonebird-history-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(self.data)]))
        self.file = self.data / "Tonebird" / "history.sqlite"

    def history(self):
        return run(["--history"], {"XDG_DATA_HOME": str(self.data)})

    def keep(self, rows):
        """Writes songs (epoch ms, station, address, title) as the player keeps them."""
        self.file.parent.mkdir(parents=True, exist_ok=True)
        with sqlite3.connect(self.file) as db:
            db.execute("CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY, began INTEGER NOT NULL, "
                       "station TEXT NOT NULL, address TEXT NOT NULL, title TEXT NOT NULL)")
            db.executemany("INSERT INTO songs (began, station, address, title) VALUES (?, ?, ?, ?)", rows)
        db.close()

    def test_nothing_kept_prints_nothing(self):
        for state in ("no file", "no table"):
            with self.subTest(state=state):
                if state == "no table":
                    self.file.parent.mkdir(parents=True, exist_ok=True)
                    sqlite3.connect(self.file).close()
                result = self.history()
                self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        self.assertTrue(self.file.exists())

    def test_songs_print_oldest_first_one_line_each(self):
        t0 = int(datetime(2026, 5, 1, 6, 30, tzinfo=timezone.utc).timestamp() * 1000)
        self.keep([(t0 + 60000, "晴岚电台", "http://a/", "第二首"),
                   (t0, "晴岚电台", "http://a/", "第一首"),
                   (t0 + 120000, "Radio <x>", "http://b/", "Title & <b>tag</b>")])
        result = self.history()
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split("\n")
        self.assertEqual(lines[-1], "")
        rows = [line.split("\t") for line in lines[:-1]]
        self.assertEqual([r[1:] for r in rows], [["晴岚电台", "第一首"], ["晴岚电台", "第二首"],
                                                 ["Radio <x>", "Title & <b>tag</b>"]])
        for r, offset in zip(rows, (0, 60, 120)):
            when = datetime.fromisoformat(r[0])
            self.assertIsNotNone(when.utcoffset(), r[0])
            self.assertEqual(when.timestamp(), t0 / 1000 + offset)

    def test_a_fifo_in_place_of_the_history_is_refused_at_once(self):
        for name in ("history.sqlite", "history.sqlite-wal"):
            with self.subTest(name=name):
                shutil.rmtree(self.file.parent, ignore_errors=True)
                self.keep([(0, "晴岚电台", "http://a/", "第一首")])
                with sqlite3.connect(self.file) as db:
                    db.execute("PRAGMA journal_mode=WAL")
                db.close()
                target = self.file.parent / name
                if target.exists():
                    target.unlink()
                os.mkfifo(target)
                result = self.history()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("无法读取收听记录", result.stderr)
                self.assertIn("不是普通文件", result.stderr)
                self.assertTrue(stat.S_ISFIFO(os.stat(target).st_mode))

    def test_a_damaged_history_is_an_error_with_a_reason(self):
        self.file.parent.mkdir(parents=True, exist_ok=True)
        self.file.write_bytes(b"\x02" * 4096)
        result = self.history()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("无法读取收听记录", result.stderr)
        self.assertEqual(self.file.read_bytes(), b"\x02" * 4096)  # only read, never changed


class HelpTest(unittest.TestCase):
    def test_help_lists_the_history_option_and_the_keys(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        for text in ("--history", "Space", "Ctrl+D", "Ctrl+L", "Ctrl+M", "Ctrl+N", "Esc", "音量",
                     "ADDRESS|FILE", "M3U", "PLS", "file://"):
            self.assertIn(text, result.stdout)


# The playlist types the desktop entry opens.
PLAYLIST_TYPES = ("audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls", "application/vnd.apple.mpegurl")


class DesktopEntryTest(unittest.TestCase):
    """The desktop offers the program for playlists and hands it addresses."""

    def entry_path(self):
        """The installed entry beside the program when there is one, else the source tree's."""
        installed = program_path().resolve().parent.parent / "share/applications/tonebird.desktop"
        if installed.is_file():
            return installed
        return Path(__file__).resolve().parents[2] / "packaging/tonebird.desktop"

    def test_playlists_open_with_the_program(self):
        if shutil.which("xdg-mime") is None:
            self.skipTest("xdg-utils is not installed")
        tmp = Path(tempfile.mkdtemp(prefix="tonebird-xdg-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        (tmp / "data/applications").mkdir(parents=True)
        (tmp / "config").mkdir()
        shutil.copy(self.entry_path(), tmp / "data/applications/tonebird.desktop")
        # A desktop of no particular kind, with only these folders.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp),
               "XDG_DATA_HOME": str(tmp / "data"), "XDG_CONFIG_HOME": str(tmp / "config"),
               "XDG_DATA_DIRS": str(tmp / "none"), "XDG_CONFIG_DIRS": str(tmp / "none")}

        def xdg_mime(*args):
            result = subprocess.run(["xdg-mime", *args], env=env, capture_output=True, text=True,
                                    timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.strip()
        for mime_type in PLAYLIST_TYPES:
            with self.subTest(mime_type=mime_type):
                xdg_mime("default", "tonebird.desktop", mime_type)
                self.assertEqual(xdg_mime("query", "default", mime_type), "tonebird.desktop")

        # The entry hands over what was opened, as addresses.
        entry = (tmp / "data/applications/tonebird.desktop").read_text(encoding="utf-8")
        self.assertIn("\nExec=tonebird %U\n", entry)
        mime_line = next(line for line in entry.splitlines() if line.startswith("MimeType="))
        self.assertEqual(set(filter(None, mime_line[len("MimeType="):].split(";"))), set(PLAYLIST_TYPES))
        if shutil.which("desktop-file-validate"):
            result = subprocess.run(["desktop-file-validate", str(self.entry_path())], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
