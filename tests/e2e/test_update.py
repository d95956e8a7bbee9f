"""Whole update runs under Wine: installation of the new version, the switch-over of
the root entry program and update.vbs, clean-up, compatibility flags and removal of
the other versions."""

import shutil
import subprocess
import time

import pytest

from conftest import WINE_RUN, program, windows_path
from test_launcher import app_env, wait_for_app
from test_manifest_download import MANIFEST, manifest, server  # noqa: F401 (fixture)
from test_updater_startup import daily_logs
from test_verification import PROGRAMS, VerificationRun, failure, package, signed  # noqa: F401

LAYERS = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers"
NEW_PACKAGE = {**PROGRAMS, "Quorvel.exe": "stand-in", "refcode.dat": b"from the package",
               "qp_versioninfo.txt": b"not empty", "data": None, "data/readme.txt": b"readme"}


class UpdateRun(VerificationRun):
    """An update run from <root>\\4.0.0 of an installation with an old complete
    version, a newer complete one, an unmarked one and the root entry program."""

    def __init__(self, build_dir, wine, scratch, signed):
        super().__init__(build_dir, wine, scratch, signed["updater"])
        self.root = self.version_dir.parent
        (self.version_dir / "refcode.dat").write_bytes(b"carried over")
        for version in ("3.9.0", "9.9.9"):
            (self.root / version / "sub").mkdir(parents=True)
            (self.root / version / "qp_versioninfo.txt").write_bytes(b"")
        (self.root / "4.0.5-broken").mkdir()
        (self.root / "quorvel.exe").write_bytes(b"old launcher")
        (self.root / "update.vbs").write_bytes(b"old script")
        self.new_dir = self.root / "4.1.0"

    def update(self, server, signed, entries=NEW_PACKAGE):
        server.route(MANIFEST, manifest())
        server.route("/p.zip", package(signed, entries))
        self.wine.give(self.root)
        assert self.wine.run(self.updater).returncode == 0


@pytest.fixture
def run(build_dir, wine, scratch, signed):
    run = UpdateRun(build_dir, wine, scratch, signed)
    yield run
    run.remove_download_dir()


def registry_layers(wine) -> str:
    return wine.run("reg", "query", LAYERS).stdout.decode(errors="replace")


def script(version_dir) -> bytes:
    path = windows_path(version_dir).encode()
    return (b'dim path\n\rpath = "' + path + b'\\updater.exe"\n\rCreateObject("Wscript.Shell").Run '
            b'"""" & path & """" , 0, False')


def test_update_installs_switches_over_and_removes_the_other_versions(run, server, signed):
    (run.new_dir).mkdir()
    (run.new_dir / "left by a failed run.txt").write_bytes(b"")
    run.wine.run("reg", "add", LAYERS, "/v", "C:\\stale", "/d", "x", "/f")
    run.update(server, signed)

    assert run.log_lines() == ["New version available 4.1.0"]
    installed = sorted(p.relative_to(run.new_dir).as_posix() for p in run.new_dir.rglob("*"))
    assert installed == ["Quorvel.exe", "data", "data/readme.txt", "launcher.exe",
                         "qp_versioninfo.txt", "refcode.dat", "update.vbs", "updater.exe"]
    assert (run.new_dir / "refcode.dat").read_bytes() == b"carried over"
    assert (run.new_dir / "qp_versioninfo.txt").read_bytes() == b""
    # The root entry program is the new launcher; both scripts start the new updater.
    assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()
    assert (run.new_dir / "update.vbs").read_bytes() == script(run.new_dir)
    assert (run.root / "update.vbs").read_bytes() == script(run.new_dir)
    # Temporary files: the archive is gone, the scratch directory is empty.
    assert not (run.download_dir / "version4.1.0.zip").exists()
    assert list(run.scratch_dir.iterdir()) == []
    # Every other complete version is gone, older or newer; unmarked folders stay.
    assert sorted(p.name for p in run.root.iterdir()) == [
        "4.0.0", "4.0.5-broken", "4.1.0", "quorvel.exe", "update.vbs"]
    layers = registry_layers(run.wine)
    for name in ("updater.exe", "makefile.exe"):
        assert f"{windows_path(run.new_dir)}\\{name}    REG_SZ    RUNASADMIN" in layers


