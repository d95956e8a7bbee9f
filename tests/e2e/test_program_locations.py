"""How a program works out its own directory from the way it was started: the
launcher, started through the starter with exact raw command lines, shows it by
the application it starts."""

import shutil

import pytest

from conftest import program
from test_launcher import app_env, wait_for_app

# (application path given to CreateProcess or "-", working directory or "-",
#  raw command line, application the launcher must start, or None for a failure)
CASES = {
    "quoted path with blanks": ("-", "-", '"Q:\\Program Files\\App\\quorvel.exe"',
                                "Q:\\Program Files\\App\\4.0.0\\Quorvel.exe"),
    "bare name": ("Q:\\App\\quorvel.exe", "Q:\\Work", "quorvel", "Q:\\Work\\4.0.0\\Quorvel.exe"),
    "bare name with extension": ("Q:\\App\\quorvel.exe", "Q:\\Work", "quorvel.exe test2",
                                 "Q:\\Work\\4.0.0\\Quorvel.exe"),
    "relative path": ("Q:\\App\\quorvel.exe", "Q:\\App\\4.0.1", "..\\quorvel.exe",
                      "Q:\\App\\4.0.0\\Quorvel.exe"),
    "forward slashes": ("-", "-", "Q:/App/quorvel.exe", "Q:\\App\\4.0.0\\Quorvel.exe"),
    "drive root": ("-", "-", "Q:\\quorvel.exe", "Q:\\4.0.0\\Quorvel.exe"),
    "device namespace": ("-", "-", "\\\\.\\Q:\\App\\quorvel.exe", "Q:\\App\\4.0.0\\Quorvel.exe"),
    "empty command line": ("Q:\\App\\quorvel.exe", "Q:\\Work", "", "Q:\\App\\4.0.0\\Quorvel.exe"),
    "blanks only": ("Q:\\App\\quorvel.exe", "Q:\\Work", " \t  ", None),
}


@pytest.fixture
def drive(build_dir, wine, scratch):
    """Drive Q: with launchers at its root, in Q:\\App and Q:\\Program Files\\App, and
    version 4.0.0's application beside each and in Q:\\Work."""
    root = scratch / "q"
    for folder in ("", "App", "Program Files/App"):
        (root / folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(program(build_dir, "launcher.exe"), root / folder / "quorvel.exe")
    for folder in ("4.0.0", "App/4.0.0", "Program Files/App/4.0.0", "Work/4.0.0"):
        (root / folder).mkdir(parents=True)
        shutil.copy(program(build_dir, "stand_in_app.exe"), root / folder / "Quorvel.exe")
    (root / "App" / "4.0.1").mkdir()
    wine.map_drive("q", root)
    return root


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_program_directory(build_dir, wine, scratch, drive, case):
    application, cwd, command_line, expected = CASES[case]
    command_file = scratch / "cmdline.txt"
    command_file.write_text(command_line)
    starter = scratch / "starter.exe"
    shutil.copy(program(build_dir, "starter.exe"), starter)
    result = wine.run(starter, application, cwd, "Z:" + str(command_file).replace("/", "\\"),
                      env=app_env(scratch, STAND_IN_SLEEP_MS=0))
    if expected is None:
        assert result.returncode == 2
        assert result.stderr.startswith(b"panic: ")
        return
    assert result.returncode == 0, result.stderr
    [run] = wait_for_app(scratch)
    assert run["exe"].lower() == expected.lower()
    if case == "drive root":
        # The root keeps its backslash, so the path holds two in a row.
        assert run["cmdline"].startswith("Q:\\\\4.0.0\\Quorvel.exe ")
    if case == "device namespace":
        # The launcher names it with the volume it was started by.
        assert run["cmdline"].startswith("\\\\.\\Q:\\App\\4.0.0\\Quorvel.exe ")
