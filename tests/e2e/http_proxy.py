"""A local HTTP proxy for the end-to-end tests that asks for a Basic login.

Takes requests in absolute form (`GET http://any.host/path`) on 127.0.0.1 and, once
the login is right, passes each to the test server `upstream`, whatever host it
names; without the right login it answers 407. Records what each request carried:

    with HttpTestProxy(server, "user", "secret") as proxy:
        ... run the client with http_proxy=proxy.url("user:secret@") ...
        assert proxy.requests[-1].login == ("user", "secret")
"""

from __future__ import annotations

import base64
import dataclasses
import http.client
import http.server
import threading
import urllib.parse

from http_server import HttpTestServer

# Headers that belong to one connection, not passed on (RFC 9110, section 7.6.1).
_HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
               "trailer", "transfer-encoding", "upgrade"}


@dataclasses.dataclass(frozen=True)
class ProxyRequest:
    target: str  # as sent: an absolute URL
    login: tuple[str, str] | None  # user and password of a Basic Proxy-Authorization
    status: int  # what the proxy answered


class HttpTestProxy:
    def __init__(self, upstream: HttpTestServer, user: str, password: str):
        self.upstream = upstream
        self.expected = (user, password)
        self.requests: list[ProxyRequest] = []
        self._lock = threading.Lock()
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.owner = self
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def __enter__(self) -> HttpTestProxy:
        return self

    def __exit__(self, *exc_info) -> None:
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(timeout=5)

    def url(self, userinfo: str = "") -> str:
        return f"http://{userinfo}127.0.0.1:{self._httpd.server_address[1]}"

    def _record(self, request: ProxyRequest) -> None:
        with self._lock:
            self.requests.append(request)


def _login(header: str | None) -> tuple[str, str] | None:
    scheme, _, credentials = (header or "").partition(" ")
    if scheme.lower() != "basic":
        return None
    user, _, password = base64.b64decode(credentials).decode().partition(":")
    return user, password


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format: str, *args) -> None:
        pass

    def do_GET(self) -> None:
        owner: HttpTestProxy = self.server.owner
        login = _login(self.headers.get("Proxy-Authorization"))
        if login != owner.expected:
            owner._record(ProxyRequest(self.path, login, 407))
            self._answer(407, [("Proxy-Authenticate", 'Basic realm="tests"')], b"login first\n")
            return
        parts = urllib.parse.urlsplit(self.path)
        target = parts.path + (f"?{parts.query}" if parts.query else "")
        upstream = http.client.HTTPConnection("127.0.0.1", owner.upstream.port, timeout=30)
        try:
            headers = {k: v for k, v in self.headers.items() if k.lower() not in _HOP_BY_HOP}
            upstream.request("GET", target, headers=headers)
            response = upstream.getresponse()
            body = response.read()
            passed = [(k, v) for k, v in response.getheaders()
                      if k.lower() not in _HOP_BY_HOP | {"content-length", "date", "server"}]
        finally:
            upstream.close()
        owner._record(ProxyRequest(self.path, login, response.status))
        self._answer(response.status, passed, body)

    def _answer(self, status: int, headers, body: bytes) -> None:
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
