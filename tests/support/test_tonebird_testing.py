"""The shared test helpers where a fault would mislead every test that uses
them: the layout read from the skin's header, ICY blocks, ending process
groups.

Run from this folder:
    python3 -m unittest -v test_tonebird_testing
"""

import io
import os
import re
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tonebird_testing import icy, layout  # noqa: E402
from tonebird_testing.procs import (Procs, group_alive, kill_pids, proc_stat,  # noqa: E402
                                    processes_with_environment, stop_process)
from tonebird_testing.wait import wait_for  # noqa: E402


class LayoutTest(unittest.TestCase):

    def test_header_text_to_values(self):
        cases = [
            ("a rect in a window's namespace",
             "namespace tonebird::layout {\nnamespace main {\n"
             "inline constexpr QRect kClose{479, 4, 15, 16};\n} // namespace main\n}\n",
             {"main": {"kClose": (479, 4, 15, 16)}}),
            ("negative numbers, no spaces, a comment behind",
             "namespace add {\ninline constexpr QRect kBackdrop{-12,26,311,-3}; // picture\n}\n",
             {"add": {"kBackdrop": (-12, 26, 311, -3)}}),
            ("points and sizes",
             "namespace about {\n  inline constexpr QPoint kScreenPos{509, 309};\n"
             "  inline constexpr QSize kSize{249, 98};\n}\n",
             {"about": {"kScreenPos": (509, 309), "kSize": (249, 98)}}),
            ("the same name in two windows; what stands after a namespace closes",
             "namespace main {\ninline constexpr QSize kSize{1, 2};\n}\n"
             "namespace add {\ninline constexpr QSize kSize{3, 4};\n}\n"
             "namespace main {\ninline constexpr QRect kOk{5, 6, 7, 8};\n}\n",
             {"main": {"kSize": (1, 2), "kOk": (5, 6, 7, 8)}, "add": {"kSize": (3, 4)}}),
            ("other constants are not layout",
             "namespace main {\ninline constexpr int kTwipsPerPixel = 15;\n}\n", {}),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertEqual(layout.parse_layout(text), expected)

    def test_a_value_with_the_wrong_count_of_numbers_is_an_error(self):
        for text in ("inline constexpr QRect kA{1, 2, 3};", "inline constexpr QPoint kB{1, x};"):
            with self.subTest(text), self.assertRaises(ValueError):
                layout.parse_layout(f"namespace main {{\n{text}\n}}\n")

    def test_every_value_of_the_skin_header_is_read(self):
        # A line the strict pattern misses would leave a stale or missing
        # value: count the layout lines loosely and compare.
        text = layout.LAYOUT_H.read_text(encoding="utf-8")
        loose = re.findall(r"constexpr\s+Q(?:Rect|Point|Size)\b", text)
        parsed = layout.read_layout()
        self.assertEqual(sum(len(v) for v in parsed.values()), len(loose))
        for window in ("main", "add", "about"):
            self.assertIn("kSize", parsed[window])
            self.assertIn("kScreenPos", parsed[window])

    def test_rect_centre_and_contains(self):
        r = layout.Rect(479, 4, 15, 16)
        self.assertEqual(r.centre, (486, 12))
        for point, inside in (((479, 4), True), ((493, 19), True), ((494, 4), False),
                              ((479, 20), False), ((478, 10), False)):
            with self.subTest(point=point):
                self.assertEqual(r.contains(point), inside)


class IcyTest(unittest.TestCase):

    def test_metadata_block(self):
        # StreamTitle='' and '; take 15 bytes besides the title.
        cases = [
            ("", "utf-8", 1),
            ("a", "utf-8", 1),            # 16 bytes: no padding
            ("ab", "utf-8", 2),           # 17 bytes: padded to 32
            ("测试", "utf-8", 2),          # 6 bytes of title
            ("测试", "gb18030", 2),        # 4 bytes of title
            ("x" * 4065, "utf-8", 255),   # the longest that fits
        ]
        for title, encoding, length in cases:
            with self.subTest(title=title[:10], encoding=encoding):
                block = icy.metadata_block(title, encoding)
                text = b"StreamTitle='" + title.encode(encoding) + b"';"
                self.assertEqual(block[0], length)
                self.assertEqual(len(block), 1 + 16 * length)
                self.assertEqual(block[1:], text + b"\0" * (16 * length - len(text)))
                self.assertEqual(icy.stream_title(block[1:], encoding), title)

    def test_a_title_too_long_for_one_block_is_refused(self):
        with self.assertRaises(ValueError):
            icy.metadata_block("x" * 4066)

    def test_blocks_come_after_every_metaint_bytes_however_the_audio_is_cut(self):
        audio = bytes(range(256)) * 3
        block = icy.metadata_block("t")
        metaint = 100
        expected = b"".join(audio[i:i + metaint] + (block if i + metaint <= len(audio) else b"")
                            for i in range(0, len(audio), metaint))

        class Sink:
            def __init__(self):
                self.data = bytearray()

            def write(self, piece):
                self.data += piece

        for pieces in (1, 7, 99, 100, 101, 300, len(audio)):
            with self.subTest(pieces=pieces):
                sink = Sink()
                writer = icy.Interleaver(sink, block, metaint)
                for i in range(0, len(audio), pieces):
                    writer.write(audio[i:i + pieces])
                self.assertEqual(bytes(sink.data), expected)
                got_audio, texts = icy.split(bytes(sink.data), metaint)
                self.assertEqual(got_audio, audio)
                self.assertEqual(texts, [block[1:]] * (len(audio) // metaint))

    def test_a_changing_title_moves_on_after_every_so_many_blocks_round_and_round(self):
        blocks = [icy.metadata_block(t) for t in ("一", "二", "三")]
        sink = io.BytesIO()
        writer = icy.Interleaver(sink, blocks[0], 10, later=blocks[1:], every=2)
        writer.write(bytes(10 * 14))
        _, texts = icy.split(sink.getvalue(), 10)
        titles = [icy.stream_title(t) for t in texts]
        self.assertEqual(titles, ["一", "一", "二", "二", "三", "三", "一", "一", "二", "二", "三", "三", "一", "一"])


class StopProcessTest(unittest.TestCase):
    """Helpers that outlive the program or ignore SIGTERM are still ended
    with its group, and only processes we started are touched."""

    def test_group_is_ended(self):
        cases = [
            ("members ignore SIGTERM", "trap '' TERM; sleep 300 & sleep 300 & wait"),
            ("the leader is gone, a member lives on", "sleep 300 & exit 0"),
        ]
        for what, script in cases:
            with self.subTest(what):
                procs = Procs(grace=0.5)
                self.addCleanup(procs.stop_all)
                leader = procs.spawn(["sh", "-c", script], group=True)
                wait_for(lambda: len(_members(leader.pid)) >= 2 or leader.poll() is not None,
                         what="the group's members to start")
                self.assertTrue(group_alive(leader.pid))
                procs.stop(leader)
                self.assertFalse(group_alive(leader.pid))
                self.assertEqual(procs.items, [])

    def test_a_process_we_did_not_start_is_left_alone(self):
        procs = Procs(grace=0.5)
        ours = procs.spawn(["sleep", "300"])
        other = subprocess.Popen(["sleep", "300"])
        try:
            procs.stop(other)
            self.assertIsNone(other.poll())
            procs.stop_all()
            self.assertIsNotNone(ours.poll())
        finally:
            stop_process(other, grace=0.5)


class LeftoverTest(unittest.TestCase):
    """What a program started is found by the environment it inherited, also
    once it left the program's process group and session (as a bus daemon
    does), and no longer once it has ended."""

    def test_found_by_its_environment_wherever_it_went(self):
        mark = f"leftover-{os.getpid()}-{time.monotonic_ns()}"
        env = {**os.environ, "TONEBIRD_TEST_MARK": mark}
        # The shell ends at once; its child lives on in a session of its own.
        subprocess.run(["sh", "-c", "setsid sleep 300 </dev/null >/dev/null 2>&1 &"], env=env, check=True)
        # Found once setsid has become the sleep (on a busy machine that
        # takes a moment).
        found = wait_for(lambda: [p for p in processes_with_environment("TONEBIRD_TEST_MARK", mark)
                                  if p[1] == "sleep"],
                         timeout=10, what="the detached sleep to be found")
        self.addCleanup(kill_pids, [pid for pid, _ in found])
        self.assertEqual([comm for _, comm in found], ["sleep"])
        self.assertEqual(processes_with_environment("TONEBIRD_TEST_MARK", mark + "x"), [])
        kill_pids(pid for pid, _ in found)
        wait_for(lambda: not processes_with_environment("TONEBIRD_TEST_MARK", mark),
                 timeout=10, what="the ended sleep to be gone")


def _members(pgid):
    return [int(e.name) for e in Path("/proc").iterdir()
            if e.name.isdigit() and (proc_stat(e.name) or [0, 0, 0])[2] == str(pgid)]


if __name__ == "__main__":
    unittest.main()
