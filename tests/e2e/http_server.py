"""A local HTTP/1.1 server for the end-to-end tests.

Serves the routes a test configures on 127.0.0.1 from a background thread and
records every request it receives:

    with HttpTestServer() as server:
        server.route("/update/manifest.json", b'{"Version": "4.0.1"}')
        server.route_file("/package.zip", "/tmp/big.zip")
        server.redirect_chain("/start", "/package.zip", hops=3)
        ... run the client against server.url("/start") ...
        assert server.requests_to("/package.zip")[0].accepts_gzip

Bodies are sent from a memoryview of the bytes given (no copy per request) or
from a file with sendfile, so large bodies go at loopback speed. Connections
are kept alive (HTTP/1.1 with Content-Length or chunked framing).
"""

from __future__ import annotations

import contextlib
import dataclasses
import gzip as gzip_codec
import http.server
import os
import socket
import struct
import sys
import threading
import time
from collections.abc import Iterable, Mapping

Headers = Mapping[str, str] | Iterable[tuple[str, str]]


@dataclasses.dataclass(frozen=True)
class Request:
    """One request as the server received it."""

    method: str
    target: str  # the request target as sent, query included
    headers: tuple[tuple[str, str], ...]  # in the order sent
    body: bytes
    connection: int  # serial number of the TCP connection it came on

    @property
    def path(self) -> str:
        return self.target.split("?", 1)[0]

    def header(self, name: str) -> str | None:
        """The first value of header `name`, in any case, or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def accepts_gzip(self) -> bool:
        """True when Accept-Encoding lists gzip with a quality above zero."""
        listed = ",".join(v for k, v in self.headers if k.lower() == "accept-encoding")
        for item in listed.split(","):
            coding, *params = (part.strip() for part in item.split(";"))
            if coding.lower() != "gzip":
                continue
            quality = next((p[2:] for p in params if p.lower().startswith("q=")), "1")
            try:
                return float(quality) > 0
            except ValueError:
                return False
        return False


@dataclasses.dataclass(frozen=True)
class _Route:
    status: int
    headers: tuple[tuple[str, str], ...]
    body: memoryview | None = None  # as sent: compressed already for gzip
    file: str | None = None
    gzip: bool = False
    chunk_size: int | None = None  # chunked transfer encoding when set
    cut_after: int | None = None  # body bytes sent before the connection is cut
    reset: bool = False  # cut with a TCP reset rather than an orderly close
    delay: float = 0.0  # seconds to wait before answering
    trickle: float = 0.0  # seconds to wait before each byte of the body
    extra: bytes = b""  # sent after the body, past its Content-Length


_NOT_FOUND = _Route(404, (), memoryview(b"not found\n"))


class HttpTestServer:
    """An HTTP/1.1 server on 127.0.0.1, running until stop()."""

    def __init__(self, port: int = 0, *, verbose: bool = False):
        self.verbose = verbose  # log each request line to stderr
        self.errors: list[BaseException] = []  # failures of the server itself
        self._lock = threading.Lock()
        self._stopped = False
        self._routes: dict[str, _Route] = {}
        self._requests: list[Request] = []
        self._connections: dict[socket.socket, threading.Thread] = {}
        self._connection_count = 0
        self._httpd = _Server(("127.0.0.1", port), _Handler)
        self._httpd.owner = self
        self._thread = threading.Thread(
            target=self._httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True
        )
        self._thread.start()

    def __enter__(self) -> HttpTestServer:
        return self

    def __exit__(self, *exc_info) -> None:
        self.stop()

    @property
    def port(self) -> int:
        return self._httpd.server_address[1]

    def url(self, path: str = "/") -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def route(
        self,
        path: str,
        body: bytes | bytearray | memoryview = b"",
        *,
        status: int = 200,
        headers: Headers = (),
        gzip: bool = False,
        chunk_size: int | None = None,
        cut_after: int | None = None,
        reset: bool = False,
        delay: float = 0.0,
        trickle: float = 0.0,
        extra: bytes = b"",
    ) -> None:
        """Answers requests for `path` (its query ignored unless routed with it).

        gzip: send the body gzip-encoded whatever the request accepts.
        chunk_size: send it with chunked transfer encoding in chunks of this size.
        cut_after: announce the whole body, send only this many bytes of it (as
        sent, after gzip), then close the connection; with reset, by a TCP reset.
        delay: wait this many seconds before answering.
        trickle: send the body one byte at a time, this many seconds before each.
        extra: send these bytes after the body, beyond the length it announces.
        The body is served without a copy: do not change a mutable buffer after.
        """
        view = memoryview(body).cast("B")
        if gzip:
            view = memoryview(gzip_codec.compress(view, compresslevel=6, mtime=0))
        _check_cut(cut_after, len(view))
        self._set(path, _Route(status, _header_pairs(headers), view, None, gzip, chunk_size,
                               cut_after, reset, delay, trickle, bytes(extra)))

    def route_file(
        self,
        path: str,
        file: str | os.PathLike,
        *,
        status: int = 200,
        headers: Headers = (),
        cut_after: int | None = None,
        reset: bool = False,
    ) -> None:
        """Answers requests for `path` with the file's bytes at the time of each
        request, sent with sendfile; cut_after and reset as for route()."""
        _check_cut(cut_after, os.path.getsize(file))
        self._set(path, _Route(status, _header_pairs(headers), None, os.fspath(file),
                               cut_after=cut_after, reset=reset))

    def redirect_chain(self, start: str, final: str, hops: int, *, status: int = 302) -> list[str]:
        """Makes `start` lead to `final` through `hops` redirects with absolute
        Location URLs; returns the redirecting paths in the order they are met."""
        if hops < 1:
            raise ValueError("a redirect chain needs at least one hop")
        paths = [start] + [f"{start.rstrip('/')}/hop{i}" for i in range(1, hops)]
        for path, target in zip(paths, paths[1:] + [final]):
            self.route(path, status=status, headers={"Location": self.url(target)})
        return paths

    @property
    def requests(self) -> list[Request]:
        """Every request received so far, in order of arrival."""
        with self._lock:
            return list(self._requests)

    def requests_to(self, path: str) -> list[Request]:
        return [r for r in self.requests if r.path == path]

    def clear_requests(self) -> None:
        with self._lock:
            self._requests.clear()

    def stop(self) -> None:
        """Stops serving and closes open connections; waits for their handlers."""
        with self._lock:
            if self._stopped:
                return
            self._stopped = True
        self._httpd.shutdown()
        self._httpd.server_close()
        with self._lock:
            connections = dict(self._connections)
        for sock in connections:
            _shut(sock)
        for thread in connections.values():
            thread.join(timeout=5)
        self._thread.join(timeout=5)

    def _set(self, path: str, route: _Route) -> None:
        with self._lock:
            self._routes[path] = route

    def _receive(self, request: Request) -> _Route:
        """Records a request and finds its route."""
        with self._lock:
            self._requests.append(request)
            route = self._routes.get(request.target) or self._routes.get(request.path)
        return route or _NOT_FOUND

    def _opened(self, sock: socket.socket) -> int:
        with self._lock:
            if self._stopped:
                _shut(sock)  # accepted while stopping
            self._connections[sock] = threading.current_thread()
            self._connection_count += 1
            return self._connection_count

    def _closed(self, sock: socket.socket) -> None:
        with self._lock:
            self._connections.pop(sock, None)


def _header_pairs(headers: Headers) -> tuple[tuple[str, str], ...]:
    items = headers.items() if isinstance(headers, Mapping) else headers
    return tuple((str(name), str(value)) for name, value in items)


def _shut(sock: socket.socket) -> None:
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass  # closed already


def _check_cut(cut_after: int | None, size: int) -> None:
    if cut_after is not None and not 0 <= cut_after < size:
        raise ValueError(f"cut_after must lie in [0, {size}), not {cut_after}")


class _Server(http.server.ThreadingHTTPServer):
    owner: HttpTestServer

    def handle_error(self, request, client_address) -> None:
        error = sys.exc_info()[1]
        if isinstance(error, ConnectionError):
            return  # the client went away
        self.owner.errors.append(error)
        super().handle_error(request, client_address)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive
    disable_nagle_algorithm = True  # headers and body go in separate writes
    server: _Server

    def setup(self) -> None:
        super().setup()
        self._connection_id = self.server.owner._opened(self.connection)

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            self.server.owner._closed(self.connection)

    def log_message(self, format: str, *args) -> None:
        if self.server.owner.verbose:
            super().log_message(format, *args)

    def _serve(self) -> None:
        length = int(self.headers.get("Content-Length") or 0)
        request = Request(
            method=self.command,
            target=self.path,
            headers=tuple(self.headers.items()),
            body=self.rfile.read(length) if length else b"",
            connection=self._connection_id,
        )
        route = self.server.owner._receive(request)
        time.sleep(route.delay)
        with open(route.file, "rb") if route.file else contextlib.nullcontext() as file:
            size = os.fstat(file.fileno()).st_size if file else len(route.body)
            self.send_response(route.status)
            if route.chunk_size:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(size))
            if route.gzip:
                self.send_header("Content-Encoding", "gzip")
            for name, value in route.headers:
                self.send_header(name, value)
            self.end_headers()
            if self.command == "HEAD":
                return
            sent = route.cut_after if route.cut_after is not None else size
            if file:
                if sent:  # a count of 0 would mean the whole file
                    self.connection.sendfile(file, 0, sent)
            elif route.chunk_size:
                self._write_chunked(route.body, route.chunk_size, sent)
            elif route.trickle:
                self._write_trickling(route.body[:sent], route.trickle)
            else:
                self.wfile.write(route.body[:sent])
            self.wfile.write(route.extra)
        if route.cut_after is not None:
            self._cut(route.reset)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _serve

    def _write_chunked(self, body: memoryview, chunk_size: int, sent: int) -> None:
        """Sends body in chunks; stops after `sent` bytes, inside a chunk if need be."""
        for start in range(0, len(body), chunk_size):
            chunk = body[start : start + chunk_size]
            self.wfile.write(b"%x\r\n" % len(chunk))
            if start + len(chunk) > sent:
                self.wfile.write(chunk[: sent - start])
                return
            self.wfile.write(chunk)
            self.wfile.write(b"\r\n")
        self.wfile.write(b"0\r\n\r\n")

    def _write_trickling(self, body: memoryview, seconds: float) -> None:
        """Sends body a byte at a time; stops when the client or the server goes."""
        for index in range(len(body)):
            time.sleep(seconds)
            if self.server.owner._stopped:
                self.close_connection = True
                return
            self.wfile.write(body[index : index + 1])

    def _cut(self, reset: bool) -> None:
        self.close_connection = True
        if reset:
            # Closing with a zero linger time sends a reset in place of a FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
