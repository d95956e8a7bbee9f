#include "platform/http/http_client.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/http/gzip.h"
#include "platform/http/proxy.h"
#include "platform/http/url.h"
#include "platform/http/winhttp_api.h"
#include "platform/strings.h"

namespace platform::http {
namespace {

constexpr wchar_t kUserAgent[] = L"updater-http/1";
// The only header of our own: we undo gzip ourselves rather than let WinHTTP do it,
// which only some versions of Windows can.
constexpr wchar_t kRequestHeaders[] = L"Accept-Encoding: gzip";
constexpr int kMaxRequests = 10;

// Name look-up, connecting and sending the request: 30 s each.
constexpr int kConnectTimeout = 30'000;
// The answer's headers, and each further piece of its body, may keep us waiting a
// minute. Wine also spends this time-out on the TLS handshake: WinHTTP has no
// time-out for the handshake alone.
constexpr int kAnswerTimeout = 60'000;
// A body must go on arriving, each further KiB within a minute: a piece that comes
// later than that ends it. Wine keeps the time-out that a request was sent with, so
// the piece's own wait cannot be cut to the rest of the minute.
constexpr uint64_t kSlowBodyBytes = 1024;
constexpr ULONGLONG kSlowBodyWindow = 60'000;
// TCP keep-alive probes after 30 s of silence, then every 30 s.
constexpr ULONG kKeepAlive = 30'000;
// The body is held whole in a 32-bit process (2 GiB of address space), which then
// extracts it; 512 MiB in one piece leaves room for that. A body without
// Content-Length, or a gzip-encoded one, grows by doubling and may run out of
// address space sooner (under Wine, past 256 MiB): a read failure as well.
constexpr uint64_t kMaxBody = uint64_t{512} << 20;
// Compressed pieces gathered before each decoding step.
constexpr size_t kGzipBatch = 1 << 20;

// WINHTTP_OPTION_TCP_KEEPALIVE (Windows 10 2004 and later) and its value, struct
// tcp_keepalive of <mstcpip.h>; mingw's <winhttp.h> lacks the option.
constexpr DWORD kOptionTcpKeepAlive = 152;
struct TcpKeepAlive {
  ULONG on, time, interval;
};

Error Failed(const std::string& url, const std::string& cause) {
  return Error::Of("Get \"" + Redacted(url) + "\": " + cause);
}

Error Failed(const std::string& url, DWORD code) { return Failed(url, WinHttpMessage(code)); }

// Loads winhttp.dll on first use; a failure's text is the cause.
Error LoadWinHttp() {
  try {
    WinHttp();
  } catch (const Failure& failure) {
    return Error::Of(failure.Text());
  }
  return {};
}

// A header of the answer as text; false when the answer lacks it.
bool QueryText(HINTERNET request, DWORD info, std::string& value) {
  const WinHttpApi& api = WinHttp();
  DWORD size = 0;
  api.QueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                   WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!api.QueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                        WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  text.resize(size / sizeof(wchar_t));
  value = Narrow(text);
  return true;
}

DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttp().QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                         WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<uint64_t> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A session with our time-outs that reaches servers through `proxy`, or directly
// when it is empty. The proxy is the session's, not the request's: Wine ignores a
// request's WINHTTP_OPTION_PROXY.
DWORD OpenSession(const std::string& proxy, InternetHandle& session) {
  const WinHttpApi& api = WinHttp();
  std::wstring name = Widen(proxy);
  DWORD access = proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  const wchar_t* proxy_name = proxy.empty() ? WINHTTP_NO_PROXY_NAME : name.c_str();
  session = InternetHandle(api.Open(kUserAgent, access, proxy_name, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.Get()) return GetLastError();
  DWORD answer = kAnswerTimeout;
  if (!api.SetTimeouts(session.Get(), kConnectTimeout, kConnectTimeout, kConnectTimeout,
                       kAnswerTimeout) ||
      !api.SetOption(session.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer,
                     sizeof(answer))) {
    return GetLastError();
  }
  // Older Windows and Wine lack the option; their sockets keep the system's default.
  TcpKeepAlive keep_alive{1, kKeepAlive, kKeepAlive};
  api.SetOption(session.Get(), kOptionTcpKeepAlive, &keep_alive, sizeof(keep_alive));
  return ERROR_SUCCESS;
}

// The strongest scheme of those that WinHTTP and the proxy both offer, 0 for none.
DWORD ProxyScheme(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttp().QueryAuthSchemes(request, &supported, &first, &target)) return 0;
  for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                       WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
    if (supported & scheme) return scheme;
  }
  return 0;
}

DWORD SendAndReceive(HINTERNET request) {
  const WinHttpApi& api = WinHttp();
  if (!api.SendRequest(request, kRequestHeaders, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA,
                       0, 0, 0) ||
      !api.ReceiveResponse(request, nullptr)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// One request and its answer's headers, on `connection` and `request`. A proxy that
// asks for a login gets the one of `proxy` once; its answer to that counts.
DWORD Exchange(HINTERNET session, const Url& url, const Proxy& proxy,
               InternetHandle& connection, InternetHandle& request) {
  const WinHttpApi& api = WinHttp();
  request = InternetHandle();
  // An IPv6 address goes in brackets, which WinHTTP also puts into the Host header.
  connection = InternetHandle(api.Connect(session, Widen(BracketedHost(url)).c_str(), url.port, 0));
  if (!connection.Get()) return GetLastError();
  // The target is escaped already; WinHTTP must send it as it is.
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                (url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
  request =
      InternetHandle(api.OpenRequest(connection.Get(), L"GET", Widen(url.target).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request.Get()) return GetLastError();
  // Redirections are followed here so that they are counted exactly; no cookies and
  // no automatic logon, so that nothing but our header goes out. Logging in to a
  // proxy needs WinHTTP's authentication, which then never logs on by itself.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                   (proxy.has_login ? 0 : WINHTTP_DISABLE_AUTHENTICATION);
  DWORD never = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  if (!api.SetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled)) ||
      (proxy.has_login && !api.SetOption(request.Get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &never,
                                         sizeof(never)))) {
    return GetLastError();
  }
  if (DWORD code = SendAndReceive(request.Get())) return code;
  if (!proxy.has_login || StatusCode(request.Get()) != HTTP_STATUS_PROXY_AUTH_REQ) {
    return ERROR_SUCCESS;
  }
  DWORD scheme = ProxyScheme(request.Get());
  if (scheme == 0 ||
      !api.SetCredentials(request.Get(), WINHTTP_AUTH_TARGET_PROXY, scheme,
                          Widen(proxy.user).c_str(), Widen(proxy.password).c_str(), nullptr)) {
    return ERROR_SUCCESS;  // the 407 is the answer
  }
  return SendAndReceive(request.Get());
}

// Appends to `out` exactly what the answer holds ready, at most `most` bytes (`size`
// bytes, 0 at the end of the body). Asking first, rather than reading a fixed large
// amount, keeps every byte that arrived before a failure: a large read that fails
// reports no count.
DWORD ReadPiece(HINTERNET request, std::string& out, uint64_t most, DWORD& size) {
  const WinHttpApi& api = WinHttp();
  if (!api.QueryDataAvailable(request, &size)) return GetLastError();
  size = static_cast<DWORD>(std::min<uint64_t>(size, most));
  if (size == 0) return ERROR_SUCCESS;
  size_t at = out.size();
  out.resize(at + size);
  DWORD read = 0;
  DWORD code = ERROR_SUCCESS;
  if (!api.ReadData(request, out.data() + at, size, &read)) {
    code = GetLastError();
    read = 0;
  }
  out.resize(at + read);
  size = read;
  return code;
}

// What reading a body needs to know of its answer.
struct Answer {
  std::string url;  // the URL that gave the answer, after redirections
  HINTERNET request = nullptr;
  std::optional<uint64_t> length;  // Content-Length of a body sent without transfer coding
  bool gzip = false;
};

Error TooLarge(const Answer& answer) {
  return Failed(answer.url, "read body: body larger than " + std::to_string(kMaxBody) + " bytes");
}

Error ShortBody(const Answer& answer, uint64_t received) {
  return Failed(answer.url, "read body: unexpected EOF after " + std::to_string(received) + " of " +
                                std::to_string(*answer.length) + " bytes");
}

// Reads a body piece by piece, up to its Content-Length: WinHTTP may hand on bytes
// past it (Wine does). Gives up a body that trickles.
class BodyReader {
 public:
  explicit BodyReader(const Answer& answer) : answer_(answer), window_start_(GetTickCount64()) {}

  // Appends the next piece to `out`: `size` bytes, 0 at the end of the body.
  Error Next(std::string& out, DWORD& size) {
    uint64_t most = answer_.length ? *answer_.length - received_ : UINT64_MAX;
    if (DWORD code = ReadPiece(answer_.request, out, most, size)) {
      return Failed(answer_.url, "read body: " + WinHttpMessage(code));
    }
    received_ += size;
    ULONGLONG now = GetTickCount64();
    if (received_ - window_received_ >= kSlowBodyBytes) {
      window_start_ = now;
      window_received_ = received_;
    } else if (size > 0 && now - window_start_ >= kSlowBodyWindow) {
      return Failed(answer_.url, "read body: fewer than " + std::to_string(kSlowBodyBytes) +
                                     " bytes arrived in " +
                                     std::to_string(kSlowBodyWindow / 1000) + " s");
    }
    return {};
  }

  uint64_t Received() const { return received_; }

 private:
  const Answer& answer_;
  uint64_t received_ = 0;
  // The window that must bring kSlowBodyBytes more: it starts when the last did.
  ULONGLONG window_start_;
  uint64_t window_received_ = 0;
};

Error ReadPlain(const Answer& answer, std::string& body) {
  if (answer.length) {
    if (*answer.length > kMaxBody) return TooLarge(answer);
    body.reserve(body.size() + *answer.length);
  }
  BodyReader reader(answer);
  for (DWORD size = 1; size > 0;) {
    if (Error error = reader.Next(body, size)) return error;
    if (reader.Received() > kMaxBody) return TooLarge(answer);
  }
  if (answer.length && reader.Received() < *answer.length) {
    return ShortBody(answer, reader.Received());
  }
  return {};
}

Error ReadGzip(const Answer& answer, std::string& body) {
  GzipDecoder decoder;
  size_t limit = body.size() + kMaxBody;
  std::string compressed;
  compressed.reserve(kGzipBatch);
  auto decode = [&] {
    Error error = decoder.Decode(compressed, body, limit);
    compressed.clear();
    return error ? Failed(answer.url, "read body: " + error.Message()) : Error();
  };
  BodyReader reader(answer);
  for (DWORD size = 1; size > 0;) {
    if (Error error = reader.Next(compressed, size)) {
      decode();  // keeps what the pieces that arrived hold; the read failure counts
      return error;
    }
    if (compressed.size() >= kGzipBatch) {
      if (Error error = decode()) return error;
    }
  }
  if (Error error = decode()) return error;
  if (answer.length && reader.Received() < *answer.length) {
    return ShortBody(answer, reader.Received());
  }
  if (Error error = decoder.Finish()) return Failed(answer.url, "read body: " + error.Message());
  return {};
}

}  // namespace

struct Response::State {
  InternetHandle session, connection, request;
  Answer answer;
  bool read = false;
  Error read_error;
};

Response::Response() = default;
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Error Response::ReadAll(std::string& body) {
  if (!state_) return Error::Of("http: read on closed response body");
  State& state = *state_;
  if (!state.read) {
    state.read = true;
    try {
      state.read_error =
          state.answer.gzip ? ReadGzip(state.answer, body) : ReadPlain(state.answer, body);
    } catch (const std::bad_alloc&) {
      state.read_error = Failed(state.answer.url, "read body: out of memory");
    }
  }
  return state.read_error;
}

Error Response::Close() {
  if (!state_) return {};
  std::unique_ptr<State> state = std::move(state_);
  Error request = state->request.Close();
  Error connection = state->connection.Close();
  Error session = state->session.Close();
  Error first = request ? request : connection ? connection : session;
  if (first) return Failed(state->answer.url, "close body: " + first.Message());
  return {};
}

Error Get(const std::string& url, Response& response) {
  response = Response();
  auto state = std::make_unique<Response::State>();
  std::string current = url;
  Proxy session_proxy;
  for (int requests = 1;; ++requests) {
    Url target;
    if (Error error = ParseUrl(current, target)) return Failed(current, error.Message());
    if (target.has_userinfo) return Failed(current, "user information in URLs is not supported");
    Proxy proxy;
    if (Error error = ProxyFor(target, EnvironmentVariable, proxy)) {
      return Failed(current, error.Message());
    }
    // A redirection may lead to a host with another proxy, which needs its own session.
    if (!state->session.Get() || proxy != session_proxy) {
      if (Error error = LoadWinHttp()) return Failed(current, error.Message());
      state->request = InternetHandle();
      state->connection = InternetHandle();
      if (DWORD code = OpenSession(proxy.address, state->session)) return Failed(current, code);
      session_proxy = proxy;
    }
    if (DWORD code =
            Exchange(state->session.Get(), target, proxy, state->connection, state->request)) {
      std::string through = proxy.address.empty() ? "" : " (through proxy " + proxy.address + ")";
      return Failed(current, WinHttpMessage(code) + through);
    }
    std::string location;
    DWORD status = StatusCode(state->request.Get());
    // A redirect without a Location, or with an empty one, is itself the answer.
    if (!IsRedirect(status) || !QueryText(state->request.Get(), WINHTTP_QUERY_LOCATION, location) ||
        location.empty()) {
      break;
    }
    std::string next = ResolveReference(current, location);
    if (requests == kMaxRequests) {
      return Failed(next, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }
    current = std::move(next);
  }

  Answer& answer = state->answer;
  std::string value;
  answer.url = current;
  answer.request = state->request.Get();
  answer.gzip = QueryText(answer.request, WINHTTP_QUERY_CONTENT_ENCODING, value) &&
                AsciiLower(value) == "gzip";
  DWORD status = StatusCode(answer.request);
  if (status != 204 && status != 304 &&
      !QueryText(answer.request, WINHTTP_QUERY_TRANSFER_ENCODING, value) &&
      QueryText(answer.request, WINHTTP_QUERY_CONTENT_LENGTH, value)) {
    answer.length = ParseLength(value);
  }
  response.state_ = std::move(state);
  return {};
}

}  // namespace platform::http
