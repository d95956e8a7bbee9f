"""Verification of the downloaded package in real update runs under Wine: extraction
into the scratch directory, the programs' presence, their code signatures and their
trial runs. Every package and program is signed at test time by a throw-away
publisher "A", as is the running updater, unless a case says otherwise."""

import io
import os
import re
import shutil
import zipfile

import pytest

from conftest import WINE_USER, program, windows_path
from signing import MACHINE_ARM, set_machine, tamper
from test_manifest_download import MANIFEST, Run, manifest, server  # noqa: F401 (fixture)
from test_updater_startup import daily_log, daily_logs

# The scratch directory as the programs see it, and as the tests reach it.
SCRATCH = f"C:\\users\\{WINE_USER}\\Temp\\Quorvel\\version_4.1.0_files"
CATCH = "Panic recovered in tryUpdate : "
DATE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
# Written by every answering program, and never part of a message.
NOISE = {"ANSWER_ERROR": "noise on standard error"}


@pytest.fixture(scope="session")
def signed(build_dir, signer, tmp_path_factory):
    """Program files by role, signed once for the session."""
    folder = tmp_path_factory.mktemp("signed")
    updater = program(build_dir, "updater-local/updater.exe")
    launcher = program(build_dir, "launcher-4.1.0/launcher.exe")
    answer = program(build_dir, "answer.exe")

    def sign(name, source, publisher="A"):
        return signer.sign(source, folder / f"{name}.exe", publisher)

    programs = {
        "updater": sign("updater", updater),
        "updater by B": sign("updater-b", updater, "B"),
        "unsigned updater": updater,
        "unconfigured updater": sign("unconfigured",
                                     program(build_dir, "updater-unconfigured/updater.exe")),
        "launcher": sign("launcher", launcher),
        "launcher by B": sign("launcher-b", launcher, "B"),
        "unsigned launcher": launcher,
        "answer": sign("answer", answer),
        "program of another machine": sign("arm", set_machine(answer, folder / "arm-unsigned.exe",
                                                              MACHINE_ARM)),
        "stand-in": sign("stand-in", program(build_dir, "stand_in_app.exe")),
        "stand-in by B": sign("stand-in-b", program(build_dir, "stand_in_app.exe"), "B"),
        "unsigned stand-in": program(build_dir, "stand_in_app.exe"),
        "meddler": sign("meddler", program(build_dir, "meddler.exe")),
    }
    programs["tampered launcher"] = tamper(programs["launcher"], folder / "tampered.exe")
    programs["tampered stand-in"] = tamper(programs["stand-in"], folder / "tampered-stand-in.exe")
    return programs


class VerificationRun(Run):
    """An update run whose running updater is a signed copy."""

    def __init__(self, build_dir, wine, scratch, updater):
        super().__init__(build_dir, wine, scratch)
        shutil.copy(updater, self.updater)
        self.scratch_dir = self.download_dir / "version_4.1.0_files"


@pytest.fixture
def run(build_dir, wine, scratch, signed):
    run = VerificationRun(build_dir, wine, scratch, signed["updater"])
    yield run
    run.remove_download_dir()


