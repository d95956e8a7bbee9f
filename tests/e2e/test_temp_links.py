"""Links in the temporary folder's path, planted or re-pointed by another process of the
user during a run, never lead the run elsewhere: what the links point to stays
untouched, and no program runs but the signed ones."""

import os
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import WINE_RUN, WINE_USER, windows_path
from test_manifest_download import MANIFEST, manifest, server  # noqa: F401 (fixture)
from test_repeated_runs import (FINISHING, add_version, installed_update, kill_when,  # noqa: F401
                                run, start, started_exe, tree)
from test_update import NEW_PACKAGE, script
from test_verification import package, signed  # noqa: F401 (fixture)

FILE_NOT_FOUND = "File not found."
VICTIM = {"precious.txt": b"precious", "sub/deep.txt": b"deep"}


def plant(folder: Path, files: dict) -> Path:
    """A folder holding `files` (relative path: bytes)."""
    for name, content in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(content)
    return folder


def files_of(folder: Path) -> dict:
    return {path.relative_to(folder).as_posix(): path.read_bytes()
            for path in folder.rglob("*") if path.is_file()}


@pytest.mark.parametrize("where", ["scratch directory", "download directory"])
def test_old_updater_run_again_does_not_follow_a_link(run, server, signed, scratch, where):
    installed = installed_update(run, server, signed)
    if where == "scratch directory":
        victim = plant(scratch / "victim", VICTIM)
        run.scratch_dir.rmdir()
        run.scratch_dir.symlink_to(victim)
    else:
        # The download directory's place: a folder that holds an archive and a scratch
        # directory of the version's names.
        victim = plant(scratch / "victim", {**{f"version_4.1.0_files/{name}": content
                                               for name, content in VICTIM.items()},
                                            "version4.1.0.zip": b"not ours"})
        run.scratch_dir.rmdir()
        run.download_dir.rmdir()
        run.download_dir.symlink_to(victim)
    before = files_of(victim)
    try:
        assert run.wine.run(run.updater).returncode == 0
        assert run.log_lines()[-1] == FINISHING
        assert files_of(victim) == before
        assert tree(run.new_dir) == installed
        assert started_exe(run, scratch) == windows_path(run.new_dir / "Quorvel.exe")
    finally:
        if run.scratch_dir.is_symlink():
            run.scratch_dir.unlink()


class TemporaryFolderLink:
    """TEMP and TMP of the Wine user name C:\\users\\<user>\\j, a Unix link to a real
    folder of the test, which `re_point` swaps in one step for a link to another."""

    def __init__(self, wine, scratch: Path):
        self.wine = wine
        self.link = wine.prefix / "drive_c" / "users" / WINE_USER / "j"
        self.real = scratch / "real-temp"
        self.real.mkdir()
        self._point(self.real)
        self.saved = {name: self._query(name) for name in ("TEMP", "TMP")}
        for name in self.saved:
            self._set(name, f"C:\\users\\{WINE_USER}\\j")

    def _point(self, target: Path):
        fresh = self.link.with_name("j.new")
        fresh.unlink(missing_ok=True)
        fresh.symlink_to(target)
        os.replace(fresh, self.link)

    def re_point(self, target: Path):
        self._point(target)

    def _query(self, name) -> str:
        out = subprocess.run([WINE_RUN, "reg", "query", "HKCU\\Environment", "/v", name],
                             check=True, capture_output=True, text=True).stdout
        return out.split("REG_SZ", 1)[1].strip()

    def _set(self, name, value):
        subprocess.run([WINE_RUN, "reg", "add", "HKCU\\Environment", "/v", name, "/d", value, "/f"],
                       check=True, capture_output=True)

    def restore(self):
        for name, value in self.saved.items():
            self._set(name, value)
        self.link.unlink(missing_ok=True)


@pytest.fixture
def temp_link(wine, scratch):
    link = TemporaryFolderLink(wine, scratch)
    yield link
    link.restore()


def when(happened, then, timeout=60) -> threading.Thread:
    """Runs `then` in a thread as soon as `happened()` holds."""
    def watch():
        deadline = time.monotonic() + timeout
        while not happened() and time.monotonic() < deadline:
            time.sleep(0.001)
        then()
    thread = threading.Thread(target=watch)
    thread.start()
    return thread


