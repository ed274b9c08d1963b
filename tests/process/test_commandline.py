"""The program's command line, read before any window or page engine starts."""

import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.program import program_path  # noqa: E402


def run(args, env_extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QTWEBENGINE_DISABLE_SANDBOX")}
    env.update(env_extra or {})
    return subprocess.run([str(program_path())] + args, env=env, capture_output=True,
                          text=True, timeout=60)


class RootTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "only root meets the page engine's sandbox refusal")
    def test_root_without_no_sandbox_is_told_why_and_stops(self):
        result = run([])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("root", result.stderr)
        self.assertIn("--no-sandbox", result.stderr)
        self.assertIn("不能以 root 身份运行", result.stderr)
        # Not the page engine's own abort line: the program said it first.
        self.assertNotIn("Running as root without --no-sandbox is not supported", result.stderr)


if __name__ == "__main__":
    unittest.main()
