"""Update runs under Wine that are repeated, run at the same time or killed: the
version that the root entry program starts stays whole, and a later run finishes
the job. Kills are SIGKILLs of the Wine process of a run, sent when something the
run does shows on disk or at the test server."""

import os
import subprocess
import time

import pytest

from conftest import WINE_RUN, windows_path
from test_launcher import app_env, app_runs, wait_for_app
from test_manifest_download import MANIFEST, manifest, server  # noqa: F401 (fixture)
from test_update import NEW_PACKAGE, UpdateRun, script
from test_verification import CATCH, VerificationRun, package, signed  # noqa: F401

FINISHING = "Version 4.1.0 is installed and started: finishing the switch-over"
# The root entry program of the kill test: large enough that its copy takes a while.
LARGE_LAUNCHER_PADDING = 64 << 20


@pytest.fixture
def run(build_dir, wine, scratch, signed):
    run = UpdateRun(build_dir, wine, scratch, signed)
    yield run
    run.remove_download_dir()


def start(wine, program, env=None) -> subprocess.Popen:
    """Starts a Windows program without waiting; the process is Wine's own, so a
    kill of it is a kill of the program."""
    wine.give(wine.scratch)
    return subprocess.Popen([WINE_RUN, str(program)], env={**os.environ, **(env or {})},
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def kill_when(process, happened, delay=0.0, timeout=60) -> bool:
    """Kills `process` once `happened()` holds and `delay` seconds more have passed;
    true when it was still running then."""
    deadline = time.monotonic() + timeout
    while not happened():
        if process.poll() is not None:
            return False
        assert time.monotonic() < deadline, "the kill point was never reached"
        time.sleep(0.001)
    time.sleep(delay)
    running = process.poll() is None
    process.kill()
    process.wait()
    return running


def gone(path, timeout=5) -> bool:
    """Whether path is gone, or goes within the time Wine takes to see a death."""
    deadline = time.monotonic() + timeout
    while path.exists() and time.monotonic() < deadline:
        time.sleep(0.01)
    return not path.exists()


def tree(folder, skip=()) -> dict:
    """Every file of a folder with its bytes, every directory with None."""
    return {path.relative_to(folder).as_posix(): None if path.is_dir() else path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.name not in skip}


def add_version(folder, files=0):
    """A complete version directory with `files` files of its own."""
    folder.mkdir(exist_ok=True)
    for i in range(files):
        (folder / f"file{i:03}.dat").write_bytes(b"x")
    (folder / "qp_versioninfo.txt").write_bytes(b"")


def installed_update(run, server, signed) -> dict:
    """A complete update to 4.1.0 whose root update.vbs was not switched over, so
    that the old updater runs again; gives the new version's files."""
    run.update(server, signed)
    (run.root / "update.vbs").write_bytes(b"old script")
    server.clear_requests()
    return tree(run.new_dir)


def started_exe(run, scratch) -> str:
    """The program that the root entry program starts now."""
    count = len(app_runs(scratch)) + 1
    run.wine.run(run.root / "quorvel.exe", env=app_env(scratch, STAND_IN_SLEEP_MS=0))
    return wait_for_app(scratch, count)[-1]["exe"]


@pytest.mark.parametrize("app_running", [False, True], ids=["new application idle",
                                                            "new application running"])
def test_old_updater_run_again_finishes_the_switch_over(run, server, signed, scratch, app_running):
    installed = installed_update(run, server, signed)
    add_version(run.root / "3.9.1")
    app = None
    if app_running:
        app = start(run.wine, run.new_dir / "Quorvel.exe", app_env(scratch, STAND_IN_SLEEP_MS=60000))
        wait_for_app(scratch)
    try:
        assert run.wine.run(run.updater).returncode == 0
    finally:
        if app:
            app.kill()
            app.wait()

    assert run.log_lines() == ["New version available 4.1.0"] * 2 + [FINISHING]
    assert server.requests_to("/p.zip") == []
    assert tree(run.new_dir) == installed
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
    assert not (run.root / "3.9.1").exists()
    assert started_exe(run, scratch) == windows_path(run.new_dir / "Quorvel.exe")


def test_old_updater_killed_anywhere_leaves_the_new_version_whole(run, server, signed, scratch):
    installed = installed_update(run, server, signed)
    lock = run.root / "updater.lock"
    old = run.root / "3.9.1"

    def removing_old():
        return not old.exists() or len(list(old.iterdir())) < 301

    points = [(lock.exists, 0), (lock.exists, 0.02), (lock.exists, 0.05), (removing_old, 0)]
    for happened, delay in points:
        add_version(old, files=300)
        assert kill_when(start(run.wine, run.updater), happened, delay)
        assert gone(lock)
        assert list(run.root.glob("*.tmp")) == []
        # The script may be mid-way through being rewritten; every other file stands.
        assert tree(run.new_dir, skip={"update.vbs"}) == {
            path: content for path, content in installed.items() if path != "update.vbs"}
        assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()

    assert started_exe(run, scratch) == windows_path(run.new_dir / "Quorvel.exe")
    assert run.wine.run(run.updater).returncode == 0
    assert run.log_lines()[-1] == FINISHING
    assert tree(run.new_dir) == installed
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
    assert server.requests_to("/p.zip") == []


def test_two_runs_at_once_one_installs_the_other_touches_nothing(run, server, signed, scratch):
    # The run that takes the lock holds it through its package updater's trial run,
    # which waits until the other run has ended.
    ready, go = scratch / "ready", scratch / "go"
    env = {"MEDDLE_READY": windows_path(ready), "MEDDLE_AWAIT": windows_path(go)}
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, {**NEW_PACKAGE, "updater.exe": "meddler"}))
    first = start(run.wine, run.updater, env)
    deadline = time.monotonic() + 60
    while not ready.exists():
        assert first.poll() is None and time.monotonic() < deadline, "no trial run"
        time.sleep(0.01)
    assert start(run.wine, run.updater, env).wait(timeout=120) == 0
    go.write_bytes(b"")
    assert first.wait(timeout=120) == 0

    assert run.log_lines() == [
        "New version available 4.1.0",
        f"Another update run is in progress for {windows_path(run.root)}: this one ends"]
    assert len(server.requests_to("/p.zip")) == 1
    assert (run.new_dir / "qp_versioninfo.txt").exists()
    assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
    assert not (run.root / "updater.lock").exists()