def test_re_pointed_during_the_trial_runs_no_unsigned_program_runs(run, server, signed, scratch,
                                                                  temp_link):
    # The other folder holds unsigned stand-ins where the scratch programs would be.
    other = scratch / "other-temp"
    stand_ins = other / "Quorvel" / "version_4.1.0_files"
    stand_ins.mkdir(parents=True)
    for name in ("updater.exe", "launcher.exe"):
        (stand_ins / name).write_bytes(signed["unsigned stand-in"].read_bytes())
    stand_in_log = scratch / "stand-in.log"
    ready, go = scratch / "ready", scratch / "go"

    # Re-pointed while the package's updater answers the test, before the launcher's turn.
    def re_point():
        temp_link.re_point(other)
        go.write_bytes(b"")
    watcher = when(ready.exists, re_point)
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, {**NEW_PACKAGE, "updater.exe": "meddler"}))
    run.wine.give(run.root)
    result = run.wine.run(run.updater, env={"MEDDLE_READY": windows_path(ready),
                                            "MEDDLE_AWAIT": windows_path(go),
                                            "STAND_IN_LOG": windows_path(stand_in_log)})
    watcher.join()

    assert result.returncode == 0
    assert run.log_lines() == ["New version available 4.1.0"]
    assert not stand_in_log.exists()
    assert (run.new_dir / "updater.exe").read_bytes() == signed["meddler"].read_bytes()
    assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()
    # Everything the run wrote below the temporary folder is where that folder was.
    assert files_of(other) == {f"Quorvel/version_4.1.0_files/{name}":
                               signed["unsigned stand-in"].read_bytes()
                               for name in ("updater.exe", "launcher.exe")}
    assert list((temp_link.real / "Quorvel" / "version_4.1.0_files").iterdir()) == []


def test_re_pointed_before_the_clean_up_nothing_outside_is_emptied(run, server, signed, scratch,
                                                                  temp_link):
    victim = plant(scratch / "victim", VICTIM)
    other = scratch / "other-temp"
    (other / "Quorvel").mkdir(parents=True)
    (other / "Quorvel" / "version_4.1.0_files").symlink_to(victim)
    (other / "Quorvel" / "version4.1.0.zip").write_bytes(b"not ours")
    watcher = when((run.new_dir / "launcher.exe").exists, lambda: temp_link.re_point(other))
    run.update(server, signed)
    watcher.join()

    assert run.log_lines() == ["New version available 4.1.0"]
    assert files_of(victim) == VICTIM
    assert (other / "Quorvel" / "version4.1.0.zip").read_bytes() == b"not ours"
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
    # The clean-up took place where the temporary folder was.
    assert list((temp_link.real / "Quorvel").iterdir()) == [
        temp_link.real / "Quorvel" / "version_4.1.0_files"]
    assert list((temp_link.real / "Quorvel" / "version_4.1.0_files").iterdir()) == []


def test_missing_temporary_folder_fails_before_anything_is_written(run, server, signed, scratch,
                                                                  temp_link):
    temp_link.re_point(scratch / "missing")
    run.update(server, signed)
    assert run.log_lines() == [
        "New version available 4.1.0",
        f"Panic recovered in tryUpdate : download: file creation err: open C:\\users\\{WINE_USER}"
        f"\\j: {FILE_NOT_FOUND}"]
    assert server.requests_to("/p.zip") == []
    assert not (scratch / "missing").exists()
    assert (run.root / "quorvel.exe").read_bytes() == b"old launcher"


def test_removal_of_an_old_version_killed_is_finished_by_the_next_run(run, server, signed):
    installed_update(run, server, signed)
    # Named to be listed after the marker: Windows and Wine list by name.
    old = run.root / "3.9.1"
    add_version(old)
    for i in range(2000):
        (old / f"z{i:04}.dat").write_bytes(b"x")

    def under_way():
        return not old.exists() or len(os.listdir(old)) < 1900

    assert kill_when(start(run.wine, run.updater), under_way)
    assert old.exists() and len(os.listdir(old)) > 1, "killed too late"
    # The marker goes last: what is left is still a complete version to remove.
    assert (old / "qp_versioninfo.txt").exists()
    assert run.wine.run(run.updater).returncode == 0
    assert run.log_lines()[-1] == FINISHING
    assert not old.exists()
