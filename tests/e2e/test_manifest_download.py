"""The manifest request and the package download of a real update run under Wine,
against a local HTTP server."""

import json
import os
import re
import shutil

import pytest

from conftest import program
from http_server import HttpTestServer
from test_updater_startup import daily_log

PORT = int(os.environ.get("TEST_HTTP_PORT", "47613"))
MANIFEST = "/update/prod/quorvel/autoupdate_package.json"
LINE = re.compile(rb"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
# The downloaded bytes are no package: the run ends at the package's verification.
DOWNLOADED = ["New version available 4.1.0", "Panic recovered in tryUpdate : zip: not a valid zip file"]


def manifest(version="4.1.0", url=None, **extra) -> bytes:
    document = {"Name": "Quorvel", "Version": version, "ManifestUrl": "",
                "Packages": {"Mac": {"Url": ""}, "Win": {"Url": url or f"http://127.0.0.1:{PORT}/p.zip"}},
                **extra}
    return json.dumps(document).encode()


class Run:
    """One updater run in an installation <scratch>/root/4.0.0. Wine gives programs
    the temporary directory of its prefix, whatever the environment says, so the
    download directory there is removed before and after."""

    def __init__(self, build_dir, wine, scratch, variant="updater-local", app_name="Quorvel"):
        self.wine = wine
        self.version_dir = scratch / "root" / "4.0.0"
        self.version_dir.mkdir(parents=True)
        self.updater = self.version_dir / "updater.exe"
        shutil.copy(program(build_dir, f"{variant}/updater.exe"), self.updater)
        self.download_dir = wine.temp_dir() / app_name
        self.remove_download_dir()

    def remove_download_dir(self):
        for name in ("Quorvel", "QuorVel"):
            path = self.download_dir.parent / name
            if path.is_symlink() or path.is_file():
                path.unlink()  # a link itself, not what it points to
            else:
                shutil.rmtree(path, ignore_errors=True)

    def __call__(self, *args):
        self.result = self.wine.run(self.updater, *args)
        return self.result

    def log_lines(self):
        text = daily_log(self.version_dir).read_bytes()
        assert all(LINE.match(line) for line in text.splitlines() if line), text
        return [LINE.sub(b"", line).decode() for line in text.splitlines()]


@pytest.fixture
def server():
    with HttpTestServer(PORT) as server:
        yield server


@pytest.fixture
def run(build_dir, wine, scratch):
    run = Run(build_dir, wine, scratch)
    yield run
    run.remove_download_dir()


def archive(run, version="4.1.0"):
    return run.download_dir / f"version{version}.zip"


@pytest.mark.parametrize("status", [200, 404, 500])
def test_manifest_is_used_whatever_the_status_and_the_package_downloaded(server, run, status):
    package = bytes(range(256)) + b"\r\n\0\r\n" * 1000
    server.route(MANIFEST, manifest(), status=status)
    server.route("/p.zip", package, status=status)
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == package
    [request] = server.requests_to(MANIFEST)
    names = {name.lower() for name, _ in request.headers}
    assert names <= {"host", "user-agent", "accept-encoding", "connection", "cache-control"}
    assert request.accepts_gzip


@pytest.mark.parametrize("body", [
    b'{"version": "4.1.0", "packages": {"win": {"url": "http://127.0.0.1:%d/p.zip"}}}' % PORT,
    b'{"VERSION": "4.1.0", "PACKAGES": {"WIN": {"URL": "http://127.0.0.1:%d/p.zip"}}}' % PORT,
    manifest(Extra=[1, {"x": None}], Packages={"Linux": {"Url": "x"}, "Mac": {"Url": "", "Arch": 1},
                                               "Win": {"Url": f"http://127.0.0.1:{PORT}/p.zip", "Sha": "x"}}),
], ids=["lower case", "upper case", "extra keys"])
def test_manifest_keys(server, run, body):
    server.route(MANIFEST, body)
    server.route("/p.zip", b"PK")
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == b"PK"


@pytest.mark.parametrize("body", [
    b'{"Version": 4.1}',
    b'{"Name": 1, "Version": "4.1.0"}',
    b"",
    b"<html><body>Not Found</body></html>",
    manifest() + b" trailing",
    b"\xef\xbb\xbf" + manifest(),
], ids=["version number", "name number", "empty", "html", "trailing text", "byte-order mark"])
def test_undecodable_manifest_ends_with_status_1_and_one_line(server, run, body):
    server.route(MANIFEST, body, status=404)
    result = run()
    assert (result.returncode, result.stdout, result.stderr) == (1, b"", b"")
    [line] = run.log_lines()
    assert line.startswith("json: ")
    assert not run.download_dir.exists()


def test_deeply_nested_manifest_ends_with_status_1_and_one_line(server, run):
    # 60 million open arrays: about 60 KB gzip-encoded.
    server.route(MANIFEST, b"[" * 60_000_000, gzip=True)
    result = run()
    assert (result.returncode, result.stdout, result.stderr) == (1, b"", b"")
    assert run.log_lines() == ["json: arrays and objects nested deeper than 5000 levels"]
    assert not run.download_dir.exists()


def test_same_version_ends_quietly(server, run):
    server.route(MANIFEST, manifest(version="4.0.0"))
    assert run().returncode == 0
    assert run.log_lines() == []
    assert server.requests_to("/p.zip") == []


@pytest.mark.parametrize("version", ["", ".", "..", "4.1.", "4.1 ", "a\\b", "a/b", "c:x", "x\x01", 'q"'])
def test_version_that_is_no_plain_directory_name_is_refused(server, run, version):
    server.route(MANIFEST, manifest(version=version))
    assert run().returncode == 0
    [line] = run.log_lines()
    assert line.startswith("Panic recovered in tryUpdate : ")
    assert server.requests_to("/p.zip") == []
    assert not run.download_dir.exists()


def test_redirects_are_followed_until_ten_requests(server, run):
    server.route(MANIFEST + "x", manifest())  # the end of the manifest's chain
    server.redirect_chain(MANIFEST, MANIFEST + "x", hops=9)
    server.route("/final.zip", b"package")
    server.redirect_chain("/p.zip", "/final.zip", hops=9)
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == b"package"


def test_redirect_with_an_empty_location_is_the_answer(server, run):
    server.route(MANIFEST, manifest(), status=302, headers={"Location": ""})
    server.route("/p.zip", b"package", status=301, headers={"Location": ""})
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == b"package"


def test_bytes_past_the_content_length_are_dropped(server, run):
    server.route(MANIFEST, manifest(), extra=b"} trailing bytes")
    server.route("/p.zip", b"package", extra=b" and more")
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == b"package"


def test_one_redirect_too_many_fails(server, run):
    server.route("/final.zip", b"package")
    server.redirect_chain("/p.zip", "/final.zip", hops=10)
    server.route(MANIFEST, manifest())
    assert run().returncode == 0
    new, failure = run.log_lines()
    assert failure.startswith("Panic recovered in tryUpdate : download read error: Get \"")
    assert not archive(run).exists()


def test_gzip_encoded_manifest_and_package_decode(server, run):
    package = os.urandom(300_000)
    server.route(MANIFEST, manifest(), gzip=True)
    server.route("/p.zip", package, gzip=True)
    assert run().returncode == 0
    assert run.log_lines() == DOWNLOADED
    assert archive(run).read_bytes() == package


def test_connection_cut_in_the_package_leaves_nothing(server, run):
    server.route(MANIFEST, manifest())
    server.route("/p.zip", b"x" * 100_000, cut_after=50_000)
    assert run().returncode == 0
    new, failure = run.log_lines()
    assert failure.startswith("Panic recovered in tryUpdate : download read error: ")
    assert not run.download_dir.exists()


def test_connection_refused_for_the_manifest_is_caught(run):
    assert run().returncode == 0
    [line] = run.log_lines()
    assert line.startswith(f'Panic recovered in tryUpdate : Get "http://127.0.0.1:{PORT}{MANIFEST}": ')


def test_missing_package_url_fails_for_its_scheme(server, run):
    server.route(MANIFEST, b'{"Version": "4.1.0"}')
    assert run().returncode == 0
    new, failure = run.log_lines()
    assert failure.startswith('Panic recovered in tryUpdate : download read error: Get "": ')


def test_existing_archive_is_rewritten(server, run):
    run.download_dir.mkdir()
    archive(run).write_bytes(b"an older and longer download" * 100)
    run.wine.give(run.download_dir)
    server.route(MANIFEST, manifest())
    server.route("/p.zip", b"new")
    assert run().returncode == 0
    assert archive(run).read_bytes() == b"new"


@pytest.mark.parametrize("make, cause", [
    (lambda download_dir: (download_dir / "version4.1.0.zip").mkdir(parents=True), "rename "),
    (lambda download_dir: download_dir.write_bytes(b""), "open "),
], ids=["directory at the archive's path", "file at the download directory's path"])
def test_archive_that_cannot_be_created_fails(server, run, make, cause):
    make(run.download_dir)
    run.wine.give(run.download_dir)
    server.route(MANIFEST, manifest())
    server.route("/p.zip", b"new")
    assert run().returncode == 0
    new, failure = run.log_lines()
    assert failure.startswith("Panic recovered in tryUpdate : download: file creation err: " + cause)
    # Nothing is left of the attempt but what stood there.
    assert sorted(p.name for p in run.download_dir.parent.glob("Quorvel*")) == ["Quorvel"]
    if run.download_dir.is_dir():
        assert [p.name for p in run.download_dir.iterdir()] == ["version4.1.0.zip"]


def test_names_are_lower_cased_in_the_url_only(build_dir, wine, scratch, server):
    run = Run(build_dir, wine, scratch, variant="updater-capitals", app_name="QuorVel")
    server.route(MANIFEST, manifest())
    server.route("/p.zip", b"zip")
    assert run().returncode == 0
    assert archive(run).read_bytes() == b"zip"