def test_update_started_through_a_device_path_completes(run, server, signed, build_dir, scratch):
    """Windows resolves no ".." in a \\\\?\\ path, so every join of the run must be clean."""
    run.wine.map_drive("q", scratch)
    starter = scratch / "starter.exe"
    shutil.copy(program(build_dir, "starter.exe"), starter)
    command_file = scratch / "cmdline.txt"
    command_file.write_text("\\\\?\\Q:\\root\\4.0.0\\updater.exe")
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, NEW_PACKAGE))
    result = run.wine.run(starter, "-", "-", windows_path(command_file))
    assert result.returncode == 0, result.stderr

    assert run.log_lines() == ["New version available 4.1.0"]
    assert (run.new_dir / "qp_versioninfo.txt").exists()
    assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()
    new_updater = b"\\\\?\\Q:\\root\\4.1.0\\updater.exe"
    assert new_updater in (run.root / "update.vbs").read_bytes()
    assert sorted(p.name for p in run.root.iterdir()) == [
        "4.0.0", "4.0.5-broken", "4.1.0", "quorvel.exe", "update.vbs"]


def test_new_root_entry_program_and_script_start_the_new_version(run, server, signed, scratch):
    run.update(server, signed)
    result = run.wine.run(run.root / "quorvel.exe", env=app_env(scratch, STAND_IN_SLEEP_MS=0))
    assert result.returncode == 0
    [started] = wait_for_app(scratch)
    assert started["exe"] == windows_path(run.new_dir / "Quorvel.exe")

    # update.vbs starts the new updater, whose run opens its daily log.
    subprocess.run([WINE_RUN, "wscript.exe", windows_path(run.root / "update.vbs")], check=True)
    deadline = time.monotonic() + 30
    while not daily_logs(run.new_dir) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert daily_logs(run.new_dir)


def test_running_version_without_refcode_passes_none_on(run, server, signed):
    (run.version_dir / "refcode.dat").unlink()
    entries = {name: role for name, role in NEW_PACKAGE.items() if name != "refcode.dat"}
    run.update(server, signed, entries)
    assert run.log_lines() == ["New version available 4.1.0"]
    assert not (run.new_dir / "refcode.dat").exists()


def test_failed_extraction_installs_nothing(run, server, signed):
    run.new_dir.write_bytes(b"a file where the new version would go")
    run.update(server, signed)
    assert "4.1.0" in failure(run)
    assert (run.root / "quorvel.exe").read_bytes() == b"old launcher"
    assert (run.root / "update.vbs").read_bytes() == b"old script"
    assert (run.root / "3.9.0").exists()


def test_read_only_root_entry_program_stops_before_the_script(run, server, signed):
    run.wine.give(run.root)
    (run.root / "quorvel.exe").chmod(0o444)
    run.update(server, signed)
    assert failure(run).startswith("open ")
    assert (run.new_dir / "qp_versioninfo.txt").exists()
    assert not (run.new_dir / "update.vbs").exists()
    assert (run.root / "update.vbs").read_bytes() == b"old script"
    assert (run.root / "3.9.0").exists()


def test_version_that_cannot_be_removed_keeps_its_marker(run, server, signed):
    old = run.root / "3.9.0"
    (old / "sub" / "locked.txt").write_bytes(b"")
    run.wine.give(run.root)
    (old / "sub").chmod(0o555)  # its entries cannot be deleted
    run.update(server, signed, NEW_PACKAGE)
    (old / "sub").chmod(0o755)
    assert failure(run).startswith("remove ")
    assert (old / "qp_versioninfo.txt").exists()
    assert (old / "sub" / "locked.txt").exists()
