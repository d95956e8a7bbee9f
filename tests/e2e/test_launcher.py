"""The launch program under Wine, in temporary installations."""

import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import WINE_RUN, panic_source, program, windows_path

SLEEP_MS = 2500  # how long the stand-in application lives, to tell waiting apart


def install(build_dir, root: Path, launcher="launcher.exe", app=True):
    """An installation: the root entry program and version 4.0.0's stand-in application."""
    root.mkdir(parents=True, exist_ok=True)
    shutil.copy(program(build_dir, launcher), root / "quorvel.exe")
    if app:
        (root / "4.0.0").mkdir(exist_ok=True)
        shutil.copy(program(build_dir, "stand_in_app.exe"), root / "4.0.0" / "Quorvel.exe")
    return root / "quorvel.exe"


def app_env(scratch, **extra):
    return {"STAND_IN_LOG": str(scratch / "app.log"), "STAND_IN_SLEEP_MS": str(SLEEP_MS),
            **{k: str(v) for k, v in extra.items()}}


def app_runs(scratch):
    log = scratch / "app.log"
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def wait_for_app(scratch, count=1):
    import time
    deadline = time.monotonic() + 20
    while len(app_runs(scratch)) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    return app_runs(scratch)


@pytest.mark.parametrize("args", [["test"], ["test", "more", "--uninstallApplication"]])
def test_answers_test_with_ok(build_dir, wine, scratch, args):
    entry = install(build_dir, scratch / "root", app=False)
    result = wine.run(entry, *args)
    assert (result.returncode, result.stdout) == (0, b"ok")


@pytest.mark.parametrize("variant", ["launcher-unconfigured/launcher.exe", "launcher-no-version/launcher.exe"])
@pytest.mark.parametrize("args", [["test"], []])
def test_unconfigured_build_refuses_to_run(build_dir, wine, scratch, variant, args):
    entry = install(build_dir, scratch / "root", launcher=variant)
    result = wine.run(entry, *args, env=app_env(scratch))
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.startswith(b"panic: No AppName or Version provided\n")
    assert app_runs(scratch) == []


def test_starts_the_application_with_one_empty_argument_and_does_not_wait(build_dir, wine, scratch):
    root = scratch / "root"
    entry = install(build_dir, root)
    result = wine.run(entry, cwd=scratch, env=app_env(scratch))
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert result.seconds < SLEEP_MS / 1000
    [run] = wait_for_app(scratch)
    app = windows_path(root / "4.0.0" / "Quorvel.exe")
    assert run["exe"] == app
    assert run["cmdline"] == app + ' ""'
    # The child gets the launcher's working directory and the null device.
    assert run["cwd"] == windows_path(scratch)
    assert [run["stdin"], run["stdout"], run["stderr"]] == ["char"] * 3


@pytest.mark.parametrize("args, expected_arg, waits", [
    (["--uninstallApplication", "more", "args"], "--uninstallApplication", True),
    (["Test"], '""', False),
    (["other", "--uninstallApplication"], '""', False),
    (["--uninstallapplication"], '""', False),
])
def test_first_argument_decides(build_dir, wine, scratch, args, expected_arg, waits):
    root = scratch / "root"
    entry = install(build_dir, root)
    result = wine.run(entry, *args, env=app_env(scratch, STAND_IN_EXIT=3))
    assert (result.returncode, result.stdout) == (0, b"")
    [run] = wait_for_app(scratch)
    assert run["cmdline"] == windows_path(root / "4.0.0" / "Quorvel.exe") + " " + expected_arg
    assert (result.seconds >= SLEEP_MS / 1000) == waits


def test_starter_reading_the_output_to_its_end_waits_for_the_launcher_alone(build_dir, wine,
                                                                           scratch):
    """The application inherits only its null-device standard handles, not the pipe
    that the launcher got as its own standard output."""
    entry = install(build_dir, scratch / "root")
    wine.give(scratch)
    started = time.monotonic()
    launcher = subprocess.Popen([WINE_RUN, str(entry)], env={**os.environ, **app_env(scratch)},
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
    output = launcher.stdout.read()
    seconds = time.monotonic() - started
    assert (launcher.wait(timeout=30), output) == (0, b"")
    assert seconds < SLEEP_MS / 1000
    assert len(wait_for_app(scratch)) == 1


def test_missing_application_fails(build_dir, wine, scratch):
    entry = install(build_dir, scratch / "root", app=False)
    result = wine.run(entry, env=app_env(scratch))
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.startswith(b"panic: start ")
    assert b"Quorvel.exe" in result.stderr.splitlines()[0]
    # Named relative to the source tree, not as on the build machine.
    assert panic_source(result.stderr) == "launcher/launcher/main.cpp"


def test_root_with_blanks_quotes_the_application_path(build_dir, wine, scratch):
    root = scratch / "Program Files" / "App"
    entry = install(build_dir, root)
    result = wine.run(entry, env=app_env(scratch))
    assert result.returncode == 0
    [run] = wait_for_app(scratch)
    assert run["cmdline"] == '"' + windows_path(root / "4.0.0" / "Quorvel.exe") + '" ""'
