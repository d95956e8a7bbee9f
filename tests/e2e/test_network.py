"""Update runs under Wine on a network that asks more of the client: a proxy that
wants a login, URLs that carry passwords, a package that trickles in."""

from urllib.parse import urlsplit

import pytest

from http_proxy import HttpTestProxy
from test_manifest_download import MANIFEST, PORT, manifest, server  # noqa: F401 (fixture)
from test_update import NEW_PACKAGE, UpdateRun
from test_updater_startup import daily_log
from test_verification import CATCH, package, signed  # noqa: F401 (fixture)

# Reached through http_proxy: no host of this machine, so never directly.
REMOTE_PACKAGE = "http://192.0.2.2/p.zip"
PROXY_USER, PROXY_PASSWORD = "proxy user", "Pr0xy:Pass@"
# The proxy variable's user information, percent-encoded.
PROXY_LOGIN = "proxy%20user:Pr0xy%3APass%40@"
SECRETS = [b"Pr0xy", b"s3cret"]


@pytest.fixture
def run(build_dir, wine, scratch, signed):
    run = UpdateRun(build_dir, wine, scratch, signed)
    yield run
    run.remove_download_dir()


@pytest.fixture
def proxy(server):
    with HttpTestProxy(server, PROXY_USER, PROXY_PASSWORD) as proxy:
        yield proxy


def update(run, env=None):
    """Runs the updater, which ends with status 0; returns what it wrote to its
    log, standard output and standard error."""
    run.wine.give(run.root)
    result = run.wine.run(run.updater, env=env)
    assert result.returncode == 0
    return daily_log(run.version_dir).read_bytes() + result.stdout + result.stderr


def installed(run) -> bool:
    return ((run.new_dir / "qp_versioninfo.txt").exists() and
            (run.root / "quorvel.exe").read_bytes() != b"old launcher")


def untouched(run) -> bool:
    return (sorted(p.name for p in run.root.iterdir()) ==
            ["3.9.0", "4.0.0", "4.0.5-broken", "9.9.9", "quorvel.exe", "update.vbs"] and
            (run.root / "quorvel.exe").read_bytes() == b"old launcher" and
            (run.root / "update.vbs").read_bytes() == b"old script")


def test_proxy_login_from_the_variable_fetches_the_package(run, server, proxy, signed):
    server.route(MANIFEST, manifest(url=REMOTE_PACKAGE))
    server.route("/p.zip", package(signed, NEW_PACKAGE))
    update(run, {"http_proxy": proxy.url(PROXY_LOGIN)})
    assert installed(run)
    assert run.log_lines() == ["New version available 4.1.0"]
    # Asked for a login first, the client gave the variable's.
    first, *_, last = proxy.requests
    assert (first.login, first.status, last.login, last.status) == (
        None, 407, (PROXY_USER, PROXY_PASSWORD), 200)
    assert {urlsplit(r.target)[1:3] for r in proxy.requests} == {("192.0.2.2:80", "/p.zip")}
    assert [r.target for r in server.requests] == [MANIFEST, "/p.zip"]


LOCAL = f"127.0.0.1:{PORT}"


@pytest.mark.parametrize("proxy_login, package_url, failure", [
    # The proxy refuses the login: its answer is the package.
    ("proxy%20user:Pr0xyWrong@", REMOTE_PACKAGE, "zip: not a valid zip file"),
    ("proxy%20user:Pr0xy%zzPass@", REMOTE_PACKAGE,
     f'download read error: Get "{REMOTE_PACKAGE}": invalid proxy address '
     '"http://proxy%20user:***@{proxy}": invalid percent-escape in user information'),
    (PROXY_LOGIN, f"http://user:s3cret@{LOCAL}/p.zip",
     f'download read error: Get "http://user:***@{LOCAL}/p.zip": '
     "user information in URLs is not supported"),
    (PROXY_LOGIN, f"http://{LOCAL}/to-secret",
     f'download read error: Get "http://user:***@{LOCAL}/p.zip": '
     "user information in URLs is not supported"),
], ids=["login refused", "bad escape in the proxy login", "password in the package url",
        "redirect to a url with a password"])
def test_passwords_appear_in_no_text(run, server, proxy, signed, proxy_login, package_url,
                                     failure):
    server.route(MANIFEST, manifest(url=package_url))
    server.route("/to-secret", status=302, headers={"Location": f"http://user:s3cret@{LOCAL}/p.zip"})
    server.route("/p.zip", b"no zip")
    texts = update(run, {"http_proxy": proxy.url(proxy_login)})
    assert untouched(run)
    proxy_address = proxy.url()[len("http://"):]
    assert run.log_lines() == ["New version available 4.1.0",
                               CATCH + failure.replace("{proxy}", proxy_address)]
    assert [secret for secret in SECRETS if secret in texts] == []


def test_undecodable_manifest_names_no_password(run, server):
    server.route(MANIFEST, b'{"Packages": {"Win": {"Url": "http://user:s3cret@h/\x01"}}}')
    run.wine.give(run.root)
    result = run.wine.run(run.updater)
    assert result.returncode == 1
    assert run.log_lines() == [
        "json: parse error at line 1, column 52: syntax error while parsing value - invalid "
        "string: control character U+0001 (SOH) must be escaped to \\u0001; last read: "
        "'\"http://user:***@h/<U+0001>'"]


def test_trickling_package_is_given_up_and_a_later_run_installs(run, server, signed):
    """A byte every 4 s: fewer than 1 KiB in a minute."""
    server.route(MANIFEST, manifest())
    server.route("/p.zip", package(signed, NEW_PACKAGE), trickle=4)
    run.wine.give(run.root)
    result = run.wine.run(run.updater)
    assert result.returncode == 0
    assert 60 <= result.seconds < 75
    assert run.log_lines() == [
        "New version available 4.1.0",
        f'{CATCH}download read error: Get "http://{LOCAL}/p.zip": '
        "read body: fewer than 1024 bytes arrived in 60 s"]
    assert not (run.root / "updater.lock").exists()
    assert untouched(run)
    assert not run.download_dir.exists()

    server.route("/p.zip", package(signed, NEW_PACKAGE))
    update(run)
    assert installed(run)
