// HTTP GET over WinHTTP, for the update manifest and package: each body is read
// whole into memory.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace platform::http {

// The answer to a Get, its body not yet read. Move-only; dropping it releases the
// connection quietly, Close reports.
class Response {
 public:
  Response();
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  // Reads the body to its end, undoing gzip compression, and appends it to `body`.
  // On a failure `body` holds what arrived before it. Later calls append nothing
  // and return the first call's result.
  Error ReadAll(std::string& body);

  // Releases the connection and reports a failed release; a closed Response closes
  // again without failure.
  Error Close();

 private:
  struct State;
  friend Error Get(const std::string& url, Response& response);
  std::unique_ptr<State> state_;
};

// GET of an http or https URL, following redirections until 10 requests have been
// made. Every answer that arrives counts, whatever its status. Failure texts read
// `Get "<url>": <cause>`.
Error Get(const std::string& url, Response& response);

}  // namespace platform::http
