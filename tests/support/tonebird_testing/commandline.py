"""The program's command line as a user meets it, with no display at all:
what each option answers. The built program and the packaged one are held
to the same table."""

import os
import subprocess

# What --version names besides the build's version.
PRODUCT_VERSION = "V2.0(2012晴岚版)[2012.04.25]"


def environment(home, base=None):
    """`home`'s environment (see Home.env) without any display, as over SSH."""
    env = home.env(dict(os.environ) if base is None else base)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


def check_options(test, binary, home, version):
    """Runs `binary` with each option of the table in `home`'s folders and
    checks its exit status and what it says; `version` is the project's
    (say "2.0.1")."""
    test.assertTrue(version, "the project's version is not known (CTest sets TONEBIRD_VERSION)")
    env = environment(home)
    # arguments, exit status, the stream that speaks, what it must say
    cases = [
        (["--version"], 0, "stdout", ["Tonebird 网络收音机", PRODUCT_VERSION, version]),
        (["-v"], 0, "stdout", [PRODUCT_VERSION, version]),
        (["--help"], 0, "stdout", ["--help", "--version", "--no-sandbox",
                                   "沙箱", "sandbox", "选项", "Options"]),
        (["-h"], 0, "stdout", ["--no-sandbox"]),
        (["--bogus"], 2, "stderr", ["未知选项", "Unknown option", "--bogus", "--help"]),
        (["--bogus=1", "--version"], 2, "stderr", ["--bogus"]),
        # One argument is what to play; a second one is stray.
        (["a.example.m3u", "stray"], 2, "stderr", ["stray", "--help"]),
        (["stray"], 1, "stderr", ["stray", "既不是电台地址"]),
    ]
    for args, status, stream, says in cases:
        with test.subTest(args=args):
            result = subprocess.run([str(binary), *args], env=env, capture_output=True, text=True,
                                    errors="replace", timeout=60)
            out = {"stdout": result.stdout, "stderr": result.stderr}
            test.assertEqual(result.returncode, status, out)
            for text in says:
                test.assertIn(text, out[stream])
            if status != 0:
                test.assertEqual(result.stdout, "", "a refused command line prints only the reason")
    test.assertFalse(home.data_folder.exists(), "the options alone leave no data behind")
