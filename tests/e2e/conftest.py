"""Fixtures of the end-to-end tests: the build, Wine, and installations in folders
that the Wine user can reach."""

import getpass
import os
import re
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from signing import Signer

BUILD_DIR = Path(os.environ.get("BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "test"))
WINE_RUN = os.environ.get("WINE_RUN", str(Path(__file__).resolve().parents[1] / "wine" / "run"))
# As root, tests/wine/run runs Wine as this user.
WINE_USER = (os.environ.get("WINE_TEST_USER", "wineuser") if os.geteuid() == 0
             else getpass.getuser())


@dataclass
class Result:
    returncode: int
    stdout: bytes
    stderr: bytes
    seconds: float


def panic_source(stderr: bytes) -> str:
    """The source file that a panic's trace names in its line "\tat <file>:<line>"."""
    match = re.search(rb"\n\tat (.+):\d+\n", stderr)
    assert match, stderr
    return match.group(1).decode()


def windows_path(path) -> str:
    """The Windows form of a Unix path under Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Wine:
    def __init__(self, scratch: Path):
        self.scratch = scratch
        self.prefix = Path(subprocess.run([WINE_RUN, "--prefix"], check=True, capture_output=True,
                                          text=True).stdout.strip())

    def give(self, path: Path):
        """As root, hands a tree to the Wine user, who runs the programs."""
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", f"{WINE_USER}:{WINE_USER}", str(path)], check=True)

    def run(self, program, *args, cwd=None, env=None, timeout=120, give=True) -> Result:
        """Runs a Windows program; standard output and error go to files, so that a
        child left running does not hold the call open. The scratch folder is handed
        to the Wine user first unless `give` is false."""
        if give:
            self.give(self.scratch)
        out = tempfile.TemporaryFile()
        err = tempfile.TemporaryFile()
        started = time.monotonic()
        # Standard input is a pipe, so that the null device a child is given shows.
        process = subprocess.Popen([WINE_RUN, str(program), *map(str, args)], cwd=cwd,
                                   env={**os.environ, **(env or {})}, stdin=subprocess.PIPE,
                                   stdout=out, stderr=err)
        process.stdin.close()
        returncode = process.wait(timeout=timeout)
        seconds = time.monotonic() - started
        out.seek(0)
        err.seek(0)
        return Result(returncode, out.read(), err.read(), seconds)

    def temp_dir(self) -> Path:
        """The temporary directory that Wine gives the programs it runs."""
        return self.prefix / "drive_c" / "users" / WINE_USER / "Temp"

    def map_drive(self, letter: str, target: Path):
        """Makes `letter`: a drive whose root is `target`."""
        link = self.prefix / "dosdevices" / f"{letter.lower()}:"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(target)


@pytest.fixture(scope="session")
def build_dir() -> Path:
    return BUILD_DIR


@pytest.fixture(scope="session")
def signer(tmp_path_factory) -> Signer:
    """The session's certificate authority with the publishers A and B."""
    return Signer(tmp_path_factory.mktemp("signing"))


@pytest.fixture(scope="session")
def wine_session():
    subprocess.run([WINE_RUN, "--start"], check=True)
    yield


@pytest.fixture
def scratch(wine_session):
    """A folder for one test, reachable by the Wine user."""
    path = Path(tempfile.mkdtemp(prefix="e2e-", dir="/tmp"))
    path.chmod(0o755)
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def wine(scratch) -> Wine:
    return Wine(scratch)


def program(build_dir: Path, name: str) -> Path:
    """A built program: bin/ for the shipped ones, test-bin/ for helpers, variants/
    for programs with other settings (`variants/<variant>/<name>`)."""
    for candidate in (build_dir / "bin" / name, build_dir / "test-bin" / name, build_dir / "variants" / name):
        if candidate.exists():
            return candidate
    raise FileNotFoundError(name)