def test_run_killed_while_holding_the_lock_does_not_block_the_next(run, server, signed):
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, NEW_PACKAGE), delay=3)
    # Asking for the package, the run holds the lock.
    assert kill_when(start(run.wine, run.updater), lambda: server.requests_to("/p.zip"))
    assert gone(run.root / "updater.lock")

    run.update(server, signed)
    assert run.log_lines() == ["New version available 4.1.0"] * 2
    assert (run.new_dir / "qp_versioninfo.txt").exists()
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)


class BetaRun(VerificationRun):
    """An update run from <root>\\4.0.0-beta, a version whose name has letters."""

    def __init__(self, build_dir, wine, scratch, updater):
        super().__init__(build_dir, wine, scratch, updater)
        beta = self.version_dir.with_name("4.0.0-beta")
        self.version_dir.rename(beta)
        self.version_dir, self.updater = beta, beta / "updater.exe"
        (beta / "refcode.dat").write_bytes(b"carried over")
        (beta / "qp_versioninfo.txt").write_bytes(b"")


RUNNING = 'version "{}" names the directory of the running version 4.0.0-beta'
NO_PLAIN_NAME = 'version "{}" is no plain directory name'


@pytest.mark.parametrize("version, refusal", [
    ("4.0.0-BETA", RUNNING),
    ("4.0.0-Beta", RUNNING),
    ("current", RUNNING),  # a link to the running version's directory
    ("CON", NO_PLAIN_NAME),
    ("nul", NO_PLAIN_NAME),
    ("aux.txt", NO_PLAIN_NAME),
    ("COM1", NO_PLAIN_NAME),
    ("Lpt9.log", NO_PLAIN_NAME),
    ("conin$", NO_PLAIN_NAME),
])
def test_version_naming_the_running_directory_or_a_device_is_refused(build_dir, wine, scratch,
                                                                     server, signed, version,
                                                                     refusal):
    run = BetaRun(build_dir, wine, scratch, signed["updater"])
    (run.version_dir.parent / "current").symlink_to(run.version_dir)
    before = tree(run.version_dir)
    server.route(MANIFEST, manifest(version=version))
    server.route("/p.zip", package(signed, NEW_PACKAGE))
    try:
        assert run().returncode == 0
        assert run.log_lines() == [CATCH + refusal.format(version)]
        assert server.requests_to("/p.zip") == []
        assert not run.download_dir.exists()
        log = [name for name in tree(run.version_dir) if name.startswith("log_")]
        assert tree(run.version_dir, skip=log) == before
    finally:
        run.remove_download_dir()


@pytest.fixture(scope="session")
def large_launcher(signer, signed, tmp_path_factory) -> bytes:
    """The new launcher, signed, with padding that the loader never reads."""
    folder = tmp_path_factory.mktemp("large")
    padded = folder / "padded.exe"
    padded.write_bytes(signed["unsigned launcher"].read_bytes() + bytes(LARGE_LAUNCHER_PADDING))
    return signer.sign(padded, folder / "large.exe", "A").read_bytes()


def test_kill_while_the_root_entry_program_is_replaced_leaves_it_whole(run, server, signed,
                                                                      large_launcher):
    entry = run.root / "quorvel.exe"
    old = entry.read_bytes()
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, {**NEW_PACKAGE, "launcher.exe": large_launcher}))

    def temporaries():
        return list(run.root.glob("quorvel.exe.*.tmp"))

    def half_written():
        try:
            return any(path.stat().st_size >= len(large_launcher) // 2 for path in temporaries())
        except FileNotFoundError:
            return False  # renamed meanwhile

    def replaced():
        return entry.stat().st_size == len(large_launcher)

    # A kill in the instant between the temporary file's creation and its delete mark
    # may leave it behind; once marked, it goes with the killed process.
    for happened, left, marked in ((temporaries, old, False), (half_written, old, True),
                                   (replaced, large_launcher, True)):
        assert kill_when(start(run.wine, run.updater), happened), happened.__name__
        assert entry.read_bytes() == left, happened.__name__
        if marked:
            assert all(gone(path) for path in temporaries()), happened.__name__
        for path in temporaries():
            path.unlink(missing_ok=True)

    assert run.wine.run(run.updater).returncode == 0
    assert entry.read_bytes() == large_launcher
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
