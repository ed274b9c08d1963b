"""Stations whose address died, healed from the station directory: the real
program under Xvfb, a stand-in directory and the test radio on 127.0.0.1."""

import json
import subprocess
import sys
import time
import unittest
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing import desktop  # noqa: E402
from tonebird_testing.directory import STATION_UUID, DirectoryServer, refused_port  # noqa: E402
from tonebird_testing.favorites import STATION_AT  # noqa: E402
from tonebird_testing.layout import MIN_BUTTON, MY_FAVORITES, WELL  # noqa: E402
from tonebird_testing.program import ProgramTestCase  # noqa: E402

STATION = "测试电台"
OFFER_TITLE = "电台地址已失效"
NOTHING_TITLE = "电台目录"
LIVE = "/live.mp3"


class HealingTestCase(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.stream = self.start_stream()
        self.new_address = self.stream.url(LIVE)
        self.dead_port = refused_port()

    def start_with(self, *directories, reconnect_pause_ms=None):
        env = {"TONEBIRD_DIRECTORY_URL": " ".join(d if isinstance(d, str) else d.base for d in directories),
               "QT_LOGGING_RULES": "tonebird.directory.info=true;tonebird.player.info=true;"
                                   "tonebird.window.debug=true"}
        if reconnect_pause_ms is not None:
            env["TONEBIRD_RECONNECT_PAUSE_MS"] = str(reconnect_pause_ms)
        self.program = self.start_program(extra_env=env)
        self.addCleanup(self.program.end_group)
        self.window = self.main_window()

    def dead(self, tag):
        return f"http://127.0.0.1:{self.dead_port}/{tag}.mp3"

    def failures(self, address):
        """How often the player said the station at `address` failed."""
        return self.program.output().count(f"station {address} failed")

    def lookups(self, address):
        """How often the directory was asked about the station at `address`."""
        return sum(1 for line in self.program.output().splitlines()
                   if "looking up" in line and f" for {address}" in line)

    def box(self, title):
        return next((w for w in self.x.windows_of("tonebird")
                     if w.name == title and self.x.viewable(w.wid)), None)

    def wait_box(self, title, timeout=40):
        return self.wait(lambda: self.box(title), f"the box {title!r}", timeout=timeout,
                         diagnose=self.describe_windows)

    def answer(self, box, key):
        """Presses `key` in the box, as a user at the keyboard would."""
        self.x.run("xdotool", "windowfocus", "--sync", str(box.wid), check=False)
        self.x.key(key)

        def closed():
            return all(w.wid != box.wid or not self.x.viewable(w.wid) for w in self.x.windows_of("tonebird"))
        self.wait(closed, "the box to close")

    def play_favorite(self, page_title, name, address):
        """Writes a favorites page with the one station, shows it and clicks
        the station. Returns the page's bytes as written."""
        self.home.write_favorites(page_title, name, address)
        before = self.home.favorites_page.read_bytes()
        self.click_in_window(self.window, MY_FAVORITES)
        self.wait(lambda: self.x.window_name(self.window.wid) == page_title, "the favorites page to load")
        self.click_in_window(self.window, STATION_AT)
        return before


class FavoriteHealingTest(HealingTestCase):
    def test_yes_plays_the_new_address_and_rewrites_exactly_that_line(self):
        directory = DirectoryServer(self.x, self.new_address)
        self.start_with(directory)
        dead = self.dead("gone")
        before = self.play_favorite("收藏愈合", STATION, dead)

        box = self.wait_box(OFFER_TITLE)
        self.keep_screenshot("healing-offer")  # for a reader to look at the question
        searches = directory.requests("/json/stations/search?")
        self.assertEqual(len(searches), 1, searches)
        path, agent = searches[0]
        self.assertIn("name=%E6%B5%8B%E8%AF%95%E7%94%B5%E5%8F%B0&nameExact=true&hidebroken=true", path)
        self.assertRegex(agent, r"^Tonebird/\d+\.\d+")
        self.assertEqual(self.home.favorites_page.read_bytes(), before, "the page changed before the answer")
        self.assertEqual(self.stream.count(f"OPEN {LIVE}"), 0)

        self.answer(box, "Return")  # 是 is the default
        self.wait(lambda: self.stream.count(f"OPEN {LIVE}") >= 1, "the new address to play")
        self.wait(lambda: self.home.favorites_page.read_bytes() != before, "the favorites page to change")
        old_lines = before.split(b"\r\n")
        new_lines = self.home.favorites_page.read_bytes().split(b"\r\n")
        self.assertEqual(len(new_lines), len(old_lines))
        changed = [i for i, (a, b) in enumerate(zip(old_lines, new_lines)) if a != b]
        self.assertEqual(len(changed), 1, changed)
        line = changed[0]
        self.assertEqual(new_lines[line], old_lines[line].replace(dead.encode(), self.new_address.encode()))
        # The healed station's click, once.
        self.wait(lambda: directory.requests(f"/json/url/{STATION_UUID}"), "the click")
        time.sleep(1)
        self.assertEqual(len(directory.requests("/json/url/")), 1)

    def test_no_leaves_everything_as_it_is(self):
        directory = DirectoryServer(self.x, self.new_address)
        self.start_with(directory)
        dead = self.dead("kept")
        before = self.play_favorite("收藏不改", STATION, dead)
        self.answer(self.wait_box(OFFER_TITLE), "Escape")
        # Nothing else comes: no other box, no stream, no click, the page as it was.
        time.sleep(3)
        self.assertIsNone(self.box(NOTHING_TITLE))
        self.assertIsNone(self.box(OFFER_TITLE))
        self.assertEqual(self.stream.count(f"OPEN {LIVE}"), 0)
        self.assertEqual(directory.requests("/json/url/"), [])
        self.assertEqual(self.home.favorites_page.read_bytes(), before)

        # The same station fails again: it is not asked about twice.
        failed = self.failures(dead)
        self.assertGreaterEqual(failed, 1, self.program.output())
        self.assertEqual(self.lookups(dead), 1, self.program.output())
        self.click_in_window(self.window, STATION_AT)
        self.wait(lambda: self.failures(dead) > failed, "the station to fail again",
                  diagnose=self.describe_windows)
        # A lookup would follow the failure at once; give its question time to arrive.
        time.sleep(2)
        self.assertEqual(self.lookups(dead), 1, self.program.output())
        self.assertEqual(len(directory.requests("/json/stations/")), 1)
        self.assertIsNone(self.box(OFFER_TITLE))

    def test_failover_the_first_server_refuses_and_the_second_answers(self):
        refused = f"http://127.0.0.1:{refused_port()}"
        directory = DirectoryServer(self.x, self.new_address)
        self.start_with(refused, directory)
        self.play_favorite("收藏换服务器", STATION, self.dead("failover"))
        self.answer(self.wait_box(OFFER_TITLE), "Return")
        self.wait(lambda: self.stream.count(f"OPEN {LIVE}") >= 1, "the new address to play")


class FailureCauseTest(HealingTestCase):
    """A station that fails says why in the window's status label, the same
    words whatever lies between the engine and the station (the player's
    proxy turns a refused connection into a gateway's answer)."""

    def status_label(self):
        """What the window's status label shows now, as its trace says."""
        labels = self.status_labels()
        return labels[-1] if labels else None

    def status_labels(self):
        """What the window's status label showed, in order (its trace)."""
        marker = "tonebird.window: status label: "
        return [line.split(marker, 1)[1].strip() for line in self.program.output().splitlines()
                if line.startswith("[window]") and marker in line]

    def test_each_failure_shows_its_cause(self):
        # No directory answers: each failure's question is told at once.
        self.start_with(f"http://127.0.0.1:{refused_port()}")
        # Rows next to each other say different words: each failure changes
        # the label. A refused port is reached by the engine through the
        # player's proxy (http), through its tunnel (https), by a name, and
        # by the engine's own connection (MMS).
        dead_port = self.dead_port
        rows = [
            ("connection refused", self.dead("refused"), "连接被拒"),
            ("HTTP 404", self.stream.url("/404"), "错误 404"),
            ("connection refused, https", f"https://127.0.0.1:{dead_port}/tunnel.mp3", "连接被拒"),
            ("a web page", self.stream.url("/html"), "没有音频"),
            ("connection refused, MMS", f"mms://127.0.0.1:{dead_port}/mms", "连接被拒"),
            ("HTTP 404, by name", f"http://localhost:{self.stream.port}/404", "错误 404"),
            ("connection refused, by name", f"http://localhost:{dead_port}/byname.mp3", "连接被拒"),
        ]
        for number, (what, address, label) in enumerate(rows):
            with self.subTest(what):
                try:
                    self.play_favorite(f"收藏原因{number}", f"电台{number}", address)
                    self.wait(lambda: self.failures(address) >= 1, f"the player to say {address} failed",
                              diagnose=self.program.output)
                    self.wait(lambda: self.status_label() == label, f"the status label to say {label}",
                              diagnose=lambda: f"labels: {self.status_labels()}")
                    self.keep_screenshot(f"failure-{number}")
                    # Nothing after the failure turns it into other words: the
                    # label is drawn anew twice a second.
                    time.sleep(1.5)
                    self.assertEqual(self.status_label(), label, self.status_labels())
                finally:
                    # The directory is asked about each failed station and has
                    # nothing: the box that says so is answered, failed row or not.
                    self.answer(self.wait_box(NOTHING_TITLE, timeout=15), "Return")


class HostileDirectoryTest(HealingTestCase):
    # Each answer that has no working station of that name in it, or is no
    # answer at all: the favorites page stays byte for byte, the user is told.
    MODES = ("broken", "notfound", "garbage", "file", "huge", "big", "markup", "error", "slow")

    def test_each_hostile_or_empty_answer_changes_nothing_and_says_so(self):
        directory = DirectoryServer(self.x, self.new_address)
        self.start_with(directory)
        for mode in self.MODES:
            with self.subTest(mode=mode):
                directory.set_mode(mode)
                started = time.monotonic()
                before = self.play_favorite(f"收藏{mode}", STATION, self.dead(mode))
                box = self.wait_box(NOTHING_TITLE)
                if mode == "slow":
                    # The lookup's own time bound ends it, long before the answer.
                    self.assertLess(time.monotonic() - started, 25)
                self.assertIsNone(self.box(OFFER_TITLE))
                self.assertEqual(self.home.favorites_page.read_bytes(), before)
                self.answer(box, "Return")
                self.assertEqual(self.home.favorites_page.read_bytes(), before)
        self.assertEqual(self.stream.count(f"OPEN {LIVE}"), 0)
        self.assertTrue(self.program.alive())

    def test_no_directory_at_all_is_told_at_once(self):
        self.start_with(f"http://127.0.0.1:{refused_port()}")
        before = self.play_favorite("收藏离线", STATION, self.dead("offline"))
        self.answer(self.wait_box(NOTHING_TITLE, timeout=15), "Return")
        self.assertEqual(self.home.favorites_page.read_bytes(), before)


class HiddenWindowHealingTest(HealingTestCase):
    def test_a_station_that_dies_while_the_window_is_hidden_is_offered_all_the_same(self):
        self.x.start_tray_host()
        dying = self.start_stream()  # a station of its own, ended below
        directory = DirectoryServer(self.x, self.new_address)
        # The player's reconnects come quickly: the ladder is not what is tested.
        self.start_with(directory, reconnect_pause_ms=200)
        address = dying.url(LIVE)
        before = self.play_favorite("收藏隐藏", STATION, address)
        self.wait(lambda: dying.count(f"OPEN {LIVE}") >= 1, "the station to play")
        self.click_in_window(self.window, MIN_BUTTON)
        self.wait(lambda: not self.x.viewable(self.window.wid), "min to hide the window")
        # The station goes for good: the player's reconnects fail one after
        # the other, then the directory is asked.
        self.x.procs.stop(dying.proc)
        box = self.wait_box(OFFER_TITLE, timeout=90)
        self.assertFalse(self.x.viewable(self.window.wid))
        self.answer(box, "Return")
        self.wait(lambda: self.stream.count(f"OPEN {LIVE}") >= 1, "the new address to play")
        self.wait(lambda: self.home.favorites_page.read_bytes()
                  == before.replace(address.encode(), self.new_address.encode()),
                  "the favorite's address to be rewritten")


class CatalogueHealingTest(HealingTestCase):
    def test_a_catalogue_station_heals_without_touching_the_favorites(self):
        directory = DirectoryServer(self.x, self.new_address)
        self.start_with(directory)
        # A favorites page of the user's, which the healing must leave alone.
        self.home.write_favorites("收藏别的", "别的电台", self.dead("other"))
        before = self.home.favorites_page.read_bytes()
        # The catalogue's first station: its address is on the internet,
        # which this machine does not reach.
        self.click_in_window(self.window, CATALOGUE_AT)
        box = self.wait_box(OFFER_TITLE, timeout=90)
        (path, _), = directory.requests("/json/stations/")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
        self.assertEqual(query["nameExact"], ["true"])
        self.assertIn(query["name"][0], catalogue_names(self.binary.parent / "site"))
        self.answer(box, "Return")
        self.wait(lambda: self.stream.count(f"OPEN {LIVE}") >= 1, "the new address to play")
        time.sleep(1)
        self.assertEqual(self.home.favorites_page.read_bytes(), before)


# A point on one of the first stations of the catalogue, in the main window.
CATALOGUE_AT = (WELL.x + 60, WELL.y + 100)


def catalogue_names(site):
    data = json.loads((Path(site) / "data" / "stations.json").read_text(encoding="utf-8"))
    return {station["name"] for group in data["groups"] for station in group["stations"]}



# NetworkManager's global states.
NM_DISCONNECTED = 20
NM_CONNECTED_GLOBAL = 70


class OfflineTest(HealingTestCase):
    """The desktop says there is no network: NetworkManager stood in for by
    python3-dbusmock on a private bus that the program takes for the system
    bus."""

    def setUp(self):
        super().setUp()
        self.system_bus = desktop.SessionBus(self.x, self.tmp)
        self.system_env = {**self.x.env, "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus.address}
        self.x.spawn([desktop.DEBIAN_PYTHON, "-m", "dbusmock", "--system", "--template", "networkmanager"],
                     env=self.system_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda: self.set_network(NM_CONNECTED_GLOBAL), "the stand-in NetworkManager")

    def set_network(self, state):
        result = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.NetworkManager",
                                 "/org/freedesktop/NetworkManager",
                                 "org.freedesktop.DBus.Mock.SetGlobalConnectionState", f"uint32:{state}"],
                                env=self.system_env, capture_output=True, timeout=30)
        return result.returncode == 0

    def test_a_station_failing_offline_asks_nothing_and_is_tried_again_when_the_network_returns(self):
        directory = DirectoryServer(self.x, self.new_address)
        env = {"TONEBIRD_DIRECTORY_URL": directory.base, "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus.address,
               "QT_LOGGING_RULES": "tonebird.directory.info=true;tonebird.player.info=true"}
        self.program = self.start_program(extra_env=env)
        self.addCleanup(self.program.end_group)
        self.window = self.main_window()
        self.assertTrue(self.set_network(NM_DISCONNECTED))
        self.wait(lambda: "there is no network" in self.program.output(), "the player to hear the network is gone",
                  diagnose=self.program.output)

        self.play_favorite("没有网络", STATION, self.dead("offline"))
        # Failing without a network: no lookup, no box.
        time.sleep(4)
        self.assertEqual(directory.requests("/json/"), [])
        self.assertIsNone(self.box(OFFER_TITLE))
        self.assertIsNone(self.box(NOTHING_TITLE))

        # The network returns: the station is tried again; failing now, with a
        # network, it is looked up and offered.
        self.assertTrue(self.set_network(NM_CONNECTED_GLOBAL))
        box = self.wait_box(OFFER_TITLE)
        self.assertEqual(len(directory.requests("/json/stations/search?")), 1)
        self.answer(box, "Escape")

if __name__ == "__main__":
    unittest.main()
