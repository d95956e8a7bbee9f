// Error values, raised failures and the closing helper shared by both programs.
#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// The result of an operation: empty on success, else the failure's message.
class Error {
 public:
  Error() = default;

  static Error Of(std::string message) { return Error(std::move(message)); }

  // True when the operation failed.
  explicit operator bool() const { return failed_; }
  const std::string& Message() const { return message_; }

 private:
  explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

// A raised failure: carries an error value or a text built by the raising step,
// and where it was raised, for the trace of the top-level handler.
class Failure : public std::exception {
 public:
  Failure(std::string text, std::source_location where)
      : text_(std::move(text)), where_(where) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& Text() const { return text_; }
  const std::source_location& Where() const { return where_; }

 private:
  std::string text_;
  std::source_location where_;
};

[[noreturn]] inline void Raise(const Error& error,
                               std::source_location where = std::source_location::current()) {
  throw Failure(error.Message(), where);
}

[[noreturn]] inline void Raise(std::string text,
                               std::source_location where = std::source_location::current()) {
  throw Failure(std::move(text), where);
}

// Raises a failed error value; does nothing on success.
inline void RaiseIf(const Error& error,
                    std::source_location where = std::source_location::current()) {
  if (error) Raise(error, where);
}

// Runs body, then close, on every way out. A failed close is raised and takes the
// place of body's result or of the failure body raised; otherwise body's result or
// failure stands. `close` returns an Error and does not throw.
template <class Body, class Close>
auto WithClose(Body&& body, Close&& close,
               std::source_location where = std::source_location::current()) -> decltype(body()) {
  using Result = decltype(body());
  if constexpr (std::is_void_v<Result>) {
    try {
      body();
    } catch (...) {
      RaiseIf(close(), where);
      throw;
    }
    RaiseIf(close(), where);
  } else {
    std::optional<Result> result;
    try {
      result.emplace(body());
    } catch (...) {
      RaiseIf(close(), where);
      throw;
    }
    RaiseIf(close(), where);
    return std::move(*result);
  }
}

}  // namespace platform
