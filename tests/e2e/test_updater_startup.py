"""Start-up of the update program under Wine: the test answer, refused builds and the
daily log file."""

import datetime
import os
import re
import shutil

import pytest

from conftest import panic_source, program


def log_name(day=None) -> str:
    day = day or datetime.date.today()
    return f"log_{day:%d_%m_%Y}.txt"


def daily_logs(folder):
    return sorted(folder.glob("log_*.txt"))


def daily_log(folder):
    """The daily log file in folder: the one of the day the run started, which is
    yesterday's for a run that passed midnight."""
    logs = daily_logs(folder)
    return logs[0] if len(logs) == 1 else folder / log_name()


def place_updater(build_dir, folder, variant="updater.exe"):
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(program(build_dir, variant), folder / "updater.exe")
    return folder / "updater.exe"


@pytest.mark.parametrize("args", [["test"], ["test", "more", "args"]])
def test_answers_test_and_leaves_an_empty_log(build_dir, wine, scratch, args):
    updater = place_updater(build_dir, scratch / "4.0.0")
    started = datetime.date.today()
    result = wine.run(updater, *args)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"ok", b"")
    [log] = daily_logs(scratch / "4.0.0")
    assert log.name in {log_name(started), log_name()}
    assert log.read_bytes() == b""


@pytest.mark.parametrize("args", [["Test"], ["test "], [""]])
def test_other_first_arguments_do_not_answer(build_dir, wine, scratch, args):
    # This updater asks a local server that is not there, so its run fails at once.
    updater = place_updater(build_dir, scratch / "4.0.0", "updater-local/updater.exe")
    result = wine.run(updater, *args)
    assert result.returncode == 0
    assert result.stdout == b""


@pytest.mark.parametrize("variant, text", [
    ("updater-unconfigured", b"No env provided"),
    ("updater-no-env", b"No env provided"),
    ("updater-no-app-name", b"No AppName or AppExe provided"),
    ("updater-no-app-exe", b"No AppName or AppExe provided"),
])
def test_unconfigured_build_is_refused(build_dir, wine, scratch, variant, text):
    updater = place_updater(build_dir, scratch / "4.0.0", f"{variant}/updater.exe")
    result = wine.run(updater, "test")
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.startswith(b"panic: " + text + b"\n")
    # The log was opened, nothing went into it, and it was closed.
    assert daily_log(scratch / "4.0.0").read_bytes() == b""


def test_log_that_cannot_be_created_ends_with_status_2(build_dir, wine, scratch):
    folder = scratch / "4.0.0"
    updater = place_updater(build_dir, folder)
    wine.give(scratch)
    if os.geteuid() == 0:
        os.chown(folder, 0, 0)
    folder.chmod(0o555)  # nobody but root may create files there
    result = wine.run(updater, "test", give=False)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.startswith(b"panic: open ")
    assert re.search(rb"log_\d\d_\d\d_\d{4}\.txt", result.stderr.splitlines()[0])
    assert panic_source(result.stderr) == "updater/io/writer.cpp"
