"""What is verified is what gets installed and run, whatever other processes of the
user do in the temporary folder meanwhile: the archive and the package's programs are
held open, links planted there are not followed, and every program that the system
runs must be signed by the running updater's publisher."""

import os
import shutil
import threading
import time

import pytest

from conftest import WINE_USER, windows_path
from test_manifest_download import MANIFEST, manifest, server  # noqa: F401 (fixture)
from test_update import UpdateRun
from test_updater_startup import daily_logs
from test_verification import PROGRAMS, SCRATCH, failure, listing, logged, package, signed  # noqa: F401

ARCHIVE = f"C:\\users\\{WINE_USER}\\Temp\\Quorvel\\version4.1.0.zip"
# Every way the meddler tries is refused while the file is held.
REFUSED = ["move 5", "delete 32", "write 32"]


@pytest.fixture
def run(build_dir, wine, scratch, signed):
    run = UpdateRun(build_dir, wine, scratch, signed)
    yield run
    run.remove_download_dir()


def update(run, server, signed, entries, env=None):
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, entries))
    run.wine.give(run.root)
    assert run.wine.run(run.updater, env=env).returncode == 0


def meddling(scratch, target, source):
    """The meddler's settings: put the bytes of `source` (a Unix path) in the place of
    `target`. The meddler reads a copy in the scratch folder, which the Wine user can
    read wherever the build lies."""
    copy = scratch / "meddle-source"
    shutil.copyfile(source, copy)
    return {"MEDDLE_TARGET": target, "MEDDLE_SOURCE": windows_path(copy),
            "MEDDLE_LOG": windows_path(scratch / "meddle.log")}


def meddled(scratch):
    return (scratch / "meddle.log").read_text().splitlines()


def installed(run):
    return listing(run.new_dir)


def test_archive_replaced_during_the_trial_runs_is_not_what_is_installed(run, server, signed, scratch):
    replacement = scratch / "replacement.zip"
    replacement.write_bytes(package(signed, {"updater.exe": "unsigned updater",
                                             "launcher.exe": "unsigned launcher",
                                             "Quorvel.exe": "unsigned stand-in", "replaced.txt": b"x"}))
    ready, go = scratch / "ready", scratch / "go"

    # While the package's updater answers the test, first it tries to replace the
    # archive as a Windows program would, then this test swaps the name under Wine,
    # where no sharing keeps a Unix process out.
    def swap():
        deadline = time.monotonic() + 60
        while not ready.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        (scratch / "swapped.zip").write_bytes(replacement.read_bytes())
        os.replace(scratch / "swapped.zip", run.download_dir / "version4.1.0.zip")
        go.write_bytes(b"")

    swapper = threading.Thread(target=swap)
    swapper.start()
    entries = {"updater.exe": "meddler", "launcher.exe": "launcher", "Quorvel.exe": "stand-in"}
    update(run, server, signed, entries, env={**meddling(scratch, ARCHIVE, replacement),
                                               "MEDDLE_READY": windows_path(ready),
                                               "MEDDLE_AWAIT": windows_path(go)})
    swapper.join()

    assert run.log_lines() == ["New version available 4.1.0"]
    assert "replaced.txt" not in installed(run)
    for name, role in entries.items():
        assert (run.new_dir / name).read_bytes() == signed[role].read_bytes(), name
    assert meddled(scratch) == REFUSED


def test_scratch_program_replaced_before_its_trial_run_is_not_run(run, server, signed, scratch):
    stand_in_log = scratch / "stand-in.log"
    # The new updater's trial run comes between the launcher's check and its trial run.
    update(run, server, signed, {"updater.exe": "meddler", "launcher.exe": "launcher"},
           env={**meddling(scratch, SCRATCH + "\\launcher.exe", signed["unsigned stand-in"]),
                "STAND_IN_LOG": windows_path(stand_in_log)})
    assert meddled(scratch) == REFUSED
    assert run.log_lines() == ["New version available 4.1.0"]
    assert not stand_in_log.exists()
    assert (run.new_dir / "launcher.exe").read_bytes() == signed["launcher"].read_bytes()


BAD = {
    "unsigned": ("unsigned stand-in", "signature of {S}\\{N}: the file carries no signature"),
    "tampered": ("tampered stand-in", "signature of {S}\\{N}: the file's contents do not match its signature"),
    "another publisher": ("stand-in by B", "publisher of {S}\\{N} differs from this program's"),
}


@pytest.mark.parametrize("name", ["Quorvel.exe", "makefile.exe"])
@pytest.mark.parametrize("kind", BAD)
def test_application_and_makefile_must_be_signed_by_the_same_publisher(run, server, signed, name, kind):
    role, expected = BAD[kind]
    update(run, server, signed, {**PROGRAMS, name: role})
    assert failure(run) == logged(expected.format(S=SCRATCH, N=name))
    # Refused before the trial runs and before anything is installed.
    assert daily_logs(run.scratch_dir) == []
    assert not run.new_dir.exists()
    assert (run.root / "quorvel.exe").read_bytes() == b"old launcher"
    assert (run.root / "update.vbs").read_bytes() == b"old script"


@pytest.mark.parametrize("extra", [{}, {"Quorvel.exe": "stand-in", "makefile.exe": "stand-in"}],
                         ids=["neither", "both signed"])
def test_package_with_or_without_application_and_makefile_installs(run, server, signed, extra):
    update(run, server, signed, {**PROGRAMS, **extra})
    assert run.log_lines() == ["New version available 4.1.0"]
    assert sorted(extra) == [name for name in installed(run) if name in ("Quorvel.exe", "makefile.exe")]
    assert (run.root / "quorvel.exe").read_bytes() == signed["launcher"].read_bytes()


DOWNLOAD_DIR = f"C:\\users\\{WINE_USER}\\Temp\\Quorvel"
LINKS = {
    "archive": ("version4.1.0.zip", "file.txt", None),
    "scratch directory": ("version_4.1.0_files", "", f"remove {SCRATCH}: "),
    "download directory": ("", "", f"download: file creation err: remove {DOWNLOAD_DIR}: "),
}


@pytest.mark.parametrize("where", LINKS)
def test_links_in_the_download_directory_are_not_followed(run, server, signed, scratch, where):
    name, target, removal_failure = LINKS[where]
    outside = scratch / "outside"
    (outside / "sub").mkdir(parents=True)
    (outside / "file.txt").write_bytes(b"of the test")
    (outside / "sub" / "deep.txt").write_bytes(b"of the test")
    link = run.download_dir / name if name else run.download_dir
    link.parent.mkdir(parents=True, exist_ok=True)
    link.symlink_to(outside / target)
    run.wine.give(run.download_dir)
    update(run, server, signed, PROGRAMS)

    assert listing(outside) == ["file.txt", "sub", "sub/deep.txt"]
    assert (outside / "file.txt").read_bytes() == (outside / "sub" / "deep.txt").read_bytes() == b"of the test"
    lines = run.log_lines()
    if removal_failure and len(lines) == 2:
        # Wine 8 cannot remove a Unix symbolic link to a directory without touching its
        # target: the removal fails, naming the link. Windows removes the link itself.
        assert lines[1].startswith("Panic recovered in tryUpdate : " + removal_failure), lines
        assert link.is_symlink()
    else:
        assert lines == ["New version available 4.1.0"]
        assert installed(run) == sorted([*PROGRAMS, "qp_versioninfo.txt", "refcode.dat", "update.vbs"])
