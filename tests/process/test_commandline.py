"""The program's command line, read before any window or page engine starts."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from tonebird_testing.commandline import check_options, environment  # noqa: E402
from tonebird_testing.home import Home  # noqa: E402
from tonebird_testing.program import program_path  # noqa: E402

VERSION = os.environ.get("TONEBIRD_VERSION", "")  # the project's version


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        tmp = Path(tempfile.mkdtemp(prefix="tonebird-cli-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        self.home = Home(tmp / "user")

    def run_program(self, args, env_extra=None):
        env = {k: v for k, v in environment(self.home).items() if k != "QTWEBENGINE_DISABLE_SANDBOX"}
        env.update(env_extra or {})
        return subprocess.run([str(program_path())] + args, env=env, capture_output=True,
                              text=True, timeout=60)

    def test_options(self):
        check_options(self, program_path(), self.home, VERSION)

    @unittest.skipUnless(os.geteuid() == 0, "only root meets the page engine's sandbox refusal")
    def test_root_without_no_sandbox_is_told_why_and_stops(self):
        result = self.run_program([])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("root", result.stderr)
        self.assertIn("--no-sandbox", result.stderr)
        self.assertIn("不能以 root 身份运行", result.stderr)
        # Not the page engine's own abort line: the program said it first.
        self.assertNotIn("Running as root without --no-sandbox is not supported", result.stderr)


if __name__ == "__main__":
    unittest.main()
