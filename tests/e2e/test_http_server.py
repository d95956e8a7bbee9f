"""Self-tests of the end-to-end tests' HTTP server."""

import gzip
import hashlib
import http.client
import os
import time
import urllib.request

import pytest

from http_server import HttpTestServer, Request


@pytest.fixture
def server():
    with HttpTestServer() as s:
        yield s
    assert not s.errors


def connect(server):
    return http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)


def test_routes_answer_on_one_kept_alive_connection(server):
    server.route("/manifest.json", b'{"Version": "2"}', headers={"X-Served": "yes"})
    server.route("/error", b"<html>oops</html>", status=500)
    conn = connect(server)

    conn.request("GET", "/manifest.json?ignored=1", headers={"X-Client": "c"})
    first = conn.getresponse()
    assert (first.status, first.read(), first.getheader("X-Served")) == (200, b'{"Version": "2"}', "yes")
    conn.request("GET", "/error")
    second = conn.getresponse()
    assert (second.status, second.read()) == (500, b"<html>oops</html>")
    conn.request("GET", "/missing")
    assert conn.getresponse().status == 404
    conn.close()

    requests = server.requests
    assert [(r.method, r.target) for r in requests] == [
        ("GET", "/manifest.json?ignored=1"), ("GET", "/error"), ("GET", "/missing")]
    assert len({r.connection for r in requests}) == 1
    assert requests[0].path == "/manifest.json"
    assert requests[0].header("x-client") == "c"
    assert requests[1].header("X-Client") is None


def test_redirect_chain_reaches_final_through_absolute_locations(server):
    server.route("/final", b"package")
    paths = server.redirect_chain("/start", "/final", hops=3)

    conn = connect(server)
    conn.request("GET", "/start")
    first = conn.getresponse()
    first.read()
    assert first.status == 302
    assert first.getheader("Location") == server.url(paths[1])

    with urllib.request.urlopen(server.url("/start"), timeout=10) as response:
        assert response.read() == b"package"
    assert [r.path for r in server.requests[1:]] == paths + ["/final"]


@pytest.mark.parametrize("accept, asked", [
    (None, False),
    ("gzip", True),
    ("deflate, GZIP;q=0.5", True),
    ("gzip;q=0", False),
    ("identity, x-gzip", False),
])
def test_gzip_body_whatever_the_request_accepts(server, accept, asked):
    body = b"manifest " * 1000
    server.route("/m", body, gzip=True)
    conn = connect(server)
    conn.request("GET", "/m", headers={"Accept-Encoding": accept} if accept else {})
    response = conn.getresponse()
    raw = response.read()
    assert response.getheader("Content-Encoding") == "gzip"
    assert int(response.getheader("Content-Length")) == len(raw) < len(body)
    assert gzip.decompress(raw) == body
    assert server.requests[0].accepts_gzip is asked


def test_chunked_body(server):
    body = bytes(range(256)) * 3
    server.route("/c", body, chunk_size=100)
    conn = connect(server)
    for _ in range(2):  # the connection stays usable after a chunked body
        conn.request("GET", "/c")
        response = conn.getresponse()
        assert response.getheader("Transfer-Encoding") == "chunked"
        assert response.getheader("Content-Length") is None
        assert response.read() == body
    assert len({r.connection for r in server.requests}) == 1


@pytest.mark.parametrize("kind", ["bytes", "file", "gzip", "chunked"])
def test_cut_mid_body_sends_the_first_bytes_then_closes(server, tmp_path, kind):
    body = os.urandom(300_000)
    if kind == "file":
        (tmp_path / "p.zip").write_bytes(body)
        server.route_file("/p", tmp_path / "p.zip", cut_after=1000)
    elif kind == "gzip":
        server.route("/p", body, gzip=True, cut_after=1000)
    elif kind == "chunked":
        server.route("/p", body, chunk_size=64 * 1024, cut_after=70_000)
    else:
        server.route("/p", body, cut_after=1000)
    conn = connect(server)
    conn.request("GET", "/p")
    response = conn.getresponse()
    with pytest.raises(http.client.IncompleteRead) as cut:
        response.read()
    if kind == "chunked":
        assert body.startswith(cut.value.partial)
    else:
        assert len(cut.value.partial) == 1000
        assert cut.value.expected == int(response.getheader("Content-Length")) - 1000
    if kind in ("bytes", "file"):
        assert cut.value.partial == body[:1000]


def test_cut_with_reset(server):
    server.route("/p", b"x" * 100_000, cut_after=10, reset=True)
    server.route("/ok", b"ok")
    conn = connect(server)
    conn.request("GET", "/p")
    with pytest.raises((ConnectionResetError, http.client.IncompleteRead)):
        conn.getresponse().read()
    # The server goes on serving.
    with urllib.request.urlopen(server.url("/ok"), timeout=10) as response:
        assert response.read() == b"ok"


def test_large_bodies_from_bytes_and_file(server, tmp_path):
    body = os.urandom(1 << 20) * 64
    (tmp_path / "big.zip").write_bytes(body)
    server.route("/bytes", body)
    server.route_file("/file", tmp_path / "big.zip")
    conn = connect(server)
    for path in ("/bytes", "/file", "/bytes"):
        conn.request("GET", path)
        response = conn.getresponse()
        digest = hashlib.sha256()
        while chunk := response.read(1 << 20):
            digest.update(chunk)
        assert digest.digest() == hashlib.sha256(body).digest(), path


def test_stop_closes_kept_alive_connections():
    server = HttpTestServer()
    server.route("/", b"ok")
    conn = connect(server)
    conn.request("GET", "/")
    conn.getresponse().read()

    started = time.monotonic()
    server.stop()
    assert time.monotonic() - started < 3
    with pytest.raises((ConnectionError, http.client.HTTPException)):
        conn.request("GET", "/")
        conn.getresponse()
    server.stop()  # a second stop does nothing


def test_accepts_gzip_reads_every_accept_encoding_header():
    headers = (("Accept-Encoding", "identity"), ("accept-encoding", "br, gzip"))
    assert Request("GET", "/", headers, b"", 1).accepts_gzip