def package(signed, entries) -> bytes:
    """A zip archive of name -> role in `signed`, bytes, or None for a directory."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in entries.items():
            if content is None:
                entry = zipfile.ZipInfo(name + "/")
                entry.external_attr = 0o40755 << 16 | 0x10
                archive.writestr(entry, b"")
            elif isinstance(content, bytes):
                archive.writestr(name, content)
            else:
                archive.write(signed[content], name)
    return buffer.getvalue()


def update(run, server, signed, entries, env=None):
    """One update run to 4.1.0 with the package of `entries`."""
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, entries))
    assert run.wine.run(run.updater, env=env).returncode == 0


def failure(run) -> str:
    """The text of the catch line after "New version available", whole: a text with
    line breaks makes an entry of several lines."""
    first, rest = daily_log(run.version_dir).read_text().split("\n", 1)
    assert DATE.sub("", first) == "New version available 4.1.0"
    rest = DATE.sub("", rest, count=1)
    assert rest.startswith(CATCH), rest
    return rest[len(CATCH):]


def logged(text: str) -> str:
    """A text as its log entry ends: with a line feed added unless it has one."""
    return text if text.endswith("\n") else text + "\n"


def listing(folder):
    return sorted(path.relative_to(folder).as_posix() for path in folder.rglob("*"))


PROGRAMS = {"updater.exe": "updater", "launcher.exe": "launcher"}


def test_passing_package_stays_extracted_in_the_emptied_scratch_directory(run, server, signed):
    (run.scratch_dir / "old").mkdir(parents=True)
    (run.scratch_dir / "old" / "deep.txt").write_bytes(b"from an earlier run")
    (run.scratch_dir / "old.txt").write_bytes(b"from an earlier run")
    run.wine.give(run.download_dir)
    # A file where the new version directory would go ends the run right after the
    # verification, before the clean-up empties the scratch directory.
    (run.version_dir.parent / "4.1.0").write_bytes(b"")
    update(run, server, signed, {**PROGRAMS, "data": None, "data/readme.txt": b"readme"})
    assert "4.1.0" in failure(run)
    # The new updater answered the test and opened its daily log beside itself.
    assert listing(run.scratch_dir) == sorted(["data", "data/readme.txt", "launcher.exe",
                                               daily_log(run.scratch_dir).name,
                                               "updater.exe"])
    assert daily_log(run.scratch_dir).read_bytes() == b""
    assert (run.scratch_dir / "updater.exe").read_bytes() == signed["updater"].read_bytes()
    assert (run.download_dir / "version4.1.0.zip").exists()


@pytest.mark.parametrize("entries", [
    {"updater.exe": "updater"},
    {"launcher.exe": "launcher"},
    {"Quorvel": None, "Quorvel/updater.exe": "updater", "Quorvel/launcher.exe": "launcher"},
], ids=["launcher missing", "updater missing", "programs in a subdirectory"])
def test_package_without_both_programs_at_its_top_fails_before_any_runs(run, server, signed, entries):
    update(run, server, signed, entries)
    assert failure(run) == logged("no updater.exe or launcher.exe found it archive")
    # No daily log: the package's updater did not run.
    assert listing(run.scratch_dir) == sorted(entries)


@pytest.mark.parametrize("updater, launcher, running, expected", [
    (None, "launcher", "updater", "open {S}\\updater.exe: Access denied."),
    ("updater", "unsigned launcher", "updater",
     "signature of {S}\\launcher.exe: the file carries no signature"),
    ("updater", "tampered launcher", "updater",
     "signature of {S}\\launcher.exe: the file's contents do not match its signature"),
    ("updater by B", "launcher", "updater", "publisher of {S}\\updater.exe differs from this program's"),
    ("updater", "launcher by B", "updater", "publisher of {S}\\launcher.exe differs from this program's"),
    ("updater", "launcher", "unsigned updater",
     "this program: signature of {R}: the file carries no signature"),
], ids=["updater a directory", "launcher unsigned", "launcher tampered with", "updater by another publisher",
        "launcher by another publisher", "running updater unsigned"])
def test_signatures_are_proven_before_either_program_runs(run, server, signed, updater, launcher, running,
                                                          expected):
    shutil.copy(signed[running], run.updater)
    update(run, server, signed, {"updater.exe": updater, "launcher.exe": launcher})
    assert failure(run) == logged(expected.format(S=SCRATCH, R=windows_path(run.updater)))
    assert daily_logs(run.scratch_dir) == []


def test_publisher_is_the_running_updaters_whoever_it_is(run, server, signed):
    shutil.copy(signed["updater by B"], run.updater)
    update(run, server, signed, {"updater.exe": "updater by B", "launcher.exe": "launcher by B"})
    assert run.log_lines() == ["New version available 4.1.0"]


@pytest.mark.parametrize("updater, launcher, env, expected", [
    ("updater", "answer", {"ANSWER_OUTPUT": "ok\n"}, "Wrong output from {S}\\launcher.exe, ok\n"),
    ("updater", "answer", {}, "Wrong output from {S}\\launcher.exe, "),
    ("updater", "answer", {"ANSWER_OUTPUT": "ok", "ANSWER_EXIT": "1"},
     "Error running {S}\\launcher.exetest exit status 1, out - [111 107]"),
    ("updater", "answer", {"ANSWER_EXIT": "0xC0000005"},
     "Error running {S}\\launcher.exetest exit status -1073741819, out - []"),
    ("updater", "program of another machine", {},
     "Error running {S}\\launcher.exetest start {S}\\launcher.exe: Bad EXE format for %1., out - []"),
    ("unconfigured updater", "launcher", {}, "Error running {S}\\updater.exetest exit status 2, out - []"),
    ("answer", "launcher", {"ANSWER_OUTPUT": "OK"}, "Wrong output from {S}\\updater.exe, OK"),
], ids=["line end after ok", "nothing written", "ok with exit code 1", "exit code with the top bit set",
        "no valid program", "updater with placeholders", "letter case differs"])
def test_trial_run_needs_exit_code_0_and_exactly_ok(run, server, signed, updater, launcher, env, expected):
    update(run, server, signed, {"updater.exe": updater, "launcher.exe": launcher}, env={**NOISE, **env})
    assert failure(run) == logged(expected.format(S=SCRATCH))


def test_launcher_is_not_run_when_the_updater_fails(run, server, signed, scratch):
    stand_in_log = scratch / "launcher-runs.log"
    update(run, server, signed, {"updater.exe": "answer", "launcher.exe": "stand-in"},
           env={"ANSWER_OUTPUT": "ok", "ANSWER_EXIT": "3", "STAND_IN_LOG": str(stand_in_log)})
    assert failure(run) == logged(f"Error running {SCRATCH}\\updater.exetest exit status 3, out - [111 107]")
    assert not stand_in_log.exists()


def test_scratch_entry_that_cannot_be_removed_fails_the_extraction(run, server, signed):
    locked = run.scratch_dir / "locked"
    locked.mkdir(parents=True)
    (locked / "kept.txt").write_bytes(b"kept")
    run.wine.give(run.download_dir)
    if os.geteuid() == 0:
        os.chown(locked, 0, 0)
    locked.chmod(0o555)  # nobody but root may remove what it holds
    try:
        update(run, server, signed, PROGRAMS)
    finally:
        locked.chmod(0o755)
    # The removal's failure: of the file, or of the folder that it keeps from going.
    text = failure(run)
    assert text.startswith(f"remove {SCRATCH}\\locked"), text
    assert listing(run.scratch_dir) == ["locked", "locked/kept.txt"]
